/*
 * Keeps the desk's running order in step with one show's setlist, and notices when that order is
 * changed on the desk. A setlist edit starts a short wait, after which the order goes out as one
 * arrange command; when edits can't be sent, the show becomes pending together with the desk order
 * of that moment. A desk song list then goes through followDeskChanges, which recognizes orders
 * sent from here, raises a setlist difference on a conflict, or stops following. settle ends such
 * a difference in favour of either side. On resuming, a pending order waits for a fresh list.
 */
#include "setlist/show_sync.h"

#include "base/owned_callback.h"
#include "console/console_link.h"
#include "desk/desk_sync.h"
#include "library/library_store.h"
#include "library/song_library.h"
#include "sync/song_edits.h"

#include <algorithm>
#include <utility>

namespace {

const QString runningOrder = QStringLiteral("Running order");
const QString setUid = QStringLiteral("set");

// The one test for whether an entry has a place in the desk's order. Entries that fail it stay in
// the setlist but are left out of every arrangement built here, so they can't make the desk look
// out of step.
bool goesToDesk(const SetlistEntry &entry)
{
    return !entry.isCut && entry.song && SongEdits::onDesk(*entry.song);
}

} // namespace

ShowSync::ShowSync(DeskSync &deskSync, LibraryStore &store, SongEdits &edits, QObject *parent)
    : QObject(parent), m_deskSync(deskSync), m_store(store), m_edits(edits), m_link(&deskSync.link())
{
    installOwned(m_link->onResumed, this, [this] { resumed(); });
}

ShowSync::~ShowSync()
{
    // The timer and the list waits call back into this object, so they end first; a wait dropped
    // here never calls its done.
    m_followTimer.cancel();
    m_listWaits.clear();
    if (m_link)
        clearOwned(m_link->onResumed, this);
}

// --- The open show ----------------------------------------------------------------------------------------------

void ShowSync::setOpenShow(const ShowPtr &show)
{
    // A show that already matches the desk counts as followed at once, so its next edit is sent.
    // Opening one that doesn't match leaves m_followed on the show it had.
    m_openShow = show;
    if (show && deskMatches(*show))
        m_followed = show;
}

bool ShowSync::isActiveShow(const ShowPtr &show) const
{
    if (!show)
        return false;
    // Compares pointers, not names or contents: a show of another library, or one deleted while
    // something still holds it, is not active.
    const std::vector<ShowPtr> &shows = m_store.active()->shows;
    return std::find(shows.begin(), shows.end(), show) != shows.end();
}

// --- Arrangements -----------------------------------------------------------------------------------------------

std::vector<SongPtr> ShowSync::deskSongs() const
{
    // The "not tonight" macro is the boundary: songs on macros below it are tonight's set. With
    // the boundary at 40, songs on 12, 30 and 55 give 12 and 30. Without a boundary, or with a
    // library open that isn't the desk's, the result is empty, which looks the same as a desk with
    // no set; readDeskSet checks both conditions itself to tell them apart.
    const std::optional<int> notTonight = m_deskSync.notTonightMacro();
    if (!notTonight || m_store.deskLibrary() != m_store.active())
        return {};
    std::vector<SongPtr> songs;
    for (const SongPtr &song : m_store.active()->songs) {
        if (song->onDesk && song->macroNumber && *song->macroNumber < *notTonight)
            songs.push_back(song);
    }
    // Macro numbers are the running order. The loop above lets only songs with a number through,
    // so the comparison may dereference them.
    std::stable_sort(songs.begin(), songs.end(),
                     [](const SongPtr &a, const SongPtr &b) { return *a->macroNumber < *b->macroNumber; });
    return songs;
}

