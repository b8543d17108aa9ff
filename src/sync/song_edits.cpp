/*
 * Carries song edits from the app to the desk and keeps the library in step with what the link
 * accepted. Names and tempos go through editOnDesk, which either sends the values or keeps them
 * marked as unsent. Timecode starts are stored first and sent afterwards, while deletes and
 * archive changes touch songs on the desk only after the link has taken the commands. The sending
 * paths ask deskProblem before a command goes out, and library changes end in a report to the
 * store. Names that were asked of the desk but have not come back share the duplicate check with
 * the songs already in the library.
 */
#include "sync/song_edits.h"

#include "base/owned_callback.h"
#include "base/text.h"
#include "console/console_link.h"
#include "desk/desk_sync.h"
#include "desk/library_transfer.h"
#include "desk/plugin_gates.h"
#include "library/desk_names.h"
#include "library/library_store.h"
#include "library/song_library.h"
#include "library/timecode.h"
#include "sync/song_name_keys.h"

#include <algorithm>

namespace {

const QString linkDidntSend = QStringLiteral("The desk link didn't send it.");
// Starts with a space because it is appended to a finished problem sentence.
const QString nothingWasSent = QStringLiteral(" Nothing was sent.");
constexpr int uidsPerCommand = 15;

// The plugin answers these verbs only with its next song list, not at once, so the link waits for no reply.
bool answeredByNextList(const QString &verbLine)
{
    // Only the text before the first comma is compared, so "edit,ab12,Intro,120" is looked up as
    // "edit".
    static const QStringList verbs = {QStringLiteral("edit"),   QStringLiteral("recreate"), QStringLiteral("timecode"),
                                      QStringLiteral("delete"), QStringLiteral("archive"),  QStringLiteral("unarchive"),
                                      QStringLiteral("numbers")};
    return verbs.contains(verbLine.section(u',', 0, 0));
}

} // namespace

SongEdits::SongEdits(DeskSync &deskSync, LibraryStore &store, QObject *parent)
    : Observable(parent), m_deskSync(deskSync), m_store(store), m_storeAlive(&store), m_deskSyncAlive(&deskSync)
{
    // The hook is installed with this object as its owner, and the destructor clears it under the
    // same owner.
    installOwned(store.resendDeskFields, this, [this](const std::vector<SongPtr> &songs) { sendDeskFields(songs); });
    installDeskCallbacks();
}

SongEdits::~SongEdits()
{
    removeDeskCallbacks();
    // The store may already be destroyed here, so the guarded pointer is tested before the
    // reference is used.
    if (m_storeAlive)
        clearOwned(m_store.resendDeskFields, this);
}

ConsoleLink &SongEdits::link() const
{
    return m_deskSync.link();
}

SongLibrary &SongEdits::library() const
{
    // Needs an active library, since the pointer is dereferenced without a test.
    return *m_store.active();
}

std::optional<QString> SongEdits::deskShowfileID() const
{
    return m_deskSync.showfileLibraryID();
}

std::optional<QString> SongEdits::pluginVersion() const
{
    return m_deskSync.pluginVersion();
}

// --- Gates -----------------------------------------------------------------------------------------------------

bool SongEdits::canEdit() const
{
    // Does not ask the store whether the showfile belongs to the active library, so this can be
    // true while deskProblem still gives a reason.
    return !link().paused() && link().sender() && !m_deskSync.inShowMode();
}

std::optional<QString> SongEdits::deskProblem() const
{
    // The order decides which reason is shown: with Show Mode open and the link paused, Show Mode
    // is named. The store is asked last.
    if (m_deskSync.inShowMode())
        return QStringLiteral("The showfile isn't changed while Show Mode is open.");
    if (link().paused())
        return QStringLiteral("The desk link is paused (Console screen).");
    return m_store.deskProblem(deskShowfileID());
}

std::optional<QString> SongEdits::deskProblemShort() const
{
    if (m_deskSync.inShowMode())
        return QStringLiteral("Show Mode is open");
    if (link().paused())
        return QStringLiteral("the desk link is paused");
    return m_store.deskProblemShort(deskShowfileID());
}

