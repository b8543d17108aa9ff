/*
 * Drives a ShowScreen with key presses and mouse clicks and checks what it shows, what it stores
 * in the show and which commands reach the desk. Most tests share one fixture: its setup puts two
 * songs on the desk and builds a show with one live and one cut entry, the test then changes show
 * or desk, and open() builds the page from that state. Status changes follow when a desk list
 * arrives, when the fixture's clock is advanced or when pending events are pumped, so the order of
 * these calls matters. Three tables cover reading typed times, marking the show's day in the
 * calendar, and a desk order that arrives late.
 */
#include "setlist/setlist_fixture.h"

#include "setlist/ui/setlist_editor.h"
#include "setlist/ui/show_mode_screen.h"
#include "setlist/ui/show_screen.h"
#include "setlist/ui/time_field.h"
#include "theme/ui/app_dialog.h"
#include "theme/ui/desk_button.h"
#include "theme/ui/desk_menu_button.h"
#include "theme/ui/dialog_service.h"
#include "theme/ui/mac_menu.h"
#include "theme/ui/palette.h"

#include "support/local_zone.h"
#include "support/menus.h"
#include "support/named_rows.h"
#include "support/screens.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <ctime>

namespace {

// One typed text and what parsing must make of it. An ok case whose value is std::nullopt means
// the field was left blank on purpose, which differs from a text that can't be read.
struct TimeCase {
    const char *name;
    QString text;
    bool ok;
    TimeField::Value value;
};

// GoogleTest finds this through the argument's namespace and prints the case name in its messages
// instead of the raw bytes of the struct. It has to stay in the same namespace as TimeCase to be
// found.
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
    // The value beside a refused text isn't compared, so the parser may put anything there when ok
    // is false.
    if (c.ok) {
        EXPECT_EQ(parsed.value, c.value);
    }
}

// Without a separator the last two digits are the minutes: "930" is 9:30 and "123" is 1:23, while
// a lone "9" is 9:00. Blanks around the digits are ignored, and blanks alone are accepted as no
// time. Refused are hours from 24, minutes from 60, a single minute digit after the colon, and
// digits of another script even where they spell a valid time.
INSTANTIATE_TEST_SUITE_P(Table, TimeFieldParse,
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
    // Counts the calls of the field's callback. The count is checked only after two commits that
    // must stay silent, so a report from either of them would show.
    int reports = 0;
    TimeField field(std::pair{7, 0}, [&](TimeField::Value) { ++reports; });
    field.setText(QStringLiteral("24:00"));
    QTest::keyClick(&field, Qt::Key_Return);
    // The qualified call reads the characters standing in the line edit itself. 24:00 can't be
    // read, so Return brings back the held 7:00, written with two digits on each side.
    EXPECT_EQ(field.QLineEdit::text(), QStringLiteral("07:00"));
    // "7" parses to 7:00, which the field already holds. The text is still rewritten in full as
    // 07:00, but the callback must not run for an equal value.
    field.setText(QStringLiteral("7"));
    QTest::keyClick(&field, Qt::Key_Return);
    EXPECT_EQ(field.QLineEdit::text(), QStringLiteral("07:00"));
    EXPECT_EQ(reports, 0);
    // The first real change: "123" becomes 1:23, is shown as 01:23 and is reported once.
    field.setText(QStringLiteral("123"));
    QTest::keyClick(&field, Qt::Key_Return);
    EXPECT_EQ(field.QLineEdit::text(), QStringLiteral("01:23"));
    EXPECT_EQ(reports, 1);
}

// Fixture for the page tests. SONGA is live and lasts 200 seconds, SONGB is cut and lasts 100, and
// the show starts on 1 May 2026 at 19:00. Expected texts and desk orders further down follow from
// these values, so changing one here changes them too.
class ShowScreenTest : public SetlistTest {
protected:
    void SetUp() override
    {
        // The base setup comes first, since the lines after it already work with the desk and the
        // songs.
        SetlistTest::SetUp();
        useAppTheme();
        onDesk(QStringLiteral("SONGA"), 101);
        onDesk(QStringLiteral("SONGB"), 102);
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs with a, b
        // and show still null.
        ASSERT_TRUE(deskListArrives());
        a = song(QStringLiteral("SONGA"));
        b = song(QStringLiteral("SONGB"));
        a->durationSeconds = 200;
        b->durationSeconds = 100;
        // The second argument marks SONGB as cut. Only SONGA therefore counts towards the order
        // the desk should hold.
        show = showOf({entry(a), entry(b, true)});
        show->date = QDateTime(QDate(2026, 5, 1), QTime(19, 0));
    }

    // The page works on the store, the syncs and the show mode object handed to it in open(), so
    // it goes before the fixture is taken down. Resetting is harmless when a test has already
    // dropped the page.
    void TearDown() override { page.reset(); }

    void open()
    {
        // The page starts from the show and the desk as they are now, so tests prepare both before
        // calling open(). The new page would be built before an old one is destroyed; tests that
        // open twice reset the page first.
        page = std::make_unique<ShowScreen>(show, *store, *sync, *showSync, *showMode);
        showScreen(page.get());
        pumpOnce();
    }

    template <typename T>
    T *find(const char *name) const
    {
        // Searches all descendants by object name, hidden ones included. The answer is null when
        // the name is missing or the widget has another type, and text() and shown() use it
        // unchecked, so they need a name that exists.
        return page->findChild<T *>(QString::fromLatin1(name));
    }

    [[nodiscard]] QString text(const char *name) const { return find<QLabel>(name)->text(); }
    // isVisible() is also false when a parent is hidden, so a hidden group makes each widget in it
    // count as not shown.
    [[nodiscard]] bool shown(const char *name) const { return find<QWidget>(name)->isVisible(); }

    // Keeps just the calls that start with "arrange", so other traffic, such as asking for the
    // list, can't upset a comparison. An entry reads like "arrange,SONGB,SONGA", with the songs in
    // the order sent.
    [[nodiscard]] QStringList arranges() { return wireCalls().filter(QRegularExpression(QStringLiteral("^arrange"))); }

