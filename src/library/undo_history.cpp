/*
 * Makes edits to the song library undoable by comparing the library with a baseline, a copy of its
 * values from the last look. After an edit, record asks the baseline for the differences; they
 * come back as an UndoStep holding the old values, and the baseline moves on to the new ones. The
 * step goes on the undo stack or joins the one on top. Undo and redo both run through move, which
 * applies a step, pushes its opposite on the other stack and brings the baseline up to date.
 * Songs, shows and setlist entries are kept as the objects themselves, so a step writes its values
 * back into the same objects.
 */
#include "library/undo_history.h"

#include "base/clock.h"
#include "library/song_library.h"

#include <QSet>

#include <algorithm>

namespace {

// The values go in by position, so their order must match the fields of UndoValues::Song. A new
// field also belongs in retakeValues, same and restore; if same misses it, a change to that field
// alone makes no step.
UndoValues::Song valuesOf(const Song &s)
{
    return {s.uid,           s.appOnly,        s.name,
            s.bpm,           s.songNumber,     s.sequenceNumber,
            s.macroNumber,   s.onDesk,         s.lastSeenOnDesk,
            s.musicalKey,    s.click,          s.durationSeconds,
            s.timecodeStart, s.timecodeOnDesk, s.timecodeStartUnsent,
            s.notes};
}

// The text as it is now. A text that still shares the very characters it was taken from is left alone, so taking
// a large library again touches only what changed.
void retakeText(QString &kept, const QString &now)
{
    // A QString written to while its characters are shared first moves to a copy of its own, so
    // the same address and size mean the text has not changed. Assigning makes the two share
    // again, which keeps the next comparison cheap.
    if (kept.data_ptr().data() != now.data_ptr().data() || kept.size() != now.size())
        kept = now;
}

void retakeValues(UndoValues::Song &v, const Song &s)
{
    retakeText(v.uid, s.uid);
    v.appOnly = s.appOnly;
    retakeText(v.name, s.name);
    v.bpm = s.bpm;
    v.songNumber = s.songNumber;
    v.sequenceNumber = s.sequenceNumber;
    v.macroNumber = s.macroNumber;
    v.onDesk = s.onDesk;
    v.lastSeenOnDesk = s.lastSeenOnDesk;
    retakeText(v.musicalKey, s.musicalKey);
    v.click = s.click;
    v.durationSeconds = s.durationSeconds;
    v.timecodeStart = s.timecodeStart;
    v.timecodeOnDesk = s.timecodeOnDesk;
    v.timecodeStartUnsent = s.timecodeStartUnsent;
    retakeText(v.notes, s.notes);
}

// A kept text mostly still shares the song's very characters (see retakeText): then it is the same unread.
bool sameText(const QString &kept, const QString &now)
{
    return (kept.data_ptr().data() == now.data_ptr().data() && kept.size() == now.size()) || kept == now;
}

// Field by field, so looking over a large library makes no copies.
bool same(const Song &s, const UndoValues::Song &v)
{
    // Numbers and flags come first, so most differences are found before a text has to be read.
    return s.bpm == v.bpm && s.appOnly == v.appOnly && s.onDesk == v.onDesk && s.click == v.click
        && s.timecodeOnDesk == v.timecodeOnDesk && s.timecodeStartUnsent == v.timecodeStartUnsent
        && s.songNumber == v.songNumber && s.sequenceNumber == v.sequenceNumber && s.macroNumber == v.macroNumber
        && s.durationSeconds == v.durationSeconds && s.timecodeStart == v.timecodeStart && sameText(v.name, s.name)
        && sameText(v.uid, s.uid) && sameText(v.musicalKey, s.musicalKey) && sameText(v.notes, s.notes)
        && s.lastSeenOnDesk == v.lastSeenOnDesk;
}

UndoValues::Show valuesOf(const Show &s)
{
    return s;
}

bool same(const Show &s, const UndoValues::Show &v)
{
    return static_cast<const ShowValues &>(s) == v;
}

// Keeps each entry object next to a copy of its song and marks, so that restoring can put the very
// same entry back and not a lookalike.
UndoValues::Setlist setlistOf(const Show &show)
{
    UndoValues::Setlist setlist;
    setlist.reserve(show.setlist.size());
    for (const SetlistEntryPtr &e : show.setlist)
        setlist.emplace_back(e, UndoValues::Entry{e->song, *e});
    return setlist;
}

// Entries are compared as objects and in order, then by song and marks. An entry replaced by a new
// one with equal content therefore counts as a change.
bool same(const std::vector<SetlistEntryPtr> &entries, const UndoValues::Setlist &setlist)
{
    if (entries.size() != setlist.size())
        return false;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const SetlistEntry &e = *entries[i];
        const auto &[entry, v] = setlist[i];
        if (entries[i] != entry || e.song != v.song || static_cast<const SetlistMarks &>(e) != v.marks)
            return false;
    }
    return true;
}

