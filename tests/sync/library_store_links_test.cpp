/*
 * Exercises how the library store links song libraries to desk showfiles and merges the desk's
 * song lists. Desk replies take one of two ways in: as OSC messages handed to the desk sync, which
 * passes them to the store through the callbacks set when the two are attached, or as ready-made
 * lists given straight to the store. Which library gets a list depends on the showfile IDs each
 * library holds. Two pieces of state decide how it is merged: whether the next list compares
 * everything, and which differences are still open. Saves and desk silence follow a clock that the
 * tests advance by hand.
 */
#include "console/console_link.h"
#include "desk/desk_sync.h"
#include "library/library_store.h"
#include "osc/osc_message.h"
#include "sync/library_store_wiring.h"

#include "support/desk_songs.h"
#include "support/link_log.h"
#include "support/test_helpers.h"
#include "support/test_link.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QUdpSocket>

#include <gtest/gtest.h>

namespace {

const QString sf1 = QStringLiteral("SF1");
const QString sf2 = QStringLiteral("SF2");

// A store on a console link aimed at a loopback socket, attached to a desk sync whose replies are handed in.
class DeskLinksTest : public ::testing::Test {
protected:
    // The lambda runs while t is being initialised, so the settings already hold the real port.
    // Binding to port 0 lets the system pick a free one, and localPort() is known only after the
    // bind. This works because desk is declared before t and is therefore already constructed.
    explicit DeskLinksTest(bool paused = false)
        : t(TestLink::loopbackSettings([this] {
                desk.bind(QHostAddress::LocalHost, 0);
                return int(desk.localPort());
            }()),
            paused)
    {}

    void SetUp() override
    {
        // The store takes its console hooks from the link, so the link must be listening before
        // the store is loaded.
        ASSERT_NE(t.waitUntilListening(), 0);
        store = LibraryStore::load(t.platform.appSupportFolder(), t.clock, consoleHooksOf(*t.link));
        attachDeskSync(*store, sync);
    }

    // The store goes while sync and the link still exist, since it takes its callbacks off the
    // sync as it goes. A test that has already dropped the store is fine, because resetting an
    // empty pointer does nothing.
    void TearDown() override { store.reset(); }

    // Skips the network: the message goes straight into the sync and is handled before this
    // returns, so tests can check the result on the next line.
    void reply(const QString &address, QList<OscArg> args = {}) { sync.handle(OscMessage(address, std::move(args))); }

    // Tells the sync which showfile the desk is running. An empty ID stands for a plugin that
    // answers but whose showfile has no ID.
    void hello(const QString &showfileID, const QString &version = QStringLiteral("0.9.1"))
    {
        reply(QStringLiteral("/bw/hello"), {OscString{version}, OscString{QString()}, OscString{showfileID}});
    }

    // One complete song list through the desk sync, with the standard layout and the archive marker 170.
    void deskList(const QList<std::pair<QString, QString>> &songs)
    {
        // The count is sent both here and in the end message, taken from the same list, so the two
        // agree and the list counts as complete. Each song gets the same numbers, so only uid and
        // name tell them apart. Macro 171 against the marker 170 makes them archived songs.
        reply(QStringLiteral("/bw/list/begin"), {OscInt{songs.size()}});
        for (const auto &[uid, name] : songs) {
            reply(QStringLiteral("/bw/song"),
                  {OscString{uid}, OscString{name}, OscInt{120}, OscInt{1}, OscInt{201}, OscInt{171}, OscInt{-1}});
        }
        reply(QStringLiteral("/bw/list/end"),
              {OscInt{songs.size()}, OscInt{150}, OscInt{160}, OscString{QStringLiteral("r7")},
               OscString{QStringLiteral("0badf00d")}, OscInt{101}, OscInt{199}, OscInt{100}, OscInt{100}, OscInt{170}});
    }

    QStringList logged(LogKind kind) const { return loggedTexts(t.link->log(), kind); }

    // Adds a song on which app and desk already agree: name equals deskName, both tempos are 120
    // and nothing is marked unsent. A test then changes one side to get the case it wants. The
    // song is pushed directly into the library without telling the store, so a test that needs it
    // saved has to call changedByDesk() itself.
    SongPtr addSong(const LibraryPtr &library, const QString &uid, const QString &name)
    {
        auto s = std::make_shared<Song>(name, t.clock.now(), 120, uid);
        s->deskName = name;
        s->deskBPM = 120;
        s->onDesk = true;
        library->songs.push_back(s);
        return s;
    }