    // Opens the desk order menu and answers its entries as (label, enabled).
    [[nodiscard]] std::vector<std::pair<QString, bool>> deskOrderMenu() const
    {
        find<DeskMenuButton>("desk-order-menu")->openMenu();
        std::vector<std::pair<QString, bool>> out;
        // If no menu came up the answer is empty, which a size check then catches. The menu is
        // left open, so the caller goes on to choose an entry or has to finish it.
        if (MacMenu *menu = MacMenu::openMenu()) {
            for (const MacMenuRow *r : menu->findChildren<MacMenuRow *>())
                out.emplace_back(r->text(), r->canBeChosen());
        }
        return out;
    }

    void pressDialogButton(const char *key)
    {
        AppDialog *dialog = DialogService::of(page.get()).topDialog();
        // These assertions end only this helper. A missing dialog or button is recorded as a
        // failure, but the calling test runs on and needs its own checks after the press.
        ASSERT_TRUE(dialog);
        auto *button = dialog->findChild<QWidget *>(QString::fromLatin1(key));
        ASSERT_TRUE(button) << key;
        QTest::mouseClick(button, Qt::LeftButton);
        pumpOnce();
    }

    SongPtr a, b;
    ShowPtr show;
    std::unique_ptr<ShowScreen> page;
};

TEST_F(ShowScreenTest, theDeskStatusTellsWhetherTheDeskIsInStep)
{
    open();
    // The desk keeps no set for tonight: this show's order differs.
    EXPECT_TRUE(shown("desk-status"));
    EXPECT_FALSE(shown("load-desk-order"));
    EXPECT_EQ(text("desk-status-text"), QStringLiteral("Desk differs"));
    EXPECT_TRUE(shown("desk-order-menu"));
    EXPECT_FALSE(shown("desk-status-icon"));
    // The list that arrived in SetUp counts as the check, and the fixture's clock hasn't moved
    // since.
    EXPECT_EQ(text("desk-order-checked"), QStringLiteral("checked just now"));

    link->pause();
    page->refresh();
    EXPECT_EQ(text("desk-status-text"), QStringLiteral("Desk differs (link paused)"));
    // With the link paused the desk's order can still be loaded or made into a new show, while
    // sending is greyed out because nothing may go to the desk.
    const auto entries = deskOrderMenu();
    ASSERT_EQ(entries.size(), 3U);
    EXPECT_EQ(entries[0], (std::pair{QStringLiteral("Load desk order…"), true}));
    EXPECT_EQ(entries[1], (std::pair{QStringLiteral("New show from desk"), true}));
    EXPECT_EQ(entries[2], (std::pair{QStringLiteral("Send order to desk…"), false}));
    // Finishing with no value closes the menu without choosing an entry.
    MacMenu::openMenu()->finish(std::nullopt);
    link->resume();
    // Waits until no list request is pending any more, so that the list fetched below is one asked
    // for after the desk was rearranged.
    ASSERT_TRUE(pumpUntil([&] { return !sync->listPending(); }));

    // Cut entries are left out of the comparison: the show holds SONGA and the cut SONGB, so a
    // desk with SONGA alone is in step.
    desk.arrange({QStringLiteral("SONGA")});
    ASSERT_TRUE(deskListArrives(false));
    page->refresh();
    EXPECT_EQ(text("desk-status-text"), QStringLiteral("Desk matches"));
    EXPECT_TRUE(shown("desk-status-icon"));
    EXPECT_FALSE(shown("desk-order-menu"));
    EXPECT_TRUE(shown("desk-order-check"));
}

// The date button is as tall as the fields beside it, and the four captions stand on one line.
TEST_F(ShowScreenTest, theDetailsStandOnOneLineWithTheirCaptions)
{
    open();
    const QStringList keys{"show-date", "show-venue", "time-Stage", "time-Curfew"};
    QList<int> tops;
    QList<int> heights;
    QList<int> captionTops;
    for (const QString &key : keys) {
        auto *control = page->findChild<QWidget *>(key);
        ASSERT_NE(control, nullptr) << key.toStdString();
        // Each control sits in a box of its own, so its y() would be relative to that box. Mapping
        // to the page puts all four on one scale.
        tops << control->mapTo(page.get(), QPoint()).y();
        heights << control->height();
        // The caption over it, in the box they share.
        auto *caption = control->parentWidget()->findChild<QLabel *>();
        ASSERT_NE(caption, nullptr) << key.toStdString();
        captionTops << caption->mapTo(page.get(), QPoint()).y();
    }
    // Everything is compared with the first control, so the loop starts at the second one.
    for (int i = 1; i < keys.size(); ++i) {
        SCOPED_TRACE(keys[i].toStdString());
        EXPECT_EQ(tops[i], tops[0]);
        EXPECT_EQ(heights[i], heights[0]);
        EXPECT_EQ(captionTops[i], captionTops[0]);
    }
}

TEST_F(ShowScreenTest, theDeskLinkSwitchPausesAndResumesTheLink)
{
    open();
    auto *toggle = find<DeskButton>("desk-link-switch");
    EXPECT_EQ(toggle->label(), QStringLiteral("Desk link on"));
    ASSERT_FALSE(toggle->icon().isNull());
    // The cache key identifies an icon's content. A different key after the click shows that the
    // icon was swapped, without comparing pixels.
    const qint64 onIcon = toggle->icon().cacheKey();
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_TRUE(link->paused());
    EXPECT_EQ(toggle->label(), QStringLiteral("Desk link paused"));
    EXPECT_FALSE(toggle->icon().isNull());
    EXPECT_NE(toggle->icon().cacheKey(), onIcon);
    pumpOnce();
    // A width of at least the size hint means the longer paused label isn't cut off. The pump
    // before it lets the layout take in the new label.
    EXPECT_GE(toggle->width(), toggle->sizeHint().width());
    EXPECT_EQ(toggle->toolTip(),
              QStringLiteral("Nothing goes to the desk, and setlist changes wait. Click to resume."));
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_FALSE(link->paused());
    EXPECT_EQ(toggle->label(), QStringLiteral("Desk link on"));
}