// Expects the songs in ascending macro order, as deskSongs gives them, since the first one past
// the encore macro wins. With the encore macro at 20 and songs on 12, 30 and 35, it is the song on
// 30. Null when there is no encore macro or no song comes after it.
SongPtr ShowSync::deskEncoreStart(const std::vector<SongPtr> &songs) const
{
    const std::optional<int> encore = m_deskSync.encoreMacro();
    if (!encore)
        return nullptr;
    for (const SongPtr &song : songs) {
        if (song->macroNumber && *song->macroNumber > *encore)
            return song;
    }
    return nullptr;
}

Arrangement ShowSync::deskArrangement() const
{
    const std::vector<SongPtr> songs = deskSongs();
    const SongPtr encore = deskEncoreStart(songs);
    Arrangement ids;
    for (const SongPtr &song : songs) {
        // A null encore equals no song, so the marker is then left out. Otherwise it stands
        // directly before the encore's first song, the same form arrangement gives a show, which
        // is what lets the two be compared.
        if (song == encore)
            ids << encoreMarker;
        ids << song->uid;
    }
    return ids;
}

Arrangement ShowSync::tonightsOrder(const Show &show)
{
    Arrangement ids;
    for (const SetlistEntryPtr &entry : show.setlist) {
        // A song can stand in the setlist twice but has one place on the desk, so its first entry
        // decides: A, B, A gives A, B.
        if (goesToDesk(*entry) && !ids.contains(entry->song->uid))
            ids << entry->song->uid;
    }
    return ids;
}

Arrangement ShowSync::arrangement(const Show &show)
{
    Arrangement ids = tonightsOrder(show);
    const auto encoreStart = std::find_if(show.setlist.begin(), show.setlist.end(),
                                          [](const SetlistEntryPtr &entry) { return entry->startsEncore; });
    if (encoreStart == show.setlist.end())
        return ids;
    // The entry marked as encore start may itself be cut or not on the desk; the marker then moves
    // to the next entry that goes there. With A, B, C (encore start, cut), D the result is A, B,
    // marker, D. If none follows, there is no marker.
    const auto first =
        std::find_if(encoreStart, show.setlist.end(), [](const SetlistEntryPtr &entry) { return goesToDesk(*entry); });
    if (first == show.setlist.end())
        return ids;
    // A song that also plays before the encore start keeps its first place, and the marker goes there.
    ids.insert(ids.indexOf((*first)->song->uid), encoreMarker);
    return ids;
}

// Rebuilds the arrangement only when something it depends on has changed. The returned reference
// is to the kept copy, so a later call with a changed show alters what it refers to.
const Arrangement &KeptArrangement::of(const Show &show)
{
    bool same = m_made && m_parts.size() == show.setlist.size();
    for (std::size_t i = 0; same && i < show.setlist.size(); ++i) {
        // These are the inputs arrangement reads: entry, song, uid, cut, encore start and whether
        // the song is on the desk. Anything new that arrangement comes to depend on must be added
        // to this comparison and to the parts stored below, or a stale order is returned.
        const SetlistEntry &entry = *show.setlist[i];
        const Part &part = m_parts[i];
        same = part.entry == &entry && part.song == entry.song.get() && part.isCut == entry.isCut
            && part.startsEncore == entry.startsEncore && (!entry.song || part.uid == entry.song->uid)
            && (!entry.song || part.onDesk == SongEdits::onDesk(*entry.song));
    }
    if (same)
        return m_arrangement;
    m_parts.clear();
    m_parts.reserve(show.setlist.size());
    for (const SetlistEntryPtr &entry : show.setlist) {
        // The pointers stored in a part are only compared later, never followed, so a part doesn't
        // keep its entry or song alive.
        const Song *song = entry->song.get();
        m_parts.push_back({entry.get(), song, song ? song->uid : QString(), entry->isCut, entry->startsEncore,
                           song && SongEdits::onDesk(*song)});
    }
    m_arrangement = ShowSync::arrangement(show);
    m_made = true;
    return m_arrangement;
}