std::optional<QString> SongEdits::deskOutOfReach() const
{
    if (const std::optional<QString> problem = deskProblem())
        return *problem + QStringLiteral(" The song stays in the app for now.");
    return std::nullopt;
}

DeskView SongEdits::deskView() const
{
    if (!m_deskSync.deskAnswers())
        return DeskView::noDesk;
    const std::optional<QString> showfileID = deskShowfileID();
    // With no showfile named, the library's own links decide: a library that was never linked can
    // still take this desk as its own.
    if (!showfileID)
        return library().deskIDs.isEmpty() ? DeskView::thisShowfile : DeskView::notLinked;
    const LibraryPtr owner = m_store.owner(*showfileID);
    if (!owner)
        return DeskView::notLinked;
    return owner == m_store.active() ? DeskView::thisShowfile : DeskView::otherShowfile;
}

bool SongEdits::onDesk(const Song &song)
{
    // The appOnly flag wins over onDesk, so a song with both set counts as not on the desk.
    return !song.appOnly && song.onDesk;
}

bool SongEdits::canSend(const Song &song)
{
    return !onDesk(song) && !nameProblem(song.name);
}

std::optional<QString> SongEdits::nameProblem(const QString &name)
{
    if (name.trimmed().isEmpty())
        return QStringLiteral("The song needs a name.");
    return std::nullopt;
}

namespace {

QString takenBy(const QString &name)
{
    return QStringLiteral("There's already a song called \u201C%1\u201D.").arg(name);
}

} // namespace

std::optional<QString> SongEdits::nameTaken(const QString &name, const Song *except) const
{
    const QString key = nameKey(name);
    for (const SongPtr &other : library().songs) {
        // The song being renamed is passed as except, so its own name doesn't block it. The text
        // names the other song as it is spelled there, not as typed.
        if (other.get() != except && nameKey(other->name) == key)
            return takenBy(other->name);
    }
    return waitingNameTaken(key);
}

std::optional<QString> SongEdits::nameTaken(const SongNameKeys &keys, const QString &name, const Song *except) const
{
    if (const Song *other = keys.taken(name, except))
        return takenBy(other->name);
    return waitingNameTaken(nameKey(name));
}

std::optional<QString> SongEdits::waitingNameTaken(const QString &key) const
{
    const qint64 now = link().clock().monotonicMs();
    for (const WaitingName &creating : m_creating) {
        // The wait includes its last millisecond: a name asked for at 1,000 still counts at 31,000
        // and no longer at 31,001. Expired entries are only passed over here, because this check
        // is const; pruneCreating removes the new songs.
        if (creating.key == key && now - creating.askedAtMs <= deskWaitMs)
            return takenBy(creating.name);
    }
    for (const WaitingCopy &copy : m_copies) {
        if (copy.nameKey == key && now - copy.askedAtMs <= deskWaitMs)
            return takenBy(copy.name);
    }
    return std::nullopt;
}

void SongEdits::pruneCreating()
{
    if (m_creating.empty())
        return;
    const qint64 now = link().clock().monotonicMs();
    // The keys are worked out once for the whole pass instead of once per waiting name.
    const SongNameKeys keys(library().songs);
    std::erase_if(m_creating, [&](const WaitingName &creating) {
        return now - creating.askedAtMs > deskWaitMs || keys.taken(creating.name);
    });
}

PluginCommand SongEdits::editCommand(const QString &verbLine) const
{
    return DeskSync::editCommandFor(library().deskIDs, verbLine);
}

bool SongEdits::send(const QString &verbLine)
{
    return link().sendCommand(editCommand(verbLine), {.expectsAnswer = !answeredByNextList(verbLine)});
}

bool SongEdits::sendInRuns(const QString &verb, const QStringList &uids)
{
    // Thirty-two uids go out as runs of 15, 15 and 2. When a later run is refused, the earlier
    // ones have already gone to the link. An empty list sends nothing and answers true.
    for (qsizetype at = 0; at < uids.size(); at += uidsPerCommand) {
        if (!send(verb + u',' + uids.mid(at, uidsPerCommand).join(u',')))
            return false;
    }
    return true;
}

// --- Name and BPM ----------------------------------------------------------------------------------------------