// "Desk link on" and "Desk link paused" take the same room: the switch stays under the pointer and the name field
// beside it keeps its width.
TEST_F(ShowScreenTest, theDeskLinkSwitchKeepsItsPlaceInBothStates)
{
    open();
    auto *toggle = find<DeskButton>("desk-link-switch");
    auto *name = find<QLineEdit>("show-name");
    const auto boxes = [&] {
        // A changed label only posts a layout request. Without delivering it here the old geometry
        // would be read again, and the comparison would hold even if the switch did move.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
        return std::pair{toggle->geometry(), name->geometry()};
    };
    const auto on = boxes();
    QTest::mouseClick(toggle, Qt::LeftButton);
    ASSERT_EQ(toggle->label(), QStringLiteral("Desk link paused"));
    EXPECT_EQ(boxes(), on);
    // Equal boxes alone could also mean that the paused label is squeezed into too little room, so
    // the fit is checked as well.
    EXPECT_GE(toggle->width(), toggle->sizeHint().width());
    QTest::mouseClick(toggle, Qt::LeftButton);
    ASSERT_EQ(toggle->label(), QStringLiteral("Desk link on"));
    EXPECT_EQ(boxes(), on);
}

// Out of focus, the name field shows the start of a long name, not the end where typing stopped: after an edit,
// and on the page shown again.
TEST_F(ShowScreenTest, theNameFieldShowsTheStartOfALongNameOutOfFocus)
{
    show->name = QStringLiteral("Open Air – Main Stage Saturday Night Festival Finale with Guests and Encores");
    open();
    // A widget gets keyboard focus only in the active window, and this test depends on focus
    // moving between the name and the venue.
    QApplication::setActiveWindow(page.get());
    // Clicking the venue field takes the focus away from the name field, which is the moment the
    // name has to go back to its start.
    const auto typeInTheVenue = [this] { QTest::mouseClick(find<QLineEdit>("show-venue"), Qt::LeftButton); };
    const auto startShown = [this] {
        auto *name = find<QLineEdit>("show-name");
        (void)name->grab(); // as painted
        // Asks which character lies 16 pixels in from the left edge. Position 0 or 1 means the
        // text stands at its start; a long name scrolled to its end would give a much higher
        // number.
        return name->cursorPositionAt(QPoint(name->contentsRect().left() + 16, name->height() / 2)) <= 1;
    };
    typeInTheVenue();
    EXPECT_TRUE(startShown());
    auto *name = find<QLineEdit>("show-name");
    QTest::mouseClick(name, Qt::LeftButton);
    QTest::keyClick(name, Qt::Key_End);
    QTest::keyClicks(name, QStringLiteral(" 2026"));
    EXPECT_FALSE(startShown()) << "the end shows while typing there";
    typeInTheVenue();
    EXPECT_TRUE(startShown());
    EXPECT_TRUE(show->name.endsWith(QStringLiteral("Encores 2026")));

    // The second page is built from the stored show, so this covers a name that was set on the
    // field rather than typed into it.
    page.reset();
    open();
    QApplication::setActiveWindow(page.get());
    typeInTheVenue();
    EXPECT_TRUE(startShown());
}

TEST_F(ShowScreenTest, withEverythingCutThereIsNoDeskStatusButShowModeStillOpens)
{
    // SONGB is cut already, so cutting the first entry leaves nothing live. The summary then reads
    // "0 songs · 2 cut" with no length after it, and loading the desk's order takes the place of
    // the status.
    show->setlist[0]->isCut = true;
    open();
    EXPECT_FALSE(shown("desk-status"));
    EXPECT_TRUE(shown("load-desk-order"));
    EXPECT_EQ(text("show-summary"), QStringLiteral("0 songs · 2 cut"));
    // Cut entries still count as a setlist here. Only a show without any entries, as in the next
    // test, loses the action of this button.
    EXPECT_TRUE(find<DeskButton>("open-show-mode")->hasAction());
}

TEST_F(ShowScreenTest, anEmptySetlistCannotOpenShowMode)
{
    show->setlist.clear();
    open();
    EXPECT_FALSE(find<DeskButton>("open-show-mode")->hasAction());
    EXPECT_TRUE(shown("show-empty"));
    EXPECT_FALSE(shown("show-setlist"));
}

TEST_F(ShowScreenTest, sendingTheOrderAsksFirstAndOnlyAYesReachesTheDesk)
{
    open();
    (void)wire();
    (void)deskOrderMenu();
    chooseInOpenMenu(QStringLiteral("Send order to desk…"));
    AppDialog *dialog = DialogService::of(page.get()).topDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->title(), QStringLiteral("Send this order to the desk?"));
    pressDialogButton("dialog-cancel");
    // The cancelled question must leave no arrange behind. The same path is then taken again up to
    // the send button, so the answer is the only difference between the two rounds.
    EXPECT_EQ(arranges(), QStringList());

    (void)deskOrderMenu();
    chooseInOpenMenu(QStringLiteral("Send order to desk…"));
    pressDialogButton("dialog-send-order-to-desk");
    // SONGB is cut and therefore left out of the order that goes to the desk.
    EXPECT_EQ(arranges(), QStringList{QStringLiteral("arrange,SONGA")});
}

