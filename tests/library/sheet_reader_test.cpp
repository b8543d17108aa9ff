/*
 * Pins down how SheetImport turns a timecode sheet into song rows, following the work in order:
 * bytes to text, text to cells, a length cell to seconds, a heading to a frame rate, and finally
 * whole sheets to SheetRow lists. Rules with many variants are tables of named cases, each table
 * driving one parameterised test, while longer sheets get a test of their own. Expected rows are
 * built from a bare title plus the fields the sheet should yield, then compared whole. Refusals
 * are compared by their full message, so rewording one means changing it here too. The last test
 * measures peak heap use, runs only under the address sanitizer, and shares two atomics with the
 * allocation hook.
 */
#include "library/sheet_reader.h"
#include "support/named_rows.h"
#include "support/test_helpers.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

// GoogleTest finds this through argument-dependent lookup when a comparison fails, which is why it
// stands outside the unnamed namespace below; in there the lookup would miss it.
void PrintTo(const SheetRow &row, std::ostream *os)
{
    // Keeps an absent value apart from a real zero or false: a click of false prints as 0, a click
    // that was never read prints as none.
    const auto opt = [os](const auto &value) {
        if (value)
            *os << *value;
        else
            *os << "none";
    };
    *os << "{number ";
    opt(row.number);
    *os << ", title \"" << row.title.toStdString() << "\", bpm ";
    opt(row.bpm);
    *os << ", click ";
    opt(row.click);
    *os << ", start ";
    opt(row.start);
    *os << ", length ";
    opt(row.length);
    *os << ", notes \"" << row.notes.toStdString() << "\", tick ";
    opt(row.tick);
    *os << "}";
}

namespace {

// Compared in full with the reader's refusal, so any change of wording or punctuation in one place
// fails the tests until the other follows.
const QString noHeading = QStringLiteral("Couldn't find the heading row. The sheet needs a TITLE (or SONG / NAME) "
                                         "column, and ideally MA ID, BPM and SMPTE START.");

// Takes ints because a value such as 0xEF does not fit a signed char and would be rejected as
// narrowing inside braces. Appending one char at a time also keeps zero bytes, which UTF-16 input
// is full of.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray result;
    for (const int value : values)
        result += char(value);
    return result;
}

// For sheets that must be read. A refusal is recorded as a failure but does not stop the test, so
// callers that index the result check its size first. The message after the comparison is
// evaluated only on failure, when the error is sure to hold a value.
std::vector<SheetRow> readRows(const QString &text, int fps = 30)
{
    const SheetRows read = SheetImport::rows(text, fps);
    EXPECT_EQ(read.error, std::nullopt) << read.error->message.toStdString();
    return read.rows;
}

// Fields not set afterwards keep their defaults, so comparing a whole row also catches a value
// that the reader filled in without cause.
SheetRow titled(const QString &title)
{
    SheetRow row;
    row.title = title;
    return row;
}

// --- Decoding ---

struct DecodeCase {
    // Becomes the last part of the test's name, so it may hold only letters, digits and
    // underscores, and must be unique within its table or GoogleTest stops at start-up.
    const char *name;
    QByteArray bytes;
    QString text;
};

class SheetDecode : public ::testing::TestWithParam<DecodeCase> {};

// A UTF-16 byte order mark decides the byte order: after FF FE the bytes 3C D8 B5 DF are the units
// D83C DFB5, the pair for U+1F3B5. An odd last byte is dropped and a lone surrogate is kept. Two
// bytes are needed to make a mark, so a single FF is read as Windows-1252.
TEST_P(SheetDecode, readsTheBytesAsText)
{
    EXPECT_EQ(SheetImport::decode(GetParam().bytes), GetParam().text);
}

// Without a UTF-16 mark the bytes are UTF-8 if they are valid throughout, otherwise Windows-1252.
// In 'C' 'a' 'f' E9 the last byte opens a sequence that never continues, so it becomes é.
// Strictness matters here: C0 AF is an overlong slash, ED A0 80 a surrogate and F4 90 80 80 lies
// past U+10FFFF, and each of them falls back. One UTF-8 mark is removed even before a fallback; a
// second one stays as text.
INSTANTIATE_TEST_SUITE_P(
    Cases, SheetDecode,
    ::testing::Values(
        DecodeCase{"utf8WithByteOrderMark", bytes({0xEF, 0xBB, 0xBF, 'C', 'a', 'f', 0xC3, 0xA9}),
                   QStringLiteral("Café")},
        DecodeCase{"utf8WithoutByteOrderMark", bytes({'C', 'a', 'f', 0xC3, 0xA9}), QStringLiteral("Café")},
        DecodeCase{"fourByteUtf8", bytes({0xF0, 0x9F, 0x8E, 0xB5}), QStringLiteral("\U0001F3B5")},
        DecodeCase{"windows1252Accent", bytes({'C', 'a', 'f', 0xE9}), QStringLiteral("Café")},
        DecodeCase{"windows1252Euro", bytes({0x80}), QStringLiteral("€")},
        DecodeCase{"windows1252QuotesAndDashes", bytes({0x93, 'x', 0x94, 0x96, 0x85, 0x9F}), QStringLiteral("“x”–…Ÿ")},
        DecodeCase{"windows1252UndefinedKeepValue", bytes({0x81, 0x8D, 0x8F, 0x90, 0x9D}),
                   units({0x81, 0x8D, 0x8F, 0x90, 0x9D})},
        DecodeCase{"byteOrderMarkThenWindows1252", bytes({0xEF, 0xBB, 0xBF, 0xE9}), QStringLiteral("é")},
        DecodeCase{"overlongUtf8IsWindows1252", bytes({0xC0, 0xAF}), QStringLiteral("À¯")},
        DecodeCase{"encodedSurrogateIsWindows1252", bytes({0xED, 0xA0, 0x80}), QStringLiteral("í\u00A0€")},
        DecodeCase{"beyondUnicodeIsWindows1252", bytes({0xF4, 0x90, 0x80, 0x80}), QStringLiteral("ô\u0090€€")},
        DecodeCase{"cutSequenceIsWindows1252", bytes({'a', 0xE2, 0x82}), QStringLiteral("aâ‚")},
        DecodeCase{"secondByteOrderMarkStays", bytes({0xEF, 0xBB, 0xBF, 0xEF, 0xBB, 0xBF, 'a'}),
                   QStringLiteral("\uFEFFa")},
        DecodeCase{"utf16LittleEndian", bytes({0xFF, 0xFE, 'A', 0, 0xE9, 0, 0x3C, 0xD8, 0xB5, 0xDF}),
                   QStringLiteral("Aé\U0001F3B5")},
        DecodeCase{"utf16BigEndian", bytes({0xFE, 0xFF, 0, 'A', 0x20, 0xAC}), QStringLiteral("A€")},
        DecodeCase{"utf16OddLastByteDropped", bytes({0xFF, 0xFE, 'A', 0, 'B'}), QStringLiteral("A")},
        DecodeCase{"utf16LoneSurrogateKept", bytes({0xFF, 0xFE, 0x3C, 0xD8, 'x', 0}), units({0xD83C, u'x'})},
        DecodeCase{"utf16ByteOrderMarkAlone", bytes({0xFF, 0xFE}), QString()},
        DecodeCase{"oneByteIsNoUtf16", bytes({0xFF}), QStringLiteral("ÿ")},
        DecodeCase{"empty", QByteArray(), QString()}),
    [](const auto &info) { return info.param.name; });

