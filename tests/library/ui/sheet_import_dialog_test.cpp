/*
 * Checks the sheet import from pasted text or a file, through the preview and its ticks, to the
 * songs that reach the library. Most tests build a dialog directly from text with dialogFor and
 * compare its plan, button title and messages, then import and look at the shared library. Others
 * go in through pasteSheet, openSheetFile or Ctrl+V on the opened page, where the outcome arrives
 * by callback or status line after events are pumped. Two table-driven groups cover the closing
 * sentence about desk songs and the files that are refused before a dialog opens.
 */
#include "support/library_ui_fixture.h"

#include "library/ui/sheet_import_dialog.h"
#include "library/ui/song_table.h"
#include "support/named_rows.h"
#include "support/screens.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFile>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QTemporaryDir>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

#include <vector>

namespace {

// Owns one dialog at a time, outside the page, and records what it says on closing. The dialog
// outlives its own onClose, so a test may go on asking it questions after import().
class SheetImportDialogTest : public LibraryUiTest {
protected:
    // Replaces the dialog made before, so a reference from an earlier call dangles once this is
    // called again.
    SheetImportDialog &dialogFor(const QString &text)
    {
        m_dialog = std::make_unique<SheetImportDialog>(text, *edits, *store, t.clock);
        m_dialog->onClose = [this](std::optional<QString> message) { closedWith = std::move(message); };
        return *m_dialog;
    }
    DeskButton *importButton() const { return m_dialog->findChild<DeskButton *>(QStringLiteral("sheet-import")); }

