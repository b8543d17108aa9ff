#pragma once

#include "base/observable.h"
#include "desk/plugin_command.h"
#include "library/desk_difference.h"
#include "library/song.h"

#include <QHash>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

class ConsoleLink;
class DeskSync;
class LibraryStore;
class SongLibrary;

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
    // Installs the store's after-list hook and its hook for undo and redo; the destructor takes away what is
    // still its own.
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

    [[nodiscard]] static bool onDesk(const Song &song);
    [[nodiscard]] static bool canSend(const Song &song);
    [[nodiscard]] static std::optional<QString> nameProblem(const QString &name);
    // Another song of the active library whose name has the same key.
    [[nodiscard]] std::optional<QString> nameTaken(const QString &name, const Song *except = nullptr) const;
    // The verb line addressed to the active library's showfiles.
    [[nodiscard]] PluginCommand editCommand(const QString &verbLine) const;

    // --- Edits (a problem text for the caller's status line, none for success) -------------------------------

    std::optional<QString> rename(const SongPtr &song, const QString &text);
    std::optional<QString> setBpm(const SongPtr &song, const QString &text);
    void setClick(const SongPtr &song, bool value);
    void setNotes(const SongPtr &song, const QString &text);
    std::optional<QString> setStartText(const SongPtr &song, const QString &text);
    // Stores the start and, for a song with a timecode on the desk (or when make is set), sends it.
    void planTimecode(const SongPtr &song, std::optional<double> start, bool make = false);
    // True when the link took the command.
    bool setTimecode(const QString &uid, std::optional<int> durationSeconds, double start, bool make = false);

    // The active library's songs on the desk with a timecode there and a start, in library order.
    [[nodiscard]] std::vector<SongPtr> timecodesOnDesk() const;
    // Sends every timecode on the desk again at the library's frame rate; answers how many the link took.
    int sendFrameRate();

    std::optional<QString> deleteSongs(const std::vector<SongPtr> &songs, bool fromApp);
    bool deleteFromDesk(const QStringList &uids);
    std::optional<QString> setArchived(const std::vector<SongPtr> &songs, bool archived);

    // --- Unsent values ---------------------------------------------------------------------------------------

    // Run by the store after every desk song list merged into the active library.
    void afterList(const std::vector<SongPtr> &resendStarts, const std::vector<SongPtr> &resendFields);
    void sendUnsentEdits(const std::vector<SongPtr> &songs);
    void sendUnsentStarts(const std::vector<SongPtr> &songs);
    // Settles a song field difference: takeDesk keeps the desk's value, else the app's goes to the desk again.
    void settle(const DeskDifference &difference, bool takeDesk);

    // --- What the screens watch (each setter notifies when the value changes) --------------------------------

    // The uid of the copy just made; the Song Library selects it and sets this back to none.
    [[nodiscard]] const std::optional<QString> &copyMade() const { return m_copyMade; }
    void setCopyMade(const std::optional<QString> &uid);
    // (done, total) while a send of several songs runs.
    [[nodiscard]] const std::optional<std::pair<int, int>> &sendProgress() const { return m_sendProgress; }
    void setSendProgress(const std::optional<std::pair<int, int>> &progress);
    // The summary of the last send of several songs, until the Song Library says something else.
    [[nodiscard]] const std::optional<QString> &latestMessage() const { return m_latestMessage; }
    void setLatestMessage(const std::optional<QString> &text);

private:
    // The store's hooks hold these, so the destructor can tell whether a hook is still its own, and a hook that
    // another controller wrapped does nothing once the song edits are gone.
    struct AfterListHook {
        QPointer<SongEdits> edits;
        void operator()(const std::vector<SongPtr> &resendStarts, const std::vector<SongPtr> &resendFields) const;
    };
    struct ResendHook {
        QPointer<SongEdits> edits;
        void operator()(const std::vector<SongPtr> &songs) const;
    };

    [[nodiscard]] ConsoleLink &link() const;
    [[nodiscard]] SongLibrary &library() const;
    [[nodiscard]] std::optional<QString> deskShowfileID() const;
    [[nodiscard]] std::optional<QString> pluginVersion() const;
    bool send(const QString &verbLine);
    // Sends the uids in runs of 15 as "<verb>,<uid>,…"; stops at the first run the link does not take.
    bool sendInRuns(const QString &verb, const QStringList &uids);

    std::optional<QString> editOnDesk(const SongPtr &song, const QString &name, int bpm);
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

    std::optional<QString> m_copyMade;
    std::optional<std::pair<int, int>> m_sendProgress;
    std::optional<QString> m_latestMessage;
};