    // The active library linked to sf1, its first list already merged, so later lists compare normally.
    void linkedAndListed()
    {
        store->active()->deskIDs = {sf1};
        // An empty list is enough to use up the comparison that a library's first list gets.
        // Without it, the next list in the test would record differences instead of taking the
        // desk's values.
        store->takeList({.showfileID = sf1});
        // A failing ASSERT leaves only this helper, not the test that called it, so the test would
        // carry on after the failure.
        ASSERT_FALSE(store->comparesNext());
    }

    [[nodiscard]] QString ownFile(const SongLibrary &library) const
    {
        // The file is named after the library's ID, not its name, so tests that rename a library
        // still find it.
        return QDir(t.platform.appSupportFolder())
            .filePath(QStringLiteral("libraries/") + library.libraryID + QStringLiteral(".json"));
    }

    // The order of these members matters. Constructing t binds desk, sync holds on to the link
    // inside t, and the store is attached to sync. Destruction runs the other way round, so
    // nothing outlives what it refers to.
    QUdpSocket desk;
    TestLink t;
    DeskSync sync{*t.link};
    std::unique_ptr<LibraryStore> store;
};

// The same fixture with the link paused from the start, for the cases where neither side may be
// changed.
class PausedDeskLinksTest : public DeskLinksTest {
protected:
    PausedDeskLinksTest() : DeskLinksTest(true) {}
};

} // namespace

// --- Lists through the desk sync ---------------------------------------------------------------------------------

TEST_F(DeskLinksTest, aListThroughTheDeskSyncLinksTheUnlinkedShowfileAndIsMerged)
{
    hello(sf1);
    EXPECT_EQ(store->deskShowfileID(), sf1);
    deskList({{QStringLiteral("S1"), QStringLiteral("Intro")}, {QStringLiteral("S2"), QStringLiteral("Outro")}});

    const LibraryPtr active = store->active();
    // No first-link hook is set here, so the store links the library without asking. It can do so
    // because the active library has no showfile yet and no other library holds SF1.
    EXPECT_EQ(active->deskIDs, QStringList{sf1});
    ASSERT_EQ(active->songs.size(), 2u);
    EXPECT_TRUE(active->songs[0]->archived); // macro 171 lies after the marker 170
    EXPECT_TRUE(logged(LogKind::info).contains(QStringLiteral("My Library is now linked to the desk's showfile SF1.")));
    EXPECT_TRUE(logged(LogKind::info).contains(QStringLiteral("Song list from the desk: 2 songs, 2 new.")));
    EXPECT_TRUE(store->listedLibraries().contains(active->libraryID));
    // Saving waits for the clock, so the file is looked for only after time has moved on.
    t.clock.advance(500);
    EXPECT_TRUE(QFileInfo::exists(ownFile(*active)));
}

TEST_F(DeskLinksTest, theDeskSyncAsksForTheActiveLibrarysShowfiles)
{
    // The IDs are set after the sync was attached, so this also shows that the callback reads the
    // active library when called and keeps no earlier copy.
    store->active()->deskIDs = {sf1, sf2};
    ASSERT_TRUE(sync.activeDeskIDs);
    EXPECT_EQ(sync.activeDeskIDs(), (QStringList{sf1, sf2}));
}

TEST_F(DeskLinksTest, thePluginBackAfterSilenceComparesEverythingNext)
{
    linkedAndListed();
    // Silence needs an unanswered request. The list is asked for, nothing replies, and after 3000
    // on the clock the plugin counts as silent. The hello that follows ends the silence.
    // comparesNext() was false after the helper, so it can be true at the end only because of what
    // happened here.
    ASSERT_TRUE(sync.requestList());
    t.clock.advance(3000);
    ASSERT_TRUE(sync.silent());
    hello(sf1);
    EXPECT_TRUE(store->comparesNext());
}

TEST_F(DeskLinksTest, theDeskShowfileIsNoneWhileThePluginIsSilent)
{
    hello(sf1);
    ASSERT_EQ(store->deskShowfileID(), sf1);
    // Created after the hello, so the spy counts only signals from the request and the silence,
    // not the one for learning the showfile.
    QSignalSpy spy(store.get(), &Observable::changed);
    ASSERT_TRUE(sync.requestList());
    t.clock.advance(3000);
    EXPECT_FALSE(store->deskShowfileID());
    EXPECT_GE(spy.count(), 1);
}

TEST_F(DeskLinksTest, theStoreTakesItsCallbacksAwayWhenItGoes)
{
    store.reset();
    EXPECT_FALSE(sync.onSongList);
    EXPECT_FALSE(sync.activeDeskIDs);
    EXPECT_FALSE(sync.onBackAfterSilence);
    // With the store destroyed, a listener left behind would be called here with nothing to refer
    // to.
    hello(sf1); // the listener is gone too
}

// --- The first lists -----------------------------------------------------------------------------------------------

