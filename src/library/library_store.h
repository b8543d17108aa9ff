#pragma once

#include "base/clock.h"
#include "base/observable.h"
#include "library/desk_difference.h"
#include "library/desk_song.h"
#include "library/library_file.h"
#include "library/library_folder.h"
#include "library/library_save_copy.h"
#include "library/song_library.h"
#include "library/song_numbers.h"
#include "library/song_uid_draw.h"
#include "library/undo_history.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

class QFileInfo;

using LibraryPtr = std::shared_ptr<SongLibrary>;

// The library files of an application-support folder, read and decoded on a thread of its own from the moment
// this is made: the program makes it before it starts the window system, which takes as long as reading a few
// thousand songs. The store's load takes what was read here of every file that is still as it was then, and reads
// any other itself. The clock (for the times a file leaves out) must outlive it.
class LibraryPrefetch final {
public:
    LibraryPrefetch(QString supportFolder, Clock &clock, qint64 largestFile = largestLibraryFile);
    // Waits for the reading to end.
    ~LibraryPrefetch();
    Q_DISABLE_COPY_MOVE(LibraryPrefetch)

    // Waits for the reading to end; at once after the first time.
    void wait();

private:
    friend class LibraryStore;
    // Which file a path names and how it stood: the same file unchanged gives the same.
    struct FileState {
        quint64 device = 0;
        quint64 inode = 0;
        qint64 size = -1;
        qint64 modifiedNs = 0;
        qint64 statusChangedNs = 0;
        bool operator==(const FileState &) const = default;
    };
    [[nodiscard]] static std::optional<FileState> stateOf(const QString &path);
    struct File {
        QString path;
        FileState state;
        LibraryPtr library; // or, when it couldn't be read, why
        QString problem;
    };
    // Waits for the reading to end; then what was read of this file of the libraries folder, when it is still the
    // same file as it was, once.
    [[nodiscard]] std::optional<File> take(const QFileInfo &file);

    const QString m_supportFolder;
    const qint64 m_largestFile;
    std::vector<File> m_files; // written by the thread alone until it is joined
    std::thread m_thread;
};

// What a desk song list merged into the active library leaves for the steps after it.
struct ListTaken {
    std::vector<SongPtr> resendStarts; // songs whose unsent start goes to the desk again
    std::vector<SongPtr> resendFields; // songs whose unsent name or BPM goes to the desk again
    bool comparedAll = false;          // the list compared every differing field
    bool paused = false;               // it came while the desk link was paused
};

// The one owner of every library and of the choice of the active one. Every change of library data is reported
// here, as an undoable edit (changed), a change from the desk (changedByDesk), an archive change (archiveChanged)
// or, for the showfile base fields alone, a save request (saveSoon). The store then records the undo step,
// notifies its listeners, writes the library to its own file 500 ms after the last change and copies it into
// the library folder 1 s after that. It also holds what the desk said of its showfile and merges the desk's
// song lists.
class LibraryStore final : public Observable {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LibraryStore)

