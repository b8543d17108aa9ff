/*
 * Plays the desk's side of the plugin protocol. Command datagrams are decoded, recorded and passed
 * to answer(), which picks the reply from the script as it stands at that moment, so a test sets
 * the script before the command arrives. UDP replies go through send() into one queue, which
 * flushSome() empties in order over several event-loop turns. Transfers bypass that queue: each
 * runs on its own TransferPeer, owned by m_connections.
 */
#include "support/fake_desk.h"

#include "base/text.h"
#include "osc/osc_codec.h"
#include "support/transfer_peer.h"

#include <QNetworkDatagram>
#include <QRegularExpression>

#include <algorithm>

#include <gtest/gtest.h>

namespace {

// Verbs whose transfer the desk fetches from the application, and those whose payload it sends.
const QStringList fetchingVerbs = {QStringLiteral("createmany"), QStringLiteral("setmacros"), QStringLiteral("libsave"),
                                   QStringLiteral("convert"), QStringLiteral("updateplugin")};
// A verb in this list connects only if the script holds a payload for it; a fetching verb needs
// none.
const QStringList sendingVerbs = {QStringLiteral("macros"), QStringLiteral("library"), QStringLiteral("scanshow"),
                                  QStringLiteral("setupplan")};

// Replies handed to the socket per event-loop turn, so the application reads them before its buffer fills.
constexpr int datagramsPerTurn = 16;

} // namespace

