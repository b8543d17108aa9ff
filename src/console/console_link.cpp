/*
 * Sends command lines to the desk as OSC over UDP, takes in what the network sends back, and keeps
 * the log, the link status and the LIVE state that firing depends on. Commands pass the pause and
 * LIVE checks in send before transmit hands them to the sender; read-only requests reach transmit
 * through sendQuery. Datagrams enter at handle, which updates the times that status reads, settles
 * waiting fires, writes the log and then tells the callbacks. A change of host, port or prefix
 * ends LIVE and replaces the sender, and senderChanged must then refresh what was worked out from
 * the old one. While LIVE, two timers look for sleep and network changes.
 */
#include "console/console_link.h"

#include "base/memory.h"
#include "base/platform.h"
#include "base/prefs_store.h"
#include "base/text.h"
#include "osc/host_lookup.h"
#include "osc/udp_osc_sender.h"

#include <QPointer>
#include <QUdpSocket>

#include <algorithm>
#include <limits>

namespace {

// A command sent at 0 ms and not followed by anything from the desk reads as waiting at 2999 ms
// and as unconfirmed from 3000 ms on.
constexpr qint64 unansweredAfterMs = 3000;
constexpr qint64 quietSpanMs = 2000;
// The sleep check ticks each second, so a tick that comes a few seconds late is tolerated; the gap
// must be longer than this, not equal to it.
constexpr qint64 sleepGapMs = 5000;
// The most of a received datagram's text one log line keeps: far above any reply of the desk plugin.
constexpr qsizetype receivedLineLimit = 16 * 1024;
// Lines of this much memory that left the log are handed back to the system, at most once in the gap: about a tenth
// of what the program takes at rest, and a quarter of what a log of the longest lines holds.
constexpr qint64 freedLinesHandedBack = 4 * 1024 * 1024;
constexpr qint64 lineHandBackGapMs = 1000;
constexpr int sleepTickMs = 1000;
constexpr int networkTickMs = 2000;

// How a received line starts, before the message's text, when it came from the desk.
const QString fromDeskHead = QStringLiteral("← desk  ");

// The replies of a song list, which a quiet request keeps out of the log.
bool isSongListReply(const QString &address)
{
    // Compared by ending, so whatever prefix stands in front does not matter. An address ending in
    // "/bw/songs" does not end in "/bw/song", so both are listed.
    static const char *const replies[] = {"/bw/hello", "/bw/list/begin", "/bw/song", "/bw/songs", "/bw/list/end"};
    for (const char *reply : replies) {
        if (address.endsWith(QLatin1StringView(reply)))
            return true;
    }
    return false;
}

// Where the listener binds for a desk at host: its loopback when the desk is on this computer, else everywhere.
std::optional<QString> listenAddressFor(const QString &host)
{
    if (!ConsoleLink::isLoopback(host))
        return std::nullopt;
    // "localhost" and the IPv4-mapped loopback both bind to the IPv4 loopback; only "::1" itself
    // asks for the IPv6 one.
    return host.trimmed() == u"::1" ? QStringLiteral("::1") : QStringLiteral("127.0.0.1");
}

// Only a host name is looked up: an address or a loopback name is already where the desk is.
bool needsLookup(const QString &trimmedHost)
{
    // The loopback test is needed beside the address test because "localhost" is no address, yet
    // needs no lookup.
    return !trimmedHost.isEmpty() && !QHostAddress().setAddress(trimmedHost) && !ConsoleLink::isLoopback(trimmedHost);
}

// A received line as the log keeps it: cut to its limit, in a block of its own size, since the log keeps hundreds.
QString keptLine(QString text)
{
    if (text.size() > receivedLineLimit)
        return shortened(text, receivedLineLimit);
    // Appending leaves spare room in the string, which the log would hold for as long as the line
    // stays. A cut line needs no squeeze, since shortened reserves just what it fills.
    text.squeeze();
    return text;
}

} // namespace

ConsoleLink::ConsoleLink(PrefsStore &prefs, Clock &clock, Platform &platform, Collaborators collaborators,
                         QObject *parent)
    : Observable(parent), m_prefs(prefs), m_clock(clock), m_platform(platform),
      m_collaborators(std::move(collaborators)), m_fires(clock, *this, [this] { fireWentUnanswered(); })
{
    if (!m_collaborators.senderFactory) {
        m_collaborators.senderFactory = [&clock](const QString &host, int port) {
            return UdpOscSender::make(host, port, clock);
        };
    }
    if (!m_collaborators.hostLookup)
        m_collaborators.hostLookup = &ConsoleLink::lookUp;
    if (!m_collaborators.interfaceLister) {
        m_collaborators.interfaceLister = [&platform](QObject *context,
                                                      std::function<void(std::optional<QSet<QString>>)> done) {
            Clock::post(context,
                        [&platform, done = std::move(done)] { done(localInterfaces(platform.networkInterfaces())); });
        };
    }

    // Settings that cannot be read are replaced by the defaults, but the stored text is left for the next update.
    if (std::optional<QString> stored = m_prefs.getString(PrefsStore::consoleSettings)) {
        if (std::optional<ConsoleSettings> read = ConsoleSettings::fromText(*stored))
            m_settings = *read;
    }
    // With nothing stored the link starts unpaused.
    m_paused = m_prefs.getBool(PrefsStore::deskLinkPaused).value_or(false);
    m_sender = makeSender();
    senderChanged();
    resolveHost();
    restartListener();
    noteInfo(m_paused ? QStringLiteral("Started with the desk link paused. Nothing is sent until you resume it.")
                      : QStringLiteral("Started. Showfile changes go to the desk, and GO only fires once LIVE is on "
                                       "in Show Mode."));
}