void restore(Song &song, const UndoValues::Song &v)
{
    // Must be read before the start is overwritten below. Example: a start moved from 10 to 20 and
    // was sent. Undo brings back 10 along with an unsent flag that was false at the time, but the
    // desk now has 20, so the move itself has to set the flag. With no start to put back, or for
    // an app-only song, only the kept flag counts.
    const bool startMoved = song.timecodeStart != v.timecodeStart;
    song.uid = v.uid;
    song.appOnly = v.appOnly;
    song.name = v.name;
    song.bpm = v.bpm;
    song.songNumber = v.songNumber;
    song.sequenceNumber = v.sequenceNumber;
    // The macro number is the desk's: it keeps what the desk last reported.
    song.onDesk = v.onDesk;
    song.lastSeenOnDesk = v.lastSeenOnDesk;
    song.musicalKey = v.musicalKey;
    song.click = v.click;
    song.durationSeconds = v.durationSeconds;
    song.timecodeStart = v.timecodeStart;
    song.timecodeOnDesk = v.timecodeOnDesk;
    // A start put back on a desk song is one the desk does not have yet.
    song.timecodeStartUnsent = v.timecodeStartUnsent || (startMoved && !v.appOnly && v.timecodeStart.has_value());
    song.notes = v.notes;
}

void restore(Show &show, const UndoValues::Show &v)
{
    static_cast<ShowValues &>(show) = v;
}

void restore(Show &show, const UndoValues::Setlist &setlist)
{
    // Clearing destroys no entry that is needed, because the kept setlist holds them too. Entries
    // added since then drop out of the list, and removed ones return in their old places.
    show.setlist.clear();
    show.setlist.reserve(setlist.size());
    for (const auto &[entry, v] : setlist) {
        show.setlist.push_back(entry);
        entry->song = v.song;
        static_cast<SetlistMarks &>(*entry) = v.marks;
    }
}

// Where two lists of objects differ: the run between their common start and their common end.
struct Difference {
    std::size_t at = 0;
    std::size_t oldCount = 0;
    std::size_t newCount = 0;
    [[nodiscard]] bool none() const { return oldCount == 0 && newCount == 0; }
};

// Compares from both ends and gives the one run that remains. Old A B C D against new A X D gives
// at 1, oldCount 2, newCount 1. Two changes far apart give a single run that also covers the equal
// objects between them.
template <typename Old, typename New, typename Same>
Difference differenceOf(const Old &old, const New &now, Same sameAt)
{
    const std::size_t oldSize = old.size();
    const std::size_t newSize = now.size();
    std::size_t start = 0;
    while (start < oldSize && start < newSize && sameAt(old[start], now[start]))
        ++start;
    std::size_t end = 0;
    // The end may not reach back into the common start. For old A A and new A, start is 1 and end
    // must stay 0; counting the same A twice would make newSize - start - end wrap below zero.
    while (end < oldSize - start && end < newSize - start && sameAt(old[oldSize - 1 - end], now[newSize - 1 - end]))
        ++end;
    return {start, oldSize - start - end, newSize - start - end};
}

