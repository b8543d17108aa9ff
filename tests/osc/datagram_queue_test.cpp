/*
 * Checks a queue of datagrams that is bounded by what they cost in bytes. A turn takes a batch,
 * hands it back through finish with the number it handled, and closes with endTurn, which tells
 * whether more is waiting and, once drained, what was dropped and whether a flood went through. A
 * batch counts against the bound until finish, and its unhandled rest goes back to the front. The
 * tests play both the adding and the taking side and read the effects from the result of add and
 * from figures.
 */
#include "osc/datagram_queue.h"

#include "support/test_helpers.h"

#include <gtest/gtest.h>

namespace {

const QHostAddress localHost = QHostAddress(QHostAddress::LocalHost);

DatagramQueue::Added add(DatagramQueue &queue, const QByteArray &bytes)
{
    return queue.add(bytes, localHost);
}

// The bytes in a batch are views, so they are copied into byte arrays of their own to compare
// them.
QList<QByteArray> bytesOf(const std::vector<DatagramQueue::Datagram> &batch)
{
    QList<QByteArray> list;
    for (const DatagramQueue::Datagram &d : batch)
        list.append(d.bytes.toByteArray());
    return list;
}

} // namespace

TEST(DatagramQueue, pastItsBoundNewDatagramsAreDroppedAndToldOnceDrained)
{
    const QByteArray bytes(100, 'x');
    const qint64 cost = DatagramQueue::costOf(bytes.size());
    // Room for three and a half datagrams of this size, so the fourth is the first that does not
    // fit.
    DatagramQueue queue(3 * cost + cost / 2);
    EXPECT_EQ(add(queue, "a" + bytes.mid(1)), DatagramQueue::Added::wake);
    EXPECT_EQ(add(queue, "b" + bytes.mid(1)), DatagramQueue::Added::queued);
    EXPECT_EQ(add(queue, "c" + bytes.mid(1)), DatagramQueue::Added::queued);
    EXPECT_EQ(add(queue, "d" + bytes.mid(1)), DatagramQueue::Added::dropped);
    EXPECT_EQ(add(queue, "e" + bytes.mid(1)), DatagramQueue::Added::dropped);
    EXPECT_EQ(queue.figures().bytes, 3 * cost);
    EXPECT_EQ(queue.figures().added, 3u);
    EXPECT_EQ(queue.figures().dropped, 2u);

    std::vector<DatagramQueue::Datagram> batch = queue.take(2);
    ASSERT_EQ(batch.size(), 2u);
    EXPECT_EQ(batch[0].bytes.front(), 'a');
    EXPECT_EQ(batch[1].bytes.front(), 'b');
    EXPECT_EQ(add(queue, "x" + bytes.mid(1)), DatagramQueue::Added::dropped) << "a batch being handled still counts";
    // Frees two of the three costs held, which makes room for f; c was never taken and stays ahead
    // of it.
    queue.finish(batch, 2);
    const DatagramQueue::TurnEnd notDrained = queue.endTurn();
    EXPECT_TRUE(notDrained.more);
    EXPECT_EQ(notDrained.dropped, 0u) << "told once the queue has drained";

    // Room again: what comes now is kept.
    EXPECT_EQ(add(queue, "f" + bytes.mid(1)), DatagramQueue::Added::queued);
    batch = queue.take(10);
    ASSERT_EQ(batch.size(), 2u);
    EXPECT_EQ(batch[0].bytes.front(), 'c');
    EXPECT_EQ(batch[1].bytes.front(), 'f');
    queue.finish(batch, 2);
    const DatagramQueue::TurnEnd drained = queue.endTurn();
    EXPECT_FALSE(drained.more);
    // The three are d, e and x. The count is told once, so the next endTurn gives 0.
    EXPECT_EQ(drained.dropped, 3u);
    EXPECT_EQ(queue.endTurn().dropped, 0u);
    EXPECT_EQ(queue.figures().bytes, 0);
}

TEST(DatagramQueue, emptyDatagramsCostTheirBookkeeping)
{
    // At one entryCost each, the tenth empty datagram fills the bound exactly and is still kept.
    // If only their bytes counted, empty ones would cost nothing and the bound would never stop
    // them.
    DatagramQueue queue(10 * DatagramQueue::entryCost);
    int kept = 0;
    for (int i = 0; i < 100; ++i)
        kept += add(queue, QByteArray()) != DatagramQueue::Added::dropped;
    EXPECT_EQ(kept, 10);
}

// The event loop is woken once per run of datagrams: by the first that finds nothing waiting for it, never while
// a turn is due.
TEST(DatagramQueue, wakesTheEventLoopOnlyWhenNothingWaitsForIt)
{
    DatagramQueue queue(1 << 20);
    EXPECT_EQ(add(queue, "1"), DatagramQueue::Added::wake);
    EXPECT_EQ(add(queue, "2"), DatagramQueue::Added::queued);
    std::vector<DatagramQueue::Datagram> batch = queue.take(1);
    queue.finish(batch, 1);
    // A true value here means that another turn follows, so an add before that turn must not wake
    // the loop again.
    EXPECT_TRUE(queue.endTurn().more);
    EXPECT_EQ(add(queue, "3"), DatagramQueue::Added::queued) << "the next turn is already due";
    batch = queue.take(5);
    EXPECT_EQ(batch.size(), 2u);
    queue.finish(batch, 2);
    EXPECT_FALSE(queue.endTurn().more);
    // The turn before ended with nothing left, so no other turn is due and this add has to wake
    // the loop.
    EXPECT_EQ(add(queue, "4"), DatagramQueue::Added::wake);
}