TEST_F(DeskLinksTest, theFirstListComparesEveryFieldAndTheOpenChoiceStaysOnTheNext)
{
    const LibraryPtr active = store->active();
    active->deskIDs = {sf1};
    const SongPtr song = addSong(active, QStringLiteral("S1"), QStringLiteral("Intro"));
    int afterLists = 0;
    bool reviewAll = false;
    // The hook overwrites reviewAll on each list, so after the second list it tells about that one
    // alone.
    store->afterList = [&](const ListTaken &list) {
        ++afterLists;
        reviewAll = list.comparedAll;
    };

    // The app has no edit of its own, so a normal list would simply rename the song to "Opener".
    // As the library's first list it keeps "Intro" and records the difference for the user to
    // decide. compareAll() then speaks of the list just taken, comparesNext() of the one to come.
    store->takeList({.songs = {listedSong(QStringLiteral("S1"), QStringLiteral("Opener"))}, .showfileID = sf1});
    EXPECT_EQ(song->name, QStringLiteral("Intro"));
    ASSERT_EQ(store->deskDifferences().size(), 1u);
    EXPECT_EQ(store->deskDifferences()[0].deskText, QStringLiteral("Opener"));
    EXPECT_TRUE(store->compareAll());
    EXPECT_TRUE(reviewAll);
    EXPECT_FALSE(store->comparesNext());
    EXPECT_EQ(afterLists, 1);

    // This list no longer compares everything, yet the name stays. While a choice is open, the
    // desk's value must not be taken over by a later list, or the user would lose the decision.
    store->takeList({.songs = {listedSong(QStringLiteral("S1"), QStringLiteral("Opener"))}, .showfileID = sf1});
    EXPECT_EQ(song->name, QStringLiteral("Intro"));
    EXPECT_EQ(store->deskDifferences().size(), 1u);
    EXPECT_FALSE(reviewAll);
    EXPECT_EQ(afterLists, 2);
}

TEST_F(DeskLinksTest, aNormalListTakesTheDesksNewNameReportsAndSaves)
{
    linkedAndListed();
    const SongPtr song = addSong(store->active(), QStringLiteral("S1"), QStringLiteral("Intro"));
    store->changedByDesk();
    t.clock.advance(500);

    store->takeList(
        {.songs = {listedSong(QStringLiteral("S1"), QStringLiteral("Intro\u00B7 live"))}, .showfileID = sf1});
    // The middle dot, U+00B7, becomes a full stop in the app's name, while deskName keeps the text
    // exactly as the desk sent it. The two may therefore differ without this being a difference to
    // decide.
    EXPECT_EQ(song->name, QStringLiteral("Intro. live"));
    EXPECT_EQ(song->deskName, QStringLiteral("Intro\u00B7 live"));
    EXPECT_TRUE(store->deskDifferences().empty());
    EXPECT_EQ(logged(LogKind::info).last(), QStringLiteral("Song list from the desk: 1 songs."));
    t.clock.advance(500);
    EXPECT_TRUE(QFileInfo::exists(ownFile(*store->active())));
}

TEST_F(DeskLinksTest, anUnchangedListKeepsTheUndoStepsButWhatTheDeskConfirmedIsSaved)
{
    linkedAndListed();
    const SongPtr song = addSong(store->active(), QStringLiteral("S1"), QStringLiteral("Intro"));
    // These numbers are filled in beforehand so that the list further down brings nothing new and
    // has no reason to cause a save.
    song->songNumber = 1;
    song->sequenceNumber = 201;
    song->macroNumber = 101;
    store->changedByDesk();
    t.clock.advance(500);
    // Removing the file after each save turns its existence into a signal: if it is there later,
    // something was saved in between.
    QFile::remove(ownFile(*store->active()));

    song->notes = QStringLiteral("edited");
    store->changed();
    t.clock.advance(500);
    QFile::remove(ownFile(*store->active()));

    store->takeList({.songs = {listedSong(QStringLiteral("S1"), QStringLiteral("Intro"))}, .showfileID = sf1});
    EXPECT_TRUE(store->canUndo());
    t.clock.advance(500);
    EXPECT_FALSE(QFileInfo::exists(ownFile(*store->active()))); // nothing the file keeps changed

    // The desk took an unsent name: the cleared flag must survive a restart.
    song->name = QStringLiteral("Opener");
    // The name and flag are set without telling the store, so a save after this can only come from
    // the list. The desk now reports "Opener", the same as the app, which confirms the name and
    // clears the flag.
    song->nameUnsent = true;
    store->takeList({.songs = {listedSong(QStringLiteral("S1"), QStringLiteral("Opener"))}, .showfileID = sf1});
    EXPECT_FALSE(song->nameUnsent);
    t.clock.advance(500);
    EXPECT_TRUE(QFileInfo::exists(ownFile(*store->active())));
}

