#pragma once

#include "base/clock.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class OscMessage;

// The fires sent while LIVE that still wait for the desk's answer. A fire the desk leaves unanswered for 5 s
// means the desk may not have started anything: the watch then reports it. One timer serves them all, always
// aimed at the oldest, or at an earlier moment from which it aims again; the ages are kept on the monotonic
// reading, so a wall clock set back cannot hold LIVE on.
class FireWatch final {
public:
    // A fired song the desk refused to start, with the desk's text.
    struct Refusal {
        QString uid;
        QString text;
    };

    // unanswered runs when the oldest fire has waited 5 s; the timer goes with context.
    FireWatch(Clock &clock, QObject &context, std::function<void()> unanswered);
    FireWatch(const FireWatch &) = delete;
    FireWatch &operator=(const FireWatch &) = delete;

    // A fire went out; uid is the song it starts, none when it names no song (anything the desk says answers it).
    void expect(const std::optional<QString> &uid);
    // Answers the fires the desk's message answers; gives the fired songs the desk refused to start.
    [[nodiscard]] QList<Refusal> noteAnswer(const OscMessage &message);
    // Forgets every fire.
    void clear();
    [[nodiscard]] bool isWaiting() const { return !m_pending.isEmpty(); }

private:
    struct Pending {
        qint64 atMs = 0;
        std::optional<QString> uid;
    };

    void schedule();
    void check(qint64 nowMs);

    Clock &m_clock;
    QObject &m_context;
    std::function<void()> m_unanswered;
    QList<Pending> m_pending; // oldest first
    TimerHandle m_timer;
    qint64 m_timerDueMs = 0; // when m_timer comes, while it runs
};
