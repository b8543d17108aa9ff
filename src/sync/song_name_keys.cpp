/*
 * Finds songs whose names share a key, through a hash that the constructor fills once and taken()
 * only reads.
 */
#include "sync/song_name_keys.h"

#include "library/desk_names.h"

SongNameKeys::SongNameKeys(const std::vector<SongPtr> &songs)
{
    m_first.reserve(qsizetype(songs.size()));
    for (const SongPtr &song : songs) {
        // A new key starts as a pair of nulls; a third song with the same key is left out.
        auto &[first, second] = m_first[nameKey(song->name)];
        if (!first)
            first = song.get();
        else if (!second)
            second = song.get();
    }
}

const Song *SongNameKeys::taken(const QString &name, const Song *except) const
{
    const auto found = m_first.constFind(nameKey(name));
    if (found == m_first.constEnd())
        return nullptr;
    // The second may be null, which means that except is alone with this key.
    return found->first != except ? found->first : found->second;
}