    std::unique_ptr<SheetImportDialog> m_dialog;
    // Empty both while the dialog is still open and after it closes without a message, so it can't
    // tell those two apart.
    std::optional<QString> closedWith;
};

TEST_F(SheetImportDialogTest, theImportButtonCountsTheChosenLines)
{
    appSong(QStringLiteral("One"), 1, 100);
    appSong(QStringLiteral("Two"), 2, 100);
    appSong(QStringLiteral("Three"), 3, 100);
    // Lines are counted from 0 below the heading: 0 to 2 match the library's songs by number and
    // change their BPM from 100 to 90, while 3 and 4 are new. Hence 2 to add and 3 to update.
    SheetImportDialog &d =
        dialogFor(QStringLiteral("MA ID,Title,BPM\n1,One,90\n2,Two,90\n3,Three,90\n,New A,90\n,New B,90\n"));
    EXPECT_EQ(d.importTitle(), QStringLiteral("Add 2, update 3"));
    d.setIncluded(4, false);
    EXPECT_EQ(d.importTitle(), QStringLiteral("Add 1, update 3"));
    for (std::size_t i : {0, 1, 2})
        d.setIncluded(i, false);
    EXPECT_EQ(d.importTitle(), QStringLiteral("Add 1 song"));
    EXPECT_EQ(importButton()->label(), QStringLiteral("Add 1 song"));
    d.setIncluded(4, true);
    EXPECT_EQ(d.importTitle(), QStringLiteral("Add 2 songs"));
    d.setIncluded(3, false);
    d.setIncluded(4, false);
    d.setIncluded(0, true);
    EXPECT_EQ(d.importTitle(), QStringLiteral("Update 1 song"));
    // Nothing is chosen any more, so the title falls back to the bare word and the button loses
    // its action.
    d.setIncluded(0, false);
    EXPECT_EQ(d.importTitle(), QStringLiteral("Import"));
    EXPECT_FALSE(importButton()->hasAction());
}

TEST_F(SheetImportDialogTest, aConflictOrAnUnchangedLineCannotBeTicked)
{
    appSong(QStringLiteral("Same"), 1, 100);
    // The first line equals the library's song, so it has nothing to change; the second claims
    // number 1 again and conflicts with the first.
    SheetImportDialog &d = dialogFor(QStringLiteral("MA ID,Title,BPM\n1,Same,100\n1,Other,90\n"));
    EXPECT_EQ(d.describe(d.items()[0]), QStringLiteral("Already the same"));
    EXPECT_EQ(d.describe(d.items()[1]), QStringLiteral("Number 1 is used by an earlier line"));
    // Ticking such lines is ignored rather than refused with an error, so only the empty choice
    // shows it.
    d.setIncluded(0, true);
    d.setIncluded(1, true);
    EXPECT_TRUE(d.chosen().empty());
}

TEST_F(SheetImportDialogTest, aStated25FpsPreviewedAt30IsReadAt25AndTheLibraryKeeps30)
{
    library().name = QStringLiteral("Band");
    SheetImportDialog &d = dialogFor(QStringLiteral("Title,SMPTE start (25 fps)\nA,00:00:01:05\n"));
    EXPECT_EQ(d.fps(), 30);
    EXPECT_EQ(d.frameRateNote(), QStringLiteral("The sheet's timecode is 25 fps. Band keeps 30 fps."));
    ASSERT_EQ(d.rows().size(), 1U);
    // The rate named in the heading wins over the one chosen for the library: 1 second and 5
    // frames at 25 fps is 1 + 5/25 = 1.2, where 30 fps would give about 1.17.
    EXPECT_DOUBLE_EQ(*d.rows()[0].start, 1.2);
    d.import();
    EXPECT_EQ(closedWith, QStringLiteral("Sheet: 1 added, 0 updated."));
    EXPECT_EQ(library().timecodeFps, 30);
    ASSERT_EQ(library().songs.size(), 1U);
    EXPECT_DOUBLE_EQ(*library().songs[0]->timecodeStart, 1.2);

    // Once the chosen rate equals the sheet's own, the note no longer has two rates to tell apart.
    d.chooseFps(25);
    EXPECT_EQ(d.frameRateNote(), QStringLiteral("Timecode is read as 25 fps, and Band keeps that frame rate."));
}

TEST_F(SheetImportDialogTest, aLibraryNameWithPercentSignsStaysAsTyped)
{
    // The name looks like QString::arg markers. If the note were filled in by one arg call after
    // another, a later value would land inside the name.
    library().name = QStringLiteral("Band %1 %2");
    SheetImportDialog &d = dialogFor(QStringLiteral("Title,SMPTE start (25 fps)\nA,00:00:01:05\n"));
    EXPECT_EQ(d.frameRateNote(), QStringLiteral("The sheet's timecode is 25 fps. Band %1 %2 keeps 30 fps."));
    d.chooseFps(25);
    EXPECT_EQ(d.frameRateNote(), QStringLiteral("Timecode is read as 25 fps, and Band %1 %2 keeps that frame rate."));
}

TEST_F(SheetImportDialogTest, anotherFrameRateReadsTheSheetAgainAndDropsTheTicks)
{
    SheetImportDialog &d = dialogFor(QStringLiteral("Title,TC start\nA,00:00:01:12\nB,\n"));
    // Unticks B, so that the count going back to 2 below shows that the tick was dropped.
    d.setIncluded(1, false);
    EXPECT_EQ(d.importTitle(), QStringLiteral("Add 1 song"));
    d.chooseFps(24);
    EXPECT_EQ(d.importTitle(), QStringLiteral("Add 2 songs"));
    // The heading names no rate, so the chosen one decides: 12 frames at 24 fps is half a second
    // and gives 1.5, where 30 fps would give 1.4.
    EXPECT_DOUBLE_EQ(*d.rows()[0].start, 1.5);
    EXPECT_EQ(library().timecodeFps, 30) << "nothing reaches the library before Import";
    d.import();
    EXPECT_EQ(library().timecodeFps, 24);
}

TEST_F(SheetImportDialogTest, untickingOnlyTickedLinesReplansWithEveryLine)
{
    // The column without a heading holds the sheet's ticks, and the lower-case "true" counts like
    // "TRUE": A and C start out chosen, B does not.
    SheetImportDialog &d = dialogFor(QStringLiteral(",Title\nTRUE,A\nFALSE,B\ntrue,C\n"));
    EXPECT_TRUE(d.hasTicks());
    EXPECT_TRUE(d.onlyTicked());
    auto *box = m_dialog->findChild<QCheckBox *>(QStringLiteral("sheet-only-ticked"));
    // The dialog is never shown in this test, so isVisible() would be false whatever the box's
    // state; isHidden() tells only whether the box itself was hidden.
    ASSERT_FALSE(box->isHidden());
    EXPECT_EQ(d.importTitle(), QStringLiteral("Add 2 songs"));
    d.setIncluded(2, false);
    // Planning again takes in A, B and C. C returns although it was unticked just before, which
    // makes 3 and not 2.
    QTest::mouseClick(box, Qt::LeftButton);
    EXPECT_FALSE(d.onlyTicked());
    EXPECT_EQ(d.importTitle(), QStringLiteral("Add 3 songs")) << "the user's own ticks are dropped too";
}

TEST_F(SheetImportDialogTest, aSongListFromTheDeskWhileThePreviewIsOpenIsPlannedAgainKeepingTheOperatorsTicks)
{
    deskRunsOurShowfile();
    appSong(QStringLiteral("Old"), 1, 100);
    SheetImportDialog &d = dialogFor(
        QStringLiteral(",MA ID,Title,BPM\nTRUE,1,Old,90\nTRUE,,Brand New,96\nTRUE,,Other,100\nFALSE,,Late,100\n"));
    EXPECT_EQ(d.importTitle(), QStringLiteral("Add 2, update 1"));
    // Sets two ticks against what the sheet says, one off and one on, so that a new plan built
    // from the sheet alone would be noticed.
    d.setIncluded(0, false);
    d.setIncluded(3, true);
    // Someone makes the song on the desk while the preview is read.
    store->takeList(
        {.songs = {DeskSong{QStringLiteral("D9"), QStringLiteral("Brand New"), 96, 2, 201, 102}}, .showfileID = sf1});
    pumpOnce();
    ASSERT_EQ(d.items().size(), 4U);
    EXPECT_EQ(d.describe(d.items()[1]), QStringLiteral("Already the same"));
    EXPECT_FALSE(d.items()[0].include) << "a line the operator unticked stays unticked";
    EXPECT_TRUE(d.items()[3].include) << "a line the operator ticked stays ticked";
    EXPECT_EQ(d.importTitle(), QStringLiteral("Add 2 songs"));
    d.import();
    const auto named = std::count_if(library().songs.begin(), library().songs.end(),
                                     [](const SongPtr &s) { return s->name == QStringLiteral("Brand New"); });
    EXPECT_EQ(named, 1) << "no second song of the same name";
    // Old, the desk's Brand New, and the added Other and Late.
    EXPECT_EQ(library().songs.size(), 4U);
}

TEST_F(SheetImportDialogTest, summaryWarnsWithoutSongNumbersAndNamesTheLibrary)
{
    library().name = QStringLiteral("Band");
    SheetImportDialog &d = dialogFor(QStringLiteral("Title\nA\n"));
    EXPECT_EQ(d.summary(),
              QStringLiteral("1 song in the sheet, into Band. New songs are added to the library with "
                             "their song number, BPM, timecode start and length. Send them to the desk "
                             "afterwards. ⚠︎ No MA ID (song number) column was copied, so the desk will "
                             "number the songs 1, 2, 3… in the order they're sent. Copy the MA ID column "
                             "too to keep your numbers."));
    // One of the two lines has no number, yet the warning stays away: it depends on the column
    // being there, not on the cells being filled.
    SheetImportDialog &numbered = dialogFor(QStringLiteral("MA ID,Title\n,A\n4,B\n"));
    EXPECT_FALSE(numbered.summary().contains(QStringLiteral("MA ID")));
    EXPECT_TRUE(numbered.summary().startsWith(QStringLiteral("2 songs in the sheet, into Band.")));
}

// One row of the table below: the state of the desk and the song Intro, the sheet to import, and
// the closing sentence expected.
struct SheetDeskCase {
    const char *name;
    bool deskSong;
    bool deskPaused;
    QString sheet;
    bool untick; // the operator unticks the song's line
    // Empty when the summary should end with neither of the two sentences.
    QString sentence;
};

// GoogleTest finds this by its argument's type and prints the case's name in place of the struct's
// raw bytes.
void PrintTo(const SheetDeskCase &c, std::ostream *os)
{
    *os << c.name;
}

class SheetSummaryDesk : public SheetImportDialogTest, public ::testing::WithParamInterface<SheetDeskCase> {};

// The leading space belongs to the text, as the sentence follows others in the summary and is
// compared by its ending.
const QString sentToTheDesk =
    QStringLiteral(" BPM and timecode changes to songs already on the desk are sent to the desk.");
const QString waitInTheApp = QStringLiteral(" BPM and timecode changes to songs already on the desk wait in the app "
                                            "and go when the desk can take them.");

// The summary ends by saying what becomes of changes to songs on the desk, only when the import makes one.
TEST_P(SheetSummaryDesk, endsWithWhatHappensToChangesOfDeskSongs)
{
    const SheetDeskCase &c = GetParam();
    deskRunsOurShowfile();
    if (c.deskSong)
        deskSong(QStringLiteral("D1"), QStringLiteral("Intro"), 1);
    else
        appSong(QStringLiteral("Intro"), 1);
    // The link is paused only after the desk's song is in the library, so the song counts as one
    // on the desk although changes can't go out now.
    if (c.deskPaused)
        link->pause();
    SheetImportDialog &d = dialogFor(c.sheet);
    d.resize(900, 600);
    // The table needs a real layout before a cell's place can be asked for and clicked.
    d.show();
    pumpOnce();
    if (c.untick) {
        auto *table = d.findChild<QTableView *>(QStringLiteral("sheet-preview"));
        ASSERT_NE(table, nullptr);
        const QModelIndex tick = table->model()->index(0, 0);
        ASSERT_EQ(tick.data(Qt::CheckStateRole).toInt(), Qt::Checked);
        // Finds the check box as the style draws it, because a click elsewhere in the cell need
        // not toggle it. The option must carry the cell's rectangle and the check indicator flag,
        // or the style has no box to place.
        QStyleOptionViewItem option;
        option.initFrom(table->viewport());
        option.rect = table->visualRect(tick);
        option.features = QStyleOptionViewItem::HasCheckIndicator;
        const QRect box = table->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, table);
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, box.center());
        pumpOnce();
        // Proves that the click hit the box; otherwise a miss would be reported as a wrong
        // sentence.
        ASSERT_EQ(tick.data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
    }
    const QString shown = d.findChild<QLabel *>(QStringLiteral("sheet-summary"))->text();
    const bool saysSent = shown.endsWith(sentToTheDesk);
    const bool saysWait = shown.endsWith(waitInTheApp);
    // Turns the ending into one of the two sentences or an empty string, so one comparison also
    // catches a sentence that appears where none is expected.
    EXPECT_EQ(saysSent ? sentToTheDesk : saysWait ? waitInTheApp : QString(), c.sentence) << shown.toStdString();
}

