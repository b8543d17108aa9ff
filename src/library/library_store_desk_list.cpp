// The store's side of the desk's song lists: which library a list belongs to, first links, and the merge.

#include "library/desk_list_merge.h"
#include "library/library_store.h"

#include <algorithm>

void LibraryStore::setDeskHooks(DeskHooks hooks)
{
    if (m_desk.release)
        m_desk.release();
    m_desk = std::move(hooks);
}

void LibraryStore::deskShowfileReported(const std::optional<QString> &showfileID)
{
    if (showfileID != m_deskShowfileID) {
        m_deskShowfileID = showfileID;
        notifyListeners();
    }
}

std::optional<QDateTime> LibraryStore::listedAt(const SongLibrary &library) const
{
    const auto found = m_listedLibraries.constFind(library.libraryID);
    return found != m_listedLibraries.constEnd() ? std::optional<QDateTime>(*found) : std::nullopt;
}

std::optional<QString> LibraryStore::waitingShowfileID() const
{
    return m_waitingList ? m_waitingList->showfileID : std::nullopt;
}

void LibraryStore::takeList(DeskSongList list)
{
    const std::optional<QString> &showfileID = list.showfileID;
    if (showfileID)
        m_deskShowfileID = showfileID;
    LibraryPtr library = deskLibrary(showfileID);

    if (!library && showfileID) {
        const bool anyLinked = std::any_of(m_libraries.begin(), m_libraries.end(),
                                           [](const LibraryPtr &l) { return !l->deskIDs.isEmpty(); });
        if (!anyLinked) {
            if (!onFirstLink) {
                link(*showfileID, m_active);
                library = m_active;
            } else if (!m_askingShowfileID && !m_declinedShowfileIDs.contains(*showfileID)) {
                m_askingShowfileID = showfileID;
                const QPointer<LibraryStore> self(this);
                const QString id = *showfileID;
                // The answer is taken after the current task, so a quick answer still finds this list waiting.
                onFirstLink(id, [self, id](bool yes) {
                    if (self)
                        Clock::post(self.data(), [self, id, yes] {
                            if (self)
                                self->firstLinkAnswered(id, yes);
                        });
                });
            }
        }
    }

    if (!library) {
        if (!m_waitingList && !m_askingShowfileID)
            noteInfo(QStringLiteral("Song list from the desk is waiting: its showfile isn't linked to a library yet."));
        // A list with no layout keeps the one the list it replaces brought.
        const std::optional<SongNumbers> numbers =
            list.songNumbers || !m_waitingList ? list.songNumbers : m_waitingList->songNumbers;
        m_waitingList = std::move(list);
        m_waitingList->songNumbers = numbers;
        notifyListeners();
        return;
    }

    m_waitingList.reset();
    const bool numbersChanged = list.songNumbers && noteSongNumbers(*library, *list.songNumbers);
    m_pausedAtList = linkPaused();
    m_compareAll = m_compareNext && !m_pausedAtList;
    const bool firstList = !m_listedLibraries.contains(library->libraryID);
    const bool isActive = library == m_active;

    // The library's own open choices stay choices, whether it is the active one or not.
    std::vector<DeskDifference> &kept = m_deskDifferences[library->libraryID];
    QSet<QString> openChoices;
    for (const DeskDifference &d : kept) {
        if (d.kind != DeskDifferenceKind::setlist)
            openChoices.insert(openChoiceName(d));
    }
    DeskListMerged merged = library->merge({.songs = list.songs,
                                            .archiveMarker = list.archiveMacro,
                                            .now = m_clock.now(),
                                            .firstList = firstList,
                                            .paused = m_pausedAtList,
                                            .compareAll = m_compareAll,
                                            .openChoices = openChoices});
    const std::optional<QString> &summary = merged.summary;
    std::vector<DeskDifference> &newDifferences = merged.differences;
    const bool keptChanged = merged.keptChanged;

    for (const DeskDifference &d : kept) {
        if (d.kind == DeskDifferenceKind::setlist)
            newDifferences.push_back(d);
    }
    kept = std::move(newDifferences);
    m_listedLibraries.insert(library->libraryID, m_clock.now());

    // A list that brought no song and changed nothing of the library itself names the songs it changed, so the
    // screens look at those alone. The save copies every song all the same: each listed song was seen again.
    const std::optional<EditedPart> part = merged.valuesChanged && !numbersChanged && isActive
        ? std::optional<EditedPart>(EditedPart{std::move(*merged.valuesChanged), {}})
        : std::nullopt;
    if (!summary && !numbersChanged) {
        if (isActive)
            m_history.rebase(*library);
        notifyOf(part ? &*part : nullptr);
        if (part) // the next save copies every song all the same
            m_saveCopies[library->libraryID].changedWhole();
        // What the desk confirmed (its baselines, the unsent flags it cleared, archive flags) must survive a
        // restart, or the next list would judge against stale values.
        if (keptChanged)
            scheduleSave(library);
    } else {
        if (summary)
            noteInfo(*summary);
        changedLibrary(library, false, part ? &*part : nullptr);
    }

    if (!isActive)
        return;
    if (afterList)
        afterList(
            ListTaken{std::move(merged.resendStarts), std::move(merged.resendFields), m_compareAll, m_pausedAtList});
    if (!m_pausedAtList)
        m_compareNext = false;
}

void LibraryStore::firstLinkAnswered(const QString &showfileID, bool link)
{
    m_askingShowfileID.reset();
    if (link) {
        finishFirstLink(showfileID);
    } else {
        m_declinedShowfileIDs.insert(showfileID);
        notifyListeners();
    }
}

void LibraryStore::finishFirstLink(const QString &showfileID)
{
    if (waitingShowfileID() != showfileID)
        return;
    if (std::any_of(m_libraries.begin(), m_libraries.end(), [](const LibraryPtr &l) { return !l->deskIDs.isEmpty(); }))
        return;
    std::optional<DeskSongList> waiting = m_waitingList;
    link(showfileID, m_active);
    if (waiting)
        takeList(std::move(*waiting));
}

bool LibraryStore::noteSongNumbers(SongLibrary &library, const SongNumbers &numbers)
{
    const SongNumbers current = library.songNumbers();
    if (current == numbers)
        return false;
    library.setSongNumbers(numbers);
    const DeskSetup moved = library.deskSetup().withSongNumbers(numbers, current);
    if (moved != library.deskSetup())
        library.setDeskSetup(moved);
    return true;
}
