/*
 * Tests the Show Mode page by using its widgets as an operator would: simulated presses and typing
 * go in, and results are read from the runner, the labels and the calls that reach a scripted
 * desk. Time moves only where a test advances the manual clock, so holds, locks and running clocks
 * are checked to the millisecond. Table tests of the plain clock functions come first, then page
 * tests over a shared fixture, then pictures of a full set. A page test opens Show Mode with
 * open() or openWith(), usually calls goLive() so that GO is enabled, and then presses, advances
 * and releases. Changes to songs or the show that the page should open with are made before
 * open().
 */
#include "setlist/setlist_fixture.h"

#include "setlist/ui/go_button.h"
#include "setlist/ui/live_switch.h"
#include "setlist/ui/show_mode_list.h"
#include "setlist/ui/show_mode_screen.h"
#include "theme/ui/clamped_text.h"
#include "theme/ui/fonts.h"
#include "theme/ui/palette.h"

#include "support/named_rows.h"
#include "support/screens.h"

#include <QApplication>

#include <QToolTip>

#include "theme/ui/palette.h"
#include <QHelpEvent>

#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>

using namespace std::chrono_literals;

namespace {

// The day is fixed at 1 May 2026, so two times built here are on the same date unless a case
// spells out another one.
QDateTime at(int h, int m, int s = 0)
{
    return QDateTime(QDate(2026, 5, 1), QTime(h, m, s));
}

// --- Clocks ------------------------------------------------------------------------------------------------------

struct CurfewCase {
    // Used as the test's suffix as well as in failure messages, so it must be unique in the table
    // and hold only characters googletest accepts in a test name.
    const char *name;
    QDateTime now;
    // No value means the show has no curfew, which reads as a dash and gives no warning.
    std::optional<QDateTime> curfew;
    QString text;
    // Expected warning flag: set once less than ten minutes remain, and also when the curfew has
    // passed.
    bool warn;
};

// googletest finds this through argument-dependent lookup, so it has to sit in the namespace of
// CurfewCase. Without it a failure would print the struct as raw bytes.
void PrintTo(const CurfewCase &c, std::ostream *os)
{
    *os << c.name;
}

class CurfewClock : public ::testing::TestWithParam<CurfewCase> {};

// The function is static, so no page, desk or session is needed here.
TEST_P(CurfewClock, readsTheNearestCurfew)
{
    const CurfewCase &c = GetParam();
    const auto [text, warn] = ShowModeScreen::curfewClock(c.curfew, c.now);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(warn, c.warn);
}

// The curfew counts as a time of day, and its nearest occurrence wins whatever date was stored. At
// 10:00 with a 23:00 curfew, last night's is 11 hours ago and tonight's 13 hours ahead, so it
// reads as 11 hours overdue. At 20:00 a 00:30 stored under 1 April is still 4:30 ahead. At 11:00
// both are 12 hours away and the earlier is taken. The warning starts strictly below 600 seconds:
// 22:50:01 leaves 599 and warns, 22:50:00 leaves 600 and doesn't.
INSTANTIATE_TEST_SUITE_P(
    Table, CurfewClock,
    ::testing::Values(CurfewCase{"noCurfew", at(20, 0), std::nullopt, QStringLiteral("–"), false},
                      CurfewCase{"yesterdaysIsNearestInTheMorning", at(10, 0), at(23, 0), QStringLiteral("+11:00:00"),
                                 true},
                      CurfewCase{"afterMidnightIsTheNextDay", at(20, 0), QDateTime(QDate(2026, 4, 1), QTime(0, 30)),
                                 QStringLiteral("4:30:00"), false},
                      CurfewCase{"aTieGoesToTheEarlier", at(11, 0, 0), at(23, 0), QStringLiteral("+12:00:00"), true},
                      CurfewCase{"underTenMinutesWarns", at(22, 50, 1), at(23, 0), QStringLiteral("9:59"), true},
                      CurfewCase{"tenMinutesDoesNotWarn", at(22, 50, 0), at(23, 0), QStringLiteral("10:00"), false},
                      CurfewCase{"justOverdue", at(23, 0, 5), at(23, 0), QStringLiteral("+0:05"), true}),
    [](const auto &info) { return std::string(info.param.name); });

// Parts of a second are cut off, not rounded: 65999 ms is 65 whole seconds and reads 1:05. Hours
// appear from 3600 seconds on and keep counting past 24, so 30 hours stays 30 and doesn't roll
// over into a day.
TEST(ShowModeDuration, minutesUnderAnHourAndHoursWithoutDays)
{
    EXPECT_EQ(ShowModeScreen::duration(0ms), QStringLiteral("0:00"));
    EXPECT_EQ(ShowModeScreen::duration(65999ms), QStringLiteral("1:05"));
    EXPECT_EQ(ShowModeScreen::duration(3599s), QStringLiteral("59:59"));
    EXPECT_EQ(ShowModeScreen::duration(3600s), QStringLiteral("1:00:00"));
    EXPECT_EQ(ShowModeScreen::duration(30h + 5min + 7s), QStringLiteral("30:05:07"));
}

// --- The page over the desk road ---------------------------------------------------------------------------------

// Songs A to D on the desk, a show that plays them, an app-only song "Solo" and the page open on a runner.
class ShowModeScreenTest : public SetlistTest {
protected:
    // The order matters: the base fixture comes first because the desk and the store are used from
    // here on, and the songs are put on the desk before its list is awaited, so that they can then
    // be looked up by uid.
    void SetUp() override
    {
        SetlistTest::SetUp();
        useAppTheme();
        // SONGA to SONGD get macros 101 to 104 in the order of the list below.
        int macro = 101;
        for (const QString &uid :
             {QStringLiteral("SONGA"), QStringLiteral("SONGB"), QStringLiteral("SONGC"), QStringLiteral("SONGD")})
            onDesk(uid, macro++);
        // The desk accepts starts by default. A test about refusals changes this before its GO.
        desk.script().fireAnswer = FakeDesk::FireAnswer::fired;
        // A fatal failure in SetUp makes googletest skip the test body, so no test runs on songs
        // that never arrived.
        ASSERT_TRUE(deskListArrives());
        a = song(QStringLiteral("SONGA"));
        b = song(QStringLiteral("SONGB"));
        solo = appSong(QStringLiteral("Solo"));
        // Gives the picked-song test something to find in NEXT's notes.
        solo->notes = QStringLiteral("Count in by hand");
        // The flag on the third entry marks it as cut. Tests rely on these positions: 0 and 1 are
        // a and b, 2 is cut, 3 is a plain entry that can be deleted.
        show = showOf(
            {entry(a), entry(b), entry(song(QStringLiteral("SONGC")), true), entry(song(QStringLiteral("SONGD")))});
        (void)wire();
    }

