/*
 * Drives the song edits through their ways of getting a song to the desk: a new song from the
 * form, one song sent, a batch the desk fetches, and single commands spaced out for an older
 * plugin. A call on the edits is checked at three ends: the command the desk would get, the songs
 * in the library, and the text or log line for the user. The desk's answers go back in through the
 * sync object, by direct call or over the fake desk's wire, and a song list then brings the songs
 * into the library. Tests first put the desk on a known showfile, since sending depends on it, and
 * move a hand-driven clock to reach the time limits.
 */
#include "sync/no_free_descriptors.h"
#include "sync/song_edits_fixture.h"

#include "library/timecode.h"
#include "support/desk_songs.h"
#include "support/named_rows.h"

#include <QSignalSpy>

namespace {

// The edit call returns this text as it stands, while the problem log holds it with " Nothing was
// sent." added. Both uses share the constant, so a change of wording is made once.
const QString pausedProblem = QStringLiteral("The desk link is paused (Console screen).");

// Plays the desk's replies by handing them straight to the sync object. They take effect inside
// the call, with no socket or event loop between, so a test can place an answer exactly before or
// after another step.
class SongCreationTest : public SongEditsTest {
protected:
    // The name is the spelling that went out in the command, not the typed one: a typed "Rock &
    // Roll" is answered as "Rock + Roll".
    void created(const QString &uid, const QString &deskName)
    {
        sync->handle(OscMessage(QStringLiteral("/bw/created"), {OscString{uid}, OscString{deskName}}));
    }
    // The first number is a running total, not a step: a single report of 2 out of 3 takes the
    // progress straight to 2 of 3.
    void making(int done, int total)
    {
        sync->handle(OscMessage(QStringLiteral("/bw/making"), {OscInt{done}, OscInt{total}}));
    }
    // The counts go in unchecked, so a test can also report impossible ones, such as 5 made in a
    // batch of one song.
    void made(int count, int failed)
    {
        sync->handle(OscMessage(QStringLiteral("/bw/made"), {OscInt{count}, OscInt{failed}}));
    }
    // The desk's answer once it has fetched the batch, as a desk gives it: the batch only takes it from then on.
    bool madeOnceFetched(int count, int failed)
    {
        // The answer is repeated on each pass, because one given before the fetch is ignored and
        // would be lost if it were sent once. The loop stops as soon as the batch has ended, and a
        // false result means the batch was still running when the wait gave up.
        return pumpUntil([&] {
            made(count, failed);
            return !edits->sendProgress();
        });
    }

    // The batch the desk fetched, split into its lines (the length line first).
    [[nodiscard]] QStringList fetchedBatch()
    {
        // An empty list stands for "the desk fetched nothing". It can't be confused with a fetched
        // body, since splitting any text gives at least one entry.
        if (!pumpUntil([this] { return desk.fetched(QStringLiteral("createmany")).has_value(); }))
            return {};
        // The body ends with a line break, so the split leaves an empty last entry: one song gives
        // three entries, three songs give five.
        return QString::fromUtf8(*desk.fetched(QStringLiteral("createmany"))).split(u'\n');
    }
};

} // namespace

// --- The tail and the batch line -----------------------------------------------------------------------------------

namespace {

// One call of the tail builder and the text expected from it. The tail starts with its own comma
// because it is put straight after a command's bpm.
struct TailCase {
    const char *name;
    std::optional<int> duration;
    std::optional<int> number;
    std::optional<double> start;
    // Decides whether start, length and rate appear at all. With false they are dropped even when
    // they have values: length 200, number 3 and start 36000 give just ",3".
    bool withTimecode;
    QString tail;
};

class Tail : public ::testing::TestWithParam<TailCase> {};

} // namespace

TEST_P(Tail, carriesTheNumberAndWithATimecodeItsStartLengthAndRate)
{
    const TailCase &c = GetParam();
    // The first argument, 25, is the frame rate and ends the tail when a timecode is asked for.
    // Missing values keep their commas so that later fields stay in place: ",,1,,,25" reads as no
    // number, timecode wanted, no start, no length, rate 25.
    EXPECT_EQ(SongEdits::numberAndTimecode(25, c.duration, c.number, c.start, c.withTimecode), c.tail);
}

// The case name becomes part of the test's name, which GoogleTest limits to letters, digits and
// underscores and wants unique within the suite. A new case needs a name of that kind.
INSTANTIATE_TEST_SUITE_P(SongCreation, Tail,
                         ::testing::Values(TailCase{"nothing", std::nullopt, std::nullopt, std::nullopt, false,
                                                    QString()},
                                           TailCase{"numberOnly", 200, 3, 36000.0, false, QStringLiteral(",3")},
                                           TailCase{"timecodeWithEverything", 200, 3, 36000.5, true,
                                                    QStringLiteral(",3,1,36000.500000,200,25")},
                                           TailCase{"timecodeWithNothing", std::nullopt, std::nullopt, std::nullopt,
                                                    true, QStringLiteral(",,1,,,25")}),
                         [](const auto &info) { return std::string(info.param.name); });

// The fields are uid, name, bpm, number, timecode mark, start, length and rate, in an order that
// differs from the arguments. A bpm of 0 means none is set and goes out as 120; the missing length
// leaves two tabs side by side.
TEST(BatchLine, hasEightFieldsWith120ForNoBpm)
{
    EXPECT_EQ(SongEdits::batchLine(0, 30, std::nullopt, true, QStringLiteral("Intro"), 3, 36000.0,
                                   QStringLiteral("BWK7M2Q9")),
              QStringLiteral("BWK7M2Q9\tIntro\t120\t3\t1\t36000.000000\t\t30"));
}

// Length 200 and start 12.0 are passed in but left out, because no timecode is wanted. The tabs
// after them stay, so a reader that splits the line still finds eight fields.
TEST(BatchLine, withoutTimecodesKeepsSevenTabsAndLeavesTheLastFourEmpty)
{
    EXPECT_EQ(
        SongEdits::batchLine(98, 30, 200, false, QStringLiteral("Outro"), std::nullopt, 12.0, QStringLiteral("A1")),
        QStringLiteral("A1\tOutro\t98\t\t\t\t\t"));
}

// The mark says a timecode is wanted, not that a start is known. The start's place stays empty,
// and length 200 and rate 24 keep their own places after it.
TEST(BatchLine, aTimecodeWithNoStartMarksTheTimecodeAndLeavesTheStartEmpty)
{
    EXPECT_EQ(SongEdits::batchLine(98, 24, 200, true, QStringLiteral("Outro"), 7, std::nullopt, QStringLiteral("A1")),
              QStringLiteral("A1\tOutro\t98\t7\t1\t\t200\t24"));
}

// A raw tab would shift the fields after it and a raw line break would begin another song. Each
// becomes a space and isn't just dropped, so the words stay apart, and the uid gets the same
// treatment as the name.
TEST(BatchLine, tabsAndLineBreaksNeverSplitAFieldOrALine)
{
    const QString line = SongEdits::batchLine(120, 30, std::nullopt, false, QStringLiteral("One\tTwo\nThree\rFour"),
                                              std::nullopt, std::nullopt, QStringLiteral("A\t1"));
    // Seven tabs over the whole line means that the tabs left are the separators between the eight
    // fields.
    EXPECT_EQ(line.count(u'\t'), 7);
    EXPECT_FALSE(line.contains(u'\n'));
    EXPECT_FALSE(line.contains(u'\r'));
    EXPECT_TRUE(line.startsWith(QStringLiteral("A 1\tOne Two Three Four\t")));
}

// --- The summary ---------------------------------------------------------------------------------------------------

