/*
 * Drives the sidebar of a root view with mouse clicks, menu choices and synthetic drops, and
 * checks its rows, the open page, the store and the lines sent to a scripted desk. SidebarTest
 * starts over five sample shows and holds the lookups its derived fixtures share. A test acts,
 * lets events run with settle() or pumpUntil(), then looks rows up afresh, since a change of the
 * shows replaces the row widgets. Traffic to the desk is judged by counting the sent lines before
 * an action and reading only the later ones. SidebarManyShows stands apart: it fills the library
 * to forty shows before its root is made.
 */
#include "root_fixture.h"

#include "library/library_file.h"
#include "library/ui/song_table.h"
#include "setlist/show_runner.h"
#include "setlist/show_sync.h"
#include "setlist/ui/show_screen.h"
#include "shell/ui/sidebar.h"
#include "shell/ui/toolbar_button.h"
#include "support/link_log.h"
#include "support/named_rows.h"
#include "support/sample_library.h"
#include "support/screens.h"
#include "theme/ui/app_dialog.h"
#include "theme/ui/desk_button.h"
#include "theme/ui/dialog_service.h"
#include "theme/ui/mac_menu.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <functional>
#include <utility>

namespace {

// The root view over the sample library, its sidebar drawn.
class SidebarTest : public RootViewTest {
protected:
    void prepareSupportFolder() override { writeSampleLibrary(); }

    // The count of five is a base for the tests: they expect 6 shows after one is made, 7 after
    // two and 4 after a delete. A failed ASSERT here keeps the test body from running, so a
    // changed sample library shows up at this line first.
    void SetUp() override
    {
        RootViewTest::SetUp();
        ASSERT_EQ(store().active()->shows.size(), 5u);
        showRoot();
        settle();
    }

    // Gives the rows that are not hidden, sorted by their place. findChildren() follows the object
    // tree, which need not match the screen, so the sort by y() is what lets tests speak of the
    // front and the back row. Call it after settle(), once the layout has placed the rows.
    [[nodiscard]] QList<ShowRow *> showRows() const
    {
        QList<ShowRow *> rows;
        // The row's own hidden flag is read instead of isVisible(), which is also false when only
        // an ancestor is hidden.
        for (ShowRow *row : root->findChildren<ShowRow *>(QStringLiteral("show-row")))
            if (row->parentWidget() && !row->testAttribute(Qt::WA_WState_Hidden))
                rows.append(row);
        // The order on screen, top to bottom.
        std::sort(rows.begin(), rows.end(), [](ShowRow *a, ShowRow *b) { return a->y() < b->y(); });
        return rows;
    }

    // Compares the show pointer, not the name, so a renamed or unnamed show is still found. Null
    // when the show has no row, which the delete tests rely on. Look a row up again after the
    // shows change: an earlier pointer may belong to a deleted widget.
    [[nodiscard]] ShowRow *rowOf(const ShowPtr &show) const
    {
        for (ShowRow *row : showRows())
            if (row->show() == show)
                return row;
        return nullptr;
    }

    // Matches the stored name exactly and gives the first hit in library order, or null. The
    // stored name of an untitled show is empty, so QString() finds it and "Untitled show" does
    // not.
    [[nodiscard]] ShowPtr showNamed(const QString &name) const
    {
        for (const ShowPtr &show : store().active()->shows)
            if (show->name == name)
                return show;
        return nullptr;
    }

    // Right-clicks the middle of the row and waits until a menu is open. A failed ASSERT in here
    // leaves only this helper; the calling test goes on to its next line.
    void openMenuOf(const ShowPtr &show)
    {
        ShowRow *row = rowOf(show);
        ASSERT_NE(row, nullptr);
        QTest::mouseClick(row, Qt::RightButton);
        ASSERT_TRUE(pumpUntil([] { return MacMenu::openMenu() != nullptr; }));
    }

    // The desk runs this library's showfile and holds its desk songs with the library's numbers.
    void deskRunsTheLibrary()
    {
        // This ID is what ties the fake desk's showfile to the library. The test of the unreadable
        // desk order leaves out this whole helper and so gets the failure dialog.
        desk.script().hello.showfileLibraryID = store().active()->deskIDs.front();
        for (const SongPtr &song : store().active()->songs) {
            // Songs kept in the app only, or without a macro number, are no desk songs and stay
            // out of the script. The check also allows the macro number to be dereferenced below;
            // the song and sequence numbers are optional and fall back to 0.
            if (song->appOnly || !song->macroNumber)
                continue;
            desk.script().songs.append(FakeSong{song->uid, song->name, song->bpm, song->songNumber.value_or(0),
                                                song->sequenceNumber.value_or(0), *song->macroNumber});
        }
    }

    // The "arrange" plugin lines the link sent so far, each "arrange,<items>".
    [[nodiscard]] QStringList sentArranges() const
    {
        // The pattern takes both the bare "arrange", which empties the set, and "arrange,<items>",
        // but no longer word that merely starts with those letters.
        return sentPluginLines(link()).filter(QRegularExpression(QStringLiteral("^arrange(,|$)")));
    }

    // Picks the first library song without an entry in the show; a cut entry counts as being in
    // it. Null when the show holds every song. Tests need such a song because dropping one the
    // show already has changes nothing, and then there would be nothing to follow or to leave
    // pending.
    [[nodiscard]] SongPtr songNotIn(const Show &show) const
    {
        for (const SongPtr &song : store().active()->songs)
            if (std::none_of(show.setlist.begin(), show.setlist.end(),
                             [&](const SetlistEntryPtr &entry) { return entry->song == song; }))
                return song;
        return nullptr;
    }

    // The topmost dialog, or null when none is open; tests wait on that null to change and also
    // check it to show that no dialog came up.
    [[nodiscard]] AppDialog *dialog() const { return DialogService::of(root.get()).topDialog(); }

    // Joins the text of every label and the title with line breaks, so that a test can look for a
    // phrase without knowing which label carries it. A dialog must be open: the pointer is used
    // without a check.
    [[nodiscard]] QString dialogText() const
    {
        QStringList texts;
        for (QLabel *label : dialog()->findChildren<QLabel *>())
            texts.append(label->text());
        texts.append(dialog()->title());
        return texts.join(u'\n');
    }

    // Clicks the dialog button with this object name, then waits until that dialog is no longer
    // the top one, so callers can check the outcome on the next line. The old dialog's pointer is
    // only compared after the click, never followed, as the dialog may be gone by then.
    void press(const QString &key)
    {
        AppDialog *open = dialog();
        ASSERT_NE(open, nullptr);
        auto *button = open->findChild<QAbstractButton *>(key);
        ASSERT_NE(button, nullptr) << key.toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_TRUE(pumpUntil([&] { return dialog() != open; }));
        settle();
    }

