#include "setlist/setlist_fixture.h"

#include "setlist/ui/show_mode_screen.h"
#include "setlist/ui/show_screen.h"
#include "setlist/ui/time_field.h"
#include "theme/ui/desk_button.h"

#include "support/screens.h"

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace {

struct TimeCase {
    const char *name;
    QString text;
    bool ok;
    TimeField::Value value;
};

void PrintTo(const TimeCase &c, std::ostream *os)
{
    *os << c.name;
}

class TimeFieldParse : public ::testing::TestWithParam<TimeCase> {};

TEST_P(TimeFieldParse, readsHoursAndMinutes)
{
    const TimeCase &c = GetParam();
    const TimeField::Parsed parsed = TimeField::parse(c.text);
    EXPECT_EQ(parsed.ok, c.ok);
    if (c.ok) {
        EXPECT_EQ(parsed.value, c.value);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, TimeFieldParse,
    ::testing::Values(TimeCase{"hourOnly", QStringLiteral("9"), true, std::pair{9, 0}},
                      TimeCase{"threeDigits", QStringLiteral("930"), true, std::pair{9, 30}},
                      TimeCase{"fourDigits", QStringLiteral("0930"), true, std::pair{9, 30}},
                      TimeCase{"colon", QStringLiteral("09:30"), true, std::pair{9, 30}},
                      TimeCase{"dot", QStringLiteral("9.30"), true, std::pair{9, 30}},
                      TimeCase{"oneTwentyThree", QStringLiteral("123"), true, std::pair{1, 23}},
                      TimeCase{"twelveThirty", QStringLiteral(" 1230 "), true, std::pair{12, 30}},
                      TimeCase{"hour24", QStringLiteral("24:00"), false, std::nullopt},
                      TimeCase{"oneMinuteDigit", QStringLiteral("7:5"), false, std::nullopt},
                      TimeCase{"minute60", QStringLiteral("9:60"), false, std::nullopt},
                      TimeCase{"otherDigits", QStringLiteral("٩:٣٠"), false, std::nullopt},
                      TimeCase{"empty", QStringLiteral("  "), true, std::nullopt}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(TimeFieldCommit, aBadTextIsPutBackAndAnEqualValueReportsNothing)
{
    int reports = 0;
    TimeField field(std::pair{7, 0}, [&](TimeField::Value) { ++reports; });
    field.setText(QStringLiteral("24:00"));
    QTest::keyClick(&field, Qt::Key_Return);
    EXPECT_EQ(field.QLineEdit::text(), QStringLiteral("07:00"));
    field.setText(QStringLiteral("7"));
    QTest::keyClick(&field, Qt::Key_Return);
    EXPECT_EQ(field.QLineEdit::text(), QStringLiteral("07:00"));
    EXPECT_EQ(reports, 0);
    field.setText(QStringLiteral("123"));
    QTest::keyClick(&field, Qt::Key_Return);
    EXPECT_EQ(field.QLineEdit::text(), QStringLiteral("01:23"));
    EXPECT_EQ(reports, 1);
}

class ShowScreenTest : public SetlistTest {
protected:
    void SetUp() override
    {
        SetlistTest::SetUp();
        useAppTheme();
        onDesk(QStringLiteral("SONGA"), 101);
        onDesk(QStringLiteral("SONGB"), 102);
        ASSERT_TRUE(deskListArrives());
        a = song(QStringLiteral("SONGA"));
        b = song(QStringLiteral("SONGB"));
        a->durationSeconds = 200;
        b->durationSeconds = 100;
        show = showOf({entry(a), entry(b, true)});
        show->date = QDateTime(QDate(2026, 5, 1), QTime(19, 0));
    }

    void TearDown() override { page.reset(); }

    void open()
    {
        page = std::make_unique<ShowScreen>(show, *store, *sync, *showSync);
        showScreen(page.get());
        pumpOnce();
    }

    template <typename T>
    T *find(const char *name) const
    {
        return page->findChild<T *>(QString::fromLatin1(name));
    }

    SongPtr a, b;
    ShowPtr show;
    std::unique_ptr<ShowScreen> page;
};

TEST_F(ShowScreenTest, theSummaryCountsLiveAndCutEntriesAndTheLength)
{
    open();
    EXPECT_EQ(find<QLabel>("show-summary")->text(), QStringLiteral("1 songs · 1 cut · about 3 min"));
}

TEST_F(ShowScreenTest, aCurfewAfterMidnightIsStoredOnTheShowsOwnDay)
{
    open();
    auto *curfew = find<TimeField>("time-Curfew");
    curfew->setText(QStringLiteral("00:30"));
    QTest::keyClick(curfew, Qt::Key_Return);
    ASSERT_TRUE(show->curfew);
    EXPECT_EQ(*show->curfew, QDateTime(QDate(2026, 5, 1), QTime(0, 30)));
}

TEST_F(ShowScreenTest, showModeTakesThePageAndDoneGivesItBackWithLiveOff)
{
    open();
    QTest::mouseClick(find<DeskButton>("open-show-mode"), Qt::LeftButton);
    ASSERT_TRUE(page->runner());
    auto *mode = find<ShowModeScreen>("show-mode");
    ASSERT_TRUE(mode);
    EXPECT_TRUE(sync->inShowMode());
    link->goLive();
    ASSERT_TRUE(link->live());
    QTest::mouseClick(mode->findChild<QWidget *>(QStringLiteral("show-mode-done")), Qt::LeftButton);
    pumpOnce();
    EXPECT_FALSE(page->runner());
    EXPECT_FALSE(find<ShowModeScreen>("show-mode"));
    EXPECT_FALSE(link->live());
    EXPECT_FALSE(sync->inShowMode());
    EXPECT_TRUE(find<QWidget>("show-editing")->isVisible());
}

TEST_F(ShowScreenTest, aDeskOrderArrivingAfterTheShowWasDeletedChangesNothing)
{
    show->setlist.clear();
    open();
    desk.arrange({QStringLiteral("SONGB"), QStringLiteral("SONGA")});
    QTest::mouseClick(find<DeskButton>("load-desk-order"), Qt::LeftButton);
    EXPECT_EQ(find<DeskButton>("load-desk-order")->label(), QStringLiteral("Asking the desk…"));
    auto &shows = store->active()->shows;
    shows.erase(std::remove(shows.begin(), shows.end(), show), shows.end());
    ASSERT_TRUE(pumpUntil([&] { return !sync->listPending(); }));
    clock.advance(ShowSync::listWaitStepMs);
    pumpOnce();
    EXPECT_EQ(find<DeskButton>("load-desk-order")->label(), QStringLiteral("Load desk order"));
    EXPECT_TRUE(show->setlist.empty());
}

TEST_F(ShowScreenTest, aDeskOrderIsLoadedIntoAnEmptySetlistWithoutAsking)
{
    show->setlist.clear();
    open();
    desk.arrange({QStringLiteral("SONGB"), QStringLiteral("SONGA")});
    QTest::mouseClick(find<DeskButton>("load-desk-order"), Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([&] { return !sync->listPending(); }));
    clock.advance(ShowSync::listWaitStepMs);
    ASSERT_EQ(show->setlist.size(), 2U);
    EXPECT_EQ(show->setlist[0]->song, b);
}

class ScreensShowPage : public ShowScreenTest {};

TEST_F(ScreensShowPage, details)
{
    show->venue = QStringLiteral("Harbour Hall");
    show->curfew = QDateTime(QDate(2026, 5, 1), QTime(23, 0));
    open();
    checkScreen(page.get(), QStringLiteral("show-page"));
}

} // namespace
