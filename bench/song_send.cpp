// Sending 5,000 songs to the desk in one batch, and the name checks such a send makes: every song is checked
// against every other song of the library for a name of the same key, each check on its own (as a single edit
// asks) or against keys worked out once (as a send does). Measured beside a plain hash lookup of the same 5,000
// names, the least any such check can cost; the ratios follow the usual table.

#include "base/clock.h"
#include "base/prefs_store.h"
#include "console/console_link.h"
#include "desk/desk_sync.h"
#include "library/library_store.h"
#include "library/song_library.h"
#include "osc/osc_message.h"
#include "support/fake_platform.h"
#include "sync/library_store_wiring.h"
#include "sync/song_edits.h"
#include "sync/song_name_keys.h"

#include <QCoreApplication>
#include <QSet>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

namespace {

constexpr int songCount = 5000;
const QString showfile = QStringLiteral("SF1");

// 5,000 songs made in the app, none on the desk yet, each with a name of its own.
LibraryPtr libraryToSend()
{
    const QDateTime start(QDate(2024, 1, 1), QTime(12, 0), Qt::LocalTime);
    auto library = std::make_shared<SongLibrary>(QStringLiteral("Große Band – Archiv"), QStringList{showfile});
    for (int i = 0; i < songCount; ++i) {
        auto song =
            std::make_shared<Song>(QStringLiteral("Song Nummer %1 – “Live”").arg(i), start.addSecs(i), 80 + i % 100);
        song->timecodeStart = i * 1.04;
        library->songs.push_back(song);
    }
    return library;
}

// The song edits over a store and a desk sync whose desk runs the library's showfile with a plugin that takes
// batches; commands go to the discard port and nobody fetches the batch.
struct Sender {
    Sender()
    {
        ConsoleSettings settings;
        settings.port = 9;
        settings.listenPort = 0;
        prefs.setString(PrefsStore::consoleSettings, settings.toText());
        link = std::make_unique<ConsoleLink>(prefs, clock, platform);
        sync = std::make_unique<DeskSync>(*link);
        library = libraryToSend();
        store =
            std::make_unique<LibraryStore>(dir.filePath(QStringLiteral("libraries")), std::vector<LibraryPtr>{library},
                                           library, std::nullopt, clock, consoleHooksOf(*link));
        attachDeskSync(*store, *sync);
        sync->handle(OscMessage(QStringLiteral("/bw/hello"),
                                {OscString{QStringLiteral("0.9.1")}, OscString{QString()}, OscString{showfile}}));
        edits = std::make_unique<SongEdits>(*sync, *store);
    }

    QTemporaryDir dir;
    FakePlatform platform{QString()};
    PrefsStore prefs{platform.prefs()};
    QtClock clock;
    std::unique_ptr<ConsoleLink> link;
    std::unique_ptr<DeskSync> sync;
    LibraryPtr library;
    std::unique_ptr<LibraryStore> store;
    std::unique_ptr<SongEdits> edits;
};

void sendAll(benchmark::State &state)
{
    Sender sender;
    for (auto _ : state) {
        // A send runs until the desk answers; fresh song edits start the next one.
        state.PauseTiming();
        sender.edits = std::make_unique<SongEdits>(*sender.sync, *sender.store);
        state.ResumeTiming();
        sender.edits->sendAll(sender.library->songs, true);
        if (!sender.edits->sendProgress() || sender.edits->sendProgress()->second != songCount)
            state.SkipWithError("the batch did not hold every song");
    }
}

// One name check per song, each one asked on its own of the song edits.
void eachCheckOnItsOwn(benchmark::State &state)
{
    Sender sender;
    for (auto _ : state) {
        for (const SongPtr &song : sender.library->songs)
            benchmark::DoNotOptimize(sender.edits->nameTaken(song->name, song.get()));
    }
}

// The checks as a send makes them: the keys worked out once, then every song looked up.
void keysWorkedOutOnce(benchmark::State &state)
{
    const LibraryPtr library = libraryToSend();
    for (auto _ : state) {
        const SongNameKeys keys(library->songs);
        for (const SongPtr &song : library->songs)
            benchmark::DoNotOptimize(keys.taken(song->name, song.get()));
    }
}

void plainHashLookup(benchmark::State &state)
{
    const LibraryPtr library = libraryToSend();
    QSet<QString> names;
    for (const SongPtr &song : library->songs)
        names.insert(song->name);
    for (auto _ : state) {
        for (const SongPtr &song : library->songs)
            benchmark::DoNotOptimize(names.contains(song->name));
    }
}

// Keeps each run's time per iteration so the ratios can be printed after the usual table.
class RatioReporter final : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            const bool aggregate = run.run_type == Run::RT_Aggregate;
            if (!run.error_occurred && (!aggregate || run.aggregate_name == "median"))
                m_nsPerIteration[run.run_name.function_name] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void printRatios() const
    {
        const auto peer = m_nsPerIteration.find("peer/5000songs/plainHashLookup");
        if (peer == m_nsPerIteration.end())
            return;
        std::printf("\ntime / a plain hash lookup of the same 5,000 names:\n");
        for (const auto &[name, ns] : m_nsPerIteration) {
            if (name != peer->first)
                std::printf("  %-40s %.0f\n", name.c_str(), ns / peer->second);
        }
    }

private:
    std::map<std::string, double> m_nsPerIteration;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::RegisterBenchmark("send/5000songs/sendAll", sendAll)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("nameChecks/5000songs/eachCheckOnItsOwn", eachCheckOnItsOwn)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("nameChecks/5000songs/keysWorkedOutOnce", keysWorkedOutOnce)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("peer/5000songs/plainHashLookup", plainHashLookup)->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
