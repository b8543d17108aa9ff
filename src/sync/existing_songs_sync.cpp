/*
 * Runs two exchanges with the desk, a scan and a conversion, and holds the state the screen reads.
 * Both take the same path: guards may refuse the call, a LibraryTransfer opens a port, a plugin
 * command tells the desk that port, and a callback stores the outcome and notifies. A scan must
 * have arrived before convert() accepts a plan, since the desk is sent a checksum of the scanned
 * text. A started conversion ends in serve(), serveEnded(), conversionFinished() or deskError();
 * these clear m_converting, set the status and send the hello that a linking conversion still
 * owes.
 */
#include "sync/existing_songs_sync.h"

#include "base/clock.h"
#include "base/owned_callback.h"
#include "console/console_link.h"
#include "desk/desk_sync.h"
#include "desk/library_transfer.h"
#include "desk/plugin_gates.h"
#include "library/desk_setup.h"
#include "library/library_store.h"
#include "library/song_library.h"
#include "library/whole_second.h"
#include "sync/desk_setup_sync.h"
#include "sync/setup_plans.h"
#include "sync/song_edits.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <utility>

ExistingSongsSync::ExistingSongsSync(DeskSync &deskSync, LibraryStore &store, SongEdits &songEdits,
                                     SetupPlans &setupPlans, QObject *parent)
    : Observable(parent), m_deskSync(deskSync), m_store(store), m_songEdits(songEdits), m_setupPlans(setupPlans),
      m_deskSyncAlive(&deskSync)
{
    // Both slots are installed with this object as owner, the same owner dispose() names when it
    // clears them.
    installOwned(m_deskSync.onConversionFinished, this, [this](int made, int moves, int deleted, const QString &word) {
        conversionFinished(made, moves, deleted, word);
    });
    installOwned(m_deskSync.onDeskError, this, [this](const QString &text) { deskError(text); });
    // The getters recompute from the store and the desk sync, so a change in either may change
    // their answers and is passed on as a change here.
    m_storeListener = connect(&m_store, &Observable::changed, this, [this] { notify(); });
    m_deskSyncListener = connect(&m_deskSync, &Observable::changed, this, [this] { notify(); });
}

ExistingSongsSync::~ExistingSongsSync()
{
    dispose();
}

// May be called before the destructor, which calls it again; the second call returns at once.
void ExistingSongsSync::dispose()
{
    if (m_disposed)
        return;
    // Set before the teardown, so notify() and the callbacks that test it do nothing from here on.
    m_disposed = true;
    // Destroyed unfinished, a transfer calls nobody back.
    m_scanTransfer.reset();
    m_transfer.reset();
    m_scanning = false;
    m_converting = false;
    // The QPointer turns null when the desk sync is destroyed; the plain reference would not show
    // that, so the slots are touched only behind this test.
    if (m_deskSyncAlive) {
        clearOwned(m_deskSync.onConversionFinished, this);
        clearOwned(m_deskSync.onDeskError, this);
    }
    // Disconnecting by handle needs no access to the sender, so these two stay outside the test
    // above.
    disconnect(m_storeListener);
    disconnect(m_deskSyncListener);
}

void ExistingSongsSync::notify()
{
    if (!m_disposed)
        notifyListeners();
}

// --- What the desk runs -----------------------------------------------------------------------------------------

std::optional<QString> ExistingSongsSync::deskShowfileID() const
{
    return m_deskSync.showfileLibraryID();
}

bool ExistingSongsSync::connected() const
{
    return m_deskSync.link().sender() != nullptr;
}

// The first obstacle found is the one reported, so a link that is both paused and disconnected is
// called paused.
std::optional<QString> ExistingSongsSync::problem() const
{
    const ConsoleLink &link = m_deskSync.link();
    if (link.paused())
        return QStringLiteral("The desk link is paused.");
    if (!connected())
        return QStringLiteral("Not connected to the desk.");
    if (m_deskSync.inShowMode())
        return QStringLiteral("The showfile isn't changed while Show Mode is open.");
    if (!deskShowfileID())
        return QStringLiteral("Waiting for the desk to say which showfile it's running.");
    // Only a version the plugin has reported can fail here; an unknown version doesn't block the
    // scan.
    if (const std::optional<QString> version = m_deskSync.pluginVersion();
        version && DeskSync::isVersionOlder(*version, QString::fromLatin1(PluginGates::scan)))
        return QStringLiteral("The desk plugin is %1. Scanning needs %2 or later.")
            .arg(*version, QString::fromLatin1(PluginGates::scan));
    return std::nullopt;
}

