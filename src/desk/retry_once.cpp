/*
 * Holds at most one armed retry on a single timer. The armed retry and the given-up key each carry
 * the sync generation they were set in, so a new sync outdates both without clearing them.
 */
#include "desk/retry_once.h"

#include "console/console_link.h"
#include "desk/desk_sync.h"

RetryOnce::RetryOnce(DeskSync &deskSync) : m_deskSync(deskSync), m_clock(deskSync.link().clock())
{}

RetryOnce::~RetryOnce()
{
    dispose();
}

int RetryOnce::generation() const
{
    return m_deskSync.syncGeneration();
}

bool RetryOnce::failed(const QString &key, std::function<void()> retry)
{
    m_timer.cancel();
    const int now = generation();
    // The key outlives its timer, so a repeat failure in the same generation ends here, even
    // before the minute is up, unless succeeded() came between.
    if (m_pendingKey == key && m_armedGeneration == now) {
        m_pendingKey.reset();
        m_retryAtMs.reset();
        m_stoppedKey = key;
        m_stoppedGeneration = now;
        return false;
    }
    m_pendingKey = key;
    m_armedGeneration = now;
    m_retryAtMs = m_clock.monotonicMs() + delay.count();
    m_timer = m_clock.singleShot(int(delay.count()), &m_context, [this, retry = std::move(retry)] {
        // Cleared before the call: retry may fail under another key at once, and clearing
        // afterwards would wipe the new due time.
        m_retryAtMs.reset();
        if (retry)
            retry();
    });
    return true;
}

void RetryOnce::succeeded()
{
    m_pendingKey.reset();
    m_retryAtMs.reset();
    m_timer.cancel();
}

bool RetryOnce::waiting(qint64 nowMs) const
{
    return m_retryAtMs && nowMs < *m_retryAtMs && m_armedGeneration == generation();
}

bool RetryOnce::waiting() const
{
    return waiting(m_clock.monotonicMs());
}

bool RetryOnce::stopped(const QString &key) const
{
    return m_stoppedKey == key && m_stoppedGeneration == generation();
}

void RetryOnce::dispose()
{
    m_timer.cancel();
}
