/*
 * Tests how a show's setlist and the desk's set for tonight are kept in step, from plain functions
 * up to a full exchange with a scripted desk. The first suites build shows by hand and check both
 * directions: a setlist turned into an arrangement, and a desk order taken back into a setlist.
 * The suites based on ShowSyncTest run the fixture's controllers, where timers move only when the
 * test advances the clock and messages arrive only while events are pumped. A typical edit there
 * goes in through edited(), waits out the follow delay, leaves as an arrange line and is settled
 * by a later list from the desk. Pausing the link or opening Show Mode breaks that path, and the
 * change is then held as pending.
 */
#include "setlist/setlist_fixture.h"
#include "support/link_log.h"
#include "support/named_rows.h"

#include <QPointer>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace {

// Both texts have to match the log word for word, because QStringList::contains compares whole
// entries. A test that expects a text to be absent would go on passing after a rewording; the
// tests that expect it to be present are the ones that notice.
const QString changedOnDesk = QStringLiteral("The set was changed on the desk. The shows here keep their own order.");
const QString listDidNotComeBack =
    QStringLiteral("The desk's song list didn't come back, so the setlist change made while paused waits.");

// --- Arrangements of a show -------------------------------------------------------------------------------------

// One setlist entry: a song letter (' ' for an entry whose song was lost), cut, encore start.
struct E {
    char song;
    // The defaults let a plain entry be written as {'A'}; {'B', true} is a cut one and {'E',
    // false, true} starts the encore.
    bool cut = false;
    bool encore = false;
};

struct ArrangementCase {
    const char *name;
    std::vector<E> setlist;
    QStringList arrangement;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// case type. A failure then prints the case's name instead of the bytes of the struct.
void PrintTo(const ArrangementCase &c, std::ostream *os)
{
    *os << c.name;
}

class ArrangementTest : public testing::TestWithParam<ArrangementCase> {
protected:
    // A, B, C and E are on the desk; D is app-only.
    static SongPtr songFor(char letter)
    {
        // One song for each letter, kept for the whole run, so a letter used twice in a setlist
        // gives the same Song object, which the case with a song played twice needs. The cases
        // share these objects, so a test here must not change them.
        static std::map<char, SongPtr> songs;
        SongPtr &s = songs[letter];
        if (!s) {
            const QDateTime made(QDate(2026, 5, 1), QTime(12, 0));
            // D gets only a name and a date and never has onDesk set, which is what keeps it out
            // of an arrangement.
            if (letter == 'D') {
                s = std::make_shared<Song>(QStringLiteral("D"), made);
            } else {
                s = std::make_shared<Song>(QString(QChar::fromLatin1(letter)), made, 120,
                                           QString(QChar::fromLatin1(letter)));
                s->onDesk = true;
            }
        }
        return s;
    }
};

TEST_P(ArrangementTest, ofTheSetlist)
{
    Show show(QStringLiteral("Gig"), QDateTime(QDate(2026, 5, 1), QTime(20, 0)),
              QDateTime(QDate(2026, 5, 1), QTime(12, 0)));
    // A blank letter becomes an entry with a null song, so arrangement() also has to get past
    // entries that have nothing to name.
    for (const E &e : GetParam().setlist)
        show.setlist.push_back(std::make_shared<SetlistEntry>(e.song == ' ' ? nullptr : songFor(e.song),
                                                              SetlistMarks{.isCut = e.cut, .startsEncore = e.encore}));
    const QStringList arrangement = ShowSync::arrangement(show);
    EXPECT_EQ(arrangement, GetParam().arrangement);
    // tonightsOrder() must be the same list without the marker: for {"A", "C", "ENCORE", "E"} it
    // is {"A", "C", "E"}. Checking it here covers it with the same rows.
    QStringList withoutMarker = arrangement;
    withoutMarker.removeAll(ShowSync::encoreMarker);
    EXPECT_EQ(ShowSync::tonightsOrder(show), withoutMarker);
}

// The marker goes before the first song that plays from the encore start on. With B cut and
// starting the encore, it moves on to C; with C cut and only the app-only D after it, there is
// nothing to mark and it is dropped. In A, B, A the second A starts the encore, but a song is
// listed once at its first place, so the marker goes in front of that place: ENCORE, A, B.
INSTANTIATE_TEST_SUITE_P(
    ShowSync, ArrangementTest,
    testing::Values(
        ArrangementCase{"cutAndAppOnlyEntriesStayOff",
                        {{'A'}, {'B', true}, {'C'}, {'D'}, {'E', false, true}},
                        {"A", "C", "ENCORE", "E"}},
        ArrangementCase{
            "aCutEncoreStartMarksTheNextSongThatPlays", {{'A'}, {'B', true, true}, {'C'}}, {"A", "ENCORE", "C"}},
        ArrangementCase{"nothingPlaysAfterTheEncoreStart", {{'A'}, {'B'}, {'C', true, true}, {'D'}}, {"A", "B"}},
        ArrangementCase{"aSongTwiceGoesOnceAtItsFirstPlace", {{'A'}, {'B'}, {'A'}, {'C'}}, {"A", "B", "C"}},
        ArrangementCase{"anEncoreSongThatPlayedEarlierTakesTheMarkerThere",
                        {{'A'}, {'B'}, {'A', false, true}},
                        {"ENCORE", "A", "B"}},
        ArrangementCase{"anEntryWithoutItsSong", {{'A'}, {' '}, {'B'}}, {"A", "B"}}, ArrangementCase{"empty", {}, {}}),
    [](const testing::TestParamInfo<ArrangementCase> &info) { return std::string(info.param.name); });

// A kept arrangement follows every change of what the show's order is made of, and is worked out only then.
struct KeptCase {
    const char *name;
    // Runs after the arrangement has been worked out once, and edits the show, an entry or a song
    // in place without telling the KeptArrangement.
    std::function<void(Show &show)> change;
    QStringList arrangement;
};

class KeptArrangementTest : public testing::TestWithParam<KeptCase> {};

TEST_P(KeptArrangementTest, followsTheChange)
{
    const QDateTime made(QDate(2026, 5, 1), QTime(12, 0));
    Show show(QStringLiteral("Gig"), made, made);
    // The songs are made anew for each case, not shared as in ArrangementTest, because several
    // changes write to the song itself and would leak into the next case.
    for (const char letter : {'A', 'B', 'C'}) {
        auto song =
            std::make_shared<Song>(QString(QChar::fromLatin1(letter)), made, 120, QString(QChar::fromLatin1(letter)));
        song->onDesk = true;
        show.setlist.push_back(std::make_shared<SetlistEntry>(song));
    }
    KeptArrangement kept;
    // This first call fills the kept value. Without it the call after the change would have
    // nothing stale to return, and the test would prove nothing.
    ASSERT_EQ(kept.of(show), (QStringList{"A", "B", "C"}));
    GetParam().change(show);
    EXPECT_EQ(kept.of(show), GetParam().arrangement);
    // Asks once more with nothing changed in between, and holds the kept answer against one worked
    // out from scratch.
    EXPECT_EQ(kept.of(show), ShowSync::arrangement(show));
}

// Each row but the first changes one thing the arrangement depends on: the marks of an entry, the
// state or ID of its song, the order or number of entries, or which song an entry points to. In
// the last row the entries become B, B, C, and the repeated B is listed once, giving B, C.
INSTANTIATE_TEST_SUITE_P(
    ShowSync, KeptArrangementTest,
    testing::Values(
        KeptCase{"nothing", [](Show &) {}, {"A", "B", "C"}},
        KeptCase{"entryCut", [](Show &show) { show.setlist[1]->isCut = true; }, {"A", "C"}},
        KeptCase{"encoreStart", [](Show &show) { show.setlist[2]->startsEncore = true; }, {"A", "B", "ENCORE", "C"}},
        KeptCase{"songOffTheDesk", [](Show &show) { show.setlist[0]->song->onDesk = false; }, {"B", "C"}},
        KeptCase{"songMadeAppOnly", [](Show &show) { show.setlist[0]->song->appOnly = true; }, {"B", "C"}},
        KeptCase{"songGivenAnotherID",
                 [](Show &show) { show.setlist[1]->song->uid = QStringLiteral("X"); },
                 {"A", "X", "C"}},
        KeptCase{"entriesSwapped", [](Show &show) { std::swap(show.setlist[0], show.setlist[2]); }, {"C", "B", "A"}},
        KeptCase{"entryRemoved", [](Show &show) { show.setlist.pop_back(); }, {"A", "B"}},
        KeptCase{
            "entryGivenAnotherSong", [](Show &show) { show.setlist[0]->song = show.setlist[1]->song; }, {"B", "C"}}),
    [](const testing::TestParamInfo<KeptCase> &info) { return std::string(info.param.name); });

// --- Taking the desk's order ------------------------------------------------------------------------------------

class FollowDeskTest : public testing::Test {
protected:
    // Makes a new Song on every call, even for the same ID, so a test that needs the same song in
    // two places has to keep the pointer.
    SongPtr deskSong(const QString &uid)
    {
        auto s = std::make_shared<Song>(uid, made, 120, uid);
        s->onDesk = true;
        return s;
    }
    // Writes the setlist out entry by entry, such as "B/cut" or "E/encore", with "-" for an entry
    // without a song. Unlike an arrangement it also shows what doesn't play, so a test can see
    // where the leftover entries went.
    static QStringList order(const Show &show)
    {
        QStringList out;
        for (const SetlistEntryPtr &e : show.setlist)
            out << (e->song ? e->song->name : QStringLiteral("-")) + (e->isCut ? QStringLiteral("/cut") : QString())
                    + (e->startsEncore ? QStringLiteral("/encore") : QString());
        return out;
    }

