/*
 * Runs timers from a queue sorted by due time and then by a running number, which keeps equal
 * times in starting order. Time moves only in advance, which sets the monotonic reading to each
 * timer's due time before calling it. Handles share the Timer with the queue, so cancelling just
 * sets a flag that advance and pendingTimers check.
 */
#include "support/manual_clock.h"

struct ManualClock::Timer {
    QPointer<QObject> context;
    std::function<void()> fn;
    qint64 interval = 0;
    bool repeat = false;
    bool cancelled = false;
    bool fired = false;
};

namespace {

class ManualTimerImpl final : public TimerHandle::Impl {
public:
    explicit ManualTimerImpl(std::shared_ptr<ManualClock::Timer> timer) : m_timer(std::move(timer)) {}
    void cancel() override { m_timer->cancelled = true; }
    [[nodiscard]] bool isActive() const override
    {
        // A repeating timer stays active until it is cancelled or its context is destroyed; a
        // single shot also ends once fired.
        return !m_timer->cancelled && !m_timer->context.isNull() && (m_timer->repeat || !m_timer->fired);
    }

private:
    std::shared_ptr<ManualClock::Timer> m_timer;
};

} // namespace

ManualClock::ManualClock(QDateTime start)
    : m_start(std::move(start)),
      m_queue(std::make_shared<std::multimap<std::pair<qint64, quint64>, std::shared_ptr<Timer>>>())
{}

ManualClock::~ManualClock() = default;

QDateTime ManualClock::now() const
{
    return m_start.addMSecs(m_monotonic + m_wallOffsetMs);
}

qint64 ManualClock::nowMicros() const
{
    return now().toMSecsSinceEpoch() * 1000;
}

TimerHandle ManualClock::singleShot(int ms, QObject *context, std::function<void()> fn)
{
    return add(ms, false, context, std::move(fn));
}

TimerHandle ManualClock::repeating(int ms, QObject *context, std::function<void()> fn)
{
    return add(ms, true, context, std::move(fn));
}

void ManualClock::offThread(QObject *context, std::function<void()> work, std::function<void()> then)
{
    // Runs on the calling thread, before this returns. The follow-up waits for an advance, for
    // which advance(0) is enough.
    work();
    auto timer = std::make_shared<Timer>();
    timer->context = context;
    timer->fn = std::move(then);
    m_queue->emplace(std::make_pair(m_monotonic, m_sequence++), timer);
}

TimerHandle ManualClock::add(int ms, bool repeat, QObject *context, std::function<void()> fn)
{
    auto timer = std::make_shared<Timer>();
    timer->context = context;
    timer->fn = std::move(fn);
    timer->interval = std::max(0, ms);
    timer->repeat = repeat;
    // A repeating timer of 0 ms would never let time move on.
    if (repeat && timer->interval == 0)
        timer->interval = 1;
    m_queue->emplace(std::make_pair(m_monotonic + timer->interval, m_sequence++), timer);
    return TimerHandle(std::make_unique<ManualTimerImpl>(timer));
}

void ManualClock::advance(qint64 ms)
{
    const qint64 target = m_monotonic + std::max<qint64>(0, ms);
    for (;;) {
        // The search starts afresh each round because a callback may add or cancel timers; a new
        // one due by the target still fires in this advance.
        auto it = m_queue->begin();
        while (it != m_queue->end() && (it->second->cancelled || it->second->context.isNull()))
            it = m_queue->erase(it);
        if (it == m_queue->end() || it->first.first > target)
            break;
        const qint64 due = it->first.first;
        std::shared_ptr<Timer> timer = it->second;
        m_queue->erase(it);
        m_monotonic = std::max(m_monotonic, due);
        // Queued again before the callback, so the callback can cancel its own next run. Counting
        // from the due time avoids drift: a 100 ms timer started at 0 fires at 100 and 200 during
        // advance(250), then waits for 300.
        if (timer->repeat)
            m_queue->emplace(std::make_pair(due + timer->interval, m_sequence++), timer);
        else
            timer->fired = true;
        timer->fn();
    }
    m_monotonic = target;
}

void ManualClock::stepWall(qint64 ms)
{
    m_wallOffsetMs += ms;
}

void ManualClock::setWallTime(const QDateTime &time)
{
    // Solves now() for the offset: 5000 ms in, a time 60000 ms after the start gives 55000.
    m_wallOffsetMs = m_start.msecsTo(time) - m_monotonic;
}

int ManualClock::pendingTimers() const
{
    int count = 0;
    for (const auto &[key, timer] : *m_queue)
        if (!timer->cancelled && !timer->context.isNull())
            ++count;
    return count;
}
