// Saving the store's libraries (on the clock's worker, from a copy made for it), their copies in the library
// folder and their backups.

#include "library/library_store.h"

#include "base/json.h"
#include "library/desk_ids.h"
#include "library/library_backups.h"
#include "library/library_file.h"
#include "library/saving_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>

// --- Saving -----------------------------------------------------------------------------------------------------

void LibraryStore::scheduleSave(const LibraryPtr &library, const EditedPart *part)
{
    // Timers go by library ID: a library that was replaced or deleted, reported late by someone who still holds
    // it, must not take the timer of the library that now has its ID.
    if (!contains(library))
        return;
    LibrarySaveCopy &copy = m_saveCopies[library->libraryID];
    if (part)
        copy.changed(*part);
    else
        copy.changedWhole();
    const std::weak_ptr<SongLibrary> weak = library;
    m_saveTimers[library->libraryID] = m_clock.singleShot(500, this, [this, weak] {
        if (const LibraryPtr l = weak.lock())
            saveOffThread(l);
    });
}

struct LibraryStore::Writing {
    std::weak_ptr<SongLibrary> library;
    QString libraryID;
    std::shared_ptr<const SongLibrary> copy; // what it writes
    std::shared_ptr<SavedText> text;         // the text it makes, for the folder copy; none without a folder
    std::optional<QString> problem;          // set off the loop; read once the work is done
    bool takenIn = false;
};

namespace {

std::optional<QString> writeLibraryFile(const QByteArray &text, const QString &path, qint64 largest)
{
    if (std::optional<QString> problem = LibraryFile::sizeProblem(text.size(), largest))
        return *problem + QStringLiteral(". The file saved last is kept");
    return writeBySaving(path, text);
}

} // namespace

void LibraryStore::saveOffThread(const LibraryPtr &library)
{
    const QString fileName = library->libraryID + QStringLiteral(".json");
    // The rare save that must first set a file aside, or can't be made at all, is made here and now.
    if (!contains(library) || !isValidShowfileID(library->libraryID) || m_leftUnread.contains(fileName)) {
        save(library);
        return;
    }
    if (const auto it = m_saveTimers.find(library->libraryID); it != m_saveTimers.end()) {
        TimerHandle done = std::move(it->second);
        m_saveTimers.erase(it);
    }
    LibrarySaveCopy &saveCopy = m_saveCopies[library->libraryID];
    const std::shared_ptr<const SongLibrary> last = saveCopy.last();
    // While a save still writes from the copy, this one follows once it is written, from the copy brought up to
    // date then, rather than copy the whole library now: the saves are written one after the other all the same.
    if (last && std::any_of(m_writing.begin(), m_writing.end(), [&last](const auto &w) { return w->copy == last; })) {
        m_savesAfterWriting.insert(library->libraryID);
        return;
    }
    auto writing = std::make_shared<Writing>();
    writing->library = library;
    writing->libraryID = library->libraryID;
    writing->copy = saveCopy.take(*library);
    if (m_folder) {
        writing->text = std::make_shared<SavedText>(SavedText{library->name, {}, {}});
        m_savedTexts[library->libraryID] = writing->text;
    }
    m_writing.push_back(writing);
    m_clock.offThread(
        this,
        [writing, copy = writing->copy, now = m_clock.now(), dir = m_librariesDir, fileName, largest = m_largestFile] {
            const QByteArray text =
                LibraryFile::encode(*copy, now, false, writing->text ? &writing->text->cuts : nullptr);
            if (writing->text)
                writing->text->full = text;
            if (!QDir().mkpath(dir))
                writing->problem = QStringLiteral("Can't make the folder %1").arg(dir);
            else
                writing->problem = writeLibraryFile(text, QDir(dir).filePath(fileName), largest);
        },
        [this, writing] { written(writing); });
    scheduleCopy(library);
}

void LibraryStore::written(const std::shared_ptr<Writing> &writing)
{
    if (writing->takenIn)
        return;
    writing->takenIn = true;
    std::erase(m_writing, writing);
    const LibraryPtr library = writing->library.lock();
    if (library && contains(library))
        saved(library, writing->problem);
    // The save that waited may be of a library that has replaced this one under its ID.
    if (m_savesAfterWriting.remove(writing->libraryID)) {
        const auto waiting = std::find_if(m_libraries.begin(), m_libraries.end(), [&writing](const LibraryPtr &l) {
            return l->libraryID == writing->libraryID;
        });
        if (waiting != m_libraries.end())
            saveOffThread(*waiting);
    }
}

