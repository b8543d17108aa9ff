/*
 * Exercises the setlist on the Show page through mouse, keyboard and menus: dragging, selecting,
 * cutting, encore marks, copying, adding and removing. SetUp builds a show of five songs and
 * remembers its entries; open() then creates the page and starts counting store changes. Gestures
 * go to the row widgets, and results are read back from the show, from the editor's selection and
 * from that count. A test that edits the show directly does so before open(), or calls
 * store->changed() and pumps afterwards, so that the rows match. Orders are written from 1, row
 * indexes and selections from 0.
 */
#include "setlist/setlist_fixture.h"

#include "setlist/ui/add_songs_dialog.h"
#include "setlist/ui/setlist_editor.h"
#include "setlist/ui/show_screen.h"
#include "theme/ui/app_dialog.h"
#include "theme/ui/desk_button.h"
#include "theme/ui/dialog_service.h"
#include "theme/ui/drag_label.h"
#include "theme/ui/mac_menu.h"
#include "theme/ui/songs_drag.h"

#include "support/menus.h"
#include "support/named_rows.h"
#include "support/screens.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMimeData>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// A show of five desk songs, A to E, on its Show page.
class SetlistEditorTest : public SetlistTest {
protected:
    void SetUp() override
    {
        SetlistTest::SetUp();
        useAppTheme();
        // The songs get macros 101 to 105, in the order of the list.
        int macro = 101;
        for (const char *uid : {"SONGA", "SONGB", "SONGC", "SONGD", "SONGE"})
            onDesk(QString::fromLatin1(uid), macro++);
        ASSERT_TRUE(deskListArrives());
        for (const char *uid : {"SONGA", "SONGB", "SONGC", "SONGD", "SONGE"}) {
            // This loop runs after the desk's list has arrived, and a song that is still missing
            // stops the setup here instead of ending up as an entry without a song.
            songs.push_back(song(QString::fromLatin1(uid)));
            ASSERT_TRUE(songs.back());
        }
        std::vector<SetlistEntryPtr> entries;
        for (const SongPtr &s : songs)
            entries.push_back(entry(s));
        show = showOf(entries);
        show->date = QDateTime(QDate(2026, 5, 1), QTime(19, 0));
        // Copies the entry pointers, not the entries. order() can therefore recognise each entry
        // by identity after it has been moved or cut.
        original = show->setlist;
    }

    // The page was built on the store and controllers of the base fixture, so it is destroyed
    // while they still exist.
    void TearDown() override { page.reset(); }

    void open(QSize size = screenSize)
    {
        page = std::make_unique<ShowScreen>(show, *store, *sync, *showSync, *showMode);
        showScreen(page.get(), size);
        pumpOnce();
        editor = page->setlistEditor();
        ASSERT_TRUE(editor);
        // Counting starts only now, so changes made during setup are left out. With the page as
        // context object, the connection ends when the page is destroyed.
        QObject::connect(store, &Observable::changed, page.get(), [this] { ++storeChanges; });
    }

    // The index means the row shown now: after a removal the same index can stand for another
    // entry.
    [[nodiscard]] QWidget *row(int i) const { return editor->row(i); }
    // The body is only part of its row, which can also hold an encore line. Points for gestures
    // are taken from the body, so that such a line does not shift them.
    [[nodiscard]] QWidget *body(int i) const { return row(i)->findChild<QWidget *>(QStringLiteral("entry-body")); }
    [[nodiscard]] QWidget *handle(int i) const { return row(i)->findChild<QWidget *>(QStringLiteral("entry-handle")); }

    // A point over row i's body at the given share of its height, in the coordinates of widget w.
    [[nodiscard]] QPoint over(int i, double share, const QWidget *w) const
    {
        QWidget *b = body(i);
        return w->mapFromGlobal(b->mapToGlobal(QPoint(b->width() / 3, int(b->height() * share))));
    }
    // Gap g: over the top quarter of row g, or the bottom quarter of the last row for the gap after it.
    [[nodiscard]] QPoint gap(int g, const QWidget *w) const
    {
        const int count = editor->rowCount();
        // With five rows, gap 4 is the point a quarter down row 4 and gap 5 the point three
        // quarters down that same row. An empty list has no valid point, as this would ask for row
        // -1.
        return g < count ? over(g, 0.25, w) : over(count - 1, 0.75, w);
    }

    void click(int i, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::mouseClick(row(i), Qt::LeftButton, modifiers, over(i, 0.5, row(i)));
    }

    // Presses the body of row from, moves over gap g in steps and releases there.
    void dragBody(int from, int g)
    {
        QWidget *r = row(from);
        QTest::mousePress(r, Qt::LeftButton, {}, over(from, 0.5, r));
        // This first move of 12 pixels passes Qt's default start distance of 10, so the drag is
        // already running when the pointer goes to the gap.
        QTest::mouseMove(r, over(from, 0.5, r) + QPoint(0, 12));
        QTest::mouseMove(r, gap(g, r));
        QTest::mouseRelease(r, Qt::LeftButton, {}, gap(g, r));
    }

    // Unlike dragBody(), this goes to the gap in a single move. All points are in the handle's
    // coordinates, because the handle got the press and so receives the rest of the gesture.
    void dragHandle(int from, int g)
    {
        QWidget *h = handle(from);
        QTest::mousePress(h, Qt::LeftButton, {}, h->rect().center());
        QTest::mouseMove(h, gap(g, h));
        QTest::mouseRelease(h, Qt::LeftButton, {}, gap(g, h));
    }