// The listener's callbacks point at this link, so it is stopped before anything they use is taken
// down.
ConsoleLink::~ConsoleLink()
{
    if (m_listener)
        m_listener->stop();
    closeSender();
}

// May give null for a host and port that cannot be used. The link then stays up without a sender:
// transmit and goLive refuse, and status says notConfigured.
std::unique_ptr<UdpOscSender> ConsoleLink::makeSender() const
{
    return m_collaborators.senderFactory(m_settings.host, m_settings.port);
}

// Must follow each makeSender, since transmit relies on the values kept here and does not compare
// them with the settings.
void ConsoleLink::senderChanged()
{
    // Worked out once per sender, not per send: a command on the GO path costs only what it must.
    m_hostIsName = needsLookup(m_settings.host.trimmed());
    m_commandAddress = m_settings.commandAddress();
    m_sentLinePrefix = m_sender ? QStringLiteral("→ ") + m_sender->host() + QLatin1Char(':')
            + QString::number(m_settings.port) + QStringLiteral("  ")
                                : QString();
    // A prepared datagram carries the command address it was encoded with. Left as it was, the
    // next GO would go out under the old address.
    if (m_prepared)
        m_prepared->datagram = OscMessage(m_commandAddress, {OscString{m_prepared->line}}).encoded();
}

void ConsoleLink::closeSender()
{
    if (m_sender) {
        m_sender->close();
        m_sender.reset();
    }
}

// --- Sending ---------------------------------------------------------------------------------------------------

bool ConsoleLink::sendCommand(const QString &command, CommandOptions options)
{
    // The song's id is read from the text only for a firing command; the fire watch is given it to
    // go with the answer it waits for.
    return send(command, options, options.firing ? PluginCommand::startedSongID(command) : std::nullopt);
}

bool ConsoleLink::sendCommand(const PluginCommand &command, PluginCommandOptions options)
{
    if (!command.isBuilt()) {
        noteProblem(command.problem);
        return false;
    }
    return send(command.line, {.expectsAnswer = options.expectsAnswer}, std::nullopt);
}

// Goes through the same checks as typed commands, so it is refused when paused or not LIVE. It is
// marked as expecting an answer, which makes status wait for the desk as well as the fire watch.
bool ConsoleLink::fire(const FiringCommand &command)
{
    if (!command.isBuilt()) {
        noteProblem(command.command().problem);
        return false;
    }
    return send(command.command().line, {.expectsAnswer = true, .firing = true}, command.songID());
}

// True means the line was handed to the sender, not that the desk got it. A blank line is refused
// without a log entry; a paused link or a fire without LIVE is logged as blocked.
bool ConsoleLink::send(const QString &command, CommandOptions options, const std::optional<QString> &firedSongID)
{
    const QString line = command.trimmed();
    if (line.isEmpty())
        return false;
    if (m_paused) {
        note(LogKind::blocked, QStringLiteral("Desk link paused, not sent: ") + line);
        return false;
    }
    if (options.firing && !m_live) {
        note(LogKind::blocked, QStringLiteral("Not LIVE, not fired: ") + line);
        return false;
    }
    if (!transmit(line, options.expectsAnswer, false))
        return false;
    // The watch begins only after the line was taken by the sender, so a refused fire cannot later
    // count as unanswered and end LIVE.
    if (options.firing)
        m_fires.expect(firedSongID);
    return true;
}

// Encodes a coming GO ahead of time, so that transmit can send the stored bytes at once. There is
// one slot: another command replaces it, and sending leaves it in place for a repeat.
void ConsoleLink::prepare(const FiringCommand &command)
{
    if (!command.isBuilt())
        return;
    // Trimmed as send trims it, or the comparison in transmit would miss and the command would be
    // encoded again.
    const QString line = command.command().line.trimmed();
    if (m_prepared && m_prepared->line == line)
        return;
    m_prepared = Prepared{line, OscMessage(m_commandAddress, {OscString{line}}).encoded()};
}

