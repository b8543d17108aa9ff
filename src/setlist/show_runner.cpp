#include "setlist/show_runner.h"

#include "base/clock.h"
#include "base/owned_callback.h"
#include "console/console_link.h"
#include "desk/desk_sync.h"
#include "library/desk_ids.h"
#include "library/whole_second.h"
#include "sync/song_edits.h"

#include <algorithm>
#include <utility>

namespace {

const QString notSent = QStringLiteral("Not sent to the desk.");

// An entry GO can reach: not cut, and its song still in the library (a deleted song leaves its line in the show).
bool playable(const SetlistEntryPtr &entry)
{
    return !entry->isCut && entry->song;
}

} // namespace

ShowRunner::ShowRunner(ShowPtr show, ConsoleLink &link, std::function<void()> changed, GoProblem goProblem,
                       QObject *parent)
    : Observable(parent), m_show(std::move(show)), m_link(link), m_linkAlive(&link), m_changed(std::move(changed)),
      m_goProblem(std::move(goProblem))
{
    // The entry played last, cut ones included; of equal times the later one in the setlist.
    for (const SetlistEntryPtr &entry : m_show->setlist) {
        if (entry->playedAt && (!m_current || *entry->playedAt >= *m_current->playedAt))
            m_current = entry;
    }
    if (m_current)
        m_startedAt = m_current->playedAt;
    m_next = following(m_current);
}

ShowRunner::~ShowRunner()
{
    if (m_changeDue)
        reportChangeNow();
    // Only while the link still holds this runner's put-back: a later runner may have fired since.
    if (m_linkAlive) {
        clearOwned(m_link.onFireUnanswered, this);
        clearOwned(m_link.onFireRefused, this);
    }
}

qint64 ShowRunner::nowMs() const
{
    return m_link.clock().monotonicMs();
}

std::vector<SetlistEntryPtr> ShowRunner::liveSetlist() const
{
    std::vector<SetlistEntryPtr> live;
    for (const SetlistEntryPtr &entry : m_show->setlist) {
        if (!entry->isCut)
            live.push_back(entry);
    }
    return live;
}

SetlistEntryPtr ShowRunner::following(const SetlistEntryPtr &entry) const
{
    const std::vector<SetlistEntryPtr> &setlist = m_show->setlist;
    auto from = setlist.begin();
    if (entry) {
        const auto at = std::find(setlist.begin(), setlist.end(), entry);
        if (at != setlist.end())
            from = at + 1;
    }
    const auto live = std::find_if(from, setlist.end(), playable);
    return live == setlist.end() ? nullptr : *live;
}

// --- GO ---------------------------------------------------------------------------------------------------------

bool ShowRunner::isLocked(qint64 nowMs) const
{
    return m_lockedUntil && nowMs < *m_lockedUntil;
}

bool ShowRunner::isLocked() const
{
    return isLocked(nowMs());
}

std::optional<QString> ShowRunner::goBlocker(qint64 nowMs) const
{
    const SongPtr song = songToFire();
    return blocker(nowMs, song, commandFor(song));
}

const std::optional<FiringCommand> &ShowRunner::commandFor(const SongPtr &song) const
{
    // Worked out when the song GO would fire changes (each screen build asks), so a GO finds it ready.
    const bool onDesk = song && SongEdits::onDesk(*song);
    if (m_armed.song != song || (song && (m_armed.uid != song->uid || m_armed.onDesk != onDesk))) {
        m_armed = Armed{song, song ? song->uid : QString(), onDesk, fireCommand(song)};
        // Its datagram too, so GO only hands the bytes to the socket.
        if (m_armed.command)
            m_link.prepare(*m_armed.command);
    }
    return m_armed.command;
}

SongPtr ShowRunner::songToFire() const
{
    if (m_picked)
        return m_picked;
    return m_next ? m_next->song : nullptr;
}

std::optional<QString> ShowRunner::blocker(qint64 nowMs, const SongPtr &song,
                                           const std::optional<FiringCommand> &command) const
{
    if (m_link.paused())
        return QStringLiteral("Desk link paused");
    if (!m_link.live())
        return m_link.liveProblem().value_or(QStringLiteral("SAFE: go LIVE to fire"));
    if (m_goProblem) {
        if (const std::optional<QString> problem = m_goProblem(); problem && !problem->isEmpty())
            return QStringLiteral("Desk is on another band's showfile");
    }
    if (isLocked(nowMs))
        return QStringLiteral("Wait…");
    if (!song)
        return QStringLiteral("End of the set");
    if (!command)
        return song->name + QStringLiteral(" has nothing to fire");
    return std::nullopt;
}