TEST_F(PausedDeskLinksTest, whilePausedBothSidesAreHeldAndTheNextListStillComparesAll)
{
    const LibraryPtr active = store->active();
    active->deskIDs = {sf1};
    const SongPtr song = addSong(active, QStringLiteral("S1"), QStringLiteral("Intro"));
    song->bpm = 130;
    song->bpmUnsent = true;

    // While paused, the list neither overwrites the unsent tempo of 130 nor records differences.
    // It also doesn't use up the first comparison, so comparesNext() stays true and the first list
    // after the pause still compares everything.
    store->takeList({.songs = {listedSong(QStringLiteral("S1"), QStringLiteral("Intro"))}, .showfileID = sf1});
    EXPECT_EQ(song->bpm, 130);
    EXPECT_TRUE(song->bpmUnsent);
    EXPECT_TRUE(store->deskDifferences().empty());
    EXPECT_TRUE(store->pausedAtList());
    EXPECT_FALSE(store->compareAll());
    EXPECT_TRUE(store->comparesNext());
}

TEST_F(DeskLinksTest, aNewLayoutFromTheDeskMovesTheLibrarysNumbersAndSetup)
{
    linkedAndListed();
    const LibraryPtr active = store->active();
    // The setup starts from the built-in one, so the expected result can be worked out
    // independently: the built-in setup with the new numbers applied. The text taken beforehand
    // shows that the setup really changed.
    active->setDeskSetup(DeskSetup::builtIn());
    const QString before = active->deskSetup().text();
    const SongNumbers numbers(201, 299, 1000, 50);
    ASSERT_TRUE(numbers.isValid());

    store->takeList({.showfileID = sf1, .songNumbers = numbers});
    EXPECT_EQ(active->songNumbers(), numbers);
    EXPECT_NE(active->deskSetup().text(), before);
    EXPECT_EQ(active->deskSetup(), DeskSetup::builtIn().withSongNumbers(numbers));
    t.clock.advance(500);
    EXPECT_TRUE(QFileInfo::exists(ownFile(*active))); // a change, though no song changed
}

TEST_F(DeskLinksTest, eachListReplacesTheSongDifferencesAndKeepsTheSetlistOnes)
{
    linkedAndListed();
    addSong(store->active(), QStringLiteral("S1"), QStringLiteral("Intro"));
    DeskDifference setlist;
    setlist.kind = DeskDifferenceKind::setlist;
    setlist.uid = QStringLiteral("set");
    setlist.label = QStringLiteral("Running order");
    DeskDifference stale;
    stale.uid = QStringLiteral("S9");
    stale.label = QStringLiteral("Name");
    // The stale entry has no kind set and counts as a song difference. The list replaces it and
    // leaves the setlist entry alone, so S9 and "set" become S1 and "set", with the song first.
    store->setDeskDifferences({stale, setlist});

    // Needed because the helper has used up the first comparison. Otherwise "Opener" would be
    // taken as the new name and there would be no difference for S1.
    store->setCompareNext(true);
    store->takeList({.songs = {listedSong(QStringLiteral("S1"), QStringLiteral("Opener"))}, .showfileID = sf1});
    ASSERT_EQ(store->deskDifferences().size(), 2u);
    EXPECT_EQ(store->deskDifferences()[0].uid, QStringLiteral("S1"));
    EXPECT_EQ(store->deskDifferences()[1].kind, DeskDifferenceKind::setlist);
}

TEST_F(DeskLinksTest, theAfterListHookGetsTheSongsToSendAgain)
{
    linkedAndListed();
    const SongPtr song = addSong(store->active(), QStringLiteral("S1"), QStringLiteral("Intro"));
    song->name = QStringLiteral("Opener");
    song->nameUnsent = true;
    std::vector<SongPtr> fields;
    store->afterList = [&](const ListTaken &list) { fields = list.resendFields; };
    // The app's unsent "Opener" still stands against "Intro" on the desk, so the change hasn't
    // arrived. The song keeps its name and is passed to the hook to be sent again.
    store->takeList({.songs = {listedSong(QStringLiteral("S1"), QStringLiteral("Intro"))}, .showfileID = sf1});
    ASSERT_EQ(fields.size(), 1u);
    EXPECT_EQ(fields[0], song);
}

