#pragma once

#include "library/song.h"

#include <QString>
#include <QStringList>

#include <vector>

class QDrag;
class QMimeData;
class QObject;

// Songs dragged between the screens (the song table, a setlist, the sidebar's shows) travel as their IDs, one a
// line, under this format.
inline constexpr const char *songsDragFormat = "application/x-bandwing-songs";

// A drag's data for the songs with these IDs.
[[nodiscard]] QMimeData *songsMimeData(const QStringList &uids);
// The song IDs a drag carries, trimmed; none when it carries no songs.
[[nodiscard]] std::vector<QString> draggedSongUids(const QMimeData *mime);
// A drag of the songs from source: their IDs, under the theme's drag label ("<n> songs" or the one song's name).
[[nodiscard]] QDrag *songsDrag(QObject *source, const std::vector<SongPtr> &songs, qreal devicePixelRatio);
