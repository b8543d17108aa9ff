/*
 * Keeps the app's active library and the copy stored in the desk's showfile in step. Each song
 * list brings a revision: one the library has already agreed on leads to a delayed save, an
 * unknown one to a read and a three-way merge. The agreement, made of showfile ID, revision and
 * text, is stored in the library and serves as the base of the next merge. Saving holds back while
 * a transfer runs, a save awaits confirmation or differences wait for the user. A save counts as
 * agreed when the desk confirms its revision, not when it has fetched the bytes.
 */
#include "sync/showfile_sync.h"

#include "base/owned_callback.h"
#include "console/console_link.h"
#include "desk/desk_sync.h"
#include "desk/library_transfer.h"
#include "desk/retry_once.h"
#include "desk/transfer_framing.h"
#include "library/library_store.h"
#include "library/song.h"
#include "library/song_library.h"
#include "sync/song_edits.h"

#include <QHash>
#include <QRandomGenerator>

#include <algorithm>
#include <utility>

ShowfileSync::ShowfileSync(DeskSync &deskSync, LibraryStore &store, SongEdits &songEdits, QObject *parent)
    : Observable(parent), m_deskSync(deskSync), m_store(store), m_songEdits(songEdits), m_deskSyncAlive(&deskSync)
{
    // The desk's two answers to a save arrive through these callbacks, apart from the transfer
    // that carries the bytes.
    installOwned(m_deskSync.onLibrarySaved, this, [this](const QString &revision) { librarySaved(revision); });
    installOwned(m_deskSync.onLibraryStale, this, [this](const QString &revision) { libraryStale(revision); });
    m_storeListener = connect(&m_store, &Observable::changed, this, [this] { scheduleSave(); });
    m_deskSyncListener = connect(&m_deskSync, &Observable::changed, this, [this] { showModeClosed(); });
}

ShowfileSync::~ShowfileSync()
{
    dispose();
}

// Runs once, whether called directly or by the destructor. The flag is set before anything is torn
// down, so a callback that still arrives stops at its own check.
void ShowfileSync::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    m_saveTimer.cancel();
    m_confirmTimer.cancel();
    if (m_retry)
        m_retry->dispose();
    // Destroyed unfinished, a transfer calls nobody back.
    m_transfer.reset();
    m_busy = false;
    disconnect(m_storeListener);
    disconnect(m_deskSyncListener);
    // Clearing the callbacks reaches through the m_deskSync reference, so it is done only while
    // that object is still there.
    if (m_deskSyncAlive) {
        clearOwned(m_deskSync.onLibrarySaved, this);
        clearOwned(m_deskSync.onLibraryStale, this);
    }
}

void ShowfileSync::afterList(const ListTaken &list)
{
    if (m_disposed)
        return;
    // Held until a read takes it: the showfile's copy is then compared field by field too.
    if (list.comparedAll)
        m_reviewAll = true;
    noteRevision(m_deskSync.showfileRevision());
}

// --- What the desk runs -----------------------------------------------------------------------------------------

std::shared_ptr<SongLibrary> ShowfileSync::library() const
{
    // Gives a library only when the one linked to this showfile is also the active one. With
    // another library active the result is null, and mayTalk then refuses both reads and saves.
    const std::optional<QString> showfileID = m_deskSync.showfileLibraryID();
    if (!showfileID)
        return nullptr;
    const LibraryPtr library = m_store.deskLibrary(showfileID);
    return library && library == m_store.active() ? library : nullptr;
}

QString ShowfileSync::deskShowfileID() const
{
    return m_deskSync.showfileLibraryID().value_or(QString());
}

QString ShowfileSync::knownRevision(const SongLibrary &library) const
{
    // A revision counts only for the showfile it was agreed with. For another showfile this gives
    // an empty string, which matches no revision but an empty one, so a filled revision leads to a
    // read and an empty one to a save.
    return library.showfileBaseID == deskShowfileID() ? library.showfileRevision : QString();
}

qint64 ShowfileSync::monotonicNow() const
{
    return m_deskSync.link().clock().monotonicMs();
}

RetryOnce &ShowfileSync::retry()
{
    if (!m_retry)
        m_retry = std::make_unique<RetryOnce>(m_deskSync);
    return *m_retry;
}

