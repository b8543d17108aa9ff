/*
 * Holds the user's libraries in memory, one of them active, and ties each change to undo,
 * listeners, saving and the library folder. At start, files that a background thread has read
 * ahead are taken over if they still stand unchanged, the rest are read here, and one library per
 * ID is kept. A change then runs one path: the history records it or starts over, listeners are
 * told, and a save is scheduled. A change may name its edited part, which is valid just while
 * listeners are being told. Undo follows the same path and also sends the desk the names and
 * tempos that moved.
 */
#include "library/library_store.h"

#include "base/json.h"
#include "base/memory.h"
#include "library/desk_ids.h"
#include "library/desk_names.h"
#include "library/library_backups.h"
#include "library/library_file.h"
#include "library/saving_file.h"
#include "library/whole_second.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <filesystem>
#if defined(Q_OS_LINUX)
#include <sys/stat.h>
#elif defined(Q_OS_WIN)
#include <qt_windows.h>
#endif
#include <system_error>

namespace {

const QString oldFileName = QStringLiteral("library.json");
const QString activeFileName = QStringLiteral("active-library");
const QString folderFileName = QStringLiteral("library-folder");

// Without a library, problem says why; it is empty when the decoder gave no error.
struct Decoded {
    LibraryPtr library;
    QString problem;
};

Decoded decodeLibrary(const QByteArray &bytes, const QDateTime &now)
{
    LibraryFileRead read = LibraryFile::decode(bytes, now);
    if (!read.library)
        return {nullptr, read.error ? read.error->message : QString()};
    return {std::move(read.library), {}};
}

// The libraries folder's library files, in the order they are read.
QFileInfoList libraryFiles(const QString &librariesDir)
{
    QFileInfoList files;
    if (!QFileInfo(librariesDir).isDir())
        return files;
    for (const QFileInfo &info :
         QDir(librariesDir).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name)) {
        // Files set aside as "X.json.deleted" or "X.json.unread" stay in this folder but no longer
        // end in ".json", so they are not loaded again.
        if (info.fileName().endsWith(QStringLiteral(".json")))
            files.push_back(info);
    }
    return files;
}

Decoded readLibraryFile(const QFileInfo &info, const QDateTime &now, qint64 largestFile)
{
    QString problem;
    const std::optional<QByteArray> bytes = readWhole(info.filePath(), &problem, largestFile);
    return bytes ? decodeLibrary(*bytes, now) : Decoded{nullptr, problem};
}

// The two small settings files hold a library ID and a folder's path; anything longer is no such setting.
constexpr qint64 largestSettingsFile = 64 * 1024;

// A setting that is missing, unreadable or longer than 65536 bytes counts as not set. Trimming
// lets a file that ends in a line break still match an ID or a path.
std::optional<QString> readTrimmed(const QString &path)
{
    if (!QFileInfo::exists(path))
        return std::nullopt;
    const std::optional<QByteArray> bytes = readWhole(path, nullptr, largestSettingsFile);
    if (!bytes)
        return std::nullopt;
    return QString::fromUtf8(*bytes).trimmed();
}

// Moves the file over the target, replacing a target that is already there.
std::optional<QString> replaceFile(const QString &from, const QString &to)
{
    // std::filesystem::rename is used because QFile::rename refuses a target that exists. With an
    // error code passed in, a failure is answered as text instead of thrown, and the UTF-16 form
    // keeps names outside the local code page intact.
    std::error_code error;
    std::filesystem::rename(std::filesystem::path(from.toStdU16String()), std::filesystem::path(to.toStdU16String()),
                            error);
    if (error)
        return QString::fromLocal8Bit(error.message());
    return std::nullopt;
}

