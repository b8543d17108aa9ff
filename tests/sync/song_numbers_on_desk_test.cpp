/*
 * Checks when song numbers may be chosen for the desk's showfile, and what is sent once they are.
 * The tests put the fixture's link, show mode and desk list into a state, then read
 * songNumbersProblem for the reason or call setSongNumbers and read back the plugin calls. Several
 * obstacles are often set at once and then taken away one by one, so the order of the checks is
 * held as well as the texts. The range cases sit right at the edges of what is accepted.
 */
#include "support/named_rows.h"
#include "sync/song_edits_fixture.h"

namespace {

DeskSong songOnDesk(int n)
{
    DeskSong song;
    song.uid = QStringLiteral("U%1").arg(n);
    song.name = QStringLiteral("Song %1").arg(n);
    song.bpm = 120;
    song.songNumber = n;
    return song;
}

// Numbers run from 1 to count, so a count of 2 gives U1 and U2 with song numbers 1 and 2.
QList<DeskSong> songsOnDesk(int count)
{
    QList<DeskSong> songs;
    for (int n = 1; n <= count; ++n)
        songs << songOnDesk(n);
    return songs;
}

} // namespace

// --- Why the numbers cannot be chosen ---------------------------------------------------------------------------

TEST_F(SongEditsTest, songNumbersNeedAnAnsweringDesk)
{
    EXPECT_EQ(edits->songNumbersProblem(), QStringLiteral("No desk is answering."));
}

TEST_F(SongEditsTest, anOldPluginIsNamedBeforeEveryOtherCheckButTheMissingVersion)
{
    // The empty showfile ID, the paused link and show mode are all obstacles too, so getting the
    // update text proves that the version is looked at before them.
    hello(QString(), QStringLiteral("0.4.145"));
    link->pause();
    sync->setInShowMode(true);
    EXPECT_EQ(edits->songNumbersProblem(), QStringLiteral("Update the desk plugin to choose the song numbers."));

    // The link has not been resumed nor show mode closed here, so this also puts the missing
    // showfile ID ahead of both.
    hello(QString(), QStringLiteral("0.4.146"));
    EXPECT_EQ(edits->songNumbersProblem(),
              QStringLiteral("Press Sync from desk so the desk plugin can identify this showfile."));
}

TEST_F(SongEditsTest, aPausedLinkComesBeforeShowModeAndShowModeBeforeTheStoresProblem)
{
    // The library knows only sf1 while the desk reports SF9. That gives the store a problem of its
    // own, which has to wait behind the pause and show mode.
    library().deskIDs = {sf1};
    hello(QStringLiteral("SF9"));
    link->pause();
    sync->setInShowMode(true);
    EXPECT_EQ(edits->songNumbersProblem(), QStringLiteral("The desk link is paused."));
    link->resume();
    EXPECT_EQ(edits->songNumbersProblem(), QStringLiteral("Show Mode is open."));
    sync->setInShowMode(false);
    EXPECT_EQ(edits->songNumbersProblem(), store->deskProblem(QStringLiteral("SF9")));
    // Without this the comparison above would also pass if both sides had no problem at all.
    ASSERT_NE(edits->songNumbersProblem(), std::nullopt);
}

TEST_F(SongEditsTest, aShowfileWithSongsKeepsItsNumbers)
{
    deskRunsOurShowfile();
    deskList({});
    EXPECT_EQ(edits->songNumbersProblem(), std::nullopt);

    // One song and five songs are both tried because the sentence has a singular and a plural
    // form.
    deskList(songsOnDesk(1));
    EXPECT_EQ(edits->songNumbersProblem(),
              QStringLiteral("The showfile already has 1 song, so its numbers can't be changed."));
    deskList(songsOnDesk(5));
    EXPECT_EQ(edits->songNumbersProblem(),
              QStringLiteral("The showfile already has 5 songs, so its numbers can't be changed."));
}

// --- Sending them -----------------------------------------------------------------------------------------------