TEST_F(DeskLinksTest, aListForAnotherLibraryMergesThereWithoutDifferencesOrHook)
{
    const LibraryPtr other = store->active();
    other->deskIDs = {sf2};
    const SongPtr song = addSong(other, QStringLiteral("S1"), QStringLiteral("Intro"));
    store->select(store->create(QStringLiteral("Active")));
    int afterLists = 0;
    bool reviewAll = false;
    store->afterList = [&](const ListTaken &list) {
        ++afterLists;
        reviewAll = list.comparedAll;
    };

    // SF2 belongs to the library that isn't active, so the list is merged there. The active
    // library has had no list of its own, which is why comparesNext() is still true and the hook
    // isn't called.
    store->takeList({.songs = {listedSong(QStringLiteral("S1"), QStringLiteral("Opener"))}, .showfileID = sf2});
    EXPECT_EQ(song->name, QStringLiteral("Intro")); // compared, as its first list
    EXPECT_TRUE(store->deskDifferences().empty());
    EXPECT_EQ(afterLists, 0);
    EXPECT_TRUE(store->comparesNext());
    EXPECT_FALSE(reviewAll);
}

TEST_F(DeskLinksTest, switchingLibrariesShowsOnlyTheActiveLibrarysDifferences)
{
    DeskDifference d;
    d.uid = QStringLiteral("S1");
    d.label = QStringLiteral("Name");
    store->setDeskDifferences({d});
    store->create(QStringLiteral("Other")); // becomes active
    EXPECT_TRUE(store->deskDifferences().empty());
}

// The desk library with an open choice from its first list: the app keeps "Intro" while the desk says "Opener".
class OpenChoiceTest : public DeskLinksTest {
protected:
    void SetUp() override
    {
        // Comes first because it creates the store that the following lines use.
        DeskLinksTest::SetUp();
        deskLibrary = store->active();
        deskLibrary->deskIDs = {sf1};
        song = addSong(deskLibrary, QStringLiteral("S1"), QStringLiteral("Intro"));
        store->takeList({.songs = {opener()}, .showfileID = sf1});
        ASSERT_EQ(store->deskDifferences().size(), 1u);
    }

    static DeskSong opener() { return listedSong(QStringLiteral("S1"), QStringLiteral("Opener")); }

    LibraryPtr deskLibrary;
    SongPtr song;
};

TEST_F(OpenChoiceTest, staysOpenAfterAGlanceAtAnotherLibrary)
{
    store->create(QStringLiteral("Other"));
    EXPECT_TRUE(store->deskDifferences().empty());
    // Differences are kept per library: switching away only hides them, and switching back shows
    // them again. The list after that checks that the restored choice still holds the desk's name
    // off.
    store->select(deskLibrary);
    ASSERT_EQ(store->deskDifferences().size(), 1u);
    EXPECT_EQ(store->deskDifferences()[0].deskText, QStringLiteral("Opener"));

    store->takeList({.songs = {opener()}, .showfileID = sf1});
    EXPECT_EQ(song->name, QStringLiteral("Intro"));
    EXPECT_EQ(store->deskDifferences().size(), 1u);
}

TEST_F(OpenChoiceTest, staysOpenThroughAListThatArrivesWhileAnotherLibraryIsActive)
{
    store->create(QStringLiteral("Other"));
    // The list reaches the desk library through SF1 although another library is active. It must
    // keep the open choice there even though nothing is shown at that moment.
    store->takeList({.songs = {opener()}, .showfileID = sf1});
    EXPECT_EQ(song->name, QStringLiteral("Intro"));
    EXPECT_TRUE(store->deskDifferences().empty()); // only the active library's are shown

    store->select(deskLibrary);
    EXPECT_EQ(store->deskDifferences().size(), 1u);
}

TEST_F(OpenChoiceTest, staysOpenWhenAnotherLibraryIsImported)
{
    const LibraryStore::Imported imported =
        store->importLibrary(std::make_shared<SongLibrary>(QStringLiteral("From a file")));
    ASSERT_TRUE(imported.library);
    // Importing makes the new library the active one, as creating does, so the desk library's
    // choice is out of view until it is selected again.
    EXPECT_TRUE(store->deskDifferences().empty());

    store->select(deskLibrary);
    EXPECT_EQ(store->deskDifferences().size(), 1u);
}

TEST_F(OpenChoiceTest, deletingALibraryDropsOnlyItsOwn)
{
    const LibraryPtr other = store->create(QStringLiteral("Other"));
    DeskDifference d;
    d.uid = QStringLiteral("S7");
    d.label = QStringLiteral("Name");
    // Gives the active library its own entry, S7, next to the S1 of the desk library. After the
    // deletion S1 must be showing, which proves that the entries weren't mixed.
    store->setDeskDifferences({d});

    // The active library goes: the desk library becomes active again with its choice.
    ASSERT_TRUE(store->deleteLibrary(other));
    ASSERT_EQ(store->active(), deskLibrary);
    ASSERT_EQ(store->deskDifferences().size(), 1u);
    EXPECT_EQ(store->deskDifferences()[0].uid, QStringLiteral("S1"));

    // A library of the same ID coming back starts with none.
    const LibraryPtr again = store->create(QStringLiteral("Again"));
    // The pointer kept in other still gives access to the deleted library's ID. If S7 had been
    // left behind under that ID, it would turn up here.
    again->libraryID = other->libraryID;
    EXPECT_TRUE(store->deskDifferences().empty());
}

