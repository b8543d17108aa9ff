#pragma once

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class Clock;
class SongLibrary;

// The file-name form of a library's name: characters file names cannot hold become "-", blanks at both ends and
// dots and blanks at the end go; an empty result is "Library". The result is then fitted (fittedFileName).
[[nodiscard]] QString safeFileName(const QString &name);

// The part of a file name made from a name, fitted to every system the app runs on: a name too long for a file
// name (longer than fileNameBytes in UTF-8) is cut and ends in "~" and a check code of the whole name, so two long
// names stay two file names; a name that Windows keeps for a device ("Con", "Aux", "Nul", "COM1"…, also before
// a dot) gets a "-" after it.
[[nodiscard]] QString fittedFileName(const QString &name);
inline constexpr qsizetype fileNameBytes = 120;

// A copy of a library that the folder held and that went into Backups before it was replaced or removed.
struct KeptCopy {
    QString name; // the name the copy itself gives its library
    QString backup;
};

// What a library-folder action did: written tells whether a file was written; problem is the file-system error
// when it failed.
struct FolderResult {
    bool written = false;
    std::optional<QString> problem;
    // The backups that now hold copies the folder had and that this computer's copies replaced or removed.
    std::vector<KeptCopy> kept;
};

// A library as the folder takes it: its ID, its name and its export form (LibraryFile::encode with forExport),
// stamped with the time of the copy.
struct FolderCopy {
    QString libraryID;
    QString name;
    QByteArray text;
};

// A file of this computer's own where it notes what it wrote into the folder, so a later run tells an older copy
// of its own (left by a crash between two saves) from another computer's.
struct OwnCopiesRecord {
    QString file;
    // Whether an ID is one of this computer's libraries; the record keeps no other. Unset: it keeps every ID.
    std::function<bool(const QString &libraryID)> isLibrary;
};
// A record larger than this is no record of this computer's libraries (a few thousand bytes each): it is read
// as none, which costs at most one backup too many.
inline constexpr qint64 largestOwnCopiesRecord = 16LL * 1024 * 1024;

// The library folder the user chose: every library as an export file named after it, kept up to date. A file
// there is only ever replaced or deleted when it holds the library's own ID, so another library's or another
// program's file of the same name is never touched.
class LibraryFolder final {
public:
    LibraryFolder(QString dir, const Clock &clock, std::optional<OwnCopiesRecord> ownCopies = std::nullopt);

    [[nodiscard]] const QString &dir() const { return m_dir; }
    // The folder "Backups" inside the library folder.
    [[nodiscard]] QString backups() const;

    // Writes the library's export form unless the file there already holds the same library.
    [[nodiscard]] FolderResult write(const SongLibrary &library);
    // The same of a library's export text made elsewhere. Every action of a folder runs on one thread at a time;
    // this one may run away from the event loop, as it touches nothing of the store's.
    [[nodiscard]] FolderResult write(const FolderCopy &copy);
    // The libraries that are this computer's now, for the record of its own copies (when the record was given no
    // isLibrary); set before an action away from the event loop, which must not ask the store.
    void setLibraries(QSet<QString> libraryIDs) { m_libraryIDs = std::move(libraryIDs); }
    // The memory of the copy written before the last, for the next copy's bytes (LibraryFile::exportFormOf).
    [[nodiscard]] QByteArray takeRoom() { return std::exchange(m_room, {}); }
    // Queues the removal of the library's file and removes it at once when the folder is there; a removal that
    // cannot be done now is tried again at the next write or removal.
    [[nodiscard]] FolderResult remove(const SongLibrary &library);

