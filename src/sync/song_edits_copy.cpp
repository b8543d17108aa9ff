// Copies of a song: on the desk, which copies the song's objects under a new uid and number and confirms it, or
// in the app only. A copy asked of the desk waits for 30 s; meanwhile its name and number count as taken.

#include "console/console_link.h"
#include "desk/desk_sync.h"
#include "desk/plugin_gates.h"
#include "library/desk_names.h"
#include "library/library_store.h"
#include "library/song_library.h"
#include "library/whole_second.h"
#include "sync/song_edits.h"

#include <QSet>

#include <algorithm>

namespace {

// The desk errors that refuse a copy. They carry no uid, so a refusal drops the oldest waiting copy.
const QStringList copyRefusals = {
    QStringLiteral("Not duplicated"),
    QStringLiteral("Unknown request: duplicate"),
    QStringLiteral("This desk is running another showfile"),
};

} // namespace

// Both the name check and the number check read the waiting copies through here, so a copy that
// has run out stops holding its name and number at the next read, without a timer. The returned
// reference is the live list: do not keep it across an insert or an erase.
const std::vector<SongEdits::WaitingCopy> &SongEdits::copiesWaiting()
{
    const qint64 now = link().clock().monotonicMs();
    // A copy asked exactly deskWaitMs ago still counts; it goes once the difference is larger.
    std::erase_if(m_copies, [now](const WaitingCopy &copy) { return now - copy.askedAtMs > deskWaitMs; });
    return m_copies;
}

// The checks run in order and the first that fails gives the reason, as a fragment to be put into
// a sentence. An empty result means the desk can be asked. It is not const, since looking for a
// free number also prunes the waiting copies.
std::optional<QString> SongEdits::duplicateOnDeskProblem(const Song &song)
{
    if (!onDesk(song))
        return QStringLiteral("it isn't on the desk");
    if (std::optional<QString> problem = deskProblemShort())
        return problem;
    if (!link().sender())
        return QStringLiteral("the desk isn't connected");
    const std::optional<QString> version = pluginVersion();
    if (!version)
        return QStringLiteral("the desk isn't answering");
    if (DeskSync::isVersionOlder(*version, QString::fromLatin1(PluginGates::duplicate)))
        return QStringLiteral("its plugin is older than 0.9.0");
    if (!suggestedSongNumber())
        return QStringLiteral("there's no free song number");
    return std::nullopt;
}

// Names are compared by nameKey, not by their raw text. For "Intro" the first try is "Intro copy";
// if the library or a waiting copy holds that, the loop tries "Intro copy 2", then "Intro copy 3".
QString SongEdits::copyName(const QString &name)
{
    QSet<QString> taken;
    for (const SongPtr &song : library().songs)
        taken.insert(nameKey(song->name));
    for (const WaitingCopy &copy : copiesWaiting())
        taken.insert(copy.nameKey);

    const QString base = name.trimmed() + QStringLiteral(" copy");
    QString candidate = base;
    for (int n = 2; taken.contains(nameKey(candidate)); ++n)
        candidate = base + u' ' + QString::number(n);
    return candidate;
}

// Gives the lowest free number: with 1, 2 and 4 taken the result is 3. Songs without a number take
// up none.
std::optional<int> SongEdits::suggestedSongNumber()
{
    QSet<qint64> taken;
    for (const SongPtr &song : library().songs) {
        if (song->songNumber)
            taken.insert(*song->songNumber);
    }
    for (const WaitingCopy &copy : copiesWaiting())
        taken.insert(copy.songNumber);

    // The count is the highest number that may be given out. When 1 to count are all taken, or
    // count is 0, there is no number to suggest.
    const qint64 count = library().songNumbers().count();
    for (qint64 n = 1; n <= count; ++n) {
        if (!taken.contains(n))
            return int(n);
    }
    return std::nullopt;
}