// The single library file of older versions becomes the first file of the libraries folder. Any failure ends
// it where it stands; as the libraries folder exists from the start, it is never tried again.
void migrate(const QString &oldFile, const QString &librariesDir, const QDateTime &now)
{
    if (!QDir().mkpath(librariesDir))
        return;
    std::optional<QByteArray> text = readWhole(oldFile);
    if (!text)
        return;
    const Decoded decoded = decodeLibrary(*text, now);
    // The ID becomes the file's name below, so one that isn't valid must stop here.
    if (!decoded.library || !isValidShowfileID(decoded.library->libraryID))
        return;
    // A file of a version before library IDs gets one here; written as it was, it would read as another library,
    // with a new ID, at every start.
    const std::optional<JsonValue> top = readJson(*text).value;
    // The decoded library has an ID in either case, so only the raw JSON tells whether the file
    // itself held one.
    const JsonValue *id = top && top->isObject() ? top->find(QStringLiteral("libraryID")) : nullptr;
    if (!id || !id->isString())
        text = LibraryFile::encode(*decoded.library, now);
    const QString target = QDir(librariesDir).filePath(decoded.library->libraryID + QStringLiteral(".json"));
    // An answer from writeBySaving is a problem. The old file is renamed only after the new one is
    // written, so a failure here leaves the user's data where it was.
    if (writeBySaving(target, *text))
        return;
    QFile::rename(oldFile, oldFile + QStringLiteral(".moved"));
}

} // namespace

// --- Construction -----------------------------------------------------------------------------------------------

LibraryPrefetch::LibraryPrefetch(QString supportFolder, Clock &clock, qint64 largestFile)
    : m_supportFolder(std::move(supportFolder)), m_largestFile(largestFile)
{
    // Started in the constructor's body, when all members exist. The thread uses this object and
    // the clock until it is joined, so the clock must outlive it. It alone touches m_files until
    // then, which is why no lock is needed.
    m_thread = std::thread([this, &clock] {
        // An exception that left a thread's function would end the program. Files pushed before
        // one was thrown stay usable.
        try {
            for (const QFileInfo &info : libraryFiles(QDir(m_supportFolder).filePath(QStringLiteral("libraries")))) {
                // Taken before the file is read: a change while it is read then tells.
                const std::optional<FileState> state = stateOf(info.absoluteFilePath());
                if (!state)
                    continue;
                File file{info.absoluteFilePath(), *state, {}, {}};
                // A file that couldn't be decoded is kept with its problem, so the store can
                // report it without reading it a second time.
                Decoded decoded = readLibraryFile(info, clock.now(), m_largestFile);
                file.library = std::move(decoded.library);
                file.problem = std::move(decoded.problem);
                m_files.push_back(std::move(file));
            }
        } catch (...) {
            // The store reads for itself whatever isn't here.
        }
        // What decoding took and gave back stays with this thread's own heap, which the rest of the start doesn't
        // reuse.
        giveBackFreedMemoryHere();
    });
}

LibraryPrefetch::~LibraryPrefetch()
{
    // A std::thread destroyed while still joinable ends the program, so it is joined even when
    // nobody took a file.
    wait();
}

void LibraryPrefetch::wait()
{
    // After the first join the thread is no longer joinable, so take can call this for every file.
    if (m_thread.joinable())
        m_thread.join();
}

std::optional<LibraryPrefetch::FileState> LibraryPrefetch::stateOf(const QString &path)
{
    // Linux and Windows tell which file a path names and its times to the nanosecond (or 100 ns); elsewhere Qt's
    // file information tells the times, to the millisecond.
#if defined(Q_OS_LINUX)
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    // Seconds and nanoseconds become one number: 2 s and 5 ns give 2000000005.
    const auto ns = [](const timespec &time) { return qint64(time.tv_sec) * 1'000'000'000 + time.tv_nsec; };
    return FileState{quint64(status.st_dev), quint64(status.st_ino), qint64(status.st_size), ns(status.st_mtim),
                     ns(status.st_ctim)};
#elif defined(Q_OS_WIN)
    // A file put in another's place has its own volume and file index, whatever its size and times.
    const HANDLE handle = CreateFileW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(path).utf16()), 0,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return std::nullopt;
    BY_HANDLE_FILE_INFORMATION status{};
    const bool known = GetFileInformationByHandle(handle, &status);
    // Closed before the result is looked at, so a failed query leaves no handle open.
    CloseHandle(handle);
    if (!known)
        return std::nullopt;
    // File times count 100 ns steps.
    const auto ns = [](const FILETIME &time) {
        return qint64((quint64(time.dwHighDateTime) << 32) | time.dwLowDateTime) * 100;
    };
    return FileState{quint64(status.dwVolumeSerialNumber),
                     (quint64(status.nFileIndexHigh) << 32) | status.nFileIndexLow,
                     qint64((quint64(status.nFileSizeHigh) << 32) | status.nFileSizeLow), ns(status.ftLastWriteTime),
                     ns(status.ftCreationTime)};
#else
    // Device and inode stay 0 here, so two states differ by size and times alone.
    const QFileInfo info(path);
    if (!info.exists())
        return std::nullopt;
    return FileState{0, 0, info.size(), info.lastModified().toMSecsSinceEpoch() * 1'000'000,
                     info.metadataChangeTime().toMSecsSinceEpoch() * 1'000'000};
#endif
}

