#pragma once

#include <QHashFunctions>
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

// Combines the ID, name, BPM, song number and macro number.
inline size_t qHash(const DeskSong &song, size_t seed = 0) noexcept
{
    return qHashMulti(seed, song.uid, song.name, song.bpm, song.songNumber, song.macroNumber);
}