// A length alone earns no sentence, nor does a change to a song that is only in the app. In the
// last case the unticked line holds the desk song's change, while New stays chosen, so the import
// still has work but nothing for the desk.
INSTANTIATE_TEST_SUITE_P(
    Cases, SheetSummaryDesk,
    ::testing::Values(
        SheetDeskCase{"aBpmTheDeskCanTake", true, false, "MA ID,Title,BPM\n1,Intro,96\n", false, sentToTheDesk},
        SheetDeskCase{"aStartTheDeskCanTake", true, false, "MA ID,Title,TC start\n1,Intro,00:01:00:00\n", false,
                      sentToTheDesk},
        SheetDeskCase{"aBpmWhileTheLinkIsPaused", true, true, "MA ID,Title,BPM\n1,Intro,96\n", false, waitInTheApp},
        SheetDeskCase{"onlyALengthOfADeskSong", true, false, "MA ID,Title,Length\n1,Intro,3:42\n", false, {}},
        SheetDeskCase{"aBpmOfAnAppSong", false, false, "MA ID,Title,BPM\n1,Intro,96\n", false, {}},
        SheetDeskCase{"aBpmOnALineUnticked", true, false, "MA ID,Title,BPM\n1,Intro,96\n,New,90\n", true, {}}),
    [](const auto &info) { return info.param.name; });

