// Show Mode's rules hold with no screen at all: the desk hears of it while it is open, and LIVE goes off when it
// ends, whether it is ended or simply goes.
#include "setlist/setlist_fixture.h"

#include <gtest/gtest.h>

namespace {

class ShowModeSessionTest : public SetlistTest {
protected:
    void SetUp() override
    {
        SetlistTest::SetUp();
        onDesk(QStringLiteral("SONGA"), 101);
        onDesk(QStringLiteral("SONGB"), 102);
        ASSERT_TRUE(deskListArrives());
        show = showOf({entry(song(QStringLiteral("SONGA"))), entry(song(QStringLiteral("SONGB")))});
    }

    // Show Mode open over the show, LIVE on.
    ShowRunner &openLive()
    {
        ShowRunner &runner = showMode->open(show);
        link->goLive();
        EXPECT_TRUE(link->live());
        return runner;
    }

    void expectEnded() const
    {
        EXPECT_FALSE(link->live());
        EXPECT_FALSE(sync->inShowMode());
        EXPECT_FALSE(sync->onSongStarted);
        EXPECT_TRUE(logged(LogKind::info).contains(QStringLiteral("Not live: left Show Mode.")));
    }

    ShowPtr show;
};

} // namespace

TEST_F(ShowModeSessionTest, whileOpenTheDeskKnowsAndTheSongsItStartsReachTheRunner)
{
    ShowRunner &runner = openLive();
    EXPECT_TRUE(showMode->isOpen());
    EXPECT_TRUE(sync->inShowMode());
    ASSERT_TRUE(sync->onSongStarted);
    sync->onSongStarted(QStringLiteral("SONGB"), clock.now());
    EXPECT_EQ(runner.current(), show->setlist[1]);
}

TEST_F(ShowModeSessionTest, endingTurnsLiveOffAndKeepsTheRunnerForAScreenStillShowingIt)
{
    ShowRunner &runner = openLive();
    showMode->end();
    expectEnded();
    EXPECT_FALSE(showMode->isOpen());
    EXPECT_EQ(showMode->runner(), &runner);
    showMode->close();
    EXPECT_FALSE(showMode->runner());
}

TEST_F(ShowModeSessionTest, goingWhileOpenTurnsLiveOff)
{
    // A session of its own, which can go while the run's controllers stay.
    auto own = std::make_unique<ShowModeSession>(
        *sync, [this](const ShowPtr &changed) { store->showChangedByDesk(changed); },
        [this] { return showSync->goProblem(); });
    showMode = own.get();
    openLive();
    own.reset();
    showMode = nullptr;
    expectEnded();
}

TEST_F(ShowModeSessionTest, openingAgainEndsTheShowOpenBefore)
{
    openLive();
    const ShowPtr other = showOf({entry(song(QStringLiteral("SONGB")))}, QStringLiteral("Encore"));
    ShowRunner &runner = showMode->open(other);
    EXPECT_EQ(runner.show(), other);
    EXPECT_FALSE(link->live());
    EXPECT_TRUE(sync->inShowMode());
    EXPECT_TRUE(sync->onSongStarted);
}