void LibraryStore::save(const LibraryPtr &library)
{
    if (!contains(library))
        return;
    if (const auto it = m_saveTimers.find(library->libraryID); it != m_saveTimers.end()) {
        TimerHandle done = std::move(it->second);
        m_saveTimers.erase(it);
    }

    std::optional<QString> problem;
    if (!isValidShowfileID(library->libraryID)) {
        problem = QStringLiteral("its library ID can't be a file name");
    } else if (!QDir().mkpath(m_librariesDir)) {
        problem = QStringLiteral("Can't make the folder %1").arg(m_librariesDir);
    } else {
        const QString fileName = library->libraryID + QStringLiteral(".json");
        const QString path = QDir(m_librariesDir).filePath(fileName);
        ExportCuts cuts;
        const QByteArray text = LibraryFile::encode(*library, m_clock.now(), false, m_folder ? &cuts : nullptr);
        if (m_folder)
            m_savedTexts[library->libraryID] = std::make_shared<SavedText>(SavedText{library->name, text, cuts});
        problem = LibraryFile::sizeProblem(text.size(), m_largestFile);
        if (problem)
            *problem += QStringLiteral(". The file saved last is kept");
        else if (m_leftUnread.contains(fileName))
            problem = setAsideUnread(fileName);
        if (!problem)
            problem = writeBySaving(path, text);
    }
    saved(library, problem);
    scheduleCopy(library);
}

void LibraryStore::saved(const LibraryPtr &library, const std::optional<QString> &problem)
{
    if (problem) {
        m_unsaved.insert(library->libraryID);
        noteProblem(QStringLiteral("Couldn't save %1: %2").arg(library->name, *problem));
    } else {
        m_unsaved.remove(library->libraryID);
    }
}

void LibraryStore::savePending()
{
    // The saves and copies written off the loop land first, so what is written now comes after them.
    finishCopies();
    const QSet<QString> waited = std::exchange(m_savesAfterWriting, {});
    for (const std::shared_ptr<Writing> &writing : std::vector(m_writing))
        written(writing);
    const std::vector<LibraryPtr> saving = m_libraries;
    for (const LibraryPtr &library : saving) {
        const QString &id = library->libraryID;
        const auto it = m_saveTimers.find(id);
        if ((it != m_saveTimers.end() && it->second.isActive()) || m_unsaved.contains(id) || waited.contains(id))
            save(library);
    }
    const std::vector<LibraryPtr> copying = m_libraries;
    for (const LibraryPtr &library : copying) {
        const auto it = m_copyTimers.find(library->libraryID);
        if (it != m_copyTimers.end() && it->second.isActive())
            copy(library);
    }
}

std::vector<LibraryPtr> LibraryStore::unsavedLibraries() const
{
    std::vector<LibraryPtr> unsaved;
    for (const LibraryPtr &library : m_libraries) {
        if (m_unsaved.contains(library->libraryID))
            unsaved.push_back(library);
    }
    return unsaved;
}

// --- Library folder and backups ---------------------------------------------------------------------------------

void LibraryStore::scheduleCopy(const LibraryPtr &library)
{
    if (!m_folder || !contains(library))
        return;
    const std::weak_ptr<SongLibrary> weak = library;
    m_copyTimers[library->libraryID] = m_clock.singleShot(1000, this, [this, weak] {
        if (const LibraryPtr l = weak.lock())
            copyOffThread(l);
    });
}

struct LibraryStore::Copying {
    QString libraryID;
    std::shared_ptr<SavedText> text; // what it copies
    FolderResult result;             // set off the loop; read once the work is done
    bool takenIn = false;
};

QSet<QString> LibraryStore::libraryIDs() const
{
    QSet<QString> ids;
    for (const LibraryPtr &library : m_libraries)
        ids.insert(library->libraryID);
    return ids;
}

FolderCopy LibraryStore::folderCopyOf(const LibraryPtr &library) const
{
    const QString &id = library->libraryID;
    const auto saving = m_saveTimers.find(id);
    const bool changedSince = (saving != m_saveTimers.end() && saving->second.isActive()) || m_unsaved.contains(id)
        || m_savesAfterWriting.contains(id);
    const auto saved = m_savedTexts.find(id);
    if (!changedSince && saved != m_savedTexts.end() && saved->second->name == library->name
        && !saved->second->full.isEmpty())
        return {id, library->name, LibraryFile::exportFormOf(saved->second->full, saved->second->cuts, m_clock.now())};
    return {id, library->name, LibraryFile::encode(*library, m_clock.now(), true)};
}

