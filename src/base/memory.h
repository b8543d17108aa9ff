#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// Runs a hand-back of freed memory on one worker thread of its own, never on the caller's: the system takes back
// a fragmented heap page range by page range, which on the event loop stalls the window for a few hundred
// milliseconds. Asked again while one runs, one more follows it; asked more often than that, the asks that find
// one already waiting are that one.
class MemoryHandBack final {
public:
    explicit MemoryHandBack(std::function<void()> giveBack);
    // Waits for a hand-back that runs; one that waits is not run.
    ~MemoryHandBack();
    MemoryHandBack(const MemoryHandBack &) = delete;
    MemoryHandBack &operator=(const MemoryHandBack &) = delete;

    void request();

private:
    void work();

    const std::function<void()> m_giveBack;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_waiting = false;
    bool m_over = false;
    std::thread m_worker; // started by the first request
};

// Hands the memory the program has freed back to the system, on the program's one hand-back worker.
void giveBackFreedMemory();
// The same on the calling thread, for a thread off the event loop: one that allocated much and ends leaves its
// freed pages in a heap of its own, which no other thread reuses.
void giveBackFreedMemoryHere();
