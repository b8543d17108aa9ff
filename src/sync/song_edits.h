#pragma once

#include "base/clock.h"
#include "base/observable.h"
#include "console/plugin_command.h"
#include "library/desk_difference.h"
#include "library/song.h"
#include "library/song_numbers.h"

#include <QHash>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

class ConsoleLink;
class DeskSync;
class LibraryStore;
class LibraryTransfer;
class SongLibrary;
class SongNameKeys;

// What the desk shows of the active library.
enum class DeskView {
    thisShowfile,  // a showfile linked to the active library, or none named while the library has no links
    notLinked,     // a showfile linked to no library, or none named while the library has links
    otherShowfile, // a showfile linked to another library
    noDesk,        // no plugin answers, or it never told its version
};

// The one controller through which every change of a song reaches the desk. For a song on the desk it sends the
// plugin's verb line to the active library's showfiles and, once the link has taken it, changes the song in place
// and reports it to the store; a song not on the desk is changed and reported with no command. When the desk
// cannot take an edit now, the new value stays in the app, marked as unsent, and goes out after a later song list.
class SongEdits final : public Observable {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SongEdits)

public:
    // Installs the store's after-list hook and its hook for undo and redo, and the desk sync's callbacks for
    // created songs, batches, copies and refusals; the destructor takes away what is still its own.
    SongEdits(DeskSync &deskSync, LibraryStore &store, QObject *parent = nullptr);
    ~SongEdits() override;

    // --- Gates -----------------------------------------------------------------------------------------------

    // The desk link is on, its address is usable and Show Mode is closed.
    [[nodiscard]] bool canEdit() const;
    // Why the desk cannot take a change now; none when it can.
    [[nodiscard]] std::optional<QString> deskProblem() const;
    // The same as a short phrase for inline reasons.
    [[nodiscard]] std::optional<QString> deskProblemShort() const;
    // For a new song: why it can only be made in the app now.
    [[nodiscard]] std::optional<QString> deskOutOfReach() const;
    [[nodiscard]] DeskView deskView() const;
    // The desk sync the gates read.
    [[nodiscard]] DeskSync &deskSync() const { return m_deskSync; }

    // The tempos an edit accepts.
    static constexpr int minBpm = 1;
    static constexpr int maxBpm = 400;

    [[nodiscard]] static bool onDesk(const Song &song);
    [[nodiscard]] static bool canSend(const Song &song);
    [[nodiscard]] static std::optional<QString> nameProblem(const QString &name);
    // Another song of the active library whose name has the same key, or a song asked of the desk (a new song
    // or a copy) that has not come back with a song list yet.
    [[nodiscard]] std::optional<QString> nameTaken(const QString &name, const Song *except = nullptr) const;
    // The verb line addressed to the active library's showfiles.
    [[nodiscard]] PluginCommand editCommand(const QString &verbLine) const;

    // --- Edits (a problem text for the caller's status line, none for success) -------------------------------

    [[nodiscard]] std::optional<QString> rename(const SongPtr &song, const QString &text);
    [[nodiscard]] std::optional<QString> setBpm(const SongPtr &song, const QString &text);
    void setClick(const SongPtr &song, bool value);
    void setNotes(const SongPtr &song, const QString &text);
    [[nodiscard]] std::optional<QString> setStartText(const SongPtr &song, const QString &text);
    // Stores the start and, for a song with a timecode on the desk (or when make is set), sends it.
    void planTimecode(const SongPtr &song, std::optional<double> start, bool make = false);
    // True when the link took the command.
    bool setTimecode(const QString &uid, std::optional<int> durationSeconds, double start, bool make = false);

    // The active library's songs on the desk with a timecode there and a start, in library order.
    [[nodiscard]] std::vector<SongPtr> timecodesOnDesk() const;
    // Sends every timecode on the desk again at the library's frame rate; answers how many the link took.
    int sendFrameRate();

    [[nodiscard]] std::optional<QString> deleteSongs(const std::vector<SongPtr> &songs, bool fromApp);
    bool deleteFromDesk(const QStringList &uids);
    [[nodiscard]] std::optional<QString> setArchived(const std::vector<SongPtr> &songs, bool archived);

    // --- New songs (defined in song_edits_create.cpp) ------------------------------------------------------------

    // The song form's new song: made on the desk ("create"), or in the app only. The song comes from the desk
    // with its next song list; the details the list does not carry wait until then.
    [[nodiscard]] std::optional<QString> createSong(int bpm, std::optional<int> durationSeconds,
                                                    const QString &musicalKey, bool makeTimecode, const QString &name,
                                                    const QString &notes, std::optional<int> songNumber, bool toDesk,
                                                    std::optional<double> timecodeStart);
    // The song form for an existing song; make asks for a timecode on the desk.
    [[nodiscard]] std::optional<QString> saveForm(const SongPtr &song, int bpm, std::optional<int> durationSeconds,
                                                  const QString &musicalKey, bool make, const QString &name,
                                                  const QString &notes, std::optional<double> timecodeStart);
    // Makes one song that is not on the desk there, under its own uid ("recreate").
    [[nodiscard]] std::optional<QString> sendToDesk(const SongPtr &song, bool withTimecode);
    // Sends several songs: in one batch when the plugin can take one, else one by one. The progress shows in
    // sendProgress and the outcome in latestMessage; does nothing while a send runs.
    void sendAll(const std::vector<SongPtr> &songs, bool withTimecode);

    // The tail of "create" and "recreate": the song number and, with a timecode, its start, length and rate.
    [[nodiscard]] static QString numberAndTimecode(int fps, std::optional<int> durationSeconds,
                                                   std::optional<int> songNumber, std::optional<double> timecodeStart,
                                                   bool withTimecode);
    // One line of a batch: eight fields joined by a TAB.
    [[nodiscard]] static QString batchLine(int bpm, int fps, std::optional<int> durationSeconds, bool withTimecode,
                                           const QString &name, std::optional<int> songNumber,
                                           std::optional<double> timecodeStart, const QString &uid);
    [[nodiscard]] static QString sendAllSummary(int sent, const QStringList &notSent, int total, int failed = 0,
                                                const std::optional<QString> &stopped = std::nullopt);

    // --- Copies (defined in song_edits_copy.cpp) --------------------------------------------------------------

    // Why the copy cannot be made on the desk (a short phrase), or none.
    [[nodiscard]] std::optional<QString> duplicateOnDeskProblem(const Song &song);
    // Copies the song: asks the desk when it can make the copy, else makes it in the app only.
    [[nodiscard]] std::optional<QString> duplicate(const SongPtr &song);
    // The name with " copy" (and a number when needed) that no song and no waiting copy has.
    [[nodiscard]] QString copyName(const QString &name);
    // The lowest song number of the layout that no song and no waiting copy has.
    [[nodiscard]] std::optional<int> suggestedSongNumber();
    [[nodiscard]] PluginCommand duplicateCommand(const QString &copyName, const QString &newUid, int number,
                                                 const QString &sourceUid) const;

    // --- Song numbers and the desk plugin (defined in song_edits_numbers.cpp) ----------------------------------

    // Why the showfile's song numbers cannot be chosen now, or none.
    [[nodiscard]] std::optional<QString> songNumbersProblem() const;
    // Sends the layout to the desk; true when the link took it. The library's own numbers follow the desk's next
    // song list.
    bool setSongNumbers(const SongNumbers &numbers);
    // Why the desk plugin cannot be updated now, or none.
    [[nodiscard]] std::optional<QString> pluginUpdateProblem() const;
    // Offers the plugin that the application carries to the desk, and watches for the restarted plugin; the
    // states show in the desk sync's pluginUpdate.
    void updateDeskPlugin();

    // --- Unsent values ---------------------------------------------------------------------------------------

    // The first step after every desk song list merged into the active library (AppControllers::afterDeskList).
    void afterList(const std::vector<SongPtr> &resendStarts, const std::vector<SongPtr> &resendFields);
    void sendUnsentEdits(const std::vector<SongPtr> &songs);
    void sendUnsentStarts(const std::vector<SongPtr> &songs);
    // Settles a song field difference: takeDesk keeps the desk's value, else the app's goes to the desk again.
    void settle(const DeskDifference &difference, bool takeDesk);

    // --- What the screens watch (each setter notifies when the value changes) --------------------------------

    // The uid of the last copy made, once it is in the library; each new one is handed to onCopyMade.
    [[nodiscard]] const std::optional<QString> &copyMade() const { return m_copyMade; }
    void setCopyMade(const std::optional<QString> &uid);
    // (done, total) while a send of several songs runs.
    [[nodiscard]] const std::optional<std::pair<int, int>> &sendProgress() const { return m_sendProgress; }
    void setSendProgress(const std::optional<std::pair<int, int>> &progress);
    // The summary of the last send of several songs; each change is handed to onLatestMessage.
    [[nodiscard]] const std::optional<QString> &latestMessage() const { return m_latestMessage; }
    // The library that was active when it was said: the summary is about that library's songs.
    [[nodiscard]] const QString &latestMessageLibraryID() const { return m_latestMessageLibraryID; }
    void setLatestMessage(const std::optional<QString> &text);

    // Set by the Song Library, which selects the copy and shows the message, with the library it is about, until
    // it says something else.
    std::function<void(const QString &uid)> onCopyMade;
    std::function<void(const std::optional<QString> &text, const QString &libraryID)> onLatestMessage;