LibraryPtr ExistingSongsSync::owner() const
{
    const std::optional<QString> id = deskShowfileID();
    return id ? m_store.owner(*id) : nullptr;
}

LibraryPtr ExistingSongsSync::otherLibrary() const
{
    // The local variable hides the method of the same name, hence the explicit this.
    LibraryPtr owner = this->owner();
    return owner && owner != m_store.active() ? owner : nullptr;
}

// Null as well when the library found for the desk is not the active one, which makes convert()
// refuse.
LibraryPtr ExistingSongsSync::library() const
{
    const std::optional<QString> id = deskShowfileID();
    if (!id)
        return nullptr;
    LibraryPtr library = m_store.deskLibrary(id);
    return library && library == m_store.active() ? library : nullptr;
}

// An unknown showfile gives false: not knowing the ID is not the same as knowing that no library
// owns it.
bool ExistingSongsSync::linksOnConvert() const
{
    const std::optional<QString> id = deskShowfileID();
    return id && !m_store.owner(*id);
}

std::optional<QString> ExistingSongsSync::convertProblem() const
{
    if (std::optional<QString> problem = this->problem())
        return problem;
    if (const LibraryPtr other = otherLibrary())
        return QStringLiteral("Switch to %1 to convert these songs.").arg(other->name);
    // Compared only when a scan is held. Without one this reports no problem, and convert() itself
    // refuses.
    if (m_scan && m_scannedShowfileID && m_scannedShowfileID != deskShowfileID())
        return QStringLiteral("The desk is running another showfile now. Scan again.");
    // The song edits' own check is left out for an unlinked showfile; convert() asks it right
    // after linking instead.
    if (linksOnConvert())
        return std::nullopt;
    return m_songEdits.deskProblem();
}

std::optional<QString> ExistingSongsSync::deskLine() const
{
    if (!deskShowfileID())
        return std::nullopt;
    const LibraryPtr owner = this->owner();
    if (!owner)
        return QStringLiteral("Desk: a showfile that isn't linked to a library yet.");
    return QStringLiteral("Desk: %1's showfile.").arg(owner->name);
}

// The owning library's layout comes first, then the one the desk reported, then the active
// library's, then the standard one. An owner whose text doesn't parse goes straight to the
// standard layout, not on to the desk's.
SongNumbers ExistingSongsSync::songNumbers() const
{
    if (const LibraryPtr owner = this->owner())
        return SongNumbers::parse(owner->songNumbersText()).value_or(SongNumbers::standard());
    if (const std::optional<SongNumbers> &reported = m_deskSync.songNumbers())
        return *reported;
    if (const LibraryPtr &active = m_store.active())
        return SongNumbers::parse(active->songNumbersText()).value_or(SongNumbers::standard());
    return SongNumbers::standard();
}

// The owner wins even when it isn't the active library. An unowned showfile gets the active one,
// which is what a conversion would link it to; that may be null.
LibraryPtr ExistingSongsSync::target() const
{
    if (!deskShowfileID())
        return nullptr;
    LibraryPtr owner = this->owner();
    return owner ? owner : m_store.active();
}

// With an owner, the song's onDesk flag decides. Without one the flag is not consulted: a song
// counts as missing when no entry of the desk's song list has its uid, even if onDesk is set.
bool ExistingSongsSync::notOnThisDesk(const Song &song) const
{
    if (owner())
        return !song.onDesk;
    const QList<DeskSong> &deskSongs = m_deskSync.songs();
    return std::none_of(deskSongs.begin(), deskSongs.end(), [&song](const DeskSong &s) { return s.uid == song.uid; });
}

