// The store's desk links: which library the desk's showfile belongs to, whether changes can reach the active
// library's showfile, and linking a showfile to a library.

#include "library/library_store.h"

#include <algorithm>

// Decides which library a desk showfile belongs to by looking for its ID in the libraries'
// deskIDs, and changes that by moving the ID between those lists. The lookups feed both the
// routing of song lists and the texts that tell why changes can't reach the active library.
// Linking goes through link, which takes the ID from other libraries before adding it, so a
// showfile it links has one owner. linkDesk and moveDeskHere build on it and also set
// m_compareNext, which takeList reads.
LibraryPtr LibraryStore::owner(const QString &showfileID) const
{
    for (const LibraryPtr &library : m_libraries) {
        if (library->deskIDs.contains(showfileID))
            return library;
    }
    return nullptr;
}

// An ID that no library owns gives null even while the active library is unlinked; takeList then
// decides about a first link. Only when no ID is known at all does an unlinked active library take
// the list.
LibraryPtr LibraryStore::deskLibrary(const std::optional<QString> &showfileID) const
{
    const std::optional<QString> id = showfileID ? showfileID : m_deskShowfileID;
    if (id)
        return owner(*id);
    return m_active->deskIDs.isEmpty() ? m_active : nullptr;
}

// Gives nullopt only when the ID passed in is one of the active library's. Unlike deskLibrary it
// doesn't fall back on m_deskShowfileID, so a call without an ID gets a text in every case.
std::optional<QString> LibraryStore::deskProblem(const std::optional<QString> &showfileID) const
{
    if (showfileID) {
        if (m_active->deskIDs.contains(*showfileID))
            return std::nullopt;
        const LibraryPtr other = owner(*showfileID);
        if (!other)
            return QStringLiteral("The desk's showfile isn't linked to a library yet.");
        return QStringLiteral("The desk is running %1's showfile, not %2's.").arg(other->name, m_active->name);
    }
    // Tested before the links, because a silent plugin explains the missing ID better than the
    // cases below.
    if (const std::optional<DeskState> desk = deskState(); desk && desk->silent && desk->showfileStored)
        return QStringLiteral("The desk plugin isn't answering. Showfile changes wait until it answers again.");
    if (m_active->deskIDs.isEmpty())
        return QStringLiteral("The desk hasn't said which showfile it's running yet. Press Sync from desk.");
    if (deskHasAnswered()) {
        return QStringLiteral(
            "The desk's showfile has no library ID yet. Use \"New showfile ID\" in the desk plugin's menu.");
    }
    return QStringLiteral("The desk hasn't answered yet. Press Sync from desk.");
}

// The same cases in the same order as deskProblem, worded as the end of a sentence. A case changed
// in one belongs in the other too.
std::optional<QString> LibraryStore::deskProblemShort(const std::optional<QString> &showfileID) const
{
    if (showfileID) {
        if (m_active->deskIDs.contains(*showfileID))
            return std::nullopt;
        const LibraryPtr other = owner(*showfileID);
        if (!other)
            return QStringLiteral("its showfile isn't linked to a library yet");
        return QStringLiteral("it's running %1's showfile").arg(other->name);
    }
    if (const std::optional<DeskState> desk = deskState(); desk && desk->silent && desk->showfileStored)
        return QStringLiteral("the desk plugin isn't answering");
    if (m_active->deskIDs.isEmpty())
        return QStringLiteral("it hasn't said which showfile it's running yet");
    if (deskHasAnswered())
        return QStringLiteral("its showfile has no library ID yet");
    return QStringLiteral("the desk hasn't answered yet");
}

std::optional<LibraryStore::DeskState> LibraryStore::deskState() const
{
    return m_desk.state ? m_desk.state() : std::nullopt;
}

bool LibraryStore::deskHasAnswered() const
{
    const std::optional<DeskState> desk = deskState();
    return !desk || desk->silent || desk->pluginVersionKnown;
}