bool ShowSync::same(const Arrangement &a, const Arrangement &b)
{
    // Order and the encore marker's place both count: the same songs with the marker one place
    // later are a different arrangement.
    return a == b;
}

bool ShowSync::deskMatches(const Show &show) const
{
    return same(deskArrangement(), arrangement(show));
}

// --- Problems ---------------------------------------------------------------------------------------------------

std::optional<QString> ShowSync::deskProblem() const
{
    return m_store.deskProblem(m_deskSync.showfileLibraryID());
}

std::optional<QString> ShowSync::goProblem() const
{
    // Works from the stored showfile ID. With none reported there is nothing to hold against the
    // desk, so GO isn't blocked.
    const std::optional<QString> &reported = m_deskSync.storedShowfileLibraryID();
    const SongLibrary &active = *m_store.active();
    if (!reported || reported->isEmpty() || active.deskIDs.contains(*reported))
        return std::nullopt;
    // Both names go into one arg call, which replaces the places in a single pass, so a name that
    // contains "%1" is shown as it is.
    if (const LibraryPtr owner = m_store.owner(*reported))
        return QStringLiteral("The desk is running %1's showfile, not %2's.").arg(owner->name, active.name);
    return QStringLiteral("The desk's showfile isn't linked to %1.").arg(active.name);
}

// --- Sending ----------------------------------------------------------------------------------------------------

bool ShowSync::sendArrange(const QStringList &items)
{
    // With no items the line is the bare verb "arrange", which clears the desk's set; with two
    // songs it is "arrange,<uid>,<uid>".
    const QString verbLine = (QStringList{QStringLiteral("arrange")} + items).join(QLatin1Char(','));
    // The running order comes back with the desk's next song list, not at once.
    return m_deskSync.link().sendCommand(m_edits.editCommand(verbLine), {.expectsAnswer = false});
}

bool ShowSync::follow(const ShowPtr &show)
{
    // The quiet way to send: nothing goes out, and no problem is noted, when editing isn't
    // possible, the library doesn't fit the desk or the desk already has this order. False
    // therefore doesn't mean that something failed.
    if (!show || !m_edits.canEdit() || deskProblem() || deskMatches(*show))
        return false;
    return arrangeDesk(show);
}

bool ShowSync::arrangeDesk(const ShowPtr &show)
{
    if (!show)
        return false;
    const Arrangement order = arrangement(*show);
    // An empty order must stop here, because sent as it is it would be the bare arrange that
    // clears the set. Clearing goes through clearTonight alone.
    if (order.isEmpty())
        return false;
    if (const std::optional<QString> problem = m_edits.deskProblem()) {
        m_deskSync.link().noteProblem(*problem + QStringLiteral(" Nothing was sent."));
        return false;
    }
    if (!sendArrange(order))
        return false;
    m_followed = show;
    // An order sent before and not yet seen on the desk is kept, because a list still on its way
    // may show it and must not be taken for a change made on the desk. Beyond maxSentEarlier the
    // oldest is dropped.
    if (m_sent) {
        m_sentEarlier.push_back(std::move(*m_sent));
        if (m_sentEarlier.size() > maxSentEarlier)
            m_sentEarlier.erase(m_sentEarlier.begin());
    }
    m_sent = order;
    // The list count at sending lets awaitsDesk tell whether a list has come in since.
    m_sentAtList = m_deskSync.listsReceived();
    return true;
}

bool ShowSync::awaitsDesk(const Show &show) const
{
    // True only until the next list comes in, and only while the show still has the order that was
    // sent. followDeskChanges moves the count forward when a list shows an earlier order, which
    // keeps the wait for the latest one going.
    return m_sent && m_sentAtList == m_deskSync.listsReceived() && same(*m_sent, arrangement(show))
        && !deskMatches(show);
}

void ShowSync::clearTonight()
{
    if (!m_edits.deskProblem())
        (void)sendArrange({});
}