    // Gives the present setlist as the starting positions of its entries, counted from 1. Moving
    // the first entry before the fourth reads {2, 3, 1, 4, 5}, and removing the second and third
    // reads {1, 4, 5}. An entry that was not there at the start, such as an added song, would read
    // as 6.
    [[nodiscard]] std::vector<int> order() const
    {
        std::vector<int> out;
        for (const SetlistEntryPtr &e : show->setlist)
            out.push_back(int(std::find(original.begin(), original.end(), e) - original.begin()) + 1);
        return out;
    }

    // The rows shown dimmed, as a drag dims the rows it moves.
    [[nodiscard]] std::vector<int> dimmedRows() const
    {
        std::vector<int> out;
        for (int i = 0; i < editor->rowCount(); ++i) {
            // A row with no effect, or with one of another kind, counts as not dimmed.
            const auto *effect = qobject_cast<QGraphicsOpacityEffect *>(row(i)->graphicsEffect());
            if (effect && effect->opacity() < 1.0)
                out.push_back(i);
        }
        return out;
    }

    // Turns the chosen entries into their positions in the setlist as it stands now, counted from
    // 0. A chosen entry that had left the setlist would show up as the setlist's length, so it
    // would not pass unnoticed.
    [[nodiscard]] std::vector<int> selected() const
    {
        std::vector<int> out;
        for (const SetlistEntryPtr &e : editor->chosen())
            out.push_back(int(std::find(show->setlist.begin(), show->setlist.end(), e) - show->setlist.begin()));
        return out;
    }

    // Lists the open menu's rows from top to bottom, with a dash for each row that is no item.
    // With no menu open the list is empty, so a test that calls front() on it must be sure that a
    // menu is there.
    [[nodiscard]] static QStringList menuLabels()
    {
        QStringList labels;
        MacMenu *menu = MacMenu::openMenu();
        if (!menu)
            return labels;
        for (const MacMenuRow *r : menu->findChildren<MacMenuRow *>())
            labels << (r->isItem() ? r->text() : QStringLiteral("—"));
        return labels;
    }

    // The copy menu follows the entry menu once the window has settled.
    void copyMenuOpens()
    {
        // Events are handled first, then the test clock is stepped by zero. The assertion below
        // returns from this helper only; the calling test runs on after a failure.
        pumpOnce();
        clock.advance(0);
        ASSERT_TRUE(MacMenu::openMenu());
    }

    // The tests read the menu straight after this call without pumping, so the menu has to be open
    // by the time the button is released.
    void rightClick(int i)
    {
        QTest::mousePress(row(i), Qt::RightButton, {}, over(i, 0.5, row(i)));
        QTest::mouseRelease(row(i), Qt::RightButton, {}, over(i, 0.5, row(i)));
    }

    std::vector<SongPtr> songs;
    ShowPtr show;
    // The entries in their starting order, left unchanged after SetUp as the yardstick for
    // order().
    std::vector<SetlistEntryPtr> original;
    std::unique_ptr<ShowScreen> page;
    // Owned by the page: null until open() has run, and not to be used once the page is reset.
    SetlistEditor *editor = nullptr;
    int storeChanges = 0;
};

TEST_F(SetlistEditorTest, cutEntriesShowADashAndUseUpNoNumber)
{
    // Set before open(), so the row is built as a cut one. The entry after it then takes number 3,
    // which the cut entry would otherwise have had.
    show->setlist[2]->isCut = true;
    open();
    QStringList numbers;
    for (int i = 0; i < editor->rowCount(); ++i)
        numbers << row(i)->findChild<QLabel *>(QStringLiteral("entry-number"))->text();
    EXPECT_EQ(numbers, (QStringList{"1", "2", "–", "3", "4"}));
    EXPECT_TRUE(row(2)->findChild<QLabel *>(QStringLiteral("entry-cut"))->isVisible());
    EXPECT_FALSE(row(1)->findChild<QLabel *>(QStringLiteral("entry-cut"))->isVisible());
}

TEST_F(SetlistEditorTest, aMissingSongIsNamedAndNoted)
{
    // The entry stays in the setlist and loses only its song, so it still needs a row with some
    // text to show.
    show->setlist[1]->song = nullptr;
    open();
    EXPECT_EQ(row(1)->findChild<QLabel *>(QStringLiteral("entry-name"))->text(), QStringLiteral("Missing song"));
    EXPECT_EQ(row(1)->findChild<QLabel *>(QStringLiteral("entry-note"))->text(),
              QStringLiteral("Deleted from the library"));
    EXPECT_FALSE(row(0)->findChild<QLabel *>(QStringLiteral("entry-note"))->isVisible());
}

// One handle drag: the row it starts from, the gap it ends in and the order expected afterwards.
// Rows and gaps count from 0, the order from 1.
struct HandleCase {
    const char *name;
    int from;
    int gap;
    std::vector<int> order;
};

class SetlistHandle : public SetlistEditorTest, public ::testing::WithParamInterface<HandleCase> {};

TEST_P(SetlistHandle, movesTheOneEntryIntoTheGap)
{
    open();
    click(3); // a selection elsewhere does not matter to the handle
    const HandleCase &c = GetParam();
    dragHandle(c.from, c.gap);
    EXPECT_EQ(order(), c.order);
    // Whether anything moved follows from the expected order. A drop that leaves the order alone
    // must not report a store change, nor make this show the one that showSync's timer is for.
    const bool moved = c.order != std::vector<int>{1, 2, 3, 4, 5};
    EXPECT_EQ(storeChanges, moved ? 1 : 0);
    EXPECT_EQ(showSync->timerShow() == show, moved);
}

