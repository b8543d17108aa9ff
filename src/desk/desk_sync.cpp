#include "desk/desk_sync.h"

#include "base/memory.h"
#include "base/owned_callback.h"
#include "base/text.h"
#include "console/console_link.h"
#include "desk/osc_args.h"
#include "desk/plugin_gates.h"
#include "library/desk_ids.h"
#include "library/desk_names.h"
#include "library/timecode.h"

#include <array>

using namespace std::chrono_literals;

namespace {

constexpr int listWaitMs = 3000;
constexpr auto silentPollAge = 25s;
constexpr auto silentPollSpan = 600s;
constexpr auto returnAgeWhileSilent = 3s;
constexpr qsizetype songArgumentCount = 7;

const QString songListIncomplete =
    QStringLiteral("Song list from the desk was incomplete (%1 of %2), so the library wasn't changed. Sync again.");

// An ID from the desk shown in a problem line: long enough to recognise, short enough for one line.
QString shownID(const QString &id)
{
    return shortened(id, 40);
}

// A name no longer than the desk keeps, never cut between the two halves of a surrogate pair.
QString cutName(const QString &name)
{
    qsizetype length = DeskSync::maxDeskNameLength;
    if (name.size() <= length)
        return name;
    if (name[length - 1].isHighSurrogate())
        --length;
    return name.left(length);
}

// About what a text takes in memory: its characters and the block that holds them.
qint64 textBytes(const QString &text)
{
    return 32 + qint64(sizeof(QChar)) * text.size();
}

// About what a collected song's texts take in memory; the song itself lives in the list's room.
qint64 songTextBytes(const DeskSong &song)
{
    return textBytes(song.uid) + textBytes(song.name);
}

// A song's bytes are kept for the next list only while they are no more than those of a name the desk keeps whole
// (in UTF-8, up to three bytes a character) and a short ID: the datagram of a longer one would cost far more to keep
// than its song costs to read again.
constexpr qsizetype maxKeptSongBytes = 4 * DeskSync::maxDeskNameLength;

// After a large list has gone, its memory goes back to the system rather than staying with the program.
void giveBackMemory(qint64 bytes)
{
    if (bytes > 4 * 1024 * 1024)
        giveBackFreedMemory();
}

// A name's text as far as it is kept: of a long one only its first bytes are read, which in UTF-8 (at most three
// bytes a character, four for two) hold more characters than a name keeps, so the cut name is the same.
QString nameText(const OscArgView &arg)
{
    constexpr qsizetype readBytes = 4 * DeskSync::maxDeskNameLength;
    if (arg.string || arg.bytes.size() <= readBytes)
        return arg.text();
    OscArgView head = arg;
    head.bytes = arg.bytes.first(readBytes);
    return head.text();
}

// The seven arguments of one song, read in place.
using SongArgs = std::array<OscArgView, songArgumentCount>;

SongArgs nextSongArgs(OscArgCursor &cursor)
{
    SongArgs args;
    for (OscArgView &arg : args)
        arg = cursor.next();
    return args;
}

// The song of seven arguments, or none when its ID or name is not text or its ID is not one the application can use.
// A list mostly names the songs of the last one in the same order: a text that repeats the field of last (the song
// at the same place of the last list) shares it rather than being made again, so the last list goes with no text
// of its own to give back when this one replaces it.
std::optional<DeskSong> songFrom(const SongArgs &args, const DeskSong *last)
{
    if (!args[0].isText() || !args[1].isText())
        return std::nullopt;
    DeskSong song;
    if (last && args[0].textEquals(last->uid)) {
        song.uid = last->uid;
    } else {
        song.uid = args[0].text();
        if (!isValidSongID(song.uid))
            return std::nullopt;
    }
    // The last list's name was read by the same rule, which leaves a name it made as it is.
    if (last && args[1].textEquals(last->name)) {
        song.name = last->name;
    } else {
        song.name = enteredName(cutName(nameText(args[1])));
        if (last && song.name == last->name)
            song.name = last->name;
    }
    const auto number = [&](qsizetype i) { return integerOf(args[std::size_t(i)]); };
    song.bpm = clampToInt(number(2).value_or(0));
    song.songNumber = clampToInt(number(3).value_or(0));
    song.sequenceNumber = clampToInt(number(4).value_or(0));
    song.macroNumber = clampToInt(number(5).value_or(0));
    // Below 0 the desk has no start; one past the timecode's day, counted in the desk's milliseconds, is no start
    // either. The merge holds it to the same rule again at the library's frame rate.
    if (const std::optional<qint64> startMs = number(6); startMs && *startMs >= 0)
        song.timecodeStart = Timecode::checkedStart(double(*startMs) / 1000.0, 1000);
    return song;
}

std::optional<int> atLeastOne(const std::optional<qint64> &value)
{
    if (!value || *value < 1)
        return std::nullopt;
    return clampToInt(*value);
}

} // namespace