QList<LibrarySong> ExistingSongsSync::librarySongs() const
{
    QList<LibrarySong> songs;
    // Without a target the list stays empty, so libraryNames() is empty too.
    if (const LibraryPtr target = this->target()) {
        for (const SongPtr &song : target->songs) {
            if (notOnThisDesk(*song))
                songs.append({song->name, song->songNumber});
        }
    }
    return songs;
}

QStringList ExistingSongsSync::libraryNames() const
{
    QStringList names;
    for (const LibrarySong &song : librarySongs())
        names << song.name;
    return names;
}

// --- Scanning ---------------------------------------------------------------------------------------------------

PluginCommand ExistingSongsSync::scanCommand(const QString &showfileID, quint16 port)
{
    // For port 5000 the edit is "scanshow,5000", sent together with the showfile ID it is meant
    // for.
    return DeskSync::editCommandFor({showfileID}, QStringLiteral("scanshow,%1").arg(port));
}

bool ExistingSongsSync::requestScan()
{
    const std::optional<QString> id = deskShowfileID();
    if (m_disposed || problem() || !id || m_scanning)
        return false;
    // Set before notifying, so listeners already see the scan running and a second request is
    // refused. The old problem text goes, but the previous scan stays held until a new one parses.
    m_scanning = true;
    m_scanProblem.reset();
    notify();
    startScan(*id);
    return true;
}

void ExistingSongsSync::startScan(const QString &showfileID)
{
    ConsoleLink &link = m_deskSync.link();
    // The port is opened before the command is sent, because the command has to name it.
    m_scanTransfer = LibraryTransfer::receive(LibraryTransfer::deskAccessOf(link), timeoutMs);
    // Not opened or not sent ends quietly; the button is there to try again.
    if (!m_scanTransfer || !link.sendCommand(scanCommand(showfileID, m_scanTransfer->port()))) {
        m_scanTransfer.reset();
        m_scanning = false;
        notify();
        return;
    }
    // The failure is read out here because scanArrived() destroys the transfer as its first step.
    // The showfile ID is captured, as the desk may be running another one when the bytes come.
    m_scanTransfer->result(this, [this, showfileID](const LibraryTransfer::Result &bytes) {
        scanArrived(showfileID, bytes, m_scanTransfer ? m_scanTransfer->failure() : std::nullopt);
    });
}

void ExistingSongsSync::scanArrived(const QString &showfileID, const std::optional<QByteArray> &bytes,
                                    const std::optional<TransferFailure> &failure)
{
    m_scanTransfer.reset();
    m_scanning = false;
    if (m_disposed)
        return;
    // Three steps follow, each needing the one before: strip the length prefix, decode UTF-8,
    // parse. Any that fails leaves the scan empty.
    const std::optional<QByteArray> body = bytes ? DeskSetupSync::lengthPrefixed(*bytes) : std::nullopt;
    const std::optional<QString> text = body ? std::optional<QString>(QString::fromUtf8(*body)) : std::nullopt;
    std::optional<ShowScan> scan = text ? ShowScan::parse(*text) : std::nullopt;
    if (!scan) {
        const QString what = QStringLiteral("the scan");
        // The reason depends on how far the data got: a whole body that didn't parse is
        // unreadable, bytes without a valid length are judged by those bytes, and with no bytes
        // the transfer's own failure is used, or a default one.
        const TransferFailure why = body ? TransferFailure{TransferFailure::Kind::unreadable}
            : bytes                      ? TransferFailure::ofUnreadBytes(*bytes)
                                         : failure.value_or(TransferFailure{});
        m_scanProblem = why.fromDesk(what) + QStringLiteral(" Scan again.");
        m_deskSync.link().noteProblem(*m_scanProblem);
    } else {
        m_scanProblem.reset();
        // The scan and its text are replaced together, since a conversion takes its moves from one
        // and its checksum from the other.
        m_scan = std::move(scan);
        m_scanText = text;
        m_scannedAt = m_deskSync.link().clock().now();
        m_scannedShowfileID = showfileID;
        // The last conversion's outcome is cleared once a newer scan is in; a failed scan leaves
        // it standing.
        m_status.reset();
    }
    notify();
}

