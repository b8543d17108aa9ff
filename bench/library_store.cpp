#include "library/library_store.h"
#include "base/clock.h"
#include "library/desk_song.h"

#include "ratio_reporter.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

constexpr int songCount = 2000;

// A large band's library as the desk last saw it: 2,000 songs on the desk with their baselines, 200 shows.
LibraryPtr largeLibrary()
{
    const QDateTime start(QDate(2024, 1, 1), QTime(12, 0), Qt::LocalTime);
    auto library = std::make_shared<SongLibrary>(QStringLiteral("Große Band – Archiv"), QStringList{"SHOW1"});
    library->timecodeFps = 25;
    for (int i = 0; i < songCount; ++i) {
        auto song = std::make_shared<Song>(QStringLiteral("Song Nummer %1 – “Live”").arg(i), start.addSecs(i),
                                           80 + i % 100, QString::number(1000 + i));
        song->songNumber = i + 1;
        song->sequenceNumber = 200 + i;
        song->macroNumber = 101 + i;
        song->musicalKey = QStringLiteral("F♯ minor");
        song->timecodeStart = i * 1.04;
        song->notes = QStringLiteral("Strobe on the last chorus.");
        song->onDesk = true;
        song->timecodeOnDesk = true;
        song->lastSeenOnDesk = start.addDays(30);
        song->deskName = song->name;
        song->deskBPM = song->bpm;
        song->deskTimecodeStart = song->timecodeStart;
        library->songs.push_back(song);
    }
    for (int i = 0; i < 200; ++i) {
        auto show = std::make_shared<Show>(QStringLiteral("Show %1").arg(i), start.addDays(i), start.addSecs(-i),
                                           QStringLiteral("Halle %1").arg(i));
        for (int j = 0; j < 25; ++j)
            show->setlist.push_back(std::make_shared<SetlistEntry>(library->songs[size_t((i * 25 + j) % songCount)]));
        library->shows.push_back(show);
    }
    return library;
}

// The desk's list of the same songs, with a tenth renamed, a tenth at another BPM and a tenth moved in time.
QList<DeskSong> deskList()
{
    QList<DeskSong> list;
    for (int i = 0; i < songCount; ++i) {
        DeskSong song{QString::number(1000 + i),
                      QStringLiteral("Song Nummer %1 – “Live”").arg(i),
                      80 + i % 100,
                      i + 1,
                      200 + i,
                      101 + i,
                      i * 1.04};
        if (i % 10 == 1)
            song.name += QStringLiteral(" (neu)");
        if (i % 10 == 2)
            song.bpm += 4;
        if (i % 10 == 3)
            *song.timecodeStart += 2.0;
        list.append(song);
    }
    return list;
}

void mergeDeskList(benchmark::State &state)
{
    const QList<DeskSong> list = deskList();
    const QDateTime now(QDate(2024, 6, 1), QTime(20, 0), Qt::LocalTime);
    LibraryPtr library;
    std::vector<DeskDifference> differences;
    std::vector<SongPtr> resendStarts;
    std::vector<SongPtr> resendFields;
    for (auto _ : state) {
        // A fresh library each time, the last one freed outside the measured part.
        state.PauseTiming();
        library = largeLibrary();
        differences.clear();
        resendStarts.clear();
        resendFields.clear();
        state.ResumeTiming();
        benchmark::DoNotOptimize(
            library->merge(list, 170, differences, false, false, false, resendStarts, resendFields, {}, now));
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
        library = largeLibrary();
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
        const LibraryPtr library = largeLibrary();
        store =
            std::make_unique<LibraryStore>(dir.filePath(QStringLiteral("libraries")), std::vector<LibraryPtr>{library},
                                           library, std::nullopt, clock, LibraryStore::ConsoleHooks{});
        store->compareNext = false;
        state.ResumeTiming();
        store->takeList(list, 170, SongNumbers::standard(), QStringLiteral("SHOW1"));
    }
}
BENCHMARK(takeDeskList)->Unit(benchmark::kMillisecond);

void saveLibrary(benchmark::State &state)
{
    QTemporaryDir dir;
    QtClock clock;
    const LibraryPtr library = largeLibrary();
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
