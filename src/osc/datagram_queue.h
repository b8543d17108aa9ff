#pragma once

#include <QByteArray>
#include <QHostAddress>

#include <mutex>
#include <vector>

// The datagrams on their way from the socket's reading thread to the event loop: the one thing the two threads
// share. Bounded in bytes, so a flood costs at most the bound; past it, new datagrams are dropped and counted.
// Once a flood has drained, the room it took is given back, so it is not held for the rest of the run.
class DatagramQueue final {
public:
    struct Datagram {
        QByteArray bytes;
        QHostAddress sender;
    };
    // What a datagram costs beyond its bytes (its bookkeeping), so a flood of empty datagrams is bounded too.
    static constexpr qint64 entryCost = 128;
    // The room for datagrams that a drained queue keeps: what a desk sends in one go outside a flood.
    static constexpr size_t keptRoom = 256;
    // A drained queue that held at least this many bytes at its height says so once, so the freed memory can be
    // handed back to the system.
    static constexpr qint64 floodBytes = 1024 * 1024;
    [[nodiscard]] static qint64 costOf(const Datagram &datagram) { return datagram.bytes.size() + entryCost; }

    explicit DatagramQueue(qint64 boundBytes) : m_bound(boundBytes) {}
    Q_DISABLE_COPY_MOVE(DatagramQueue)

    // --- The reading thread ---

    enum class Added {
        wake,    // queued, and nothing was waiting for the event loop: it has to be woken
        queued,  // queued; the event loop is already on its way
        dropped, // past the bound
    };
    [[nodiscard]] Added add(Datagram datagram);

    // --- The event loop ---

    // Up to most datagrams, oldest first. They count towards the bound until the batch is finished.
    [[nodiscard]] std::vector<Datagram> take(int most);
    // The first handled datagrams of the batch are done with; the rest, not handled this turn, go back in front,
    // ahead of what came meanwhile.
    void finish(std::vector<Datagram> &batch, size_t handled);

    struct TurnEnd {
        bool more = false;       // datagrams wait: the taker goes on next turn, and no add wakes it meanwhile
        quint64 dropped = 0;     // once the queue is drained: how many were dropped since the last report
        bool afterFlood = false; // drained after holding floodBytes or more since the last time it said so
    };
    // The taker's turn is over. With nothing left, the next add wakes it again.
    [[nodiscard]] TurnEnd endTurn();

    // --- Either ---

    struct Figures {
        qint64 bytes = 0;    // held now, by costOf
        quint64 added = 0;   // ever queued
        quint64 dropped = 0; // ever dropped
        size_t room = 0;     // datagrams the queue has room for without growing
    };
    [[nodiscard]] Figures figures() const;

private:
    mutable std::mutex m_mutex;
    const qint64 m_bound;
    // The waiting datagrams are those from m_head on, oldest first; the ones before it were taken.
    std::vector<Datagram> m_datagrams;
    size_t m_head = 0;
    qint64 m_bytes = 0;
    qint64 m_heightBytes = 0; // the most held since the last drain after a flood
    quint64 m_added = 0;
    quint64 m_dropped = 0;
    quint64 m_droppedUnreported = 0;
    bool m_wakePending = false;
};
