#pragma once

#include "library/song.h"

#include <QHash>
#include <QString>

#include <utility>
#include <vector>

// The name keys of a list of songs, each worked out once, for the name checks of a send of many songs: every song
// is checked against all the others, and working out every key again for each check made a send of thousands of
// songs take as many seconds.
class SongNameKeys final {
public:
    explicit SongNameKeys(const std::vector<SongPtr> &songs);

    // The first of the songs, in their order, other than except, whose name has the same key as name; none when
    // there is no such song.
    [[nodiscard]] const Song *taken(const QString &name, const Song *except = nullptr) const;

private:
    // The first two songs of each key: whichever one is checked, the other still answers.
    QHash<QString, std::pair<const Song *, const Song *>> m_first;
};
