/*
 * Drives the root view against a scripted fake desk to check which library owns the desk's
 * showfile, and how linking, moving, creating, renaming, deleting, exporting and importing
 * libraries change that. The fixture sets up two libraries and the desk's script. A test then
 * adjusts that script, shows the root view, clicks in the switcher or its menu, answers the
 * dialogs and reads the outcome from the store and the switcher's widgets. What the desk is to say
 * must be scripted before the root view hears it. Dialogs, menus and transfers arrive through the
 * event loop, so the helpers pump it before they look. The last group lays out and pictures the
 * same states.
 */
#include "root_fixture.h"

#include "library/library_file.h"
#include "library/ui/library_screen.h"
#include "shell/ui/library_switcher.h"
#include "support/named_rows.h"
#include "support/sample_library.h"
#include "support/screens.h"
#include "sync/setup_plans.h"
#include "theme/ui/app_dialog.h"
#include "theme/ui/desk_button.h"
#include "theme/ui/dialog_service.h"
#include "theme/ui/mac_menu.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QTest>

#include <tuple>

namespace {

// The ID the fake desk gives for its showfile. Neither library has it after SetUp, so finding it
// in a library's deskIDs proves that the test's own steps linked it.
const QString showfileID = QStringLiteral("SF9");

// Puts the body's length in bytes, in decimal, and a newline in front of the body. The plan line
// "M\tSong macro 1\tMacro 101\n" is 25 bytes, so it goes out as "25\n" followed by those 25 bytes.
QByteArray lengthFramed(const QByteArray &body)
{
    return QByteArray::number(body.size()) + '\n' + body;
}

// The root view over two libraries, "Band" (active, not linked) and "Crew" (linked to another showfile), with the
// fake desk running an unlinked showfile of two songs. No library is asked about a first link: one is linked
// already, so the desk's list waits for the switcher.
class SwitcherTest : public RootViewTest {
protected:
    // Band is selected after Crew is made, so it is the active library whatever create does to the
    // selection. The desk is scripted here, before a test shows the root view, so the first hello
    // already carries the showfile's ID.
    void SetUp() override
    {
        RootViewTest::SetUp();
        band = store().active();
        store().rename(band, QStringLiteral("Band"));
        crew = store().create(QStringLiteral("Crew"));
        crew->deskIDs = {QStringLiteral("CREW-SF")};
        store().select(band);
        desk.script().hello.showfileLibraryID = showfileID;
        desk.script().songs = {FakeSong{QStringLiteral("AB12CD"), QStringLiteral("Intro"), 120, 1, 201, 101},
                               FakeSong{QStringLiteral("EF34GH"), QStringLiteral("Outro"), 128, 2, 202, 102}};
    }

    // Takes the bare plan lines and frames them, so the announced length matches what is sent.
    // Call it before the click that fetches the plan; a second call replaces the first.
    void plan(const QByteArray &lines)
    {
        desk.script().payloads.insert(QStringLiteral("setupplan"), lengthFramed(lines));
    }