    // Plays a drop without a real drag: the enter and drop events go straight to the row. The uids
    // travel as UTF-8 joined by line breaks, under the mime type of the song table. The outline
    // has to appear on enter and go on drop, so each test using this helper checks that as well.
    void dropOn(ShowRow *row, const QStringList &uids)
    {
        // Both events hold a pointer to this object, so it has to live until the drop has been
        // delivered.
        QMimeData mime;
        mime.setData(QString::fromLatin1(SongRowsView::songsMimeType), uids.join(u'\n').toUtf8());
        const QPointF centre = QRectF(row->rect()).center();
        QDragEnterEvent enter(centre.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(row, &enter);
        ASSERT_TRUE(enter.isAccepted());
        EXPECT_TRUE(row->isOutlined());
        QDropEvent drop(centre, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(row, &drop);
        EXPECT_FALSE(row->isOutlined());
        settle();
    }
};

// Checks the order on screen against the dates and, separately, that the stored vector is as it
// was. The sidebar sorts a list of its own; a sort of the library's vector would fail the second
// check.
TEST_F(SidebarTest, listsTheShowsNewestFirstWithoutReorderingTheLibrary)
{
    const std::vector<ShowPtr> stored = store().active()->shows;
    const QList<ShowRow *> rows = showRows();
    ASSERT_EQ(rows.size(), 5);
    // Neighbours may share a date, hence "greater or equal": the dates alone do not settle the
    // order of such a pair.
    for (int i = 1; i < rows.size(); ++i)
        EXPECT_GE(rows[i - 1]->show()->date, rows[i]->show()->date);
    EXPECT_EQ(store().active()->shows, stored);

    // A show made now is newer than every sample show: it comes first.
    const ShowPtr made = store().newShow(QStringLiteral("Tonight"));
    settle();
    ASSERT_EQ(showRows().size(), 6);
    EXPECT_EQ(showRows().front()->show(), made);
}

// Rows are made again only when the shows change; every other refresh updates them in place.
TEST_F(SidebarTest, anEditTouchingNoShowKeepsEveryRowAndUpdatesItsMarksInPlace)
{
    // The widget pointers themselves are kept. Comparing this list with a later showRows() checks
    // the identity and the order of the rows at once, so rows made again with equal texts would
    // still fail.
    const QList<ShowRow *> before = showRows();
    ASSERT_EQ(before.size(), 5);
    const ShowPtr show = before.back()->show();

    const SongPtr song = store().active()->songs.front();
    // The song is edited directly, so the store has to be told with changed(); without it there
    // would be no refresh for the rows to live through.
    song->bpm += 1;
    store().changed();
    settle();
    ASSERT_EQ(showRows(), before);

    // More entries in a show: the same row, its second line follows.
    const auto entries = show->setlist.size();
    std::vector<SongPtr> missing;
    for (const SongPtr &candidate : store().active()->songs)
        if (std::none_of(show->setlist.begin(), show->setlist.end(),
                         [&](const SetlistEntryPtr &entry) { return entry->song == candidate; }))
            missing.push_back(candidate);
    ASSERT_FALSE(missing.empty());
    // addToShow() returns how many songs it added. The 1 makes sure that the show really grew,
    // otherwise an unchanged second line would prove nothing.
    ASSERT_EQ(store().addToShow(show, {missing.front()}), 1);
    settle();
    ASSERT_EQ(show->setlist.size(), entries + 1);
    ASSERT_EQ(showRows(), before);
    EXPECT_EQ(rowOf(show)->findChild<QLabel *>(QStringLiteral("show-line"))->text(), ShowRow::secondLine(*show));

    // Choosing the show marks its row in place.
    root->select(show);
    settle();
    ASSERT_EQ(showRows(), before);
    EXPECT_TRUE(rowOf(show)->isSelected());
}

// Follows the dot through three states: hidden before the desk is heard, shown when the desk's
// order equals the show's arrangement, and hidden again once they differ. The row pointers are
// compared after each step, as the dot is a mark updated in place.
TEST_F(SidebarTest, theOnDeskDotFollowsTheDesksOrderInTheSameRow)
{
    const ShowPtr show = showNamed(QStringLiteral("Harbour Festival"));
    ASSERT_NE(show, nullptr);
    deskRunsTheLibrary();
    QStringList order = ShowSync::arrangement(*show);
    // Two items are the least that can be swapped further down to make a different order.
    ASSERT_GE(order.size(), 2);
    desk.arrange(order);
    const QList<ShowRow *> before = showRows();
    // Looks the row up on each call. A row without a dot widget counts as not shown, while a show
    // without a row must not be passed in.
    const auto dotShown = [this](const ShowPtr &of) {
        auto *dot = rowOf(of)->findChild<QWidget *>(QStringLiteral("on-desk"));
        return dot && !dot->isHidden();
    };
    // The desk already has the show's order but the app has not heard it yet, so the dot must not
    // be there. This also makes the later change of state a real one.
    ASSERT_FALSE(dotShown(show));

    showAndHearTheDesk();
    settle();
    ASSERT_EQ(showRows(), before);
    EXPECT_TRUE(dotShown(show));
    for (ShowRow *row : showRows()) {
        if (row->show() != show) {
            EXPECT_FALSE(dotShown(row->show())) << row->show()->name.toStdString();
        }
    }

    // The desk's order changes under it: the dot goes, the row stays.
    std::swap(order[0], order[1]);
    desk.arrange(order);
    // Read before the request, so that the wait ends only with a list received after the swap. An
    // earlier list would still describe the old order and leave the dot shown.
    const int lists = deskSync().listsReceived();
    ASSERT_TRUE(deskSync().requestList());
    ASSERT_TRUE(pumpUntil([&] { return deskSync().listsReceived() > lists; }));
    settle();
    ASSERT_EQ(showRows(), before);
    EXPECT_FALSE(dotShown(show));
}

// One way of changing the shows. The change is a plain function pointer, so its lambdas capture
// nothing and get all they need through the two arguments.
struct RebuildCase {
    const char *name;
    // Changes the shows of the store; the shows are the sidebar's, top to bottom.
    void (*change)(LibraryStore &store, const std::vector<ShowPtr> &shown);
};

class SidebarRebuild : public SidebarTest, public testing::WithParamInterface<RebuildCase> {};

TEST_P(SidebarRebuild, aChangeOfTheShowsMakesTheRowsAgainInTheNewOrder)
{
    std::vector<ShowPtr> shown;
    // QPointer turns null when its widget is deleted. With raw pointers, a new row placed at a
    // freed address would look like an old one that had survived.
    QList<QPointer<ShowRow>> before;
    for (ShowRow *row : showRows()) {
        shown.push_back(row->show());
        before.append(row);
    }
    GetParam().change(store(), shown);
    settle();

    const QList<ShowRow *> after = showRows();
    // An old row may be deleted already or still wait for its deletion; either will do, as long as
    // it is not among the rows now shown.
    for (const QPointer<ShowRow> &old : before)
        EXPECT_TRUE(old.isNull() || !after.contains(old.data()));
    QStringList names;
    for (ShowRow *row : after)
        names << row->findChild<QLabel *>(QStringLiteral("show-name"))->text();
    QStringList expected;
    // The expected order comes from the sidebar's own newestFirst(), so this test checks that the
    // rows were made again to match it. That the result runs from new to old by date is checked in
    // listsTheShowsNewestFirstWithoutReorderingTheLibrary.
    for (const ShowPtr &show : Sidebar::newestFirst(store().active()->shows))
        expected << ShowRow::displayName(*show);
    EXPECT_EQ(names, expected);
}

INSTANTIATE_TEST_SUITE_P(Sidebar, SidebarRebuild,
                         testing::Values(RebuildCase{"add",
                                                     [](LibraryStore &store, const std::vector<ShowPtr> &) {
                                                         // ASSERT_NE returns from the function it stands in,
                                                         // which works here because the lambda returns void.
                                                         ASSERT_NE(store.newShow(QStringLiteral("Tonight")), nullptr);
                                                     }},
                                         RebuildCase{"remove",
                                                     [](LibraryStore &store, const std::vector<ShowPtr> &shown) {
                                                         // Index 2 is the middle one of the five rows, so the
                                                         // rows above and below it have to close up in the
                                                         // right order.
                                                         store.deleteShows({shown.at(2)});
                                                     }},
                                         RebuildCase{"rename",
                                                     [](LibraryStore &store, const std::vector<ShowPtr> &shown) {
                                                         store.renameShow(shown.at(3),
                                                                          QStringLiteral("Roundhouse & Friends"));
                                                     }},
                                         RebuildCase{"reorder",
                                                     [](LibraryStore &store, const std::vector<ShowPtr> &shown) {
                                                         // The oldest show moves ahead of every other.
                                                         shown.back()->date = shown.front()->date.addDays(1);
                                                         // The date was set directly on the show; this call
                                                         // is what announces it. One day after the newest
                                                         // date puts the former last row first.
                                                         store.changed();
                                                     }}),
                         [](const auto &info) { return std::string(info.param.name); });

// An entry count, how many of those are cut, and the second line expected for them.
struct LineCase {
    const char *name;
    int entries;
    int cut;
    const char *line;
};

class ShowRowLine : public testing::TestWithParam<LineCase> {};

// Builds a show in memory, with no library or root view. The first date given to Show is the one
// in the line, 5 March 2025; the second, 1 January, must not appear.
TEST_P(ShowRowLine, givesTheDayTheMonthAndTheEntriesCutOnesCounted)
{
    Show show(QStringLiteral("Gig"), QDateTime(QDate(2025, 3, 5), QTime(20, 0)), QDateTime(QDate(2025, 1, 1), QTime()));
    // The first "cut" entries are marked cut. In the case "many", entry 0 of 12 is cut and the
    // line still says 12 songs; in "allCut" both are cut and it says 2 songs, not empty.
    for (int i = 0; i < GetParam().entries; ++i)
        show.setlist.push_back(std::make_shared<SetlistEntry>(
            std::make_shared<Song>(QStringLiteral("S%1").arg(i), QDateTime::currentDateTime(), 120),
            SetlistMarks{.isCut = i < GetParam().cut}));
    // The expected text holds a middle dot outside ASCII, so the narrow string has to be read as
    // UTF-8.
    EXPECT_EQ(ShowRow::secondLine(show), QString::fromUtf8(GetParam().line));
}

// The cases cover the three forms of the count: the word "empty" for 0, the singular for 1 and the
// plural from 2 on. The day is written without a leading zero.
INSTANTIATE_TEST_SUITE_P(Sidebar, ShowRowLine,
                         testing::Values(LineCase{"empty", 0, 0, "5 Mar 2025 · empty"},
                                         LineCase{"one", 1, 0, "5 Mar 2025 · 1 song"},
                                         LineCase{"allCut", 2, 2, "5 Mar 2025 · 2 songs"},
                                         LineCase{"many", 12, 1, "5 Mar 2025 · 12 songs"}),
                         [](const auto &info) { return std::string(info.param.name); });

// Checks both directions of the choice: a show row marks itself and unmarks the library row, then
// each navigation row opens its page and carries the mark.
TEST_F(SidebarTest, aClickOnAShowRowOpensItsPageAndMarksOnlyThatRow)
{
    const ShowPtr harbour = showNamed(QStringLiteral("Harbour Festival"));
    ASSERT_NE(harbour, nullptr);
    QTest::mouseClick(rowOf(harbour), Qt::LeftButton);
    settle();
    EXPECT_EQ(root->page(), RootView::Selection(harbour));
    for (ShowRow *row : showRows())
        EXPECT_EQ(row->isSelected(), row->show() == harbour) << row->show()->name.toStdString();
    EXPECT_FALSE(root->findChild<SidebarRow *>(QStringLiteral("nav-library"))->isSelected());

    // The navigation rows choose their pages.
    const std::vector<std::pair<QString, RootView::Page>> items{
        {QStringLiteral("nav-console"), RootView::Page::console},
        {QStringLiteral("nav-desk-setup"), RootView::Page::deskSetup},
        {QStringLiteral("nav-library"), RootView::Page::library}};
    for (const auto &[key, page] : items) {
        auto *item = root->findChild<SidebarRow *>(key);
        ASSERT_NE(item, nullptr);
        QTest::mouseClick(item, Qt::LeftButton);
        settle();
        EXPECT_EQ(root->page(), RootView::Selection(page));
        // The row is looked up again after settle() instead of using the pointer from before the
        // click.
        EXPECT_TRUE(root->findChild<SidebarRow *>(key)->isSelected());
    }
}

TEST_F(SidebarTest, anEmptyNameShowsAsUntitledInItsRowAndInTheDeleteTitle)
{
    const ShowPtr show = showNamed(QStringLiteral("Rehearsal"));
    // A file may hold a show without a name; the store never makes one.
    show->name.clear();
    // No store().changed() follows the edit of the name. The page change is what gives the sidebar
    // a reason to refresh the row before its text is read.
    root->select(RootView::Page::console);
    settle();
    EXPECT_EQ(rowOf(show)->findChild<QLabel *>(QStringLiteral("show-name"))->text(), QStringLiteral("Untitled show"));
    openMenuOf(show);
    choose(QStringLiteral("Delete show…"));
    ASSERT_NE(dialog(), nullptr);
    EXPECT_TRUE(dialogText().contains(QStringLiteral("Delete Untitled show?")));
    press(QStringLiteral("dialog-cancel"));
    // The stored name is still empty: "Untitled show" is made for display only, and cancelling has
    // kept the show.
    EXPECT_NE(showNamed(QString()), nullptr);
}

// Opens the rename dialog three times: a blank name confirmed, a good name cancelled, a good name
// confirmed. Only the last may change the show, and its row must follow.
TEST_F(SidebarTest, theShowMenuRenamesAndABlankNameChangesNothing)
{
    const ShowPtr show = showNamed(QStringLiteral("The Roundhouse"));
    openMenuOf(show);
    // This refers to the open menu's own list, so it is read in full before choose() picks an item
    // and the menu goes away.
    const QList<MacMenuEntry> &entries = MacMenu::openMenu()->entries();
    ASSERT_EQ(entries.size(), 4);
    EXPECT_EQ(std::get<MacMenuItem>(entries[0]).label, QStringLiteral("Rename…"));
    EXPECT_EQ(std::get<MacMenuItem>(entries[1]).label, QStringLiteral("Duplicate as tonight's show"));
    EXPECT_TRUE(std::holds_alternative<MacMenuDivider>(entries[2]));
    EXPECT_TRUE(std::get<MacMenuItem>(entries[3]).destructive);

    choose(QStringLiteral("Rename…"));
    auto *field = dialog()->findChild<QLineEdit *>(QStringLiteral("name-field"));
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(), QStringLiteral("The Roundhouse"));
    // Three spaces instead of an empty text, so the test also covers a name that is blank only
    // once its spaces are ignored.
    field->setText(QStringLiteral("   "));
    press(QStringLiteral("dialog-rename"));
    EXPECT_EQ(show->name, QStringLiteral("The Roundhouse"));

    openMenuOf(show);
    choose(QStringLiteral("Rename…"));
    // Each choice of "Rename…" opens a new dialog, so the field has to be found again; the earlier
    // pointer belongs to the dialog just closed.
    field = dialog()->findChild<QLineEdit *>(QStringLiteral("name-field"));
    field->setText(QStringLiteral("Roundhouse & Friends"));
    press(QStringLiteral("dialog-cancel"));
    EXPECT_EQ(show->name, QStringLiteral("The Roundhouse"));

    openMenuOf(show);
    choose(QStringLiteral("Rename…"));
    field = dialog()->findChild<QLineEdit *>(QStringLiteral("name-field"));
    field->setText(QStringLiteral("Roundhouse & Friends"));
    press(QStringLiteral("dialog-rename"));
    EXPECT_EQ(show->name, QStringLiteral("Roundhouse & Friends"));
    EXPECT_EQ(rowOf(show)->findChild<QLabel *>(QStringLiteral("show-name"))->text(),
              QStringLiteral("Roundhouse & Friends"));
}

// "Gig" and "Gig 2" both exist, so the copy of "Gig" has to skip to "Gig 3". The copy is then the
// open page and its row is marked.
TEST_F(SidebarTest, duplicateMakesAUniquelyNamedCopyAndOpensIt)
{
    const ShowPtr gig = store().newShow(QStringLiteral("Gig"));
    ASSERT_NE(store().newShow(QStringLiteral("Gig 2")), nullptr);
    settle();
    openMenuOf(gig);
    choose(QStringLiteral("Duplicate as tonight's show"));
    const ShowPtr copy = showNamed(QStringLiteral("Gig 3"));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(root->page(), RootView::Selection(copy));
    ASSERT_NE(rowOf(copy), nullptr);
    EXPECT_TRUE(rowOf(copy)->isSelected());
}

TEST_F(SidebarTest, deleteAsksWithTheTextForMoreShowsOrTheLastOne)
{
    // Only "Delete show" deletes.
    const ShowPtr first = showNamed(QStringLiteral("Harbour Festival"));
    // The show is opened first, so that deleting it later takes away the page on screen and the
    // fallback to the library page can be checked.
    QTest::mouseClick(rowOf(first), Qt::LeftButton);
    settle();
    openMenuOf(first);
    choose(QStringLiteral("Delete show…"));
    EXPECT_TRUE(dialogText().contains(QStringLiteral("Delete Harbour Festival?")));
    EXPECT_TRUE(dialogText().contains(QStringLiteral("Only the app's show and setlist go")));
    press(QStringLiteral("dialog-cancel"));
    EXPECT_EQ(store().active()->shows.size(), 5u);

    openMenuOf(first);
    choose(QStringLiteral("Delete show…"));
    press(QStringLiteral("dialog-delete-show"));
    EXPECT_EQ(store().active()->shows.size(), 4u);
    EXPECT_EQ(rowOf(first), nullptr);
    // It was on screen: the Song Library takes its place.
    EXPECT_EQ(root->page(), RootView::Selection(RootView::Page::library));

    // Leaves only the first of the four remaining shows. The iterator pair makes a vector of its
    // own, so the store does not walk the very list it is shrinking.
    store().deleteShows({store().active()->shows.begin() + 1, store().active()->shows.end()});
    settle();
    const ShowPtr last = store().active()->shows.front();
    openMenuOf(last);
    choose(QStringLiteral("Delete show…"));
    EXPECT_TRUE(dialogText().contains(QStringLiteral("No show is left after this")));
    press(QStringLiteral("dialog-delete-show"));
    EXPECT_TRUE(store().active()->shows.empty());
    EXPECT_TRUE(showRows().empty());
}

// A way to delete a show and what must follow from it. The first two flags set the scene, the
// other three are the expected results.
struct DeleteCase {
    const char *name;
    bool last;        // the show deleted is the library's only one
    bool paused;      // the link is paused, and a drop on the show that stays (or goes last) left it pending
    bool clearSent;   // "arrange" without songs goes to the desk at once
    bool clearWaits;  // emptying the desk's set waits until the desk can take it
    bool pendingKept; // the show dropped on is still pending afterwards
};

class SidebarDelete : public SidebarTest, public testing::WithParamInterface<DeleteCase> {};

// With no show left the desk's set is emptied; deleting one show of several leaves the desk and the sync alone.
TEST_P(SidebarDelete, onlyTheLastShowGoneEmptiesTheDesksSet)
{
    deskRunsTheLibrary();
    showAndHearTheDesk();
    settle();
    ShowSync &sync = root->showSync();
    const ShowPtr kept = showNamed(QStringLiteral("The Roundhouse"));
    ShowPtr going = showNamed(QStringLiteral("Harbour Festival"));
    ASSERT_NE(kept, nullptr);
    ASSERT_NE(going, nullptr);
    // For the last show, the other four are deleted directly in the store and "going" is pointed
    // at the one left. The deletion under test still goes through the menu and the dialog.
    if (GetParam().last) {
        std::vector<ShowPtr> others;
        for (const ShowPtr &show : store().active()->shows)
            if (show != kept)
                others.push_back(show);
        store().deleteShows(others);
        settle();
        going = kept;
    }
    if (GetParam().paused) {
        // The link is paused before the drop, so the new setlist cannot go to the desk and stays
        // pending. The song has to be new to the show, or the drop would change nothing.
        link().pause();
        const SongPtr fresh = songNotIn(*kept);
        ASSERT_NE(fresh, nullptr);
        dropOn(rowOf(kept), {fresh->uid});
        ASSERT_EQ(sync.pending(), kept);
    }
    // Taken after the setup, which may itself have sent arrangements. Only what comes after these
    // counts belongs to the deletion.
    const qsizetype arranges = sentArranges().size();
    const int deskArranges = deskCalls(QStringLiteral("arrange"));
    const std::size_t shows = store().active()->shows.size();

    openMenuOf(going);
    choose(QStringLiteral("Delete show…"));
    press(QStringLiteral("dialog-delete-show"));

    EXPECT_EQ(store().active()->shows.size(), shows - 1);
    EXPECT_EQ(rowOf(going), nullptr);
    if (!GetParam().last) {
        EXPECT_NE(rowOf(kept), nullptr);
    }
    // Looks at the lines the app's link has sent since the count. The desk's set is emptied by the
    // one bare "arrange"; in the other cases no such line may go out at all.
    EXPECT_EQ(sentArranges().mid(arranges),
              GetParam().clearSent ? QStringList{QStringLiteral("arrange")} : QStringList());
    if (GetParam().clearSent) {
        // Sending and arriving are separate: the line is already in the link's log, while the fake
        // desk gets it only as events run, hence the wait.
        EXPECT_TRUE(pumpUntil([&] { return deskCalls(QStringLiteral("arrange")) > deskArranges; }));
    }
    EXPECT_EQ(sync.clearTonightWaits(), GetParam().clearWaits);
    // When the last show goes, the pending show goes with it, and while paused clearTonightWaits()
    // takes its place. When another show goes, the pending one and its base must both still be
    // there.
    EXPECT_EQ(sync.pending(), GetParam().pendingKept ? kept : nullptr);
    EXPECT_EQ(sync.pendingBase().has_value(), GetParam().pendingKept);
}

// The two cases without a pause tell sending from not sending. With the pause, the last show turns
// "sent" into "waits", and one of several leaves the earlier drop pending.
INSTANTIATE_TEST_SUITE_P(Sidebar, SidebarDelete,
                         testing::Values(DeleteCase{"theLastShow", true, false, true, false, false},
                                         DeleteCase{"oneOfSeveral", false, false, false, false, false},
                                         DeleteCase{"theLastShowWhilePaused", true, true, false, true, false},
                                         DeleteCase{"oneOfSeveralWhilePaused", false, true, false, false, true}),
                         [](const auto &info) { return std::string(info.param.name); });

// The parameter tells whether the show deleted is the only one left.
class SidebarDeleteDuringFollow : public SidebarTest, public testing::WithParamInterface<bool> {};

// A setlist change starts a short wait before the desk follows; a show deleted in that wait is not sent after it.
TEST_P(SidebarDeleteDuringFollow, aShowDeletedBeforeTheDeskFollowsItIsNeverSent)
{
    const bool last = GetParam();
    deskRunsTheLibrary();
    showAndHearTheDesk();
    settle();
    ShowSync &sync = root->showSync();
    ShowPtr going = showNamed(QStringLiteral("Harbour Festival"));
    ASSERT_NE(going, nullptr);
    if (last) {
        std::vector<ShowPtr> others;
        for (const ShowPtr &show : store().active()->shows)
            if (show != going)
                others.push_back(show);
        store().deleteShows(others);
        settle();
    }
    const SongPtr fresh = songNotIn(*going);
    ASSERT_NE(fresh, nullptr);
    dropOn(rowOf(going), {fresh->uid});
    // These two checks make sure the delay is really running for this show. Without them the test
    // would pass even if the drop had started nothing.
    ASSERT_TRUE(sync.followTimerRunning());
    ASSERT_EQ(sync.timerShow(), going);
    const qsizetype arranges = sentArranges().size();

    openMenuOf(going);
    choose(QStringLiteral("Delete show…"));
    press(QStringLiteral("dialog-delete-show"));
    // Twice the delay, so a timer left running would surely have come due; with the manual clock
    // no real time is spent waiting.
    clock.advance(2 * ShowSync::followDelayMs);
    settle();

    // With other shows left, nothing may be sent. With none left, exactly one bare "arrange" is
    // expected, and no line carrying the deleted show's songs.
    EXPECT_EQ(sentArranges().mid(arranges), last ? QStringList{QStringLiteral("arrange")} : QStringList())
        << "only the emptying of the set, when no show is left";
}

INSTANTIATE_TEST_SUITE_P(Sidebar, SidebarDeleteDuringFollow, testing::Values(true, false),
                         [](const auto &info) { return info.param ? "theLastShow" : "oneOfSeveral"; });

TEST_F(SidebarTest, theNewShowMenuMakesUniquelyNamedShowsAndOpensThem)
{
    auto *button = root->findChild<ToolbarButton *>(QStringLiteral("new-show"));
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->opensMenu());
    // The first round takes "New show" and so forces the second to "New show 2"; each new show
    // must become the open page.
    for (const QString &name : {QStringLiteral("New show"), QStringLiteral("New show 2")}) {
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_TRUE(pumpUntil([] { return MacMenu::openMenu() != nullptr; }));
        choose(QStringLiteral("Empty show"));
        const ShowPtr made = showNamed(name);
        ASSERT_NE(made, nullptr) << name.toStdString();
        EXPECT_EQ(root->page(), RootView::Selection(made));
    }
    // Dismissed, the menu makes nothing.
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([] { return MacMenu::openMenu() != nullptr; }));
    // Finishing with no value stands for closing the menu without a choice. The count below is
    // then 7: five sample shows and the two made above.
    MacMenu::openMenu()->finish(std::nullopt);
    settle();
    EXPECT_EQ(store().active()->shows.size(), 7u);
}

