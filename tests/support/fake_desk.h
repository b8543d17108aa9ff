#pragma once

#include "base/clock.h"
#include "osc/osc_message.h"
#include "support/transfer_peer.h"

#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QUdpSocket>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <utility>
#include <vector>

// A desk plugin call read from a command line: Plugin "Bandwing" "<args>", where an addressed call starts its
// args with "@" and the showfile IDs joined by "|".
struct PluginCall {
    bool addressed = false;
    QStringList showfileIDs;
    QString verb;
    QStringList args; // after the verb

    [[nodiscard]] static std::optional<PluginCall> parse(const QString &commandLine);
};

// One song as the plugin reports it: the seven arguments of "/bw/song".
struct FakeSong {
    QString uid;
    QString name;
    int bpm = 120;
    int songNumber = 1;
    int sequenceNumber = 0;
    int macroNumber = 0;
    int timecodeMs = -1; // below 0: no timecode start

    [[nodiscard]] QList<OscArg> args() const;
};

// "/bw/hello": version, current song, showfile library ID, reply line.
struct FakeHello {
    QString version = QStringLiteral("0.9.1");
    QString currentSong;
    QString showfileLibraryID;
    int replyLine = 2;
};

// "/bw/list/end" after the songs; count is the number of songs unless the script says otherwise.
struct FakeListEnd {
    int notTonightMacro = 0;
    int encoreMacro = 0;
    QString showfileRevision;
    QString setupChecksum;
    int firstSong = 101;
    int lastSong = 199;
    int blockStart = 100;
    int blockSize = 100;
    int archiveMacro = 0;
};

// How the desk answers a hello or a list request with its song list; the faults are for tests of bad lists.
struct FakeListScript {
    enum class Form { song, songs };
    Form form = Form::song;        // one "/bw/song" per song, or "/bw/songs" holding several
    int songsPerMessage = 20;      // for the songs form
    std::optional<int> beginCount; // what "/bw/list/begin" announces; the number of songs when unset
    std::optional<int> endCount;   // what "/bw/list/end" says; the number of songs when unset
    bool sendsEnd = true;          // false: the list never ends
};

// Table rows of list forms print as the form's name.
inline void PrintTo(FakeListScript::Form form, std::ostream *os)
{
    *os << (form == FakeListScript::Form::song ? "song" : "songs");
}

// A desk on loopback for the application's tests: it takes OSC command lines on a UDP port of 127.0.0.1, records
// them, answers the way the Bandwing plugin does on the application's listen port, connects to the TCP transfers
// the commands name, and misbehaves on request. Everything runs on the real event loop; slow transfers step on
// the given clock, so a test on ManualClock decides when the next chunk goes. Like the plugin, it sends a payload
// of its own and closes in one go, before the application has accepted the connection.
//
// What it answers by itself: hello (the hello reply, then the song list), list (the song list), start (fired,
// started or refused, at once or after a delay, or not at all), arrange (its song macros put in that order), the test
// ping's SendOSC, and the transfer verbs. Anything else is only recorded; onCommand can script more.
class FakeDesk final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FakeDesk)