    // The text under "libraryID" when the file reads as a JSON object holding a text there; none otherwise.
    [[nodiscard]] static std::optional<QString> idIn(const QString &path);
    // The same of a file's bytes.
    [[nodiscard]] static std::optional<QString> idOf(const QByteArray &bytes);

private:
    // How a file stood when this run last wrote or read it: the same file unchanged stands the same.
    struct FileState {
        quint64 device = 0;
        quint64 inode = 0;
        qint64 size = -1;
        qint64 modifiedNs = 0;
        qint64 statusChangedNs = 0;
        bool operator==(const FileState &) const = default;
    };
    [[nodiscard]] static std::optional<FileState> stateOf(const QString &path);
    // The file written (or found equal) for a library in this run, and what it held then.
    struct Written {
        QString path;
        QByteArray text;
        std::optional<FileState> state; // right after it was written or read
    };
    struct Leaving {
        QString libraryID;
        QString name;
        std::optional<Written> written;
        // The library as it was deleted: a copy in the folder that still equals it is its own.
        std::shared_ptr<const SongLibrary> library;
        // Its export form, made at the first need.
        std::shared_ptr<std::optional<QByteArray>> text = std::make_shared<std::optional<QByteArray>>();
    };
    // The export form of a deleted library, to tell its own copies by.
    [[nodiscard]] const QByteArray &textOf(const Leaving &record) const;
    // A file of the folder as read: its path and, when it exists, its bytes.
    struct Target {
        QString path;
        std::optional<QByteArray> present;
    };

    [[nodiscard]] bool exists() const;
    [[nodiscard]] std::optional<QString> folderMissing() const;
    [[nodiscard]] QString file(const QString &baseName) const;
    [[nodiscard]] static QString numbered(const QString &safeName, int n);
    // The first numbered name that is free or holds this library, with what it holds; none when all 999 belong to
    // others. The file this run wrote last is read only when it no longer stands as it was written.
    [[nodiscard]] std::optional<Target> target(const FolderCopy &copy, const Written *previous) const;
    [[nodiscard]] std::optional<QString> find(const Leaving &record) const;
    // Whether the text of a file holds the same as ours, an export form, but for its stamp.
    [[nodiscard]] static bool same(const QByteArray &ours, const QByteArray &text);
    // Deletes the file when it still holds the library's ID, unless it is the kept file; a copy that this run
    // did not write goes into Backups first (ownOrKept). Answers the problem.
    [[nodiscard]] std::optional<QString> removeIfOwn(const QString &path, const FolderCopy &copy,
                                                     const QByteArray *written, const QString &reason,
                                                     std::vector<KeptCopy> &backedUp,
                                                     const std::optional<QString> &keep = std::nullopt) const;
    void removeLeaving(std::vector<KeptCopy> &backedUp);
    // Removes the copies of the library that earlier runs left under other names (a rename the run did not live
    // to clean up), once per library and run; the kept file stays.
    // text is what the kept file now holds.
    void removeOlderCopies(const FolderCopy &copy, const QString &kept, const QByteArray &text,
                           std::vector<KeptCopy> &backedUp);
    // A file of the library that this run did not write (written: what it wrote there, if anything) and that
    // differs from the library may hold edits made on another computer: it goes into Backups (noted in backedUp)
    // before it is replaced, renamed away or deleted. False when that backup couldn't be written; the file must
    // then stay.
    [[nodiscard]] bool ownOrKept(const FolderCopy &copy, const QByteArray &present, const QByteArray *written,
                                 const QString &reason, std::vector<KeptCopy> &backedUp) const;
    [[nodiscard]] std::optional<QString> backupProblem() const;
    // Whether this computer wrote these bytes as one of the library's latest copies, in this run or an earlier one.
    [[nodiscard]] bool isOwnCopy(const QString &libraryID, const QByteArray &bytes) const;
    void noteOwnCopy(const QString &libraryID, const QByteArray &bytes);
    void readOwnCopies() const;
    [[nodiscard]] bool keepsCodesOf(const QString &libraryID) const;

    QString m_dir;
    const Clock &m_clock;
    QMap<QString, Written> m_written; // libraryID → the file written or found equal this run
    std::vector<Leaving> m_leaving;
    // The library IDs the folder's files held at the first write of this run, and the files that held each.
    std::optional<QMap<QString, QStringList>> m_found;
    std::optional<OwnCopiesRecord> m_ownCopiesRecord;
    // libraryID → check codes of the latest copies this computer wrote, newest first; read at first use.
    mutable std::optional<QHash<QString, QStringList>> m_ownCopies;
    // The record read held IDs it no longer keeps: the next note writes it without them.
    mutable bool m_ownCopiesStale = false;
    std::optional<QSet<QString>> m_libraryIDs;
    QByteArray m_room;
};
