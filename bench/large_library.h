#pragma once

// A large band's library as the benchmarks measure it: every field of a song set, the desk's baselines of a
// library the desk last saw, shows with their times, a cut and an encore in each, and the first half played.

#include "library/desk_song.h"
#include "library/song_library.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <memory>

// A song as the desk's list reports it when the desk holds what the library holds.
inline DeskSong asDeskSong(const Song &song)
{
    return DeskSong{song.uid,
                    song.name,
                    song.bpm,
                    song.songNumber.value_or(0),
                    song.sequenceNumber.value_or(0),
                    song.macroNumber.value_or(0),
                    song.timecodeStart};
}

struct LargeLibraryShape {
    int songs;
    int shows;
    int entriesPerShow;
};

inline SongLibrary largeLibrary(LargeLibraryShape shape)
{
    const QDateTime start(QDate(2024, 1, 1), QTime(12, 0), Qt::LocalTime);
    SongLibrary library(QStringLiteral("Große Band – Archiv"), {QStringLiteral("SHOW-1")});
    library.timecodeFps = 25;
    for (int i = 0; i < shape.songs; ++i) {
        auto song = std::make_shared<Song>(QStringLiteral("Song Nummer %1 – “Live”").arg(i), start.addSecs(i),
                                           80 + i % 100, QString::number(1000 + i));
        song->songNumber = i + 1;
        song->sequenceNumber = 200 + i;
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
    for (int i = 0; i < shape.shows; ++i) {
        const QDateTime day = start.addDays(i);
        auto show = std::make_shared<Show>(QStringLiteral("Show %1").arg(i), day, start.addSecs(-i),
                                           QStringLiteral("Halle %1").arg(i));
        show->doors = day.addSecs(-3600);
        show->stageTime = day.addSecs(1800);
        show->curfew = day.addSecs(4 * 3600);
        for (int j = 0; j < shape.entriesPerShow; ++j) {
            const SongPtr &song = library.songs[std::size_t((i * shape.entriesPerShow + j) % shape.songs)];
            auto entry = std::make_shared<SetlistEntry>(
                song,
                SetlistMarks{.isCut = j == shape.entriesPerShow - 5, .startsEncore = j == shape.entriesPerShow - 3});
            if (i < shape.shows / 2)
                entry->playedAt = day.addSecs(1800 + j * 240);
            show->setlist.push_back(entry);
        }
        library.shows.push_back(show);
    }
    return library;
}
