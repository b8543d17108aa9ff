#pragma once

#include "library/song_library.h"

#include <QDateTime>
#include <QString>

#include <memory>

// The sample library every screen test and screenshot shares (tests/data/sample/sample.bandwingbook):
// "Northbound – Tour 2024", 30 songs (26 on the desk with numbers 1–26, sequences and macros 201–226 and
// timecode starts from 01:00:00:00 at 25 fps, one of them archived ("Ember") and one with an unsent BPM
// ("Copper Sky"); 4 app-only songs), notes on a few, names with "&", accents and one very long name; 5 shows:
// "Harbour Festival" (15 entries, "Slow Tide" cut, an encore from "Run for the Hills"), "The Roundhouse",
// "Summer Open Air" (with an app-only song), "Club Tour – Leipzig" and an empty "Rehearsal".

// The time the sample library is read at: just after its export.
[[nodiscard]] QDateTime sampleNow();
[[nodiscard]] QString sampleLibraryPath();
// A fresh copy on every call, so a test may change it freely. Fails the test when the file cannot be read.
[[nodiscard]] std::shared_ptr<SongLibrary> sampleLibrary();