    [[nodiscard]] LibrarySwitcher *switcher() const
    {
        return root->findChild<LibrarySwitcher *>(QStringLiteral("library-switcher"));
    }
    // Looks only beneath the switcher, so a widget with the same key elsewhere in the window is
    // not found. A missing part is recorded with EXPECT, because ASSERT cannot be used in a
    // function that returns a value; the test goes on and gets null.
    template <typename T>
    [[nodiscard]] T *part(const QString &key) const
    {
        T *found = switcher()->findChild<T *>(key);
        EXPECT_NE(found, nullptr) << key.toStdString();
        return found;
    }
    // True only when the widget and everything it sits in are visible. A missing widget and a
    // hidden one both give false, so a false answer does not tell which it was.
    [[nodiscard]] bool shown(const QString &key) const
    {
        const QWidget *w = switcher()->findChild<QWidget *>(key);
        return w && w->isVisible();
    }
    [[nodiscard]] AppDialog *dialog() const { return DialogService::of(root.get()).topDialog(); }
    // Returns null when no dialog comes in time, which is why callers assert on the result. A
    // dialog that is already up is returned at once, so where two follow each other the title
    // tells which one it is.
    AppDialog *waitForDialog()
    {
        pumpUntil([this] { return dialog() != nullptr; });
        return dialog();
    }
    // Presses a button of the topmost dialog, found by its key. A failed ASSERT here leaves only
    // this helper, not the test that called it.
    void press(const QString &key)
    {
        ASSERT_NE(dialog(), nullptr);
        auto *button = dialog()->findChild<DeskButton *>(key);
        ASSERT_NE(button, nullptr) << key.toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
        settle();
    }
    // The counterpart of press for the buttons in the switcher itself; it does not reach into
    // dialogs.
    void click(const QString &key)
    {
        auto *button = part<DeskButton>(key);
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
        settle();
    }
    // Waits for a dialog with a name field, replaces the field's whole text and presses the button
    // given by action. Passing the cancel button's key tests a typed name that is then dropped.
    void typeName(const QString &name, const QString &action)
    {
        ASSERT_NE(waitForDialog(), nullptr);
        auto *field = dialog()->findChild<QLineEdit *>(QStringLiteral("name-field"));
        ASSERT_NE(field, nullptr);
        field->setText(name);
        press(action);
    }
    // Returns once the menu is up, so menuLabels, menuItem and choose can follow directly.
    void openMenu()
    {
        QTest::mouseClick(part<QWidget>(QStringLiteral("library-menu")), Qt::LeftButton);
        ASSERT_TRUE(pumpUntil([] { return MacMenu::openMenu() != nullptr; }));
    }
    // Needs an open menu. An entry that is not an item is written as a dash, so one list
    // comparison checks the groups as well as the order.
    [[nodiscard]] static QStringList menuLabels()
    {
        QStringList labels;
        for (const MacMenuEntry &entry : MacMenu::openMenu()->entries()) {
            if (const auto *item = std::get_if<MacMenuItem>(&entry))
                labels << item->label;
            else
                labels << QStringLiteral("—");
        }
        return labels;
    }
    // Matches the whole label, including a trailing ellipsis and the active library's name. Null
    // means that the menu has no such item, and tests use that to check that an action is absent.
    [[nodiscard]] static const MacMenuItem *menuItem(const QString &label)
    {
        for (const MacMenuEntry &entry : MacMenu::openMenu()->entries())
            if (const auto *item = std::get_if<MacMenuItem>(&entry); item && item->label == label)
                return item;
        return nullptr;
    }
    // Shows the root view and waits until the desk's list waits for a link.
    void deskListWaits()
    {
        showAndHearTheDesk();
        // The waiting list is what the link and new-library buttons act on, so a test that clicked
        // before it was there would meet a different state.
        ASSERT_TRUE(pumpUntil([this] { return store().waitingList().has_value(); }));
        settle();
    }
    // Finds a library by its exact name and gives null without recording a failure, so it serves
    // both to wait for a library and to show that none was made.
    [[nodiscard]] LibraryPtr named(const QString &name) const
    {
        for (const LibraryPtr &l : store().libraries())
            if (l->name == name)
                return l;
        return nullptr;
    }