// --- Cells and the separator ---

struct CellsCase {
    const char *name;
    QString text;
    // Cells exactly as split, blanks around them included. Trimming belongs to the later step that
    // reads rows, where " Yes " counts as yes.
    QList<QStringList> rows;
};

class SheetCells : public ::testing::TestWithParam<CellsCase> {};

// The separator has to suit the heading: semicolons win where they split out a Title column,
// although a later cell holds "a,b". In "A;B,90" under "Title,Tempo" the comma stays, and it also
// stands for "a;b,c", where no heading helps to decide. Rows holding only blanks and separators
// vanish, so row numbers here are not line numbers of the text.
TEST_P(SheetCells, splitsIntoRowsOfCells)
{
    EXPECT_EQ(SheetImport::cells(GetParam().text), GetParam().rows);
}

// A quote opens a quoted cell only as its very first character, so 12" remix and a quote after a
// blank stay literal. Inside quotes, a doubled quote gives one quote, separators and breaks are
// content, and CR LF shrinks to LF while a lone CR stays. Text after the closing quote joins the
// cell ("ab"cd gives abcd), and a quote left open runs to the end of the text.
INSTANTIATE_TEST_SUITE_P(
    Cases, SheetCells,
    ::testing::Values(
        CellsCase{"semicolonWinsOnItsHeading",
                  "Title;BPM;SMPTE Start (25 fps);Notes\nIntro;120;00:00:10:00;a,b\n",
                  {{"Title", "BPM", "SMPTE Start (25 fps)", "Notes"}, {"Intro", "120", "00:00:10:00", "a,b"}}},
        CellsCase{"tabInFirstLine", "Song\tBPM\nOne, Two\t120\n", {{"Song", "BPM"}, {"One, Two", "120"}}},
        CellsCase{"commaKeptOnATie", "Title,Tempo\nA;B,90\n", {{"Title", "Tempo"}, {"A;B", "90"}}},
        CellsCase{"noHeadingKeepsFirstGuess", "a;b,c\n", {{"a;b", "c"}}},
        CellsCase{"doubledQuoteInQuotedCell",
                  "Title,Notes\n\"Say \"\"hi\"\"\",x\n",
                  {{"Title", "Notes"}, {"Say \"hi\"", "x"}}},
        CellsCase{"quoteInsideUnquotedCellIsOrdinary",
                  "Title,Notes\n12\" remix,5\"\"\n",
                  {{"Title", "Notes"}, {"12\" remix", "5\"\""}}},
        CellsCase{"quotedCellHoldsBreaksAndSeparators",
                  "Title,Notes\n\"Intro\",\"line one,\r\nline two\rthree\"\n",
                  {{"Title", "Notes"}, {"Intro", "line one,\nline two\rthree"}}},
        CellsCase{"textAfterClosingQuoteJoinsTheCell", "Title\n\"ab\"cd\n", {{"Title"}, {"abcd"}}},
        CellsCase{"quoteAfterBlanksIsOrdinary", "Title,Notes\n a, \"b\"\n", {{"Title", "Notes"}, {" a", " \"b\""}}},
        CellsCase{"unclosedQuoteRunsToTheEnd", "Title\n\"open\nstill open", {{"Title"}, {"open\nstill open"}}},
        CellsCase{"blankRowsDropped", "\n , ,\nTitle,BPM\n\r\n\t\nA,1\n,,\n", {{"Title", "BPM"}, {"A", "1"}}},
        CellsCase{"crLfAndLoneCrEndRows", "Title\r\nA\rB\r\n", {{"Title"}, {"A"}, {"B"}}},
        CellsCase{"leadingByteOrderMarkDropped", "\uFEFFTitle,BPM\nA,1", {{"Title", "BPM"}, {"A", "1"}}},
        CellsCase{"cellsNotTrimmed", "Title , BPM\n A ,1\n", {{"Title ", " BPM"}, {" A ", "1"}}},
        CellsCase{"empty", "", {}}),
    [](const auto &info) { return info.param.name; });