DeskSync::DeskSync(ConsoleLink &link, QObject *parent) : Observable(parent), m_link(link), m_clock(link.clock())
{
    installOwned(m_link.onDeskMessage, this, [this](const OscMessage &message) { handle(message); });
}

DeskSync::~DeskSync()
{
    clearOwned(m_link.onDeskMessage, this);
}

// --- Command lines ---------------------------------------------------------------------------------------------

PluginCommand DeskSync::pluginCommand(const QString &arguments)
{
    if (arguments.contains(QLatin1Char('"')))
        return {{}, QStringLiteral("Double quote in a desk plugin command, not sent: ") + arguments};
    return {QStringLiteral("Plugin \"Bandwing\" \"") + arguments + QLatin1Char('"'), {}};
}

FiringCommand DeskSync::startCommand(const QString &uid)
{
    return FiringCommand(pluginCommand(QStringLiteral("start,") + uid), uid);
}

PluginCommand DeskSync::editCommandFor(const QStringList &showfileIDs, const QString &verbAndArguments)
{
    return pluginCommand(QLatin1Char('@') + showfileIDs.join(QLatin1Char('|')) + QLatin1Char(',') + verbAndArguments);
}

// --- The song list ---------------------------------------------------------------------------------------------

bool DeskSync::requestList(ListRequest request)
{
    m_lastRequestAt = m_clock.now();
    m_lastRequestMs = m_clock.monotonicMs();
    if (!request.quiet)
        ++m_syncGeneration;

    const QString replyLine = QString::number(m_link.settings().replyLine);
    const bool hello = request.hello && !m_link.paused() && m_link.sender() && !m_inShowMode;
    bool taken = false;
    if (hello) {
        QStringList ids;
        if (activeDeskIDs) {
            if (std::optional<QStringList> active = activeDeskIDs())
                ids = *active;
        }
        taken = m_link.sendCommand(editCommandFor(ids, QStringLiteral("hello,") + replyLine));
    } else {
        taken = m_link.sendQuery(pluginCommand(QStringLiteral("list,") + replyLine).line, {.quiet = request.quiet});
    }
    if (!taken)
        return false;

    if (hello)
        m_helloPending = true;
    m_listPending = true;
    m_helloHeard = false;
    m_listHeard = false;
    armListWait();
    notifyListeners();
    return true;
}

qint64 DeskSync::Collecting::heldBytes() const
{
    return qint64(songs.capacity()) * qint64(sizeof(DeskSong))
        + qint64(songBytes.capacity()) * qint64(sizeof(QByteArrayView))
        + qint64(packed.capacity()) * qint64(sizeof(QByteArray)) + textBytes;
}

void DeskSync::Collecting::drop()
{
    const qint64 held = heldBytes();
    songs = {};
    songBytes = {};
    packed = {};
    textBytes = 0;
    giveBackMemory(held);
}

