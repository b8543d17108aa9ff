/*
 * Exercises timers, posted tasks and off-thread work, both on a clock moved by hand and on QtClock
 * with a running event loop. Callbacks record what they did in locals captured by reference, and
 * the checks read those locals after time has been advanced or the loop pumped. A timer lasts only
 * while both its handle and its context live, which is why handles are kept in named variables
 * even where nothing reads them again.
 */
#include "base/clock.h"
#include "support/manual_clock.h"
#include "support/test_helpers.h"

#include <QObject>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

TEST(ManualClock, firesTimersInTimeOrderThenStartOrder)
{
    ManualClock clock;
    QObject context;
    std::vector<int> fired;
    TimerHandle late = clock.singleShot(300, &context, [&] { fired.push_back(3); });
    TimerHandle early = clock.singleShot(100, &context, [&] { fired.push_back(1); });
    TimerHandle sameTimeFirst = clock.singleShot(200, &context, [&] { fired.push_back(2); });
    TimerHandle sameTimeSecond = clock.singleShot(200, &context, [&] { fired.push_back(22); });

    clock.advance(199);
    EXPECT_EQ(fired, (std::vector<int>{1}));
    clock.advance(101);
    // 199 + 101 reaches exactly 300, and a timer due at the very moment the advance ends still
    // fires. The two due at 200 run in the order they were started.
    EXPECT_EQ(fired, (std::vector<int>{1, 2, 22, 3}));
    EXPECT_FALSE(late.isActive());
}

TEST(ManualClock, timerSeesItsOwnDueTime)
{
    ManualClock clock;
    QObject context;
    qint64 seenAt = -1;
    TimerHandle timer = clock.singleShot(250, &context, [&] { seenAt = clock.monotonicMs(); });
    clock.advance(1000);
    // The clock stops at each due time on its way, so the callback reads 250 and not the 1000 that
    // the advance ends on.
    EXPECT_EQ(seenAt, 250);
    EXPECT_EQ(clock.monotonicMs(), 1000);
}

TEST(ManualClock, dropsTimersWhoseContextIsGoneAndThoseCancelled)
{
    ManualClock clock;
    auto context = std::make_unique<QObject>();
    QObject other;
    // The weights 1, 10 and 100 let a wrong total tell which timer fired.
    int fired = 0;
    TimerHandle orphan = clock.singleShot(10, context.get(), [&] { fired += 1; });
    TimerHandle cancelled = clock.singleShot(10, &other, [&] { fired += 10; });
    {
        // The handle goes out of scope at the closing brace, and that alone cancels the timer.
        TimerHandle scoped = clock.singleShot(10, &other, [&] { fired += 100; });
    }
    context.reset();
    cancelled.cancel();
    // Counted before time moves: a timer must leave the pending ones when its context or handle
    // goes, not when it would have come due.
    EXPECT_EQ(clock.pendingTimers(), 0);
    clock.advance(50);
    EXPECT_EQ(fired, 0);
}

TEST(ManualClock, repeatingTimerFiresEachIntervalAndTimersStartedWhileFiringRunInTheSameAdvance)
{
    ManualClock clock;
    QObject context;
    std::vector<qint64> ticks;
    // Declared outside the callback, because a handle local to it would cancel the new timer as
    // soon as the callback returned.
    TimerHandle chained;
    TimerHandle tick = clock.repeating(1000, &context, [&] {
        ticks.push_back(clock.monotonicMs());
        if (ticks.size() == 1)
            chained = clock.singleShot(500, &context, [&] { ticks.push_back(-clock.monotonicMs()); });
    });
    clock.advance(3000);
    // The one-shot starts at 1000 and is due 500 later, so it lands at 1500, between two ticks of
    // the same advance. Its time is stored negated to tell it from a tick.
    EXPECT_EQ(ticks, (std::vector<qint64>{1000, -1500, 2000, 3000}));
    tick.cancel();
    clock.advance(5000);
    EXPECT_EQ(ticks.size(), 4u);
}

TEST(ManualClock, wallClockStepsWithoutMovingTheMonotonicReading)
{
    ManualClock clock;
    const QDateTime start = clock.now();
    clock.stepWall(-3600 * 1000);
    EXPECT_EQ(clock.monotonicMs(), 0);
    EXPECT_EQ(start.msecsTo(clock.now()), -3600 * 1000);
    clock.advance(1000);
    // Advancing moves both readings: the wall clock, set back 3,600,000 ms, gains 1,000 and is now
    // 3,599,000 ms behind the start.
    EXPECT_EQ(start.msecsTo(clock.now()), -3599 * 1000);
    clock.setWallTime(start);
    EXPECT_EQ(clock.now(), start);
    EXPECT_EQ(clock.monotonicMs(), 1000);
}