// --- First links ---------------------------------------------------------------------------------------------------

TEST_F(DeskLinksTest, aFirstLinkIsAskedOnceAndADeclinedShowfileNeverAgain)
{
    QStringList asked;
    LibraryStore::Answer answer;
    // With this hook set, the store asks before it links. The answer is kept and called later, as
    // a dialog would do, so lists can arrive while the question is open.
    store->onFirstLink = [&](const QString &id, LibraryStore::Answer a) {
        asked << id;
        answer = std::move(a);
    };
    const QList<DeskSong> list{listedSong(QStringLiteral("S1"), QStringLiteral("Intro"))};
    store->takeList({.songs = list, .showfileID = sf1});
    store->takeList({.songs = list, .showfileID = sf1}); // while the question is open
    EXPECT_EQ(asked, QStringList{sf1});
    EXPECT_EQ(store->askingShowfileID(), sf1);
    ASSERT_TRUE(store->waitingList());

    answer(false);
    // An answer takes effect only once the event loop has run, so the checks must come after this.
    pumpOnce();
    EXPECT_FALSE(store->askingShowfileID());
    EXPECT_TRUE(store->declinedShowfileIDs().contains(sf1));
    // Declining is remembered per showfile. The list is still kept as waiting, so the user can
    // link the showfile later, but it isn't merged and no new question is asked.
    store->takeList({.songs = list, .showfileID = sf1});
    EXPECT_EQ(asked.size(), 1);
    EXPECT_TRUE(store->waitingList());
    EXPECT_TRUE(store->active()->deskIDs.isEmpty());
    EXPECT_TRUE(store->active()->songs.empty());
}

TEST_F(DeskLinksTest, anAcceptedFirstLinkLinksTheActiveLibraryAndMergesTheWaitingList)
{
    LibraryStore::Answer answer;
    store->onFirstLink = [&](const QString &, LibraryStore::Answer a) { answer = std::move(a); };
    store->takeList({.songs = {listedSong(QStringLiteral("S1"), QStringLiteral("Intro"))},
                     .showfileID = sf1,
                     .archiveMacro = 170,
                     .songNumbers = SongNumbers::standard()});
    ASSERT_TRUE(answer);
    answer(true);
    EXPECT_TRUE(store->waitingList()); // the answer is taken after the current task
    pumpOnce();
    EXPECT_EQ(store->active()->deskIDs, QStringList{sf1});
    ASSERT_EQ(store->active()->songs.size(), 1u);
    // Once merged, the list and its showfile ID are both cleared, so the same list can't be merged
    // a second time.
    EXPECT_FALSE(store->waitingList());
    EXPECT_FALSE(store->waitingShowfileID());
}

TEST_F(DeskLinksTest, aListForAShowfileNoLibraryLinksWaitsAndSaysSoOnce)
{
    // The active library already has a showfile, so SF1 isn't linked to it automatically, and no
    // other library holds it. The list has nowhere to go and must wait.
    store->active()->deskIDs = {sf2};
    const QList<DeskSong> list{listedSong(QStringLiteral("S1"), QStringLiteral("Intro"))};
    store->takeList({.songs = list, .showfileID = sf1, .archiveMacro = 170});
    store->takeList({.songs = list, .showfileID = sf1});
    EXPECT_EQ(
        logged(LogKind::info).filter(QStringLiteral("Song list")),
        QStringList{QStringLiteral("Song list from the desk is waiting: its showfile isn't linked to a library yet.")});
    EXPECT_EQ(store->waitingShowfileID(), sf1);
    ASSERT_TRUE(store->waitingList());
    // The newer list replaces the waiting one as a whole. The first carried the marker 170 and the
    // second none, so a marker here would mean that the two had been mixed.
    EXPECT_FALSE(store->waitingList()->archiveMacro);
    EXPECT_TRUE(store->active()->songs.empty());
}

// --- Links -----------------------------------------------------------------------------------------------------------