bool ConsoleLink::sendQuery(const QString &command, QueryOptions options)
{
    const QString line = command.trimmed();
    if (!PluginCommand::isReadOnly(line)) {
        note(LogKind::blocked, QStringLiteral("Not a read-only request, not sent: ") + line);
        return false;
    }
    // The end of the quiet span is kept on both clocks, and handle hides replies only while both
    // still run. If the wall clock is set back an hour, the monotonic deadline still ends the
    // hiding after 2000 ms.
    if (options.quiet) {
        m_quietUntil = m_clock.now().addMSecs(quietSpanMs);
        m_quietUntilMs = m_clock.monotonicMs() + quietSpanMs;
    }
    return transmit(line, true, options.quiet);
}

bool ConsoleLink::transmit(const QString &command, bool expectsAnswer, bool quiet)
{
    if (!m_sender) {
        noteProblem(QStringLiteral("No valid console address, not sent: ") + command);
        return false;
    }
    // The datagram leaves first: the bookkeeping, the log line and the screens it refreshes come after it, not
    // between the call and the desk. A failure after queueing is only logged later: the caller already has its
    // answer. The sender is the link's own and calls nothing once closed, so it never outlives this.
    const auto failed = [this](const QString &error) { noteProblem(QStringLiteral("Send failed: ") + error); };
    std::optional<OscMessage> message;
    // Matched by the text of the line, so a typed command equal to the prepared one uses its
    // datagram too. The message stays empty here and is built further down if a log line needs it.
    if (m_prepared && m_prepared->line == command) {
        m_sender->sendEncoded(m_prepared->datagram, failed);
    } else {
        message.emplace(m_commandAddress, QList<OscArg>{OscString{command}});
        m_sender->send(*message, failed);
    }
    // Until the name is resolved, replies coming from its numeric address are not recognised as
    // the desk's. A lookup that failed is therefore tried again with the next send; one still
    // running is left alone.
    if (m_hostIsName && m_resolvedAddresses.isEmpty())
        resolveHost();
    // One reading of the wall clock serves the send and its log line.
    const QDateTime now = m_clock.now();
    // The last send moves with each command, while the first unanswered one stays until the desk
    // is heard. With sends at 0, 1, 2 and 3 s and no reply, status still says waiting at 3 s, but
    // needsDeskHelp is already true.
    if (expectsAnswer) {
        m_lastSent = now;
        if (!m_firstUnanswered)
            m_firstUnanswered = m_lastSent;
    }
    if (!quiet) {
        if (!message)
            message.emplace(m_commandAddress, QList<OscArg>{OscString{command}});
        QString text = m_sentLinePrefix;
        message->appendDisplayText(text);
        note(LogKind::sent, text, now);
    }
    return true;
}

// Asks the desk to send a token back, which handle compares with the pending one to measure the
// round trip. A newer test replaces the pending one, so a late reply to the older test confirms
// nothing unless the tokens are equal.
bool ConsoleLink::sendTestPing()
{
    // At 1 000 042 ms the token is "42": leading zeros are dropped, which does no harm because it
    // is compared as text.
    const QString token = QString::number(m_clock.now().toMSecsSinceEpoch() % 1'000'000);
    const QString command = QStringLiteral("SendOSC ") + QString::number(m_settings.replyLine)
        + QStringLiteral(" \"/bandwing/ping,s,") + token + QLatin1Char('"');
    if (!sendCommand(command))
        return false;
    // Set only after a successful send, so a blocked test leaves an earlier pending one as it was.
    m_pendingTest = PendingTest{m_clock.now(), token};
    return true;
}

// --- The log ---------------------------------------------------------------------------------------------------

void ConsoleLink::note(LogKind kind, const QString &text, const std::optional<QDateTime> &time)
{
    // Each line takes the next sequence number without gaps, which log() needs to find a line's
    // place from its number.
    m_log.append(LogEntry{time ? *time : m_clock.now(), kind, text, ++m_logSequence});
    if (m_log.size() > logLimit) {
        const qsizetype leaving = m_log.size() - logLimit;
        // Counts the room the text took, not its length. A received line not yet written out has
        // an empty text here and adds nothing.
        for (qsizetype i = 0; i < leaving; ++i)
            m_freedLineBytes += qint64(sizeof(QChar)) * m_log.at(i).text.capacity();
        m_log.remove(0, leaving);
        const quint64 firstKept = m_log.first().sequence;
        // Lines that left the log must leave this queue too, or log() would work out a place
        // before the start. If the first kept line is 101, entries up to 100 go; the queue is in
        // sequence order, so looking at its front is enough.
        while (!m_unwritten.empty() && m_unwritten.front().sequence < firstKept)
            m_unwritten.pop_front();
        giveBackLineMemory();
    }
    emit logChanged(QPrivateSignal());
    // A received line tells only the log's watchers. handle notifies the others itself when the
    // state changed, so a flood of datagrams does not refresh everything for each line.
    if (kind != LogKind::received)
        notifyListeners();
}

