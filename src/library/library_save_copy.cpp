/*
 * Keeps a second copy of a library in step by copying again just the songs and shows noted since
 * the last take. changed gathers them, take tries follow first and falls back to a full detached
 * copy, and either way the gathered sets start empty again.
 */
#include "library/library_save_copy.h"

#include <algorithm>

void LibrarySaveCopy::changed(const EditedPart &part)
{
    if (m_whole)
        return;
    for (const SongPtr &song : part.songs)
        m_songs.insert(song.get());
    for (const ShowPtr &show : part.shows)
        m_shows.insert(show.get());
}

std::shared_ptr<const SongLibrary> LibrarySaveCopy::take(const SongLibrary &library)
{
    // A copy made of another library object is no base either, whatever its content.
    if (m_whole || !m_copy || m_of != &library || !follow(library)) {
        m_copy = library.detachedCopy(&m_songCopies);
        m_of = &library;
    }
    m_songs.clear();
    m_shows.clear();
    m_whole = false;
    return m_copy;
}

bool LibrarySaveCopy::follow(const SongLibrary &library)
{
    // A different count means songs or shows came or went, which copying single ones can't repair.
    if (m_copy->songs.size() != library.songs.size() || m_copy->shows.size() != library.shows.size())
        return false;
    // Everything is found before anything is copied: a copy that can't follow is made anew, whole.
    std::vector<std::pair<Song *, const Song *>> songs;
    songs.reserve(std::size_t(m_songs.size()));
    for (const Song *song : std::as_const(m_songs)) {
        const SongPtr copy = m_songCopies.value(song);
        if (!copy)
            return false;
        songs.emplace_back(copy.get(), song);
    }
    std::vector<std::size_t> shows;
    shows.reserve(std::size_t(m_shows.size()));
    for (const Show *show : std::as_const(m_shows)) {
        // Shows are matched by position, as the copy's list has the same order.
        const auto at = std::find_if(library.shows.begin(), library.shows.end(),
                                     [show](const ShowPtr &s) { return s.get() == show; });
        if (at == library.shows.end())
            return false;
        shows.push_back(std::size_t(at - library.shows.begin()));
    }
    // Assigning into the existing Song keeps the pointers to it in m_songCopies valid.
    for (const auto &[copy, song] : songs)
        *copy = *song;
    for (const std::size_t at : shows)
        m_copy->shows[at] = SongLibrary::detachedShow(*library.shows[at], m_songCopies);
    return true;
}