public:
    // refused: "/bw/error" with "Not started: <uid> …", as the plugin refuses a song it cannot start.
    enum class FireAnswer { fired, started, refused, none };
    enum class TransferFault {
        none,
        neverConnects,
        fromStranger,     // connects from 127.0.0.2
        secondConnection, // opens a second connection right after the first
        slow,             // sends its payload slowChunkBytes at a time, one chunk every slowStepMs on the clock
        oversized,        // sends one byte more than the application takes
    };
    static constexpr int slowChunkBytes = 4;
    static constexpr int slowStepMs = 1000;
    static constexpr qint64 oversizedBytes = 64LL * 1024 * 1024 + 1;

    explicit FakeDesk(Clock &clock, QString prefix = QStringLiteral("gma3"));
    ~FakeDesk() override;

    // Where the desk takes commands (127.0.0.1).
    [[nodiscard]] quint16 port() const { return m_commandSocket.localPort(); }
    // Where the application listens for replies (127.0.0.1); nothing is answered until it is set.
    void answerTo(quint16 appPort) { m_appPort = appPort; }

    // What the desk answers with; change it at any time, it is read when a command arrives.
    struct Script {
        FakeHello hello;
        QList<FakeSong> songs;
        FakeListEnd listEnd;
        FakeListScript list;
        FireAnswer fireAnswer = FireAnswer::fired;
        // The answer to "start" comes this long after the command, on the desk's clock; 0: at once.
        int fireAnswerDelayMs = 0;
        // Records commands, answers nothing, connects to nothing.
        bool silent = false;
        // A showfile without the Bandwing plugin: command lines run (the test ping comes back), plugin calls
        // get no answer.
        bool noPlugin = false;
        // What the desk sends on a transfer that the application receives (macros, library, scanshow,
        // setupplan), by verb. A verb without a payload gets no connection.
        QHash<QString, QByteArray> payloads;
        // Slow applies to what the desk sends; every other fault to every transfer.
        TransferFault transferFault = TransferFault::none;
    };
    [[nodiscard]] Script &script() { return m_script; }

    // Keeps tonight's set as the plugin does, in the order of the song macros: from macro 101 the songs named
    // (unknown IDs skipped), the ENCORE divider where the "ENCORE" item stands (else right before NOT TONIGHT),
    // the NOT TONIGHT divider, then every other song in its old macro order. The next list end carries the two
    // dividers. Answers how many songs stand before and after NOT TONIGHT.
    std::pair<int, int> arrange(const QStringList &items);

    // Replies from another address than 127.0.0.1 (127.0.0.2 plays a stranger); 127.0.0.1 goes back.
    void setRepliesFrom(const QHostAddress &address);
    // Runs after the desk's own answer to every command line it records.
    std::function<void(const QString &line)> onCommand;

    // Replies, sent in order; a long run of datagrams is spread over event-loop turns so none is dropped.
    void send(const OscMessage &message);
    void sendHello();
    void sendSongList();
    void sendListBegin(std::optional<int> count);
    void sendSong(const FakeSong &song);
    void sendSongs(const QList<FakeSong> &group);
    void sendListEnd(std::optional<int> count);
    // The song list as sendSongList sends it, by the script: for a test that sends it some other way.
    [[nodiscard]] QList<OscMessage> songListMessages() const;
    void sendFired(const QString &uid);
    void sendStarted(const QString &uid);
    void sendError(const QString &text);
    // Every reply queued so far has been handed to the socket.
    [[nodiscard]] bool repliesSent() const { return m_outbox.empty(); }

    // What the desk saw.
    [[nodiscard]] const QStringList &commands() const { return m_commands; }
    [[nodiscard]] const QList<OscMessage> &messages() const { return m_messages; }
    [[nodiscard]] int unreadableDatagrams() const { return m_unreadable; }
    // The bytes the desk fetched on the first connection of the latest transfer for the verb (createmany,
    // setmacros, libsave, convert, updateplugin); none before that connection has ended.
    [[nodiscard]] std::optional<QByteArray> fetched(const QString &verb) const;
    // Every connection the desk opened, in order, and whether all of them are over.
    [[nodiscard]] const std::vector<std::unique_ptr<TransferPeer>> &connections() const { return m_connections; }
    [[nodiscard]] bool transfersOver() const;

private:
    struct Outgoing {
        QByteArray datagram;
        QUdpSocket *socket;
    };

    void readCommands();
    void answer(const QString &line);
    void answerPluginCall(const PluginCall &call);
    void answerTestPing(const QString &line);
    void answerFire(const QString &uid);
    void runTransfer(const QString &verb, quint16 port);
    void sendSlowly(TransferPeer *peer, quint16 port, const QByteArray &payload);
    void sendSlowly(TransferPeer *peer, QByteArray rest);
    TransferPeer *newPeer();
    void flushSome();
    [[nodiscard]] static OscMessage listBegin(std::optional<int> count);
    [[nodiscard]] OscMessage listEnd(std::optional<int> count) const;

    Clock &m_clock;
    QString m_commandAddress;
    QUdpSocket m_commandSocket;
    std::vector<std::unique_ptr<QUdpSocket>> m_otherReplySockets;
    QUdpSocket *m_replySocket = &m_commandSocket;
    quint16 m_appPort = 0;

    Script m_script;

    QStringList m_commands;
    QList<OscMessage> m_messages;
    int m_unreadable = 0;
    QHash<QString, TransferPeer *> m_fetches; // verb → the connection that fetched for it
    std::vector<std::unique_ptr<TransferPeer>> m_connections;
    std::vector<TimerHandle> m_slowTimers;
    std::vector<TimerHandle> m_answerTimers;

    std::deque<Outgoing> m_outbox;
    bool m_flushPosted = false;
};