bool ShowSync::deskFollows(const ShowPtr &show) const
{
    // Besides the followed show, any show may claim a desk whose arrangement is empty, since there
    // is no order there to overwrite.
    return (show && show == m_followed) || deskArrangement().isEmpty();
}

void ShowSync::makePending(const ShowPtr &show)
{
    // The base is the desk's order when this show first became pending. More edits of the same
    // show must not renew it, or a change made on the desk in between would go unnoticed.
    if (m_pending != show)
        m_pendingBase = deskArrangement();
    m_pending = show;
}

void ShowSync::setlistChanged(const ShowPtr &show)
{
    if (!show || !deskFollows(show))
        return;
    const bool waited = m_followTimer.isActive();
    // Each edit restarts the wait, so dragging five songs in quick succession sends one arrange
    // with the final order.
    m_followTimer.cancel();
    if (!m_edits.canEdit()) {
        // Without the right to edit, nothing is timed: the show waits as pending, and the signal
        // goes out only if a running wait was ended by this.
        makePending(show);
        if (waited)
            emit followWaitChanged(QPrivateSignal());
        return;
    }
    m_timerShow = show;
    m_followTimer = m_deskSync.link().clock().singleShot(followDelayMs, this, [this, show] {
        m_timerShow.reset();
        // Deleted, or its library closed, while the wait ran: the desk is not to get its order any more.
        if (isActiveShow(show)) {
            // The right to edit may have been lost during the wait, so it is asked again here; the
            // order then becomes pending instead of being lost.
            if (m_edits.canEdit())
                (void)follow(show);
            else
                makePending(show);
        }
        emit followWaitChanged(QPrivateSignal());
    });
    emit followWaitChanged(QPrivateSignal());
}

bool ShowSync::followWaits(const Show &show) const
{
    return m_followTimer.isActive() && m_timerShow.get() == &show;
}

// Ends the wait early and sends the waiting order now. Does nothing when no wait is running.
void ShowSync::sendPendingFollow()
{
    if (!m_followTimer.isActive() || !m_timerShow)
        return;
    m_followTimer.cancel();
    // Taken out of the member before sending, so the wait is already over when follow runs and
    // when listeners hear the signal.
    const ShowPtr show = std::exchange(m_timerShow, nullptr);
    if (isActiveShow(show) && m_edits.canEdit())
        (void)follow(show);
    emit followWaitChanged(QPrivateSignal());
}

void ShowSync::removeSetlistDifferences()
{
    std::vector<DeskDifference> kept;
    for (const DeskDifference &d : m_store.deskDifferences()) {
        if (d.kind != DeskDifferenceKind::setlist)
            kept.push_back(d);
    }
    m_store.setDeskDifferences(std::move(kept));
}

void ShowSync::noShowsLeft()
{
    const bool waited = m_followTimer.isActive();
    m_followTimer.cancel();
    m_timerShow.reset();
    if (waited)
        emit followWaitChanged(QPrivateSignal());
    // Whatever was pending belongs to a show that is gone, so it goes together with its base and
    // the setlist differences raised for it.
    m_pending.reset();
    m_pendingBase.reset();
    removeSetlistDifferences();
    // If editing isn't possible now, the wish to clear is remembered, and is carried out by the
    // next list that comes unpaused or on resuming.
    if (m_edits.canEdit())
        clearTonight();
    else
        m_clearTonightWaits = true;
}

// --- After every desk song list ---------------------------------------------------------------------------------