TEST_F(DeskLinksTest, linkingMovesTheShowfileFromAnyOtherLibraryAndAsksForTheList)
{
    const LibraryPtr first = store->active();
    first->deskIDs = {sf1};
    const LibraryPtr second = store->create(QStringLiteral("Second"));
    hello(sf1);

    // The showfile to link is the one named in the hello. It is taken from the first library as it
    // goes to the second, so it has a single owner and later lists can't go to the wrong library.
    store->linkDesk(second);
    EXPECT_TRUE(first->deskIDs.isEmpty());
    EXPECT_EQ(second->deskIDs, QStringList{sf1});
    EXPECT_EQ(store->owner(sf1), second);
    EXPECT_TRUE(store->comparesNext());
    EXPECT_TRUE(sync.helloPending());
    EXPECT_TRUE(sync.linking());
    EXPECT_EQ(logged(LogKind::info).last(), QStringLiteral("Second is now linked to the desk's showfile SF1."));
}

TEST_F(DeskLinksTest, linkingWithAWaitingListMergesItAtOnceComparingEverything)
{
    // A hook that never answers keeps the list waiting. Without a hook, the list would be linked
    // and merged straight away.
    store->onFirstLink = [](const QString &, LibraryStore::Answer) {};
    store->takeList({.songs = {listedSong(QStringLiteral("S1"), QStringLiteral("Intro"))}, .showfileID = sf1});
    ASSERT_TRUE(store->waitingList());
    const LibraryPtr active = store->active();
    // No hello was given in this test, so the ID comes from the waiting list. That list is merged
    // during the call, and no new hello is left pending.
    store->linkDesk(active, false);
    EXPECT_EQ(active->deskIDs, QStringList{sf1});
    EXPECT_EQ(active->songs.size(), 1u);
    EXPECT_FALSE(store->waitingList());
    EXPECT_TRUE(store->compareAll());
    EXPECT_FALSE(sync.helloPending());
}

TEST_F(PausedDeskLinksTest, linkingNewLibrariesAndMovingRefuseWhilePaused)
{
    store->active()->deskIDs = {sf2};
    hello(sf1);
    // Each way of changing a link is tried in turn: linking, a new library for the desk, and
    // moving. While paused, the links stay as they were and no library is added.
    store->linkDesk(store->active());
    EXPECT_EQ(store->active()->deskIDs, QStringList{sf2});
    store->newLibraryForDesk(QStringLiteral("New"));
    EXPECT_EQ(store->libraries().size(), 1u);
    EXPECT_EQ(store->moveDeskProblem(), QStringLiteral("Turn the desk link on (Console screen) to move it."));
    EXPECT_FALSE(store->moveDeskHere());
}

TEST_F(DeskLinksTest, newLibraryForDeskMakesItActiveAndLinksIt)
{
    // The hello only makes the showfile known and links nothing by itself, so SF1 is still free
    // for the new library.
    hello(sf1);
    store->newLibraryForDesk(QStringLiteral("Crew"));
    ASSERT_EQ(store->libraries().size(), 2u);
    EXPECT_EQ(store->active()->name, QStringLiteral("Crew"));
    EXPECT_EQ(store->active()->deskIDs, QStringList{sf1});
}

TEST_F(DeskLinksTest, movingTheDesksShowfileBacksUpTheOldOwnerAndLinksTheActiveLibrary)
{
    const LibraryPtr owner = store->active();
    owner->name = QStringLiteral("Band");
    owner->deskIDs = {sf1};
    const LibraryPtr active = store->create(QStringLiteral("Crew"));
    hello(sf1);

    // Show Mode blocks the move before anything is touched. The single backup found further down
    // confirms that the refused attempt didn't write one.
    sync.setInShowMode(true);
    EXPECT_EQ(store->moveDeskProblem(), QStringLiteral("Not while Show Mode is open."));
    EXPECT_FALSE(store->moveDeskHere());
    sync.setInShowMode(false);

    EXPECT_TRUE(store->moveDeskHere());
    EXPECT_TRUE(owner->deskIDs.isEmpty());
    EXPECT_EQ(active->deskIDs, QStringList{sf1});
    EXPECT_TRUE(store->comparesNext());
    const QStringList backups =
        QDir(QDir(t.platform.appSupportFolder()).filePath(QStringLiteral("Backups"))).entryList(QDir::Files);
    ASSERT_EQ(backups.size(), 1);
    // Only the start and end of the file name are checked. It carries the name of the old owner,
    // Band, since that is the library losing its showfile.
    EXPECT_TRUE(backups[0].startsWith(QStringLiteral("Band ")));
    EXPECT_TRUE(backups[0].endsWith(QStringLiteral(" before moving its showfile.bandwingbook")));
    EXPECT_FALSE(store->moveDeskHere()); // already here
}