std::optional<LibraryPrefetch::File> LibraryPrefetch::take(const QFileInfo &file)
{
    // The join comes first: before it, m_files may still be growing on the other thread.
    wait();
    const QString path = file.absoluteFilePath();
    const auto found =
        std::find_if(m_files.begin(), m_files.end(), [&](const File &read) { return read.path == path; });
    // The state is taken anew and compared with the one from before the read. A file changed
    // since, or gone (no state at all), is not answered, and the caller reads it itself.
    if (found == m_files.end() || stateOf(path) != found->state)
        return std::nullopt;
    // Moved out and erased, so each file is handed over once; a second request for it finds none.
    File taken = std::move(*found);
    m_files.erase(found);
    return taken;
}

std::unique_ptr<LibraryStore> LibraryStore::load(const QString &supportFolder, Clock &clock, ConsoleHooks console,
                                                 qint64 largestFile, LibraryPrefetch *prefetched)
{
    // Files read ahead from another folder, or under another size limit, could give other results
    // than reading here, so they are ignored altogether.
    if (prefetched && (prefetched->m_supportFolder != supportFolder || prefetched->m_largestFile != largestFile))
        prefetched = nullptr;
    const QDir support(supportFolder);
    const QString librariesDir = support.filePath(QStringLiteral("libraries"));
    const QString oldFile = support.filePath(oldFileName);

    if (QFileInfo::exists(oldFile) && !QFileInfo::exists(librariesDir))
        migrate(oldFile, librariesDir, clock.now());

    // Names of files that were not loaded, whether unreadable or duplicates. They go to the store
    // as m_leftUnread, and setAsideUnread takes a name out again once its file has been moved
    // aside.
    QSet<QString> leftUnread;
    const auto leftAsItIs = [&console, &leftUnread](const QString &fileName, const QString &problem) {
        leftUnread.insert(fileName);
        if (console.noteProblem) {
            console.noteProblem(
                QStringLiteral("Couldn't read the library file %1 (%2). It was left as it is.").arg(fileName, problem));
        }
    };
    struct Read {
        LibraryPtr library;
        QString fileName;
    };
    std::vector<Read> read;
    for (const QFileInfo &info : libraryFiles(librariesDir)) {
        std::optional<LibraryPrefetch::File> taken = prefetched ? prefetched->take(info) : std::nullopt;
        // A prefetched failure is used like a prefetched library: its problem is reported and the
        // file isn't tried again.
        Decoded decoded = taken ? Decoded{std::move(taken->library), std::move(taken->problem)}
                                : readLibraryFile(info, clock.now(), largestFile);
        // Saves go to the ID plus ".json", so a library whose ID isn't valid is treated as
        // unreadable even though it decoded.
        if (decoded.library && !isValidShowfileID(decoded.library->libraryID))
            decoded = {nullptr, QStringLiteral("its library ID can't be a file name")};
        if (!decoded.library) {
            leftAsItIs(info.fileName(), decoded.problem);
            continue;
        }
        read.push_back({std::move(decoded.library), info.fileName()});
    }

    // Two files holding one library (a copy made beside it) would share one file, one save and one folder copy,
    // and overwrite each other. Only one is loaded: the file named after the ID, which is the one saves go to,
    // else the first.
    QHash<QString, size_t> loadedFrom;
    // If "A.json" and "X.json" both hold ID X, index 0 is noted first and then replaced by 1,
    // because "X.json" is named after the ID. If neither file is, the first index stays.
    for (size_t i = 0; i < read.size(); ++i) {
        const QString &id = read[i].library->libraryID;
        if (!loadedFrom.contains(id) || read[i].fileName == id + QStringLiteral(".json"))
            loadedFrom.insert(id, i);
    }
    std::vector<LibraryPtr> libraries;
    for (size_t i = 0; i < read.size(); ++i) {
        const size_t kept = loadedFrom.value(read[i].library->libraryID);
        if (kept == i)
            libraries.push_back(read[i].library);
        else
            leftAsItIs(read[i].fileName, QStringLiteral("%1 holds the same library").arg(read[kept].fileName));
    }
    // Sorted by name without regard to case; libraries of equal name keep the order their files
    // were read in, so the list is the same at each start.
    std::stable_sort(libraries.begin(), libraries.end(),
                     [](const LibraryPtr &a, const LibraryPtr &b) { return a->name.toLower() < b->name.toLower(); });
    const bool madeNew = libraries.empty();
    if (madeNew)
        libraries.push_back(std::make_shared<SongLibrary>(QStringLiteral("My Library")));

    // The first library by name is active unless the remembered ID belongs to one that was loaded.
    // A remembered library whose file is gone or unreadable thus falls back without an error.
    LibraryPtr active = libraries.front();
    if (const std::optional<QString> wanted = readTrimmed(support.filePath(activeFileName))) {
        const auto it = std::find_if(libraries.begin(), libraries.end(),
                                     [&](const LibraryPtr &l) { return l->libraryID == *wanted; });
        if (it != libraries.end())
            active = *it;
    }

    // An empty setting means no folder; passed on, it would make a LibraryFolder with an empty
    // path.
    std::optional<QString> folder = readTrimmed(support.filePath(folderFileName));
    if (folder && folder->isEmpty())
        folder.reset();

    auto store = std::make_unique<LibraryStore>(librariesDir, std::move(libraries), std::move(active),
                                                std::move(folder), clock, std::move(console));
    // Both are set after construction, but before the first save and folder copy are asked for
    // below.
    store->m_largestFile = largestFile;
    store->m_leftUnread = std::move(leftUnread);
    // A library made here is saved like one the user made: otherwise each start would make another with a new
    // ID, and the library folder would gain one more copy of it every time.
    if (madeNew)
        store->scheduleSave(store->active());
    store->copyAll();
    return store;
}