// Without deskRunsTheLibrary() the desk's list cannot be matched to this library. The result has
// to be a dialog, with no show made and the page unchanged.
TEST_F(SidebarTest, aNewShowFromTheDeskWhoseOrderCantBeReadMakesNothingAndSaysSo)
{
    // The desk answers, but it runs no showfile of this library.
    auto *button = root->findChild<ToolbarButton *>(QStringLiteral("new-show"));
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([] { return MacMenu::openMenu() != nullptr; }));
    // Read before the menu choice, because that choice is what asks the desk for a list. A count
    // taken later might already include the reply.
    const int lists = deskSync().listsReceived();
    choose(QStringLiteral("From the desk's macro order"));
    // The desk's list first, then the show sync's next look at it on the manual clock: a clock stepped while the
    // list is still on its way would end the wait before a busy machine delivers it.
    ASSERT_TRUE(pumpUntil([&] { return deskSync().listsReceived() != lists; }));
    clock.advance(ShowSync::listWaitStepMs);
    ASSERT_TRUE(pumpUntil([this] { return dialog() != nullptr; }));
    EXPECT_EQ(dialog()->title(), QStringLiteral("Couldn't read the desk's order"));
    EXPECT_EQ(store().active()->shows.size(), 5u);
    EXPECT_EQ(showNamed(QStringLiteral("Desk order")), nullptr);
    EXPECT_EQ(root->page(), RootView::Selection(RootView::Page::library));
}