public:
    // What the store needs of the console link: its activity log, its paused switch and whether the desk's
    // address is usable (consoleHooksOf in sync/library_store_wiring.h makes them from the link).
    struct ConsoleHooks {
        std::function<void(const QString &)> noteInfo;
        std::function<void(const QString &)> noteProblem;
        std::function<bool()> paused;
        std::function<bool()> hasSender;
    };

    // How the desk sync stands, as far as the store's desk texts and links need it.
    struct DeskState {
        bool silent = false;             // the plugin has stopped answering
        bool showfileStored = false;     // the sync remembers the showfile the desk last reported
        bool pluginVersionKnown = false; // the sync remembers the plugin's version
        bool showMode = false;           // Show Mode is open
    };
    // What the store needs of the desk sync; attachDeskSync in sync/library_store_wiring.h installs them. Unset
    // hooks mean there is no desk sync.
    struct DeskHooks {
        // How the sync stands; none once it is gone.
        std::function<std::optional<DeskState>()> state;
        // Asks the desk for its song list after a showfile was linked, as the start of linking.
        std::function<void()> requestLinkingList;
        // Takes away what the wiring installed on the sync; run when the store goes or gets other hooks.
        std::function<void()> release;
    };

    // Reads every library from the application-support folder (and once the single "library.json" of older
    // versions), picks the active one and mirrors them all into the library folder.
    // A library file is read, and saved, only up to largestFile bytes (a test makes it small). What a prefetch of
    // the same folder and limit read is taken from it.
    [[nodiscard]] static std::unique_ptr<LibraryStore> load(const QString &supportFolder, Clock &clock,
                                                            ConsoleHooks console,
                                                            qint64 largestFile = largestLibraryFile,
                                                            LibraryPrefetch *prefetched = nullptr);

    // The active library is put at the front when it is not one of the libraries; an empty list gets
    // "My Library".
    LibraryStore(QString librariesDir, std::vector<LibraryPtr> libraries, LibraryPtr active,
                 std::optional<QString> folder, Clock &clock, ConsoleHooks console);
    // Releases its desk hooks, so the desk sync no longer calls it.
    ~LibraryStore() override;

    // Binds the store to the one desk sync; the hooks given before are released first.
    void setDeskHooks(DeskHooks hooks);
    // The showfile the desk sync now says the desk runs.
    void deskShowfileReported(const std::optional<QString> &showfileID);

    // --- Libraries -------------------------------------------------------------------------------------------

    [[nodiscard]] const std::vector<LibraryPtr> &libraries() const { return m_libraries; }
    [[nodiscard]] const LibraryPtr &active() const { return m_active; }
    // The clock the store keeps its time and timers by, for the screens over it.
    [[nodiscard]] Clock &clock() const { return m_clock; }
    [[nodiscard]] const QString &librariesDir() const { return m_librariesDir; }

    void select(const LibraryPtr &library);
    // The new library is appended and becomes active. Callers give a non-empty name.
    LibraryPtr create(const QString &name);
    // An empty name (after trimming) changes nothing.
    void rename(const LibraryPtr &library, const QString &name);
    // False when it is the last library. Its own file is kept as "<libraryID>.json.deleted".
    bool deleteLibrary(const LibraryPtr &library);
    void setDeskSetup(const LibraryPtr &library, const DeskSetup &setup);

    // Draws the IDs of songs made in the app: none that a song of any library here holds, as songs travel between
    // the libraries (a showfile linked to another one, a library file imported again). For the task at hand:
    // it reads the libraries' songs as they stand. Defined in library_store_uids.cpp.
    [[nodiscard]] SongUidDraw songUidDraw();
    // Where the draws take their randomness: the system's secure source, unless a test gives one that outlives
    // the store.
    void setSongUidSource(SongUidSource &source) { m_songUidSource = &source; }

    // --- Reporting changes -----------------------------------------------------------------------------------

    // An undoable edit of the library (the active one when none is given).
    void changed(const LibraryPtr &library = nullptr);
    // An undoable edit of the active library that changed these songs' values and nothing else: no song came or
    // went. The history, the screens and the save then look at these songs alone.
    void changedSongs(std::vector<SongPtr> songs);
    // The same for an edit of one show of the active library alone: its values or its setlist.
    void changedShow(const ShowPtr &show);
    // While listeners hear of a change made by changedSongs or changedShow: the only songs whose values it
    // changed (none for a show's edit). Otherwise none, as a change may have touched anything.
    [[nodiscard]] const std::vector<SongPtr> *onlySongsChanged() const
    {
        return m_notifyingPart ? &m_notifyingPart->songs : nullptr;
    }
    // The library (the active one when none is given) changed from the desk side: no undo step; the active
    // library's history starts afresh.
    void changedByDesk(const LibraryPtr &library = nullptr);
    // A change from the desk side to one show of the active library alone (a played time, an entry picked on the
    // night): as changedByDesk, the history taking in only that show rather than the whole library again.
    void showChangedByDesk(const ShowPtr &show);
    // Songs of the active library were archived or brought back: no undo effect.
    void archiveChanged();
    // Only (re)starts the library's save timer.
    void saveSoon(const LibraryPtr &library);

    // --- Saving ----------------------------------------------------------------------------------------------

    // Writes the library's own file now, then schedules its folder copy.
    void save(const LibraryPtr &library);
    // Waits for the saves still being written, then runs every pending save, and again every save that failed,
    // then every pending copy now (on exit).
    void savePending();
    // The libraries whose last save failed: their latest changes are in memory only.
    [[nodiscard]] std::vector<LibraryPtr> unsavedLibraries() const;

    // --- Library folder and backups --------------------------------------------------------------------------

    void setLibraryFolder(const std::optional<QString> &folder);
    // Copies every library into the library folder now; unchanged ones are not written.
    void copyAll();
    [[nodiscard]] const LibraryFolder *folder() const { return m_folder.get(); }
    // The first library-folder failure since the last success.
    [[nodiscard]] const std::optional<QString> &folderProblem() const { return m_folderProblem; }
    // A backup before the library's content is replaced: into the library folder's "Backups" when it can take
    // it, else into the application-support folder's. Answers whether one was written; when none was, the log
    // says so with backupProblem.
    bool backup(const LibraryPtr &library, const QString &reason);
    [[nodiscard]] static QString backupProblem(const QString &name, const QString &reason);

    // --- Import of a library file ----------------------------------------------------------------------------

    // None when a decoded library file may come in, else the sentence to show: its IDs go into desk commands
    // and file names, so each must be a plain ID, and no two songs may share one.
    [[nodiscard]] static std::optional<QString> importProblem(const SongLibrary &library);
    // What an import did: the library now in the store and active, or none and the sentence saying why not.
    struct Imported {
        LibraryPtr library;
        std::optional<QString> problem;
    };
    // Brings a decoded library in as the active one: as a copy with a new ID and no showfile links, in the place
    // of the library it replaces (only once a backup of that one is written), or at the end. Showfile links held
    // by other libraries are dropped and said in importNote. Nothing changes when it fails.
    [[nodiscard]] Imported importLibrary(LibraryPtr library, bool asCopy = false,
                                         const LibraryPtr &replacing = nullptr);

    // --- Undo ------------------------------------------------------------------------------------------------

    [[nodiscard]] bool canUndo() const;
    [[nodiscard]] bool canRedo() const;
    void undo();
    void redo();

    // --- Shows of the active library -------------------------------------------------------------------------

    ShowPtr newShow(const QString &name, std::vector<SetlistEntryPtr> setlist = {});
    ShowPtr duplicateShow(const ShowPtr &show);
    void renameShow(const ShowPtr &show, const QString &name);
    void deleteShows(const std::vector<ShowPtr> &shows);
    // Appends the given songs of the active library that are not yet in the setlist; answers how many.
    int addToShow(const ShowPtr &show, const std::vector<SongPtr> &songs);

    // --- The desk's song list --------------------------------------------------------------------------------

    // Merges the list into the library its showfile is linked to; with none yet, it waits for a link.
    void takeList(DeskSongList list);

    // The active library's open differences. Each library keeps its own: they come back when it is active again.
    [[nodiscard]] const std::vector<DeskDifference> &deskDifferences() const;
    void setDeskDifferences(std::vector<DeskDifference> differences);

    [[nodiscard]] const std::optional<QString> &deskShowfileID() const { return m_deskShowfileID; }
    // The latest list whose showfile no library is linked to yet.
    [[nodiscard]] const std::optional<DeskSongList> &waitingList() const { return m_waitingList; }
    [[nodiscard]] std::optional<QString> waitingShowfileID() const;
    [[nodiscard]] const QSet<QString> &declinedShowfileIDs() const { return m_declinedShowfileIDs; }
    [[nodiscard]] const std::optional<QString> &askingShowfileID() const { return m_askingShowfileID; }
    [[nodiscard]] bool pausedAtList() const { return m_pausedAtList; }
    [[nodiscard]] bool compareAll() const { return m_compareAll; }
    // Whether the next desk song list compares every differing field. It does at start, after a showfile is
    // linked or moved here, after the link resumed and after the desk was silent; a list of the active library
    // taken while the link is on settles it. False makes the next list compare the usual way.
    [[nodiscard]] bool comparesNext() const { return m_compareNext; }
    void setCompareNext(bool everyField) { m_compareNext = everyField; }
    [[nodiscard]] QStringList listedLibraries() const { return m_listedLibraries.keys(); }
    // When the last desk list of this run was merged into the library; none before one was.
    [[nodiscard]] std::optional<QDateTime> listedAt(const SongLibrary &library) const;

    // --- Desk links ------------------------------------------------------------------------------------------

    // The first library, in display order, linked to the showfile.
    [[nodiscard]] LibraryPtr owner(const QString &showfileID) const;
    // The library the desk's showfile belongs to (the given ID, else the one the desk last reported); with no
    // ID known, the active library while it has no links.
    [[nodiscard]] LibraryPtr deskLibrary(const std::optional<QString> &showfileID = std::nullopt) const;
    // None when changes can reach the active library's showfile, else the sentence that says why.
    [[nodiscard]] std::optional<QString> deskProblem(const std::optional<QString> &showfileID) const;
    // The same as a short lower-case phrase for inline text.
    [[nodiscard]] std::optional<QString> deskProblemShort(const std::optional<QString> &showfileID) const;
    // The first library with the same libraryID.
    [[nodiscard]] LibraryPtr existing(const SongLibrary &library) const;
    // Each showfile of the library that a library other than it and the one it replaces is linked to.
    [[nodiscard]] QMap<QString, LibraryPtr> showfilesLinkedElsewhere(const SongLibrary &library,
                                                                     const SongLibrary *replacing) const;
    void linkDesk(const LibraryPtr &library, bool hello = true);
    void newLibraryForDesk(const QString &name);
    [[nodiscard]] std::optional<QString> moveDeskProblem() const;
    bool moveDeskHere();
    [[nodiscard]] static QString moveDeskText(const QString &activeName, const QString &ownerName);

    // --- Set by others ---------------------------------------------------------------------------------------

    using Answer = std::function<void(bool)>;
    // Asked whether to link an unlinked showfile to the active library; answers later (true: link).
    std::function<void(const QString &showfileID, Answer answer)> onFirstLink;
    // After each list merged into the active library: the program runs AppControllers::afterDeskList here.
    std::function<void(const ListTaken &list)> afterList;
    // Gate of undo and redo; unset means allowed.
    std::function<bool()> undoAllowed;
    std::function<void()> afterUndo;
    // After undo or redo, with the desk songs whose name or BPM changed.
    std::function<void(const std::vector<SongPtr> &songs)> resendDeskFields;

    // What the last import did with showfile links.
    std::optional<QString> importNote;

