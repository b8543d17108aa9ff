/*
 * Plays a user at the Song Library page with mouse, keys and simulated desk messages, then checks
 * what the page shows, what the library holds and what was sent to the desk. A test fills the
 * library first, opens the page and acts on it. After a change it turns the event loop, since the
 * page catches up with the store there. Time is a manual clock, so undo steps, a silent desk and
 * the short "Synced" label are reached by advancing it. Rows and cells are found through the
 * table's model and looked at as painted pixels where appearance matters. A few tests check status
 * texts and colours without the page.
 */
#include "support/library_ui_fixture.h"

#include "library/library_file.h"
#include "library/saving_file.h"
#include "library/ui/song_table.h"
#include "support/link_log.h"
#include "support/menus.h"
#include "support/named_rows.h"
#include "support/screens.h"
#include "theme/ui/clamped_text.h"
#include "theme/ui/contrast.h"
#include "theme/ui/drag_label.h"
#include "theme/ui/mac_menu.h"
#include "theme/ui/songs_drag.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDrag>
#include <QHeaderView>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QWindow>

#include <functional>

namespace {

// Adds to the library fixture the means to aim the mouse at a song by its name and to read back
// the selection, the status line and the header's buttons. Positions are in the coordinates of the
// table's viewport, where the mouse events are sent.
class LibraryScreenTest : public LibraryUiTest {
protected:
    // Songs A to E numbered 1 to 5, shown in that order.
    void fiveSongs()
    {
        // The tests call this before openScreen. Songs put in after the page is open need a
        // store->changed() to show, as summaryAndEmptyLibrary does it.
        for (int i = 0; i < 5; ++i)
            appSong(QString(QChar(u'A' + i)), i + 1);
    }

    // The desk runs our showfile and lists songs A to E, numbered 1 to 5, which the library has from it; the list.
    QList<DeskSong> fiveSongsOnTheDesk()
    {
        // Comes first so that the list taken below, which carries sf1, is one from the library's
        // own showfile.
        deskRunsOurShowfile();
        QList<DeskSong> list;
        for (int n = 1; n <= 5; ++n) {
            // The number is padded to three digits, so n = 2 gives BWDESK002.
            const QString uid = QStringLiteral("BWDESK%1").arg(n, 3, 10, QLatin1Char('0'));
            const QString name(QChar(u'A' + n - 1));
            // The song goes into the library under the same ID as in the list, so the list finds
            // it there instead of adding a second one.
            deskSong(uid, name, n);
            list << DeskSong{uid, name, 120, n, 200 + n, 100 + n, std::nullopt};
        }
        // Taking the full list once sets the starting point. The tests then alter the returned
        // list and take it again, so the differences are just the ones they made.
        store->takeList({.songs = list, .showfileID = sf1});
        return list;
    }

    [[nodiscard]] SongRowsView *rows() const { return screen->table()->rows(); }

    // Finds the row by the song's name among the rows shown now, so it stays right after a sort or
    // a search. With two songs of one name the first row wins. The row should be in view, since
    // the result is used as a mouse position.
    [[nodiscard]] QPoint cellCenter(const QString &name, int column = SongTableModel::name) const
    {
        const SongTableModel &model = rows()->songModel();
        for (int r = 0; r < model.rowCount(); ++r) {
            if (model.song(r)->name == name)
                return rows()->visualRect(model.index(r, column)).center();
        }
        // Marks the test as failed but can't end it from here. The caller goes on with the null
        // point, which is the viewport's corner.
        ADD_FAILURE() << "no row " << name.toStdString();
        return {};
    }

    // Presses without letting go, for the tests that look at the state in between. clickRow pairs
    // it with a release on the same row.
    void press(const QString &name, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::mousePress(rows()->viewport(), Qt::LeftButton, modifiers, cellCenter(name));
    }
    void release(const QString &name, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::mouseRelease(rows()->viewport(), Qt::LeftButton, modifiers, cellCenter(name));
    }
    void clickRow(const QString &name, Qt::KeyboardModifiers modifiers = {})
    {
        press(name, modifiers);
        release(name, modifiers);
    }

    [[nodiscard]] QStringList selectedNames() const
    {
        QStringList names;
        // The names come in the order in which the songs were selected, not in the table's order.
        // The IDs are taken to be in the library, as the song found is used without a check.
        for (const QString &uid : screen->selection())
            names << library().song(uid)->name;
        return names;
    }

    // A hidden or missing label gives an empty string, so comparing with QString() means that the
    // page says nothing.
    [[nodiscard]] QString status() const
    {
        auto *label = screen->findChild<QLabel *>(QStringLiteral("library-status"));
        return label && label->isVisible() ? label->text() : QString();
    }

    [[nodiscard]] DeskButton *button(const QString &key) const { return screen->findChild<DeskButton *>(key); }