LibraryStore::LibraryStore(QString librariesDir, std::vector<LibraryPtr> libraries, LibraryPtr active,
                           std::optional<QString> folder, Clock &clock, ConsoleHooks console)
    : m_librariesDir(std::move(librariesDir)), m_console(std::move(console)), m_clock(clock),
      m_libraries(std::move(libraries)), m_active(std::move(active)), m_history(clock)
{
    // From here on there is at least one library and m_active is one of them. An active library
    // that isn't in the list is put in front; a null one is replaced by the first. Other methods
    // read m_active without a null check.
    if (m_libraries.empty())
        m_libraries.push_back(std::make_shared<SongLibrary>(QStringLiteral("My Library")));
    if (!m_active || !contains(m_active)) {
        if (m_active)
            m_libraries.insert(m_libraries.begin(), m_active);
        else
            m_active = m_libraries.front();
    }
    if (folder)
        m_folder = std::make_shared<LibraryFolder>(*folder, clock, ownFolderCopies());
    m_history.reset(*m_active);
    // Made first, so this runs before any listener: a change that named no part may have changed anything, and
    // the saves copy it whole.
    connect(this, &Observable::changed, this, [this] {
        // The pending part is taken and cleared in one step. A listener that notifies again while
        // it is being told finds no pending part, so its change counts as one that may have
        // touched anything.
        m_notifyingPart = std::exchange(m_pendingPart, nullptr);
        if (!m_notifyingPart) {
            for (auto &[id, copy] : m_saveCopies)
                copy.changedWhole();
        }
    });
}

LibraryStore::~LibraryStore()
{
    // The desk link is released before waiting, while the store is still whole.
    if (m_desk.release)
        m_desk.release();
    // A save still being written is not cut short; its outcome has no one left to tell.
    m_clock.finishOffThread();
}

// --- Libraries --------------------------------------------------------------------------------------------------

