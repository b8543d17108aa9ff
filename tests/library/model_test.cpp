/*
 * Checks songs, the song library and shows through the values they hand back: generated ids,
 * sorting and lookup, the stored song numbers and desk setup, free show names and moved dates.
 * Each test builds the objects it changes, so the tests share only a fixed creation time and can
 * run in any order. Small helpers build local times and songs and turn a song list into names,
 * which lets a test state an expected order as a plain list. The free-name rules are a table run
 * through one parameterised test, so a new case needs only a new row.
 */
#include "library/show.h"
#include "library/song.h"
#include "library/song_library.h"
#include "library/whole_second.h"

#include "support/named_rows.h"
#include "support/test_helpers.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

// Times are built as Qt::LocalTime, so expected and given values follow the zone of the machine in
// the same way. Seconds and milliseconds default to zero and are passed where a test is about
// cutting them off.
static QDateTime local(int year, int month, int day, int hour, int minute, int second = 0, int ms = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second, ms), Qt::LocalTime);
}

static const QDateTime created = local(2024, 5, 1, 12, 0);

// No uid is passed, so the song gets a generated one and counts as app-only. With nullopt it stays
// unnumbered, which the sorting tests rely on.
static SongPtr song(const QString &name, std::optional<int> number = std::nullopt)
{
    auto s = std::make_shared<Song>(name, created);
    s->songNumber = number;
    return s;
}

static QStringList names(const std::vector<SongPtr> &songs)
{
    QStringList result;
    for (const SongPtr &s : songs)
        result.append(s->name);
    return result;
}

TEST(Song, madeInTheAppGetsAnAppOnlyIdOfTheAlphabet)
{
    // \A and \z tie the form to the whole text; a $ would also accept a trailing line break. The
    // class leaves out I, O, 0 and 1.
    const QRegularExpression form(QStringLiteral("\\ABW[ABCDEFGHJKLMNPQRSTUVWXYZ23456789]{6}\\z"));
    // The id differs from song to song, so one sample proves little. 200 songs give 1200 drawn
    // characters, enough for a character outside the class to show up.
    for (int i = 0; i < 200; ++i) {
        const Song s(QStringLiteral("Intro"), created);
        EXPECT_TRUE(form.match(s.uid).hasMatch()) << s.uid.toStdString();
        EXPECT_TRUE(s.appOnly);
    }
}

TEST(Song, fromTheDeskKeepsItsUidAndIsNotAppOnly)
{
    const Song s(QStringLiteral("Intro"), created, 120, QStringLiteral("17"));
    EXPECT_EQ(s.uid, QStringLiteral("17"));
    // Passing a uid is what clears appOnly. onDesk is a separate flag and stays false until
    // someone sets it, as checked below.
    EXPECT_FALSE(s.appOnly);
    EXPECT_EQ(s.bpm, 120);
    EXPECT_EQ(s.createdAt, created);
    EXPECT_FALSE(s.songNumber);
    EXPECT_FALSE(s.onDesk);
}

TEST(SongLibrary, newLibraryIdIsAnUpperCaseVersion4Uuid)
{
    // The third group must start with the version digit 4 and the fourth with 8, 9, A or B, the
    // variant bits of a random UUID.
    const QRegularExpression form(
        QStringLiteral("\\A[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\\z"));
    for (int i = 0; i < 200; ++i) {
        const SongLibrary library(QStringLiteral("Band"));
        EXPECT_TRUE(form.match(library.libraryID).hasMatch()) << library.libraryID.toStdString();
    }
    // The id must not be derived from the name: two libraries both called "a" still differ.
    EXPECT_NE(SongLibrary(QStringLiteral("a")).libraryID, SongLibrary(QStringLiteral("a")).libraryID);
    EXPECT_EQ(SongLibrary(QStringLiteral("a")).timecodeFps, 30);
}