// Gives the desk one order, lets the app hear it, then changes it on the desk alone. The new show
// must hold the second order, so a list remembered from the first would fail.
TEST_F(SidebarTest, aNewShowFromTheDeskTakesTheOrderTheDeskHasNowAndOpensIt)
{
    // The library's desk songs in the order of their macros.
    std::vector<SongPtr> onDesk;
    for (const SongPtr &song : store().active()->songs)
        if (song->onDesk && song->macroNumber)
            onDesk.push_back(song);
    std::sort(onDesk.begin(), onDesk.end(),
              [](const SongPtr &a, const SongPtr &b) { return *a->macroNumber < *b->macroNumber; });
    // The order below uses index 6, so seven desk songs are needed.
    ASSERT_GE(onDesk.size(), 7u);
    deskRunsTheLibrary();
    desk.arrange({onDesk[0]->uid, onDesk[1]->uid, onDesk[2]->uid});
    showAndHearTheDesk();
    settle();
    // Changed on the desk since the app last heard it, against the library's order: only a fresh list knows it.
    desk.arrange({onDesk[6]->uid, onDesk[1]->uid, ShowSync::encoreMarker, onDesk[4]->uid});
    const qsizetype arranges = sentArranges().size();

    auto *button = root->findChild<ToolbarButton *>(QStringLiteral("new-show"));
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([] { return MacMenu::openMenu() != nullptr; }));
    const int lists = deskSync().listsReceived();
    // The sequence matters: the choice asks for a list, the list arrives, and only then the clock
    // is stepped to let the show sync look at it.
    choose(QStringLiteral("From the desk's macro order"));
    ASSERT_TRUE(pumpUntil([&] { return deskSync().listsReceived() != lists; }));
    clock.advance(ShowSync::listWaitStepMs);
    ASSERT_TRUE(pumpUntil([this] { return showNamed(QStringLiteral("Desk order")) != nullptr; }));
    settle();

    const ShowPtr made = showNamed(QStringLiteral("Desk order"));
    EXPECT_EQ(store().active()->shows.size(), 6u);
    std::vector<SongPtr> songs;
    QList<bool> cut;
    QList<bool> encore;
    for (const SetlistEntryPtr &entry : made->setlist) {
        songs.push_back(entry->song);
        cut << entry->isCut;
        encore << entry->startsEncore;
    }
    // The desk's four items are song 6, song 1, the encore marker and song 4. The marker becomes
    // no entry of its own: it sets startsEncore on the song after it, so there are three entries
    // and only the last starts the encore.
    EXPECT_EQ(songs, (std::vector<SongPtr>{onDesk[6], onDesk[1], onDesk[4]}));
    EXPECT_EQ(cut, (QList<bool>{false, false, false}));
    EXPECT_EQ(encore, (QList<bool>{false, false, true}));

    EXPECT_EQ(root->page(), RootView::Selection(made));
    ASSERT_NE(rowOf(made), nullptr);
    EXPECT_TRUE(rowOf(made)->isSelected());
    auto *dot = rowOf(made)->findChild<QWidget *>(QStringLiteral("on-desk"));
    ASSERT_NE(dot, nullptr);
    EXPECT_FALSE(dot->isHidden());
    // The desk has that order already: nothing goes back to it.
    EXPECT_EQ(sentArranges().mid(arranges), QStringList());
    EXPECT_EQ(dialog(), nullptr);
}