bool ShowfileSync::mayTalk(qint64 nowMs) const
{
    // Reads and saves share one transfer slot, which m_busy guards. It is free again while a save
    // waits for its confirmation; m_pendingSave holds back a second save during that time.
    return !m_disposed && m_songEdits.canEdit() && !m_busy && !(m_retry && m_retry->waiting(nowMs)) && library();
}

std::optional<ShowfileLibrary> ShowfileSync::base(const SongLibrary &library) const
{
    // Text agreed with another showfile must not serve as the base here, since the merge would
    // take its differences for changes made by one side.
    if (library.showfileBaseID != deskShowfileID() || !library.showfileBase)
        return std::nullopt;
    // A base that no longer reads counts as none, so the next merge works as for a first read.
    return ShowfileLibrary::decode(*library.showfileBase, m_deskSync.link().clock().now()).library;
}

void ShowfileSync::agree(SongLibrary &library, const QString &revision, const QString &text)
{
    // The three library fields change together, because base() and knownRevision() judge the text
    // and the revision by the ID. This changes memory only, so callers hand the library to the
    // store afterwards.
    library.showfileBaseID = deskShowfileID();
    library.showfileRevision = revision;
    library.showfileBase = text;
    m_deskSync.setShowfileRevision(revision);
}

// --- After each song list ---------------------------------------------------------------------------------------

void ShowfileSync::noteRevision(const std::optional<QString> &revision)
{
    if (m_disposed)
        return;
    const LibraryPtr library = this->library();
    const bool known = revision && library && *revision == knownRevision(*library);
    // When no read is due, the request to review every field is dropped, or it would turn up in a
    // later merge that has nothing to do with this list.
    if (!revision || !library || known)
        m_reviewAll = false;
    if (!revision || !library)
        return;
    // If the library agreed on revision A and the desk reports A, a save check follows. If it
    // reports B, B is read first, because saveIfChanged refuses a revision not agreed on. While
    // m_waiting holds a copy the user has yet to settle, no new one is fetched here.
    if (known)
        scheduleSave();
    else if (!m_waiting)
        read();
}

// --- Reading the showfile's copy --------------------------------------------------------------------------------

void ShowfileSync::read(std::optional<qint64> nowMs)
{
    const qint64 now = nowMs.value_or(monotonicNow());
    // The key carries the revision, so giving up on one revision does not block reading the next.
    const QString key = QStringLiteral("read:") + m_deskSync.showfileRevision().value_or(QString());
    if (!mayTalk(now))
        return;
    const LibraryPtr library = this->library();
    if (!library || (m_retry && m_retry->stopped(key)))
        return;

    ConsoleLink &link = m_deskSync.link();
    m_busy = true;
    // The transfer is opened before the command goes out because the command tells the desk which
    // port to use.
    m_transfer = LibraryTransfer::receive(LibraryTransfer::deskAccessOf(link), transferTimeoutMs);
    // Not opened or not sent ends quietly: the next song list tries again.
    if (!m_transfer
        || !link.sendCommand(m_songEdits.editCommand(QStringLiteral("library,%1").arg(m_transfer->port())))) {
        // Both must be released here, since no result will arrive to do it and m_busy would block
        // every later exchange.
        m_transfer.reset();
        m_busy = false;
        return;
    }
    // The library is captured so that the reply goes to the one that asked, even if another has
    // become active. The failure is fetched here because readFinished destroys the transfer first.
    m_transfer->result(this, [this, key, library](const LibraryTransfer::Result &bytes) {
        readFinished(key, library, bytes, m_transfer ? m_transfer->failure() : std::nullopt);
    });
}

void ShowfileSync::readFinished(const QString &key, const std::shared_ptr<SongLibrary> &library,
                                const std::optional<QByteArray> &bytes, const std::optional<TransferFailure> &failure)
{
    // The slot is freed before the outcome is looked at, so that whatever follows can start a new
    // exchange.
    m_transfer.reset();
    m_busy = false;
    if (m_disposed)
        return;
    const std::optional<ShowfileLibraryReply> reply = bytes ? ShowfileLibraryReply::parse(*bytes) : std::nullopt;
    // There is no reply either when nothing arrived or when the bytes do not parse; the two get
    // different explanations.
    if (!reply) {
        const QString what = QStringLiteral("the showfile's library");
        const QString why = bytes ? TransferFailure::ofUnreadBytes(*bytes).fromDesk(what)
                                  : failure.value_or(TransferFailure{}).fromDesk(what);
        // failed() returns true when it has armed another read and false when it has given up, and
        // the closing sentence follows from that.
        m_readProblem = why
            + (retry().failed(key, [this] { read(); }) ? QStringLiteral(" Trying again in a minute.")
                                                       : QStringLiteral(" Press Sync from desk to try again."));
        noteProblem(*m_readProblem);
        notify();
        return;
    }
    retry().succeeded();
    // Listeners hear of a good read here only if it clears a problem shown earlier.
    if (std::exchange(m_readProblem, std::nullopt))
        notify();
    take(*reply, library);
}