// --- Converting -------------------------------------------------------------------------------------------------

bool ExistingSongsSync::convert(const ExistingSongPlan &plan)
{
    // One conversion at a time: a second would replace the first one's transfer before the desk collected it.
    if (m_disposed || m_converting || convertProblem() || !plan.problems.isEmpty() || plan.songs.isEmpty() || !m_scan
        || !m_scanText)
        return false;
    // The scan and its text may be given up while the conversion runs; it works on its own copies.
    const ShowScan scan = *m_scan;
    const QString scanText = *m_scanText;

    // Asked again here because the two cases differ in which songs may be matched, and only this
    // one changes the link. It refuses when there is no active library or the store is waiting for
    // a different showfile.
    if (linksOnConvert()) {
        const LibraryPtr active = m_store.active();
        const std::optional<QString> id = deskShowfileID();
        if (!active || (m_store.waitingShowfileID() && m_store.waitingShowfileID() != id))
            return false;
        // Noted before linking, while "not on this desk" still means "not in the desk's song list".
        std::vector<SongPtr> toMatch;
        for (const SongPtr &song : active->songs) {
            if (notOnThisDesk(*song))
                toMatch.push_back(song);
        }
        // Linking changes what owner() and library() return, so only now can the library be
        // confirmed and the check that convertProblem() left out be made.
        m_store.linkDesk(active, false);
        if (!library() || m_songEdits.deskProblem())
            return false;
        // Raised only after the link has held; sendLinkHello() lowers it when the conversion has
        // an outcome.
        m_helloAfterConvert = true;
        return startConversion(plan, scan, scanText, *active, toMatch);
    }

    const LibraryPtr library = this->library();
    if (!library)
        return false;
    // The showfile already has its library, so the onDesk flag answers directly. Songs on the desk
    // are kept out of the matching, so a found song can't take one over.
    std::vector<SongPtr> toMatch;
    std::copy_if(library->songs.begin(), library->songs.end(), std::back_inserter(toMatch),
                 [](const SongPtr &song) { return !song->onDesk; });
    return startConversion(plan, scan, scanText, *library, toMatch);
}

bool ExistingSongsSync::startConversion(const ExistingSongPlan &plan, const ShowScan &scan, const QString &scanText,
                                        SongLibrary &library, const std::vector<SongPtr> &songsToMatch)
{
    const QSet<const Song *> matchable = [&songsToMatch] {
        QSet<const Song *> set;
        for (const SongPtr &song : songsToMatch)
            set.insert(song.get());
        return set;
    }();
    // Built from the library's present songs, not from songsToMatch itself, so the candidates are
    // in library order and still belong to the library.
    std::vector<SongPtr> candidates;
    std::copy_if(library.songs.begin(), library.songs.end(), std::back_inserter(candidates),
                 [&matchable](const SongPtr &song) { return matchable.contains(song.get()); });

    QHash<QString, ConversionSong> songMap;
    std::optional<SongUidDraw> uids; // drawn for the first found song the library doesn't hold
    for (const FoundSong &found : plan.songs) {
        std::optional<qint64> oldBpm;
        // The first old macro of this song with an acceptable tempo wins. If one macro has no
        // tempo and the next has 128, and 128 is within the limits, oldBpm is 128.
        for (const OldSongMacro &old : plan.oldSongMacros) {
            if (old.songName != found.name)
                continue;
            const auto macro = std::find_if(scan.macros.begin(), scan.macros.end(),
                                            [&old](const ScanMacro &m) { return m.number == old.number; });
            // A tempo the song edits would refuse is no tempo.
            if (macro != scan.macros.end() && macro->bpm && *macro->bpm >= SongEdits::minBpm
                && *macro->bpm <= SongEdits::maxBpm) {
                oldBpm = macro->bpm;
                break;
            }
        }

        SongPtr song;
        // Names are compared by key, the way the plan identified the found song; the first
        // candidate in library order is taken.
        const auto match = std::find_if(candidates.begin(), candidates.end(), [&found](const SongPtr &candidate) {
            return ExistingSongPlan::key(candidate->name) == found.key;
        });
        if (match != candidates.end()) {
            song = *match;
            // Removed from the candidates, not from the library, so a later found song with the
            // same key can't take the same library song.
            candidates.erase(match);
            // A tempo already in the library is kept. A song at 0 with an old macro at 128 becomes
            // 128; one at 90 stays 90.
            if (song->bpm < 1 && oldBpm)
                song->bpm = int(*oldBpm);
        } else {
            if (!uids)
                uids.emplace(m_store.songUidDraw());
            song = Song::made(uids->next(), found.name, wholeSecond(m_deskSync.link().clock().now()),
                              int(oldBpm.value_or(120)));
            // Added to the library but not to the candidates, so songs made in this loop are not
            // matched by later found songs.
            library.songs.push_back(song);
        }
        // The desk is sent 120 when the song still has no tempo; the library song keeps its own
        // value, so a 0 stays 0 there.
        songMap.insert(found.key, ConversionSong{song->bpm > 0 ? song->bpm : 120, song->uid});
    }
    // Called once after the loop and before the payload is built, so the new songs and tempos are
    // announced even if nothing can be sent.
    m_store.changedByDesk();

    // The checksum covers the text exactly as it was scanned. The answer "stale" is reported as a
    // showfile that changed since the scan.
    const std::optional<QString> payload = plan.conversion(scan, DeskSetup::checksumOf(scanText), songMap);
    if (!payload) {
        // The songs made above stay; a later conversion matches them by name.
        m_status = QStringLiteral("A library song has an ID the desk can't take, so nothing was sent.");
        // The showfile may have been linked by now, so the hello is due even though nothing was
        // sent.
        sendLinkHello();
        notify();
        return false;
    }
    m_status = QStringLiteral("Converting…");
    // Set before serve() posts its task, so a second convert() in between is refused and a desk
    // error in between can still end this one.
    m_converting = true;
    notify();
    serve(*payload);
    return true;
}

