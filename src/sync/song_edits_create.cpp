// New songs on the desk: the song form's new song, saving the form for an existing song, one song sent to the
// desk, and several songs at once, as one batch the desk fetches over a transfer or one after another. The desk's
// song list brings each new song; the details it does not carry wait here until then.

#include "base/owned_callback.h"
#include "console/console_link.h"
#include "desk/desk_sync.h"
#include "desk/library_transfer.h"
#include "desk/plugin_gates.h"
#include "library/desk_names.h"
#include "library/library_store.h"
#include "library/song_library.h"
#include "library/timecode.h"
#include "library/whole_second.h"
#include "sync/song_edits.h"
#include "sync/song_name_keys.h"

#include <algorithm>

namespace {

const QString linkDidntSend = QStringLiteral("The desk link didn't send it.");
// It begins with a space because it is added straight after a problem that is already a full
// sentence.
const QString nothingWasSent = QStringLiteral(" Nothing was sent.");

// The pause between sending one song and taking up the next when songs go one after another.
constexpr int oneByOneStepMs = 700;
// The silence is only looked at on these ticks, so a silent batch can end up to about 2 s after
// its limit has passed.
constexpr int batchWatchMs = 2000;
// A batch whose desk reports no progress for longer than this is over.
constexpr qint64 batchSilenceMs = 30'000;

// The desk makes a song with no BPM at 120.
int creationBpm(int bpm)
{
    // Zero and negative values become 120; 1 and above go through unchanged.
    return bpm < 1 ? 120 : bpm;
}

// A missing value becomes empty text instead of 0, so its field stays in place between the
// separators and the desk can tell it from a real 0.
QString optionalNumber(std::optional<int> value)
{
    return value ? QString::number(*value) : QString();
}

// A batch is one line per song and one field per TAB: none of them may hold a line break or a TAB.
QString batchField(QString text)
{
    // Each character is replaced by one space, so a Windows line ending becomes two spaces.
    text.replace(u'\t', u' ');
    text.replace(u'\n', u' ');
    text.replace(u'\r', u' ');
    return text;
}

// Gives one entry of the summary's list, such as “Intro” (it's already on the desk).
QString notSentEntry(const QString &name, const QString &reason)
{
    return QStringLiteral("\u201C%1\u201D (%2)").arg(name, reason);
}

} // namespace

// --- Desk callbacks --------------------------------------------------------------------------------------------

void SongEdits::installDeskCallbacks()
{
    // Each callback is installed with this object as its owner, and removeDeskCallbacks clears it
    // by the same owner. A callback added here needs its counterpart there.
    installOwned(m_deskSync.onSongCreated, this,
                 [this](const QString &uid, const QString &name) { songCreated(uid, name); });
    installOwned(m_deskSync.onBatchProgress, this, [this](int done, int total) { batchProgress(done, total); });
    installOwned(m_deskSync.onBatchMade, this, [this](int made, int failed) { batchMade(made, failed); });
    installOwned(m_deskSync.onCopyMade, this, [this](const QString &uid) { duplicated(uid); });
    // The refusal listener has no owner; the key kept here is what removes it again.
    m_refusalKey = m_deskSync.addRefusalListener([this](const QString &text) { duplicateRefused(text); });
}

void SongEdits::removeDeskCallbacks()
{
    // Once the desk sync is gone, nothing may be called on it, so there is nothing left to clear.
    if (!m_deskSyncAlive)
        return;
    clearOwned(m_deskSync.onSongCreated, this);
    clearOwned(m_deskSync.onBatchProgress, this);
    clearOwned(m_deskSync.onBatchMade, this);
    clearOwned(m_deskSync.onCopyMade, this);
    m_deskSync.removeRefusalListener(m_refusalKey);
}

// --- Waiting details -------------------------------------------------------------------------------------------

void SongEdits::SongDetails::applyTo(Song &song) const
{
    // A name the desk changed meanwhile is the desk's; only the typed form of the same desk name comes back.
    if (typedName && sameName(*typedName, song.name))
        song.name = *typedName;
    // These three are written even when empty, replacing what the song holds. The click and the
    // timecode start below are written only when they were given.
    song.musicalKey = musicalKey;
    song.durationSeconds = durationSeconds;
    song.notes = notes;
    if (click)
        song.click = *click;
    if (timecodeStart) {
        song.timecodeStart = timecodeStart;
        // The start goes to the desk with the next song lists.
        song.timecodeStartUnsent = true;
    }
}

