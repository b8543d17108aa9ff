#include "root_fixture.h"

#include "library/library_file.h"
#include "library/ui/library_screen.h"
#include "library/ui/song_table.h"
#include "osc/osc_message.h"
#include "setlist/show_runner.h"
#include "setlist/ui/go_button.h"
#include "setlist/ui/live_switch.h"
#include "setlist/ui/show_mode_screen.h"
#include "setlist/ui/show_screen.h"
#include "support/sample_library.h"
#include "support/screens.h"
#include "sync/ui/desk_setup_editor.h"
#include "theme/ui/clamped_text.h"
#include "theme/ui/desk_button.h"
#include "theme/ui/dialog_service.h"
#include "theme/ui/header_wrap.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <algorithm>
#include <functional>

namespace {

class ScreensRootView : public RootViewTest {
protected:
    void SetUp() override
    {
        useAppTheme();
        RootViewTest::SetUp();
    }

    // Where the widget stands in the window.
    [[nodiscard]] QRect inWindow(const QWidget *w) const { return {w->mapTo(root.get(), QPoint()), w->size()}; }
};

// The sample library as the one library in the support folder.
class ScreensRootViewFilled : public ScreensRootView {
protected:
    void prepareSupportFolder() override { writeSampleLibrary(); }

    [[nodiscard]] ShowPtr showNamed(const QString &name) const
    {
        for (const ShowPtr &show : store().active()->shows) {
            if (show->name == name)
                return show;
        }
        return nullptr;
    }

    // The Show page of "Harbour Festival", then Show Mode from it by a click.
    ShowScreen *openShowMode()
    {
        const ShowPtr show = showNamed(QStringLiteral("Harbour Festival"));
        EXPECT_TRUE(show);
        root->select(show);
        settle();
        auto *page = root->findChild<ShowScreen *>(QStringLiteral("show-page"));
        EXPECT_TRUE(page);
        if (!page)
            return nullptr;
        QTest::mouseClick(page->findChild<DeskButton *>(QStringLiteral("open-show-mode")), Qt::LeftButton);
        settle();
        EXPECT_TRUE(page->runner());
        return page;
    }

    // Show Mode from the Show page of "Harbour Festival", in a window of the size.
    ShowScreen *openShowModeIn(QSize size)
    {
        showRoot();
        root->resize(size);
        settle();
        return openShowMode();
    }

    // The show as the operator finds it three songs in: NOW is "Midnight Ferry", with its facts line and a note.
    void threeSongsIn()
    {
        const ShowPtr show = showNamed(QStringLiteral("Harbour Festival"));
        ASSERT_TRUE(show);
        for (int i = 0; i < 3; ++i)
            show->setlist[std::size_t(i)]->playedAt = clock.now().addSecs(-60 * (12 - 4 * i));
        ASSERT_EQ(show->setlist[2]->song->name, QStringLiteral("Midnight Ferry"));
        ASSERT_FALSE(show->setlist[2]->song->notes.isEmpty());
    }

    // NOW a name of two lines with its facts and a cue note of two lines, NEXT one of two lines with a note.
    void twoLinesNowAndNext()
    {
        const ShowPtr show = showNamed(QStringLiteral("Harbour Festival"));
        ASSERT_TRUE(show);
        const auto named = [this](const QString &name) {
            for (const SongPtr &song : store().active()->songs) {
                if (song->name == name)
                    return song;
            }
            return SongPtr();
        };
        show->setlist[0]->song = named(QStringLiteral("The Long Way Home (Extended Live Version)"));
        show->setlist[1]->song = named(QStringLiteral("Velvet Underground Station"));
        ASSERT_TRUE(show->setlist[0]->song && show->setlist[1]->song);
        show->setlist[0]->song->notes = nowNote;
        show->setlist[1]->song->notes = nextNote;
        show->setlist[0]->playedAt = clock.now().addSecs(-90);
    }

    const QString nowNote = QStringLiteral(
        "Strobe on the last chorus, count four in. Band intros in the middle section: keep the wash low");
    const QString nextNote = QStringLiteral("Start on drummer's count-in, no click");