    // The page is built on the session, so it is destroyed before the session closes. Both steps
    // also work when a test has already dropped the page itself.
    void TearDown() override
    {
        screen.reset();
        showMode->close();
    }

    // As open, with a Show Mode of its own asking goProblem whether GO may fire.
    void openWith(ShowRunner::GoProblem goProblem)
    {
        // showMode is pointed at this session before open() runs, so the helpers and TearDown work
        // on it without knowing the difference.
        ownShowMode = std::make_unique<ShowModeSession>(
            *sync, [this](const ShowPtr &changed) { store->showChangedByDesk(changed); }, std::move(goProblem));
        showMode = ownShowMode.get();
        open();
    }

    // Show Mode opened over the show, and its page; Done ends it, as the Show page does.
    void open(QSize size = screenSize)
    {
        // The runner belongs to the session just opened. A test that closes and opens again gets a
        // new pointer here and must not keep the old one.
        runner = &showMode->open(show);
        screen = std::make_unique<ShowModeScreen>(*showMode, store->active(), [this] {
            ++done;
            showMode->end();
        });
        // Shown at the wanted size and then pumped once, so that positions and visibility can be
        // read as soon as open() returns.
        showScreen(screen.get(), size);
        pumpOnce();
    }

    // Needs an open page. The refresh at the end makes the page read the link again, so GO is
    // already unblocked when the caller presses it.
    void goLive()
    {
        link->goLive();
        // A failed assertion leaves only this helper; the calling test carries on and fails at its
        // own checks.
        ASSERT_TRUE(link->live());
        pumpOnce();
        screen->refresh();
    }

    // Looks a widget up by object name and type, and gives null when either doesn't match. A base
    // class matches too, which is why the same name can be asked for as a QLabel or as a
    // ClampedText.
    template <typename T>
    T *find(const char *name) const
    {
        return screen->findChild<T *>(QString::fromLatin1(name));
    }

    [[nodiscard]] GoButton *goButton() const { return find<GoButton>("go"); }

    // Counts only the calls that start a song. Other traffic to the desk doesn't disturb tests
    // that expect zero.
    [[nodiscard]] int starts()
    {
        int n = 0;
        for (const QString &call : wireCalls())
            n += call.startsWith(QStringLiteral("start,")) ? 1 : 0;
        return n;
    }

    // Clicks the middle of the row in the view's viewport, which is where an item view takes its
    // mouse events. Rows count from 0 and cut entries have a row of their own, so in the setlist a
    // row number equals the entry's index.
    void tapRow(const char *list, int row)
    {
        auto *view = find<ShowModeListView>(list);
        ASSERT_TRUE(view);
        const QRect r = view->visualRect(view->model()->index(row, 0));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, r.center());
    }

    // A missing label gives a text no test expects, so the comparison fails with a readable
    // message instead of a null pointer crash.
    [[nodiscard]] QString text(const char *name) const
    {
        auto *l = find<QLabel>(name);
        return l ? l->text() : QStringLiteral("<missing>");
    }

    SongPtr a, b, solo;
    ShowPtr show;
    // Declared before screen: members are destroyed in reverse order, so the page goes before a
    // session of the test's own.
    std::unique_ptr<ShowModeSession> ownShowMode;
    std::unique_ptr<ShowModeScreen> screen;
    ShowRunner *runner = nullptr; // the open Show Mode's
    // How often the page has called back for Done.
    int done = 0;
};

// Calling the slot by hand stands for a start reported by the desk. SONGB is the second entry, so
// the runner has to follow the report and not simply take the first entry.
TEST_F(ShowModeScreenTest, openingPutsTheDeskSyncInShowModeAndHandsItsStartReportsToTheRunner)
{
    open();
    EXPECT_TRUE(sync->inShowMode());
    // Fatal, because calling an empty std::function would throw.
    ASSERT_TRUE(sync->onSongStarted);
    sync->onSongStarted(QStringLiteral("SONGB"), clock.now());
    EXPECT_EQ(runner->current(), show->setlist[1]);
}

// The release comes one millisecond short of the hold time, the closest miss there is on this
// clock.
TEST_F(ShowModeScreenTest, aReleaseAt399MsFiresNothingAndTheFillRunsBack)
{
    open();
    goLive();
    (void)wire();
    const QPoint middle = goButton()->rect().center();
    QTest::mousePress(goButton(), Qt::LeftButton, {}, middle);
    clock.advance(399);
    // The fill is almost complete here, so the zero checked at the end shows that it ran back and
    // not that it never rose.
    EXPECT_GT(goButton()->hold(), 0.9);
    QTest::mouseRelease(goButton(), Qt::LeftButton, {}, middle);
    // Reaches the 400 ms at which the press would have fired had the release not cancelled it.
    clock.advance(1);
    EXPECT_EQ(starts(), 0);
    EXPECT_FALSE(runner->current());
    clock.advance(150);
    EXPECT_EQ(goButton()->hold(), 0.0);
}

// The GO fires from the clock and not from the release: the runner has moved on at 400 ms with the
// button still down.
TEST_F(ShowModeScreenTest, aHoldOf400MsFiresOnceWhileStillPressed)
{
    open();
    goLive();
    (void)wire();
    const QPoint middle = goButton()->rect().center();
    QTest::mousePress(goButton(), Qt::LeftButton, {}, middle);
    clock.advance(399);
    EXPECT_FALSE(runner->current());
    clock.advance(1);
    EXPECT_EQ(runner->current(), show->setlist[0]);
    // After firing, the fill is empty at once, unlike the gradual run back after an early release.
    EXPECT_EQ(goButton()->hold(), 0.0);
    // Still held, long past the lock: that press fires nothing more.
    clock.advance(3000);
    QTest::mouseRelease(goButton(), Qt::LeftButton, {}, middle);
    // The whole list is compared, so a second start during the three extra seconds would fail
    // here.
    EXPECT_EQ(wireCalls(), QStringList{QStringLiteral("start,SONGA")});
    EXPECT_EQ(runner->current(), show->setlist[0]);
}