// The list as it was before the change: the change's place holds its old objects again.
template <typename Ptr>
std::vector<Ptr> before(const std::vector<Ptr> &after, const ListChange<Ptr> &change)
{
    // Place and count are cut to the list, so a change reaching past its end cannot index outside
    // it. Example: A X D with the change at 1, count 1, old B C gives A B C D.
    const std::size_t at = std::min(change.at, after.size());
    const std::size_t count = std::min(change.count, after.size() - at);
    std::vector<Ptr> list;
    list.reserve(after.size() - count + change.old.size());
    list.insert(list.end(), after.begin(), after.begin() + std::ptrdiff_t(at));
    list.insert(list.end(), change.old.begin(), change.old.end());
    list.insert(list.end(), after.begin() + std::ptrdiff_t(at + count), after.end());
    return list;
}

// Puts the change's old objects back; answers the change that undoes this.
template <typename Ptr>
ListChange<Ptr> putBack(std::vector<Ptr> &list, const ListChange<Ptr> &change)
{
    const std::size_t at = std::min(change.at, list.size());
    const std::size_t count = std::min(change.count, list.size() - at);
    const auto first = list.begin() + std::ptrdiff_t(at);
    // The objects about to leave are copied before the erase. Putting B C back for X in A X D
    // answers at 1, count 2, old X, which turns A B C D into A X D again.
    ListChange<Ptr> back{at, change.old.size(), std::vector<Ptr>(first, first + std::ptrdiff_t(count))};
    list.erase(first, first + std::ptrdiff_t(count));
    // The place is worked out anew because the erase made the iterator first invalid.
    list.insert(list.begin() + std::ptrdiff_t(at), change.old.begin(), change.old.end());
    return back;
}

// The change from the list now back to the list before, or none when the two are the same.
template <typename Ptr>
std::optional<ListChange<Ptr>> changeBetween(const std::vector<Ptr> &now, const std::vector<Ptr> &wanted)
{
    // The wanted list takes the part of the old one. So newCount is the number of objects to take
    // out of the present list, and oldCount the number to put in.
    const Difference d = differenceOf(wanted, now, [](const Ptr &a, const Ptr &b) { return a == b; });
    if (d.none())
        return std::nullopt;
    const auto first = wanted.begin() + std::ptrdiff_t(d.at);
    return ListChange<Ptr>{d.at, d.newCount, std::vector<Ptr>(first, first + std::ptrdiff_t(d.oldCount))};
}

// An object already present keeps the values it has there, which join relies on: those are the
// older ones. The pairs are matched by object, not by uid.
template <typename Ptr, typename Values>
void addMissing(std::vector<std::pair<Ptr, Values>> &into, std::vector<std::pair<Ptr, Values>> &&from)
{
    QSet<const void *> present;
    for (const auto &[object, values] : into)
        present.insert(object.get());
    for (auto &pair : from) {
        if (!present.contains(pair.first.get()))
            into.push_back(std::move(pair));
    }
}

// The step on top takes in a change made right after it: for every object its oldest values stay.
void join(UndoStep &top, UndoStep &&later, const SongLibrary &library)
{
    // The values on top were kept earlier. If a name went from A to B in the first change and to C
    // in the second, A stays and B is forgotten, so one undo goes back past both.
    if (!top.name)
        top.name = std::move(later.name);
    if (!top.timecodeFps)
        top.timecodeFps = later.timecodeFps;
    if (!top.deskSetup)
        top.deskSetup = std::move(later.deskSetup);
    // Each list change counts places in the list as it stood right after it, so the later one is
    // unwound first, then the one on top, and the result is compared with the present list.
    // Example: A B gains X, then loses A. Unwinding B X gives A B X, then A B. If the list ends up
    // as it began, no list change is left.
    if (later.songList) {
        top.songList = top.songList
            ? changeBetween(library.songs, before(before(library.songs, *later.songList), *top.songList))
            : std::move(later.songList);
    }
    if (later.showList) {
        top.showList = top.showList
            ? changeBetween(library.shows, before(before(library.shows, *later.showList), *top.showList))
            : std::move(later.showList);
    }
    addMissing(top.songs, std::move(later.songs));
    addMissing(top.shows, std::move(later.shows));
    addMissing(top.setlists, std::move(later.setlists));
}