// There are two toggles with the same object name, one in each group of buttons. Each is searched
// for inside its own group, as a search from the root could return either.
TEST_F(SidebarTest, theToggleHidesAndShowsTheSidebarAndSaysWhichItWillDo)
{
    auto *spread = root->findChild<QWidget *>(QStringLiteral("sidebar-buttons-spread"));
    auto *toggle = spread->findChild<ToolbarButton *>(QStringLiteral("sidebar-toggle"));
    EXPECT_EQ(toggle->toolTip(), QStringLiteral("Hide sidebar"));
    QTest::mouseClick(toggle, Qt::LeftButton);
    settle();
    EXPECT_FALSE(root->sidebarVisible());
    auto *main = root->findChild<QWidget *>(QStringLiteral("sidebar-buttons"));
    // With the sidebar hidden, this second group has to be visible, or there would be no button
    // left to bring the sidebar back.
    ASSERT_TRUE(main->isVisible());
    auto *mainToggle = main->findChild<ToolbarButton *>(QStringLiteral("sidebar-toggle"));
    EXPECT_EQ(mainToggle->toolTip(), QStringLiteral("Show sidebar"));
    QTest::mouseClick(mainToggle, Qt::LeftButton);
    settle();
    EXPECT_TRUE(root->sidebarVisible());
}