    // A song asked for on the night, with a name too long for any line, picked from the search by the operator.
    void pickALongName(ShowScreen *page)
    {
        const QString name = QStringLiteral(
            "The Incredibly Long Encore / Medley Of Everything We Ever Played Live On This Tour (Part Two)");
        if (std::none_of(store().active()->songs.begin(), store().active()->songs.end(),
                         [&](const SongPtr &song) { return song->name == name; }))
            (void)addSong(name);
        auto *search = page->findChild<QLineEdit *>(QStringLiteral("show-mode-search"));
        ASSERT_TRUE(search);
        QTest::keyClicks(search, QStringLiteral("incredibly"));
        auto *results = page->findChild<QAbstractItemView *>(QStringLiteral("show-mode-results"));
        ASSERT_TRUE(results && results->model()->rowCount() == 1);
        QTest::mouseClick(results->viewport(), Qt::LeftButton, {},
                          results->visualRect(results->model()->index(0, 0)).center());
        settle();
        ASSERT_TRUE(page->runner()->picked());
    }

    // Harbour Festival as a set of 20 songs to play (its cut song stays in it, cut).
    void twentySongsToPlay()
    {
        const ShowPtr show = showNamed(QStringLiteral("Harbour Festival"));
        ASSERT_TRUE(show);
        const auto toPlay = [&] {
            return std::count_if(show->setlist.begin(), show->setlist.end(),
                                 [](const SetlistEntryPtr &entry) { return !entry->isCut; });
        };
        for (const SongPtr &song : store().active()->songs) {
            if (toPlay() >= 20)
                break;
            const bool inTheSet = std::any_of(show->setlist.begin(), show->setlist.end(),
                                              [&](const SetlistEntryPtr &entry) { return entry->song == song; });
            if (!inTheSet && !song->appOnly)
                show->setlist.push_back(std::make_shared<SetlistEntry>(song));
        }
        ASSERT_EQ(toPlay(), 20);
    }

    // GO held for as long as it takes to fire, then the wait after it, and the desk's answer.
    void holdGo(ShowScreen *page)
    {
        auto *go = page->findChild<GoButton *>(QStringLiteral("go"));
        ASSERT_TRUE(go);
        ASSERT_FALSE(go->blocker()) << go->blocker()->toStdString();
        QTest::mousePress(go, Qt::LeftButton, {}, go->rect().center());
        clock.advance(GoButton::holdMs);
        QTest::mouseRelease(go, Qt::LeftButton, {}, go->rect().center());
        ASSERT_TRUE(pumpUntil([this] { return !link().isWaitingForFireAnswer(); }));
        clock.advance(ShowModeScreen::unlockMs);
        settle();
    }

