/*
 * Checks how differences between the app and the desk are gathered into rows, and how the banner
 * and its dialog show and settle them. The plain tests hand lists to DifferenceRow::gather() and
 * log which settle function runs. The DifferencesTest ones drive real widgets over the store, the
 * showfile sync and the setup sync, with a fake desk on the other end. A press of App or Desk goes
 * to the owner of the difference, and the owner's changed list then updates the rows and the
 * banner. That takes a turn of the event loop, so tests pump after a click or a change before they
 * read a widget.
 */
#include "desk_pages_fixture.h"

#include "library/ui/differences_banner.h"
#include "library/ui/differences_dialog.h"

#include <QLabel>

namespace {

// Marks the app as the side that changed and leaves deskChanged at its default. With hadDeskValue
// false there is no earlier desk value to judge a change by, and the row then carries no notes.
DeskDifference nameDifference(const QString &uid, const QString &app, const QString &desk, bool hadDeskValue = true)
{
    DeskDifference d;
    d.kind = DeskDifferenceKind::name;
    d.uid = uid;
    d.songName = app;
    d.label = QStringLiteral("Name");
    d.appText = app;
    d.deskText = desk;
    d.deskName = desk;
    d.appChanged = true;
    d.hadDeskValue = hadDeskValue;
    return d;
}

// The counterpart of nameDifference(): here the desk is the side that changed. The desk's tempo is
// set twice, as text in deskText and as a number in deskBPM.
DeskDifference bpmDifference(const QString &uid, const QString &song, int app, int desk)
{
    DeskDifference d;
    d.kind = DeskDifferenceKind::bpm;
    d.uid = uid;
    d.songName = song;
    d.label = QStringLiteral("BPM");
    d.appText = QString::number(app);
    d.deskText = QString::number(desk);
    d.deskBPM = desk;
    d.deskChanged = true;
    d.hadDeskValue = true;
    return d;
}

// Records which settle action ran with what, in order.
struct SettleLog {
    QStringList calls;
    // The returned function keeps a pointer to this log, so the log must outlive the rows that
    // hold the function. The tests declare the log before the rows for that reason to hold.
    DifferenceRow::StoreSettle store()
    {
        return [this](const DeskDifference &d, bool useDesk) {
            // Gives entries such as "store BPM desk", so one list shows the owner, the item and
            // the chosen side in the order of the calls.
            calls << "store " + d.label + (useDesk ? " desk" : " app");
        };
    }
    DifferenceRow::ShowfileSettle showfile()
    {
        return [this](const ShowfileDifference &d, bool useDesk) {
            calls << "showfile " + d.id + (useDesk ? " desk" : " app");
        };
    }
    DifferenceRow::SetupSettle setup()
    {
        return [this](const DeskSetupDifference &d, bool useDesk) {
            calls << "setup " + d.name + (useDesk ? " desk" : " app");
        };
    }
};

TEST(DifferenceRows, oneSongsDifferencesFromTheDeskAndTheShowfileShareARowAndAShowsStayApart)
{
    // Has its own uid "set" and no tie to the show S1 below, even though both are called Friday.
    DeskDifference setlist;
    setlist.kind = DeskDifferenceKind::setlist;
    setlist.uid = QStringLiteral("set");
    setlist.songName = QStringLiteral("Friday");
    setlist.label = QStringLiteral("Running order");
    // Joins Alpha's row through the song A1, although its own id is "song:A1". That id is still
    // what identifies it when it is settled.
    ShowfileDifference tcStart{QStringLiteral("song:A1"),
                               QStringLiteral("song"),
                               QStringLiteral("A1"),
                               QStringLiteral("Alpha"),
                               {{QStringLiteral("TC start"), QStringLiteral("1:00"), QStringLiteral("2:00")}},
                               {},
                               {},
                               {},
                               {}};
    ShowfileDifference show{QStringLiteral("show:S1"),
                            QStringLiteral("show"),
                            QStringLiteral("S1"),
                            QStringLiteral("Friday"),
                            {{QStringLiteral("Setlist"), QStringLiteral("3 songs"), QStringLiteral("4 songs")}},
                            {},
                            {},
                            {},
                            {}};
    SettleLog log;
    // Five differences go in and three rows come out: Name, BPM and TC start make one row for A1,
    // while the running order and the show keep one each.
    const std::vector<DifferenceRow> rows =
        DifferenceRow::gather({nameDifference(QStringLiteral("A1"), QStringLiteral("Alpha"), QStringLiteral("ALPHA")),
                               bpmDifference(QStringLiteral("A1"), QStringLiteral("Alpha"), 120, 128), setlist},
                              {tcStart, show}, {}, log.store(), log.showfile(), log.setup());

    // Stops the test here on a wrong count, as the lines below index into the rows.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].title, QStringLiteral("Alpha"));
    QStringList whats;
    for (const DifferenceLine &line : rows[0].lines)
        whats << line.what;
    // Within a row the store's lines come first, in their given order, and the showfile's follow.
    EXPECT_EQ(whats, (QStringList{"Name", "BPM", "TC start"}));
    // The Name line has only the app marked as changed and the BPM line only the desk, so their
    // notes mirror each other. The showfile's line merely says where each value is kept.
    EXPECT_EQ(rows[0].lines[0].appNote, QStringLiteral("changed in the app"));
    EXPECT_EQ(rows[0].lines[0].deskNote, QStringLiteral("unchanged"));
    EXPECT_EQ(rows[0].lines[1].appNote, QStringLiteral("unchanged"));
    EXPECT_EQ(rows[0].lines[1].deskNote, QStringLiteral("changed on the desk"));
    EXPECT_EQ(rows[0].lines[2].appNote, QStringLiteral("in the app"));
    EXPECT_EQ(rows[0].lines[2].deskNote, QStringLiteral("saved in the showfile"));
    // The running order and the showfile's copy of the same show are two rows.
    EXPECT_EQ(rows[1].key, QStringLiteral("set"));
    EXPECT_EQ(rows[2].key, QStringLiteral("show:S1"));

    // One choice settles every line of the row, in line order and each through its own owner, so
    // the two store lines and the showfile line all get the desk's side.
    rows[0].keep(true);
    EXPECT_EQ(log.calls, (QStringList{"store Name desk", "store BPM desk", "showfile song:A1 desk"}));
}

TEST(DifferenceRows, aStoreDifferenceNeverSeenOnTheDeskHasNoNotes)
{
    SettleLog log;
    const std::vector<DifferenceRow> rows = DifferenceRow::gather(
        {nameDifference(QStringLiteral("A1"), QStringLiteral("Alpha"), QStringLiteral("B"), false)}, {}, {},
        log.store(), log.showfile(), log.setup());
    ASSERT_EQ(rows.size(), 1u);
    // The helper sets appChanged here too, so without the hadDeskValue check this note would read
    // "changed in the app".
    EXPECT_EQ(rows[0].lines[0].appNote, QString());
    EXPECT_EQ(rows[0].lines[0].deskNote, QString());
}

TEST(DifferenceRows, aMacroRowNumbersItsLinesMarksTheOnesOffAndSaysWhenTheDeskLacksIt)
{
    // The false on the second line switches it off. It stays part of the macro and has to be shown
    // as off, not dropped.
    DeskMacro app(
        QStringLiteral("Song Macro"),
        {DeskMacroLine(QStringLiteral("Go+ Sequence $SongID")), DeskMacroLine(QStringLiteral("Off Page"), {}, false)});
    DeskMacro scroll(QStringLiteral("WindowScroll"), {DeskMacroLine(QStringLiteral("Store View 1"))});
    SettleLog log;
    // WindowScroll has the same macro on both sides and still gets a row: gather() lists what it
    // is given and does not compare again. The std::nullopt for Song Macro means that the desk has
    // no such macro.
    const std::vector<DifferenceRow> rows = DifferenceRow::gather(
        {}, {},
        {DeskSetupDifference{QStringLiteral("WindowScroll"), scroll, scroll, SongNumbers::standard()},
         DeskSetupDifference{QStringLiteral("Song Macro"), app, std::nullopt, SongNumbers::standard()}},
        log.store(), log.showfile(), log.setup());

    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].title, QStringLiteral("WindowScroll macro"));
    // The name already ends in "Macro", so the title goes on with "lines", where WindowScroll gets
    // "macro" added.
    EXPECT_EQ(rows[1].title, QStringLiteral("Song Macro lines"));
    EXPECT_EQ(rows[1].subtitle, QStringLiteral("The desk doesn't have this yet."));
    EXPECT_EQ(rows[1].lines[0].what, QStringLiteral("Lines"));
    // Numbers start at 1 and count switched-off lines as well, so the second line is number 2 with
    // "(off)" after it.
    EXPECT_EQ(rows[1].lines[0].appValue, QStringLiteral("1. Go+ Sequence $SongID\n2. (off) Off Page"));
    EXPECT_EQ(rows[1].lines[0].deskValue, QStringLiteral("Not on the desk"));
    EXPECT_EQ(rows[1].lines[0].deskNote, QStringLiteral("on the desk"));
}