void LibraryStore::select(const LibraryPtr &library)
{
    // Selecting the active library again does nothing, which keeps its undo steps; a real switch
    // starts the history over.
    if (!library || library == m_active || !contains(library))
        return;
    m_active = library;
    resetHistory();
    rememberActive();
    notifyListeners();
}

LibraryPtr LibraryStore::create(const QString &name)
{
    auto library = std::make_shared<SongLibrary>(enteredName(name).trimmed());
    library->setDeskSetup(DeskSetup::savedDefault().copy());
    m_libraries.push_back(library);
    // Reported while another library is still active, so this schedules the save without adding an
    // undo step. select then makes the library active with a fresh history.
    changed(library);
    select(library);
    return library;
}

void LibraryStore::rename(const LibraryPtr &library, const QString &name)
{
    // A name of nothing but blanks leaves the old name in place, with no undo step and no save.
    const QString trimmed = enteredName(name).trimmed();
    if (!library || trimmed.isEmpty())
        return;
    library->name = trimmed;
    changed(library);
}

bool LibraryStore::deleteLibrary(const LibraryPtr &library)
{
    // The last library can't be deleted, so m_libraries.front() below exists whenever a new active
    // library is needed.
    if (m_libraries.size() < 2 || !contains(library))
        return false;
    // Taken out of the list first, then its timers, save copy, waiting save and other entries by
    // ID are dropped, so nothing scheduled for it is left to write its file again.
    m_libraries.erase(std::find(m_libraries.begin(), m_libraries.end(), library));
    m_saveTimers.erase(library->libraryID);
    m_saveCopies.erase(library->libraryID);
    m_savesAfterWriting.remove(library->libraryID);
    m_copyTimers.erase(library->libraryID);
    m_savedTexts.erase(library->libraryID);
    m_deskDifferences.erase(library->libraryID);

    // The last file is kept beside the others under ".deleted"; an older ".deleted" of the same ID gives way,
    // so the library cannot come back at the next start because its file stayed, nor because a save still being
    // written puts it back after.
    finishCopies();
    const QString file = QDir(m_librariesDir).filePath(library->libraryID + QStringLiteral(".json"));
    if (QFileInfo::exists(file)) {
        if (const std::optional<QString> problem = replaceFile(file, file + QStringLiteral(".deleted"))) {
            noteProblem(QStringLiteral("Couldn't set the file of %1 aside (%2). It comes back at the next start.")
                            .arg(library->name, *problem));
        }
    }
    if (m_folder) {
        // The folder gets the current IDs before the removal, when the deleted library is already
        // out of the list.
        m_folder->setLibraries(libraryIDs());
        LibraryFolder &folder = *m_folder;
        toFolderKeeping([&folder, &library] { return folder.remove(*library); });
    }
    // Deleting another library leaves the active one and its undo steps alone.
    if (library == m_active) {
        m_active = m_libraries.front();
        resetHistory();
        rememberActive();
    }
    notifyListeners();
    return true;
}

void LibraryStore::setDeskSetup(const LibraryPtr &library, const DeskSetup &setup)
{
    library->setDeskSetup(setup.copy());
    changed(library);
}

// Moves a file that wasn't loaded out of the way so that its name can be written to. Answers the
// problem when that fails; the name then stays in m_leftUnread.
std::optional<QString> LibraryStore::setAsideUnread(const QString &fileName)
{
    const QDir dir(m_librariesDir);
    QString aside = fileName + QStringLiteral(".unread");
    // Tries "X.json.unread", then "X.json.unread-2" up to "X.json.unread-999", so files set aside
    // earlier are not replaced. When all 999 names are taken it gives up.
    for (int n = 2; QFileInfo::exists(dir.filePath(aside)); ++n) {
        if (n > 999)
            return QStringLiteral("the file %1 there couldn't be read at start and can't be set aside").arg(fileName);
        aside = fileName + QStringLiteral(".unread-") + QString::number(n);
    }
    // A file that has gone since the start needs no move; only its mark is dropped.
    if (QFileInfo::exists(dir.filePath(fileName))) {
        if (std::optional<QString> problem = replaceFile(dir.filePath(fileName), dir.filePath(aside))) {
            return QStringLiteral("the file %1 there couldn't be read at start and can't be set aside (%2)")
                .arg(fileName, *problem);
        }
        noteInfo(QStringLiteral("The library file %1, which couldn't be read at start, is kept as %2.")
                     .arg(fileName, aside));
    }
    m_leftUnread.remove(fileName);
    return std::nullopt;
}