void ShowSync::followDeskChanges(const ListTaken &list)
{
    const bool paused = list.paused;
    const bool catchingUp = list.comparedAll;
    const Arrangement desk = deskArrangement();
    const std::optional<Arrangement> previous = m_lastDesk;

    // During a pause the last order seen before it is kept, so the first list afterwards is
    // compared with that one and shows what changed meanwhile. Only a first order ever seen is
    // taken while paused.
    if (!paused || !m_lastDesk)
        m_lastDesk = desk;

    if (m_clearTonightWaits && !paused && m_edits.canEdit()) {
        m_clearTonightWaits = false;
        // A show may have been added since the clearing was put off, and its set must not be
        // wiped.
        if (m_store.active()->shows.empty())
            clearTonight();
    }

    if (m_pending && isActiveShow(m_pending)) {
        const Arrangement app = arrangement(*m_pending);
        // Both sides agree, however that came about, so nothing is left to send or to settle.
        if (same(desk, app)) {
            m_pending.reset();
            m_pendingBase.reset();
            removeSetlistDifferences();
            return;
        }
        if (paused)
            return;
        // The desk moved while the show waited. With base A, B and a show edited to B, A, a desk
        // still at A, B is no conflict, but one at A, C is. A list compared in full counts as a
        // conflict whenever the orders differ.
        const bool conflict = catchingUp || (m_pendingBase && !same(desk, *m_pendingBase));
        std::vector<DeskDifference> differences;
        // Earlier setlist differences are dropped first, so there is never more than one, and none
        // once the conflict has gone.
        for (const DeskDifference &d : m_store.deskDifferences()) {
            if (d.kind != DeskDifferenceKind::setlist)
                differences.push_back(d);
        }
        if (conflict) {
            DeskDifference difference;
            difference.kind = DeskDifferenceKind::setlist;
            difference.uid = setUid;
            difference.songName = m_pending->name.isEmpty() ? QStringLiteral("Tonight's set") : m_pending->name;
            difference.label = runningOrder;
            difference.appText = setText(app);
            difference.deskText = setText(desk);
            difference.deskSetlist = desk;
            difference.appChanged = true;
            // Without an order seen before, it can't be said that the desk changed; deskChanged
            // then stays false and hadDeskValue records why.
            difference.hadDeskValue = previous.has_value();
            difference.deskChanged = previous && !same(*previous, desk);
            differences.push_back(std::move(difference));
        }
        m_store.setDeskDifferences(std::move(differences));
        return;
    }

    if (paused)
        return;

    bool showsSent = false;
    // The latest order has arrived, so the older ones no longer matter. Checked before them,
    // because the same order may have been sent twice.
    if (m_sent && same(desk, *m_sent)) {
        m_sent.reset();
        m_sentEarlier.clear();
        showsSent = true;
    } else if (const auto earlier = std::find_if(m_sentEarlier.begin(), m_sentEarlier.end(),
                                                 [&desk](const Arrangement &a) { return same(desk, a); });
               earlier != m_sentEarlier.end()) {
        // The desk read its set before it took the latest arrange: that one is still on its way.
        m_sentEarlier.erase(m_sentEarlier.begin(), earlier + 1);
        // Say X, Y and Z were sent and the desk shows Y: X and Y are dropped and Z is still
        // awaited. Taking the new list count keeps awaitsDesk true for Z.
        m_sentAtList = m_deskSync.listsReceived();
        showsSent = true;
    }
    if (isActiveShow(m_openShow) && deskMatches(*m_openShow)) {
        m_followed = m_openShow;
        return;
    }
    // A first list, an unchanged order or one sent from here says nothing about the desk's
    // operator. What passes this line was changed on the desk.
    if (!previous || same(*previous, desk) || showsSent)
        return;
    // Once following ends, edits here no longer reach the desk until a show matches it again or
    // its set is empty. Resetting first also means the note appears once, not with each further
    // change.
    if (m_followed) {
        m_followed.reset();
        m_deskSync.link().noteInfo(
            QStringLiteral("The set was changed on the desk. The shows here keep their own order."));
    }
}

// --- Settling ---------------------------------------------------------------------------------------------------

