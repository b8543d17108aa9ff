#pragma once

#include "base/clock.h"
#include "base/observable.h"
#include "console/console_settings.h"
#include "console/fire_watch.h"
#include "console/link_status.h"
#include "console/log_entry.h"
#include "console/plugin_command.h"
#include "osc/osc_listener.h"
#include "osc/osc_message.h"

#include <QDateTime>
#include <QHostAddress>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

class Platform;
class PrefsStore;
class UdpOscSender;
struct InterfaceAddress;

// How a command line goes out.
struct CommandOptions {
    bool expectsAnswer = true; // counts towards "the desk hasn't answered"
    bool firing = false;       // starts something on the desk: only while LIVE, and watched for its answer
};

// How a plugin command goes out; one that starts a song is a FiringCommand and goes out by fire().
struct PluginCommandOptions {
    bool expectsAnswer = true; // counts towards "the desk hasn't answered"
};

struct QueryOptions {
    bool quiet = false; // a background poll: neither it nor the song-list replies of the next 2 s are logged
};

// The application's one link to the desk, and its activity log. It keeps the desk's address and the listen port,
// owns the UDP sender and the OSC listener, sends every command line as one OSC message, decides which received
// messages come from the desk and hands those to the desk plugin protocol. It also holds the two switches that
// guard the desk: paused (nothing goes out; kept across restarts) and LIVE (only then may a command start
// something), with the watches that drop LIVE on sleep, network changes and unanswered fires.
//
// Commands are refused, never queued: a refusal is a blocked or problem line in the log and a false result.
class ConsoleLink final : public Observable {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ConsoleLink)

