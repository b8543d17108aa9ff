#include "root_fixture.h"

#include "library/library_file.h"
#include "library/ui/library_screen.h"
#include "setlist/show_runner.h"
#include "setlist/ui/go_button.h"
#include "setlist/ui/live_switch.h"
#include "setlist/ui/show_screen.h"
#include "support/sample_library.h"
#include "support/screens.h"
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

#include <algorithm>

namespace {

class ScreensRootView : public RootViewTest {
protected:
    void SetUp() override
    {
        useAppTheme();
        RootViewTest::SetUp();
    }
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

    // NOW a name of two lines with its facts and a note, NEXT one of two lines.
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
        ASSERT_FALSE(show->setlist[0]->song->notes.isEmpty());
        show->setlist[0]->playedAt = clock.now().addSecs(-90);
    }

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

    // Where the widget stands in the window.
    [[nodiscard]] QRect inWindow(const QWidget *w) const { return {w->mapTo(root.get(), QPoint()), w->size()}; }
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
        showRoot();
        root->resize(smallestWindow);
        settle();
        ShowScreen *page = openShowMode();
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

// NEXT is what GO fires: in the smallest window its name shows whole, above GO and without scrolling, however
// much NOW has to say, with a long name picked on the night, and with the differences banner or without. Pictured
// at 1x and 2x.
TEST_F(ScreensRootViewFilled, nextIsWholeInTheSmallestWindow)
{
    enum class Night { twoLines, longPick };
    for (const Night night : {Night::twoLines, Night::longPick}) {
        for (const bool banner : {false, true}) {
            const std::string state = night == Night::twoLines ? "two-line NOW and NEXT" : "a long name picked";
            SCOPED_TRACE(state + (banner ? " with the banner" : ""));
            if (night == Night::twoLines)
                twoLinesNowAndNext();
            showRoot();
            root->resize(smallestWindow);
            settle();
            ShowScreen *page = openShowMode();
            ASSERT_TRUE(page);
            if (night == Night::longPick) {
                link().goLive();
                ASSERT_TRUE(link().live());
                pickALongName(page);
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
            if (night == Night::twoLines) {
                EXPECT_EQ(next->shownLines().size(), 2);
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
        showRoot();
        root->resize(size);
        settle();
        ShowScreen *page = openShowMode();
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

// A first start, then a 40-song sheet imported: the header offers "Send 40 songs to desk…" and keeps one row at the
// default size, so the table does not drop under it and jump back once the songs are on the desk.
TEST_F(ScreensRootView, libraryAfterAnImport)
{
    for (int i = 1; i <= 40; ++i)
        (void)addSong(QStringLiteral("Canción %1 – Señor Müller").arg(i));
    showAndHearTheDesk();
    root->select(RootView::Page::library);
    settle();
    auto *page = qobject_cast<LibraryScreen *>(root->pageWidget(RootView::Page::library));
    ASSERT_TRUE(page);
    auto *send = page->findChild<DeskButton *>(QStringLiteral("library-send"));
    ASSERT_TRUE(send && send->isVisible());
    EXPECT_EQ(send->label(), QStringLiteral("Send 40 songs to desk…"));
    checkScreen(root.get(), QStringLiteral("song-library-after-import"));
    EXPECT_FALSE(page->findChild<HeaderWrap *>(QStringLiteral("library-header"))->isWrapped());

    // Once the songs are on the desk the send button goes, and the table stays where it was.
    auto *table = page->findChild<QWidget *>(QStringLiteral("song-table"));
    ASSERT_TRUE(table);
    const QRect before = QRect(table->mapTo(root.get(), QPoint()), table->size());
    for (const SongPtr &song : store().active()->songs) {
        song->appOnly = false;
        song->onDesk = true;
    }
    page->refresh();
    settle();
    ASSERT_FALSE(send->isVisible());
    EXPECT_EQ(QRect(table->mapTo(root.get(), QPoint()), table->size()), before);
}

} // namespace