TEST_F(ShowScreenTest, theCheckedTextAgesEveryFifteenSeconds)
{
    open();
    EXPECT_EQ(text("desk-order-checked"), QStringLiteral("checked just now"));
    // Nobody calls refresh() here, so the text has to be renewed by the page as the clock moves.
    // At 45 seconds it still reads "just now", and at 45 + 15 = 60 seconds it becomes "1 min ago".
    clock.advance(45'000);
    EXPECT_EQ(text("desk-order-checked"), QStringLiteral("checked just now"));
    clock.advance(15'000);
    EXPECT_EQ(text("desk-order-checked"), QStringLiteral("checked 1 min ago"));
}

TEST_F(ShowScreenTest, aDayPickedInTheCalendarMovesTheShowWithItsTimes)
{
    show->stageTime = QDateTime(QDate(2026, 5, 1), QTime(21, 0));
    // The curfew lies on the day after the show. Moving the show must keep that distance, so 2 May
    // 00:30 has to become 3 May 00:30 and not fall onto the show's new day.
    show->curfew = QDateTime(QDate(2026, 5, 2), QTime(0, 30));
    open();
    int changes = 0;
    // Counts the store's change notices. Escape must cause none, and a picked day exactly one
    // although three dates move with it.
    QObject::connect(store, &Observable::changed, page.get(), [&] { ++changes; });
    auto *date = find<DeskButton>("show-date");
    EXPECT_EQ(date->label(), QStringLiteral("1 May 2026 ▾"));
    // Opens the calendar with a click and answers the table inside it, which is what takes the
    // keys. Only a visible calendar counts, as one from an earlier opening may still be among the
    // children. If none is visible the answer is null, which the callers assert against.
    auto openCalendar = [&]() -> QTableView * {
        QTest::mouseClick(date, Qt::LeftButton);
        for (auto *calendar : page->window()->findChildren<QCalendarWidget *>(QStringLiteral("show-date-calendar"))) {
            if (calendar->isVisible()) {
                EXPECT_EQ(calendar->selectedDate(), show->date.date());
                return calendar->findChild<QTableView *>();
            }
        }
        return nullptr;
    };

    QTableView *days = openCalendar();
    ASSERT_TRUE(days);
    QTest::keyClick(days, Qt::Key_Escape);
    pumpOnce();
    EXPECT_EQ(show->date.date(), QDate(2026, 5, 1));
    EXPECT_EQ(changes, 0);

    days = openCalendar();
    ASSERT_TRUE(days);
    // Right moves from 1 to 2 May and Return confirms it. The date, the stage time and the curfew
    // each move one day on and keep their time of day.
    QTest::keyClick(days, Qt::Key_Right);
    QTest::keyClick(days, Qt::Key_Return);
    pumpOnce();
    EXPECT_EQ(show->date, QDateTime(QDate(2026, 5, 2), QTime(19, 0)));
    EXPECT_EQ(*show->stageTime, QDateTime(QDate(2026, 5, 2), QTime(21, 0)));
    EXPECT_EQ(*show->curfew, QDateTime(QDate(2026, 5, 3), QTime(0, 30)));
    EXPECT_EQ(changes, 1);
    pumpOnce();
    EXPECT_EQ(date->label(), QStringLiteral("2 May 2026 ▾"));
}

// One combination of locales, time zone and stored date, with the day the calendar must mark for
// it.
struct MarkedDayCase {
    const char *name;
    QLocale builtUnder; // the program's locale when the calendar is made
    QLocale window;     // the locale of the window it opens in, made before the program set its own
    // A POSIX zone text, in which the sign counts westwards: "ETZ-13" is 13 hours ahead of UTC and
    // "WTZ+11" is 11 hours behind.
    const char *zone;
    const char *stored; // the show's date as the file holds it
    QDate day;          // the show's day where the operator is
};

void PrintTo(const MarkedDayCase &c, std::ostream *os)
{
    *os << c.name;
}

// The fixture already derives from testing::Test, so the parameter comes in through
// WithParamInterface. TestWithParam would bring in that base a second time.
class ShowDatePicker : public ShowScreenTest, public ::testing::WithParamInterface<MarkedDayCase> {};

// The calendar marks the day the date button reads, in the column of that day's weekday, whichever locale it was
// built under and whichever it opens in, and in zones where the show's day is not the day in UTC.
TEST_P(ShowDatePicker, marksTheShowsDay)
{
    const MarkedDayCase &c = GetParam();
    // Has to stand before the stored date is converted, because toLocalTime() below uses the zone
    // in force at that moment.
    const LocalZone zone(c.zone);
    // A default-constructed QLocale takes the program's default as it is now. It is kept so that
    // it can be put back after the click.
    const QLocale before;
    show->date = QDateTime::fromString(QString::fromLatin1(c.stored), Qt::ISODate).toLocalTime();
    open();
    page->setLocale(c.window);
    // The default locale is changed only around the click that opens the calendar, so the page
    // itself was built under the usual one and later tests don't inherit the change.
    QLocale::setDefault(c.builtUnder);
    QTest::mouseClick(find<DeskButton>("show-date"), Qt::LeftButton);
    QLocale::setDefault(before);
    pumpOnce();

    EXPECT_EQ(find<DeskButton>("show-date")->label(), QStringLiteral("%1 Dec 2026 ▾").arg(c.day.day()));
    QCalendarWidget *calendar = nullptr;
    // Picks the calendar that is on screen, and the assertion below stops the test if there is
    // none.
    for (auto *shown : page->findChildren<QCalendarWidget *>(QStringLiteral("show-date-calendar"))) {
        if (shown->isVisible())
            calendar = shown;
    }
    ASSERT_TRUE(calendar);
    EXPECT_EQ(calendar->firstDayOfWeek(), c.window.firstDayOfWeek());
    EXPECT_EQ(calendar->selectedDate(), c.day);
    auto *days = calendar->findChild<QTableView *>();
    ASSERT_TRUE(days);
    // Exactly one cell may be marked. Its text gives the day of the month, and its column is
    // checked against the weekday next.
    const QModelIndexList marked = days->selectionModel()->selectedIndexes();
    ASSERT_EQ(marked.size(), 1);
    EXPECT_EQ(marked.front().data().toString(), QString::number(c.day.day()));
    // Row 0 of the calendar's table holds the weekday names. Reading it in the marked cell's
    // column catches a grid whose days are shifted against its header, which the day number alone
    // wouldn't show.
    const QString weekday = days->model()->index(0, marked.front().column()).data().toString();
    EXPECT_EQ(weekday, calendar->locale().dayName(c.day.dayOfWeek(), QLocale::ShortFormat));
    // The current cell is where the arrow keys start from. It is separate from the selection, so
    // it could point to another day while the right one is marked.
    EXPECT_EQ(days->currentIndex(), marked.front()) << "the keys start from another day";
    QTest::keyClick(days, Qt::Key_Escape);
    pumpOnce();
}

// Both locales are English but start the week differently: on Sunday for the United States and on
// Monday for the United Kingdom.
const QLocale sundayFirst(QLocale::English, QLocale::UnitedStates);
const QLocale mondayFirst(QLocale::English, QLocale::UnitedKingdom);

// The first three rows stay on 17 December in UTC and vary only the first day of the week. The
// last two cross midnight: 11:30 UTC plus 13 hours is 00:30 on the 18th, and 10:30 UTC minus 11
// hours is 23:30 on the 16th.
INSTANTIATE_TEST_SUITE_P(Table, ShowDatePicker,
                         ::testing::Values(MarkedDayCase{"weeksFromSundayThenMonday", sundayFirst, mondayFirst, "UTC0",
                                                         "2026-12-17T10:05:40Z", QDate(2026, 12, 17)},
                                           MarkedDayCase{"weeksFromMondayThenSunday", mondayFirst, sundayFirst, "UTC0",
                                                         "2026-12-17T10:05:40Z", QDate(2026, 12, 17)},
                                           MarkedDayCase{"weeksFromSundayThroughout", sundayFirst, sundayFirst, "UTC0",
                                                         "2026-12-17T10:05:40Z", QDate(2026, 12, 17)},
                                           MarkedDayCase{"eastOfUtcJustPastMidnight", sundayFirst, mondayFirst,
                                                         "ETZ-13", "2026-12-17T11:30:00Z", QDate(2026, 12, 18)},
                                           MarkedDayCase{"westOfUtcJustBeforeMidnight", mondayFirst, sundayFirst,
                                                         "WTZ+11", "2026-12-17T10:30:00Z", QDate(2026, 12, 16)}),
                         [](const auto &info) { return std::string(info.param.name); });

// Arrows and weekends in the look's colours: the arrows black on the amber month bar, as its month and year are,
// weekends in the look's red.
TEST_F(ShowScreenTest, theCalendarTakesTheLooksColours)
{
    open();
    QTest::mouseClick(find<DeskButton>("show-date"), Qt::LeftButton);
    pumpOnce();
    auto *calendar = page->findChild<QCalendarWidget *>(QStringLiteral("show-date-calendar"));
    ASSERT_TRUE(calendar);
    for (const Qt::DayOfWeek day : {Qt::Saturday, Qt::Sunday})
        EXPECT_EQ(calendar->weekdayTextFormat(day).foreground().color(), QColor(Palette::red));
    // These are the object names Qt itself gives the calendar's month buttons. The assertion on
    // the button catches a Qt that names them otherwise.
    for (const char *arrow : {"qt_calendar_prevmonth", "qt_calendar_nextmonth"}) {
        SCOPED_TRACE(arrow);
        auto *button = calendar->findChild<QToolButton *>(QString::fromLatin1(arrow));
        ASSERT_TRUE(button);
        const QImage image = button->icon().pixmap(button->iconSize()).toImage();
        int inked = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                // Smoothed edges are partly transparent and don't carry the plain colour, so only
                // fully opaque pixels are compared.
                if (pixel.alpha() < 255)
                    continue;
                ++inked;
                EXPECT_EQ(pixel.rgb(), QColor(Palette::black).rgb()) << x << "," << y;
            }
        }
        // Without this an empty picture would pass, since the loop would have found no pixel to
        // compare.
        EXPECT_GT(inked, 0);
    }
    QTest::keyClick(calendar->findChild<QTableView *>(), Qt::Key_Escape);
    pumpOnce();
}

