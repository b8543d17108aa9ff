#pragma once

#include <QByteArrayView>
#include <QHostAddress>

#include <mutex>
#include <vector>

// The datagrams on their way from the socket's reading thread to the event loop: the one thing the two threads
// share. Bounded in bytes, so a flood costs at most the bound; past it, new datagrams are dropped and counted.
//
// The datagrams are kept in blocks that the queue maps from the system itself, and a block goes back to the
// system as soon as its last datagram is handled. So the reading thread allocates nothing from the heap for them:
// a flood grows no arena of that thread's allocator that would then keep the memory for the rest of the run, and
// once it has drained the queue holds at most one block.
class DatagramQueue final {
public:
    // A datagram as the event loop sees it: its bytes stay where the queue keeps them until it is finished.
    struct Datagram {
        QByteArrayView bytes;
        QHostAddress sender;
    };
    // What a datagram costs beyond its bytes (its bookkeeping), so a flood of empty datagrams is bounded too.
    static constexpr qint64 entryCost = 128;
    // The storage is taken from the system in blocks of this size; a drained queue keeps one.
    static constexpr qint64 blockBytes = 1024 * 1024;
    // The largest datagram the queue takes: the largest payload a UDP datagram can carry.
    static constexpr qint64 largestDatagram = 65'535;
    // A drained queue that held at least this many bytes at its height says so once, so the memory freed on the
    // event loop by handling them can be handed back to the system. Above what the song list of the largest
    // showfile brings: a list is asked for again and again, and memory handed back after each would be taken from
    // the system afresh, page by page, by the next.
    static constexpr qint64 floodBytes = 8 * 1024 * 1024;
    [[nodiscard]] static qint64 costOf(qint64 size) { return size + entryCost; }

    explicit DatagramQueue(qint64 boundBytes) : m_bound(boundBytes) {}
    ~DatagramQueue();
    Q_DISABLE_COPY_MOVE(DatagramQueue)

    // --- The reading thread ---

    enum class Added {
        wake,    // queued, and nothing was waiting for the event loop: it has to be woken
        queued,  // queued; the event loop is already on its way
        dropped, // past the bound (or larger than any datagram, or no storage to be had)
    };
    // Copies the bytes in.
    [[nodiscard]] Added add(QByteArrayView bytes, const QHostAddress &sender);

    // --- The event loop ---

    // Up to most datagrams, oldest first. They stay in the queue, and count towards the bound, until the batch is
    // finished; the next take comes after that.
    [[nodiscard]] std::vector<Datagram> take(int most);
    // The first handled datagrams of the batch are done with; the rest, not handled this turn, stay in front, ahead
    // of what came meanwhile. The batch is emptied: its bytes may be gone.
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
        qint64 storage = 0;  // taken from the system for the datagrams now
    };
    [[nodiscard]] Figures figures() const;

private:
    struct Block;
    struct Record;

    [[nodiscard]] Block *newBlock();
    void releaseBlock(Block *block);
    void unmap(Block *block);
    [[nodiscard]] static qint64 footprintOf(qint64 size);

    mutable std::mutex m_mutex;
    const qint64 m_bound;
    // The waiting datagrams, oldest first, from m_headOffset in m_head on to the end of m_tail; blocks are linked
    // from older to newer. m_spare is a drained block kept for what comes next.
    Block *m_head = nullptr;
    qint64 m_headOffset = 0;
    Block *m_tail = nullptr;
    Block *m_spare = nullptr;
    qint64 m_blocks = 0; // mapped now, the spare included
    quint64 m_waiting = 0;
    qint64 m_bytes = 0;
    qint64 m_heightBytes = 0; // the most held since the last drain after a flood
    quint64 m_added = 0;
    quint64 m_dropped = 0;
    quint64 m_droppedUnreported = 0;
    bool m_wakePending = false;
};