    // One thing differs, so the banner stands above the pages.
    void oneDifference()
    {
        DeskDifference d;
        d.uid = store().active()->songs.front()->uid;
        d.songName = store().active()->songs.front()->name;
        d.label = QStringLiteral("Name");
        d.appText = d.songName;
        d.deskText = QStringLiteral("Another name");
        store().setDeskDifferences({d});
        settle();
    }
};

class RootViewShowMode : public ScreensRootViewFilled {};

// On stage the keys belong to the search: a tap on the setlist leaves them there, and when a dialog (Review from
// the banner, then "Use the desk's for all") or a menu (a show row's, dismissed) closes they go back to it, even
// when the dialog opened with the keys nowhere, as a menu leaves them.
TEST_F(RootViewShowMode, theSearchTakesTheKeysAgainWhenADialogOrAMenuCloses)
{
    enum class Way { dialog, menu };
    for (const Way way : {Way::dialog, Way::menu}) {
        SCOPED_TRACE(way == Way::dialog ? "after a dialog" : "after a menu");
        ShowScreen *page = openShowModeIn(smallestWindow);
        ASSERT_TRUE(page);
        auto *search = page->findChild<QLineEdit *>(QStringLiteral("show-mode-search"));
        auto *setlist = page->findChild<QAbstractItemView *>(QStringLiteral("show-mode-setlist"));
        ASSERT_TRUE(search && setlist);
        ASSERT_EQ(QApplication::focusWidget(), search);
        QTest::mouseClick(setlist->viewport(), Qt::LeftButton, {},
                          setlist->visualRect(setlist->model()->index(1, 0)).center());
        settle();
        EXPECT_EQ(QApplication::focusWidget(), search) << "a tap on the setlist took the keys";
        if (way == Way::dialog) {
            oneDifference();
            auto *banner = page->findChild<QWidget *>(QStringLiteral("show-mode-differences"));
            ASSERT_TRUE(banner && banner->isVisible());
            search->clearFocus();
            QTest::mouseClick(banner->findChild<QWidget *>(QStringLiteral("review-desk-differences")), Qt::LeftButton);
            settle();
            AppDialog *dialog = DialogService::of(root.get()).topDialog();
            ASSERT_TRUE(dialog);
            QTest::mouseClick(dialog->findChild<QWidget *>(QStringLiteral("differences-use-desk")), Qt::LeftButton);
            settle();
            ASSERT_FALSE(DialogService::of(root.get()).isOpen());
            EXPECT_FALSE(banner->isVisible());
        } else {
            auto *row = root->findChild<QWidget *>(QStringLiteral("show-row"));
            ASSERT_TRUE(row);
            QTest::mouseClick(row, Qt::RightButton, {}, row->rect().center());
            ASSERT_TRUE(pumpUntil([] { return MacMenu::openMenu() != nullptr; }));
            QTest::keyClick(MacMenu::openMenu(), Qt::Key_Escape);
            ASSERT_TRUE(pumpUntil([] { return MacMenu::openMenu() == nullptr; }));
            settle();
            // The window active again, as the window system leaves it once the popup has gone.
            QApplication::setActiveWindow(root.get());
            settle();
        }
        QWidget *focused = QApplication::focusWidget();
        ASSERT_EQ(focused, search);
        QTest::keyClicks(focused, QStringLiteral("fi"));
        EXPECT_EQ(search->text(), QStringLiteral("fi"));
        QTest::mouseClick(page->findChild<QWidget *>(QStringLiteral("show-mode-done")), Qt::LeftButton);
        settle();
        root.reset();
    }
}

// A click anywhere on the stage that is not a field gives the keys to the search, whether it took them somewhere
// (the stage, a button) or found them nowhere (as a button that hid itself leaves them): the next name typed is
// searched.
TEST_F(RootViewShowMode, aClickOnTheStageGivesTheKeysToTheSearch)
{
    ShowScreen *page = openShowModeIn(smallestWindow);
    ASSERT_TRUE(page);
    auto *search = page->findChild<QLineEdit *>(QStringLiteral("show-mode-search"));
    ASSERT_TRUE(search);
    const auto at = [&](const char *key) { return page->findChild<QWidget *>(QString::fromLatin1(key)); };
    const struct {
        const char *name;
        std::function<void()> click;
    } clicks[] = {
        {"NOW's name", [&] { QTest::mouseClick(at("now-name"), Qt::LeftButton); }},
        {"the stage under NEXT",
         [&] {
             auto *blocks = page->findChild<QScrollArea *>(QStringLiteral("show-mode-blocks"));
             QTest::mouseClick(blocks->viewport(), Qt::LeftButton, {},
                               QPoint(blocks->viewport()->width() / 2, blocks->viewport()->height() - 4));
         }},
        {"the blank top bar", [&] { QTest::mouseClick(at("show-mode-top-bar"), Qt::LeftButton, {}, QPoint(4, 4)); }},
        {"the show's name", [&] { QTest::mouseClick(at("show-mode-name"), Qt::LeftButton); }},
        {"a clock", [&] { QTest::mouseClick(at("clock-time"), Qt::LeftButton); }},
        {"GO, blocked", [&] { QTest::mouseClick(at("go"), Qt::LeftButton); }},
        {"Back to the setlist",
         [&] {
             page->runner()->cueAudible(store().active()->songs.back());
             settle();
             ASSERT_TRUE(at("back-to-setlist")->isVisible());
             QTest::mouseClick(at("back-to-setlist"), Qt::LeftButton);
             ASSERT_FALSE(page->runner()->picked());
         }},
    };
    for (const auto &[name, click] : clicks) {
        for (const bool keysNowhere : {false, true}) {
            SCOPED_TRACE(std::string(name) + (keysNowhere ? ", the keys nowhere before" : ""));
            search->setFocus();
            if (keysNowhere)
                search->clearFocus();
            click();
            settle();
            ASSERT_EQ(QApplication::focusWidget(), search);
            QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("fi"));
            EXPECT_EQ(search->text(), QStringLiteral("fi"));
            search->clear();
        }
    }
    QTest::mouseClick(at("show-mode-done"), Qt::LeftButton);
    settle();
}

TEST_F(ScreensRootView, empty)
{
    makeRoot();
    checkScreen(root.get(), QStringLiteral("root-view-empty"));
    EXPECT_EQ(root->page(), RootView::Selection(RootView::Page::console));
}