// Matches by library ID, not by pointer, so a separately loaded object finds the store's library
// that has its ID.
LibraryPtr LibraryStore::existing(const SongLibrary &library) const
{
    for (const LibraryPtr &l : m_libraries) {
        if (l->libraryID == library.libraryID)
            return l;
    }
    return nullptr;
}

// Maps each of the library's showfile IDs to the first other library that holds it too. Both
// exclusions go by pointer: a stored library with the same library ID still counts unless it is
// passed as replacing.
QMap<QString, LibraryPtr> LibraryStore::showfilesLinkedElsewhere(const SongLibrary &library,
                                                                 const SongLibrary *replacing) const
{
    QMap<QString, LibraryPtr> linked;
    for (const QString &id : library.deskIDs) {
        for (const LibraryPtr &l : m_libraries) {
            if (l.get() != &library && l.get() != replacing && l->deskIDs.contains(id)) {
                linked.insert(id, l);
                break;
            }
        }
    }
    return linked;
}

void LibraryStore::link(const QString &showfileID, const LibraryPtr &library, bool hello)
{
    for (const LibraryPtr &other : m_libraries) {
        if (other == library || !other->deskIDs.contains(showfileID))
            continue;
        other->deskIDs.removeAll(showfileID);
        // Its open choices were about this showfile's songs.
        m_deskDifferences.erase(other->libraryID);
        if (other == m_active)
            resetHistory();
        notifyListeners();
        scheduleSave(other);
    }
    // An ID already there isn't appended twice, and linking it again asks the desk for no new
    // list.
    const bool added = !library->deskIDs.contains(showfileID);
    if (added)
        library->deskIDs.append(showfileID);
    noteInfo(QStringLiteral("%1 is now linked to the desk's showfile %2.").arg(library->name, showfileID));
    changedLibrary(library, false);

    if (hello && added && library == m_active && !linkPaused() && m_console.hasSender && m_console.hasSender()) {
        const std::optional<DeskState> desk = deskState();
        if (desk && !desk->showMode && m_desk.requestLinkingList)
            m_desk.requestLinkingList();
    }
}

void LibraryStore::linkDesk(const LibraryPtr &library, bool hello)
{
    // A waiting list decides the ID, even when the desk has since reported another showfile: that
    // list is what gets merged below.
    const std::optional<QString> id = m_waitingList ? m_waitingList->showfileID : m_deskShowfileID;
    if (!id || linkPaused())
        return;
    link(*id, library, hello);
    // Must be set before takeList, which reads it to choose a full comparison. Without a waiting
    // list it stays set for the next one.
    m_compareNext = true;
    if (m_waitingList)
        takeList(*m_waitingList);
}

void LibraryStore::newLibraryForDesk(const QString &name)
{
    // linkDesk tests this as well, but its argument is created first: without this test a paused
    // link would leave a new library behind.
    if (linkPaused())
        return;
    linkDesk(create(name), true);
}

std::optional<QString> LibraryStore::moveDeskProblem() const
{
    if (linkPaused())
        return QStringLiteral("Turn the desk link on (Console screen) to move it.");
    if (const std::optional<DeskState> desk = deskState(); desk && desk->showMode)
        return QStringLiteral("Not while Show Mode is open.");
    return std::nullopt;
}

bool LibraryStore::moveDeskHere()
{
    if (!m_deskShowfileID || moveDeskProblem())
        return false;
    const QString id = *m_deskShowfileID;
    // Looked up before link, which removes the ID from its owner.
    const LibraryPtr from = owner(id);
    if (!from || from == m_active)
        return false;
    backup(from, QStringLiteral("moving its showfile"));
    m_compareNext = true;
    link(id, m_active, true);
    return true;
}

QString LibraryStore::moveDeskText(const QString &activeName, const QString &ownerName)
{
    // Both names go into one arg call, so a library name that contains "%2" is not itself filled
    // in.
    return QStringLiteral("It's linked to %1 now. %1 won't be linked to it any more. The desk's songs and %2's are "
                          "compared next, and you choose what to keep.")
        .arg(ownerName, activeName);
}