// The banner and its dialog over the controllers the root view makes, against the fake desk.
class DifferencesTest : public DeskPagesTest {
protected:
    // Store differences are settled through a function that leads to showSync, while the other two
    // owners are handed over themselves. Adding the banner to the layout makes the page its
    // parent, so the raw pointer is good for as long as the page lives.
    DeskDifferencesBanner &openBanner()
    {
        auto *page = new QWidget;
        auto *column = new QVBoxLayout(page);
        banner = new DeskDifferencesBanner(
            *store, [this](const DeskDifference &d, bool useDesk) { showSync->settle(d, useDesk); }, *showfileSync,
            *setupSync);
        column->addWidget(banner);
        column->addStretch(1);
        showInWindow(page);
        return *banner;
    }

    // Opens the dialog by the banner's own button. The result is null when no dialog came up, so
    // callers assert on it before they use it.
    DeskDifferencesDialog *review()
    {
        QTest::mouseClick(banner->findChild<DeskButton *>(QStringLiteral("review-desk-differences")), Qt::LeftButton);
        pumpOnce();
        return dialog() ? dialog()->findChild<DeskDifferencesDialog *>() : nullptr;
    }

    // Presses App or Desk on the row of that key.
    void keep(DeskDifferencesDialog *open, const QString &rowKey, bool useDesk)
    {
        auto *row = open->findChild<QWidget *>(QStringLiteral("difference-row-") + rowKey);
        // A failed ASSERT leaves only this helper, not the calling test, and it compiles only in a
        // function that returns void.
        ASSERT_NE(row, nullptr) << rowKey.toStdString();
        // Every row uses the same two button names, so the search starts at the row. From the
        // dialog it could find another row's button.
        auto *button = row->findChild<DeskButton *>(useDesk ? QStringLiteral("difference-keep-desk")
                                                            : QStringLiteral("difference-keep-app"));
        QTest::mouseClick(button, Qt::LeftButton);
        pumpOnce();
    }