void ShowSync::settle(const DeskDifference &difference, bool useDesk)
{
    if (difference.kind != DeskDifferenceKind::setlist) {
        m_edits.settle(difference, useDesk);
        return;
    }
    // A difference is recognized by uid and label together. It leaves the store before the target
    // is checked, so it goes away even if its show no longer exists.
    const QString key = difference.uid + QLatin1Char('-') + difference.label;
    std::vector<DeskDifference> kept;
    for (const DeskDifference &d : m_store.deskDifferences()) {
        if (d.uid + QLatin1Char('-') + d.label != key)
            kept.push_back(d);
    }
    m_store.setDeskDifferences(std::move(kept));

    const ShowPtr target = m_pending ? m_pending : m_openShow;
    if (!isActiveShow(target))
        return;
    if (useDesk) {
        const std::vector<SongPtr> songs = deskSongs();
        // The desk's order is written into the show and nothing is sent back, as the desk already
        // has it.
        followDesk(*target, songs, deskEncoreStart(songs));
        m_pending.reset();
        m_pendingBase.reset();
        m_store.changedByDesk();
        return;
    }
    // Choosing the show's order accepts the desk's present one as the new base, so the conflict
    // just settled isn't raised again for the same order.
    m_pendingBase = difference.deskSetlist;
    if (m_edits.canEdit()) {
        m_pending.reset();
        m_pendingBase.reset();
        (void)follow(target);
    } else {
        // Stays pending against that base: the next list raises a difference again only if the desk moves.
        m_pending = target;
    }
}

// Reorders the show to the desk's set while keeping its existing entries, and with them what they
// hold. With A, a songless entry x, B and C in the show and B, A on the desk, the result is B, C
// (cut), A, x.
void ShowSync::followDesk(Show &show, const std::vector<SongPtr> &deskSongs, const SongPtr &encoreSong)
{
    const std::vector<SetlistEntryPtr> before = show.setlist;
    std::vector<SetlistEntryPtr> remaining = before;
    std::vector<SetlistEntryPtr> result;

    const auto take = [&remaining](const SongPtr &song) -> SetlistEntryPtr {
        // An uncut entry is preferred, so that with a song listed twice the one meant to be played
        // takes the desk's place. A cut one is used next and uncut, and a new entry is made only
        // if the song has none left.
        auto it = std::find_if(remaining.begin(), remaining.end(),
                               [&](const SetlistEntryPtr &e) { return e->song == song && !e->isCut; });
        if (it == remaining.end())
            it = std::find_if(remaining.begin(), remaining.end(),
                              [&](const SetlistEntryPtr &e) { return e->song == song; });
        if (it == remaining.end())
            return std::make_shared<SetlistEntry>(song);
        SetlistEntryPtr entry = *it;
        // Removed so that no entry is placed twice; what stays in remaining is what the desk's
        // order didn't claim.
        remaining.erase(it);
        entry->isCut = false;
        return entry;
    };
    for (const SongPtr &song : deskSongs)
        result.push_back(take(song));

    const auto inResult = [&result](const SetlistEntryPtr &entry) {
        return std::find(result.begin(), result.end(), entry) != result.end();
    };
    for (const SetlistEntryPtr &entry : before) {
        if (std::find(remaining.begin(), remaining.end(), entry) == remaining.end())
            continue;
        const SongPtr &song = entry->song;
        // A song the desk has but doesn't play tonight is cut rather than removed. Entries without
        // a song, or whose song isn't on the desk, keep their state, since the desk's order says
        // nothing about them.
        if (song && SongEdits::onDesk(*song) && std::find(deskSongs.begin(), deskSongs.end(), song) == deskSongs.end())
            entry->isCut = true;
        // Right after the nearest entry before it that is already placed.
        auto at = result.begin();
        const auto self = std::find(before.begin(), before.end(), entry);
        // Walks backwards from the entry just before this one. If nothing before it has been
        // placed, it goes to the front.
        for (auto earlier = std::make_reverse_iterator(self); earlier != before.rend(); ++earlier) {
            if (inResult(*earlier)) {
                at = std::find(result.begin(), result.end(), *earlier) + 1;
                break;
            }
        }
        result.insert(at, entry);
    }
    show.setlist = std::move(result);

    SetlistEntryPtr encoreEntry;
    if (encoreSong) {
        const auto it = std::find_if(show.setlist.begin(), show.setlist.end(),
                                     [&](const SetlistEntryPtr &e) { return e->song == encoreSong && !e->isCut; });
        if (it != show.setlist.end())
            encoreEntry = *it;
    }
    setEncoreStart(show, encoreEntry);
}