void ConsoleLink::giveBackLineMemory()
{
    // At most once a second: while a flood goes on its lines leave by the thousand, and the hand-back that follows
    // its drain gives the rest. What leaves meanwhile goes back at the end of the second.
    if (m_freedLineBytes < freedLinesHandedBack || m_lineHandBackTimer.isActive())
        return;
    const qint64 now = m_clock.monotonicMs();
    // If memory was last handed back at 10 000 ms and the limit is reached again at 10 300 ms, the
    // timer is set for the remaining 700 ms. Bytes freed until then are added to the same count.
    if (m_lineBytesHandedBackMs && now - *m_lineBytesHandedBackMs < lineHandBackGapMs) {
        m_lineHandBackTimer = m_clock.singleShot(int(lineHandBackGapMs - (now - *m_lineBytesHandedBackMs)), this,
                                                 [this] { handBackLineMemory(); });
        return;
    }
    handBackLineMemory();
}

void ConsoleLink::handBackLineMemory()
{
    m_freedLineBytes = 0;
    m_lineBytesHandedBackMs = m_clock.monotonicMs();
    giveBackFreedMemory();
}

void ConsoleLink::noteReceived(QString head, const OscMessage &message, const QDateTime &time)
{
    // What the message holds, about, in bytes; past what its longest line takes, the line is written now.
    const qsizetype held = message.heldBytes();
    // The limit of 16 384 characters at two bytes each makes 32 768 bytes. A larger message is
    // written and cut now, so the queue does not hold it whole.
    if (held > receivedLineLimit * qsizetype(sizeof(QChar))) {
        message.appendDisplayText(head);
        // A datagram of many kilobytes reads as nothing more in the log; cut, a stranger's flood stays small.
        note(LogKind::received, keptLine(std::move(head)), time);
        return;
    }
    // Queued before note runs, with the number note is about to give: at a sequence of 41 both get
    // 42. note emits logChanged, and a reader that calls log() from there must already find the
    // text's source.
    m_unwritten.push_back({m_logSequence + 1, std::move(head), message});
    note(LogKind::received, QString(), time);
}

// Writes out the received lines put off by noteReceived, so their text is built only when someone
// reads the log. The log cannot be empty while lines are queued, since clearing and trimming treat
// both together. The reference shows later changes too.
const QList<LogEntry> &ConsoleLink::log() const
{
    if (m_unwritten.empty())
        return m_log;
    // The log's lines carry one sequence number after another, from its first line on.
    const quint64 first = m_log.first().sequence;
    for (UnwrittenLine &line : m_unwritten) {
        line.message.appendDisplayText(line.head);
        m_log[qsizetype(line.sequence - first)].text = keptLine(std::move(line.head));
    }
    m_unwritten.clear();
    return m_log;
}

void ConsoleLink::noteInfo(const QString &text)
{
    note(LogKind::info, text);
}

void ConsoleLink::noteProblem(const QString &text)
{
    note(LogKind::problem, text);
}

// The sequence is not set back, so numbers are not reused after a clear. The queue is emptied
// along with the log because its entries would have no line to fill.
void ConsoleLink::clearLog()
{
    for (const LogEntry &line : std::as_const(m_log))
        m_freedLineBytes += qint64(sizeof(QChar)) * line.text.capacity();
    m_log.clear();
    m_unwritten.clear();
    giveBackLineMemory();
    emit logChanged(QPrivateSignal());
}

// --- Settings and status ---------------------------------------------------------------------------------------

void ConsoleLink::update(const ConsoleSettings &settings)
{
    if (settings == m_settings)
        return;
    // The old settings are kept to tell which parts changed: the sender and the listener are each
    // replaced only when something they depend on did.
    const ConsoleSettings old = m_settings;
    m_settings = settings;
    m_prefs.setString(PrefsStore::consoleSettings, m_settings.toText());

    const bool hostChanged = old.host != m_settings.host;
    if (hostChanged) {
        // Cleared before the new lookup, or datagrams from the former desk would still count as
        // the desk's until it finished.
        m_resolvedAddresses.clear();
        resolveHost();
    }
    if (hostChanged || old.port != m_settings.port || old.prefix != m_settings.prefix) {
        // LIVE was switched on for the former desk, so it does not carry over to another address
        // or prefix.
        stopLive(QStringLiteral("console settings changed"));
        closeSender();
        m_sender = makeSender();
        senderChanged();
        // These times belong to the former desk. Without them status starts again at idle, where
        // an old reply would have made the new desk look confirmed.
        m_lastSent.reset();
        m_lastHeard.reset();
        m_lastPluginHeard.reset();
        m_firstUnanswered.reset();
        if (!m_sender) {
            noteProblem(QLatin1Char('"') + m_settings.host + QStringLiteral("\" port ")
                        + QString::number(m_settings.port) + QStringLiteral(" isn't a usable address."));
        }
    }
    // Also when no listener is left: a listen port outside the UDP range made none, and a good one must.
    if (old.listenPort != m_settings.listenPort || listenAddressFor(old.host) != listenAddressFor(m_settings.host))
        restartListener();
    notifyListeners();
}

