/*
 * Checks the window's geometry and the way it closes. A close request returns false and hands the
 * application an answer callback; calling that with true closes the window, while false keeps it
 * open and lets a later close ask again. The tests collect the answers and call them by hand, so
 * each decision falls at a chosen moment.
 */
#include "runner/main_window.h"
#include "support/test_helpers.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Stands in for the application: keeps each exit request for the test to answer.
struct ExitRequests {
    std::vector<MainWindow::ExitAnswer> pending;

    // The returned callback points at this object, so each test declares it before the window and
    // it is destroyed after it.
    MainWindow::ExitRequest asker()
    {
        return [this](QObject *, MainWindow::ExitAnswer answer) { pending.push_back(std::move(answer)); };
    }
};

} // namespace

TEST(MainWindow, opensAtItsPlaceAndSizeWithItsTitle)
{
    ExitRequests app;
    MainWindow window(app.asker());
    window.show();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Bandwing"));
    EXPECT_EQ(window.pos(), QPoint(10, 10));
    EXPECT_EQ(window.size(), QSize(1200, 780));
    EXPECT_EQ(window.minimumSize(), QSize(960, 600));
}

TEST(MainWindow, cannotBeMadeSmallerThanItsMinimum)
{
    ExitRequests app;
    MainWindow window(app.asker());
    window.show();
    window.resize(400, 300);
    // Both sides asked for are too small, so both are raised: 400 to 960 and 300 to 600.
    EXPECT_EQ(window.size(), QSize(960, 600));
}

TEST(MainWindow, closeRequestAsksTheApplicationAndClosesWhenAllowed)
{
    ExitRequests app;
    MainWindow window(app.asker());
    window.show();

    EXPECT_FALSE(window.close());
    ASSERT_EQ(app.pending.size(), 1u);
    EXPECT_TRUE(window.isVisible());

    app.pending.front()(true);
    // Checked without pumping: the window closes within the call of the answer.
    EXPECT_FALSE(window.isVisible());
}

TEST(MainWindow, refusedExitKeepsTheWindowOpenAndTheNextCloseAsksAgain)
{
    ExitRequests app;
    MainWindow window(app.asker());
    window.show();

    EXPECT_FALSE(window.close());
    ASSERT_EQ(app.pending.size(), 1u);
    app.pending.front()(false);
    EXPECT_TRUE(window.isVisible());

    EXPECT_FALSE(window.close());
    // The used answer stays in the list, so two entries mean one new request.
    EXPECT_EQ(app.pending.size(), 2u);
    EXPECT_TRUE(window.isVisible());
}

TEST(MainWindow, closeRequestsWhileTheApplicationDecidesAskOnlyOnce)
{
    ExitRequests app;
    MainWindow window(app.asker());
    window.show();

    EXPECT_FALSE(window.close());
    EXPECT_FALSE(window.close());
    EXPECT_EQ(app.pending.size(), 1u);
}

TEST(MainWindow, bringForwardRestoresAMinimisedWindow)
{
    ExitRequests app;
    MainWindow window(app.asker());
    window.showMinimized();
    ASSERT_TRUE(window.isMinimized());

    window.bringForward();
    EXPECT_FALSE(window.isMinimized());
    EXPECT_TRUE(window.isVisible());
}
