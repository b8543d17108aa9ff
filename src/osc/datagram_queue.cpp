#include "osc/datagram_queue.h"

#include <algorithm>
#include <iterator>
#include <utility>

DatagramQueue::Added DatagramQueue::add(Datagram datagram)
{
    const qint64 cost = costOf(datagram);
    const std::lock_guard lock(m_mutex);
    if (m_bytes + cost > m_bound) {
        ++m_dropped;
        ++m_droppedUnreported;
        return Added::dropped;
    }
    m_bytes += cost;
    m_heightBytes = std::max(m_heightBytes, m_bytes);
    ++m_added;
    // The places of taken datagrams are used again before the queue grows.
    if (m_head > 0 && m_datagrams.size() == m_datagrams.capacity()) {
        m_datagrams.erase(m_datagrams.begin(), m_datagrams.begin() + qsizetype(m_head));
        m_head = 0;
    }
    m_datagrams.push_back(std::move(datagram));
    if (m_wakePending)
        return Added::queued;
    m_wakePending = true;
    return Added::wake;
}

std::vector<DatagramQueue::Datagram> DatagramQueue::take(int most)
{
    std::vector<Datagram> batch;
    const std::lock_guard lock(m_mutex);
    const size_t count = std::min(m_datagrams.size() - m_head, size_t(std::max(most, 0)));
    batch.reserve(count);
    const auto first = m_datagrams.begin() + qsizetype(m_head);
    std::move(first, first + qsizetype(count), std::back_inserter(batch));
    m_head += count;
    if (m_head == m_datagrams.size()) {
        m_datagrams.clear();
        m_head = 0;
    }
    return batch;
}

void DatagramQueue::finish(std::vector<Datagram> &batch, size_t handled)
{
    handled = std::min(handled, batch.size());
    qint64 done = 0;
    for (size_t i = 0; i < handled; ++i)
        done += costOf(batch[i]);
    const std::lock_guard lock(m_mutex);
    m_bytes -= done;
    m_datagrams.insert(m_datagrams.begin() + qsizetype(m_head),
                       std::make_move_iterator(batch.begin() + qsizetype(handled)),
                       std::make_move_iterator(batch.end()));
    batch.clear();
}

DatagramQueue::TurnEnd DatagramQueue::endTurn()
{
    const std::lock_guard lock(m_mutex);
    if (m_head < m_datagrams.size())
        return {true, 0, false};
    m_wakePending = false;
    m_datagrams.clear();
    m_head = 0;
    if (m_datagrams.capacity() > keptRoom)
        std::vector<Datagram>().swap(m_datagrams);
    const bool afterFlood = m_heightBytes >= floodBytes;
    if (afterFlood)
        m_heightBytes = m_bytes;
    return {false, std::exchange(m_droppedUnreported, 0), afterFlood};
}

DatagramQueue::Figures DatagramQueue::figures() const
{
    const std::lock_guard lock(m_mutex);
    return {m_bytes, m_added, m_dropped, m_datagrams.capacity()};
}