void ShowfileSync::take(const ShowfileLibraryReply &reply, const std::shared_ptr<SongLibrary> &library)
{
    if (m_disposed || !library)
        return;
    // Replaced from a file or deleted while the copy was on its way: the copy belongs to no library here now. The
    // next song list reads it again for the library that holds the link by then.
    const std::vector<LibraryPtr> &here = m_store.libraries();
    if (std::find(here.begin(), here.end(), library) == here.end())
        return;
    // The reply may be newer than the last song list, so its revision replaces the one noted then.
    m_deskSync.setShowfileRevision(reply.revision);
    // The showfile holds no copy (never had one, or it was emptied): nothing to take, and the app's copy goes
    // there on that revision, as at the first link. An older agreement would keep it from ever being written.
    if (reply.text.isEmpty()) {
        library->showfileBaseID = deskShowfileID();
        library->showfileRevision = reply.revision;
        // With no base, saveIfChanged finds nothing to compare with and sends the library, while
        // the revision recorded above lets it pass the revision check.
        library->showfileBase.reset();
        m_store.saveSoon(library);
        scheduleSave();
        return;
    }

    const QDateTime now = m_deskSync.link().clock().now();
    const ShowfileLibraryRead decoded = ShowfileLibrary::decode(reply.text, now);
    // The agreement stays as it was. If the reply's revision differs from the agreed one,
    // saveIfChanged keeps refusing, and the copy that could not be read is not overwritten.
    if (!decoded.library) {
        noteProblem(QStringLiteral("The showfile's library couldn't be read. %1 Nothing was changed.")
                        .arg(decoded.error ? decoded.error->message : QString()));
        return;
    }

    // The merge works with keys; this index lets it name songs and ask about their start. A key
    // the library does not know is shown as it is.
    QHash<QString, SongPtr> byUid;
    for (const SongPtr &song : library->songs)
        byUid.insert(song->uid, song);
    const auto nameOf = [&byUid](const QString &key) {
        const SongPtr song = byUid.value(key);
        return song ? song->name : key;
    };
    // The start belongs to the desk when the song is there together with its timecode; either one
    // alone is not enough.
    const auto deskOwnsStart = [&byUid](const QString &key) {
        const SongPtr song = byUid.value(key);
        return song && song->onDesk && song->timecodeOnDesk;
    };
    const ShowfileOutcome outcome = ShowfileMerge::merge(ShowfileLibrary::of(*library), base(*library), m_reviewAll,
                                                         *decoded.library, nameOf, deskOwnsStart);
    // The request holds for one merge and is used up here.
    m_reviewAll = false;

    // The backup must come before apply, which changes the library in place. It is also made when
    // there are only differences, because settle() changes the library later without a backup of
    // its own.
    if (outcome.changesApp() || !outcome.differences.empty())
        m_store.backup(library, QStringLiteral("showfile changes"));
    ShowfileMerge::apply(outcome, *library, now, [this] { return m_store.songUidDraw(); });

    // Undisputed changes are already in the library, but the agreement waits. The copy is kept in
    // m_waiting until the last difference is settled, and saveIfChanged refuses until then.
    if (!outcome.differences.empty()) {
        m_differences = outcome.differences;
        m_waiting = Copy{reply.revision, reply.text};
        noteProblem(QStringLiteral("%1 songs or shows differ between the app and the showfile. Review them in the "
                                   "Song Library. Nothing goes to the showfile until you do.")
                        .arg(m_differences.size()));
    } else {
        // The showfile's text becomes the base, not the merged library, so whatever only the app
        // changed still counts as different and can be saved.
        agree(*library, reply.revision, reply.text);
    }

    if (outcome.changesApp()) {
        noteInfo(QStringLiteral("Took %1 changes from the showfile's library.").arg(outcome.count()));
        // The library read, which need not be the active one any more: it is the one to save.
        m_store.changedByDesk(library);
    } else {
        m_store.saveSoon(library);
    }
    notify();
}