    // Has to stay above show, whose initializer reads it; members are initialized in the order
    // they are declared.
    const QDateTime made{QDate(2026, 5, 1), QTime(12, 0)};
    Show show{QStringLiteral("Gig"), made, made};
};

TEST_F(FollowDeskTest, theDesksOrderKeepsTheAppsEntriesAndCutsWhatTheDeskLeftOut)
{
    const SongPtr a = deskSong(QStringLiteral("A"));
    const SongPtr b = deskSong(QStringLiteral("B"));
    const SongPtr c = deskSong(QStringLiteral("C"));
    const SetlistEntryPtr ea = std::make_shared<SetlistEntry>(a, SetlistMarks{.playedAt = made.addSecs(60)});
    const SetlistEntryPtr eb = std::make_shared<SetlistEntry>(b);
    const SetlistEntryPtr ec = std::make_shared<SetlistEntry>(
        c, SetlistMarks{.isCut = true, .isAudible = true, .playedAt = made.addSecs(120)});
    show.setlist = {ea, eb, ec};
    // The desk plays C, then A. C's cut entry is taken and no longer cut, A's follows it, and B,
    // which the desk doesn't name, is kept at the end as cut. The null last argument means that no
    // song starts an encore.
    ShowSync::followDesk(show, {c, a}, nullptr);
    EXPECT_EQ(order(show), (QStringList{"C", "A", "B/cut"}));
    // Compares pointers: the entries themselves must be moved, not rebuilt, or the played times
    // and the audible mark checked below would be lost.
    EXPECT_EQ(show.setlist[0], ec);
    EXPECT_EQ(show.setlist[1], ea);
    EXPECT_EQ(ec->playedAt, made.addSecs(120));
    EXPECT_TRUE(ec->isAudible);
    EXPECT_EQ(ea->playedAt, made.addSecs(60));
}

TEST_F(FollowDeskTest, aDeskSongWithoutAnEntryGetsOneAndAppOnlyEntriesStayBesideTheirPredecessor)
{
    const SongPtr a = deskSong(QStringLiteral("A"));
    const SongPtr d = deskSong(QStringLiteral("D"));
    const SongPtr e = deskSong(QStringLiteral("E"));
    const SongPtr solo = std::make_shared<Song>(QStringLiteral("Solo"), made);
    show.setlist = {std::make_shared<SetlistEntry>(nullptr), std::make_shared<SetlistEntry>(a),
                    std::make_shared<SetlistEntry>(solo, SetlistMarks{.isCut = true}),
                    std::make_shared<SetlistEntry>(e, SetlistMarks{.startsEncore = true})};
    // D has no entry and gets a new one ahead of A. Solo isn't on the desk, so it keeps its cut
    // mark and its place right after A, and the entry without a song stays in front, having
    // nothing before it. E is passed as the encore start and keeps its mark.
    ShowSync::followDesk(show, {d, a, e}, e);
    EXPECT_EQ(order(show), (QStringList{"-", "D", "A", "Solo/cut", "E/encore"}));
    // The entry made for D must start without any playing state.
    EXPECT_FALSE(show.setlist[1]->isAudible);
    EXPECT_EQ(show.setlist[1]->playedAt, std::nullopt);
}

TEST_F(FollowDeskTest, aCutEntryOfADeskSongIsTakenOnlyWhenNoLiveOneIsLeft)
{
    // Two entries share one song, and the cut one stands first, so taking simply the first match
    // would pick the wrong one. The encore start belongs on the entry that was taken, not on its
    // cut twin.
    const SongPtr a = deskSong(QStringLiteral("A"));
    const SetlistEntryPtr cut = std::make_shared<SetlistEntry>(a, SetlistMarks{.isCut = true});
    const SetlistEntryPtr live = std::make_shared<SetlistEntry>(a);
    show.setlist = {cut, live};
    ShowSync::followDesk(show, {a}, a);
    // The cut entry is left over and stays where it stood, before the one taken.
    ASSERT_EQ(show.setlist.size(), 2u);
    EXPECT_EQ(show.setlist[0], cut);
    EXPECT_EQ(show.setlist[1], live);
    EXPECT_TRUE(live->startsEncore);
    EXPECT_TRUE(cut->isCut);
    EXPECT_FALSE(cut->startsEncore);
}

// --- Against the desk -------------------------------------------------------------------------------------------

// The desk has songs A to E, all in the library; its set for tonight is A, B. The desk keeps its set the way the
// plugin does: "arrange" puts the songs' macros in that order with the dividers after them.
class ShowSyncTest : public SetlistTest {
protected:
    void SetUp() override
    {
        SetlistTest::SetUp();
        // The songs get macros 101 to 105 in the order of the list, so the desk's order and the
        // order of the IDs agree until a test rearranges them.
        int macro = 101;
        for (const QString &uid : {QStringLiteral("SONGA"), QStringLiteral("SONGB"), QStringLiteral("SONGC"),
                                   QStringLiteral("SONGD"), QStringLiteral("SONGE")})
            onDesk(uid, macro++);
        // The set has to be arranged before the list is fetched, since that list is what the app
        // learns the order A, B from.
        desk.arrange({QStringLiteral("SONGA"), QStringLiteral("SONGB")});
        ASSERT_TRUE(deskListArrives());
        a = song(QStringLiteral("SONGA"));
        b = song(QStringLiteral("SONGB"));
        c = song(QStringLiteral("SONGC"));
        // The lookups need the list to have reached the library. Reading the wire after this
        // throws away what the set-up sent, so a test sees only its own lines.
        ASSERT_TRUE(a && b && c);
        (void)wire();
    }