TEST_F(ShowScreenTest, openingShowModeSendsAFollowStillInItsDelay)
{
    // With both songs live and the desk holding the same order, the desk follows this show once
    // the page is open. The move below depends on that, so it is asserted first.
    show->setlist[1]->isCut = false;
    desk.arrange({QStringLiteral("SONGA"), QStringLiteral("SONGB")});
    ASSERT_TRUE(deskListArrives(false));
    open();
    ASSERT_EQ(showSync->followed(), show);
    (void)wire();
    // The entries are swapped directly in the show, so the test itself has to tell the store and
    // the show sync, in place of a setlist editor.
    std::swap(show->setlist[0], show->setlist[1]);
    store->changed();
    showSync->setlistChanged(show);
    // The timer still runs and the clock isn't advanced after this, so the arrange checked at the
    // end can only have been sent by opening Show Mode.
    ASSERT_TRUE(showSync->followTimerRunning());
    QTest::mouseClick(find<DeskButton>("open-show-mode"), Qt::LeftButton);
    EXPECT_TRUE(page->runner());
    EXPECT_EQ(arranges(), QStringList{QStringLiteral("arrange,SONGB,SONGA")});
}

// A move on the show the desk follows: in the follow delay the bar says the order goes to the desk, never that the
// desk differs, and neither Add songs nor Show Mode moves in any state of the bar.
TEST_F(ShowScreenTest, duringTheFollowDelayTheBarSaysTheOrderGoesAndNothingInItMoves)
{
    show->setlist[1]->isCut = false;
    desk.arrange({QStringLiteral("SONGA"), QStringLiteral("SONGB")});
    ASSERT_TRUE(deskListArrives(false));
    open();
    ASSERT_EQ(showSync->followed(), show);
    auto *add = find<DeskButton>("add-songs");
    auto *showMode = find<DeskButton>("open-show-mode");
    // Taken in page coordinates while the desk matches. Each later state of the bar is measured
    // against these two boxes.
    const QRect addAt(add->mapTo(page.get(), QPoint()), add->size());
    const QRect showModeAt(showMode->mapTo(page.get(), QPoint()), showMode->size());
    auto stayPut = [&](const char *state) {
        SCOPED_TRACE(state);
        EXPECT_TRUE(add->isVisible());
        EXPECT_EQ(QRect(add->mapTo(page.get(), QPoint()), add->size()), addAt);
        EXPECT_EQ(QRect(showMode->mapTo(page.get(), QPoint()), showMode->size()), showModeAt);
    };
    EXPECT_EQ(text("desk-status-text"), QStringLiteral("Desk matches"));
    stayPut("matches");

    // The second song dragged by its handle to the top.
    SetlistEditor *editor = page->setlistEditor();
    QWidget *handle = editor->row(1)->findChild<QWidget *>(QStringLiteral("entry-handle"));
    QWidget *first = editor->row(0)->findChild<QWidget *>(QStringLiteral("entry-body"));
    // Mouse events take points in the receiving widget's own coordinates, so a spot near the top
    // edge of the first row is converted into those of the handle. Dropping there puts the second
    // song above the first.
    const QPoint top = handle->mapFromGlobal(first->mapToGlobal(QPoint(20, 4)));
    (void)wire();
    // A busy desk: its answer to the arrange, and the list that answer asks for, come later.
    desk.script().silent = true;
    QTest::mousePress(handle, Qt::LeftButton, {}, handle->rect().center());
    QTest::mouseMove(handle, top);
    QTest::mouseRelease(handle, Qt::LeftButton, {}, top);
    ASSERT_EQ(show->setlist[0]->song, b);
    // The steps add up to 0, 300 and 599 milliseconds after the drop. In all of them the order is
    // still waiting and no arrange may have gone out.
    for (const int ms : {0, 300, 299}) {
        clock.advance(ms);
        pumpOnce();
        EXPECT_EQ(text("desk-status-text"), QStringLiteral("Sending to the desk…"));
        EXPECT_FALSE(shown("desk-order-menu"));
        EXPECT_FALSE(shown("desk-status-icon"));
        stayPut("sending");
    }
    EXPECT_TRUE(arranges().isEmpty());

    // The last millisecond completes the 600 of the delay, and the order goes out as a single
    // arrange.
    clock.advance(1);
    pumpOnce();
    EXPECT_EQ(arranges(), QStringList{QStringLiteral("arrange,SONGB,SONGA")});
    EXPECT_EQ(text("desk-status-text"), QStringLiteral("Sent, waiting for the desk"));
    stayPut("sent");
    // It carried the arrange out all the same.
    desk.script().silent = false;
    desk.arrange({QStringLiteral("SONGB"), QStringLiteral("SONGA")});

    ASSERT_TRUE(deskListArrives(false));
    pumpOnce();
    EXPECT_EQ(text("desk-status-text"), QStringLiteral("Desk matches"));
    stayPut("matches again");

    desk.arrange({QStringLiteral("SONGA"), QStringLiteral("SONGB")});
    ASSERT_TRUE(deskListArrives(false));
    pumpOnce();
    EXPECT_EQ(text("desk-status-text"), QStringLiteral("Desk differs"));
    EXPECT_TRUE(shown("desk-order-menu"));
    stayPut("differs");

    link->pause();
    pumpOnce();
    EXPECT_EQ(text("desk-status-text"), QStringLiteral("Desk differs (link paused)"));
    stayPut("differs, paused");

    // All cut: nothing goes to the desk, so the bar offers the desk's order instead.
    for (const SetlistEntryPtr &e : show->setlist)
        e->isCut = true;
    store->changed();
    pumpOnce();
    EXPECT_TRUE(shown("load-desk-order"));
    EXPECT_FALSE(shown("desk-status"));
    stayPut("load desk order");
}

