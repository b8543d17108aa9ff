/*
 * Changes a SongLibrary in place, has an UndoHistory record the change, and checks which state
 * undo and redo bring back. Reset sets the baseline that undo can go back to, and a change has to
 * be made before the record call that reports it. The tests move the time by hand, so records with
 * no advance between them fall into one step. Pointers are compared as well as values, because
 * undo has to put the same songs, shows and entries back. Later tests also pass record an
 * EditedPart that names what changed.
 */
#include "library/song_library.h"
#include "library/undo_history.h"

#include "support/manual_clock.h"
#include "support/named_rows.h"
#include "support/test_helpers.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

class UndoHistoryTest : public ::testing::Test {
protected:
    UndoHistoryTest()
    {
        a = addSong(QStringLiteral("Alpha"));
        b = addSong(QStringLiteral("Beta"));
        // Reset comes after the two songs are added, so that adding them is part of the baseline
        // and not a step to undo.
        history.reset(library);
    }

    // Only adds the song to the library; the caller still has to call record or reset for the
    // history to see it.
    SongPtr addSong(const QString &name)
    {
        auto s = std::make_shared<Song>(name, clock.now());
        library.songs.push_back(s);
        return s;
    }

    // One edit of the library, reported as the store reports it.
    void rename(const SongPtr &s, const QString &name)
    {
        s->name = name;
        history.record(library);
    }

    // Members are built in the order they are declared, and history is built from clock, so clock
    // has to stay above it.
    ManualClock clock;
    SongLibrary library{QStringLiteral("Band")};
    UndoHistory history{clock};
    SongPtr a;
    SongPtr b;
};

} // namespace

// The four edits lie at 0, 500, 1000 and 1500 ms. Each is 500 ms after the one before, so the
// window counts from the latest edit; counted from the first, the edit at 1000 ms would open a
// second step.
TEST_F(UndoHistoryTest, editsEachUnderEightTenthsOfASecondApartMakeOneStep)
{
    rename(a, QStringLiteral("A1"));
    clock.advance(500);
    rename(a, QStringLiteral("A2"));
    clock.advance(500);
    rename(b, QStringLiteral("B1"));
    clock.advance(500);
    rename(b, QStringLiteral("B2"));

    ASSERT_TRUE(history.undo(library));
    EXPECT_EQ(a->name, QStringLiteral("Alpha"));
    EXPECT_EQ(b->name, QStringLiteral("Beta"));
    EXPECT_FALSE(history.canUndo());
}

// The limit itself belongs to the new step: a gap of exactly 800 ms no longer joins.
TEST_F(UndoHistoryTest, editsEightTenthsOfASecondApartMakeTwoSteps)
{
    rename(a, QStringLiteral("A1"));
    clock.advance(800);
    rename(a, QStringLiteral("A2"));

    ASSERT_TRUE(history.undo(library));
    EXPECT_EQ(a->name, QStringLiteral("A1"));
    ASSERT_TRUE(history.undo(library));
    EXPECT_EQ(a->name, QStringLiteral("Alpha"));
}

TEST_F(UndoHistoryTest, aChangeOfNothingUndoableIsNoStepAndDoesNotExtendTheWindow)
{
    rename(a, QStringLiteral("Alpha"));
    // These three fields can change without making a step, just like the rename above to the name
    // the song already has.
    a->archived = true;
    a->nameUnsent = true;
    a->deskName = QStringLiteral("Alpha");
    EXPECT_FALSE(history.record(library));
    EXPECT_FALSE(history.canUndo());

    rename(a, QStringLiteral("A1"));
    clock.advance(500);
    a->archived = false;
    history.record(library); // nothing undoable: the window still counts from the rename
    // The renames lie at 0 and 900 ms, with the change of archived at 500. Counted from the rename
    // the gap is 900 ms and makes two steps; counted from the change of archived it would be 400,
    // and undo would go back to Alpha.
    clock.advance(400);
    rename(a, QStringLiteral("A2"));
    ASSERT_TRUE(history.undo(library));
    EXPECT_EQ(a->name, QStringLiteral("A1"));
}

TEST_F(UndoHistoryTest, keepsTheNewestHundredSteps)
{
    // Each rename is 1000 ms after the last and so a step of its own. The 101st pushes out the
    // oldest, the one from Alpha to A1, so a hundred undos end at A1.
    for (int i = 1; i <= 101; ++i) {
        rename(a, QStringLiteral("A%1").arg(i));
        clock.advance(1000);
    }
    int undone = 0;
    while (history.undo(library))
        ++undone;
    EXPECT_EQ(undone, UndoHistory::maxSteps);
    EXPECT_EQ(a->name, QStringLiteral("A1"));
}

