#include "base/memory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

namespace {

// A hand-back that waits until the test lets it go, recording the thread it ran on.
class HeldHandBack {
public:
    void operator()()
    {
        std::unique_lock lock(m_mutex);
        m_threads.insert(std::this_thread::get_id());
        ++m_started;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_released; });
    }

    void release()
    {
        const std::lock_guard lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }

    bool waitForStarted(int count)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(30), [&] { return m_started >= count; });
    }

    int started()
    {
        const std::lock_guard lock(m_mutex);
        return m_started;
    }

    std::set<std::thread::id> threads()
    {
        const std::lock_guard lock(m_mutex);
        return m_threads;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::set<std::thread::id> m_threads;
    int m_started = 0;
    bool m_released = false;
};

} // namespace

// Many asks while a hand-back runs come to one more after it, on the same worker, never on the caller's thread.
TEST(MemoryHandBack, asksWhileOneRunsComeToOneMoreOnTheSameWorker)
{
    HeldHandBack held;
    {
        MemoryHandBack handBack([&] { held(); });
        handBack.request();
        ASSERT_TRUE(held.waitForStarted(1));
        for (int i = 0; i < 200; ++i)
            handBack.request();
        held.release();
        ASSERT_TRUE(held.waitForStarted(2));
        // Nothing more was asked: no third one comes.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(held.started(), 2);

        handBack.request();
        EXPECT_TRUE(held.waitForStarted(3)) << "an ask after the last one ended is run";
    }
    const std::set<std::thread::id> threads = held.threads();
    ASSERT_EQ(threads.size(), 1u);
    EXPECT_NE(*threads.begin(), std::this_thread::get_id());
}

// Going away waits for the hand-back that runs and drops the one that waits.
TEST(MemoryHandBack, goingAwayWaitsForTheOneThatRuns)
{
    HeldHandBack held;
    std::atomic<bool> gone = false;
    std::thread releaser;
    {
        MemoryHandBack handBack([&] { held(); });
        handBack.request();
        ASSERT_TRUE(held.waitForStarted(1));
        handBack.request();
        releaser = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            EXPECT_FALSE(gone);
            held.release();
        });
    }
    gone = true;
    releaser.join();
    EXPECT_EQ(held.started(), 1);
}