// --- Saving the app's copy --------------------------------------------------------------------------------------

void ShowfileSync::scheduleSave()
{
    if (m_disposed)
        return;
    // Whether anything goes out is decided when the timer fires, from the state at that moment, so
    // calling this without a real change costs no more than a comparison.
    m_saveTimer = m_deskSync.link().clock().singleShot(saveDelayMs, this, [this] { saveIfChanged(); });
}

// Returns true once a save was attempted. That save may still end quietly if the transfer does not
// open or the command is not sent.
bool ShowfileSync::saveIfChanged(std::optional<qint64> nowMs)
{
    const qint64 now = nowMs.value_or(monotonicNow());
    const std::optional<QString> revision = m_deskSync.showfileRevision();
    if (!mayTalk(now))
        return false;
    const LibraryPtr library = this->library();
    // Each of these would let the app overwrite something unresolved: open differences, a save
    // without an answer, or a showfile revision that was never merged. With A agreed and B on the
    // desk, B has to be read first.
    if (!library || !m_differences.empty() || m_waiting || m_pendingSave || !revision
        || *revision != knownRevision(*library))
        return false;

    const ShowfileLibrary app = ShowfileLibrary::of(*library);
    if (const std::optional<ShowfileLibrary> agreed = base(*library); agreed && agreed->same(app))
        return false;
    const QString text = app.encode();
    // The text already agreed on never goes out again, even when that base no longer reads as the same copy: the
    // desk would only hand back the same text, and the next save would follow it.
    if (library->showfileBaseID == deskShowfileID() && library->showfileBase == text)
        return false;
    // The key is the text itself, so after giving up on one text, any edit that changes the
    // encoding gets a fresh attempt.
    if (m_retry && m_retry->stopped(QStringLiteral("save:") + text))
        return false;
    save(text, *revision);
    return true;
}

void ShowfileSync::save(const QString &text, const QString &baseRevision)
{
    // The revision is drawn here, not by the desk, and is what later matches the desk's answer to
    // this save.
    const Copy pending{newRevision(), text};
    const QString key = QStringLiteral("save:") + text;
    m_busy = true;
    // Set before the command is sent, so that librarySaved can recognise the answer whenever it
    // comes.
    m_pendingSave = pending;

    ConsoleLink &link = m_deskSync.link();
    // The command names the port, the revision this save builds on and the new one, in that order:
    // port 5000, base A and new B give "libsave,5000,A,B".
    m_transfer = LibraryTransfer::serve(LibraryTransfer::deskAccessOf(link), text.toUtf8(), transferTimeoutMs);
    // Not opened or not sent ends quietly: the next change or song list tries again.
    if (!m_transfer
        || !link.sendCommand(m_songEdits.editCommand(
            QStringLiteral("libsave,%1,%2,%3").arg(m_transfer->port()).arg(baseRevision, pending.revision)))) {
        m_transfer.reset();
        m_busy = false;
        m_pendingSave.reset();
        return;
    }
    m_transfer->result(this, [this, pending, key](const LibraryTransfer::Result &result) {
        saveFinished(pending, key, result.has_value());
    });
}

void ShowfileSync::saveFinished(const Copy &pending, const QString &key, bool collected)
{
    m_transfer.reset();
    m_busy = false;
    if (m_disposed)
        return;
    // The pending save is dropped so that later changes are not held back. The retry goes through
    // scheduleSave, which encodes the library as it is by then instead of resending this text.
    if (!collected) {
        m_pendingSave.reset();
        if (retry().failed(key, [this] { scheduleSave(); }))
            noteProblem(
                QStringLiteral("The desk didn't collect the library for the showfile. Trying again in a minute."));
        else
            noteProblem(QStringLiteral(
                "The desk didn't collect the library for the showfile again. Press Sync from desk to try again."));
        return;
    }
    // Collected means fetched, not stored, so the wait for confirmation starts now. If
    // librarySaved came first, the timer still runs but finds no pending save and does nothing.
    m_confirmTimer = m_deskSync.link().clock().singleShot(
        confirmTimeoutMs, this, [this, revision = pending.revision, key] { confirmTimedOut(revision, key); });
}

void ShowfileSync::confirmTimedOut(const QString &revision, const QString &key)
{
    // Comparing revisions keeps a timer from an earlier save from cancelling a newer one.
    if (m_disposed || !m_pendingSave || m_pendingSave->revision != revision)
        return;
    m_pendingSave.reset();
    // An armed retry goes quietly; only giving up is worth a line.
    if (!retry().failed(key, [this] { scheduleSave(); }))
        noteProblem(QStringLiteral(
            "The desk didn't confirm the library was saved in the showfile. Press Sync from desk to try again."));
}