TEST(DeskLinks, theMoveConfirmationNamesBothLibraries)
{
    // The first name is the library that receives the showfile, the second the one that holds it
    // now.
    EXPECT_EQ(LibraryStore::moveDeskText(QStringLiteral("Crew"), QStringLiteral("Band")),
              QStringLiteral("It's linked to Band now. Band won't be linked to it any more. The desk's songs and "
                             "Crew's are compared next, and you choose what to keep."));
}

TEST_F(DeskLinksTest, deskLibraryWithoutAnIdIsTheActiveOneOnlyWhileItHasNoLinks)
{
    EXPECT_EQ(store->deskLibrary(), store->active());
    store->active()->deskIDs = {sf1};
    // Without an ID the store can't tell whether a library with links is meant, so it returns none
    // rather than guess. Given an ID, it looks for the library that holds it.
    EXPECT_FALSE(store->deskLibrary());
    EXPECT_EQ(store->deskLibrary(sf1), store->active());
    EXPECT_FALSE(store->deskLibrary(sf2));
}

TEST_F(DeskLinksTest, showfilesLinkedElsewhereNamesTheOtherOwners)
{
    const LibraryPtr a = store->active();
    a->deskIDs = {sf1, sf2};
    const LibraryPtr b = store->create(QStringLiteral("B"));
    b->deskIDs = {sf2};
    // The incoming library has the ID of a, so a is passed as the one to leave out. SF1 belongs
    // only to a, and SF3 to nobody. SF2 is held by both a and b, so it is reported with b, leaving
    // one entry. Setting deskIDs directly is what allows two owners here.
    SongLibrary incoming(QStringLiteral("Imported"), {sf1, sf2, QStringLiteral("SF3")}, a->libraryID);

    const QMap<QString, LibraryPtr> linked = store->showfilesLinkedElsewhere(incoming, a.get());
    EXPECT_EQ(linked.size(), 1);
    EXPECT_EQ(linked.value(sf2), b);
    EXPECT_EQ(store->existing(incoming), a);
}

// --- The desk's state in words ---------------------------------------------------------------------------------------

TEST_F(DeskLinksTest, theDeskProblemSaysWhyChangesCannotReachTheShowfile)
{
    const LibraryPtr active = store->active();
    active->name = QStringLiteral("Crew");
    // An empty result means that changes can reach the showfile. The short form is a clause for
    // use inside another sentence, so each state is checked in both forms.
    EXPECT_EQ(store->deskProblem(std::nullopt),
              QStringLiteral("The desk hasn't said which showfile it's running yet. Press Sync from desk."));
    EXPECT_EQ(store->deskProblemShort(std::nullopt), QStringLiteral("it hasn't said which showfile it's running yet"));

    active->deskIDs = {sf1};
    EXPECT_EQ(store->deskProblem(std::nullopt), QStringLiteral("The desk hasn't answered yet. Press Sync from desk."));
    EXPECT_EQ(store->deskProblemShort(std::nullopt), QStringLiteral("the desk hasn't answered yet"));
    // The active library holds SF1, so there is no problem to report.
    EXPECT_FALSE(store->deskProblem(sf1));
    EXPECT_FALSE(store->deskProblemShort(sf1));
    EXPECT_EQ(store->deskProblem(sf2), QStringLiteral("The desk's showfile isn't linked to a library yet."));
    EXPECT_EQ(store->deskProblemShort(sf2), QStringLiteral("its showfile isn't linked to a library yet"));

    const LibraryPtr band = store->create(QStringLiteral("Band"));
    band->deskIDs = {sf2};
    // Creating Band made it active. Crew has to be active again, because the message compares the
    // desk's showfile with the active library.
    store->select(active);
    EXPECT_EQ(store->deskProblem(sf2), QStringLiteral("The desk is running Band's showfile, not Crew's."));
    EXPECT_EQ(store->deskProblemShort(sf2), QStringLiteral("it's running Band's showfile"));

    hello(QString()); // a version, no showfile ID
    EXPECT_EQ(store->deskProblem(std::nullopt),
              QStringLiteral("The desk's showfile has no library ID yet. Use \"New showfile ID\" in the desk plugin's "
                             "menu."));
    EXPECT_EQ(store->deskProblemShort(std::nullopt), QStringLiteral("its showfile has no library ID yet"));

    hello(sf1);
    ASSERT_TRUE(sync.requestList());
    // No showfile ID is passed below, because the store reports none while the plugin is silent.
    // The earlier hello makes the wording "isn't answering" instead of "hasn't answered yet".
    t.clock.advance(3000); // the plugin falls silent after it had said its showfile
    EXPECT_EQ(store->deskProblem(std::nullopt),
              QStringLiteral("The desk plugin isn't answering. Showfile changes wait until it answers again."));
    EXPECT_EQ(store->deskProblemShort(std::nullopt), QStringLiteral("the desk plugin isn't answering"));
}