TEST_F(ShowScreenTest, theSummaryCountsLiveAndCutEntriesAndTheLength)
{
    open();
    // Only the live song counts towards the length: 200 seconds come to about 3 minutes. With the
    // 100 seconds of the cut song it would be 5.
    EXPECT_EQ(find<QLabel>("show-summary")->text(), QStringLiteral("1 songs · 1 cut · about 3 min"));
}

TEST_F(ShowScreenTest, aCurfewAfterMidnightIsStoredOnTheShowsOwnDay)
{
    open();
    auto *curfew = find<TimeField>("time-Curfew");
    curfew->setText(QStringLiteral("00:30"));
    QTest::keyClick(curfew, Qt::Key_Return);
    ASSERT_TRUE(show->curfew);
    // 00:30 is earlier than the 19:00 start, yet a newly typed time takes the show's own date, 1
    // May, and isn't moved on to the 2nd.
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
    // The link goes live inside Show Mode, so that the check after Done proves that leaving turned
    // it off again.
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
    // An empty setlist shows the plain "Load desk order" button, which asks the desk at once, with
    // no question before it.
    show->setlist.clear();
    open();
    desk.arrange({QStringLiteral("SONGB"), QStringLiteral("SONGA")});
    QTest::mouseClick(find<DeskButton>("load-desk-order"), Qt::LeftButton);
    EXPECT_EQ(find<DeskButton>("load-desk-order")->label(), QStringLiteral("Asking the desk…"));
    // Takes the show out of the library while the request is under way. The fixture's own pointer
    // keeps the object alive, so its setlist can still be checked afterwards.
    auto &shows = store->active()->shows;
    shows.erase(std::remove(shows.begin(), shows.end(), show), shows.end());
    ASSERT_TRUE(pumpUntil([&] { return !sync->listPending(); }));
    // The arrived list isn't acted on by itself: the show sync waits in steps of this length, so
    // the clock has to move one step before the button gives up its "Asking the desk…" label.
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
    // No dialog button is pressed on the way here. With nothing to replace, both songs go straight
    // in, in the desk's order.
    ASSERT_EQ(show->setlist.size(), 2U);
    EXPECT_EQ(show->setlist[0]->song, b);
}

TEST_F(ShowScreenTest, aSentOrderWaitsForTheDesksNextListBeforeTheStatusSaysMore)
{
    open();
    // A busy desk: its answer to the arrange, and the list that answer asks for, come later.
    desk.script().silent = true;
    (void)deskOrderMenu();
    chooseInOpenMenu(QStringLiteral("Send order to desk…"));
    pressDialogButton("dialog-send-order-to-desk");
    ASSERT_EQ(arranges(), QStringList{QStringLiteral("arrange,SONGA")});
    page->refresh();
    // The desk hasn't answered yet, so the bar claims neither a match nor a difference, and it
    // offers no second send in the meantime.
    EXPECT_EQ(text("desk-status-text"), QStringLiteral("Sent, waiting for the desk"));
    EXPECT_FALSE(shown("desk-order-menu"));
    EXPECT_FALSE(shown("desk-status-icon"));
    desk.script().silent = false;

    // The desk put its macros back before its next list: the order differs again.
    desk.arrange({});
    ASSERT_TRUE(deskListArrives(false));
    page->refresh();
    EXPECT_EQ(text("desk-status-text"), QStringLiteral("Desk differs"));
    EXPECT_TRUE(shown("desk-order-menu"));

    // The desk's answer to the arrange is enough: the bar settles without anyone asking for the list.
    (void)deskOrderMenu();
    chooseInOpenMenu(QStringLiteral("Send order to desk…"));
    pressDialogButton("dialog-send-order-to-desk");
    // The loop refreshes the page until the status matches. If that doesn't happen in time, the
    // failure message carries the last text shown.
    EXPECT_TRUE(pumpUntil([&] {
        page->refresh();
        return text("desk-status-text") == QStringLiteral("Desk matches");
    })) << text("desk-status-text").toStdString();
}

