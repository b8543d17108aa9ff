/*
 * Feeds short hand-written desk scans to ExistingSongPlan::make and checks the plan that comes
 * back. planOf parses the text and builds the library, then each test reads the found songs, their
 * moves and what was set aside. Scan lines are tab-separated: T is a timecode, Q a sequence, P a
 * page and M a macro, followed by number and name, and a word such as s7 stands for a use of
 * sequence 7.
 */
#include "existing_songs_printers.h"
#include "support/test_helpers.h"
#include "sync/existing_songs_planner.h"

#include <gtest/gtest.h>

namespace {

// What the planner is told besides the scan. The defaults mean an empty library and no choices, so
// a test sets just the fields it is about.
struct Choices {
    QStringList library; // names of library songs with no number
    QList<LibrarySong> numbered;
    // Both sets hold normalised keys and not display names: "encoreacoustic" selects Encore
    // (Acoustic).
    QSet<QString> leftOut;
    QSet<QString> ownSongs;
    // With these numbers song n has its sequences from 100n + 1 and its timecode at 100 + n, so
    // song 3 gets sequence 301 and timecode 103.
    SongNumbers numbers = SongNumbers::standard();
};

ExistingSongPlan planOf(const QString &lines, const Choices &choices = {})
{
    const std::optional<ShowScan> scan = ShowScan::parse("V\n" + lines);
    EXPECT_TRUE(scan.has_value());
    QList<LibrarySong> library;
    for (const QString &name : choices.library)
        library.append({name, std::nullopt});
    library.append(choices.numbered);
    // If parsing failed, the EXPECT above has already marked the test as failed, and an empty scan
    // lets it run on without reading an empty optional.
    return ExistingSongPlan::make(scan.value_or(ShowScan()), choices.leftOut, library, choices.numbers,
                                  choices.ownSongs);
}

QStringList namesOf(const ExistingSongPlan &plan)
{
    QStringList names;
    for (const FoundSong &song : plan.songs)
        names.append(song.name);
    return names;
}

TEST(ExistingSongPlanner, timecodeAndSequenceOfOneNameAreASong)
{
    const ExistingSongPlan plan = planOf("T\t5\tIntro\nQ\t7\tINTRO\n");
    // ASSERT ends the test when the count is off, since songs[0] of an empty list would be out of
    // bounds.
    ASSERT_EQ(plan.songs.size(), 1);
    const FoundSong &song = plan.songs[0];
    EXPECT_EQ(song.key, "intro");
    EXPECT_EQ(song.name, "Intro");
    EXPECT_EQ(song.number, 1);
    EXPECT_FALSE(song.inLibrary);
    // The extra parentheses hold the braced list together; without them the preprocessor would
    // split the macro's arguments at its commas.
    EXPECT_EQ(song.timecode, (PlannedMove{ScanKind::timecode, 5, 101, "Intro"}));
    EXPECT_EQ(song.page, std::nullopt);
    EXPECT_EQ(song.sequences, (QList<PlannedMove>{{ScanKind::sequence, 7, 101, "INTRO"}}));
    EXPECT_EQ(song.moveCount(), 2);
    EXPECT_EQ(plan.moveCount(), 2);
    EXPECT_TRUE(plan.problems.isEmpty());
}

TEST(ExistingSongPlanner, oneKindAloneIsASongOnlyWhenTheLibraryHasItsName)
{
    EXPECT_TRUE(planOf("Q\t7\tIntro\n").songs.isEmpty());
    EXPECT_TRUE(planOf("Q\t7\tIntro\n", {.library = {"Outro"}}).songs.isEmpty());
    const ExistingSongPlan plan = planOf("Q\t7\tIntro\n", {.library = {"intro!"}});
    ASSERT_EQ(plan.songs.size(), 1);
    EXPECT_TRUE(plan.songs[0].inLibrary);
}

TEST(ExistingSongPlanner, defaultNamesAreNeverGrouped)
{
    // Each name here occurs in two kinds, which would normally make a song. They are passed over
    // because they are default names, even on another kind (timecode 5 is called "Sequence 3"), or
    // have no letters or digits to compare. Timecodes 5, 6 and 7 still show up as other timecodes.
    const ExistingSongPlan plan = planOf("T\t5\tSequence 3\nQ\t3\tSequence 3\nP\t12\tPage 12\nQ\t12\tpage 12\n"
                                         "T\t6\t  \nQ\t6\t  \nT\t7\t?!\nQ\t7\t?!\n");
    EXPECT_TRUE(plan.songs.isEmpty());
    EXPECT_TRUE(plan.notSongs.isEmpty());
    EXPECT_TRUE(plan.variants.isEmpty());
    EXPECT_EQ(plan.otherTimecodes.size(), 3);
}

TEST(ExistingSongPlanner, namesDifferingByCaseAndPunctuationShareAGroup)
{
    const ExistingSongPlan plan = planOf("T\t5\tDon't Stop\nQ\t9\tdont   stop\nP\t4\tDONT-STOP\n");
    ASSERT_EQ(plan.songs.size(), 1);
    EXPECT_EQ(plan.songs[0].name, "Don't Stop");
    EXPECT_EQ(plan.songs[0].page, (PlannedMove{ScanKind::page, 4, 101, "DONT-STOP"}));
}

TEST(ExistingSongPlanner, candidateIsNamedAfterItsLowestTimecodeElseItsLowestSequence)
{
    // Timecode 2 beats timecode 9. In the second scan there is no timecode, so sequence 7 gives
    // the name; page 1 doesn't, though its number is lower.
    EXPECT_EQ(namesOf(planOf("T\t9\tsong a\nT\t2\tSong A\nQ\t7\tSONG A\n")), QStringList{"Song A"});
    EXPECT_EQ(namesOf(planOf("P\t1\tsong a\nQ\t9\tSong-A\nQ\t7\tSONG A\n")), QStringList{"SONG A"});
}

// Four timecode and sequence pairs. Encores begins with the same letters as Encore but has no
// break after them, so it counts as a separate song and not as a variant.
const QString encores = "T\t1\tEncore\nQ\t7\tEncore\nT\t2\tEncore (Acoustic)\nQ\t8\tEncore (Acoustic)\n"
                        "T\t3\tEncore - Live\nQ\t9\tEncore - Live\nT\t4\tEncores\nQ\t10\tEncores\n";

TEST(ExistingSongPlanner, variantsHangUnderTheLongestNameTheyStartWith)
{
    const ExistingSongPlan plan = planOf(encores);
    EXPECT_EQ(plan.variants,
              (QList<SongVariant>{{"encoreacoustic", "Encore (Acoustic)", "encore", "Encore"},
                                  {"encorelive", "Encore - Live", "encore", "Encore"}}));
    ASSERT_EQ(namesOf(plan), (QStringList{"Encore", "Encores"}));
    const FoundSong &encore = plan.songs[0];
    EXPECT_EQ(encore.variants, (QStringList{"Encore (Acoustic)", "Encore - Live"}));
    EXPECT_EQ(encore.timecode, (PlannedMove{ScanKind::timecode, 1, 101, "Encore"}));
    // The variants' sequences follow the song's own in its number block: 7 goes to 101, 8 to 102
    // and 9 to 103. The variants' timecodes don't move and are merely listed.
    EXPECT_EQ(encore.sequences,
              (QList<PlannedMove>{{ScanKind::sequence, 7, 101, "Encore"},
                                  {ScanKind::sequence, 8, 102, "Encore (Acoustic)"},
                                  {ScanKind::sequence, 9, 103, "Encore - Live"}}));
    EXPECT_EQ(encore.otherTimecodes, (QList<ScanItem>{{2, "Encore (Acoustic)", {}}, {3, "Encore - Live", {}}}));
    EXPECT_EQ(plan.songs[1].number, 2);
    EXPECT_TRUE(plan.songs[1].variants.isEmpty());
}

TEST(ExistingSongPlanner, variantMadeASongOfItsOwn)
{
    // The choice changes the grouping and not the list of variants: both stay in it, while the
    // chosen one becomes song 2.
    const ExistingSongPlan plan = planOf(encores, {.ownSongs = {"encoreacoustic"}});
    EXPECT_EQ(plan.variants.size(), 2);
    ASSERT_EQ(namesOf(plan), (QStringList{"Encore", "Encore (Acoustic)", "Encores"}));
    EXPECT_EQ(plan.songs[0].variants, QStringList{"Encore - Live"});
    EXPECT_EQ(plan.songs[1].timecode, (PlannedMove{ScanKind::timecode, 2, 102, "Encore (Acoustic)"}));
}

TEST(ExistingSongPlanner, chainOfVariantsMergesIntoItsRoot)
{
    // Go Live_Take 2 starts with both Go and Go Live, and the longer one becomes its parent.
    // Grouping then follows the chain up to Go, which holds both variants.
    const ExistingSongPlan plan = planOf("T\t1\tGo\nQ\t7\tGo\nT\t2\tGo Live\nQ\t8\tGo Live\n"
                                         "T\t3\tGo Live_Take 2\nQ\t9\tGo Live_Take 2\n");
    EXPECT_EQ(plan.variants,
              (QList<SongVariant>{{"golive", "Go Live", "go", "Go"},
                                  {"golivetake2", "Go Live_Take 2", "golive", "Go Live"}}));
    ASSERT_EQ(namesOf(plan), QStringList{"Go"});
    EXPECT_EQ(plan.songs[0].variants, (QStringList{"Go Live", "Go Live_Take 2"}));
}

TEST(ExistingSongPlanner, leftOutSongsAreListedAndStillUseTheirSequences)
{
    // The added page Encores uses sequence 7, which is Encore's. Leaving Encore out doesn't free
    // the sequence: it is reported as shared instead of moving with Encores.
    const ExistingSongPlan plan = planOf(encores + "P\t20\tEncores\ts7\n", {.leftOut = {"encore"}});
    EXPECT_EQ(namesOf(plan), QStringList{"Encores"});
    EXPECT_EQ(plan.leftOut, QStringList{"Encore"});
    EXPECT_EQ(plan.shared, (QList<SharedObject>{{ScanKind::sequence, 7, "Encore", {"Encores", "left out: Encore"}}}));
}

TEST(ExistingSongPlanner, madeSongsTakeTheirNumbersAndNamesAreNoCandidates)
{
    // The macro line carries a song ID and main sequence 205, so Hello is already song 2, and
    // neither its name nor its number is available. Third sits on sequence 101 and thus keeps
    // number 1, and World gets the next free one, 3.
    const ExistingSongPlan plan = planOf("M\t150\tHello\tab12\t205\nT\t5\tHello\nQ\t205\tHello\n"
                                         "T\t6\tWorld\nQ\t7\tWorld\nT\t7\tThird\nQ\t101\tThird\n");
    ASSERT_EQ(namesOf(plan), (QStringList{"Third", "World"}));
    EXPECT_EQ(plan.songs[0].number, 1);
    EXPECT_EQ(plan.songs[0].sequences[0], (PlannedMove{ScanKind::sequence, 101, 101, "Third"}));
    EXPECT_EQ(plan.songs[1].number, 3);
    EXPECT_EQ(plan.songs[1].sequences[0], (PlannedMove{ScanKind::sequence, 7, 301, "World"}));
    EXPECT_TRUE(plan.oldSongMacros.isEmpty());
    EXPECT_TRUE(plan.movedAside.isEmpty());
}

TEST(ExistingSongPlanner, sequencesOfASongOnTheDeskAreNotAnotherSongsOwn)
{
    // Sequence 206 isn't the main sequence of the made song but lies in the number block of song
    // 2, which is enough to count that song as a user.
    const ExistingSongPlan plan = planOf("M\t150\tHello\tab12\t205\nQ\t205\tHello\nT\t5\tSong\nQ\t7\tSong\n"
                                         "P\t9\tSong\ts7 s206\nQ\t206\tCue list\n");
    ASSERT_EQ(plan.songs.size(), 1);
    EXPECT_EQ(plan.songs[0].sequences, (QList<PlannedMove>{{ScanKind::sequence, 7, 101, "Song"}}));
    EXPECT_EQ(plan.shared,
              (QList<SharedObject>{{ScanKind::sequence, 206, "Cue list", {"Song", "song 2 on the desk"}}}));
}

TEST(ExistingSongPlanner, sequenceAlsoUsedByAnUnclaimedPageIsShared)
{
    const ExistingSongPlan plan = planOf("T\t5\tSong\nQ\t7\tSong\nQ\t8\tSong\nP\t9\tStage\ts7\n");
    ASSERT_EQ(plan.songs.size(), 1);
    EXPECT_EQ(plan.songs[0].sequences, (QList<PlannedMove>{{ScanKind::sequence, 8, 101, "Song"}}));
    EXPECT_EQ(plan.shared, (QList<SharedObject>{{ScanKind::sequence, 7, "Song", {"Song", "page 9 Stage"}}}));
}

TEST(ExistingSongPlanner, songWhoseSequencesAreAllSharedIsNoSong)
{
    const ExistingSongPlan plan = planOf("T\t5\tSong\nQ\t7\tSong\nP\t9\tStage\ts7\nT\t6\tOther\nQ\t8\tOther\n");
    EXPECT_EQ(namesOf(plan), QStringList{"Other"});
    EXPECT_EQ(plan.notSongs, QStringList{"Song"});
}

TEST(ExistingSongPlanner, timecodeWhoseSequencesOnlyOneSongUsesIsAdopted)
{
    // Names play no part in adopting: Click track joins Song because it uses sequence 8. Song has
    // no timecode of its own name, so 20, the lower of the two adopted ones, is the one that
    // moves.
    const ExistingSongPlan plan = planOf("P\t3\tSong\nQ\t8\tSong\nT\t20\tClick track\ts8\nT\t21\tFree\ts99\n"
                                         "T\t22\tBoth\ts8 s99\n");
    ASSERT_EQ(plan.songs.size(), 1);
    EXPECT_EQ(plan.songs[0].timecode, (PlannedMove{ScanKind::timecode, 20, 101, "Click track"}));
    // Timecode 22 is adopted as well: sequence 99 has no user, so the song is the only one.
    EXPECT_EQ(plan.songs[0].otherTimecodes, (QList<ScanItem>{{22, "Both", {"s8", "s99"}}}));
    EXPECT_EQ(plan.otherTimecodes, (QList<ScanItem>{{21, "Free", {"s99"}}}));
}

TEST(ExistingSongPlanner, mainSequenceComesFromThePageExecutorThenTheTimecode)
{
    // Only words name the song's sequences here, so the planner looks at the page's executor 201 first.
    const ExistingSongPlan byPage = planOf("T\t5\tSong\ts30 s40\nP\t6\tSong\ts50 s40@201 s30@201\n");
    ASSERT_EQ(byPage.songs.size(), 1);
    EXPECT_EQ(byPage.songs[0].sequences[0].from, 40);
    const ExistingSongPlan byTimecode = planOf("T\t5\tSong\ts40 s30\nP\t6\tSong\ts50\n");
    ASSERT_EQ(byTimecode.songs.size(), 1);
    EXPECT_EQ(byTimecode.songs[0].sequences[0].from, 40);
}

TEST(ExistingSongPlanner, songKeepsItsNumberWhenItsMainSequenceIsThatSongsMain)
{
    // Song 3's main sequence is 301, so A keeps number 3. Sequence 302 is in the same block but
    // isn't the main one, so B gets the first free number, 1.
    const ExistingSongPlan plan = planOf("T\t5\tA\nQ\t301\tA\nT\t6\tB\nQ\t302\tB\n");
    ASSERT_EQ(namesOf(plan), (QStringList{"B", "A"}));
    EXPECT_EQ(plan.songs[0].number, 1);
    EXPECT_EQ(plan.songs[0].sequences[0], (PlannedMove{ScanKind::sequence, 302, 101, "B"}));
    EXPECT_EQ(plan.songs[1].number, 3);
    EXPECT_EQ(plan.songs[1].sequences[0], (PlannedMove{ScanKind::sequence, 301, 301, "A"}));
    EXPECT_EQ(plan.songs[1].timecode, (PlannedMove{ScanKind::timecode, 5, 103, "A"}));
}

TEST(ExistingSongPlanner, songsAreNumberedByTimecodeThenPageThenSequenceThenName)
{
    const ExistingSongPlan plan = planOf("P\t1\tPaged\nQ\t50\tPaged\nT\t900\tTimed\nQ\t51\tTimed\n"
                                         "Q\t2\tZulu\nQ\t3\tAlpha\n",
                                         {.library = {"Zulu", "Alpha"}});
    EXPECT_EQ(namesOf(plan), (QStringList{"Timed", "Paged", "Zulu", "Alpha"}));
    // Both pages have number 5, so the names decide; the sequences aren't compared then, as Alpha
    // with 61 comes before Zulu with 60.
    EXPECT_EQ(namesOf(planOf("P\t5\tZulu\nQ\t60\tZulu\nP\t5\tAlpha\nQ\t61\tAlpha\n")), (QStringList{"Alpha", "Zulu"}));
}

// Library songs not on the desk keep their numbers through converting, except the first of each found song's name,
// which becomes that found song: no found song is given a number another library song keeps.
TEST(ExistingSongPlanner, numbersThatLibrarySongsKeepAreNotGiven)
{
    const ExistingSongPlan plan = planOf(
        "T\t5\tOld Favourite\nQ\t50\tOld Favourite\n"
        "T\t6\tFirst Dance\nQ\t51\tFirst Dance\nT\t7\tIntro\nQ\t301\tIntro\n",
        {.numbered = {
             {"Closer", 1}, {"Encore", 2}, {"Intro", 5}, {"Outro", 3}, {"INTRO", 6}, {"No number", std::nullopt}}});
    ASSERT_EQ(namesOf(plan), (QStringList{"Old Favourite", "First Dance", "Intro"}));
    // The library keeps 1, 2, 3 and 6, which leaves 4, 5 and 7 to be given in the order of the
    // timecodes.
    EXPECT_EQ(plan.songs[0].number, 4);
    EXPECT_EQ(plan.songs[1].number, 5) << "the number of the library's Intro, which becomes the found one";
    EXPECT_EQ(plan.songs[2].number, 7) << "its own 3 is Outro's, 6 is kept by the second Intro";
    EXPECT_TRUE(plan.songs[2].inLibrary);
    EXPECT_TRUE(plan.problems.isEmpty());
}

TEST(ExistingSongPlanner, withoutAFreeSongNumberASongIsLeftOutWithAProblem)
{
    const ExistingSongPlan plan =
        planOf("T\t1\tA\nQ\t50\tA\nT\t2\tB\nQ\t51\tB\nT\t3\tC\nQ\t52\tC\n", {.numbers = SongNumbers(10, 11, 100, 3)});
    EXPECT_EQ(namesOf(plan), (QStringList{"A", "B"}));
    EXPECT_EQ(plan.problems, QStringList{"There's no free song number for C."});
}

TEST(ExistingSongPlanner, sameInputsGiveTheSamePlan)
{
    const QString lines = encores
        + "P\t20\tStage\ts7 s9\nH\t3\tWave\nQ\t11\tEncores\th3 g2 h4\nQ\t12\tOther\th4\n"
          "M\t150\tEncore\nM\t151\tStray\nC\t7\t1000\t\tGo Sequence 8; Preset 22.3\n";
    const ExistingSongPlan first = planOf(lines, {.library = {"Encore"}});
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(planOf(lines, {.library = {"Encore"}}), first);
    // h3 is used by one sequence and isn't reported; h4 is used by two and is, with an empty name,
    // because the scan has no H line for it.
    EXPECT_EQ(first.shared,
              (QList<SharedObject>{{ScanKind::phaser, 4, {}, {"Encores", "sequence 12 Other"}},
                                   {ScanKind::sequence, 7, "Encore", {"Encore", "page 20 Stage"}},
                                   {ScanKind::sequence, 9, "Encore - Live", {"Encore", "page 20 Stage"}}}));
}

TEST(PlannedMove, textAndWhetherItMoves)
{
    const PlannedMove move{ScanKind::sequence, 5, 101, "Intro"};
    EXPECT_EQ(move.text(), "Sequence 5\u2192101 Intro");
    EXPECT_TRUE(move.moves());
    EXPECT_FALSE((PlannedMove{ScanKind::page, 3, 3, {}}).moves());
}

} // namespace