TEST_F(SidebarTest, droppedSongsTheShowLacksGoToTheEndInTheDraggedOrder)
{
    const ShowPtr show = showNamed(QStringLiteral("The Roundhouse"));
    const std::size_t before = show->setlist.size();
    ASSERT_GT(before, 0u);
    const SongPtr already = show->setlist.front()->song;
    std::vector<SongPtr> fresh;
    for (const SongPtr &song : store().active()->songs) {
        const bool inShow = std::any_of(show->setlist.begin(), show->setlist.end(),
                                        [&](const SetlistEntryPtr &entry) { return entry->song == song; });
        // Takes the first two library songs the show lacks, in library order, which the drop below
        // then turns round.
        if (!inShow && fresh.size() < 2)
            fresh.push_back(song);
    }
    ASSERT_EQ(fresh.size(), 2u);

    // The drag holds the later song first, one the show already has, the earlier song, and an
    // unknown uid. Only the two new songs are added, in dragged order: with 10 entries before,
    // fresh[1] lands at index 10 and fresh[0] at 11. Library order would put them the other way
    // round.
    dropOn(rowOf(show), {fresh[1]->uid, already->uid, fresh[0]->uid, QStringLiteral("no-such-song")});
    ASSERT_EQ(show->setlist.size(), before + 2);
    EXPECT_EQ(show->setlist[before]->song, fresh[1]);
    EXPECT_EQ(show->setlist[before + 1]->song, fresh[0]);
    EXPECT_EQ(rowOf(show)->findChild<QLabel *>(QStringLiteral("show-line"))->text(), ShowRow::secondLine(*show));

    // Again: all there already, nothing changes.
    dropOn(rowOf(show), {fresh[0]->uid, already->uid});
    EXPECT_EQ(show->setlist.size(), before + 2);
}

