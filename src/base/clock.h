#pragma once

#include <QDateTime>
#include <QObject>

#include <functional>
#include <memory>

// A running timer. Destroying or reassigning the handle cancels it, so a timer kept as a member dies with its
// owner; a timer whose context object is destroyed is dropped as well.
class TimerHandle final {
public:
    class Impl {
    public:
        virtual ~Impl() = default;
        virtual void cancel() = 0;
        [[nodiscard]] virtual bool isActive() const = 0;
    };

    TimerHandle() = default;
    explicit TimerHandle(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
    ~TimerHandle() { cancel(); }
    TimerHandle(TimerHandle &&other) noexcept = default;
    TimerHandle &operator=(TimerHandle &&other) noexcept
    {
        if (this != &other) {
            cancel();
            m_impl = std::move(other.m_impl);
        }
        return *this;
    }
    TimerHandle(const TimerHandle &) = delete;
    TimerHandle &operator=(const TimerHandle &) = delete;

    void cancel()
    {
        if (m_impl) {
            m_impl->cancel();
            m_impl.reset();
        }
    }
    // A single-shot timer stops being active once it has fired.
    [[nodiscard]] bool isActive() const { return m_impl && m_impl->isActive(); }

private:
    std::unique_ptr<Impl> m_impl;
};

// Time and timers. Every timer of the program goes through a Clock, so tests can run them on ManualClock.
class Clock {
public:
    virtual ~Clock() = default;

    // Local wall time, millisecond precision. Shown to the operator and written to files.
    [[nodiscard]] virtual QDateTime now() const = 0;
    // Wall time in microseconds since the epoch, for the formats that carry them.
    [[nodiscard]] virtual qint64 nowMicros() const = 0;
    // Monotonic milliseconds from an arbitrary origin; never goes back when the wall clock is set.
    [[nodiscard]] virtual qint64 monotonicMs() const = 0;

    // Runs fn once after ms milliseconds, unless the handle or context goes first.
    [[nodiscard]] virtual TimerHandle singleShot(int ms, QObject *context, std::function<void()> fn) = 0;
    // Runs fn every ms milliseconds until the handle or context goes.
    [[nodiscard]] virtual TimerHandle repeating(int ms, QObject *context, std::function<void()> fn) = 0;

    // Runs fn after the current task, on the event loop; dropped when context is gone first.
    static void post(QObject *context, std::function<void()> fn);

    // Runs work away from the event loop, each work after the one given before it, then `then` on the loop of
    // the thread that asked, after the current task; `then` is dropped when context is gone first. The work must
    // touch nothing the asking thread may change meanwhile. A clock without a thread of its own runs the work at
    // once.
    virtual void offThread(QObject *context, std::function<void()> work, std::function<void()> then);
    // Waits until every work given so far has run (their `then` still comes after the current task).
    virtual void finishOffThread() {}
};

// The production clock: QTimer and QDateTime, and one thread for the work off the event loop.
class QtClock final : public Clock {
public:
    QtClock();
    // Waits for the work off the loop to finish.
    ~QtClock() override;
    QtClock(const QtClock &) = delete;
    QtClock &operator=(const QtClock &) = delete;
    [[nodiscard]] QDateTime now() const override;
    [[nodiscard]] qint64 nowMicros() const override;
    [[nodiscard]] qint64 monotonicMs() const override;
    [[nodiscard]] TimerHandle singleShot(int ms, QObject *context, std::function<void()> fn) override;
    [[nodiscard]] TimerHandle repeating(int ms, QObject *context, std::function<void()> fn) override;
    void offThread(QObject *context, std::function<void()> work, std::function<void()> then) override;
    void finishOffThread() override;

private:
    [[nodiscard]] TimerHandle start(int ms, bool single, QObject *context, std::function<void()> fn);
    qint64 m_origin = 0;
    class Worker;
    std::unique_ptr<Worker> m_worker; // made at the first work
};
