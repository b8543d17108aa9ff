/*
 * Compares the macros a desk holds with those of the active library and moves them either way. The
 * comparison runs on checksums: the desk's reported one is matched against the library's, and a
 * mismatch whose lines are not yet known starts fetch(), whose answer fetched() stores in
 * m_deskLines. status() and differences() use those lines only while their checksum equals the one
 * the desk reports now. send() serves macro text over a transfer and leaves a forecast in
 * m_pending, which saved() checks against the checksum the desk confirms. After dispose() the
 * fetching, sending and taking methods return at once.
 */
#include "sync/desk_setup_sync.h"

#include "base/owned_callback.h"
#include "console/console_link.h"
#include "desk/desk_sync.h"
#include "desk/library_transfer.h"
#include "desk/plugin_gates.h"
#include "desk/retry_once.h"
#include "desk/transfer_framing.h"
#include "library/library_store.h"
#include "library/song_library.h"
#include "sync/song_edits.h"

#include <algorithm>
#include <utility>

namespace {

// differences() lists its result in this order, and send() falls back to the whole list when it is
// given no names.
QStringList fixedNames()
{
    return {DeskSetup::songStart, DeskSetup::windowScroll, DeskSetup::songMacro};
}

const QString linesName = QStringLiteral("the Desk Setup lines");

} // namespace

DeskSetupSync::DeskSetupSync(DeskSync &deskSync, LibraryStore &store, SongEdits &songEdits, QObject *parent)
    : Observable(parent), m_deskSync(deskSync), m_store(store), m_songEdits(songEdits), m_deskSyncAlive(&deskSync)
{
    installOwned(m_deskSync.onSetupChecksum, this,
                 [this](const std::optional<QString> &checksum) { noteChecksum(checksum); });
    installOwned(m_deskSync.onSetupSaved, this, [this](const QString &checksum) { saved(checksum); });
    m_storeListener = connect(&m_store, &Observable::changed, this, [this] {
        // m_deskSync is a plain reference, so the guarded pointer is asked whether the desk sync
        // still exists before its checksum is read.
        if (m_deskSyncAlive)
            (void)learnFromLibrary(deskChecksum());
        notify();
    });
    m_deskSyncListener = connect(&m_deskSync, &Observable::changed, this, [this] { notify(); });
}

DeskSetupSync::~DeskSetupSync()
{
    dispose();
}

void DeskSetupSync::dispose()
{
    // An owner may call this before the destructor does; the second call then has nothing left to
    // do.
    if (m_disposed)
        return;
    // Set before the rest, so that a callback arriving during the teardown returns early and
    // notifies nobody.
    m_disposed = true;
    if (m_retry)
        m_retry->dispose();
    // Destroyed unfinished, a transfer calls nobody back; the desk's connection, if any, is simply refused.
    m_fetchTransfer.reset();
    // The transfer's callback, which would have cleared this flag, no longer comes.
    m_fetching = false;
    m_serving.clear();
    if (m_deskSyncAlive) {
        clearOwned(m_deskSync.onSetupChecksum, this);
        clearOwned(m_deskSync.onSetupSaved, this);
    }
    disconnect(m_storeListener);
    disconnect(m_deskSyncListener);
}

void DeskSetupSync::notify()
{
    if (!m_disposed)
        notifyListeners();
}

// --- What the desk runs -----------------------------------------------------------------------------------------

std::shared_ptr<SongLibrary> DeskSetupSync::library() const
{
    const std::optional<QString> showfileID = m_deskSync.showfileLibraryID();
    if (!showfileID)
        return nullptr;
    const LibraryPtr library = m_store.deskLibrary(showfileID);
    // Compares the shared pointers, not their contents: a desk library that is in the store but
    // not active gives null, which stops fetching, sending and taking alike.
    return library && library == m_store.active() ? library : nullptr;
}

bool DeskSetupSync::deskSilentOnLibrary() const
{
    if (m_deskSync.isAnswering())
        return false;
    const LibraryPtr &active = m_store.active();
    if (!active)
        return false;
    // A remembered showfile ID decides alone; without one, any ID linked to the library is enough.
    // If the library is linked to A and B and the last ID was C, the answer is false; with no last
    // ID it is true.
    const std::optional<QString> &last = m_deskSync.storedShowfileLibraryID();
    return last ? active->deskIDs.contains(*last) : !active->deskIDs.isEmpty();
}