// Puts the step's values back into the library; answers the step that puts the present values back again.
UndoStep apply(const UndoStep &step, SongLibrary &library)
{
    UndoStep back;
    // First everything the step touches as it is now, then the step's values.
    if (step.name)
        back.name = library.name;
    if (step.timecodeFps)
        back.timecodeFps = library.timecodeFps;
    if (step.deskSetup)
        back.deskSetup = library.storedDeskSetup();

    // A song can be both in the list change and among the changed values. The set makes sure it is
    // noted once, and since nothing is restored until all notes are taken, it does not matter
    // which way it is reached first.
    QSet<const Song *> songsNoted;
    const auto noteSong = [&](const SongPtr &song) {
        if (!songsNoted.contains(song.get())) {
            songsNoted.insert(song.get());
            back.songs.emplace_back(song, valuesOf(*song));
        }
    };
    QSet<const Show *> showsNoted;
    QSet<const Show *> setlistsNoted;
    const auto noteShow = [&](const ShowPtr &show) {
        if (!showsNoted.contains(show.get())) {
            showsNoted.insert(show.get());
            back.shows.emplace_back(show, valuesOf(*show));
        }
    };
    const auto noteSetlist = [&](const ShowPtr &show) {
        if (!setlistsNoted.contains(show.get())) {
            setlistsNoted.insert(show.get());
            back.setlists.emplace_back(show, setlistOf(*show));
        }
    };

    if (step.songList) {
        // Only the list changes here; the songs' own values stay untouched until the restoring
        // further down. The songs in back.songList->old are those leaving the list now.
        back.songList = putBack(library.songs, *step.songList);
        // The songs that left come back as they were when they left.
        for (const SongPtr &song : back.songList->old)
            noteSong(song);
    }
    for (const auto &[song, values] : step.songs)
        noteSong(song);
    if (step.showList) {
        back.showList = putBack(library.shows, *step.showList);
        // A leaving show needs both its values and its setlist noted, since the two are restored
        // separately.
        for (const ShowPtr &show : back.showList->old) {
            noteShow(show);
            noteSetlist(show);
        }
    }
    for (const auto &[show, values] : step.shows)
        noteShow(show);
    for (const auto &[show, setlist] : step.setlists)
        noteSetlist(show);

    // From here on the library's values are overwritten, so anything back should hold must have
    // been noted above.
    if (step.name)
        library.name = *step.name;
    if (step.timecodeFps)
        library.timecodeFps = *step.timecodeFps;
    // The step's value being present means the desk setup is part of the step; what it holds may
    // still be empty, and then the library is set to having no setup. The library gets a copy, not
    // the object kept in the step.
    if (step.deskSetup)
        library.setStoredDeskSetup(*step.deskSetup ? std::optional<DeskSetup>((*step.deskSetup)->copy())
                                                   : std::nullopt);
    for (const auto &[song, values] : step.songs)
        restore(*song, values);
    for (const auto &[show, values] : step.shows)
        restore(*show, values);
    for (const auto &[show, setlist] : step.setlists)
        restore(*show, setlist);
    return back;
}

} // namespace

// Songs and shows are kept in library order, next to copies of their values. Holding the objects
// as well keeps a removed song alive until takeChanges has moved it into a step.
LibraryBaseline::LibraryBaseline(const SongLibrary &library)
    : m_name(library.name), m_timecodeFps(library.timecodeFps), m_deskSetup(library.storedDeskSetup())
{
    m_songs.reserve(library.songs.size());
    for (const SongPtr &s : library.songs)
        m_songs.emplace_back(s, valuesOf(*s));
    m_shows.reserve(library.shows.size());
    for (const ShowPtr &show : library.shows)
        m_shows.push_back({show, valuesOf(*show), setlistOf(*show)});
}