TEST_F(SheetImportDialogTest, everyPreviewHeadingFitsItsColumnWithRoomBeforeTheNext)
{
    // The widths depend on the font, so the theme has to be in place before the dialog is built.
    useAppTheme();
    SheetImportDialog &d = dialogFor(QStringLiteral("MA ID,Title,BPM,TC start,Length\n1,A,90,00:01:00:00,3:42\n"));
    for (const int width : {640, 860}) {
        d.resize(width, 600);
        d.show();
        pumpOnce();
        auto *table = d.findChild<QTableView *>(QStringLiteral("sheet-preview"));
        QHeaderView *header = table->horizontalHeader();
        const QFontMetricsF metrics(header->font());
        // Starts at 1 to pass over the tick column, whose cells hold the check boxes.
        for (int c = 1; c < header->count(); ++c) {
            const QString heading = table->model()->headerData(c, Qt::Horizontal).toString();
            // A heading that takes 50 pixels needs a column of at least 62.
            EXPECT_GE(header->sectionSize(c), metrics.horizontalAdvance(heading) + 4 + 8)
                << heading.toStdString() << " at " << width;
        }
    }
}

TEST_F(SheetImportDialogTest, aSheetWithoutHeadingOrLinesSaysSoAndImportsNothing)
{
    SheetImportDialog &d = dialogFor(QStringLiteral("just,some,cells\n1,2,3\n"));
    EXPECT_EQ(d.error(),
              QStringLiteral("Couldn't find the heading row. The sheet needs a TITLE (or SONG / NAME) "
                             "column, and ideally MA ID, BPM and SMPTE START."));
    EXPECT_FALSE(importButton()->hasAction());
    // Here the heading is found but no line follows it, which gives a message of its own.
    SheetImportDialog &empty = dialogFor(QStringLiteral("Title,BPM\n"));
    EXPECT_EQ(empty.error(), QStringLiteral("No songs found under the heading row."));
}

