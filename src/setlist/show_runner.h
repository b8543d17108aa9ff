#pragma once

#include "base/observable.h"
#include "console/plugin_command.h"
#include "library/show.h"
#include "library/song.h"

#include <QDateTime>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class ConsoleLink;

// The GO logic behind Show Mode, one for each opening of it. It knows which setlist entry plays now, which one
// GO fires next, and whether a song picked on the night takes the next entry's place; it says why GO can't
// fire, sends the desk plugin's start command as a firing command, locks GO for 1500 ms after each GO, follows
// the desk when it reports a song started, and writes each started entry's played time into the show.
//
// Every GO since the last moment with no fire answer outstanding is recorded, so when the desk leaves a fire
// unanswered the link turns LIVE off and the runner puts the show back exactly as it was before the first of
// them. The runner installs that put-back as the link's fire-unanswered callback at each GO that fires, and
// takes it away when it goes, so the link never calls a runner that is gone.
class ShowRunner final : public Observable {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ShowRunner)

public:
    using GoProblem = std::function<std::optional<QString>()>;

    static constexpr qint64 lockMs = 1500;
    // A desk report of the current song within this time of its start is the answer to that start.
    static constexpr qint64 sameStartMs = 5000;

    // changed reports each change of the show to the store (as a change from the desk); a text from goProblem
    // blocks GO while LIVE. The start position is the entry played last, or nothing.
    ShowRunner(ShowPtr show, ConsoleLink &link, std::function<void()> changed, GoProblem goProblem,
               QObject *parent = nullptr);
    ~ShowRunner() override;

    [[nodiscard]] const ShowPtr &show() const { return m_show; }
    [[nodiscard]] ConsoleLink &link() const { return m_link; }

    // --- Where the show stands -------------------------------------------------------------------------------

    [[nodiscard]] const SetlistEntryPtr &current() const { return m_current; }
    [[nodiscard]] const SetlistEntryPtr &next() const { return m_next; }
    // A song picked from the search: GO fires it in place of the next entry's song.
    [[nodiscard]] const SongPtr &picked() const { return m_picked; }
    // When the current song started (its GO, or the desk's report), local time.
    [[nodiscard]] const std::optional<QDateTime> &startedAt() const { return m_startedAt; }
    // GO is locked before this reading of the clock's monotonic milliseconds.
    [[nodiscard]] const std::optional<qint64> &lockedUntil() const { return m_lockedUntil; }
    // "Not sent to the desk." after a GO the link didn't send, until the next GO that fires.
    [[nodiscard]] const std::optional<QString> &message() const { return m_message; }
    // The desk's own text when it refused to start a song GO fired, until the next GO.
    [[nodiscard]] const std::optional<QString> &refusal() const { return m_refusal; }

    // The show's entries that are not cut, in setlist order.
    [[nodiscard]] std::vector<SetlistEntryPtr> liveSetlist() const;

    // --- GO --------------------------------------------------------------------------------------------------

    // nowMs is a monotonic reading of the link's clock; without it, the clock is read.
    [[nodiscard]] bool isLocked(qint64 nowMs) const;
    [[nodiscard]] bool isLocked() const;
    // Why GO can't fire now, or none when it may.
    [[nodiscard]] std::optional<QString> goBlocker(qint64 nowMs) const;
    [[nodiscard]] std::optional<QString> goBlocker() const;
    // Plugin "Bandwing" "start,<uid>" for a song on the desk, carrying the song; none for no song or one not on
    // the desk.
    [[nodiscard]] static std::optional<FiringCommand> fireCommand(const SongPtr &song);
    // One GO; true when it fired. Nothing happens when it is blocked, or when called again from inside a GO.
    bool go();

    void cue(const SetlistEntryPtr &entry);
    void cueAudible(const SongPtr &song);
    void cancelAudible();

    // The desk reported that a song started, at time.
    void deskStarted(const QString &uid, const QDateTime &time);
    // The show's setlist may have been edited while the runner stands: a next entry that left it, was cut or lost
    // its song, or the end of the set with entries after the current one now, gives way to the live entry after
    // the current.
    void setlistEdited();

private:
    // One GO, as the runner stood before it.
    struct FiredStep {
        SetlistEntryPtr current;
        SetlistEntryPtr next;
        std::optional<QDateTime> startedAt;
        std::optional<qint64> startedAtMs;
        SongPtr picked;        // the picked song this GO fired; none when it fired the next entry
        SetlistEntryPtr fired; // the entry it made current (for a picked song, the entry inserted for it)
        std::optional<QDateTime> playedAtBefore;
    };

public:
    // The GOs made since the last moment with no fire answer outstanding, oldest first.
    [[nodiscard]] const std::vector<FiredStep> &steps() const { return m_steps; }

private:
    // Makes the entry current; the show's change is reported now, or after the current task.
    void start(const SetlistEntryPtr &entry, const QDateTime &time, bool reportNow = true);
    void reportChangeSoon();
    void reportChangeNow();
    // The first entry after this one that is neither cut nor without a song; from the top when the entry is none
    // or no longer in the setlist.
    [[nodiscard]] SetlistEntryPtr following(const SetlistEntryPtr &entry) const;
    void putBackUnanswered();
    // The desk refused to start the song with this ID: the newest GO of it is put back.
    void fireRefused(const QString &uid, const QString &text);
    // Gives the GO's entry back the played time it had, or takes out the entry inserted for a picked song.
    void undoStart(const FiredStep &step);
    // The picked song, else the next entry's.
    [[nodiscard]] SongPtr songToFire() const;
    [[nodiscard]] std::optional<QString> blocker(qint64 nowMs, const SongPtr &song,
                                                 const std::optional<FiringCommand> &command) const;
    [[nodiscard]] qint64 nowMs() const;
    // fireCommand of the song, kept while the song, its uid and whether it is on the desk stay the same.
    [[nodiscard]] const std::optional<FiringCommand> &commandFor(const SongPtr &song) const;

    ShowPtr m_show;
    ConsoleLink &m_link;
    QPointer<ConsoleLink> m_linkAlive;
    std::function<void()> m_changed;
    GoProblem m_goProblem;

    SetlistEntryPtr m_current;
    SetlistEntryPtr m_next;
    SongPtr m_picked;
    std::optional<QDateTime> m_startedAt;
    // The same start on the monotonic reading, when the runner saw it happen; none for a start read from the
    // show, which only has its played time.
    std::optional<qint64> m_startedAtMs;
    std::optional<qint64> m_lockedUntil; // monotonic, so a wall clock set back can't stretch or skip the lock
    std::optional<QString> m_message;
    std::optional<QString> m_refusal;
    std::vector<FiredStep> m_steps;
    // The songs GO fired in the last sameStartMs, with the monotonic time of each GO: the desk's report of one of
    // them is the answer to that GO, however late or out of turn it comes, not a new start.
    std::vector<std::pair<QString, qint64>> m_recentFires;
    // The desk reported a start after the newest GO: a put-back of that GO leaves the runner where the desk put it.
    bool m_deskStartedSinceGo = false;
    struct Armed {
        SongPtr song;
        QString uid;
        bool onDesk = false;
        std::optional<FiringCommand> command;
    };
    mutable Armed m_armed;
    bool m_going = false;
    // A GO's change waits for the next turn of the event loop, so its datagram is on the wire before the store
    // takes its snapshot; the destructor reports a change still waiting.
    bool m_changeDue = false;
};