QString ShowfileSync::newRevision()
{
    // These 32 characters leave out I, O, 0 and 1, which are easily confused, and contain no
    // comma, which would split the command. Ten draws give 2^50 possible revisions.
    static const QString alphabet = QStringLiteral("ABCDEFGHJKLMNPQRSTUVWXYZ23456789");
    QRandomGenerator *random = QRandomGenerator::system();
    QString revision;
    revision.reserve(10);
    for (int i = 0; i < 10; ++i)
        revision += alphabet.at(int(random->bounded(quint32(alphabet.size()))));
    return revision;
}

// --- The desk's answers -----------------------------------------------------------------------------------------

void ShowfileSync::librarySaved(const QString &revision)
{
    // A confirmation of any revision but the pending one is ignored, including one that comes
    // after the timeout.
    if (m_disposed || !m_pendingSave || m_pendingSave->revision != revision)
        return;
    const Copy pending = *std::exchange(m_pendingSave, std::nullopt);
    m_confirmTimer.cancel();
    retry().succeeded();
    // The agreement is on the text that was sent, not on the library as it is now, so edits made
    // in the meantime remain a difference for the next save. If the linked library is no longer
    // active, nothing is recorded.
    if (const LibraryPtr library = this->library()) {
        agree(*library, revision, pending.text);
        m_store.saveSoon(library);
    }
    noteInfo(QStringLiteral("Library saved in the showfile."));
    // The app may have changed while the desk was saving.
    scheduleSave();
}

void ShowfileSync::libraryStale(const QString &revision)
{
    if (m_disposed)
        return;
    // The pending save was built on an outdated revision, so it is given up whatever revision the
    // answer names.
    m_pendingSave.reset();
    m_confirmTimer.cancel();
    // Must come before read(), which builds its key from it. If mayTalk refuses the read, the
    // unknown revision still holds back saves, and a later song list can start the read.
    m_deskSync.setShowfileRevision(revision);
    noteInfo(QStringLiteral("The showfile's library was changed somewhere else, so the app is reading it before "
                            "saving."));
    read();
}

// --- The user's choices -----------------------------------------------------------------------------------------

void ShowfileSync::settle(const ShowfileDifference &difference, bool takeShowfile)
{
    if (m_disposed)
        return;
    // Another library may have become active since the differences were found, so this falls back
    // on the desk's library.
    LibraryPtr library = this->library();
    if (!library)
        library = m_store.deskLibrary();
    if (!library)
        return;

    ShowfileMerge::settle(difference, *library, takeShowfile, m_deskSync.link().clock().now(),
                          [this] { return m_store.songUidDraw(); });
    std::erase_if(m_differences, [&difference](const ShowfileDifference &d) { return d.id == difference.id; });
    // Settling the last difference completes the agreement that take() put off. Where the app's
    // side was chosen, the library now differs from that base, so the save check below can send
    // the choice to the showfile.
    if (m_differences.empty() && m_waiting) {
        const Copy waiting = *std::exchange(m_waiting, std::nullopt);
        agree(*library, waiting.revision, waiting.text);
    }
    // The desk's library, which need not be the active one: that one is saved, and only its history starts afresh.
    if (takeShowfile)
        m_store.changedByDesk(library);
    else
        m_store.saveSoon(library);
    notify();
    scheduleSave();
}

// --- Show Mode --------------------------------------------------------------------------------------------------

void ShowfileSync::showModeClosed()
{
    if (m_disposed)
        return;
    // This runs on every change DeskSync reports, so the last state is remembered and a save is
    // scheduled only on the step from open to closed.
    const bool open = m_deskSync.inShowMode();
    if (m_showModeWasOpen && !open)
        scheduleSave();
    m_showModeWasOpen = open;
}

// --- Logging and notifying --------------------------------------------------------------------------------------

void ShowfileSync::noteInfo(const QString &text) const
{
    m_deskSync.link().noteInfo(text);
}

void ShowfileSync::noteProblem(const QString &text) const
{
    m_deskSync.link().noteProblem(text);
}

void ShowfileSync::notify()
{
    // Listeners are not called once disposal has begun.
    if (!m_disposed)
        notifyListeners();
}