void ShowSync::setEncoreStart(Show &show, const SetlistEntryPtr &entry)
{
    // Writes the mark on all entries, so at most one starts the encore; a null entry clears it
    // everywhere.
    for (const SetlistEntryPtr &e : show.setlist)
        e->startsEncore = e == entry;
}

void ShowSync::loadDeskOrder(const ShowPtr &show, const std::vector<SongPtr> &deskSongs)
{
    if (!show)
        return;
    const SongPtr encore = deskEncoreStart(deskSongs);
    // Unlike followDesk this starts afresh: the old entries and their marks are dropped, and songs
    // not in the desk's set leave the setlist.
    show->setlist.clear();
    for (const SongPtr &song : deskSongs)
        show->setlist.push_back(std::make_shared<SetlistEntry>(song, SetlistMarks{.startsEncore = song == encore}));
    // The show now has the desk's order by definition, so it is followed without anything being
    // sent.
    m_followed = show;
    m_store.changedShow(show);
}

void ShowSync::readDeskOrderInto(const ShowPtr &show, QObject *context, std::function<void(bool read)> done)
{
    const LibraryPtr library = m_store.active();
    const QPointer<QObject> asker(context);
    // Waits with the sync as its context, so the answer is applied even once the page that asked has gone.
    readDeskSet(this, [this, show, library, asker, done = std::move(done)](std::optional<std::vector<SongPtr>> songs) {
        // The library is the one open at the time of asking. The answer may come seconds later, so
        // both the library and the show are checked again before the setlist is replaced.
        const std::vector<ShowPtr> &shows = library->shows;
        const QString name = show->name.isEmpty() ? QStringLiteral("Untitled show") : show->name;
        bool unread = false;
        if (m_store.active() != library)
            m_deskSync.link().noteProblem(QStringLiteral("The desk's order came after another library was opened, "
                                                         "so the setlist of “%1” wasn't changed.")
                                              .arg(name));
        else if (std::find(shows.begin(), shows.end(), show) == shows.end())
            m_deskSync.link().noteProblem(
                QStringLiteral("The desk's order came after “%1” was deleted, so no setlist was changed.").arg(name));
        else if (songs)
            loadDeskOrder(show, *songs);
        else
            unread = true;
        // done gets false only when no order could be read. When the library or show has gone, the
        // note on the link already says so, and done gets true.
        if (asker && done)
            done(!unread);
    });
}

// --- Reading the desk's list ------------------------------------------------------------------------------------

void ShowSync::refreshList(QObject *context, std::function<void(bool)> done, ListRefresh refresh)
{
    // Counted before asking, so a list that arrives right after the request is already seen as
    // new.
    const int before = m_deskSync.listsReceived();
    if (!m_deskSync.requestList({.hello = refresh.hello})) {
        Clock::post(context, [done = std::move(done)] { done(false); });
        return;
    }
    // The timer is given a key rather than the wait itself, so a step for a wait that has ended
    // finds nothing and returns.
    const quint64 key = m_nextWait++;
    ListWait &wait = m_listWaits[key];
    wait.listsBefore = before;
    wait.context = context;
    wait.done = std::move(done);
    wait.timer = m_deskSync.link().clock().repeating(listWaitStepMs, this, [this, key] { listWaitStep(key); });
}