TEST_F(ScreensRootViewFilled, filled)
{
    ASSERT_EQ(store().active()->songs.size(), 30u);
    makeRoot();
    checkScreen(root.get(), QStringLiteral("root-view-filled"));
    EXPECT_EQ(root->page(), RootView::Selection(RootView::Page::library));
}

// The smallest window the operator can make: every page whole, with the banner above it or without.
TEST_F(ScreensRootViewFilled, everyPageInTheSmallestWindow)
{
    showRoot();
    settle();
    const struct {
        const char *picture;
        RootView::Selection page;
    } pages[] = {
        {"console-window-small", RootView::Page::console},
        {"song-library-window-small", RootView::Page::library},
        {"show-page-window-small", showNamed(QStringLiteral("Harbour Festival"))},
        {"desk-setup-window-small", RootView::Page::deskSetup},
        {"scan-window-small", RootView::Page::existingSongs},
    };
    for (const bool banner : {false, true}) {
        if (banner)
            oneDifference();
        for (const auto &[picture, page] : pages) {
            SCOPED_TRACE(std::string(picture) + (banner ? " with the banner" : ""));
            root->select(page);
            settle();
            checkScreen(root.get(), QString::fromLatin1(picture) + (banner ? QStringLiteral("-banner") : QString()),
                        smallestWindow);
        }
    }
}

TEST_F(ScreensRootViewFilled, showModeInTheWindow)
{
    threeSongsIn();
    showRoot();
    settle();
    ASSERT_TRUE(openShowMode());
    checkScreen(root.get(), QStringLiteral("show-mode-window"));
    checkScreen(root.get(), QStringLiteral("show-mode-window-small"), smallestWindow);
    saveScreenshot(root.get(), QStringLiteral("show-mode-window-small-2x"), 2.0);
    oneDifference();
    checkScreen(root.get(), QStringLiteral("show-mode-window-small-banner"), smallestWindow);
    saveScreenshot(root.get(), QStringLiteral("show-mode-window-small-banner-2x"), 2.0);
    checkScreen(root.get(), QStringLiteral("show-mode-window-banner"));
}