    // False both for a widget that doesn't exist and for one that is hidden. Qt counts a widget as
    // visible only while its parents are too.
    [[nodiscard]] bool shown(const QString &key) const
    {
        QWidget *w = screen->findChild<QWidget *>(key);
        return w && w->isVisible();
    }
};

TEST_F(LibraryScreenTest, theClickCheckboxIsFoundByItsKeyAndATapOnItSetsClick)
{
    fiveSongs();
    openScreen();
    const SongPtr song = library().songs[1];
    ASSERT_FALSE(song->click);
    // The checkbox is part of the painted row, so it is found through the table's own key,
    // "click-" and the song's ID, which gives its rectangle in the viewport. An unknown ID gives
    // an empty one.
    const QRect box = rows()->controlRect(QStringLiteral("click-") + song->uid);
    ASSERT_FALSE(box.isEmpty());
    QTest::mouseClick(rows()->viewport(), Qt::LeftButton, {}, box.center());
    EXPECT_TRUE(song->click);
    EXPECT_FALSE(library().songs[0]->click);
    EXPECT_TRUE(rows()->controlRect(QStringLiteral("click-NOSUCH")).isEmpty());
}

// An unticked Click box is seen in the dark: every side of it stands out at least 3:1 from the fill of an even row
// and of an odd one.
TEST_F(LibraryScreenTest, anUntickedClickBoxHasAnEdgeThatStandsOutFromBothRowFills)
{
    fiveSongs();
    openScreen();
    // One picture serves both rows. Its pixels are read at the widget's coordinates, which fits a
    // device pixel ratio of 1.
    const QImage image = rows()->viewport()->grab().toImage();
    for (const int row : {0, 1}) {
        SCOPED_TRACE(row == 0 ? "even row" : "odd row");
        const SongPtr song = rows()->songModel().song(row);
        ASSERT_FALSE(song->click);
        const QRect box = rows()->controlRect(QStringLiteral("click-") + song->uid);
        ASSERT_EQ(box.size(), QSize(15, 15));
        // Sampled three pixels to the left of the box, clear of its edge. The next line pins the
        // colour, so a sample that hit something other than the row's fill would be noticed.
        const QColor fill = image.pixelColor(box.left() - 3, box.center().y());
        EXPECT_EQ(fill, QColor(row == 0 ? 0xFF1E1E1E : 0xFF232427));
        const QPoint middle = box.center();
        // Strips one pixel thick and five long at the middle of each side, so the corners stay out
        // of it. The left one covers x = box.left() and y from middle - 2 to middle + 2.
        const struct {
            const char *side;
            QRect band;
        } sides[] = {
            {"left", QRect(box.left(), middle.y() - 2, 1, 5)},
            {"right", QRect(box.right(), middle.y() - 2, 1, 5)},
            {"top", QRect(middle.x() - 2, box.top(), 5, 1)},
            {"bottom", QRect(middle.x() - 2, box.bottom(), 5, 1)},
        };
        for (const auto &[side, band] : sides)
            EXPECT_GE(strongestContrast(image, band, fill), 3.0) << side;
    }
}

TEST_F(LibraryScreenTest, aDragFromTheTableCarriesTheSelectedSongsUnderTheThemesLabel)
{
    fiveSongs();
    openScreen();
    clickRow(QStringLiteral("D"));
    clickRow(QStringLiteral("B"), Qt::ControlModifier);
    QStringList carried;
    QImage chip;
    // Stands in for running the drag, which would otherwise wait for a drop. It reads what the
    // drag carries while the QDrag still exists and keeps copies for the checks below.
    rows()->setDragRunner([&](QDrag &drag) {
        for (const QString &uid : draggedSongUids(drag.mimeData()))
            carried << library().song(uid)->name;
        chip = drag.pixmap().toImage();
    });
    const QPoint from = cellCenter(QStringLiteral("B"));
    // B is already selected, and a plain press inside a group keeps the group until the release,
    // so both songs are still selected when the drag begins.
    QTest::mousePress(rows()->viewport(), Qt::LeftButton, {}, from);
    // Three times the start distance makes this a drag rather than a shaky click. A move event has
    // no causing button, so NoButton comes first and the held left button is given as the state.
    QMouseEvent move(QEvent::MouseMove, from + QPoint(0, 3 * QApplication::startDragDistance()),
                     rows()->viewport()->mapToGlobal(from + QPoint(0, 3 * QApplication::startDragDistance())),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(rows()->viewport(), &move);
    // D was clicked first, so it comes first, although B stands above it in the table.
    EXPECT_EQ(carried, (QStringList{QStringLiteral("D"), QStringLiteral("B")}));
    // The expected label is drawn at the view's own pixel ratio; at another one the two images
    // would differ in size.
    EXPECT_EQ(chip, DragLabel::pixmap(QStringLiteral("2 songs"), rows()->devicePixelRatioF()).toImage());
}

TEST_F(LibraryScreenTest, theFiresColumnNamesTheMacroOfASongOnTheDeskAndHowItWasFound)
{
    // Three songs cover the cases: on the desk with macro 105, on the desk without a macro, and in
    // the app alone with a number left over. The last two show a dash.
    const SongPtr desk = deskSong(QStringLiteral("D1"), QStringLiteral("On the desk"), 1);
    desk->macroNumber = 105;
    const SongPtr noMacro = deskSong(QStringLiteral("D2"), QStringLiteral("No macro"), 2);
    const SongPtr own = appSong(QStringLiteral("App only"), 3);
    own->macroNumber = 107; // an app-only song fires nothing, whatever number it kept
    openScreen();
    const SongTableModel &model = rows()->songModel();
    // Looks the row up by ID at each call, so the checks don't depend on how the table orders the
    // three songs.
    const auto cell = [&](const SongPtr &song, int role) {
        return model.data(model.index(model.rowOf(song->uid), SongTableModel::fires), role).toString();
    };
    EXPECT_EQ(cell(desk, Qt::DisplayRole), QStringLiteral("Macro 105"));
    EXPECT_EQ(cell(desk, Qt::ToolTipRole), QStringLiteral("Found on the desk by its song ID, D1"));
    EXPECT_EQ(cell(noMacro, Qt::DisplayRole), QStringLiteral("–"));
    EXPECT_EQ(cell(own, Qt::DisplayRole), QStringLiteral("–"));
    EXPECT_TRUE(cell(own, Qt::ToolTipRole).isEmpty());
}

TEST_F(LibraryScreenTest, aClickOnAHeadingSortsByItAndASecondClickTurnsTheOrderRound)
{
    // The tempos are chosen so that the three orders differ: by number A, B, C; by rising BPM B
    // (90), C (120), A (140); by falling BPM A, C, B. A click that did nothing would show.
    appSong(QStringLiteral("A"), 1, 140);
    appSong(QStringLiteral("B"), 2, 90);
    appSong(QStringLiteral("C"), 3, 120);
    openScreen();
    QWidget *header = screen->findChild<QWidget *>(QStringLiteral("song-table-header"));
    ASSERT_NE(header, nullptr);
    const auto shownNames = [this] {
        QStringList names;
        const SongTableModel &model = rows()->songModel();
        for (int r = 0; r < model.rowCount(); ++r)
            names << model.song(r)->name;
        return names;
    };
    const auto clickHeading = [&](int column) {
        // The header is a widget apart from the rows, so the section's position is moved by the
        // offsets of the view and its viewport. Six more pixels put the click inside the heading,
        // off the border with its neighbour.
        const int x =
            rows()->horizontalHeader()->sectionViewportPosition(column) + rows()->x() + rows()->viewport()->x() + 6;
        QTest::mouseClick(header, Qt::LeftButton, {}, QPoint(x, header->height() / 2));
        pumpOnce();
    };
    EXPECT_EQ(shownNames(), (QStringList{"A", "B", "C"}));
    clickHeading(SongTableModel::bpm);
    EXPECT_EQ(shownNames(), (QStringList{"B", "C", "A"}));
    clickHeading(SongTableModel::bpm);
    EXPECT_EQ(shownNames(), (QStringList{"A", "C", "B"}));
    // The Click column is no sort key: a click on its heading keeps the order.
    clickHeading(SongTableModel::click);
    EXPECT_EQ(shownNames(), (QStringList{"A", "C", "B"}));
}

// Keys typed faster than the table refreshes all land in the search field, in order, while edits refresh the table
// between them (one of them a rename that moves a song into the search), and the table then shows what the whole
// text finds.
TEST_F(LibraryScreenTest, keysTypedWhileTheTableRefreshesAllLandInTheSearchField)
{
    // With 2000 songs a refresh is real work, so keys pile up behind it. The names run from Song 1
    // to Song 2000, and none but the ones holding "song 12" may be left at the end.
    for (int i = 1; i <= 2000; ++i)
        appSong(QStringLiteral("Song %1").arg(i), i, 100 + i % 50);
    openScreen();
    // Key events sent to the window go on to its focus widget, and the field can only hold the
    // focus while the window is active.
    window->activateWindow();
    ASSERT_TRUE(pumpUntil([this] { return window->isActiveWindow(); }));
    search->setFocus();
    ASSERT_TRUE(search->hasFocus());

    // Queued as the window system queues them: each goes to whatever has the focus when it is taken.
    const QString typed = QStringLiteral("song 12");
    // This is Song 5, which the search would not find until its rename.
    const SongPtr renamed = library().songs[4];
    for (qsizetype i = 0; i < typed.size(); ++i) {
        const QString character(typed[i]);
        // Qt's codes for letters are those of the capitals, so s becomes Key_S. Digits and the
        // space are unchanged by toUpper and match their key codes too.
        const auto key = Qt::Key(character.toUpper()[0].unicode());
        // Posted to the window rather than sent to the field, so the key would be lost to the
        // search if a refresh took the focus away. The queue owns the events from here on.
        QCoreApplication::postEvent(window->windowHandle(), new QKeyEvent(QEvent::KeyPress, key, {}, character));
        QCoreApplication::postEvent(window->windowHandle(), new QKeyEvent(QEvent::KeyRelease, key, {}, character));
        if (i == 2) {
            // Queued behind the keys posted so far, so the edit runs after the third letter and
            // before the fourth. It refreshes the table in the middle of the typing.
            QMetaObject::invokeMethod(
                screen, [this] { EXPECT_EQ(edits->setBpm(library().songs[10], QStringLiteral("99")), std::nullopt); },
                Qt::QueuedConnection);
        }
        if (i == 5) {
            // Runs after the "1" and before the "2", so the renamed song enters a search that is
            // still being typed.
            QMetaObject::invokeMethod(
                screen,
                [this, renamed] { EXPECT_EQ(edits->rename(renamed, QStringLiteral("Song 12 again")), std::nullopt); },
                Qt::QueuedConnection);
        }
    }
    ASSERT_TRUE(pumpUntil([this, &typed] { return search->text() == typed; })) << search->text().toStdString();
    pumpOnce();
    EXPECT_TRUE(search->hasFocus());

    // Worked out here straight from the library, in its sorted order and without regard to case,
    // so that both the rows and their order are checked against something other than the table.
    QStringList expected;
    for (const SongPtr &song : library().sortedSongs()) {
        if (song->name.toLower().contains(typed))
            expected << song->name;
    }
    ASSERT_EQ(expected.size(), 112); // 12, 120–129, 1200–1299 and the renamed song
    QStringList shown;
    const SongTableModel &model = rows()->songModel();
    for (int r = 0; r < model.rowCount(); ++r)
        shown << model.song(r)->name;
    EXPECT_EQ(shown, expected);
}

// An edit of one song repaints its row and keeps the order, unless it changed what places the song: its name (in
// the library's order and in the search) or the value of the column the table is sorted by.
struct SongEditCase {
    const char *name;
    // The column the table is sorted by; nullopt leaves the songs in the library's own order.
    std::optional<LibrarySort::Value> sort;
    QString search;
    std::function<void(SongEdits &edits, const SongPtr &song)> edit; // of the song B
    // The rows expected after the edit, each as name, BPM and Click joined by spaces, such as "B
    // 90 Yes".
    QStringList shown;
};

class SongEditInTheTable : public LibraryScreenTest, public ::testing::WithParamInterface<SongEditCase> {};

TEST_P(SongEditInTheTable, keepsOrMovesItsRow)
{
    appSong(QStringLiteral("A"), 1, 140);
    const SongPtr b = appSong(QStringLiteral("B"), 2, 90);
    appSong(QStringLiteral("C"), 3, 120);
    // The sort is set before the page opens and the search after it, so both are in force when the
    // edit comes. The edit is then the one thing that can move a row.
    sort.column = GetParam().sort;
    openScreen();
    search->setText(GetParam().search);
    pumpOnce();
    GetParam().edit(*edits, b);
    pumpOnce();
    QStringList shown;
    const SongTableModel &model = rows()->songModel();
    for (int r = 0; r < model.rowCount(); ++r)
        shown << model.cellText(r, SongTableModel::name) + u' ' + model.cellText(r, SongTableModel::bpm) + u' '
                + model.cellText(r, SongTableModel::click);
    EXPECT_EQ(shown, GetParam().shown);
    // The page keeps a list of the shown songs beside the table's model. An edit that updated just
    // one of them would leave the counts apart.
    EXPECT_EQ(screen->shownSongs().size(), std::size_t(model.rowCount()));
}

// With the BPM sort, B going from 90 to 150 lands behind C (120) and A (140), while under the name
// sort the same edit leaves it second. The search "b" loses B once it is Zulu, and "zu" finds it
// just then. Under the start sort a song with a start comes before those without one.
INSTANTIATE_TEST_SUITE_P(
    Edits, SongEditInTheTable,
    ::testing::Values(SongEditCase{"clickKeepsTheOrder",
                                   std::nullopt,
                                   {},
                                   [](SongEdits &e, const SongPtr &b) { e.setClick(b, true); },
                                   {"A 140 No", "B 90 Yes", "C 120 No"}},
                      SongEditCase{"bpmOfAnotherSortKeepsIt",
                                   LibrarySort::Value::name,
                                   {},
                                   [](SongEdits &e, const SongPtr &b) { (void)e.setBpm(b, QStringLiteral("150")); },
                                   {"A 140 No", "B 150 No", "C 120 No"}},
                      SongEditCase{"bpmUnderTheBpmSortMovesIt",
                                   LibrarySort::Value::bpm,
                                   {},
                                   [](SongEdits &e, const SongPtr &b) { (void)e.setBpm(b, QStringLiteral("150")); },
                                   {"C 120 No", "A 140 No", "B 150 No"}},
                      SongEditCase{"renameUnderTheNameSortMovesIt",
                                   LibrarySort::Value::name,
                                   {},
                                   [](SongEdits &e, const SongPtr &b) { (void)e.rename(b, QStringLiteral("Zulu")); },
                                   {"A 140 No", "C 120 No", "Zulu 90 No"}},
                      SongEditCase{"renameOutOfTheSearchHidesIt",
                                   std::nullopt,
                                   QStringLiteral("b"),
                                   [](SongEdits &e, const SongPtr &b) { (void)e.rename(b, QStringLiteral("Zulu")); },
                                   {}},
                      SongEditCase{"renameIntoTheSearchShowsIt",
                                   std::nullopt,
                                   QStringLiteral("zu"),
                                   [](SongEdits &e, const SongPtr &b) { (void)e.rename(b, QStringLiteral("Zulu")); },
                                   {"Zulu 90 No"}},
                      SongEditCase{"startUnderTheStartSortMovesIt",
                                   LibrarySort::Value::start,
                                   {},
                                   [](SongEdits &e, const SongPtr &b) {
                                       (void)e.setStartText(b, QStringLiteral("00:00:10:00"));
                                   },
                                   {"B 90 No", "A 140 No", "C 120 No"}}),
    [](const auto &info) { return std::string(info.param.name); });

// A change the store names no songs for, as a desk list makes, keeps the rows where they stood while it changed
// only values, and moves those it archived or renumbered.
TEST_F(LibraryScreenTest, aChangeToAnySongKeepsOrMovesTheRowsByWhatPlacesThem)
{
    fiveSongs();
    openScreen();
    // Also compares the page's own list with the number of rows at each call, so every step below
    // checks that the two agree.
    const auto shown = [this] {
        QStringList names;
        const SongTableModel &model = rows()->songModel();
        for (int r = 0; r < model.rowCount(); ++r)
            names << model.cellText(r, SongTableModel::name) + u' ' + model.cellText(r, SongTableModel::bpm);
        EXPECT_EQ(screen->shownSongs().size(), std::size_t(model.rowCount()));
        return names;
    };
    // Changes the songs behind the store's back and then tells it without naming them, so the page
    // has to work out by itself whether rows must move.
    const auto change = [this](const std::function<void(SongLibrary &)> &edit) {
        edit(library());
        store->changed();
        pumpOnce();
    };
    change([](SongLibrary &l) { l.songs[1]->bpm = 99; });
    EXPECT_EQ(shown(), (QStringList{"A 120", "B 99", "C 120", "D 120", "E 120"}));
    // Archived songs stand after the others, so B goes to the end in spite of its number 2.
    change([](SongLibrary &l) { l.songs[1]->archived = true; });
    EXPECT_EQ(shown(), (QStringList{"A 120", "C 120", "D 120", "E 120", "B 99"}));
    // Two moves in one change: B comes back to its place by number, and A, now 9, goes behind E.
    // The order by number is then 2, 3, 4, 5, 9.
    change([](SongLibrary &l) {
        l.songs[1]->archived = false;
        l.songs[0]->songNumber = 9;
    });
    EXPECT_EQ(shown(), (QStringList{"B 99", "C 120", "D 120", "E 120", "A 120"}));
}

// A desk list that changed a few songs names them, and the page repaints their rows alone: the rows show what
// the list changed and stay where they stood, and a song no longer on the desk joins the songs waiting for it.
TEST_F(LibraryScreenTest, aDeskListThatChangedAFewSongsShowsTheirNewValuesInTheirRows)
{
    QList<DeskSong> list = fiveSongsOnTheDesk();
    openScreen();
    const auto shown = [this] {
        QStringList cells;
        const SongTableModel &model = rows()->songModel();
        for (int r = 0; r < model.rowCount(); ++r)
            cells << model.cellText(r, SongTableModel::name) + u' ' + model.cellText(r, SongTableModel::bpm) + u' '
                    + model.cellText(r, SongTableModel::status);
        return cells;
    };
    ASSERT_EQ(shown(),
              (QStringList{"A 120 On desk", "B 120 On desk", "C 120 On desk", "D 120 On desk", "E 120 On desk"}));
    // All five songs are on the desk, so none is waiting and there is no button.
    EXPECT_FALSE(button(QStringLiteral("library-send"))->isVisible());

    // B gets a new tempo, C a new name, and D leaves the desk. The removal comes last so that the
    // indices of the two edits still mean what they did in the full list.
    list[1].bpm = 99;
    list[2].name = QStringLiteral("Cee");
    list.removeAt(3);
    store->takeList({.songs = list, .showfileID = sf1});
    pumpOnce();
    // D stays in its row with another status, because a song that leaves the desk is not removed
    // from the library. It is also the one song the send button now counts.
    EXPECT_EQ(shown(),
              (QStringList{"A 120 On desk", "B 99 On desk", "Cee 120 On desk", "D 120 Not on desk", "E 120 On desk"}));
    EXPECT_TRUE(button(QStringLiteral("library-send"))->isVisible());
    EXPECT_EQ(button(QStringLiteral("library-send"))->label(), QStringLiteral("Send 1 song to desk…"));
}

// The open menu's entries as "label" or "label (off)" when disabled; a divider reads "—".
QStringList openMenuEntries()
{
    QStringList shown;
    // Without an open menu the result is an empty list, which a comparison then reports as missing
    // entries. An entry that is neither an item nor a divider is left out.
    MacMenu *menu = MacMenu::openMenu();
    if (!menu)
        return shown;
    for (const MacMenuEntry &entry : menu->entries()) {
        if (const auto *item = std::get_if<MacMenuItem>(&entry))
            shown << (item->enabled ? item->label : item->label + QStringLiteral(" (off)"));
        else if (std::holds_alternative<MacMenuDivider>(entry))
            shown << QStringLiteral("—");
    }
    return shown;
}

struct RowMenuCase {
    const char *name;
    QStringList chosen; // pressed in this order, the first plainly and the rest with Ctrl
    // Whether the desk link is paused, which is done before the page opens.
    bool paused;
    QStringList entries;
};

class SongRowMenu : public LibraryScreenTest, public ::testing::WithParamInterface<RowMenuCase> {};

TEST_P(SongRowMenu, offersWhatTheChosenSongsAllowAndSaysWhenTheDeskLinkIsPaused)
{
    appSong(QStringLiteral("Alpha"), 1);
    appSong(QStringLiteral("Beta"), 2);
    deskSong(QStringLiteral("D1"), QStringLiteral("Gamma"), 3);
    // No test of this suite makes the desk run our showfile, so Gamma can't be edited on the desk
    // even while the link is not paused.
    if (GetParam().paused)
        link->pause();
    openScreen();
    // A plain first click starts a new selection and the Ctrl clicks add to it, so after the loop
    // the chosen songs are exactly the selected ones.
    for (qsizetype i = 0; i < GetParam().chosen.size(); ++i)
        clickRow(GetParam().chosen[i], i == 0 ? Qt::NoModifier : Qt::ControlModifier);
    // The menu is opened on the song clicked last, which is part of the selection, so it has to
    // speak for the whole group. The name must exist in the library, since the search result is
    // used unchecked.
    const SongPtr &last = *std::find_if(library().songs.begin(), library().songs.end(),
                                        [&](const SongPtr &s) { return s->name == GetParam().chosen.back(); });
    openRowMenu(last);
    EXPECT_EQ(openMenuEntries(), GetParam().entries);
    MacMenu::openMenu()->close();
    pumpOnce();
}

// An entry counts the songs it can act on. With Alpha, Beta and Gamma chosen, the two app songs
// can be sent, all three archived, and the delete of three needs the desk because of Gamma, so a
// paused link turns it off. Gamma alone has no send entry, being on the desk already.
INSTANTIATE_TEST_SUITE_P(
    Cases, SongRowMenu,
    ::testing::Values(
        RowMenuCase{
            "oneAppSong", {"Alpha"}, false, {"Edit…", "Duplicate", "Send to desk…", "Archive", "—", "Delete Alpha…"}},
        RowMenuCase{"oneAppSongWhilePaused",
                    {"Alpha"},
                    true,
                    {"Edit…", "Duplicate", "Send to desk… (desk link paused) (off)", "Archive", "—", "Delete Alpha…"}},
        RowMenuCase{"oneDeskSongWhileTheDeskCannotTakeEdits",
                    {"Gamma"},
                    false,
                    {"Edit…", "Duplicate", "Archive", "—", "Delete Gamma… (off)"}},
        RowMenuCase{"severalWithOneOnTheDeskWhilePaused",
                    {"Alpha", "Beta", "Gamma"},
                    true,
                    {"Send 2 to desk… (desk link paused) (off)", "Archive 3 songs", "—",
                     "Delete 3 songs… (desk link paused) (off)"}}),
    [](const ::testing::TestParamInfo<RowMenuCase> &info) { return std::string(info.param.name); });

struct SendButtonCase {
    const char *name;
    int appSongs;
    bool leftTheDesk; // a song that was on the desk and is not any more, while the desk runs no showfile of ours
    std::optional<QString> label; // none: no button
};

class SongLibrarySendButton : public LibraryScreenTest, public ::testing::WithParamInterface<SendButtonCase> {};

TEST_P(SongLibrarySendButton, countsTheSongsWaitingForTheDesk)
{
    // A song on the desk is there in each case and must not be counted; without any other song
    // there is no button.
    deskSong(QStringLiteral("D1"), QStringLiteral("On the desk"), 1);
    // The numbers start at 10 to keep clear of the desk songs' 1 and 2.
    for (int i = 0; i < GetParam().appSongs; ++i)
        appSong(QStringLiteral("App %1").arg(i), 10 + i);
    // deskSong returns the song it made, so it can be marked as gone at once. The desk runs no
    // showfile of ours here, so this song isn't counted and the label still says one.
    if (GetParam().leftTheDesk)
        deskSong(QStringLiteral("D2"), QStringLiteral("Gone from the desk"), 2)->onDesk = false;
    openScreen();
    EXPECT_EQ(shown(QStringLiteral("library-send")), GetParam().label.has_value());
    if (GetParam().label) {
        EXPECT_EQ(button(QStringLiteral("library-send"))->label(), *GetParam().label);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SongLibrarySendButton,
    ::testing::Values(SendButtonCase{"nothingWaiting", 0, false, std::nullopt},
                      SendButtonCase{"oneSong", 1, false, QStringLiteral("Send 1 song to desk…")},
                      SendButtonCase{"twoSongs", 2, false, QStringLiteral("Send 2 songs to desk…")},
                      SendButtonCase{"aSongThatLeftTheDeskWaitsOnlyForItsOwnShowfile", 1, true,
                                     QStringLiteral("Send 1 song to desk…")}),
    [](const ::testing::TestParamInfo<SendButtonCase> &info) { return std::string(info.param.name); });

TEST_F(LibraryScreenTest, aSongGivenANameJoinsTheSongsWaitingForTheDesk)
{
    appSong(QStringLiteral("A"), 1);
    // A song without a name isn't counted as waiting: the label says one song while the library
    // holds two, and the rename brings it to two.
    const SongPtr unnamed = appSong(QString(), 2);
    openScreen();
    EXPECT_EQ(button(QStringLiteral("library-send"))->label(), QStringLiteral("Send 1 song to desk…"));
    EXPECT_EQ(edits->rename(unnamed, QStringLiteral("B")), std::nullopt);
    pumpOnce();
    EXPECT_EQ(button(QStringLiteral("library-send"))->label(), QStringLiteral("Send 2 songs to desk…"));
}

// --- Selection ---------------------------------------------------------------------------------------------------

struct ClickStep {
    // The song whose row is clicked, by its name, with the keys held during the click.
    QString name;
    Qt::KeyboardModifiers modifiers;
};

struct SelectionCase {
    // Serves both as the test's name and as the text PrintTo writes.
    const char *name;
    std::vector<ClickStep> clicks;
    QStringList selected;
};

// GoogleTest finds this overload through the type's namespace and uses it to print the parameter.
// Without it a failure would show the bytes of the object.
void PrintTo(const SelectionCase &c, std::ostream *os)
{
    *os << c.name;
}

class LibrarySelection : public LibraryScreenTest, public ::testing::WithParamInterface<SelectionCase> {};

TEST_P(LibrarySelection, followsTheListConventions)
{
    fiveSongs();
    openScreen();
    for (const ClickStep &step : GetParam().clicks)
        clickRow(step.name, step.modifiers);
    EXPECT_EQ(selectedNames(), GetParam().selected);
}

const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
const Qt::KeyboardModifiers shift = Qt::ShiftModifier;

// The range runs from the anchor, which Shift leaves alone: from C, Shift on E gives C to E, and
// Shift on A then gives A to C with D and E dropped. A Ctrl click moves the anchor, so after A and
// Ctrl on C, Ctrl and Shift on E adds C to E and keeps A.
INSTANTIATE_TEST_SUITE_P(
    Cases, LibrarySelection,
    ::testing::Values(
        SelectionCase{"plainPressSelectsThatRowAlone", {{"B", {}}, {"D", {}}}, {"D"}},
        SelectionCase{"ctrlAddsAndRemoves", {{"B", {}}, {"D", ctrl}, {"E", ctrl}, {"B", ctrl}}, {"D", "E"}},
        SelectionCase{"shiftSelectsTheRangeFromTheAnchor", {{"B", {}}, {"D", shift}}, {"B", "C", "D"}},
        SelectionCase{"shiftWithoutAnchorSelectsThePressedRow", {{"C", shift}}, {"C"}},
        SelectionCase{"shiftKeepsTheAnchor", {{"C", {}}, {"E", shift}, {"A", shift}}, {"A", "B", "C"}},
        SelectionCase{"ctrlShiftAddsTheRange", {{"A", {}}, {"C", ctrl}, {"E", ctrl | shift}}, {"A", "C", "D", "E"}},
        SelectionCase{"plainClickInsideAGroupEndsWithThatRow", {{"B", {}}, {"D", shift}, {"C", {}}}, {"C"}}),
    [](const auto &info) { return info.param.name; });

// The press alone can't tell a click from the start of a drag, so it leaves B to D selected; a
// drag from C would carry them all. The release without a move settles it as a click, and C is
// left alone.
TEST_F(LibraryScreenTest, plainPressInsideAGroupKeepsItUntilTheRelease)
{
    fiveSongs();
    openScreen();
    clickRow(QStringLiteral("B"));
    clickRow(QStringLiteral("D"), shift);
    press(QStringLiteral("C"));
    EXPECT_EQ(selectedNames(), (QStringList{"B", "C", "D"}));
    release(QStringLiteral("C"));
    EXPECT_EQ(selectedNames(), QStringList{"C"});
}

TEST_F(LibraryScreenTest, ctrlASelectsOnlyShownSongsAndHiddenOnesStaySelected)
{
    fiveSongs();
    appSong(QStringLiteral("Other"), 6);
    openScreen();
    // Other is selected while it is shown. The search for "b" then hides it together with A, C, D
    // and E.
    clickRow(QStringLiteral("Other"));
    search->setText(QStringLiteral("b"));
    rows()->setFocus();
    QTest::keyClick(rows(), Qt::Key_A, ctrl);
    // Ctrl+A added B, the one row in view, to the selection and didn't drop the hidden song. The
    // page's actions work on chosen(), which leaves out what can't be seen.
    EXPECT_EQ(selectedNames(), (QStringList{"Other", "B"}));
    std::vector<QString> chosen;
    for (const SongPtr &s : screen->chosen())
        chosen.push_back(s->name);
    EXPECT_EQ(chosen, std::vector<QString>{QStringLiteral("B")}) << "a hidden song is selected but not chosen";
}

// --- Copy and paste keys -----------------------------------------------------------------------------------------

TEST_F(LibraryScreenTest, ctrlCCopiesTheChosenRowsAndSaysSo)
{
    fiveSongs();
    openScreen();
    QApplication::clipboard()->clear();
    // The keys belong to the table, so it needs the focus before each of them is sent.
    rows()->setFocus();
    QTest::keyClick(rows(), Qt::Key_C, ctrl);
    // With nothing selected the key copies nothing and says what to do first.
    EXPECT_EQ(status(), QStringLiteral("Select the songs to copy first."));

    clickRow(QStringLiteral("A"));
    clickRow(QStringLiteral("B"), shift);
    QTest::keyClick(rows(), Qt::Key_C, ctrl);
    EXPECT_EQ(status(), QStringLiteral("Copied 2 songs."));
    // The first line is the headings and then comes a line per song, so two songs give at least
    // three lines. A song's cells are split by tabs: number 1, name A, BPM 120 and so on.
    const QStringList lines = QApplication::clipboard()->text().split(u'\n');
    ASSERT_GE(lines.size(), 3);
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("1\tA\t120\t")));
}

// A status that comes ("Sheet: 34 added, 6 updated.", "Copied 2 songs.") leaves the table where it was, at the
// default window size and at the smallest.
TEST_F(LibraryScreenTest, aStatusLeavesTheTableWhereItWas)
{
    fiveSongs();
    for (const QSize size : {screenSize, QSize(730, 548)}) {
        SCOPED_TRACE(size.width());
        openScreen(size.width(), size.height());
        // Measured in the window's coordinates, so a status line that pushed the table down, or
        // anything else that moved it, would show.
        const QPoint table = rows()->mapTo(window.get(), QPoint(0, 0));
        ASSERT_EQ(status(), QString());
        rows()->setFocus();
        // Copying with nothing selected is the shortest way to make a status appear, and it
        // changes neither the rows nor the library.
        QTest::keyClick(rows(), Qt::Key_C, ctrl);
        pumpOnce();
        ASSERT_EQ(status(), QStringLiteral("Select the songs to copy first."));
        EXPECT_EQ(rows()->mapTo(window.get(), QPoint(0, 0)), table);
        auto *label = screen->findChild<QLabel *>(QStringLiteral("library-status"));
        // The label is at least as wide as its text, so nothing of it is cut off even in the
        // smaller window.
        EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text())) << "shown whole";
        EXPECT_EQ(label->toolTip(), label->text());
    }
}