void LibraryBaseline::retake(const SongLibrary &library)
{
    m_name = library.name;
    m_timecodeFps = library.timecodeFps;
    m_deskSetup = library.storedDeskSetup();
    // Song by song in place: a song still in its place keeps its entry, and only the values it changed are copied.
    // Songs past the old end are taken as they come, with no empty entry made for each first.
    const std::vector<SongPtr> &songs = library.songs;
    if (m_songs.size() > songs.size())
        m_songs.erase(m_songs.begin() + std::ptrdiff_t(songs.size()), m_songs.end());
    if (m_songs.size() != songs.size())
        m_places.reset();
    // A song that has moved to another place is copied afresh there, as only an entry of the same
    // object can be brought up to date value by value.
    for (std::size_t i = 0; i < m_songs.size(); ++i) {
        auto &[kept, values] = m_songs[i];
        const SongPtr &song = songs[i];
        if (kept == song) {
            retakeValues(values, *song);
        } else {
            kept = song;
            values = valuesOf(*song);
            m_places.reset();
        }
    }
    m_songs.reserve(songs.size());
    for (std::size_t i = m_songs.size(); i < songs.size(); ++i)
        m_songs.emplace_back(songs[i], valuesOf(*songs[i]));
    m_shows.clear();
    m_shows.reserve(library.shows.size());
    for (const ShowPtr &show : library.shows)
        m_shows.push_back({show, valuesOf(*show), setlistOf(*show)});
}

// Answers false and changes nothing when the baseline does not know the show; the callers then
// take the whole library again.
bool LibraryBaseline::retakeShow(const ShowPtr &show)
{
    const auto kept =
        std::find_if(m_shows.begin(), m_shows.end(), [&show](const ShowCapture &c) { return c.show == show; });
    if (kept == m_shows.end())
        return false;
    kept->values = valuesOf(*show);
    kept->setlist = setlistOf(*show);
    return true;
}

// Brings only the songs and shows of the part up to date. On false some of them may already have
// been retaken, so the caller has to follow up with a full retake, as move does.
bool LibraryBaseline::retakePart(const SongLibrary &library, const EditedPart &part)
{
    if (m_songs.size() != library.songs.size() || m_shows.size() != library.shows.size())
        return false;
    for (const SongPtr &song : part.songs) {
        const std::optional<std::size_t> at = placeOf(song.get());
        // The song must sit at the same place in the baseline and in the library, or the two lists
        // no longer match and the part is not enough.
        if (!at || library.songs[*at] != song)
            return false;
        retakeValues(m_songs[*at].second, *song);
    }
    for (const ShowPtr &show : part.shows) {
        if (!retakeShow(show))
            return false;
    }
    return true;
}

std::optional<std::size_t> LibraryBaseline::placeOf(const Song *song)
{
    // The lookup from song to place is built when first asked for and then kept, so a run of small
    // edits does not search the whole list each time.
    if (!m_places) {
        m_places.emplace();
        m_places->reserve(qsizetype(m_songs.size()));
        for (std::size_t i = 0; i < m_songs.size(); ++i)
            m_places->insert(m_songs[i].first.get(), i);
    }
    const auto found = m_places->constFind(song);
    if (found == m_places->constEnd())
        return std::nullopt;
    return *found;
}

void LibraryBaseline::takeSong(std::pair<SongPtr, UndoValues::Song> &kept, const Song &now, UndoStep &step)
{
    auto &[song, values] = kept;
    // The exchange hands the old values to the step and leaves the new ones in the baseline, so
    // the next look starts from here and does not report the same change again.
    if (!same(now, values))
        step.songs.emplace_back(song, std::exchange(values, valuesOf(now)));
}

void LibraryBaseline::takeShow(ShowCapture &kept, const Show &now, UndoStep &step)
{
    // Values and setlist are compared separately: a reordered setlist adds to step.setlists and
    // leaves step.shows alone.
    if (!same(now, kept.values))
        step.shows.emplace_back(kept.show, std::exchange(kept.values, valuesOf(now)));
    if (!same(now.setlist, kept.setlist))
        step.setlists.emplace_back(kept.show, std::exchange(kept.setlist, setlistOf(now)));
}

