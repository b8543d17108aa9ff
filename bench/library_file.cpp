#include "library/library_file.h"

#include <benchmark/benchmark.h>

// A large band's library: 2,000 songs with every field set and 200 shows of 25 entries each.
static SongLibrary largeLibrary()
{
    const QDateTime start(QDate(2024, 1, 1), QTime(12, 0), Qt::LocalTime);
    SongLibrary library(QStringLiteral("Große Band – Archiv"), {QStringLiteral("SHOW-1")});
    library.timecodeFps = 25;
    for (int i = 0; i < 2000; ++i) {
        auto song = std::make_shared<Song>(QStringLiteral("Song Nummer %1 – “Live”").arg(i), start.addSecs(i),
                                           80 + i % 100, QString::number(1000 + i));
        song->songNumber = i % 3 ? std::optional<int>(i % 98 + 1) : std::nullopt;
        song->sequenceNumber = 100 + i;
        song->macroNumber = 101 + i;
        song->musicalKey = QStringLiteral("F♯ minor");
        song->durationSeconds = 180 + i % 120;
        song->timecodeStart = i * 1.04;
        song->notes = QStringLiteral("Strobe on the last chorus.\nBlackout at the end.");
        song->click = i % 2;
        song->onDesk = true;
        song->timecodeOnDesk = true;
        song->lastSeenOnDesk = start.addDays(30);
        song->deskName = song->name;
        song->deskBPM = song->bpm;
        song->deskTimecodeStart = song->timecodeStart;
        library.songs.push_back(song);
    }
    for (int i = 0; i < 200; ++i) {
        auto show = std::make_shared<Show>(QStringLiteral("Show %1").arg(i), start.addDays(i),
                                           start.addSecs(-i), QStringLiteral("Halle %1").arg(i));
        show->doors = start.addDays(i).addSecs(-3600);
        show->stageTime = start.addDays(i).addSecs(1800);
        show->curfew = start.addDays(i).addSecs(4 * 3600);
        for (int j = 0; j < 25; ++j) {
            auto entry = std::make_shared<SetlistEntry>(library.songs[std::size_t((i * 25 + j) % 2000)], j == 20,
                                                        j == 22);
            if (i < 100)
                entry->playedAt = start.addDays(i).addSecs(1800 + j * 240);
            show->setlist.push_back(entry);
        }
        library.shows.push_back(show);
    }
    return library;
}

static void encodeLargeLibrary(benchmark::State &state)
{
    const SongLibrary library = largeLibrary();
    const QDateTime exportedAt(QDate(2024, 6, 1), QTime(12, 0), Qt::UTC);
    for (auto _ : state)
        benchmark::DoNotOptimize(LibraryFile::encode(library, exportedAt));
}
BENCHMARK(encodeLargeLibrary)->Unit(benchmark::kMillisecond);

static void decodeLargeLibrary(benchmark::State &state)
{
    const QDateTime now(QDate(2024, 6, 1), QTime(12, 0), Qt::LocalTime);
    const QByteArray text = LibraryFile::encode(largeLibrary(), now);
    for (auto _ : state) {
        const LibraryFileRead read = LibraryFile::decode(text, now);
        if (!read.library)
            state.SkipWithError("the library file was refused");
        benchmark::DoNotOptimize(read.library);
    }
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(decodeLargeLibrary)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