// The whole trimmed line must match, with no quote inside the argument. An argument of
// @a|b,start,u1 gives addressed, the showfileIDs a and b, the verb start and the args u1.
std::optional<PluginCall> PluginCall::parse(const QString &commandLine)
{
    static const QRegularExpression pattern(QStringLiteral(R"re(^Plugin "Bandwing" "([^"]*)"$)re"));
    const QRegularExpressionMatch match = pattern.match(commandLine.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    QString rest = match.captured(1);
    PluginCall call;
    if (rest.startsWith(u'@')) {
        call.addressed = true;
        const qsizetype comma = rest.indexOf(u',');
        // Without a comma the length -1 takes all that follows the @, and the verb ends up empty.
        const QString ids = rest.mid(1, comma < 0 ? -1 : comma - 1);
        call.showfileIDs = ids.split(u'|', Qt::SkipEmptyParts);
        rest = comma < 0 ? QString() : rest.mid(comma + 1);
    }
    // Empty parts are kept here, so even an empty string yields one element for takeFirst().
    call.args = rest.split(u',');
    call.verb = call.args.takeFirst();
    return call;
}

// The order is the wire format. Grouped messages run these seven values on from song to song, so 3
// songs make 21 arguments and a change here shifts every later song in the group.
QList<OscArg> FakeSong::args() const
{
    return {OscString{uid},         OscString{name},     OscInt{bpm},       OscInt{songNumber},
            OscInt{sequenceNumber}, OscInt{macroNumber}, OscInt{timecodeMs}};
}

FakeDesk::FakeDesk(Clock &clock, QString prefix)
    : m_clock(clock), m_commandAddress(QStringLiteral("/") + prefix + QStringLiteral("/cmd"))
{
    // Port 0 takes any free port. A failed bind marks the test as failed but doesn't stop it.
    if (!m_commandSocket.bind(QHostAddress(QHostAddress::LocalHost), 0))
        ADD_FAILURE() << "the fake desk can't bind: " << m_commandSocket.errorString().toStdString();
    connect(&m_commandSocket, &QUdpSocket::readyRead, this, &FakeDesk::readCommands);
}

FakeDesk::~FakeDesk() = default;

// Affects only replies queued from now on, since send() stores the socket with each datagram.
// Commands still arrive at the same port.
void FakeDesk::setRepliesFrom(const QHostAddress &address)
{
    if (address == QHostAddress(QHostAddress::LocalHost)) {
        m_replySocket = &m_commandSocket;
        return;
    }
    // Kept until the desk goes, since queued replies still name it.
    auto socket = std::make_unique<QUdpSocket>();
    if (!socket->bind(address, 0))
        ADD_FAILURE() << "the fake desk can't reply from " << address.toString().toStdString();
    // Taken before the move empties the unique_ptr; the socket itself stays where it is, so the
    // pointer holds.
    m_replySocket = socket.get();
    m_otherReplySockets.push_back(std::move(socket));
}

void FakeDesk::readCommands()
{
    // One readyRead can stand for several datagrams, and unread ones would hold back the next
    // signal, so this loops until none is left.
    while (m_commandSocket.hasPendingDatagrams()) {
        const QNetworkDatagram datagram = m_commandSocket.receiveDatagram();
        const OscDecodeResult decoded = decodePacket(datagram.data());
        if (decoded.error) {
            ++m_unreadable;
            continue;
        }
        for (const OscMessage &message : decoded.messages) {
            m_messages.append(message);
            if (message.address() != m_commandAddress || message.args().size() != 1)
                continue;
            if (const OscString *line = message.args().front().as<OscString>()) {
                // Recorded before it is answered, so a silent desk still lists the command and
                // onCommand finds it there.
                m_commands.append(line->value);
                answer(line->value);
            }
        }
    }
}

void FakeDesk::answer(const QString &line)
{
    // Silence also skips onCommand, whereas noPlugin drops only the answers to plugin calls: pings
    // are still answered and onCommand still runs.
    if (m_script.silent)
        return;
    if (const std::optional<PluginCall> call = PluginCall::parse(line)) {
        if (!m_script.noPlugin)
            answerPluginCall(*call);
    } else {
        answerTestPing(line);
    }
    if (onCommand)
        onCommand(line);
}

void FakeDesk::answerPluginCall(const PluginCall &call)
{
    if (call.verb == u"hello") {
        sendHello();
        sendSongList();
    } else if (call.verb == u"list") {
        sendSongList();
    } else if (call.verb == u"start" && !call.args.isEmpty()) {
        answerFire(call.args.front());
    } else if (call.verb == u"arrange") {
        const auto [tonight, after] = arrange(call.args);
        send(OscMessage(QStringLiteral("/bw/arranged"), {OscInt{tonight}, OscInt{after}}));
    } else if (fetchingVerbs.contains(call.verb) || sendingVerbs.contains(call.verb)) {
        // The range is checked before the cast, which would turn 65537 into port 1. A missing or
        // unusable port gets no connection and no error.
        const std::optional<qint64> port = call.args.isEmpty() ? std::nullopt : parseStrictInt(call.args.front());
        if (port && *port > 0 && *port <= 65535)
            runTransfer(call.verb, static_cast<quint16>(*port));
    }
}

void FakeDesk::answerFire(const QString &uid)
{
    // Copied into the reply, so a script changed during the delay doesn't alter an answer already
    // due.
    const FireAnswer answer = m_script.fireAnswer;
    if (answer == FireAnswer::none)
        return;
    const auto reply = [this, uid, answer] {
        if (answer == FireAnswer::fired)
            sendFired(uid);
        else if (answer == FireAnswer::refused)
            sendError(QStringLiteral("Not started: ") + uid + QStringLiteral(" has no song macro"));
        else
            sendStarted(uid);
    };
    // The delay runs on the clock given to the desk; without one the reply is queued within this
    // call.
    if (m_script.fireAnswerDelayMs > 0)
        m_answerTimers.push_back(m_clock.singleShot(m_script.fireAnswerDelayMs, this, reply));
    else
        reply();
}

// Numbers macros from 101: the items in their order, the encore where it is named or else after
// them, the not-tonight marker, then the remaining songs. With A 101, B 102, C 103 and the items
// C, ENCORE, A: C gets 101, the encore 102, A 103, the marker 104 and B 105, and the answer is {2,
// 1}.
std::pair<int, int> FakeDesk::arrange(const QStringList &items)
{
    QList<FakeSong> &songs = m_script.songs;
    QList<qsizetype> rest;
    for (qsizetype i = 0; i < songs.size(); ++i)
        rest.append(i);
    // Sorts indices, not songs, so the script's list keeps its order and the leftovers follow
    // their former macro order.
    std::stable_sort(rest.begin(), rest.end(),
                     [&songs](qsizetype a, qsizetype b) { return songs[a].macroNumber < songs[b].macroNumber; });
    int macro = 101;
    int tonight = 0;
    std::optional<int> encore;
    for (const QString &item : items) {
        if (item == u"ENCORE") {
            // Only the first ENCORE takes a number; a repeat leaves no gap.
            if (!encore)
                encore = macro++;
            continue;
        }
        // Searches only songs not yet placed, so an unknown or repeated uid is skipped without
        // using up a number.
        const auto at = std::find_if(rest.begin(), rest.end(), [&](qsizetype i) { return songs[i].uid == item; });
        if (at == rest.end())
            continue;
        songs[*at].macroNumber = macro++;
        ++tonight;
        rest.erase(at);
    }
    if (!encore)
        encore = macro++;
    m_script.listEnd.encoreMacro = *encore;
    m_script.listEnd.notTonightMacro = macro++;
    for (const qsizetype i : rest)
        songs[i].macroNumber = macro++;
    return {tonight, int(rest.size())};
}

// The Console's test: SendOSC <line> "/bandwing/ping,s,<token>" makes the desk send that message back.
void FakeDesk::answerTestPing(const QString &line)
{
    // The reply address comes from the line itself, and an empty token matches too.
    static const QRegularExpression pattern(QStringLiteral(R"re(^SendOSC\s+\d+\s+"(/[^",]*),s,([^"]*)"$)re"));
    const QRegularExpressionMatch match = pattern.match(line.trimmed());
    if (match.hasMatch())
        send(OscMessage(match.captured(1), {OscString{match.captured(2)}}));
}

void FakeDesk::runTransfer(const QString &verb, quint16 port)
{
    const TransferFault fault = m_script.transferFault;
    const bool fetching = fetchingVerbs.contains(verb);
    // Tests for the key, not the content: an empty payload in the script still connects.
    if (fault == TransferFault::neverConnects || (!fetching && !m_script.payloads.contains(verb)))
        return;
    // The oversized fault replaces the scripted payload, but the verb must still have one to get
    // this far.
    const QByteArray payload = fetching     ? QByteArray()
        : fault == TransferFault::oversized ? QByteArray(oversizedBytes, 'x')
                                            : m_script.payloads.value(verb);
    // The plugin holds its connection while it reads what the application serves, but a payload of its own it
    // sends and closes at once: the connection is over before the application has even accepted it.
    const auto connection = [&] {
        TransferPeer *peer = newPeer();
        if (fetching)
            peer->connectTo(port);
        else if (fault == TransferFault::slow)
            sendSlowly(peer, port, payload);
        else
            peer->sendAndClose(port, payload);
        return peer;
    };
    TransferPeer *first = connection();
    // A later fetch of the same verb replaces this entry. With the secondConnection fault, the
    // first of the two is the one fetched() reads.
    if (fetching)
        m_fetches.insert(verb, first);
    if (fault == TransferFault::secondConnection)
        connection();
}

void FakeDesk::sendSlowly(TransferPeer *peer, quint16 port, const QByteArray &payload)
{
    peer->connectTo(port);
    sendSlowly(peer, payload);
}

// Sends one chunk now and the rest at intervals of slowStepMs on the desk's clock, closing right
// after the last. Two and a half chunks take three sends and two steps. Each timer holds its own
// copy of the remainder and a plain pointer to the peer, so the peer must stay in m_connections.
void FakeDesk::sendSlowly(TransferPeer *peer, QByteArray rest)
{
    peer->send(rest.left(slowChunkBytes));
    rest.remove(0, slowChunkBytes);
    if (rest.isEmpty()) {
        peer->close();
        return;
    }
    m_slowTimers.push_back(m_clock.singleShot(slowStepMs, this, [this, peer, rest] { sendSlowly(peer, rest); }));
}

TransferPeer *FakeDesk::newPeer()
{
    // The fault covers every connection opened while it is set, whichever way the payload goes.
    const bool stranger = m_script.transferFault == TransferFault::fromStranger;
    auto peer = std::make_unique<TransferPeer>(stranger ? QHostAddress(QStringLiteral("127.0.0.2"))
                                                        : QHostAddress(QHostAddress::LocalHost));
    m_connections.push_back(std::move(peer));
    // The caller borrows the peer. Growing the container moves the unique_ptr, not the peer, so
    // earlier pointers stay valid.
    return m_connections.back().get();
}

// Gives nullopt both for a verb never fetched and while its connection is open; one that ended
// without data gives an empty array.
std::optional<QByteArray> FakeDesk::fetched(const QString &verb) const
{
    const TransferPeer *peer = m_fetches.value(verb);
    if (!peer || !peer->hasEnded())
        return std::nullopt;
    return peer->received();
}

// Also true before any connection was made, so a test must first know that the transfer has begun.
bool FakeDesk::transfersOver() const
{
    return std::all_of(m_connections.begin(), m_connections.end(),
                       [](const std::unique_ptr<TransferPeer> &peer) { return peer->hasEnded(); });
}

void FakeDesk::send(const OscMessage &message)
{
    // Encoded and tied to its socket now, so a later setRepliesFrom doesn't redirect it.
    m_outbox.push_back({message.encoded(), m_replySocket});
    // The flag keeps a single flush posted however many replies are queued; a second would send
    // more than datagramsPerTurn in a turn.
    if (!m_flushPosted) {
        m_flushPosted = true;
        Clock::post(this, [this] { flushSome(); });
    }
}

void FakeDesk::flushSome()
{
    m_flushPosted = false;
    // With 40 replies queued, three turns send 16, 16 and 8.
    for (int sent = 0; sent < datagramsPerTurn && !m_outbox.empty(); ++sent) {
        const Outgoing next = m_outbox.front();
        m_outbox.pop_front();
        // With no application port set, the reply is dropped, not kept for later.
        if (m_appPort != 0)
            next.socket->writeDatagram(next.datagram, QHostAddress(QHostAddress::LocalHost), m_appPort);
    }
    if (!m_outbox.empty()) {
        m_flushPosted = true;
        Clock::post(this, [this] { flushSome(); });
    }
}

void FakeDesk::sendHello()
{
    const FakeHello &hello = m_script.hello;
    send(OscMessage(QStringLiteral("/bw/hello"),
                    {OscString{hello.version}, OscString{hello.currentSong}, OscString{hello.showfileLibraryID},
                     OscInt{hello.replyLine}}));
}

void FakeDesk::sendSongList()
{
    for (const OscMessage &message : songListMessages())
        send(message);
}

QList<OscMessage> FakeDesk::songListMessages() const
{
    const FakeListScript &list = m_script.list;
    const QList<FakeSong> &songs = m_script.songs;
    const int count = static_cast<int>(songs.size());
    // The scripted counts override the real one, so a list can announce a number other than the
    // songs it carries.
    QList<OscMessage> messages{listBegin(list.beginCount.value_or(count))};
    if (list.form == FakeListScript::Form::song) {
        for (const FakeSong &song : songs)
            messages.append(OscMessage(QStringLiteral("/bw/song"), song.args()));
    } else {
        // At least 1, since a step of 0 would never end the loop. Five songs at 2 per message give
        // groups of 2, 2 and 1.
        const qsizetype step = std::max(1, list.songsPerMessage);
        for (qsizetype from = 0; from < songs.size(); from += step) {
            QList<OscArg> args;
            for (const FakeSong &song : songs.mid(from, step))
                args.append(song.args());
            messages.append(OscMessage(QStringLiteral("/bw/songs"), args));
        }
    }
    // Without this message the application sees a list that begins and never ends.
    if (list.sendsEnd)
        messages.append(listEnd(list.endCount.value_or(count)));
    return messages;
}

OscMessage FakeDesk::listBegin(std::optional<int> count)
{
    QList<OscArg> args;
    if (count)
        args.append(OscInt{*count});
    return OscMessage(QStringLiteral("/bw/list/begin"), args);
}

OscMessage FakeDesk::listEnd(std::optional<int> count) const
{
    // The arguments are by position, so without a count there are none at all.
    QList<OscArg> args;
    if (count) {
        const FakeListEnd &end = m_script.listEnd;
        // arrange() writes the two marker macros, so a list sent after it agrees with the songs'
        // new numbers.
        args = {OscInt{*count},
                OscInt{end.notTonightMacro},
                OscInt{end.encoreMacro},
                OscString{end.showfileRevision},
                OscString{end.setupChecksum},
                OscInt{end.firstSong},
                OscInt{end.lastSong},
                OscInt{end.blockStart},
                OscInt{end.blockSize},
                OscInt{end.archiveMacro}};
    }
    return OscMessage(QStringLiteral("/bw/list/end"), args);
}

void FakeDesk::sendListBegin(std::optional<int> count)
{
    send(listBegin(count));
}

void FakeDesk::sendSong(const FakeSong &song)
{
    send(OscMessage(QStringLiteral("/bw/song"), song.args()));
}

// Puts the whole group in one message, whatever songsPerMessage says; the songs needn't be in the
// script.
void FakeDesk::sendSongs(const QList<FakeSong> &group)
{
    QList<OscArg> args;
    for (const FakeSong &song : group)
        args.append(song.args());
    send(OscMessage(QStringLiteral("/bw/songs"), args));
}

// Takes its count from the caller alone, ignoring the scripted endCount; the other values still
// come from the script.
void FakeDesk::sendListEnd(std::optional<int> count)
{
    send(listEnd(count));
}

// Called directly, this sends even from a silent desk, since silence only stops answers to
// commands.
void FakeDesk::sendFired(const QString &uid)
{
    send(OscMessage(QStringLiteral("/bw/fired"), {OscString{uid}}));
}

void FakeDesk::sendStarted(const QString &uid)
{
    send(OscMessage(QStringLiteral("/bw/started"), {OscString{uid}}));
}

void FakeDesk::sendError(const QString &text)
{
    send(OscMessage(QStringLiteral("/bw/error"), {OscString{text}}));
}