    // The list after resuming, and the show sync's wait for it.
    void resume()
    {
        // The count is taken before the link resumes, so the wait ends on a list that came
        // afterwards and not on an earlier one.
        const int before = sync->listsReceived();
        link->resume();
        ASSERT_TRUE(pumpUntil([&] { return sync->listsReceived() != before; }));
        // The arrival of the list isn't enough: the show sync looks for it in steps of its own
        // timer, so the clock has to move one step before it acts on the list. A failed ASSERT
        // above only leaves this helper, not the test that called it.
        clock.advance(ShowSync::listWaitStepMs);
    }

    // Stands for one edit by the user. The new setlist is in place before the store and the show
    // sync are told, so whatever they read is already the new order.
    void edited(const ShowPtr &show, std::vector<SetlistEntryPtr> entries)
    {
        show->setlist = std::move(entries);
        store->changed();
        showSync->setlistChanged(show);
    }

    // Reading the wire uses up what it returns: a second call gives only what was sent since the
    // first. Other calls read along with the arranges are lost too, so a test that needs both has
    // to read wireCalls() once and filter it itself.
    [[nodiscard]] QStringList arranges() { return wireCalls().filter(QRegularExpression(QStringLiteral("^arrange"))); }

    SongPtr a, b, c;
};

TEST_F(ShowSyncTest, theDesksSetIsItsSongsBeforeNotTonightInMacroOrder)
{
    // With macros 3, 9, 5, 20 and 21 and "not tonight" at 8, only A (3) and C (5) come before the
    // divider. The encore divider at 4 falls between them, giving SONGA, ENCORE, SONGC.
    // deskSongs() gives the same order without the marker.
    desk.script().songs[0].macroNumber = 3;
    desk.script().songs[1].macroNumber = 9;
    desk.script().songs[2].macroNumber = 5;
    desk.script().songs[3].macroNumber = 20;
    desk.script().songs[4].macroNumber = 21;
    desk.script().listEnd.notTonightMacro = 8;
    desk.script().listEnd.encoreMacro = 4;
    ASSERT_TRUE(deskListArrives());
    EXPECT_EQ(showSync->deskArrangement(), (QStringList{"SONGA", "ENCORE", "SONGC"}));
    EXPECT_EQ(showSync->deskSongs(), (std::vector<SongPtr>{a, c}));

    // Macro 0 stands for a divider that isn't there, so the songs stay and only the marker goes.
    desk.script().listEnd.encoreMacro = 0;
    ASSERT_TRUE(deskListArrives());
    EXPECT_EQ(showSync->deskArrangement(), (QStringList{"SONGA", "SONGC"}));

    // Without the "not tonight" divider there is no end to the set, and the result is an empty
    // one, not all five songs.
    desk.script().listEnd.notTonightMacro = 0;
    ASSERT_TRUE(deskListArrives());
    EXPECT_EQ(showSync->deskArrangement(), QStringList());
}

TEST_F(ShowSyncTest, anotherLibrarysShowfileHasNoSetHere)
{
    // C alone doesn't match the desk's A, B. While this library's own showfile is on the desk,
    // deskFollows() is false for such a show; here there is no set to hold it against, and it is
    // true.
    const ShowPtr show = showOf({entry(c)});
    store->create(QStringLiteral("Other"));
    EXPECT_EQ(showSync->deskArrangement(), QStringList());
    EXPECT_TRUE(showSync->deskFollows(show));
}

TEST_F(ShowSyncTest, anOpenShowTheDeskMatchesIsFollowed)
{
    const ShowPtr other = showOf({entry(c)});
    const ShowPtr show = showOf({entry(a), entry(b)});
    // The show that doesn't match is opened first, so the follow seen below can only come from
    // opening the second one.
    showSync->setOpenShow(other);
    EXPECT_EQ(showSync->followed(), nullptr);
    EXPECT_FALSE(showSync->deskFollows(other));
    showSync->setOpenShow(show);
    EXPECT_EQ(showSync->followed(), show);
    EXPECT_TRUE(showSync->deskMatches(*show));
    EXPECT_TRUE(showSync->deskFollows(show));
}

TEST_F(ShowSyncTest, threeEditsWithin600MsSendOneArrange)
{
    const ShowPtr show = showOf({entry(a), entry(b)});
    showSync->setOpenShow(show);
    edited(show, {entry(b), entry(a)});
    clock.advance(200);
    edited(show, {entry(b), entry(c), entry(a)});
    clock.advance(200);
    edited(show, {entry(c), entry(b, false, true), entry(a)});
    // The edits come at 0, 200 and 400 ms, and each one starts the delay afresh: nothing may have
    // left one millisecond before a full delay after the third. Only the last order is sent, with
    // the marker in front of B, which starts the encore.
    clock.advance(ShowSync::followDelayMs - 1);
    EXPECT_EQ(arranges(), QStringList());
    EXPECT_TRUE(showSync->followTimerRunning());
    clock.advance(1);
    // Looked at before the wire is read: the desk's answer to the arrange asks for the list that settles it.
    EXPECT_EQ(showSync->sent(), (QStringList{"SONGC", "ENCORE", "SONGB", "SONGA"}));
    EXPECT_EQ(arranges(), QStringList{QStringLiteral("arrange,SONGC,ENCORE,SONGB,SONGA")});
    EXPECT_EQ(showSync->followed(), show);

    ASSERT_TRUE(deskListArrives(false));
    // The sent order is held only until a list shows it. Once it is cleared, a different order
    // from the desk counts as a change made there.
    EXPECT_EQ(showSync->sent(), std::nullopt);
    EXPECT_TRUE(showSync->deskMatches(*show));
    EXPECT_FALSE(logged(LogKind::info).contains(changedOnDesk));
}

TEST_F(ShowSyncTest, theArrangeGoesToTheActiveLibrarysShowfiles)
{
    const ShowPtr show = showOf({entry(a), entry(b)});
    showSync->setOpenShow(show);
    // A desk that answers the arrange is asked for its list next; this looks at the arrange's line alone.
    desk.script().silent = true;
    edited(show, {entry(c)});
    clock.advance(ShowSync::followDelayMs);
    const QStringList lines = wire();
    // Here the whole console line is checked, not just the call inside it: the ID after the @ is
    // that of the active library's showfile.
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0], QStringLiteral("Plugin \"Bandwing\" \"@SF1,arrange,SONGC\""));
}