// --- Lengths ---

struct LengthCase {
    const char *name;
    QString text;
    // Matters to the four-part form, whose last part counts frames and must be below this rate.
    int fps;
    // None stands both for text that is no length and for a length that comes to zero or less.
    std::optional<int> seconds;
};

class SheetLength : public ::testing::TestWithParam<LengthCase> {};

TEST_P(SheetLength, readsWholeSeconds)
{
    EXPECT_EQ(SheetImport::length(GetParam().text, GetParam().fps), GetParam().seconds);
}

// Parts are weighted and added without an upper bound: 3:75 is 180 + 75 = 255. Only the total must
// be positive, so 2:-30 gives 120 - 30 = 90 while -1:00 gives none. Frames round half up: 15 of 30
// makes 245.5 and so 246, 12 of 25 makes 245.48 and so 245. Frame 25 at 25 fps does not exist, and
// a bare number is refused because it has no colon to tell its unit.
INSTANTIATE_TEST_SUITE_P(
    Cases, SheetLength,
    ::testing::Values(
        LengthCase{"minutesSeconds", "4:05", 30, 245}, LengthCase{"hoursMinutesSeconds", "1:02:03", 30, 3723},
        LengthCase{"partsHaveNoUpperBound", "3:75", 30, 255}, LengthCase{"blanksAroundParts", " 4 : 05 ", 30, 245},
        LengthCase{"plusSign", "+4:05", 30, 245}, LengthCase{"timecodeRoundsHalfUp", "00:04:05:15", 30, 246},
        LengthCase{"timecodeAtRate", "00:04:05:12", 25, 245},
        LengthCase{"frameBeyondRate", "00:04:05:25", 25, std::nullopt},
        LengthCase{"bareNumber", "245", 30, std::nullopt}, LengthCase{"zero", "0:00", 30, std::nullopt},
        LengthCase{"oneFrameRoundsToNothing", "00:00:00:01", 30, std::nullopt},
        LengthCase{"negative", "-1:00", 30, std::nullopt}, LengthCase{"negativePartStillPositive", "2:-30", 30, 90},
        LengthCase{"decimal", "4:05.5", 30, std::nullopt}, LengthCase{"emptyPart", "4:", 30, std::nullopt},
        LengthCase{"fiveParts", "1:2:3:4:5", 30, std::nullopt},
        LengthCase{"tooLargeForSeconds", "99999999999999:00", 30, std::nullopt},
        LengthCase{"empty", "", 30, std::nullopt}),
    [](const auto &info) { return info.param.name; });

// --- The frame rate a sheet states ---

struct RateCase {
    const char *name;
    QString text;
    std::optional<int> rate;
};

class SheetStatedRate : public ::testing::TestWithParam<RateCase> {};

TEST_P(SheetStatedRate, readsTheStartHeading)
{
    EXPECT_EQ(SheetImport::statedRate(GetParam().text), GetParam().rate);
    // The asked rate of 30 must not show up here when the sheet states none; the field reports
    // only what the heading itself says.
    EXPECT_EQ(SheetImport::rows(GetParam().text, 30).statedRate, GetParam().rate);
}

// A rate counts only in the heading of the start column, and only if it is one the reader
// supports: 50 and 29.97 state nothing rather than being rounded to a neighbour. Without a title
// column there is no heading row, so the 25 in the last case is not found either.
INSTANTIATE_TEST_SUITE_P(Cases, SheetStatedRate,
                         ::testing::Values(RateCase{"stated25", "Title,SMPTE start (25 fps)\nA,00:00:01:00\n", 25},
                                           RateCase{"noBlank", "Title,TC Start 60fps\n", 60},
                                           RateCase{"upperCase", "Title,SMPTE START (24 FPS)\n", 24},
                                           RateCase{"unusualRate", "Title,SMPTE start (50 fps)\n", std::nullopt},
                                           RateCase{"dropFrameRateStatesNone", "Title,SMPTE start (29.97 fps)\n",
                                                    std::nullopt},
                                           RateCase{"noStartColumn", "Title,Notes (25 fps)\n", std::nullopt},
                                           RateCase{"startWithoutRate", "Title,SMPTE start\n", std::nullopt},
                                           RateCase{"noHeading", "Artist,SMPTE start (25 fps)\n", std::nullopt}),
                         [](const auto &info) { return info.param.name; });

// --- Reading the rows ---

TEST(SheetRows, bandSheetWithTitleLinesAboveTheHeading)
{
    // Two lines stand above the heading, one of them blank, and one song spans two lines because
    // its quoted notes hold a break. The row with the orphan note has no title and yields no song.
    const QString sheet =
        QStringLiteral("\"Summer Tour 2026 — timecode\",,,,,,,\n"
                       ",,,,,,,\n"
                       "MA ID,Title,BPM,SMPTE Start (25 fps),SMPTE End,Click,Notes,Length\n"
                       "1,Intro,,00:00:10:00,00:01:30:00,no,Tape only,\n"
                       "2,\"Don't Stop\",120 (no click),00:02:00:12,00:05:45:00,\u2713,\"Blinders on chorus\n"
                       "strobe on bridge\",3:40\n"
                       "3,  Ballad  ,72,,,,,\n"
                       "x,,99,,,,orphan note,\n"
                       ",,,,,,,\n");
    SheetRow intro = titled("Intro");
    intro.number = 1;
    intro.click = false;
    intro.start = 10.0;
    // The Length cell is empty, so end less start is used: 90 - 10 = 80.
    intro.length = 80;
    intro.notes = "Tape only";
    SheetRow dontStop = titled("Don't Stop");
    dontStop.number = 2;
    dontStop.bpm = 120;
    // The tick mark in the Click column outranks the "(no click)" written in the BPM cell.
    dontStop.click = true;
    // Two minutes and 12 frames at the stated 25 fps: 120 + 12 / 25. At the asked rate of 30 it
    // would be 120.4.
    dontStop.start = 120.48;
    // The Length cell of 3:40 wins over end less start, which would round to 225.
    dontStop.length = 220;
    dontStop.notes = "Blinders on chorus\nstrobe on bridge";
    SheetRow ballad = titled("Ballad");
    ballad.number = 3;
    ballad.bpm = 72;
    EXPECT_EQ(readRows(sheet, 30), (std::vector<SheetRow>{intro, dontStop, ballad}));
}

