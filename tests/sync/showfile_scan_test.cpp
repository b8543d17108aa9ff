/*
 * Checks how the tab-separated text of a showfile scan becomes a ShowScan, and how names and words
 * found in such a scan are reduced to something comparable. The scan tests feed text through
 * parsed() or ShowScan::parse() and look at the lists that come out. A text without its version
 * line gives no scan at all, while a malformed line inside a good text is dropped and the rest is
 * still read. The tests further down need no scan text: they cover the labels and addresses of
 * object kinds and the ExistingSongPlan helpers that build keys, spot default names and split
 * words into tokens.
 */
#include "existing_songs_printers.h"
#include "support/named_rows.h"
#include "support/test_helpers.h"
#include "sync/existing_songs_planner.h"
#include "sync/showfile_scan.h"

#include <gtest/gtest.h>

namespace {

// A missing scan is recorded as a failure together with the text that caused it, then replaced by
// an empty scan, so the caller's own comparisons still run instead of reading an empty optional.
ShowScan parsed(const QString &text)
{
    const std::optional<ShowScan> scan = ShowScan::parse(text);
    EXPECT_TRUE(scan.has_value()) << text.toStdString();
    return scan.value_or(ShowScan());
}

TEST(ShowScan, withoutVersionLineIsIncomplete)
{
    EXPECT_EQ(ShowScan::parse(QString()), std::nullopt);
    // Well-formed object lines don't make up for the missing version line: the result is no scan,
    // not a scan with two objects.
    EXPECT_EQ(ShowScan::parse("T\t5\tIntro\nQ\t101\tIntro\n"), std::nullopt);
    // The first field must be "V" exactly.
    EXPECT_EQ(ShowScan::parse("v\nV \nV\r\n"), std::nullopt);
}

TEST(ShowScan, versionLineAloneIsAnEmptyScan)
{
    EXPECT_EQ(parsed("V"), ShowScan());
    EXPECT_EQ(parsed("V\t1\tanything"), ShowScan());
}

TEST(ShowScan, versionLineMayStandAnywhere)
{
    // The version line comes last here and the objects before it still count, so whether a text is
    // complete can be told only after all its lines are read. The blank lines between are passed
    // over.
    const ShowScan scan = parsed("T\t5\tIntro\n\n\nQ\t7\tIntro\nV\n");
    EXPECT_EQ(scan.timecodes, (QList<ScanItem>{{5, "Intro", {}}}));
    EXPECT_EQ(scan.sequences, (QList<ScanItem>{{7, "Intro", {}}}));
}

TEST(ShowScan, objectLinesGoToTheirListsInScanOrder)
{
    // Fields after the fourth are ignored on a T line, so Outro keeps the word "extra" and loses
    // "ignored". The number 12 appears on two Q lines and both entries stay, since duplicates
    // aren't merged.
    const ShowScan scan = parsed("V\nT\t5\tIntro\tt1\nP\t3\tIntro Page\nQ\t12\tIntro\ts12@201 h4\nH\t4\tWave\n"
                                 "G\t2\tNoise\nQ\t12\tAgain\nT\t6\tOutro\textra\tignored\n");
    EXPECT_EQ(scan.timecodes, (QList<ScanItem>{{5, "Intro", {"t1"}}, {6, "Outro", {"extra"}}}));
    EXPECT_EQ(scan.pages, (QList<ScanItem>{{3, "Intro Page", {}}}));
    EXPECT_EQ(scan.sequences, (QList<ScanItem>{{12, "Intro", {"s12@201", "h4"}}, {12, "Again", {}}}));
    EXPECT_EQ(scan.phasers, (QList<ScanItem>{{4, "Wave", {}}}));
    EXPECT_EQ(scan.generators, (QList<ScanItem>{{2, "Noise", {}}}));
}

struct SkipCase {
    const char *name;
    QString line;
};

class ShowScanSkips : public ::testing::TestWithParam<SkipCase> {};

TEST_P(ShowScanSkips, malformedLineIsSkipped)
{
    EXPECT_EQ(parsed("V\n" + GetParam().line + "\n"), ShowScan());
}

// Each line breaks one rule: a kind must match in case, a number must be plain digits that fit 64
// bits, a macro needs at least three fields and a command at least five. A line that misses its
// rule is dropped without spoiling the scan.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShowScanSkips,
    ::testing::Values(SkipCase{"twoFields", "T\t5"}, SkipCase{"numberNotInteger", "T\tfive\tIntro"},
                      SkipCase{"numberWithBlank", "Q\t 5\tIntro"}, SkipCase{"numberWithPlus", "Q\t+5\tIntro"},
                      SkipCase{"numberBeyond64Bits", "Q\t99999999999999999999\tIntro"},
                      SkipCase{"lowerCaseKind", "t\t5\tIntro"}, SkipCase{"unknownKind", "X\t5\tIntro"},
                      SkipCase{"commandWithFourFields", "C\t7\t1500\ts7"},
                      SkipCase{"commandWithThreeFields", "C\t7\t1500"}, SkipCase{"macroWithTwoFields", "M\t5"},
                      SkipCase{"carriageReturnOnly", "\r"}),
    [](const auto &info) { return info.param.name; });

