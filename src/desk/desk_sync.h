#pragma once

#include "base/clock.h"
#include "base/observable.h"
#include "console/plugin_command.h"
#include "desk/plugin_update.h"
#include "library/desk_song.h"
#include "library/song_numbers.h"
#include "osc/osc_message.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

class ConsoleLink;

// How the desk's song list is asked for.
struct ListRequest {
    bool hello = false; // say hello first (addressed to the active library's showfiles), when allowed
    bool quiet = false; // a background poll: no new sync generation, and the list's replies go unlogged
};

// The application's one endpoint of the desk plugin protocol: builds the plugin's command lines, asks the desk
// for its song list and watches for the answer, collects the list and hands a complete one on, routes every
// other plugin reply to the one controller that waits for it, and keeps what the desk last reported.
//
// Every callback slot below is set by one owner, which clears it again when it is disposed; an unset slot is
// simply not called. The slots run synchronously inside handle(), before the listeners are notified.
class DeskSync final : public Observable {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DeskSync)

public:
    // Installs handle() as the link's desk-message callback; the destructor removes it again.
    explicit DeskSync(ConsoleLink &link, QObject *parent = nullptr);
    ~DeskSync() override;

    // --- Command lines ---------------------------------------------------------------------------------------

    // Plugin "Bandwing" "<arguments>": the verb and its arguments joined by commas. Refused when the arguments
    // hold a double quote.
    [[nodiscard]] static PluginCommand pluginCommand(const QString &arguments);
    // The same, addressed to the given showfiles: "@<id>|<id>,<verb and arguments>" ("@," with no IDs).
    [[nodiscard]] static PluginCommand editCommandFor(const QStringList &showfileIDs, const QString &verbAndArguments);
    // "start,<uid>": fires the song on the desk, and carries it for the answer the fire waits for. The one maker of
    // a firing command.
    [[nodiscard]] static FiringCommand startCommand(const QString &uid);

    // --- The song list ---------------------------------------------------------------------------------------

    // Asks the desk for its song list; true when the link took the request.
    bool requestList(ListRequest request = {});
    // Asks again quietly when the last list or request is older than age; true when a request went out. While
    // the plugin is silent (for its first ten minutes) the age is at most 25 s.
    bool checkIfStale(std::chrono::milliseconds age);
    // checkIfStale, but with 3 s while the plugin is not answering.
    bool checkOnReturn(std::chrono::milliseconds age);

    // --- Replies ---------------------------------------------------------------------------------------------

    // One message from the desk's host; time is when it arrived (now when not given).
    void handle(const OscMessage &message, const std::optional<QDateTime> &time = std::nullopt);

    // A song from the seven arguments of a "/bw/song" reply; none when its ID or name is not text, or its ID
    // is not one the application can use.
    [[nodiscard]] static std::optional<DeskSong> deskSong(const QList<OscArg> &args);
    // The part of an OSC address from its first "/bw/" to the end; none without one.
    [[nodiscard]] static std::optional<QStringView> pluginPath(const QString &address);

    // --- Plugin version --------------------------------------------------------------------------------------

    // Whether version a is older than b, compared number by number from the left ("0.4.61" < "0.4.170").
    [[nodiscard]] static bool isVersionOlder(const QString &a, const QString &b);
    // The plugin answers with a known version older than the oldest one the application works with.
    [[nodiscard]] bool pluginIsOutdated() const;
    // The plugin answers with a version that can be updated over the network.
    [[nodiscard]] bool canOfferPluginUpdate() const;
    // The plugin answers with a known version that is not older than version (one of PluginGates).
    [[nodiscard]] bool pluginAtLeast(const QString &version) const;
    void setPluginUpdate(const PluginUpdate &update);
    [[nodiscard]] const std::optional<PluginUpdate> &pluginUpdate() const { return m_pluginUpdate; }

    // --- Show Mode -------------------------------------------------------------------------------------------

    // While set no hello goes out and no staleness poll is made. A change notifies once, after the current task.
    void setInShowMode(bool on);
    [[nodiscard]] bool inShowMode() const { return m_inShowMode; }

    // --- What the desk reported ------------------------------------------------------------------------------

    [[nodiscard]] ConsoleLink &link() const { return m_link; }

    // The plugin answers while noAnswerSince is none; "the desk answers" adds that its version is known.
    [[nodiscard]] bool isAnswering() const { return !m_noAnswerSince.has_value(); }
    [[nodiscard]] bool deskAnswers() const { return isAnswering() && m_pluginVersion.has_value(); }
    // Read through the answering rule: none while the plugin is not answering.
    [[nodiscard]] std::optional<QString> pluginVersion() const;
    [[nodiscard]] std::optional<QString> showfileLibraryID() const;
    // As last reported, whether the plugin answers now or not.
    [[nodiscard]] const std::optional<QString> &storedPluginVersion() const { return m_pluginVersion; }
    [[nodiscard]] const std::optional<QString> &storedShowfileLibraryID() const { return m_showfileLibraryID; }

    [[nodiscard]] const std::optional<QString> &currentSong() const { return m_currentSong; }
    // The last complete song list, with the showfile it came from.
    [[nodiscard]] const DeskSongList &list() const { return m_list; }
    [[nodiscard]] const QList<DeskSong> &songs() const { return m_list.songs; }
    [[nodiscard]] const std::optional<QDateTime> &lastListAt() const { return m_lastListAt; }
    [[nodiscard]] int listsReceived() const { return m_listsReceived; }
    [[nodiscard]] std::optional<int> notTonightMacro() const { return m_notTonightMacro; }
    [[nodiscard]] std::optional<int> encoreMacro() const { return m_encoreMacro; }
    [[nodiscard]] std::optional<int> archiveMacro() const { return m_list.archiveMacro; }
    [[nodiscard]] const std::optional<QString> &showfileRevision() const { return m_showfileRevision; }
    [[nodiscard]] const std::optional<QString> &setupChecksum() const { return m_setupChecksum; }
    [[nodiscard]] const std::optional<SongNumbers> &songNumbers() const { return m_list.songNumbers; }
    [[nodiscard]] int songCount() const { return m_songCount; }
    // The newest desk errors passed on, as many as the activity log keeps, oldest first. The Song Library's
    // "Dismiss" empties it in place.
    [[nodiscard]] const QStringList &deskErrors() const { return m_deskErrors; }
    void clearDeskErrors() { m_deskErrors.clear(); }
    // How many desk errors were passed on since the start, and the last of them, dismissed or not.
    [[nodiscard]] qint64 deskErrorsPassedOn() const { return m_deskErrorsPassedOn; }
    [[nodiscard]] const QString &lastDeskError() const { return m_lastDeskError; }
    // A desk error longer than this is kept and passed on cut to it, with an ellipsis.
    static constexpr qsizetype deskErrorLength = 500;
    // A song list that announces more songs than this is never collected: no showfile holds as many.
    static constexpr qint64 maxListSongs = 100'000;
    // Longer song names from the desk are cut to this many characters where a list is read.
    static constexpr qsizetype maxDeskNameLength = 256;
    // A list whose songs would take more memory than this while it is collected is never accepted.
    static constexpr qint64 maxListBytes = 32LL * 1024 * 1024;

    // --- Request state ---------------------------------------------------------------------------------------

    [[nodiscard]] bool listPending() const { return m_listPending; }
    [[nodiscard]] bool helloPending() const { return m_helloPending; }
    [[nodiscard]] bool helloHeard() const { return m_helloHeard; }
    // A part of a song list arrived since the last request was sent.
    [[nodiscard]] bool listHeard() const { return m_listHeard; }
    // The last request's wait ended with no answer at all.
    [[nodiscard]] bool silent() const { return m_silent; }
    [[nodiscard]] const std::optional<QDateTime> &noAnswerSince() const { return m_noAnswerSince; }
    [[nodiscard]] const std::optional<QDateTime> &lastRequestAt() const { return m_lastRequestAt; }
    // Counts the song list requests made for the user (not background polls); a one-shot retry is allowed once
    // per key and generation.
    [[nodiscard]] int syncGeneration() const { return m_syncGeneration; }

    // Written by the showfile sync when it reads, agrees or is told the copy is stale.
    void setShowfileRevision(const std::optional<QString> &revision) { m_showfileRevision = revision; }
    // Set by the library store's link step when the song-list callback linked a showfile and sent a new hello.
    [[nodiscard]] bool linking() const { return m_linking; }
    void setLinking(bool on) { m_linking = on; }
    // Set by the setup plans while a setup plan is being fetched.
    [[nodiscard]] bool planFetchPending() const { return m_planFetchPending; }
    void setPlanFetchPending(bool on) { m_planFetchPending = on; }

    // --- Callback slots --------------------------------------------------------------------------------------

    // The active library's showfile IDs, which a hello addresses (none or unset: no IDs).
    std::function<std::optional<QStringList>()> activeDeskIDs;
    // Every accepted song list.
    std::function<void(const DeskSongList &list)> onSongList;
    // "/bw/hello" arrived while the plugin was silent.
    std::function<void()> onBackAfterSilence;
    // After onSongList for every accepted list, unless a new link's hello is on its way.
    std::function<void(const std::optional<QString> &checksum)> onSetupChecksum;
    std::function<void(const QString &checksum)> onSetupSaved;                  // "/bw/macros/saved"
    std::function<void(const QString &revision)> onLibrarySaved;                // "/bw/lib/saved"
    std::function<void(const QString &revision)> onLibraryStale;                // "/bw/lib/stale"
    std::function<void(const QString &uid, const QString &name)> onSongCreated; // "/bw/created"
    std::function<void(int done, int total)> onBatchProgress;                   // "/bw/making"
    std::function<void(int made, int failed)> onBatchMade;                      // "/bw/made"
    std::function<void(const QString &uid)> onCopyMade;                         // "/bw/duplicated"
    std::function<void(int made, int moves, int deleted, const QString &word)> onConversionFinished; // "/bw/converted"
    // Every desk error passed on; the refusal listeners hear it after this slot.
    std::function<void(const QString &text)> onDeskError;
    // The desk does not know the setup plan request.
    std::function<void()> onSetupPlanRefused;
    // "/bw/started" with a song ID, and when it arrived. Set only while Show Mode is open.
    std::function<void(const QString &uid, const QDateTime &time)> onSongStarted;

    // Refusal listeners: every desk error passed on, in the order they were added. The returned key removes
    // the listener again; its owner does that when it is disposed.
    using RefusalListener = std::function<void(const QString &text)>;
    [[nodiscard]] quint64 addRefusalListener(RefusalListener listener);
    void removeRefusalListener(quint64 key);