void ConsoleLink::deskUsesReplyLine(qint64 line)
{
    // The line arrives as 64 bits but is kept as an int, so a value above 2 147 483 647 is ignored
    // rather than wrapped, as are zero and negative ones. An unchanged line returns here without a
    // log entry.
    if (line <= 0 || line == m_settings.replyLine || line > std::numeric_limits<int>::max())
        return;
    // Going through update stores the line. It is neither host, port nor prefix, so the sender
    // stays and LIVE is not interrupted.
    update(m_settings.copyWith({.replyLine = int(line)}));
    noteInfo(QStringLiteral("Desk reply line is now %1, as set up in this showfile.").arg(line));
}

LinkStatus ConsoleLink::status(const std::optional<QDateTime> &time) const
{
    if (!m_sender)
        return LinkStatus::notConfigured;
    const QDateTime now = time ? *time : m_clock.now();
    // Anything heard at or after the last send confirms it. Sent at 10.0 s and last heard at 9.0
    // s, the link is waiting until 13.0 s and then unconfirmed; heard at 10.0 s, it is confirmed.
    if (m_lastSent && (!m_lastHeard || *m_lastHeard < *m_lastSent))
        return m_lastSent->msecsTo(now) < unansweredAfterMs ? LinkStatus::waiting : LinkStatus::unconfirmed;
    if (!m_lastHeard)
        return LinkStatus::idle;
    return LinkStatus::confirmed;
}

// Counts from the first unanswered send, so steady sending does not keep putting the moment off.
bool ConsoleLink::needsDeskHelp(const QDateTime &now) const
{
    return !m_paused && m_sender && m_firstUnanswered && m_firstUnanswered->msecsTo(now) >= unansweredAfterMs;
}

// Keeps the numeric addresses of a host name for isFromConsole, with at most one lookup under way.
void ConsoleLink::resolveHost()
{
    const QString host = m_settings.host.trimmed();
    if (!needsLookup(host)) {
        m_resolvedAddresses.clear();
        return;
    }
    // A host changed meanwhile is not forgotten: if the lookup for "a" runs when the host becomes
    // "b", this call returns, and the callback sees the difference and looks up "b".
    if (m_lookupRunning)
        return;
    m_lookupRunning = true;
    m_collaborators.hostLookup(host, this, [this, host](std::optional<QStringList> addresses) {
        m_lookupRunning = false;
        // A lookup that finished after the host changed is stale: look the new host up instead.
        if (m_settings.host.trimmed() != host) {
            resolveHost();
            return;
        }
        // A failed lookup leaves the addresses as they are. If there are none, the next send tries
        // again.
        if (addresses)
            m_resolvedAddresses = QSet<QString>(addresses->begin(), addresses->end());
    });
}

// The default lookup. A problem becomes no list at all, which the caller tells apart from an empty
// one.
void ConsoleLink::lookUp(const QString &host, QObject *context, std::function<void(std::optional<QStringList>)> done)
{
    lookUpHost(host, context, [done = std::move(done)](const HostAddresses &found) {
        if (!found.problem.isEmpty()) {
            done(std::nullopt);
            return;
        }
        QStringList addresses;
        for (const QHostAddress &address : found.addresses)
            addresses.append(address.toString());
        done(addresses);
    });
}

void ConsoleLink::restartListener()
{
    if (m_listener) {
        // The old listener may be the one whose callback brought us here, so it goes after this task.
        m_listener->stop();
        // Released from its pointer first, since giving the pointer a new listener would delete
        // the old one at once.
        m_listener.release()->deleteLater();
    }
    const int port = m_settings.listenPort;
    // Checked as an int, because narrowing would wrap: 70000 would become port 4464. The return
    // leaves no listener, so later code must allow for null.
    if (port < 0 || port > 65535) {
        m_listenerState = ListenerState::failed;
        noteProblem(QStringLiteral("Can't listen on port %1: not a UDP port.").arg(port));
        return;
    }
    m_listener = std::make_unique<OscListener>(
        quint16(port), listenAddressFor(m_settings.host), [this](const OscReceived &received) { handle(received); },
        [this](const QString &address, const QString &error) {
            noteProblem(QStringLiteral("Unreadable OSC from ") + address + QStringLiteral(": ") + error);
        },
        [this](ListenerState state, const std::optional<QString> &message) {
            m_listenerState = state;
            switch (state) {
            // The other two states write a log line, and that notifies the listeners; starting has
            // none, so it notifies by itself.
            case ListenerState::starting: notifyListeners(); break;
            case ListenerState::listening:
                noteInfo(QStringLiteral("Listening for the desk on UDP port %1.").arg(m_settings.listenPort));
                noteReceiveBuffer();
                break;
            case ListenerState::failed:
                noteProblem(QStringLiteral("Can't listen on port %1: ").arg(m_settings.listenPort)
                            + message.value_or(QString()));
                break;
            }
        },
        [this](quint64 count) {
            noteProblem(
                QStringLiteral("Dropped %1 datagrams from the network: they came faster than the app could take them.")
                    .arg(count));
        },
        m_collaborators.listenerLimits);
    // Started only when m_listener already holds it, because the listening callback reads the
    // granted buffer through that pointer.
    m_listener->start();
}

