/*
 * Checks the rule that a failed key gets one retry a minute later and no second one until a
 * success, another key's failure or a new sync generation. Each test calls failed() with a key and
 * a callback, reads from the returned bool whether a retry was armed, then moves the test link's
 * clock by hand, so nothing waits in real time. Callbacks that fire append their key to a shared
 * list, which shows what ran and in what order.
 */
#include "desk/desk_sync.h"
#include "desk/retry_once.h"
#include "support/test_link.h"

#include <gtest/gtest.h>

namespace {

// The sync generation moves with every song list request made for the user; the link has no usable address
// here, so the requests only count.
class RetryOnceTest : public testing::Test {
protected:
    void newGeneration() { (void)sync.requestList(); }

    // Order matters: sync is built from the link in t, and retry from sync, so each must be
    // declared after what it refers to.
    TestLink t{TestLink::loopbackSettings(0)};
    DeskSync sync{*t.link};
    RetryOnce retry{sync};
    QStringList runs;

    std::function<void()> run(const QString &key)
    {
        // The key is captured by value because the callback runs later, when the clock moves.
        return [this, key] { runs << key; };
    }
};

TEST_F(RetryOnceTest, aNewObjectIsNeitherWaitingNorStopped)
{
    EXPECT_EQ(sync.syncGeneration(), 0);
    EXPECT_FALSE(retry.waiting());
    EXPECT_FALSE(retry.stopped(QStringLiteral("read:")));
}

TEST_F(RetryOnceTest, retriesOnceAMinuteLaterThenGivesUp)
{
    EXPECT_TRUE(retry.failed(QStringLiteral("A"), run(QStringLiteral("A"))));
    EXPECT_TRUE(retry.waiting());
    // 59,999 ms is one short of the minute; the next 1 ms reaches 60,000 and fires the retry.
    t.clock.advance(59'999);
    EXPECT_TRUE(runs.isEmpty());
    EXPECT_TRUE(retry.waiting());
    t.clock.advance(1);
    EXPECT_EQ(runs, QStringList{QStringLiteral("A")});
    EXPECT_FALSE(retry.waiting());

    EXPECT_FALSE(retry.failed(QStringLiteral("A"), run(QStringLiteral("A"))));
    EXPECT_TRUE(retry.stopped(QStringLiteral("A")));
    t.clock.advance(120'000);
    EXPECT_EQ(runs.size(), 1);
}

TEST_F(RetryOnceTest, aNewSyncGenerationGivesTheKeyItsRetryAgain)
{
    ASSERT_TRUE(retry.failed(QStringLiteral("A"), run(QStringLiteral("A"))));
    // The first retry is still armed here, yet the same key is already refused another.
    ASSERT_FALSE(retry.failed(QStringLiteral("A"), run(QStringLiteral("A"))));
    newGeneration();
    EXPECT_FALSE(retry.stopped(QStringLiteral("A")));
    EXPECT_TRUE(retry.failed(QStringLiteral("A"), run(QStringLiteral("A"))));
}

TEST_F(RetryOnceTest, aRetryArmedInAnEarlierGenerationIsNotWaiting)
{
    ASSERT_TRUE(retry.failed(QStringLiteral("A"), run(QStringLiteral("A"))));
    newGeneration();
    EXPECT_FALSE(retry.waiting());
}

TEST_F(RetryOnceTest, anotherKeyReplacesTheArmedRetry)
{
    EXPECT_TRUE(retry.failed(QStringLiteral("A"), run(QStringLiteral("A"))));
    EXPECT_TRUE(retry.failed(QStringLiteral("B"), run(QStringLiteral("B"))));
    t.clock.advance(60'000);
    EXPECT_EQ(runs, QStringList{QStringLiteral("B")});
    // B's failure displaced A, so A counts as new again within the same generation.
    EXPECT_TRUE(retry.failed(QStringLiteral("A"), run(QStringLiteral("A"))));
}

TEST_F(RetryOnceTest, successAfterTheRetryLetsTheNextFailureRetryAgain)
{
    ASSERT_TRUE(retry.failed(QStringLiteral("A"), run(QStringLiteral("A"))));
    t.clock.advance(60'000);
    retry.succeeded();
    EXPECT_TRUE(retry.failed(QStringLiteral("A"), run(QStringLiteral("A"))));
}

TEST_F(RetryOnceTest, aWallClockSetForwardMovesNoRetry)
{
    ASSERT_TRUE(retry.failed(QStringLiteral("A"), run(QStringLiteral("A"))));
    // Only the wall time jumps, by an hour; the delay still needs its full 60,000 ms from
    // advance().
    t.clock.stepWall(3'600'000);
    EXPECT_TRUE(retry.waiting());
    t.clock.advance(30'000);
    EXPECT_TRUE(runs.isEmpty());
}

TEST_F(RetryOnceTest, disposeCancelsTheArmedRetry)
{
    ASSERT_TRUE(retry.failed(QStringLiteral("A"), run(QStringLiteral("A"))));
    retry.dispose();
    t.clock.advance(60'000);
    EXPECT_TRUE(runs.isEmpty());
}

} // namespace