TEST_F(UndoHistoryTest, undoThenRedoRestoresTheEditedStateAndANewEditDropsRedo)
{
    rename(a, QStringLiteral("A1"));
    // The clock has not moved since the rename, so the tempo joins its step and one undo takes
    // both back.
    a->bpm = 120;
    history.record(library);
    ASSERT_TRUE(history.undo(library));
    EXPECT_EQ(a->bpm, 0);
    ASSERT_TRUE(history.canRedo());
    ASSERT_TRUE(history.redo(library));
    EXPECT_EQ(a->name, QStringLiteral("A1"));
    EXPECT_EQ(a->bpm, 120);

    ASSERT_TRUE(history.undo(library));
    // The new edit starts from the undone state, so the step that could be redone no longer fits
    // and is dropped; redo then returns false.
    rename(b, QStringLiteral("B1"));
    EXPECT_FALSE(history.canRedo());
    EXPECT_FALSE(history.redo(library));
}

TEST_F(UndoHistoryTest, undoingADeletionBringsBackTheSameSongAsItWasWhenDeleted)
{
    // These values are set after the baseline was taken and are still there after the undo. Undo
    // puts back the object itself and does not reset these fields to the baseline.
    b->archived = true;
    b->nameUnsent = true;
    b->deskBPM = 99;
    library.songs.erase(library.songs.begin() + 1);
    history.record(library);
    ASSERT_EQ(library.songs.size(), 1u);

    ASSERT_TRUE(history.undo(library));
    ASSERT_EQ(library.songs.size(), 2u);
    EXPECT_EQ(library.songs[1].get(), b.get());
    EXPECT_TRUE(b->archived);
    EXPECT_TRUE(b->nameUnsent);
    EXPECT_EQ(b->deskBPM, 99);
}

TEST_F(UndoHistoryTest, songsMadeAfterTheCaptureLeaveOnUndoAndComeBackOnRedo)
{
    // The test keeps its own pointer to the song, so that it can tell whether redo brings back
    // this object or a copy.
    const SongPtr c = addSong(QStringLiteral("Gamma"));
    history.record(library);
    ASSERT_TRUE(history.undo(library));
    EXPECT_EQ(library.songs.size(), 2u);
    ASSERT_TRUE(history.redo(library));
    ASSERT_EQ(library.songs.size(), 3u);
    EXPECT_EQ(library.songs[2].get(), c.get());
}

TEST_F(UndoHistoryTest, aStepKeepsOnlyTheObjectsItChanged)
{
    // Counted after the reset in the fixture, so whatever the baseline holds is already in the
    // number. A step that kept the whole list of songs would raise it.
    const long untouched = b.use_count();
    for (int i = 0; i < 5; ++i) {
        // Each rename gets its own step, which gives five steps that could each hold on to b.
        clock.advance(1000);
        rename(a, QStringLiteral("A%1").arg(i));
    }
    ASSERT_TRUE(history.canUndo());
    EXPECT_EQ(b.use_count(), untouched); // no step holds the song that none of them changed
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(history.undo(library));
    EXPECT_EQ(a->name, QStringLiteral("Alpha"));
    EXPECT_FALSE(history.canUndo());
}