TEST(SheetRows, pastedCellsWithATickColumn)
{
    // The first heading is blank and the cells below it hold only TRUE, false or nothing, which
    // makes it the tick column. The tabs on the first line set the separator.
    const QString pasted = QStringLiteral("\tSong\tTempo\tTimecode\tDuration\tNote\n"
                                          "TRUE\tOpener\t128\t01:00:00:00\t3:45\t\n"
                                          "false\tSecond\t96\t01:04:00:00\t4:10\tslow\n"
                                          "\tThird\t\t\t\t\n");
    SheetRow opener = titled("Opener");
    opener.bpm = 128;
    opener.start = 3600.0;
    opener.length = 225;
    opener.tick = true;
    SheetRow second = titled("Second");
    second.bpm = 96;
    second.start = 3840.0;
    second.length = 250;
    second.notes = "slow";
    second.tick = false;
    SheetRow third = titled("Third");
    // Once a sheet has a tick column, an empty cell in it means not ticked, rather than none.
    third.tick = false;
    EXPECT_EQ(readRows(pasted), (std::vector<SheetRow>{opener, second, third}));
}

TEST(SheetRows, utf16FileFromASpreadsheet)
{
    const QString text = QStringLiteral("Song\tBPM\r\nCafé del Mar\t100\r\n");
    // The little-endian mark; the loop below therefore writes the low byte of each unit first, so
    // é (00E9) becomes E9 00.
    QByteArray file = bytes({0xFF, 0xFE});
    for (const QChar c : text)
        file += bytes({c.unicode() & 0xFF, c.unicode() >> 8});
    SheetRow cafe = titled("Café del Mar");
    cafe.bpm = 100;
    EXPECT_EQ(readRows(SheetImport::decode(file)), std::vector<SheetRow>{cafe});
}

TEST(SheetRows, statedRateOverridesTheAskedRate)
{
    const QString sheet = QStringLiteral("Title,SMPTE start (25 fps),TC End\nA,00:00:01:12,00:00:02:12\n");
    const std::vector<SheetRow> rows = readRows(sheet, 30);
    ASSERT_EQ(rows.size(), 1u);
    // 1 + 12 / 25, from the rate in the heading; the asked 30 would give 1.4.
    EXPECT_DOUBLE_EQ(*rows[0].start, 1.48);
    EXPECT_EQ(rows[0].length, 1);
}

TEST(SheetRows, unstatedRateUsesTheAskedRate)
{
    // The heading's 29.97 is no supported rate, so the same cells change with the rate the caller
    // asks for: 12 frames are 0.4 s at 30 and 0.5 s at 24.
    const QString sheet = QStringLiteral("Title,SMPTE start (29.97 fps)\nA,00:00:01:12\nB,00:00:01:29\n");
    const std::vector<SheetRow> at30 = readRows(sheet, 30);
    ASSERT_EQ(at30.size(), 2u);
    EXPECT_DOUBLE_EQ(*at30[0].start, 1.4);
    EXPECT_DOUBLE_EQ(*at30[1].start, 1.0 + 29.0 / 30.0);
    const std::vector<SheetRow> at24 = readRows(sheet, 24);
    ASSERT_EQ(at24.size(), 2u);
    EXPECT_DOUBLE_EQ(*at24[0].start, 1.5);
    // At 24 fps the frames run from 0 to 23, so frame 29 makes the start unreadable. The song
    // itself is still kept.
    EXPECT_EQ(at24[1].start, std::nullopt);
}

TEST(SheetRows, lengthFromStartAndEnd)
{
    // The first song runs from 60 s to 270 s, hence 210. An end before the start, or no end, costs
    // only the length and not the row.
    const QString sheet = QStringLiteral("Title,SMPTE Start,SMPTE End\n"
                                         "Long,00:01:00:00,00:04:30:00\n"
                                         "Backwards,00:04:30:00,00:01:00:00\n"
                                         "NoEnd,00:01:00:00,\n"
                                         "Blink,00:01:00:00,00:01:00:10\n");
    const std::vector<SheetRow> rows = readRows(sheet);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].length, 210);
    EXPECT_EQ(rows[1].length, std::nullopt);
    EXPECT_EQ(rows[2].length, std::nullopt);
    // Under half a second apart rounds to no length at all, as a length cell of 0:00 does.
    EXPECT_EQ(rows[3].length, std::nullopt);
}

TEST(SheetRows, lengthColumnComesBeforeStartAndEnd)
{
    // The choice is made for each row: 2:00 beats the 210 s between start and end, but "n/a" is no
    // length, so that row falls back to 270 - 60 = 210.
    const QString sheet = QStringLiteral("Title,TC Start,TC End,Duration (m:ss)\n"
                                         "A,00:01:00:00,00:04:30:00,2:00\n"
                                         "B,00:01:00:00,00:04:30:00,n/a\n");
    const std::vector<SheetRow> rows = readRows(sheet);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].length, 120);
    EXPECT_EQ(rows[1].length, 210);
}

