#include "osc/datagram_queue.h"

#include <gtest/gtest.h>

namespace {

DatagramQueue::Datagram datagram(const QByteArray &bytes)
{
    return {bytes, QHostAddress(QHostAddress::LocalHost)};
}

QList<QByteArray> bytesOf(const std::vector<DatagramQueue::Datagram> &batch)
{
    QList<QByteArray> list;
    for (const DatagramQueue::Datagram &d : batch)
        list.append(d.bytes);
    return list;
}

} // namespace

TEST(DatagramQueue, pastItsBoundNewDatagramsAreDroppedAndToldOnceDrained)
{
    const QByteArray bytes(100, 'x');
    const qint64 cost = DatagramQueue::costOf(datagram(bytes));
    DatagramQueue queue(3 * cost + cost / 2);
    EXPECT_EQ(queue.add(datagram("a" + bytes.mid(1))), DatagramQueue::Added::wake);
    EXPECT_EQ(queue.add(datagram("b" + bytes.mid(1))), DatagramQueue::Added::queued);
    EXPECT_EQ(queue.add(datagram("c" + bytes.mid(1))), DatagramQueue::Added::queued);
    EXPECT_EQ(queue.add(datagram("d" + bytes.mid(1))), DatagramQueue::Added::dropped);
    EXPECT_EQ(queue.add(datagram("e" + bytes.mid(1))), DatagramQueue::Added::dropped);
    EXPECT_EQ(queue.figures().bytes, 3 * cost);
    EXPECT_EQ(queue.figures().added, 3u);
    EXPECT_EQ(queue.figures().dropped, 2u);

    std::vector<DatagramQueue::Datagram> batch = queue.take(2);
    ASSERT_EQ(batch.size(), 2u);
    EXPECT_EQ(batch[0].bytes.front(), 'a');
    EXPECT_EQ(batch[1].bytes.front(), 'b');
    EXPECT_EQ(queue.add(datagram("x" + bytes.mid(1))), DatagramQueue::Added::dropped)
        << "a batch being handled still counts";
    queue.finish(batch, 2);
    const DatagramQueue::TurnEnd notDrained = queue.endTurn();
    EXPECT_TRUE(notDrained.more);
    EXPECT_EQ(notDrained.dropped, 0u) << "told once the queue has drained";

    // Room again: what comes now is kept.
    EXPECT_EQ(queue.add(datagram("f" + bytes.mid(1))), DatagramQueue::Added::queued);
    batch = queue.take(10);
    ASSERT_EQ(batch.size(), 2u);
    EXPECT_EQ(batch[0].bytes.front(), 'c');
    EXPECT_EQ(batch[1].bytes.front(), 'f');
    queue.finish(batch, 2);
    const DatagramQueue::TurnEnd drained = queue.endTurn();
    EXPECT_FALSE(drained.more);
    EXPECT_EQ(drained.dropped, 3u);
    EXPECT_EQ(queue.endTurn().dropped, 0u);
    EXPECT_EQ(queue.figures().bytes, 0);
}

TEST(DatagramQueue, emptyDatagramsCostTheirBookkeeping)
{
    DatagramQueue queue(10 * DatagramQueue::entryCost);
    int kept = 0;
    for (int i = 0; i < 100; ++i)
        kept += queue.add(datagram({})) != DatagramQueue::Added::dropped;
    EXPECT_EQ(kept, 10);
}

// The event loop is woken once per run of datagrams: by the first that finds nothing waiting for it, never while
// a turn is due.
TEST(DatagramQueue, wakesTheEventLoopOnlyWhenNothingWaitsForIt)
{
    DatagramQueue queue(1 << 20);
    EXPECT_EQ(queue.add(datagram("1")), DatagramQueue::Added::wake);
    EXPECT_EQ(queue.add(datagram("2")), DatagramQueue::Added::queued);
    std::vector<DatagramQueue::Datagram> batch = queue.take(1);
    queue.finish(batch, 1);
    EXPECT_TRUE(queue.endTurn().more);
    EXPECT_EQ(queue.add(datagram("3")), DatagramQueue::Added::queued) << "the next turn is already due";
    batch = queue.take(5);
    EXPECT_EQ(batch.size(), 2u);
    queue.finish(batch, 2);
    EXPECT_FALSE(queue.endTurn().more);
    EXPECT_EQ(queue.add(datagram("4")), DatagramQueue::Added::wake);
}

TEST(DatagramQueue, whatATurnLeftGoesBackAheadOfNewcomers)
{
    DatagramQueue queue(1 << 20);
    for (const char *bytes : {"1", "2", "3"})
        (void)queue.add(datagram(bytes));
    std::vector<DatagramQueue::Datagram> batch = queue.take(3);
    (void)queue.add(datagram("4"));
    queue.finish(batch, 1);
    EXPECT_EQ(queue.figures().bytes, 3 * DatagramQueue::costOf(datagram("1")));
    batch = queue.take(10);
    EXPECT_EQ(bytesOf(batch), (QList<QByteArray>{"2", "3", "4"}));
    queue.finish(batch, batch.size());
    EXPECT_EQ(queue.figures().bytes, 0);
}

// A flood takes room that a drained queue gives back; the turn that drains it says once that it came after one, so
// the memory the datagrams held can go back to the system.
TEST(DatagramQueue, aDrainedFloodGivesItsRoomBack)
{
    const QByteArray bytes(1000, 'x');
    DatagramQueue queue(64LL * 1024 * 1024);
    const int flood = 4000; // more than floodBytes
    ASSERT_GE(flood * DatagramQueue::costOf(datagram(bytes)), DatagramQueue::floodBytes);
    for (int i = 0; i < flood; ++i)
        ASSERT_NE(queue.add(datagram(bytes)), DatagramQueue::Added::dropped);
    EXPECT_GE(queue.figures().room, size_t(flood));

    bool afterFlood = false;
    for (bool more = true; more;) {
        std::vector<DatagramQueue::Datagram> batch = queue.take(100);
        queue.finish(batch, batch.size());
        const DatagramQueue::TurnEnd end = queue.endTurn();
        more = end.more;
        EXPECT_TRUE(more || end.afterFlood) << "the turn that drains it tells";
        afterFlood = end.afterFlood;
    }
    EXPECT_TRUE(afterFlood);
    EXPECT_EQ(queue.figures().bytes, 0);
    EXPECT_LE(queue.figures().room, DatagramQueue::keptRoom);

    // Told once; a few datagrams after that are no flood, and keep their room.
    for (int i = 0; i < 10; ++i)
        (void)queue.add(datagram(bytes));
    std::vector<DatagramQueue::Datagram> batch = queue.take(100);
    queue.finish(batch, batch.size());
    EXPECT_FALSE(queue.endTurn().afterFlood);
    EXPECT_GE(queue.figures().room, 10u);
}