QString SongEdits::editLine(const Song &song) const
{
    // All three values go in through one arg call, which replaces in a single pass, so a name that
    // contains "%3" is left as it is.
    return QStringLiteral("edit,%1,%2,%3").arg(song.uid, deskSafeName(song.name), QString::number(song.bpm));
}

std::optional<QString> SongEdits::editOnDesk(const SongPtr &song, const QString &name, int bpm)
{
    // The desk-safe form is checked, not the typed one, because that form is what the desk
    // receives and it must not be blank.
    const QString safeName = deskSafeName(name);
    if (const std::optional<QString> problem = nameProblem(safeName))
        return problem;

    const std::optional<QString> problem = deskProblem();
    if (!problem) {
        // A refusal by the link returns before the song is touched, so the app keeps its old
        // values and no unsent mark is set.
        if (!send(QStringLiteral("edit,%1,%2,%3").arg(song->uid, safeName, QString::number(bpm))))
            return linkDidntSend;
    } else if (link().paused()) {
        link().noteInfo(name
                        + QStringLiteral(": kept in the app. When the desk link is back on, you choose which "
                                         "to keep."));
    } else {
        link().noteInfo(name + QStringLiteral(": kept in the app. It goes to the desk once it can take it."));
    }

    // The old values are read before the song changes, because markWaiting below needs what the
    // desk last showed.
    const std::optional<QString> oldDeskName = song->deskName;
    const std::optional<int> oldDeskBPM = song->deskBPM;
    const int oldBpm = song->bpm;
    const QString oldName = song->name;
    // The command goes out even when nothing differs, as long as the desk can take it; only the
    // report to the store is left out.
    const bool differs = song->name != name || song->bpm != bpm;
    if (differs) {
        song->name = name;
        song->bpm = bpm;
    }
    if (!problem) {
        // One edit command carries both name and BPM, so both marks are cleared even if just one
        // of them changed.
        song->nameUnsent = false;
        song->bpmUnsent = false;
    } else {
        // When the desk has not reported a name or BPM, the app's value from before this edit
        // stands in for it.
        markWaiting(*song, oldDeskName.value_or(deskSafeName(oldName)), oldDeskBPM.value_or(oldBpm));
    }
    // The marks are set before the report, so the save that the report schedules carries them.
    if (differs)
        m_store.changedSongs({song});
    return std::nullopt;
}

void SongEdits::markWaiting(Song &song, const QString &deskName, int deskBPM)
{
    // Both marks are worked out afresh, so going back to the desk's value clears them: with 120 on
    // the desk, 124 marks the BPM as unsent and a later 120 removes the mark.
    song.nameUnsent = !sameName(song.name, deskName);
    song.bpmUnsent = deskBPM != song.bpm;
}

std::optional<QString> SongEdits::rename(const SongPtr &song, const QString &text)
{
    const QString name = enteredName(text).trimmed();
    if (std::optional<QString> problem = nameProblem(name))
        return problem;
    // The check runs before the unchanged test, so entering a song's present name still reports
    // another song that has the same key.
    if (std::optional<QString> problem = nameTaken(name, song.get()))
        return problem;
    if (name == song->name)
        return std::nullopt;
    // A new spelling that sameName treats as equal to the old one stays in the app, with no
    // command and no unsent mark.
    if (onDesk(*song) && !sameName(name, song->name))
        return editOnDesk(song, name, song->bpm);
    song->name = name;
    m_store.changedSongs({song});
    return std::nullopt;
}

std::optional<QString> SongEdits::setBpm(const SongPtr &song, const QString &text)
{
    const std::optional<qint64> value = parseStrictInt(text.trimmed());
    // The range is tested on the 64-bit value, so the narrowing to int below cannot overflow. 1
    // and 400 pass, 0 and 401 do not.
    if (!value || *value < minBpm || *value > maxBpm)
        return QStringLiteral("BPM must be a number from 1 to 400.");
    const int bpm = int(*value);
    if (bpm == song->bpm)
        return std::nullopt;
    if (onDesk(*song))
        return editOnDesk(song, song->name, bpm);
    song->bpm = bpm;
    m_store.changedSongs({song});
    return std::nullopt;
}

void SongEdits::setClick(const SongPtr &song, bool value)
{
    song->click = value;
    m_store.changedSongs({song});
}