// The create command carries no uid, so its details wait under the desk name that was sent. This
// callback links that name to the uid and moves them to the list by uid, where applyCreatedDetails
// finds them.
void SongEdits::songCreated(const QString &uid, const QString &deskName)
{
    // Asked before the lookup, so a song without waiting details also gets its list.
    askForTheNewSongs();
    const auto found = m_detailsByDeskName.constFind(deskName);
    if (found == m_detailsByDeskName.constEnd())
        return;
    // Copied out first, because the erase invalidates found.
    SongDetails details = *found;
    m_detailsByDeskName.erase(found);
    keepDetailsFor(uid, std::move(details));
}

// There is at most one entry per uid: details given again for the same uid replace the earlier
// ones.
void SongEdits::keepDetailsFor(const QString &uid, SongDetails details)
{
    const auto same = std::find_if(m_detailsByUid.begin(), m_detailsByUid.end(),
                                   [&uid](const auto &entry) { return entry.first == uid; });
    if (same != m_detailsByUid.end())
        same->second = std::move(details);
    else
        m_detailsByUid.emplace_back(uid, std::move(details));
}

// It can be called at any time and repeatedly: what belongs to a song that is in the library is
// applied once and dropped, and the rest stays for a later call.
void SongEdits::applyCreatedDetails()
{
    const SongLibrary &lib = library();
    bool written = false;
    // The loop has no step of its own, since erase already returns the next entry; stepping again
    // would skip one.
    for (auto entry = m_detailsByUid.begin(); entry != m_detailsByUid.end();) {
        if (const SongPtr song = lib.song(entry->first)) {
            entry->second.applyTo(*song);
            entry = m_detailsByUid.erase(entry);
            written = true;
        } else {
            ++entry;
        }
    }
    // The store is told once after the loop, and not at all when no song was touched.
    if (written)
        m_store.changedByDesk();

    for (qsizetype i = 0; i < m_toSelect.size();) {
        // A copy of the uid is needed, because removeAt destroys the element and setCopyMade uses
        // the uid afterwards. The index stays put after a removal, as the next uid has moved into
        // its place.
        const QString uid = m_toSelect.at(i);
        if (library().song(uid)) {
            m_toSelect.removeAt(i);
            setCopyMade(uid);
        } else {
            ++i;
        }
    }
}

// --- One new song ----------------------------------------------------------------------------------------------

QString SongEdits::numberAndTimecode(int fps, std::optional<int> durationSeconds, std::optional<int> songNumber,
                                     std::optional<double> timecodeStart, bool withTimecode)
{
    // The result is added straight to a command, so it brings its own leading comma: ",7" for song
    // number 7, or nothing at all without a number.
    if (!withTimecode)
        return songNumber ? u',' + QString::number(*songNumber) : QString();
    // With timecode all five fields are present, empty where a value is missing. Number 7, no
    // start, 180 seconds and 25 fps give ",7,1,,180,25"; without the number it is ",,1,,180,25".
    return QStringLiteral(",%1,1,%2,%3,%4")
        .arg(optionalNumber(songNumber), timecodeStart ? Timecode::argument(*timecodeStart) : QString(),
             optionalNumber(durationSeconds), QString::number(fps));
}