    // Held by pointer and not looked up by name, so a test can still read the same library after
    // it has been renamed.
    LibraryPtr band;
    LibraryPtr crew;
};

// --- The desk status lines ------------------------------------------------------------------------------------

TEST_F(SwitcherTest, anUnlinkedShowfileOffersLinkAndANewLibrary)
{
    deskListWaits();
    EXPECT_TRUE(shown(QStringLiteral("desk-unlinked")));
    EXPECT_FALSE(shown(QStringLiteral("desk-link-paused")));
    // The label carries the active library's name, so it tells the user which library the click
    // would link.
    EXPECT_EQ(part<DeskButton>(QStringLiteral("link-desk"))->label(), QStringLiteral("Link to Band"));
    EXPECT_TRUE(part<DeskButton>(QStringLiteral("link-desk"))->hasAction());
    EXPECT_TRUE(part<DeskButton>(QStringLiteral("new-library-for-desk"))->hasAction());
    EXPECT_EQ(part<QLabel>(QStringLiteral("library-name"))->text(), QStringLiteral("Band"));
}

// Takes the two reasons one after the other, so each is seen to take the action away from both
// buttons by itself.
TEST_F(SwitcherTest, whilePausedOrInShowModeNeitherButtonActs)
{
    deskListWaits();
    link().pause();
    settle();
    EXPECT_TRUE(shown(QStringLiteral("desk-unlinked")));
    EXPECT_TRUE(shown(QStringLiteral("desk-link-paused")));
    EXPECT_FALSE(part<DeskButton>(QStringLiteral("link-desk"))->hasAction());
    EXPECT_FALSE(part<DeskButton>(QStringLiteral("new-library-for-desk"))->hasAction());

    // The link is resumed before Show Mode opens. Otherwise the pause alone could explain why the
    // buttons stay without an action.
    link().resume();
    deskSync().setInShowMode(true);
    settle();
    EXPECT_FALSE(shown(QStringLiteral("desk-link-paused")));
    EXPECT_FALSE(part<DeskButton>(QStringLiteral("link-desk"))->hasAction());
    EXPECT_FALSE(part<DeskButton>(QStringLiteral("new-library-for-desk"))->hasAction());
    EXPECT_EQ(part<DeskButton>(QStringLiteral("link-desk"))->toolTip(), QStringLiteral("Not while Show Mode is open."));
}

TEST_F(SwitcherTest, linkAsksThePlanAndLinksTheActiveLibrary)
{
    // An M line gives the plan something to confirm, so the click leads to a dialog; the K line
    // used further down leads to none.
    plan("M\tSong macro 1\tMacro 101\n");
    deskListWaits();
    click(QStringLiteral("link-desk"));
    ASSERT_NE(waitForDialog(), nullptr);
    EXPECT_EQ(dialog()->title(), QStringLiteral("Set up this showfile?"));
    press(QStringLiteral("dialog-link"));
    // The ID and the songs are waited for separately, because the songs may come in after the link
    // is made. Two songs are expected, the Intro and Outro of the fake desk's script.
    ASSERT_TRUE(pumpUntil([this] { return band->deskIDs.contains(showfileID); }));
    ASSERT_TRUE(pumpUntil([this] { return band->songs.size() == 2; }));
    // Still Band and Crew: linking uses the active library and makes no new one.
    EXPECT_EQ(store().libraries().size(), 2u);
    settle();
    EXPECT_FALSE(shown(QStringLiteral("desk-unlinked")));
    EXPECT_TRUE(shown(QStringLiteral("desk-on-this")));
}

TEST_F(SwitcherTest, aLinkConfirmedAfterAnotherLibraryTookTheShowfileDoesNothing)
{
    plan("M\tSong macro 1\tMacro 101\n");
    deskListWaits();
    click(QStringLiteral("link-desk"));
    ASSERT_NE(waitForDialog(), nullptr);
    // Crew takes the showfile while the question is still open, so the confirmation meets a state
    // that was not there when the dialog was shown.
    crew->deskIDs << showfileID;
    press(QStringLiteral("dialog-link"));
    // Gives the link that must not happen (another library has the showfile now) the chance to show.
    pumpFor(100);
    EXPECT_FALSE(band->deskIDs.contains(showfileID));
    EXPECT_TRUE(band->songs.empty());
}

TEST_F(SwitcherTest, whileThePlanIsFetchedBothButtonsWait)
{
    // The slow transfer keeps the plan on its way long enough for the test to see the buttons in
    // between. With a quick answer the busy state could pass unseen.
    desk.script().transferFault = FakeDesk::TransferFault::slow;
    plan("M\tSong macro 1\tMacro 101\n");
    deskListWaits();
    click(QStringLiteral("link-desk"));
    ASSERT_TRUE(pumpUntil([this] { return root->setupPlans().busy(); }));
    // The label is waited for after busy() turns true, because the switcher may redraw a moment
    // later than the plan's state changes.
    ASSERT_TRUE(pumpUntil([this] {
        return part<DeskButton>(QStringLiteral("link-desk"))->label() == QStringLiteral("Checking the desk…");
    }));
    EXPECT_FALSE(part<DeskButton>(QStringLiteral("link-desk"))->hasAction());
    EXPECT_FALSE(part<DeskButton>(QStringLiteral("new-library-for-desk"))->hasAction());
}

struct DeclineCase {
    const char *name;
    // True declines by clicking outside the dialog, false by its Cancel button.
    bool byBarrier;
};

class SwitcherDeclined : public SwitcherTest, public testing::WithParamInterface<DeclineCase> {};

TEST_P(SwitcherDeclined, declinedPlanLinksNothingAndMakesNoLibrary)
{
    plan("M\tSong macro 1\tMacro 101\n");
    deskListWaits();
    click(QStringLiteral("new-library-for-desk"));
    typeName(QStringLiteral("Tour"), QStringLiteral("dialog-create"));
    ASSERT_NE(waitForDialog(), nullptr);
    ASSERT_EQ(dialog()->title(), QStringLiteral("Set up this showfile?"));
    // The click is aimed near the barrier's corner. Without a position mouseClick aims at the
    // widget's middle, where the dialog could lie in the way.
    if (GetParam().byBarrier)
        QTest::mouseClick(DialogService::of(root.get()).topBarrier(), Qt::LeftButton, {}, QPoint(5, 5));
    else
        press(QStringLiteral("dialog-cancel"));
    settle();
    // Gives a library or a link that must not follow the decline the chance to show.
    pumpFor(50);
    EXPECT_EQ(store().libraries().size(), 2u);
    EXPECT_EQ(named(QStringLiteral("Tour")), nullptr);
    EXPECT_FALSE(band->deskIDs.contains(showfileID));
    // Declining leaves the desk's list waiting, so the same offer can be taken up later.
    EXPECT_TRUE(store().waitingList().has_value());
}

// The case names become the last part of the test names, so they hold letters only; GoogleTest
// does not accept spaces or hyphens there.
INSTANTIATE_TEST_SUITE_P(Switcher, SwitcherDeclined,
                         testing::Values(DeclineCase{"cancel", false}, DeclineCase{"clickOutside", true}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(SwitcherTest, aNewLibraryForTheDeskIsMadeActiveAndLinkedOnceThePlanIsConfirmed)
{
    plan("M\tSong macro 1\tMacro 101\n");
    deskListWaits();
    click(QStringLiteral("new-library-for-desk"));
    ASSERT_NE(waitForDialog(), nullptr);
    EXPECT_EQ(dialog()->title(), QStringLiteral("New library for the desk's showfile"));
    // The spaces around the name are dropped: the library is looked up below as "Tour". This first
    // dialog only takes the name, and the plan's question follows it.
    typeName(QStringLiteral("  Tour  "), QStringLiteral("dialog-create"));
    ASSERT_NE(waitForDialog(), nullptr);
    press(QStringLiteral("dialog-link"));
    ASSERT_TRUE(pumpUntil([this] { return named(QStringLiteral("Tour")) != nullptr; }));
    const LibraryPtr tour = named(QStringLiteral("Tour"));
    EXPECT_EQ(store().active(), tour);
    EXPECT_TRUE(tour->deskIDs.contains(showfileID));
    // The library exists and is linked before its songs are checked, so the two songs get a wait
    // of their own.
    ASSERT_TRUE(pumpUntil([tour] { return tour->songs.size() == 2; }));
}

TEST_F(SwitcherTest, theMenusNewLibraryWithAWaitingListGoesThroughThePlan)
{
    plan("K\tSong macro 1\tMacro 101\n"); // asks nothing
    deskListWaits();
    openMenu();
    choose(QStringLiteral("New Library…"));
    typeName(QStringLiteral("Tour"), QStringLiteral("dialog-create"));
    // No confirmation is pressed here, since this plan asks nothing. The library still has to be
    // waited for, because the plan is fetched first.
    ASSERT_TRUE(pumpUntil([this] { return named(QStringLiteral("Tour")) != nullptr; }));
    EXPECT_TRUE(named(QStringLiteral("Tour"))->deskIDs.contains(showfileID));
    EXPECT_EQ(store().active(), named(QStringLiteral("Tour")));
}

TEST_F(SwitcherTest, whilePausedTheMenusNewLibraryIsPlain)
{
    deskListWaits();
    link().pause();
    settle();
    openMenu();
    choose(QStringLiteral("New Library…"));
    typeName(QStringLiteral("Tour"), QStringLiteral("dialog-create"));
    // Looked up without waiting: with the link paused no plan is fetched, and the library is there
    // when typeName returns. Its deskIDs stay empty although a desk list is waiting.
    const LibraryPtr tour = named(QStringLiteral("Tour"));
    ASSERT_NE(tour, nullptr);
    EXPECT_EQ(store().active(), tour);
    EXPECT_TRUE(tour->deskIDs.isEmpty());
}

TEST_F(SwitcherTest, anotherLibrarysShowfileOffersSwitchAndMove)
{
    // Replaces Crew's own showfile ID with the desk's before the desk is heard, so the desk is
    // seen to run a showfile that belongs to a library other than the active one.
    crew->deskIDs = {showfileID};
    showAndHearTheDesk();
    settle();
    ASSERT_EQ(store().active(), band);
    EXPECT_TRUE(shown(QStringLiteral("desk-other")));
    EXPECT_EQ(part<QLabel>(QStringLiteral("desk-other-text"))->text(), QStringLiteral("Desk: Crew's showfile"));
    auto *move = part<DeskButton>(QStringLiteral("move-desk"));
    EXPECT_EQ(move->label(), QStringLiteral("Move to Band…"));
    EXPECT_EQ(move->toolTip(), QStringLiteral("Link the desk's showfile to Band instead"));
    EXPECT_TRUE(move->hasAction());
    EXPECT_FALSE(shown(QStringLiteral("move-desk-problem")));

    click(QStringLiteral("move-desk"));
    ASSERT_NE(waitForDialog(), nullptr);
    EXPECT_EQ(dialog()->title(), QStringLiteral("Move this showfile to Band?"));
    press(QStringLiteral("dialog-move"));
    EXPECT_TRUE(band->deskIDs.contains(showfileID));
    EXPECT_FALSE(crew->deskIDs.contains(showfileID));
    // A move takes the showfile away from Crew, and one backup is written. Its file name starts
    // with the library that loses the showfile, not the one that gains it.
    const QStringList backups =
        QDir(QDir(platform.appSupportFolder()).filePath(QStringLiteral("Backups"))).entryList(QDir::Files);
    ASSERT_EQ(backups.size(), 1);
    EXPECT_TRUE(backups.front().startsWith(QStringLiteral("Crew ")));
}

TEST_F(SwitcherTest, aMoveConfirmedAfterTheActiveLibraryChangedDoesNothing)
{
    crew->deskIDs = {showfileID};
    showAndHearTheDesk();
    settle();
    click(QStringLiteral("move-desk"));
    ASSERT_NE(waitForDialog(), nullptr);
    // The selection and the list of libraries change through the store while the dialog stays
    // open. The late confirmation must leave the showfile with Crew.
    store().select(crew);
    store().select(band);
    store().create(QStringLiteral("Third"));
    press(QStringLiteral("dialog-move"));
    EXPECT_TRUE(crew->deskIDs.contains(showfileID));
    EXPECT_FALSE(band->deskIDs.contains(showfileID));
}

TEST_F(SwitcherTest, inShowModeMoveIsRefusedWithTheReasonButSwitchWorks)
{
    crew->deskIDs = {showfileID};
    showAndHearTheDesk();
    deskSync().setInShowMode(true);
    settle();
    auto *move = part<DeskButton>(QStringLiteral("move-desk"));
    EXPECT_FALSE(move->hasAction());
    EXPECT_EQ(move->toolTip(), QStringLiteral("Not while Show Mode is open."));
    EXPECT_TRUE(shown(QStringLiteral("move-desk-problem")));
    EXPECT_EQ(part<QLabel>(QStringLiteral("move-desk-problem"))->text(),
              QStringLiteral("Not while Show Mode is open."));
    // Switching only changes which library is active and leaves the showfile's owner alone, so it
    // still works in Show Mode. With Crew active the desk's showfile is then its own, and the
    // status line says so.
    click(QStringLiteral("switch-desk"));
    EXPECT_EQ(store().active(), crew);
    settle();
    EXPECT_TRUE(shown(QStringLiteral("desk-on-this")));
}

// The sidebar's rows under the switcher stay where a click aims as the one status line comes and goes.
TEST_F(SwitcherTest, theRowsUnderItStayAsDeskOnThisShowfileComesAndGoes)
{
    band->deskIDs = {showfileID};
    // Shows the root view without hearing the desk, so Band is linked but the status line is not
    // there yet. That is the layout to compare with.
    showRoot();
    settle();
    ASSERT_FALSE(shown(QStringLiteral("desk-on-this")));
    // Positions are taken relative to the root view, so it does not matter where the window stands
    // on the screen.
    const auto placeOf = [this](const char *key) {
        const QWidget *row = root->findChild<QWidget *>(QString::fromLatin1(key));
        return row ? row->mapTo(root.get(), QPoint(0, 0)) : QPoint(-1, -1);
    };
    const QPoint console = placeOf("nav-console");
    const QPoint library = placeOf("nav-library");
    // The library box keeps its own height, with the name as close under "LIBRARY", whether a line stands under
    // the box or only its room.
    const auto box = [&] {
        const QWidget *menu = part<QWidget>(QStringLiteral("library-menu"));
        return std::tuple{menu->height(), placeOf("library-name").y() - placeOf("library-caption").y()};
    };
    const auto before = box();
    // Being as high as its size hint shows that the box has not been stretched to fill the room
    // kept for the line below it.
    EXPECT_EQ(std::get<0>(before), part<QWidget>(QStringLiteral("library-menu"))->sizeHint().height());
    // Moves the test's clock on by the hello delay, so the desk is asked without the test waiting
    // that long in real time.
    clock.advance(RootView::helloDelayMs);
    ASSERT_TRUE(pumpUntil([this] { return shown(QStringLiteral("desk-on-this")); }));
    settle();
    EXPECT_EQ(placeOf("nav-console"), console);
    EXPECT_EQ(placeOf("nav-library"), library);
    EXPECT_EQ(box(), before);
}

TEST_F(SwitcherTest, aLinkedLibraryWhoseShowfileIsNotYetSaidAsksForSync)
{
    // Band is linked, but to another ID, and the hello below names no showfile at all. The
    // switcher can then say neither that the desk is on this library nor that it is on another.
    band->deskIDs = {QStringLiteral("BAND-SF")};
    desk.script().hello.showfileLibraryID.clear();
    showAndHearTheDesk();
    settle();
    // A known plugin version proves that the hello has come in, so the missing showfile ID is the
    // desk's answer and not just silence.
    ASSERT_TRUE(deskSync().pluginVersion().has_value());
    EXPECT_TRUE(shown(QStringLiteral("desk-press-sync")));
    EXPECT_FALSE(shown(QStringLiteral("desk-on-this")));
}

// --- The library menu -------------------------------------------------------------------------------------------

TEST_F(SwitcherTest, theMenuListsTheLibrariesAndItsActionsInOrder)
{
    showRoot();
    settle();
    openMenu();
    EXPECT_EQ(menuLabels(),
              (QStringList{QStringLiteral("Band"), QStringLiteral("Crew"), QStringLiteral("—"),
                           QStringLiteral("New Library…"), QStringLiteral("Rename Band…"), QStringLiteral("—"),
                           QStringLiteral("Export Band…"), QStringLiteral("Import a Library…"), QStringLiteral("—"),
                           QStringLiteral("Library Folder…"), QStringLiteral("—"), QStringLiteral("Delete Band…")}));
    // The check mark stands at the active library only. Rename, Export and Delete name that same
    // library in their labels.
    EXPECT_TRUE(menuItem(QStringLiteral("Band"))->checked);
    EXPECT_FALSE(menuItem(QStringLiteral("Crew"))->checked);
    EXPECT_TRUE(menuItem(QStringLiteral("Delete Band…"))->enabled);
    EXPECT_TRUE(menuItem(QStringLiteral("Delete Band…"))->destructive);
    choose(QStringLiteral("Crew"));
    EXPECT_EQ(store().active(), crew);
    EXPECT_EQ(part<QLabel>(QStringLiteral("library-name"))->text(), QStringLiteral("Crew"));
}

TEST_F(SwitcherTest, withOneLibraryDeleteIsNotOfferedAndShowFolderComesWithAFolder)
{
    // Leaves Band as the only library. Delete stays in the menu but cannot be chosen, so the last
    // library cannot be removed from here.
    ASSERT_TRUE(store().deleteLibrary(crew));
    const QString folder = QDir(platform.appSupportFolder()).filePath(QStringLiteral("Mirror"));
    QDir().mkpath(folder);
    showRoot();
    settle();
    openMenu();
    EXPECT_FALSE(menuItem(QStringLiteral("Delete Band…"))->enabled);
    EXPECT_EQ(menuItem(QStringLiteral("Show Library Folder")), nullptr);
    // Closes the menu with no choice, so that it can be opened again after the folder is set and
    // then show the new item.
    MacMenu::openMenu()->finish(std::nullopt);
    settle();

    store().setLibraryFolder(folder);
    openMenu();
    ASSERT_NE(menuItem(QStringLiteral("Show Library Folder")), nullptr);
    choose(QStringLiteral("Show Library Folder"));
    // The test platform records the URL it is asked to open. The folder must come as a file URL,
    // and exactly once.
    EXPECT_EQ(platform.openedUrls, QList<QUrl>{QUrl::fromLocalFile(folder)});
}

TEST_F(SwitcherTest, newLibraryWithoutAWaitingListIsMadeAtOnce)
{
    showRoot();
    settle();
    openMenu();
    choose(QStringLiteral("New Library…"));
    ASSERT_NE(waitForDialog(), nullptr);
    EXPECT_EQ(dialog()->title(), QStringLiteral("New library"));
    typeName(QStringLiteral("Tour"), QStringLiteral("dialog-create"));
    // No wait is needed: without a waiting list there is no plan to fetch, so the library is there
    // when typeName returns. It is added at the end of the list and becomes active.
    ASSERT_NE(named(QStringLiteral("Tour")), nullptr);
    EXPECT_EQ(store().active(), named(QStringLiteral("Tour")));
    EXPECT_EQ(store().libraries().back(), named(QStringLiteral("Tour")));

    // A blank or cancelled name makes nothing.
    openMenu();
    choose(QStringLiteral("New Library…"));
    typeName(QStringLiteral("  "), QStringLiteral("dialog-create"));
    openMenu();
    choose(QStringLiteral("New Library…"));
    typeName(QStringLiteral("Other"), QStringLiteral("dialog-cancel"));
    // Band, Crew and the first Tour. Neither the name made only of spaces nor the cancelled
    // "Other" has added a fourth.
    EXPECT_EQ(store().libraries().size(), 3u);
}

TEST_F(SwitcherTest, renameTakesTheNameGiven)
{
    showRoot();
    settle();
    openMenu();
    choose(QStringLiteral("Rename Band…"));
    ASSERT_NE(waitForDialog(), nullptr);
    EXPECT_EQ(dialog()->title(), QStringLiteral("Rename library"));
    // The field starts with the present name. typeName then replaces it, so the result is "The
    // Band" and not the two names joined.
    EXPECT_EQ(dialog()->findChild<QLineEdit *>(QStringLiteral("name-field"))->text(), QStringLiteral("Band"));
    typeName(QStringLiteral("The Band"), QStringLiteral("dialog-rename"));
    EXPECT_EQ(band->name, QStringLiteral("The Band"));
    settle();
    EXPECT_EQ(part<QLabel>(QStringLiteral("library-name"))->text(), QStringLiteral("The Band"));
}

TEST_F(SwitcherTest, deleteAsksAndTheFirstRemainingLibraryBecomesActive)
{
    // The menu deletes the active library, so Crew is made active first. Its one song gives the
    // question below a count to show.
    store().select(crew);
    crew->songs.push_back(std::make_shared<Song>(QStringLiteral("One"), clock.now(), 120));
    showRoot();
    settle();
    openMenu();
    choose(QStringLiteral("Delete Crew…"));
    ASSERT_NE(waitForDialog(), nullptr);
    EXPECT_EQ(dialog()->title(), QStringLiteral("Delete Crew?"));
    press(QStringLiteral("dialog-cancel"));
    EXPECT_EQ(store().libraries().size(), 2u);

    openMenu();
    choose(QStringLiteral("Delete Crew…"));
    ASSERT_NE(waitForDialog(), nullptr);
    // The label has no key here, so every label in the dialog is compared with the full text. One
    // song and no shows give "Its 1 songs and 0 shows", with the plural kept for one.
    const QList<QLabel *> labels = dialog()->findChildren<QLabel *>();
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](const QLabel *l) {
        return l->text()
            == QStringLiteral("Its 1 songs and 0 shows are deleted from the app (not from the desk). "
                              "Export it first to keep a copy. This can't be undone.");
    }));
    press(QStringLiteral("dialog-delete-library"));
    // Only Band is left, so it is also the first remaining library and must have become active.
    EXPECT_EQ(store().libraries().size(), 1u);
    EXPECT_EQ(store().active(), band);
}