void ExistingSongsSync::serve(const QString &payload)
{
    // Opened after the current task, like every other answer; a desk error meanwhile ends the conversion first.
    Clock::post(this, [this, bytes = payload.toUtf8()] {
        if (m_disposed)
            return;
        ConsoleLink &link = m_deskSync.link();
        std::unique_ptr<LibraryTransfer> transfer =
            LibraryTransfer::serve(LibraryTransfer::deskAccessOf(link), bytes, timeoutMs);
        // If the conversion ended before this point, its outcome is already in m_status and must
        // not be overwritten, nor the command sent.
        if (!m_converting)
            return; // the transfer, if one opened, ends unused with this scope
        if (!transfer) {
            m_converting = false;
            m_status = QStringLiteral("Couldn't open a connection for the desk. Try again.");
            sendLinkHello();
        } else if (link.sendCommand(m_songEdits.editCommand(QStringLiteral("convert,%1").arg(transfer->port())))) {
            // Each command that goes out gets a new number, and the callback carries it so that
            // serveEnded() can tell whether it speaks for the current transfer.
            const quint64 serial = ++m_transferSerial;
            transfer->result(this, [this, serial](const LibraryTransfer::Result &result) {
                serveEnded(serial, result.has_value(), m_transfer ? m_transfer->failure() : std::nullopt);
            });
            // Stored only after the command went out, so deskError() finds no transfer to cancel
            // before then.
            m_transfer = std::move(transfer);
        } else {
            transfer->cancel();
            m_converting = false;
            m_status = QStringLiteral("Nothing was sent: the desk link is paused or not connected.");
            sendLinkHello();
        }
        notify();
    });
}

// Acts only on a transfer that ended uncollected. If transfer 1 was dropped after a desk error and
// transfer 2 is now running, a late end of 1 fails the serial test and leaves 2 alone. After a
// collected transfer, m_converting stays set until the desk answers.
void ExistingSongsSync::serveEnded(quint64 serial, bool collected, const std::optional<TransferFailure> &failure)
{
    // Collected: the desk's answer comes as "/bw/converted".
    if (m_disposed || collected || !m_converting || !m_transfer || serial != m_transferSerial)
        return;
    m_converting = false;
    m_transfer.reset();
    // A known failure explains itself; without one, the text says only that the desk didn't
    // collect the data.
    m_status = failure
        ? failure->toDesk(QStringLiteral("the conversion")) + QStringLiteral(" Nothing was changed. Try again.")
        : QStringLiteral("The desk didn't collect the conversion, so nothing was changed. Try again.");
    m_deskSync.link().noteProblem(*m_status);
    sendLinkHello();
    notify();
}