// Which show the sync has open at the moment of the drop, and whether it must take notice of that
// drop.
struct DropOpenCase {
    const char *name;
    enum Open { none, thisShow, anotherShow } open;
    bool told;
};

class SidebarDropTells : public SidebarTest, public testing::WithParamInterface<DropOpenCase> {};

TEST_P(SidebarDropTells, theShowSyncHearsOfADropOnlyWhenNoOtherShowIsOpen)
{
    ShowSync &sync = root->showSync();
    const ShowPtr show = showNamed(QStringLiteral("The Roundhouse"));
    const ShowPtr other = showNamed(QStringLiteral("Harbour Festival"));
    // For "none" nothing is set, so the sync stays as the fixture left it.
    if (GetParam().open == DropOpenCase::thisShow)
        sync.setOpenShow(show);
    else if (GetParam().open == DropOpenCase::anotherShow)
        sync.setOpenShow(other);
    SongPtr fresh;
    for (const SongPtr &song : store().active()->songs) {
        if (std::none_of(show->setlist.begin(), show->setlist.end(),
                         [&](const SetlistEntryPtr &entry) { return entry->song == song; })) {
            fresh = song;
            break;
        }
    }
    ASSERT_NE(fresh, nullptr);
    // Opening a show must not by itself start the timer or leave something pending; otherwise the
    // check after the drop could not tell what caused it.
    ASSERT_EQ(sync.pending(), nullptr);
    ASSERT_EQ(sync.timerShow(), nullptr);
    dropOn(rowOf(show), {fresh->uid});
    // A setlist the show sync was told of is followed on the desk after a moment, or waits as pending.
    EXPECT_EQ(sync.timerShow() == show || sync.pending() == show, GetParam().told);
}

INSTANTIATE_TEST_SUITE_P(Sidebar, SidebarDropTells,
                         testing::Values(DropOpenCase{"noShowOpen", DropOpenCase::none, true},
                                         DropOpenCase{"thisShowOpen", DropOpenCase::thisShow, true},
                                         DropOpenCase{"anotherShowOpen", DropOpenCase::anotherShow, false}),
                         [](const auto &info) { return std::string(info.param.name); });

// Show Mode stands at the end of the set, and songs are dropped on its show in the sidebar: they come after NOW,
// so NEXT is the first of them and GO may fire it.
TEST_F(SidebarTest, songsDroppedOnTheShowPlayedAtTheEndOfItsSetBecomeNext)
{
    const ShowPtr show = showNamed(QStringLiteral("The Roundhouse"));
    ASSERT_NE(show, nullptr);
    // Play times start an hour back and move on five minutes per entry, so the first is 55 minutes
    // ago and the twelfth falls on the clock's present. Cut entries get none, and every other
    // entry counts as played.
    QDateTime played = clock.now().addSecs(-3600);
    for (const SetlistEntryPtr &entry : show->setlist) {
        if (!entry->isCut)
            entry->playedAt = played = played.addSecs(300);
    }
    root->select(show);
    settle();
    auto *page = root->findChild<ShowScreen *>(QStringLiteral("show-page"));
    ASSERT_NE(page, nullptr);
    QTest::mouseClick(page->findChild<DeskButton *>(QStringLiteral("open-show-mode")), Qt::LeftButton);
    settle();
    ASSERT_NE(page->runner(), nullptr);
    auto *nextName = page->findChild<QLabel *>(QStringLiteral("next-name"));
    ASSERT_NE(nextName, nullptr);
    // Show Mode has to be at the end before the drop, so that the new NEXT can only come from it.
    ASSERT_EQ(nextName->text(), QStringLiteral("End of the set"));

    const SongPtr fresh = songNotIn(*show);
    ASSERT_NE(fresh, nullptr);
    dropOn(rowOf(show), {fresh->uid});
    ASSERT_EQ(show->setlist.back()->song, fresh);
    // The runner and the label are checked separately: the first is what comes next, the second
    // what the screen says. Both have to follow without Show Mode being opened again.
    EXPECT_EQ(page->runner()->next(), show->setlist.back());
    EXPECT_EQ(nextName->text(), fresh->name);
}

// Plain text carries no data of the songs' mime type, so the row must neither accept the drag nor
// show its outline.
TEST_F(SidebarTest, aDragWithoutSongsIsRefused)
{
    ShowRow *row = showRows().front();
    QMimeData mime;
    mime.setText(QStringLiteral("hello"));
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(row, &enter);
    EXPECT_FALSE(enter.isAccepted());
    EXPECT_FALSE(row->isOutlined());
}

// Forty shows, more than the sidebar's list shows at once: the rows out of view are made complete only after the
// list's first frame.
class SidebarManyShows : public RootViewTest {
protected:
    void prepareSupportFolder() override { writeSampleLibrary(); }

    // Shows are put straight into the library and the root is made afterwards, so the sidebar
    // meets all forty at once and no change has to be announced. The root is not shown here: each
    // test decides when the first frame comes.
    void SetUp() override
    {
        RootViewTest::SetUp();
        auto &shows = store().active()->shows;
        // The loop ends on the number of shows, not of days: with five sample shows it adds 35,
        // each a day older than the one before. Index 30 below is then "Club night 26" until it is
        // renamed.
        for (int day = 1; shows.size() < 40; ++day)
            shows.push_back(std::make_shared<Show>(QStringLiteral("Club night %1").arg(day), sampleNow().addDays(-day),
                                                   sampleNow().addSecs(day)));
        // Far down the list, a name the UI font has no glyphs for: another font draws it, perhaps taller.
        shows[30]->name = QStringLiteral("東京 Club night");
        makeRoot();
    }

    // Unlike SidebarTest::showRows(), this keeps hidden rows too: the tests compare all forty,
    // whether or not they are on screen.
    [[nodiscard]] QList<ShowRow *> rows() const
    {
        QList<ShowRow *> found = root->findChildren<ShowRow *>(QStringLiteral("show-row"));
        std::sort(found.begin(), found.end(), [](ShowRow *a, ShowRow *b) { return a->y() < b->y(); });
        return found;
    }

    [[nodiscard]] QScrollBar *scrollBar() const
    {
        return root->findChild<QScrollArea *>(QStringLiteral("sidebar-list"))->verticalScrollBar();
    }

    // Maps the row into the viewport's coordinates, which already takes in the scroll position. A
    // row only partly inside counts as in view.
    [[nodiscard]] bool inView(const ShowRow *row) const
    {
        const QWidget *viewport = root->findChild<QScrollArea *>(QStringLiteral("sidebar-list"))->viewport();
        return QRect(row->mapTo(viewport, QPoint(0, 0)), row->size()).intersects(viewport->rect());
    }