// The limit itself is still allowed: 40 px keeps the hold, 41 px ends it.
TEST_F(ShowModeScreenTest, aMoveOfMoreThan40PxCancelsTheHold)
{
    open();
    goLive();
    (void)wire();
    GoButton *go = goButton();
    const QPoint start = go->rect().center();
    QTest::mousePress(go, Qt::LeftButton, {}, start);
    // A move event names no button of its own, while its list of pressed buttons holds the left
    // one, as in a real drag.
    QMouseEvent within(QEvent::MouseMove, QPointF(start + QPoint(40, 0)),
                       go->mapToGlobal(QPointF(start + QPoint(40, 0))), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(go, &within);
    EXPECT_TRUE(go->isHolding());
    QMouseEvent beyond(QEvent::MouseMove, QPointF(start + QPoint(41, 0)),
                       go->mapToGlobal(QPointF(start + QPoint(41, 0))), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(go, &beyond);
    EXPECT_FALSE(go->isHolding());
    // The full hold time passes after the cancel, so a timer left running would show up as a
    // start.
    clock.advance(400);
    EXPECT_EQ(starts(), 0);
}

// The block arrives halfway through the hold, 200 of 400 ms, and the other 200 ms then pass with
// the button still pressed.
TEST_F(ShowModeScreenTest, goBlockedDuringTheHoldFiresNothing)
{
    open();
    goLive();
    (void)wire();
    QTest::mousePress(goButton(), Qt::LeftButton, {}, goButton()->rect().center());
    clock.advance(200);
    link->stopLive();
    // Lets the page take in the lost live state before the hold would have ended.
    pumpOnce();
    clock.advance(200);
    EXPECT_EQ(starts(), 0);
    EXPECT_FALSE(runner->current());
    // The blocker is optional, so this comparison holds only if there is a reason and GO shows
    // exactly that text.
    EXPECT_EQ(goButton()->caption(), runner->goBlocker());
}

// The first press lasts 390 ms. If its time carried over, the second would fire after only 10 ms;
// instead it needs its own 400, checked at 399 and then one millisecond later.
TEST_F(ShowModeScreenTest, aSecondPressHoldsFromNothingForTheWhole400Ms)
{
    open();
    goLive();
    (void)wire();
    const QPoint middle = goButton()->rect().center();
    QTest::mousePress(goButton(), Qt::LeftButton, {}, middle);
    clock.advance(390);
    QTest::mouseRelease(goButton(), Qt::LeftButton, {}, middle);
    clock.advance(10);
    // The fill of the first press is still running back when the second one begins.
    QTest::mousePress(goButton(), Qt::LeftButton, {}, middle);
    // The new press drops what was left of the old fill at once.
    EXPECT_EQ(goButton()->hold(), 0.0);
    clock.advance(399);
    EXPECT_FALSE(runner->current());
    EXPECT_LT(goButton()->hold(), 1.0);
    clock.advance(1);
    EXPECT_EQ(runner->current(), show->setlist[0]);
    QTest::mouseRelease(goButton(), Qt::LeftButton, {}, middle);
    EXPECT_EQ(wireCalls(), QStringList{QStringLiteral("start,SONGA")});
}

// A clock whose one-shot timers come early, as a coarse system timer may: by up to 5 % of their time.
class EarlyTimers final : public Clock {
public:
    // Keeps a reference, so the manual clock must outlive this one.
    EarlyTimers(ManualClock &clock, int earlyMs) : m_clock(clock), m_earlyMs(earlyMs) {}

    // The time readings are passed on unchanged; only the timers are early. That is how code under
    // test can tell that it was called before its time.
    [[nodiscard]] QDateTime now() const override { return m_clock.now(); }
    [[nodiscard]] qint64 nowMicros() const override { return m_clock.nowMicros(); }
    [[nodiscard]] qint64 monotonicMs() const override { return m_clock.monotonicMs(); }
    [[nodiscard]] TimerHandle singleShot(int ms, QObject *context, std::function<void()> fn) override
    {
        // The lead is capped at a twentieth of the delay. For 400 ms the cap is 20, so a lead of
        // 20 fires at 380 and a lead of 1 at 399. The division is in whole numbers, so a delay
        // under 20 ms isn't shortened.
        return m_clock.singleShot(ms - std::min(m_earlyMs, ms / 20), context, std::move(fn));
    }
    // Repeating timers keep their interval.
    [[nodiscard]] TimerHandle repeating(int ms, QObject *context, std::function<void()> fn) override
    {
        return m_clock.repeating(ms, context, std::move(fn));
    }

private:
    ManualClock &m_clock;
    int m_earlyMs;
};

struct EarlyCase {
    const char *name;
    // The most a one-shot timer may come early, in milliseconds, before the 5 % cap.
    int earlyMs;
};

void PrintTo(const EarlyCase &c, std::ostream *os)
{
    *os << c.name;
}

class EarlyHoldTimer : public ::testing::TestWithParam<EarlyCase> {};

// Uses a bare GoButton without page or session. With the timer arriving at 380 ms, a button that
// went by the timer alone would fire too soon, so it has to check the clock and wait out the
// remainder.
TEST_P(EarlyHoldTimer, firesAt400MsOnTheClockAndNotBefore)
{
    // Declared before the wrapper and the button, so it is destroyed after them.
    ManualClock manual;
    EarlyTimers clock(manual, GetParam().earlyMs);
    int fired = 0;
    GoButton go(clock, [&fired] { ++fired; });
    go.resize(360, GoButton::faceHeight);
    go.show();
    QTest::mousePress(&go, Qt::LeftButton, {}, go.rect().center());
    // By now the shortened timer has already run in both early cases, and the hold must still be
    // going.
    manual.advance(399);
    EXPECT_EQ(fired, 0);
    EXPECT_TRUE(go.isHolding());
    manual.advance(1);
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(go.isHolding());
    QTest::mouseRelease(&go, Qt::LeftButton, {}, go.rect().center());
}

// 20 is the full 5 % of the 400 ms hold; a larger lead would be capped to the same value.
INSTANTIATE_TEST_SUITE_P(GoButton, EarlyHoldTimer,
                         testing::Values(EarlyCase{"onTime", 0}, EarlyCase{"oneMsEarly", 1},
                                         EarlyCase{"fivePercentEarly", 20}),
                         [](const testing::TestParamInfo<EarlyCase> &info) { return std::string(info.param.name); });

// The first GO is refused, the second accepted. The refusal must leave the set where it was and
// its words must go when the next GO fires.
TEST_F(ShowModeScreenTest, aStartTheDeskRefusedShowsItsWordsBesideGoUntilTheNextGo)
{
    desk.script().fireAnswer = FakeDesk::FireAnswer::refused;
    open();
    goLive();
    (void)wire();
    const QPoint middle = goButton()->rect().center();
    QTest::mousePress(goButton(), Qt::LeftButton, {}, middle);
    clock.advance(GoButton::holdMs);
    QTest::mouseRelease(goButton(), Qt::LeftButton, {}, middle);
    auto *refusal = find<QLabel>("go-refusal");
    ASSERT_TRUE(refusal);
    // The desk's answer arrives through the event loop and not during the hold, so the test pumps
    // until the label appears.
    ASSERT_TRUE(pumpUntil([&] { return refusal->isVisible(); }));
    EXPECT_EQ(refusal->text(), QStringLiteral("Not started: SONGA has no song macro"));
    EXPECT_EQ(refusal->palette().color(QPalette::WindowText), QColor(Palette::red));
    EXPECT_EQ(refusal->textFormat(), Qt::PlainText);
    // A refused start doesn't end the live state. The checks after it show that the song wasn't
    // taken as played: NOW is empty, NEXT is still the same song and its entry has no time.
    EXPECT_TRUE(link->live());
    EXPECT_EQ(text("now-name"), QStringLiteral("Nothing yet"));
    EXPECT_EQ(text("next-name"), a->name);
    EXPECT_EQ(show->setlist[0]->playedAt, std::nullopt);

    desk.script().fireAnswer = FakeDesk::FireAnswer::fired;
    // After a GO the button is locked for this long; the second press counts only once the lock
    // has run out.
    clock.advance(ShowModeScreen::unlockMs);
    QTest::mousePress(goButton(), Qt::LeftButton, {}, middle);
    clock.advance(GoButton::holdMs);
    QTest::mouseRelease(goButton(), Qt::LeftButton, {}, middle);
    EXPECT_FALSE(refusal->isVisible());
    EXPECT_EQ(runner->current(), show->setlist[0]);
    // The same song is sent twice, since the refusal didn't move the runner past it.
    EXPECT_EQ(wireCalls(), (QStringList{QStringLiteral("start,SONGA"), QStringLiteral("start,SONGA")}));
}

// No goLive() here, so the page is blocked from the moment it opens.
TEST_F(ShowModeScreenTest, aBlockedButtonShowsWhyAndIgnoresPresses)
{
    open();
    ASSERT_TRUE(goButton()->blocker());
    EXPECT_EQ(goButton()->caption(), *runner->goBlocker());
    QTest::mousePress(goButton(), Qt::LeftButton, {}, goButton()->rect().center());
    EXPECT_FALSE(goButton()->isHolding());
}

// 719 and 720 are the two sides of the limit. On two rows the clock starts below the middle of the
// show's name; on one row it starts above the name's bottom edge.
TEST_F(ShowModeScreenTest, theTopBarTakesTwoRowsBelow720Px)
{
    open(QSize(719, 780));
    auto *name = find<QLabel>("show-mode-name");
    auto *inSong = find<QLabel>("clock-in-song");
    ASSERT_TRUE(name && inSong);
    const int nameY = name->mapTo(screen.get(), QPoint()).y();
    EXPECT_GT(inSong->mapTo(screen.get(), QPoint()).y(), nameY + name->height() / 2);

    screen->resize(720, 780);
    // The new layout takes effect only once events have run, so positions are read after this.
    pumpOnce();
    EXPECT_LT(inSong->mapTo(screen.get(), QPoint()).y(), name->mapTo(screen.get(), QPoint()).y() + name->height());
}

// The entry gets its time before open(), so the page opens with that song as the current one, 2 h
// 3 min 4 s in.
TEST_F(ShowModeScreenTest, inSongCountsInHoursAndNeverBelowZeroAfterTheClockIsSetBack)
{
    show->setlist[0]->playedAt = clock.now().addSecs(-(2 * 3600 + 3 * 60 + 4));
    open();
    EXPECT_EQ(text("clock-in-song"), QStringLiteral("2:03:04"));
    // Only the wall clock is set back, by three hours. The start now lies 56 min 56 s in the
    // future, and the song clock stops at zero instead of showing a negative time.
    clock.stepWall(-3 * 3600 * 1000);
    screen->refresh();
    EXPECT_EQ(text("clock-in-song"), QStringLiteral("0:00"));
    // The time of day does follow the step back.
    EXPECT_EQ(text("clock-time"), clock.now().toString(QStringLiteral("HH:mm")));
}

// Three spaces are text enough for the clear button but not for a search, so the setlist stays in
// view and no results show.
TEST_F(ShowModeScreenTest, aBlankSearchShowsTheClearButtonAndStillTheSetlist)
{
    open();
    auto *search = find<QLineEdit>("show-mode-search");
    // Taken before typing, so that the field can be compared once the button is there.
    const QRect field(search->mapTo(screen.get(), QPoint()), search->size());
    QTest::keyClicks(search, QStringLiteral("   "));
    auto *clear = find<QToolButton>("show-mode-clear-search");
    EXPECT_TRUE(clear->isVisible());
    // The × comes inside the field, which keeps its width.
    EXPECT_EQ(QRect(search->mapTo(screen.get(), QPoint()), search->size()), field);
    EXPECT_TRUE(field.contains(QRect(clear->mapTo(screen.get(), QPoint()), clear->size())));
    EXPECT_TRUE(find<ShowModeListView>("show-mode-setlist")->isVisible());
    EXPECT_FALSE(find<ShowModeListView>("show-mode-results")->isVisible());
}

// The entry played a minute ago is current when the page opens. Cueing it makes current and next
// the same entry, which lets a song be played again.
TEST_F(ShowModeScreenTest, tappingTheCurrentRowCuesItAsNext)
{
    show->setlist[0]->playedAt = clock.now().addSecs(-60);
    open();
    ASSERT_EQ(runner->current(), show->setlist[0]);
    tapRow("show-mode-setlist", 0);
    EXPECT_EQ(runner->next(), show->setlist[0]);
}

// GO passes over both, so neither is cued: the row of a cut entry, and of one whose song was deleted.
TEST_F(ShowModeScreenTest, aRowGoPassesOverDoesNothingWhenTapped)
{
    // Done before the page opens. No value back means the deletion went through; the entry stays
    // in the setlist with a null song, so row 3 still exists to be tapped.
    ASSERT_EQ(edits->deleteSongs({show->setlist[3]->song}, true), std::nullopt);
    ASSERT_EQ(show->setlist[3]->song, nullptr);
    open();
    const SetlistEntryPtr before = runner->next();
    // Row 2 is the entry SetUp marked as cut, row 3 the one that just lost its song.
    for (int row : {2, 3}) {
        tapRow("show-mode-setlist", row);
        EXPECT_EQ(runner->next(), before) << "row " << row;
    }
}

// Solo exists only in the app, so picking it has to block GO although the link is live.
TEST_F(ShowModeScreenTest, aPickedSongWithNothingToFireBlocksGoByName)
{
    open();
    goLive();
    auto *search = find<QLineEdit>("show-mode-search");
    QTest::keyClicks(search, QStringLiteral("sol"));
    auto *results = find<ShowModeListView>("show-mode-results");
    ASSERT_TRUE(results->isVisible());
    // Exactly one match makes row 0 below certain to be Solo.
    ASSERT_EQ(results->model()->rowCount(), 1);
    tapRow("show-mode-results", 0);
    EXPECT_EQ(runner->picked(), solo);
    // Picking a result also empties the search field.
    EXPECT_TRUE(search->text().isEmpty());
    EXPECT_EQ(goButton()->blocker(), QStringLiteral("Solo has nothing to fire"));
    EXPECT_EQ(text("next-name"), QStringLiteral("Solo"));
    EXPECT_EQ(text("next-notes"), QStringLiteral("Count in by hand"));
    EXPECT_EQ(starts(), 0);
}

// A picked song with a 90-letter name: its reason would run to three lines on GO's face. The name gives way, never
// the reason's point, at the width of the smallest window's stage and at a wider one.
TEST_F(ShowModeScreenTest, goShowsALongReasonOnTwoLinesWithItsPointAndAllOfItInTheTooltip)
{
    solo->name =
        QStringLiteral("The Night We Drove to the Coast and Back Again With the Windows Down and the Radio On Up!!");
    ASSERT_EQ(solo->name.size(), 90);
    for (const QSize size : {smallestWindow - QSize(231, 53), QSize(1200 - 231, 780 - 53)}) {
        SCOPED_TRACE(size.width());
        open(size);
        goLive();
        QTest::keyClicks(find<QLineEdit>("show-mode-search"), QStringLiteral("coast"));
        tapRow("show-mode-results", 0);
        const QString reason = solo->name + QStringLiteral(" has nothing to fire");
        // The blocker keeps the full reason; only the caption drawn on the button is shortened.
        ASSERT_EQ(goButton()->blocker(), reason);
        const QStringList lines = goButton()->captionLines();
        ASSERT_EQ(lines.size(), GoButton::maxCaptionLines);
        // Lines break between words, so joining them with a space gives back the running text for
        // the checks on its start and end.
        const QString shown = lines.join(QLatin1Char(' '));
        EXPECT_TRUE(shown.endsWith(QStringLiteral("… has nothing to fire"))) << shown.toStdString();
        EXPECT_TRUE(shown.startsWith(QStringLiteral("The Night We Drove"))) << shown.toStdString();
        const QFontMetrics metrics(uiFont(18, QFont::DemiBold));
        for (const QString &line : lines)
            EXPECT_LE(metrics.horizontalAdvance(line), goButton()->width() - 34) << line.toStdString();
        EXPECT_EQ(goButton()->toolTip(), reason);

        // A short reason shows whole, and an enabled GO says what a hold does without a tooltip.
        QTest::mouseClick(find<QWidget>("back-to-setlist"), Qt::LeftButton);
        pumpOnce();
        EXPECT_EQ(goButton()->captionLines(), QStringList{QStringLiteral("Hold to fire")});
        EXPECT_TRUE(goButton()->toolTip().isEmpty());
        // Page first, then session, as in TearDown, so that the next pass can open both again at
        // the other size.
        screen.reset();
        showMode->close();
    }
}

// The desk's refusal of a song with a long name, on the page at its smallest: two lines under GO, the name
// shortened before the desk's reason, all of it in the tooltip; GO and the stage stay where they were.
// NEXT's long name with NOW's notes: whole on the page of the default window, without a tooltip; on the page of the
// smallest window, where two lines at the least size are all the stage has, cut and whole in its tooltip. Its row in
// the setlist, cut there, says it whole in its tooltip too.
TEST_F(ShowModeScreenTest, nextsLongNameShowsWholeWhereTheStageCanAndInItsTooltipWhereItCant)
{
    // The notes take up room under NOW, which makes the space left for NEXT tight at the small
    // size.
    a->notes = QStringLiteral("Capo 2. Count in four, lights down on the last chorus and up on the drum fill");
    b->name = QStringLiteral("The Long Road / Back To The Harbour Where We Started");
    open(QSize(1200 - 231, 780 - 53));
    goLive();
    // Firing the first song brings its notes under NOW and makes the long-named one NEXT.
    QTest::mousePress(goButton(), Qt::LeftButton, {}, goButton()->rect().center());
    clock.advance(GoButton::holdMs);
    QTest::mouseRelease(goButton(), Qt::LeftButton, {}, goButton()->rect().center());
    pumpOnce();
    // Lets the lock after the GO run out before the page is measured.
    clock.advance(ShowModeScreen::unlockMs);
    ASSERT_EQ(runner->next()->song, b);
    for (const auto &[size, whole] :
         {std::pair{QSize(1200 - 231, 780 - 53), true}, std::pair{smallestWindow - QSize(231, 53), false}}) {
        SCOPED_TRACE(size.height());
        screen->resize(size);
        pumpOnce();
        pumpOnce();
        auto *next = find<ClampedText>("next-name");
        ASSERT_TRUE(next);
        EXPECT_EQ(next->isCut(), !whole);
        // The tooltip is there only when the name is cut; a name shown whole gets none.
        EXPECT_EQ(next->toolTip(), whole ? QString() : b->name);

        auto *setlist = find<ShowModeListView>("show-mode-setlist");
        ASSERT_TRUE(setlist);
        const QRect row = setlist->visualRect(setlist->model()->index(1, 0));
        // The name starts 60 px into the row, the same offset that is taken off the row's width
        // further down.
        const QPoint onName(row.left() + 60, row.center().y());
        // A tooltip request made by hand and sent to the viewport, where an item view answers it,
        // so no real hovering or waiting is needed.
        QHelpEvent help(QEvent::ToolTip, onName, setlist->viewport()->mapToGlobal(onName));
        QApplication::sendEvent(setlist->viewport(), &help);
        // Whether the row cuts the name is worked out from the font and the row's width, so the
        // expectation holds at both page sizes.
        const bool rowCut = QFontMetrics(uiFont(17, QFont::Bold)).horizontalAdvance(b->name) > row.width() - 60;
        EXPECT_EQ(QToolTip::text(), rowCut ? b->name : QString());
        // Cleared so that the second pass can't read the text left over from the first.
        QToolTip::hideText();
    }
}

// The desk's real words fit on two lines. A much longer song name is then put straight into the
// label to see which part gives way.
TEST_F(ShowModeScreenTest, theDesksRefusalTakesTwoLinesAndKeepsItsReason)
{
    desk.script().fireAnswer = FakeDesk::FireAnswer::refused;
    open(ShowModeScreen::minimumPageSize);
    goLive();
    // Taken before the refusal appears, to show that the new line takes no room from GO.
    const QRect goBefore(goButton()->mapTo(screen.get(), QPoint()), goButton()->size());
    QTest::mousePress(goButton(), Qt::LeftButton, {}, goButton()->rect().center());
    clock.advance(GoButton::holdMs);
    QTest::mouseRelease(goButton(), Qt::LeftButton, {}, goButton()->rect().center());
    auto *refusal = find<ClampedText>("go-refusal");
    ASSERT_TRUE(refusal);
    ASSERT_TRUE(pumpUntil([&] { return refusal->isVisible(); }));
    pumpOnce();
    const QString words = QStringLiteral("Not started: SONGA has no song macro");
    ASSERT_EQ(refusal->text(), words);
    EXPECT_EQ(refusal->shownLines().join(QLatin1Char(' ')), words);
    EXPECT_LE(refusal->shownLines().size(), 2);
    EXPECT_GE(refusal->height(), refusal->heightForWidth(refusal->width()));
    // This label carries its full words in the tooltip even when they are shown whole, unlike
    // NEXT's name.
    EXPECT_EQ(refusal->toolTip(), words);
    EXPECT_EQ(QRect(goButton()->mapTo(screen.get(), QPoint()), goButton()->size()), goBefore);

    // A longer name in the desk's words gives way before them.
    a->name = QStringLiteral("A Song Whose Name Goes On and On Past Anything the Line Under GO Could Hold Whole");
    // Names the part of the text that may be shortened. The ellipsis then falls inside the song's
    // name, while the words before it and the reason after it stay.
    refusal->setShortening(a->name);
    refusal->setText(QStringLiteral("Not started: ") + a->name + QStringLiteral(" has no song macro"));
    const QString shown = refusal->shownLines().join(QLatin1Char(' '));
    EXPECT_EQ(refusal->shownLines().size(), 2);
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Not started: A Song"))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("… has no song macro"))) << shown.toStdString();
}

// Scrolled down on the page at its smallest, where even NEXT's two lines need scrolling, then a GO: NOW and NEXT are
// shown from their tops again.
TEST_F(ShowModeScreenTest, eachGoShowsTheStageFromItsTop)
{
    // Both names are long enough to make the stage taller than the smallest page.
    a->name = QStringLiteral("Strobes Off in the Bridge, Then Wait for the Drums");
    b->name = QStringLiteral("Count In by Hand and Haze the Whole Second Verse");
    open(ShowModeScreen::minimumPageSize);
    goLive();
    auto *scroll = find<QScrollArea>("show-mode-blocks");
    QScrollBar *bar = scroll->verticalScrollBar();
    const auto fire = [&] {
        // Without a scroll range the bar would be at zero anyway and the check after the GO would
        // prove nothing.
        ASSERT_GT(bar->maximum(), 0) << "the stage should need scrolling";
        bar->setValue(bar->maximum());
        QTest::mousePress(goButton(), Qt::LeftButton, {}, goButton()->rect().center());
        clock.advance(GoButton::holdMs);
        QTest::mouseRelease(goButton(), Qt::LeftButton, {}, goButton()->rect().center());
        pumpOnce();
        EXPECT_EQ(bar->value(), 0);
        // Ends the lock, so the next call's press is accepted.
        clock.advance(ShowModeScreen::unlockMs);
    };
    fire();
    ASSERT_EQ(runner->current(), show->setlist[0]);
    EXPECT_EQ(text("now-name"), a->name);
    // The second run starts from the bottom again with a song already in NOW, so the return to the
    // top is checked for a later GO as well.
    fire();
    EXPECT_EQ(runner->current(), show->setlist[1]);
}

// What shows under GO, and what GO has to say, never moves GO, NOW or NEXT: a press aimed at GO's lower edge
// lands on GO whatever appeared a moment before.
TEST_F(ShowModeScreenTest, goNowAndNextStayWhereTheyAreWhenALineAppearsUnderGo)
{
    // The refusal is what makes a line appear under GO later in the test.
    desk.script().fireAnswer = FakeDesk::FireAnswer::refused;
    open(smallestWindow - QSize(231, 53));
    auto where = [this] {
        // GO whole; NOW and NEXT where they begin (a name's box may take a pixel more below).
        QList<QRect> rects{QRect(goButton()->mapTo(screen.get(), QPoint()), goButton()->size())};
        // An empty size leaves only the position to compare, so a name's box may change its height
        // without failing.
        for (const char *name : {"now-name", "next-name"})
            rects << QRect(find<QWidget>(name)->mapTo(screen.get(), QPoint()), QSize());
        return rects;
    };
    // Measured before going live, while GO still shows why it is blocked. The positions are
    // compared again once that reason has gone and again once the refusal has come.
    const QList<QRect> before = where();
    goLive();
    EXPECT_EQ(where(), before) << "the reason went";
    QTest::mousePress(goButton(), Qt::LeftButton, {}, goButton()->rect().center());
    clock.advance(GoButton::holdMs);
    QTest::mouseRelease(goButton(), Qt::LeftButton, {}, goButton()->rect().center());
    ASSERT_TRUE(pumpUntil([&] { return find<QLabel>("go-refusal")->isVisible(); }));
    pumpOnce();
    EXPECT_EQ(where(), before) << "the desk's refusal came";
    expectGoodLayout(screen.get());
}

// Done reports to its owner, whose callback in open() counts it and ends Show Mode. The checks
// after the page is gone show what ending undoes: the live state, the desk sync's mode and its
// slot.
TEST_F(ShowModeScreenTest, doneGivesThePageBackAndLeavingTurnsLiveOffAndClearsItsSlots)
{
    open();
    goLive();
    QTest::mouseClick(find<QWidget>("show-mode-done"), Qt::LeftButton);
    EXPECT_EQ(done, 1);
    screen.reset();
    EXPECT_FALSE(link->live());
    EXPECT_FALSE(sync->inShowMode());
    // An empty slot means that later reports from the desk no longer reach the runner of the
    // closed show.
    EXPECT_FALSE(sync->onSongStarted);
    EXPECT_TRUE(logged(LogKind::info).contains(QStringLiteral("Not live: left Show Mode.")));
}

// A QLabel left on its default format would take this name for rich text and show it in bold
// without the tags.
TEST_F(ShowModeScreenTest, deskTextInNamesShowsAsText)
{
    a->name = QStringLiteral("<b>Rock & Roll</b>");
    open();
    tapRow("show-mode-setlist", 0);
    EXPECT_EQ(text("next-name"), QStringLiteral("<b>Rock & Roll</b>"));
    EXPECT_EQ(find<QLabel>("next-name")->textFormat(), Qt::PlainText);
}

// The LIVE switch as the operator finds it in each state of the link, and what a click on it does.
struct LiveSwitchCase {
    const char *name;
    // The state the link is brought to before the switch is checked; safe is how the page opens.
    enum class Link { safe, live, paused } link;
    const char *toolTip;
    // False only for the paused link, where the click must have no effect.
    bool enabled;
    // Whether the link is live once the click has been handled.
    bool liveAfterClick;
};

// Takes the parameter through WithParamInterface because the fixture already derives from
// googletest's Test; TestWithParam would bring in a second one.
class ShowModeLiveSwitch : public ShowModeScreenTest, public ::testing::WithParamInterface<LiveSwitchCase> {};

TEST_P(ShowModeLiveSwitch, saysWhatAClickDoesAndIsOffOnlyWhilePausedAndSafe)
{
    const LiveSwitchCase &c = GetParam();
    open();
    if (c.link == LiveSwitchCase::Link::live)
        goLive();
    else if (c.link == LiveSwitchCase::Link::paused)
        link->pause();
    // Lets the switch catch up with the link, which matters for the paused case, where no helper
    // has pumped yet.
    pumpOnce();
    auto *live = find<LiveSwitch>("live-switch");
    ASSERT_TRUE(live);
    EXPECT_EQ(live->toolTip(), QString::fromUtf8(c.toolTip));
    EXPECT_EQ(live->isEnabled(), c.enabled);
    // A paused link also reads SAFE, so the text alone doesn't tell it apart; the tooltip and the
    // disabled state do.
    EXPECT_EQ(live->text(), c.link == LiveSwitchCase::Link::live ? QStringLiteral("LIVE") : QStringLiteral("SAFE"));
    QTest::mouseClick(live, Qt::LeftButton);
    pumpOnce();
    EXPECT_EQ(link->live(), c.liveAfterClick);
    EXPECT_EQ(live->text(), c.liveAfterClick ? QStringLiteral("LIVE") : QStringLiteral("SAFE"));
}

// The click turns safe into live and live into safe, while the paused row ends as it began.
INSTANTIATE_TEST_SUITE_P(Table, ShowModeLiveSwitch,
                         ::testing::Values(LiveSwitchCase{"safe", LiveSwitchCase::Link::safe,
                                                          "GO doesn't fire. Click to go LIVE.", true, true},
                                           LiveSwitchCase{"live", LiveSwitchCase::Link::live,
                                                          "GO fires the desk. Click for SAFE.", true, false},
                                           LiveSwitchCase{"paused", LiveSwitchCase::Link::paused,
                                                          "The desk link is paused (Console screen)", false, false}),
                         [](const auto &info) { return std::string(info.param.name); });

// The pick stands in for the next entry only while it lasts. Dropping it brings back the first
// song and unblocks GO.
TEST_F(ShowModeScreenTest, backToTheSetlistDropsThePickAndGoFiresTheNextEntryAgain)
{
    open();
    goLive();
    auto *back = find<QWidget>("back-to-setlist");
    EXPECT_FALSE(back->isVisible());
    QTest::keyClicks(find<QLineEdit>("show-mode-search"), QStringLiteral("sol"));
    tapRow("show-mode-results", 0);
    ASSERT_EQ(runner->picked(), solo);
    ASSERT_TRUE(back->isVisible());
    QTest::mouseClick(back, Qt::LeftButton);
    pumpOnce();
    EXPECT_FALSE(runner->picked());
    EXPECT_FALSE(back->isVisible());
    EXPECT_EQ(text("next-name"), a->name);
    EXPECT_EQ(goButton()->blocker(), std::nullopt);
    (void)wire();
    QTest::mousePress(goButton(), Qt::LeftButton, {}, goButton()->rect().center());
    clock.advance(400);
    QTest::mouseRelease(goButton(), Qt::LeftButton, {}, goButton()->rect().center());
    // The start sent is for the setlist's song, so nothing of the dropped pick is left in what GO
    // fires.
    EXPECT_EQ(wireCalls(), QStringList{QStringLiteral("start,SONGA")});
}

TEST_F(ShowModeScreenTest, aGoTheLinkRefusesSaysNotSentUnderGoUntilAGoFires)
{
    // The link is paused at the very moment of the GO, after the button last read it.
    bool pauseAtGo = true;
    // Returns no objection in any case, but pauses the link as a side effect the first time it is
    // asked while armed and live. GO is therefore allowed, and the link then refuses to send it.
    openWith([&]() -> std::optional<QString> {
        if (pauseAtGo && link->live() && !link->paused()) {
            // Disarms itself, so the hold at the end of the test goes through.
            pauseAtGo = false;
            link->pause();
        }
        return std::nullopt;
    });
    auto hold = [&] {
        QTest::mousePress(goButton(), Qt::LeftButton, {}, goButton()->rect().center());
        clock.advance(400);
        QTest::mouseRelease(goButton(), Qt::LeftButton, {}, goButton()->rect().center());
        pumpOnce();
    };
    auto *message = find<QLabel>("go-message");
    EXPECT_FALSE(message->isVisible());
    // Kept off while goLive() runs, since a question asked as soon as the link is live would pause
    // it before the press.
    pauseAtGo = false;
    goLive();
    pauseAtGo = true;
    (void)wire();
    hold();
    EXPECT_FALSE(runner->current());
    // Neither the runner nor the desk saw a start: a GO that wasn't sent doesn't move the show on.
    EXPECT_EQ(starts(), 0);
    EXPECT_TRUE(message->isVisible());
    EXPECT_EQ(message->text(), QStringLiteral("Not sent to the desk."));
    EXPECT_EQ(message->palette().color(QPalette::WindowText), QColor(Palette::red));

    link->resume();
    // After resuming, the desk's list is pending again; the test waits for it before going live.
    ASSERT_TRUE(pumpUntil([&] { return !sync->listPending(); }));
    goLive();
    screen->refresh();
    EXPECT_TRUE(message->isVisible()) << "it stays until a GO fires";
    hold();
    EXPECT_EQ(runner->current(), show->setlist[0]);
    EXPECT_FALSE(message->isVisible());
}

// --- Pictures ----------------------------------------------------------------------------------------------------

class ScreensShowMode : public ShowModeScreenTest {
protected:
    // A 20-entry set: the first four played, one cut, the encore from the seventeenth.
    void bigShow()
    {
        // Eighteen names; the two desk songs inserted below bring the set to twenty.
        const QStringList names = {
            QStringLiteral("Northbound"),      QStringLiteral("Harbour Lights"),    QStringLiteral("Glass Cathedral"),
            QStringLiteral("Midnight Ferry"),  QStringLiteral("Paper Moons"),       QStringLiteral("Cinder Road"),
            QStringLiteral("Tidal"),           QStringLiteral("Blue Hour"),         QStringLiteral("Static Hearts"),
            QStringLiteral("Low Orbit"),       QStringLiteral("Kestrel"),           QStringLiteral("Salt & Iron"),
            QStringLiteral("Wildfire Season"), QStringLiteral("The Long Way Home"), QStringLiteral("Signal Fires"),
            QStringLiteral("Copper Sky"),      QStringLiteral("Run the River"),     QStringLiteral("Last Train Out")};
        std::vector<SetlistEntryPtr> entries;
        for (const QString &name : names) {
            // These songs are only in the app. The two that can be fired are a and b.
            SongPtr s = appSong(name);
            s->musicalKey = QStringLiteral("A minor");
            s->durationSeconds = 245;
            entries.push_back(entry(s));
        }
        // The next two are on the desk.
        a->name = QStringLiteral("Cold Water");
        a->bpm = 128;
        a->musicalKey = QStringLiteral("E minor");
        a->durationSeconds = 262;
        a->notes = QStringLiteral("Strobes off in the bridge; wait for the drum fill before the last chorus.");
        b->name = QStringLiteral("Lantern");
        b->bpm = 96;
        // Both go in at index 4, and the later insert pushes the earlier one back, so a ends up at
        // 4 and b at 5, right after the four played songs.
        entries.insert(entries.begin() + 4, entry(b));
        entries.insert(entries.begin() + 4, entry(a));
        // These indexes count the finished list and are only right after both inserts: 7 is Cinder
        // Road and 16, the seventeenth entry, is Signal Fires.
        entries[7]->isCut = true;
        entries[16]->startsEncore = true;
        // The songs started 16, 12, 8 and 4 minutes ago, which leaves the fourth as the current
        // one, close to the end of its 4:05.
        for (int i = 0; i < 4; ++i)
            entries[std::size_t(i)]->playedAt = clock.now().addSecs(-60 * (16 - 4 * i));
        // Replaces the show from SetUp, so this must run before open().
        show = store->newShow(QStringLiteral("Harbour Festival — Main Stage"), entries);
        // Eight minutes are left, under the ten at which the curfew clock starts to warn.
        show->curfew = clock.now().addSecs(8 * 60);
    }
};

TEST_F(ScreensShowMode, safe)
{
    bigShow();
    open();
    checkScreen(screen.get(), QStringLiteral("show-mode-safe"));
}

// 200 of the 400 ms, so the picture shows the fill halfway. The release comes only after the
// picture, and the clock hasn't moved on, so nothing fires.
TEST_F(ScreensShowMode, liveHeldHalfway)
{
    bigShow();
    open();
    goLive();
    QTest::mousePress(goButton(), Qt::LeftButton, {}, goButton()->rect().center());
    clock.advance(200);
    checkScreen(screen.get(), QStringLiteral("show-mode-live-holding"));
    QTest::mouseRelease(goButton(), Qt::LeftButton, {}, goButton()->rect().center());
}

// NOW with a name that takes three lines, NEXT with one unbroken word of 60 letters, on an 800 px page.
TEST_F(ScreensShowMode, longNames)
{
    bigShow();
    // The last of the four played entries, hence the one in NOW.
    const SetlistEntryPtr now = show->setlist[3];
    now->song->name = QStringLiteral("The Night We Drove to the Coast and Back Again");
    a->name = QStringLiteral("PneumonoultramicroscopicsilicovolcanoconiosisHippopotamusOwl");
    ASSERT_EQ(a->name.size(), 60);
    const QSize size(800, 780);
    open(size);
    ASSERT_EQ(runner->current(), now);
    ASSERT_EQ(runner->next()->song, a);

    auto *nowName = find<ClampedText>("now-name");
    auto *nextName = find<ClampedText>("next-name");
    ASSERT_TRUE(nowName && nextName);
    // A separate label that is never laid out in the page. With the same font and width it tells
    // how many lines the name would need if nothing were cut: three, while NOW gives it two.
    ClampedText whole;
    whole.setFont(nowName->font());
    whole.setText(nowName->text());
    ASSERT_EQ(whole.linesAt(nowName->contentsRect().width()).size(), 3) << "the name should need three lines";
    const QStringList nowLines = nowName->shownLines();
    ASSERT_EQ(nowLines.size(), 2);
    EXPECT_TRUE(nowLines[1].endsWith(QStringLiteral("…")));
    EXPECT_GE(nowName->height(), nowName->heightForWidth(nowName->width()));

    // NEXT's word, too long for two lines at the least size, takes a third where the page has it.
    const QStringList nextLines = nextName->shownLines();
    ASSERT_FALSE(nextLines.isEmpty());
    EXPECT_FALSE(nextName->isCut());
    // Joined without a space, because a single word is broken in its middle and must come back
    // unchanged.
    EXPECT_EQ(nextLines.join(QString()), a->name);
    const QFontMetrics metrics(nextName->font());
    for (const QString &line : nextLines)
        EXPECT_LE(metrics.horizontalAdvance(line), nextName->contentsRect().width()) << line.toStdString();

    // The column keeps its width, so NOW, NEXT, the facts and the notes end inside it.
    auto *scroll = find<QScrollArea>("show-mode-blocks");
    const QWidget *viewport = scroll->viewport();
    for (const char *name : {"show-mode-song-blocks", "now-name", "next-name", "next-facts", "next-notes"}) {
        const QWidget *w = find<QWidget>(name);
        ASSERT_TRUE(w) << name;
        const QRect inViewport(w->mapTo(viewport, QPoint()), w->size());
        // Both right edges are the last pixel inside their rectangle, so equal values still mean
        // that the widget fits.
        EXPECT_LE(inViewport.right(), viewport->rect().right()) << name;
    }
    // The stage's scroll area ends before the side column begins, so the long word can't push the
    // two into each other.
    EXPECT_LE(scroll->mapTo(screen.get(), QPoint(scroll->width(), 0)).x(),
              find<QWidget>("show-mode-side")->mapTo(screen.get(), QPoint()).x());
    checkScreen(screen.get(), QStringLiteral("show-mode-long-names"), size);
}

TEST_F(ScreensShowMode, refused)
{
    bigShow();
    desk.script().fireAnswer = FakeDesk::FireAnswer::refused;
    open();
    goLive();
    QTest::mousePress(goButton(), Qt::LeftButton, {}, goButton()->rect().center());
    clock.advance(GoButton::holdMs);
    QTest::mouseRelease(goButton(), Qt::LeftButton, {}, goButton()->rect().center());
    // Waits for the runner to know the refusal; the pump after it gives the page the chance to
    // show it.
    ASSERT_TRUE(pumpUntil([&] { return runner->refusal().has_value(); }));
    pumpOnce();
    checkScreen(screen.get(), QStringLiteral("show-mode-refused"));
}

// 700 px is below the 720 px limit, so this picture has the top bar on two rows.
TEST_F(ScreensShowMode, narrow)
{
    bigShow();
    open(QSize(700, 780));
    goLive();
    checkScreen(screen.get(), QStringLiteral("show-mode-narrow"), QSize(700, 780));
}

} // namespace