TEST_F(LibraryScreenTest, ctrlCInACellEditorCopiesTheTextNotTheRows)
{
    fiveSongs();
    openScreen();
    clickRow(QStringLiteral("A"));
    // A double click on the name opens its editor, which from then on should get the copy key
    // before the table does.
    QTest::mouseDClick(rows()->viewport(), Qt::LeftButton, {}, cellCenter(QStringLiteral("A")));
    pumpOnce();
    auto *editor = cellEditor();
    ASSERT_NE(editor, nullptr);
    editor->setFocus();
    editor->selectAll();
    // A known text beforehand, so that a key that copied nothing can't be mistaken for one that
    // copied the A.
    QApplication::clipboard()->setText(QStringLiteral("before"));
    QTest::keyClick(editor, Qt::Key_C, ctrl);
    // The name alone, without headings or tabs, and no "Copied" status: the table's own copy did
    // not run.
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("A"));
    EXPECT_EQ(status(), QString());
}

TEST_F(LibraryScreenTest, duringABatchSendTheTableKeysDoNothing)
{
    fiveSongs();
    openScreen();
    clickRow(QStringLiteral("A"));
    // Puts the page into the middle of a batch send, the first of three songs, without sending
    // anything.
    edits->setSendProgress(std::pair{1, 3});
    pumpOnce();
    QApplication::clipboard()->setText(QStringLiteral("before"));
    rows()->setFocus();
    // Each of the three keys would leave a trace: Ctrl+A would select five songs, Ctrl+C would
    // replace the clipboard's text, and Delete would open its question. The checks below look for
    // these in turn.
    QTest::keyClick(rows(), Qt::Key_A, ctrl);
    QTest::keyClick(rows(), Qt::Key_C, ctrl);
    QTest::keyClick(rows(), Qt::Key_Delete);
    EXPECT_EQ(selectedNames(), QStringList{"A"});
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("before"));
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_EQ(status(), QStringLiteral("Sending to the desk: 1 of 3…"));
    EXPECT_EQ(button(QStringLiteral("library-send"))->label(), QStringLiteral("Sending 1 of 3…"));
    EXPECT_FALSE(button(QStringLiteral("library-send"))->hasAction());
    // Ends the made-up send, so the fixture is not taken down in the middle of one.
    edits->setSendProgress(std::nullopt);
}