TEST_F(UndoHistoryTest, songsAndShowsAddedAndDeletedInOneStepComeBackInTheirPlaces)
{
    const SongPtr c = addSong(QStringLiteral("Gamma"));
    const QDateTime date = clock.now();
    auto early = std::make_shared<Show>(QStringLiteral("Early"), date, date);
    auto late = std::make_shared<Show>(QStringLiteral("Late"), date, date.addSecs(1), QString(),
                                       std::vector<SetlistEntryPtr>{std::make_shared<SetlistEntry>(b)});
    library.shows = {early, late};
    // A second reset takes Gamma and both shows into the baseline; otherwise the undo below would
    // remove them too.
    history.reset(library);

    // One quick run of edits: the middle song goes, a song and a show come, a show goes, a setlist grows.
    library.songs.erase(library.songs.begin() + 1);
    history.record(library);
    clock.advance(300);
    const SongPtr d = addSong(QStringLiteral("Delta"));
    // The songs go from a, b, c to a, c, then a, c, d, then Zeta, a, c, d. Undo has to take one
    // song from each end and put b back between its old neighbours.
    library.songs.insert(library.songs.begin(), std::make_shared<Song>(QStringLiteral("Zeta"), date));
    history.record(library);
    clock.advance(300);
    // Early leaves from the front and Encore comes at the end, so the list of shows changes at
    // both ends while late, which stays, is edited in place.
    library.shows.erase(library.shows.begin());
    late->setlist.push_back(std::make_shared<SetlistEntry>(c));
    late->name = QStringLiteral("Later");
    library.shows.push_back(std::make_shared<Show>(QStringLiteral("Encore"), date, date.addSecs(2)));
    // The three records are 300 ms apart and make one step, so a single undo has to revert all of
    // them.
    history.record(library);

    ASSERT_TRUE(history.undo(library));
    EXPECT_FALSE(history.canUndo());
    // Vectors of shared pointers compare by address, so this asks for the same objects in the same
    // order, not for equal ones.
    EXPECT_EQ(library.songs, (std::vector<SongPtr>{a, b, c}));
    EXPECT_EQ(library.shows, (std::vector<ShowPtr>{early, late}));
    EXPECT_EQ(late->name, QStringLiteral("Late"));
    ASSERT_EQ(late->setlist.size(), 1u);
    EXPECT_EQ(late->setlist[0]->song, b);

    ASSERT_TRUE(history.redo(library));
    ASSERT_EQ(library.songs.size(), 4u);
    EXPECT_EQ(library.songs[0]->name, QStringLiteral("Zeta"));
    // The songs after Zeta are compared by address; Zeta itself was made inline, so only its name
    // can be checked.
    EXPECT_EQ((std::vector<SongPtr>(library.songs.begin() + 1, library.songs.end())), (std::vector<SongPtr>{a, c, d}));
    ASSERT_EQ(library.shows.size(), 2u);
    EXPECT_EQ(library.shows[0], late);
    EXPECT_EQ(library.shows[1]->name, QStringLiteral("Encore"));
    EXPECT_EQ(late->name, QStringLiteral("Later"));
    EXPECT_EQ(late->setlist.size(), 2u);

    // And back once more, to the very same state as the first undo gave.
    ASSERT_TRUE(history.undo(library));
    EXPECT_EQ(library.songs, (std::vector<SongPtr>{a, b, c}));
    EXPECT_EQ(library.shows, (std::vector<ShowPtr>{early, late}));
}

TEST_F(UndoHistoryTest, showsAndTheirEntriesAreRestoredInPlace)
{
    const QDateTime date = clock.now();
    auto first = std::make_shared<SetlistEntry>(a);
    auto second = std::make_shared<SetlistEntry>(b);
    auto show = std::make_shared<Show>(QStringLiteral("Gig"), date, date, QStringLiteral("Hall"),
                                       std::vector<SetlistEntryPtr>{first, second});
    library.shows.push_back(show);
    history.reset(library);

    show->name = QStringLiteral("Big gig");
    show->curfew = date.addSecs(3600);
    std::swap(show->setlist[0], show->setlist[1]);
    first->isCut = true;
    first->playedAt = date;
    // After the swap first is the last entry, so this removes the very entry that was just edited.
    // Undo has to restore its fields although it is no longer in the setlist when record is
    // called.
    show->setlist.pop_back();
    history.record(library);

    ASSERT_TRUE(history.undo(library));
    ASSERT_EQ(library.shows.size(), 1u);
    EXPECT_EQ(library.shows[0].get(), show.get());
    EXPECT_EQ(show->name, QStringLiteral("Gig"));
    EXPECT_FALSE(show->curfew);
    ASSERT_EQ(show->setlist.size(), 2u);
    // The order from before the swap has to come back along with the removed entry.
    EXPECT_EQ(show->setlist[0].get(), first.get());
    EXPECT_EQ(show->setlist[1].get(), second.get());
    EXPECT_FALSE(first->isCut);
    EXPECT_FALSE(first->playedAt);
}

