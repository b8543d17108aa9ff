#include "root_fixture.h"

#include "library/library_file.h"
#include "library/ui/library_screen.h"
#include "setlist/ui/go_button.h"
#include "setlist/ui/live_switch.h"
#include "setlist/ui/show_screen.h"
#include "support/sample_library.h"
#include "support/screens.h"
#include "theme/ui/desk_button.h"
#include "theme/ui/header_wrap.h"

#include <QFile>
#include <QLabel>
#include <QTest>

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
    showRoot();
    settle();
    ASSERT_TRUE(openShowMode());
    checkScreen(root.get(), QStringLiteral("show-mode-window"));
    checkScreen(root.get(), QStringLiteral("show-mode-window-small"), smallestWindow);
    oneDifference();
    checkScreen(root.get(), QStringLiteral("show-mode-window-small-banner"), smallestWindow);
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
            // GO and the LIVE switch whole; NOW and NEXT where they begin.
            for (const char *name : {"go", "live-switch"})
                rects << inWindow(page->findChild<QWidget *>(QString::fromLatin1(name)));
            for (const char *name : {"now-name", "next-name"})
                rects << QRect(inWindow(page->findChild<QWidget *>(QString::fromLatin1(name))).topLeft(), QSize());
            return rects;
        };
        const QList<QRect> before = where();
        oneDifference();
        ASSERT_TRUE(root->findChild<QWidget *>(QStringLiteral("differences-banner"))->isVisible());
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