void LibraryStore::copyOffThread(const LibraryPtr &library)
{
    if (!contains(library))
        return;
    if (const auto it = m_copyTimers.find(library->libraryID); it != m_copyTimers.end()) {
        TimerHandle done = std::move(it->second);
        m_copyTimers.erase(it);
    }
    if (!m_folder)
        return;
    const auto saved = m_savedTexts.find(library->libraryID);
    // Without the text of a save (its library ID can't name a file, say) the copy is made here and now.
    if (saved == m_savedTexts.end()) {
        copy(library);
        return;
    }
    // The save that made the text runs before this on the same thread: the text is there when this runs.
    auto copying = std::make_shared<Copying>();
    copying->libraryID = library->libraryID;
    copying->text = saved->second;
    m_copying.push_back(copying);
    m_clock.offThread(
        this,
        [copying, folder = m_folder, text = saved->second, id = library->libraryID, ids = libraryIDs(),
         now = m_clock.now()] {
            folder->setLibraries(ids);
            copying->result = folder->write(
                FolderCopy{id, text->name, LibraryFile::exportFormOf(text->full, text->cuts, now, folder->takeRoom())});
        },
        [this, copying] { copied(copying); });
}

void LibraryStore::copied(const std::shared_ptr<Copying> &copying)
{
    if (copying->takenIn)
        return;
    copying->takenIn = true;
    std::erase(m_copying, copying);
    // The text has done its work; a later copy without a save since encodes the library again.
    if (const auto saved = m_savedTexts.find(copying->libraryID);
        saved != m_savedTexts.end() && saved->second == copying->text)
        m_savedTexts.erase(saved);
    tookFolderResult(copying->result);
}

void LibraryStore::finishCopies()
{
    m_clock.finishOffThread();
    for (const std::shared_ptr<Copying> &copying : std::vector(m_copying))
        copied(copying);
}

void LibraryStore::copy(const LibraryPtr &library)
{
    if (!contains(library))
        return;
    if (const auto it = m_copyTimers.find(library->libraryID); it != m_copyTimers.end()) {
        TimerHandle done = std::move(it->second);
        m_copyTimers.erase(it);
    }
    if (!m_folder)
        return;
    finishCopies();
    if (!m_folder)
        return;
    m_folder->setLibraries(libraryIDs());
    tookFolderResult(m_folder->write(folderCopyOf(library)));
}

void LibraryStore::toFolderKeeping(const std::function<FolderResult()> &action)
{
    if (m_folder)
        tookFolderResult(action());
}

bool LibraryStore::tookFolderResult(const FolderResult &result)
{
    const bool done = toFolder([&result] { return result.problem; });
    for (const KeptCopy &copy : result.kept) {
        noteInfo(QStringLiteral("The library folder held a different copy of %1. It's kept as %2.")
                     .arg(copy.name, QDir::toNativeSeparators(copy.backup)));
    }
    return done;
}

OwnCopiesRecord LibraryStore::ownFolderCopies() const
{
    // Which libraries are this computer's the folder is told before each action (setLibraries): an action off the
    // event loop can't ask the store.
    return {QFileInfo(m_librariesDir).dir().filePath(QStringLiteral("folder copies.json")), {}};
}

bool LibraryStore::toFolder(const std::function<std::optional<QString>()> &action)
{
    if (!m_folder)
        return false;
    const std::optional<QString> problem = action();
    if (!problem) {
        if (m_folderProblem) {
            m_folderProblem.reset();
            notifyListeners();
        }
        return true;
    }
    if (!m_folderProblem) {
        m_folderProblem = *problem;
        // A folder that is there but refused the file is not out of reach: then the log says what went wrong.
        if (QFileInfo(m_folder->dir()).isDir()) {
            noteProblem(QStringLiteral("Couldn't write to the library folder (%1): %2. The app carries on with its own "
                                       "copy and tries again after the next change.")
                            .arg(m_folder->dir(), *problem));
        } else {
            noteProblem(QStringLiteral("Can't reach the library folder (%1). The app carries on with its own copy "
                                       "and tries again after the next change.")
                            .arg(m_folder->dir()));
        }
        notifyListeners();
    }
    return false;
}

void LibraryStore::copyAll()
{
    const std::vector<LibraryPtr> libraries = m_libraries;
    for (const LibraryPtr &library : libraries)
        copy(library);
}

QString LibraryStore::backupProblem(const QString &name, const QString &reason)
{
    return QStringLiteral("Couldn't save a backup of %1 before %2.").arg(name, reason);
}

bool LibraryStore::backup(const LibraryPtr &library, const QString &reason)
{
    if (m_folder) {
        finishCopies();
        LibraryFolder &folder = *m_folder;
        const Clock &clock = m_clock;
        const bool done = toFolder([&]() -> std::optional<QString> {
            if (!QFileInfo(folder.dir()).isDir())
                return QStringLiteral("The folder isn't there (%1)").arg(folder.dir());
            if (!LibraryBackups::save(*library, folder.backups(), reason, clock))
                return QStringLiteral("Couldn't write a backup (%1)").arg(folder.backups());
            return std::nullopt;
        });
        if (done)
            return true;
    }
    const QString own = QFileInfo(m_librariesDir).dir().filePath(QStringLiteral("Backups"));
    if (LibraryBackups::save(*library, own, reason, m_clock))
        return true;
    noteProblem(backupProblem(library->name, reason));
    return false;
}