    [[nodiscard]] QString bannerText() const
    {
        return banner->findChild<QLabel *>(QStringLiteral("differences-count"))->text();
    }

    DeskDifferencesBanner *banner = nullptr;
};

TEST_F(DifferencesTest, theBannerCountsEveryDifferenceOfTheThreeOwnersAndHidesAtNone)
{
    SongPtr alpha = deskSong(QStringLiteral("A1"), QStringLiteral("Alpha"));
    deskRunsOurShowfile();
    openBanner();
    EXPECT_FALSE(banner->isVisible());

    store->setDeskDifferences({nameDifference(alpha->uid, QStringLiteral("Alpha"), QStringLiteral("ALPHA"))});
    pumpOnce();
    EXPECT_TRUE(banner->isVisible());
    EXPECT_EQ(bannerText(), QStringLiteral("1 thing differs between the app and the desk."));

    // The showfile's copy has other notes for Alpha, and the desk another WindowScroll.
    showfileNotesDiffer(QStringLiteral("agreed"), QStringLiteral("desk notes"));
    alpha->notes = QStringLiteral("app notes");
    deskHoldsSetup(changedIn({DeskSetup::windowScroll.toString()}), QStringLiteral("R2"));
    // Both owners must have found their difference before the banner's sum means anything.
    ASSERT_EQ(showfileSync->differences().size(), 1u);
    ASSERT_EQ(setupSync->differences().size(), 1u);
    // That list was compared with the library afresh; the desk still has the other name.
    store->setDeskDifferences({nameDifference(alpha->uid, QStringLiteral("Alpha"), QStringLiteral("ALPHA"))});
    pumpOnce();
    // The banner counts differences, not rows: one from the store, one from the showfile and one
    // from the setup make 3, although the dialog below has only two rows.
    EXPECT_EQ(banner->count(), 3);
    EXPECT_EQ(bannerText(), QStringLiteral("3 things differ between the app and the desk."));

    // One row for Alpha (the desk's list and the showfile), one for the macro.
    DeskDifferencesDialog *open = review();
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(dialog()->title(), QStringLiteral("App and desk differ"));
    EXPECT_EQ(open->shownRowCount(), 2);

    // Desk on Alpha's row takes both the desk's name and the showfile's notes; the macro's row stays.
    keep(open, alpha->uid, true);
    EXPECT_EQ(alpha->name, QStringLiteral("ALPHA"));
    EXPECT_EQ(alpha->notes, QStringLiteral("desk notes"));
    EXPECT_EQ(open->shownRowCount(), 1);
    // Alpha's row held two of the three differences, so settling it takes the count from 3 to 1.
    EXPECT_EQ(banner->count(), 1);

    // App on the macro sends it; the row stays until the desk confirms, and the dialog stays open then with an
    // empty table, as the lists emptied after the choice.
    keep(open, QStringLiteral("setup-WindowScroll"), false);
    ASSERT_TRUE(pumpUntil([&] { return desk.fetched(QStringLiteral("setmacros")).has_value(); }));
    // The desk receives only the macro that was chosen, in the app's version, framed by the length
    // of its UTF-8 bytes.
    EXPECT_EQ(*desk.fetched(QStringLiteral("setmacros")),
              lengthFramed(DeskSetup::macroText(*librarySetup().macro(DeskSetup::windowScroll)).toUtf8()));
    EXPECT_EQ(open->shownRowCount(), 1);
    // Plays the desk's answer that it saved the macros. The checksum is that of the app's own
    // setup, which tells setupSync that both sides now agree, and only then does the row go.
    sync.handle(OscMessage(QStringLiteral("/bw/macros/saved"), {OscString{librarySetup().checksum()}}));
    pumpOnce();
    EXPECT_EQ(open->shownRowCount(), 0);
    EXPECT_NE(dialog(), nullptr);
    EXPECT_TRUE(open->findChild<QLabel *>(QStringLiteral("differences-empty"))->isVisible());
    EXPECT_FALSE(banner->isVisible());
}