void ConsoleLink::noteReceiveBuffer()
{
    const int granted = m_listener ? m_listener->grantedReceiveBufferBytes() : 0;
    const int asked = m_listener ? m_listener->limits().receiveBufferBytes : 0;
    // Told once in the link's life, however often the listener restarts. Without a listener both
    // numbers are 0, and nothing is said.
    if (m_toldReceiveBuffer || granted >= asked)
        return;
    m_toldReceiveBuffer = true;
    noteInfo(QStringLiteral("The system grants a receive buffer of %1 bytes for the desk's replies (%2 asked for).")
                 .arg(granted)
                 .arg(asked));
}

// --- Receiving -------------------------------------------------------------------------------------------------

bool ConsoleLink::isFromConsole(const QString &address) const
{
    // The host as entered comes first, so a numeric address is recognised without a lookup.
    if (isSameHost(address, m_settings.host.trimmed()))
        return true;
    for (const QString &resolved : m_resolvedAddresses) {
        if (isSameHost(address, resolved))
            return true;
    }
    return false;
}

bool ConsoleLink::isFromConsole(const QHostAddress &address) const
{
    return isFromConsole(OscListener::addressText(address));
}

// The rule holds its own copy of the host and its resolved addresses and does not touch the link
// when called. It therefore does not follow later changes: after a new host or a finished lookup,
// a new rule must be taken.
std::function<bool(const QHostAddress &)> ConsoleLink::consoleRule() const
{
    QStringList hosts{m_settings.host.trimmed()};
    for (const QString &resolved : m_resolvedAddresses)
        hosts.append(resolved);
    return [hosts](const QHostAddress &address) {
        const QString text = OscListener::addressText(address);
        return std::any_of(hosts.cbegin(), hosts.cend(),
                           [&text](const QString &host) { return isSameHost(text, host); });
    };
}

// Counts as hearing from both the desk and its plugin, so an open send no longer asks for help. It
// does not touch the fire watch: a waiting fire still needs its own answer.
void ConsoleLink::deskConnected()
{
    const QDateTime now = m_clock.now();
    m_lastHeard = now;
    m_lastPluginHeard = now;
    m_firstUnanswered.reset();
    notifyListeners();
}

// Gives the address of this computer that the desk can reach it at, or the IPv4 "any" address when
// that cannot be told, as with a name not yet resolved.
QHostAddress ConsoleLink::localAddressFacingDesk() const
{
    const QString host = m_settings.host.trimmed();
    if (isLoopback(host))
        return host == u"::1" ? QHostAddress(QHostAddress::LocalHostIPv6) : QHostAddress(QHostAddress::LocalHost);
    QHostAddress desk;
    if (!desk.setAddress(host)) {
        // A name: one of the addresses it was looked up to, IPv4 first as the sender takes it.
        for (const QString &text : m_resolvedAddresses) {
            const QHostAddress found(text);
            if (found.protocol() == QAbstractSocket::IPv4Protocol) {
                desk = found;
                break;
            }
            // Keeps the first address of another kind in case no IPv4 one follows.
            if (desk.isNull())
                desk = found;
        }
    }
    bool isIPv4 = false;
    // An IPv4 address written in its IPv6-mapped form is turned into plain IPv4, so the loopback
    // test and the probe below treat it as such.
    const quint32 ipv4 = desk.toIPv4Address(&isIPv4);
    if (isIPv4)
        desk = QHostAddress(ipv4);
    if (desk.isNull())
        return QHostAddress(QHostAddress::AnyIPv4);
    if (desk.isLoopback())
        return desk.protocol() == QAbstractSocket::IPv6Protocol ? QHostAddress(QHostAddress::LocalHostIPv6)
                                                                : QHostAddress(QHostAddress::LocalHost);
    // A datagram socket connected to the desk sends nothing; it only asks the system which address it would use.
    QUdpSocket probe;
    // The port has no part in choosing the local address, so one outside the range is brought into
    // it: 0 becomes 1 and 70000 becomes 65535.
    probe.connectToHost(desk, quint16(std::clamp(m_settings.port, 1, 65535)));
    const QHostAddress local = probe.localAddress();
    if (probe.state() != QAbstractSocket::ConnectedState || local.isNull() || local == QHostAddress::AnyIPv4
        || local == QHostAddress::AnyIPv6 || local == QHostAddress::Any)
        return QHostAddress(QHostAddress::AnyIPv4);
    return local;
}