void DeskSync::listTimedOut()
{
    // A list that stopped arriving is over: its end, should it still come, changes nothing.
    if (m_collecting) {
        m_collecting->drop();
        m_collecting.reset();
    }
    if (!m_listPending)
        return;
    m_listPending = false;
    m_helloPending = false;
    m_linking = false;
    if (m_helloHeard || m_listHeard) {
        noteProblem(QStringLiteral(
            "Song list from the desk didn't arrive in full, so the library wasn't changed. Sync again."));
    } else {
        m_silent = true;
        if (!m_noAnswerSince) {
            m_noAnswerSince = m_clock.now();
            m_noAnswerSinceMs = m_clock.monotonicMs();
        }
        m_showfileRevision.reset();
        noteProblem(QStringLiteral("The desk plugin didn't answer. Is the Bandwing plugin in this showfile, and is "
                                   "OSC line %1 pointing at this computer?")
                        .arg(m_link.settings().replyLine));
    }
    notifyListeners();
}

bool DeskSync::checkIfStale(std::chrono::milliseconds age)
{
    if (m_inShowMode || m_link.paused() || m_listPending)
        return false;
    if (m_noAnswerSince && silentForUnder(silentPollSpan) && age > silentPollAge)
        age = silentPollAge;
    if (youngerThan(m_lastListMs, age) || youngerThan(m_lastRequestMs, age))
        return false;
    // A silent plugin is asked with a hello: only a hello's answer tells that the plugin is back and which
    // showfile it now has, and a plain list would leave it counted as silent however often it answered.
    return requestList({.hello = !isAnswering(), .quiet = true});
}

bool DeskSync::checkOnReturn(std::chrono::milliseconds age)
{
    return checkIfStale(isAnswering() ? age : std::chrono::milliseconds(returnAgeWhileSilent));
}

bool DeskSync::silentForUnder(std::chrono::milliseconds span) const
{
    return m_noAnswerSinceMs && m_clock.monotonicMs() - *m_noAnswerSinceMs < span.count();
}

bool DeskSync::youngerThan(const std::optional<qint64> &stampMs, std::chrono::milliseconds age) const
{
    return stampMs && m_clock.monotonicMs() - *stampMs < age.count();
}

// --- Replies ---------------------------------------------------------------------------------------------------

std::optional<QStringView> DeskSync::pluginPath(const QString &address)
{
    const qsizetype at = address.indexOf(QStringLiteral("/bw/"));
    if (at < 0)
        return std::nullopt;
    return QStringView(address).sliced(at);
}

std::optional<DeskSong> DeskSync::deskSong(const QList<OscArg> &args)
{
    const OscMessage message(QString(), args);
    OscArgCursor cursor = message.arguments();
    return songFrom(nextSongArgs(cursor), nullptr);
}

