/*
 * Takes reference pictures of the Show page filled from the sample library and checks its layout
 * in several states: in step with the desk, out of step, mid-drag, narrow, waiting for the desk,
 * and with the calendar or the song dialog open. SetUp copies the sample's desk songs into the
 * fake desk's script, so that both sides know the same songs. A test then chooses the desk's order
 * with deskInStep(), where the order matters, before open() builds the page.
 */
#include "setlist/setlist_fixture.h"

#include "library/library_file.h"
#include "setlist/ui/add_songs_dialog.h"
#include "setlist/ui/setlist_editor.h"
#include "setlist/ui/show_screen.h"
#include "theme/ui/desk_button.h"
#include "theme/ui/dialog_service.h"

#include "support/sample_library.h"
#include "support/screens.h"

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The Show page of the sample library's "Harbour Festival" (15 entries, one cut, an encore), with the desk
// running the sample's showfile.
class ScreensShowPageFilled : public SetlistTest {
protected:
    void SetUp() override
    {
        SetlistTest::SetUp();
        useAppTheme();
        LibraryPtr sample = sampleLibrary();
        ASSERT_FALSE(sample->deskIDs.isEmpty());
        for (const SongPtr &s : sample->songs) {
            // Only songs with a macro number that are not app-only go onto the fake desk. The
            // dereference of macroNumber further down relies on this check.
            if (s->appOnly || !s->macroNumber)
                continue;
            FakeSong song;
            song.uid = s->uid;
            song.name = s->name;
            song.bpm = s->bpm;
            // A missing song or sequence number goes to the desk as 0.
            song.songNumber = s->songNumber.value_or(0);
            song.sequenceNumber = s->sequenceNumber.value_or(0);
            song.macroNumber = *s->macroNumber;
            desk.script().songs.append(song);
        }
        makeControllers(t.storeOf(sample));
        for (const ShowPtr &s : sample->shows) {
            if (s->name == QStringLiteral("Harbour Festival"))
                show = s;
        }
        ASSERT_TRUE(show);
    }

    void TearDown() override { page.reset(); }

    // Gives the desk the show's own arrangement, or the same songs with the first two swapped, so
    // that the two sides differ in order alone. The swap needs an arrangement of at least two
    // songs.
    void deskInStep(bool inStep)
    {
        QStringList order = ShowSync::arrangement(*show);
        if (!inStep)
            std::swap(order[0], order[1]);
        desk.arrange(order);
        ASSERT_TRUE(deskListArrives());
    }

    void open(QSize size = screenSize)
    {
        page = std::make_unique<ShowScreen>(show, *store, *sync, *showSync, *showMode);
        showScreen(page.get(), size);
        pumpOnce();
    }

    void click(int row, Qt::KeyboardModifiers modifiers = {})
    {
        // The point is measured up from the row's lower edge, so it stays on the song even when
        // the encore line stands above it in the same row.
        QWidget *r = page->setlistEditor()->row(row);
        QTest::mouseClick(r, Qt::LeftButton, modifiers, QPoint(r->width() / 3, r->height() - 20));
    }

    ShowPtr show;
    std::unique_ptr<ShowScreen> page;
};

TEST_F(ScreensShowPageFilled, inStep)
{
    deskInStep(true);
    open();
    EXPECT_TRUE(showSync->deskMatches(*show));
    click(1);
    click(2, Qt::ControlModifier);
    checkScreen(page.get(), QStringLiteral("show-page-in-step"));
    // The end of the set: the encore line above its first song.
    auto *scroll = page->findChild<QScrollArea *>(QStringLiteral("setlist-scroll"));
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    checkScreen(page.get(), QStringLiteral("show-page-encore"));
}

