#include "base/clock.h"

#include "base/local_time.h"

#include <QElapsedTimer>
#include <QMetaObject>
#include <QPointer>
#include <QTimer>

#include <chrono>

void Clock::post(QObject *context, std::function<void()> fn)
{
    // A queued call with a context is dropped by Qt when the context is destroyed before it runs.
    QMetaObject::invokeMethod(context, std::move(fn), Qt::QueuedConnection);
}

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
