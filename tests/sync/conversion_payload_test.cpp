/*
 * Pins down the exact text ExistingSongPlan::conversion makes from a scan, and the order in which
 * ordered puts the moves. Scan rows become a plan and the whole payload is compared, so the order
 * of lines counts as much as their content; one case fills in the plan by hand. The last test
 * takes the same path from a stored scan to a stored result.
 */
#include "existing_songs_printers.h"
#include "library/desk_setup.h"
#include "support/named_rows.h"
#include "support/test_helpers.h"
#include "sync/existing_songs_planner.h"

#include <gtest/gtest.h>

namespace {

ShowScan scanOf(const QString &lines)
{
    // The V line is added here, so cases write only their rows. A scan that does not parse fails
    // the test but carries on as an empty one, since ASSERT cannot be used in a function that
    // returns a value.
    const std::optional<ShowScan> scan = ShowScan::parse("V\n" + lines);
    EXPECT_TRUE(scan.has_value());
    return scan.value_or(ShowScan());
}

ExistingSongPlan planOf(const ShowScan &scan)
{
    return ExistingSongPlan::make(scan, {}, {}, SongNumbers::standard(), {});
}

TEST(ConversionPayload, songInPlaceGivesOnlyTheChecksumRenamesAndTheSong)
{
    // The page's name differs from the song's only in case, so it belongs to the same song and
    // needs just a rename. All three objects are at 101 already, hence no O line; the S line ends
    // with sequence, page and name.
    const ShowScan scan = scanOf("T\t101\tSong\nP\t101\tsong\nQ\t101\tSong\n");
    const ExistingSongPlan plan = planOf(scan);
    ASSERT_EQ(plan.songs.size(), 1);
    EXPECT_EQ(plan.moveCount(), 0);
    EXPECT_EQ(plan.conversion(scan, "0badf00d", {{"song", {96, "id1"}}}),
              "X\t0badf00d\nN\tPage\t101\tSong\nS\tid1\t1\t96\t101\t101\tSong\n");
}

TEST(ConversionPayload, withNothingToDoItIsTheChecksumAndTheSongs)
{
    // Song 1 is already at timecode 101 and sequence 101, song 3 at timecode 103 and sequence 301.
    // "Two" gets no S line because the map has no entry for it, and the empty field is the page no
    // song has.
    const ShowScan scan =
        scanOf("T\t101\tSong\nQ\t101\tSong\nT\t102\tTwo\nQ\t201\tTwo\nT\t103\tThree\nQ\t301\tThree\n");
    const ExistingSongPlan plan = planOf(scan);
    EXPECT_EQ(plan.conversion(scan, "00000001", {{"song", {120, "a"}}, {"three", {90, "c"}}}),
              "X\t00000001\nS\ta\t1\t120\t101\t\tSong\nS\tc\t3\t90\t301\t\tThree\n");
}

TEST(ConversionPayload, linesFollowEachOtherInTheirOrder)
{
    const ShowScan scan = scanOf("T\t5\tSong\nQ\t7\tSong\nQ\t8\tSong\tg1\nQ\t9\tSong\nP\t3\tSong\nQ\t101\tOld\n"
                                 "M\t150\tSong\nM\t151\tStray\nC\t7\t1500\ts7\tGo Sequence 9\n");
    const ExistingSongPlan plan = planOf(scan);
    // Old leaves sequence 101 for 1 before main sequence 7 takes 101; 8 and 9 become 102 and 103.
    // The C line follows the moves, so it names sequence 101, not 7, and its command's Sequence 9
    // turns into Sequence 103.
    EXPECT_EQ(plan.conversion(scan, "cafebabe", {{"song", {128, "s1"}}}),
              "X\tcafebabe\n"
              "D\t150\n"
              "O\tMacro\t151\t1\n"
              "O\tTimecode\t5\t101\n"
              "O\tPage\t3\t101\n"
              "O\tSequence\t8\t102\n"
              "O\tSequence\t9\t103\n"
              "O\tSequence\t101\t1\n"
              "O\tSequence\t7\t101\n"
              "O\tGenerator\t1\t101\n"
              "C\t101\t1500\tGo Sequence 9\tGo Sequence 103\n"
              "S\ts1\t1\t128\t101\t101\tSong\n");
}

// The tab gives one blank, and CR and LF one each, so the name gets two blanks before the C. The
// sequence still called "A" is renamed to that cleaned name.
TEST(ConversionPayload, breaksInNamesAndNewCommandsBecomeBlanksButTheOldCommandIsSentAsScanned)
{
    ExistingSongPlan plan;
    FoundSong song;
    song.key = "ab";
    song.name = "A\tB\r\nC";
    song.number = 2;
    song.sequences = {{ScanKind::sequence, 201, 201, "A"}};
    plan.songs = {song};
    plan.commandFixes = {{201, 201, "A", "1000", "Seq 5\tFade 1", "Seq 6\tFade 1\r"}};
    EXPECT_EQ(plan.conversion(ShowScan(), "12345678", {{"ab", {120, "x1"}}}),
              "X\t12345678\nN\tSequence\t201\tA B  C\nC\t201\t1000\tSeq 5\tFade 1\tSeq 6 Fade 1 \n"
              "S\tx1\t2\t120\t201\t\tA B  C\n");
}

TEST(ConversionPayload, songIDThatTheDeskCouldMisreadIsRefused)
{
    const ShowScan scan = scanOf("T\t101\tSong\nQ\t101\tSong\n");
    const ExistingSongPlan plan = planOf(scan);
    // One unusable ID leaves no payload at all, rather than a payload without that song.
    for (const QString id : {"", "a\"b", "a b", "a,b", "a\nb"})
        EXPECT_EQ(plan.conversion(scan, "00000000", {{"song", {120, id}}}), std::nullopt) << id.toStdString();
}

struct OrderCase {
    const char *name;
    QString scan;
    QList<PlannedMove> moves;
    // Numbers that deletions free before the moves: with macro 7 deleted, macro 5 can go straight
    // to 7.
    QSet<qint64> deleted;
    QList<PlannedMove> ordered;
};

class ConversionOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(ConversionOrder, neverMovesOntoANumberInUse)
{
    EXPECT_EQ(ExistingSongPlan::ordered(GetParam().moves, scanOf(GetParam().scan), GetParam().deleted),
              GetParam().ordered);
}

constexpr ScanKind seq = ScanKind::sequence;

// In the swap, 201 and 301 block each other, so A waits at 9999, B goes to 201, and A then goes
// from 9999 to 301. Parking takes the highest number neither in use nor a target: with 9999 in use
// and 9998 a target, that is 9997. When the blocking object stays, the move ends at the parking
// place.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConversionOrder,
    ::testing::Values(OrderCase{"swapGoesThroughAFreeHighNumber",
                                "Q\t201\tA\nQ\t301\tB\n",
                                {{seq, 201, 301, "A"}, {seq, 301, 201, "B"}},
                                {},
                                {{seq, 201, 9999, "A"}, {seq, 301, 201, "B"}, {seq, 9999, 301, "A"}}},
                      OrderCase{
                          "parkingSkipsNumbersInUseAndTargets",
                          "Q\t201\tA\nQ\t301\tB\nQ\t9999\tTop\n",
                          {{seq, 201, 301, "A"}, {seq, 301, 201, "B"}, {seq, 5, 9998, "C"}},
                          {},
                          {{seq, 5, 9998, "C"}, {seq, 201, 9997, "A"}, {seq, 301, 201, "B"}, {seq, 9997, 301, "A"}}},
                      OrderCase{"waitsForTheObjectThatMovesAway",
                                "Q\t1\tA\nQ\t2\tB\n",
                                {{seq, 1, 2, "A"}, {seq, 2, 3, "B"}},
                                {},
                                {{seq, 2, 3, "B"}, {seq, 1, 2, "A"}}},
                      OrderCase{"deletedMacroFreesItsNumber",
                                "M\t5\tA\nM\t7\tOld\n",
                                {{ScanKind::macro, 5, 7, "A"}},
                                {7},
                                {{ScanKind::macro, 5, 7, "A"}}},
                      OrderCase{"kindsInFixedOrderAndStaysLeftOut",
                                "Q\t1\tA\nM\t2\tB\nH\t3\tC\nT\t4\tD\n",
                                {{ScanKind::phaser, 3, 30, "C"},
                                 {seq, 1, 10, "A"},
                                 {seq, 6, 6, "E"},
                                 {ScanKind::timecode, 4, 40, "D"},
                                 {ScanKind::macro, 2, 20, "B"}},
                                {},
                                {{ScanKind::macro, 2, 20, "B"},
                                 {ScanKind::timecode, 4, 40, "D"},
                                 {seq, 1, 10, "A"},
                                 {ScanKind::phaser, 3, 30, "C"}}},
                      OrderCase{"anObjectOnlyNamedInWordsHoldsItsNumberUntilItMoves",
                                "Q\t94\tA\n",
                                {{seq, 94, 101, "A"}, {seq, 101, 102, ""}},
                                {},
                                {{seq, 101, 102, ""}, {seq, 94, 101, "A"}}},
                      OrderCase{"blockedByAnObjectThatStaysIsParkedOnceAndDropped",
                                "Q\t1\tA\nQ\t2\tStays\n",
                                {{seq, 1, 2, "A"}},
                                {},
                                {{seq, 1, 9999, "A"}}}),
    [](const auto &info) { return info.param.name; });