TEST_F(SwitcherTest, aDismissedMenuDoesNothing)
{
    showRoot();
    settle();
    openMenu();
    QTest::keyClick(MacMenu::openMenu(), Qt::Key_Escape);
    ASSERT_TRUE(pumpUntil([] { return MacMenu::openMenu() == nullptr; }));
    settle();
    // Escape must not run any entry, so no dialog has opened and the active library is the same.
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_EQ(store().active(), band);
}

// --- The Song Library's import and export menu ------------------------------------------------------------------

TEST_F(SwitcherTest, theSongLibraryExportsAndImportsTheLibrary)
{
    showRoot();
    root->select(RootView::Page::library);
    settle();
    auto *page = qobject_cast<LibraryScreen *>(root->pageWidget(RootView::Page::library));
    ASSERT_NE(page, nullptr);
    const QString path = QDir(platform.appSupportFolder()).filePath(QStringLiteral("Band.bandwingbook"));
    // The path is queued before the export, which takes it as the answer to its file dialog. An
    // answer is used up, so the import below queues the path again.
    platform.dialogAnswers.push_back(path);
    page->importExport(QStringLiteral("export"));
    // The file is written after importExport returns, so the test waits for it before importing
    // it.
    ASSERT_TRUE(pumpUntil([&path] { return QFile::exists(path); }));

    platform.dialogAnswers.push_back(path);
    page->importExport(QStringLiteral("import"));
    ASSERT_NE(waitForDialog(), nullptr);
    // The exported library is still in the store when its file comes back, so the import asks
    // first. Choosing the copy keeps Band and makes "Band (copy)" the active library.
    EXPECT_EQ(dialog()->title(), QStringLiteral("Band is already here"));
    press(QStringLiteral("import-copy"));
    ASSERT_NE(named(QStringLiteral("Band (copy)")), nullptr);
    EXPECT_EQ(store().active(), named(QStringLiteral("Band (copy)")));
}