void ShowSync::listWaitStep(quint64 key)
{
    const auto it = m_listWaits.find(key);
    if (it == m_listWaits.end())
        return;
    ListWait &wait = it->second;
    ++wait.steps;
    const bool came = m_deskSync.listsReceived() != wait.listsBefore;
    // Any list received since the count was taken ends the wait, whoever asked for it. Without one
    // it gives up after listWaitSteps steps of listWaitStepMs each.
    if (!came && wait.steps < listWaitSteps)
        return;
    const QPointer<QObject> context = wait.context;
    std::function<void(bool)> done = std::move(wait.done);
    // Everything needed is moved out first, because erasing destroys the wait. It is erased before
    // done runs, so done may start a new refresh.
    m_listWaits.erase(it);
    if (context)
        done(came);
}

void ShowSync::readDeskSet(QObject *context, std::function<void(std::optional<std::vector<SongPtr>>)> done)
{
    const QPointer<ShowSync> self(this);
    refreshList(context, [self, done = std::move(done)](bool came) {
        if (!self)
            return;
        const bool readable =
            came && self->m_deskSync.notTonightMacro() && self->m_store.deskLibrary() == self->m_store.active();
        // None means the set couldn't be read; an empty list means it was read and has no songs.
        // Callers rely on that difference before they replace a setlist.
        done(readable ? std::optional(self->deskSongs()) : std::nullopt);
    });
}

void ShowSync::resumed()
{
    // Set before the list is requested, so it is already in place when that list arrives.
    m_store.setCompareNext(true);
    refreshList(
        this,
        [this](bool came) {
            if (!came) {
                if (m_pending || m_clearTonightWaits)
                    m_deskSync.link().noteInfo(QStringLiteral(
                        "The desk's song list didn't come back, so the setlist change made while paused waits."));
                return;
            }
            if (m_clearTonightWaits) {
                m_clearTonightWaits = false;
                if (m_store.active()->shows.empty())
                    clearTonight();
            }
            if (!m_pending)
                return;
            const std::vector<DeskDifference> &open = m_store.deskDifferences();
            const bool differenceOpen = std::any_of(open.begin(), open.end(), [](const DeskDifference &d) {
                return d.kind == DeskDifferenceKind::setlist;
            });
            // The show stays pending while its difference is open; settle then decides which order
            // wins.
            if (differenceOpen)
                return;
            const ShowPtr show = std::exchange(m_pending, nullptr);
            m_pendingBase.reset();
            if (isActiveShow(show))
                (void)follow(show);
        },
        {.hello = true});
}

bool ShowSync::checkNow()
{
    if (m_deskSync.inShowMode())
        return false;
    return m_deskSync.requestList();
}

// --- Texts ------------------------------------------------------------------------------------------------------

QString ShowSync::setText(const Arrangement &arrangement) const
{
    if (arrangement.isEmpty())
        return QStringLiteral("No set");
    QStringList names;
    for (const QString &id : arrangement) {
        if (id == encoreMarker) {
            names << encoreMarker;
        } else {
            const SongPtr song = m_store.active()->song(id);
            // An ID the active library doesn't know is shown as it is, so the text still has one
            // item for each place in the order.
            names << (song ? song->name : id);
        }
    }
    return names.join(QStringLiteral(", "));
}

QString ShowSync::checkedText(const std::optional<QDateTime> &last, const QDateTime &now)
{
    if (!last)
        return QStringLiteral("not checked yet");
    const qint64 ms = last->msecsTo(now);
    // Also covers a negative span, when the clock was set back after the check. Minutes are
    // rounded down: 150,000 ms gives "checked 2 min ago", and from 3,600,000 ms on it is "over an
    // hour".
    if (ms < 60'000)
        return QStringLiteral("checked just now");
    const qint64 minutes = ms / 60'000;
    if (minutes >= 60)
        return QStringLiteral("checked over an hour ago");
    return QStringLiteral("checked %1 min ago").arg(minutes);
}
