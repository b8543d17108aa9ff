#include "library/song_uid_index.h"

#include "base/text.h"

void SongUidIndex::follow(const std::vector<SongPtr> &songs)
{
    std::size_t kept = 0;
    while (kept < m_places.size() && kept < songs.size() && sameText(m_places[kept].uid, songs[kept]->uid))
        ++kept;
    // Past half the songs, making the whole index again costs less than taking the rest out of it.
    if (kept * 2 < m_places.size()) {
        clear();
        kept = 0;
    }
    // A uid whose first song stood past the kept places is no longer known there; a later song of it is again
    // found below.
    for (std::size_t place = m_places.size(); place > kept; --place) {
        const Place &gone = m_places[place - 1];
        if (gone.first + 1 == place)
            m_first.remove(gone.uid);
    }
    m_places.resize(kept);
    m_places.reserve(songs.size());
    if (m_first.capacity() < qsizetype(songs.size()))
        m_first.reserve(qsizetype(songs.size()));
    for (std::size_t place = kept; place < songs.size(); ++place)
        append(songs[place]);
}

std::optional<std::size_t> SongUidIndex::find(const QString &uid) const
{
    const auto found = m_first.constFind(uid);
    if (found == m_first.cend())
        return std::nullopt;
    return *found - 1;
}

std::optional<std::size_t> SongUidIndex::find(const QString &uid, std::size_t likely) const
{
    if (likely < m_places.size() && m_places[likely].first == likely && sameText(m_places[likely].uid, uid))
        return likely;
    return find(uid);
}

void SongUidIndex::append(const SongPtr &song)
{
    const std::size_t place = m_places.size();
    std::size_t &first = m_first[song->uid];
    if (first == 0)
        first = place + 1;
    m_places.push_back({song->uid, first - 1});
}

void SongUidIndex::clear()
{
    m_places.clear();
    m_first.clear();
}
