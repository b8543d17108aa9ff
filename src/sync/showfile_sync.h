#pragma once

#include "base/clock.h"
#include "base/observable.h"
#include "desk/transfer_failure.h"
#include "sync/showfile_merge.h"

#include <QMetaObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class DeskSync;
class LibraryStore;
class LibraryTransfer;
class RetryOnce;
class Song;
class SongEdits;
class SongLibrary;
struct ListTaken;
struct ShowfileLibraryReply;

using SongPtr = std::shared_ptr<Song>;

// Keeps the copy of the library inside the desk's showfile in step with the app's. After each desk song list it
// compares the showfile copy's revision with the one the library last agreed on: a new revision is read and
// merged, leaving what the user must decide as open differences; an agreed revision gets the app's changes saved
// into the showfile, which the desk confirms with the new revision. The copy both sides hold is kept in the
// library as its base. It notifies after a merge and after each settled difference.
class ShowfileSync final : public Observable {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ShowfileSync)

public:
    static constexpr int transferTimeoutMs = 10'000;
    static constexpr int saveDelayMs = 500;
    static constexpr int confirmTimeoutMs = 15'000;

    // Takes the desk sync's library-saved and library-stale slots, and listens to the store and the desk sync;
    // dispose() (or the destructor) gives all of them back.
    ShowfileSync(DeskSync &deskSync, LibraryStore &store, SongEdits &songEdits, QObject *parent = nullptr);
    ~ShowfileSync() override;

    // Ends its timers, its retry and any transfer, gives back what it installed and notifies no more.
    void dispose();

    [[nodiscard]] SongEdits &songEdits() const { return m_songEdits; }

    // The open differences between the app and the showfile's copy.
    [[nodiscard]] const std::vector<ShowfileDifference> &differences() const { return m_differences; }
    // A read or a save transfer is open.
    [[nodiscard]] bool isBusy() const { return m_busy; }
    // The next read makes every differing field of a song a conflict, after a list that compared them all.
    [[nodiscard]] bool reviewsAll() const { return m_reviewAll; }
    // Why the last read of the showfile's copy gave nothing, and what happens next; none once a read came.
    [[nodiscard]] const std::optional<QString> &readProblem() const { return m_readProblem; }

    // The library the showfile's copy belongs to now: the desk's library when it is the active one, the plugin
    // answers and the desk named its showfile.
    [[nodiscard]] std::shared_ptr<SongLibrary> library() const;
    // The revision the library agreed on with the desk's current showfile; empty when none.
    [[nodiscard]] QString knownRevision(const SongLibrary &library) const;

    // The last step after each desk song list merged into the active library (AppControllers::afterDeskList); a
    // disposed sync does nothing.
    void afterList(const ListTaken &list);
    // A revision the library has not agreed on is read; the agreed one has the app's changes saved.
    void noteRevision(const std::optional<QString> &revision);

    // Reads the showfile's copy over a transfer and takes it. nowMs is a monotonic reading (the clock's when none).
    void read(std::optional<qint64> nowMs = std::nullopt);
    void take(const ShowfileLibraryReply &reply, const std::shared_ptr<SongLibrary> &library);

    // Saves the app's copy into the showfile 500 ms after the last call, when it changed.
    void scheduleSave();
    // True when a save was started.
    bool saveIfChanged(std::optional<qint64> nowMs = std::nullopt);

    // Ten characters from a secure random source, drawn from "ABCDEFGHJKLMNPQRSTUVWXYZ23456789".
    [[nodiscard]] static QString newRevision();

    // The desk's answers to a save: "/bw/lib/saved" and "/bw/lib/stale".
    void librarySaved(const QString &revision);
    void libraryStale(const QString &revision);

    // The user's choice for one open difference; takeShowfile picks the showfile's side.
    void settle(const ShowfileDifference &difference, bool takeShowfile);

private:
    // A copy of the library with the revision it has, or is to have, in the showfile.
    struct Copy {
        QString revision;
        QString text;
    };

    [[nodiscard]] QString deskShowfileID() const;
    [[nodiscard]] qint64 monotonicNow() const;
    [[nodiscard]] RetryOnce &retry();
    [[nodiscard]] bool mayTalk(qint64 nowMs) const;
    [[nodiscard]] std::optional<ShowfileLibrary> base(const SongLibrary &library) const;
    void agree(SongLibrary &library, const QString &revision, const QString &text);
    void readFinished(const QString &key, const std::shared_ptr<SongLibrary> &library,
                      const std::optional<QByteArray> &bytes, const std::optional<TransferFailure> &failure);
    void save(const QString &text, const QString &baseRevision);
    void saveFinished(const Copy &pending, const QString &key, bool collected);
    void confirmTimedOut(const QString &revision, const QString &key);
    void showModeClosed();
    void noteInfo(const QString &text) const;
    void noteProblem(const QString &text) const;
    void notify();

    DeskSync &m_deskSync;
    LibraryStore &m_store;
    SongEdits &m_songEdits;
    // What was installed is given back only to collaborators still alive.
    QPointer<DeskSync> m_deskSyncAlive;
    QMetaObject::Connection m_storeListener;
    QMetaObject::Connection m_deskSyncListener;
    bool m_disposed = false;

    std::vector<ShowfileDifference> m_differences;
    std::optional<Copy> m_waiting; // the showfile copy to agree on once every difference is settled
    bool m_busy = false;
    bool m_reviewAll = false;
    std::unique_ptr<LibraryTransfer> m_transfer; // the open read or save
    std::optional<QString> m_readProblem;
    std::optional<Copy> m_pendingSave; // collected or being collected, not yet confirmed
    TimerHandle m_saveTimer;
    TimerHandle m_confirmTimer;
    bool m_showModeWasOpen = false;
    std::unique_ptr<RetryOnce> m_retry; // made on first use
};
