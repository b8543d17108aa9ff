// The JSON layer alone next to nlohmann's parse and dump of the same text.
#include "base/json.h"

#include "ratio_reporter.h"

#include <nlohmann/json.hpp>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

// A library of 2,000 songs with a few shows, shaped like the library file.
JsonValue songLibrary()
{
    JsonValue::Array songs;
    for (int i = 0; i < 2000; ++i) {
        // Cue times step by 12.5 from the song's own index: cue 2 of song 3 gets 12.5 * 2 + 3 =
        // 28.0. "on" is true for the even cues, so both booleans occur.
        JsonValue::Array cues;
        for (int cue = 0; cue < 8; ++cue)
            cues.push_back(JsonObject{
                {"name", QStringLiteral("Cue %1 – Strophe").arg(cue)}, {"time", 12.5 * cue + i}, {"on", cue % 2 == 0}});
        // The strings carry characters outside ASCII, a line break and quotation marks, so reading
        // and writing also pass through UTF-8 and escapes, not just plain runs of text.
        songs.push_back(JsonObject{
            {"name", QStringLiteral("Chanson n°%1 – Déjà vu 東京").arg(i)},
            {"artist", QStringLiteral("The Band")},
            {"deskIDs", JsonValue::Array{QStringLiteral("S%1").arg(i)}},
            {"length", 180.0 + i},
            {"tempo", 120},
            {"notes", QStringLiteral("Line one\nLine \"two\"")},
            {"timecodeStart", 3600.0 + i * 0.04},
            {"cues", cues},
        });
    }
    JsonValue::Array shows;
    for (int i = 0; i < 20; ++i) {
        JsonValue::Array entries;
        // Entries number the songs straight on from show to show: show 1 starts at 25, and show 19
        // ends at 19 * 25 + 24 = 499, so only the first 500 songs are referred to, each once.
        for (int entry = 0; entry < 25; ++entry)
            entries.push_back(JsonObject{{"song", i * 25 + entry}, {"isCut", false}, {"playedAt", nullptr}});
        shows.push_back(JsonObject{{"name", QStringLiteral("Show %1").arg(i)}, {"entries", entries}});
    }
    // "songs" is given before "shows" here, while nlohmann::json keeps an object's keys sorted;
    // the check in main passes only if the written text has them in sorted order.
    return JsonObject{{"format", 1}, {"libraryID", "lib-1"}, {"songs", songs}, {"shows", shows}, {"timecodeFPS", 30.0}};
}

const QByteArray &libraryFileText()
{
    // Built on the first call, which main makes before a benchmark runs, so no measurement
    // includes it. The reference stays valid until the program ends.
    static const QByteArray text = writeJson(songLibrary(), JsonFormat::LibraryFile);
    return text;
}

void decodeLibraryFile(benchmark::State &state)
{
    const QByteArray &text = libraryFileText();
    for (auto _ : state) {
        JsonReadResult read = readJson(text);
        benchmark::DoNotOptimize(read);
        state.PauseTiming(); // freeing the value is no part of reading it
        // Without this the value would be freed at the end of the loop body, after the clock has
        // resumed.
        read = {};
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * text.size());
}

void nlohmannParse(benchmark::State &state)
{
    const QByteArray &text = libraryFileText();
    for (auto _ : state) {
        nlohmann::json value = nlohmann::json::parse(text.begin(), text.end());
        benchmark::DoNotOptimize(&value);
        state.PauseTiming();
        // Assigning null frees the parsed tree while the clock stands still, so both readers leave
        // out the same work.
        value = nullptr;
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * text.size());
}

void encodeLibraryFile(benchmark::State &state)
{
    // Built once, outside the loop: only the writing is timed, together with freeing the returned
    // text.
    const JsonValue library = songLibrary();
    for (auto _ : state)
        benchmark::DoNotOptimize(writeJson(library, JsonFormat::LibraryFile));
    // The text written has the length of libraryFileText(), as it comes from the same value in the
    // same format.
    state.SetBytesProcessed(state.iterations() * libraryFileText().size());
}

void nlohmannDump(benchmark::State &state)
{
    // Both calls return the same static array, so the two iterators belong to one buffer.
    const nlohmann::json value = nlohmann::json::parse(libraryFileText().begin(), libraryFileText().end());
    for (auto _ : state)
        benchmark::DoNotOptimize(value.dump(2));
    state.SetBytesProcessed(state.iterations() * libraryFileText().size());
}

void encodeCompactSorted(benchmark::State &state)
{
    const JsonValue library = songLibrary();
    for (auto _ : state)
        benchmark::DoNotOptimize(writeJson(library, JsonFormat::CompactSorted));
}

void nlohmannDumpCompact(benchmark::State &state)
{
    const nlohmann::json value = nlohmann::json::parse(libraryFileText().begin(), libraryFileText().end());
    // Without an indent argument dump() writes everything on one line.
    for (auto _ : state)
        benchmark::DoNotOptimize(value.dump());
}

} // namespace

int main(int argc, char **argv)
{
    // Both sides must write the same text, or the comparison would not be like for like.
    const nlohmann::json parsed = nlohmann::json::parse(libraryFileText().begin(), libraryFileText().end());
    if (parsed.dump(2) != libraryFileText().toStdString()
        || parsed.dump() != writeJson(songLibrary(), JsonFormat::CompactSorted).toStdString()) {
        std::fprintf(stderr, "nlohmann writes the sample's text differently; the comparison is off\n");
        return 1;
    }

    // The reporter's triples below refer to these names, so a rename must be made in both places.
    benchmark::RegisterBenchmark("ours/read", decodeLibraryFile)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("nlohmann/parse", nlohmannParse)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ours/write", encodeLibraryFile)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("nlohmann/dump", nlohmannDump)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ours/writeCompactSorted", encodeCompactSorted)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("nlohmann/dumpCompact", nlohmannDumpCompact)->Unit(benchmark::kMillisecond);

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter(
        {{"JSON read / nlohmann parse", "ours/read", "nlohmann/parse"},
         {"JSON write, library file form / nlohmann dump", "ours/write", "nlohmann/dump"},
         {"JSON write, compact sorted / nlohmann dump", "ours/writeCompactSorted", "nlohmann/dumpCompact"}});
    // The ratios can be printed only after this run, which hands the reporter its results.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