TEST_F(ScreensShowPageFilled, outOfStepWhileMoving)
{
    deskInStep(false);
    link->pause();
    open();
    click(1);
    // A drag of the selection held over the gap before the fifth row.
    QWidget *r = page->setlistEditor()->row(1);
    QWidget *target = page->setlistEditor()->row(4);
    const QPoint start(r->width() / 3, r->height() - 20);
    QTest::mousePress(r, Qt::LeftButton, {}, start);
    // A press alone is no drag. This short move goes beyond Qt's default start distance of 10
    // pixels, and the next one carries the selection to its target.
    QTest::mouseMove(r, start + QPoint(0, 12));
    // The row that got the press also gets the moves, so the target point is mapped back into its
    // coordinates. Rows count from 0, so the fifth row is row 4 and the gap before it is 4.
    QTest::mouseMove(r, r->mapFromGlobal(target->mapToGlobal(QPoint(target->width() / 3, target->height() - 40))));
    EXPECT_EQ(page->setlistEditor()->dropIndex(), 4);
    // At this size only: the drag is held where the rows stand now, and the page's minimum is checked elsewhere.
    expectGoodLayout(page.get());
    saveScreenshot(page.get(), QStringLiteral("show-page-out-of-step"));
    // Ends the held drag at the point where it was pressed; nothing is checked after this.
    QTest::mouseRelease(r, Qt::LeftButton, {}, start);
}

TEST_F(ScreensShowPageFilled, narrow)
{
    deskInStep(false);
    const QSize size(ShowScreen::minimumPageSize.width(), 780);
    open(size);
    checkScreen(page.get(), QStringLiteral("show-page-narrow"), size);
}

TEST_F(ScreensShowPageFilled, sentAndWaitingNarrow)
{
    deskInStep(false);
    const QSize size(ShowScreen::minimumPageSize.width(), 780);
    open(size);
    ASSERT_TRUE(showSync->arrangeDesk(show));
    // No events are pumped between sending the order and reading the text, so the page is caught
    // while the desk's answer is still outstanding.
    page->refresh();
    EXPECT_EQ(page->findChild<QLabel *>(QStringLiteral("desk-status-text"))->text(),
              QStringLiteral("Sent, waiting for the desk"));
    checkScreen(page.get(), QStringLiteral("show-page-sent-waiting"), size);
}

// The show's date open in its calendar, in the look's colours, at the default size and the smallest.
TEST_F(ScreensShowPageFilled, datePicker)
{
    for (const QSize size : {screenSize, smallestWindow}) {
        SCOPED_TRACE(size.height());
        open(size);
        QTest::mouseClick(page->findChild<DeskButton *>(QStringLiteral("show-date")), Qt::LeftButton);
        pumpOnce();
        auto *calendar = page->findChild<QWidget *>(QStringLiteral("show-date-calendar"));
        ASSERT_TRUE(calendar && calendar->isVisible());
        const QString picture =
            QStringLiteral("show-page-date-picker") + (size == smallestWindow ? QStringLiteral("-small") : QString());
        checkScreen(page.get(), picture, size);
        saveScreenshot(page.get(), picture + QStringLiteral("-2x"), 2.0);
        // Escape goes to the table inside the calendar. The page is then destroyed, so the second
        // size starts from a fresh one.
        QTest::keyClick(calendar->findChild<QTableView *>(), Qt::Key_Escape);
        pumpOnce();
        page.reset();
    }
}

TEST_F(ScreensShowPageFilled, addSongs)
{
    open();
    QTest::mouseClick(page->findChild<DeskButton *>(QStringLiteral("add-songs")), Qt::LeftButton);
    AppDialog *dialog = DialogService::of(page.get()).topDialog();
    ASSERT_TRUE(dialog);
    auto *content = dialog->findChild<AddSongsDialog *>();
    // The rows are ticked out of list order, so the order of the picks differs from the order of
    // the rows in the picture.
    for (int row : {3, 0, 5})
        QTest::mouseClick(content->list()->viewport(), Qt::LeftButton, {},
                          content->list()->visualRect(content->list()->model()->index(row, 0)).center());
    checkScreen(page.get(), QStringLiteral("show-page-add-songs"));
    QTest::keyClicks(content->search(), QStringLiteral("th"));
    checkScreen(page.get(), QStringLiteral("show-page-add-songs-search"));
}

} // namespace