    // Every row drawn in the list's visible part has its texts, in the places they keep.
    void expectRowsInViewComplete() const
    {
        int inView = 0;
        for (ShowRow *row : rows()) {
            if (!this->inView(row))
                continue;
            ++inView;
            // Adds the row's name to any failure below, as the loop goes over many alike rows.
            SCOPED_TRACE(row->shownName().toStdString());
            ASSERT_TRUE(row->isComplete());
            const auto *name = row->findChild<QLabel *>(QStringLiteral("show-name"));
            ASSERT_NE(name, nullptr);
            EXPECT_TRUE(name->isVisible());
            EXPECT_EQ(name->text(), ShowRow::displayName(*row->show()));
            // Laid out in the row's margins already, not waiting for a later layout pass.
            EXPECT_EQ(name->pos(), QPoint(10, 5));
            EXPECT_GT(name->width(), 100);
        }
        // Guards against an empty pass: if no row were found in view, the loop would check nothing
        // and the test would still succeed.
        EXPECT_GT(inView, 3);
    }
};

// What the list holds when it is first drawn.
class FirstFrameOfList final : public QObject {
public:
    // Emptied as soon as the first paint arrives, so it is also the flag a test waits on.
    std::function<void()> onFirstPaint;

protected:
    // An event filter runs before the widget handles the event, so the callback sees the rows as
    // they are just before they are drawn. The exchange clears the member before the call, which
    // keeps a second paint from running it again. Returning false lets the painting go on.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && onFirstPaint)
            std::exchange(onFirstPaint, nullptr)();
        return false;
    }
};

// Records the rows, their places and the scroll range at the first paint, then waits for the rest
// to be completed and compares. Equal pointers show that rows were completed in place, and equal
// geometry and range that nothing jumped.
TEST_F(SidebarManyShows, theRowsOutOfViewAreCompletedRightAfterTheFirstFrameAndNothingMoves)
{
    QList<ShowRow *> drawn;
    QList<QRect> places;
    int range = -1;
    FirstFrameOfList watch;
    watch.onFirstPaint = [&] {
        drawn = rows();
        for (ShowRow *row : drawn)
            places << row->geometry();
        range = scrollBar()->maximum();
        // The rows in view are complete; the others hold their room, but for the one whose name another font
        // draws: the room of another row may not be its own.
        expectRowsInViewComplete();
        for (ShowRow *row : drawn) {
            if (inView(row))
                continue;
            // Compares two booleans: out of view, the row whose name starts with that character
            // must be complete, and any other must not be.
            EXPECT_EQ(row->isComplete(), row->shownName().startsWith(u'東')) << row->shownName().toStdString();
        }
    };
    root->findChild<QWidget *>(QStringLiteral("sidebar-rows"))->installEventFilter(&watch);
    root->show();
    ASSERT_TRUE(pumpUntil([&] { return !watch.onFirstPaint; }));
    ASSERT_EQ(drawn.size(), 40);
    EXPECT_GT(range, 0);

    // The remaining rows are completed as events run after the frame, so this waits on the
    // recorded rows themselves.
    ASSERT_TRUE(pumpUntil(
        [&] { return std::all_of(drawn.begin(), drawn.end(), [](ShowRow *row) { return row->isComplete(); }); }));
    settle();
    ASSERT_EQ(rows(), drawn);
    for (int i = 0; i < drawn.size(); ++i) {
        EXPECT_EQ(drawn[i]->geometry(), places[i]) << i;
        EXPECT_EQ(drawn[i]->findChild<QLabel *>(QStringLiteral("show-line"))->text(),
                  ShowRow::secondLine(*drawn[i]->show()));
    }
    EXPECT_EQ(scrollBar()->maximum(), range);
}

// Nothing pumps events between showing the root and moving the scroll bar, so the rows at the
// bottom have to be completed by the scrolling itself and not by the work that follows the first
// frame.
TEST_F(SidebarManyShows, aRowScrolledIntoViewBeforeTheFirstFrameIsCompleteBeforeItIsDrawn)
{
    root->show();
    scrollBar()->setValue(scrollBar()->maximum());
    expectRowsInViewComplete();
    // Clicked and dropped on as any row.
    ShowRow *last = rows().back();
    QTest::mouseClick(last, Qt::LeftButton);
    settle();
    EXPECT_TRUE(root->isShown(last->show()));
    EXPECT_TRUE(last->isSelected());
}

// Compares a row made complete from the start with one given only a size to hold. The second has
// no labels yet, so the mark it is told of has to be remembered and applied when complete() makes
// them.
TEST_F(SidebarManyShows, aRowWaitingForItsTextsKeepsTheDesksMarkForThem)
{
    const ShowPtr show = store().active()->shows.back();
    ShowRow complete(show, true, nullptr);
    ShowRow waiting(show, complete.sizeHint(), nullptr);
    // The waiting row borrows the other's size hint. Keeping it both before and after completion
    // is what stops the list from moving.
    EXPECT_EQ(waiting.sizeHint(), complete.sizeHint());
    EXPECT_EQ(waiting.findChild<QLabel *>(), nullptr);
    waiting.refreshMarks(true);
    waiting.complete();
    ASSERT_TRUE(waiting.isComplete());
    EXPECT_FALSE(waiting.findChild<QWidget *>(QStringLiteral("on-desk"))->isHidden());
    EXPECT_EQ(waiting.findChild<QLabel *>(QStringLiteral("show-line"))->text(), ShowRow::secondLine(*show));
    EXPECT_EQ(waiting.sizeHint(), complete.sizeHint());
}

class ScreensSidebar : public SidebarTest {
protected:
    // The theme is set before the base SetUp(), which makes and shows the root, so the first
    // drawing already uses it.
    void SetUp() override
    {
        useAppTheme();
        SidebarTest::SetUp();
    }
};

// Adds five shows to the five of the sample library. "Tonight" is made last and selected, so the
// picture has a marked row.
TEST_F(ScreensSidebar, tenShowsOneOpen)
{
    // Ten shows, one with a long name, one without one, and the newest open.
    for (const QString &name :
         {QStringLiteral("Warm-up at the Depot"), QStringLiteral("Stadtfest Würzburg – Hauptbühne am Residenzplatz"),
          QString(), QStringLiteral("Radio Session & Interview")})
        store().newShow(name);
    store().newShow(QStringLiteral("Tonight"));
    settle();
    ASSERT_EQ(showRows().size(), 10);
    const ShowPtr tonight = showNamed(QStringLiteral("Tonight"));
    root->select(tonight);
    settle();
    checkScreen(root.get(), QStringLiteral("sidebar"));
    EXPECT_TRUE(rowOf(tonight)->isSelected());
}

} // namespace