std::optional<QString> ShowRunner::goBlocker() const
{
    return goBlocker(nowMs());
}

std::optional<FiringCommand> ShowRunner::fireCommand(const SongPtr &song)
{
    if (!song || !SongEdits::onDesk(*song) || !isValidSongID(song->uid))
        return std::nullopt;
    FiringCommand command = DeskSync::startCommand(song->uid);
    if (!command.isBuilt())
        return std::nullopt;
    return command;
}

bool ShowRunner::go()
{
    // A listener of the link or the store that calls go() from inside this one fires nothing.
    if (m_going)
        return false;
    m_going = true;
    const auto done = [this](bool fired) {
        m_going = false;
        return fired;
    };

    const qint64 monotonic = nowMs();
    const SongPtr song = songToFire();
    const std::optional<FiringCommand> command = commandFor(song);
    if (blocker(monotonic, song, command) || !song || !command)
        return done(false);
    const bool answerOutstanding = m_link.isWaitingForFireAnswer();

    // The datagram goes first; everything the runner records of this GO follows it.
    if (!m_link.fire(*command)) {
        m_refusal.reset();
        m_message = notSent;
        notifyListeners();
        return done(false);
    }
    // The link read the clock as the command went out (it expects an answer): that reading is the GO's time.
    const QDateTime now = m_link.lastSent() ? *m_link.lastSent() : m_link.clock().now();
    if (!answerOutstanding)
        m_steps.clear();
    FiredStep step{m_current, m_next, m_startedAt, m_startedAtMs, m_picked, nullptr, std::nullopt};
    m_refusal.reset();

    SetlistEntryPtr entry;
    if (m_picked) {
        entry = std::make_shared<SetlistEntry>(m_picked, SetlistMarks{.isAudible = true});
        auto at = m_show->setlist.begin();
        if (const auto current = std::find(m_show->setlist.begin(), m_show->setlist.end(), m_current);
            m_current && current != m_show->setlist.end())
            at = current + 1;
        m_show->setlist.insert(at, entry);
    } else {
        entry = m_next;
    }
    // Already this runner's after its first GO; only another runner's, or none, is replaced.
    if (!holdsOwned(m_link.onFireUnanswered, this))
        installOwned(m_link.onFireUnanswered, this, [this] { putBackUnanswered(); });
    if (!holdsOwned(m_link.onFireRefused, this)) {
        installOwned(m_link.onFireRefused, this,
                     [this](const QString &uid, const QString &text) { fireRefused(uid, text); });
    }
    step.fired = entry;
    step.playedAtBefore = entry->playedAt;
    m_steps.push_back(std::move(step));

    std::erase_if(m_recentFires, [monotonic](const auto &fire) { return monotonic - fire.second >= sameStartMs; });
    m_recentFires.emplace_back(entry->song->uid, monotonic);
    start(entry, now, false);
    m_deskStartedSinceGo = false;
    m_lockedUntil = monotonic + lockMs;
    m_message.reset();
    notifyListeners();
    return done(true);
}

void ShowRunner::start(const SetlistEntryPtr &entry, const QDateTime &time, bool reportNow)
{
    m_current = entry;
    m_startedAt = time;
    m_startedAtMs = nowMs();
    entry->playedAt = wholeSecond(time);
    m_picked.reset();
    m_next = following(entry);
    if (reportNow)
        reportChangeNow();
    else
        reportChangeSoon();
}

void ShowRunner::reportChangeSoon()
{
    if (m_changeDue)
        return;
    m_changeDue = true;
    // The datagram is out by now, or its drain was posted when the command went out, so that runs first.
    Clock::post(this, [this] {
        if (m_changeDue)
            reportChangeNow();
    });
}

void ShowRunner::reportChangeNow()
{
    m_changeDue = false;
    if (m_changed)
        m_changed();
}

void ShowRunner::cue(const SetlistEntryPtr &entry)
{
    m_next = entry;
    m_picked.reset();
    notifyListeners();
}

void ShowRunner::cueAudible(const SongPtr &song)
{
    m_picked = song;
    notifyListeners();
}

void ShowRunner::cancelAudible()
{
    m_picked.reset();
    notifyListeners();
}

// --- The desk's reports -----------------------------------------------------------------------------------------