TEST_F(DifferencesTest, keepingTheAppsForAllSendsTheDifferingMacrosInOneSendAndTheSongAgain)
{
    SongPtr alpha = deskSong(QStringLiteral("A1"), QStringLiteral("Alpha"));
    deskRunsOurShowfile();
    deskHoldsSetup(changedIn({DeskSetup::songStart.toString(), DeskSetup::songMacro.toString()}));
    // Two macros plus the song's name below make the three rows the dialog has to show.
    ASSERT_EQ(setupSync->differences().size(), 2u);
    store->setDeskDifferences({nameDifference(alpha->uid, QStringLiteral("Alpha"), QStringLiteral("ALPHA"))});
    openBanner();
    DeskDifferencesDialog *open = review();
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->shownRowCount(), 3);
    // Setting up the desk has already sent messages, so only those after this point belong to the
    // click.
    const int sentBefore = int(sent().size());

    QTest::mouseClick(open->findChild<DeskButton *>(QStringLiteral("differences-keep-app")), Qt::LeftButton);
    pumpOnce();

    const QStringList now = sent().mid(sentBefore);
    // Two macros differ, yet one message has to cover both. Sending one for each would show up as
    // 2 here.
    EXPECT_EQ(now.filter(QStringLiteral("setmacros,")).size(), 1) << now.join(u'\n').toStdString();
    // The desk holds ALPHA, so keeping the app's name means sending the song again with "Alpha".
    // The library's own song is not touched.
    EXPECT_EQ(now.filter(QStringLiteral("edit,A1,Alpha,120")).size(), 1) << now.join(u'\n').toStdString();
    EXPECT_EQ(alpha->name, QStringLiteral("Alpha"));
    ASSERT_TRUE(pumpUntil([&] { return desk.fetched(QStringLiteral("setmacros")).has_value(); }));
    // The body holds just the two differing macros, not the whole setup.
    EXPECT_EQ(
        *desk.fetched(QStringLiteral("setmacros")),
        lengthFramed(librarySetup().text({DeskSetup::songStart.toString(), DeskSetup::songMacro.toString()}).toUtf8()));
    // The macros stay different until the desk confirms them, so the dialog stays open.
    EXPECT_NE(dialog(), nullptr);
    // The song's difference is settled as soon as it is sent, which takes the three rows down to
    // two.
    EXPECT_EQ(open->shownRowCount(), 2);
}