TEST_F(ShowScreenTest, cancelOnTheReplaceQuestionAsksTheDeskNothing)
{
    open();
    (void)wire();
    QTest::mouseClick(find<DeskButton>("desk-order-menu"), Qt::LeftButton);
    chooseInOpenMenu(QStringLiteral("Load desk order…"));
    AppDialog *dialog = DialogService::of(page.get()).topDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->title(), QStringLiteral("Replace this setlist with the desk's order?"));
    pressDialogButton("dialog-cancel");
    // The request would follow only a yes. After cancel no list is pending, nothing has gone out
    // since the wire was emptied, and the button doesn't read "Asking the desk…".
    EXPECT_FALSE(sync->listPending());
    EXPECT_EQ(wire(), QStringList());
    EXPECT_EQ(find<DeskMenuButton>("desk-order-menu")->menuLabel(), QStringLiteral("Desk order"));
    EXPECT_EQ(show->setlist.size(), 2U);
}

TEST_F(ShowScreenTest, theDeskProblemStripShowsOnlyWhileTheDeskAnswers)
{
    desk.script().hello.showfileLibraryID = QStringLiteral("SF2");
    ASSERT_TRUE(deskListArrives());
    open();
    // The text below dereferences the problem, so its presence has to be asserted first.
    ASSERT_TRUE(showSync->deskProblem());
    EXPECT_TRUE(shown("show-desk-problem"));
    EXPECT_EQ(text("show-desk-problem"),
              *showSync->deskProblem() + QStringLiteral(" The desk won't follow this setlist."));
    EXPECT_FALSE(shown("desk-status"));
    EXPECT_TRUE(shown("load-desk-order"));

    // A desk that stops answering hides the strip, whatever its problem was.
    desk.script().silent = true;
    ASSERT_TRUE(sync->requestList());
    // With the list request unanswered for 60 seconds on the fixture's clock, the sync no longer
    // counts the desk as answering.
    clock.advance(60'000);
    ASSERT_TRUE(pumpUntil([&] { return !sync->isAnswering(); }));
    page->refresh();
    EXPECT_FALSE(shown("show-desk-problem"));
    EXPECT_FALSE(shown("desk-status"));
    EXPECT_TRUE(shown("load-desk-order"));
}

// "Load desk order" confirmed, then the operator moves on while the desk's list is on its way.
struct LateOrderCase {
    // Names the case in the test's name. The page is dropped in each case; the cases differ in
    // what else happens before the desk's list is in.
    const char *name;
    enum class Meanwhile { leavePage, deleteShow, openOtherLibrary } meanwhile;
    bool deskAnswers;
    // Whether the desk's order must have replaced the setlist by the end. If not, the old entries
    // must still be there untouched.
    bool loaded;
    const char *problem; // the one line about the order the activity log gets, or none
};

class ShowScreenLateOrder : public ShowScreenTest, public ::testing::WithParamInterface<LateOrderCase> {};

TEST_P(ShowScreenLateOrder, isAppliedWhereverTheOperatorIsWhileTheShowIsStillThere)
{
    const LateOrderCase &c = GetParam();
    open();
    desk.arrange({QStringLiteral("SONGB"), QStringLiteral("SONGA")});
    desk.script().silent = !c.deskAnswers;
    // A copy of the pointers, so the comparison at the end asks for the very same entries in the
    // same order and not just for equal songs.
    const std::vector<SetlistEntryPtr> before = show->setlist;
    QTest::mouseClick(find<DeskButton>("desk-order-menu"), Qt::LeftButton);
    chooseInOpenMenu(QStringLiteral("Load desk order…"));
    pressDialogButton("dialog-replace-setlist");
    ASSERT_EQ(find<DeskMenuButton>("desk-order-menu")->menuLabel(), QStringLiteral("Asking the desk…"));
    const QStringList problemsBefore = logged(LogKind::problem);

    // The page is destroyed right after the confirmation. A load that still succeeds therefore
    // can't depend on the page being alive.
    page.reset();
    if (c.meanwhile == LateOrderCase::Meanwhile::deleteShow)
        store->deleteShows({show});
    else if (c.meanwhile == LateOrderCase::Meanwhile::openOtherLibrary)
        (void)store->create(QStringLiteral("Other"));
    if (c.deskAnswers) {
        ASSERT_TRUE(pumpUntil([&] { return !sync->listPending(); }));
    }
    // Step length times number of steps covers the whole wait, so a desk that never answers has
    // also run out of time before the checks.
    clock.advance(ShowSync::listWaitStepMs * ShowSync::listWaitSteps);
    pumpOnce();

    if (c.loaded) {
        ASSERT_EQ(show->setlist.size(), 2U);
        // The setlist had two entries before as well, so its size alone proves nothing. SONGB
        // standing first is what shows that the desk's order was taken over.
        EXPECT_EQ(show->setlist[0]->song, b);
        EXPECT_EQ(show->setlist[1]->song, a);
        EXPECT_FALSE(show->setlist[1]->isCut);
    } else {
        EXPECT_EQ(show->setlist, before);
    }
    // The desk sync says on its own when the desk didn't answer; this is about the order.
    const QStringList problems = logged(LogKind::problem)
                                     .mid(problemsBefore.size())
                                     .filter(QStringLiteral("the desk's order"), Qt::CaseInsensitive);
    // A case without a problem text expects an empty list. Only lines added since the confirmation
    // are looked at, because the earlier ones were cut off by their count.
    EXPECT_EQ(problems, c.problem ? QStringList{QString::fromUtf8(c.problem)} : QStringList());
}

// Leaving the page alone doesn't stop the load. A deleted show or another open library does, and
// each leaves one line in the log, while a desk that never sent its list leaves none about the
// order.
INSTANTIATE_TEST_SUITE_P(
    Table, ShowScreenLateOrder,
    ::testing::Values(
        LateOrderCase{"pageLeft", LateOrderCase::Meanwhile::leavePage, true, true, nullptr},
        LateOrderCase{"showDeleted", LateOrderCase::Meanwhile::deleteShow, true, false,
                      "The desk's order came after “Gig” was deleted, so no setlist was changed."},
        LateOrderCase{"otherLibraryOpened", LateOrderCase::Meanwhile::openOtherLibrary, true, false,
                      "The desk's order came after another library was opened, so the setlist of “Gig” wasn't "
                      "changed."},
        LateOrderCase{"pageLeftAndNoListCame", LateOrderCase::Meanwhile::leavePage, false, false, nullptr}),
    [](const auto &info) { return std::string(info.param.name); });

// Adds nothing to the fixture but a suite name of its own, by which a test filter can run the
// picture tests alone.
class ScreensShowPage : public ShowScreenTest {};

TEST_F(ScreensShowPage, details)
{
    show->venue = QStringLiteral("Harbour Hall");
    show->curfew = QDateTime(QDate(2026, 5, 1), QTime(23, 0));
    open();
    checkScreen(page.get(), QStringLiteral("show-page"));
}

// The name field being typed in: its cursor stands after the last letter typed, also on a high-density screen.
TEST_F(ScreensShowPage, nameBeingTyped)
{
    show->venue = QStringLiteral("Harbour Hall");
    open();
    QApplication::setActiveWindow(page.get());
    auto *name = find<QLineEdit>("show-name");
    QTest::mouseClick(name, Qt::LeftButton);
    // End puts the cursor behind the last letter, so the typed text is added to the name wherever
    // the click landed.
    QTest::keyClick(name, Qt::Key_End);
    QTest::keyClicks(name, QStringLiteral(" fi"));
    ASSERT_TRUE(name->hasFocus());
    checkScreen(page.get(), QStringLiteral("show-page-name-typing"));
    // An empty answer means the cursor stands where it should. The check uses the same factor of 2
    // as the screenshot saved below.
    const std::optional<QString> problem = textCursorProblem(name, 2.0);
    EXPECT_FALSE(problem.has_value()) << problem.value_or(QString()).toStdString();
    saveScreenshot(page.get(), QStringLiteral("show-page-name-typing-2x"), 2.0);
}

} // namespace

