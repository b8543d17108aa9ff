#pragma once

#include <QString>

// What the desk may hand us as an ID before it is kept or put back into a command line: song IDs are letters
// and digits; showfile library IDs and revisions may also hold "_" and "-". Anything else could change the
// meaning of a later command.
[[nodiscard]] bool isValidSongID(const QString &id);
[[nodiscard]] bool isValidShowfileID(const QString &id);