TEST_F(DifferencesTest, usingTheDesksForAllThatSettlesEverythingClosesTheDialog)
{
    SongPtr alpha = deskSong(QStringLiteral("A1"), QStringLiteral("Alpha"));
    deskRunsOurShowfile();
    const DeskSetup deskSetup = changedIn({DeskSetup::windowScroll.toString()});
    deskHoldsSetup(deskSetup);
    // Both entries are for Alpha and share a row, so with the macro the one button has to settle
    // three differences in two rows.
    store->setDeskDifferences({nameDifference(alpha->uid, QStringLiteral("Alpha"), QStringLiteral("ALPHA")),
                               bpmDifference(alpha->uid, QStringLiteral("Alpha"), 120, 128)});
    openBanner();
    DeskDifferencesDialog *open = review();
    ASSERT_NE(open, nullptr);

    QTest::mouseClick(open->findChild<DeskButton *>(QStringLiteral("differences-use-desk")), Qt::LeftButton);
    pumpOnce();
    // Taking the desk's values needs no answer from the desk. All lists are empty when the choice
    // is done, and the dialog closes by itself, unlike when it waits for the macros to be
    // confirmed.
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_EQ(alpha->name, QStringLiteral("ALPHA"));
    EXPECT_EQ(alpha->bpm, 128);
    EXPECT_EQ(*librarySetup().macro(DeskSetup::windowScroll), *deskSetup.macro(DeskSetup::windowScroll));
    // The macro only moves from the desk into the library, so nothing may go back to the desk.
    EXPECT_TRUE(sent().filter(QStringLiteral("setmacros,")).isEmpty());
    pumpOnce();
    EXPECT_FALSE(banner->isVisible());
}

TEST_F(DifferencesTest, aMacroTheDeskLacksKeepsItsRowWhenTheDesksIsChosen)
{
    deskRunsOurShowfile();
    // A copy, so that the library keeps its Song Macro while the desk's setup loses it.
    DeskSetup deskSetup = librarySetup();
    deskSetup.macros.pop_back(); // no Song Macro on the desk
    deskHoldsSetup(deskSetup);
    openBanner();
    DeskDifferencesDialog *open = review();
    ASSERT_NE(open, nullptr);
    auto *row = open->findChild<QWidget *>(QStringLiteral("difference-row-setup-Song Macro"));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->findChild<QLabel *>(QStringLiteral("difference-desk"))->text(), QStringLiteral("Not on the desk"));
    EXPECT_EQ(row->findChild<QLabel *>(QStringLiteral("difference-subtitle"))->text(),
              QStringLiteral("The desk doesn't have this yet."));

    // There is no macro on the desk to take over, so pressing Desk settles nothing: the difference
    // remains, and the dialog with it.
    keep(open, QStringLiteral("setup-Song Macro"), true);
    EXPECT_NE(dialog(), nullptr);
    EXPECT_EQ(open->shownRowCount(), 1);
}

TEST_F(DifferencesTest, theOpenDialogFollowsItsOwnersAndCloseSettlesNothing)
{
    SongPtr alpha = deskSong(QStringLiteral("A1"), QStringLiteral("Alpha"));
    SongPtr beta = deskSong(QStringLiteral("B2"), QStringLiteral("Beta"));
    deskRunsOurShowfile();
    store->setDeskDifferences({nameDifference(alpha->uid, QStringLiteral("Alpha"), QStringLiteral("ALPHA"))});
    openBanner();
    DeskDifferencesDialog *open = review();
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->shownRowCount(), 1);
    // Kept to compare the pointer later. If the row were built anew, the same object name would
    // lead to a different widget.
    QWidget *alphaRow = open->findChild<QWidget *>(QStringLiteral("difference-row-A1"));

    // Repeats Alpha's entry with equal values and adds one for Beta, so the update has to add a
    // row without replacing the first.
    store->setDeskDifferences({nameDifference(alpha->uid, QStringLiteral("Alpha"), QStringLiteral("ALPHA")),
                               bpmDifference(beta->uid, QStringLiteral("Beta"), 120, 90)});
    pumpOnce();
    EXPECT_EQ(open->shownRowCount(), 2);
    EXPECT_NE(open->findChild<QWidget *>(QStringLiteral("difference-row-B2")), nullptr);
    // A row that says the same is left as it is.
    EXPECT_EQ(open->findChild<QWidget *>(QStringLiteral("difference-row-A1")), alphaRow);

    QTest::mouseClick(dialog()->findChild<DeskButton *>(QStringLiteral("differences-close")), Qt::LeftButton);
    pumpOnce();
    EXPECT_EQ(dialog(), nullptr);
    // Close is not a choice: the store still lists both differences and Alpha keeps the app's
    // name.
    EXPECT_EQ(store->deskDifferences().size(), 2u);
    EXPECT_EQ(alpha->name, QStringLiteral("Alpha"));
}

} // namespace