private:
    void listTimedOut();
    void handleHello(const QList<OscArg> &args);
    void handleListEnd(const QList<OscArg> &args, const QDateTime &time);
    void passOnError(const QString &text);
    void passOnRefusal(const QString &text);
    // A list datagram arrived: a list still arriving is waited for 3 s more.
    void listArriving();
    void armListWait();
    void listWaitFired();
    void collectSongs(const OscMessage &message, bool many);
    // Takes an ID from the desk when the application can use it; logs the refusal otherwise.
    [[nodiscard]] std::optional<QString> acceptSongID(const QString &id);
    [[nodiscard]] std::optional<QString> acceptShowfileID(const QString &id, const QString &what);
    [[nodiscard]] bool silentForUnder(std::chrono::milliseconds span) const;
    [[nodiscard]] bool youngerThan(const std::optional<qint64> &stampMs, std::chrono::milliseconds age) const;
    void noteProblem(const QString &text);
    void noteInfo(const QString &text);

    ConsoleLink &m_link;
    Clock &m_clock;

    // What the desk reported.
    std::optional<QString> m_pluginVersion;
    std::optional<QString> m_showfileLibraryID;
    std::optional<QString> m_currentSong;
    DeskSongList m_list;
    std::optional<QDateTime> m_lastListAt;
    int m_listsReceived = 0;
    std::optional<int> m_notTonightMacro;
    std::optional<int> m_encoreMacro;
    std::optional<QString> m_showfileRevision;
    std::optional<QString> m_setupChecksum;
    int m_songCount = 0;
    QStringList m_deskErrors;
    qint64 m_deskErrorsPassedOn = 0;
    QString m_lastDeskError;
    std::optional<PluginUpdate> m_pluginUpdate;

    // Show Mode; its notification waits for the current task to end.
    bool m_inShowMode = false;
    bool m_showModeNotifyPosted = false;

    // Request state. The ages that decide when to ask again are kept on the monotonic reading beside the wall
    // times shown, so a clock set back cannot stop the polling.
    bool m_listPending = false;
    bool m_helloPending = false;
    bool m_helloHeard = false;
    bool m_listHeard = false;
    bool m_silent = false;
    std::optional<QDateTime> m_noAnswerSince;
    std::optional<qint64> m_noAnswerSinceMs;
    std::optional<QDateTime> m_lastRequestAt;
    std::optional<qint64> m_lastRequestMs;
    std::optional<qint64> m_lastListMs;
    int m_syncGeneration = 0;
    bool m_linking = false;
    bool m_planFetchPending = false;
    // The 3 s wait for a complete list, from the request or from the list's latest datagram.
    TimerHandle m_listTimer;
    qint64 m_listWaitEndsMs = 0; // the list wait ends here unless more of the list arrives

    // The list being collected: the count "/bw/list/begin" announced (-1 when it gave none), the songs so far
    // and how many came. Songs past the announced count, of a list longer than any showfile, or past the memory a
    // list may take, are counted, not kept: such a list is never accepted.
    struct Collecting {
        qint64 announced = -1;
        QList<DeskSong> songs;
        qint64 received = 0;
        qint64 textBytes = 0; // the kept songs' texts and the datagrams' bytes kept for them, about
        bool tooLarge = false;
        bool refusalLogged = false;
        // The bytes each song kept was read from, or none, and the datagrams' bytes they lie in.
        std::vector<QByteArrayView> songBytes;
        QList<QByteArray> packed;

        // What the list keeps, about: its room, its songs and the datagrams' bytes it keeps. All of it counts
        // against maxListBytes, so no list keeps more than that whatever its datagrams carry.
        [[nodiscard]] qint64 heldBytes() const;
        // Keeps nothing more, and gives what it held back to the system.
        void drop();
    };
    std::optional<Collecting> m_collecting;
    // The room of the list before the last, emptied: the next list is collected into it, so a long list's songs
    // are not given back and faulted in again for each list.
    QList<DeskSong> m_spareSongs;
    // The bytes the last list's songs were read from, song by song (none for a song that came otherwise), and the
    // datagrams' bytes that hold them: a song whose bytes are the same as those of the last list's song at its place
    // is that song again, read without a look at its fields.
    std::vector<QByteArrayView> m_lastSongBytes;
    QList<QByteArray> m_lastPacked;

    QList<std::pair<quint64, RefusalListener>> m_refusalListeners;
    quint64 m_nextRefusalKey = 1;
};
