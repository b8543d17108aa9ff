/*
 * Tests how differences between the app and the desk are gathered into rows, laid out in a table,
 * counted in a banner and settled from a dialog. The first tests call the row gathering directly
 * with hand-built differences and closures that log each choice, so no window is needed. The table
 * layout tests build a single row and read its wrapped lines, marks and height at a fixed width.
 * The remaining tests put differences into the fixture's store and sync controllers, open the
 * banner and then its dialog from it, press buttons, and check the songs, the sent messages and
 * the rows that remain.
 */
#include "desk_pages_fixture.h"

#include "support/failed_transfers.h"
#include "support/named_rows.h"
#include "support/real_pointer.h"
#include "sync/ui/differences_banner.h"
#include "sync/ui/differences_dialog.h"
#include "sync/ui/differences_dialog_rows.h"
#include "theme/ui/fonts.h"

#include <QFontInfo>
#include <QLabel>
#include <QScrollBar>
#include <QSignalSpy>

#include <map>

namespace {

// Only the app side is flagged as changed, so the row should note "changed in the app" against
// "unchanged". The app's text also becomes the song name, which the tests expect as the row's
// title. The desk's name is stored twice: deskText is what the tests compare with as text,
// deskName is the field belonging to this kind of difference. Passing false for hadDeskValue gives
// the case where no notes are due.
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

// The mirror of nameDifference: here the desk side is flagged as changed, so the expected notes
// swap places. The tempo is kept as a number in deskBPM besides its text, and settling for the
// desk is expected to leave that number in the song.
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
    // One list for the three kinds of closure, so a test can check the order across kinds as well
    // as the calls themselves.
    QStringList calls;
    // The closures made here and in the two methods below capture this log by pointer. The log has
    // to outlive the rows that can call them, which is why the tests declare it before gathering.
    DifferenceRow::StoreSettle store()
    {
        return [this](const DeskDifference &d, bool useDesk) {
            calls << "store " + d.label + (useDesk ? " desk" : " app");
        };
    }
    // Logs the difference's id where store() logs its label, so an entry reads "showfile song:A1
    // desk" and tells which showfile difference was settled.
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

// Rows are joined by the thing they are about, not by their title. Alpha's name, tempo and
// showfile difference all concern A1 and make one row, while the running order and the showfile's
// show are both called Friday and still make two.
TEST(DifferenceRows, oneSongsDifferencesFromTheDeskAndTheShowfileShareARowAndAShowsStayApart)
{
    DeskDifference setlist;
    setlist.kind = DeskDifferenceKind::setlist;
    setlist.uid = QStringLiteral("set");
    setlist.songName = QStringLiteral("Friday");
    setlist.label = QStringLiteral("Running order");
    // This carries A1 as its own field and inside the id "song:A1". The row it joins comes from
    // store differences with the uid A1, and the id is what the log shows once it is settled.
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
    const std::vector<DifferenceRow> rows =
        DifferenceRow::gather({nameDifference(QStringLiteral("A1"), QStringLiteral("Alpha"), QStringLiteral("ALPHA")),
                               bpmDifference(QStringLiteral("A1"), QStringLiteral("Alpha"), 120, 128), setlist},
                              {tcStart, show}, {}, log.store(), log.showfile(), log.setup());

    // Four store and showfile differences about A1 and Friday's set, plus one about the show, come
    // to three rows: 3 for Alpha, 1 for "set" and 1 for "show:S1". Fatal, since the checks below
    // index the rows.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].title, QStringLiteral("Alpha"));
    QStringList whats;
    for (const DifferenceLine &line : rows[0].lines)
        whats << line.what;
    // Lines follow the order in which the differences were handed in, with the store's before the
    // showfile's.
    EXPECT_EQ(whats, (QStringList{"Name", "BPM", "TC start"}));
    EXPECT_EQ(rows[0].lines[0].appNote, QStringLiteral("changed in the app"));
    EXPECT_EQ(rows[0].lines[0].deskNote, QStringLiteral("unchanged"));
    EXPECT_EQ(rows[0].lines[1].appNote, QStringLiteral("unchanged"));
    EXPECT_EQ(rows[0].lines[1].deskNote, QStringLiteral("changed on the desk"));
    EXPECT_EQ(rows[0].lines[2].appNote, QStringLiteral("in the app"));
    EXPECT_EQ(rows[0].lines[2].deskNote, QStringLiteral("saved in the showfile"));
    // The running order and the showfile's copy of the same show are two rows.
    EXPECT_EQ(rows[1].key, QStringLiteral("set"));
    EXPECT_EQ(rows[2].key, QStringLiteral("show:S1"));

    // One choice on a row settles each of its three differences through the closure of its own
    // kind, in the order of the lines. true stands for the desk's side.
    rows[0].keep(true);
    EXPECT_EQ(log.calls, (QStringList{"store Name desk", "store BPM desk", "showfile song:A1 desk"}));
}

// The helper still flags the app side as changed here. With hadDeskValue false that flag must not
// surface, because a note about who changed a value needs an earlier desk value to compare with.
TEST(DifferenceRows, aStoreDifferenceNeverSeenOnTheDeskHasNoNotes)
{
    SettleLog log;
    const std::vector<DifferenceRow> rows = DifferenceRow::gather(
        {nameDifference(QStringLiteral("A1"), QStringLiteral("Alpha"), QStringLiteral("B"), false)}, {}, {},
        log.store(), log.showfile(), log.setup());
    ASSERT_EQ(rows.size(), 1u);
    // Comparing with QString() accepts a null string and an empty one alike, so this asks only
    // that there is no text.
    EXPECT_EQ(rows[0].lines[0].appNote, QString());
    EXPECT_EQ(rows[0].lines[0].deskNote, QString());
}

TEST(DifferenceRows, aMacroRowNumbersItsLinesMarksTheOnesOffAndSaysWhenTheDeskLacksIt)
{
    // The second line is built with false as its last argument, which is what the row has to show
    // as "(off)" after the line's number: "2. (off) Off Page".
    DeskMacro app(
        QStringLiteral("Song Macro"),
        {DeskMacroLine(QStringLiteral("Go+ Sequence $SongID")), DeskMacroLine(QStringLiteral("Off Page"), {}, false)});
    DeskMacro scroll(QStringLiteral("WindowScroll"), {DeskMacroLine(QStringLiteral("Store View 1"))});
    SettleLog log;
    // The first entry has the same macro on both sides and serves the title check only. The second
    // has std::nullopt for the desk, which means the desk holds no such macro.
    const std::vector<DifferenceRow> rows = DifferenceRow::gather(
        {}, {},
        {DeskSetupDifference{QStringLiteral("WindowScroll"), scroll, scroll, SongNumbers::standard()},
         DeskSetupDifference{QStringLiteral("Song Macro"), app, std::nullopt, SongNumbers::standard()}},
        log.store(), log.showfile(), log.setup());

    ASSERT_EQ(rows.size(), 2u);
    // The two titles differ in form: WindowScroll gets "macro" added, while Song Macro gets
    // "lines", so the word isn't said twice.
    EXPECT_EQ(rows[0].title, QStringLiteral("WindowScroll macro"));
    EXPECT_EQ(rows[1].title, QStringLiteral("Song Macro lines"));
    EXPECT_EQ(rows[1].subtitle, QStringLiteral("The desk doesn't have this yet."));
    EXPECT_EQ(rows[1].lines[0].what, QStringLiteral("Lines"));
    EXPECT_EQ(rows[1].lines[0].appValue, QStringLiteral("1. Go+ Sequence $SongID\n2. (off) Off Page"));
    EXPECT_EQ(rows[1].lines[0].deskValue, QStringLiteral("Not on the desk"));
    // The note names the side and stays the same when the value above it says that the macro is
    // missing there.
    EXPECT_EQ(rows[1].lines[0].deskNote, QStringLiteral("on the desk"));
}

TEST(DifferenceRows, macroLinesThatReadTheSameShowTheNotesThatDifferWithATrueReason)
{
    // The library was never edited in Desk Setup; on the desk someone changed the note of the scroll line.
    const DeskMacro app = DeskSetup::builtIn().macro(DeskSetup::windowScroll)->copy();
    // The edits below are made on copies, so app keeps the built-in notes and stays usable as the
    // other side of both comparisons.
    DeskMacro desk = app.copy();
    desk.lines[0].note = QStringLiteral("Pools on screen 1 only");
    DeskMacro unnoted = app.copy();
    unnoted.lines[0].note.clear();
    SettleLog log;
    // Both differences use the scroll macro's lines, the second under the name Song Macro, so one
    // gather covers a changed note and a missing one. In the second pair it is the app's side that
    // lacks the note.
    const std::vector<DifferenceRow> rows = DifferenceRow::gather(
        {}, {},
        {DeskSetupDifference{QStringLiteral("WindowScroll"), app, desk, SongNumbers::standard()},
         DeskSetupDifference{QStringLiteral("Song Macro"), unnoted, app, SongNumbers::standard()}},
        log.store(), log.showfile(), log.setup());

    ASSERT_EQ(rows.size(), 2u);
    // The app's side equals the built-in macro, which is what makes "standard lines" true for it
    // and leaves the desk as the side that was changed.
    EXPECT_EQ(rows[0].subtitle,
              QStringLiteral("This library has the standard lines. The desk's were changed on the desk."));
    // The commands read the same on both sides, so a "Lines" entry would show two equal texts. The
    // only line is "Notes", where the difference can be seen.
    ASSERT_EQ(rows[0].lines.size(), 1u);
    EXPECT_EQ(rows[0].lines[0].what, QStringLiteral("Notes"));
    EXPECT_EQ(rows[0].lines[0].appValue, "1. " + app.lines[0].note);
    EXPECT_EQ(rows[0].lines[0].deskValue, QStringLiteral("1. Pools on screen 1 only"));
    EXPECT_EQ(rows[1].lines[0].appValue, QStringLiteral("1. (no note)"));
}

// What a row shows of a value, however long: a cap in lines as they are shown, wrapped at the column.
struct LongValue {
    // cut says whether the value is too long for the cap. When true, the last shown line must end
    // in "…" and the cap must be used up; when false, the whole text must be there.
    const char *name;
    QString value;
    bool cut;
};

class ShownValue : public ::testing::TestWithParam<LongValue> {};

// Checks the app's cell only; the desk's value is a short "1. Go" that needs no cutting. The cap
// counts lines after wrapping, so one long command is limited just as many short lines are.
TEST_P(ShownValue, takesAtMostItsLinesAndEndsInAnEllipsisWhenCut)
{
    DifferenceRowsModel::Row row{QStringLiteral("setup-SongStart"),
                                 QStringLiteral("SongStart macro"),
                                 {},
                                 {{QStringLiteral("Lines"), GetParam().value, QStringLiteral("1. Go"),
                                   QStringLiteral("in the app"), QStringLiteral("on the desk")}},
                                 {}};
    constexpr int rowWidth = 818;
    const DifferenceRowLayout &layout = row.layoutAt(rowWidth);
    const QStringList &shown = layout.lines.at(0).app.value;
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_LE(shown.size(), DeskDifferencesDialog::valueLines);
    EXPECT_EQ(shown.last().endsWith(QStringLiteral("…")), GetParam().cut) << shown.last().toStdString();
    // Measured with the same font the layout gives for values. Another font would give other
    // widths, and the comparison with the column would mean nothing.
    const QFontMetrics metrics(DifferenceRowLayout::valueFont());
    // Index 2 is the column the app's value is checked against.
    const int columnWidth = DifferenceRowLayout::columns(rowWidth).width[2];
    // Trimmed first, because a space left at the end of a wrapped line takes no visible room and
    // may reach past the column.
    for (const QString &line : shown)
        EXPECT_LE(metrics.horizontalAdvance(line.trimmed()), columnWidth) << line.toStdString();
    // Wrapping may add breaks but must lose no character, spaces at the breaks included. Joining
    // the shown lines with nothing between them therefore gives the value without its own
    // newlines. The value is copied first, as remove() changes the string it is called on.
    if (!GetParam().cut)
        EXPECT_EQ(shown.join(QString()), QString(GetParam().value).remove(u'\n')); // all of it
    else
        EXPECT_EQ(shown.size(), DeskDifferencesDialog::valueLines);
}

// The cases reach the cap in different ways. The command is 32 characters repeated 400 times,
// 12,800 in all, with spaces to wrap at. The word is 20,000 characters without a space, so it has
// to be broken inside. The 40 short lines need no wrapping and exceed the cap by their number
// alone.
INSTANTIATE_TEST_SUITE_P(
    DifferencesTable, ShownValue,
    ::testing::Values(
        LongValue{"shortLine", QStringLiteral("1. Go+ Sequence 12"), false},
        LongValue{"fewLinesThatWrap",
                  QStringLiteral("1. SetGlobalVariable SongName \"A very long song name indeed, with a subtitle\"\n"
                                 "2. Go+ Sequence 12"),
                  false},
        LongValue{"oneLongCommand", "1. " + QStringLiteral("Go+ Sequence 12 At 100 Fade 2 ; ").repeated(400), true},
        LongValue{"oneLongWord", "1. " + QString(20'000, u'x'), true},
        LongValue{"manyShortLines", QStringLiteral("Go\n").repeated(40), true}));

// Lines "Line 1" to "Line <count>", one to a text line, short enough for the column.
QString numberedLines(int count, const std::map<int, QString> &changed = {}, int insertedBefore = 0)
{
    QStringList lines;
    for (int i = 1; i <= count; ++i) {
        if (i == insertedBefore)
            lines << QStringLiteral("Added here");
        const auto found = changed.find(i);
        lines << (found != changed.end() ? found->second : QStringLiteral("Line %1").arg(i));
    }
    return lines.join(u'\n');
}

// Lays out a row with one line, without notes, title "SongStart macro", and returns that line by
// value, because the row holding the layout ends with this function.
DifferenceRowLayout::Line shownLine(const QString &app, const QString &desk)
{
    DifferenceRowsModel::Row row{QStringLiteral("setup-SongStart"),
                                 QStringLiteral("SongStart macro"),
                                 {},
                                 {{QStringLiteral("Lines"), app, desk, {}, {}}},
                                 {}};
    return row.layoutAt(818).lines.at(0);
}

// The shown lines that are marked as differing.
QStringList markedOf(const DifferenceRowLayout::Cell &cell)
{
    QStringList marked;
    // marked runs parallel to value, one flag for each shown line. A plain EXPECT is used because
    // gtest's ASSERT macros can't return from a function that has a result, so the loop below also
    // stops at the shorter of the two.
    EXPECT_EQ(cell.marked.size(), std::size_t(cell.value.size()));
    for (std::size_t i = 0; i < cell.marked.size() && i < std::size_t(cell.value.size()); ++i) {
        if (cell.marked[i])
            marked << cell.value[qsizetype(i)];
    }
    return marked;
}

TEST(DifferencesTable, valuesAreShownInTheMonospacedStyle)
{
    // QFontInfo tells about the font actually found on the system, where QFont would only repeat
    // what was asked for. The second check compares families alone, so the size of 13 has no part
    // in it.
    EXPECT_TRUE(QFontInfo(DifferenceRowLayout::valueFont()).fixedPitch());
    EXPECT_EQ(QFontInfo(DifferenceRowLayout::valueFont()).family(), QFontInfo(mono(13).font).family());
}

// The cap keeps the line that differs in view, with a line of context above it and "…" for what is left out.
TEST(DifferencesTable, aDifferenceDeepInALongValueIsShownAndMarked)
{
    const DifferenceRowLayout::Line line =
        shownLine(numberedLines(60, {{41, QStringLiteral("Line 41 is new")}}), numberedLines(60));
    for (const DifferenceRowLayout::Cell *cell : {&line.app, &line.desk}) {
        ASSERT_LE(cell->value.size(), DeskDifferencesDialog::valueLines);
        EXPECT_EQ(cell->value.first(), QStringLiteral("…"));
        EXPECT_TRUE(cell->value.last().endsWith(QStringLiteral("…"))) << cell->value.last().toStdString();
        // The changed line reads differently on each side, so the text to look for depends on
        // which cell is being checked.
        const qsizetype at =
            cell->value.indexOf(cell == &line.app ? QStringLiteral("Line 41 is new") : QStringLiteral("Line 41"));
        // Greater than 0 covers two things: indexOf gives -1 when the line isn't shown, and the
        // next check reads the line before it.
        ASSERT_GT(at, 0) << cell->value.join(u'|').toStdString();
        EXPECT_EQ(cell->value[at - 1], QStringLiteral("Line 40"));
        // Exactly one mark is allowed, so the context line above must stay unmarked.
        EXPECT_EQ(markedOf(*cell), QStringList{cell->value[at]});
    }
}

TEST(DifferencesTable, aLineAddedDeepInALongValueIsMarkedAloneAndTheOtherSideShowsFromTheTop)
{
    const DifferenceRowLayout::Line line = shownLine(numberedLines(60, {}, 40), numberedLines(60));
    EXPECT_EQ(markedOf(line.app), QStringList{QStringLiteral("Added here")});
    EXPECT_EQ(line.app.value.first(), QStringLiteral("…"));
    EXPECT_TRUE(markedOf(line.desk).isEmpty());
    EXPECT_EQ(line.desk.value.first(), QStringLiteral("Line 1"));
    EXPECT_EQ(line.desk.value.size(), DeskDifferencesDialog::valueLines);
}

TEST(DifferencesTable, aDifferenceNearTheTopShowsTheValueFromItsStart)
{
    const DifferenceRowLayout::Line line =
        shownLine(numberedLines(60, {{3, QStringLiteral("Third")}}), numberedLines(60));
    EXPECT_EQ(line.app.value.first(), QStringLiteral("Line 1"));
    EXPECT_EQ(markedOf(line.app), QStringList{QStringLiteral("Third")});
    EXPECT_EQ(markedOf(line.desk), QStringList{QStringLiteral("Line 3")});
    EXPECT_TRUE(line.app.value.last().endsWith(QStringLiteral("…")));
}

// One-line values differ as a whole, and values that share no line differ everywhere: nothing to point at.
TEST(DifferencesTable, valuesWithNoLineInCommonMarkNothing)
{
    // The first pair has one line on each side. The second sets three lines against one that
    // matches none of them, as happens when a macro is missing on the desk. Marking all of either
    // would only repeat that the values differ.
    for (const auto &[app, desk] : {std::pair{QStringLiteral("Intro"), QStringLiteral("Intro (live)")},
                                    std::pair{numberedLines(3), QStringLiteral("Not on the desk")}}) {
        const DifferenceRowLayout::Line line = shownLine(app, desk);
        EXPECT_TRUE(markedOf(line.app).isEmpty()) << app.toStdString();
        EXPECT_TRUE(markedOf(line.desk).isEmpty()) << desk.toStdString();
    }
}

TEST(DifferencesTable, aRowWithALongValueIsNoTallerThanItsCapAllows)
{
    const auto rowWith = [](const QString &value) {
        return DifferenceRowsModel::Row{QStringLiteral("setup-SongStart"),
                                        QStringLiteral("SongStart macro"),
                                        {},
                                        {{QStringLiteral("Lines"), value, value, {}, {}}},
                                        {}};
    };
    const QString command = QStringLiteral("Go+ Sequence 12 At 100 Fade 2 ; ");
    // 200 repeats are 6,400 characters and 5,000 are 160,000, yet both must give the same height,
    // as the cap decides it. Two repeats, 64 characters, stay below the cap and must give a lower
    // row, which shows that the height isn't simply fixed.
    const int capped = rowWith(command.repeated(200)).layoutAt(818).height;
    EXPECT_EQ(rowWith(command.repeated(5'000)).layoutAt(818).height, capped);
    EXPECT_LT(rowWith(command.repeated(2)).layoutAt(818).height, capped);
}

// A title of two lines makes its row taller only where the rest of the row is shorter (here a subtitle under it
// outgrows the buttons); where the values are taller, a long title and a short one give the row one height.
TEST(DifferencesTable, aTwoLineTitleSetsTheHeightOnlyOfARowShorterThanIt)
{
    // Both sides get the same value, so the value columns are equally tall and only the title and
    // the value's length vary between the rows.
    const auto rowWith = [](const QString &title, const QString &value) {
        return DifferenceRowsModel::Row{QStringLiteral("setup-SongStart"),
                                        title,
                                        QStringLiteral("The desk's lines were changed on the desk."),
                                        {{QStringLiteral("Lines"), value, value, {}, {}}},
                                        {}};
    };
    const QString longTitle = QStringLiteral("A macro whose name takes two lines of the column");
    const QString shortTitle = QStringLiteral("Intro");
    const int oneLine = rowWith(shortTitle, QStringLiteral("x")).layoutAt(818).height;
    EXPECT_GT(rowWith(longTitle, QStringLiteral("x")).layoutAt(818).height, oneLine);
    const QString tall = numberedLines(8);
    // Eight lines of value are taller than the two-line title with its subtitle, so the title's
    // length must make no difference. The check after this one confirms that the values are indeed
    // the taller part.
    EXPECT_EQ(rowWith(longTitle, tall).layoutAt(818).height, rowWith(shortTitle, tall).layoutAt(818).height);
    EXPECT_GT(rowWith(shortTitle, tall).layoutAt(818).height,
              rowWith(longTitle, QStringLiteral("x")).layoutAt(818).height);
}

// The banner and its dialog over the run's controllers behind the desk pages, against the fake desk.
class DifferencesTest : public DeskPagesTest {
protected:
    // Has to run before review(), keep() or bannerText() are of use, as it sets the banner they
    // start from. Differences of the store are settled through showSync by the closure; the
    // showfile's and the setup's controllers are handed over directly.
    DeskDifferencesBanner &openBanner()
    {
        auto *page = new QWidget;
        // A layout built on the page installs itself there, and adding the banner makes it a child
        // of the page. The banner member is therefore a plain pointer that owns nothing.
        auto *column = new QVBoxLayout(page);
        banner = new DeskDifferencesBanner(
            *store, [this](const DeskDifference &d, bool useDesk) { showSync->settle(d, useDesk); }, *showfileSync,
            *setupSync);
        column->addWidget(banner);
        column->addStretch(1);
        showInWindow(page);
        return *banner;
    }

    // Opens the dialog the way an operator does, by the banner's button, and gives null when none
    // came up. Callers check the result before they use it.
    DeskDifferencesDialog *review()
    {
        QTest::mouseClick(banner->findChild<DeskButton *>(QStringLiteral("review-desk-differences")), Qt::LeftButton);
        pumpOnce();
        return dialog() ? dialog()->findChild<DeskDifferencesDialog *>() : nullptr;
    }

    // Presses App or Desk on the row of that key, where the table paints it.
    void keep(DeskDifferencesDialog *open, const QString &rowKey, bool useDesk)
    {
        // The App and Desk buttons are painted by the table and are no widgets of their own, so
        // findChild can't reach them. The table is asked for the button's rectangle, and the click
        // goes to the viewport at its centre.
        DifferenceRowsView *table = open->table();
        const QRect button = table->keepButton(rowKey, useDesk);
        // A failure here returns from this function only. The test that called it runs on, so its
        // own checks afterwards still count.
        ASSERT_FALSE(button.isEmpty()) << rowKey.toStdString();
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, button.center());
        pumpOnce();
    }

    // The same label carries the count and, when a read failed, the reason; tests of both read it
    // here.
    [[nodiscard]] QString bannerText() const
    {
        return banner->findChild<QLabel *>(QStringLiteral("differences-count"))->text();
    }

    DeskDifferencesBanner *banner = nullptr;
};

// The banner counts differences and the dialog counts rows, and the two numbers part when one song
// has several differences. The test follows the count from 0 to 1 to 3 and back to 0 as the
// owners' lists fill and are settled.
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
    // The song's notes now differ from both strings given above, so neither copy of the notes
    // matches the app's.
    alpha->notes = QStringLiteral("app notes");
    deskHoldsSetup(changedIn({DeskSetup::windowScroll.toString()}), QStringLiteral("R2"));
    ASSERT_EQ(showfileSync->differences().size(), 1u);
    ASSERT_EQ(setupSync->differences().size(), 1u);
    // That list was compared with the library afresh; the desk still has the other name.
    store->setDeskDifferences({nameDifference(alpha->uid, QStringLiteral("Alpha"), QStringLiteral("ALPHA"))});
    pumpOnce();
    // Three differences: the name in the store, the notes in the showfile and the WindowScroll
    // macro in the setup.
    EXPECT_EQ(banner->count(), 3);
    EXPECT_EQ(bannerText(), QStringLiteral("3 things differ between the app and the desk."));

    // One row for Alpha (the desk's list and the showfile), one for the macro.
    DeskDifferencesDialog *open = review();
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(dialog()->title(), QStringLiteral("App and desk differ"));
    EXPECT_EQ(open->shownRowCount(), 2);

    // Desk on Alpha's row takes both the desk's name and the showfile's notes; the macro's row stays.
    keep(open, alpha->uid, true);
    // One press settled two owners' differences: the name from the store's list and the notes from
    // the showfile's. That leaves one row and a count of 1.
    EXPECT_EQ(alpha->name, QStringLiteral("ALPHA"));
    EXPECT_EQ(alpha->notes, QStringLiteral("desk notes"));
    EXPECT_EQ(open->shownRowCount(), 1);
    EXPECT_EQ(banner->count(), 1);

    // App on the macro sends it; the row stays until the desk confirms, and the dialog stays open then with an
    // empty table, as the lists emptied after the choice.
    keep(open, QStringLiteral("setup-WindowScroll"), false);
    // The macros reach the fake desk through a transfer that takes turns of the event loop.
    // Waiting for the value first also makes it valid to read in the next check.
    ASSERT_TRUE(pumpUntil([&] { return desk.fetched(QStringLiteral("setmacros")).has_value(); }));
    EXPECT_EQ(*desk.fetched(QStringLiteral("setmacros")),
              lengthFramed(DeskSetup::macroText(*librarySetup().macro(DeskSetup::windowScroll)).toUtf8()));
    // Sending isn't enough to settle a macro. The row goes only after the saved message below,
    // which carries the checksum of the library's setup as the desk's confirmation.
    EXPECT_EQ(open->shownRowCount(), 1);
    sync->handle(OscMessage(QStringLiteral("/bw/macros/saved"), {OscString{librarySetup().checksum()}}));
    pumpOnce();
    EXPECT_EQ(open->shownRowCount(), 0);
    // The choice was made earlier and the list emptied later, by the desk's answer, so the dialog
    // isn't closed under the operator but says that it is empty.
    EXPECT_NE(dialog(), nullptr);
    EXPECT_TRUE(open->findChild<QLabel *>(QStringLiteral("differences-empty"))->isVisible());
    EXPECT_FALSE(banner->isVisible());
}

// A read of the showfile's copy that failed is said in the banner, where the showfile's differences would stand,
// and the activity log says the same.
class ShowfileReadFailed : public DifferencesTest, public ::testing::WithParamInterface<FailedTransferCase> {};

TEST_P(ShowfileReadFailed, theBannerSaysWhyTheShowfilesCopyDidNotCome)
{
    // The banner is opened before the transfer fails, so it has to appear by itself when the
    // failure comes in.
    const FailedTransferCase &row = GetParam();
    deskRunsOurShowfile();
    // The library is made to stand at revision R1 with its own content as the base. A desk that
    // lists R2 then has a newer copy to be read, which is what starts the transfer.
    library().showfileBaseID = sf1;
    library().showfileRevision = QStringLiteral("R1");
    library().showfileBase = ShowfileLibrary::of(library()).encode();
    openBanner();
    // The failure must be scripted before the list arrives: the list starts the read at once, as
    // the busy check shows. The list carries the library's own setup checksum, so only the
    // showfile's revision is new.
    scriptFailure(desk, row, QStringLiteral("library"));
    listWith(QStringLiteral("R2"), librarySetup().checksum());
    ASSERT_TRUE(showfileSync->isBusy());
    // The test's clock is passed in along with the transfer timeout, so a case that ends by time
    // doesn't have to wait for it in real time.
    ASSERT_TRUE(letTransferFail(row, desk, *link, t.clock, QStringLiteral("library"), ShowfileSync::transferTimeoutMs));
    ASSERT_TRUE(pumpUntil([&] { return !showfileSync->isBusy(); }));
    pumpOnce();
    const QString shown = row.text + QStringLiteral(" Trying again in a minute.");
    EXPECT_TRUE(banner->isVisible());
    EXPECT_EQ(bannerText(), shown);
    // A failed read gives no differences to go through, so the banner shows the text without its
    // review button.
    EXPECT_FALSE(banner->findChild<DeskButton *>(QStringLiteral("review-desk-differences"))->isVisible());
    EXPECT_TRUE(loggedTexts(link->log(), LogKind::problem).contains(shown));
}

// The three cases are a connection from the wrong sender, none at all, and one that ends early. In
// the last the header's third field says 900 while only nine bytes follow the newline. Each case
// gives the whole sentence expected, and its name becomes the end of the test's name.
INSTANTIATE_TEST_SUITE_P(
    Differences, ShowfileReadFailed,
    ::testing::Values(
        FailedTransferCase{"refused", FakeDesk::TransferFault::fromStranger, QByteArray("R2\t\t0\n"), true,
                           QStringLiteral("The showfile's library didn't arrive: the app refused a connection from "
                                          "127.0.0.2, which isn't the desk.")},
        FailedTransferCase{
            "timedOut", FakeDesk::TransferFault::neverConnects, std::nullopt, true,
            QStringLiteral("The desk didn't send the showfile's library: it didn't connect within 10 s.")},
        FailedTransferCase{
            "cutShort", FakeDesk::TransferFault::none, QByteArray("R2\t\t900\n{\"songs\":"), false,
            QStringLiteral("The showfile's library didn't arrive in full: the connection was cut short.")}),
    [](const auto &info) { return std::string(info.param.name); });

// A choice for all goes out as one message for the macros, not one for each, while the song is
// sent by its own edit message. Afterwards only the song's row is gone, as the macros wait for the
// desk.
TEST_F(DifferencesTest, keepingTheAppsForAllSendsTheDifferingMacrosInOneSendAndTheSongAgain)
{
    SongPtr alpha = deskSong(QStringLiteral("A1"), QStringLiteral("Alpha"));
    deskRunsOurShowfile();
    deskHoldsSetup(changedIn({DeskSetup::songStart.toString(), DeskSetup::songMacro.toString()}));
    ASSERT_EQ(setupSync->differences().size(), 2u);
    store->setDeskDifferences({nameDifference(alpha->uid, QStringLiteral("Alpha"), QStringLiteral("ALPHA"))});
    openBanner();
    DeskDifferencesDialog *open = review();
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->shownRowCount(), 3);
    // Remembers how many messages went out while the test was set up, so that only those caused by
    // the button are counted below.
    const int sentBefore = int(sent().size());

    QTest::mouseClick(open->findChild<DeskButton *>(QStringLiteral("differences-keep-app")), Qt::LeftButton);
    pumpOnce();

    const QStringList now = sent().mid(sentBefore);
    EXPECT_EQ(now.filter(QStringLiteral("setmacros,")).size(), 1) << now.join(u'\n').toStdString();
    // The app's own name and the tempo of 120 go to the desk again; the name in the app must not
    // change.
    EXPECT_EQ(now.filter(QStringLiteral("edit,A1,Alpha,120")).size(), 1) << now.join(u'\n').toStdString();
    EXPECT_EQ(alpha->name, QStringLiteral("Alpha"));
    ASSERT_TRUE(pumpUntil([&] { return desk.fetched(QStringLiteral("setmacros")).has_value(); }));
    // Both macros have to be in the one payload, in this order, and no other macro with them.
    EXPECT_EQ(
        *desk.fetched(QStringLiteral("setmacros")),
        lengthFramed(librarySetup().text({DeskSetup::songStart.toString(), DeskSetup::songMacro.toString()}).toUtf8()));
    // The macros stay different until the desk confirms them, so the dialog stays open.
    EXPECT_NE(dialog(), nullptr);
    // Three rows became two: the song was settled by the press, and the two macros remain.
    EXPECT_EQ(open->shownRowCount(), 2);
}

// The counterpart of the test above. Taking the desk's values needs no answer from the desk, so
// the lists are empty as soon as the button is handled and the dialog can close.
TEST_F(DifferencesTest, usingTheDesksForAllThatSettlesEverythingClosesTheDialog)
{
    SongPtr alpha = deskSong(QStringLiteral("A1"), QStringLiteral("Alpha"));
    deskRunsOurShowfile();
    // Kept in a variable because the macro the library ends up with is compared with the desk's at
    // the end.
    const DeskSetup deskSetup = changedIn({DeskSetup::windowScroll.toString()});
    deskHoldsSetup(deskSetup);
    store->setDeskDifferences({nameDifference(alpha->uid, QStringLiteral("Alpha"), QStringLiteral("ALPHA")),
                               bpmDifference(alpha->uid, QStringLiteral("Alpha"), 120, 128)});
    openBanner();
    DeskDifferencesDialog *open = review();
    ASSERT_NE(open, nullptr);

    QTest::mouseClick(open->findChild<DeskButton *>(QStringLiteral("differences-use-desk")), Qt::LeftButton);
    pumpOnce();
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_EQ(alpha->name, QStringLiteral("ALPHA"));
    EXPECT_EQ(alpha->bpm, 128);
    EXPECT_EQ(*librarySetup().macro(DeskSetup::windowScroll), *deskSetup.macro(DeskSetup::windowScroll));
    // The library took the desk's macro, so there is nothing to send back to the desk.
    EXPECT_TRUE(sent().filter(QStringLiteral("setmacros,")).isEmpty());
    pumpOnce();
    EXPECT_FALSE(banner->isVisible());
}

// Choosing the desk's side needs something to take over. When the desk has no such macro, the
// choice must change nothing, and the difference stays for the operator to settle the other way.
TEST_F(DifferencesTest, aMacroTheDeskLacksKeepsItsRowWhenTheDesksIsChosen)
{
    deskRunsOurShowfile();
    DeskSetup deskSetup = librarySetup();
    deskSetup.macros.pop_back(); // no Song Macro on the desk
    deskHoldsSetup(deskSetup);
    openBanner();
    DeskDifferencesDialog *open = review();
    ASSERT_NE(open, nullptr);
    const int row = open->shownRows()->rowOf(QStringLiteral("setup-Song Macro"));
    // rowOf gives -1 for a key that isn't shown, so this has to hold before the row is read.
    ASSERT_GE(row, 0);
    // A reference into the model, read here before the press below gives the model a reason to
    // change its rows.
    const DifferenceRowsModel::Row &shown = open->shownRows()->row(row);
    EXPECT_EQ(shown.lines.at(0).deskValue, QStringLiteral("Not on the desk"));
    EXPECT_EQ(shown.subtitle, QStringLiteral("The desk doesn't have this yet."));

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
    // The spies are set up after the dialog has opened, so that filling the table the first time
    // isn't counted.
    QSignalSpy removed(open->shownRows(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(open->shownRows(), &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(open->shownRows(), &QAbstractItemModel::modelReset);

    // The whole list is set again with Alpha's entry unchanged. The model has to find out that
    // only Beta's row is new; a reset would also show two rows but would fail the checks on the
    // signals.
    store->setDeskDifferences({nameDifference(alpha->uid, QStringLiteral("Alpha"), QStringLiteral("ALPHA")),
                               bpmDifference(beta->uid, QStringLiteral("Beta"), 120, 90)});
    pumpOnce();
    EXPECT_EQ(open->shownRowCount(), 2);
    EXPECT_EQ(open->shownRows()->rowOf(QStringLiteral("B2")), 1);
    // A row that says the same is left as it is: only Beta's comes in.
    EXPECT_EQ(removed.size(), 0);
    EXPECT_EQ(reset.size(), 0);
    ASSERT_EQ(inserted.size(), 1);
    // rowsInserted carries the parent, the first row and the last row. First and last are both 1,
    // so exactly one row came in, under Alpha's.
    EXPECT_EQ(inserted.at(0).at(1).toInt(), 1);
    EXPECT_EQ(inserted.at(0).at(2).toInt(), 1);

    QTest::mouseClick(dialog()->findChild<DeskButton *>(QStringLiteral("differences-close")), Qt::LeftButton);
    pumpOnce();
    EXPECT_EQ(dialog(), nullptr);
    // Closing is no choice: both differences are still in the store, and the song keeps the app's
    // name.
    EXPECT_EQ(store->deskDifferences().size(), 2u);
    EXPECT_EQ(alpha->name, QStringLiteral("Alpha"));
}

// Although the table is one widget, Tab has to stop at each painted button in turn. A Button here
// is a row and a side, with false for App and true for Desk, and App comes first.
TEST_F(DifferencesTest, theKeyboardGoesFromButtonToButtonAndSpacePressesOne)
{
    SongPtr alpha = deskSong(QStringLiteral("A1"), QStringLiteral("Alpha"));
    SongPtr beta = deskSong(QStringLiteral("B2"), QStringLiteral("Beta"));
    deskRunsOurShowfile();
    store->setDeskDifferences({nameDifference(alpha->uid, QStringLiteral("Alpha"), QStringLiteral("ALPHA")),
                               bpmDifference(beta->uid, QStringLiteral("Beta"), 120, 90)});
    openBanner();
    DeskDifferencesDialog *open = review();
    ASSERT_NE(open, nullptr);
    DifferenceRowsView *table = open->table();

    open->findChild<DeskButton *>(QStringLiteral("differences-use-desk"))->setFocus(Qt::TabFocusReason);
    // The key goes to whatever has the focus, so this checks the real tab order from the dialog's
    // button into the table.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_TRUE(table->hasFocus());
    EXPECT_EQ(table->focused(), (DifferenceRowsView::Button{0, false}));
    EXPECT_TRUE(table->showsFocusRing());
    QTest::keyClick(table, Qt::Key_Tab);
    EXPECT_EQ(table->focused(), (DifferenceRowsView::Button{0, true}));
    QTest::keyClick(table, Qt::Key_Space);
    pumpOnce();
    // Space pressed the focused Desk button on Alpha's row, just as a click would have.
    EXPECT_EQ(alpha->name, QStringLiteral("ALPHA"));
    ASSERT_EQ(open->shownRowCount(), 1);
    // Beta's row took Alpha's place, and the focus stays where it was.
    EXPECT_EQ(table->focused(), (DifferenceRowsView::Button{0, true}));

    // Past the last button the focus leaves the table; Shift+Tab from Close comes back to that button.
    QTest::keyClick(table, Qt::Key_Tab);
    auto *close = dialog()->findChild<DeskButton *>(QStringLiteral("differences-close"));
    EXPECT_TRUE(close->hasFocus());
    QTest::keyClick(close, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(table->hasFocus());
    EXPECT_EQ(table->focused(), (DifferenceRowsView::Button{0, true}));
    // The focus has passed over Beta's row without Space being pressed there, so its tempo is
    // still the app's.
    EXPECT_EQ(beta->bpm, 120);
}

TEST_F(DifferencesTest, aPressLetGoOffItsButtonSettlesNothing)
{
    SongPtr alpha = deskSong(QStringLiteral("A1"), QStringLiteral("Alpha"));
    deskRunsOurShowfile();
    store->setDeskDifferences({nameDifference(alpha->uid, QStringLiteral("Alpha"), QStringLiteral("ALPHA"))});
    openBanner();
    DeskDifferencesDialog *open = review();
    ASSERT_NE(open, nullptr);
    DifferenceRowsView *table = open->table();
    // Both rectangles are taken before the press, so that the pointer goes down on one button and
    // up on the other button of the same row.
    const QRect desk = table->keepButton(alpha->uid, true);
    const QRect app = table->keepButton(alpha->uid, false);

    QTest::mousePress(table->viewport(), Qt::LeftButton, {}, desk.center());
    EXPECT_EQ(table->pressed(), (DifferenceRowsView::Button{0, true}));
    QTest::mouseMove(table->viewport(), app.center());
    QTest::mouseRelease(table->viewport(), Qt::LeftButton, {}, app.center());
    pumpOnce();
    // A press counts only when it is let go on the button where it began. Here neither Desk, where
    // it began, nor App, where it ended, may settle the row.
    EXPECT_EQ(open->shownRowCount(), 1);
    EXPECT_EQ(alpha->name, QStringLiteral("Alpha"));
    EXPECT_EQ(store->deskDifferences().size(), 1u);
}

// A long list whose names are too long for their columns: each row is taller than one line a value, so its true
// height is known only once it is laid out, which the table does as rows come into view.
class LongDifferencesTest : public DifferencesTest {
protected:
    static constexpr int count = 600;

    // Builds the songs, the differences and the rows in one order, so index i means the same song
    // in all three until a row goes or comes. table and rows are set only when the dialog opened,
    // so a test has to check the result before it uses them.
    DeskDifferencesDialog *openLongList()
    {
        for (int i = 0; i < count; ++i) {
            const QString name = QStringLiteral("Song %1 with a name that takes two lines of its column").arg(i);
            songs.push_back(deskSong(QStringLiteral("S%1").arg(i), name));
            // The desk's name is the app's in capitals, so it is always another text, and a
            // settled song can be told by its name.
            differences.push_back(nameDifference(songs.back()->uid, name, name.toUpper()));
        }
        deskRunsOurShowfile();
        store->setDeskDifferences(differences);
        openBanner();
        DeskDifferencesDialog *open = review();
        if (open) {
            table = open->table();
            rows = open->shownRows();
        }
        return open;
    }

    // In the viewport's coordinates: a top of 0 means that the row starts at the upper edge of the
    // view.
    [[nodiscard]] QRect rowRect(int row) const { return table->visualRect(table->model()->index(row, 0)); }
    [[nodiscard]] QScrollBar *bar() const { return table->verticalScrollBar(); }

    std::vector<SongPtr> songs;
    std::vector<DeskDifference> differences;
    DifferenceRowsView *table = nullptr;
    DifferenceRowsModel *rows = nullptr;
};

// Scrolled to the end at once, it shows the true end: the last row whole at the view's bottom, and its Desk button
// where it is painted, settling that row.
TEST_F(LongDifferencesTest, aLongListScrollsToItsTrueEndAndItsLastRowSettlesAtOnce)
{
    DeskDifferencesDialog *open = openLongList();
    ASSERT_NE(open, nullptr);

    // Nearly all rows above haven't been laid out yet. The end must still be right at once, not
    // only after later turns of the event loop, so no pump comes between this and the checks.
    table->scrollToBottom();
    const QRect last = rowRect(count - 1);
    EXPECT_FALSE(last.isEmpty());
    EXPECT_EQ(last.bottom(), table->viewport()->rect().bottom());
    // The painted height must be the one the row gets when laid out at this width, not a guess
    // made before.
    EXPECT_EQ(last.height(), open->shownRows()->row(count - 1).layoutAt(last.width()).height);

    keep(open, songs.back()->uid, true);
    EXPECT_EQ(songs.back()->name, differences.back().deskText);
    EXPECT_EQ(open->shownRowCount(), count - 1);
    // The first song still has the app's name, so the press at the end of the list reached only
    // its own row.
    EXPECT_EQ(songs.front()->name, differences.front().appText);
}

// A row that comes into view above the others is laid out then; the rows that were in view stay where they were on
// screen, moved only by the scroll itself.
TEST_F(LongDifferencesTest, aRowLaidOutAsItComesIntoViewLeavesTheRowsInViewInPlace)
{
    ASSERT_NE(openLongList(), nullptr);
    const int middle = count / 2;
    // Row 300 is put at the upper edge, so the row above it is just out of view and comes in with
    // the first step up.
    table->scrollTo(table->model()->index(middle, 0), QAbstractItemView::PositionAtTop);
    ASSERT_EQ(rowRect(middle).top(), 0);
    // Taken before the scroll, as the check below is on how far this row moved.
    const int below = rowRect(middle + 1).top();

    QTest::keyClick(table, Qt::Key_Up);
    const int step = bar()->singleStep();
    // One step up moves the content down by singleStep. If the height found for the row coming in
    // were added as well, the rows in view would jump.
    EXPECT_EQ(rowRect(middle).top(), step);
    EXPECT_EQ(rowRect(middle + 1).top(), below + step);
    // The row above is shown at its true height, ending where the row under it starts.
    const QRect above = rowRect(middle - 1);
    EXPECT_EQ(above.height(), rows->row(middle - 1).layoutAt(above.width()).height);
    // QRect's bottom() is the last pixel inside, top plus height minus 1, so the next row starts
    // one below it, which is where row 300 now stands.
    EXPECT_EQ(above.bottom() + 1, step);
}

// Left alone, the table lays out the rows not yet in view too: the scroll range comes to be their true height, and
// the view stays on the rows it shows meanwhile.
TEST_F(LongDifferencesTest, theScrollRangeComesToBeTheRowsTrueHeight)
{
    ASSERT_NE(openLongList(), nullptr);
    table->scrollTo(table->model()->index(count / 2, 0), QAbstractItemView::PositionAtTop);
    const int width = table->viewport()->width();
    // Used only after all rows are laid out, when the sum is of true heights.
    const auto trueHeight = [&] {
        int sum = 0;
        for (int row = 0; row < count; ++row)
            sum += rows->row(row).heightAt(width);
        return sum;
    };
    const auto allLaidOut = [&] {
        for (int row = 0; row < count; ++row) {
            if (!rows->row(row).laidOutAt(width))
                return false;
        }
        return true;
    };
    // Without this the wait below could pass at once and would prove nothing about the layout done
    // while the table is left alone.
    ASSERT_FALSE(allLaidOut());

    ASSERT_TRUE(pumpUntil([&] {
        // The test's clock moves only when told to, so it is advanced by 10 on every try to let
        // work that waits for time go on.
        t.clock.advance(10);
        return allLaidOut();
    }));
    // A scroll bar's maximum is the content's height less the part in view: 1,000 of content in a
    // view of 300 would give 700. Adding the view's height therefore gives the height of all rows.
    EXPECT_EQ(bar()->maximum() + table->viewport()->height(), trueHeight());
    // The rows above changed from their first heights to their true ones meanwhile, and the scroll
    // position had to change with them to keep row 300 at the upper edge.
    EXPECT_EQ(rowRect(count / 2).top(), 0);
}

// Differences that come or go above the rows in view (the desk's list changed) leave those rows where they are on
// screen.
TEST_F(LongDifferencesTest, rowsThatComeOrGoAboveTheViewLeaveTheRowsInViewInPlace)
{
    DeskDifferencesDialog *open = openLongList();
    ASSERT_NE(open, nullptr);
    const int middle = count / 2;
    table->scrollTo(table->model()->index(middle, 0), QAbstractItemView::PositionAtTop);
    // The row is followed by its song's uid, because its number changes as rows come and go above
    // it.
    const QString shownKey = songs[std::size_t(middle)]->uid;
    const auto shownTop = [&] { return rowRect(rows->rowOf(shownKey)).top(); };
    ASSERT_EQ(shownTop(), 0);

    SongPtr fresh = deskSong(QStringLiteral("N1"), QStringLiteral("A song new on the desk"));
    std::vector<DeskDifference> more{nameDifference(fresh->uid, fresh->name, fresh->name.toUpper())};
    // The new difference goes in front of the old ones, so row 300 becomes row 301 while its place
    // on screen must stay.
    more.insert(more.end(), differences.begin(), differences.end());
    store->setDeskDifferences(more);
    pumpOnce();
    ASSERT_EQ(rows->rowOf(shownKey), middle + 1);
    EXPECT_EQ(shownTop(), 0);

    // Made from the first list less its first ten, so the new song's row goes too. Eleven rows
    // vanish above the view, and the followed row goes from 301 to 290.
    std::vector<DeskDifference> fewer(differences.begin() + 10, differences.end());
    store->setDeskDifferences(fewer);
    pumpOnce();
    ASSERT_EQ(rows->rowOf(shownKey), middle - 10);
    EXPECT_EQ(shownTop(), 0);
}

// The keyboard reaches a row far down, and the row scrolled to is shown whole; its button settles that row.
TEST_F(LongDifferencesTest, aRowFarDownIsReachedByTheKeyboardAndSettledByItsButton)
{
    DeskDifferencesDialog *open = openLongList();
    ASSERT_NE(open, nullptr);
    auto *close = dialog()->findChild<DeskButton *>(QStringLiteral("differences-close"));
    close->setFocus(Qt::TabFocusReason);
    QTest::keyClick(close, Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_TRUE(table->hasFocus());
    // Coming back from Close, the focus enters at the end: the Desk button of the last row, 599.
    // That row wasn't in view before, so the table has to scroll to it.
    EXPECT_EQ(table->focused(), (DifferenceRowsView::Button{count - 1, true}));
    EXPECT_TRUE(table->viewport()->rect().contains(rowRect(count - 1)));

    // Two thirds of 600 is row 400, well away from the end that the keyboard has just scrolled to.
    const int far = count * 2 / 3;
    keep(open, songs[std::size_t(far)]->uid, true);
    EXPECT_EQ(songs[std::size_t(far)]->name, differences[std::size_t(far)].deskText);
    EXPECT_EQ(open->shownRowCount(), count - 1);
    // The settled row can't be found any more, while the one before it keeps its number, so
    // exactly the chosen row was taken out.
    EXPECT_EQ(open->shownRows()->rowOf(songs[std::size_t(far)]->uid), -1);
    EXPECT_EQ(open->shownRows()->rowOf(songs[std::size_t(far - 1)]->uid), far - 1);
}

// The dialog in a window on a real X server, the pointer moved and clicked as the operator's hand would: a row paged
// to far down, laid out as it came into view, takes the hover and the click where its button is painted.
class RealPointerDifferences : public LongDifferencesTest {
protected:
    void SetUp() override
    {
        // Skipping in SetUp keeps the test's body from running, and the return comes before the
        // window and the long list's fixture are set up.
        if (const std::optional<QString> reason = RealPointer::unavailable())
            GTEST_SKIP() << reason->toStdString();
        LongDifferencesTest::SetUp();
    }
};

TEST_F(RealPointerDifferences, aRowPagedToFarDownTakesTheHoverAndTheClickWhereItsButtonIsPainted)
{
    DeskDifferencesDialog *open = openLongList();
    ASSERT_NE(open, nullptr);
    window->move(20, 20);
    window->activateWindow();
    // Activation is up to the window system and comes some time later, so it is waited for before
    // any keys or pointer moves are sent.
    ASSERT_TRUE(pumpUntil([this] { return window->isActiveWindow(); }, 10'000));
    for (int page = 0; page < 40; ++page)
        QTest::keyClick(table, Qt::Key_PageDown);
    pumpOnce();
    const QModelIndex under = table->indexAt(table->viewport()->rect().center());
    ASSERT_TRUE(under.isValid());
    // Makes sure that the paging really went far down the list. It also makes row - 1 a valid
    // index for the last check.
    ASSERT_GT(under.row(), 40);
    const int row = under.row();
    const QRect desk = DifferenceRowsView::buttonRect(rowRect(row), true);

    RealPointer::moveTo(table->viewport()->mapToGlobal(desk.center()));
    // Pointer events come back through the X server after a while, so the hover is waited for. It
    // shows that the pointer stands on the intended button before the click is made.
    ASSERT_TRUE(pumpUntil([&] { return table->hovered() == DifferenceRowsView::Button{row, true}; }, 10'000));
    RealPointer::click();
    ASSERT_TRUE(pumpUntil([&] { return open->shownRowCount() == count - 1; }, 10'000));
    EXPECT_EQ(songs[std::size_t(row)]->name, differences[std::size_t(row)].deskText);
    // The neighbour above keeps the app's name: a click landing one row off, as from wrong row
    // heights, would show here.
    EXPECT_EQ(songs[std::size_t(row - 1)]->name, differences[std::size_t(row - 1)].appText);
}

} // namespace
