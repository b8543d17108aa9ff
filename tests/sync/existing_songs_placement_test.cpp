/*
 * Checks how the planner renumbers the songs of a scanned show, by giving it small shows as text
 * and comparing the planned moves. Each row starts with a letter for its kind: T timecode, Q
 * sequence, P page, M macro, H phaser, G generator and C a cue's command. planOf parses the rows
 * into a scan and makes the plan, which holds the moves of each song, the objects moved aside for
 * them, the problems and the commands to rewrite. The rewriting of commands and the cue text are
 * also tested on their own.
 */
#include "existing_songs_printers.h"
#include "support/named_rows.h"
#include "support/test_helpers.h"
#include "sync/existing_songs_planner.h"

#include <gtest/gtest.h>

namespace {

ExistingSongPlan planOf(const QString &lines, const SongNumbers &numbers = SongNumbers::standard())
{
    // Puts the V line in front, so the tests write just their rows.
    const std::optional<ShowScan> scan = ShowScan::parse("V\n" + lines);
    EXPECT_TRUE(scan.has_value());
    // If the rows don't parse, the failure is recorded above and the plan is made from an empty
    // scan, so the test ends at its own checks and not at an empty optional.
    return ExistingSongPlan::make(scan.value_or(ShowScan()), {}, {}, numbers, {});
}

TEST(ExistingSongsPlacement, objectOnTheSongsSlotMovesAsideToTheLowestFreeNumber)
{
    const ExistingSongPlan plan = planOf("T\t5\tSong\nQ\t7\tSong\nT\t101\tOld\nT\t1\tOther\n");
    ASSERT_EQ(plan.songs.size(), 1);
    EXPECT_EQ(plan.songs[0].timecode, (PlannedMove{ScanKind::timecode, 5, 101, "Song"}));
    // The song's timecode takes 101, where Old sits. Other holds 1, so Old goes to 2. With the
    // song's sequence going from 7 to 101 that makes the three moves.
    EXPECT_EQ(plan.movedAside, (QList<PlannedMove>{{ScanKind::timecode, 101, 2, "Old"}}));
    EXPECT_EQ(plan.moveCount(), 3);
}

TEST(ExistingSongsPlacement, ownSequencesStayInsideTheBlockOrTakeItsLowestFreeNumbers)
{
    const ExistingSongPlan plan =
        planOf("T\t5\tSong\nQ\t7\tSong\nQ\t150\tSong\nQ\t100\tSong\nQ\t350\tSong\nQ\t102\tOther\n");
    ASSERT_EQ(plan.songs.size(), 1);
    // 7 gets 101, 102 is taken by Other, so 100 gets 103 and 350 gets 104, while 150 already lies
    // in the block and stays. The list is in order of the new numbers, not of the rows.
    EXPECT_EQ(plan.songs[0].sequences,
              (QList<PlannedMove>{{ScanKind::sequence, 7, 101, "Song"},
                                  {ScanKind::sequence, 100, 103, "Song"},
                                  {ScanKind::sequence, 350, 104, "Song"},
                                  {ScanKind::sequence, 150, 150, "Song"}}));
    // The timecode and three sequences; the entry from 150 to 150 is listed but not counted as a
    // move.
    EXPECT_EQ(plan.songs[0].moveCount(), 4);
    EXPECT_TRUE(plan.movedAside.isEmpty());
}

TEST(ExistingSongsPlacement, phasersAndGeneratorsFollowTheirSequenceIntoTheBlock)
{
    const ExistingSongPlan plan =
        planOf("T\t5\tSong\nQ\t7\tSong\th3 g2 h150\nH\t3\tWave\nH\t101\tFixed\nG\t2\tNoise\n");
    ASSERT_EQ(plan.songs.size(), 1);
    // Sequence 7 uses phasers 3 and 150 and generator 2. Fixed holds phaser 101, so 3 goes to 102;
    // generators are numbered apart from phasers, so 2 can have 101. Phaser 150 has no row of its
    // own and so no name.
    EXPECT_EQ(plan.songs[0].phasers,
              (QList<PlannedMove>{{ScanKind::phaser, 3, 102, "Wave"}, {ScanKind::phaser, 150, 150, {}}}));
    EXPECT_EQ(plan.songs[0].generators, (QList<PlannedMove>{{ScanKind::generator, 2, 101, "Noise"}}));
}

TEST(ExistingSongsPlacement, fullBlockIsAProblemForEachObjectOutsideIt)
{
    // This block can give out 101 to 103. Sequence 7 takes 101, X and Y hold the other two, and 8,
    // 50 and 60 are left over. Phasers A, B and C fill the same numbers, so phaser 3, reported as
    // Preset 22.3, finds no place either.
    const SongNumbers small(101, 199, 100, 4);
    const ExistingSongPlan plan = planOf("T\t5\tSong\nQ\t7\tSong\nQ\t50\tSong\nQ\t60\tSong\nQ\t102\tX\nQ\t103\tY\n"
                                         "Q\t8\tSong\th3\nH\t101\tA\nH\t102\tB\nH\t103\tC\n",
                                         small);
    EXPECT_EQ(plan.problems,
              (QStringList{"Song's block is full: Sequence 8 has nowhere to go.",
                           "Song's block is full: Sequence 50 has nowhere to go.",
                           "Song's block is full: Sequence 60 has nowhere to go.",
                           "Song's block is full: Preset 22.3 has nowhere to go."}));
}

TEST(ExistingSongsPlacement, objectInTheWayWithoutAFreeNumberBelowIsAProblem)
{
    // Song numbers from 3: timecodes in the way may only go to 1.
    const ExistingSongPlan plan = planOf("T\t9\tSong\nQ\t7\tSong\nT\t3\tOld\nT\t1\tOne\n", SongNumbers(3, 9, 10, 3));
    // Song's timecode should go from 9 to 3, where Old sits, and One already holds 1. Old is
    // reported and not listed as moved.
    EXPECT_EQ(plan.problems,
              QStringList{"Timecode 3 Old is in the way and there's no free timecode under 2 to move it to."});
    EXPECT_TRUE(plan.movedAside.isEmpty());
}

TEST(ExistingSongsPlacement, oldSongMacrosByNameInsideTheAreaAndBySequenceOutsideIt)
{
    const ExistingSongPlan plan = planOf("T\t5\tSong\nQ\t7\tSong\nT\t6\tOther\nQ\t8\tOther\n"
                                         "M\t150\tsong\nM\t20\tSong\nM\t21\tSong\t\t7\nM\t22\tOther\t\t7\n"
                                         "M\t95\tAnything\t\t8\nM\t160\tStray\nM\t161\tSong\t\t\tp\nM\t162\tZed\tab1\n"
                                         "M\t1\tTaken\n");
    // 150 matches by name in any letter case. 21 and 95 lie outside the area and are matched by
    // the sequence in their row, 7 for Song and 8 for Other. Macro 20 has the song's name but no
    // sequence, so it isn't listed.
    EXPECT_EQ(plan.oldSongMacros,
              (QList<OldSongMacro>{{150, "song", "Song"}, {21, "Song", "Song"}, {95, "Anything", "Other"}}));
    EXPECT_EQ(plan.songs[0].oldMacros, (QList<qint64>{150, 21}));
    EXPECT_EQ(plan.songs[1].oldMacros, QList<qint64>{95});
    // Stray lies in the area and belongs to no song, so it has to make room; 1 is taken, so it
    // gets 2.
    EXPECT_EQ(plan.movedAside, (QList<PlannedMove>{{ScanKind::macro, 160, 2, "Stray"}}));
}

TEST(ExistingSongsPlacement, displacedObjectsMoveInTheOrderTheyWereFound)
{
    const ExistingSongPlan plan = planOf("T\t5\tSong\nQ\t7\tSong\nP\t8\tSong\nT\t101\tOld\nP\t101\tOld page\n"
                                         "Q\t101\tOld seq\nM\t150\tStray\n");
    // Each of the four gets 1, because every kind has its own numbers.
    EXPECT_EQ(plan.movedAside,
              (QList<PlannedMove>{{ScanKind::timecode, 101, 1, "Old"},
                                  {ScanKind::page, 101, 1, "Old page"},
                                  {ScanKind::sequence, 101, 1, "Old seq"},
                                  {ScanKind::macro, 150, 1, "Stray"}}));
}

TEST(ExistingSongsPlacement, cueCommandsNamingMovedObjectsAreRewritten)
{
    const ExistingSongPlan plan = planOf("T\t5\tSong\nQ\t4\tSong\nQ\t8\tSong\nP\t3\tSong\nQ\t9\tCues\n"
                                         "C\t4\t1000\ts4\tGo+ seq 9\nC\t4\t1500\ts4\tSequence 4 Thru 8\n"
                                         "C\t9\t2000\t\tGoto Cue 2 Sequence 8; Page 3; Timecode 5\n");
    ASSERT_EQ(plan.songs.size(), 1);
    // Sequences 4 and 8 move to 101 and 102, page 3 and timecode 5 to 101. Only a number right
    // after its object's word is replaced, so the 8 after Thru and the 2 after Cue stay. Sequence
    // 9 isn't a song and keeps its number, yet its command is fixed, while "Go+ seq 9" names
    // nothing that moves and gets no entry.
    EXPECT_EQ(plan.commandFixes,
              (QList<CommandFix>{{4, 101, "Song", "1500", "Sequence 4 Thru 8", "Sequence 101 Thru 8"},
                                 {9, 9, "Cues", "2000", "Goto Cue 2 Sequence 8; Page 3; Timecode 5",
                                  "Goto Cue 2 Sequence 102; Page 101; Timecode 101"}}));
    EXPECT_EQ(
        plan.commandWarnings(),
        (QStringList{"Sequence 4 Song, cue 1.5: \u201cSequence 4 Thru 8\u201d becomes \u201cSequence 101 Thru 8\u201d.",
                     "Sequence 9 Cues, cue 2: \u201cGoto Cue 2 Sequence 8; Page 3; Timecode 5\u201d becomes "
                     "\u201cGoto Cue 2 Sequence 102; Page 101; Timecode 101\u201d."}));
}

struct RewriteCase {
    const char *name;
    QString command;
    QString rewritten;
};

class CommandRewrite : public ::testing::TestWithParam<RewriteCase> {};

TEST_P(CommandRewrite, replacesNumbersOfObjectsThatMove)
{
    // The same old number leads to different new ones by kind: 4 becomes 104 as a sequence and 140
    // as a phaser, so a mix-up shows. Macro 5 is in the table to prove that "Go Macro 5" is left
    // alone even when that macro moves.
    const QHash<ScanObject, qint64> moves{{{ScanKind::sequence, 4}, 104}, {{ScanKind::sequence, 5}, 105},
                                          {{ScanKind::sequence, 7}, 207}, {{ScanKind::sequence, 8}, 208},
                                          {{ScanKind::page, 3}, 103},     {{ScanKind::phaser, 4}, 140},
                                          {{ScanKind::timecode, 2}, 102}, {{ScanKind::macro, 5}, 9}};
    EXPECT_EQ(CommandFix::rewrite(GetParam().command, moves), GetParam().rewritten);
}

// The word may be short, plural or in capitals but has to start at a word boundary. A number too
// large for 64 bits stays as typed and doesn't stop the search: the Seq 4 after it still becomes
// 104.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandRewrite,
    ::testing::Values(
        RewriteCase{"sequence", "Go Sequence 5 Cue 3", "Go Sequence 105 Cue 3"},
        RewriteCase{"sequenceAndPage", "Goto Cue 2 Sequence 7; Page 3", "Goto Cue 2 Sequence 207; Page 103"},
        RewriteCase{"onlyTheNamedNumber", "Sequence 4 Thru 8", "Sequence 104 Thru 8"},
        RewriteCase{"everyMatch", "Seq 4; seqs 5; SEQUENCE 7", "Seq 104; seqs 105; SEQUENCE 207"},
        RewriteCase{"notMoving", "Go+ seq 9", "Go+ seq 9"},
        RewriteCase{"wordMustStartAtABoundary", "Subsequence 5", "Subsequence 5"},
        RewriteCase{"phaserInPresetPool22", "Preset 22.4; Preset 21.4", "Preset 22.140; Preset 21.4"},
        RewriteCase{"timecode", "Go Timecode 2", "Go Timecode 102"},
        RewriteCase{"macroIsNotRewritten", "Go Macro 5", "Go Macro 5"},
        RewriteCase{"digitsBeyond64Bits", "Seq 99999999999999999999; Seq 4", "Seq 99999999999999999999; Seq 104"},
        RewriteCase{"loneSurrogateKept", QString(QChar(0xd800)) + "Seq 4", QString(QChar(0xd800)) + "Seq 104"}),
    [](const auto &info) { return info.param.name; });

TEST(CueText, thousandthsAsTheOperatorReadsThem)
{
    // Divides by 1000 and drops trailing zeros: 1250 gives 1.25 and 1 gives 0.001. Negative zero
    // loses its sign, and text that isn't a plain number, inf included, comes back unchanged.
    EXPECT_EQ(cueText("1000"), "1");
    EXPECT_EQ(cueText("1500"), "1.5");
    EXPECT_EQ(cueText("2000"), "2");
    EXPECT_EQ(cueText("1250"), "1.25");
    EXPECT_EQ(cueText("1"), "0.001");
    EXPECT_EQ(cueText("0"), "0");
    EXPECT_EQ(cueText("-0"), "0");
    EXPECT_EQ(cueText("1.5x"), "1.5x");
    EXPECT_EQ(cueText(""), "");
    EXPECT_EQ(cueText("inf"), "inf");
}

} // namespace
