#pragma once

#include "library/song_numbers.h"

#include <QHashFunctions>
#include <QList>
#include <QString>

#include <optional>

// One song as the desk plugin reports it in its song list.
struct DeskSong {
    QString uid;
    QString name;
    int bpm = 0;
    int songNumber = 0;
    int sequenceNumber = 0;
    int macroNumber = 0;
    std::optional<double> timecodeStart; // seconds; none when the desk has no start for the song

    friend bool operator==(const DeskSong &, const DeskSong &) = default;
};

// A list of songs moves its elements as bytes when it grows: each member allows it.
Q_DECLARE_TYPEINFO(DeskSong, Q_RELOCATABLE_TYPE);

// Combines the ID, name, BPM, song number and macro number.
inline size_t qHash(const DeskSong &song, size_t seed = 0) noexcept
{
    return qHashMulti(seed, song.uid, song.name, song.bpm, song.songNumber, song.macroNumber);
}

// One complete song list of the desk, with what its end reported beside it. Made once where the list ends and
// handed on whole, so the showfile it came from and its layout cannot part from its songs.
struct DeskSongList {
    QList<DeskSong> songs;
    std::optional<QString> showfileID;      // the showfile the desk ran, as read through the answering rule
    std::optional<int> archiveMacro;        // the macro that marks a song archived on the desk
    std::optional<SongNumbers> songNumbers; // where the showfile's songs go; none leaves the library's as they are

    friend bool operator==(const DeskSongList &, const DeskSongList &) = default;
};