// Gaps are counted with the dragged entry still in place. From row 0 into gap 3, the entry is
// taken out first and so lands third, giving {2, 3, 1, 4, 5}. Gaps 0 and 1 both border row 0, so
// dropping it in either changes nothing. Gap 5 lies after the last row.
INSTANTIATE_TEST_SUITE_P(Table, SetlistHandle,
                         ::testing::Values(HandleCase{"firstToBeforeFourth", 0, 3, {2, 3, 1, 4, 5}},
                                           HandleCase{"firstBackIntoItsOwnGap", 0, 1, {1, 2, 3, 4, 5}},
                                           HandleCase{"firstAboveItself", 0, 0, {1, 2, 3, 4, 5}},
                                           HandleCase{"lastToTheTop", 4, 0, {5, 1, 2, 3, 4}},
                                           HandleCase{"thirdToTheEnd", 2, 5, {1, 2, 4, 5, 3}}),
                         [](const auto &info) { return std::string(info.param.name); });

// A handle drag looks as a body drag does: the song's name under the pointer, its row dimmed where it stood.
TEST_F(SetlistEditorTest, aHandleDragCarriesItsLabelAndDimsItsRow)
{
    open();
    click(3, Qt::ControlModifier); // the handle moves its own entry, whatever the selection
    QWidget *h = handle(1);
    QTest::mousePress(h, Qt::LeftButton, {}, h->rect().center());
    // Pressing the handle shows nothing yet; the label and the dimming belong to the first move.
    EXPECT_FALSE(editor->dragLabel());
    EXPECT_TRUE(dimmedRows().empty());
    // Two stops prove that the label follows the pointer and is not merely placed once when the
    // drag starts.
    for (const int g : {3, 4}) {
        const QPoint at = gap(g, h);
        QTest::mouseMove(h, at);
        DragLabel *label = editor->dragLabel();
        ASSERT_TRUE(label);
        EXPECT_TRUE(label->isVisible());
        EXPECT_EQ(label->text(), songs[1]->name);
        // The label's position is relative to its parent, so the pointer goes from the handle
        // through global coordinates into the parent's. The hot spot is the offset of the pointer
        // within the label.
        EXPECT_EQ(label->pos(), label->parentWidget()->mapFromGlobal(h->mapToGlobal(at)) - DragLabel::hotSpot());
        EXPECT_EQ(dimmedRows(), std::vector<int>{1});
    }
    QTest::mouseRelease(h, Qt::LeftButton, {}, gap(4, h));
    EXPECT_FALSE(editor->dragLabel());
    EXPECT_TRUE(dimmedRows().empty());
    EXPECT_EQ(order(), (std::vector<int>{1, 3, 4, 2, 5}));
}

// The handle stands at the right end of its row, by the window's edge: the label a handle drag carries stays
// inside the window, level with the pointer, however long the name.
TEST_F(SetlistEditorTest, theLabelOfAHandleDragByTheWindowsEdgeStaysInsideTheWindow)
{
    songs[1]->name = QStringLiteral("Über den Wolken (die ganz lange Fassung vom Abschlusskonzert)");
    open();
    QWidget *h = handle(1);
    const QPoint start = h->rect().center();
    QTest::mousePress(h, Qt::LeftButton, {}, start);
    // Moving straight down keeps the pointer at the right edge, where a label this long would
    // stick out if it were simply placed at the pointer.
    const QPoint down = start + QPoint(0, h->height());
    QTest::mouseMove(h, down);
    DragLabel *label = editor->dragLabel();
    ASSERT_TRUE(label && label->isVisible());
    QWidget *window = label->parentWidget();
    EXPECT_EQ(window, page->window());
    EXPECT_TRUE(window->rect().contains(label->geometry())) << "the label is cut by the window";
    // Only the height is compared with the pointer, since the label may shift sideways to stay
    // inside the window.
    EXPECT_EQ(label->y(), window->mapFromGlobal(h->mapToGlobal(down)).y() - DragLabel::hotSpot().y());
    QTest::mouseRelease(h, Qt::LeftButton, {}, down);
    EXPECT_FALSE(editor->dragLabel());
}

TEST_F(SetlistEditorTest, aSelectionDraggedByItsBodyLandsAsABlockBeforeTheDropRow)
{
    open();
    click(0);
    click(2, Qt::ControlModifier);
    QWidget *r = row(2);
    QTest::mousePress(r, Qt::LeftButton, {}, over(2, 0.5, r));
    QTest::mouseMove(r, over(2, 0.5, r) + QPoint(0, 12));
    QTest::mouseMove(r, gap(4, r));
    EXPECT_TRUE(editor->isMoving());
    // The drop index can be read while the button is still held, before anything in the show has
    // changed.
    EXPECT_EQ(editor->dropIndex(), 4);
    QTest::mouseRelease(r, Qt::LeftButton, {}, gap(4, r));
    // Without the dragged entries 1 and 3 the list is 2, 4, 5. Gap 4 was the one before entry 5,
    // so the block goes in between 4 and 5 and keeps its inner order.
    EXPECT_EQ(order(), (std::vector<int>{2, 4, 1, 3, 5}));
    EXPECT_EQ(storeChanges, 1);
    EXPECT_FALSE(editor->isMoving());
    EXPECT_FALSE(editor->dropIndex());
    // The selection belongs to the entries and not to the positions: the two moved ones now stand
    // at 2 and 3 and are still selected.
    EXPECT_EQ(selected(), (std::vector<int>{2, 3}));
}