void LibraryStore::setLibraryFolder(const std::optional<QString> &folder)
{
    // The copies still being made go into the folder they were made for.
    finishCopies();
    // Waiting copies and the remembered texts belong to the old folder; copyAll below starts
    // afresh for the new one.
    m_copyTimers.clear();
    m_savedTexts.clear();
    m_folder = folder ? std::make_shared<LibraryFolder>(*folder, m_clock, ownFolderCopies()) : nullptr;
    m_folderProblem.reset();

    // The setting lies beside the libraries folder, where load looks for it. Having no folder is
    // stored as having no file. If this fails the new folder is still used in this run, and the
    // problem is noted.
    const QString file = QFileInfo(m_librariesDir).dir().filePath(folderFileName);
    std::optional<QString> problem;
    if (!folder) {
        QFile remembered(file);
        if (remembered.exists() && !remembered.remove())
            problem = remembered.errorString();
    } else {
        problem = writeBySaving(file, folder->toUtf8());
    }
    if (problem)
        noteProblem(QStringLiteral("Couldn't remember the library folder: %1").arg(*problem));
    copyAll();
    notifyListeners();
}

// --- Reporting changes ------------------------------------------------------------------------------------------

void LibraryStore::changed(const LibraryPtr &library)
{
    // Null stands for the active library.
    changedLibrary(library ? library : m_active, true);
}

void LibraryStore::changedSongs(std::vector<SongPtr> songs)
{
    changedPart(EditedPart{std::move(songs), {}});
}

void LibraryStore::changedShow(const ShowPtr &show)
{
    changedPart(EditedPart{{}, {show}});
}

// For edits of the active library alone: history and save are both given m_active, so the songs
// and shows named must belong to it.
void LibraryStore::changedPart(const EditedPart &part)
{
    m_history.record(*m_active, &part);
    notifyOf(&part);
    scheduleSave(m_active, &part);
}

// The part is passed by pointer and belongs to the caller. Both pointers are cleared after the
// listeners have run, so neither outlives the part.
void LibraryStore::notifyOf(const EditedPart *part)
{
    m_pendingPart = part;
    notifyListeners();
    m_pendingPart = nullptr;
    m_notifyingPart = nullptr;
}

// A change that came from the desk is no undo step; the history starts over from the library as it
// now stands.
void LibraryStore::changedByDesk(const LibraryPtr &library)
{
    changedLibrary(library ? library : m_active, false);
}

void LibraryStore::showChangedByDesk(const ShowPtr &show)
{
    const std::vector<ShowPtr> &shows = m_active->shows;
    // A show that isn't in the active library, or null, can't be followed singly, so the change is
    // handled as one of the whole library, which resets the history. A known show is only passed
    // to the history.
    if (!show || std::find(shows.begin(), shows.end(), show) == shows.end()) {
        changedByDesk();
        return;
    }
    m_history.showChanged(*m_active, show);
    notifyListeners();
    scheduleSave(m_active);
}

void LibraryStore::archiveChanged()
{
    // Neither recorded nor reset: the undo steps stay as they were.
    notifyListeners();
    scheduleSave(m_active);
}

void LibraryStore::saveSoon(const LibraryPtr &library)
{
    // Saves without telling listeners and without touching the history.
    scheduleSave(library);
}

const std::vector<DeskDifference> &LibraryStore::deskDifferences() const
{
    // A reference is returned, so the empty answer must outlive the call. Looking up with find
    // also avoids adding an entry for a library that has none.
    static const std::vector<DeskDifference> none;
    const auto found = m_deskDifferences.find(m_active->libraryID);
    return found != m_deskDifferences.end() ? found->second : none;
}

void LibraryStore::setDeskDifferences(std::vector<DeskDifference> differences)
{
    // Kept by library ID, so switching libraries shows each its own differences. Listeners are
    // told, but no save is scheduled.
    m_deskDifferences[m_active->libraryID] = std::move(differences);
    notifyListeners();
}