namespace {

// One set of results and the sentence made from it. The total counts the songs that were chosen,
// not those that could go: in the "everything" case 1 sent, 1 failed and 2 not sent make 4.
struct SummaryCase {
    const char *name;
    int sent;
    // Each entry already holds the quoted name and its reason in brackets; the summary joins the
    // entries with commas and adds the closing full stop.
    QStringList notSent;
    int total;
    int failed;
    // Without a value the "Stopped:" part is left out. The reason here has no full stop, so the
    // summary supplies it.
    std::optional<QString> stopped;
    QString text;
};

class Summary : public ::testing::TestWithParam<SummaryCase> {};

} // namespace

// The parts come in a fixed order, whichever of them are present: the count, the failures, the
// reason for stopping, then the songs left out.
TEST_P(Summary, readsAsTheSongLibraryShowsIt)
{
    const SummaryCase &c = GetParam();
    EXPECT_EQ(SongEdits::sendAllSummary(c.sent, c.notSent, c.total, c.failed, c.stopped), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    SongCreation, Summary,
    ::testing::Values(
        SummaryCase{"allSent", 3, {}, 3, 0, std::nullopt, QStringLiteral("Sent 3 of 3 songs to the desk.")},
        SummaryCase{"someFailed",
                    10,
                    {},
                    12,
                    2,
                    std::nullopt,
                    QStringLiteral("Sent 10 of 12 songs to the desk. 2 couldn't be made on the desk (see the "
                                   "desk's messages).")},
        SummaryCase{"everything",
                    1,
                    {QStringLiteral("\u201CA\u201D (it's already on the desk)"),
                     QStringLiteral("\u201CB\u201D (The song needs a name.)")},
                    4,
                    1,
                    QStringLiteral("the desk link was paused"),
                    QStringLiteral("Sent 1 of 4 songs to the desk. 1 couldn't be made on the desk (see the desk's "
                                   "messages). Stopped: the desk link was paused. Not sent: \u201CA\u201D (it's "
                                   "already on the desk), \u201CB\u201D (The song needs a name.).")}),
    [](const auto &info) { return std::string(info.param.name); });

// --- A new song from the form --------------------------------------------------------------------------------------

TEST_F(SongCreationTest, aNewSongOnTheDeskIsAskedForAndComesWithTheNextSongList)
{
    deskRunsOurShowfile();

    // The texts have spaces around them and the bpm is 0, so the same call also checks the
    // trimming and the default tempo.
    EXPECT_EQ(edits->createSong(0, 215, QStringLiteral(" Am "), true, QStringLiteral("  Rock & Roll "),
                                QStringLiteral(" Capo 2 "), 4, true, 36000.0),
              std::nullopt);

    // The typed name is trimmed and its "&" becomes "+", bpm 0 becomes 120, and then come number
    // 4, the timecode mark 1, the start with six decimals, length 215 and the library's rate of
    // 30.
    EXPECT_EQ(sent(), QStringList{QStringLiteral("create,Rock + Roll,120,4,1,36000.000000,215,30")});
    EXPECT_EQ(sentCalls().value(0).showfileIDs, QStringList{sf1});
    // The desk gives a song made this way its uid, so the app has nothing to store until the desk
    // lists the song.
    EXPECT_TRUE(library().songs.empty());

    created(QStringLiteral("D7"), QStringLiteral("Rock + Roll"));
    // The created reply ties the waiting form details to the uid D7, and this list brings in the
    // song they are put on. The typed "Rock & Roll" returns because the listed name still matches
    // what was sent.
    deskList({numberedListedSong(QStringLiteral("D7"), QStringLiteral("Rock + Roll"), 4)});

    const SongPtr song = library().song(QStringLiteral("D7"));
    ASSERT_TRUE(song);
    EXPECT_EQ(song->name, QStringLiteral("Rock & Roll"));
    EXPECT_EQ(song->musicalKey, QStringLiteral("Am"));
    EXPECT_EQ(song->notes, QStringLiteral("Capo 2"));
    EXPECT_EQ(song->durationSeconds, 215);
    EXPECT_EQ(song->timecodeStart, 36000.0);
    // The mark is set although the create command carried the start. It can't be read as "no
    // command has gone out yet".
    EXPECT_TRUE(song->timecodeStartUnsent);
    EXPECT_FALSE(store->canUndo()); // a change from the desk side
}

TEST_F(SongCreationTest, noControlCharacterOfATypedNameReachesTheCommandLine)
{
    deskRunsOurShowfile();
    // The text is built from code units so that a zero can stand in the middle of it. That zero
    // vanishes and leaves "Intro" whole, the tab becomes a space, and the control characters after
    // the 2 leave nothing behind, which gives "Intro 2".
    const QString typed = units({u'I', u'n', 0x00, u't', u'r', u'o', u'\t', u'2', u'\r', u'\n', 0x1B, 0x85, 0x9F});
    EXPECT_EQ(edits->createSong(120, std::nullopt, QString(), false, typed, QString(), 4, true, std::nullopt),
              std::nullopt);
    EXPECT_EQ(sent(), QStringList{QStringLiteral("create,Intro 2,120,4")});

    const SongPtr song = deskSong(QStringLiteral("A1"), QStringLiteral("Old"), 98);
    // Renaming cleans a name in the same way: the zero goes, the line break becomes a space and
    // the 0x7F at the end goes, which leaves "Out 3". The song's bpm of 98 travels with the new
    // name.
    EXPECT_EQ(edits->rename(song, units({u'O', 0x00, u'u', u't', u'\n', u'3', 0x7F})), std::nullopt);
    EXPECT_EQ(sent().value(1), QStringLiteral("edit,A1,Out 3,98"));
}

TEST_F(SongCreationTest, aNewSongAskedOfTheDeskHoldsItsNameUntilItComesBack)
{
    deskRunsOurShowfile();
    // Asks the desk for a song where the name is the one thing that varies, so a refusal in this
    // test can only come from the name.
    const auto create = [this](const QString &name) {
        return edits->createSong(120, std::nullopt, QString(), false, name, QString(), std::nullopt, true,
                                 std::nullopt);
    };
    ASSERT_EQ(create(QStringLiteral("Intro")), std::nullopt);

    // The message quotes the spelling that holds the name, not the one being tried. Names are
    // compared without regard to case, so "intro" and "INTRO" both meet the waiting "Intro".
    const QString taken = QStringLiteral("There's already a song called \u201CIntro\u201D.");
    EXPECT_EQ(create(QStringLiteral("intro")), taken);
    EXPECT_EQ(edits->nameTaken(QStringLiteral("INTRO")), taken);
    EXPECT_EQ(sent(), QStringList{QStringLiteral("create,Intro,120")});

    // Back with the song list, the song itself holds the name, so it may change its own spelling.
    deskList({listedSong(QStringLiteral("D1"), QStringLiteral("Intro"))});
    const SongPtr song = library().song(QStringLiteral("D1"));
    ASSERT_TRUE(song);
    // The second argument leaves that song out of the comparison. Without it, a song could not
    // change the case of its own name, because it would clash with itself.
    EXPECT_EQ(edits->nameTaken(QStringLiteral("INTRO"), song.get()), std::nullopt);
    EXPECT_EQ(create(QStringLiteral("intro")), taken);
}

TEST_F(SongCreationTest, aNewSongTheDeskNeverMakesFreesItsNameAfterTheWait)
{
    deskRunsOurShowfile();
    ASSERT_EQ(edits->createSong(120, std::nullopt, QString(), false, QStringLiteral("Intro"), QString(), std::nullopt,
                                true, std::nullopt),
              std::nullopt);
    // The name is held up to and including 30,000 ms and is free one millisecond later. Without
    // this limit, a song the desk never made would block its name for good.
    t.clock.advance(30'000);
    EXPECT_TRUE(edits->nameTaken(QStringLiteral("intro")));
    t.clock.advance(1);
    EXPECT_EQ(edits->nameTaken(QStringLiteral("intro")), std::nullopt);
}

TEST_F(SongCreationTest, aSongInABatchWhoseNameAWaitingNewSongHoldsIsNotSent)
{
    deskRunsOurShowfile();
    ASSERT_EQ(edits->createSong(120, std::nullopt, QString(), false, QStringLiteral("Intro"), QString(), std::nullopt,
                                true, std::nullopt),
              std::nullopt);
    // This song is put straight into the library, past the name check of a new song, so the clash
    // has to be found by the batch itself.
    const SongPtr twin = appSong(QStringLiteral("intro"));

    edits->sendAll({twin}, false);

    // The waiting "Intro" is not in the library yet, but it counts as holding the name and gives
    // the same reason as a twin that is.
    EXPECT_EQ(edits->latestMessage(),
              QStringLiteral("Sent 0 of 1 songs to the desk. Not sent: \u201Cintro\u201D "
                             "(another song in the library has the same name)."));
}

TEST_F(SongCreationTest, aTypedNameIsNotPutBackOverANameChangedOnTheDeskMeanwhile)
{
    deskRunsOurShowfile();
    ASSERT_EQ(edits->createSong(120, std::nullopt, QString(), false, QStringLiteral("Rock & Roll"),
                                QStringLiteral("Capo 2"), std::nullopt, true, std::nullopt),
              std::nullopt);
    EXPECT_EQ(sent(), QStringList{QStringLiteral("create,Rock + Roll,120")});

    created(QStringLiteral("D7"), QStringLiteral("Rock + Roll"));
    // The listed name is neither the typed one nor the "Rock + Roll" that was sent, so somebody
    // changed it on the desk and that name stands. The notes have no such rival and are still
    // filled in.
    deskList({listedSong(QStringLiteral("D7"), QStringLiteral("Anthem"))});

    const SongPtr song = library().song(QStringLiteral("D7"));
    ASSERT_TRUE(song);
    EXPECT_EQ(song->name, QStringLiteral("Anthem"));
    EXPECT_EQ(song->notes, QStringLiteral("Capo 2"));
}

TEST_F(SongCreationTest, detailsWaitForTheSongListWhenTheDeskNamesTheSongFirst)
{
    deskRunsOurShowfile();
    // No timecode is asked for, so the length of 180 is not in the command. It can reach the song
    // only from the details the app keeps while it waits.
    ASSERT_EQ(edits->createSong(120, 180, QString(), false, QStringLiteral("Intro"), QString(), std::nullopt, true,
                                std::nullopt),
              std::nullopt);
    deskList({listedSong(QStringLiteral("D1"), QStringLiteral("Intro"))}); // the list came before "/bw/created"
    ASSERT_TRUE(library().song(QStringLiteral("D1")));
    EXPECT_EQ(library().song(QStringLiteral("D1"))->durationSeconds, std::nullopt);

    created(QStringLiteral("D1"), QStringLiteral("Intro"));
    EXPECT_EQ(library().song(QStringLiteral("D1"))->durationSeconds, std::nullopt); // nothing until the next list
    deskList({listedSong(QStringLiteral("D1"), QStringLiteral("Intro"))});
    EXPECT_EQ(library().song(QStringLiteral("D1"))->durationSeconds, 180);
}

TEST_F(SongCreationTest, aBareNewSongLeavesNoDetailsWaiting)
{
    deskRunsOurShowfile();
    // A key made of spaces is trimmed to nothing and so doesn't count as a detail worth keeping.
    ASSERT_EQ(edits->createSong(120, std::nullopt, QStringLiteral("  "), false, QStringLiteral("Intro"), QString(),
                                std::nullopt, true, std::nullopt),
              std::nullopt);
    EXPECT_EQ(sent(), QStringList{QStringLiteral("create,Intro,120")});
    // Had empty details been kept, they would blank what the song holds by then.
    const SongPtr song = deskSong(QStringLiteral("D1"), QStringLiteral("Intro"));
    song->notes = QStringLiteral("Keep");
    created(QStringLiteral("D1"), QStringLiteral("Intro"));
    deskList({listedSong(QStringLiteral("D1"), QStringLiteral("Intro"))});
    EXPECT_EQ(song->notes, QStringLiteral("Keep"));
}

TEST_F(SongCreationTest, aNewSongInTheAppIsAddedAtOnceAsAnUndoableEdit)
{
    deskRunsOurShowfile();
    const SongPtr before = appSong(QStringLiteral("First"));

    // The false before the start keeps the song in the app: the desk is running and could take it,
    // but no command goes out.
    EXPECT_EQ(edits->createSong(0, 200, QStringLiteral(" C "), true, QStringLiteral(" Outro "),
                                QStringLiteral(" loud "), 9, false, 12.0),
              std::nullopt);

    ASSERT_EQ(library().songs.size(), 2u);
    const SongPtr song = library().songs.back();
    EXPECT_TRUE(song->appOnly);
    EXPECT_TRUE(song->uid.startsWith(QStringLiteral("BW")));
    EXPECT_EQ(song->name, QStringLiteral("Outro"));
    // The library keeps 0 for "no bpm"; the 120 is put in when a command or a batch line is
    // written.
    EXPECT_EQ(song->bpm, 0);
    EXPECT_EQ(song->musicalKey, QStringLiteral("C"));
    EXPECT_EQ(song->notes, QStringLiteral("loud"));
    EXPECT_EQ(song->durationSeconds, 200);
    EXPECT_EQ(song->timecodeStart, 12.0);
    // The start of a song kept in the app is not marked as unsent. The mark comes into use when
    // the song is sent to the desk.
    EXPECT_FALSE(song->timecodeStartUnsent);
    // The 9 from the form is not stored on a song made in the app, whereas a song asked of the
    // desk carries its number in the command.
    EXPECT_EQ(song->songNumber, std::nullopt);
    EXPECT_TRUE(store->canUndo());
    EXPECT_TRUE(sent().isEmpty());
}

namespace {

// A name that must be turned down, and whether the song was meant for the desk. The rows cover
// both targets, because the name is checked either way.
struct RefusedCreate {
    const char *name;
    QString songName;
    bool toDesk;
    QString problem;
};

// Takes its parameter through the interface class because the fixture is a GoogleTest test
// already; TestWithParam would bring in a second test base.
class CreateRefused : public SongCreationTest, public ::testing::WithParamInterface<RefusedCreate> {};

} // namespace

TEST_P(CreateRefused, addsAndSendsNothing)
{
    deskRunsOurShowfile();
    // This is the one song expected in the library afterwards, and it also holds the name that the
    // "INTRO" row runs into.
    appSong(QStringLiteral("Intro"));
    EXPECT_EQ(edits->createSong(120, std::nullopt, QString(), false, GetParam().songName, QString(), std::nullopt,
                                GetParam().toDesk, std::nullopt),
              GetParam().problem);
    EXPECT_EQ(library().songs.size(), 1u);
    EXPECT_TRUE(sent().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    SongCreation, CreateRefused,
    ::testing::Values(RefusedCreate{"blankName", QStringLiteral("  "), false, QStringLiteral("The song needs a name.")},
                      RefusedCreate{"takenName", QStringLiteral("INTRO"), true,
                                    QStringLiteral("There's already a song called \u201CIntro\u201D.")},
                      // Nothing of it survives on the desk.
                      RefusedCreate{"deskSafeFormEmpty", QStringLiteral("$?*"), true,
                                    QStringLiteral("The song needs a name.")},
                      RefusedCreate{"onlyControlCharacters", units({0x00, 0x01, u'\t', 0x7F, 0x9F}), true,
                                    QStringLiteral("The song needs a name.")}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(SongCreationTest, aNewSongForADeskThatCantTakeItIsLoggedAndNotSent)
{
    deskRunsOurShowfile();
    link->pause();
    EXPECT_EQ(edits->createSong(120, std::nullopt, QString(), false, QStringLiteral("Intro"), QString(), std::nullopt,
                                true, std::nullopt),
              pausedProblem);
    // The returned text is the bare reason; the log adds that nothing was sent. The entry is of
    // the problem kind, and none of the blocked kind may appear beside it.
    EXPECT_EQ(logged(LogKind::problem).value(0), pausedProblem + QStringLiteral(" Nothing was sent."));
    EXPECT_TRUE(logged(LogKind::blocked).isEmpty());
    EXPECT_TRUE(library().songs.empty());
}

// The desk state lets the song through here and the link itself turns the command down. That gives
// a text of its own, and nothing is added to the library.
TEST_F(NoAddressSongEditsTest, aNewSongTheLinkRefusesSaysSo)
{
    deskRunsOurShowfile();
    EXPECT_EQ(edits->createSong(120, std::nullopt, QString(), false, QStringLiteral("Intro"), QString(), std::nullopt,
                                true, std::nullopt),
              QStringLiteral("The desk link didn't send it."));
    EXPECT_TRUE(library().songs.empty());
}

// --- The form for an existing song ---------------------------------------------------------------------------------

TEST_F(SongCreationTest, savingTheFormOfADeskSongSendsTheNewNameAndBpmAndStoresTheRest)
{
    deskRunsOurShowfile();
    const SongPtr song = deskSong(QStringLiteral("A1"), QStringLiteral("Old"), 100);

    EXPECT_EQ(edits->saveForm(song, 110, 240, QStringLiteral(" Em "), true, QStringLiteral(" New "),
                              QStringLiteral(" soft "), 60.0),
              std::nullopt);

    // The edit goes first and the timecode follows as a command of its own, since the edit carries
    // just name and bpm. The extra brackets keep the macro from taking the comma inside the braces
    // as the start of another argument.
    EXPECT_EQ(sent(),
              (QStringList{QStringLiteral("edit,A1,New,110"), QStringLiteral("timecode,A1,60.000000,240,1,30")}));
    EXPECT_EQ(song->name, QStringLiteral("New"));
    EXPECT_EQ(song->bpm, 110);
    EXPECT_EQ(song->musicalKey, QStringLiteral("Em"));
    EXPECT_EQ(song->notes, QStringLiteral("soft"));
    EXPECT_EQ(song->durationSeconds, 240);
    EXPECT_EQ(song->timecodeStart, 60.0);
    EXPECT_TRUE(song->timecodeStartUnsent);
}

TEST_F(SongCreationTest, aFormChangeTheDeskCannotSeeSendsNoEdit)
{
    deskRunsOurShowfile();
    const SongPtr song = deskSong(QStringLiteral("A1"), QStringLiteral("Rock + Roll"), 100);

    // The desk knows this song as "Rock + Roll", which is also what "Rock & Roll" turns into when
    // sent, and the bpm is unchanged. A command would tell the desk nothing new, yet the new
    // spelling is stored in the app and can be undone.
    EXPECT_EQ(edits->saveForm(song, 100, std::nullopt, QString(), false, QStringLiteral("Rock & Roll"), QString(),
                              std::nullopt),
              std::nullopt);

    EXPECT_TRUE(sent().isEmpty());
    EXPECT_EQ(song->name, QStringLiteral("Rock & Roll"));
    EXPECT_TRUE(store->canUndo());
}

TEST_F(SongCreationTest, aFormSavedWhileTheDeskCantTakeItKeepsTheValuesUnsent)
{
    deskRunsOurShowfile();
    const SongPtr song = deskSong(QStringLiteral("A1"), QStringLiteral("Old"), 100);
    song->onDesk = false; // not on the desk now, but the desk's song all the same
    // Show Mode stops commands to the desk, but it doesn't refuse the save: the call returns no
    // problem, and the name is stored and marked as unsent so that the difference from the desk is
    // known.
    sync->setInShowMode(true);

    EXPECT_EQ(
        edits->saveForm(song, 100, std::nullopt, QString(), false, QStringLiteral("New"), QString(), std::nullopt),
        std::nullopt);

    EXPECT_TRUE(sent().isEmpty());
    EXPECT_EQ(song->name, QStringLiteral("New"));
    EXPECT_TRUE(song->nameUnsent);
}

// A refusal by the link leaves the whole form unsaved, including the length and the key, which an
// edit command doesn't carry. This differs from Show Mode, where the values are kept and marked.
TEST_F(NoAddressSongEditsTest, aFormTheLinkRefusesChangesNothing)
{
    deskRunsOurShowfile();
    const SongPtr song = deskSong(QStringLiteral("A1"), QStringLiteral("Old"), 100);

    EXPECT_EQ(
        edits->saveForm(song, 100, 200, QStringLiteral("C"), false, QStringLiteral("New"), QString(), std::nullopt),
        QStringLiteral("The desk link didn't send it."));

    EXPECT_EQ(song->name, QStringLiteral("Old"));
    EXPECT_EQ(song->durationSeconds, std::nullopt);
    EXPECT_TRUE(song->musicalKey.isEmpty());
}

TEST_F(SongCreationTest, savingTheFormOfAnAppSongChangesItWithNoCommand)
{
    deskRunsOurShowfile();
    const SongPtr song = appSong(QStringLiteral("Old"), 100);
    appSong(QStringLiteral("Other"));

    // The clash is found although the case differs, and it is found for a song that is only in the
    // app too. The song keeps its old values, and the next call saves it under a free name.
    EXPECT_EQ(edits->saveForm(song, 90, 100, QString(), true, QStringLiteral("other"), QString(), std::nullopt),
              QStringLiteral("There's already a song called \u201COther\u201D."));
    EXPECT_EQ(edits->saveForm(song, 90, 100, QString(), false, QStringLiteral("Fresh"), QString(), 5.0), std::nullopt);

    EXPECT_TRUE(sent().isEmpty());
    EXPECT_EQ(song->name, QStringLiteral("Fresh"));
    EXPECT_EQ(song->bpm, 90);
    EXPECT_EQ(song->timecodeStart, 5.0);
    // The same save on a desk song would set this mark; a song that isn't on the desk has no start
    // there to catch up with.
    EXPECT_FALSE(song->timecodeStartUnsent);
}

// --- One song sent to the desk -------------------------------------------------------------------------------------

TEST_F(SongCreationTest, sendingASongMakesItOnTheDeskUnderItsOwnUid)
{
    deskRunsOurShowfile();
    const SongPtr song = appSong(QStringLiteral("Night, Day"), 0);
    song->songNumber = 5;
    song->timecodeStart = 90.5;
    song->durationSeconds = 300;

    EXPECT_EQ(edits->sendToDesk(song, true), std::nullopt);

    // A comma separates the fields of a command, so the one in the name is swapped for the
    // look-alike U+00B8. The uid comes first, which lets the desk make the song under the uid the
    // app already uses, and bpm 0 again goes as 120.
    EXPECT_EQ(sent(),
              QStringList{QStringLiteral("recreate,%1,Night\u00B8 Day,120,5,1,90.500000,300,30").arg(song->uid)});
    EXPECT_TRUE(song->timecodeStartUnsent);
    EXPECT_TRUE(store->canUndo());
}

TEST_F(SongCreationTest, aSongAlreadyOnTheDeskIsNotSentAgain)
{
    deskRunsOurShowfile();
    const SongPtr song = deskSong(QStringLiteral("A1"), QStringLiteral("Intro"));
    // The caller gets the reason, but it isn't logged as a problem, since nothing went wrong at
    // the desk or the link.
    EXPECT_EQ(edits->sendToDesk(song, false), QStringLiteral("Intro is on the desk already."));
    EXPECT_TRUE(sent().isEmpty());
    EXPECT_TRUE(logged(LogKind::problem).isEmpty());
}

TEST_F(SongCreationTest, aSongTheDeskCantTakeNowIsLoggedAndLeftAsItWas)
{
    deskRunsOurShowfile();
    const SongPtr song = appSong(QStringLiteral("Intro"));
    // The start gives the later check its meaning: a song without one would not be marked, whether
    // or not the send got that far.
    song->timecodeStart = 5.0;
    link->pause();

    EXPECT_EQ(edits->sendToDesk(song, false), pausedProblem);

    EXPECT_EQ(logged(LogKind::problem).value(0), pausedProblem + QStringLiteral(" Nothing was sent."));
    EXPECT_FALSE(song->timecodeStartUnsent);
    EXPECT_FALSE(store->canUndo());
}

// Compare the paused link, which leaves the song untouched. Here the send gets as far as the link,
// and the start stays marked as unsent although the link turned the command down.
TEST_F(NoAddressSongEditsTest, aSongTheLinkDoesNotTakeSaysSoButKeepsItsMark)
{
    deskRunsOurShowfile();
    const SongPtr song = appSong(QStringLiteral("Intro"));
    song->timecodeStart = 5.0;
    EXPECT_EQ(edits->sendToDesk(song, false), QStringLiteral("The desk link didn't send it."));
    EXPECT_TRUE(song->timecodeStartUnsent);
}

// --- Several songs in one batch ------------------------------------------------------------------------------------

TEST_F(SongCreationTest, aBatchSendsOnlyTheSongsThatCanGoAndSaysWhyTheOthersDidNot)
{
    deskRunsOurShowfile();
    const SongPtr onDesk = deskSong(QStringLiteral("A1"), QStringLiteral("Live One"));
    // "Twin" and "twin." count as one name, so case and the full stop make no difference. The
    // second song isn't chosen for sending; being in the library is enough for the clash.
    const SongPtr twin = appSong(QStringLiteral("Twin"));
    appSong(QStringLiteral("twin."));
    const SongPtr fresh = appSong(QStringLiteral("Fresh"), 96);
    fresh->timecodeStart = 10.0;
    QSignalSpy changed(edits, &Observable::changed);

    edits->sendAll({onDesk, twin, fresh}, false);

    // The progress counts just the songs that can go, here one, while the summary further down
    // counts the three that were chosen.
    EXPECT_EQ(edits->sendProgress(), (std::pair{0, 1}));
    EXPECT_EQ(edits->latestMessage(), std::nullopt);
    EXPECT_TRUE(fresh->timecodeStartUnsent);
    const QString line = QStringLiteral("%1\tFresh\t96\t\t\t\t\t").arg(fresh->uid);
    // The first line gives the size of what follows in bytes of UTF-8, with the last line break
    // included. The desk can tell from it whether the whole batch arrived.
    EXPECT_EQ(fetchedBatch(), (QStringList{QString::number((line + u'\n').toUtf8().size()), line, QString()}));
    ASSERT_EQ(sentCalls().size(), 1);
    EXPECT_EQ(sentCalls()[0].verb, QStringLiteral("createmany"));
    EXPECT_EQ(sentCalls()[0].showfileIDs, QStringList{sf1});

    making(1, 1);
    // A report of 1 out of 1 doesn't end the batch. It stays open until the desk says how many
    // songs were made and how many failed.
    EXPECT_EQ(edits->sendProgress(), (std::pair{1, 1}));
    ASSERT_TRUE(madeOnceFetched(1, 0));

    EXPECT_EQ(edits->sendProgress(), std::nullopt);
    EXPECT_EQ(edits->latestMessage(),
              QStringLiteral("Sent 1 of 3 songs to the desk. Not sent: \u201CLive One\u201D (it's already on the "
                             "desk), \u201CTwin\u201D (another song in the library has the same name)."));
    EXPECT_GT(changed.count(), 0);
}

TEST_F(SongCreationTest, aBatchWithNothingToSendSaysWhyAndSendsNothing)
{
    deskRunsOurShowfile();
    const SongPtr a = deskSong(QStringLiteral("A1"), QStringLiteral("One"));
    const SongPtr b = deskSong(QStringLiteral("A2"), QStringLiteral("Two"));

    // With no song left to send, the batch ends inside this call, and the summary is there without
    // a reply from the desk.
    edits->sendAll({a, b}, true);

    EXPECT_TRUE(sent().isEmpty());
    EXPECT_EQ(edits->sendProgress(), std::nullopt);
    EXPECT_EQ(edits->latestMessage(),
              QStringLiteral("Sent 0 of 2 songs to the desk. Not sent: \u201COne\u201D (it's already on the desk), "
                             "\u201CTwo\u201D (it's already on the desk)."));
}

TEST_F(SongCreationTest, aBatchWithTimecodesCarriesEachSongsStartLengthAndTheLibrarysRate)
{
    deskRunsOurShowfile();
    // Differs from the 30 seen in the other tests, so the last field of each line shows that the
    // rate is taken from the library.
    library().timecodeFps = 25;
    const SongPtr a = appSong(QStringLiteral("Café"), 0);
    a->songNumber = 3;
    a->timecodeStart = 36000.0;
    const SongPtr b = appSong(QStringLiteral("Plain"), 140);
    b->durationSeconds = 200;
    b->timecodeStartUnsent = true; // no start, so nothing is waiting to go

    edits->sendAll({a, b}, true);

    const QString first = QStringLiteral("%1\tCafé\t120\t3\t1\t36000.000000\t\t25").arg(a->uid);
    const QString second = QStringLiteral("%1\tPlain\t140\t\t1\t\t200\t25").arg(b->uid);
    // The "é" takes two bytes in UTF-8, so the byte count is larger than the number of characters.
    // A length counted in characters would fail the comparison below.
    const QByteArray body = (first + u'\n' + second + u'\n').toUtf8();
    ASSERT_TRUE(pumpUntil([this] { return desk.fetched(QStringLiteral("createmany")).has_value(); }));
    EXPECT_EQ(*desk.fetched(QStringLiteral("createmany")), QByteArray::number(body.size()) + '\n' + body);
    EXPECT_TRUE(a->timecodeStartUnsent);
    // A leftover mark on a song with no start is cleared by the send, while the song that has a
    // start gets one.
    EXPECT_FALSE(b->timecodeStartUnsent);
}

TEST_F(SongCreationTest, theDeskTellsHowManySongsItMadeAndHowManyFailed)
{
    deskRunsOurShowfile();
    edits->sendAll({appSong(QStringLiteral("One")), appSong(QStringLiteral("Two")), appSong(QStringLiteral("Three"))},
                   false);
    ASSERT_EQ(edits->sendProgress(), (std::pair{0, 3}));

    // Two made and one failed add up to the three sent, so the summary names the failure but has
    // no part for songs that were not sent.
    ASSERT_TRUE(madeOnceFetched(2, 1));

    EXPECT_EQ(edits->sendProgress(), std::nullopt);
    EXPECT_EQ(edits->latestMessage(),
              QStringLiteral("Sent 2 of 3 songs to the desk. 1 couldn't be made on the desk "
                             "(see the desk's messages)."));
}

namespace {

// How the songs went to the desk: one batch, the song form's new song, one song sent, several sent one by one to an
// older plugin, a copy of a desk song.
enum class Way { batch, create, recreate, oneByOne, duplicate };

// The desk makes what it is asked for and says so as the plugin does (or, for a recreate, says nothing); the songs
// come into the library with a list nobody asked for.
struct BatchMadeCase {
    const char *name;
    Way way;
    bool made;        // else every song failed on the desk
    bool deskUpdated; // the desk also says "/bw/updated" after its answer
    // The desk's answer leads to one request and a later "/bw/updated" to another, which makes
    // two. When no song was made there is nothing new to fetch, so none is expected.
    int listsAsked;   // quiet list requests the desk sees
};

// Runs the exchange over the fake desk's wire instead of calling the sync object directly, because
// the list requests that follow a reply are what is being checked.
class BatchMadeTest : public SongCreationTest, public ::testing::WithParamInterface<BatchMadeCase> {
protected:
    [[nodiscard]] int listRequests() const
    {
        int n = 0;
        for (const QString &line : desk.commands()) {
            const std::optional<PluginCall> call = PluginCall::parse(line);
            // A line that parses as a list call adds one and any other line adds zero, so commands
            // of other kinds don't disturb the count.
            n += call && call->verb == QStringLiteral("list");
        }
        return n;
    }

    // Puts a song into the fake desk's own store, from which a later list is answered. The numbers
    // follow from its place: the second song gets song number 2 and macro number 102.
    void deskMakes(const QString &uid, const QString &name)
    {
        FakeSong made;
        made.uid = uid;
        made.name = name;
        made.songNumber = int(desk.script().songs.size()) + 1;
        made.macroNumber = 100 + made.songNumber;
        desk.script().songs.append(made);
    }

    // The one-at-a-time verbs made on the desk, each answered as the plugin answers it.
    void deskMakesWhatItIsAsked(bool saysUpdated)
    {
        desk.onCommand = [this, saysUpdated](const QString &line) {
            const std::optional<PluginCall> call = PluginCall::parse(line);
            if (!call)
                return;
            if (call->verb == QStringLiteral("create") && !call->args.isEmpty()) {
                // The desk picks the uid of a created song, so the fake uses a fixed one that the
                // test can look for later.
                deskMakes(QStringLiteral("1002"), call->args[0]);
                desk.send(OscMessage(QStringLiteral("/bw/created"),
                                     {OscString{QStringLiteral("1002")}, OscString{call->args[0]}}));
            } else if (call->verb == QStringLiteral("recreate") && call->args.size() >= 2) {
                // No reply is sent for this verb, so a list is the one way the app can learn that
                // the song exists.
                deskMakes(call->args[0], call->args[1]);
            } else if (call->verb == QStringLiteral("duplicate") && call->args.size() >= 4) {
                // A duplicate brings the new uid as its second argument and the new name as its
                // fourth, so the copy's uid is chosen by the app and not by the desk.
                deskMakes(call->args[1], call->args[3]);
                desk.send(OscMessage(QStringLiteral("/bw/duplicated"), {OscString{call->args[1]}}));
            } else {
                // Other verbs, the list request among them, must not reach the "/bw/updated"
                // below. That message makes the app ask for a list, so answering a list with it
                // would set off request after request.
                return;
            }
            if (saysUpdated)
                desk.send(OscMessage(QStringLiteral("/bw/updated"), {}));
        };
    }
};

} // namespace

TEST_P(BatchMadeTest, theSongsMadeComeIntoTheLibraryWithoutASync)
{
    const BatchMadeCase &row = GetParam();
    // The plugin's version selects the way: 0.4.138 gets the songs one by one, 0.9.1 gets a batch
    // to fetch.
    deskRunsOurShowfile(row.way == Way::oneByOne ? QStringLiteral("0.4.138") : QStringLiteral("0.9.1"));
    deskMakesWhatItIsAsked(row.deskUpdated);
    std::vector<SongPtr> songs;
    // Songs that appear only with the desk's list are looked for by uid.
    QStringList uids;
    switch (row.way) {
    case Way::batch:
    case Way::oneByOne:
        songs = {appSong(QStringLiteral("One")), appSong(QStringLiteral("Two")), appSong(QStringLiteral("Three"))};
        edits->sendAll(songs, false);
        break;
    case Way::recreate:
        songs = {appSong(QStringLiteral("One"))};
        ASSERT_EQ(edits->sendToDesk(songs.front(), false), std::nullopt);
        break;
    case Way::create:
        ASSERT_EQ(edits->createSong(120, std::nullopt, QString(), false, QStringLiteral("Abendrot"), QString(),
                                    std::nullopt, true, std::nullopt),
                  std::nullopt);
        uids = {QStringLiteral("1002")};
        break;
    case Way::duplicate: {
        const SongPtr intro = deskSong(QStringLiteral("D1"), QStringLiteral("Intro"));
        // The original has to be on the fake desk as well as in the library, or the list that
        // brings the copy would come without it.
        deskMakes(intro->uid, intro->name);
        ASSERT_EQ(edits->duplicate(intro), std::nullopt);
        // The app made up the copy's uid, so the test reads it back from the command that went
        // out.
        for (const PluginCall &call : sentCalls()) {
            if (call.verb == QStringLiteral("duplicate"))
                uids << call.args.value(1);
        }
        ASSERT_EQ(uids.size(), 1);
        break;
    }
    }

    if (row.way == Way::batch) {
        const QStringList lines = fetchedBatch();
        // The length line, three songs and the empty entry after the last line break. The check
        // comes first because the lines are picked by position below.
        ASSERT_EQ(lines.size(), 5);
        // The desk makes each song of the batch under its own uid, then answers over the wire.
        if (row.made) {
            for (const QString &line : lines.mid(1, 3)) {
                const QStringList fields = line.split(u'\t');
                deskMakes(fields[0], fields[1]);
            }
        }
        const int made = row.made ? 3 : 0;
        // The two counts add up to the three songs of the batch: 3 and 0 when they were made, 0
        // and 3 when none was.
        desk.send(OscMessage(QStringLiteral("/bw/made"), {OscInt{made}, OscInt{3 - made}}));
        if (row.deskUpdated)
            desk.send(OscMessage(QStringLiteral("/bw/updated"), {}));
    }
    if (row.way == Way::oneByOne) {
        // The first song went out at once, two steps send the others, and the third step finds
        // nothing left and ends the send.
        for (int step = 0; step < 3; ++step)
            t.clock.advance(700);
    }
    // Waits for the send to end and for the fake desk's replies to leave, so that the count of
    // list requests isn't taken too early.
    ASSERT_TRUE(pumpUntil([&] { return !edits->sendProgress() && desk.repliesSent(); }));
    for (const SongPtr &song : songs)
        uids << song->uid;
    const auto allOnDesk = [&] {
        return std::all_of(uids.begin(), uids.end(), [&](const QString &uid) {
            const SongPtr song = library().song(uid);
            return song && song->onDesk;
        });
    };
    // When no list is expected the songs won't reach the desk either, so waiting for them would
    // just run into the time limit.
    if (row.listsAsked > 0) {
        ASSERT_TRUE(pumpUntil([&] { return allOnDesk() && !sync->listPending(); }));
    }
    // Whatever else is on its way (a list nobody should have asked for) has had its chance to show.
    pumpFor(100);
    EXPECT_EQ(listRequests(), row.listsAsked);
    EXPECT_EQ(allOnDesk(), row.made);
    EXPECT_EQ(logged(LogKind::problem), QStringList{});

    if (row.way == Way::batch) {
        // A second press sends nothing the desk has made.
        const int createsBefore = int(sent().filter(QStringLiteral("createmany")).size());
        edits->sendAll(songs, false);
        // Songs now known to be on the desk are held back, so the count stays the same. If the
        // desk made none of them, the same press sends one new batch.
        EXPECT_EQ(int(sent().filter(QStringLiteral("createmany")).size()), createsBefore + (row.made ? 0 : 1));
    }
}

INSTANTIATE_TEST_SUITE_P(SongCreation, BatchMadeTest,
                         ::testing::Values(BatchMadeCase{"made", Way::batch, true, false, 1},
                                           BatchMadeCase{"madeAndTheDeskSaysUpdated", Way::batch, true, true, 2},
                                           BatchMadeCase{"noneMade", Way::batch, false, false, 0},
                                           BatchMadeCase{"created", Way::create, true, false, 1},
                                           BatchMadeCase{"createdAndTheDeskSaysUpdated", Way::create, true, true, 2},
                                           BatchMadeCase{"recreated", Way::recreate, true, false, 1},
                                           BatchMadeCase{"sentOneByOne", Way::oneByOne, true, false, 1},
                                           BatchMadeCase{"duplicated", Way::duplicate, true, false, 1},
                                           BatchMadeCase{"duplicatedAndTheDeskSaysUpdated", Way::duplicate, true, true,
                                                         2}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(SongCreationTest, theDesksCountsAreKeptWithinTheSongsSent)
{
    deskRunsOurShowfile();
    struct Case {
        int made, failed;
        QString message;
    };
    // With one song sent, 5 made is cut to 1, -5 made is raised to 0 and 9 failed is cut to 1, so
    // the summary can't claim more songs than went out.
    const QList<Case> cases = {
        {5, 0, QStringLiteral("Sent 1 of 1 songs to the desk.")},
        {-5, 0, QStringLiteral("Sent 0 of 1 songs to the desk.")},
        {0, 9,
         QStringLiteral("Sent 0 of 1 songs to the desk. 1 couldn't be made on the desk (see the desk's "
                        "messages).")},
    };
    for (qsizetype i = 0; i < cases.size(); ++i) {
        // Each round uses a new song with its own name; a repeated name would be held back as a
        // clash and no batch would start.
        edits->sendAll({appSong(QStringLiteral("Song %1").arg(i))}, false);
        ASSERT_TRUE(madeOnceFetched(cases[i].made, cases[i].failed));
        EXPECT_EQ(edits->latestMessage(), cases[i].message) << cases[i].made << " " << cases[i].failed;
    }
}

TEST_F(SongCreationTest, aLateAnswerToAnEarlierBatchEndsNothingBeforeTheDeskFetchedThisOne)
{
    deskRunsOurShowfile();
    edits->sendAll({appSong(QStringLiteral("One")), appSong(QStringLiteral("Two")), appSong(QStringLiteral("Three"))},
                   false);
    ASSERT_FALSE(fetchedBatch().isEmpty());
    t.clock.advance(32'000); // the watch ends the first batch
    ASSERT_EQ(edits->sendProgress(), std::nullopt);

    const SongPtr fourth = appSong(QStringLiteral("Four"));
    edits->sendAll({fourth}, false);
    // The message carries counts but nothing that says which batch it belongs to. It is ignored
    // because the desk hasn't fetched the batch now running, which stays at 0 of 1.
    made(3, 0); // the slow desk's answer to the first batch
    EXPECT_EQ(edits->sendProgress(), (std::pair{0, 1}));

    // The second batch's transfer stays open, the desk fetches it, and its own answer ends it.
    ASSERT_TRUE(pumpUntil([&] {
        // The fake desk may still hold the body of the first batch, so the test waits for one that
        // contains the fourth song's uid.
        const std::optional<QByteArray> batch = desk.fetched(QStringLiteral("createmany"));
        return batch && batch->contains(fourth->uid.toUtf8());
    }));
    ASSERT_TRUE(madeOnceFetched(1, 0));
    EXPECT_EQ(edits->latestMessage(), QStringLiteral("Sent 1 of 1 songs to the desk."));
}

TEST_F(SongCreationTest, aRepeatedProgressCountIsNoProgress)
{
    deskRunsOurShowfile();
    edits->sendAll({appSong(QStringLiteral("One")), appSong(QStringLiteral("Two")), appSong(QStringLiteral("Three"))},
                   false);
    making(1, 3);
    // Twenty seconds and then twelve more make 32 since the count last grew, but just 12 since the
    // repeated report. The batch ends, which shows that the repeat didn't restart the wait.
    t.clock.advance(20'000);
    making(1, 3);
    EXPECT_EQ(edits->sendProgress(), (std::pair{1, 3}));
    t.clock.advance(12'000);

    EXPECT_EQ(edits->sendProgress(), std::nullopt);
    EXPECT_EQ(edits->latestMessage(),
              QStringLiteral("Sent 1 of 3 songs to the desk. Stopped: the desk stopped "
                             "answering. Sync from desk to see what it made."));
}

TEST_F(SongCreationTest, aBatchWhoseTransferCannotOpenStopsWithOneProblemLine)
{
    deskRunsOurShowfile();
    const SongPtr song = appSong(QStringLiteral("One"));
    openOneTransfer(*link);
    {
        // Lives for this block alone, so the shortage covers the send and is over before the
        // checks below run.
        const NoFreeDescriptors none;
        if (!none.available())
            GTEST_SKIP() << NoFreeDescriptors::unavailableBecause();
        edits->sendAll({song}, false);
    }
    EXPECT_EQ(edits->sendProgress(), std::nullopt);
    EXPECT_EQ(edits->latestMessage(),
              QStringLiteral("Sent 0 of 1 songs to the desk. Stopped: the app couldn't open "
                             "a connection for the desk."));
    // Exactly one line, so the same failure isn't logged twice on its way through the send.
    EXPECT_EQ(logged(LogKind::problem).size(), 1) << logged(LogKind::problem).join(u'\n').toStdString();
    // The command would tell the desk to fetch a batch that has no connection to come over, so it
    // must not go out.
    EXPECT_TRUE(sent().filter(QStringLiteral("createmany")).isEmpty());
}

TEST_F(SongCreationTest, aSecondSendWhileOneRunsDoesNothing)
{
    deskRunsOurShowfile();
    const SongPtr song = appSong(QStringLiteral("One"));
    edits->sendAll({song}, false);
    // The second call is dropped, not queued: one command has gone out and the progress still
    // belongs to the first song.
    edits->sendAll({appSong(QStringLiteral("Two"))}, false);
    EXPECT_EQ(sentCalls().size(), 1);
    EXPECT_EQ(edits->sendProgress(), (std::pair{0, 1}));
}

TEST_F(SongCreationTest, aDeskThatStopsReportingProgressEndsTheBatchWithWhatItReported)
{
    deskRunsOurShowfile();
    edits->sendAll({appSong(QStringLiteral("One")), appSong(QStringLiteral("Two")), appSong(QStringLiteral("Three"))},
                   false);
    ASSERT_FALSE(fetchedBatch().isEmpty());
    t.clock.advance(10'000);
    // Starts the wait anew, ten seconds into the batch. The 30 s that follow are counted from this
    // report and not from the start of the send.
    making(2, 3);

    t.clock.advance(30'000); // exactly 30 s without progress is not yet too long
    EXPECT_EQ(edits->sendProgress(), (std::pair{2, 3}));
    t.clock.advance(2'000);

    EXPECT_EQ(edits->sendProgress(), std::nullopt);
    EXPECT_EQ(edits->latestMessage(),
              QStringLiteral("Sent 2 of 3 songs to the desk. Stopped: the desk stopped "
                             "answering. Sync from desk to see what it made."));
    // The summary has been given by now. A late answer may neither change its count nor bring the
    // finished batch back to life.
    made(3, 0); // too late: ignored
    making(3, 3);
    EXPECT_EQ(edits->sendProgress(), std::nullopt);
    EXPECT_EQ(edits->latestMessage(),
              QStringLiteral("Sent 2 of 3 songs to the desk. Stopped: the desk stopped "
                             "answering. Sync from desk to see what it made."));
}

TEST_F(SongCreationTest, progressAndMadeRepliesWithNoBatchRunningAreIgnored)
{
    deskRunsOurShowfile();
    // Without a batch there is no total to measure these counts against, so they must leave
    // neither a progress nor a summary.
    making(1, 2);
    made(2, 0);
    EXPECT_EQ(edits->sendProgress(), std::nullopt);
    EXPECT_EQ(edits->latestMessage(), std::nullopt);
}

TEST_F(SongCreationTest, aBatchForADeskThatCantTakeItStopsBeforeItStarts)
{
    deskRunsOurShowfile();
    sync->setInShowMode(true);
    const SongPtr song = appSong(QStringLiteral("One"));
    song->timecodeStart = 3.0;

    edits->sendAll({song, appSong(QStringLiteral("Two"))}, false);

    EXPECT_TRUE(sent().isEmpty());
    // The batch stops before it touches its songs, so the start isn't marked although the song has
    // one.
    EXPECT_FALSE(song->timecodeStartUnsent);
    EXPECT_EQ(edits->sendProgress(), std::nullopt);
    EXPECT_EQ(edits->latestMessage(), QStringLiteral("Sent 0 of 2 songs to the desk. Stopped: Show Mode was opened."));
}

TEST_F(NoAddressSongEditsTest, aBatchCommandTheLinkRefusesEndsTheBatchAtOnce)
{
    deskRunsOurShowfile();
    edits->sendAll({appSong(QStringLiteral("One"))}, false);
    EXPECT_EQ(edits->sendProgress(), std::nullopt);
    // The batch ends inside the call. If it stayed open after the refusal, it would wait the full
    // time for a desk that was never told about it.
    EXPECT_EQ(edits->latestMessage(),
              QStringLiteral("Sent 0 of 1 songs to the desk. Stopped: the desk link didn't send it."));
}

// --- Several songs one by one --------------------------------------------------------------------------------------

TEST_F(SongCreationTest, anOlderPluginGetsTheSongsOneBy700MsAndPausingStopsTheSend)
{
    deskRunsOurShowfile(QStringLiteral("0.4.138"));
    std::vector<SongPtr> songs;
    for (const char *name : {"One", "Two", "Three", "Four"})
        songs.push_back(appSong(QString::fromLatin1(name)));

    edits->sendAll(songs, false);
    // The first song goes out inside the call, with no delay, and the progress counts it at once.
    // The gap of 700 ms applies from the second song on.
    EXPECT_EQ(sent(), QStringList{QStringLiteral("recreate,%1,One,120").arg(songs[0]->uid)});
    EXPECT_EQ(edits->sendProgress(), (std::pair{1, 4}));
    t.clock.advance(699);
    EXPECT_EQ(sent().size(), 1);
    t.clock.advance(1);
    EXPECT_EQ(sent().value(1), QStringLiteral("recreate,%1,Two,120").arg(songs[1]->uid));
    EXPECT_EQ(edits->sendProgress(), (std::pair{2, 4}));

    link->pause();
    // The pause is noticed when the next song is due. The two songs already sent stay counted, and
    // the remaining two are covered by the reason for stopping.
    t.clock.advance(700);

    EXPECT_EQ(sent().size(), 2);
    EXPECT_EQ(edits->sendProgress(), std::nullopt);
    EXPECT_EQ(edits->latestMessage(),
              QStringLiteral("Sent 2 of 4 songs to the desk. Stopped: the desk link was paused."));
}

TEST_F(SongCreationTest, oneByOneSkipsWhatCannotGoAndSumsUpAtTheEnd)
{
    deskRunsOurShowfile(QStringLiteral("0.4.100"));
    const SongPtr onDesk = deskSong(QStringLiteral("A1"), QStringLiteral("Live"));
    const SongPtr a = appSong(QStringLiteral("One"));
    const SongPtr b = appSong(QStringLiteral("Two"));

    edits->sendAll({onDesk, a, b}, true);
    // Here the skipped song counts as dealt with, so the first send already shows 2 of 3. A batch
    // leaves such songs out of its progress altogether.
    EXPECT_EQ(edits->sendProgress(), (std::pair{2, 3}));
    t.clock.advance(700);
    EXPECT_EQ(edits->sendProgress(), (std::pair{3, 3}));
    EXPECT_EQ(edits->latestMessage(), std::nullopt);
    // The summary comes one step after the last song went out, not together with it.
    t.clock.advance(700);

    EXPECT_EQ(sent(),
              (QStringList{QStringLiteral("recreate,%1,One,120,,1,,,30").arg(a->uid),
                           QStringLiteral("recreate,%1,Two,120,,1,,,30").arg(b->uid)}));
    EXPECT_EQ(edits->sendProgress(), std::nullopt);
    EXPECT_EQ(edits->latestMessage(),
              QStringLiteral("Sent 2 of 3 songs to the desk. Not sent: \u201CLive\u201D (it's already on the desk)."));
}

TEST_F(SongCreationTest, aPluginWithNoVersionGetsTheSongsOneByOne)
{
    library().deskIDs = {sf1};
    // The greeting is built by hand because it must leave the plugin's version unset. With no
    // version to go by, the send takes the one-by-one way and not the batch.
    sync->handle(OscMessage(QStringLiteral("/bw/hello"), {OscInt{0}, OscString{QString()}, OscString{sf1}}));
    ASSERT_EQ(sync->pluginVersion(), std::nullopt);
    const SongPtr song = appSong(QStringLiteral("One"));

    edits->sendAll({song}, false);

    EXPECT_EQ(sent(), QStringList{QStringLiteral("recreate,%1,One,120").arg(song->uid)});
}

TEST_F(NoAddressSongEditsTest, oneByOneEndsAtTheFirstSongTheLinkDoesNotTake)
{
    deskRunsOurShowfile(QStringLiteral("0.4.138"));
    edits->sendAll({appSong(QStringLiteral("One")), appSong(QStringLiteral("Two"))}, false);
    EXPECT_EQ(edits->sendProgress(), std::nullopt);
    // The one-by-one way words the refusal differently from the batch, and it ends at the first
    // song instead of trying the second.
    EXPECT_EQ(edits->latestMessage(),
              QStringLiteral("Sent 0 of 2 songs to the desk. Stopped: the desk didn't take it."));
}

TEST_F(SongCreationTest, aStopReasonThatIsASentenceGetsNoSecondFullStop)
{
    deskRunsOurShowfile(QStringLiteral("0.4.138"));
    const SongPtr one = appSong(QStringLiteral("One"));
    edits->sendAll({one, appSong(QStringLiteral("Two"))}, false);
    // The showfile changes between two songs, and the desk is checked again before the second goes
    // out. That keeps a song from landing in a showfile that isn't linked to this library.
    hello(QStringLiteral("SF9")); // the desk now runs a showfile no library is linked to
    t.clock.advance(700);
    // This reason is a whole sentence with its own full stop, so the summary adds no second one,
    // unlike the short reasons in the other tests.
    EXPECT_EQ(edits->latestMessage(),
              QStringLiteral("Sent 1 of 2 songs to the desk. Stopped: The desk's showfile "
                             "isn't linked to a library yet."));
}

// --- Lifetime ------------------------------------------------------------------------------------------------------

TEST_F(SongCreationTest, theDeskCallbacksGoWithTheSongEdits)
{
    // Song edits of their own, which can go while the run's controllers stay.
    auto own = std::make_unique<SongEdits>(*sync, *store);
    deskRunsOurShowfile();
    own->sendAll({appSong(QStringLiteral("One"))}, false);
    // The callbacks belong to the sync object, which outlives these song edits. They have to be
    // emptied when the song edits go, or the next reply would call into a destroyed object.
    EXPECT_TRUE(sync->onSongCreated && sync->onBatchProgress && sync->onBatchMade && sync->onCopyMade);
    own.reset();
    EXPECT_FALSE(sync->onSongCreated || sync->onBatchProgress || sync->onBatchMade || sync->onCopyMade);
    // Nothing of the song edits is reached any more.
    made(1, 0);
    sync->handle(OscMessage(QStringLiteral("/bw/error"), {OscString{QStringLiteral("Not duplicated")}}));
    // Forty seconds go past both the 700 ms step and the 30 s watch of a batch, so a timer left
    // behind by the destroyed song edits would fire here.
    t.clock.advance(40'000);
}