bool DeskSetupSync::pluginHasDeskSetup() const
{
    return m_deskSync.pluginAtLeast(QString::fromLatin1(PluginGates::deskSetup));
}

// Turns an empty checksum into none, so that callers have a single case for a desk that has told
// nothing.
std::optional<QString> DeskSetupSync::deskChecksum() const
{
    const std::optional<QString> &checksum = m_deskSync.setupChecksum();
    if (!checksum || checksum->isEmpty())
        return std::nullopt;
    return checksum;
}

// The retry state goes by this key, so giving up on one checksum does not hold back a fetch for
// the next. No checksum gives the bare prefix.
QString DeskSetupSync::fetchKey(const std::optional<QString> &checksum)
{
    return QStringLiteral("macros:") + checksum.value_or(QString());
}

RetryOnce &DeskSetupSync::retry()
{
    if (!m_retry)
        m_retry = std::make_unique<RetryOnce>(m_deskSync);
    return *m_retry;
}

// --- The desk's checksum ----------------------------------------------------------------------------------------

void DeskSetupSync::noteChecksum(const std::optional<QString> &checksum)
{
    if (m_disposed || !checksum || checksum->isEmpty())
        return;
    if (!library())
        return;
    // The library is asked first, as a match needs no transfer. The given-up test stands here and
    // not in fetch(), so a direct call to fetch() can still try a checksum that was given up.
    if (!learnFromLibrary(*checksum)) {
        const bool known = m_deskLines && m_deskLines->checksum == *checksum;
        const bool givenUp = m_retry && m_retry->stopped(fetchKey(checksum));
        if (!known && !givenUp)
            fetch();
    }
    notify();
}

bool DeskSetupSync::learnFromLibrary(const std::optional<QString> &checksum)
{
    const LibraryPtr library = checksum ? this->library() : nullptr;
    if (!library)
        return false;
    const DeskSetup setup = library->deskSetup();
    if (setup.checksum() != *checksum)
        return false;
    // Whatever made the library's setup read as the desk's (an edit, an undo, a reset, the desk's macros taken),
    // those are the desk's lines: the next change is told against them without asking the desk again.
    m_deskLines = DeskLines{*checksum, setup};
    m_fetchProblem.reset();
    return true;
}

// --- Fetching the desk's lines ----------------------------------------------------------------------------------

void DeskSetupSync::fetch()
{
    // m_fetching keeps this to one transfer at a time, since m_fetchTransfer has room for just
    // one.
    if (m_disposed || !m_songEdits.canEdit() || m_fetching || !library())
        return;
    ConsoleLink &link = m_deskSync.link();
    if (m_retry && m_retry->waiting(link.clock().monotonicMs()))
        return;

    // Copied before the request goes out: the answer is judged by what the desk had reported when
    // asked, even if another checksum comes in meanwhile.
    const std::optional<QString> reported = deskChecksum();
    const QString key = fetchKey(reported);
    m_fetching = true;
    // Opened before the command is sent, because the command carries its port, as in "macros,5000"
    // for port 5000.
    m_fetchTransfer = LibraryTransfer::receive(LibraryTransfer::deskAccessOf(link), fetchTimeoutMs);
    // Not opened or not sent ends quietly: the next list with a differing checksum tries again.
    if (!m_fetchTransfer
        || !link.sendCommand(m_songEdits.editCommand(QStringLiteral("macros,%1").arg(m_fetchTransfer->port())))) {
        m_fetchTransfer.reset();
        m_fetching = false;
        return;
    }
    // The failure is read here, while the transfer still exists, since fetched() begins by
    // destroying it.
    m_fetchTransfer->result(this, [this, reported, key](const LibraryTransfer::Result &bytes) {
        fetched(reported, key, bytes, m_fetchTransfer ? m_fetchTransfer->failure() : std::nullopt);
    });
}