TEST(WholeSecond, dropsTheFractionAndKeepsTheKindOfTime)
{
    // With 987 ms, rounding would give second 43. Expecting 42 pins the cut.
    const QDateTime utc(QDate(2024, 5, 1), QTime(20, 15, 42, 987), Qt::UTC);
    const QDateTime cut = wholeSecond(utc);
    EXPECT_EQ(cut, QDateTime(QDate(2024, 5, 1), QTime(20, 15, 42), Qt::UTC));
    // QDateTime's == compares the moment, not the kind of time, so a UTC value turned into local
    // time would pass the line above. The kind needs its own check.
    EXPECT_EQ(cut.timeSpec(), Qt::UTC);

    const QDateTime localCut = wholeSecond(local(2024, 5, 1, 20, 15, 42, 987));
    EXPECT_EQ(localCut, local(2024, 5, 1, 20, 15, 42));
    EXPECT_EQ(localCut.timeSpec(), Qt::LocalTime);

    // Before 1970 the cut still goes to the start of the second.
    EXPECT_EQ(wholeSecond(QDateTime(QDate(1960, 1, 1), QTime(0, 0, 0, 400), Qt::UTC)),
              QDateTime(QDate(1960, 1, 1), QTime(0, 0), Qt::UTC));
}

TEST(SongLibrary, sortedSongsPutsUnnumberedSongsAfterNumberedOnes)
{
    SongLibrary library(QStringLiteral("Band"));
    // The unnumbered song stands between the numbered ones, so neither the given order nor its
    // reverse gives the expected result.
    library.songs = {song(QStringLiteral("Three"), 3), song(QStringLiteral("None")), song(QStringLiteral("One"), 1)};
    EXPECT_EQ(names(library.sortedSongs()), (QStringList{"One", "Three", "None"}));
    EXPECT_EQ(names(library.songs), (QStringList{"Three", "None", "One"})) << "the library's own order is kept";
}

TEST(SongLibrary, songsWithoutNumberSortWithNumber999ByLowerCasedName)
{
    SongLibrary library(QStringLiteral("Band"));
    library.songs = {song(QStringLiteral("delta")), song(QStringLiteral("Bravo"), 999), song(QStringLiteral("alpha")),
                     song(QStringLiteral("Zulu"), 998)};
    // Zulu has 998 and goes first. The other three all sort as 999, where the lower-cased names
    // give alpha, bravo, delta; comparing capitals as they are would put Bravo before alpha.
    EXPECT_EQ(names(library.sortedSongs()), (QStringList{"Zulu", "alpha", "Bravo", "delta"}));

    // Any number shared goes by name, and names equal in lower case keep the library's order.
    library.songs = {song(QStringLiteral("echo"), 7), song(QStringLiteral("One"), 1), song(QStringLiteral("Echo"), 7),
                     song(QStringLiteral("Alpha"), 7), song(QStringLiteral("Eight"), 8)};
    // One (1) comes first and Eight (8) last. Within 7, alpha sorts before echo, and "echo" and
    // "Echo" tie, so the sort has to be stable to keep them as given.
    EXPECT_EQ(names(library.sortedSongs()), (QStringList{"One", "Alpha", "echo", "Echo", "Eight"}));
}

TEST(SongLibrary, songFindsTheFirstExactUid)
{
    SongLibrary library(QStringLiteral("Band"));
    auto first = std::make_shared<Song>(QStringLiteral("A"), created, 0, QStringLiteral("X1"));
    auto second = std::make_shared<Song>(QStringLiteral("B"), created, 0, QStringLiteral("X1"));
    library.songs = {first, second};
    // Shared pointers compare by address, so this tells the first X1 from the second although
    // their uids are equal.
    EXPECT_EQ(library.song(QStringLiteral("X1")), first);
    EXPECT_EQ(library.song(QStringLiteral("x1")), nullptr);
    EXPECT_EQ(library.song(QString()), nullptr);
}

