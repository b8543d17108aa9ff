#pragma once

#include "library/desk_song.h"

#include <QString>

#include <optional>

// A song as the desk plugin lists it: by default song 1 on sequence 201 and macro 101, at 120 BPM, without a
// timecode start.
inline DeskSong listedSong(const QString &uid, const QString &name, int bpm = 120,
                           std::optional<double> timecodeStart = std::nullopt, int macroNumber = 101)
{
    return DeskSong{uid, name, bpm, 1, 201, macroNumber, timecodeStart};
}

// Song number n as the desk lists it, on a desk where each song has its own sequence 200 + n and macro 100 + n.
inline DeskSong numberedListedSong(const QString &uid, const QString &name, int number, int bpm = 120)
{
    return DeskSong{uid, name, bpm, number, 200 + number, 100 + number, std::nullopt};
}