void SongEdits::setNotes(const SongPtr &song, const QString &text)
{
    const QString notes = text.trimmed();
    if (notes == song->notes)
        return;
    song->notes = notes;
    m_store.changedSongs({song});
}

// --- Timecode --------------------------------------------------------------------------------------------------

std::optional<QString> SongEdits::setStartText(const SongPtr &song, const QString &text)
{
    const QString trimmed = text.trimmed();
    std::optional<double> start;
    // Blank text is a valid entry: start stays empty and planTimecode clears the stored one.
    if (!trimmed.isEmpty()) {
        const int fps = library().timecodeFps;
        start = Timecode::seconds(trimmed, fps);
        if (!start) {
            return QStringLiteral("SMPTE start is hours:minutes:seconds:frames at %1 fps, e.g. 06:10:00:00.").arg(fps);
        }
    }
    planTimecode(song, start);
    return std::nullopt;
}

void SongEdits::planTimecode(const SongPtr &song, std::optional<double> start, bool make)
{
    // Asking for a timecode without giving a start makes one that begins at zero.
    if (!start && make)
        start = 0.0;
    const std::optional<double> old = song->timecodeStart;
    // Two starts are compared at the library's frame rate rather than as raw doubles. With make
    // set, an equal start still goes on, because the timecode itself may have to be created.
    const bool same = (!old && !start) || (old && start && Timecode::same(library().timecodeFps, *old, *start));
    if (same && !make)
        return;

    song->timecodeStart = start;
    // A song that is not app-only is marked even when it isn't on the desk now. Clearing the start
    // also clears the mark.
    song->timecodeStartUnsent = !song->appOnly && start.has_value();
    m_store.changedSongs({song});

    // A cleared start changes only the app, as no command is sent for it. Without make, a song
    // that has no timecode on the desk stops here too.
    if (!start || !song->onDesk || !(make || song->timecodeOnDesk))
        return;
    if (deskProblem())
        return;
    // The time is noted before sending and stays even if the link refuses, so a refused attempt
    // also counts for the resend limit.
    m_startSentAt.insert(song->uid, link().clock().monotonicMs());
    // The mark stays until the desk's song list shows the start, whatever the link answers here.
    (void)setTimecode(song->uid, song->durationSeconds, *start, make);
}

bool SongEdits::setTimecode(const QString &uid, std::optional<int> durationSeconds, double start, bool make)
{
    if (const std::optional<QString> problem = deskProblem()) {
        link().noteProblem(*problem + nothingWasSent);
        return false;
    }
    // An unknown duration or an unset make leaves its field empty but keeps the comma, so the
    // later fields hold their places.
    return send(QStringLiteral("timecode,%1,%2,%3,%4,%5")
                    .arg(uid, Timecode::argument(start),
                         durationSeconds ? QString::number(*durationSeconds) : QString(),
                         make ? QStringLiteral("1") : QString(), QString::number(library().timecodeFps)));
}

std::vector<SongPtr> SongEdits::timecodesOnDesk() const
{
    std::vector<SongPtr> songs;
    for (const SongPtr &song : library().songs) {
        if (onDesk(*song) && song->timecodeOnDesk && song->timecodeStart)
            songs.push_back(song);
    }
    return songs;
}

int SongEdits::sendFrameRate()
{
    // Stopping here keeps setTimecode from noting the same problem once for each song.
    if (link().paused() || deskProblem())
        return 0;
    int taken = 0;
    for (const SongPtr &song : timecodesOnDesk()) {
        // A refused song is left out of the count and the loop goes on with the next.
        if (setTimecode(song->uid, song->durationSeconds, *song->timecodeStart))
            ++taken;
    }
    return taken;
}

// --- Delete and archive ----------------------------------------------------------------------------------------