TEST(ConversionPayload, aSequenceTheScanNamesOnlyInATimecodesWordsMovesBeforeTheMainSequenceTakesItsNumber)
{
    // Sequence 101 has no line of its own; the song's main sequence 94 goes to 101 only once 101 has moved on.
    const ShowScan scan = scanOf("T\t5\tA\ts101\nQ\t94\tA\n");
    // Numbers are held per kind: the timecode can take 101 while sequence 101 is still in place.
    const ExistingSongPlan plan = planOf(scan);
    EXPECT_EQ(plan.conversion(scan, "00000002", {{"a", {120, "a1"}}}),
              "X\t00000002\n"
              "O\tTimecode\t5\t101\n"
              "O\tSequence\t101\t102\n"
              "O\tSequence\t94\t101\n"
              "S\ta1\t1\t120\t101\t\tA\n");
}

TEST(ConversionPayload, goldenConversionOfAShowfileMadeByHand)
{
    const QString text = QString::fromUtf8(testData("scan/showfile.scan"));
    const std::optional<ShowScan> scan = ShowScan::parse(text);
    ASSERT_TRUE(scan.has_value());
    const ExistingSongPlan plan =
        ExistingSongPlan::make(*scan, {}, {{QStringLiteral("Ballad"), std::nullopt}}, SongNumbers::standard(), {});
    EXPECT_TRUE(plan.problems.isEmpty()) << plan.problems.join(u'\n').toStdString();
    QHash<QString, ConversionSong> songMap;
    qint64 id = 0;
    // IDs follow the order of plan.songs and the other value comes from the song's number, so song
    // 3 gets 103; a changed song order therefore changes the payload.
    for (const FoundSong &song : plan.songs)
        songMap.insert(song.key, {100 + song.number, QStringLiteral("id%1").arg(++id)});
    const std::optional<QString> payload = plan.conversion(*scan, DeskSetup::checksumOf(text), songMap);
    ASSERT_TRUE(payload.has_value());
    EXPECT_EQ(payload->toUtf8(), testData("scan/conversion.txt"));
}

} // namespace