TEST(SongLibrary, standardSongNumbersAreStoredAsEmptyText)
{
    SongLibrary library(QStringLiteral("Band"));
    EXPECT_TRUE(library.songNumbersText().isEmpty());
    EXPECT_TRUE(library.songNumbers().isStandard());

    const std::optional<SongNumbers> other = SongNumbers::parse(QStringLiteral("201,299,100,100"));
    // Stops the test here if the text is refused; the next line dereferences the optional.
    ASSERT_TRUE(other);
    library.setSongNumbers(*other);
    EXPECT_EQ(library.songNumbersText(), QStringLiteral("201,299,100,100"));
    EXPECT_EQ(library.songNumbers().text(), QStringLiteral("201,299,100,100"));

    // Setting the standard numbers after others must clear the stored text again, not store
    // "101,199,100,100".
    library.setSongNumbers(SongNumbers::parse(QStringLiteral("101,199,100,100")).value());
    EXPECT_TRUE(library.songNumbersText().isEmpty());
    EXPECT_TRUE(library.songNumbers().isStandard());
}

// One row of the free-name table. The name becomes the last part of the test's name, so it must be
// unique and made of letters, digits or underscores.
struct UniqueNameCase {
    const char *name;
    QString given;
    QStringList taken;
    QString expected;
};

class UniqueName : public testing::TestWithParam<UniqueNameCase> {};

TEST_P(UniqueName, givesTheFirstFreeName)
{
    EXPECT_EQ(Show::uniqueName(GetParam().given, GetParam().taken), GetParam().expected);
}

// A taken name is split into a base and a counter, and counting goes on from there: "Gig 007" is
// 7, so "Gig 8" follows. A last number that is 0, doesn't fit in 64 bits or can't be counted on
// stays part of the base, which then starts at 2. For "Gig 9223372036854775806" the next number is
// taken and the one after would overflow, hence the added " 2".
INSTANTIATE_TEST_SUITE_P(
    Show, UniqueName,
    testing::Values(UniqueNameCase{"notTaken", "Gig", {"Other"}, "Gig"},
                    UniqueNameCase{"notTakenEndingInNumber", "Gig 7", {"Gig"}, "Gig 7"},
                    UniqueNameCase{"takenCountsFrom2", "Gig", {"Gig", "Gig 2"}, "Gig 3"},
                    UniqueNameCase{"takenWithCounterCountsOn", "Gig 2", {"Gig", "Gig 2"}, "Gig 3"},
                    UniqueNameCase{"zeroIsNoCounter", "Gig 0", {"Gig 0"}, "Gig 0 2"},
                    UniqueNameCase{"caseIsIgnoredAndKept", "show", {"Show"}, "show 2"},
                    UniqueNameCase{"takenCountersInOtherCase", "Gig", {"gig", "GIG 2", "Gig 3"}, "Gig 4"},
                    UniqueNameCase{"leadingZerosCount", "Gig 007", {"Gig 007"}, "Gig 8"},
                    UniqueNameCase{"numberBeyond64Bits",
                                   "Gig 99999999999999999999",
                                   {"Gig 99999999999999999999"},
                                   "Gig 99999999999999999999 2"},
                    UniqueNameCase{"largest64BitNumber",
                                   "Gig 9223372036854775807",
                                   {"Gig 9223372036854775807"},
                                   "Gig 9223372036854775807 2"},
                    UniqueNameCase{"countingOnWouldPass64Bits",
                                   "Gig 9223372036854775806",
                                   {"Gig 9223372036854775806", "Gig 9223372036854775807"},
                                   "Gig 9223372036854775806 2"},
                    UniqueNameCase{"loneSurrogateHalfInTheBase",
                                   QString::fromUtf16(u"Gig\xD800 2"),
                                   {QString::fromUtf16(u"Gig\xD800 2")},
                                   QString::fromUtf16(u"Gig\xD800 3")},
                    UniqueNameCase{"onlyANumber", "12", {"12"}, "12 2"}, UniqueNameCase{"emptyName", "", {""}, " 2"}),
    [](const testing::TestParamInfo<UniqueNameCase> &info) { return std::string(info.param.name); });