// The name is checked before the two ways part. An app song enters the library here; a desk song
// does not, and only its command, its name and its details are recorded until the desk's list
// brings it. An empty result means success.
std::optional<QString> SongEdits::createSong(int bpm, std::optional<int> durationSeconds, const QString &musicalKey,
                                             bool makeTimecode, const QString &name, const QString &notes,
                                             std::optional<int> songNumber, bool toDesk,
                                             std::optional<double> timecodeStart)
{
    const QString trimmed = enteredName(name).trimmed();
    if (std::optional<QString> problem = nameProblem(trimmed))
        return problem;
    if (std::optional<QString> problem = nameTaken(trimmed))
        return problem;

    if (!toDesk) {
        auto song = Song::made(m_store.songUidDraw().next(), trimmed, wholeSecond(link().clock().now()), bpm);
        song->timecodeStart = timecodeStart;
        song->musicalKey = musicalKey.trimmed();
        song->durationSeconds = durationSeconds;
        song->notes = notes.trimmed();
        library().songs.push_back(std::move(song));
        m_store.changed();
        return std::nullopt;
    }

    const QString safeName = deskSafeName(trimmed);
    // The typed name has passed this check, but the desk-safe form can differ from it and is what
    // gets sent, so it is checked as well.
    std::optional<QString> problem = nameProblem(safeName);
    if (!problem)
        problem = deskProblem();
    if (problem) {
        link().noteProblem(*problem + nothingWasSent);
        return problem;
    }
    const QString tail =
        numberAndTimecode(library().timecodeFps, durationSeconds, songNumber, timecodeStart, makeTimecode);
    if (!send(QStringLiteral("create,%1,%2").arg(safeName, QString::number(creationBpm(bpm))) + tail))
        return linkDidntSend;
    const qint64 now = link().clock().monotonicMs();
    // Names past the wait are cleared whenever a new one is added, so the list does not keep
    // growing.
    std::erase_if(m_creating, [now](const WaitingName &creating) { return now - creating.askedAtMs > deskWaitMs; });
    m_creating.push_back(WaitingName{trimmed, nameKey(trimmed), now});

    SongDetails details;
    // The typed form is kept only when the desk gets a different one, so that applyTo can put it
    // back.
    if (trimmed != safeName)
        details.typedName = trimmed;
    details.musicalKey = musicalKey.trimmed();
    details.durationSeconds = durationSeconds;
    details.notes = notes.trimmed();
    details.timecodeStart = timecodeStart;
    // When the desk's list would bring everything there is to know, no entry is left waiting.
    const bool carries = details.typedName || !details.musicalKey.isEmpty() || details.durationSeconds
        || !details.notes.isEmpty() || details.timecodeStart;
    // The key must be the name exactly as sent, because songCreated looks it up by the name the
    // desk reports.
    if (carries)
        m_detailsByDeskName.insert(safeName, details);
    return std::nullopt;
}

std::optional<QString> SongEdits::saveForm(const SongPtr &song, int bpm, std::optional<int> durationSeconds,
                                           const QString &musicalKey, bool make, const QString &name,
                                           const QString &notes, std::optional<double> timecodeStart)
{
    const QString trimmed = enteredName(name).trimmed();
    if (std::optional<QString> problem = nameProblem(trimmed))
        return problem;
    // The song itself is passed along so that its own name does not count as taken.
    if (std::optional<QString> problem = nameTaken(trimmed, song.get()))
        return problem;

    if (!song->appOnly) {
        // A change that leaves the desk's form of the name and the BPM alone sends no command.
        // When one is needed it goes first, and a failure returns before this method has written
        // any form value to the song.
        if (!sameName(trimmed, song->name) || bpm != song->bpm) {
            if (std::optional<QString> problem = editOnDesk(song, trimmed, bpm))
                return problem;
        }
        // What the desk-safe form hides changes in the app alone.
        song->name = trimmed;
    } else {
        song->name = trimmed;
        song->bpm = bpm;
    }
    song->musicalKey = musicalKey.trimmed();
    song->notes = notes.trimmed();
    song->durationSeconds = durationSeconds;
    m_store.changed();
    planTimecode(song, timecodeStart, make);
    return std::nullopt;
}

std::optional<QString> SongEdits::sendToDesk(const SongPtr &song, bool withTimecode)
{
    if (onDesk(*song))
        return QStringLiteral("%1 is on the desk already.").arg(song->name);
    // The name keys are built for this one song; stepOneByOne passes in keys it already has.
    std::optional<QString> problem = sendToDesk(song, withTimecode, SongNameKeys(library().songs));
    // The desk answers a recreate with nothing but its next list.
    if (!problem)
        askForTheNewSongs();
    return problem;
}