// --- Status cell ---------------------------------------------------------------------------------------------------

struct StatusCase {
    const char *name;
    // Such a song is built without a desk ID; the others get D1.
    bool appOnly;
    bool onDesk;
    bool archived;
    // How the library stands to the desk at the moment, which decides whether the song's own flags
    // can be believed.
    DeskView view;
    QString text;
    SongStatus::Look look;
};

void PrintTo(const StatusCase &c, std::ostream *os)
{
    *os << c.name;
}

class SongStatusCell : public ::testing::TestWithParam<StatusCase> {};

TEST_P(SongStatusCell, saysWhereTheSongStands)
{
    const StatusCase &c = GetParam();
    // Made without a library or a page, since the status follows from the song and the view of the
    // desk alone.
    Song song(QStringLiteral("S"), QDateTime(), 120, c.appOnly ? std::nullopt : std::optional(QStringLiteral("D1")));
    song.onDesk = c.onDesk;
    song.archived = c.archived;
    const SongStatus status = SongStatus::of(song, c.view);
    EXPECT_EQ(status.text, c.text);
    EXPECT_EQ(status.look, c.look);
}

using L = SongStatus::Look;
// The cases also fix what wins. A song of the app says so whatever the desk does. With another
// showfile or no link, the song's flags don't matter. A silent desk shows the last known place,
// dimmed, even for an archived song. On our own showfile, a song missing from the desk says that
// before it says it is archived.
INSTANTIATE_TEST_SUITE_P(
    Cases, SongStatusCell,
    ::testing::Values(
        StatusCase{"appOnlyWhateverTheDesk", true, false, false, DeskView::otherShowfile, "App only", L::greyPill},
        StatusCase{"appOnlyWithNoDesk", true, false, false, DeskView::noDesk, "App only", L::greyPill},
        StatusCase{"notLinked", false, true, false, DeskView::notLinked, "Not linked", L::grey},
        StatusCase{"otherShowfile", false, true, false, DeskView::otherShowfile, "Other showfile", L::grey},
        StatusCase{"noDeskLastKnownOnDesk", false, true, true, DeskView::noDesk, "On desk", L::dimmed},
        StatusCase{"noDeskLastKnownNotOnDesk", false, false, false, DeskView::noDesk, "Not on desk", L::dimmed},
        StatusCase{"notOnDeskIsAmber", false, false, true, DeskView::thisShowfile, "Not on desk", L::amberPill},
        StatusCase{"archivedOnDesk", false, true, true, DeskView::thisShowfile, "Archived", L::grey},
        StatusCase{"onDesk", false, true, false, DeskView::thisShowfile, "On desk", L::greenDot}),
    [](const auto &info) { return info.param.name; });

// --- Header, banners and sync ------------------------------------------------------------------------------------

// Every status reads at 4.5 : 1 on every row fill (even, odd, selected); the last known state of a silent desk
// still reads dimmer than the plain grey beside it on the unselected rows.
TEST(SongStatusColour, readsOnEveryRowFillAndTheLastKnownStateStaysDimmed)
{
    using Look = SongStatus::Look;
    for (const auto &[row, selected] : {std::pair{0, false}, std::pair{1, false}, std::pair{0, true}}) {
        const QColor fill = SongTableLayout::rowFill(row, selected);
        // The colour is asked for together with the fill it will stand on, so a status may be
        // drawn differently on a selected row to stay readable.
        for (const Look look : {Look::greyPill, Look::amberPill, Look::grey, Look::dimmed, Look::greenDot})
            EXPECT_GE(contrastRatio(SongTableLayout::statusColor(look, fill), fill), 4.5)
                << "row " << row << (selected ? " selected" : "") << ", look " << int(look);
        if (!selected) {
            EXPECT_LT(contrastRatio(SongTableLayout::statusColor(Look::dimmed, fill), fill),
                      contrastRatio(SongTableLayout::statusColor(Look::grey, fill), fill))
                << "row " << row;
        }
    }
}

TEST_F(LibraryScreenTest, summaryAndEmptyLibrary)
{
    openScreen();
    EXPECT_TRUE(shown(QStringLiteral("library-empty")));
    EXPECT_EQ(screen->findChild<QLabel *>(QStringLiteral("library-empty"))->text(),
              QStringLiteral("No songs yet. Sync from desk to read the showfile, or add a New Song."));
    appSong(QStringLiteral("One"));
    // The page was opened over an empty library, so it has to be told of the song before it can
    // count it.
    store->changed();
    pumpOnce();
    EXPECT_EQ(screen->findChild<QLabel *>(QStringLiteral("library-summary"))->text(),
              QStringLiteral("Song Library · 1 songs · not synced yet"));
    EXPECT_FALSE(shown(QStringLiteral("library-empty")));
    // No song matches, yet the library isn't empty, so the hint for an empty library must not take
    // the table's place.
    search->setText(QStringLiteral("zzz"));
    EXPECT_TRUE(screen->table()->isVisible()) << "a search that hides every song leaves the headings";
}