private:
    // The library changed: the history records it or starts afresh, the listeners hear of it (of the part alone,
    // where one is named) and the library is saved whole.
    void changedLibrary(const LibraryPtr &library, bool record, const EditedPart *part = nullptr);
    void changedPart(const EditedPart &part);
    // Tells the listeners of a change that altered only the part's songs and shows, or anything when none.
    void notifyOf(const EditedPart *part);
    // Starts the library's save timer again; the save copies the part alone when only the part changed since.
    void scheduleSave(const LibraryPtr &library, const EditedPart *part = nullptr);
    // What the save timer runs: a copy of the library is encoded and written off the event loop, in the order
    // of the saves, and the outcome is taken in afterwards as save() takes it in at once.
    void saveOffThread(const LibraryPtr &library);
    struct Writing;
    void written(const std::shared_ptr<Writing> &writing);
    // Takes in the outcome of a save: the failed library is remembered for the exit, and its problem logged.
    void saved(const LibraryPtr &library, const std::optional<QString> &problem);
    void scheduleCopy(const LibraryPtr &library);
    // What the copy timer runs: the export form is made from the text the last save made and written into the
    // folder off the event loop, after that save; the outcome is taken in afterwards.
    void copyOffThread(const LibraryPtr &library);
    // Copies the library into the folder now, once every folder action off the loop is done.
    void copy(const LibraryPtr &library);
    struct Copying;
    void copied(const std::shared_ptr<Copying> &copying);
    // Waits for the folder actions off the loop and takes their outcomes in, so the folder is this thread's.
    void finishCopies();
    // The folder's export text of the library as it is now: from the text of its last save while no change came
    // since, else encoded.
    [[nodiscard]] FolderCopy folderCopyOf(const LibraryPtr &library) const;
    [[nodiscard]] QSet<QString> libraryIDs() const;
    // Takes in what a folder action did: its first failure since the last success is logged, and where the
    // copies it kept in Backups went.
    bool tookFolderResult(const FolderResult &result);
    // Runs a library-folder action, logging its first failure since the last success.
    bool toFolder(const std::function<std::optional<QString>()> &action);
    // The same for an action that may keep copies the folder held in Backups: the log says where each went.
    void toFolderKeeping(const std::function<FolderResult()> &action);
    // Where the library folder notes the copies this computer wrote into it.
    [[nodiscard]] OwnCopiesRecord ownFolderCopies() const;
    void rememberActive();
    void resetHistory();
    void moveHistory(bool back);
    [[nodiscard]] bool contains(const LibraryPtr &library) const;
    [[nodiscard]] bool linkPaused() const;
    void noteInfo(const QString &text) const;
    void noteProblem(const QString &text) const;

    void firstLinkAnswered(const QString &showfileID, bool link);
    void finishFirstLink(const QString &showfileID);
    void link(const QString &showfileID, const LibraryPtr &library, bool hello = true);
    bool noteSongNumbers(SongLibrary &library, const SongNumbers &numbers);
    // Moves a file that couldn't be read at start out of a save's way; the problem when it can't.
    [[nodiscard]] std::optional<QString> setAsideUnread(const QString &fileName);
    [[nodiscard]] std::optional<DeskState> deskState() const;
    [[nodiscard]] bool deskHasAnswered() const;

    QString m_librariesDir;
    ConsoleHooks m_console;
    Clock &m_clock;
    std::vector<LibraryPtr> m_libraries;
    LibraryPtr m_active;
    SongUidSource *m_songUidSource = &SongUidSource::system();

    std::optional<DeskSongList> m_waitingList;
    std::optional<QString> m_deskShowfileID;
    QSet<QString> m_declinedShowfileIDs;
    std::optional<QString> m_askingShowfileID;
    bool m_pausedAtList = false;
    bool m_compareAll = false;
    bool m_compareNext = true;
    std::map<QString, std::vector<DeskDifference>> m_deskDifferences; // by libraryID

    UndoHistory m_history;
    // The part the change being notified changed, when it named one: set while listeners hear of it.
    const EditedPart *m_pendingPart = nullptr;
    const EditedPart *m_notifyingPart = nullptr;
    std::map<QString, TimerHandle> m_saveTimers;
    std::map<QString, LibrarySaveCopy> m_saveCopies; // by libraryID
    // Libraries whose last save failed: the exit tries them again, as no later change will.
    QSet<QString> m_unsaved;
    // Saves being written off the event loop, oldest first.
    std::vector<std::shared_ptr<Writing>> m_writing;
    // Libraries whose save waits for the one being written from their copy.
    QSet<QString> m_savesAfterWriting;
    qint64 m_largestFile = largestLibraryFile;
    // Files of the libraries folder that couldn't be read at start: set aside before a save would replace one.
    QSet<QString> m_leftUnread;
    // The libraries a desk list was merged into in this run, with the time of the last one.
    QHash<QString, QDateTime> m_listedLibraries;
    // Shared with the folder actions off the loop, which run one at a time after the saves given before them.
    std::shared_ptr<LibraryFolder> m_folder;
    // The text the latest save of each library made, with the name it was made under, for its folder copy:
    // filled in by the save (off the loop: read there only, by the copy that comes after it).
    struct SavedText {
        QString name;
        QByteArray full;
        ExportCuts cuts; // what its export form leaves out
    };
    std::map<QString, std::shared_ptr<SavedText>> m_savedTexts; // by libraryID, while a library folder is set
    // Folder copies being made off the event loop, oldest first.
    std::vector<std::shared_ptr<Copying>> m_copying;
    std::optional<QString> m_folderProblem;
    std::map<QString, TimerHandle> m_copyTimers;
    DeskHooks m_desk;
};