// This form does not ask for the desk's list: the single send does so right after it, and a run of
// songs does so once at its end.
std::optional<QString> SongEdits::sendToDesk(const SongPtr &song, bool withTimecode, const SongNameKeys &keys)
{
    if (onDesk(*song))
        return QStringLiteral("%1 is on the desk already.").arg(song->name);
    const QString safeName = deskSafeName(song->name);
    std::optional<QString> problem = nameProblem(safeName);
    // Each check runs only if the one before it passed, so the first problem is the one reported.
    if (!problem)
        problem = nameTaken(keys, song->name, song.get());
    if (!problem)
        problem = deskProblem();
    if (problem) {
        link().noteProblem(*problem + nothingWasSent);
        return problem;
    }

    // Marked before the command, so the start waits for the desk's list to show it.
    song->timecodeStartUnsent = song->timecodeStart.has_value();
    m_store.changed();

    // The desk makes the song under its own uid, so setlists and notes stay attached.
    const QString tail = numberAndTimecode(library().timecodeFps, song->durationSeconds, song->songNumber,
                                           song->timecodeStart, withTimecode);
    if (!send(QStringLiteral("recreate,%1,%2,%3").arg(song->uid, safeName, QString::number(creationBpm(song->bpm)))
              + tail))
        return linkDidntSend;
    return std::nullopt;
}

// --- Several songs ---------------------------------------------------------------------------------------------

QString SongEdits::batchLine(int bpm, int fps, std::optional<int> durationSeconds, bool withTimecode,
                             const QString &name, std::optional<int> songNumber, std::optional<double> timecodeStart,
                             const QString &uid)
{
    // There are always eight fields, because the desk can tell them apart only by position.
    // Without timecode the last four are empty, so a line with song number 7 ends in "7" and four
    // TABs.
    const QStringList fields = {
        uid,
        deskSafeName(name),
        QString::number(creationBpm(bpm)),
        optionalNumber(songNumber),
        withTimecode ? QStringLiteral("1") : QString(),
        withTimecode && timecodeStart ? Timecode::argument(*timecodeStart) : QString(),
        withTimecode ? optionalNumber(durationSeconds) : QString(),
        withTimecode ? QString::number(fps) : QString(),
    };
    QStringList clean;
    for (const QString &field : fields)
        clean << batchField(field);
    return clean.join(u'\t');
}

QString SongEdits::sendAllSummary(int sent, const QStringList &notSent, int total, int failed,
                                  const std::optional<QString> &stopped)
{
    // The total is the number of songs chosen, including those skipped. With 5 chosen, 3 sent and
    // 2 skipped the text starts "Sent 3 of 5 songs to the desk." and the two follow under "Not
    // sent".
    QString text = QStringLiteral("Sent %1 of %2 songs to the desk.").arg(sent).arg(total);
    if (failed > 0)
        text += QStringLiteral(" %1 couldn't be made on the desk (see the desk's messages).").arg(failed);
    // A reason that is a sentence of its own (the store's desk problems) already ends in a full stop.
    if (stopped)
        text += QStringLiteral(" Stopped: ") + *stopped + (stopped->endsWith(u'.') ? QString() : QStringLiteral("."));
    if (!notSent.isEmpty())
        text += QStringLiteral(" Not sent: ") + notSent.join(QStringLiteral(", ")) + u'.';
    return text;
}

std::optional<QString> SongEdits::notSentReason(const Song &song, const SongNameKeys &keys) const
{
    if (onDesk(song))
        return QStringLiteral("it's already on the desk");
    if (std::optional<QString> problem = nameProblem(deskSafeName(song.name)))
        return problem;
    // The song is passed so that it does not clash with itself. The answer of nameTaken is
    // replaced by a fragment that fits the brackets of the summary.
    if (nameTaken(keys, song.name, &song))
        return QStringLiteral("another song in the library has the same name");
    return std::nullopt;
}

// Gives the first reason that keeps a run from going on, or nothing when it may. It is asked
// before each song of a run, before a batch, and after a failed send to explain it.
std::optional<QString> SongEdits::sendingStopped() const
{
    if (link().paused())
        return QStringLiteral("the desk link was paused");
    if (m_deskSync.inShowMode())
        return QStringLiteral("Show Mode was opened");
    return m_store.deskProblem(deskShowfileID());
}