void ShowRunner::deskStarted(const QString &uid, const QDateTime &time)
{
    // The answer to a GO of the runner's own, also one that comes after a later GO: nothing new started.
    const qint64 monotonic = nowMs();
    if (std::any_of(m_recentFires.begin(), m_recentFires.end(),
                    [&](const auto &fire) { return fire.first == uid && monotonic - fire.second < sameStartMs; }))
        return;
    if (m_current && m_current->song && m_current->song->uid == uid && m_startedAt) {
        // Measured on the monotonic reading when the runner saw the start, so a wall clock set meanwhile
        // neither hides a real restart nor turns the answer to our own GO into one.
        const qint64 elapsed = m_startedAtMs ? nowMs() - *m_startedAtMs : m_startedAt->msecsTo(time);
        if (elapsed < sameStartMs)
            return;
    }
    const std::vector<SetlistEntryPtr> live = liveSetlist();
    const auto hasSong = [&uid](const SetlistEntryPtr &e) { return e->song && e->song->uid == uid; };
    auto from = live.begin();
    if (const auto current = std::find(live.begin(), live.end(), m_current); m_current && current != live.end())
        from = current + 1;
    auto found = std::find_if(from, live.end(), hasSong);
    if (found == live.end())
        found = std::find_if(live.begin(), live.end(), hasSong);
    if (found == live.end())
        return;
    start(*found, time);
    m_deskStartedSinceGo = true;
    notifyListeners();
}

void ShowRunner::setlistEdited()
{
    const std::vector<SetlistEntryPtr> &setlist = m_show->setlist;
    if (m_next && playable(m_next) && std::find(setlist.begin(), setlist.end(), m_next) != setlist.end())
        return;
    const SetlistEntryPtr next = following(m_current);
    if (next == m_next)
        return;
    m_next = next;
    notifyListeners();
}

void ShowRunner::putBackUnanswered()
{
    if (m_steps.empty())
        return;
    // A start the desk reported after the newest GO stands: the desk has said what plays now.
    const SetlistEntryPtr reported = m_deskStartedSinceGo ? m_current : nullptr;
    const std::optional<QDateTime> reportedAt = m_startedAt;
    const std::optional<qint64> reportedAtMs = m_startedAtMs;
    const std::optional<QDateTime> reportedPlayedAt = reported ? reported->playedAt : std::nullopt;
    for (auto step = m_steps.rbegin(); step != m_steps.rend(); ++step) {
        undoStart(*step);
        m_current = step->current;
        m_startedAt = step->startedAt;
        m_startedAtMs = step->startedAtMs;
        m_next = step->next;
        m_picked = step->picked;
    }
    const std::vector<SetlistEntryPtr> &setlist = m_show->setlist;
    if (reported && std::find(setlist.begin(), setlist.end(), reported) != setlist.end()) {
        m_current = reported;
        m_startedAt = reportedAt;
        m_startedAtMs = reportedAtMs;
        reported->playedAt = reportedPlayedAt;
        m_next = following(reported);
    }
    m_deskStartedSinceGo = false;
    m_steps.clear();
    // Put back as never started: a report of one of them now is the desk starting it after all.
    m_recentFires.clear();
    reportChangeNow();
    notifyListeners();
}

void ShowRunner::undoStart(const FiredStep &step)
{
    if (!step.picked) {
        step.fired->playedAt = step.playedAtBefore;
        return;
    }
    std::vector<SetlistEntryPtr> &setlist = m_show->setlist;
    if (const auto at = std::find(setlist.begin(), setlist.end(), step.fired); at != setlist.end())
        setlist.erase(at);
}

void ShowRunner::fireRefused(const QString &uid, const QString &text)
{
    // The refusal answers the fire, so LIVE stays on; but the song did not start, so its GO is undone.
    m_refusal = text;
    std::erase_if(m_recentFires, [&uid](const auto &fire) { return fire.first == uid; });
    const auto step = std::find_if(m_steps.rbegin(), m_steps.rend(),
                                   [&uid](const FiredStep &s) { return s.fired->song && s.fired->song->uid == uid; });
    if (step == m_steps.rend()) {
        notifyListeners();
        return;
    }
    undoStart(*step);
    const auto at = std::next(step).base();
    if (at + 1 == m_steps.end()) {
        // A start the desk reported since stands: the runner stays where the desk put it.
        if (!m_deskStartedSinceGo) {
            m_current = at->current;
            m_startedAt = at->startedAt;
            m_startedAtMs = at->startedAtMs;
            m_next = at->next;
        }
        m_picked = at->picked;
    } else {
        // A later GO stands on this one: from its point of view the refused song never started.
        FiredStep &later = *(at + 1);
        later.current = at->current;
        later.startedAt = at->startedAt;
        later.startedAtMs = at->startedAtMs;
    }
    m_steps.erase(at);
    reportChangeNow();
    notifyListeners();
}
