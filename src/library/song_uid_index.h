#pragma once

#include "library/song.h"

#include <QHash>
#include <QString>

#include <cstddef>
#include <optional>
#include <vector>

// Where the first song of each uid stands in a library's songs, kept from one desk list to the next so that a list
// costs a lookup per song rather than a new index. The songs change in many ways between lists (edits, undo,
// imports, songs made, copied or removed), so the index never trusts that it saw them all: follow() compares it with
// the songs, uid by uid in place order, and makes again only what lies past the first place that differs.
//
// A copy starts empty: a copied library's songs are other objects, and it follows them when it is first used.
class SongUidIndex final {
public:
    SongUidIndex() = default;
    SongUidIndex(const SongUidIndex &) {}
    SongUidIndex &operator=(const SongUidIndex &other)
    {
        if (this != &other)
            clear();
        return *this;
    }
    SongUidIndex(SongUidIndex &&) = default;
    SongUidIndex &operator=(SongUidIndex &&) = default;
    ~SongUidIndex() = default;

    // Brings the index up to these songs.
    void follow(const std::vector<SongPtr> &songs);
    // The place of the first song with this uid, or none.
    [[nodiscard]] std::optional<std::size_t> find(const QString &uid) const;
    // The same, looking first at the likely place: a desk's list mostly names the songs in the order of the last.
    [[nodiscard]] std::optional<std::size_t> find(const QString &uid, std::size_t likely) const;
    // The place of the first song with the uid of the song at this place.
    [[nodiscard]] std::size_t firstOfPlace(std::size_t place) const { return m_places[place].first; }
    // The song just appended to the songs followed.
    void append(const SongPtr &song);
    void clear();

private:
    struct Place {
        QString uid; // shares the song's text, so an unchanged uid is told by its data alone
        std::size_t first = 0;
    };
    std::vector<Place> m_places;
    QHash<QString, std::size_t> m_first; // the place plus one, so a new entry's 0 says no song yet
};