struct NumbersCase {
    const char *name;
    SongNumbers numbers;
    bool sent;
};

class SongNumbersRangeTest : public SongEditsTest, public ::testing::WithParamInterface<NumbersCase> {};

TEST_P(SongNumbersRangeTest, onlyNumbersTheDeskCanUseAreSent)
{
    deskRunsOurShowfile();
    const SongNumbers numbers = GetParam().numbers;
    EXPECT_EQ(edits->setSongNumbers(numbers), GetParam().sent);
    // A refused case expects an empty list, so a call that went out in spite of a false answer
    // would fail too.
    const QStringList expected = GetParam().sent ? QStringList{QStringLiteral("numbers,%1,%2,%3,%4")
                                                                   .arg(numbers.first())
                                                                   .arg(numbers.last())
                                                                   .arg(numbers.blockStart())
                                                                   .arg(numbers.blockSize())}
                                                 : QStringList{};
    EXPECT_EQ(sent(), expected);
}

// A block ends at its start plus its size minus one: 9998 with size 2 ends at 9999 and is sent,
// 9999 with size 2 would end at 10000 and is not. The block of one ends at 9999 as well, so only
// its size can refuse it.
INSTANTIATE_TEST_SUITE_P(Ranges, SongNumbersRangeTest,
                         ::testing::Values(NumbersCase{"blockOfOne", SongNumbers(2, 2, 9999, 1), false},
                                           NumbersCase{"lastBlockNumber9999", SongNumbers(2, 2, 9998, 2), true},
                                           NumbersCase{"blockPast9999", SongNumbers(2, 2, 9999, 2), false},
                                           NumbersCase{"lastAbove1000", SongNumbers(101, 1001, 100, 100), false},
                                           NumbersCase{"last1000", SongNumbers(101, 1000, 100, 100), true},
                                           NumbersCase{"firstBelow2", SongNumbers(1, 199, 100, 100), false},
                                           NumbersCase{"lastBeforeFirst", SongNumbers(150, 149, 100, 100), false},
                                           NumbersCase{"blockStartBelow1", SongNumbers(101, 199, 0, 100), false},
                                           NumbersCase{"standard", SongNumbers::standard(), true}),
                         [](const ::testing::TestParamInfo<NumbersCase> &info) {
                             return std::string(info.param.name);
                         });

TEST_F(SongEditsTest, songNumbersGoToTheActiveLibrarysShowfilesAndLeaveTheLibrarysOwnAlone)
{
    // Only sf1 says hello, yet the call has to carry both IDs of the library.
    library().deskIDs = {sf1, QStringLiteral("SF2")};
    hello(sf1);
    const QString before = library().songNumbersText();
    ASSERT_TRUE(edits->setSongNumbers(SongNumbers(201, 299, 1000, 50)));
    const QList<PluginCall> calls = sentCalls();
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].showfileIDs, (QStringList{sf1, QStringLiteral("SF2")}));
    EXPECT_EQ(calls[0].verb, QStringLiteral("numbers"));
    EXPECT_EQ(library().songNumbersText(), before);
}

TEST_F(SongEditsTest, aProblemRefusesTheNumbersSilently)
{
    deskRunsOurShowfile();
    agreedOn(QStringLiteral("r1"));
    deskList(songsOnDesk(1));
    EXPECT_FALSE(edits->setSongNumbers(SongNumbers::standard()));
    // The list is emptied next, which takes away the first refusal's reason and leaves show mode
    // to cause the second.
    sync->setInShowMode(true);
    deskList({});
    EXPECT_FALSE(edits->setSongNumbers(SongNumbers::standard()));
    EXPECT_EQ(sent(), QStringList{});
}

TEST_F(NoAddressSongEditsTest, withoutAUsableAddressNoNumbersAreSent)
{
    // The desk reports the library's own showfile, so a mismatch between the two cannot be what
    // refuses the numbers.
    library().deskIDs = {sf1};
    hello(sf1);
    EXPECT_FALSE(edits->setSongNumbers(SongNumbers::standard()));
}