void DeskSync::handle(const OscMessage &message, const std::optional<QDateTime> &time)
{
    const std::optional<QStringView> path = pluginPath(message.address());
    if (!path)
        return;
    const QStringView p = *path;

    if (p == u"/bw/list/begin" || p == u"/bw/song" || p == u"/bw/songs") {
        // A list's parts come by the thousand: their songs are read straight from the message, which makes no
        // argument of its own for them.
        if (p == u"/bw/list/begin") {
            if (m_collecting)
                m_collecting->drop();
            m_collecting = Collecting{OscArgs(message.args()).integer(0).value_or(-1)};
            // Room for the songs announced, made once: a list that grows as it comes moves every song it holds
            // each time it grows. A count past any showfile gets none, as its songs are not kept.
            if (m_collecting->announced > 0 && m_collecting->announced <= maxListSongs) {
                m_collecting->songs = std::exchange(m_spareSongs, {});
                m_collecting->songs.reserve(qsizetype(m_collecting->announced));
                m_collecting->songBytes.reserve(std::size_t(m_collecting->announced));
            }
        } else if (m_collecting)
            collectSongs(message, p == u"/bw/songs");
        else
            return;
        // A list being collected shows nowhere until it is taken: only its first part after a request changes
        // what a screen shows, so the thousands of datagrams of a long list cost no refresh each.
        const bool firstHeard = m_listPending && !m_listHeard;
        listArriving();
        if (firstHeard)
            notifyListeners();
        return;
    }

    const QDateTime at = time ? *time : m_clock.now();
    const QList<OscArg> &args = message.args();
    const OscArgs read(args);
    if (p == u"/bw/hello") {
        handleHello(args);
    } else if (p == u"/bw/list/end") {
        if (!m_collecting)
            return;
        handleListEnd(args, at);
    } else if (p == u"/bw/started") {
        const std::optional<QString> uid = read.string(0);
        m_currentSong.reset();
        if (uid && !uid->isEmpty()) {
            m_currentSong = acceptSongID(*uid);
            if (m_currentSong && onSongStarted)
                onSongStarted(*m_currentSong, at);
        }
    } else if (p == u"/bw/created") {
        const std::optional<QString> uid = read.string(0);
        const std::optional<QString> name = read.string(1);
        if (uid && name) {
            if (const std::optional<QString> accepted = acceptSongID(*uid); accepted && onSongCreated)
                onSongCreated(*accepted, enteredName(*name));
        }
    } else if (p == u"/bw/duplicated") {
        const std::optional<QString> uid = read.string(0);
        if (uid && !uid->isEmpty()) {
            if (const std::optional<QString> accepted = acceptSongID(*uid); accepted && onCopyMade)
                onCopyMade(*accepted);
        }
    } else if (p == u"/bw/arranged") {
        noteInfo(QStringLiteral("Desk arranged: %1 songs for tonight from macro 101, %2 after NOT TONIGHT.")
                     .arg(read.integer(0).value_or(0))
                     .arg(read.integer(1).value_or(0)));
        // The new order shows in the next list; asked for now, what waits for the desk settles on its own.
        requestList({.quiet = true});
    } else if (p == u"/bw/lib/saved" || p == u"/bw/lib/stale") {
        const QString revision = read.string(0).value_or(QString());
        // An empty revision says the showfile holds no copy; any other must be one we can send back.
        const bool usable = revision.isEmpty() || acceptShowfileID(revision, QStringLiteral("revision"));
        const auto &slot = p == u"/bw/lib/saved" ? onLibrarySaved : onLibraryStale;
        if (usable && slot)
            slot(revision);
    } else if (p == u"/bw/macros/saved") {
        m_setupChecksum = read.string(0);
        if (onSetupSaved)
            onSetupSaved(m_setupChecksum.value_or(QString()));
    } else if (p == u"/bw/retemplated") {
        noteInfo(QStringLiteral("Updated %1 song macros.").arg(read.integer(0).value_or(0)));
    } else if (p == u"/bw/making") {
        const std::optional<qint64> done = read.integer(0);
        const std::optional<qint64> total = read.integer(1);
        if (done && total && onBatchProgress)
            onBatchProgress(clampToInt(*done), clampToInt(*total));
    } else if (p == u"/bw/made") {
        if (onBatchMade)
            onBatchMade(clampToInt(read.integer(0).value_or(0)), clampToInt(read.integer(1).value_or(0)));
    } else if (p == u"/bw/converted") {
        if (onConversionFinished)
            onConversionFinished(clampToInt(read.integer(0).value_or(0)), clampToInt(read.integer(1).value_or(0)),
                                 clampToInt(read.integer(2).value_or(0)), read.string(3).value_or(QString()));
    } else if (p == u"/bw/updated") {
        requestList({.quiet = true});
    } else if (p == u"/bw/error") {
        // The desk's own errors are a line or two; a longer text is cut where it enters, so nothing that keeps or
        // shows it carries more.
        const QString text =
            shortened(read.string(0).value_or(QStringLiteral("Unknown error from the desk")), deskErrorLength);
        // A hello addressed to other showfiles is refused by a desk running another one; its list still follows.
        // Whoever waits for an answer to a command of its own still hears the refusal.
        if (m_helloPending && text.startsWith(u"This desk is running another showfile")) {
            passOnRefusal(text);
            return;
        }
        if (m_planFetchPending && text.startsWith(u"Unknown request: setupplan")) {
            m_planFetchPending = false;
            if (onSetupPlanRefused)
                onSetupPlanRefused();
            return;
        }
        passOnError(text);
    } else {
        return;
    }
    notifyListeners();
}