// Looks only at the songs and shows named in the part. None means the part does not fit and
// everything must be compared; an empty step means it fits but nothing differs. Changes outside
// the part, such as a new library name, stay out of the step and out of the baseline, so a later
// full look still finds them.
std::optional<UndoStep> LibraryBaseline::takePart(const SongLibrary &library, const EditedPart &part)
{
    const std::vector<SongPtr> &songs = library.songs;
    const std::vector<ShowPtr> &shows = library.shows;
    if (m_songs.size() != songs.size() || m_shows.size() != shows.size())
        return std::nullopt;
    // Everything is found before anything is taken, so a part that does not fit leaves the baseline as it was.
    std::vector<std::size_t> songPlaces;
    songPlaces.reserve(part.songs.size());
    for (const SongPtr &song : part.songs) {
        const std::optional<std::size_t> at = placeOf(song.get());
        if (!at || songs[*at] != song)
            return std::nullopt;
        songPlaces.push_back(*at);
    }
    std::vector<std::size_t> showPlaces;
    showPlaces.reserve(part.shows.size());
    for (const ShowPtr &show : part.shows) {
        const auto kept =
            std::find_if(m_shows.begin(), m_shows.end(), [&show](const ShowCapture &c) { return c.show == show; });
        // For an unknown show this is the size of the list. The test for the end comes first
        // below, so shows is not read at that place.
        const auto at = std::size_t(kept - m_shows.begin());
        if (kept == m_shows.end() || shows[at] != show)
            return std::nullopt;
        showPlaces.push_back(at);
    }
    UndoStep step;
    for (const std::size_t at : songPlaces)
        takeSong(m_songs[at], *songs[at], step);
    for (const std::size_t at : showPlaces)
        takeShow(m_shows[at], *shows[at], step);
    return step;
}