TEST_F(LibraryScreenTest, pausedBannerStandsAloneAndErrorsShowUnderIt)
{
    appSong(QStringLiteral("One"));
    // The fake desk stops answering, so the question asked below stays open until its time runs
    // out.
    desk.script().silent = true;
    openScreen();
    EXPECT_FALSE(shown(QStringLiteral("library-desk-banner"))) << "nothing was asked yet";
    ASSERT_TRUE(sync->requestList());
    // Ten seconds on the manual clock, without waiting for them, are enough for the desk to count
    // as silent.
    t.clock.advance(10'000);
    pumpOnce();
    ASSERT_TRUE(sync->silent());
    EXPECT_TRUE(shown(QStringLiteral("library-desk-banner")));
    EXPECT_EQ(screen->findChild<QWidget *>(QStringLiteral("library-desk-banner"))->findChild<QLabel *>()->text(),
              QStringLiteral("The desk isn't answering. Songs and shows are kept in the app, and nothing reaches the "
                             "desk until it answers."));
    EXPECT_FALSE(shown(QStringLiteral("library-paused-banner")));
    // The desk is still silent, but the two banners would give two reasons for one state, so the
    // paused one replaces the other.
    link->pause();
    // Given straight to the sync, past the paused link, so that an error can be shown together
    // with the paused banner.
    sync->handle(OscMessage(QStringLiteral("/bw/error"), {OscString{QStringLiteral("Macro 101 is locked")}}));
    pumpOnce();
    EXPECT_TRUE(shown(QStringLiteral("library-paused-banner")));
    EXPECT_FALSE(shown(QStringLiteral("library-desk-banner")));
    ASSERT_FALSE(sync->deskErrors().isEmpty());
    EXPECT_TRUE(shown(QStringLiteral("library-error-banner")));
    QTest::mouseClick(button(QStringLiteral("library-dismiss-errors")), Qt::LeftButton);
    // Dismissing empties the list of errors itself rather than hiding the banner, so the same
    // errors don't come back with the next refresh.
    EXPECT_TRUE(sync->deskErrors().isEmpty());
    EXPECT_FALSE(shown(QStringLiteral("library-error-banner")));
    QTest::mouseClick(button(QStringLiteral("library-resume")), Qt::LeftButton);
    EXPECT_FALSE(link->paused());
}

TEST_F(LibraryScreenTest, aDeskWithNoAddressSaysItIsntSetUpYetUntilOneIsGiven)
{
    appSong(QStringLiteral("One"));
    openScreen();
    // Kept to give the desk its address back at the end.
    const ConsoleSettings aimed = link->settings();
    EXPECT_FALSE(shown(QStringLiteral("library-desk-banner")));

    // The operator clears the desk's address on the Console screen.
    link->update(aimed.copyWith({.host = QString()}));
    ASSERT_EQ(link->status(), LinkStatus::notConfigured);
    pumpOnce();
    EXPECT_TRUE(shown(QStringLiteral("library-desk-banner"))) << "no question to the desk is needed to know it";
    EXPECT_EQ(screen->findChild<QWidget *>(QStringLiteral("library-desk-banner"))->findChild<QLabel *>()->text(),
              QStringLiteral("The desk isn't set up yet. Songs and shows are kept in the app."));
    EXPECT_TRUE(screen->table()->isVisible()) << "the songs stay on the page";

    link->pause();
    pumpOnce();
    EXPECT_FALSE(shown(QStringLiteral("library-desk-banner"))) << "the paused banner says it alone";
    link->resume();
    link->update(aimed);
    pumpOnce();
    EXPECT_FALSE(shown(QStringLiteral("library-desk-banner")));
}

TEST_F(LibraryScreenTest, theErrorBannerShowsTheNewestFewOnOneLineEachWhateverTheDeskSends)
{
    appSong(QStringLiteral("One"));
    openScreen();
    const auto error = [this](const QString &text) {
        sync->handle(OscMessage(QStringLiteral("/bw/error"), {OscString{text}}));
        pumpOnce();
    };
    // A line that is missing or hidden gives an empty string, so the same call checks both what a
    // line says and that it is unused.
    const auto lineText = [this](int i) {
        auto *line = screen->findChild<QLabel *>(QStringLiteral("library-error-%1").arg(i));
        return line && line->isVisible() ? line->text() : QString();
    };
    auto *banner = screen->findChild<QWidget *>(QStringLiteral("library-error-banner"));
    auto *earlier = screen->findChild<QLabel *>(QStringLiteral("library-errors-not-shown"));
    error(QStringLiteral("Macro 101 is locked"));
    EXPECT_EQ(lineText(0), QStringLiteral("Macro 101 is locked"));
    EXPECT_EQ(lineText(1), QString());
    EXPECT_FALSE(earlier->isVisible());
    // Together with the first error this makes one more than the banner has lines for, so the
    // oldest drops out and Error 2 moves to the top. The line break inside a message becomes a
    // space, which keeps it on one line.
    for (int i = 2; i <= LibraryScreen::shownDeskErrors + 1; ++i)
        error(QStringLiteral("Error %1\nsecond line").arg(i));
    EXPECT_EQ(lineText(0), QStringLiteral("Error 2 second line"));
    EXPECT_TRUE(earlier->isVisible());
    EXPECT_EQ(earlier->text(), QStringLiteral("and 1 earlier error"));
    // The height with all lines and the "earlier" line in use, which nothing sent later may
    // exceed.
    const int fullHeight = banner->height();

    // Fifty errors of more than 60,000 letters each try both limits at once, the number of lines
    // and the length of one.
    for (int i = 0; i < 50; ++i)
        error(QStringLiteral("Long %1 ").arg(i) + QString(60'000, u'x'));
    EXPECT_EQ(banner->height(), fullHeight) << "however many errors, and however long";
    EXPECT_LT(banner->height(), screen->height() / 4);
    EXPECT_TRUE(lineText(0).startsWith(QStringLiteral("Long 47 ")));
    EXPECT_TRUE(lineText(LibraryScreen::shownDeskErrors - 1).startsWith(QStringLiteral("Long 49 ")));
    // The banner shows three errors. Four came before this loop and fifty in it, so of 54 the
    // newest three, Long 47 to Long 49, are shown and 51 are counted here.
    EXPECT_EQ(earlier->text(), QStringLiteral("and 51 earlier errors"));
}

// A library's page shows only its own sends, desk list and desk state: a kept copy of it and another library show
// none of them, and the library shows them all again once it is the active one again.
TEST_F(LibraryScreenTest, aKeptCopyAndAnotherLibraryShowNoneOfTheDeskStateOfTheLibraryTheyAreNot)
{
    const LibraryPtr band = store->active();
    const LibraryPtr other = store->create(QStringLiteral("Other band"));
    // The test goes on with Band whichever library the create left active; the desk state built
    // below has to belong to it.
    store->select(band);
    library().deskIDs = {sf1};
    const SongPtr midnight = deskSong(QStringLiteral("BWMIDRUN"), QStringLiteral("Midnight Run"), 1);
    const SongPtr waiting = appSong(QStringLiteral("Waiting"), 2);
    // An older plugin takes the songs one by one; the desk is busy and answers no list meanwhile.
    sync->handle(OscMessage(QStringLiteral("/bw/hello"),
                            {OscString{QStringLiteral("0.4.138")}, OscString{midnight->uid}, OscString{sf1}}));
    desk.script().silent = true;
    openScreen();

    // One of four traces the desk leaves on Band's page: the line about the send. The messages
    // below add an error, a desk list and, through the ID in the hello above, the current song.
    edits->sendAll({waiting}, false);
    // Lets 0.7 seconds pass for the send to run its course before the list arrives.
    t.clock.advance(700);
    sync->handle(OscMessage(QStringLiteral("/bw/error"),
                            {OscString{QStringLiteral("Not started: no song BWLHLZFW on this desk.")}}));
    // A whole list of one song: its beginning with the count, the song, and its end. With Midnight
    // Run in it, the summary can name the time of the list.
    sync->handle(OscMessage(QStringLiteral("/bw/list/begin"), {OscInt{1}}));
    sync->handle(OscMessage(QStringLiteral("/bw/song"),
                            {OscString{midnight->uid}, OscString{midnight->name}, OscInt{120}, OscInt{1}, OscInt{0},
                             OscInt{101}, OscInt{-1}}));
    sync->handle(OscMessage(QStringLiteral("/bw/list/end"),
                            {OscInt{1}, OscInt{0}, OscInt{0}, OscString{QStringLiteral("r1")}, OscString{QString()},
                             OscInt{101}, OscInt{199}, OscInt{100}, OscInt{100}, OscInt{0}}));
    pumpOnce();

    const auto summary = [this] { return screen->findChild<QLabel *>(QStringLiteral("library-summary"))->text(); };
    const auto currentSong = [this] { return rows()->songModel().context().currentSong; };
    // Kept to be compared word for word once Band is active again.
    const QString bandSummary = summary();
    // These assertions make sure that there is something to hide. Without them, the checks on the
    // other libraries could pass because the state was never there.
    ASSERT_TRUE(bandSummary.contains(QStringLiteral("desk list "))) << bandSummary.toStdString();
    ASSERT_EQ(status(), QStringLiteral("Sent 1 of 1 songs to the desk."));
    ASSERT_TRUE(shown(QStringLiteral("library-error-banner")));
    ASSERT_EQ(currentSong(), midnight->uid);

    // "Keep both" on Import a Library…: the copy has the same songs, under the same IDs.
    const LibraryFileRead read = LibraryFile::decode(LibraryFile::encode(*band, t.clock.now(), true), t.clock.now());
    ASSERT_TRUE(read.library);
    const LibraryPtr copy = store->importLibrary(read.library, true).library;
    ASSERT_TRUE(copy);
    ASSERT_EQ(store->active(), copy);
    // The copy knows the current song's ID as well, so a page that went by song IDs alone would
    // mark it there. It has to go by the library.
    ASSERT_TRUE(copy->song(midnight->uid));
    // The copy shares Band's songs and the other library is empty, so the summary is checked
    // against each library's own count.
    for (const LibraryPtr &notTheDesks : {copy, other}) {
        store->select(notTheDesks);
        pumpOnce();
        SCOPED_TRACE(notTheDesks->name.toStdString());
        EXPECT_EQ(summary(), QStringLiteral("Song Library · %1 songs · not synced yet").arg(notTheDesks->songs.size()));
        EXPECT_EQ(status(), QString());
        EXPECT_FALSE(shown(QStringLiteral("library-error-banner")));
        EXPECT_EQ(currentSong(), std::nullopt);
    }

    // Switching away must hide the desk's state and not discard it, so all four traces are
    // expected back unchanged.
    store->select(band);
    pumpOnce();
    EXPECT_EQ(summary(), bandSummary);
    EXPECT_EQ(status(), QStringLiteral("Sent 1 of 1 songs to the desk."));
    EXPECT_TRUE(shown(QStringLiteral("library-error-banner")));
    EXPECT_EQ(currentSong(), midnight->uid);
}

TEST_F(LibraryScreenTest, syncedShowsForOneAndAHalfSecondsAfterAListThatCameAfterThePress)
{
    deskRunsOurShowfile();
    openScreen();
    DeskButton *syncButton = button(QStringLiteral("library-sync"));
    QTest::mouseClick(syncButton, Qt::LeftButton);
    ASSERT_TRUE(sync->listPending());
    // The button takes its new label when the page refreshes, not within the click.
    pumpOnce();
    EXPECT_EQ(syncButton->label(), QStringLiteral("Syncing…"));
    EXPECT_FALSE(syncButton->hasAction());

    // Puts the list later than the press. The button confirms a list that came after it was
    // pressed.
    t.clock.advance(10);
    // A list of no songs is still a complete answer, so it ends the wait as well as a long one
    // would.
    sync->handle(OscMessage(QStringLiteral("/bw/list/begin"), {OscInt{0}}));
    sync->handle(OscMessage(QStringLiteral("/bw/list/end"),
                            {OscInt{0}, OscInt{0}, OscInt{0}, OscString{QStringLiteral("r1")}, OscString{QString()},
                             OscInt{101}, OscInt{199}, OscInt{100}, OscInt{100}, OscInt{0}}));
    pumpOnce();
    ASSERT_FALSE(sync->listPending());
    EXPECT_EQ(syncButton->label(), QStringLiteral("✓ Synced"));
    // Tries the limit from both sides: at 1499 ms the confirmation still stands, and the one
    // millisecond more makes 1500 and brings the usual label back.
    t.clock.advance(1499);
    pumpOnce();
    EXPECT_EQ(syncButton->label(), QStringLiteral("✓ Synced"));
    t.clock.advance(1);
    pumpOnce();
    EXPECT_EQ(syncButton->label(), QStringLiteral("Sync from desk"));
}

// A list on its way changes nothing the page shows but that it is being read; once it is taken, the summary, the
// send button and the table show its songs. Its datagrams come through the link as the desk's do.
TEST_F(LibraryScreenTest, aListOnItsWayLeavesThePageAsItWasUntilItIsTaken)
{
    deskRunsOurShowfile();
    appSong(QStringLiteral("Waiting"));
    // The fake desk must not answer by itself, because the test sends the list piece by piece and
    // looks at the page in between.
    desk.script().silent = true;
    openScreen();
    const auto summary = [this] { return screen->findChild<QLabel *>(QStringLiteral("library-summary"))->text(); };
    DeskButton *send = button(QStringLiteral("library-send"));
    DeskButton *syncButton = button(QStringLiteral("library-sync"));
    // Hands a message to the link as if it had been received, under the desk's full address, and
    // lets the page catch up. Tests that call sync->handle use the shorter form and skip this
    // step.
    const auto fromDesk = [this](const QString &address, QList<OscArg> args) {
        link->handle(OscReceived{OscMessage(address, std::move(args)), QStringLiteral("127.0.0.1")});
        pumpOnce();
    };
    QTest::mouseClick(syncButton, Qt::LeftButton);
    ASSERT_TRUE(sync->listPending());
    t.clock.advance(10);
    constexpr int songs = 120;
    fromDesk(QStringLiteral("/gma3/bw/list/begin"), {OscInt{songs}});
    // The 120 songs come in six messages of twenty.
    for (int first = 0; first < songs; first += 20) {
        QList<OscArg> args;
        for (int n = first; n < first + 20; ++n) {
            // Seven values make one song, so a message holds 140. For n = 0 they are BWDESK000,
            // Desk 0, 120 BPM, number 1, then 200, 300 and -1.
            args << OscString{QStringLiteral("BWDESK%1").arg(n, 3, 10, QLatin1Char('0'))}
                 << OscString{QStringLiteral("Desk %1").arg(n)} << OscInt{120} << OscInt{n + 1} << OscInt{200 + n}
                 << OscInt{300 + n} << OscInt{-1};
        }
        fromDesk(QStringLiteral("/gma3/bw/songs"), args);
        // Checked after each of the six messages. The streamed value tells at which song number a
        // failing message began.
        ASSERT_EQ(syncButton->label(), QStringLiteral("Syncing…")) << first;
        ASSERT_EQ(summary(), QStringLiteral("Song Library · 1 songs · not synced yet")) << first;
        ASSERT_EQ(send->label(), QStringLiteral("Send 1 song to desk…")) << first;
        ASSERT_EQ(rows()->songModel().rowCount(), 1) << first;
    }
    fromDesk(QStringLiteral("/gma3/bw/list/end"),
             {OscInt{songs}, OscInt{0}, OscInt{0}, OscString{QStringLiteral("r1")}, OscString{QString()}, OscInt{101},
              OscInt{199}, OscInt{100}, OscInt{100}, OscInt{0}});
    ASSERT_FALSE(sync->listPending());
    // The 120 listed songs and the one made in the app give 121, with the clock's time as that of
    // the list.
    EXPECT_EQ(summary(),
              QStringLiteral("Song Library · %1 songs · desk list %2")
                  .arg(songs + 1)
                  .arg(t.clock.now().toLocalTime().toString(QStringLiteral("hh:mm"))));
    EXPECT_EQ(syncButton->label(), QStringLiteral("✓ Synced"));
    EXPECT_TRUE(send->isVisible());
    // The listed songs are on the desk by definition, so the one made in the app is still the only
    // one waiting.
    EXPECT_EQ(send->label(), QStringLiteral("Send 1 song to desk…"));
    EXPECT_EQ(rows()->songModel().rowCount(), songs + 1);
}

TEST_F(LibraryScreenTest, theHeaderButtonsStayInPlaceWhileTheSyncButtonChangesItsLabel)
{
    deskRunsOurShowfile();
    appSong(QStringLiteral("Waiting"));
    openScreen();
    const QStringList keys{QStringLiteral("library-fps"), QStringLiteral("library-send"),
                           QStringLiteral("library-sync"), QStringLiteral("library-new-song")};
    // Takes position and size in the page's coordinates, so a button that grew with its label
    // would be noticed as well as one that moved.
    const auto places = [&] {
        QList<QRect> out;
        for (const QString &key : keys) {
            auto *w = screen->findChild<QWidget *>(key);
            out << QRect(w->mapTo(screen, QPoint(0, 0)), w->size());
        }
        return out;
    };
    const QList<QRect> before = places();
    DeskButton *syncButton = button(QStringLiteral("library-sync"));
    // The label goes through three texts of different lengths: the usual one, Syncing… and ✓
    // Synced. The places are compared after both changes.
    QTest::mouseClick(syncButton, Qt::LeftButton);
    pumpOnce();
    ASSERT_EQ(syncButton->label(), QStringLiteral("Syncing…"));
    EXPECT_EQ(places(), before);

    sync->handle(OscMessage(QStringLiteral("/bw/list/begin"), {OscInt{0}}));
    sync->handle(OscMessage(QStringLiteral("/bw/list/end"),
                            {OscInt{0}, OscInt{0}, OscInt{0}, OscString{QStringLiteral("r1")}, OscString{QString()},
                             OscInt{101}, OscInt{199}, OscInt{100}, OscInt{100}, OscInt{0}}));
    pumpOnce();
    ASSERT_EQ(syncButton->label(), QStringLiteral("✓ Synced"));
    EXPECT_EQ(places(), before);
}

// The number, the name, the BPM and the start of a row stand on one baseline: the lowest ink of letters and digits
// without descenders is the same in each cell.
TEST_F(LibraryScreenTest, aRowsTextsShareOneBaseline)
{
    const SongPtr song = appSong(QStringLiteral("HELLO"), 7, 128);
    // Gives the start column a timecode to paint; a song without a start would leave no digits to
    // measure.
    song->timecodeStart = 3600.0;
    openScreen();
    QWidget *viewport = rows()->viewport();
    const QImage picture = viewport->grab().toImage();
    // Scans the cell from top to bottom and keeps the last line in which a pixel stands out, so
    // the result is the lowest ink, or -1 for a cell without any.
    const auto lowestInk = [&](int column) {
        const QRect cell = rows()->visualRect(rows()->songModel().index(0, column));
        // Taken from the cell's upper right corner, where the text isn't expected to reach.
        const QColor fill = picture.pixelColor(cell.right() - 1, cell.top() + 1);
        int lowest = -1;
        for (int y = cell.top(); y <= cell.bottom(); ++y) {
            for (int x = cell.left(); x < cell.right(); ++x) {
                const QColor c = picture.pixelColor(x, y);
                // A difference of more than 60 in lightness leaves out the faint pixels at the
                // letters' smoothed edges, which could otherwise move the result by a line.
                if (qAbs(c.lightness() - fill.lightness()) > 60)
                    lowest = y;
            }
        }
        return lowest;
    };
    const int name = lowestInk(SongTableModel::name);
    // Without this, four empty cells would each give -1 and pass as sharing a baseline.
    ASSERT_GE(name, 0);
    for (const int column : {int(SongTableModel::number), int(SongTableModel::bpm), int(SongTableModel::start)})
        EXPECT_EQ(lowestInk(column), name) << "column " << column;
}

// The send button comes when the desk drops a song and goes when it has it again: Import / Export, the frame rate,
// Sync from desk and New Song stay exactly where they were, at the page's width in the smallest and the default
// window.
class HeaderWithTheSendButton : public LibraryScreenTest, public ::testing::WithParamInterface<int> {};

TEST_P(HeaderWithTheSendButton, leavesEveryOtherButtonInPlace)
{
    QList<DeskSong> list = fiveSongsOnTheDesk();
    openScreen(GetParam(), 600);
    // The buttons that have to stay, with the send button left out since it is the one that comes
    // and goes.
    const QStringList keys{QStringLiteral("library-import-export"), QStringLiteral("library-fps"),
                           QStringLiteral("library-sync"), QStringLiteral("library-new-song")};
    const auto places = [&] {
        QList<QRect> out;
        for (const QString &key : keys) {
            auto *w = screen->findChild<QWidget *>(key);
            out << QRect(w->mapTo(screen, QPoint(0, 0)), w->size());
        }
        return out;
    };
    ASSERT_FALSE(shown(QStringLiteral("library-send")));
    const QList<QRect> without = places();

    // Works on a copy without D, so that the full list can be taken again below to bring D back to
    // the desk.
    QList<DeskSong> fewer = list;
    fewer.removeAt(3);
    store->takeList({.songs = fewer, .showfileID = sf1});
    pumpOnce();
    ASSERT_TRUE(shown(QStringLiteral("library-send")));
    EXPECT_EQ(places(), without);
    // It stands clear of every other button.
    const QRect send(button(QStringLiteral("library-send"))->mapTo(screen, QPoint(0, 0)),
                     button(QStringLiteral("library-send"))->size());
    // Staying in place isn't enough: the send button could still lie on top of a neighbour, so its
    // rectangle is checked against the other four.
    for (const QRect &other : places())
        EXPECT_FALSE(send.intersects(other));

    store->takeList({.songs = list, .showfileID = sf1});
    pumpOnce();
    ASSERT_FALSE(shown(QStringLiteral("library-send")));
    EXPECT_EQ(places(), without);
}

// The page's width in a 960 × 600 and a 1200 × 780 window, beside the sidebar.
INSTANTIATE_TEST_SUITE_P(PageWidths, HeaderWithTheSendButton, ::testing::Values(729, 969, 1200));

// --- Frame rate ----------------------------------------------------------------------------------------------------

TEST_F(LibraryScreenTest, theSameFrameRateChangesNothing)
{
    openScreen();
    // Compared with the state before rather than with false, since opening the page may already
    // have left a step to undo. The test relies on the library standing at 30 fps.
    const bool couldUndo = store->canUndo();
    screen->frameRateChosen(30);
    EXPECT_EQ(store->canUndo(), couldUndo);
}

TEST_F(LibraryScreenTest, anotherFrameRateAsksWhetherTheDeskTimecodesFollow)
{
    deskRunsOurShowfile();
    SongPtr song = deskSong(QStringLiteral("D1"), QStringLiteral("Desk"), 1);
    // A song with a timecode on the desk is what makes the question necessary; the one song here
    // is the 1 in the button's text.
    song->timecodeOnDesk = true;
    song->timecodeStart = 60;
    openScreen();
    screen->frameRateChosen(25);
    // The library has its new rate before the question is answered. The question is about the desk
    // alone, so Not now doesn't take the change back.
    EXPECT_EQ(library().timecodeFps, 25);
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(dialog()->title(), QStringLiteral("Change the desk's timecodes to 25 fps too?"));
    EXPECT_EQ(dialogButtons(), (QStringList{"Not now", "Change 1 timecodes"}));
    answer(QStringLiteral("fps-not-now"));
    EXPECT_EQ(dialog(), nullptr);
}

TEST_F(LibraryScreenTest, anotherFrameRateWhilePausedSaysTheDeskKeepsItsRate)
{
    deskRunsOurShowfile();
    SongPtr song = deskSong(QStringLiteral("D1"), QStringLiteral("Desk"), 1);
    song->timecodeOnDesk = true;
    song->timecodeStart = 60;
    // The desk can't be changed while the link is paused, so there is nothing to ask. The library
    // still takes the rate, and the status line says what stays behind.
    link->pause();
    openScreen();
    screen->frameRateChosen(24);
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_EQ(library().timecodeFps, 24);
    EXPECT_EQ(
        status(),
        QStringLiteral("The 1 timecodes on the desk keep their old frame rate: the desk can't be changed right now."));
}

// --- Send, duplicate, delete ---------------------------------------------------------------------------------------

TEST_F(LibraryScreenTest, sendDialogForOneSong)
{
    // Its number, 4, turns up in the dialog's text as the place the desk will try first.
    SongPtr song = appSong(QStringLiteral("Intro"), 4);
    openScreen();
    screen->send({song});
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(dialog()->title(), QStringLiteral("Send Intro to the desk?"));
    EXPECT_EQ(dialogText(),
              QStringLiteral("The desk plugin makes the page, macro, sequence, blank phaser and generator, "
                             "as song 4 if it's free, otherwise the next free number. It becomes a desk "
                             "song under its own ID, so setlists and notes stay attached."));
    EXPECT_EQ(dialogButtons(), (QStringList{"Cancel", "Send without a timecode (Tallyframe)", "Send with a timecode"}));
    answer(QStringLiteral("send-cancel"));
    EXPECT_EQ(dialog(), nullptr);
}

TEST_F(LibraryScreenTest, sendDialogForSeveralSongs)
{
    // Each song adds something to the text: A and B give the range 3–7, C has no number and stays
    // out of it, and B is the 1 song that has a start.
    SongPtr a = appSong(QStringLiteral("A"), 3);
    SongPtr b = appSong(QStringLiteral("B"), 7);
    SongPtr c = appSong(QStringLiteral("C"));
    b->timecodeStart = 10;
    openScreen();
    // Called on the page itself, without a selection or a click, so the dialog depends on these
    // three songs alone.
    screen->send({a, b, c});
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(dialog()->title(), QStringLiteral("Send 3 songs to the desk?"));
    EXPECT_EQ(
        dialogText(),
        QStringLiteral("The desk plugin makes each song's macro, page, sequence, phaser and generator. With "
                       "timecodes, each song also gets a timecode (starting at its TC start for the 1 that have "
                       "one). Leave them out if the timecodes come from Tallyframe. Song numbers from the library "
                       "(3–7) where free, otherwise the next free one. It sends about one a second, and pausing "
                       "the desk link stops it."));
    EXPECT_EQ(dialogButtons(),
              (QStringList{"Cancel", "Send 3 without timecodes (Tallyframe)", "Send 3 with timecodes"}));
}

TEST_F(LibraryScreenTest, duplicateWithoutTheDeskMakesTheCopyInTheAppAndOpensItsName)
{
    SongPtr song = appSong(QStringLiteral("Intro"), 1);
    openScreen();
    // The desk isn't running our showfile in this test, so the copy can be made in the app at
    // once.
    screen->duplicate(song);
    EXPECT_EQ(dialog(), nullptr) << "the desk cannot make the copy: no question";
    // Two turns of the event loop, because the copy's row has to be in the table before an editor
    // can open on it.
    pumpOnce();
    pumpOnce();
    ASSERT_EQ(library().songs.size(), 2U);
    const SongPtr copy = library().songs.back();
    EXPECT_EQ(screen->selection(), QStringList{copy->uid});
    auto *editor = cellEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->text(), copy->name);
    // The whole name is selected, so typing replaces it without deleting it first.
    EXPECT_EQ(editor->selectedText(), copy->name);
}

TEST_F(LibraryScreenTest, duplicateOnADeskThatCanMakeTheCopyAsksFirstAndSendsItOnlyOnYes)
{
    deskRunsOurShowfile();
    const SongPtr song = deskSong(QStringLiteral("D1"), QStringLiteral("Intro"), 1);
    openScreen();
    // Opens the question through the row's menu and checks it, for use before both answers. An
    // assertion that fails in here leaves the lambda, not the test.
    const auto chooseDuplicate = [&] {
        openRowMenu(song);
        chooseInOpenMenu(QStringLiteral("Duplicate"));
        pumpOnce();
        ASSERT_NE(dialog(), nullptr);
        EXPECT_EQ(dialog()->title(), QStringLiteral("Duplicate Intro on the desk?"));
        // Intro is song 1, so the copy is offered the next number, 2. The same number is expected
        // in the line sent to the desk.
        EXPECT_EQ(dialogText(),
                  QStringLiteral("This copies its sequences, phasers, generators, page and timecode "
                                 "into song 2's block."));
        EXPECT_EQ(dialogButtons(), (QStringList{"Cancel", "Duplicate"}));
    };

    chooseDuplicate();
    answer(QStringLiteral("dialog-cancel"));
    EXPECT_EQ(dialog(), nullptr);
    // The cancelled question must leave no duplicate command among the lines sent to the plugin,
    // and no copy in the library.
    EXPECT_FALSE(sentPluginLines(*link).join(u'\n').contains(QStringLiteral("duplicate,")));
    EXPECT_EQ(library().songs.size(), 1U);

    chooseDuplicate();
    answer(QStringLiteral("dialog-duplicate"));
    EXPECT_EQ(dialog(), nullptr);
    const QStringList sent = sentPluginLines(*link).filter(QStringLiteral("duplicate,"));
    ASSERT_EQ(sent.size(), 1);
    // Only the two ends of the line are checked: the command with the original's ID in front, the
    // copy's number and name at the back. What stands between them is left open.
    EXPECT_TRUE(sent[0].startsWith(QStringLiteral("duplicate,D1,"))) << sent[0].toStdString();
    EXPECT_TRUE(sent[0].endsWith(QStringLiteral(",2,Intro copy"))) << sent[0].toStdString();
    EXPECT_EQ(library().songs.size(), 1U) << "the copy comes with the desk's answer, not before";
    // The library holds no such song yet, but a second one of that name could collide with the
    // desk's answer, so the name already counts as taken.
    EXPECT_EQ(edits->nameTaken(QStringLiteral("Intro copy"), nullptr),
              QStringLiteral("There's already a song called \u201CIntro copy\u201D."))
        << "the name is held for the copy on its way";
}

TEST_F(LibraryScreenTest, deleteOfAppSongsAsksWithCancelAndDeleteAndUndoRestoresThem)
{
    fiveSongs();
    // Makes adding the songs a step of its own, which the undo at the end must not take back
    // together with the delete.
    store->changed();
    t.clock.advance(1000); // apart from the step that added them
    openScreen();
    clickRow(QStringLiteral("B"));
    clickRow(QStringLiteral("C"), shift);
    rows()->setFocus();
    QTest::keyClick(rows(), Qt::Key_Delete);
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(dialog()->title(), QStringLiteral("Delete 2 songs?"));
    EXPECT_EQ(dialogButtons(), (QStringList{"Cancel", "Delete"}));
    EXPECT_EQ(dialogText(),
              QStringLiteral("Setlists that use deleted songs keep a \"Deleted from the library\" line. "
                             "Deleting from the library can't be undone."));
    // Kept from before the delete, to check that the undo brings back this very object and not
    // another one with equal content.
    const SongPtr b = library().songs[1];
    answer(QStringLiteral("confirm-delete"));
    EXPECT_EQ(library().songs.size(), 3U);
    EXPECT_TRUE(screen->selection().isEmpty());

    // The text says it can't be undone, but the step is undoable and brings back the same songs.
    ASSERT_TRUE(store->canUndo());
    store->undo();
    ASSERT_EQ(library().songs.size(), 5U);
    EXPECT_EQ(library().songs[1], b);
    EXPECT_EQ(library().songs[1]->name, QStringLiteral("B"));
}

// The selection names songs by their IDs: a library file whose songs repeat an ID is not loaded, so a click and
// a Delete never reach more than the one song clicked, even where that file was the library last used.
TEST_F(LibraryScreenTest, aClickAndADeleteTouchOneSongWhenTheLastLibraryUsedRepeatsAnID)
{
    const QDateTime when = t.clock.now();
    SongLibrary twins(QStringLiteral("Twins"));
    // Three songs under one ID, which a selection by ID couldn't tell apart. Crew has the same
    // three names without given IDs, so the names alone don't show which file was loaded.
    for (const char *name : {"Intro", "Outro", "Encore"})
        twins.songs.push_back(std::make_shared<Song>(QString::fromLatin1(name), when, 0, QStringLiteral("BWAAAAAA")));
    SongLibrary crew(QStringLiteral("Crew"));
    for (const char *name : {"Intro", "Outro", "Encore"})
        crew.songs.push_back(std::make_shared<Song>(QString::fromLatin1(name), when));
    const QDir support(t.platform.appSupportFolder());
    ASSERT_TRUE(support.mkpath(QStringLiteral("libraries")));
    const QString twinsFile =
        support.filePath(QStringLiteral("libraries/") + twins.libraryID + QStringLiteral(".json"));
    // Kept to compare the file with at the end.
    const QByteArray twinsText = LibraryFile::encode(twins, when);
    // Writes three files by hand: the two libraries, each named after its ID, and the note of the
    // library last used, which points at the one with the repeated ID.
    for (const auto &[path, text] :
         {std::pair{twinsFile, twinsText},
          std::pair{support.filePath(QStringLiteral("libraries/") + crew.libraryID + QStringLiteral(".json")),
                    LibraryFile::encode(crew, when)},
          std::pair{support.filePath(QStringLiteral("active-library")), twins.libraryID.toUtf8()}}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    // The program started again over these files.
    makeControllers();
    openScreen();

    // The file with the repeated ID was passed over although it was the last one used, and Crew
    // took its place.
    ASSERT_EQ(store->libraries().size(), 1u);
    EXPECT_EQ(library().name, QStringLiteral("Crew"));
    clickRow(QStringLiteral("Outro"));
    EXPECT_EQ(selectedNames(), QStringList{QStringLiteral("Outro")});
    rows()->setFocus();
    QTest::keyClick(rows(), Qt::Key_Delete);
    ASSERT_NE(dialog(), nullptr);
    answer(QStringLiteral("confirm-delete"));
    QStringList left;
    for (const SongPtr &song : library().songs)
        left << song->name;
    // Sorted, because what matters is which songs are left and not their order in the library.
    left.sort();
    EXPECT_EQ(left, (QStringList{QStringLiteral("Encore"), QStringLiteral("Intro")}));
    store->savePending();
    // The refused file has to stay on disk byte for byte, even after the store has written
    // whatever was waiting to be saved.
    EXPECT_EQ(readWhole(twinsFile), twinsText);
}

// Keyboard only: Tab and Shift+Tab leave the table for the page's next and previous controls, rather than
// walking its cells one by one (thousands of them in a large library).
TEST_F(LibraryScreenTest, tabLeavesTheSongTableEitherWay)
{
    fiveSongs();
    openScreen();
    window->activateWindow();
    ASSERT_TRUE(pumpUntil([this] { return window->isActiveWindow(); }));
    // The focus is put back on the table for each direction, so the second key doesn't start from
    // where the first one led.
    for (const Qt::Key key : {Qt::Key_Tab, Qt::Key_Backtab}) {
        rows()->setFocus();
        ASSERT_TRUE(rows()->hasFocus());
        QTest::keyClick(rows(), key);
        pumpOnce();
        EXPECT_FALSE(rows()->hasFocus()) << (key == Qt::Key_Tab ? "Tab" : "Shift+Tab") << " stays in the table";
        // The focus has to go to another control, not just leave the table for nowhere.
        EXPECT_NE(QApplication::focusWidget(), nullptr);
    }
}

// Keyboard only: Tab into the table makes the first song's name the current cell; the arrows move the current row
// and the selection with it (Shift takes the range, Ctrl leaves the selection); F2 and Enter open the current cell,
// Enter in the editor commits without opening it again; the menu key opens the current row's menu.
TEST_F(LibraryScreenTest, theKeyboardWalksTheRowsEditsTheCurrentCellAndOpensTheRowMenu)
{
    fiveSongs();
    openScreen();
    window->activateWindow();
    ASSERT_TRUE(pumpUntil([this] { return window->isActiveWindow(); }));
    QWidget *newSong = screen->findChild<QWidget *>(QStringLiteral("library-new-song"));
    // New Song is the stop just before the table in the Tab order, so one Tab from it enters the
    // table as a user would.
    newSong->setFocus(Qt::TabFocusReason);
    QTest::keyClick(newSong, Qt::Key_Tab);
    pumpOnce();
    ASSERT_TRUE(rows()->hasFocus());
    EXPECT_EQ(rows()->currentIndex(), rows()->songModel().index(0, SongTableModel::name));

    // Sends each key to whatever has the focus, so a step that lost it would fail the next check
    // instead of going unnoticed.
    const auto key = [this](Qt::Key k, Qt::KeyboardModifiers modifiers = {}) {
        QTest::keyClick(QApplication::focusWidget(), k, modifiers);
        pumpOnce();
    };
    // From the first row down to B. Shift then stretches the selection to C, Ctrl moves the
    // current row on to D without touching the selection, and Up goes back to C and selects it
    // alone.
    key(Qt::Key_Down);
    EXPECT_EQ(selectedNames(), QStringList{QStringLiteral("B")});
    key(Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(selectedNames(), (QStringList{QStringLiteral("B"), QStringLiteral("C")}));
    key(Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(rows()->currentIndex().row(), 3);
    EXPECT_EQ(selectedNames(), (QStringList{QStringLiteral("B"), QStringLiteral("C")}));
    key(Qt::Key_Up);
    EXPECT_EQ(selectedNames(), QStringList{QStringLiteral("C")});

    key(Qt::Key_F2);
    ASSERT_TRUE(pumpUntil([this] { return cellEditor() && cellEditor()->hasFocus(); }));
    // The editor opens with its text selected, so typing replaces the C instead of adding to it.
    QTest::keyClicks(cellEditor(), QStringLiteral("Cee"));
    QTest::keyClick(cellEditor(), Qt::Key_Return);
    // A few turns of the event loop give the committed Enter the chance to reach the table and
    // open the cell again, which is what must not happen.
    for (int i = 0; i < 3; ++i)
        pumpOnce();
    EXPECT_EQ(library().songs[2]->name, QStringLiteral("Cee"));
    EXPECT_EQ(cellEditor(), nullptr) << "Enter in the editor opened the cell again";
    ASSERT_TRUE(rows()->hasFocus());

    // One cell on, the BPM; Enter opens it, Esc leaves it as it was.
    key(Qt::Key_Right);
    ASSERT_EQ(rows()->currentIndex().column(), int(SongTableModel::bpm));
    // The same key that commits in the editor opens it from the table, so the two uses have to be
    // kept apart by where the focus is.
    key(Qt::Key_Return);
    ASSERT_TRUE(pumpUntil([this] { return cellEditor() && cellEditor()->hasFocus(); }));
    EXPECT_EQ(cellEditor()->text(), QStringLiteral("120"));
    QTest::keyClick(cellEditor(), Qt::Key_Escape);
    pumpOnce();
    EXPECT_EQ(cellEditor(), nullptr);

    // The menu key, as the window system hands it on.
    QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, QPoint(), rows()->mapToGlobal(QPoint()));
    // Sent to the table directly as an event with the Keyboard reason, so the menu has to be
    // placed by the current row and not by the mouse.
    QApplication::sendEvent(rows(), &menuKey);
    ASSERT_TRUE(pumpUntil([] { return MacMenu::openMenu() != nullptr; }));
    EXPECT_TRUE(openMenuEntries().contains(QStringLiteral("Delete Cee…")));
    QTest::keyClick(MacMenu::openMenu(), Qt::Key_Escape);
    ASSERT_TRUE(pumpUntil([] { return MacMenu::openMenu() == nullptr; }));
}

// Keyboard only: Delete asks, Esc closes the question, and the table has the keys again, so Delete asks again.
TEST_F(LibraryScreenTest, afterEscOnTheDeleteQuestionTheTableHasTheKeysAgain)
{
    fiveSongs();
    openScreen();
    window->activateWindow();
    ASSERT_TRUE(pumpUntil([this] { return window->isActiveWindow(); }));
    clickRow(QStringLiteral("B"));
    rows()->setFocus();
    QTest::keyClick(rows(), Qt::Key_Delete);
    ASSERT_NE(dialog(), nullptr);
    // The dialog holds the focus now, so the key goes there. Sending it to the table instead would
    // not test the dialog.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    pumpOnce();
    ASSERT_EQ(dialog(), nullptr);
    EXPECT_TRUE(rows()->hasFocus());
    // Sent to the focus widget again: the question comes up a second time only if closing the
    // first gave the focus back to the table.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Delete);
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(dialog()->title(), QStringLiteral("Delete B?"));
    EXPECT_EQ(library().songs.size(), 5U);
}

TEST_F(LibraryScreenTest, deleteOfADeskSongOffersTheDeskOnlyAndSendsTheDelete)
{
    deskRunsOurShowfile();
    SongPtr song = deskSong(QStringLiteral("D1"), QStringLiteral("Desk"), 1);
    openScreen();
    clickRow(QStringLiteral("Desk"));
    rows()->setFocus();
    // Backspace asks the same question as Delete does in the other tests.
    QTest::keyClick(rows(), Qt::Key_Backspace);
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(dialog()->title(), QStringLiteral("Delete Desk?"));
    // A song on the desk can be deleted in two places, so there are two delete buttons. A song of
    // the app has a single one.
    EXPECT_EQ(dialogButtons(),
              (QStringList{"Cancel", "Delete from the desk only", "Delete from the desk and the library"}));
    EXPECT_TRUE(dialogText().startsWith(QStringLiteral("The desk plugin deletes the song from the show:")));
    answer(QStringLiteral("delete-desk-only"));
    // The command travels to the fake desk through the event loop, so its arrival is waited for.
    EXPECT_TRUE(pumpUntil([this] { return !desk.commands().isEmpty(); }));
    EXPECT_EQ(library().songs.size(), 1U) << "desk only keeps the song in the library";
}

TEST_F(LibraryScreenTest, deskSongsAreNotOfferedForDeletionWhileTheDeskCannotTakeIt)
{
    deskSong(QStringLiteral("D1"), QStringLiteral("Desk"), 1);
    // Deleting a desk song needs the desk, so with the link paused the key opens no question at
    // all.
    link->pause();
    openScreen();
    clickRow(QStringLiteral("Desk"));
    rows()->setFocus();
    QTest::keyClick(rows(), Qt::Key_Delete);
    EXPECT_EQ(dialog(), nullptr);
}

// --- Cells in the table ------------------------------------------------------------------------------------------

// The cell being edited shows the editor's text alone, where the value stood: its own text under the editor, a
// couple of pixels apart, would read doubled.
TEST_F(LibraryScreenTest, aCellEditorCoversTheCellsOwnText)
{
    appSong(QStringLiteral("Slow Burn"), 1, 147);
    openScreen();
    QWidget *viewport = rows()->viewport();
    // The cell as the table alone paints it (no editor): the first column that differs from the row's fill.
    const auto cellPicture = [viewport](const QRect &cell) {
        // Rendering without DrawChildren leaves the editor out, since it is a child widget of the
        // viewport. What remains is what the table itself paints in the cell.
        QPixmap picture(cell.size());
        viewport->render(&picture, QPoint(), QRegion(cell), QWidget::DrawWindowBackground);
        return picture.toImage();
    };
    // Gives the first column, from the left, that holds a pixel unlike the one in the upper right
    // corner, or -1 if the whole cell has one colour.
    const auto firstInk = [](const QImage &image) {
        const QColor fill = image.pixelColor(image.width() - 1, 0);
        for (int x = 0; x < image.width(); ++x) {
            for (int y = 0; y < image.height(); ++y) {
                if (image.pixelColor(x, y) != fill)
                    return x;
            }
        }
        return -1;
    };
    for (const int column : {int(SongTableModel::name), int(SongTableModel::bpm)}) {
        SCOPED_TRACE(column);
        const QRect cell = rows()->visualRect(rows()->songModel().index(0, column));
        // Where the value starts before the edit, as the mark that the editor's text has to meet.
        const int valueAt = firstInk(cellPicture(cell));
        ASSERT_GE(valueAt, 0) << "the value shows before editing";
        QTest::mouseDClick(viewport, Qt::LeftButton, {}, cell.center());
        ASSERT_TRUE(pumpUntil([this] { return cellEditor() && cellEditor()->hasFocus(); }));
        QLineEdit *editor = cellEditor();
        // The editor opens with its text selected, and the highlight would count as ink to the
        // left of the letters.
        editor->deselect();
        EXPECT_EQ(firstInk(cellPicture(cell)), -1) << "the cell paints nothing under its editor";
        QPixmap typed(cell.size());
        // A new pixmap has undefined content, so it gets the base colour first. This time the
        // children are rendered too, so the first ink is the editor's.
        typed.fill(rows()->palette().color(QPalette::Base));
        viewport->render(&typed, QPoint(), QRegion(cell));
        EXPECT_NEAR(firstInk(typed.toImage()), valueAt, 1) << "the editor's text stands where the value stood";
        QTest::keyClick(editor, Qt::Key_Escape);
        // The editor has to be gone before the next column is measured, or its cell would be
        // looked at with an editor still open.
        ASSERT_TRUE(pumpUntil([this] { return !cellEditor(); }));
    }
}

// A cell being edited stays with its song when a click on a heading moves the rows, and what is typed lands there.
TEST_F(LibraryScreenTest, anOpenCellEditorStaysWithItsSongWhenTheSortMovesTheRows)
{
    appSong(QStringLiteral("A"), 1, 100);
    const SongPtr b = appSong(QStringLiteral("B"), 2, 140);
    appSong(QStringLiteral("C"), 3, 120);
    openScreen();
    QTest::mouseDClick(rows()->viewport(), Qt::LeftButton, {}, cellCenter(QStringLiteral("B"), SongTableModel::name));
    pumpOnce();
    QLineEdit *editor = cellEditor();
    ASSERT_NE(editor, nullptr);
    // Typed but not yet committed, so it lives in the editor alone while the rows move under it.
    editor->setText(QStringLiteral("Bravo"));
    screen->sortBy(LibrarySort::Value::bpm); // A, C, B
    pumpOnce();
    // The same editor object has to survive the sort. One that was closed and opened again would
    // have lost the text.
    ASSERT_EQ(cellEditor(), editor);
    ASSERT_EQ(rows()->songModel().song(2), b);
    // B has the highest tempo, 140, and goes from row 1 to row 2. The editor's centre is mapped
    // into the viewport to see that it moved along.
    EXPECT_EQ(rows()->rowAt(editor->mapTo(rows()->viewport(), editor->rect().center()).y()), 2);
    QTest::keyClick(editor, Qt::Key_Return);
    pumpOnce();
    EXPECT_EQ(b->name, QStringLiteral("Bravo"));
}

TEST_F(LibraryScreenTest, aRefusedBpmLeavesTheOldValueAndSaysWhy)
{
    SongPtr song = appSong(QStringLiteral("A"), 1, 100);
    openScreen();
    QTest::mouseDClick(rows()->viewport(), Qt::LeftButton, {}, cellCenter(QStringLiteral("A"), SongTableModel::bpm));
    pumpOnce();
    auto *editor = cellEditor();
    ASSERT_NE(editor, nullptr);
    // Above the limit of 400. The commit is refused as a whole: the song keeps 100 and the reason
    // goes to the status line.
    editor->setText(QStringLiteral("999"));
    QTest::keyClick(editor, Qt::Key_Return);
    pumpOnce();
    EXPECT_EQ(song->bpm, 100);
    EXPECT_EQ(status(), QStringLiteral("BPM must be a number from 1 to 400."));
}

TEST_F(LibraryScreenTest, aRenameInTheTableIsOneUndoStepAndTheSameValueNone)
{
    SongPtr song = appSong(QStringLiteral("A"), 1);
    store->changed(); // the step that added the song
    t.clock.advance(1000);
    openScreen();
    // Opens the name cell of the song called A, sets the text and commits it with Enter. It looks
    // for A both times, so the name has to be A again before the second call.
    const auto edit = [this](const QString &text) {
        QTest::mouseDClick(rows()->viewport(), Qt::LeftButton, {}, cellCenter(QStringLiteral("A")));
        pumpOnce();
        auto *editor = cellEditor();
        ASSERT_NE(editor, nullptr);
        editor->setText(text);
        QTest::keyClick(editor, Qt::Key_Return);
        pumpOnce();
    };
    edit(QStringLiteral("A"));
    // If the unchanged commit had made a step, this undo would take back that one and leave the
    // song in place. The empty library shows that the step before was the adding of the song.
    store->undo();
    EXPECT_TRUE(library().songs.empty()) << "the unchanged commit made no step of its own";
    // Brings the song back for the second half, where one undo has to return it to its old name.
    store->redo();
    edit(QStringLiteral("Alpha"));
    EXPECT_EQ(song->name, QStringLiteral("Alpha"));
    ASSERT_TRUE(store->canUndo());
    store->undo();
    EXPECT_EQ(library().song(song->uid)->name, QStringLiteral("A"));
}

TEST_F(LibraryScreenTest, notesEditedInTheTableStayInTheAppAsOneUndoStep)
{
    deskRunsOurShowfile();
    const SongPtr song = deskSong(QStringLiteral("D1"), QStringLiteral("Intro"), 1);
    song->notes = QStringLiteral("old");
    store->changed();
    t.clock.advance(1000);
    openScreen();
    // Counted before the edit, since getting the desk ready may already have sent lines.
    const qsizetype sentBefore = sentPluginLines(*link).size();
    const auto editNotes = [&](const std::function<void(QPlainTextEdit *)> &type) {
        QTest::mouseDClick(rows()->viewport(), Qt::LeftButton, {},
                           cellCenter(QStringLiteral("Intro"), SongTableModel::notes));
        QPlainTextEdit *editor = nullptr;
        ASSERT_TRUE(pumpUntil([&] {
            // An editor from an earlier edit may still exist while hidden, so the visible one is
            // picked.
            for (auto *e : window->findChildren<QPlainTextEdit *>(QStringLiteral("notes-editor")))
                editor = e->isVisible() ? e : editor;
            return editor != nullptr;
        }));
        // The editor has to start from the song's notes as they are, line breaks included; in the
        // second round that is the text of the first.
        EXPECT_EQ(editor->toPlainText(), song->notes);
        type(editor);
        QTest::mouseClick(window->findChild<QWidget *>(QStringLiteral("notes-done")), Qt::LeftButton);
        pumpOnce();
    };

    // Replaces the old text with two lines, the second ending in two spaces. The spaces are cut
    // when the notes are stored, and the table's single line joins the two with a dot.
    editNotes([](QPlainTextEdit *editor) {
        editor->selectAll();
        QTest::keyClicks(editor, QStringLiteral("Count in"));
        QTest::keyClick(editor, Qt::Key_Return);
        QTest::keyClicks(editor, QStringLiteral("four bars  "));
    });
    EXPECT_EQ(song->notes, QStringLiteral("Count in\nfour bars"));
    const SongTableModel &model = rows()->songModel();
    EXPECT_EQ(model.data(model.index(model.rowOf(song->uid), SongTableModel::notes), Qt::DisplayRole).toString(),
              QStringLiteral("Count in · four bars"));
    EXPECT_EQ(sentPluginLines(*link).size(), sentBefore) << "notes are the app's own";

    // Moves the clock on so that a step made by the second round could not merge with the first
    // one.
    t.clock.advance(1000);
    editNotes([](QPlainTextEdit *) {});
    ASSERT_TRUE(store->canUndo());
    // One undo leads straight back to the old notes. A step from closing the editor unchanged
    // would have left the new ones in place.
    store->undo();
    EXPECT_EQ(library().song(song->uid)->notes, QStringLiteral("old")) << "closing unchanged made no step";
}

// Below the table's least width the rows scroll sideways, the headings with them, and the vertical scroll bar
// stays in view at the right edge whatever the sideways scroll.
TEST_F(LibraryScreenTest, belowTheMinimumWidthTheTableScrollsSidewaysWithItsVerticalBarInView)
{
    // Sixty rows are too many for the window's height, so the vertical bar is needed.
    for (int i = 0; i < 60; ++i)
        appSong(QStringLiteral("Song %1").arg(i));
    // Narrower than the table's least width of 764, so the rows have to scroll sideways.
    openScreen(700, 600);
    SongTable *table = screen->table();
    SongRowsView *rows = table->rows();
    ASSERT_TRUE(table->isScrollingSideways());
    QScrollBar *vertical = rows->verticalScrollBar();
    QScrollBar *sideways = rows->horizontalScrollBar();
    ASSERT_TRUE(vertical->isVisible());
    ASSERT_TRUE(sideways->isVisible());
    const int headingBefore = table->headingRect(SongTableModel::name).x();
    // Both ends of the sideways scroll are tried: at one the table's left edge is in view, at the
    // other its right edge.
    for (const int value : {sideways->minimum(), sideways->maximum()}) {
        SCOPED_TRACE(value);
        sideways->setValue(value);
        pumpOnce();
        // In the window's coordinates, because a bar that scrolled away with the rows would still
        // count as visible to Qt.
        const QRect bar(vertical->mapTo(window.get(), QPoint()), vertical->size());
        EXPECT_TRUE(window->rect().contains(bar)) << "the vertical bar is out of sight";
        EXPECT_GT(bar.width(), 0);
        // The headings stand over their cells.
        const QRect cell = rows->visualRect(rows->songModel().index(0, SongTableModel::name));
        EXPECT_EQ(table->headingRect(SongTableModel::name).x(), rows->mapTo(table, cell.topLeft()).x());
    }
    // The headings moved left by exactly the distance scrolled.
    EXPECT_EQ(table->headingRect(SongTableModel::name).x(), headingBefore - sideways->maximum());
    // The rows keep their least width; wide enough, nothing scrolls sideways.
    EXPECT_EQ(rows->horizontalHeader()->length(), SongTableLayout::minWidth());
    window->resize(1200, 600);
    pumpOnce();
    EXPECT_FALSE(table->isScrollingSideways());
    // Pins the number itself, so that a change to the columns' widths is noticed here and the
    // window sizes above can be looked at again.
    EXPECT_EQ(SongTableLayout::minWidth(), 764);
}

// A 90-letter song name: the row menu stays narrow with the name cut and whole in the entry's tooltip, and the
// delete dialog's title takes two lines, the rest in its tooltip.
TEST_F(LibraryScreenTest, aLongSongNameIsCutInTheRowMenuAndTheDeleteTitleWithAllOfItInTheTooltips)
{
    const QString name =
        QStringLiteral("The Night We Drove to the Coast and Back Again With the Windows Down and the Radio On Up!!");
    ASSERT_EQ(name.size(), 90);
    // Made without a number, as the name's length is all that matters here.
    const SongPtr song = appSong(name);
    openScreen();
    openRowMenu(song);
    MacMenu *menu = MacMenu::openMenu();
    ASSERT_TRUE(menu);
    MacMenuRow *entry = nullptr;
    for (MacMenuRow *row : menu->findChildren<MacMenuRow *>(QStringLiteral("menu-item"))) {
        // Found by the entry's value, since its text is cut and can't be compared with the whole
        // label.
        if (std::get<MacMenuItem>(row->entry()).value == QVariant(QStringLiteral("delete")))
            entry = row;
    }
    ASSERT_TRUE(entry);
    EXPECT_TRUE(entry->text().startsWith(QStringLiteral("Delete The Night")));
    EXPECT_TRUE(entry->text().endsWith(QStringLiteral("…")));
    // The label ends in an ellipsis of its own, and cutting the name adds one. The two must not
    // end up side by side.
    EXPECT_FALSE(entry->text().endsWith(QStringLiteral("……")));
    EXPECT_EQ(entry->toolTip(), QStringLiteral("Delete %1…").arg(name));
    EXPECT_LE(menu->width(), 360);
    // The text was already cut to fit, so the row shows it whole and doesn't shorten it a second
    // time.
    EXPECT_EQ(entry->shownText(), entry->text());

    // The entry is chosen by the text it shows, which is the cut one.
    chooseInOpenMenu(entry->text());
    pumpOnce();
    ASSERT_TRUE(dialog());
    auto *title = dialog()->findChild<ClampedText *>(QStringLiteral("dialog-title"));
    ASSERT_TRUE(title);
    // The dialog keeps the whole name in its title; the cut happens in the label that shows it.
    EXPECT_EQ(dialog()->title(), QStringLiteral("Delete %1?").arg(name));
    const QStringList lines = title->shownLines();
    ASSERT_EQ(lines.size(), AppDialog::maxTitleLines);
    EXPECT_TRUE(lines.back().endsWith(QStringLiteral("…")));
    // The label is exactly as high as its allowed lines, so a long name can't push the rest of the
    // dialog down.
    EXPECT_EQ(title->height(), AppDialog::maxTitleLines * title->fontMetrics().lineSpacing());
    EXPECT_EQ(title->toolTip(), dialog()->title());
}

} // namespace