TEST_F(SetlistEditorTest, aDragInsideTheListCarriesItsLabelUnderThePointer)
{
    open();
    click(0);
    click(2, Qt::ControlModifier);
    QWidget *r = row(2);
    QTest::mousePress(r, Qt::LeftButton, {}, over(2, 0.5, r));
    EXPECT_FALSE(editor->dragLabel());
    const QPoint first = over(2, 0.5, r) + QPoint(0, 12);
    QTest::mouseMove(r, first);
    DragLabel *label = editor->dragLabel();
    ASSERT_TRUE(label);
    EXPECT_TRUE(label->isVisible());
    EXPECT_EQ(label->text(), QStringLiteral("2 songs"));
    auto followsThePointer = [&](const QPoint &at) {
        const QPoint pointer = label->parentWidget()->mapFromGlobal(r->mapToGlobal(at));
        EXPECT_EQ(label->pos(), pointer - DragLabel::hotSpot());
    };
    followsThePointer(first);
    const QPoint second = gap(4, r);
    QTest::mouseMove(r, second);
    followsThePointer(second);
    // Both selected rows are dimmed, not just the one that was pressed.
    EXPECT_EQ(dimmedRows(), (std::vector<int>{0, 2}));
    QTest::mouseRelease(r, Qt::LeftButton, {}, second);
    // After the drop the label may be gone or only hidden; either passes.
    EXPECT_FALSE(editor->dragLabel() && editor->dragLabel()->isVisible());
    EXPECT_EQ(order(), (std::vector<int>{2, 4, 1, 3, 5}));
    EXPECT_TRUE(dimmedRows().empty());

    // One song alone carries its name.
    QWidget *last = row(4);
    QTest::mousePress(last, Qt::LeftButton, {}, over(4, 0.5, last));
    // Entry 5 was not touched by the first drag, so row 4 still shows songs[4]. It is also outside
    // the selection and is therefore dragged alone, with its name on the label instead of a count.
    QTest::mouseMove(last, over(4, 0.5, last) - QPoint(0, 12));
    ASSERT_TRUE(editor->dragLabel());
    EXPECT_EQ(editor->dragLabel()->text(), songs[4]->name);
    QTest::mouseRelease(last, Qt::LeftButton, {}, over(4, 0.5, last) - QPoint(0, 12));
}