// NEXT is what GO fires, and the cue notes are what the operator reads before and during it: in the smallest window
// NEXT's name shows whole and NOW's and NEXT's notes at least from their first lines, above GO and without
// scrolling, however much NOW has to say, with a long name picked on the night, and with the differences banner or
// without. A note that is cut ends in an ellipsis and holds all of it in its tooltip. Pictured at 1x and 2x.
TEST_F(ScreensRootViewFilled, nextAndTheNotesAreOnTheStageInTheSmallestWindow)
{
    enum class Night { twoLines, longPick };
    for (const Night night : {Night::twoLines, Night::longPick}) {
        for (const bool banner : {false, true}) {
            const std::string state = night == Night::twoLines ? "two-line NOW and NEXT" : "a long name picked";
            SCOPED_TRACE(state + (banner ? " with the banner" : ""));
            twoLinesNowAndNext();
            ShowScreen *page = openShowModeIn(smallestWindow);
            ASSERT_TRUE(page);
            if (night == Night::longPick) {
                link().goLive();
                ASSERT_TRUE(link().live());
                pickALongName(page);
                page->runner()->picked()->notes = nextNote;
                page->findChild<ShowModeScreen *>()->refresh();
            }
            if (banner)
                oneDifference();
            settle();

            auto *blocks = page->findChild<QScrollArea *>(QStringLiteral("show-mode-blocks"));
            auto *next = page->findChild<ClampedText *>(QStringLiteral("next-name"));
            auto *now = page->findChild<ClampedText *>(QStringLiteral("now-name"));
            auto *go = page->findChild<GoButton *>(QStringLiteral("go"));
            ASSERT_TRUE(blocks && next && now && go);
            const QRect shown = inWindow(blocks->viewport());
            EXPECT_EQ(blocks->verticalScrollBar()->value(), 0);
            EXPECT_TRUE(shown.contains(inWindow(next))) << "NEXT's name is cut by the stage";
            EXPECT_TRUE(shown.contains(inWindow(now).topLeft())) << "NOW is scrolled away";
            EXPECT_LE(next->shownLines().size(), 2);
            EXPECT_GE(next->height(), next->heightForWidth(next->width()));
            for (const auto &[key, note] : {std::pair{"now-notes", nowNote}, std::pair{"next-notes", nextNote}}) {
                SCOPED_TRACE(key);
                auto *notes = page->findChild<ClampedText *>(QString::fromLatin1(key));
                ASSERT_TRUE(notes);
                ASSERT_TRUE(notes->isVisible()) << "the note is not on the stage";
                EXPECT_EQ(notes->text(), note);
                EXPECT_TRUE(shown.contains(inWindow(notes))) << "the note is cut by the stage";
                const QStringList lines = notes->shownLines();
                ASSERT_FALSE(lines.isEmpty());
                EXPECT_GE(notes->height(), int(lines.size()) * notes->fontMetrics().lineSpacing());
                if (notes->isCut()) {
                    EXPECT_TRUE(lines.back().endsWith(QStringLiteral("…")));
                    EXPECT_EQ(notes->toolTip(), note);
                } else {
                    EXPECT_EQ(lines.join(QLatin1Char(' ')), note);
                }
            }
            if (night == Night::twoLines) {
                EXPECT_EQ(next->shownLines().size(), 2);
                EXPECT_FALSE(next->isCut()) << next->shownLines().join(QLatin1Char('|')).toStdString();
            } else {
                EXPECT_EQ(next->text(), page->runner()->picked()->name);
                EXPECT_TRUE(page->findChild<QWidget *>(QStringLiteral("back-to-setlist"))->isVisible());
                EXPECT_TRUE(go->caption().endsWith(QStringLiteral(" has nothing to fire")));
                EXPECT_TRUE(
                    go->captionLines().join(QLatin1Char(' ')).endsWith(QStringLiteral("… has nothing to fire")));
            }
            EXPECT_EQ(go->height(), GoButton::faceHeight);
            EXPECT_TRUE(root->rect().contains(inWindow(go)));
            expectGoodLayout(root.get());
            const QString picture = QStringLiteral("show-mode-window-small-")
                + (night == Night::twoLines ? QStringLiteral("two-lines") : QStringLiteral("long-pick"))
                + (banner ? QStringLiteral("-banner") : QString());
            saveScreenshot(root.get(), picture);
            saveScreenshot(root.get(), picture + QStringLiteral("-2x"), 2.0);
            QTest::mouseClick(page->findChild<QWidget *>(QStringLiteral("show-mode-done")), Qt::LeftButton);
            settle();
            store().setDeskDifferences({});
            root.reset();
        }
    }
}