public:
    using SenderFactory = std::function<std::unique_ptr<UdpOscSender>(const QString &host, int port)>;
    // Answers the host name's addresses as texts in the order found, or none when the lookup failed.
    using HostLookup = std::function<void(const QString &host, QObject *context,
                                          std::function<void(std::optional<QStringList>)> done)>;
    // Answers the names of this computer's network interfaces, or none when they could not be listed.
    using InterfaceLister =
        std::function<void(QObject *context, std::function<void(std::optional<QSet<QString>>)> done)>;

    // Replacements for tests; an empty one takes the real thing.
    struct Collaborators {
        SenderFactory senderFactory;     // UdpOscSender::make
        HostLookup hostLookup;           // ConsoleLink::lookUp
        InterfaceLister interfaceLister; // the platform's interfaces through localInterfaces
        ListenerLimits listenerLimits;   // what the listener asks of the system and holds
    };

    // Reads "consoleSettings" and "deskLinkPaused", makes the sender, starts resolving the host and listening.
    ConsoleLink(PrefsStore &prefs, Clock &clock, Platform &platform, Collaborators collaborators = {},
                QObject *parent = nullptr);
    ~ConsoleLink() override;

    // --- Sending ---------------------------------------------------------------------------------------------

    // The one way every command line reaches the desk; true when it was handed to the sender. A firing line (one
    // the operator typed) waits for the answer of the song its text starts, or for any reply when it names none.
    bool sendCommand(const QString &command, CommandOptions options = {});
    // A plugin command that could not be built is logged as a problem and not sent.
    bool sendCommand(const PluginCommand &command, PluginCommandOptions options = {});
    // Starts the command's song on the desk, only while LIVE, and waits for the desk's answer about that song.
    bool fire(const FiringCommand &command);
    // Encodes the datagram of the next GO's command, so that its fire only hands the bytes to the socket. One
    // command is kept ready at a time.
    void prepare(const FiringCommand &command);
    // The plugin's read-only list request, which goes out even while paused; anything else is refused.
    bool sendQuery(const QString &command, QueryOptions options = {});
    // Asks the desk to send back a token, to time the round trip.
    bool sendTestPing();

    // --- The log ---------------------------------------------------------------------------------------------

    void noteInfo(const QString &text);
    void noteProblem(const QString &text);
    void clearLog();
    // Oldest first; the newest 500 lines are kept.
    [[nodiscard]] const QList<LogEntry> &log() const;
    static constexpr int logLimit = 500;

    // --- Settings and status ---------------------------------------------------------------------------------

    // Applies new settings (the Console screen's Apply) and keeps them.
    void update(const ConsoleSettings &settings);
    // The reply line the desk's hello reports; a different one (above 0) is taken over and kept.
    void deskUsesReplyLine(qint64 line);
    [[nodiscard]] const ConsoleSettings &settings() const { return m_settings; }
    // None while the settings give no usable address; a present sender means the address is valid.
    [[nodiscard]] UdpOscSender *sender() const { return m_sender.get(); }
    [[nodiscard]] const OscListener *listener() const { return m_listener.get(); }
    [[nodiscard]] ListenerState listenerState() const { return m_listenerState; }
    [[nodiscard]] LinkStatus status(const std::optional<QDateTime> &time = std::nullopt) const;
    // The desk has left a send unanswered for 3 s or more: the Console screen shows its checklist.
    [[nodiscard]] bool needsDeskHelp(const QDateTime &now) const;
    [[nodiscard]] const std::optional<QDateTime> &lastSent() const { return m_lastSent; }
    [[nodiscard]] const std::optional<QDateTime> &lastHeard() const { return m_lastHeard; }
    [[nodiscard]] const std::optional<QDateTime> &firstUnanswered() const { return m_firstUnanswered; }
    // The desk plugin's last sign of life: a reply under "/bw/" or a transfer it connected to.
    [[nodiscard]] const std::optional<QDateTime> &lastPluginHeard() const { return m_lastPluginHeard; }
    [[nodiscard]] const std::optional<std::chrono::milliseconds> &lastTestRoundTrip() const
    {
        return m_lastTestRoundTrip;
    }
    [[nodiscard]] Clock &clock() const { return m_clock; }

    // --- Receiving -------------------------------------------------------------------------------------------

    // Every decoded message comes here; time is when it arrived (now when not given).
    void handle(const OscReceived &received, const std::optional<QDateTime> &time = std::nullopt);
    // The desk is recognised by its host alone: its configured host, a loopback address while that is loopback,
    // the same address behind "::ffff:", or an address the host name resolved to. Ports never count.
    [[nodiscard]] bool isFromConsole(const QString &address) const;
    [[nodiscard]] bool isFromConsole(const QHostAddress &address) const;
    // The same rule as it stands now, as a value of its own that any thread may ask: a transfer's connections are
    // told apart on the transfer's thread.
    [[nodiscard]] std::function<bool(const QHostAddress &)> consoleRule() const;
    // The desk's plugin connected to a transfer: the command it answers was heard, as a reply would show.
    void deskConnected();
    // The address of this computer that faces the desk, where a transfer listens so that no other host can even
    // reach it: loopback for a desk on this computer, else the local address the system sends to the desk from.
    // Any IPv4 address while the desk's address is not known (a name not yet looked up, no route).
    [[nodiscard]] QHostAddress localAddressFacingDesk() const;

    // --- Paused and LIVE -------------------------------------------------------------------------------------

    void pause();
    void resume();
    void goLive();
    void stopLive(const std::optional<QString> &reason = std::nullopt);
    [[nodiscard]] bool paused() const { return m_paused; }
    [[nodiscard]] bool live() const { return m_live; }
    // Why LIVE went off when the operator must act; shown on GO while SAFE.
    [[nodiscard]] const std::optional<QString> &liveProblem() const { return m_liveProblem; }
    // A fire still waits for the desk's answer.
    [[nodiscard]] bool isWaitingForFireAnswer() const { return m_fires.isWaiting(); }

    // The timer steps, callable directly.
    void checkForSleep();
    void checkNetwork();

    // --- Callback slots (each set by one owner, which clears it when it goes) ---------------------------------

    // Every message from the desk's host, after the link has seen it; set by the desk plugin protocol.
    std::function<void(const OscMessage &)> onDeskMessage;
    // Run at the end of every resume; set by the show sync.
    std::function<void()> onResumed;
    // Run when LIVE went off with a fire still unanswered (no answer in 5 s, sleep, a network change), after
    // LIVE went off; set by the show runner.
    std::function<void()> onFireUnanswered;
    // Run when the desk refused to start a fired song ("Not started" with its ID), with the ID and the desk's
    // text, after the link has logged the reply; set by the show runner.
    std::function<void(const QString &uid, const QString &text)> onFireRefused;

    // --- Rules -----------------------------------------------------------------------------------------------

    [[nodiscard]] static bool isLoopback(const QString &host);
    [[nodiscard]] static bool isSameHost(const QString &a, const QString &b);
    // The names of the interfaces that have an address, loopback left out.
    [[nodiscard]] static QSet<QString> localInterfaces(const QList<InterfaceAddress> &addresses);
    // A lookup of any address family, answering the address texts in the order returned.
    static void lookUp(const QString &host, QObject *context, std::function<void(std::optional<QStringList>)> done);