void SongEdits::sendAll(const std::vector<SongPtr> &songs, bool withTimecode)
{
    // Progress is set for as long as a run lasts, so a second call during one is ignored instead
    // of mixing two runs.
    if (m_sendProgress || songs.empty())
        return;
    if (m_deskSync.pluginAtLeast(QString::fromLatin1(PluginGates::batch))) {
        setLatestMessage(std::nullopt);
        sendInOneGo(songs, withTimecode);
    } else {
        sendOneByOne(songs, withTimecode);
    }
}

void SongEdits::sendOneByOne(const std::vector<SongPtr> &songs, bool withTimecode)
{
    m_oneByOne = OneByOne{songs, 0, 0, {}, withTimecode};
    setSendProgress(std::pair{0, int(songs.size())});
    setLatestMessage(std::nullopt);
    // The first song goes out at once; only the later ones wait for the timer.
    stepOneByOne();
}

// One call sends at most one song but skips over any that can't go. With three songs of which the
// second is on the desk already, the first step sends song 1, the next skips 2 and sends 3, and a
// last one ends the run.
void SongEdits::stepOneByOne()
{
    if (!m_oneByOne)
        return;
    OneByOne &run = *m_oneByOne;
    const int total = int(run.songs.size());
    const auto end = [this, total](const std::optional<QString> &stopped) {
        // The run is moved out and cleared before anything is reported. That leaves the reference
        // run invalid, so every call of end must be followed by a return or be the last statement.
        const OneByOne done = std::move(*m_oneByOne);
        m_oneByOne.reset();
        setSendProgress(std::nullopt);
        setLatestMessage(sendAllSummary(done.sent, done.notSent, total, 0, stopped));
        if (done.sent > 0)
            askForTheNewSongs();
    };

    // One step sends one song; its name checks share the keys worked out for it.
    const SongNameKeys keys(library().songs);
    while (run.index < run.songs.size()) {
        if (const std::optional<QString> stopped = sendingStopped()) {
            end(stopped);
            return;
        }
        // The index moves on before the song is handled, so a skipped song is not met again and
        // counts towards the progress too.
        const SongPtr song = run.songs[run.index++];
        if (const std::optional<QString> reason = notSentReason(*song, keys)) {
            run.notSent << notSentEntry(song->name, *reason);
            setSendProgress(std::pair{int(run.index), total});
            continue;
        }
        // A returned text means the song did not go, and that ends the whole run. If a general
        // reason holds by now it is shown, otherwise the plain one.
        if (sendToDesk(song, run.withTimecode, keys)) {
            end(sendingStopped().value_or(QStringLiteral("the desk didn't take it")));
            return;
        }
        ++run.sent;
        setSendProgress(std::pair{int(run.index), total});
        m_stepTimer = link().clock().singleShot(oneByOneStepMs, this, [this] { stepOneByOne(); });
        return;
    }
    end(std::nullopt);
}

