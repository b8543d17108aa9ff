#pragma once

#include "library/song.h"

#include <vector>

class Clock;
class Platform;
class QWidget;
class SongLibrary;

// Asks where to save the songs as a PDF or a CSV file (the platform's save dialog, the library's name as the
// suggested file name) and writes the file there. A failure is shown in a dialog while the screen is still there;
// a cancelled dialog does nothing.
void exportSongs(QWidget *screen, const std::vector<SongPtr> &songs, const SongLibrary &library, bool pdf,
                 Platform &platform, Clock &clock);
