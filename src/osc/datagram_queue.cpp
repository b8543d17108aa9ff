/*
 * Hands datagrams from a reading thread to an event loop through a linked list of fixed-size
 * blocks, one mutex guarding the shared state. One thread calls add, which appends a record at the
 * tail and says whether the loop must be woken. The loop repeats take, finish and endTurn: take
 * only looks, finish moves the head past what was handled and frees drained blocks, and endTurn
 * re-arms the wake once nothing waits. Blocks don't move and add writes only past the records
 * already there, so a batch can be read without the lock.
 */
#include "osc/datagram_queue.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#ifdef Q_OS_UNIX
#include <sys/mman.h>
#endif

struct DatagramQueue::Block {
    Block *next = nullptr;
    qint64 used = 0; // bytes of records written after the header

    [[nodiscard]] char *records() { return reinterpret_cast<char *>(this + 1); }
    // The header's size is taken off, so header and records together fill exactly blockBytes. The
    // largest datagram fits an empty block many times over, so add needs at most one new block.
    static constexpr qint64 capacity = blockBytes - qint64(sizeof(Block *) + sizeof(qint64));
};

// A datagram's header in a block; its bytes follow it.
struct DatagramQueue::Record {
    quint32 size = 0;
    quint8 family = 0; // 0: no address, 4 or 6
    quint8 address[16] = {};
};

namespace {

constexpr qint64 alignment = 8;

} // namespace

// Bytes a record takes in its block, rounded up to a multiple of 8. With a 24-byte Record, 100
// bytes of payload give 124, rounded to 128. add, take and finish must all step by this same
// figure to find the same records.
qint64 DatagramQueue::footprintOf(qint64 size)
{
    const qint64 bytes = qint64(sizeof(Record)) + size;
    return (bytes + alignment - 1) / alignment * alignment;
}

DatagramQueue::~DatagramQueue()
{
    // The next pointer lies inside the block, so it is read before the block is unmapped.
    for (Block *block = m_head; block;)
        unmap(std::exchange(block, block->next));
    if (m_spare)
        unmap(m_spare);
}

