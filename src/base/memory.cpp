/*
 * Lets callers flag a wanted hand-back under a mutex and wake a lazily started worker, which runs
 * it with the mutex released; destruction raises a second flag and joins the worker.
 */
#include "base/memory.h"

#include <utility>

#ifdef __GLIBC__
#include <malloc.h>
#endif

MemoryHandBack::MemoryHandBack(std::function<void()> giveBack) : m_giveBack(std::move(giveBack))
{}

MemoryHandBack::~MemoryHandBack()
{
    {
        const std::lock_guard lock(m_mutex);
        m_over = true;
    }
    m_wake.notify_one();
    if (m_worker.joinable())
        m_worker.join();
}

void MemoryHandBack::request()
{
    {
        const std::lock_guard lock(m_mutex);
        if (m_over || m_waiting)
            return;
        m_waiting = true;
        if (!m_worker.joinable())
            m_worker = std::thread([this] { work(); });
    }
    m_wake.notify_one();
}

void MemoryHandBack::work()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_waiting || m_over; });
        if (m_over)
            return;
        // Cleared before the unlocked call, so a request made while it runs sets the flag anew and
        // the loop goes round once more instead of sleeping.
        m_waiting = false;
        lock.unlock();
        m_giveBack();
        lock.lock();
    }
}

void giveBackFreedMemory()
{
#ifdef __GLIBC__
    static MemoryHandBack handBack(giveBackFreedMemoryHere);
    handBack.request();
#endif
}

void giveBackFreedMemoryHere()
{
#ifdef __GLIBC__
    (void)::malloc_trim(0);
#endif
}