TEST(ManualClock, cancellingFromInsideTheCallbackIsSafe)
{
    ManualClock clock;
    QObject context;
    int fired = 0;
    TimerHandle self;
    self = clock.repeating(10, &context, [&] {
        ++fired;
        // Replacing the handle cancels the timer while its own callback is still running. Without
        // that, 100 ms would bring ten firings.
        self = TimerHandle();
    });
    clock.advance(100);
    EXPECT_EQ(fired, 1);
}

TEST(QtClock, singleShotFiresOnTheEventLoopAndDiesWithItsHandle)
{
    QtClock clock;
    QObject context;
    int fired = 0;
    TimerHandle kept = clock.singleShot(5, &context, [&] { ++fired; });
    {
        TimerHandle dropped = clock.singleShot(5, &context, [&] { fired += 100; });
    }
    // The event loop has not run yet, so even a timer that is due cannot have fired.
    EXPECT_EQ(fired, 0);
    ASSERT_TRUE(pumpUntil([&] { return fired > 0; }));
    pumpFor(30); // gives the dropped timer the time to fire, were it still set
    EXPECT_EQ(fired, 1);
}

TEST(QtClock, timerOfADestroyedContextNeverFires)
{
    QtClock clock;
    auto context = std::make_unique<QObject>();
    int fired = 0;
    TimerHandle timer = clock.singleShot(1, context.get(), [&] { ++fired; });
    context.reset();
    pumpFor(30); // gives the timer of the gone context the time to fire, were it still set
    EXPECT_EQ(fired, 0);
    EXPECT_FALSE(timer.isActive());
}

TEST(Clock, postRunsAfterTheCurrentTaskAndIsDroppedWithItsContext)
{
    QObject context;
    auto gone = std::make_unique<QObject>();
    int ran = 0;
    Clock::post(&context, [&] { ran += 1; });
    Clock::post(gone.get(), [&] { ran += 10; });
    gone.reset();
    EXPECT_EQ(ran, 0);
    pumpOnce();
    EXPECT_EQ(ran, 1);
}

TEST(QtClock, workOffTheLoopRunsInTheOrderGivenAndAnswersOnTheLoopAfterTheCurrentTask)
{
    QtClock clock;
    QObject context;
    std::vector<int> worked; // written only off the loop, read once finishOffThread has returned
    std::vector<int> answered;
    const std::thread::id loop = std::this_thread::get_id();
    bool workedOffTheLoop = true;
    for (int i = 0; i < 5; ++i) {
        // The index is captured by value, since the work and the answer may run after the loop
        // variable has changed or gone.
        clock.offThread(
            &context,
            [&, i] {
                workedOffTheLoop = workedOffTheLoop && std::this_thread::get_id() != loop;
                worked.push_back(i);
            },
            [&, i] { answered.push_back(i); });
    }
    clock.finishOffThread();
    EXPECT_EQ(worked, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_TRUE(workedOffTheLoop);
    // Waiting for the work does not deliver its answers: they need the event loop, which has not
    // been pumped yet.
    EXPECT_TRUE(answered.empty());
    ASSERT_TRUE(pumpUntil([&] { return answered.size() == 5; }));
    EXPECT_EQ(answered, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(QtClock, answerOfWorkOffTheLoopIsDroppedWithItsContext)
{
    QtClock clock;
    QObject kept;
    auto gone = std::make_unique<QObject>();
    int answered = 0;
    clock.offThread(
        gone.get(), [] {}, [&] { answered += 10; });
    clock.offThread(
        &kept, [] {}, [&] { answered += 1; });
    clock.finishOffThread();
    // The context goes after its work is done but before the loop runs, so it is the waiting
    // answer that has to be dropped.
    gone.reset();
    ASSERT_TRUE(pumpUntil([&] { return answered > 0; }));
    pumpFor(30); // gives the answer of the gone context the time to come, were it still due
    EXPECT_EQ(answered, 1);
}

TEST(ManualClock, workOffTheLoopRunsAtOnceAndItsAnswerInTheSameAdvance)
{
    ManualClock clock;
    QObject context;
    QStringList steps;
    TimerHandle timer = clock.singleShot(500, &context, [&] {
        clock.offThread(
            &context, [&] { steps << QStringLiteral("work"); }, [&] { steps << QStringLiteral("answer"); });
        steps << QStringLiteral("timer done");
    });
    clock.advance(500);
    // The manual clock does the work inside the offThread call, hence "work" before "timer done".
    // The answer still waits until the timer's callback has returned.
    EXPECT_EQ(steps, (QStringList{"work", "timer done", "answer"}));
}