TEST(ShowScan, threeFieldTimecodeHasNoWords)
{
    EXPECT_EQ(parsed("T\t5\tIntro\nV").timecodes, (QList<ScanItem>{{5, "Intro", {}}}));
}

TEST(ShowScan, wordsAreSplitAtBlanksAndEmptyOnesDropped)
{
    // The double blank and the trailing blank would each give an empty word; both are dropped,
    // leaving two words. A field of blanks alone gives an empty list.
    EXPECT_EQ(parsed("V\nQ\t1\tA\ts12@201  h4 \n").sequences[0].words, (QStringList{"s12@201", "h4"}));
    EXPECT_EQ(parsed("V\nQ\t1\tA\t \n").sequences[0].words, QStringList());
}

TEST(ShowScan, carriageReturnStaysInTheLastField)
{
    // Lines end at "\n" only. With "\r\n" endings the "\r" therefore sticks to the name of a
    // three-field line, or to the last word of a four-field one, and it doesn't split words
    // either.
    const ShowScan scan = parsed("V\nT\t5\tIntro\r\nQ\t6\tSong\ts6\r\n");
    EXPECT_EQ(scan.timecodes[0].name, "Intro\r");
    EXPECT_EQ(scan.sequences[0].words, (QStringList{"s6\r"}));
}

struct MacroCase {
    const char *name;
    QString line;
    ScanMacro macro;
};

class ShowScanMacros : public ::testing::TestWithParam<MacroCase> {};

TEST_P(ShowScanMacros, readsItsFields)
{
    EXPECT_EQ(parsed("V\n" + GetParam().line).macros, QList<ScanMacro>{GetParam().macro});
}

// A bad optional field empties only itself: "seven" leaves no sequence, yet the "p" after it is
// still read. Tempo is rounded to a whole number, with text around the digits skipped, so "
// 128.6bpm" gives 129 and 120.5 gives 121. A tempo of 0.4 becomes 0, which is not the same as the
// missing value that "fast" or "1.2.3" gives.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShowScanMacros,
    ::testing::Values(
        MacroCase{"threeFields", "M\t5\tIntro", {5, "Intro", {}, std::nullopt, false, std::nullopt}},
        MacroCase{"allFields", "M\t5\tIntro\t\t7\tp\t 128.6bpm", {5, "Intro", {}, 7, true, 129}},
        MacroCase{"songID", "M\t150\tIntro\tab12\t101", {150, "Intro", "ab12", 101, false, std::nullopt}},
        MacroCase{"capitalP", "M\t5\tIntro\t\t7\tP", {5, "Intro", {}, 7, false, std::nullopt}},
        MacroCase{"sequenceNotInteger", "M\t5\tIntro\t\tseven\tp", {5, "Intro", {}, std::nullopt, true, std::nullopt}},
        MacroCase{"halfRoundsUp", "M\t5\tA\t\t\t\t120.5", {5, "A", {}, std::nullopt, false, 121}},
        MacroCase{"wholeBpm", "M\t5\tA\t\t\t\t96", {5, "A", {}, std::nullopt, false, 96}},
        MacroCase{"smallBpmRoundsToZero", "M\t5\tA\t\t\t\t0.4", {5, "A", {}, std::nullopt, false, 0}},
        MacroCase{"bpmWithoutDigits", "M\t5\tA\t\t\t\tfast", {5, "A", {}, std::nullopt, false, std::nullopt}},
        MacroCase{"bpmTwoDots", "M\t5\tA\t\t\t\t1.2.3", {5, "A", {}, std::nullopt, false, std::nullopt}},
        MacroCase{"bpmLoneDot", "M\t5\tA\t\t\t\t.", {5, "A", {}, std::nullopt, false, std::nullopt}},
        MacroCase{"bpmBeyond64Bits",
                  "M\t5\tA\t\t\t\t99999999999999999999999",
                  {5, "A", {}, std::nullopt, false, std::nullopt}}),
    [](const auto &info) { return info.param.name; });

TEST(ShowScan, commandKeepsItsTabs)
{
    // Everything from the fifth field on is one text, so the tab between A and B survives. The
    // 1500 stays a string, and "s7" isn't part of the result.
    const ShowScan scan = parsed("V\nC\t7\t1500\ts7\tA\tB\n");
    EXPECT_EQ(scan.commands, (QList<ScanCommand>{{7, "1500", "A\tB"}}));
}