void DeskSetupSync::fetched(const std::optional<QString> &reported, const QString &key,
                            const std::optional<QByteArray> &bytes, const std::optional<TransferFailure> &failure)
{
    m_fetchTransfer.reset();
    // Cleared before the outcome is handled, so that a later noteChecksum(), from the retry for
    // instance, can start a new fetch.
    m_fetching = false;
    if (m_disposed)
        return;

    const std::optional<QByteArray> body = bytes ? lengthPrefixed(*bytes) : std::nullopt;
    std::optional<QString> bodyChecksum;
    // The lines are kept under the checksum computed from them, even when the desk reported
    // another. If it reported A and the text gives B, status() does not call them different until
    // the desk reports B.
    if (body) {
        const QString text = QString::fromUtf8(*body);
        bodyChecksum = DeskSetup::checksumOf(text);
        m_deskLines = DeskLines{*bodyChecksum, DeskSetup::parse(text)};
    }

    // With no reported checksum there is nothing to compare, so any well-framed body counts as a
    // success.
    if (!body || (reported && *bodyChecksum != *reported)) {
        // The retry reads the desk's checksum afresh instead of reusing the one asked for, so no
        // fetch follows if the library matches it by then.
        const bool armed = retry().failed(key, [this] { noteChecksum(m_deskSync.setupChecksum()); });
        // Three causes in this order: lines that contradict the reported checksum, bytes without a
        // valid frame, and no bytes at all.
        const QString why = body ? QStringLiteral("The Desk Setup lines from the desk don't match what it reported.")
            : bytes              ? TransferFailure::ofUnreadBytes(*bytes).fromDesk(linesName)
                                 : failure.value_or(TransferFailure{}).fromDesk(linesName);
        m_fetchProblem = why
            + (armed ? QStringLiteral(" Trying again in a minute.")
                     : QStringLiteral(" Press Sync from desk to try again."));
        m_deskSync.link().noteProblem(*m_fetchProblem);
    } else {
        m_fetchProblem.reset();
        retry().succeeded();
    }
    notify();
}

std::optional<QByteArray> DeskSetupSync::lengthPrefixed(const QByteArray &bytes)
{
    return readLengthFramed(bytes);
}

// --- What the screens read --------------------------------------------------------------------------------------

DeskSetupStatus DeskSetupSync::status() const
{
    const LibraryPtr library = this->library();
    if (!library)
        return DeskSetupStatus::notOnDesk;
    // A version not yet known is not taken for an old one; the checks below then decide.
    if (m_deskSync.pluginVersion() && !pluginHasDeskSetup())
        return DeskSetupStatus::pluginTooOld;
    const std::optional<QString> checksum = deskChecksum();
    if (!checksum)
        return DeskSetupStatus::unknown;
    if (*checksum == library->deskSetup().checksum())
        return DeskSetupStatus::same;
    // Told only when the lines behind the checksum are known, since differences() returns nothing
    // without them.
    if (m_deskLines && m_deskLines->checksum == *checksum)
        return DeskSetupStatus::different;
    return DeskSetupStatus::unknown;
}

std::vector<DeskSetupDifference> DeskSetupSync::differences() const
{
    const LibraryPtr library = this->library();
    const std::optional<QString> checksum = deskChecksum();
    if (!library || !checksum || !m_deskLines || m_deskLines->checksum != *checksum)
        return {};
    const DeskSetup setup = library->deskSetup();
    std::vector<DeskSetupDifference> result;
    for (const QString &name : fixedNames()) {
        const DeskMacro *own = setup.macro(name);
        // A macro the library lacks is passed over, even if the desk has it.
        if (!own)
            continue;
        const DeskMacro *desk = m_deskLines->setup.macro(name);
        if (desk && *desk == *own)
            continue;
        result.push_back(
            {name, own->copy(), desk ? std::optional<DeskMacro>(desk->copy()) : std::nullopt, library->songNumbers()});
    }
    return result;
}

// --- Sending the library's macros -------------------------------------------------------------------------------

