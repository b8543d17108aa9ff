#include "library/undo_history.h"

#include "base/clock.h"
#include "library/song_library.h"

LibrarySnapshot::LibrarySnapshot(const SongLibrary &library)
    : m_name(library.name), m_timecodeFps(library.timecodeFps), m_deskSetup(library.storedDeskSetup())
{
    m_songs.reserve(library.songs.size());
    for (const SongPtr &s : library.songs) {
        m_songs.emplace_back(s, SongValues{s->uid, s->appOnly, s->name, s->bpm, s->songNumber, s->sequenceNumber,
                                           s->macroNumber, s->onDesk, s->lastSeenOnDesk, s->musicalKey, s->click,
                                           s->durationSeconds, s->timecodeStart, s->timecodeOnDesk,
                                           s->timecodeStartUnsent, s->notes});
    }
    m_shows.reserve(library.shows.size());
    for (const ShowPtr &show : library.shows) {
        ShowCapture capture{show, ShowValues{show->name, show->date, show->venue, show->doors, show->stageTime,
                                             show->curfew},
                            {}};
        capture.entries.reserve(show->setlist.size());
        for (const SetlistEntryPtr &e : show->setlist)
            capture.entries.emplace_back(e, EntryValues{e->song, e->isCut, e->startsEncore, e->playedAt, e->isAudible});
        m_shows.push_back(std::move(capture));
    }
}

bool LibrarySnapshot::same(const LibrarySnapshot &other) const
{
    if (m_name != other.m_name || m_timecodeFps != other.m_timecodeFps || m_deskSetup != other.m_deskSetup ||
        m_songs.size() != other.m_songs.size() || m_shows.size() != other.m_shows.size())
        return false;
    for (size_t i = 0; i < m_songs.size(); ++i) {
        if (m_songs[i].first != other.m_songs[i].first || m_songs[i].second != other.m_songs[i].second)
            return false;
    }
    for (size_t i = 0; i < m_shows.size(); ++i) {
        const ShowCapture &a = m_shows[i];
        const ShowCapture &b = other.m_shows[i];
        if (a.show != b.show || a.values != b.values || a.entries.size() != b.entries.size())
            return false;
        for (size_t j = 0; j < a.entries.size(); ++j) {
            if (a.entries[j].first != b.entries[j].first || a.entries[j].second != b.entries[j].second)
                return false;
        }
    }
    return true;
}

void LibrarySnapshot::restore(SongLibrary &library) const
{
    library.name = m_name;
    library.timecodeFps = m_timecodeFps;
    library.setStoredDeskSetup(m_deskSetup ? std::optional<DeskSetup>(m_deskSetup->copy()) : std::nullopt);

    library.songs.clear();
    library.songs.reserve(m_songs.size());
    for (const auto &[song, v] : m_songs) {
        library.songs.push_back(song);
        const bool startMoved = song->timecodeStart != v.timecodeStart;
        song->uid = v.uid;
        song->appOnly = v.appOnly;
        song->name = v.name;
        song->bpm = v.bpm;
        song->songNumber = v.songNumber;
        song->sequenceNumber = v.sequenceNumber;
        // The macro number is the desk's: it keeps what the desk last reported.
        song->onDesk = v.onDesk;
        song->lastSeenOnDesk = v.lastSeenOnDesk;
        song->musicalKey = v.musicalKey;
        song->click = v.click;
        song->durationSeconds = v.durationSeconds;
        song->timecodeStart = v.timecodeStart;
        song->timecodeOnDesk = v.timecodeOnDesk;
        // A start put back on a desk song is one the desk does not have yet.
        song->timecodeStartUnsent =
            v.timecodeStartUnsent || (startMoved && !v.appOnly && v.timecodeStart.has_value());
        song->notes = v.notes;
    }

    library.shows.clear();
    library.shows.reserve(m_shows.size());
    for (const ShowCapture &capture : m_shows) {
        const ShowPtr &show = capture.show;
        library.shows.push_back(show);
        show->name = capture.values.name;
        show->date = capture.values.date;
        show->venue = capture.values.venue;
        show->doors = capture.values.doors;
        show->stageTime = capture.values.stageTime;
        show->curfew = capture.values.curfew;
        show->setlist.clear();
        show->setlist.reserve(capture.entries.size());
        for (const auto &[entry, v] : capture.entries) {
            show->setlist.push_back(entry);
            entry->song = v.song;
            entry->isCut = v.isCut;
            entry->startsEncore = v.startsEncore;
            entry->playedAt = v.playedAt;
            entry->isAudible = v.isAudible;
        }
    }
}

bool UndoHistory::record(const SongLibrary &library)
{
    const qint64 now = m_clock.nowMicros();
    std::optional<LibrarySnapshot> previous = std::move(m_current);
    m_current.emplace(library);
    if (!previous || previous->same(*m_current))
        return false;

    const std::optional<qint64> last = m_lastChangeMicros;
    m_lastChangeMicros = now;
    if (last && now - *last < groupingMicros && !m_undo.empty())
        return true;

    m_undo.push_back(std::move(*previous));
    if (m_undo.size() > size_t(maxSteps))
        m_undo.erase(m_undo.begin());
    m_redo.clear();
    return true;
}

void UndoHistory::reset(const SongLibrary &library)
{
    m_undo.clear();
    m_redo.clear();
    m_current.emplace(library);
    m_lastChangeMicros.reset();
}

void UndoHistory::rebase(const SongLibrary &library)
{
    m_current.emplace(library);
}

bool UndoHistory::undo(SongLibrary &library)
{
    return move(m_undo, m_redo, library);
}

bool UndoHistory::redo(SongLibrary &library)
{
    return move(m_redo, m_undo, library);
}

bool UndoHistory::move(std::vector<LibrarySnapshot> &from, std::vector<LibrarySnapshot> &to, SongLibrary &library)
{
    if (from.empty())
        return false;
    to.emplace_back(library);
    const LibrarySnapshot target = std::move(from.back());
    from.pop_back();
    target.restore(library);
    m_current.emplace(library);
    m_lastChangeMicros.reset();
    return true;
}