struct ColumnCase {
    const char *name;
    QString heading;
    QString row;
    // Holds just what the row should yield; a cell that cannot be read is expected to leave its
    // field unset without losing the song.
    SheetRow read;
};

class SheetColumns : public ::testing::TestWithParam<ColumnCase> {};

// Headings are matched without regard to case or surrounding blanks, and the first column to claim
// a role keeps it: a second Title or start column is ignored. "Song Number" is a number and not a
// title, and "TC In" does not count as a start, so the TC Start beside it is used.
TEST_P(SheetColumns, headingCellsTakeTheirRoles)
{
    EXPECT_EQ(readRows(GetParam().heading + u'\n' + GetParam().row + u'\n'), std::vector<SheetRow>{GetParam().read});
}

// Lets a table entry give its expected row as one expression, with the lambda setting the few
// fields that differ from a bare title.
SheetRow row(const QString &title, std::function<void(SheetRow &)> fill)
{
    SheetRow result = titled(title);
    fill(result);
    return result;
}

// A BPM is read from its leading digits, so 128.5 gives 128, and is kept from 1 to 400; 0, 401 and
// a run of digits too long for an int give none. A number cell must be a number as a whole: +12
// and -4 pass, 12a does not. A timecode may leave out its frames, so 00:01:00 is 60 s.
INSTANTIATE_TEST_SUITE_P(
    Cases, SheetColumns,
    ::testing::Values(
        ColumnCase{"songNumberIsNoTitle", "Song Number,Song", "7,Intro",
                   row("Intro", [](SheetRow &r) { r.number = 7; })},
        ColumnCase{"secondTitleIgnored", "Title,Title,BPM", "First,Second,90",
                   row("First", [](SheetRow &r) { r.bpm = 90; })},
        ColumnCase{"headingCaseAndBlanks", "  NAME ,  tempo,#", "A,100,3",
                   row("A",
                       [](SheetRow &r) {
                           r.bpm = 100;
                           r.number = 3;
                       })},
        ColumnCase{"tcInIsNoStart", "Title,TC In,TC Start", "A,00:00:01:00,00:00:02:00",
                   row("A", [](SheetRow &r) { r.start = 2.0; })},
        ColumnCase{"loneTcIsStart", "Title,TC", "A,00:00:03:00", row("A", [](SheetRow &r) { r.start = 3.0; })},
        ColumnCase{"timecodeIsStart", "Title,Timecode", "A,00:01:00", row("A", [](SheetRow &r) { r.start = 60.0; })},
        ColumnCase{"tcEndIsEnd", "Title,TC End,TC Start", "A,00:00:09:00,00:00:03:00",
                   row("A",
                       [](SheetRow &r) {
                           // The End column comes before the Start column here, so roles must not
                           // depend on their order: 9 - 3 = 6.
                           r.start = 3.0;
                           r.length = 6;
                       })},
        ColumnCase{"firstStartWins", "Title,SMPTE start,TC Start", "A,00:00:04:00,00:00:05:00",
                   row("A", [](SheetRow &r) { r.start = 4.0; })},
        ColumnCase{"noteColumn", "Title,Note", "A,  cue lights  ",
                   row("A", [](SheetRow &r) { r.notes = "cue lights"; })},
        ColumnCase{"songLengthColumn", "Title,Song length", "A,3:00", row("A", [](SheetRow &r) { r.length = 180; })},
        ColumnCase{"unknownColumnsIgnored", "Artist,Title,Key", "Band,A,Em", titled("A")},
        ColumnCase{"shortRowHasEmptyCells", "Title,BPM,Notes", "A", titled("A")},
        ColumnCase{"numberWithSign", "No,Title", "+12,A", row("A", [](SheetRow &r) { r.number = 12; })},
        ColumnCase{"negativeNumberKept", "ID,Title", "-4,A", row("A", [](SheetRow &r) { r.number = -4; })},
        ColumnCase{"numberWithTextIsNone", "Number,Title", "12a,A", titled("A")},
        ColumnCase{"bpmLeadingDigits", "Title,BPM", "A,128.5", row("A", [](SheetRow &r) { r.bpm = 128; })},
        ColumnCase{"bpm400", "Title,BPM", "A,400", row("A", [](SheetRow &r) { r.bpm = 400; })},
        ColumnCase{"bpmAbove400", "Title,BPM", "A,401", titled("A")},
        ColumnCase{"bpmZero", "Title,BPM", "A,0", titled("A")},
        ColumnCase{"bpmText", "Title,BPM", "A,~120", titled("A")},
        ColumnCase{"bpmHugeDigits", "Title,BPM", "A,99999999999999999999999", titled("A")},
        ColumnCase{"noClickInBpm", "Title,BPM", "A,120 (No Click)",
                   row("A",
                       [](SheetRow &r) {
                           // One cell fills two fields: the digits give the tempo and the remark,
                           // in any case, switches the click off.
                           r.bpm = 120;
                           r.click = false;
                       })},
        ColumnCase{"clickColumnTickMark", "Title,BPM,Click", "A,120 (no click),\u2713",
                   row("A",
                       [](SheetRow &r) {
                           r.bpm = 120;
                           r.click = true;
                       })},
        ColumnCase{"clickColumnOtherWordKeepsNoClick", "Title,BPM,Click", "A,120 (no click),maybe",
                   row("A",
                       [](SheetRow &r) {
                           // "maybe" says neither yes nor no, so what the BPM cell said about the
                           // click stands.
                           r.bpm = 120;
                           r.click = false;
                       })},
        ColumnCase{"clickColumnYes", "Title,Click", "A, Yes ", row("A", [](SheetRow &r) { r.click = true; })},
        ColumnCase{"clickColumnX", "Title,Click", "A,x", row("A", [](SheetRow &r) { r.click = true; })},
        ColumnCase{"clickColumnDash", "Title,Click", "A,-", row("A", [](SheetRow &r) { r.click = false; })},
        ColumnCase{"clickColumnNoClick", "Title,Click", "A,No Click", row("A", [](SheetRow &r) { r.click = false; })},
        ColumnCase{"clickColumnEmpty", "Title,Click", "A,", titled("A")},
        ColumnCase{"startNotTimecode", "Title,SMPTE start", "A,soon", titled("A")},
        ColumnCase{"startFrameBeyondRate", "Title,SMPTE start", "A,00:00:01:30", titled("A")}),
    [](const auto &info) { return info.param.name; });

