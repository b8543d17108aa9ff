#pragma once

#include "library/show.h"
#include "library/song.h"

#include <vector>

// What an edit says it changed, and nothing else: the values of these songs, and the values and setlists of these
// shows. No song or show came or went, and nothing of the library itself changed.
struct EditedPart {
    std::vector<SongPtr> songs;
    std::vector<ShowPtr> shows;
};