TEST_F(ShowSyncTest, anEditOfAShowTheDeskDoesNotFollowSendsNothing)
{
    const ShowPtr show = showOf({entry(c)});
    // The show holds only C while the desk has A, B, and it was never opened, so the edit starts
    // no timer. It isn't held as pending either, as the link is on and no follow was interrupted.
    edited(show, {entry(c), entry(a)});
    clock.advance(ShowSync::followDelayMs);
    EXPECT_FALSE(showSync->followTimerRunning());
    EXPECT_EQ(arranges(), QStringList());
    EXPECT_EQ(showSync->pending(), nullptr);
}

TEST_F(ShowSyncTest, beforeShowModeAFollowInItsDelayGoesAtOnce)
{
    const ShowPtr show = showOf({entry(a), entry(b)});
    showSync->setOpenShow(show);
    edited(show, {entry(b), entry(a)});
    // Sends what the timer was holding and stops the timer. The first read of the wire uses up
    // that arrange, so the empty second read, a full delay later, shows that it wasn't sent twice.
    showSync->sendPendingFollow();
    EXPECT_FALSE(showSync->followTimerRunning());
    EXPECT_EQ(showSync->timerShow(), nullptr);
    EXPECT_EQ(arranges(), QStringList{QStringLiteral("arrange,SONGB,SONGA")});
    clock.advance(ShowSync::followDelayMs);
    EXPECT_EQ(arranges(), QStringList());
}

TEST_F(ShowSyncTest, anEditInShowModeWaitsAsPending)
{
    const ShowPtr show = showOf({entry(a), entry(b)});
    showSync->setOpenShow(show);
    sync->setInShowMode(true);
    edited(show, {entry(b), entry(a)});
    EXPECT_EQ(showSync->pending(), show);
    // The base is the desk's order at the time of the edit. It is what later tells a change made
    // in the app from one made on the desk.
    EXPECT_EQ(showSync->pendingBase(), (QStringList{"SONGA", "SONGB"}));
    // Asking for the arrange directly is refused as well, with a line in the log, so Show Mode
    // can't be got round by skipping the delay.
    EXPECT_FALSE(showSync->arrangeDesk(show));
    EXPECT_EQ(logged(LogKind::problem).last(),
              QStringLiteral("The showfile isn't changed while Show Mode is open. Nothing was sent."));
    EXPECT_EQ(arranges(), QStringList());
}