// Returns the old values of what changed and leaves the baseline equal to what it looked at. The
// part is a shortcut: if it does not fit, the full comparison below runs as though none had been
// given.
UndoStep LibraryBaseline::takeChanges(const SongLibrary &library, const EditedPart *part)
{
    if (part) {
        if (std::optional<UndoStep> step = takePart(library, *part))
            return std::move(*step);
    }
    UndoStep step;
    if (m_name != library.name) {
        step.name = std::exchange(m_name, library.name);
    }
    if (m_timecodeFps != library.timecodeFps)
        step.timecodeFps = std::exchange(m_timecodeFps, library.timecodeFps);
    if (m_deskSetup != library.storedDeskSetup())
        step.deskSetup = std::exchange(m_deskSetup, library.storedDeskSetup());

    // Songs: the ones in their places are compared, the run where the list changed is kept whole.
    const std::vector<SongPtr> &songs = library.songs;
    // Only the objects' identity counts here, so a song with edited values is not part of the run;
    // takeSong finds those edits in the places before and after it.
    const Difference songRun =
        differenceOf(m_songs, songs, [](const auto &kept, const SongPtr &s) { return kept.first == s; });
    for (std::size_t i = 0; i < songRun.at; ++i)
        takeSong(m_songs[i], *songs[i], step);
    // The songs behind the run are the same in both lists but may have shifted. With A B C kept
    // and A X Y C in the library, the run is at 1 with 1 old and 2 new, so kept place 2 is
    // compared with library place 3. This must happen before the run is replaced in m_songs.
    const std::size_t songsAfter = m_songs.size() - songRun.at - songRun.oldCount;
    for (std::size_t k = 0; k < songsAfter; ++k)
        takeSong(m_songs[songRun.at + songRun.oldCount + k], *songs[songRun.at + songRun.newCount + k], step);
    if (!songRun.none()) {
        ListChange<SongPtr> change{songRun.at, songRun.newCount, {}};
        const auto first = m_songs.begin() + std::ptrdiff_t(songRun.at);
        const auto last = first + std::ptrdiff_t(songRun.oldCount);
        // Songs in the run give up their old values without a comparison, even if they only
        // changed places. Moving the values out is fine because these entries are erased below.
        for (auto it = first; it != last; ++it) {
            change.old.push_back(it->first);
            step.songs.emplace_back(it->first, std::move(it->second));
        }
        // Arriving songs enter the baseline with their present values and add nothing to
        // step.songs: undoing takes them off the list, and apply notes their values at that
        // moment.
        std::vector<std::pair<SongPtr, UndoValues::Song>> arrived;
        arrived.reserve(songRun.newCount);
        for (std::size_t i = songRun.at; i < songRun.at + songRun.newCount; ++i)
            arrived.emplace_back(songs[i], valuesOf(*songs[i]));
        // The erase makes first and last invalid; the place it returns is where the new run goes.
        const auto place = m_songs.erase(first, last);
        m_songs.insert(place, std::make_move_iterator(arrived.begin()), std::make_move_iterator(arrived.end()));
        // The songs behind the run may have shifted, so the lookup of places has to be built
        // again.
        m_places.reset();
        step.songList = std::move(change);
    }

    // Shows, the same way, each with its setlist.
    const std::vector<ShowPtr> &shows = library.shows;
    const Difference showRun =
        differenceOf(m_shows, shows, [](const ShowCapture &kept, const ShowPtr &s) { return kept.show == s; });
    for (std::size_t i = 0; i < showRun.at; ++i)
        takeShow(m_shows[i], *shows[i], step);
    const std::size_t showsAfter = m_shows.size() - showRun.at - showRun.oldCount;
    for (std::size_t k = 0; k < showsAfter; ++k)
        takeShow(m_shows[showRun.at + showRun.oldCount + k], *shows[showRun.at + showRun.newCount + k], step);
    if (!showRun.none()) {
        ListChange<ShowPtr> change{showRun.at, showRun.newCount, {}};
        const auto first = m_shows.begin() + std::ptrdiff_t(showRun.at);
        const auto last = first + std::ptrdiff_t(showRun.oldCount);
        for (auto it = first; it != last; ++it) {
            change.old.push_back(it->show);
            step.shows.emplace_back(it->show, std::move(it->values));
            // The setlist goes along with the values, so a removed show comes back with its
            // entries.
            step.setlists.emplace_back(it->show, std::move(it->setlist));
        }
        std::vector<ShowCapture> arrived;
        arrived.reserve(showRun.newCount);
        for (std::size_t i = showRun.at; i < showRun.at + showRun.newCount; ++i)
            arrived.push_back({shows[i], valuesOf(*shows[i]), setlistOf(*shows[i])});
        const auto place = m_shows.erase(first, last);
        m_shows.insert(place, std::make_move_iterator(arrived.begin()), std::make_move_iterator(arrived.end()));
        step.showList = std::move(change);
    }
    return step;
}

// To be called after an edit; true means the edit can be undone. The part, if given, names the
// songs and shows that were edited.
bool UndoHistory::record(const SongLibrary &library, const EditedPart *part)
{
    const qint64 now = m_clock.nowMicros();
    // The first call has nothing to compare with. It only takes the baseline, so edits made before
    // it cannot be undone.
    if (!m_current) {
        m_current.emplace(library);
        return false;
    }
    UndoStep step = m_current->takeChanges(library, part);
    // Changes that alter nothing undoable (an archive flag, a desk value, an unsent flag) neither make a step nor
    // extend the window.
    if (step.empty())
        return false;

    // Read before it is overwritten. The window runs from the previous change and not from the
    // start of the step, so a steady stream of small edits keeps growing one step.
    const std::optional<qint64> last = m_lastChangeMicros;
    m_lastChangeMicros = now;
    // The redo stack needs no clearing here. A last change is only known if no undo or redo has
    // come since, and the change that opened the step has already emptied that stack.
    if (last && now - *last < groupingMicros && !m_undo.empty()) {
        join(m_undo.back(), std::move(step), library);
        return true;
    }

    m_undo.push_back(std::move(step));
    // One step is added per call, so dropping the single oldest one is enough to keep to the
    // limit.
    if (m_undo.size() > size_t(maxSteps))
        m_undo.erase(m_undo.begin());
    // The steps to redo count places in lists that this change may have altered, so they no longer
    // apply.
    m_redo.clear();
    return true;
}