TEST_F(SetlistEditorTest, aDragThatLeavesTheListAndComesBackStillDrops)
{
    open();
    // What the platform's drag does once the pointer has left the list; none: it ends elsewhere.
    std::function<void(QDrag &)> pointer;
    QStringList carried;
    // Takes the place of the platform's drag loop and runs inside the mouse move that leaves the
    // list. It holds pointer by reference, so a gesture assigned later is played in the next drag.
    // carried is emptied on each run and afterwards shows the songs of the latest drag only.
    editor->setDragRunner([&](QDrag &drag) {
        carried.clear();
        for (const QString &uid : draggedSongUids(drag.mimeData()))
            carried << uid;
        EXPECT_FALSE(drag.pixmap().isNull());
        if (pointer)
            pointer(drag);
    });
    auto dragOutOf = [&](int from) {
        QWidget *r = row(from);
        QTest::mousePress(r, Qt::LeftButton, {}, over(from, 0.5, r));
        QTest::mouseMove(r, over(from, 0.5, r) + QPoint(0, 12));
        // The point lies 30 pixels above the editor's top edge, which is what hands the gesture
        // over to the drag runner.
        QTest::mouseMove(r, r->mapFromGlobal(editor->mapToGlobal(QPoint(editor->width() / 3, -30))));
        // The release comes after the runner has returned. If the runner has already dropped the
        // entry, this must not move it a second time, as the count of one store change at the end
        // confirms.
        QTest::mouseRelease(r, Qt::LeftButton, {}, r->mapFromGlobal(editor->mapToGlobal(QPoint(10, -30))));
    };

    dragOutOf(0);
    EXPECT_EQ(carried, QStringList{songs[0]->uid});
    EXPECT_FALSE(editor->isMoving());
    EXPECT_EQ(order(), (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(storeChanges, 0);

    // Back over the list, into the gap before the fourth row, and dropped there.
    pointer = [&](QDrag &drag) {
        QWidget *target = row(3);
        const QPoint at = gap(3, target);
        // The events are made by hand and sent to the row under the pointer in the order Qt uses:
        // enter, move, drop. Qt offers a drop only where the drag was accepted before, so each
        // step is checked for acceptance.
        QDragEnterEvent enter(at, Qt::CopyAction, drag.mimeData(), Qt::LeftButton, {});
        QApplication::sendEvent(target, &enter);
        EXPECT_TRUE(enter.isAccepted());
        QDragMoveEvent move(at, Qt::CopyAction, drag.mimeData(), Qt::LeftButton, {});
        QApplication::sendEvent(target, &move);
        EXPECT_TRUE(move.isAccepted());
        EXPECT_EQ(editor->dropIndex(), 3);
        QDropEvent drop(QPointF(at), Qt::CopyAction, drag.mimeData(), Qt::LeftButton, {});
        QApplication::sendEvent(target, &drop);
        EXPECT_TRUE(drop.isAccepted());
    };
    dragOutOf(0);
    EXPECT_FALSE(editor->isMoving());
    // The entry left from row 0 and was dropped in gap 3. With itself taken out it lands third,
    // just as if the pointer had never left the list.
    EXPECT_EQ(order(), (std::vector<int>{2, 3, 1, 4, 5}));
    EXPECT_EQ(storeChanges, 1);

    // A drag from elsewhere (the song table) is no move of this list's.
    QMimeData mime;
    // Both the format and the song are ones this list knows. The refusal must therefore come from
    // the list having no drag of its own under way.
    mime.setData(QString::fromLatin1(songsDragFormat), songs[1]->uid.toUtf8());
    QDragEnterEvent stranger(gap(1, row(1)), Qt::CopyAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(row(1), &stranger);
    EXPECT_FALSE(stranger.isAccepted());
}

TEST_F(SetlistEditorTest, aBlockDroppedInsideItselfChangesNothing)
{
    open();
    click(1);
    click(3, Qt::ShiftModifier);
    // Rows 1 to 3 are selected and gap 2 lies between two of them, so taking the block out and
    // putting it back gives the same order.
    dragBody(2, 2);
    EXPECT_EQ(order(), (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(storeChanges, 0);
    EXPECT_EQ(selected(), (std::vector<int>{1, 2, 3}));
}

TEST_F(SetlistEditorTest, anUnselectedRowDraggedMovesAlone)
{
    open();
    click(0);
    click(1, Qt::ControlModifier);
    // Row 4 is not in the selection of rows 0 and 1, so those two stay behind and only row 4 goes
    // to the top.
    dragBody(4, 0);
    EXPECT_EQ(order(), (std::vector<int>{5, 1, 2, 3, 4}));
}

// A click in a selection case. The default modifiers let the table write a plain click as just its
// row.
struct Press {
    int row;
    Qt::KeyboardModifiers modifiers = {};
};

// The presses are made one after another on the same page, and the selection is compared once
// after the last of them. Rows count from 0 in both lists.
struct SelectionCase {
    const char *name;
    std::vector<Press> presses;
    std::vector<int> selected;
};

class SetlistSelection : public SetlistEditorTest, public ::testing::WithParamInterface<SelectionCase> {};

TEST_P(SetlistSelection, followsThePressesAndTheirKeys)
{
    open();
    for (const Press &p : GetParam().presses)
        click(p.row, p.modifiers);
    EXPECT_EQ(selected(), GetParam().selected);
}

constexpr Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
constexpr Qt::KeyboardModifiers shift = Qt::ShiftModifier;

// A plain or Ctrl press sets the anchor and a Shift press ranges from it without moving it. In
// shiftKeepsItsAnchor the anchor is row 1: Shift on 3 gives 1 to 3, and Shift on 0 then gives 0 to
// 1, not 0 to 3. In ctrlShiftAddsTheRange, Ctrl on 4 leaves rows 0 and 4 selected with the anchor
// at 4, so Ctrl+Shift on 2 adds 2 to 4 and keeps row 0.
INSTANTIATE_TEST_SUITE_P(
    Table, SetlistSelection,
    ::testing::Values(SelectionCase{"plainPressSelectsAlone", {{0}, {2}}, {2}},
                      SelectionCase{"ctrlAdds", {{0}, {2, ctrl}}, {0, 2}},
                      SelectionCase{"ctrlRemoves", {{0}, {2, ctrl}, {0, ctrl}}, {2}},
                      SelectionCase{"shiftTakesTheRangeDown", {{1}, {3, shift}}, {1, 2, 3}},
                      SelectionCase{"shiftTakesTheRangeUp", {{3}, {1, shift}}, {1, 2, 3}},
                      SelectionCase{"shiftKeepsItsAnchor", {{1}, {3, shift}, {0, shift}}, {0, 1}},
                      SelectionCase{"ctrlShiftAddsTheRange", {{0}, {4, ctrl}, {2, ctrl | shift}}, {0, 2, 3, 4}},
                      SelectionCase{"shiftWithoutAnchorIsAPlainPress", {{2, shift}}, {2}},
                      SelectionCase{"plainClickInsideASelectionKeepsThatRow", {{0}, {1, ctrl}, {1}}, {1}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(SetlistEditorTest, aShiftPressFromARemovedAnchorIsAPlainPress)
{
    open();
    click(1);
    show->setlist.erase(show->setlist.begin() + 1);
    // The erase above went straight to the show, so the page has to be told before its rows can
    // match the setlist again.
    store->changed();
    pumpOnce();
    click(3, Qt::ShiftModifier);
    // Had the anchor been kept as the bare position 1, this press would have selected rows 1 to 3.
    EXPECT_EQ(selected(), std::vector<int>{3});
}

TEST_F(SetlistEditorTest, theMenuOverAMixedSelectionCutsAllOfIt)
{
    show->setlist[0]->isCut = true;
    show->setlist[1]->isCut = true;
    open();
    click(0);
    click(2, Qt::ShiftModifier);
    // The pressed row is inside the selection, so all three rows stay selected and the menu speaks
    // for all of them.
    rightClick(1);
    // Two of the three are already cut. As long as one is not, the menu offers to cut; only when
    // all are cut does it offer to put them back.
    EXPECT_EQ(menuLabels(), (QStringList{"Cut 3 tonight", "Copy 3 songs to show…", "—", "Remove 3 from setlist"}));
    chooseInOpenMenu(QStringLiteral("Cut 3 tonight"));
    EXPECT_TRUE(show->setlist[0]->isCut && show->setlist[1]->isCut && show->setlist[2]->isCut);
    // Cutting three entries counts as one change of the store, not three.
    EXPECT_EQ(storeChanges, 1);

    rightClick(1);
    EXPECT_EQ(menuLabels().front(), QStringLiteral("Put 3 back in"));
    chooseInOpenMenu(QStringLiteral("Put 3 back in"));
    EXPECT_FALSE(show->setlist[0]->isCut || show->setlist[1]->isCut || show->setlist[2]->isCut);
}

TEST_F(SetlistEditorTest, aRightClickOnAnUnselectedRowMakesItTheSelection)
{
    show->setlist[0]->startsEncore = true;
    open();
    click(0);
    click(1, Qt::ControlModifier);
    rightClick(3);
    EXPECT_EQ(selected(), std::vector<int>{3});
    // Unlike the menu for several entries, the one for a single entry also offers the encore
    // break.
    EXPECT_EQ(menuLabels(),
              (QStringList{"Cut tonight", "Encore starts here", "Copy to show…", "—", "Remove from setlist"}));
    chooseInOpenMenu(QStringLiteral("Encore starts here"));
    // A show has one encore break at a time: setting it on the fourth entry takes it away from the
    // first.
    EXPECT_FALSE(show->setlist[0]->startsEncore);
    EXPECT_TRUE(show->setlist[3]->startsEncore);
    EXPECT_TRUE(row(3)->findChild<QWidget *>(QStringLiteral("entry-encore"))->isVisible());

    rightClick(3);
    chooseInOpenMenu(QStringLiteral("Remove encore break"));
    EXPECT_TRUE(
        std::none_of(show->setlist.begin(), show->setlist.end(), [](const auto &e) { return e->startsEncore; }));
}

// Keyboard only: Tab from Add songs on reaches the setlist, whose first row becomes the current one and is marked; the
// arrows move it and the selection with it (Shift takes the range, Ctrl leaves the selection); the menu key opens
// the current row's menu for the selection.
TEST_F(SetlistEditorTest, theKeyboardWalksTheRowsAndOpensTheRowMenu)
{
    open();
    page->window()->activateWindow();
    // Key focus needs an active window, so the Tab presses wait for that.
    ASSERT_TRUE(pumpUntil([this] { return page->window()->isActiveWindow(); }));
    QWidget *add = page->findChild<QWidget *>(QStringLiteral("add-songs"));
    ASSERT_NE(add, nullptr);
    add->setFocus(Qt::TabFocusReason);
    // Taken while the focus is still on the button, for comparison with the same row once the
    // setlist has the keys.
    const QImage unmarked = row(0)->grab().toImage();
    // Past the buttons of the setlist's heading.
    for (int i = 0; i < 4 && !editor->hasFocus(); ++i) {
        // Each Tab goes to whichever widget has the focus at that moment. The loop gives up after
        // four, so a broken tab order fails the check below instead of looping on.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        pumpOnce();
    }
    ASSERT_TRUE(editor->hasFocus()) << QApplication::focusWidget()->objectName().toStdString();
    EXPECT_EQ(editor->current(), show->setlist[0]);
    EXPECT_NE(row(0)->grab().toImage(), unmarked) << "the current row is not marked";

    const auto key = [this](Qt::Key k, Qt::KeyboardModifiers modifiers = {}) {
        QTest::keyClick(editor, k, modifiers);
        pumpOnce();
    };
    key(Qt::Key_Down);
    EXPECT_EQ(selected(), std::vector<int>{1});
    key(Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(selected(), (std::vector<int>{1, 2}));
    // Ctrl moves only the current row, from 2 to 3, and leaves rows 1 and 2 selected.
    key(Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(editor->current(), show->setlist[3]);
    EXPECT_EQ(selected(), (std::vector<int>{1, 2}));
    key(Qt::Key_End);
    EXPECT_EQ(selected(), std::vector<int>{4});
    // End left row 4 as both selection and anchor, so Shift+Home ranges from there to row 0 and
    // takes all five.
    key(Qt::Key_Home, Qt::ShiftModifier);
    EXPECT_EQ(selected(), (std::vector<int>{0, 1, 2, 3, 4}));
    // There is no row above the first, so the current row stays at 0, but the plain key still
    // narrows the selection to it.
    key(Qt::Key_Up);
    EXPECT_EQ(selected(), std::vector<int>{0});

    // The menu key, as the window system hands it on.
    QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, QPoint(), editor->mapToGlobal(QPoint()));
    QApplication::sendEvent(editor, &menuKey);
    ASSERT_TRUE(pumpUntil([] { return MacMenu::openMenu() != nullptr; }));
    EXPECT_EQ(menuLabels().front(), QStringLiteral("Cut tonight"));
    chooseInOpenMenu(QStringLiteral("Cut tonight"));
    EXPECT_TRUE(show->setlist[0]->isCut);
}

TEST_F(SetlistEditorTest, removingTakesTheSelectionOutAndUndoBringsItBack)
{
    open();
    click(1);
    click(2, Qt::ControlModifier);
    rightClick(2);
    chooseInOpenMenu(QStringLiteral("Remove 2 from setlist"));
    EXPECT_EQ(order(), (std::vector<int>{1, 4, 5}));
    EXPECT_TRUE(editor->chosen().empty());
    EXPECT_EQ(editor->rowCount(), 3);
    store->undo();
    pumpOnce();
    // The length is read from the store's active library and not through show, since undo need not
    // restore the very object that show points to.
    EXPECT_EQ(store->active()->shows.front()->setlist.size(), 5U);
}

TEST_F(SetlistEditorTest, copyingToAShowAddsOnlyTheSongsItLacks)
{
    const ShowPtr other = showOf({entry(songs[1])}, QStringLiteral("Other"));
    other->date = QDateTime(QDate(2026, 6, 7), QTime(20, 0));
    const ShowPtr older = showOf({}, QString());
    older->date = QDateTime(QDate(2025, 1, 3), QTime(20, 0));
    open();
    click(0);
    click(1, Qt::ControlModifier);
    click(3, Qt::ControlModifier);
    rightClick(0);
    chooseInOpenMenu(QStringLiteral("Copy 3 songs to show…"));
    copyMenuOpens();
    // The show on the page is not offered as a target. The later date comes first, and a show
    // without a name is listed as "Untitled show".
    EXPECT_EQ(menuLabels(), (QStringList{"Other · 7 Jun 2026", "Untitled show · 3 Jan 2025", "—", "New show"}));
    chooseInOpenMenu(QStringLiteral("Other · 7 Jun 2026"));
    // Other already held songs[1], so only two of the three copied songs are added, behind it and
    // in setlist order.
    ASSERT_EQ(other->setlist.size(), 3U);
    EXPECT_EQ(other->setlist[0]->song, songs[1]);
    EXPECT_EQ(other->setlist[1]->song, songs[0]);
    EXPECT_EQ(other->setlist[2]->song, songs[3]);
    EXPECT_EQ(show->setlist.size(), 5U);
    EXPECT_EQ(page->show(), show);
}

TEST_F(SetlistEditorTest, copyingToANewShowMakesOneWithAFreeName)
{
    (void)showOf({}, QStringLiteral("New show"));
    open();
    rightClick(2);
    chooseInOpenMenu(QStringLiteral("Copy to show…"));
    copyMenuOpens();
    chooseInOpenMenu(QStringLiteral("New show"));
    // The new show is appended after the existing ones. The plain name is already taken by the
    // show made at the start, so this one gets a 2.
    const ShowPtr made = store->active()->shows.back();
    EXPECT_EQ(made->name, QStringLiteral("New show 2"));
    ASSERT_EQ(made->setlist.size(), 1U);
    EXPECT_EQ(made->setlist[0]->song, songs[2]);
}

TEST_F(SetlistEditorTest, addSongsAppendsThePicksInPickOrderAlsoSongsAlreadyThere)
{
    const SongPtr extra = appSong(QStringLiteral("Abbey Road"));
    open();
    QTest::mouseClick(page->findChild<DeskButton *>(QStringLiteral("add-songs")), Qt::LeftButton);
    AppDialog *dialog = DialogService::of(page.get()).topDialog();
    ASSERT_TRUE(dialog);
    auto *content = dialog->findChild<AddSongsDialog *>();
    ASSERT_TRUE(content);
    auto *add = dialog->findChild<DeskButton *>(QStringLiteral("add-songs-add"));
    EXPECT_EQ(add->label(), QStringLiteral("Add"));
    EXPECT_FALSE(add->hasAction());
    QListView *list = content->list();
    // Looks the song up among the rows listed at the moment, so a name that the search has
    // filtered out fails the test here instead of ticking a wrong row.
    auto tick = [&](const QString &name) {
        for (int i = 0; i < list->model()->rowCount(); ++i) {
            const QModelIndex index = list->model()->index(i, 0);
            if (index.data().toString() == name) {
                QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(index).center());
                return;
            }
        }
        ADD_FAILURE() << "no row " << name.toStdString();
    };
    tick(QStringLiteral("Song SONGC"));
    // The spaces around the text and its capitals must not matter: only Abbey Road is left in the
    // list.
    QTest::keyClicks(content->search(), QStringLiteral(" AB "));
    EXPECT_EQ(list->model()->rowCount(), 1);
    tick(QStringLiteral("Abbey Road"));
    content->search()->clear();
    tick(QStringLiteral("Song SONGA"));
    tick(QStringLiteral("Song SONGC")); // unpicked: later picks move up
    tick(QStringLiteral("Song SONGC"));
    // After the first three ticks the picks are C, Abbey Road, A. Unticking C moves Abbey Road to
    // 1 and A to 2, and ticking C again puts it last as 3. The picks made under the search still
    // count after it was cleared.
    EXPECT_EQ(add->label(), QStringLiteral("Add 3"));
    EXPECT_EQ(content->model().pickNumber(songs[0].get()), 2);
    QTest::mouseClick(add, Qt::LeftButton);
    pumpOnce();
    EXPECT_FALSE(DialogService::of(page.get()).topDialog());
    // Five entries and three picks make eight: A and C are added again although the show already
    // has them.
    ASSERT_EQ(show->setlist.size(), 8U);
    EXPECT_EQ(show->setlist[5]->song, extra);
    EXPECT_EQ(show->setlist[6]->song, songs[0]);
    EXPECT_EQ(show->setlist[7]->song, songs[2]);
    EXPECT_FALSE(show->setlist[6]->isCut || show->setlist[6]->startsEncore || show->setlist[6]->isAudible);
    EXPECT_EQ(storeChanges, 1);
}

TEST_F(SetlistEditorTest, theAddSongsNoteStandsInTheFooterBesideItsButtons)
{
    open();
    QTest::mouseClick(page->findChild<DeskButton *>(QStringLiteral("add-songs")), Qt::LeftButton);
    pumpOnce();
    AppDialog *dialog = DialogService::of(page.get()).topDialog();
    ASSERT_TRUE(dialog);
    auto *note = dialog->findChild<QLabel *>(QStringLiteral("add-songs-note"));
    ASSERT_TRUE(note);
    EXPECT_EQ(note->text(), QStringLiteral("Added in the order you tick them."));
    EXPECT_TRUE(dialog->footer()->isAncestorOf(note));
    EXPECT_FALSE(dialog->content()->isAncestorOf(note));
    // One row: the note at the left, its middle level with the buttons', the buttons to its right.
    auto *add = dialog->findChild<DeskButton *>(QStringLiteral("add-songs-add"));
    // Both boxes are mapped into the dialog's coordinates, because the note and the button may
    // have different parents.
    const QRect noteBox(note->mapTo(dialog, QPoint()), note->size());
    const QRect addBox(add->mapTo(dialog, QPoint()), add->size());
    // Takes the button's own horizontal middle, so only the height of the note's middle decides.
    EXPECT_TRUE(addBox.contains(QPoint(addBox.center().x(), noteBox.center().y())));
    EXPECT_LT(noteBox.right(), addBox.left());
    expectGoodLayout(dialog);
}

// "Add", then "Add 1" … "Add 10" as songs are ticked: the button under the pointer stays where it is.
TEST_F(SetlistEditorTest, theAddButtonStandsStillWhileSongsAreTicked)
{
    // Seven extra songs and the five of the show make twelve rows, enough for ten ticks.
    for (int i = 0; i < 7; ++i)
        (void)appSong(QStringLiteral("Extra %1").arg(i));
    open();
    QTest::mouseClick(page->findChild<DeskButton *>(QStringLiteral("add-songs")), Qt::LeftButton);
    pumpOnce();
    AppDialog *dialog = DialogService::of(page.get()).topDialog();
    ASSERT_TRUE(dialog);
    QListView *list = dialog->findChild<AddSongsDialog *>()->list();
    auto *add = dialog->findChild<DeskButton *>(QStringLiteral("add-songs-add"));
    const auto box = [&] {
        // A new label may only have posted its layout request. Handling it before measuring makes
        // sure a late resize is seen and not missed.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
        return QRect(add->mapTo(dialog, QPoint()), add->size());
    };
    const QRect first = box();
    for (int i = 0; i < 10; ++i) {
        const QModelIndex index = list->model()->index(i, 0);
        // The click needs the row to be on screen, as its point is taken from where the row is
        // drawn.
        list->scrollTo(index);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(index).center());
        EXPECT_EQ(box(), first) << add->label().toStdString();
    }
    EXPECT_EQ(add->label(), QStringLiteral("Add 10"));
    // The steady size must not come from squeezing the text: the longest label still gets the
    // width it asks for.
    EXPECT_GE(add->width(), add->sizeHint().width());
}

// Names are typed one after another between ticks: a tick leaves the keys in the search.
TEST_F(SetlistEditorTest, tickingASongInAddSongsLeavesTheKeysInTheSearch)
{
    open();
    QTest::mouseClick(page->findChild<DeskButton *>(QStringLiteral("add-songs")), Qt::LeftButton);
    pumpOnce();
    AppDialog *dialog = DialogService::of(page.get()).topDialog();
    ASSERT_TRUE(dialog);
    auto *content = dialog->findChild<AddSongsDialog *>();
    ASSERT_TRUE(content);
    ASSERT_EQ(QApplication::focusWidget(), content->search());
    QTest::keyClicks(content->search(), QStringLiteral("songa"));
    QListView *list = content->list();
    ASSERT_EQ(list->model()->rowCount(), 1);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).center());
    EXPECT_EQ(content->model().picks().size(), 1U);
    QWidget *focused = QApplication::focusWidget();
    ASSERT_EQ(focused, content->search()) << "the tick took the keys";
    // Ctrl+A selects the old text, so the next name replaces it. Had the tick moved the focus, the
    // field would not end up holding just "songc".
    QTest::keyClick(focused, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(focused, QStringLiteral("songc"));
    EXPECT_EQ(content->search()->text(), QStringLiteral("songc"));
    EXPECT_EQ(list->model()->rowCount(), 1);
}

TEST_F(SetlistEditorTest, cancellingAddSongsAddsNothing)
{
    open();
    QTest::mouseClick(page->findChild<DeskButton *>(QStringLiteral("add-songs")), Qt::LeftButton);
    AppDialog *dialog = DialogService::of(page.get()).topDialog();
    ASSERT_TRUE(dialog);
    auto *content = dialog->findChild<AddSongsDialog *>();
    // Picks a song through the model, so there is something to lose when the dialog is cancelled.
    content->model().toggle(0);
    QTest::mouseClick(dialog->findChild<DeskButton *>(QStringLiteral("dialog-cancel")), Qt::LeftButton);
    pumpOnce();
    EXPECT_EQ(show->setlist.size(), 5U);
    EXPECT_EQ(storeChanges, 0);
}

} // namespace

// The entry whose handle is held leaves the setlist during the drag (an undo, the desk's order loaded): the drop
// moves nothing, rather than whichever entry now stands where it stood.
TEST_F(SetlistEditorTest, aHandleDragWhoseEntryWentMeanwhileMovesNothing)
{
    open();
    QWidget *h = handle(0);
    QTest::mousePress(h, Qt::LeftButton, {}, h->rect().center());
    show->setlist.erase(show->setlist.begin());
    store->changed();
    // The rows now follow the shortened setlist, while the test goes on using the handle it
    // pressed. That widget must therefore outlive the refresh for as long as it is held.
    pumpOnce();
    ASSERT_EQ(editor->rowCount(), 4);
    // Taken after the test's own changed() call, so the comparison at the end covers the drop
    // alone.
    const int changesBefore = storeChanges;
    QTest::mouseMove(h, gap(3, h));
    QTest::mouseRelease(h, Qt::LeftButton, {}, gap(3, h));
    // Entry 2 now stands in row 0, where the drag began. Going by row would have moved it into gap
    // 3 and given {3, 4, 2, 5}.
    EXPECT_EQ(order(), (std::vector<int>{2, 3, 4, 5}));
    EXPECT_EQ(storeChanges, changesBefore);
}