// A show played from the desk side: the steps are forgotten, and the next edit's undo goes back to the show as the
// desk side left it, not to before it.
TEST_F(UndoHistoryTest, aShowChangedFromTheDeskSideIsTheNewBaselineOfThatShow)
{
    const QDateTime date = clock.now();
    auto first = std::make_shared<SetlistEntry>(a);
    auto picked = std::make_shared<SetlistEntry>(b, SetlistMarks{.isAudible = true});
    auto show = std::make_shared<Show>(QStringLiteral("Gig"), date, date, QStringLiteral("Hall"),
                                       std::vector<SetlistEntryPtr>{first});
    library.shows.push_back(show);
    history.reset(library);
    rename(a, QStringLiteral("A1"));
    ASSERT_TRUE(history.canUndo());

    first->playedAt = date;
    show->setlist.push_back(picked);
    // Takes the show as it is now for the baseline and drops the steps so far, including the
    // rename of a to A1, which can then no longer be undone.
    history.showChanged(library, show);
    EXPECT_FALSE(history.canUndo());

    clock.advance(1000);
    // Not recorded by itself: the record call inside the rename below names no part, so it finds
    // this change as well and puts both in one step.
    first->isCut = true;
    rename(b, QStringLiteral("B1"));
    ASSERT_TRUE(history.undo(library));
    EXPECT_FALSE(first->isCut);
    // The time played and the picked entry came before showChanged, so they belong to the baseline
    // and survive the undo, while the cut made after it goes.
    EXPECT_EQ(first->playedAt, date);
    EXPECT_EQ(show->setlist, (std::vector<SetlistEntryPtr>{first, picked}));
    EXPECT_EQ(a->name, QStringLiteral("A1"));
    EXPECT_EQ(b->name, QStringLiteral("Beta"));
    EXPECT_FALSE(history.canUndo());
}

TEST_F(UndoHistoryTest, libraryNameRateAndDeskSetupComeBack)
{
    library.name = QStringLiteral("Crew");
    library.timecodeFps = 25;
    library.setDeskSetup(DeskSetup::builtIn());
    history.record(library);
    ASSERT_TRUE(history.undo(library));
    EXPECT_EQ(library.name, QStringLiteral("Band"));
    // 30 is the rate the library had when the fixture took its baseline.
    EXPECT_EQ(library.timecodeFps, 30);
    // A library without a desk setup of its own goes back to having none, not to holding the
    // built-in one.
    EXPECT_FALSE(library.storedDeskSetup());
}

// The desk's list resets the history over a baseline it held already: what changed since then, in place or in
// the list of songs, is what a later undo goes back to, and nothing of before the reset.
TEST_F(UndoHistoryTest, aResetOverAChangedLibraryIsItsNewBaseline)
{
    const SongPtr c = addSong(QStringLiteral("Gamma"));
    // Leaves a step behind, so that the check after the reset shows that reset drops steps and not
    // merely that there were none.
    history.record(library);
    a->name = QStringLiteral("Alpha (desk)");
    a->bpm = 128;
    a->notes = QStringLiteral("Haze");
    const QDateTime seen = clock.now().addDays(1);
    a->lastSeenOnDesk = seen;
    a->timecodeStart = 12.0;
    const SongPtr d = std::make_shared<Song>(QStringLiteral("Delta"), clock.now());
    library.songs = {a, d, c}; // a stayed in its place, b went, d came before c
    library.name = QStringLiteral("Crew");
    // Nothing has recorded the changes made since Gamma was added. Reset has to read them from the
    // library, values as well as order, or the undo below would go back to older ones.
    history.reset(library);
    EXPECT_FALSE(history.canUndo());

    clock.advance(1000);
    a->name = QStringLiteral("A1");
    a->bpm = 90;
    a->notes = QString();
    a->lastSeenOnDesk.reset();
    c->name = QStringLiteral("C1");
    // Takes c out of the list in the same edit that renamed it, so undo has to return it to its
    // place and give it back the name Gamma.
    library.songs.pop_back();
    library.name = QStringLiteral("Crew 2");
    history.record(library);
    ASSERT_TRUE(history.undo(library));

    EXPECT_EQ(library.name, QStringLiteral("Crew"));
    ASSERT_EQ(library.songs.size(), 3u);
    EXPECT_EQ(library.songs[0], a);
    EXPECT_EQ(library.songs[1], d);
    EXPECT_EQ(library.songs[2], c);
    EXPECT_EQ(c->name, QStringLiteral("Gamma"));
    EXPECT_EQ(a->name, QStringLiteral("Alpha (desk)"));
    EXPECT_EQ(a->bpm, 128);
    EXPECT_EQ(a->notes, QStringLiteral("Haze"));
    EXPECT_EQ(a->lastSeenOnDesk, seen);
    // The start was set before the reset and not touched since, so the undo must leave it at 12
    // and not go back to what came before the reset.
    EXPECT_EQ(a->timecodeStart, 12.0);
    EXPECT_FALSE(history.canUndo());
}

