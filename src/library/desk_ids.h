#pragma once

#include <QString>

// The IDs that go into a desk command line or a file name, wherever they come from (the desk, a library file, a
// showfile copy): song IDs are letters and digits; library and showfile IDs and revisions may also hold "_" and
// "-". Anything else could change the meaning of a later command or lead a file out of its folder.
[[nodiscard]] bool isValidSongID(const QString &id);
[[nodiscard]] bool isValidShowfileID(const QString &id);