TEST_F(ShowSyncTest, anEditWhilePausedRaisesADifferenceWhenTheLinkIsBackAndSendsNothingUntilSettled)
{
    const ShowPtr show = showOf({entry(a), entry(b)});
    showSync->setOpenShow(show);
    link->pause();
    edited(show, {entry(b), entry(a)});
    EXPECT_EQ(showSync->pending(), show);
    EXPECT_EQ(showSync->pendingBase(), (QStringList{"SONGA", "SONGB"}));

    resume();
    const std::vector<DeskDifference> differences = setlistDifferences();
    ASSERT_EQ(differences.size(), 1u);
    const DeskDifference &d = differences[0];
    EXPECT_EQ(d.uid, QStringLiteral("set"));
    EXPECT_EQ(d.label, QStringLiteral("Running order"));
    EXPECT_EQ(d.songName, QStringLiteral("Gig"));
    EXPECT_EQ(d.appText, QStringLiteral("Song SONGB, Song SONGA"));
    EXPECT_EQ(d.deskText, QStringLiteral("Song SONGA, Song SONGB"));
    EXPECT_EQ(d.deskSetlist, (QStringList{"SONGA", "SONGB"}));
    // Both sides are held against the base A, B. The app now has B, A, so it changed; the desk
    // still has A, B, so it didn't.
    EXPECT_TRUE(d.appChanged);
    EXPECT_TRUE(d.hadDeskValue);
    EXPECT_FALSE(d.deskChanged);
    EXPECT_EQ(showSync->pending(), show);
    // Five delays pass without a message: after a pause, only settling the difference may send the
    // held order.
    clock.advance(ShowSync::followDelayMs * 5);
    EXPECT_EQ(arranges(), QStringList());

    // False keeps the app's side, which sends its order to the desk; true takes the desk's side.
    showSync->settle(d, false);
    EXPECT_EQ(setlistDifferences().size(), 0u);
    EXPECT_EQ(showSync->pending(), nullptr);
    EXPECT_EQ(arranges(), QStringList{QStringLiteral("arrange,SONGB,SONGA")});
}

TEST_F(ShowSyncTest, takingTheDesksSideRebuildsTheSetlistWithoutAnUndoStep)
{
    const ShowPtr show = showOf({entry(a), entry(b)});
    showSync->setOpenShow(show);
    link->pause();
    edited(show, {entry(b), entry(c), entry(a)});
    resume();
    ASSERT_EQ(setlistDifferences().size(), 1u);
    // The app has B, C, A and the desk A, B. Taking the desk's side gives A, B and keeps C as a
    // cut entry at the end, so no entry of the user's is lost.
    showSync->settle(setlistDifferences()[0], true);
    EXPECT_EQ(ShowSync::arrangement(*show), (QStringList{"SONGA", "SONGB"}));
    ASSERT_EQ(show->setlist.size(), 3u);
    EXPECT_TRUE(show->setlist[2]->isCut);
    EXPECT_EQ(show->setlist[2]->song, c);
    EXPECT_FALSE(store->canUndo());
    EXPECT_EQ(showSync->pending(), nullptr);
    EXPECT_EQ(arranges(), QStringList());
}

TEST_F(ShowSyncTest, aListWhilePausedChangesNothingAndOneInTheShowsOrderAfterResumingClearsThePending)
{
    const ShowPtr show = showOf({entry(a), entry(b)});
    showSync->setOpenShow(show);
    link->pause();
    edited(show, {entry(b), entry(a)});
    // Noted before the next list, to show that a list arriving during the pause leaves the last
    // known desk order as it was.
    const std::optional<Arrangement> lastDesk = showSync->lastDesk();

    // This changes the desk itself and sends nothing over the link, which is how these tests play
    // someone working at the desk. It never shows up in arranges().
    desk.arrange({QStringLiteral("SONGC")});
    ASSERT_TRUE(deskListArrives(false));
    EXPECT_EQ(showSync->pending(), show);
    EXPECT_EQ(showSync->pendingBase(), (QStringList{"SONGA", "SONGB"}));
    EXPECT_EQ(showSync->lastDesk(), lastDesk);
    EXPECT_EQ(setlistDifferences().size(), 0u);

    // The desk now has the order the app was waiting to send. Nothing is left to decide, so the
    // pending change and its base go without a difference or an arrange.
    desk.arrange({QStringLiteral("SONGB"), QStringLiteral("SONGA")});
    resume();
    EXPECT_EQ(showSync->pending(), nullptr);
    EXPECT_EQ(showSync->pendingBase(), std::nullopt);
    EXPECT_EQ(setlistDifferences().size(), 0u);
    EXPECT_EQ(arranges(), QStringList());
}

TEST_F(ShowSyncTest, theLastShowDeletedWhilePausedEmptiesTheDesksSetAfterResuming)
{
    const ShowPtr show = showOf({entry(a), entry(b)});
    link->pause();
    store->deleteShows({show});
    showSync->noShowsLeft();
    // The wish to empty the desk's set has to outlast the pause: it is held here and nothing goes
    // out until the link is back.
    EXPECT_TRUE(showSync->clearTonightWaits());
    EXPECT_EQ(wire(), QStringList());

    resume();
    EXPECT_FALSE(showSync->clearTonightWaits());
    // An arrange without songs is how the desk's set is emptied. The last check makes sure that
    // the list which follows doesn't set off a second one.
    EXPECT_EQ(arranges(), QStringList{QStringLiteral("arrange")});
    ASSERT_TRUE(deskListArrives(false));
    EXPECT_EQ(showSync->deskArrangement(), QStringList());
    EXPECT_EQ(arranges(), QStringList());
}

TEST_F(ShowSyncTest, theLastShowDeletedWhileTheLinkIsOnEmptiesTheDesksSetAtOnce)
{
    const ShowPtr show = showOf({entry(a)});
    store->deleteShows({show});
    showSync->noShowsLeft();
    EXPECT_FALSE(showSync->clearTonightWaits());
    EXPECT_EQ(arranges(), QStringList{QStringLiteral("arrange")});
}