bool DeskSetupSync::send(const std::optional<QStringList> &only)
{
    if (m_disposed || !m_songEdits.canEdit() || !pluginHasDeskSetup())
        return false;
    const LibraryPtr library = this->library();
    if (!library)
        return false;
    const DeskSetup setup = library->deskSetup();
    const QStringList names = only.value_or(fixedNames());
    const QString text = setup.text(names);
    // Empty text leaves nothing to serve, so this ends before a transfer is opened.
    if (text.isEmpty())
        return false;

    ConsoleLink &link = m_deskSync.link();
    std::unique_ptr<LibraryTransfer> transfer =
        LibraryTransfer::serve(LibraryTransfer::deskAccessOf(link), text.toUtf8());
    // The transfer has said why it did not open, and the link why it did not send; one line each is enough.
    if (!transfer)
        return false;
    if (!link.sendCommand(m_songEdits.editCommand(QStringLiteral("setmacros,%1").arg(transfer->port())))) {
        transfer->cancel();
        return false;
    }

    // Forecasts what the desk will hold after the save: its known lines with the sent macros laid
    // over them. If only WindowScroll is sent, the other two stay as the desk has them. With no
    // known lines the library's own setup stands in, and saved() finds out by checksum whether
    // that was right.
    DeskSetup expected = m_deskLines ? m_deskLines->setup.copy() : setup.copy();
    for (const DeskMacro &macro : setup.macros) {
        if (names.contains(macro.name))
            expected.set(macro.copy());
    }
    m_pending = std::move(expected);

    // The callback uses this pointer only to tell which transfer ended; ownership passes to
    // m_serving below.
    LibraryTransfer *served = transfer.get();
    transfer->result(this, [this, served](const LibraryTransfer::Result &) { serveFinished(served); });
    m_serving.push_back(std::move(transfer));
    return true;
}

void DeskSetupSync::serveFinished(LibraryTransfer *transfer)
{
    // Several sends may be under way, so the finished one is found by its address. An address no
    // longer in the list is ignored.
    const auto done =
        std::find_if(m_serving.begin(), m_serving.end(),
                     [transfer](const std::unique_ptr<LibraryTransfer> &t) { return t.get() == transfer; });
    if (done != m_serving.end())
        m_serving.erase(done);
}

void DeskSetupSync::saved(const QString &checksum)
{
    if (m_disposed)
        return;
    // Taken out at once, so that one forecast is checked against one save only.
    const std::optional<DeskSetup> pending = std::exchange(m_pending, std::nullopt);
    // A matching checksum confirms the forecast, and the desk's lines are known without a fetch.
    // Otherwise, as when no send was pending, the old lines are dropped and read anew.
    if (pending && !checksum.isEmpty() && pending->checksum() == checksum) {
        m_deskLines = DeskLines{checksum, *pending};
    } else {
        m_deskLines.reset();
        fetch();
    }
    m_deskSync.link().noteInfo(QStringLiteral("Desk setup sent to the desk."));
    notify();
}

// --- Taking the desk's macros -----------------------------------------------------------------------------------

void DeskSetupSync::takeDeskMacro(const QString &name)
{
    if (m_disposed)
        return;
    const LibraryPtr library = this->library();
    if (!library || !m_deskLines)
        return;
    const DeskMacro *desk = m_deskLines->setup.macro(name);
    if (!desk)
        return;
    // The stored setup, so macros kept beside the three fixed ones stay; the saved default when none is stored.
    DeskSetup setup = library->storedDeskSetup() ? library->storedDeskSetup()->copy() : library->deskSetup();
    setup.set(desk->copy());
    // m_deskLines is left alone here; once the store reports the change, the listener from the
    // constructor compares the checksums again and notifies.
    m_store.setDeskSetup(library, setup);
}

void DeskSetupSync::settle(const DeskSetupDifference &difference, bool takeDesk)
{
    // The one-name list restricts the sending to this macro; without it send() would take all
    // three.
    if (takeDesk)
        takeDeskMacro(difference.name);
    else
        send(QStringList{difference.name});
}

bool DeskSetupSync::updateSongs()
{
    // The same conditions as for send(), but no transfer is opened: no macro text goes with the
    // command, so it carries no port.
    if (m_disposed || !m_songEdits.canEdit() || !pluginHasDeskSetup() || !library())
        return false;
    return m_deskSync.link().sendCommand(m_songEdits.editCommand(QStringLiteral("retemplate")));
}