// The operator opens Show Mode from the keyboard, clicks it while typing the venue, or clicks it after a setlist
// row's menu: the search takes the keys typed next, and the focus never lands on Done, where a Space would end the
// show and turn LIVE off.
TEST_F(ShowScreenTest, theKeysTypedAfterOpeningShowModeGoToTheSearch)
{
    enum class Way { space, clickAfterTheVenue, clickAfterAMenu };
    // Each round opens a page of its own and drops it at the end, so focus left by one way of
    // opening can't help the next.
    for (const Way way : {Way::space, Way::clickAfterTheVenue, Way::clickAfterAMenu}) {
        SCOPED_TRACE(way == Way::space                    ? "opened with Space"
                         : way == Way::clickAfterTheVenue ? "clicked while typing the venue"
                                                          : "clicked after a setlist menu");
        open();
        QApplication::setActiveWindow(page.get());
        auto *openButton = find<DeskButton>("open-show-mode");
        if (way == Way::space) {
            openButton->setFocus(Qt::TabFocusReason);
            QTest::keyClick(openButton, Qt::Key_Space);
        } else {
            if (way == Way::clickAfterTheVenue) {
                find<QLineEdit>("show-venue")->setFocus(Qt::MouseFocusReason);
                QTest::keyClicks(find<QLineEdit>("show-venue"), QStringLiteral("Hall"));
            } else {
                QWidget *row = page->setlistEditor()->row(0);
                QTest::mouseClick(row, Qt::RightButton, {}, QPoint(row->width() / 3, row->height() / 2));
                ASSERT_TRUE(pumpUntil([] { return MacMenu::openMenu() != nullptr; }));
                QTest::keyClick(MacMenu::openMenu(), Qt::Key_Escape);
                ASSERT_TRUE(pumpUntil([] { return MacMenu::openMenu() == nullptr; }));
                // The window active again with the keyboard nowhere, as the menu left it.
                pumpOnce();
                QApplication::setActiveWindow(page.get());
                pumpOnce();
                // Leaves no widget with the focus, which the assertion then confirms. Opening Show
                // Mode from here must still put the cursor into the search.
                if (QWidget *focused = QApplication::focusWidget())
                    focused->clearFocus();
                ASSERT_FALSE(QApplication::focusWidget());
            }
            QTest::mouseClick(openButton, Qt::LeftButton);
        }
        pumpOnce();
        ASSERT_TRUE(page->runner());
        // Going live makes a stray key visible: had Space reached Done, Show Mode would be closed
        // and the link no longer live.
        link->goLive();
        ASSERT_TRUE(link->live());
        auto *search = page->findChild<QLineEdit *>(QStringLiteral("show-mode-search"));
        ASSERT_TRUE(search);
        QWidget *focused = QApplication::focusWidget();
        ASSERT_EQ(focused, search);
        // The keys go to whichever widget has the focus, as they would for an operator. Space has
        // to end up as text, so the search reads "fi " with the blank at its end.
        QTest::keyClicks(focused, QStringLiteral("fi"));
        QTest::keyClick(focused, Qt::Key_Space);
        pumpOnce();
        EXPECT_EQ(search->text(), QStringLiteral("fi "));
        EXPECT_TRUE(page->runner());
        EXPECT_TRUE(link->live());
        page.reset();
    }
}