void LibraryStore::changedLibrary(const LibraryPtr &library, bool record, const EditedPart *part)
{
    // The history follows the active library only. With record the change becomes a step to undo;
    // without it the history starts over from the new content. A change to another library leaves
    // it alone.
    if (library == m_active) {
        if (record)
            m_history.record(*library);
        else
            m_history.reset(*library);
    }
    notifyOf(part);
    scheduleSave(library);
}

// --- Undo -------------------------------------------------------------------------------------------------------

bool LibraryStore::canUndo() const
{
    // undoAllowed is optional; when unset, the history alone decides.
    return m_history.canUndo() && (!undoAllowed || undoAllowed());
}

bool LibraryStore::canRedo() const
{
    return m_history.canRedo() && (!undoAllowed || undoAllowed());
}

void LibraryStore::undo()
{
    moveHistory(true);
}

void LibraryStore::redo()
{
    moveHistory(false);
}

void LibraryStore::moveHistory(bool back)
{
    // Asked again here, as undo and redo can be called without canUndo or canRedo.
    if (undoAllowed && !undoAllowed())
        return;
    // The step is only looked at here, because what the desk has must be noted before the move
    // overwrites it.
    const UndoStep *step = m_history.next(back);
    if (!step)
        return;
    struct Sent {
        QString name;
        int bpm = 0;
    };
    // The names and BPMs the desk has, of the songs the step may change: only its own songs when it puts back
    // values alone, every song when songs come or go.
    QHash<QString, Sent> onDesk;
    // Songs that aren't on the desk, or are kept to the app, are left out and so are not sent
    // again below.
    const auto remember = [&onDesk](const Song &s) {
        if (s.onDesk && !s.appOnly)
            onDesk.insert(s.uid, {s.name, s.bpm});
    };
    // Noted before the move; the step isn't read again after it.
    const bool listMoves = step->songList.has_value();
    if (listMoves) {
        for (const SongPtr &s : m_active->songs)
            remember(*s);
    } else {
        for (const auto &[song, values] : step->songs)
            remember(*song);
    }
    std::optional<EditedPart> part;
    const bool moved = back ? m_history.undo(*m_active, &part) : m_history.redo(*m_active, &part);
    if (!moved)
        return;
    // With a part, listeners and the save learn exactly what moved. Without one the change counts
    // as a whole one, and the save copies the library anew.
    if (part) {
        notifyOf(&*part);
        scheduleSave(m_active, &*part);
    } else {
        notifyListeners();
        scheduleSave(m_active);
    }
    // Runs before the comparison below, so a name or BPM it changes is compared as it then stands.
    if (afterUndo)
        afterUndo();

    std::vector<SongPtr> resend;
    const auto check = [&onDesk, &resend](const SongPtr &s) {
        const auto it = onDesk.constFind(s->uid);
        // Only a changed name or BPM is sent. A song the desk has at 120 BPM that the step puts
        // back to 118 is sent; one whose other values moved is not. A song that the step brings
        // back was not noted, so it is skipped.
        if (it != onDesk.constEnd() && (it->name != s->name || it->bpm != s->bpm))
            resend.push_back(s);
    };
    if (listMoves || !part) {
        for (const SongPtr &s : m_active->songs)
            check(s);
    } else {
        for (const SongPtr &s : part->songs)
            check(s);
        // The desk is sent them in library order.
        if (resend.size() > 1) {
            // The part may list songs in another order, so the library's list is walked and the
            // changed ones are picked from it. One song alone needs no ordering.
            QSet<const Song *> changed;
            for (const SongPtr &s : resend)
                changed.insert(s.get());
            resend.clear();
            for (const SongPtr &s : m_active->songs) {
                if (changed.contains(s.get()))
                    resend.push_back(s);
            }
        }
    }
    if (!resend.empty() && resendDeskFields)
        resendDeskFields(resend);
}

// --- Shows ------------------------------------------------------------------------------------------------------