// The order matters: times and fires are settled first, then the line is logged and listeners are
// notified, and the callbacks come last, so they find the link already up to date.
void ConsoleLink::handle(const OscReceived &received, const std::optional<QDateTime> &time)
{
    const QDateTime at = time ? *time : m_clock.now();
    const OscMessage &message = received.message;
    const bool fromDesk = isFromConsole(received.address);
    QList<FireWatch::Refusal> refused;
    // Whether the message changed the link's state beyond its log line: the desk heard first, or after a send it
    // had not answered (the status turns confirmed), or a fire's answer.
    bool stateChanged = false;
    if (fromDesk) {
        // Read before noteAnswer, which may settle the fire; the comparison afterwards shows
        // whether it did.
        const bool fireWaited = m_fires.isWaiting();
        stateChanged = !m_lastHeard || m_firstUnanswered;
        m_lastHeard = at;
        m_firstUnanswered.reset();
        // An address such as "/bandwing/ping" has no "/bw/" in it, so a test reply shows the desk
        // is there but says nothing of the plugin.
        if (message.address().contains(u"/bw/"))
            m_lastPluginHeard = at;
        refused = m_fires.noteAnswer(message);
        stateChanged = stateChanged || !refused.isEmpty() || m_fires.isWaiting() != fireWaited;
    }

    // Only the log line is hidden. The message still counts as heard and still reaches
    // onDeskMessage.
    const bool hidden = fromDesk && m_quietUntil && at < *m_quietUntil && m_clock.monotonicMs() < *m_quietUntilMs
        && isSongListReply(message.address());
    if (!hidden) {
        noteReceived(fromDesk ? fromDeskHead
                              : QStringLiteral("← ") + received.address + QStringLiteral(" (not the console)  "),
                     message, at);
    }
    if (stateChanged)
        notifyListeners();
    // Messages from elsewhere end here, with a log line marking them; they change no state and
    // reach no callback.
    if (!fromDesk)
        return;
    for (const FireWatch::Refusal &refusal : refused) {
        if (onFireRefused)
            onFireRefused(refusal.uid, refusal.text);
    }

    if (m_pendingTest && message.address().endsWith(u"/bandwing/ping") && !message.args().isEmpty()) {
        // The first argument must be a string equal to the pending token, so the reply to an
        // earlier test is not taken for this one.
        const auto *token = message.args().first().as<OscString>();
        if (token && token->value == m_pendingTest->token) {
            const qint64 roundTrip = m_pendingTest->sentAt.msecsTo(at);
            m_lastTestRoundTrip = std::chrono::milliseconds(roundTrip);
            m_pendingTest.reset();
            note(LogKind::info,
                 QStringLiteral("Test confirmed: the desk ran the command and replied in %1 ms.").arg(roundTrip), at);
        }
    }
    if (onDeskMessage)
        onDeskMessage(message);
}

// --- Paused and LIVE -------------------------------------------------------------------------------------------

void ConsoleLink::pause()
{
    if (m_paused)
        return;
    m_paused = true;
    // Pausing ends LIVE, and resume does not bring it back: goLive has to be called again.
    m_live = false;
    m_fires.clear();
    stopLiveWatch();
    m_prefs.setBool(PrefsStore::deskLinkPaused, true);
    noteInfo(QStringLiteral("Desk link paused. Nothing goes to the desk, and changes wait in the app."));
}

void ConsoleLink::resume()
{
    if (!m_paused)
        return;
    m_paused = false;
    m_prefs.setBool(PrefsStore::deskLinkPaused, false);
    noteInfo(QStringLiteral("Desk link on. Changes go to ") + m_settings.host + QLatin1Char(':')
             + QString::number(m_settings.port) + QLatin1Char('.'));
    // Called once the pause is lifted, so commands sent from the callback are not blocked by it.
    if (onResumed)
        onResumed();
    notifyListeners();
}

void ConsoleLink::goLive()
{
    if (!m_sender) {
        noteProblem(QStringLiteral("Can't go live: the console address isn't valid."));
        return;
    }
    if (m_paused) {
        noteProblem(QStringLiteral("Can't go live while the desk link is paused."));
        return;
    }
    // Set before the watch starts, because checkNetwork returns at once when not LIVE and the
    // first look at the network would be lost.
    m_live = true;
    m_fires.clear();
    m_liveProblem.reset();
    startLiveWatch();
    noteInfo(QStringLiteral("LIVE. GO fires the desk at ") + m_settings.host + QLatin1Char(':')
             + QString::number(m_settings.port) + QLatin1Char('.'));
}

// The waiting fire, the timers and the problem text are cleared even when LIVE is already off;
// only the log line depends on it having been on.
void ConsoleLink::stopLive(const std::optional<QString> &reason)
{
    m_fires.clear();
    stopLiveWatch();
    m_liveProblem.reset();
    if (!m_live)
        return;
    m_live = false;
    noteInfo(reason ? QStringLiteral("Not live: ") + *reason + QLatin1Char('.')
                    : QStringLiteral("Not live. GO won't fire."));
}

