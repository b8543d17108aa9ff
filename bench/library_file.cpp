// Reading and writing a large library file next to nlohmann's parse and dump of the same bytes: the JSON work
// alone is the floor of what the library file costs, so the ratios say what the library layer adds on top.
#include "library/library_file.h"
#include "base/local_time.h"

#include "interleaved.h"
#include "large_library.h"
#include "ratio_reporter.h"

#include <nlohmann/json.hpp>

#include <benchmark/benchmark.h>

#include <string>

namespace {

const QDateTime &now()
{
    static const QDateTime time(QDate(2024, 6, 1), QTime(12, 0), Qt::LocalTime);
    return time;
}

const QByteArray &fileText()
{
    static const QByteArray text =
        LibraryFile::encode(largeLibrary({.songs = 2000, .shows = 200, .entriesPerShow = 25}), now());
    return text;
}

void ourDecode(benchmark::State &state)
{
    const QByteArray &text = fileText();
    for (auto _ : state) {
        const LibraryFileRead read = LibraryFile::decode(text, now());
        if (!read.library)
            state.SkipWithError("the library file was refused");
        benchmark::DoNotOptimize(read.library);
    }
    state.SetBytesProcessed(state.iterations() * text.size());
}

void nlohmannParse(benchmark::State &state)
{
    const QByteArray &text = fileText();
    for (auto _ : state) {
        const nlohmann::json value = nlohmann::json::parse(text.begin(), text.end());
        benchmark::DoNotOptimize(&value);
    }
    state.SetBytesProcessed(state.iterations() * text.size());
}

void ourEncode(benchmark::State &state)
{
    const LibraryFileRead read = LibraryFile::decode(fileText(), now());
    const QDateTime exportedAt = now();
    for (auto _ : state)
        benchmark::DoNotOptimize(LibraryFile::encode(*read.library, exportedAt));
    state.SetBytesProcessed(state.iterations() * fileText().size());
}

void nlohmannDump(benchmark::State &state)
{
    const nlohmann::json value = nlohmann::json::parse(fileText().begin(), fileText().end());
    for (auto _ : state)
        benchmark::DoNotOptimize(value.dump(2));
    state.SetBytesProcessed(state.iterations() * fileText().size());
}

// A start-up read and the next save of the same library.
void ourLoadAndSave(benchmark::State &state)
{
    const QByteArray &text = fileText();
    for (auto _ : state) {
        const LibraryFileRead read = LibraryFile::decode(text, now());
        benchmark::DoNotOptimize(LibraryFile::encode(*read.library, now()));
    }
    state.SetBytesProcessed(state.iterations() * text.size());
}

void nlohmannParseAndDump(benchmark::State &state)
{
    const QByteArray &text = fileText();
    for (auto _ : state) {
        const nlohmann::json value = nlohmann::json::parse(text.begin(), text.end());
        benchmark::DoNotOptimize(value.dump(2));
    }
    state.SetBytesProcessed(state.iterations() * text.size());
}

} // namespace

int main(int argc, char **argv)
{
    keepLocalTimeZone(); // as the app's clock does when the app starts
    // Both sides must write the same text, or the comparison would not be like for like.
    const nlohmann::json parsed = nlohmann::json::parse(fileText().begin(), fileText().end());
    if (parsed.dump(2) != fileText().toStdString()) {
        std::fprintf(stderr, "nlohmann writes the library file's text differently; the comparison is off\n");
        return 1;
    }

    benchmark::RegisterBenchmark("ours/decode", ourDecode)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("nlohmann/parse", nlohmannParse)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ours/encode", ourEncode)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("nlohmann/dump", nlohmannDump)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ours/load+save", ourLoadAndSave)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("nlohmann/parse+dump", nlohmannParseAndDump)->Unit(benchmark::kMillisecond);

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter({{"library file read / nlohmann parse", "ours/decode", "nlohmann/parse"},
                            {"library file write / nlohmann dump", "ours/encode", "nlohmann/dump"},
                            {"load+save / nlohmann parse+dump", "ours/load+save", "nlohmann/parse+dump"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();

    // A start-up read and the next save, the two sides in turns, up to a library fifty times as large: with 200
    // shows, and with a show for every ten songs (a band that keeps every night it played).
    std::printf("\nload+save / nlohmann parse+dump, median (spread) over interleaved rounds:\n");
    for (const bool showPerTenSongs : {false, true}) {
        for (const int songs : {2000, 20000, 100000}) {
            const int shows = showPerTenSongs ? songs / 10 : 200;
            const QByteArray text =
                LibraryFile::encode(largeLibrary({.songs = songs, .shows = shows, .entriesPerShow = 25}), now());
            interleaved::compare(
                QStringLiteral("load+save, %1 songs, %2 shows / nlohmann parse+dump")
                    .arg(songs)
                    .arg(shows)
                    .toStdString(),
                [&] {
                    return interleaved::nanoseconds([&] {
                        const LibraryFileRead read = LibraryFile::decode(text, now());
                        benchmark::DoNotOptimize(LibraryFile::encode(*read.library, now()));
                    });
                },
                [&] {
                    return interleaved::nanoseconds([&] {
                        const nlohmann::json value = nlohmann::json::parse(text.begin(), text.end());
                        benchmark::DoNotOptimize(value.dump(2));
                    });
                },
                songs == 2000        ? 15
                    : songs == 20000 ? 7
                                     : 5,
                0.5);
        }
    }

    // The read alone, as the program starts.
    std::printf("\nlibrary file read / nlohmann parse, median (spread) over interleaved rounds:\n");
    interleaved::compare(
        "read, 2000 songs / nlohmann parse",
        [&] {
            return interleaved::nanoseconds(
                [&] { benchmark::DoNotOptimize(LibraryFile::decode(fileText(), now()).library); });
        },
        [&] {
            return interleaved::nanoseconds([&] {
                const nlohmann::json value = nlohmann::json::parse(fileText().begin(), fileText().end());
                benchmark::DoNotOptimize(&value);
            });
        },
        21);
    return 0;
}