std::optional<QString> SongEdits::deleteSongs(const std::vector<SongPtr> &songs, bool fromApp)
{
    QStringList uids;
    for (const SongPtr &song : songs) {
        if (onDesk(*song))
            uids << song->uid;
    }
    // The desk part counts as done when no song is on the desk. This test also keeps an empty list
    // away from deleteFromDesk, which answers false for one.
    const bool deskDone = uids.isEmpty() || deleteFromDesk(uids);

    if (fromApp) {
        std::vector<SongPtr> going;
        for (const SongPtr &song : songs) {
            // If the desk part failed, songs on the desk stay in the app, while the others given
            // are still removed.
            if (deskDone || !onDesk(*song))
                going.push_back(song);
        }
        if (!going.empty())
            remove(going);
    }
    if (deskDone)
        return std::nullopt;
    // With no gate closed, the failure came from the link, so its text is used.
    return deskProblem().value_or(linkDidntSend);
}

bool SongEdits::deleteFromDesk(const QStringList &uids)
{
    if (const std::optional<QString> problem = deskProblem()) {
        link().noteProblem(*problem + nothingWasSent);
        return false;
    }
    if (uids.isEmpty())
        return false;
    return sendInRuns(QStringLiteral("delete"), uids);
}

void SongEdits::remove(const std::vector<SongPtr> &songs)
{
    SongLibrary &lib = library();
    const auto going = [&songs](const SongPtr &song) {
        // The null test matters for setlist lines whose song was deleted earlier.
        return song && std::find(songs.begin(), songs.end(), song) != songs.end();
    };
    std::erase_if(lib.songs, going);
    // The show keeps a line for a deleted song.
    for (const ShowPtr &show : lib.shows) {
        for (const SetlistEntryPtr &entry : show->setlist) {
            if (going(entry->song))
                entry->song = nullptr;
        }
    }
    m_store.changed();
}

std::optional<QString> SongEdits::setArchived(const std::vector<SongPtr> &songs, bool archived)
{
    std::vector<SongPtr> changing;
    QStringList uids;
    for (const SongPtr &song : songs) {
        // Songs already in the wanted state are skipped, so repeating the call sends and reports
        // nothing.
        if (song->archived == archived)
            continue;
        changing.push_back(song);
        if (onDesk(*song))
            uids << song->uid;
    }

    if (!uids.isEmpty()) {
        // Tested ahead of deskProblem to give the archive's own wording, so here a paused link is
        // named before an open Show Mode.
        if (link().paused()) {
            return QStringLiteral("Songs on the desk can't be %1 while the desk link is paused.")
                .arg(archived ? QStringLiteral("archived") : QStringLiteral("brought back"));
        }
        if (std::optional<QString> problem = deskProblem())
            return problem;
        const std::optional<QString> version = pluginVersion();
        // A plugin that has not told its version is treated like one that is too old.
        if (!version || DeskSync::isVersionOlder(*version, QString::fromLatin1(PluginGates::archive))) {
            return QStringLiteral("The desk plugin on the desk is too old for the archive. Install 0.4.163 or newer.");
        }
        if (!sendInRuns(archived ? QStringLiteral("archive") : QStringLiteral("unarchive"), uids))
            return QStringLiteral("The desk couldn't be reached, so nothing changed.");
    }

    if (!changing.empty()) {
        // Reached only when the link took every run or no song was on the desk. An earlier return
        // leaves all the flags alone, those of app-only songs in the same call included.
        for (const SongPtr &song : changing)
            song->archived = archived;
        m_store.archiveChanged();
    }
    return std::nullopt;
}

// --- What the screens watch ------------------------------------------------------------------------------------

void SongEdits::setCopyMade(const std::optional<QString> &uid)
{
    if (uid == m_copyMade)
        return;
    m_copyMade = uid;
    // Clearing the uid still notifies the listeners but does not call onCopyMade.
    if (uid && onCopyMade)
        onCopyMade(*uid);
    notifyListeners();
}

void SongEdits::setSendProgress(const std::optional<std::pair<int, int>> &progress)
{
    if (progress == m_sendProgress)
        return;
    m_sendProgress = progress;
    notifyListeners();
}

void SongEdits::setLatestMessage(const std::optional<QString> &text)
{
    const QString &libraryID = library().libraryID;
    // The library is part of the comparison, so the same text said about another library counts as
    // a new message.
    if (text == m_latestMessage && libraryID == m_latestMessageLibraryID)
        return;
    m_latestMessage = text;
    m_latestMessageLibraryID = libraryID;
    if (onLatestMessage)
        onLatestMessage(text, libraryID);
    notifyListeners();
}