TEST_F(ShowSyncTest, aReorderOnTheDeskEndsTheFollowAndIsLogged)
{
    const ShowPtr show = showOf({entry(a), entry(b)});
    showSync->setOpenShow(show);
    ASSERT_EQ(showSync->followed(), show);
    desk.arrange({QStringLiteral("SONGB"), QStringLiteral("SONGA")});
    ASSERT_TRUE(deskListArrives(false));
    EXPECT_EQ(showSync->followed(), nullptr);
    // Filtering and counting, instead of contains(), also catches the same line being logged
    // twice. The empty arranges() below shows that the app doesn't push its own order back over
    // the desk's.
    EXPECT_EQ(logged(LogKind::info).filter(changedOnDesk).size(), 1);
    EXPECT_FALSE(showSync->deskFollows(show));
    EXPECT_EQ(arranges(), QStringList());
}

// The desk answers an arrange at once; whether it also says "/bw/updated" costs one more list, nothing else.
struct ArrangedCase {
    const char *name;
    bool deskUpdated;
    // One list follows the answer to the arrange; when the desk also reports an update, that costs
    // a second, so the rows expect 1 and 2.
    int listsAsked;
};

class ArrangedTest : public ShowSyncTest, public testing::WithParamInterface<ArrangedCase> {};

TEST_P(ArrangedTest, theDesksAnswerToAnArrangeSettlesTheBarWithoutAsking)
{
    const ArrangedCase &row = GetParam();
    if (row.deskUpdated) {
        // Adds the update message on top of the desk's normal answer. Lines that aren't plugin
        // calls don't parse and are passed over.
        desk.onCommand = [this](const QString &line) {
            const std::optional<PluginCall> call = PluginCall::parse(line);
            if (call && call->verb == QStringLiteral("arrange"))
                desk.send(OscMessage(QStringLiteral("/bw/updated"), {}));
        };
    }
    const ShowPtr show = showOf({entry(a), entry(b)});
    showSync->setOpenShow(show);
    ASSERT_EQ(showSync->followed(), show);
    const int listsBefore = sync->listsReceived();

    edited(show, {entry(b), entry(a)});
    clock.advance(ShowSync::followDelayMs);
    EXPECT_TRUE(showSync->awaitsDesk(*show));
    // Both conditions are needed: with a reported update the first list already settles the order
    // while the second is still on its way, and stopping there would count one list too few.
    ASSERT_TRUE(pumpUntil([&] { return !showSync->awaitsDesk(*show) && !sync->listPending(); }));
    EXPECT_TRUE(showSync->deskMatches(*show));
    EXPECT_EQ(showSync->followed(), show);
    EXPECT_EQ(showSync->sent(), std::nullopt);
    // Whatever else is on its way (a list nobody should have asked for) has had its chance to show.
    pumpFor(100);
    // Read once and filtered twice, since a second read of the wire would find nothing.
    const QStringList calls = wireCalls();
    EXPECT_EQ(calls.filter(QRegularExpression(QStringLiteral("^arrange"))),
              QStringList{QStringLiteral("arrange,SONGB,SONGA")});
    EXPECT_EQ(calls.filter(QRegularExpression(QStringLiteral("^list"))).size(), row.listsAsked);
    EXPECT_EQ(sync->listsReceived() - listsBefore, row.listsAsked);
    EXPECT_EQ(logged(LogKind::problem), QStringList{});
    EXPECT_FALSE(logged(LogKind::info).contains(changedOnDesk));
}

INSTANTIATE_TEST_SUITE_P(ShowSync, ArrangedTest,
                         testing::Values(ArrangedCase{"arranged", false, 1},
                                         ArrangedCase{"arrangedAndUpdated", true, 2}),
                         [](const testing::TestParamInfo<ArrangedCase> &info) { return std::string(info.param.name); });

TEST_F(ShowSyncTest, theDeskShowingTheOrderTheAppSentIsNoChangeOnTheDesk)
{
    const ShowPtr show = showOf({entry(c), entry(a)});
    // The show doesn't match the desk's A, B, so no follow could have begun by itself. Sending its
    // order is what makes it the followed show, and the list with that order confirms it.
    ASSERT_TRUE(showSync->arrangeDesk(show));
    EXPECT_EQ(arranges(), QStringList{QStringLiteral("arrange,SONGC,SONGA")});
    ASSERT_TRUE(deskListArrives(false));
    EXPECT_EQ(showSync->sent(), std::nullopt);
    EXPECT_EQ(showSync->followed(), show);
    EXPECT_FALSE(logged(LogKind::info).contains(changedOnDesk));
}

// Two arranges go out before a list comes, and the list the desk made between them arrives late: it shows an order
// the app sent, so the show is still followed, and the next list shows the second.
TEST_F(ShowSyncTest, aLateListShowingAnEarlierArrangeIsNoChangeOnTheDesk)
{
    const ShowPtr show = showOf({entry(a), entry(b)});
    showSync->setOpenShow(show);
    ASSERT_EQ(showSync->followed(), show);
    // A busy desk: its answers to the arranges, and the list they ask for, come later than the list below.
    desk.script().silent = true;
    edited(show, {entry(b), entry(a)});
    clock.advance(ShowSync::followDelayMs);
    edited(show, {entry(c), entry(a), entry(b)});
    clock.advance(ShowSync::followDelayMs);
    // Both orders are out and neither has been seen in a list yet, so the show sync has to
    // recognize either one as its own.
    ASSERT_EQ(arranges(),
              (QStringList{QStringLiteral("arrange,SONGB,SONGA"), QStringLiteral("arrange,SONGC,SONGA,SONGB")}));
    desk.script().silent = false;

    // The desk read its set after the first arrange and before the second.
    desk.arrange({QStringLiteral("SONGB"), QStringLiteral("SONGA")});
    ASSERT_TRUE(deskListArrives(false));
    EXPECT_EQ(showSync->followed(), show);
    EXPECT_FALSE(logged(LogKind::info).contains(changedOnDesk));
    // The list showed B, A, the first of the two, so the show is still waiting for C, A, B.
    // Treating the first match as the end would leave the second order unconfirmed.
    EXPECT_TRUE(showSync->awaitsDesk(*show));

    desk.arrange({QStringLiteral("SONGC"), QStringLiteral("SONGA"), QStringLiteral("SONGB")});
    ASSERT_TRUE(deskListArrives(false));
    EXPECT_TRUE(showSync->deskMatches(*show));
    EXPECT_EQ(showSync->sent(), std::nullopt);
    EXPECT_EQ(showSync->followed(), show);
    EXPECT_FALSE(logged(LogKind::info).contains(changedOnDesk));

    // A reorder on the desk after that is still noticed.
    desk.arrange({QStringLiteral("SONGB"), QStringLiteral("SONGA")});
    // B, A was once sent by the app, but that was settled by the list with C, A, B. The same order
    // now counts as the desk's own change; if old orders were remembered for good, this reorder
    // would be missed.
    ASSERT_TRUE(deskListArrives(false));
    EXPECT_EQ(showSync->followed(), nullptr);
    EXPECT_EQ(logged(LogKind::info).filter(changedOnDesk).size(), 1);
}