TEST_F(SheetImportDialogTest, pastingBlanksOpensNoDialog)
{
    openScreen();
    // Only spaces and line breaks: the clipboard isn't empty, but it holds no cell with text.
    QApplication::clipboard()->setText(QStringLiteral("  \n\n "));
    // The callback writes here by reference after pasteSheet has returned, so this must live until
    // the events are pumped.
    std::optional<QString> answered;
    pasteSheet(screen, *edits, *store, t.clock, [&answered](std::optional<QString> text) { answered = text; });
    EXPECT_FALSE(answered) << "not before the call returns";
    pumpOnce();
    EXPECT_EQ(answered,
              QStringLiteral("Nothing to paste: select the cells in Google Sheets (heading row included) "
                             "and copy them first."));
    EXPECT_EQ(DialogService::of(window.get()).isOpen(), false);
}

// A file that must be turned away, made afresh in the test's own temporary folder, and the answer
// the user should get.
struct SheetFileCase {
    const char *name;
    // Makes the file to open in the folder and gives its path.
    std::function<QString(const QString &folder)> make;
    QString answer;
};

class SheetFileRefused : public SheetImportDialogTest, public ::testing::WithParamInterface<SheetFileCase> {};

TEST_P(SheetFileRefused, answersWhyWithoutReadingOrOpeningTheDialog)
{
    const QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    openScreen();
    // The file is made now, and its path waits as the answer to the file dialog that openSheetFile
    // asks for.
    t.platform.dialogAnswers.push_back(GetParam().make(folder.path()));
    std::optional<QString> answered;
    openSheetFile(screen, *edits, *store, t.platform, t.clock,
                  [&answered](std::optional<QString> text) { answered = std::move(text); });
    // The answer comes through the event loop, so the test waits for it rather than reading it
    // straight after the call.
    ASSERT_TRUE(pumpUntil([&] { return answered.has_value(); }));
    EXPECT_EQ(answered, GetParam().answer);
    EXPECT_EQ(window->findChild<SheetImportDialog *>(), nullptr);
}

