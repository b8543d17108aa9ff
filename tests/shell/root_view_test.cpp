/*
 * Checks the root view's behaviour around its pages: which one it opens on, when it talks to the
 * desk, how pages follow changes in the store, and what the toolbar offers. Most tests prepare the
 * store and the fake desk's script, show the root view, advance the test clock to just before or
 * onto a limit, and then read the desk sync's counters and pending flags. Times are exact because
 * timers follow that clock, whereas desk replies and many widget updates need the event loop
 * pumped before they can be seen. Tables of cases cover the opening page, undo, list ages and
 * search widths.
 */
#include "root_fixture.h"

#include "setlist/show_sync.h"
#include "shell/ui/toolbar_button.h"
#include "support/named_rows.h"
#include "sync/setup_plan_format.h"
#include "theme/ui/app_dialog.h"
#include "theme/ui/desk_button.h"
#include "theme/ui/dialog_service.h"

#include <QApplication>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTest>
#include <QVBoxLayout>

using namespace std::chrono_literals;

namespace {

// --- Opening page and the first hello --------------------------------------------------------------------------

struct OpeningCase {
    const char *name;
    int songs;
    RootView::Page page;
};

class RootViewOpening : public RootViewTest, public testing::WithParamInterface<OpeningCase> {};

// The songs are added before the root view is shown, since the library's content at that moment
// decides the opening page.
TEST_P(RootViewOpening, opensOnTheConsoleForAnEmptyLibraryElseOnTheSongLibrary)
{
    for (int i = 0; i < GetParam().songs; ++i)
        addSong(QStringLiteral("Song %1").arg(i + 1));
    showRoot();
    EXPECT_EQ(root->page(), RootView::Selection(GetParam().page));
    auto *stack = root->findChild<QStackedWidget *>(QStringLiteral("pages"));
    ASSERT_NE(stack, nullptr);
    // The value of a Page is also its index in the stack, so reordering the enum or the stack
    // alone would break this.
    EXPECT_EQ(stack->currentIndex(), static_cast<int>(GetParam().page));
    // The count includes the position kept for a Show page, which is there even when no show is
    // selected.
    EXPECT_EQ(stack->count(), 5);
}

INSTANTIATE_TEST_SUITE_P(RootView, RootViewOpening,
                         testing::Values(OpeningCase{"emptyLibrary", 0, RootView::Page::console},
                                         OpeningCase{"oneSong", 1, RootView::Page::library},
                                         OpeningCase{"manySongs", 30, RootView::Page::library}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(RootViewTest, saysHelloToTheDesk400msAfterItIsFirstShown)
{
    makeRoot();
    // The delay counts from the first showing, not from construction. A full second passes here,
    // more than helloDelayMs, and still no hello is pending.
    clock.advance(1000); // built but not shown: nothing yet
    EXPECT_FALSE(deskSync().helloPending());

    showRoot();
    // Stops one millisecond short of the delay, so that the single millisecond added later is what
    // triggers the hello.
    clock.advance(RootView::helloDelayMs - 1);
    pumpFor(50); // gives an early hello the time to reach the fake desk
    EXPECT_FALSE(deskSync().helloPending());
    EXPECT_EQ(deskCalls(QStringLiteral("hello")), 0);

    clock.advance(1);
    EXPECT_TRUE(deskSync().helloPending());
    ASSERT_TRUE(pumpUntil([this] { return deskCalls(QStringLiteral("hello")) == 1; }));
    // Waits for the first exchange to finish, so that a late reply to it cannot be mistaken for a
    // second hello below.
    ASSERT_TRUE(pumpUntil([this] { return deskSync().listsReceived() == 1; }));
    // Shown again later: no second hello.
    root->hide();
    root->show();
    clock.advance(RootView::helloDelayMs);
    pumpFor(50); // gives a second hello the time to reach the fake desk
    EXPECT_EQ(deskCalls(QStringLiteral("hello")), 1);
}

TEST_F(RootViewTest, startsTheNewVersionCheckAfterItsFirstPaint)
{
    makeRoot();
    EXPECT_EQ(feedRequests, 0);
    // Calls show() directly because the next checks need the moment between showing and painting,
    // before any events are pumped.
    root->show();
    // Shown, but nothing painted yet: the feed waits.
    EXPECT_EQ(feedRequests, 0);
    EXPECT_FALSE(controllers->newVersionCheck().started());
    ASSERT_TRUE(pumpUntil([this] { return feedRequests == 1; }));
    EXPECT_TRUE(controllers->newVersionCheck().started());
    // Destroying the root view also has to stop the check, although the controllers that own it
    // live on.
    root.reset();
    EXPECT_FALSE(controllers->newVersionCheck().started());
}

TEST_F(RootViewTest, theStaleCheckAsksAQuietDeskAgainEveryThirtySecondsOnceTheListIsOld)
{
    showAndHearTheDesk();
    // Remembers the count so that the end of the test can tell a newly received list from the
    // first one.
    const int lists = deskSync().listsReceived();
    // Heard at 0.4 s: the checks every 30 s find it younger than 300 s until the one at 330 s.
    clock.advance(299'600);
    // The clock now stands at 400 + 299'600 = 300'000 ms, so the check due at 300 s has run. The
    // list was heard at 0.4 s and is 299.6 s old, just under the limit.
    EXPECT_FALSE(deskSync().listPending());
    // Moves on to the check at 330 s, where the list's age is 329.6 s and a new request goes out.
    clock.advance(30'000);
    EXPECT_TRUE(deskSync().listPending());
    EXPECT_TRUE(pumpUntil([&] { return deskSync().listsReceived() > lists; }));
}

// Reads the order of the steps from what the app sends. The song edits send an edit and the
// showfile sync a library request. The show sync is placed between them by whether lastDesk() is
// set at each of those moments.
TEST_F(RootViewTest, eachDeskListRunsTheSongEditsThenTheShowSyncThenTheShowfileSync)
{
    // The desk runs the active library's showfile at a revision the app has not read, so the showfile sync's
    // step reads the showfile's copy; the show sync's step notes the desk's order.
    store().active()->deskIDs = {QStringLiteral("SF1")};
    desk.script().hello.showfileLibraryID = QStringLiteral("SF1");
    desk.script().listEnd.showfileRevision = QStringLiteral("r7");
    desk.script().songs = {FakeSong{QStringLiteral("AB12CD"), QStringLiteral("Intro"), 120, 1, 201, 101}};

    // A new name of the song not sent yet, which the song edits' step sends again after the list.
    auto intro = std::make_shared<Song>(QStringLiteral("Intro Live"), clock.now(), 120, QStringLiteral("AB12CD"));
    // Together these fields describe a song the desk knows as "Intro" while the app calls it
    // "Intro Live", with the tempo equal on both sides, so the name is the one thing left to send.
    intro->onDesk = true;
    intro->deskName = QStringLiteral("Intro");
    intro->deskBPM = 120;
    intro->nameUnsent = true;
    store().active()->songs.push_back(intro);
    store().setCompareNext(false);

    QStringList steps;
    makeRoot();
    // Connected before the root view is shown, so that the first list's steps are not missed. Each
    // change looks at the newest log entry, and entries that were not sent by the app are skipped.
    QObject::connect(&link(), &Observable::changed, root.get(), [&] {
        const LogEntry &last = link().log().back();
        if (last.kind != LogKind::sent)
            return;
        // Noted once, while the steps are still empty. A set lastDesk() at this point would mean
        // the show sync ran before the song edits, and the text recorded then says so in the
        // failure message.
        if (last.text.contains(QStringLiteral("edit,AB12CD,")) && steps.isEmpty())
            steps << (root->showSync().lastDesk() ? QStringLiteral("show sync too early")
                                                  : QStringLiteral("song edits"));
        // Adds two steps at once: the show sync's, judged by lastDesk(), and the showfile sync's
        // own. The contains() check keeps later library requests from adding them again.
        if (last.text.contains(QStringLiteral(",library,")) && !steps.contains("showfile sync"))
            steps << (root->showSync().lastDesk() ? QStringLiteral("show sync") : QStringLiteral("show sync missing"))
                  << QStringLiteral("showfile sync");
    });
    showAndHearTheDesk();
    EXPECT_EQ(
        steps,
        (QStringList{QStringLiteral("song edits"), QStringLiteral("show sync"), QStringLiteral("showfile sync")}));
}

// The open show is either kept or deleted before the undo, and follows says whether the desk
// should be made to follow it again afterwards.
struct AfterUndoCase {
    const char *name;
    bool showStillInLibrary;
    bool follows;
};

class RootViewAfterUndo : public RootViewTest, public testing::WithParamInterface<AfterUndoCase> {};

TEST_P(RootViewAfterUndo, undoHasTheDeskFollowTheOpenShowAgainWhileItIsInTheLibrary)
{
    const ShowPtr gig = store().newShow(QStringLiteral("Gig"));
    const ShowPtr other = store().newShow(QStringLiteral("Other"));
    showRoot();
    root->showSync().setOpenShow(gig);
    if (!GetParam().showStillInLibrary)
        store().deleteShows({gig});
    // Lets the follow timer started by opening the show run out. The assertion below confirms it,
    // so a running timer after the undo must have been started by the undo.
    clock.advance(10'000);
    // Renames the other show so that the undo has a step of its own to take back. Undoing the
    // deletion instead would bring the open show back and spoil the openShowDeleted case.
    store().renameShow(other, QStringLiteral("Renamed"));
    ASSERT_FALSE(root->showSync().followTimerRunning());
    store().undo();
    EXPECT_EQ(root->showSync().followTimerRunning(), GetParam().follows);
    // Checks the timer's show as well as its running state, since a timer running for a different
    // show would satisfy the first check alone.
    EXPECT_EQ(root->showSync().timerShow() == gig, GetParam().follows);
}

INSTANTIATE_TEST_SUITE_P(RootView, RootViewAfterUndo,
                         testing::Values(AfterUndoCase{"openShowInTheLibrary", true, true},
                                         AfterUndoCase{"openShowDeleted", false, false}),
                         [](const auto &info) { return std::string(info.param.name); });

// --- Pages and desk freshness ----------------------------------------------------------------------------------

enum class Trigger { select, resume };

// One row sets the page, the age of the last contact and what prompts the check; asks is whether a
// list request must then be pending.
struct FreshnessCase {
    const char *name;
    std::optional<RootView::Page> page; // none: a Show page
    qint64 afterMs;                     // since the last list (or, for a silent plugin, the last request)
    bool silentDesk;
    Trigger trigger;
    bool asks;
};

class RootViewFreshness : public RootViewTest, public testing::WithParamInterface<FreshnessCase> {};

TEST_P(RootViewFreshness, asksTheDeskAgainWhenThePagesListIsTooOld)
{
    const FreshnessCase &row = GetParam();
    const RootView::Selection page =
        row.page ? RootView::Selection(*row.page) : RootView::Selection(store().newShow(QStringLiteral("Gig")));
    // Has to be set before the root view is shown, or the desk would answer the first hello.
    desk.script().silent = row.silentDesk;
    showRoot();
    clock.advance(RootView::helloDelayMs);
    if (row.silentDesk) {
        clock.advance(3000); // the hello's wait ends unanswered
        ASSERT_FALSE(deskSync().isAnswering());
    } else {
        ASSERT_TRUE(pumpUntil([this] { return deskSync().listsReceived() == 1; }));
    }
    ASSERT_FALSE(deskSync().listPending());

    // Chosen while the list is fresh, the page asks nothing; chosen again later it asks by its age. (A silent
    // plugin's last request is already 3 s old when its wait ends.)
    if (!row.silentDesk) {
        // Besides checking that a fresh list is left alone, this puts the page on screen, which
        // the resume rows need because resumed() judges the page being shown.
        root->select(page);
        EXPECT_FALSE(deskSync().listPending());
    }
    // For a silent desk 3000 ms have already passed while the hello went unanswered, so they are
    // taken off. The row with afterMs 3'000 therefore advances by 0 here.
    clock.advance(row.afterMs - (row.silentDesk ? 3000 : 0));
    ASSERT_FALSE(deskSync().listPending());
    if (row.trigger == Trigger::select)
        root->select(page);
    else
        root->resumed();
    EXPECT_EQ(root->page(), page);
    EXPECT_EQ(deskSync().listPending(), row.asks);
}

// The rows sit on both sides of each limit. At 59'000 ms the Song Library is still content and at
// 60'000 it asks; Desk Setup changes between 4'999 and 5'000, and a show also asks at 5'000. The
// Console does not ask even after 120'000. A silent desk is asked again after 3'000, far below the
// library's usual limit. Resuming goes by the page on screen, so 5'000 is enough for Desk Setup
// but not for the library.
INSTANTIATE_TEST_SUITE_P(
    RootView, RootViewFreshness,
    testing::Values(
        FreshnessCase{"libraryAt59s", RootView::Page::library, 59'000, false, Trigger::select, false},
        FreshnessCase{"libraryAt60s", RootView::Page::library, 60'000, false, Trigger::select, true},
        FreshnessCase{"scanAt60s", RootView::Page::existingSongs, 60'000, false, Trigger::select, true},
        FreshnessCase{"deskSetupAt4999ms", RootView::Page::deskSetup, 4'999, false, Trigger::select, false},
        FreshnessCase{"deskSetupAt5s", RootView::Page::deskSetup, 5'000, false, Trigger::select, true},
        FreshnessCase{"showAt5s", std::nullopt, 5'000, false, Trigger::select, true},
        FreshnessCase{"consoleNever", RootView::Page::console, 120'000, false, Trigger::select, false},
        FreshnessCase{"silentPluginAt3s", RootView::Page::library, 3'000, true, Trigger::select, true},
        FreshnessCase{"resumeOnDeskSetupAt5s", RootView::Page::deskSetup, 5'000, false, Trigger::resume, true},
        FreshnessCase{"resumeOnLibraryAt5s", RootView::Page::library, 5'000, false, Trigger::resume, false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(RootViewTest, theConsoleLinkOfTheSongLibraryAsksNothing)
{
    showAndHearTheDesk();
    // Twice the library page's 60 s limit, yet below the 300 s of the regular stale check, so a
    // pending request could come only from opening the Console.
    clock.advance(120'000);
    root->openConsole();
    EXPECT_EQ(root->page(), RootView::Selection(RootView::Page::console));
    EXPECT_FALSE(deskSync().listPending());
}

TEST_F(RootViewTest, eachSelectedShowGetsAFreshShowPage)
{
    const ShowPtr gig = store().newShow(QStringLiteral("Gig"));
    const ShowPtr festival = store().newShow(QStringLiteral("Festival"));
    showRoot();
    EXPECT_EQ(root->pageWidget(gig)->objectName(), QString()); // nothing at position 2 yet

    root->select(gig);
    // A QPointer turns null when its widget is destroyed, which lets the test watch the old page
    // go without touching freed memory.
    QPointer<QWidget> gigPage = root->pageWidget(gig);
    EXPECT_EQ(gigPage->objectName(), QStringLiteral("show-page"));
    root->select(gig);
    // Selecting the show that is already open keeps its page, so whatever state the page holds is
    // not thrown away.
    EXPECT_EQ(root->pageWidget(gig), gigPage.data());

    root->select(festival);
    EXPECT_NE(root->pageWidget(festival), gigPage.data());
    // The old page may outlive the switch for a moment, so its destruction is waited for instead
    // of expected at once.
    pumpUntil([&] { return gigPage.isNull(); });
    EXPECT_TRUE(gigPage.isNull());

    root->select(RootView::Page::library);
    // Leaving for another page also clears the show position: the widget there is once more one
    // without an object name.
    EXPECT_EQ(root->pageWidget(festival)->objectName(), QString());
}

TEST_F(RootViewTest, aShowDeletedOnScreenGivesWayToTheSongLibrary)
{
    const ShowPtr gig = store().newShow(QStringLiteral("Gig"));
    // A second show remains after the deletion, so the test proves that the view falls back to the
    // library and not to a neighbouring show.
    store().newShow(QStringLiteral("Other"));
    showAndHearTheDesk();
    root->select(gig);
    // Makes the list old enough that selecting the library by hand would ask the desk. That gives
    // the last check its meaning: the automatic switch must not ask.
    clock.advance(120'000);
    store().deleteShows({gig});
    pumpOnce();
    EXPECT_EQ(root->page(), RootView::Selection(RootView::Page::library));
    EXPECT_FALSE(deskSync().listPending()); // no desk check follows
}

TEST_F(RootViewTest, anotherLibraryMadeActiveWhileAShowIsOnScreenGivesWayToTheSongLibrary)
{
    const ShowPtr gig = store().newShow(QStringLiteral("Gig"));
    showRoot();
    root->select(gig);
    // A newly created library becomes the active one, and the show on screen does not belong to
    // it. Nothing was deleted, so this is a separate reason to leave the page.
    store().create(QStringLiteral("Side project"));
    pumpOnce();
    EXPECT_EQ(root->page(), RootView::Selection(RootView::Page::library));
}

// The counterpart of the two tests above: a change that leaves the show in the active library must
// not move the user off its page.
TEST_F(RootViewTest, otherStoreChangesKeepTheShowOnScreen)
{
    const ShowPtr gig = store().newShow(QStringLiteral("Gig"));
    showRoot();
    root->select(gig);
    store().renameShow(gig, QStringLiteral("Big gig"));
    pumpOnce();
    EXPECT_EQ(root->page(), RootView::Selection(gig));
}

// --- Toolbar ---------------------------------------------------------------------------------------------------

struct SearchWidthCase {
    const char *name;
    int windowWidth;
    bool sidebar;
    int width;
};

class RootViewSearchWidth : public testing::TestWithParam<SearchWidthCase> {};

// searchWidth() is called on the class with plain numbers, so these cases need neither a window
// nor the fixture.
TEST_P(RootViewSearchWidth, isWhatTheSidebarAndTitleLeaveWithinBounds)
{
    EXPECT_EQ(RootView::searchWidth(GetParam().windowWidth, GetParam().sidebar), GetParam().width);
}

// The result stays between 120 and 240. With the sidebar, 1000 reaches the upper bound, 700 falls
// between at 209 and 500 is held at 120. Without it, 600 is already enough for 240, while 300 is
// held at 120.
INSTANTIATE_TEST_SUITE_P(RootView, RootViewSearchWidth,
                         testing::Values(SearchWidthCase{"wideWithSidebar", 1000, true, 240},
                                         SearchWidthCase{"mediumWithSidebar", 700, true, 209},
                                         SearchWidthCase{"narrowWithSidebar", 500, true, 120},
                                         SearchWidthCase{"narrowWithoutSidebar", 600, false, 240},
                                         SearchWidthCase{"tinyWithoutSidebar", 300, false, 120}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(RootViewTest, theSearchFieldShowsOnTheSongLibraryPageOnlyAtItsWidth)
{
    // With a song in the library the root view opens on the Song Library, so the search field
    // exists from the start.
    addSong(QStringLiteral("Intro"));
    showRoot();
    auto *field = root->findChild<QWidget *>(QStringLiteral("search-field"));
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(field->isVisible());
    EXPECT_EQ(field->width(), RootView::searchWidth(1200, true));
    root->select(RootView::Page::console);
    EXPECT_FALSE(field->isVisible());
    root->select(RootView::Page::library);
    // Hiding the sidebar takes away its column but must leave its buttons, which are still visible
    // below.
    root->toggleSidebar();
    EXPECT_FALSE(root->sidebarVisible());
    EXPECT_FALSE(root->findChild<QWidget *>(QStringLiteral("sidebar-column"))->isVisible());
    EXPECT_TRUE(root->findChild<QWidget *>(QStringLiteral("sidebar-buttons"))->isVisible());
    root->resize(700, 780);
    // Both changes have to count here, the smaller window and the hidden sidebar. A field that
    // missed either one could keep a stale width.
    EXPECT_EQ(field->width(), RootView::searchWidth(700, false));
}

// Opened on the Console, the window makes the search field only when the Song Library is first chosen; Tab
// reaches it where it would had it been made with the toolbar: before the banner's Review and the page.
TEST_F(RootViewTest, aSearchFieldMadeWhenTheLibraryIsFirstChosenStandsInTheTabOrderBeforeTheBanner)
{
    showRoot();
    settle();
    ASSERT_TRUE(root->isShown(RootView::Page::console));
    // Confirms that the field has not been made yet. If it already existed, the tab order checked
    // below would say nothing about late insertion.
    ASSERT_EQ(root->findChild<QWidget *>(QStringLiteral("search-field")), nullptr);

    const SongPtr song = addSong(QStringLiteral("Intro"));
    // A difference between app and desk brings up the banner with its Review button, the widget
    // that has to come right after the search field in the tab order.
    DeskDifference difference;
    difference.uid = song->uid;
    difference.songName = song->name;
    difference.label = QStringLiteral("Name");
    difference.appText = song->name;
    difference.deskText = QStringLiteral("Another name");
    store().setDeskDifferences({difference});
    root->select(RootView::Page::library);
    settle();
    auto *field = root->findChild<QLineEdit *>(QStringLiteral("search-field"));
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(field->isVisible());
    EXPECT_EQ(field->width(), RootView::searchWidth(1200, true));
    auto *review = root->findChild<QWidget *>(QStringLiteral("review-desk-differences"));
    ASSERT_TRUE(review && review->isVisible());

    field->setFocus();
    ASSERT_TRUE(pumpUntil([&] { return QApplication::focusWidget() == field; }));
    // Tab and then Backtab check the link between the two widgets in both directions, since a late
    // insertion has to fit in with its neighbours on either side.
    QTest::keyClick(field, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), review);
    QTest::keyClick(review, Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), field);
}

TEST_F(RootViewTest, undoAndRedoButtonsFollowTheStoreAndTurnOffInShowMode)
{
    showRoot();
    auto *undo = root->findChild<ToolbarButton *>(QStringLiteral("undo"));
    auto *redo = root->findChild<ToolbarButton *>(QStringLiteral("redo"));
    ASSERT_TRUE(undo && redo);
    EXPECT_EQ(undo->toolTip(), QStringLiteral("Undo (Ctrl+Z)"));
    EXPECT_EQ(redo->toolTip(), QStringLiteral("Redo (Ctrl+Shift+Z)"));
    EXPECT_FALSE(undo->isEnabled());

    const QString before = store().active()->name;
    store().rename(store().active(), QStringLiteral("Tour"));
    // The buttons take on the store's new state in the event loop, so they are read after a pump.
    // The name itself changes at once and is checked without one.
    pumpOnce();
    ASSERT_TRUE(undo->isEnabled());
    QTest::mouseClick(undo, Qt::LeftButton);
    EXPECT_EQ(store().active()->name, before);
    pumpOnce();
    EXPECT_FALSE(undo->isEnabled());
    ASSERT_TRUE(redo->isEnabled());

    // The undo above left a step to redo, so the redo button goes off here because of show mode
    // and not because there is nothing to redo.
    deskSync().setInShowMode(true);
    pumpUntil([&] { return !redo->isEnabled(); });
    EXPECT_FALSE(redo->isEnabled());
    EXPECT_FALSE(store().canRedo()); // the root view's undo guard
    deskSync().setInShowMode(false);
    pumpUntil([&] { return redo->isEnabled(); });
    // The button comes back with no new edit made, so show mode blocks the redo step without
    // discarding it.
    EXPECT_TRUE(redo->isEnabled());
}

} // namespace