TEST(DatagramQueue, whatATurnLeftGoesBackAheadOfNewcomers)
{
    DatagramQueue queue(1 << 20);
    for (const char *bytes : {"1", "2", "3"})
        (void)add(queue, bytes);
    std::vector<DatagramQueue::Datagram> batch = queue.take(3);
    (void)add(queue, "4");
    // Only 1 was handled, so 2 and 3 go back in front of 4, which came in while the batch was out.
    // Three datagrams of one byte remain to be paid for.
    queue.finish(batch, 1);
    EXPECT_EQ(queue.figures().bytes, 3 * DatagramQueue::costOf(1));
    batch = queue.take(10);
    EXPECT_EQ(bytesOf(batch), (QList<QByteArray>{"2", "3", "4"}));
    queue.finish(batch, batch.size());
    EXPECT_EQ(queue.figures().bytes, 0);
}

// A flood takes storage from the system that goes back as it drains: the turn that drains it says once that it
// came after one, so the memory handling it took can go back too, and the drained queue holds one block.
TEST(DatagramQueue, aDrainedFloodGivesItsStorageBack)
{
    const QByteArray bytes(60'000, 'x');
    // The bound is 67,108,864 bytes against 60,000,000 of payload, which leaves about 7,100 bytes
    // for the bookkeeping of each datagram, so none of the flood is dropped.
    DatagramQueue queue(64LL * 1024 * 1024);
    const int flood = 1000; // about 60 MB, many blocks
    for (int i = 0; i < flood; ++i) {
        QByteArray numbered = bytes;
        // The first four bytes carry the number, 42 as 0042, so that the loop below can check the
        // order.
        numbered.replace(0, 4, QByteArray::number(i).rightJustified(4, '0'));
        ASSERT_NE(add(queue, numbered), DatagramQueue::Added::dropped);
    }
    EXPECT_GE(queue.figures().storage, qint64(flood) * bytes.size());

    bool afterFlood = false;
    int next = 0;
    qint64 storageAtHalf = 0;
    for (bool more = true; more;) {
        std::vector<DatagramQueue::Datagram> batch = queue.take(100);
        for (const DatagramQueue::Datagram &datagram : batch) {
            ASSERT_EQ(datagram.bytes.size(), bytes.size());
            ASSERT_EQ(datagram.bytes.first(4).toByteArray(), QByteArray::number(next++).rightJustified(4, '0'))
                << "in order";
        }
        queue.finish(batch, batch.size());
        // Reached after five batches of 100. The 500 datagrams left hold 30 MB and the limit
        // checked below is 33 MB, so blocks already handled have to be gone, with some slack for
        // blocks in part use.
        if (next == flood / 2)
            storageAtHalf = queue.figures().storage;
        const DatagramQueue::TurnEnd end = queue.endTurn();
        more = end.more;
        EXPECT_TRUE(more || end.afterFlood) << "the turn that drains it tells";
        // Overwritten in each turn, so what remains after the loop is the answer of the turn that
        // drained the queue.
        afterFlood = end.afterFlood;
    }
    EXPECT_EQ(next, flood);
    EXPECT_TRUE(afterFlood);
    EXPECT_LT(storageAtHalf, qint64(flood / 2 + 50) * bytes.size()) << "handled blocks go back while it drains";
    EXPECT_EQ(queue.figures().bytes, 0);
    EXPECT_EQ(queue.figures().storage, DatagramQueue::blockBytes);

    // Told once; a few datagrams after that are no flood, and fit in the block kept.
    for (int i = 0; i < 10; ++i)
        (void)add(queue, bytes.first(1000));
    std::vector<DatagramQueue::Datagram> batch = queue.take(100);
    EXPECT_EQ(batch.size(), 10u);
    queue.finish(batch, batch.size());
    EXPECT_FALSE(queue.endTurn().afterFlood);
    EXPECT_EQ(queue.figures().storage, DatagramQueue::blockBytes);
}

// What a datagram arrives with comes out as it went in: the sender of either family, an empty datagram, the
// largest one; anything larger is no datagram and is dropped.
TEST(DatagramQueue, keepsEachDatagramsBytesAndSender)
{
    // Large enough for all of these together, so the one datagram that is dropped is dropped for
    // its size and not for lack of room.
    DatagramQueue queue(16LL * 1024 * 1024);
    const QHostAddress ipv6 = ip("2001:db8::7");
    const QHostAddress mapped = ip("::ffff:192.168.1.20");
    const QByteArray largest(int(DatagramQueue::largestDatagram), 'L');
    ASSERT_NE(queue.add("v4", ip("10.0.0.5")), DatagramQueue::Added::dropped);
    ASSERT_NE(queue.add(QByteArray(), ipv6), DatagramQueue::Added::dropped);
    ASSERT_NE(queue.add(largest, mapped), DatagramQueue::Added::dropped);
    // One byte over the largest size is enough to be refused, and it is the only one counted as
    // dropped at the end.
    EXPECT_EQ(queue.add(largest + 'x', ipv6), DatagramQueue::Added::dropped);

    std::vector<DatagramQueue::Datagram> batch = queue.take(10);
    ASSERT_EQ(batch.size(), 3u);
    EXPECT_EQ(batch[0].bytes.toByteArray(), QByteArray("v4"));
    EXPECT_EQ(batch[0].sender, ip("10.0.0.5"));
    EXPECT_TRUE(batch[1].bytes.isEmpty());
    EXPECT_EQ(batch[1].sender, ipv6);
    EXPECT_EQ(batch[2].bytes.toByteArray(), largest);
    EXPECT_EQ(batch[2].sender, mapped);
    queue.finish(batch, batch.size());
    EXPECT_EQ(queue.figures().dropped, 1u);
}