// All songs that can go are put into one text, which the app serves on a port; the desk is told
// the port and fetches it. From then on batchProgress, batchMade and checkBatch decide when the
// batch ends.
void SongEdits::sendInOneGo(const std::vector<SongPtr> &songs, bool withTimecode)
{
    const int chosen = int(songs.size());
    if (const std::optional<QString> stopped = sendingStopped()) {
        setLatestMessage(sendAllSummary(0, {}, chosen, 0, stopped));
        return;
    }

    QStringList notSent;
    QStringList lines;
    const int fps = library().timecodeFps;
    const SongNameKeys keys(library().songs);
    for (const SongPtr &song : songs) {
        if (const std::optional<QString> reason = notSentReason(*song, keys)) {
            notSent << notSentEntry(song->name, *reason);
            continue;
        }
        song->timecodeStartUnsent = song->timecodeStart.has_value();
        lines << batchLine(song->bpm, fps, song->durationSeconds, withTimecode, song->name, song->songNumber,
                           song->timecodeStart, song->uid);
    }
    m_store.changed();
    // Nothing is served when every chosen song was ruled out; the summary then lists the reasons.
    if (lines.isEmpty()) {
        setLatestMessage(sendAllSummary(0, notSent, chosen));
        return;
    }

    // Two counts are kept: chosen is for the summary, the number of lines for the progress. With 5
    // chosen and 2 ruled out, progress runs to 3 while the summary says "of 5".
    m_batch = Batch{notSent, chosen, int(lines.size())};
    setSendProgress(std::pair{0, int(lines.size())});
    m_lastProgressMs = link().clock().monotonicMs();

    // The transfer must be open before the command, which carries its port. Joining puts line
    // breaks only between songs, so one more is added to end the last line.
    m_batchTransfer =
        LibraryTransfer::serve(LibraryTransfer::deskAccessOf(link()), (lines.join(u'\n') + u'\n').toUtf8());
    if (m_batchTransfer && send(QStringLiteral("createmany,%1").arg(m_batchTransfer->port()))) {
        const LibraryTransfer *transfer = m_batchTransfer.get();
        m_batchTransfer->result(this, [this, transfer](const LibraryTransfer::Result &served) {
            // A result may come after its batch has ended or another has begun. The pointer is
            // only compared, never followed, so a late result cannot mark a different batch as
            // fetched.
            if (served && m_batch && m_batchTransfer.get() == transfer)
                m_batch->fetched = true;
        });
        m_batchWatch = link().clock().repeating(batchWatchMs, this, [this] { checkBatch(); });
        return;
    }

    // Reached when the transfer did not open or the command was not sent. The batch is already set
    // up, so finishBatch can clear it and report; a transfer that did open is cancelled, as the
    // desk was never told of it.
    const bool opened = m_batchTransfer != nullptr;
    if (m_batchTransfer)
        m_batchTransfer->cancel();
    const std::optional<QString> stopped = sendingStopped();
    finishBatch(0, 0,
                !opened ? QStringLiteral("the app couldn't open a connection for the desk")
                        : stopped.value_or(QStringLiteral("the desk link didn't send it")));
}

void SongEdits::batchProgress(int done, int total)
{
    if (!m_batch)
        return;
    setSendProgress(std::pair{done, total});
    // A desk that repeats its count is not getting on; only a count that grows keeps the batch waiting.
    if (done > m_batch->done) {
        m_batch->done = done;
        m_lastProgressMs = link().clock().monotonicMs();
    }
}

// A report is ignored until the desk has fetched this batch, since before that it cannot be about
// these songs.
void SongEdits::batchMade(int made, int failed)
{
    if (!m_batch || !m_batch->fetched)
        return;
    // Mind the order: finishBatch takes the failed count first, the reverse of this callback.
    finishBatch(failed, made);
}

void SongEdits::checkBatch()
{
    if (!m_batch || !m_lastProgressMs)
        return;
    // Silence is measured from the last count that grew, or from the start of the batch if none
    // has. At exactly the limit the batch still waits.
    if (link().clock().monotonicMs() - *m_lastProgressMs <= batchSilenceMs)
        return;
    // The last progress count stands in for the final report: after 12 of 20 the summary says 12
    // were sent.
    finishBatch(0, m_sendProgress ? m_sendProgress->first : 0,
                QStringLiteral("the desk stopped answering. Sync from desk to see what it made"));
}

// Every batch that was set up ends here. The first call clears it, so a later report or tick finds
// no batch and does nothing.
void SongEdits::finishBatch(int failed, int made, const std::optional<QString> &stopped)
{
    if (!m_batch)
        return;
    // Moved out first, because the summary below still needs its counts and its list of skipped
    // songs.
    const Batch batch = std::move(*m_batch);
    m_batch.reset();
    m_batchWatch.cancel();
    m_lastProgressMs.reset();
    // The transfer is left to end by its own limit: a desk still fetching it gets the whole batch.
    setSendProgress(std::nullopt);
    // What the desk says it made or failed lies within what it was sent.
    const auto within = [&batch](int count) { return std::clamp(count, 0, batch.sent); };
    // Both counts are limited separately: for a batch of 3, a reported 5 becomes 3 and a negative
    // count becomes 0.
    setLatestMessage(sendAllSummary(within(made), batch.notSent, batch.chosen, within(failed), stopped));
    if (within(made) > 0)
        askForTheNewSongs();
}

// The result of the request is dropped, so callers do not learn whether it went out.
void SongEdits::askForTheNewSongs()
{
    // The songs made come into the library with the next list; asked for now, they do not stay "App only" (and
    // offered for sending again) until someone syncs.
    (void)m_deskSync.requestList({.quiet = true});
}