namespace {

// Fails to open a missing file on purpose to learn the system's wording, so the expected text fits
// the platform the tests run on.
QString missingFileText()
{
    QTemporaryDir folder;
    QFile missing(folder.filePath(QStringLiteral("none.csv")));
    return missing.open(QIODevice::ReadOnly) ? QString() : missing.errorString();
}

// Windows has no pipe in a folder and no device file to link to: there, the rows of plain files only.
std::vector<SheetFileCase> refusedFiles()
{
    std::vector<SheetFileCase> rows{
        SheetFileCase{"largerThanAnySheet",
                      [](const QString &folder) {
                          const QString path = folder + QStringLiteral("/sheet.csv");
                          QFile file(path);
                          // EXPECT and not ASSERT, because GoogleTest's fatal checks can't be used
                          // in a function that returns a value.
                          EXPECT_TRUE(file.open(QIODevice::WriteOnly));
                          file.write("Title\n");
                          // The heading's 6 bytes come on top of the full allowance, so the file
                          // is 6 bytes too large.
                          file.write(QByteArray(SheetImport::largestSheet, 'a'));
                          return path;
                      },
                      QStringLiteral("Couldn't open that file: it's larger than 1 MiB")},
        // In the system's own words ("No such file or directory" on Linux).
        SheetFileCase{"missing", [](const QString &folder) { return folder + QStringLiteral("/none.csv"); },
                      QStringLiteral("Couldn't open that file: ") + missingFileText()},
    };
#ifndef Q_OS_WIN
    // Opening a pipe for reading normally blocks until someone writes to it, so the app has to see
    // what kind of file this is first; otherwise the test would hang.
    rows.push_back(SheetFileCase{"aPipeWithNoWriter",
                                 [](const QString &folder) {
                                     const QString path = folder + QStringLiteral("/sheet.csv");
                                     EXPECT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
                                     return path;
                                 },
                                 QStringLiteral("Couldn't open that file: it isn't a plain file")});
    // The link has an ordinary sheet's name but leads to a device that never reaches an end, so
    // neither the name nor reading to the end can be relied on.
    rows.push_back(SheetFileCase{"aLinkToADevice",
                                 [](const QString &folder) {
                                     const QString path = folder + QStringLiteral("/sheet.csv");
                                     EXPECT_TRUE(QFile::link(QStringLiteral("/dev/zero"), path));
                                     return path;
                                 },
                                 QStringLiteral("Couldn't open that file: it isn't a plain file")});
#endif
    return rows;
}

} // namespace

// The rows carry functions rather than files: a file is made only when its own test runs and has a
// folder to put it in.
INSTANTIATE_TEST_SUITE_P(Files, SheetFileRefused, ::testing::ValuesIn(refusedFiles()),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(SheetImportDialogTest, aSheetFileOfTheLargestSizeIsPreviewed)
{
    const QTemporaryDir folder;
    openScreen();
    const QString path = folder.path() + QStringLiteral("/sheet.csv");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Blank lines are dropped before any limit on lines counts them.
    const QByteArray heading = "Title\nOne\n";
    // Fills the file to exactly the largest size: the heading and the song take 10 bytes and
    // carriage returns the rest. One byte more would be too large.
    file.write(heading + QByteArray(SheetImport::largestSheet - heading.size(), '\r'));
    // Closed before the path is handed over, so the bytes still held in the buffer are in the file
    // when it is read.
    file.close();
    t.platform.dialogAnswers.push_back(path);
    openSheetFile(screen, *edits, *store, t.platform, t.clock, [](std::optional<QString>) {});
    ASSERT_TRUE(pumpUntil([&] { return window->findChild<SheetImportDialog *>() != nullptr; }));
    const SheetImportDialog *dialog = window->findChild<SheetImportDialog *>();
    EXPECT_EQ(dialog->error(), std::nullopt);
    ASSERT_EQ(dialog->rows().size(), 1U);
    EXPECT_EQ(dialog->rows()[0].title, QStringLiteral("One"));
}

TEST_F(SheetImportDialogTest, ctrlVOnThePageOpensThePreviewAndImportReportsToTheStatusLine)
{
    openScreen();
    QApplication::clipboard()->setText(QStringLiteral("Title\tBPM\nPasted\t100\n"));
    // The focus is put in the song table, so the shortcut is tried from where a user would be
    // working and not from a text field that would take the paste itself.
    screen->table()->findChild<QWidget *>(QStringLiteral("song-table"))->setFocus();
    QTest::keyClick(window.get(), Qt::Key_V, Qt::ControlModifier);
    pumpOnce();
    auto *dialog = window->findChild<SheetImportDialog *>();
    ASSERT_NE(dialog, nullptr);
    // This dialog was opened by the page, not by dialogFor, so importButton() can't be used:
    // m_dialog is empty here.
    QTest::mouseClick(dialog->findChild<DeskButton *>(QStringLiteral("sheet-import")), Qt::LeftButton);
    pumpOnce();
    ASSERT_EQ(library().songs.size(), 1U);
    // The sentence that dialogFor's tests receive through onClose has to arrive in the page's
    // status line here.
    EXPECT_EQ(screen->statusNote(), QStringLiteral("Sheet: 1 added, 0 updated."));
}

} // namespace
