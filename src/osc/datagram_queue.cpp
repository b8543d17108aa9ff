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
    ++m_added;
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
    const size_t count = std::min(m_datagrams.size(), size_t(std::max(most, 0)));
    batch.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        batch.push_back(std::move(m_datagrams.front()));
        m_datagrams.pop_front();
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
    m_datagrams.insert(m_datagrams.begin(), std::make_move_iterator(batch.begin() + qsizetype(handled)),
                       std::make_move_iterator(batch.end()));
    batch.clear();
}

DatagramQueue::TurnEnd DatagramQueue::endTurn()
{
    const std::lock_guard lock(m_mutex);
    if (!m_datagrams.empty())
        return {true, 0};
    m_wakePending = false;
    return {false, std::exchange(m_droppedUnreported, 0)};
}

DatagramQueue::Figures DatagramQueue::figures() const
{
    const std::lock_guard lock(m_mutex);
    return {m_bytes, m_added, m_dropped};
}