// The four values are filled in by a single arg call, so a percent sign inside the name is not
// taken for another placeholder.
PluginCommand SongEdits::duplicateCommand(const QString &copyName, const QString &newUid, int number,
                                          const QString &sourceUid) const
{
    return editCommand(QStringLiteral("duplicate,%1,%2,%3,%4")
                           .arg(sourceUid, newUid, QString::number(number), deskSafeName(copyName)));
}

// A problem with the desk does not fail the copy: it switches to a copy in the app. Only a command
// that could not be sent returns a text, and then no copy is made in either place.
std::optional<QString> SongEdits::duplicate(const SongPtr &song)
{
    const std::optional<QString> problem = duplicateOnDeskProblem(*song);
    const QString name = copyName(song->name);
    const std::optional<int> number = suggestedSongNumber();

    if (!problem && number) {
        // The desk makes the copy under this uid; until it confirms, the uid is promised to the copy.
        SongUidDraw uids = m_store.songUidDraw();
        // The list is read directly here because copyName and suggestedSongNumber have just pruned
        // it.
        for (const WaitingCopy &copy : m_copies)
            uids.avoid(copy.uid);
        const QString uid = uids.next();

        // The copy is recorded only after the command went out, so a failed send leaves no name or
        // number reserved.
        if (!link().sendCommand(duplicateCommand(name, uid, *number, song->uid)))
            return QStringLiteral("The desk link didn't send it.");

        SongDetails details;
        if (deskSafeName(name) != name)
            details.typedName = name;
        // The command carries only uids, number and name, so these values wait in the app for the
        // confirmation.
        details.musicalKey = song->musicalKey;
        details.durationSeconds = song->durationSeconds;
        details.notes = song->notes;
        details.click = song->click;
        // Adding at the end keeps the list oldest first, which duplicateRefused relies on when it
        // drops the first entry.
        m_copies.push_back(WaitingCopy{uid, *number, name, nameKey(name), link().clock().monotonicMs(), details});
        return std::nullopt;
    }

    auto copy = Song::made(m_store.songUidDraw().next(), name, wholeSecond(link().clock().now()), song->bpm);
    copy->click = song->click;
    copy->musicalKey = song->musicalKey;
    copy->durationSeconds = song->durationSeconds;
    copy->notes = song->notes;
    copy->songNumber = number;
    // The uid is read before the move, since copy no longer holds the song after it.
    const QString uid = copy->uid;
    library().songs.push_back(std::move(copy));
    m_store.changed();
    link().noteInfo(name + QStringLiteral(": made in the app only. Send it to the desk to make it there."));
    setCopyMade(uid);
    return std::nullopt;
}

void SongEdits::duplicated(const QString &uid)
{
    askForTheNewSongs();
    // A late confirmation still finds its copy when nothing has pruned the waiting copies since.
    const auto found =
        std::find_if(m_copies.begin(), m_copies.end(), [&uid](const WaitingCopy &copy) { return copy.uid == uid; });
    if (found == m_copies.end())
        return;
    // The details are taken out before the erase, which makes found invalid.
    SongDetails details = found->details;
    m_copies.erase(found);
    keepDetailsFor(uid, std::move(details));
    if (!m_toSelect.contains(uid))
        m_toSelect << uid;
    // The desk's list may have brought the song before this confirmation, so the details are tried
    // at once; otherwise they stay for a later call.
    applyCreatedDetails();
}

// Only the start of the text has to match, so anything the desk adds after it is ignored. Each
// matching refusal drops one copy: with two waiting, the first goes and the second keeps its name
// and number.
void SongEdits::duplicateRefused(const QString &text)
{
    if (m_copies.empty())
        return;
    const bool refusal = std::any_of(copyRefusals.begin(), copyRefusals.end(),
                                     [&text](const QString &prefix) { return text.startsWith(prefix); });
    if (refusal)
        m_copies.erase(m_copies.begin());
}