TEST(ShowScan, hostileTextNeverCrashes)
{
    const QString rubbish =
        QString::fromUtf8("\xff\xfe\x00V\t\t\t\n\t\n\t\t\t\t\t\t\t\t\nM\t-9223372036854775808\t\t\t\t\t\t1e308\n"
                          "Q\t9223372036854775807\t\t@@@\n",
                          60);
    EXPECT_NO_FATAL_FAILURE((void)ShowScan::parse(rubbish));
    // Both characters are halves of a surrogate pair without their partner, which QString can hold
    // although they are no valid UTF-16.
    EXPECT_NO_FATAL_FAILURE((void)ShowScan::parse(QString(QChar(0xd800)) + "\nV\nT\t1\t" + QChar(0xdc00)));
}

TEST(ScanKind, labelsAndAddresses)
{
    EXPECT_EQ(label(ScanKind::sequence), "Sequence");
    EXPECT_EQ(label(ScanKind::generator), "Generator");
    EXPECT_EQ(label(ScanKind::timecode), "Timecode");
    // Phasers are addressed as presets under 22, unlike pages and macros, whose address is their
    // label and number.
    EXPECT_EQ(address(ScanKind::phaser, 4), "Preset 22.4");
    EXPECT_EQ(address(ScanKind::page, 12), "Page 12");
    EXPECT_EQ(address(ScanKind::macro, 150), "Macro 150");
}

TEST(ScanNames, keyIgnoresCaseBlanksAndPunctuation)
{
    EXPECT_EQ(ExistingSongPlan::key("Don't Stop (Live)"), ExistingSongPlan::key("dont stop live"));
    EXPECT_EQ(ExistingSongPlan::key("Don't Stop (Live)"), "dontstoplive");
    // Letters outside ASCII are kept and lower-cased, ß stays a single letter, and a combining
    // accent is neither removed nor merged. A name made only of punctuation ends up with an empty
    // key.
    EXPECT_EQ(ExistingSongPlan::key("Über Straße 2"), "überstraße2");
    EXPECT_EQ(ExistingSongPlan::key("Café\u0301"), "café\u0301");
    EXPECT_EQ(ExistingSongPlan::key("?!… ()"), "");
    EXPECT_EQ(ExistingSongPlan::key(QString(QChar(0xd800)) + "a"), "a");
}

TEST(ScanNames, defaultNames)
{
    for (const QString name : {"", "   ", "SEQUENCE 4.1", "Page12", "timecode 3", "Preset 22.4", " Macro 9 "})
        EXPECT_TRUE(ExistingSongPlan::isDefaultName(name)) << name.toStdString();
    // The whole name has to match: a kind, an optional blank and a number, with blanks around it
    // and case ignored. Further words, a missing number or a line break inside make it a name
    // somebody chose.
    for (const QString name : {"Sequence A", "Sequence", "Sequence 4 live", "Cue 4", "Page 1\n2"})
        EXPECT_FALSE(ExistingSongPlan::isDefaultName(name)) << name.toStdString();
}

struct TokenCase {
    const char *name;
    QString word;
    std::optional<WordToken> token;
};

class ScanWords : public ::testing::TestWithParam<TokenCase> {};

TEST_P(ScanWords, token)
{
    EXPECT_EQ(ExistingSongPlan::token(GetParam().word), GetParam().token);
}

// A word is one letter, a number and optionally "@" with an executor. A bad number loses the whole
// token, while a bad executor loses only itself: "s12@x" still gives s and 12. In "g3@7@8" the
// third piece is ignored.
INSTANTIATE_TEST_SUITE_P(Cases, ScanWords,
                         ::testing::Values(TokenCase{"sequenceOnExecutor", "s12@201", WordToken{"s", 12, 201}},
                                           TokenCase{"phaser", "h4", WordToken{"h", 4, std::nullopt}},
                                           TokenCase{"executorNotInteger", "s12@x", WordToken{"s", 12, std::nullopt}},
                                           TokenCase{"furtherPiecesIgnored", "g3@7@8", WordToken{"g", 3, 7}},
                                           TokenCase{"otherLetterKept", "t9", WordToken{"t", 9, std::nullopt}},
                                           TokenCase{"loneLetter", "s", std::nullopt},
                                           TokenCase{"notInteger", "s1x", std::nullopt},
                                           TokenCase{"empty", "", std::nullopt},
                                           TokenCase{"onlyExecutor", "s@201", std::nullopt}),
                         [](const auto &info) { return info.param.name; });

} // namespace