TEST_F(UndoHistoryTest, theMacroNumberKeepsWhatTheDeskLastSaid)
{
    a->macroNumber = 5;
    a->name = QStringLiteral("A1");
    history.record(library);
    // Changed after the record call, so neither the baseline nor the step has seen 7. Undo has to
    // leave the field alone instead of writing an older number over it.
    a->macroNumber = 7;
    ASSERT_TRUE(history.undo(library));
    EXPECT_EQ(a->name, QStringLiteral("Alpha"));
    EXPECT_EQ(a->macroNumber, 7);
}

// One change of a song's timecode start and the state of its unsent flag once that change is
// undone.
struct StartCase {
    const char *label;
    bool appOnly;
    std::optional<double> before; // the start captured before the edit
    bool unsentBefore;
    std::optional<double> after; // the start the edit gave
    bool expectUnsent;           // the flag after the undo
};

class UndoStartTest : public UndoHistoryTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(UndoStartTest, undoingAStartChangeMarksItUnsentOnlyWhenADeskSongGetsAStartBack)
{
    const StartCase &c = GetParam();
    a->appOnly = c.appOnly;
    a->timecodeStart = c.before;
    a->timecodeStartUnsent = c.unsentBefore;
    // The start and the flag set above become the state that the undo goes back to.
    history.reset(library);

    a->timecodeStart = c.after;
    // The edit leaves the flag down, so a flag that is up after the undo was put there by the
    // undo.
    a->timecodeStartUnsent = false;
    history.record(library);
    ASSERT_TRUE(history.undo(library));
    EXPECT_EQ(a->timecodeStart, c.before);
    EXPECT_EQ(a->timecodeStartUnsent, c.expectUnsent);
}

// Going back from 20 to 10 raises the flag on a desk song. It stays down when there was no start
// before, or when the song is app-only. The last case is both of these and still ends with the
// flag up, because a flag that was up in the baseline comes back up.
INSTANTIATE_TEST_SUITE_P(
    Cases, UndoStartTest,
    ::testing::Values(StartCase{"deskSongStartMovedBack", false, 10.0, false, 20.0, true},
                      StartCase{"deskSongFirstStartUndone", false, std::nullopt, false, 20.0, false},
                      StartCase{"appOnlySongStartMovedBack", true, 10.0, false, 20.0, false},
                      StartCase{"capturedUnsentStaysUnsent", true, std::nullopt, true, 20.0, true}),
    [](const auto &info) { return std::string(info.param.label); });

// Edits that name the part they changed make the same steps as edits looked at whole, mixed in any order, and
// undo and redo put the values back into the same objects.
TEST_F(UndoHistoryTest, editsNamingTheirPartUndoAndRedoInPlaceBetweenOtherEdits)
{
    const QDateTime date = clock.now();
    auto entry = std::make_shared<SetlistEntry>(a);
    auto show =
        std::make_shared<Show>(QStringLiteral("Gig"), date, date, QString(), std::vector<SetlistEntryPtr>{entry});
    library.shows.push_back(show);
    history.reset(library);

    a->notes = QStringLiteral("Strobe");
    // A part lists songs first and shows second.
    const EditedPart notes{{a}, {}};
    EXPECT_TRUE(history.record(library, &notes));
    clock.advance(1000);
    const SongPtr c = addSong(QStringLiteral("Gamma"));
    // Recorded without a part, so the history finds the new song by itself. Having seen Gamma
    // here, it can accept a later part that names it.
    history.record(library);
    clock.advance(1000);
    show->name = QStringLiteral("Big gig");
    entry->isCut = true;
    // Only the show is named, though its entry changed too: naming a show covers the entries of
    // its setlist.
    const EditedPart gig{{}, {show}};
    EXPECT_TRUE(history.record(library, &gig));
    clock.advance(1000);
    b->bpm = 140;
    c->click = true;
    const EditedPart both{{b, c}, {}};
    EXPECT_TRUE(history.record(library, &both));
    // The tempo of b was recorded as 140 just above, so there is nothing new in it. No step is
    // added, and the four undos below use up the history.
    const EditedPart unchanged{{b}, {}};
    EXPECT_FALSE(history.record(library, &unchanged)) << "a named part that did not change is no step";

    ASSERT_TRUE(history.undo(library));
    EXPECT_EQ(b->bpm, 0);
    EXPECT_FALSE(c->click);
    ASSERT_TRUE(history.undo(library));
    EXPECT_EQ(show->name, QStringLiteral("Gig"));
    EXPECT_FALSE(entry->isCut);
    ASSERT_TRUE(history.undo(library));
    EXPECT_EQ(library.songs, (std::vector<SongPtr>{a, b}));
    ASSERT_TRUE(history.undo(library));
    EXPECT_EQ(a->notes, QString());
    EXPECT_FALSE(history.canUndo());

    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(history.redo(library));
    EXPECT_EQ(library.songs, (std::vector<SongPtr>{a, b, c}));
    EXPECT_EQ(library.shows, (std::vector<ShowPtr>{show}));
    EXPECT_EQ(show->setlist, (std::vector<SetlistEntryPtr>{entry}));
    EXPECT_EQ(a->notes, QStringLiteral("Strobe"));
    EXPECT_EQ(show->name, QStringLiteral("Big gig"));
    EXPECT_TRUE(entry->isCut);
    EXPECT_EQ(b->bpm, 140);
    EXPECT_TRUE(c->click);

    // After an undo, a named edit is looked at against the library as the undo left it.
    ASSERT_TRUE(history.undo(library));
    clock.advance(1000);
    a->name = QStringLiteral("A1");
    const EditedPart renamed{{a}, {}};
    EXPECT_TRUE(history.record(library, &renamed));
    ASSERT_TRUE(history.undo(library));
    EXPECT_EQ(a->name, QStringLiteral("Alpha"));
    // The undo before this edit took the tempo from 140 to 0. It has to stay at 0, since the new
    // step holds only the rename.
    EXPECT_EQ(b->bpm, 0);
}

