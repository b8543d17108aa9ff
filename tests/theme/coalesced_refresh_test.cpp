/*
 * Checks that many change notices lead to one refresh, run later from the event loop, and that a
 * hidden widget puts its refresh off until it is shown. Each test counts the callback's runs, and
 * the place of each pump between schedule, hide and show decides what is being proved.
 */
#include "support/test_helpers.h"
#include "theme/ui/coalesced_refresh.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(CoalescedRefreshTest, aBurstOfChangesRefreshesOnceAfterTheTask)
{
    QWidget screen;
    int refreshes = 0;
    CoalescedRefresh refresh(&screen, [&] { ++refreshes; });
    screen.show();

    refresh.schedule();
    refresh.schedule();
    refresh.schedule();
    EXPECT_EQ(refreshes, 0);
    pumpOnce();
    EXPECT_EQ(refreshes, 1);

    // A later burst gets a refresh of its own.
    refresh.schedule();
    pumpOnce();
    EXPECT_EQ(refreshes, 2);
}

TEST(CoalescedRefreshTest, aHiddenScreenWaitsAndRefreshesOnceWhenShown)
{
    QWidget screen;
    int refreshes = 0;
    CoalescedRefresh refresh(&screen, [&] {
        // Checked inside the callback, because a count read afterwards could not tell whether the
        // screen was already visible when it ran.
        EXPECT_TRUE(screen.isVisible());
        ++refreshes;
    });

    refresh.schedule();
    pumpOnce();
    refresh.schedule();
    pumpOnce();
    EXPECT_EQ(refreshes, 0);

    screen.show();
    // No pump comes before this check: the waiting refresh runs during show itself. The pump that
    // follows proves that no second one was left posted.
    EXPECT_EQ(refreshes, 1);
    pumpOnce();
    EXPECT_EQ(refreshes, 1);

    // Hidden and shown again with nothing changed meanwhile: nothing to rebuild.
    screen.hide();
    screen.show();
    pumpOnce();
    EXPECT_EQ(refreshes, 1);
}

TEST(CoalescedRefreshTest, aScreenHiddenBeforeThePostedRefreshRunsWaitsForItsShowing)
{
    QWidget screen;
    int refreshes = 0;
    CoalescedRefresh refresh(&screen, [&] { ++refreshes; });
    screen.show();

    refresh.schedule();
    // The refresh is already posted when the screen hides, so visibility has to be checked when it
    // runs and not just when it is scheduled.
    screen.hide();
    pumpOnce();
    EXPECT_EQ(refreshes, 0);
    screen.show();
    EXPECT_EQ(refreshes, 1);
}

TEST(CoalescedRefreshTest, aControlThatRefreshesWhileHiddenDoesNotWait)
{
    QWidget banner;
    int refreshes = 0;
    CoalescedRefresh refresh(
        &banner, [&] { ++refreshes; }, CoalescedRefresh::WhileHidden::refresh);

    refresh.schedule();
    refresh.schedule();
    pumpOnce();
    EXPECT_EQ(refreshes, 1);
    banner.show();
    pumpOnce();
    EXPECT_EQ(refreshes, 1);
}

TEST(CoalescedRefreshTest, aRefreshPostedBeforeTheScreenGoesDoesNotRun)
{
    int refreshes = 0;
    auto screen = std::make_unique<QWidget>();
    auto refresh = std::make_unique<CoalescedRefresh>(screen.get(), [&] { ++refreshes; });
    screen->show();
    refresh->schedule();
    // The refresher goes before the widget and before the loop turns, so the posted call must not
    // reach the callback.
    refresh.reset();
    screen.reset();
    pumpOnce();
    EXPECT_EQ(refreshes, 0);
}

} // namespace