TEST(SheetRows, rowsWithoutTitleAreSkipped)
{
    // The first row has a tempo but a title of blanks only, so it is skipped; the last holds
    // nothing but a separator.
    const std::vector<SheetRow> rows = readRows("Title,BPM\n  ,120\nA,90\n,\n");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].title, "A");
}

TEST(SheetRows, titlesLoseTheirControlCharactersAndATitleOfOnlyThoseIsSkipped)
{
    // Control characters are spelled as code units because in a literal the escape \x00 followed
    // by B would run together into one character.
    const QString sheet = QStringLiteral("Title,BPM\n") + units({u'A', 0x00, u'B', u',', u'1', u'\n'})
        + units({u'"', u'C', u'\r', u'\n', u'D', u'\t', u'E', u'"', u',', u'2', u'\n'})
        + units({u'F', 0x1B, 0x7F, 0x9B, u'G', u',', u'3', u'\n'}) + units({0x01, 0x00, 0x85, u',', u'4', u'\n'});
    const std::vector<SheetRow> rows = readRows(sheet);
    // Four rows go in and three come out: the last title holds only 01, 00 and 85, which leaves it
    // empty once they are removed.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].title, QStringLiteral("AB"));
    // Breaks and tabs separate words, so they become a blank instead of vanishing. The CR LF gives
    // one blank and not two.
    EXPECT_EQ(rows[1].title, QStringLiteral("C D E"));
    EXPECT_EQ(rows[2].title, QStringLiteral("FG"));
}

TEST(SheetRows, headingOnlyGivesNoRows)
{
    EXPECT_EQ(readRows("Title,BPM\n"), std::vector<SheetRow>{});
}

TEST(SheetRows, tickColumnNeedsOnlyTicksBelowABlankHeading)
{
    // Column 0 has a blank heading but holds a word; column 2 is headed; column 3 is the tick column.
    const QString sheet = QStringLiteral(",Title,Done,,\n"
                                         "maybe,A,TRUE,true,\n"
                                         ",B,FALSE,,\n"
                                         ",C,TRUE, False ,\n");
    const std::vector<SheetRow> rows = readRows(sheet);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].tick, true);
    EXPECT_EQ(rows[1].tick, false);
    // Column 2 says TRUE in this row, so false shows that the value came from column 3, with its
    // blanks trimmed.
    EXPECT_EQ(rows[2].tick, false);
}

TEST(SheetRows, noTickColumnLeavesTickNone)
{
    // "yes" switches a click on but is no tick, so one such word keeps the blank-headed column
    // from being a tick column.
    const QString sheet = QStringLiteral(",Title\n,A\nyes,B\n");
    const std::vector<SheetRow> rows = readRows(sheet);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].tick, std::nullopt);
    EXPECT_EQ(rows[1].tick, std::nullopt);
}

TEST(SheetRows, blankTickColumnIsNone)
{
    // A blank heading over only blank cells is no tick column.
    const std::vector<SheetRow> rows = readRows(",Title\n ,A\n");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].tick, std::nullopt);
}

// Each added line holds text and therefore counts towards the search for the heading, which ends
// up in row lines + 1.
QString withLinesAbove(int lines)
{
    QString text;
    for (int i = 0; i < lines; ++i)
        text += QStringLiteral("Setlist line %1,\n").arg(i);
    return text + QStringLiteral("Title,BPM\nA,100\n");
}

TEST(SheetRows, headingMustBeAmongTheFirstFifteenRows)
{
    // Fourteen lines above put the heading in row 15, the last one searched; fifteen put it in row
    // 16.
    EXPECT_EQ(readRows(withLinesAbove(14)).size(), 1u);
    const SheetRows late = SheetImport::rows(withLinesAbove(15), 30);
    EXPECT_EQ(late.error, SheetImportError{noHeading});
    EXPECT_TRUE(late.rows.empty());
}

TEST(SheetRows, blankLinesDoNotCountTowardsTheFifteen)
{
    QString text;
    for (int i = 0; i < 14; ++i)
        text += QStringLiteral("note %1\n,,\n\n").arg(i);
    EXPECT_EQ(readRows(text + "Song\nA\n").size(), 1u);
}

TEST(SheetRows, sheetWithoutHeadingIsRefusedWithTheMessage)
{
    // The third text is a near miss: its doubled quote makes the first cell Title followed by a
    // quote mark, which is no title heading.
    for (const QString &text :
         {QString(), QStringLiteral("Artist,Album\nA,B\n"), QStringLiteral("\"Title\"\"\",x\n")}) {
        const SheetRows read = SheetImport::rows(text, 30);
        EXPECT_EQ(read.error, SheetImportError{noHeading}) << text.toStdString();
        EXPECT_TRUE(read.rows.empty());
    }
}