// A part that does not fit what the history last saw (a song it never saw, songs or shows added or gone since) is
// no reason to miss a change: the whole library is looked at then.
struct UnfitPartCase {
    const char *name;
    // Changes the library behind the history's back and returns a part that does not tell the
    // whole change.
    std::function<EditedPart(SongLibrary &library, const SongPtr &a)> change;
};

class UndoOfAnUnfitPart : public UndoHistoryTest, public ::testing::WithParamInterface<UnfitPartCase> {};

TEST_P(UndoOfAnUnfitPart, isLookedAtWhole)
{
    const std::vector<SongPtr> before = library.songs;
    const std::vector<ShowPtr> showsBefore = library.shows;
    const EditedPart part = GetParam().change(library, a);
    // Each case names a in its part, so this rename alone could be found through the part. It is
    // the two lists checked at the end that need the whole library looked at.
    a->name = QStringLiteral("A1");
    ASSERT_TRUE(history.record(library, &part));
    ASSERT_TRUE(history.undo(library));
    EXPECT_EQ(a->name, QStringLiteral("Alpha"));
    EXPECT_EQ(library.songs, before);
    EXPECT_EQ(library.shows, showsBefore);
}

INSTANTIATE_TEST_SUITE_P(
    Parts, UndoOfAnUnfitPart,
    ::testing::Values(
        UnfitPartCase{"aSongAddedUnsaid",
                      [](SongLibrary &library, const SongPtr &a) {
                          library.songs.push_back(std::make_shared<Song>(QStringLiteral("Gamma"), QDateTime()));
                          return EditedPart{{a}, {}};
                      }},
        UnfitPartCase{"aSongReplacedUnsaidAndOneOfAnotherLibrary",
                      [](SongLibrary &library, const SongPtr &a) {
                          // The number of songs stays the same, so a comparison of lengths would
                          // not notice the exchange. The part also names a song that is in no list
                          // of this library.
                          library.songs[1] = std::make_shared<Song>(QStringLiteral("Gamma"), QDateTime());
                          return EditedPart{{std::make_shared<Song>(QStringLiteral("Elsewhere"), QDateTime()), a}, {}};
                      }},
        UnfitPartCase{"songsReorderedUnsaid",
                      [](SongLibrary &library, const SongPtr &a) {
                          // The same songs in the same number, so only their order tells that the
                          // list has changed.
                          std::swap(library.songs[0], library.songs[1]);
                          return EditedPart{{a}, {}};
                      }},
        UnfitPartCase{"aShowAddedUnsaid",
                      [](SongLibrary &library, const SongPtr &a) {
                          auto show = std::make_shared<Show>(QStringLiteral("Gig"), QDateTime(), QDateTime());
                          library.shows.push_back(show);
                          // The new show is named, but the history has no earlier state of it to
                          // compare with.
                          return EditedPart{{a}, {show}};
                      }}),
    [](const auto &info) { return std::string(info.param.name); });