void DeskSync::handleHello(const QList<OscArg> &args)
{
    const OscArgs read(args);
    if (m_silent && onBackAfterSilence)
        onBackAfterSilence();
    m_helloHeard = true;
    m_silent = false;
    m_noAnswerSince.reset();
    m_noAnswerSinceMs.reset();
    m_pluginVersion = read.string(0);
    if (const std::optional<QString> current = read.string(1); current && !current->isEmpty()) {
        if (std::optional<QString> accepted = acceptSongID(*current))
            m_currentSong = accepted;
    }
    m_showfileLibraryID.reset();
    if (const std::optional<QString> id = read.string(2); id && !id->isEmpty())
        m_showfileLibraryID = acceptShowfileID(*id, QStringLiteral("showfile ID"));
    if (const std::optional<qint64> line = read.integer(3))
        m_link.deskUsesReplyLine(*line);
}

void DeskSync::collectSongs(const OscMessage &message, bool many)
{
    // "/bw/song" is one song; "/bw/songs" is cut into groups of seven from the start, a short rest skipped.
    OscArgCursor cursor = message.arguments();
    const qsizetype groups = many ? cursor.count() / songArgumentCount : 1;
    for (qsizetype group = 0; group < groups; ++group) {
        // The song's bytes, when its seven arguments are of the kinds the desk sends, one after another.
        const char *from = cursor.dataAt();
        const bool plain = from && cursor.tagsLeft().startsWith("ssiiiii");
        const SongArgs args = nextSongArgs(cursor);
        const QByteArrayView bytes = plain ? QByteArrayView(from, cursor.dataAt() - from) : QByteArrayView();

        Collecting &list = *m_collecting;
        // A list past its cap is refused whatever its other songs hold: they are not read.
        if (list.tooLarge)
            continue;
        const qsizetype at = list.songs.size();
        const DeskSong *last = at < m_list.songs.size() ? &m_list.songs.at(at) : nullptr;
        std::optional<DeskSong> song;
        if (last && plain && std::size_t(at) < m_lastSongBytes.size() && m_lastSongBytes[std::size_t(at)] == bytes)
            song = *last;
        else
            song = songFrom(args, last);
        if (song) {
            if (++list.received > list.announced || list.announced > maxListSongs || list.tooLarge) {
                // it cannot be accepted, so nothing is kept
                if (!list.songs.isEmpty() || list.songs.capacity() > 0)
                    list.drop();
                continue;
            }
            // The datagram's bytes are kept with the list, and count against its cap, only for a song that is
            // worth reading from them again.
            const bool keepBytes = plain && bytes.size() <= maxKeptSongBytes;
            const bool newDatagram = keepBytes
                && (list.packed.isEmpty() || list.packed.last().constData() != message.packedArgs().constData());
            list.textBytes += songTextBytes(*song) + (newDatagram ? message.packedArgs().size() : 0);
            if (list.heldBytes() > maxListBytes) {
                list.tooLarge = true;
                list.drop();
                continue;
            }
            list.songs.append(std::move(*song));
            list.songBytes.push_back(keepBytes ? bytes : QByteArrayView());
            if (newDatagram)
                list.packed.append(message.packedArgs());
            continue;
        }
        // The list will not be accepted; when an unusable ID is the reason, say so once.
        if (args[0].isText() && !list.refusalLogged) {
            const QString uid = args[0].text();
            if (!isValidSongID(uid)) {
                list.refusalLogged = true;
                noteProblem(QStringLiteral("The desk sent a song ID that can't be used: \"%1\".").arg(shownID(uid)));
            }
        }
    }
}