// --- Limits ---

struct LimitCase {
    const char *name;
    // A function rather than a string, so that a text of the largest size is built only while its
    // own case runs.
    std::function<QString()> text;
    // The refusal's message, or none when the sheet is read, with its last song line's title.
    std::optional<QString> refusal;
    QString lastTitle = {};
};

// The result has one line more than asked for, the heading. With 9,999 songs the sheet has exactly
// 10,000 lines and is read; one song more and it is refused.
QString songLines(qsizetype lines)
{
    QString text = QStringLiteral("Title,BPM\n");
    for (qsizetype i = 1; i <= lines; ++i)
        text += QStringLiteral("Song %1,100\n").arg(i);
    return text;
}

class SheetLimits : public ::testing::TestWithParam<LimitCase> {};

TEST_P(SheetLimits, refuseASheetBeyondThemAndReadOneAtThem)
{
    const QString text = GetParam().text();
    const SheetRows read = SheetImport::rows(text, 30);
    if (GetParam().refusal) {
        EXPECT_EQ(read.error, SheetImportError{*GetParam().refusal});
        EXPECT_TRUE(read.rows.empty());
        // A refusal holds for the other entry points too: neither a rate nor cells may come from a
        // text that rows() turns down.
        EXPECT_EQ(SheetImport::statedRate(text), std::nullopt);
        EXPECT_TRUE(SheetImport::cells(text).isEmpty());
        return;
    }
    ASSERT_EQ(read.error, std::nullopt) << read.error->message.toStdString();
    // Fatal on purpose, since back() on an empty list is undefined.
    ASSERT_FALSE(read.rows.empty());
    EXPECT_EQ(read.rows.back().title, GetParam().lastTitle);
}

// Each limit is tried at its edge. A line with 999 commas has 1,000 cells and passes, 1,000 commas
// and an x make 1,001. Lines of separators or breaks alone are dropped before lines and cells are
// counted, so they may fill the whole size allowed. The unquoted overlong cell leaves its text 3
// characters under the size limit, so that the cell limit is what refuses it. Breaks within quotes
// count as characters of the cell: 10,000 of them and an x are one too many.
INSTANTIATE_TEST_SUITE_P(
    Cases, SheetLimits,
    ::testing::Values(
        LimitCase{"theLargestText",
                  [] {
                      const QString head = QStringLiteral("Title\nA\n");
                      return head + QString(SheetImport::largestSheet - head.size(), u'\n');
                  },
                  std::nullopt, QStringLiteral("A")},
        LimitCase{"aLargerText",
                  [] { return QStringLiteral("Title\nA\n") + QString(SheetImport::largestSheet, u'\r'); },
                  QStringLiteral("The sheet is larger than 1 MiB, far more than a timecode sheet: copy or save only "
                                 "the songs' lines.")},
        LimitCase{"theMostLines", [] { return songLines(SheetImport::mostLines - 1); }, std::nullopt,
                  QStringLiteral("Song 9999")},
        LimitCase{"aLineMore", [] { return songLines(SheetImport::mostLines); },
                  QStringLiteral("The sheet has more than 10,000 lines, far more than a timecode sheet: copy or save "
                                 "only the songs' lines.")},
        LimitCase{"theMostCellsInALine",
                  [] { return QStringLiteral("Title") + QString(SheetImport::mostCells - 1, u',') + "\nA\n"; },
                  std::nullopt, QStringLiteral("A")},
        LimitCase{"aCellMoreInALine",
                  [] { return QStringLiteral("Title\nA") + QString(SheetImport::mostCells, u',') + "x\n"; },
                  QStringLiteral("A line of the sheet has more than 1,000 cells, far more than a timecode sheet: "
                                 "copy or save only the songs' columns.")},
        LimitCase{"aLineOfNothingButSeparatorsIsDroppedHoweverLong",
                  [] { return QStringLiteral("Title\n") + QString(100'000, u',') + "\nA\n"; }, std::nullopt,
                  QStringLiteral("A")},
        LimitCase{"aLineOfSeparatorsAsLongAsTheSizeAllowsBetweenTheHeadingAndASong",
                  [] {
                      const QString heading = QStringLiteral("Title,BPM\r\n");
                      const QString song = QStringLiteral("\r\nIntro,120\r\n");
                      return heading + QString(SheetImport::largestSheet - heading.size() - song.size(), u',') + song;
                  },
                  std::nullopt, QStringLiteral("Intro")},
        LimitCase{"theMostCellsInALineThatStartsEmpty",
                  [] { return QStringLiteral("Title\nA\n") + QString(SheetImport::mostCells - 1, u',') + "x\n"; },
                  std::nullopt, QStringLiteral("A")},
        LimitCase{"aCellMoreInALineThatStartsEmpty",
                  [] { return QStringLiteral("Title\nA\n") + QString(SheetImport::mostCells, u',') + "x\n"; },
                  QStringLiteral("A line of the sheet has more than 1,000 cells, far more than a timecode sheet: "
                                 "copy or save only the songs' columns.")},
        LimitCase{"aCellFarLongerThanTheLongest",
                  [] { return QStringLiteral("Title\nA\n") + QString(SheetImport::largestSheet - 12, u'x') + "\n"; },
                  QStringLiteral("A cell of the sheet holds more than 10,000 characters, far more than a title, a "
                                 "timecode or notes: shorten it and try again.")},
        LimitCase{"theLongestCell",
                  [] { return QStringLiteral("Title\n") + QString(SheetImport::longestCell, u'x') + "\n"; },
                  std::nullopt, QString(SheetImport::longestCell, u'x')},
        LimitCase{
            "aLongerCellQuotedOverLines",
            [] { return QStringLiteral("Title,Notes\nA,\"") + QString(SheetImport::longestCell, u'\n') + "x\"\n"; },
            QStringLiteral("A cell of the sheet holds more than 10,000 characters, far more than a title, a "
                           "timecode or notes: shorten it and try again.")}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(SheetRows, aColumnWithAWordBelowItsTicksIsNoTickColumn)
{
    // Columns 0 and 2 hold ticks first and a word later; short rows pass over the columns they lack.
    const std::vector<SheetRow> rows = readRows(QStringLiteral(",Title,,\n"
                                                               "TRUE,A,TRUE,FALSE\n"
                                                               "FALSE,B\n"
                                                               "later,C,,TRUE\n"
                                                               ",D,x\n"));
    ASSERT_EQ(rows.size(), 4u);
    // Column 0 holds TRUE in this row, so false can only come from column 3. The second and fourth
    // rows end before column 3 and count as not ticked.
    EXPECT_EQ(rows[0].tick, false);
    EXPECT_EQ(rows[1].tick, false);
    EXPECT_EQ(rows[2].tick, true);
    EXPECT_EQ(rows[3].tick, false);
}

TEST(SheetRows, loneSurrogatesInCellsAreRead)
{
    // Half of a surrogate pair is not valid UTF-16. It must neither hide the start heading's row
    // nor cost the song, and the title keeps it unchanged.
    const QString broken = QString(QChar(0xD83C));
    const std::vector<SheetRow> rows =
        readRows(QStringLiteral("Title,SMPTE start (25 fps") + broken + QStringLiteral(")\nA") + broken + ",\n");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].title, QStringLiteral("A") + broken);
}

} // namespace

// --- Memory ---

#if defined(__SANITIZE_ADDRESS__)
#include <atomic>

// The sanitizer's allocator reports, declared here as not every compiler ships their header.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
// Returns 0 when the hooks could not be installed. They stay for the rest of the process, as there
// is no call to take them out.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onAllocation)(const volatile void *, size_t),
                                                         void (*onFree)(const volatile void *));