// The setlist follows the show: after each of 20 GOs the rows of the current and the next song are in view, in the
// smallest window and the default one, without the operator scrolling the list. A scroll of the operator's own is
// left alone for a few seconds, then the list finds the show again.
TEST_F(ScreensRootViewFilled, theSetlistFollowsTwentyGos)
{
    twentySongsToPlay();
    for (const QSize size : {smallestWindow, screenSize}) {
        SCOPED_TRACE(size.height());
        for (const SetlistEntryPtr &entry : showNamed(QStringLiteral("Harbour Festival"))->setlist)
            entry->playedAt.reset();
        ShowScreen *page = openShowModeIn(size);
        ASSERT_TRUE(page);
        link().goLive();
        ASSERT_TRUE(link().live());
        settle();
        auto *setlist = page->findChild<QAbstractItemView *>(QStringLiteral("show-mode-setlist"));
        ASSERT_TRUE(setlist);
        const ShowPtr show = page->runner()->show();
        const auto inView = [&](const SetlistEntryPtr &entry) {
            if (!entry)
                return true;
            const auto at = std::find(show->setlist.begin(), show->setlist.end(), entry);
            const QRect row = setlist->visualRect(setlist->model()->index(int(at - show->setlist.begin()), 0));
            return setlist->viewport()->rect().contains(row);
        };
        // A turn of the wheel up, as the operator gives it.
        const auto wheelUp = [&] {
            const QPointF middle(setlist->viewport()->rect().center());
            QWheelEvent wheel(middle, setlist->viewport()->mapToGlobal(middle), QPoint(), QPoint(0, 120), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(setlist->viewport(), &wheel);
        };
        bool scrolled = false;
        for (int go = 1; go <= 20; ++go) {
            SCOPED_TRACE(go);
            // Once, the operator looks further up the set with the wheel just before GO: the list stays where they
            // put it for a while, then follows.
            const bool operatorScrolls = go == 18;
            int operatorsPlace = 0;
            if (operatorScrolls) {
                const int before = setlist->verticalScrollBar()->value();
                wheelUp();
                operatorsPlace = setlist->verticalScrollBar()->value();
                ASSERT_GT(operatorsPlace, 0);
                ASSERT_LT(operatorsPlace, before);
            }
            holdGo(page);
            ASSERT_FALSE(HasFatalFailure());
            ASSERT_TRUE(page->runner()->current());
            if (operatorScrolls) {
                EXPECT_EQ(setlist->verticalScrollBar()->value(), operatorsPlace)
                    << "the list moved under the operator's hand";
                ASSERT_FALSE(inView(page->runner()->current()) && inView(page->runner()->next()));
                clock.advance(ShowModeScreen::operatorScrollQuietMs);
                settle();
            }
            EXPECT_TRUE(inView(page->runner()->current())) << "the current row is out of view";
            EXPECT_TRUE(inView(page->runner()->next())) << "the next row is out of view";
            scrolled = scrolled || setlist->verticalScrollBar()->value() > 0;
        }
        EXPECT_EQ(page->runner()->current(), show->setlist.back());
        EXPECT_TRUE(scrolled) << "a set that never needed scrolling shows nothing";

        QTest::mouseClick(page->findChild<QWidget *>(QStringLiteral("show-mode-done")), Qt::LeftButton);
        settle();
        root.reset();
    }
}

// With the differences banner in Show Mode's bar, the show's name shows whole where the bar has room for it beside
// the banner's short form, whose words are then in its tooltip; the banner keeps Review.
TEST_F(ScreensRootViewFilled, theShowsNameShowsBesideTheBannerWhereItFits)
{
    oneDifference();
    showRoot();
    settle();
    ShowScreen *page = openShowMode();
    ASSERT_TRUE(page);
    settle();
    auto *name = page->findChild<QLabel *>(QStringLiteral("show-mode-name"));
    auto *banner = page->findChild<QWidget *>(QStringLiteral("show-mode-differences"));
    ASSERT_TRUE(name && banner);
    ASSERT_TRUE(banner->isVisible());
    EXPECT_TRUE(banner->findChild<QWidget *>(QStringLiteral("review-desk-differences"))->isVisible());
    ASSERT_TRUE(name->isVisible()) << "the show's name is hidden";
    EXPECT_EQ(name->text(), QStringLiteral("Harbour Festival"));
    EXPECT_GE(name->width(), name->sizeHint().width()) << "the show's name is cut";
    EXPECT_FALSE(banner->toolTip().isEmpty());
    expectGoodLayout(root.get());
    QTest::mouseClick(page->findChild<QWidget *>(QStringLiteral("show-mode-done")), Qt::LeftButton);
    settle();
}

// At the smallest window, with the banner above the page, GO, its reason and the LIVE switch show whole.
TEST_F(ScreensRootViewFilled, goIsWholeInTheSmallestWindow)
{
    oneDifference();
    showRoot();
    root->resize(smallestWindow);
    settle();
    ASSERT_TRUE(openShowMode());
    auto *go = root->findChild<GoButton *>(QStringLiteral("go"));
    auto *live = root->findChild<LiveSwitch *>(QStringLiteral("live-switch"));
    ASSERT_TRUE(go && live);
    ASSERT_TRUE(go->blocker());
    EXPECT_EQ(go->height(), GoButton::faceHeight);
    for (const QWidget *w : {static_cast<QWidget *>(go), static_cast<QWidget *>(live)}) {
        // Whole in every box it stands in, up to the window.
        for (const QWidget *box = w->parentWidget(); box; box = box->parentWidget()) {
            const QRect inBox(w->mapTo(box, QPoint()), w->size());
            EXPECT_TRUE(box->rect().contains(inBox))
                << w->objectName().toStdString() << " is cut by " << box->objectName().toStdString();
        }
    }
    EXPECT_TRUE(root->rect().contains(inWindow(go)));
}

// The banner coming and going above the pages while a show is played leaves GO, NOW and NEXT where they are.
TEST_F(ScreensRootViewFilled, theBannerComingAndGoingMovesNothingOnTheStage)
{
    for (const QSize size : {screenSize, smallestWindow}) {
        SCOPED_TRACE(size.height());
        ShowScreen *page = openShowModeIn(size);
        ASSERT_TRUE(page);
        auto where = [&] {
            QList<QRect> rects;
            // GO, the LIVE switch, Done and the clocks whole; NOW and NEXT where they begin.
            for (const char *name : {"go", "live-switch", "show-mode-done", "clock-in-song", "clock-curfew"})
                rects << inWindow(page->findChild<QWidget *>(QString::fromLatin1(name)));
            for (const char *name : {"now-name", "next-name"})
                rects << QRect(inWindow(page->findChild<QWidget *>(QString::fromLatin1(name))).topLeft(), QSize());
            return rects;
        };
        const QList<QRect> before = where();
        oneDifference();
        ASSERT_TRUE(page->findChild<QWidget *>(QStringLiteral("show-mode-differences"))->isVisible());
        EXPECT_EQ(where(), before) << "the banner came";
        store().setDeskDifferences({});
        settle();
        EXPECT_EQ(where(), before) << "the banner went";
        QTest::mouseClick(page->findChild<QWidget *>(QStringLiteral("show-mode-done")), Qt::LeftButton);
        settle();
        ASSERT_FALSE(page->runner());
        root.reset();
    }
}

// A first start, then a 40-song sheet imported: the header offers "Send 40 songs to desk…". Once the songs are on
// the desk the button goes. Neither moves New Song nor the table: at the default size the header keeps one row (the
// name gives way), in the smallest window two, with New Song in the name's row.
TEST_F(ScreensRootView, theSendButtonComingAndGoingMovesNeitherNewSongNorTheTable)
{
    for (int i = 1; i <= 40; ++i)
        (void)addSong(QStringLiteral("Canción %1 – Señor Müller").arg(i));
    showAndHearTheDesk();
    root->select(RootView::Page::library);
    settle();
    auto *page = qobject_cast<LibraryScreen *>(root->pageWidget(RootView::Page::library));
    ASSERT_TRUE(page);
    auto *send = page->findChild<DeskButton *>(QStringLiteral("library-send"));
    auto *newSong = page->findChild<DeskButton *>(QStringLiteral("library-new-song"));
    auto *header = page->findChild<HeaderWrap *>(QStringLiteral("library-header"));
    ASSERT_TRUE(send && newSong && header);
    const auto where = [&] {
        settle();
        return QList<QRect>{inWindow(newSong), inWindow(page->table()->headerRow())};
    };
    const struct {
        QSize size;
        const char *picture;
        bool wrapped;
    } sizes[] = {{screenSize, "song-library-after-import", false},
                 {smallestWindow, "song-library-after-import-small", true}};
    for (const auto &[size, picture, wrapped] : sizes) {
        SCOPED_TRACE(size.width());
        for (const SongPtr &song : store().active()->songs) {
            song->appOnly = true;
            song->onDesk = false;
        }
        page->refresh();
        root->resize(size);
        ASSERT_TRUE(send->isVisible());
        EXPECT_EQ(send->label(), QStringLiteral("Send 40 songs to desk…"));
        const QList<QRect> withSend = where();
        checkScreen(root.get(), QString::fromLatin1(picture), size);
        saveScreenshot(root.get(), QString::fromLatin1(picture) + QStringLiteral("-2x"), 2.0);
        EXPECT_EQ(header->isWrapped(), wrapped);
        const QRect name = inWindow(page->findChild<QWidget *>(QStringLiteral("library-name")));
        EXPECT_TRUE(withSend.at(0).top() < name.bottom() && withSend.at(0).bottom() > name.top())
            << "New Song is in the name's row";

        for (const SongPtr &song : store().active()->songs) {
            song->appOnly = false;
            song->onDesk = true;
        }
        page->refresh();
        ASSERT_FALSE(send->isVisible());
        EXPECT_EQ(where(), withSend) << "the send button went";
        EXPECT_EQ(header->isWrapped(), wrapped);
    }
}

// In the smallest window with the banner, Desk Setup still shows at least four command lines whole.
TEST_F(ScreensRootViewFilled, deskSetupShowsFourWholeLinesInTheSmallestWindowWithTheBanner)
{
    showRoot();
    root->resize(smallestWindow);
    oneDifference();
    root->select(RootView::Page::deskSetup);
    settle();
    ASSERT_TRUE(root->findChild<QWidget *>(QStringLiteral("differences-banner"))->isVisible());
    QWidget *setup = root->pageWidget(RootView::Page::deskSetup);
    const QRect shown = inWindow(setup->findChild<QScrollArea *>(QStringLiteral("desk-setup-scroll"))->viewport());
    const QList<QWidget *> lines = setup->findChild<DeskSetupEditor *>()->lineRows();
    ASSERT_GE(lines.size(), 4);
    const auto whole =
        std::count_if(lines.begin(), lines.end(), [&](QWidget *line) { return shown.contains(inWindow(line)); });
    EXPECT_GE(whole, 4);
}

// Nothing the desk does moves a page under the pointer. The differences banner, the desk going silent and coming
// back, and the desk's errors come and go while the Song Library's title, table and New Song and Desk Setup's title
// and first line stay where they were, at the default size and in the smallest window.
TEST_F(ScreensRootViewFilled, nothingTheDeskDoesMovesThePageUnderThePointer)
{
    showAndHearTheDesk();
    store().setDeskDifferences({});
    settle();
    auto *banner = root->findChild<QWidget *>(QStringLiteral("differences-banner"));
    ASSERT_TRUE(banner);
    ASSERT_FALSE(banner->isVisible());
    auto *library = qobject_cast<LibraryScreen *>(root->pageWidget(RootView::Page::library));
    ASSERT_TRUE(library);
    const auto at = [this](const QWidget *w) { return w ? inWindow(w) : QRect(); };
    const auto where = [&](RootView::Page page) {
        settle();
        if (page == RootView::Page::library)
            return QList<QRect>{at(library->findChild<QWidget *>(QStringLiteral("library-name"))),
                                at(library->table()->headerRow()),
                                at(library->findChild<QWidget *>(QStringLiteral("library-new-song")))};
        auto *setup = root->pageWidget(RootView::Page::deskSetup);
        const QList<QWidget *> lines = setup->findChild<DeskSetupEditor *>()->lineRows();
        return QList<QRect>{at(setup->findChild<QWidget *>(QStringLiteral("desk-setup-title"))),
                            lines.isEmpty() ? QRect() : at(lines.first())};
    };
    const auto silent = [this] {
        desk.script().silent = true;
        (void)deskSync().requestList();
        clock.advance(10'000);
        settle();
        ASSERT_TRUE(deskSync().silent());
    };
    const auto answers = [this] {
        desk.script().silent = false;
        const int lists = deskSync().listsReceived();
        (void)deskSync().requestList();
        ASSERT_TRUE(pumpUntil([&] { return deskSync().listsReceived() > lists; }));
        store().setDeskDifferences({});
        settle();
    };
    const auto error = [this] {
        deskSync().handle(OscMessage(QStringLiteral("/bw/error"), {OscString{QStringLiteral("Macro 101 is locked")}}));
        settle();
    };
    const struct {
        const char *name;
        std::function<void()> comes;
        std::function<void()> goes;
        const char *shown; // what came, on the Song Library
        const char *picture;
    } events[] = {
        {"the differences banner", [this] { oneDifference(); }, [this] { store().setDeskDifferences({}); },
         "differences-banner", "banner"},
        {"the desk silent", silent, answers, "library-desk-banner", "desk-silent"},
        {"the desk's errors", error,
         [&] {
             deskSync().clearDeskErrors();
             library->refresh();
         },
         "library-error-banner", "desk-errors"},
    };
    for (const QSize size : {screenSize, smallestWindow}) {
        root->resize(size);
        for (const RootView::Page page : {RootView::Page::library, RootView::Page::deskSetup}) {
            root->select(page);
            for (const auto &[name, comes, goes, shown, picture] : events) {
                SCOPED_TRACE(std::to_string(size.width())
                             + (page == RootView::Page::library ? " library, " : " setup, ") + name);
                const QList<QRect> before = where(page);
                ASSERT_FALSE(before.contains(QRect()));
                comes();
                if (page == RootView::Page::library) {
                    EXPECT_TRUE(root->findChild<QWidget *>(QString::fromLatin1(shown))->isVisible());
                }
                EXPECT_EQ(where(page), before) << "it came";
                const QString pictured =
                    (page == RootView::Page::library ? QStringLiteral("song-library-") : QStringLiteral("desk-setup-"))
                    + QString::fromLatin1(picture) + (size == smallestWindow ? QStringLiteral("-small") : QString());
                saveScreenshot(root.get(), pictured);
                saveScreenshot(root.get(), pictured + QStringLiteral("-2x"), 2.0);
                goes();
                EXPECT_EQ(where(page), before) << "it went";
                EXPECT_FALSE(root->findChild<QWidget *>(QString::fromLatin1(shown))->isVisible());
            }
        }
    }
}

} // namespace
