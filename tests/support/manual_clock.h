#pragma once

#include "base/clock.h"

#include <QPointer>

#include <map>
#include <memory>

// A clock for tests: nothing moves until advance(). Timers fire in time order (equal times in the order they
// were started); wall time can be stepped on its own while the monotonic reading keeps going.
class ManualClock final : public Clock {
public:
    explicit ManualClock(QDateTime start = QDateTime(QDate(2026, 5, 1), QTime(20, 0)));
    ~ManualClock() override;

    [[nodiscard]] QDateTime now() const override;
    [[nodiscard]] qint64 nowMicros() const override;
    [[nodiscard]] qint64 monotonicMs() const override { return m_monotonic; }
    [[nodiscard]] TimerHandle singleShot(int ms, QObject *context, std::function<void()> fn) override;
    [[nodiscard]] TimerHandle repeating(int ms, QObject *context, std::function<void()> fn) override;
    // The work runs at once; `then` falls due now, so the advance that led here runs it too.
    void offThread(QObject *context, std::function<void()> work, std::function<void()> then) override;

    // Moves both clocks forward by ms, firing every timer that falls due on the way, at its own time.
    void advance(qint64 ms);
    // Sets the wall clock back or forward without moving the monotonic reading (no timer fires).
    void stepWall(qint64 ms);
    void setWallTime(const QDateTime &time);

    // Timers still waiting (those whose context is gone are not counted).
    [[nodiscard]] int pendingTimers() const;

    struct Timer;

private:
    TimerHandle add(int ms, bool repeat, QObject *context, std::function<void()> fn);

    qint64 m_monotonic = 0;
    qint64 m_wallOffsetMs = 0; // wall time = start + monotonic + offset
    QDateTime m_start;
    quint64 m_sequence = 0;
    std::shared_ptr<std::multimap<std::pair<qint64, quint64>, std::shared_ptr<Timer>>> m_queue;
};