namespace {

// The most the heap held while measuring, through the sanitizer's allocation hook.
std::atomic<bool> measuring{false};
// Atomic because the hook runs on whichever thread allocates.
std::atomic<size_t> peakBytes{0};

// Runs inside the allocator, so it must not allocate itself or it would call itself again. It
// ignores the size of the single block and looks at the heap's total instead.
void noteAllocation(const volatile void *, size_t)
{
    if (!measuring.load(std::memory_order_relaxed))
        return;
    const size_t now = __sanitizer_get_current_allocated_bytes();
    size_t peak = peakBytes.load(std::memory_order_relaxed);
    // A failed exchange loads the current peak into peak, so the loop ends once this total is
    // stored or another thread has recorded one at least as high.
    while (now > peak && !peakBytes.compare_exchange_weak(peak, now)) {
    }
}

// Freeing cannot raise the peak, so there is nothing to record; the function only fills the second
// place in the hook call.
void noteFree(const volatile void *)
{}

} // namespace
#endif

TEST(SheetMemory, aLargeSheetTakesAFewTimesItsOwnSizeWhileItIsRead)
{
#if !defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the heap is measured in the sanitizer build only";
#else
    // Static, so that repeating the test in one process does not install the hooks a second time.
    static const bool hooked = __sanitizer_install_malloc_and_free_hooks(noteAllocation, noteFree) != 0;
    // Without the hooks the peak would never move from its starting value and the check at the end
    // would pass without measuring anything.
    ASSERT_TRUE(hooked);
    // The most song lines a sheet may hold, under its heading.
    constexpr int lines = int(SheetImport::mostLines) - 1;
    // The columns fill most fields of a row, and the values are all readable: song 1 becomes
    // "1,Song number 1,61,01:01:00:00,4:05,live". Tempos run from 60 to 259, below the limit of
    // 400.
    QString text = QStringLiteral("MA ID,Title,BPM,SMPTE Start,Length,Notes\n");
    for (int i = 1; i <= lines; ++i)
        text += QStringLiteral("%1,Song number %1,%2,01:%3:00:00,4:05,live\n")
                    .arg(i)
                    .arg(60 + i % 200)
                    .arg(i % 60, 2, 10, QLatin1Char('0'));
    const size_t textBytes = size_t(text.size()) * sizeof(QChar);

    // Taken after the text is built, so the text itself is not counted as memory used by the
    // reading.
    const size_t before = __sanitizer_get_current_allocated_bytes();
    // Must be set before measuring starts. The peak then only rises from this value, so the
    // subtraction below cannot wrap around.
    peakBytes = before;
    measuring = true;
    SheetRows read = SheetImport::rows(text, 30);
    // Switched off before the checks, whose own strings would otherwise count.
    measuring = false;
    // A refused sheet would use hardly any memory and pass the limit, so the reading must first be
    // shown to be complete.
    ASSERT_EQ(read.rows.size(), size_t(lines));
    EXPECT_EQ(read.rows.back().title, QStringLiteral("Song number %1").arg(lines));
    // Growth at the highest moment, not what remains afterwards, so temporary cells count even if
    // they are freed before rows() returns. With two bytes to a QChar, the limit below comes to
    // ten bytes for each character of the text.
    const size_t used = peakBytes - before;
    // The rows read are part of it; the cells on the way there must not take many times the text.
    EXPECT_LT(used, 5 * textBytes) << used << " bytes for a text of " << textBytes;
#endif
}