signals:
    // The log gained or lost lines. changed() says that the link's state changed, a line noted by the program
    // included; a line received says only this, as what came changes nothing else a screen shows beside the log:
    // the thousand datagrams of a desk's song list cost every other screen nothing.
    void logChanged(QPrivateSignal);

private:
    struct PendingTest {
        QDateTime sentAt;
        QString token;
    };

    bool send(const QString &command, CommandOptions options, const std::optional<QString> &firedSongID);
    bool transmit(const QString &command, bool expectsAnswer, bool quiet);
    void resolveHost();
    void restartListener();
    // Once per link: a receive buffer smaller than asked holds less of a burst while the reading thread waits.
    void noteReceiveBuffer();
    void note(LogKind kind, const QString &text, const std::optional<QDateTime> &time = std::nullopt);
    void giveBackLineMemory();
    void handBackLineMemory();
    // The received line of a message: head ("← desk  ") and the message's text, written when the log is read.
    void noteReceived(QString head, const OscMessage &message, const QDateTime &time);
    [[nodiscard]] std::unique_ptr<UdpOscSender> makeSender() const;
    void senderChanged();
    void closeSender();

    // A fire waited 5 s for its answer while LIVE.
    void fireWentUnanswered();
    // problem: what GO says when a fire was still unanswered, so its GO is put back.
    void liveWentOff(const QString &text, const QString &problem);
    void fireUnanswered(const QString &problem);
    void startLiveWatch();
    void stopLiveWatch();

    PrefsStore &m_prefs;
    Clock &m_clock;
    Platform &m_platform;
    Collaborators m_collaborators;

    ConsoleSettings m_settings;
    std::unique_ptr<UdpOscSender> m_sender;
    std::unique_ptr<OscListener> m_listener;
    ListenerState m_listenerState = ListenerState::starting;
    bool m_toldReceiveBuffer = false; // said once, whichever listener found it

    // Taken from the settings whenever a sender is made.
    bool m_hostIsName = false; // only a name is looked up
    QString m_commandAddress;
    QString m_sentLinePrefix; // "→ host:port  " of a sent line's log text
    // The command made ready by prepare(), with its datagram to the command address.
    struct Prepared {
        QString line;
        QByteArray datagram;
    };
    std::optional<Prepared> m_prepared;

    // Addresses the desk's host name resolved to; empty for an IP literal, a loopback name or no host.
    QSet<QString> m_resolvedAddresses;
    bool m_lookupRunning = false;

    // These describe the current sender only: a new sender starts them afresh.
    std::optional<QDateTime> m_lastSent;
    std::optional<QDateTime> m_lastHeard;
    std::optional<QDateTime> m_firstUnanswered; // first send expecting an answer since the desk was last heard
    std::optional<QDateTime> m_lastPluginHeard;
    std::optional<QDateTime> m_quietUntil;
    // The same end on the monotonic reading, so a wall clock set back cannot stretch the quiet window.
    std::optional<qint64> m_quietUntilMs;

    // A received line's text is written when the log is next read: a desk's song list brings a thousand datagrams,
    // and most of their lines leave the log before anyone reads it. A message waits so only while it holds no more
    // memory than its written line may take; the lines wait oldest first, each still in the log.
    struct UnwrittenLine {
        quint64 sequence = 0;
        QString head;
        OscMessage message;
    };
    mutable QList<LogEntry> m_log;
    mutable std::deque<UnwrittenLine> m_unwritten;
    quint64 m_logSequence = 0; // the sequence number of the newest line ever appended
    // The memory of the lines that left the log since it was last handed back to the system, and when that was: a
    // flood's long lines, replaced by the lines that follow, would otherwise stay with the program.
    qint64 m_freedLineBytes = 0;
    std::optional<qint64> m_lineBytesHandedBackMs;
    TimerHandle m_lineHandBackTimer;
    std::optional<PendingTest> m_pendingTest;
    std::optional<std::chrono::milliseconds> m_lastTestRoundTrip;

    // Paused survives restarts through "deskLinkPaused"; LIVE never does and is never on while paused.
    bool m_paused = false;
    bool m_live = false;
    std::optional<QString> m_liveProblem;
    FireWatch m_fires; // filled only while LIVE

    // The LIVE watch. The sleep check compares wall-clock ticks on purpose: a clock jumping forward counts too.
    TimerHandle m_sleepTimer;
    TimerHandle m_networkTimer;
    std::optional<QDateTime> m_lastTick;
    std::optional<QSet<QString>> m_lastInterfaceNames;
    bool m_networkCheckRunning = false;
    int m_liveWatchGeneration = 0; // drops a listing that answers after the watch was restarted
};
