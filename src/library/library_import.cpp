// Bringing a library file into the store: the check of what the file holds and the import as a new library, a
// copy or a replacement.

#include "library/desk_ids.h"
#include "library/library_store.h"

#include <QSet>

#include <algorithm>

namespace {

const QString damaged = QStringLiteral("This library file is damaged: some of its song IDs aren't right, so it "
                                       "wasn't imported. Nothing was changed.");

} // namespace

std::optional<QString> LibraryStore::importProblem(const SongLibrary &library)
{
    if (!isValidShowfileID(library.libraryID))
        return damaged;
    if (!std::all_of(library.deskIDs.begin(), library.deskIDs.end(), isValidShowfileID))
        return damaged;
    if (!library.showfileBaseID.isEmpty() && !isValidShowfileID(library.showfileBaseID))
        return damaged;
    QSet<QString> seen;
    for (const SongPtr &song : library.songs) {
        if (!song || !isValidSongID(song->uid) || seen.contains(song->uid))
            return damaged;
        seen.insert(song->uid);
    }
    return std::nullopt;
}

LibraryStore::Imported LibraryStore::importLibrary(LibraryPtr library, bool asCopy, const LibraryPtr &replacing)
{
    importNote.reset();
    if (!library)
        return {nullptr, damaged};
    if (const std::optional<QString> problem = importProblem(*library))
        return {nullptr, problem};
    // A library the app could not save and read back is not taken in: it would be gone at the next start.
    if (const std::optional<QString> tooLarge =
            LibraryFile::sizeProblem(LibraryFile::encode(*library, m_clock.now(), false).size(), m_largestFile)) {
        return {nullptr,
                QStringLiteral("This library is too large: saved, %1. It wasn't imported. Nothing was changed.")
                    .arg(*tooLarge)};
    }
    const LibraryPtr target = replacing && contains(replacing) ? replacing : nullptr;
    // Two libraries of one ID would share one file: a library already here is only ever replaced or copied.
    if (!asCopy && existing(*library) && existing(*library) != target)
        return {nullptr, QStringLiteral("%1 is already here.").arg(existing(*library)->name)};
    // The backup comes before anything changes: without it the library replaced would be gone for good.
    if (target && !backup(target, QStringLiteral("replacing it from a file")))
        return {nullptr, backupProblem(target->name, QStringLiteral("replacing it from a file"))};

    if (!asCopy) {
        const QMap<QString, LibraryPtr> elsewhere = showfilesLinkedElsewhere(*library, target.get());
        if (!elsewhere.isEmpty()) {
            QStringList names;
            for (const QString &id : std::as_const(library->deskIDs)) {
                const auto owner = elsewhere.constFind(id);
                if (owner == elsewhere.constEnd())
                    continue;
                const QString quoted = QStringLiteral("“%1”").arg((*owner)->name);
                if (!names.contains(quoted))
                    names << quoted;
            }
            library->deskIDs.removeIf([&elsewhere](const QString &id) { return elsewhere.contains(id); });
            importNote = QStringLiteral("Its showfile stays linked to %1, so “%2” isn't linked to a showfile.")
                             .arg(names.join(QStringLiteral(" and ")), library->name);
            noteInfo(*importNote);
        }
    }

    // What this computer's link to the desk meant does not travel with a file.
    for (const SongPtr &song : library->songs) {
        song->onDesk = false;
        song->timecodeOnDesk = false;
        song->lastSeenOnDesk.reset();
    }
    library->showfileBaseID.clear();
    library->showfileRevision.clear();
    library->showfileBase.reset();

    if (asCopy) {
        auto copy = std::make_shared<SongLibrary>(library->name + QStringLiteral(" (copy)"), QStringList{},
                                                  std::nullopt, library->shows, library->songs, library->timecodeFps);
        copy->setStoredDeskSetup(library->storedDeskSetup());
        copy->setSongNumbers(library->songNumbers());
        library = copy;
    }

    if (target) {
        m_saveTimers.erase(target->libraryID);
        m_copyTimers.erase(target->libraryID);
        *std::find(m_libraries.begin(), m_libraries.end(), target) = library;
    } else {
        m_libraries.push_back(library);
    }
    m_listedLibraries.remove(library->libraryID);

    m_active = library;
    // Open differences of the replaced library, or under the incoming ID, were about content that is gone; every
    // other library keeps its own.
    if (target)
        m_deskDifferences.erase(target->libraryID);
    m_deskDifferences.erase(library->libraryID);
    rememberActive();
    // One arg() for all three, so a "%2" in the library's name stays as it was typed.
    noteInfo(QStringLiteral("Loaded %1: %2 songs, %3 shows.")
                 .arg(library->name, QString::number(library->songs.size()), QString::number(library->shows.size())));
    changedLibrary(library, false);
    return {library, std::nullopt};
}