void ExistingSongsSync::conversionFinished(int made, int moves, int deleted, const QString &word)
{
    if (m_disposed)
        return;
    m_converting = false;
    m_transfer.reset();
    // Only "stale" and "stopped" are told apart; any other word is reported as a success.
    if (word == QLatin1String("stale")) {
        m_status = QStringLiteral("The showfile changed since the scan, so nothing was changed. Scan again.");
    } else if (word == QLatin1String("stopped")) {
        m_status = QStringLiteral("Converting stopped part way (the desk's message says why): %1 songs made, %2 "
                                  "moves, %3 old macros deleted. Scan again to see where things are.")
                       .arg(made)
                       .arg(moves)
                       .arg(deleted);
    } else {
        m_status = QStringLiteral("Converted: %1 songs made, %2 moves, %3 old macros deleted.")
                       .arg(made)
                       .arg(moves)
                       .arg(deleted);
    }
    // A scan serves one conversion.
    m_scan.reset();
    // Dropped for every answer, "stale" and "stopped" included, so convert() refuses until a new
    // scan arrives.
    m_scanText.reset();
    m_scannedShowfileID.reset();
    sendLinkHello();
    notify();
}

// Desk errors outside a conversion are ignored; during one, any error is taken as its end. The
// scan is kept, so converting can be tried again without scanning.
void ExistingSongsSync::deskError(const QString &text)
{
    if (m_disposed || !m_converting)
        return;
    m_converting = false;
    // There is no transfer yet when the error arrives before the task posted by serve() has run.
    if (m_transfer)
        m_transfer->cancel();
    m_transfer.reset();
    m_status = QStringLiteral("The desk didn't convert: %1").arg(text);
    sendLinkHello();
    notify();
}

// The flag is cleared before the link is tested, so a linking conversion gets at most one request,
// and none later if the link is down at this moment.
void ExistingSongsSync::sendLinkHello()
{
    if (!std::exchange(m_helloAfterConvert, false))
        return;
    if (!m_deskSync.link().paused() && connected() && !m_deskSync.inShowMode())
        m_deskSync.requestList({.hello = true});
}

// --- The confirmation -------------------------------------------------------------------------------------------

QString ExistingSongsSync::confirmText(const std::optional<QString> &libraryName, qsizetype moveCount,
                                       qsizetype oldMacroCount, const std::optional<SetupPlanResult> &setupPlan,
                                       qsizetype songCount)
{
    QString text;
    // Both values go into one arg() call, so a library named "Tour %2" keeps its name instead of
    // having the song count put into it.
    if (libraryName)
        text += QStringLiteral("This links the showfile to %1, then makes %2 songs on the desk. ")
                    .arg(*libraryName, QString::number(songCount));
    // With 12 moves, 3 old macros and 5 songs this reads "12 things move to new numbers, 3 old
    // song macros are deleted and 5 song macros are made". The song count serves as the macro
    // count.
    text += QStringLiteral("%1 things move to new numbers, %2 old song macros are deleted and %3 song macros are "
                           "made. The app can't undo this, so save a copy of the showfile first.")
                .arg(moveCount)
                .arg(oldMacroCount)
                .arg(songCount);
    // A silent outcome adds the result's own body; otherwise a plan adds its text about what is
    // made, if it has one. In other cases nothing is added.
    if (setupPlan) {
        if (setupPlan->outcome == SetupPlanOutcome::silent) {
            text += QStringLiteral("\n\n") + setupPlan->body();
        } else if (setupPlan->plan) {
            if (const std::optional<QString> made = setupPlan->plan->madeText())
                text += QStringLiteral("\n\n") + *made;
        }
    }
    return text;
}