void DeskSync::handleListEnd(const QList<OscArg> &args, const QDateTime &time)
{
    const OscArgs read(args);
    Collecting collected = std::move(*m_collecting);
    m_collecting.reset();
    m_helloPending = false;
    m_linking = false;
    m_listPending = false;
    m_silent = false;
    m_listTimer.cancel();

    const qint64 endCount = read.integer(0).value_or(-1);
    if (collected.announced > maxListSongs) {
        noteProblem(QStringLiteral("Song list from the desk announced %1 songs, more than a showfile holds, so the "
                                   "library wasn't changed.")
                        .arg(collected.announced));
        return;
    }
    if (collected.tooLarge) {
        noteProblem(QStringLiteral("Song list from the desk was larger than a showfile holds, so the library "
                                   "wasn't changed."));
        collected.drop();
        return;
    }
    if (endCount != collected.announced || collected.announced != collected.received
        || collected.received != collected.songs.size()) {
        noteProblem(songListIncomplete.arg(collected.received).arg(collected.announced));
        collected.drop();
        return;
    }

    m_notTonightMacro = atLeastOne(read.integer(1));
    m_encoreMacro = atLeastOne(read.integer(2));
    m_showfileRevision = read.string(3);
    if (m_showfileRevision && !m_showfileRevision->isEmpty())
        m_showfileRevision = acceptShowfileID(*m_showfileRevision, QStringLiteral("revision"));
    m_setupChecksum = read.string(4);

    DeskSongList list{.songs = std::move(collected.songs), .showfileID = showfileLibraryID()};
    if (const std::optional<qint64> archive = read.integer(9))
        list.archiveMacro = clampToInt(*archive);
    list.songNumbers = SongNumbers::standard();
    const std::optional<qint64> first = read.integer(5);
    const std::optional<qint64> last = read.integer(6);
    const std::optional<qint64> blockStart = read.integer(7);
    const std::optional<qint64> blockSize = read.integer(8);
    if (first && last && blockStart && blockSize) {
        if (std::optional<SongNumbers> numbers = SongNumbers::of(*first, *last, *blockStart, *blockSize))
            list.songNumbers = numbers;
    }
    m_songCount = clampToInt(collected.announced);
    QList<DeskSong> replaced = std::exchange(m_list.songs, {});
    m_list = std::move(list);
    m_lastSongBytes = std::move(collected.songBytes);
    m_lastPacked = std::move(collected.packed);
    // Its room stays for the next list, unless someone still holds the songs.
    if (replaced.isDetached()) {
        replaced.clear();
        m_spareSongs = std::move(replaced);
    }
    m_lastListAt = time;
    m_lastListMs = m_clock.monotonicMs();
    ++m_listsReceived;

    if (onSongList)
        onSongList(m_list);
    else
        noteInfo(QStringLiteral("Song list from the desk: %1 songs.").arg(m_list.songs.size()));
    if (!m_linking && onSetupChecksum)
        onSetupChecksum(m_setupChecksum);
}

void DeskSync::listArriving()
{
    if (m_listPending)
        m_listHeard = true;
    // Also a list nobody asked for ends when it stops arriving.
    if (m_listPending || m_collecting)
        armListWait();
}

void DeskSync::armListWait()
{
    // One timer for the whole list: a fast desk sends thousands of datagrams, and starting a timer for each costs
    // more than reading them. The wait only moves its end; the timer looks at that end when it fires.
    m_listWaitEndsMs = m_clock.monotonicMs() + listWaitMs;
    if (!m_listTimer.isActive())
        m_listTimer = m_clock.singleShot(listWaitMs, this, [this] { listWaitFired(); });
}

void DeskSync::listWaitFired()
{
    const qint64 left = m_listWaitEndsMs - m_clock.monotonicMs();
    if (left > 0) {
        m_listTimer = m_clock.singleShot(int(left), this, [this] { listWaitFired(); });
        return;
    }
    listTimedOut();
}