TEST_F(ShowSyncTest, noListWithinThreeSecondsOfResumingLeavesThePendingChangeWaiting)
{
    const ShowPtr show = showOf({entry(a), entry(b)});
    showSync->setOpenShow(show);
    link->pause();
    edited(show, {entry(b), entry(a)});
    desk.script().silent = true;
    link->resume();
    // Goes to one millisecond before the last step of the wait, then over it, which pins the
    // moment of the log line from both sides. The change must stay pending, as nothing is known
    // about the desk's order.
    clock.advance(ShowSync::listWaitStepMs * ShowSync::listWaitSteps - 1);
    EXPECT_FALSE(logged(LogKind::info).contains(listDidNotComeBack));
    clock.advance(1);
    EXPECT_TRUE(logged(LogKind::info).contains(listDidNotComeBack));
    EXPECT_EQ(showSync->pending(), show);
}

TEST_F(ShowSyncTest, readingTheDesksSetAnswersItsSongsOrNone)
{
    desk.arrange({QStringLiteral("SONGC"), QStringLiteral("ENCORE"), QStringLiteral("SONGA")});
    // Two layers: the outer optional says whether the callback has run, the inner one whether the
    // desk's set could be read. Without the outer one, "no answer yet" and "no list came" would
    // look the same.
    std::optional<std::optional<std::vector<SongPtr>>> answer;
    QObject screen;
    showSync->readDeskSet(&screen, [&](std::optional<std::vector<SongPtr>> songs) { answer = std::move(songs); });
    // The answer must not come from inside the call; it waits for the list and then for the next
    // step of the wait.
    EXPECT_FALSE(answer);
    ASSERT_TRUE(pumpUntil([&] { return !sync->listPending(); }));
    clock.advance(ShowSync::listWaitStepMs);
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, (std::vector<SongPtr>{c, a}));

    const ShowPtr show = showOf({entry(b)});
    clock.advance(1000); // a step of its own in the undo history
    // The show's only song, B, is replaced and not kept as cut, unlike when a difference is
    // settled for the desk. The answer holds songs without a marker, yet A starts the encore, so
    // the load gets the encore start from elsewhere than the list passed in.
    showSync->loadDeskOrder(show, **answer);
    ASSERT_EQ(show->setlist.size(), 2u);
    EXPECT_EQ(show->setlist[0]->song, c);
    EXPECT_FALSE(show->setlist[0]->startsEncore);
    EXPECT_TRUE(show->setlist[1]->startsEncore);
    EXPECT_EQ(showSync->followed(), show);
    // A single undo brings B back, so the load is one step in the history.
    store->undo();
    ASSERT_EQ(show->setlist.size(), 1u);
    EXPECT_EQ(show->setlist[0]->song, b);

    // Cleared so that the check below can't be met by the first answer.
    answer.reset();
    desk.script().silent = true;
    showSync->readDeskSet(&screen, [&](std::optional<std::vector<SongPtr>> songs) { answer = std::move(songs); });
    clock.advance(ShowSync::listWaitStepMs * ShowSync::listWaitSteps);
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, std::nullopt);
}

TEST_F(ShowSyncTest, aRefusedListRequestAnswersFalseAfterTheCall)
{
    // With no host to send to, the request for a list is refused at once.
    link->update(link->settings().copyWith({.host = QString()}));
    std::optional<bool> came;
    QObject screen;
    showSync->refreshList(&screen, [&](bool c) { came = c; });
    EXPECT_FALSE(came);
    pumpOnce();
    // An empty optional doesn't equal false, so this checks both that the callback ran and that it
    // said no. It ran from the event loop, after refreshList() had returned, so a caller can
    // finish its own work first.
    EXPECT_EQ(came, false);
}

TEST_F(ShowSyncTest, checkingTheDeskAsksForItsListExceptInShowMode)
{
    EXPECT_TRUE(showSync->checkNow());
    EXPECT_TRUE(pumpUntil([&] { return !sync->listPending(); }));
    sync->setInShowMode(true);
    EXPECT_FALSE(showSync->checkNow());
}

// The showfile ID the desk reports, whether the desk then falls silent, and the problem expected,
// where nullopt means there is none to tell.
struct GoProblemCase {
    const char *name;
    std::optional<QString> reported;
    bool silentSince = false;
    std::optional<QString> problem;
};

void PrintTo(const GoProblemCase &c, std::ostream *os)
{
    *os << c.name;
}

class GoProblemTest : public ShowSyncTest, public testing::WithParamInterface<GoProblemCase> {};

TEST_P(GoProblemTest, saysWhoseShowfileTheDeskRuns)
{
    const GoProblemCase &row = GetParam();
    const LibraryPtr ours = store->active();
    const LibraryPtr other = store->create(QStringLiteral("Other"));
    other->deskIDs = {QStringLiteral("SF2")};
    // Our library is made the active one again after the other was created, as the expected texts
    // are worded from its side.
    store->select(ours);
    desk.script().hello.showfileLibraryID = row.reported.value_or(QString());
    ASSERT_TRUE(deskListArrives());
    // A request that stays unanswered for three seconds marks the desk as silent. The problem
    // known from the last list must outlast that silence.
    if (row.silentSince) {
        desk.script().silent = true;
        ASSERT_TRUE(sync->requestList());
        clock.advance(3000);
        ASSERT_TRUE(sync->noAnswerSince());
    }
    EXPECT_EQ(showSync->goProblem(), row.problem);
}