// Starts over with the library as it is: nothing before this can be undone, and the next change
// opens a step of its own.
void UndoHistory::reset(const SongLibrary &library)
{
    m_undo.clear();
    m_redo.clear();
    rebase(library);
    m_lastChangeMicros.reset();
}

// Accepts the present library without making a step. The stacks stay, but changes not recorded
// before this call will not be seen by record.
void UndoHistory::rebase(const SongLibrary &library)
{
    if (m_current)
        m_current->retake(library);
    else
        m_current.emplace(library);
}

void UndoHistory::showChanged(const SongLibrary &library, const ShowPtr &show)
{
    m_undo.clear();
    m_redo.clear();
    m_lastChangeMicros.reset();
    // Only this show is taken again. Unrecorded changes elsewhere still differ from the baseline
    // and turn up in a later full look; a show the baseline does not know leads to a whole new
    // baseline.
    if (!m_current || !m_current->retakeShow(show))
        m_current.emplace(library);
}

bool UndoHistory::undo(SongLibrary &library, std::optional<EditedPart> *part)
{
    return move(m_undo, m_redo, library, part);
}

bool UndoHistory::redo(SongLibrary &library, std::optional<EditedPart> *part)
{
    return move(m_redo, m_undo, library, part);
}

// The step that undo (back) or redo would apply, or null if there is none. It points into the
// stack, so it must not be kept across a call that changes the stacks.
const UndoStep *UndoHistory::next(bool back) const
{
    const std::vector<UndoStep> &from = back ? m_undo : m_redo;
    return from.empty() ? nullptr : &from.back();
}

namespace {

// The songs and shows a step writes values into, when that is all it does.
std::optional<EditedPart> valuesOnly(const UndoStep &step)
{
    // Any of these reaches beyond single songs and shows, so the step cannot be described as a
    // part.
    if (step.name || step.timecodeFps || step.deskSetup || step.songList || step.showList)
        return std::nullopt;
    EditedPart part;
    part.songs.reserve(step.songs.size());
    for (const auto &[song, values] : step.songs)
        part.songs.push_back(song);
    // Shared by both loops, so a show whose values and setlist were both written is listed once.
    QSet<const Show *> shows;
    for (const auto &[show, values] : step.shows) {
        if (!shows.contains(show.get())) {
            shows.insert(show.get());
            part.shows.push_back(show);
        }
    }
    for (const auto &[show, setlist] : step.setlists) {
        if (!shows.contains(show.get())) {
            shows.insert(show.get());
            part.shows.push_back(show);
        }
    }
    return part;
}

} // namespace

bool UndoHistory::move(std::vector<UndoStep> &from, std::vector<UndoStep> &to, SongLibrary &library,
                       std::optional<EditedPart> *part)
{
    // With nothing to move, the library and the caller's part stay as they are.
    if (from.empty())
        return false;
    const UndoStep step = std::move(from.back());
    from.pop_back();
    // Applying a step gives its opposite, which is what the other stack needs: undoing a rename
    // from A to B writes A and leaves a step holding B for redo.
    to.push_back(apply(step, library));
    // The objects are the same ones, put back in place: the baseline takes only what moved, and of a step that
    // only put values back, only the songs and shows it wrote.
    std::optional<EditedPart> written = valuesOnly(step);
    // The baseline has to follow the library here, or the next record would take the undo itself
    // for a new edit. If the part cannot be retaken, the whole library is.
    if (!written || !m_current || !m_current->retakePart(library, *written))
        rebase(library);
    // The next edit then opens a step of its own, however soon it comes, and so also clears the
    // redo stack.
    m_lastChangeMicros.reset();
    // Handed over last, as retakePart still reads it above. None tells the caller that more than
    // the values of songs and shows was touched.
    if (part)
        *part = std::move(written);
    return true;
}