private:
    // What waits for a new song or a copy to appear in the library, to be written onto it.
    struct SongDetails {
        std::optional<QString> typedName; // only when its desk-safe form differs
        QString musicalKey;
        std::optional<int> durationSeconds;
        QString notes;
        std::optional<double> timecodeStart;
        std::optional<bool> click;

        void applyTo(Song &song) const;
    };
    // One copy asked of the desk, until it confirms, refuses or the wait is over.
    struct WaitingCopy {
        QString uid;
        int songNumber = 0;
        QString name;
        QString nameKey;
        qint64 askedAtMs = 0; // monotonic
        SongDetails details;
    };
    // The batch that runs while the desk makes its songs.
    struct Batch {
        QStringList notSent;
        int chosen = 0;
        int sent = 0;         // the songs in the batch's transfer
        bool fetched = false; // the desk has fetched the transfer: its answers are this batch's
        int done = 0;         // the highest count of made songs the desk reported
    };
    // A one-by-one send, stepping every 700 ms.
    struct OneByOne {
        std::vector<SongPtr> songs;
        std::size_t index = 0;
        int sent = 0;
        QStringList notSent;
        bool withTimecode = false;
    };

    void installDeskCallbacks();
    void removeDeskCallbacks();

    // The desk made a song: the details stored under its desk name now wait under its uid.
    void songCreated(const QString &uid, const QString &deskName);
    // The details wait under the uid until that song appears; a second set for one uid replaces the first.
    void keepDetailsFor(const QString &uid, SongDetails details);
    // Writes the waiting details onto the songs that have appeared, and selects copies that have.
    void applyCreatedDetails();
    // The same name check against keys worked out once for a whole send.
    [[nodiscard]] std::optional<QString> nameTaken(const SongNameKeys &keys, const QString &name,
                                                   const Song *except) const;
    // A new song or a copy asked of the desk, not yet back, whose name has the key.
    [[nodiscard]] std::optional<QString> waitingNameTaken(const QString &key) const;
    // Forgets the new songs asked of the desk that a song list has brought back (a library song now has the
    // name) or that have waited too long.
    void pruneCreating();
    [[nodiscard]] std::optional<QString> notSentReason(const Song &song, const SongNameKeys &keys) const;
    [[nodiscard]] std::optional<QString> sendToDesk(const SongPtr &song, bool withTimecode, const SongNameKeys &keys);
    [[nodiscard]] std::optional<QString> sendingStopped() const;
    void sendOneByOne(const std::vector<SongPtr> &songs, bool withTimecode);
    void stepOneByOne();
    void sendInOneGo(const std::vector<SongPtr> &songs, bool withTimecode);
    void batchProgress(int done, int total);
    // "/bw/made": taken only once the desk fetched this batch, so a late answer to an earlier batch ends nothing.
    void batchMade(int made, int failed);
    void checkBatch();
    void finishBatch(int failed, int made, const std::optional<QString> &stopped = std::nullopt);
    // A quiet song list, after the desk has made songs at the app's asking.
    void askForTheNewSongs();

    // How long a new song or a copy asked of the desk is waited for.
    static constexpr qint64 deskWaitMs = 30'000;
    // Prunes the copies asked too long ago, for good, and answers the rest.
    const std::vector<WaitingCopy> &copiesWaiting();
    void duplicated(const QString &uid);
    void duplicateRefused(const QString &text);

    [[nodiscard]] ConsoleLink &link() const;
    [[nodiscard]] SongLibrary &library() const;
    [[nodiscard]] std::optional<QString> deskShowfileID() const;
    [[nodiscard]] std::optional<QString> pluginVersion() const;
    bool send(const QString &verbLine);
    // Sends the uids in runs of 15 as "<verb>,<uid>,…"; stops at the first run the link does not take.
    bool sendInRuns(const QString &verb, const QStringList &uids);

    [[nodiscard]] std::optional<QString> editOnDesk(const SongPtr &song, const QString &name, int bpm);
    // The desk last showed deskName and deskBPM: the song's new values are unsent where they differ.
    static void markWaiting(Song &song, const QString &deskName, int deskBPM);
    void remove(const std::vector<SongPtr> &songs);
    // After undo or redo: the restored names and BPMs of songs on the desk go to it again, or wait as unsent.
    void sendDeskFields(const std::vector<SongPtr> &songs);
    [[nodiscard]] QString editLine(const Song &song) const;

    DeskSync &m_deskSync;
    LibraryStore &m_store;
    QPointer<LibraryStore> m_storeAlive;

    // When the last timecode command for a song went out (monotonic ms): a start is sent again after a song list
    // at most once a minute. Never cleared during the run.
    QHash<QString, qint64> m_startSentAt;

    // Details by desk-safe name from "create" until the desk names the uid, then by uid (in the order they came)
    // until the song appears. Never dropped otherwise: a song the desk never makes leaves them for the run.
    QHash<QString, SongDetails> m_detailsByDeskName;
    std::vector<std::pair<QString, SongDetails>> m_detailsByUid;
    std::vector<WaitingCopy> m_copies; // oldest first
    // New songs asked of the desk ("create"), oldest first: their names count as taken until the song comes back
    // with a song list or the wait for it is over.
    struct WaitingName {
        QString name;
        QString key;
        qint64 askedAtMs = 0; // monotonic
    };
    std::vector<WaitingName> m_creating;
    QStringList m_toSelect; // confirmed copies to select once they appear
    quint64 m_refusalKey = 0;
    QPointer<DeskSync> m_deskSyncAlive;

    std::optional<Batch> m_batch;
    std::optional<qint64> m_lastProgressMs; // monotonic
    TimerHandle m_batchWatch;
    std::unique_ptr<LibraryTransfer> m_batchTransfer;
    std::optional<OneByOne> m_oneByOne;
    TimerHandle m_stepTimer;

    std::optional<QString> m_copyMade;
    std::optional<std::pair<int, int>> m_sendProgress;
    std::optional<QString> m_latestMessage;
    QString m_latestMessageLibraryID;
};