ShowPtr LibraryStore::newShow(const QString &name, std::vector<SetlistEntryPtr> setlist)
{
    const QDateTime date = wholeSecond(m_clock.now());
    QSet<qint64> taken;
    QStringList names;
    for (const ShowPtr &show : m_active->shows) {
        // To the nearest whole second, as the identity is compared.
        taken.insert((show->createdAt.toMSecsSinceEpoch() + 500) / 1000);
        names.append(show->name);
    }
    QDateTime createdAt = date;
    // Shows are told apart by the second they were created, so a taken second moves on to the next
    // free one. With seconds 100 and 101 taken and the clock at 100, the new show gets 102. Its
    // date stays the current time.
    while (taken.contains(createdAt.toMSecsSinceEpoch() / 1000))
        createdAt = createdAt.addSecs(1);
    auto show = std::make_shared<Show>(Show::uniqueName(name, names), date, createdAt, QString(), std::move(setlist));
    m_active->shows.push_back(show);
    changed(m_active);
    return show;
}

ShowPtr LibraryStore::duplicateShow(const ShowPtr &show)
{
    std::vector<SetlistEntryPtr> entries;
    for (const SetlistEntryPtr &entry : show->setlist) {
        // The new entries point to the same songs but are objects of their own, so marks changed
        // in one show don't reach the other. Entries without a song are dropped.
        if (entry->song)
            entries.push_back(std::make_shared<SetlistEntry>(
                entry->song, SetlistMarks{.isCut = entry->isCut, .startsEncore = entry->startsEncore}));
    }
    // The name is passed unchanged, as newShow makes it unique among the active library's shows.
    return newShow(show->name, std::move(entries));
}

void LibraryStore::renameShow(const ShowPtr &show, const QString &name)
{
    const QString trimmed = name.trimmed();
    // A blank name leaves the show as it was and records nothing.
    if (trimmed.isEmpty())
        return;
    show->name = trimmed;
    changedShow(show);
}

void LibraryStore::deleteShows(const std::vector<ShowPtr> &shows)
{
    // Collected in a set first, so the list is walked once however many shows go. All of them
    // leave in one change and so form one undo step.
    const QSet<const Show *> going = [&] {
        QSet<const Show *> set;
        for (const ShowPtr &show : shows)
            set.insert(show.get());
        return set;
    }();
    std::erase_if(m_active->shows, [&](const ShowPtr &show) { return going.contains(show.get()); });
    changed(m_active);
}

int LibraryStore::addToShow(const ShowPtr &show, const std::vector<SongPtr> &songs)
{
    // Songs already in the show. Each one added joins the set too, so a song given twice is added
    // once.
    QSet<const Song *> noted;
    for (const SetlistEntryPtr &entry : show->setlist)
        noted.insert(entry->song.get());
    QSet<const Song *> ours;
    for (const SongPtr &s : m_active->songs)
        ours.insert(s.get());

    std::vector<SongPtr> kept;
    for (const SongPtr &s : songs) {
        // Null songs and songs of another library are skipped. For a show holding A, the list A,
        // B, B adds B once and the answer is 1.
        if (s && ours.contains(s.get()) && !noted.contains(s.get())) {
            noted.insert(s.get());
            kept.push_back(s);
        }
    }
    // With nothing to add there is no change report, so no empty undo step and no needless save.
    if (kept.empty())
        return 0;
    for (const SongPtr &s : kept)
        show->setlist.push_back(std::make_shared<SetlistEntry>(s));
    changedShow(show);
    return int(kept.size());
}

// --- Helpers ----------------------------------------------------------------------------------------------------

void LibraryStore::rememberActive()
{
    // The parent of the libraries folder is the support folder, where load reads this file.
    const QString file = QFileInfo(m_librariesDir).dir().filePath(activeFileName);
    (void)writeBySaving(file, m_active->libraryID.toUtf8()); // a failure only loses the choice at the next start
}

void LibraryStore::resetHistory()
{
    m_history.reset(*m_active);
}

bool LibraryStore::contains(const LibraryPtr &library) const
{
    return std::find(m_libraries.begin(), m_libraries.end(), library) != m_libraries.end();
}

bool LibraryStore::linkPaused() const
{
    // Without the hook the link counts as not paused.
    return m_console.paused && m_console.paused();
}

void LibraryStore::noteInfo(const QString &text) const
{
    // The console hooks are optional; with none set the text is dropped.
    if (m_console.noteInfo)
        m_console.noteInfo(text);
}

void LibraryStore::noteProblem(const QString &text) const
{
    if (m_console.noteProblem)
        m_console.noteProblem(text);
}