void DeskSync::passOnError(const QString &text)
{
    m_deskErrors.append(text);
    if (m_deskErrors.size() > ConsoleLink::logLimit)
        m_deskErrors.remove(0, m_deskErrors.size() - ConsoleLink::logLimit);
    ++m_deskErrorsPassedOn;
    m_lastDeskError = text;
    if (onDeskError)
        onDeskError(text);
    passOnRefusal(text);
}

void DeskSync::passOnRefusal(const QString &text)
{
    // A listener may add or remove listeners; this round goes to those present when it began.
    const QList<std::pair<quint64, RefusalListener>> listeners = m_refusalListeners;
    for (const auto &entry : listeners)
        entry.second(text);
}

std::optional<QString> DeskSync::acceptSongID(const QString &id)
{
    if (isValidSongID(id))
        return id;
    noteProblem(QStringLiteral("The desk sent a song ID that can't be used: \"%1\".").arg(shownID(id)));
    return std::nullopt;
}

std::optional<QString> DeskSync::acceptShowfileID(const QString &id, const QString &what)
{
    if (isValidShowfileID(id))
        return id;
    noteProblem(QStringLiteral("The desk sent a %1 that can't be used: \"%2\".").arg(what, shownID(id)));
    return std::nullopt;
}

// --- Plugin version --------------------------------------------------------------------------------------------

bool DeskSync::isVersionOlder(const QString &a, const QString &b)
{
    const QStringList left = a.split(QLatin1Char('.'));
    const QStringList right = b.split(QLatin1Char('.'));
    const auto part = [](const QStringList &parts, qsizetype i) -> qint64 {
        return i < parts.size() ? parseStrictInt(parts[i]).value_or(0) : 0;
    };
    for (qsizetype i = 0; i < std::max(left.size(), right.size()); ++i) {
        const qint64 x = part(left, i);
        const qint64 y = part(right, i);
        if (x != y)
            return x < y;
    }
    return false;
}

std::optional<QString> DeskSync::pluginVersion() const
{
    return isAnswering() ? m_pluginVersion : std::nullopt;
}

std::optional<QString> DeskSync::showfileLibraryID() const
{
    return isAnswering() ? m_showfileLibraryID : std::nullopt;
}

bool DeskSync::pluginIsOutdated() const
{
    const std::optional<QString> version = pluginVersion();
    return version && isVersionOlder(*version, QString::fromLatin1(PluginGates::accepted));
}

bool DeskSync::canOfferPluginUpdate() const
{
    const std::optional<QString> version = pluginVersion();
    return version && !pluginIsOutdated() && isVersionOlder(*version, QString::fromLatin1(PluginGates::updateBelow))
        && !isVersionOlder(*version, QString::fromLatin1(PluginGates::updateFrom));
}

bool DeskSync::pluginAtLeast(const QString &version) const
{
    const std::optional<QString> known = pluginVersion();
    return known && !isVersionOlder(*known, version);
}

void DeskSync::setPluginUpdate(const PluginUpdate &update)
{
    m_pluginUpdate = update;
    notifyListeners();
}

// --- Show Mode -------------------------------------------------------------------------------------------------

void DeskSync::setInShowMode(bool on)
{
    if (on == m_inShowMode)
        return;
    m_inShowMode = on;
    if (m_showModeNotifyPosted)
        return;
    m_showModeNotifyPosted = true;
    Clock::post(this, [this] {
        m_showModeNotifyPosted = false;
        notifyListeners();
    });
}

// --- Refusal listeners -----------------------------------------------------------------------------------------

quint64 DeskSync::addRefusalListener(RefusalListener listener)
{
    const quint64 key = m_nextRefusalKey++;
    m_refusalListeners.append({key, std::move(listener)});
    return key;
}

void DeskSync::removeRefusalListener(quint64 key)
{
    m_refusalListeners.removeIf([key](const auto &entry) { return entry.first == key; });
}

void DeskSync::noteProblem(const QString &text)
{
    m_link.noteProblem(text);
}

void DeskSync::noteInfo(const QString &text)
{
    m_link.noteInfo(text);
}