void ConsoleLink::liveWentOff(const QString &text, const QString &problem)
{
    if (!m_live)
        return;
    // A fire still waiting will never be answered now, so its GO is put back as the 5 s watch would.
    const bool unanswered = m_fires.isWaiting();
    m_fires.clear();
    stopLiveWatch();
    m_live = false;
    m_liveProblem.reset();
    noteInfo(text);
    if (unanswered)
        fireUnanswered(problem);
}

void ConsoleLink::fireWentUnanswered()
{
    if (!m_live)
        return;
    // stopLive clears the problem text, so it must come before fireUnanswered, which sets the one
    // to be shown.
    stopLive(QStringLiteral("the desk didn't answer"));
    fireUnanswered(QStringLiteral("Desk didn't answer: check it, then go LIVE"));
}

void ConsoleLink::fireUnanswered(const QString &problem)
{
    m_liveProblem = problem;
    if (onFireUnanswered)
        onFireUnanswered();
    notifyListeners();
}

void ConsoleLink::startLiveWatch()
{
    stopLiveWatch();
    // A network answer asked for during an earlier LIVE may arrive in this one. The number it was
    // asked under no longer matches, and checkNetwork drops it.
    ++m_liveWatchGeneration;
    m_lastTick = m_clock.now();
    m_sleepTimer = m_clock.repeating(sleepTickMs, this, [this] { checkForSleep(); });
    // Looked at now, to have something to compare with at the first tick 2 s later. If an earlier
    // check is still running, the first comparison waits for a later tick.
    checkNetwork();
    m_networkTimer = m_clock.repeating(networkTickMs, this, [this] { checkNetwork(); });
}

void ConsoleLink::stopLiveWatch()
{
    m_sleepTimer.cancel();
    m_networkTimer.cancel();
    m_lastTick.reset();
    // The interfaces may change freely while not LIVE; forgetting them keeps the next LIVE from
    // being ended by that.
    m_lastInterfaceNames.reset();
}

// The timer stands still while the computer sleeps, so the gap between two ticks shows it: ticks
// at 10 s and 11 s are normal, while 11 s followed by 600 s ends LIVE. A wall clock set forward by
// more than 5 s has the same effect.
void ConsoleLink::checkForSleep()
{
    const QDateTime now = m_clock.now();
    const std::optional<QDateTime> previous = m_lastTick;
    m_lastTick = now;
    if (m_live && previous && previous->msecsTo(now) > sleepGapMs)
        liveWentOff(QStringLiteral("LIVE off: the computer slept"),
                    QStringLiteral("Computer slept: check the desk, then go LIVE"));
}

void ConsoleLink::checkNetwork()
{
    if (!m_live || m_networkCheckRunning)
        return;
    const int generation = m_liveWatchGeneration;
    m_networkCheckRunning = true;
    m_collaborators.interfaceLister(this, [this, generation](std::optional<QSet<QString>> names) {
        // Cleared before the answer is judged, since a dropped answer would otherwise block the
        // checks that follow.
        m_networkCheckRunning = false;
        // No names means the interfaces could not be told. That is not a change, so the last known
        // set stays for the next comparison.
        if (!names || !m_live || generation != m_liveWatchGeneration)
            return;
        const std::optional<QSet<QString>> previous = m_lastInterfaceNames;
        m_lastInterfaceNames = std::move(names);
        if (previous && *previous != *m_lastInterfaceNames)
            liveWentOff(QStringLiteral("LIVE off: the network changed"),
                        QStringLiteral("Network changed: check the desk, then go LIVE"));
    });
}

// Only names are compared: a new address on the same interface changes nothing, while an interface
// that gains its first address or loses its last one does.
QSet<QString> ConsoleLink::localInterfaces(const QList<InterfaceAddress> &addresses)
{
    QSet<QString> names;
    for (const InterfaceAddress &entry : addresses) {
        if (!entry.isLoopback && !entry.address.isNull())
            names.insert(entry.interfaceName);
    }
    return names;
}

// --- Rules -----------------------------------------------------------------------------------------------------

bool ConsoleLink::isLoopback(const QString &host)
{
    // Just these four spellings count, in any letter case; a longer way of writing the same IPv6
    // address is not recognised.
    const QString h = host.trimmed().toLower();
    return h == u"127.0.0.1" || h == u"::1" || h == u"localhost" || h == u"::ffff:127.0.0.1";
}

// Compares text and looks nothing up. Blanks are ignored only in the loopback test, so callers
// trim a host the user entered. Any two loopback spellings are the same host, so "localhost"
// matches "::1".
bool ConsoleLink::isSameHost(const QString &a, const QString &b)
{
    const QString x = a.toLower();
    const QString y = b.toLower();
    if (x == y || (isLoopback(x) && isLoopback(y)))
        return true;
    // The same IPv4 sender can be written plainly or with this prefix, depending on the socket
    // that took the datagram, so either side may carry it.
    const QString mapped = QStringLiteral("::ffff:");
    return x == mapped + y || y == mapped + x;
}
