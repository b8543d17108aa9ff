#include "library/library_store.h"
#include "base/clock.h"
#include "library/desk_song.h"

#include "large_library.h"
#include "ratio_reporter.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

constexpr int songCount = 2000;

LibraryPtr largeStoreLibrary()
{
    return std::make_shared<SongLibrary>(largeLibrary({.songs = songCount, .shows = 200, .entriesPerShow = 25}));
}

// The desk's list of the library's songs, with a tenth renamed, a tenth at another BPM and a tenth moved in time.
QList<DeskSong> deskList()
{
    const LibraryPtr library = largeStoreLibrary();
    QList<DeskSong> list;
    int i = 0;
    for (const SongPtr &song : library->songs) {
        DeskSong desk = asDeskSong(*song);
        if (i % 10 == 1)
            desk.name += QStringLiteral(" (neu)");
        if (i % 10 == 2)
            desk.bpm += 4;
        if (i % 10 == 3)
            *desk.timecodeStart += 2.0;
        list.append(desk);
        ++i;
    }
    return list;
}

void mergeDeskList(benchmark::State &state)
{
    const QList<DeskSong> list = deskList();
    const QDateTime now(QDate(2024, 6, 1), QTime(20, 0), Qt::LocalTime);
    LibraryPtr library;
    DeskListMerged merged;
    for (auto _ : state) {
        // A fresh library each time, the last one and its outcome freed outside the measured part.
        state.PauseTiming();
        library = largeStoreLibrary();
        merged = {};
        state.ResumeTiming();
        merged = library->merge({.songs = list, .archiveMarker = 170, .now = now});
        benchmark::DoNotOptimize(merged);
    }
}
BENCHMARK(mergeDeskList)->Unit(benchmark::kMillisecond);

// The least a merge does: find each desk song by its uid and compare its name, BPM and start.
void uidHashFloor(benchmark::State &state)
{
    const QList<DeskSong> list = deskList();
    LibraryPtr library;
    for (auto _ : state) {
        state.PauseTiming();
        library = largeStoreLibrary();
        state.ResumeTiming();
        QHash<QString, Song *> byUid;
        byUid.reserve(qsizetype(library->songs.size()));
        for (const SongPtr &song : library->songs)
            byUid.insert(song->uid, song.get());
        int differing = 0;
        for (const DeskSong &desk : list) {
            const Song *song = byUid.value(desk.uid);
            differing +=
                !song || song->name != desk.name || song->bpm != desk.bpm || song->timecodeStart != desk.timecodeStart;
        }
        benchmark::DoNotOptimize(differing);
    }
}
BENCHMARK(uidHashFloor)->Unit(benchmark::kMillisecond);

// The whole road of a list into the active library: the merge, the differences and the fresh undo history.
void takeDeskList(benchmark::State &state)
{
    QTemporaryDir dir;
    QtClock clock;
    const QList<DeskSong> list = deskList();
    std::unique_ptr<LibraryStore> store;
    for (auto _ : state) {
        state.PauseTiming();
        store.reset();
        const LibraryPtr library = largeStoreLibrary();
        store =
            std::make_unique<LibraryStore>(dir.filePath(QStringLiteral("libraries")), std::vector<LibraryPtr>{library},
                                           library, std::nullopt, clock, LibraryStore::ConsoleHooks{});
        store->setCompareNext(false);
        state.ResumeTiming();
        store->takeList({.songs = list,
                         .showfileID = QStringLiteral("SHOW-1"),
                         .archiveMacro = 170,
                         .songNumbers = SongNumbers::standard()});
    }
}
BENCHMARK(takeDeskList)->Unit(benchmark::kMillisecond);

void saveLibrary(benchmark::State &state)
{
    QTemporaryDir dir;
    QtClock clock;
    const LibraryPtr library = largeStoreLibrary();
    LibraryStore store(dir.filePath(QStringLiteral("libraries")), {library}, library, std::nullopt, clock, {});
    for (auto _ : state)
        store.save(library);
}
BENCHMARK(saveLibrary)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter({{"desk list merge / uid-hash floor", "mergeDeskList", "uidHashFloor"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