// --- Pictures ----------------------------------------------------------------------------------------------------

class ScreensLibrarySwitcher : public SwitcherTest {
protected:
    void SetUp() override
    {
        useAppTheme(); // the menu's picture is taken without checkScreen, which would apply it
        SwitcherTest::SetUp();
    }
};

TEST_F(ScreensLibrarySwitcher, menu)
{
    const QString folder = QDir(platform.appSupportFolder()).filePath(QStringLiteral("Mirror"));
    QDir().mkpath(folder);
    store().setLibraryFolder(folder);
    // A long name tests how the menu lays out a wide entry; the folder set above adds the item
    // that shows it.
    store().rename(crew, QStringLiteral("The Midnight Ramblers Touring Crew"));
    showRoot();
    settle();
    openMenu();
    settle();
    MacMenu *menu = MacMenu::openMenu();
    ASSERT_NE(menu, nullptr);
    expectGoodLayout(menu);
    // The menu is a window of its own: it is drawn over the window's picture where it stands.
    const QPoint below = part<QWidget>(QStringLiteral("library-menu"))->mapTo(root.get(), QPoint(0, 0));
    // Both sides are in the root view's coordinates. The menu's top left corner must lie at the
    // left edge of the library box, 4 pixels below its bottom.
    EXPECT_EQ(menu->pos() - root->mapToGlobal(QPoint(0, 0)),
              below + QPoint(0, part<QWidget>(QStringLiteral("library-menu"))->height() + 4));
    // With no folder given the test ends here; the layout and the position have been checked by
    // then, and only the picture is left out.
    const QString folderOut = qEnvironmentVariable("BANDWING_SCREENSHOTS");
    if (folderOut.isEmpty())
        return;
    QPixmap picture = root->grab();
    {
        // The painter lives in a block of its own so that it has finished with the pixmap before
        // the pixmap is saved.
        QPainter painter(&picture);
        painter.drawPixmap(menu->pos() - root->mapToGlobal(QPoint(0, 0)), menu->grab());
    }
    QDir().mkpath(folderOut);
    EXPECT_TRUE(picture.save(QDir(folderOut).filePath(QStringLiteral("library-switcher-menu.png")), "PNG"));
}