TEST(Show, moveToDateKeepsTimesOnTheNightAfter)
{
    // Friday 2024-05-03 20:00, stage Friday 21:30, curfew Saturday 01:00, moved to Tuesday 2024-05-07.
    Show show(QStringLiteral("Gig"), local(2024, 5, 3, 20, 0, 12), created);
    // The 45 seconds here and the 12 in the show's date are expected to be gone after the move:
    // moved times keep hours and minutes only.
    show.stageTime = local(2024, 5, 3, 21, 30, 45);
    // The curfew falls on the day after the show's date, so it must land on 8 May, one day after
    // the new date, and not on 7 May.
    show.curfew = local(2024, 5, 4, 1, 0);
    show.doors = local(2024, 5, 3, 19, 0);
    show.moveToDate(QDate(2024, 5, 7));
    EXPECT_EQ(show.date, local(2024, 5, 7, 20, 0));
    EXPECT_EQ(show.stageTime, local(2024, 5, 7, 21, 30));
    EXPECT_EQ(show.curfew, local(2024, 5, 8, 1, 0));
    EXPECT_EQ(show.doors, local(2024, 5, 3, 19, 0)) << "doors are left alone";
}

TEST(Show, moveToDatePutsOtherDaysOnTheNewDate)
{
    Show show(QStringLiteral("Gig"), local(2024, 5, 3, 20, 0), created);
    // Only the day right after the show's date is carried over as an offset. Any other day,
    // earlier or later, collapses onto the new date with its time of day kept.
    show.stageTime = local(2024, 5, 2, 18, 15); // the day before
    show.curfew = local(2024, 5, 5, 2, 0);      // two days after
    show.moveToDate(QDate(2024, 5, 7));
    EXPECT_EQ(show.stageTime, local(2024, 5, 7, 18, 15));
    EXPECT_EQ(show.curfew, local(2024, 5, 7, 2, 0));
    EXPECT_FALSE(show.doors);
}

TEST(SongLibrary, deskSetupWithoutAStoredOneIsTheSavedDefault)
{
    const SongLibrary library(QStringLiteral("Band"));
    EXPECT_FALSE(library.storedDeskSetup());
    EXPECT_EQ(library.deskSetup(), DeskSetup::savedDefault());
}

TEST(SongLibrary, deskSetupIsStoredAsACopyAndReadInItsNormalForm)
{
    SongLibrary library(QStringLiteral("Band"));
    DeskSetup setup;
    // SongStart is deliberately second, so the read-back below can show that the normal form moves
    // it to the front.
    setup.macros = {DeskMacro(QStringLiteral("Other"), {DeskMacroLine(QStringLiteral("Go+"))}),
                    DeskMacro(QStringLiteral("SongStart"), {DeskMacroLine(QStringLiteral("Page 1"))})};
    library.setDeskSetup(setup);
    // Edits the caller's object after storing; a library that shared the macros would show this
    // text below.
    setup.macros[1].lines[0].command = QStringLiteral("changed afterwards");

    ASSERT_TRUE(library.storedDeskSetup());
    EXPECT_EQ(library.storedDeskSetup()->macros.size(), 2u) << "stored as given";
    EXPECT_EQ(library.storedDeskSetup()->macros[1].lines[0].command, QStringLiteral("Page 1"));

    const DeskSetup read = library.deskSetup();
    // Two macros were stored and three come back: the missing WindowScroll is filled in from the
    // built-in setup. The assertion guards the indexing that follows.
    ASSERT_EQ(read.macros.size(), 3u);
    EXPECT_EQ(read.macros[0].name, QStringLiteral("SongStart"));
    EXPECT_EQ(read.macros[0].lines[0].command, QStringLiteral("Page 1"));
    EXPECT_EQ(read.macros[1], *DeskSetup::builtIn().macro(QStringLiteral("WindowScroll")));

    // nullopt removes the stored setup, which is different from storing an empty one.
    library.setStoredDeskSetup(std::nullopt);
    EXPECT_FALSE(library.storedDeskSetup());
}
