#include "base/clock.h"

#include "base/local_time.h"

#include <QElapsedTimer>
#include <QMetaObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

void Clock::post(QObject *context, std::function<void()> fn)
{
    // A queued call with a context is dropped by Qt when the context is destroyed before it runs.
    QMetaObject::invokeMethod(context, std::move(fn), Qt::QueuedConnection);
}

void Clock::offThread(QObject *context, std::function<void()> work, std::function<void()> then)
{
    work();
    post(context, std::move(then));
}

// One thread that runs the work in the order given. What comes back goes through a relay object of the asking
// thread, which alone looks at the context: the context may be destroyed on that thread at any time.
class QtClock::Worker {
public:
    Worker() : m_thread([this] { run(); }) {}
    ~Worker()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    Worker(const Worker &) = delete;
    Worker &operator=(const Worker &) = delete;

    void add(QObject *context, std::function<void()> work, std::function<void()> then)
    {
        auto back = [context = QPointer<QObject>(context), then = std::move(then)] {
            if (context)
                then();
        };
        {
            const std::lock_guard lock(m_mutex);
            m_jobs.push_back({std::move(work), std::move(back)});
        }
        m_wake.notify_all();
    }

    void finish()
    {
        std::unique_lock lock(m_mutex);
        m_idle.wait(lock, [this] { return m_jobs.empty() && !m_running; });
    }

private:
    struct Job {
        std::function<void()> work;
        std::function<void()> back;
    };

    void run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            if (m_jobs.empty())
                return; // stopping, with nothing left to do
            Job job = std::move(m_jobs.front());
            m_jobs.pop_front();
            m_running = true;
            lock.unlock();
            job.work();
            QMetaObject::invokeMethod(&m_relay, std::move(job.back), Qt::QueuedConnection);
            lock.lock();
            m_running = false;
            if (m_jobs.empty())
                m_idle.notify_all();
        }
    }

    QObject m_relay; // lives on the thread that made the clock
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<Job> m_jobs;
    bool m_running = false;
    bool m_stopping = false;
    std::thread m_thread; // last: it starts once everything above is there
};

namespace {

class QtTimerImpl final : public TimerHandle::Impl {
public:
    explicit QtTimerImpl(QTimer *timer) : m_timer(timer) {}
    ~QtTimerImpl() override { cancel(); }
    void cancel() override
    {
        // The timer is a child of its context and may already be gone with it. It may also be cancelled from
        // inside its own timeout, so it is stopped and disconnected now and freed later.
        if (QTimer *timer = m_timer.data()) {
            timer->stop();
            timer->disconnect();
            timer->deleteLater();
        }
        m_timer.clear();
    }
    [[nodiscard]] bool isActive() const override { return m_timer && m_timer->isActive(); }

private:
    QPointer<QTimer> m_timer;
};

} // namespace

QtClock::QtClock()
{
    // Every reading of the wall clock is a local-time conversion.
    keepLocalTimeZone();
    m_origin =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
}

QtClock::~QtClock() = default;

void QtClock::offThread(QObject *context, std::function<void()> work, std::function<void()> then)
{
    if (!m_worker)
        m_worker = std::make_unique<Worker>();
    m_worker->add(context, std::move(work), std::move(then));
}

void QtClock::finishOffThread()
{
    if (m_worker)
        m_worker->finish();
}

QDateTime QtClock::now() const
{
    return QDateTime::currentDateTime();
}

qint64 QtClock::nowMicros() const
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

qint64 QtClock::monotonicMs() const
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
               .count()
        - m_origin;
}

TimerHandle QtClock::singleShot(int ms, QObject *context, std::function<void()> fn)
{
    return start(ms, true, context, std::move(fn));
}

TimerHandle QtClock::repeating(int ms, QObject *context, std::function<void()> fn)
{
    return start(ms, false, context, std::move(fn));
}

TimerHandle QtClock::start(int ms, bool single, QObject *context, std::function<void()> fn)
{
    Q_ASSERT(context);
    auto *timer = new QTimer(context);
    timer->setSingleShot(single);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, context, [fn = std::move(fn)] { fn(); });
    timer->start(std::max(0, ms));
    return TimerHandle(std::make_unique<QtTimerImpl>(timer));
}