DatagramQueue::Block *DatagramQueue::newBlock()
{
    // The spare is already counted in m_blocks, and releaseBlock has reset it to look like a new
    // block.
    if (m_spare)
        return std::exchange(m_spare, nullptr);
        // Mapped from the system, not taken from the heap: no allocator holds it once it is given back.
#ifdef Q_OS_UNIX
    void *memory = ::mmap(nullptr, size_t(blockBytes), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        return nullptr;
#else
    void *memory = ::operator new(size_t(blockBytes), std::nothrow);
    if (!memory)
        return nullptr;
#endif
    ++m_blocks;
    return new (memory) Block;
}

// Called with m_mutex held and the block already unlinked. At most one spare is kept; a second
// drained block goes straight back to the system.
void DatagramQueue::releaseBlock(Block *block)
{
    if (m_spare) {
        unmap(block);
        return;
    }
    block->next = nullptr;
    block->used = 0;
    m_spare = block;
}

void DatagramQueue::unmap(Block *block)
{
    --m_blocks;
#ifdef Q_OS_UNIX
    ::munmap(block, size_t(blockBytes));
#else
    ::operator delete(block);
#endif
}

DatagramQueue::Added DatagramQueue::add(QByteArrayView bytes, const QHostAddress &sender)
{
    Record record;
    record.size = quint32(bytes.size());
    if (sender.protocol() == QAbstractSocket::IPv4Protocol) {
        record.family = 4;
        const quint32 ipv4 = sender.toIPv4Address();
        std::memcpy(record.address, &ipv4, sizeof ipv4);
    } else if (sender.protocol() == QAbstractSocket::IPv6Protocol) {
        record.family = 6;
        const Q_IPV6ADDR ipv6 = sender.toIPv6Address();
        std::memcpy(record.address, ipv6.c, sizeof ipv6.c);
    }
    const qint64 cost = costOf(bytes.size());
    const qint64 footprint = footprintOf(bytes.size());

    const std::lock_guard lock(m_mutex);
    const auto drop = [this] {
        ++m_dropped;
        ++m_droppedUnreported;
        return Added::dropped;
    };
    // Reaching the bound exactly is allowed. With a bound of 1000, datagrams of 100 bytes cost 228
    // each: four make 912, and the fifth would make 1140 and is dropped.
    if (bytes.size() > largestDatagram || m_bytes + cost > m_bound)
        return drop();
    // A record is not split across blocks: the rest of the old tail stays unused, and its used
    // count tells readers where to move on.
    if (!m_tail || m_tail->used + footprint > Block::capacity) {
        Block *block = newBlock();
        if (!block)
            return drop();
        if (m_tail) {
            m_tail->next = block;
        } else {
            m_head = block;
            m_headOffset = 0;
        }
        m_tail = block;
    }
    char *at = m_tail->records() + m_tail->used;
    std::memcpy(at, &record, sizeof record);
    if (!bytes.isEmpty())
        std::memcpy(at + sizeof record, bytes.data(), size_t(bytes.size()));
    m_tail->used += footprint;
    ++m_waiting;

    m_bytes += cost;
    m_heightBytes = std::max(m_heightBytes, m_bytes);
    ++m_added;
    if (m_wakePending)
        return Added::queued;
    m_wakePending = true;
    return Added::wake;
}

std::vector<DatagramQueue::Datagram> DatagramQueue::take(int most)
{
    std::vector<Datagram> batch;
    const std::lock_guard lock(m_mutex);
    // A negative most counts as 0 and gives an empty batch.
    const quint64 count = std::min(m_waiting, quint64(std::max(most, 0)));
    batch.reserve(size_t(count));
    Block *block = m_head;
    qint64 offset = m_headOffset;
    // A burst comes from one sender: its address is made once and shared by the datagrams that follow from it.
    Record previous;
    QHostAddress sender;
    for (quint64 i = 0; i < count; ++i) {
        if (offset >= block->used) {
            block = block->next;
            offset = 0;
        }
        const char *at = block->records() + offset;
        Record record;
        std::memcpy(&record, at, sizeof record);
        // Unused address bytes are zero in every record, so comparing all 16 works for IPv4 and
        // for no address too.
        if (i == 0 || record.family != previous.family
            || std::memcmp(record.address, previous.address, sizeof record.address) != 0) {
            sender = QHostAddress();
            if (record.family == 4) {
                quint32 ipv4 = 0;
                std::memcpy(&ipv4, record.address, sizeof ipv4);
                sender = QHostAddress(ipv4);
            } else if (record.family == 6) {
                sender = QHostAddress(record.address);
            }
            previous = record;
        }
        batch.push_back({QByteArrayView(at + sizeof record, qsizetype(record.size)), sender});
        offset += footprintOf(record.size);
    }
    return batch;
}

// The batch must be the one from the latest take, since its sizes, in order, drive the head
// forward. Only the sizes are read here, so it doesn't matter that a block they point into may
// already be unmapped.
void DatagramQueue::finish(std::vector<Datagram> &batch, size_t handled)
{
    handled = std::min(handled, batch.size());
    const std::lock_guard lock(m_mutex);
    for (size_t i = 0; i < handled; ++i) {
        if (m_headOffset >= m_head->used) {
            releaseBlock(std::exchange(m_head, m_head->next));
            m_headOffset = 0;
        }
        m_headOffset += footprintOf(batch[i].bytes.size());
        m_bytes -= costOf(batch[i].bytes.size());
    }
    m_waiting -= handled;
    // No block exists until the first add that stores something.
    if (!m_head) {
        batch.clear();
        return;
    }
    // A block the reading thread has gone past is given back as soon as nothing in it waits.
    if (m_headOffset >= m_head->used && m_head != m_tail) {
        releaseBlock(std::exchange(m_head, m_head->next));
        m_headOffset = 0;
    }
    // All handled: the one block left is written from its start again.
    if (m_waiting == 0 && m_head) {
        // The head is also the tail here, because a further block is only linked in to receive a
        // record. The next add therefore writes at offset 0.
        m_head->used = 0;
        m_headOffset = 0;
    }
    batch.clear();
}

DatagramQueue::TurnEnd DatagramQueue::endTurn()
{
    const std::lock_guard lock(m_mutex);
    // Checking for waiting datagrams and clearing the flag happen under one lock, so no wake is
    // lost: an earlier add is seen here as waiting, a later one returns wake.
    if (m_waiting > 0)
        return {true, 0, false};
    m_wakePending = false;
    if (m_spare)
        unmap(std::exchange(m_spare, nullptr));
    const bool afterFlood = m_heightBytes >= floodBytes;
    // Starting the height afresh makes one flood be reported once; below floodBytes the height
    // carries over to later turns.
    if (afterFlood)
        m_heightBytes = m_bytes;
    return {false, std::exchange(m_droppedUnreported, 0), afterFlood};
}

DatagramQueue::Figures DatagramQueue::figures() const
{
    const std::lock_guard lock(m_mutex);
    return {m_bytes, m_added, m_dropped, m_blocks * blockBytes};
}