// "Set up this showfile?" when the desk's setup plan was cut short on its way.
TEST_F(ScreensLibrarySwitcher, setupPlanCutShort)
{
    // Written without plan(), which would give the right length. The header announces 40 bytes but
    // only the 6 of "M\tA\tB\n" follow, so the plan arrives incomplete.
    desk.script().payloads.insert(QStringLiteral("setupplan"), QByteArray("40\nM\tA\tB\n"));
    deskListWaits();
    click(QStringLiteral("link-desk"));
    ASSERT_NE(waitForDialog(), nullptr);
    checkScreen(root.get(), QStringLiteral("setup-plan-cut-short"));
}

TEST_F(ScreensLibrarySwitcher, unlinkedShowfile)
{
    deskListWaits();
    checkScreen(root.get(), QStringLiteral("library-switcher-unlinked"));
}

TEST_F(ScreensLibrarySwitcher, anotherLibrarysShowfileInShowMode)
{
    crew->deskIDs = {showfileID};
    // Both names are long because the status line names the owner and the move button names the
    // active library, and both must fit the sidebar.
    store().rename(band, QStringLiteral("The Midnight Ramblers"));
    store().rename(crew, QStringLiteral("Crew of the Midnight Ramblers on Tour"));
    showAndHearTheDesk();
    deskSync().setInShowMode(true);
    settle();
    checkScreen(root.get(), QStringLiteral("library-switcher-other-showfile"));
}

} // namespace