// SF1 belongs to our library and SF2 to Other; SF9 belongs to neither, so that text can't name an
// owner and says only that the showfile isn't linked.
INSTANTIATE_TEST_SUITE_P(
    ShowSync, GoProblemTest,
    testing::Values(GoProblemCase{"noShowfileReported", std::nullopt, false, std::nullopt},
                    GoProblemCase{"ourShowfile", QStringLiteral("SF1"), false, std::nullopt},
                    GoProblemCase{"aShowfileOfNoLibrary", QStringLiteral("SF9"), false,
                                  QStringLiteral("The desk's showfile isn't linked to My Library.")},
                    GoProblemCase{"anotherLibrarysShowfile", QStringLiteral("SF2"), false,
                                  QStringLiteral("The desk is running Other's showfile, not My Library's.")},
                    GoProblemCase{"stillSaidWhileThePluginIsSilent", QStringLiteral("SF2"), true,
                                  QStringLiteral("The desk is running Other's showfile, not My Library's.")}),
    [](const testing::TestParamInfo<GoProblemCase> &info) { return std::string(info.param.name); });

struct CheckedCase {
    const char *name;
    // Milliseconds before now; a negative value lies in the future and nullopt means never
    // checked.
    std::optional<qint64> agoMs;
    QString text;
};

void PrintTo(const CheckedCase &c, std::ostream *os)
{
    *os << c.name;
}

class CheckedTextTest : public testing::TestWithParam<CheckedCase> {};

TEST_P(CheckedTextTest, wordsTheWholeMinutes)
{
    const QDateTime now(QDate(2026, 5, 1), QTime(22, 0));
    const std::optional<QDateTime> last =
        GetParam().agoMs ? std::optional(now.addMSecs(-*GetParam().agoMs)) : std::nullopt;
    EXPECT_EQ(ShowSync::checkedText(last, now), GetParam().text);
}

// Minutes are cut off, not rounded: 59'999 ms is still "just now", 60'000 is 1 min and 3'599'000
// is 59 min. From 60 minutes on the count is dropped. A time two minutes ahead, as after a clock
// was set back, also reads "just now" instead of giving a negative number.
INSTANTIATE_TEST_SUITE_P(ShowSync, CheckedTextTest,
                         testing::Values(CheckedCase{"never", std::nullopt, "not checked yet"},
                                         CheckedCase{"now", 0, "checked just now"},
                                         CheckedCase{"inTheFuture", -120'000, "checked just now"},
                                         CheckedCase{"under a minute", 59'999, "checked just now"},
                                         CheckedCase{"oneMinute", 60'000, "checked 1 min ago"},
                                         CheckedCase{"59min59s", 3'599'000, "checked 59 min ago"},
                                         CheckedCase{"60min", 3'600'000, "checked over an hour ago"}),
                         [](const testing::TestParamInfo<CheckedCase> &info) {
                             std::string name = info.param.name;
                             // GoogleTest accepts only letters, digits and underscores in the
                             // names of parameterized tests, and "under a minute" has spaces. The
                             // other suites return their names as they are, so those have to be
                             // valid already.
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });

// --- Going away -------------------------------------------------------------------------------------------------

TEST_F(ShowSyncTest, goingAwayDropsTheAnswerItOwesAndItsResumeStep)
{
    // A show sync of its own, which can go while the run's controllers stay.
    auto own = std::make_unique<ShowSync>(*sync, *store, *edits);
    ASSERT_TRUE(link->onResumed);
    std::optional<bool> came;
    QObject screen;
    own->refreshList(&screen, [&](bool c) { came = c; });
    // The list has arrived but the clock hasn't moved, so the answer is still owed at the moment
    // the object goes.
    ASSERT_TRUE(pumpUntil([&] { return !sync->listPending(); }));

    own->setOpenShow(showOf({entry(a), entry(b)}));
    own.reset();
    EXPECT_FALSE(link->onResumed);
    // Runs through the whole wait. A timer that outlived its owner would fire here, on an object
    // that no longer exists.
    clock.advance(ShowSync::listWaitStepMs * ShowSync::listWaitSteps);
    EXPECT_EQ(came, std::nullopt);
    link->pause();
    link->resume(); // reaches nobody
}

TEST_F(ShowSyncTest, noStepAfterAListRunsWhileTheControllersGo)
{
    // A name the desk has not taken yet: the song edits' step after a list would send it again.
    a->name = QStringLiteral("Renamed");
    // Without something left to send, the check at the end would hold even if the steps after a
    // list did run.
    a->nameUnsent = true;
    showMode->open(showOf({entry(a), entry(b)}));
    link->goLive();
    ASSERT_TRUE(link->live());

    // The first thing the controllers do as they go is to leave Show Mode, which ends LIVE with a line in the log:
    // a list taken then still merges into the library, and no step after it runs.
    ConsoleLink *goingLink = link;
    LibraryStore *goingStore = store;
    DeskSync *goingSync = sync;
    bool going = false;
    std::optional<QStringList> sentWhileGoing;
    QObject::connect(goingLink, &ConsoleLink::logChanged, goingLink, [&] {
        // Acts on the first log line of the teardown only. The result is set before the list is
        // taken, so that a line logged by takeList() itself comes back to this check and returns
        // instead of starting over.
        if (!going || sentWhileGoing)
            return;
        const qsizetype before = loggedTexts(goingLink->log(), LogKind::sent).size();
        sentWhileGoing = QStringList();
        goingStore->takeList(goingSync->list());
        // Skips the lines sent before, leaving only what taking the list caused to be sent.
        sentWhileGoing = loggedTexts(goingLink->log(), LogKind::sent).mid(before);
    });
    going = true;
    makeControllers();
    // Makes sure the handler ran at all; without a log line during the teardown there would be no
    // result to judge.
    ASSERT_TRUE(sentWhileGoing);
    EXPECT_EQ(*sentWhileGoing, QStringList());
}

} // namespace
