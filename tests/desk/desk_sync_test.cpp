/*
 * Plays the desk's side of the conversation against a DeskSync and checks what it sends, keeps,
 * logs and passes on. Replies are handed straight to sync.handle, requests leave over a loopback
 * link and are read back from a recording socket, and the waits pass by advancing the test link's
 * clock. A song list comes as a begin with a count, then songs, then an end; it replaces the last
 * list if the songs match the count, and otherwise the last one stands. The fixture records the
 * lists handed on, and many tests judge by that record together with the link's problem lines.
 */
#include "console/console_link.h"
#include "desk/desk_sync.h"
#include "desk/plugin_gates.h"
#include "osc/osc_codec.h"
#include "support/desk_socket.h"
#include "support/desk_songs.h"
#include "support/heap_in_use.h"
#include "support/link_log.h"
#include "support/named_rows.h"
#include "support/osc_bytes.h"
#include "support/test_helpers.h"
#include "support/test_link.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// One song's seven arguments in the order the desk sends them: ID, name, tempo, number, sequence,
// macro and start in milliseconds. The default start of -1 means that the song has none, while 0
// is a real start at zero seconds.
QList<OscArg> songArgs(const QString &uid, const QString &name, qint64 bpm = 120, qint64 number = 1,
                       qint64 sequence = 201, qint64 macro = 101, qint64 startMs = -1)
{
    return {OscString{uid},   OscString{name}, OscInt{bpm},    OscInt{number},
            OscInt{sequence}, OscInt{macro},   OscInt{startMs}};
}

// The ten arguments of a list's end: the song count, the NOT TONIGHT and ENCORE macros, the
// showfile revision, the setup checksum, four values for the song numbers, and the ARCHIVE macro.
// Tests that check the result of a default list look for these same values, so changing one here
// means changing them there.
QList<OscArg> listEnd(qint64 count, QList<OscArg> more = {})
{
    QList<OscArg> args{OscInt{count},
                       OscInt{150},
                       OscInt{160},
                       OscString{QStringLiteral("r7")},
                       OscString{QStringLiteral("0badf00d")},
                       OscInt{101},
                       OscInt{199},
                       OscInt{100},
                       OscInt{100},
                       OscInt{170}};
    // Replacements start at index 1, because the count at index 0 has its own parameter.
    // listEnd(3, {OscInt{9}}) therefore gives a count of 3 and a NOT TONIGHT macro of 9. At most
    // nine replacements fit; a tenth would index past the end.
    for (qsizetype i = 0; i < more.size(); ++i)
        args[i + 1] = more[i];
    return args;
}

// Picks the problem lines out of the link's log in their order. Tests compare the whole list, so
// an extra complaint fails them just as a missing one does.
QStringList problems(const ConsoleLink &link)
{
    return loggedTexts(link.log(), LogKind::problem);
}

// A desk sync over a link aimed at a loopback socket that records the command lines; replies are handed in.
class DeskSyncTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test goes on to wait
        // for command lines over a link that never came up.
        ASSERT_NE(t.waitUntilListening(), 0);
        // Notes the songs and the showfile ID of each list at the same index of the two records. A
        // refused list adds to neither, which is why so many tests check that lists is empty or
        // has kept its size.
        sync.onSongList = [this](const DeskSongList &list) {
            lists.append(list.songs);
            listIDs.append(list.showfileID);
        };
    }

    // As the listener hands a reply on: its arguments kept in their bytes until asked for.
    void reply(const QString &address, QList<OscArg> args = {})
    {
        sync.handle(asReceived(OscMessage(address, std::move(args))));
    }
    // A reply handed in as built, so a text may hold what no datagram carries (a zero).
    void replyBuilt(const QString &address, QList<OscArg> args = {})
    {
        sync.handle(OscMessage(address, std::move(args)));
    }

    // Sends a version, an empty song ID and a showfile ID, in that order. The showfile ID is what
    // the next list is handed on with, as the listIDs checks show.
    void hello(const QString &version = QStringLiteral("0.9.1"), const QString &showfileID = QStringLiteral("lib-1"))
    {
        reply(QStringLiteral("/bw/hello"), {OscString{version}, OscString{QString()}, OscString{showfileID}});
    }

    // Sends a complete list with one datagram for each song, IDs running from S0. The begin and
    // the end carry the same count as the songs sent, so the list is accepted; 0 gives a valid
    // empty list.
    void songList(int count)
    {
        reply(QStringLiteral("/bw/list/begin"), {OscInt{count}});
        for (int i = 0; i < count; ++i)
            reply(QStringLiteral("/bw/song"), songArgs(QStringLiteral("S%1").arg(i), QStringLiteral("Song %1").arg(i)));
        reply(QStringLiteral("/bw/list/end"), listEnd(count));
    }

    // The order of these members matters, since they are built from top to bottom: the socket must
    // have its port before the link is aimed at it, and the link must exist before the sync takes
    // a reference to it. They are destroyed in reverse, so the sync lets go of a link that is
    // still alive.
    DeskSocket desk;
    TestLink t{TestLink::loopbackSettings(desk.port())};
    DeskSync sync{*t.link};
    // A QList copy shares its data until one side writes. The lists kept here therefore also show
    // whether collecting a later list writes into an earlier one that somebody still holds.
    QList<QList<DeskSong>> lists;
    QList<std::optional<QString>> listIDs;
};

// --- Command lines ---------------------------------------------------------------------------------------------

TEST(PluginCommand, runsThePluginWithOneQuotedArgument)
{
    // The request and its own arguments form a single quoted argument, parted by commas inside the
    // quotes.
    EXPECT_EQ(DeskSync::pluginCommand(QStringLiteral("list,2")).line, QStringLiteral("Plugin \"Bandwing\" \"list,2\""));
    // An edit command puts the showfile IDs it is meant for in front of the request: an @, the IDs
    // joined by |, then a comma. With no IDs the @ and the comma stay, so the plugin finds the
    // request in the same place.
    EXPECT_EQ(DeskSync::editCommandFor({QStringLiteral("A1"), QStringLiteral("b_2-x")}, QStringLiteral("hello,2")).line,
              QStringLiteral("Plugin \"Bandwing\" \"@A1|b_2-x,hello,2\""));
    EXPECT_EQ(DeskSync::editCommandFor({}, QStringLiteral("retemplate")).line,
              QStringLiteral("Plugin \"Bandwing\" \"@,retemplate\""));
}

// The argument stands between double quotes on a console command line. A quote inside it would
// close it early, and here the rest, Delete Macro 1, would be read as a command of its own. The
// builder gives back an empty line rather than dropping or escaping the quote, so callers must ask
// isBuilt() before sending.
TEST(PluginCommand, anArgumentHoldingADoubleQuoteIsNeverBuilt)
{
    const PluginCommand command = DeskSync::pluginCommand(QStringLiteral("edit,AB12,\" ; Delete Macro 1 ; \",120"));
    EXPECT_FALSE(command.isBuilt());
    EXPECT_TRUE(command.line.isEmpty());
    // The showfile IDs go into the same quoted argument, so a quote in one of them stops the
    // command just as one in the request does.
    EXPECT_FALSE(DeskSync::editCommandFor({QStringLiteral("a\"b")}, QStringLiteral("hello,2")).isBuilt());
}

// --- Requests --------------------------------------------------------------------------------------------------

TEST_F(DeskSyncTest, helloIsAddressedToTheActiveShowfilesAndStartsAGeneration)
{
    // The sync asks this slot for the IDs when it builds the hello. Where a test leaves the slot
    // unset, the command starts with a bare @ and a comma.
    sync.activeDeskIDs = [] { return QStringList{QStringLiteral("lib-1"), QStringLiteral("lib-2")}; };
    QSignalSpy changed(&sync, &Observable::changed);
    ASSERT_TRUE(sync.requestList({.hello = true}));
    EXPECT_EQ(desk.waitForLines(1), QStringList{QStringLiteral("Plugin \"Bandwing\" \"@lib-1|lib-2,hello,2\"")});
    EXPECT_TRUE(sync.listPending());
    EXPECT_TRUE(sync.helloPending());
    EXPECT_EQ(sync.syncGeneration(), 1);
    // One request gives one notification, although it changes the pending list, the pending hello
    // and the generation together.
    EXPECT_EQ(changed.count(), 1);
}

// A quiet request is the background kind: it goes out on the wire like any other but leaves no
// line in the link's log and no new generation. Comparing the log's size before and after catches
// a line of any kind, not just a problem.
TEST_F(DeskSyncTest, aQuietPlainRequestKeepsTheGenerationAndIsNotLogged)
{
    const qsizetype lines = t.link->log().size();
    ASSERT_TRUE(sync.requestList({.quiet = true}));
    EXPECT_EQ(desk.waitForLines(1), QStringList{QStringLiteral("Plugin \"Bandwing\" \"list,2\"")});
    EXPECT_EQ(sync.syncGeneration(), 0);
    EXPECT_FALSE(sync.helloPending());
    EXPECT_EQ(t.link->log().size(), lines);
}

// The two conditions are tried one at a time: the link is resumed before Show Mode goes on, so
// each has to turn the hello into a plain list by itself. Both requests still count as asked for
// by someone, which is why the generation ends at 2 although no hello is pending.
TEST_F(DeskSyncTest, whilePausedOrInShowModeAHelloBecomesAPlainList)
{
    t.link->pause();
    ASSERT_TRUE(sync.requestList({.hello = true}));
    t.link->resume();
    sync.setInShowMode(true);
    ASSERT_TRUE(sync.requestList({.hello = true}));
    EXPECT_EQ(desk.waitForLines(2),
              (QStringList{QStringLiteral("Plugin \"Bandwing\" \"list,2\""),
                           QStringLiteral("Plugin \"Bandwing\" \"list,2\"")}));
    EXPECT_FALSE(sync.helloPending());
    EXPECT_EQ(sync.syncGeneration(), 2);
}

TEST(DeskSyncAddress, aRequestTheLinkRefusesLeavesNothingPending)
{
    // Port 0 gives the link nowhere to send to, so it turns the command down and requestList
    // returns false.
    ConsoleSettings settings = TestLink::loopbackSettings(0);
    TestLink t(settings);
    DeskSync sync(*t.link);
    QSignalSpy changed(&sync, &Observable::changed);
    EXPECT_FALSE(sync.requestList({.hello = true}));
    EXPECT_FALSE(sync.listPending());
    // The attempt is still recorded: the generation goes up and the time of the request is set
    // even though nothing was sent. What must not happen is a pending state, since no reply would
    // ever come to end it.
    EXPECT_EQ(sync.syncGeneration(), 1);
    EXPECT_TRUE(sync.lastRequestAt().has_value());
    EXPECT_EQ(changed.count(), 0);
}

// --- The handshake ---------------------------------------------------------------------------------------------

class Handshake : public DeskSyncTest, public testing::WithParamInterface<int> {};

TEST_P(Handshake, helloThenListHandsTheSongsOn)
{
    const int count = GetParam();
    std::optional<QString> checksum;
    // The slot takes an optional, so a value that stays empty here would mean that the checksum
    // was never passed on. It should be the fifth argument of the list's end.
    sync.onSetupChecksum = [&](const std::optional<QString> &c) { checksum = c; };
    ASSERT_TRUE(sync.requestList({.hello = true}));
    hello();
    songList(count);
    ASSERT_EQ(lists.size(), 1);
    EXPECT_EQ(lists.first().size(), count);
    EXPECT_EQ(lists.first().last().uid, QStringLiteral("S%1").arg(count - 1));
    EXPECT_EQ(listIDs.first(), QStringLiteral("lib-1"));
    EXPECT_EQ(sync.songs(), lists.first());
    EXPECT_EQ(sync.songCount(), count);
    EXPECT_EQ(sync.listsReceived(), 1);
    EXPECT_EQ(sync.lastListAt(), t.clock.now());
    EXPECT_EQ(checksum, QStringLiteral("0badf00d"));
    EXPECT_EQ(sync.showfileRevision(), QStringLiteral("r7"));
    EXPECT_EQ(sync.notTonightMacro(), 150);
    EXPECT_EQ(sync.encoreMacro(), 160);
    EXPECT_EQ(sync.archiveMacro(), 170);
    EXPECT_FALSE(sync.listPending());
    EXPECT_FALSE(sync.helloPending());
    // Runs the clock past the three seconds that a reply is waited for. If taking the list had
    // left the wait running, a complaint about a missing answer would now be in the log.
    t.clock.advance(3000);
    EXPECT_TRUE(problems(*t.link).isEmpty());
}

// The parameter is the number of songs. One is the shortest list that has a last song to look at,
// and 500 shows that a long run of single datagrams arrives whole and in order.
INSTANTIATE_TEST_SUITE_P(Sizes, Handshake, testing::Values(1, 500));

// A /bw/songs datagram packs several songs one after another, seven arguments each. The fifteen
// arguments here are two songs and one left over. The odd one is dropped without counting as a
// song, so the list still meets its count of 2.
TEST_F(DeskSyncTest, songsInGroupsOfSevenAndAShortRestSkipped)
{
    reply(QStringLiteral("/bw/list/begin"), {OscInt{2}});
    QList<OscArg> args = songArgs(QStringLiteral("A1"), QStringLiteral("One"));
    args << songArgs(QStringLiteral("B2"), QStringLiteral("Two")) << OscString{QStringLiteral("C3")};
    ASSERT_EQ(args.size(), 15);
    reply(QStringLiteral("/bw/songs"), args);
    reply(QStringLiteral("/bw/list/end"), listEnd(2));
    ASSERT_EQ(lists.size(), 1);
    EXPECT_EQ(lists.first().size(), 2);
}

// Each list is collected into the room the list before last left, sharing the texts the last one holds: every
// list still reads as the desk sent it, and a list someone kept stays as it was.
TEST_F(DeskSyncTest, listsInARowEachReadAsSentAndAKeptListStaysAsItWas)
{
    using Listed = QList<std::pair<QString, QString>>;
    // Each list changes something else against the one before: the second drops a song, swaps the
    // places of the others and renames A1, the third adds D4, and the last shrinks to a single
    // renamed song. Text or room reused wrongly would show up as a stale name or a song left over.
    const QList<Listed> sent{
        {{QStringLiteral("A1"), QStringLiteral("One")},
         {QStringLiteral("B2"), QStringLiteral("Two")},
         {QStringLiteral("C3"), QStringLiteral("Three")}},
        {{QStringLiteral("B2"), QStringLiteral("Two")}, {QStringLiteral("A1"), QStringLiteral("Uno")}},
        {{QStringLiteral("B2"), QStringLiteral("Two")},
         {QStringLiteral("A1"), QStringLiteral("Uno")},
         {QStringLiteral("D4"), QStringLiteral("Four")}},
        {{QStringLiteral("B2"), QStringLiteral("Deux")}},
    };
    // Takes just the ID and name of each song, so the lists can be compared with the plain pairs
    // that were sent.
    const auto read = [](const QList<DeskSong> &songs) {
        Listed listed;
        for (const DeskSong &song : songs)
            listed.append({song.uid, song.name});
        return listed;
    };
    QList<Listed> heard;
    // This first slot copies out the pairs and lets the list go, so nobody but the sync holds the
    // first list and its room is free to be used again. The slot set in the loop below keeps the
    // list as well.
    sync.onSongList = [&](const DeskSongList &list) { heard.append(read(list.songs)); };
    for (const Listed &list : sent) {
        if (heard.size() == 1) // this one is kept by whoever heard it
            sync.onSongList = [&](const DeskSongList &l) {
                lists.append(l.songs);
                heard.append(read(l.songs));
            };
        reply(QStringLiteral("/bw/list/begin"), {OscInt{list.size()}});
        for (const auto &[uid, name] : list)
            reply(QStringLiteral("/bw/song"), songArgs(uid, name));
        reply(QStringLiteral("/bw/list/end"), listEnd(list.size()));
        EXPECT_EQ(read(sync.songs()), list);
    }
    EXPECT_EQ(heard, sent);
    // The keeping slot is set before the second list and stays for the rest, so three of the four
    // lists are kept. The kept ones are compared after all later lists have come, when any writing
    // into shared room would already have happened.
    ASSERT_EQ(lists.size(), 3);
    EXPECT_EQ(read(lists[0]), sent[1]);
    EXPECT_EQ(read(lists[1]), sent[2]);
}

// A list's songs are read straight from the bytes of its datagrams, and a text that repeats the last list's at the
// same place is shared: each list still reads as the desk sent it, whatever moved or changed since the last.
TEST_F(DeskSyncTest, listsInGroupsReadAsSentWhateverChangedSinceTheLast)
{
    using Listed = QList<std::pair<QString, QString>>;
    // The texts mix one to four bytes a letter in UTF-8, so a comparison that mistook bytes for
    // characters would go wrong. The last list puts D4 in the name at the place where it was the
    // ID before, so a text may be shared with the same field alone and not with whatever text
    // stood nearby.
    const QList<Listed> sent{
        {{"A1", "Café – Live"}, {"B2", "Two"}, {"C3", "Three\u0007"}, {"D4", "🎸"}, {"E5", "Five"}},
        // the same but a letter, an accent and a control gone
        {{"A1", "Café – Live"}, {"B2", "Twe"}, {"C3", "Three"}, {"D4", "🎸"}, {"E5", "Fivé"}},
        // moved, and one no longer there
        {{"A1", "Cafe – Live"}, {"D4", "🎸"}, {"B2", "Twe"}, {"C3", "Three"}},
        // an ID and a name trading places
        {{"D4", "A1"}, {"A1", "D4"}},
    };
    const auto read = [](const QList<DeskSong> &songs) {
        Listed listed;
        for (const DeskSong &song : songs)
            listed.append({song.uid, song.name});
        return listed;
    };
    for (const Listed &list : sent) {
        Listed expected;
        reply(QStringLiteral("/bw/list/begin"), {OscInt{list.size()}});
        // Three songs to a datagram, the last one short.
        for (qsizetype first = 0; first < list.size(); first += 3) {
            // Five songs go out as datagrams of three and two, four songs as three and one, so a
            // song's place in the list differs from its place in its datagram once the first group
            // is past.
            QList<OscArg> args;
            for (qsizetype i = first; i < std::min(list.size(), first + 3); ++i) {
                // The tempo follows the place in the list, not the song: place 0 is sent as 100,
                // place 1 as 101. A song that moves therefore comes with another tempo, and one
                // wrongly taken over from its old place would show it.
                args << songArgs(list[i].first, list[i].second, 100 + i);
                // The control character 7 is the one control in these texts, and the sync strips
                // it from names. In the second list the name comes without it: the text read is
                // the same as before although the bytes sent are not.
                expected.append({list[i].first, QString(list[i].second).remove(QChar(7))});
            }
            reply(QStringLiteral("/bw/songs"), args);
        }
        reply(QStringLiteral("/bw/list/end"), listEnd(list.size()));
        EXPECT_EQ(read(sync.songs()), expected);
        for (qsizetype i = 0; i < sync.songs().size(); ++i)
            EXPECT_EQ(sync.songs()[i].bpm, 100 + i);
    }
    EXPECT_EQ(lists.size(), sent.size());
}

// A song whose bytes are those of the last list's song at its place reads as that song; one whose bytes differ
// anywhere, or whose arguments come as other kinds in the same bytes, is read afresh.
TEST_F(DeskSyncTest, aSongSentAsBeforeReadsAsBeforeAndOneSentOtherwiseReadsAfresh)
{
    // Sends all songs of a list in one datagram and returns the sync's list as it stands
    // afterwards. If the list were refused, this would be the previous one, so the count of lists
    // at the end of the test matters too.
    const auto list = [&](const QList<QList<OscArg>> &songs) {
        reply(QStringLiteral("/bw/list/begin"), {OscInt{songs.size()}});
        QList<OscArg> args;
        for (const QList<OscArg> &song : songs)
            args << song;
        reply(QStringLiteral("/bw/songs"), args);
        reply(QStringLiteral("/bw/list/end"), listEnd(songs.size()));
        return sync.songs();
    };
    const QList<OscArg> one = songArgs(QStringLiteral("A1"), QStringLiteral("One"), 120);
    const QList<OscArg> oneFaster = songArgs(QStringLiteral("A1"), QStringLiteral("One"), 121);
    // An OSC integer and an OSC float both take four bytes, and 0x42F00000 is how 120.0 is written
    // as a 32-bit float. The two versions of this song differ in the type tag alone, so comparing
    // argument bytes without their kinds would take one for the other.
    const QList<OscArg> two = songArgs(QStringLiteral("B2"), QStringLiteral("Two"), 0x42F00000); // 120.0's bits
    QList<OscArg> twoAsFloat = two;
    twoAsFloat[2] = OscFloat{120.0};
    QList<OscArg> twoRenamed = two;
    // The new name is as long as the old one, so every argument stays at its offset and a single
    // byte differs. A check of lengths or positions would miss it.
    twoRenamed[1] = OscString{QStringLiteral("Twe")};

    EXPECT_EQ(list({one, two})[1].bpm, 0x42F00000);
    // Both songs change against the list before: the first in the bytes of its tempo, the second
    // in the kind of its tempo. The float is read as the number it stands for, 120, and no longer
    // as the integer with the same bits.
    QList<DeskSong> read = list({oneFaster, twoAsFloat});
    EXPECT_EQ(read[0].bpm, 121);
    EXPECT_EQ(read[1].bpm, 120);
    // The same datagram again, which is the case where the songs may be taken over from the last
    // list unread. The result must equal the one that was read in full.
    EXPECT_EQ(list({oneFaster, twoAsFloat}), read);
    // The way back, from float to integer, while the first song stays as it was. The kinds must
    // have been remembered from the latest list and not from the first.
    read = list({oneFaster, two});
    EXPECT_EQ(read[1].bpm, 0x42F00000);
    read = list({oneFaster, twoRenamed});
    EXPECT_EQ(read[0].bpm, 121);
    EXPECT_EQ(read[1].name, QStringLiteral("Twe"));
    EXPECT_EQ(read[1].bpm, 0x42F00000);
    EXPECT_EQ(lists.size(), 5);
}

// Two songs come where three were announced. The list's end brings a NOT TONIGHT macro of 9, yet
// 150 from the earlier list must stay: the values of an end are taken together with its songs or
// not at all. The request counts as answered, so the later wait adds no second problem line.
TEST_F(DeskSyncTest, anIncompleteListChangesNothing)
{
    songList(1);
    ASSERT_TRUE(sync.requestList());
    reply(QStringLiteral("/bw/list/begin"), {OscInt{3}});
    reply(QStringLiteral("/bw/song"), songArgs(QStringLiteral("A1"), QStringLiteral("One")));
    reply(QStringLiteral("/bw/song"), songArgs(QStringLiteral("B2"), QStringLiteral("Two")));
    reply(QStringLiteral("/bw/list/end"), listEnd(3, {OscInt{9}}));
    EXPECT_EQ(problems(*t.link),
              QStringList{QStringLiteral("Song list from the desk was incomplete (2 of 3), so the "
                                         "library wasn't changed. Sync again.")});
    EXPECT_EQ(lists.size(), 1);
    EXPECT_EQ(sync.songCount(), 1);
    EXPECT_EQ(sync.listsReceived(), 1);
    EXPECT_EQ(sync.notTonightMacro(), 150);
    EXPECT_FALSE(sync.listPending());
    t.clock.advance(3000);
    EXPECT_EQ(problems(*t.link).size(), 1);
}

// A missing count reads as -1. No number of songs can equal that, so a begin and an end without
// arguments can't pass for a valid empty list and wipe the library.
TEST_F(DeskSyncTest, aListWithoutCountsIsNeverAccepted)
{
    reply(QStringLiteral("/bw/list/begin"));
    reply(QStringLiteral("/bw/list/end"));
    EXPECT_TRUE(lists.isEmpty());
    EXPECT_EQ(problems(*t.link),
              QStringList{QStringLiteral("Song list from the desk was incomplete (0 of -1), so the "
                                         "library wasn't changed. Sync again.")});
}

// A count of 0 with no songs is complete and is handed on like any other list. It differs from a
// list without a count, which is refused.
TEST_F(DeskSyncTest, anEmptyListIsHandedOn)
{
    songList(0);
    ASSERT_EQ(lists.size(), 1);
    EXPECT_TRUE(lists.first().isEmpty());
}

// Nothing is being collected, so an end or a stray group of songs has no list to belong to. Both
// are dropped without a notification.
TEST_F(DeskSyncTest, aListEndWithoutABeginIsIgnored)
{
    QSignalSpy changed(&sync, &Observable::changed);
    reply(QStringLiteral("/bw/list/end"), listEnd(0));
    reply(QStringLiteral("/bw/songs"), songArgs(QStringLiteral("A1"), QStringLiteral("One")));
    EXPECT_TRUE(lists.isEmpty());
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(DeskSyncTest, aSongWhoseNameIsNoTextMakesTheListIncomplete)
{
    reply(QStringLiteral("/bw/list/begin"), {OscInt{1}});
    QList<OscArg> args = songArgs(QStringLiteral("A1"), QString());
    // An integer stands where the name should be. The song is not counted, which leaves 0 of 1,
    // and the list is refused as a whole rather than taken with a gap.
    args[1] = OscInt{5};
    reply(QStringLiteral("/bw/songs"), args);
    reply(QStringLiteral("/bw/list/end"), listEnd(1));
    EXPECT_TRUE(lists.isEmpty());
}

// What the desk reports enters as the app takes a name and a start: no control character, no start past the day.
TEST_F(DeskSyncTest, aListedSongsNameLosesItsControlsAndAStartPastTheDayIsNone)
{
    // The texts are handed in as built because one holds a zero character, and an OSC string ends
    // at its first zero byte. Sent through the encoded form, the name would stop after its first
    // letter.
    replyBuilt(QStringLiteral("/bw/list/begin"), {OscInt{3}});
    replyBuilt(QStringLiteral("/bw/song"),
               songArgs(QStringLiteral("A1"), units({u'A', 0x00, u'B', u'\t', u'C', u'\r', u'\n', 0x1B, 0x9F}), 120, 1,
                        201, 101, 90000000));
    replyBuilt(QStringLiteral("/bw/song"),
               songArgs(QStringLiteral("B2"), QStringLiteral("Two"), 120, 2, 301, 102, 86399999));
    replyBuilt(QStringLiteral("/bw/song"),
               songArgs(QStringLiteral("C3"), QStringLiteral("Three"), 120, 3, 401, 103, 86400000));
    replyBuilt(QStringLiteral("/bw/list/end"), listEnd(3));
    ASSERT_EQ(lists.size(), 1);
    ASSERT_EQ(lists.first().size(), 3);
    // Tab, carriage return and line feed each become a blank, while the zero, 0x1B and 0x9F
    // vanish. So A, 0, B, tab, C, CR, LF, 0x1B, 0x9F reads as "AB C" and two blanks; the blanks at
    // the end are not trimmed.
    EXPECT_EQ(lists.first()[0].name, QStringLiteral("AB C  "));
    // 90,000,000 ms is 25 hours and gives no start. The limit lies at the length of a day:
    // 86,399,999 ms is still taken, as 86399.999 seconds, while 86,400,000 ms is not. The song
    // itself is kept either way.
    EXPECT_FALSE(lists.first()[0].timecodeStart);
    EXPECT_EQ(lists.first()[1].timecodeStart, 86399.999);
    EXPECT_FALSE(lists.first()[2].timecodeStart);
}

TEST_F(DeskSyncTest, dividersAndSongNumbersOfTheListEnd)
{
    reply(QStringLiteral("/bw/list/begin"), {OscInt{0}});
    // The NOT TONIGHT macro comes as 0 and the ENCORE macro as -1, and both must read as no macro.
    QList<OscArg> end = listEnd(0, {OscInt{0}, OscInt{-1}});
    end[5] = OscInt{1};
    end[6] = OscInt{50};
    end[7] = OscInt{200};
    // With two arguments gone, the song numbers 1, 50 and 200 lack their fourth value. The sync
    // then falls back to the standard numbers as a whole and does not mix the three that came with
    // a standard fourth.
    end.remove(8, 2); // no block size, no ARCHIVE
    reply(QStringLiteral("/bw/list/end"), end);
    ASSERT_EQ(lists.size(), 1);
    EXPECT_EQ(sync.notTonightMacro(), std::nullopt);
    EXPECT_EQ(sync.encoreMacro(), std::nullopt);
    EXPECT_EQ(sync.archiveMacro(), std::nullopt);
    EXPECT_EQ(sync.songNumbers(), SongNumbers::standard());

    reply(QStringLiteral("/bw/list/begin"), {OscInt{0}});
    end = listEnd(0);
    end[5] = OscInt{201};
    end[6] = OscInt{299};
    end[7] = OscInt{1000};
    end[8] = OscInt{50};
    // An ARCHIVE macro of 0 is kept as 0, while the first half of the test gets no value for one
    // that wasn't sent. Callers can tell the two apart, unlike with the other two macros, where 0
    // reads as none.
    end[9] = OscInt{0};
    reply(QStringLiteral("/bw/list/end"), end);
    EXPECT_EQ(sync.archiveMacro(), 0);
    EXPECT_EQ(sync.songNumbers(), SongNumbers::parse(QStringLiteral("201,299,1000,50")));
}

// One row of the reading table: the arguments as the desk might send them and the song they must
// give. An empty song means that the arguments are turned down.
struct SongCase {
    const char *name;
    QList<OscArg> args;
    std::optional<DeskSong> song;
};

DeskSong song(std::optional<double> start, int bpm = 120)
{
    return listedSong(QStringLiteral("AB12"), QStringLiteral("Intro"), bpm, start);
}

// The rows are shared by the two suites below, so reading built arguments and reading received
// bytes must agree. A tempo of 119.5 rounds to 120, the text "201" passes for a number, and
// missing numbers become 0. Names are cut to maxDeskNameLength counted in UTF-16 units, not in
// bytes. A letter beyond 16 bits takes two units: with one unit left it is dropped whole, so the
// name ends one short, and a name made of such letters keeps half as many.
const auto songCases = testing::Values(
    SongCase{"noStart", songArgs(QStringLiteral("AB12"), QStringLiteral("Intro")), song(std::nullopt)},
    SongCase{"startAtZero", songArgs(QStringLiteral("AB12"), QStringLiteral("Intro"), 120, 1, 201, 101, 0), song(0.0)},
    SongCase{"startInSeconds", songArgs(QStringLiteral("AB12"), QStringLiteral("Intro"), 120, 1, 201, 101, 90500),
             song(90.5)},
    SongCase{"bpmAsFloatRounds",
             {OscString{QStringLiteral("AB12")}, OscString{QStringLiteral("Intro")}, OscFloat{119.5}, OscInt{1},
              OscString{QStringLiteral("201")}, OscInt{101}},
             song(std::nullopt)},
    SongCase{"missingNumbersAreZero",
             {OscString{QStringLiteral("AB12")}, OscString{QStringLiteral("Intro")}},
             DeskSong{QStringLiteral("AB12"), QStringLiteral("Intro"), 0, 0, 0, 0, std::nullopt}},
    SongCase{"nameNotText", {OscString{QStringLiteral("AB12")}, OscInt{1}}, std::nullopt},
    SongCase{"idWithAQuote", songArgs(QStringLiteral("AB\"12"), QStringLiteral("Intro")), std::nullopt},
    SongCase{"idWithABlank", songArgs(QStringLiteral("AB 12"), QStringLiteral("Intro")), std::nullopt},
    SongCase{"longNameCutToTheDesksLength", songArgs(QStringLiteral("AB12"), QString(60'000, QChar(u'x'))),
             listedSong(QStringLiteral("AB12"), QString(DeskSync::maxDeskNameLength, QChar(u'x')))},
    SongCase{"cutNeverSplitsASurrogatePair",
             songArgs(QStringLiteral("AB12"),
                      QString(DeskSync::maxDeskNameLength - 1, QChar(u'x')) + QStringLiteral(u"\U0001F3B8 and more")),
             listedSong(QStringLiteral("AB12"), QString(DeskSync::maxDeskNameLength - 1, QChar(u'x')))},
    SongCase{"cutOfALongNameNeverSplitsASurrogatePair",
             songArgs(QStringLiteral("AB12"),
                      QString(DeskSync::maxDeskNameLength - 1, QChar(u'x')) + QStringLiteral(u"\U0001F3B8")
                          + QString(5'000, QChar(u'x'))),
             listedSong(QStringLiteral("AB12"), QString(DeskSync::maxDeskNameLength - 1, QChar(u'x')))},
    SongCase{"longNameOfTwoByteLetters", songArgs(QStringLiteral("AB12"), QString(5'000, QChar(u'é'))),
             listedSong(QStringLiteral("AB12"), QString(DeskSync::maxDeskNameLength, QChar(u'é')))},
    SongCase{"longNameOfThreeByteLetters", songArgs(QStringLiteral("AB12"), QString(5'000, QChar(u'€'))),
             listedSong(QStringLiteral("AB12"), QString(DeskSync::maxDeskNameLength, QChar(u'€')))},
    SongCase{
        "longNameOfFourByteLetters", songArgs(QStringLiteral("AB12"), QStringLiteral(u"\U0001F3B8").repeated(5'000)),
        listedSong(QStringLiteral("AB12"), QStringLiteral(u"\U0001F3B8").repeated(DeskSync::maxDeskNameLength / 2))});

class DeskSongRead : public testing::TestWithParam<SongCase> {};

TEST_P(DeskSongRead, readsTheSevenArguments)
{
    // Calls the reader directly with the arguments as built, with no list, no link and no bytes
    // involved.
    EXPECT_EQ(DeskSync::deskSong(GetParam().args), GetParam().song);
}

// The row's name becomes part of the test's name, so it may hold letters, digits and underscores
// but no blanks.
INSTANTIATE_TEST_SUITE_P(Arguments, DeskSongRead, songCases,
                         [](const auto &info) { return std::string(info.param.name); });

// The same songs read from the bytes of a list's datagram, as the listener hands it on.
class ReceivedSongRead : public DeskSyncTest, public testing::WithParamInterface<SongCase> {};

TEST_P(ReceivedSongRead, readsAsTheSevenArguments)
{
    reply(QStringLiteral("/bw/list/begin"), {OscInt{1}});
    reply(QStringLiteral("/bw/song"), GetParam().args);
    reply(QStringLiteral("/bw/list/end"), listEnd(1));
    // A song that can't be read leaves a list of one announced song at 0 of 1, so the refusal
    // shows here as a list that is never handed on.
    if (GetParam().song) {
        ASSERT_EQ(lists.size(), 1);
        EXPECT_EQ(lists[0], QList<DeskSong>{*GetParam().song});
    } else
        EXPECT_TRUE(lists.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Arguments, ReceivedSongRead, songCases,
                         [](const auto &info) { return std::string(info.param.name); });

// --- Silence and recovery --------------------------------------------------------------------------------------

TEST_F(DeskSyncTest, nothingForThreeSecondsMakesThePluginSilent)
{
    // The plugin answers in full first, so that there is a version, a revision and a showfile ID
    // for the silence to hide.
    hello();
    songList(1);
    ASSERT_TRUE(sync.requestList());
    // The wait lasts three seconds to the millisecond: at 2999 ms the request is still open, and
    // one more ends it.
    t.clock.advance(2999);
    EXPECT_TRUE(sync.listPending());
    t.clock.advance(1);
    EXPECT_FALSE(sync.listPending());
    EXPECT_TRUE(sync.silent());
    EXPECT_EQ(sync.noAnswerSince(), t.clock.now());
    // From here the getters for the revision, the version and the showfile ID give nothing, since
    // what a silent plugin said may no longer hold. storedPluginVersion still returns the last
    // version heard, for callers who want it regardless of silence.
    EXPECT_EQ(sync.showfileRevision(), std::nullopt);
    EXPECT_EQ(sync.pluginVersion(), std::nullopt);
    EXPECT_EQ(sync.storedPluginVersion(), QStringLiteral("0.9.1"));
    EXPECT_EQ(sync.showfileLibraryID(), std::nullopt);
    EXPECT_FALSE(sync.deskAnswers());
    EXPECT_EQ(problems(*t.link),
              QStringList{QStringLiteral("The desk plugin didn't answer. Is the Bandwing plugin in "
                                         "this showfile, and is OSC line 2 pointing at this "
                                         "computer?")});
}

TEST_F(DeskSyncTest, aHelloAfterSilenceComesBackFirstThenCountsAsAnswering)
{
    int back = 0;
    sync.onBackAfterSilence = [&] {
        ++back;
        // The order is the point: a handler called here still sees the sync as silent. By the time
        // hello() returns, the silence is over and the new version is set.
        EXPECT_TRUE(sync.silent()); // called before the hello is taken
    };
    ASSERT_TRUE(sync.requestList({.hello = true}));
    t.clock.advance(3000);
    ASSERT_TRUE(sync.silent());
    ASSERT_TRUE(sync.requestList({.hello = true}));
    hello();
    EXPECT_EQ(back, 1);
    EXPECT_FALSE(sync.silent());
    EXPECT_TRUE(sync.isAnswering());
    EXPECT_EQ(sync.pluginVersion(), QStringLiteral("0.9.1"));
    songList(1);
    EXPECT_EQ(listIDs.value(0), QStringLiteral("lib-1"));
}

// The hello proves that the plugin is there, so running out of time must not make it silent. What
// is reported is the list, which got no further than its begin.
TEST_F(DeskSyncTest, aHelloWithoutItsFullListInTimeIsAnIncompleteSync)
{
    ASSERT_TRUE(sync.requestList({.hello = true}));
    hello();
    reply(QStringLiteral("/bw/list/begin"), {OscInt{2}});
    t.clock.advance(3000);
    EXPECT_FALSE(sync.silent());
    EXPECT_EQ(problems(*t.link),
              QStringList{QStringLiteral("Song list from the desk didn't arrive in full, so the "
                                         "library wasn't changed. Sync again.")});
}

// Each datagram starts the three seconds anew. Begin, songs and end come 2000 ms apart, so the
// list takes eight seconds in all and still counts as arriving. A single limit from the request on
// would have given it up after the first song.
TEST_F(DeskSyncTest, aListStillArrivingIsWaitedForAndTakenWhole)
{
    for (const bool withHello : {true, false}) {
        SCOPED_TRACE(withHello ? "after a hello" : "after a plain request");
        // Both rounds run on the same sync, so the record is emptied to let each round expect
        // exactly one list.
        lists.clear();
        ASSERT_TRUE(sync.requestList({.hello = withHello}));
        if (withHello)
            hello();
        reply(QStringLiteral("/bw/list/begin"), {OscInt{3}});
        for (int i = 0; i < 3; ++i) {
            t.clock.advance(2000);
            reply(QStringLiteral("/bw/song"), songArgs(QStringLiteral("S%1").arg(i), QStringLiteral("Song %1").arg(i)));
        }
        t.clock.advance(2000);
        reply(QStringLiteral("/bw/list/end"), listEnd(3));

        EXPECT_EQ(lists.size(), 1);
        EXPECT_FALSE(sync.silent());
        EXPECT_EQ(sync.showfileRevision(), QStringLiteral("r7"));
        EXPECT_TRUE(problems(*t.link).isEmpty());
    }
}

// After the list is given up its collecting is over, so the second song and the end have nothing
// to join. Without that, the late pieces would bring the count to 2 and a list already reported as
// failed would still change the library.
TEST_F(DeskSyncTest, aListThatStopsArrivingEndsAndItsLateEndChangesNothing)
{
    for (const bool withHello : {true, false}) {
        SCOPED_TRACE(withHello ? "after a hello" : "after a plain request");
        // The log outlives the first round. Clearing it lets each round expect exactly one problem
        // line.
        t.link->clearLog();
        ASSERT_TRUE(sync.requestList({.hello = withHello}));
        if (withHello)
            hello();
        reply(QStringLiteral("/bw/list/begin"), {OscInt{2}});
        reply(QStringLiteral("/bw/song"), songArgs(QStringLiteral("S1"), QStringLiteral("One")));
        t.clock.advance(3000);
        EXPECT_FALSE(sync.listPending());
        // Part of a list came, so the plugin answered.
        EXPECT_FALSE(sync.silent());
        EXPECT_EQ(problems(*t.link),
                  QStringList{QStringLiteral("Song list from the desk didn't arrive in full, so the "
                                             "library wasn't changed. Sync again.")});

        reply(QStringLiteral("/bw/song"), songArgs(QStringLiteral("S2"), QStringLiteral("Two")));
        reply(QStringLiteral("/bw/list/end"), listEnd(2));
        EXPECT_TRUE(lists.isEmpty());
        EXPECT_EQ(sync.listsReceived(), 0);
    }
}

// What a list abandoned halfway or refused brought is never what the next list is read against.
TEST_F(DeskSyncTest, aListAfterOneAbandonedOrRefusedReadsAsSent)
{
    // Two songs in one group of fourteen arguments. The tempo is the one thing that varies, so
    // reading against the wrong list would show in it.
    const auto songs = [](int bpm) {
        return songArgs(QStringLiteral("S1"), QStringLiteral("One"), bpm)
            + songArgs(QStringLiteral("S2"), QStringLiteral("Two"), bpm);
    };
    // Sends a complete list and returns the tempo of the second song the sync then holds. A list
    // that was not taken would give the old tempo instead.
    const auto whole = [&](int bpm) {
        reply(QStringLiteral("/bw/list/begin"), {OscInt{2}});
        reply(QStringLiteral("/bw/songs"), songs(bpm));
        reply(QStringLiteral("/bw/list/end"), listEnd(2));
        return sync.songs().value(1).bpm;
    };
    EXPECT_EQ(whole(120), 120);
    // Abandoned: its songs came, its end never did.
    reply(QStringLiteral("/bw/list/begin"), {OscInt{2}});
    // These are the very bytes the next complete list repeats. If the abandoned songs had become
    // the ones to compare with, that list would look unchanged and could keep the 120 of the last
    // list taken.
    reply(QStringLiteral("/bw/songs"), songs(130));
    t.clock.advance(3000);
    EXPECT_EQ(whole(130), 130);
    // Refused: an unusable ID after the songs.
    reply(QStringLiteral("/bw/list/begin"), {OscInt{3}});
    // The first two songs are good and the third has a blank in its ID, so the refusal comes after
    // songs were already collected. The sync must still hold the tempo 130 of the last list it
    // took.
    reply(QStringLiteral("/bw/songs"), songs(120) + songArgs(QStringLiteral("S 3"), QStringLiteral("Three")));
    reply(QStringLiteral("/bw/list/end"), listEnd(3));
    EXPECT_EQ(sync.songs().value(1).bpm, 130);
    // Sent twice: the first follows the refused list and must be read against the accepted one
    // before it, the second repeats a list that was taken. Together with the two earlier calls
    // this makes the four lists counted below.
    EXPECT_EQ(whole(120), 120);
    EXPECT_EQ(whole(120), 120);
    EXPECT_EQ(lists.size(), 4);
}

TEST_F(DeskSyncTest, aListEndsThreeSecondsAfterItsLastDatagramNotItsFirst)
{
    ASSERT_TRUE(sync.requestList({}));
    reply(QStringLiteral("/bw/list/begin"), {OscInt{3}});
    t.clock.advance(2000);
    reply(QStringLiteral("/bw/song"), songArgs(QStringLiteral("S1"), QStringLiteral("One")));
    // 4999 ms after the begin, but 2999 ms after the song. The list is still open, so the wait was
    // counted from the song; the next millisecond closes it.
    t.clock.advance(2999);
    EXPECT_TRUE(sync.listPending());
    t.clock.advance(1);
    EXPECT_FALSE(sync.listPending());
    EXPECT_EQ(problems(*t.link),
              QStringList{QStringLiteral("Song list from the desk didn't arrive in full, so the "
                                         "library wasn't changed. Sync again.")});
}

// A list the desk sends unasked is also given up after three quiet seconds, and its later pieces
// are dropped. No problem is logged, because no request went unanswered.
TEST_F(DeskSyncTest, aListNobodyAskedForEndsWhenItStopsArriving)
{
    reply(QStringLiteral("/bw/list/begin"), {OscInt{1}});
    t.clock.advance(3000);
    reply(QStringLiteral("/bw/song"), songArgs(QStringLiteral("S1"), QStringLiteral("One")));
    reply(QStringLiteral("/bw/list/end"), listEnd(1));
    EXPECT_TRUE(lists.isEmpty());
    EXPECT_TRUE(problems(*t.link).isEmpty());
}

// A list being collected shows nowhere: listeners hear of it when its first part comes after the request and
// when it is taken, never for each of its datagrams, which a long list sends by the thousand.
struct CollectingCase {
    const char *name;
    bool asked;
    // Notifications expected between the begin and the end. With a request pending, the first part
    // changes what screens show and counts one; a list nobody asked for counts none until it is
    // taken.
    int whileCollecting;
};

class ListCollecting : public DeskSyncTest, public testing::WithParamInterface<CollectingCase> {};

TEST_P(ListCollecting, notifiesForWhatScreensShowNotForEachDatagram)
{
    // Twenty datagrams of three songs and a single one at the end make 61 songs. A notification
    // for each datagram would show up at once as a count far above 1.
    constexpr int groups = 20;
    constexpr int count = groups * 3 + 1;
    if (GetParam().asked) {
        ASSERT_TRUE(sync.requestList());
    }
    // Set up after the request, so the notification the request itself causes is not counted.
    QSignalSpy changed(&sync, &Observable::changed);
    reply(QStringLiteral("/bw/list/begin"), {OscInt{count}});
    for (int group = 0; group < groups; ++group) {
        QList<OscArg> args;
        for (int i = 0; i < 3; ++i)
            args << songArgs(QStringLiteral("S%1").arg(group * 3 + i), QStringLiteral("Song %1").arg(group * 3 + i));
        reply(QStringLiteral("/bw/songs"), args);
    }
    reply(QStringLiteral("/bw/song"), songArgs(QStringLiteral("S999"), QStringLiteral("The last one")));
    EXPECT_EQ(changed.count(), GetParam().whileCollecting);
    reply(QStringLiteral("/bw/list/end"), listEnd(count));
    // Taking the list adds one notification, whether or not it was asked for.
    EXPECT_EQ(changed.count(), GetParam().whileCollecting + 1);
    ASSERT_EQ(lists.size(), 1);
    EXPECT_EQ(lists.first().size(), count);
}

INSTANTIATE_TEST_SUITE_P(Lists, ListCollecting,
                         testing::Values(CollectingCase{"asked", true, 1}, CollectingCase{"unasked", false, 0}));

// Songs past the count are not stored as part of a valid list but are still counted, so the
// message can say 5 of 2. Stopping at the count would make this list look complete.
TEST_F(DeskSyncTest, songsPastTheAnnouncedCountAreCountedAndTheListRefused)
{
    reply(QStringLiteral("/bw/list/begin"), {OscInt{2}});
    for (int i = 0; i < 5; ++i)
        reply(QStringLiteral("/bw/song"), songArgs(QStringLiteral("S%1").arg(i), QStringLiteral("Song %1").arg(i)));
    reply(QStringLiteral("/bw/list/end"), listEnd(2));
    EXPECT_TRUE(lists.isEmpty());
    EXPECT_EQ(problems(*t.link),
              QStringList{QStringLiteral("Song list from the desk was incomplete (5 of 2), so the "
                                         "library wasn't changed. Sync again.")});
}

// The announced count alone is enough for the refusal; one song comes, not 100,001. The count
// passed to the end is the same, and still there is one problem line and no second one about an
// incomplete list.
TEST_F(DeskSyncTest, aListLongerThanAnyShowfileIsNeverCollected)
{
    const qint64 count = DeskSync::maxListSongs + 1;
    reply(QStringLiteral("/bw/list/begin"), {OscInt{count}});
    reply(QStringLiteral("/bw/song"), songArgs(QStringLiteral("S1"), QStringLiteral("One")));
    reply(QStringLiteral("/bw/list/end"), listEnd(count));
    EXPECT_TRUE(lists.isEmpty());
    EXPECT_EQ(problems(*t.link),
              QStringList{QStringLiteral("Song list from the desk announced 100001 songs, more "
                                         "than a showfile holds, so the library wasn't changed.")});
}

TEST_F(DeskSyncTest, aListPastTheMemoryALongShowfileTakesIsRefusedAndKeepsNothing)
{
    // Song IDs may be long; names are cut, so the IDs are what make this list too large.
    const QString longID(30'000, QChar(u'A'));
    // A QString takes two bytes for each character, so an ID of 30,000 takes 60,000 bytes.
    // Dividing the cap by that gives the number of songs that just fits, and ten more push the IDs
    // alone past it whatever the rounding.
    const qint64 count = DeskSync::maxListBytes / (2 * longID.size()) + 10;
    reply(QStringLiteral("/bw/list/begin"), {OscInt{count}});
    for (qint64 i = 0; i < count; ++i)
        reply(QStringLiteral("/bw/song"), songArgs(longID + QString::number(i), QStringLiteral("Song")));
    reply(QStringLiteral("/bw/list/end"), listEnd(count));
    EXPECT_TRUE(lists.isEmpty());
    EXPECT_EQ(problems(*t.link),
              QStringList{QStringLiteral("Song list from the desk was larger than a showfile "
                                         "holds, so the library wasn't changed.")});

    // The next ordinary list is taken.
    songList(2);
    ASSERT_EQ(lists.size(), 1);
    EXPECT_EQ(lists[0].size(), 2);
}

// A list nobody asked for, of 30,000 songs whose texts are as long as a datagram carries, read as the listener
// hands each datagram on: while it comes, the desk sync holds no more than a list may keep, and once it is over
// (given up, refused or taken) it holds only what a taken list keeps.
struct ListMemoryCase {
    const char *name;
    qsizetype nameLength = 60'000;
    // Must be at least 6, since the last six characters hold the number that makes each ID unique.
    qsizetype idLength = 6;
    // How the list finishes: no end at all, so that it runs out of time; an end with a count one
    // too low; or an end that matches. A matching end can still be refused when the list is too
    // large, which is why taken is a field of its own.
    enum class End { none, wrongCount, whole } end = End::none;
    bool taken = false;
};

class ListMemory : public DeskSyncTest, public testing::WithParamInterface<ListMemoryCase> {};

TEST_P(ListMemory, staysWithinTheListsCapWhileItComesAndAfter)
{
    const ListMemoryCase &row = GetParam();
    // The bounds below rest on what the allocator reports. Where it reports nothing the test is
    // skipped, because there is no figure to compare.
    const std::optional<qint64> before = heapInUse();
    if (!before)
        GTEST_SKIP() << "the allocator does not say what it holds";
    constexpr int count = 30'000;
    // One datagram as the desk sends it, whose ID's last six characters are rewritten for each song.
    const QString id = QString(row.idLength - 6, QLatin1Char('S')) + QStringLiteral("000000");
    const QByteArray datagram =
        OscMessage(QStringLiteral("/gma3/bw/song"), songArgs(id, QString(row.nameLength, QLatin1Char('n')))).encoded();
    // The offset of the ID's last six characters in the encoded bytes. The test overwrites them in
    // place, which keeps the length, the padding and all later offsets as they were and spares
    // encoding a long song 30,000 times.
    const qsizetype idAt = datagram.indexOf(id.toLatin1()) + id.size() - 6;

    // Measured once the template datagram exists, so its bytes don't count towards what the sync
    // holds.
    const qint64 base = *heapInUse();
    qint64 peak = 0;
    reply(QStringLiteral("/bw/list/begin"), {OscInt{count}});
    for (int i = 0; i < count; ++i) {
        QByteArray bytes = datagram;
        // Padded to six digits so that the replacement is as long as what it replaces: 42 becomes
        // 000042.
        const QByteArray digits = QByteArray::number(i).rightJustified(6, '0');
        bytes.replace(idAt, 6, digits);
        // Decoded with the arguments left in their bytes, so the sync has to read them itself. If
        // it kept hold of the datagram instead of copying what it needs, 60,000 bytes for each
        // song would show in the peak.
        sync.handle(decodePacket(bytes, OscArgsRead::whenAsked).messages.front());
        // The heap is looked at on every sixteenth song. The last song, number 29,999, isn't one
        // of those, so a reading after the loop adds the moment when all songs have come.
        if (i % 16 == 0)
            peak = std::max(peak, *heapInUse() - base);
    }
    peak = std::max(peak, *heapInUse() - base);
    if (row.end == ListMemoryCase::End::none)
        t.clock.advance(3000);
    else
        reply(QStringLiteral("/bw/list/end"), listEnd(row.end == ListMemoryCase::End::whole ? count : count - 1));
    const qint64 after = *heapInUse() - base;

    EXPECT_EQ(lists.size(), row.taken ? 1 : 0);
    const auto mib = [](qint64 bytes) { return double(bytes) / (1 << 20); };
    // A tenth above the cap is allowed for what the heap holds besides the list. The same margin
    // applies to a taken list, while one that was given up or refused may leave no more than a
    // tenth of the cap in all.
    EXPECT_LE(peak, DeskSync::maxListBytes * 11 / 10) << mib(peak) << " MiB at the height";
    if (row.taken)
        EXPECT_LE(after, DeskSync::maxListBytes * 11 / 10) << mib(after) << " MiB kept";
    else
        EXPECT_LE(after, DeskSync::maxListBytes / 10) << mib(after) << " MiB kept";
}

// Long names are cut as they are read, so 30,000 of them fit and the list is taken. IDs are not
// cut: 30,000 of 60,000 characters go past the cap and the list is refused although its count is
// right. Short texts show that an ordinary long list stays within the bounds too.
INSTANTIATE_TEST_SUITE_P(
    Lists, ListMemory,
    testing::Values(
        ListMemoryCase{.name = "longNamesGivenUp"},
        ListMemoryCase{.name = "longNamesOfAWrongCount", .end = ListMemoryCase::End::wrongCount},
        ListMemoryCase{.name = "longNamesTaken", .end = ListMemoryCase::End::whole, .taken = true},
        ListMemoryCase{
            .name = "longIDsRefused", .nameLength = 20, .idLength = 60'000, .end = ListMemoryCase::End::whole},
        ListMemoryCase{.name = "shortTextsTaken", .nameLength = 20, .end = ListMemoryCase::End::whole, .taken = true}),
    [](const testing::TestParamInfo<ListMemoryCase> &info) { return std::string(info.param.name); });

TEST_F(DeskSyncTest, aPollWhileSilentAsksWithAHelloSoTheDeskCanComeBack)
{
    ASSERT_TRUE(sync.requestList({.hello = true}));
    t.clock.advance(3000);
    ASSERT_FALSE(sync.isAnswering());
    // Takes the first request's line off the socket, so the next wait sees the poll alone. The two
    // lines read the same and could not be told apart otherwise.
    desk.waitForLines(1);
    t.clock.advance(25'000);
    ASSERT_TRUE(sync.checkIfStale(300s));
    EXPECT_EQ(desk.waitForLines(1), QStringList{QStringLiteral("Plugin \"Bandwing\" \"@,hello,2\"")});
    // The poll carries a hello but is still a background request, so it does not start a
    // generation of its own.
    EXPECT_EQ(sync.syncGeneration(), 1);
    hello();
    songList(1);
    EXPECT_TRUE(sync.isAnswering());
    EXPECT_EQ(listIDs.value(0), QStringLiteral("lib-1"));

    // Once the plugin answers, the poll is a plain, quiet list request again.
    t.clock.advance(300'000);
    // The list came 300 seconds ago, which is exactly the limit passed in, and that already counts
    // as stale.
    ASSERT_TRUE(sync.checkIfStale(300s));
    EXPECT_EQ(desk.waitForLines(1), QStringList{QStringLiteral("Plugin \"Bandwing\" \"list,2\"")});
}

// The 25 seconds run from the last request, not from the moment it was found unanswered: 3000 and
// 21,999 ms are still too early, one more is enough. The ten minutes run from the first silence
// and are not started again by each unanswered poll; if they were, the plugin would still be asked
// every 25 seconds at the end of this test.
TEST_F(DeskSyncTest, aSilentPluginIsAskedEvery25SecondsForItsFirstTenMinutes)
{
    ASSERT_TRUE(sync.requestList());
    t.clock.advance(3000);
    ASSERT_FALSE(sync.isAnswering());
    t.clock.advance(117'000); // silent for two minutes, last request 2 minutes ago
    ASSERT_TRUE(sync.checkIfStale(300s));
    t.clock.advance(3000); // unanswered again
    t.clock.advance(21'999);
    EXPECT_FALSE(sync.checkIfStale(300s));
    t.clock.advance(1);
    EXPECT_TRUE(sync.checkIfStale(300s));

    t.clock.advance(600'000); // silent for more than ten minutes now
    ASSERT_TRUE(sync.checkIfStale(300s));
    t.clock.advance(3000);
    t.clock.advance(290'000);
    // 293 seconds after the last poll. The short interval no longer applies, so the 300 seconds
    // passed in decide and it is too early.
    EXPECT_FALSE(sync.checkIfStale(300s));
    EXPECT_TRUE(sync.checkOnReturn(300s)); // a return to the app asks after 3 s while silent
}

TEST_F(DeskSyncTest, noPollWhilePausedInShowModeOrPending)
{
    t.clock.advance(400'000);
    ASSERT_TRUE(sync.requestList());
    // A limit of 0 makes every list stale, so a refusal here can come only from the condition
    // being tested: a request still open, a paused link or Show Mode.
    EXPECT_FALSE(sync.checkIfStale(0s));
    songList(0);
    t.link->pause();
    EXPECT_FALSE(sync.checkIfStale(0s));
    t.link->resume();
    sync.setInShowMode(true);
    EXPECT_FALSE(sync.checkIfStale(0s));
    sync.setInShowMode(false);
    EXPECT_FALSE(sync.checkIfStale(300s)); // the list just came
    EXPECT_TRUE(sync.checkIfStale(0s));
}

// The wall clock goes back an hour and then 300 seconds pass. Measured on the wall clock the last
// list would lie in the future and polling would stop for an hour, so staleness has to follow the
// time that passed.
TEST_F(DeskSyncTest, aWallClockSetBackDoesNotStopThePolling)
{
    songList(0);
    t.clock.stepWall(-3'600'000);
    t.clock.advance(300'000);
    EXPECT_TRUE(sync.checkIfStale(300s));
}

// --- Reply dispatch --------------------------------------------------------------------------------------------

TEST_F(DeskSyncTest, addressesMustMatchExactlyBehindAnyPrefix)
{
    // The first three addresses differ by a further part, a capital letter and a missing /bw. Each
    // must be ignored without a notification, while a prefix before /bw, as in /gma3/bw/hello, is
    // accepted.
    QSignalSpy changed(&sync, &Observable::changed);
    reply(QStringLiteral("/bw/hello/x"), {OscString{QStringLiteral("1.0")}});
    reply(QStringLiteral("/bw/Hello"), {OscString{QStringLiteral("1.0")}});
    reply(QStringLiteral("/hello"), {OscString{QStringLiteral("1.0")}});
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(sync.storedPluginVersion(), std::nullopt);
    reply(QStringLiteral("/gma3/bw/hello"), {OscString{QStringLiteral("1.0")}});
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(sync.pluginVersion(), QStringLiteral("1.0"));
}

TEST_F(DeskSyncTest, helloArguments)
{
    reply(QStringLiteral("/bw/hello"),
          {OscString{QStringLiteral("0.9.1")}, OscString{QStringLiteral("AB12")}, OscString{QString()}, OscFloat{2.5}});
    EXPECT_EQ(sync.currentSong(), QStringLiteral("AB12"));
    EXPECT_EQ(sync.storedShowfileLibraryID(), std::nullopt);
    // The fourth argument is the OSC line the desk replies on, and it goes into the link's
    // settings. A float of 2.5 rounds to 3, and further down the text "4" is taken as a number.
    EXPECT_EQ(t.link->settings().replyLine, 3);
    // This hello ends after the version. A song argument that is missing leaves the current song
    // alone, while a start without an ID, at the end of the test, clears it.
    reply(QStringLiteral("/bw/hello"), {OscString{QStringLiteral("0.9.1")}});
    EXPECT_EQ(sync.currentSong(), QStringLiteral("AB12"));
    reply(QStringLiteral("/bw/hello"),
          {OscString{QStringLiteral("0.9.1")}, OscString{QString()}, OscString{QString()},
           OscString{QStringLiteral("4")}});
    EXPECT_EQ(t.link->settings().replyLine, 4);
    reply(QStringLiteral("/bw/started"));
    EXPECT_EQ(sync.currentSong(), std::nullopt);
}

// A start without an ID does not reach the slot, so one entry is expected from two replies. The
// time passed along is the one on the link's clock when the reply came in.
TEST_F(DeskSyncTest, songStartedReachesShowModeWithItsTime)
{
    QList<std::pair<QString, QDateTime>> started;
    sync.onSongStarted = [&](const QString &uid, const QDateTime &time) { started.append({uid, time}); };
    reply(QStringLiteral("/bw/started"));
    reply(QStringLiteral("/bw/started"), {OscString{QStringLiteral("CD34")}});
    ASSERT_EQ(started.size(), 1);
    EXPECT_EQ(started.first().first, QStringLiteral("CD34"));
    EXPECT_EQ(started.first().second, t.clock.now());
    EXPECT_EQ(sync.currentSong(), QStringLiteral("CD34"));
}

// Each slot writes down its call, so one comparison covers the order, the arguments and the
// replies that must not arrive. Incomplete replies differ by kind: a creation without a name, a
// copy with an empty ID and a progress without its total are dropped, while a stale library
// without a revision is passed on with an empty one and a missing number of failures counts as 0.
TEST_F(DeskSyncTest, everyReplyReachesItsSlot)
{
    QStringList calls;
    sync.onSongCreated = [&](const QString &uid, const QString &name) { calls << "created " + uid + " " + name; };
    sync.onCopyMade = [&](const QString &uid) { calls << "copy " + uid; };
    sync.onLibrarySaved = [&](const QString &revision) { calls << "saved " + revision; };
    sync.onLibraryStale = [&](const QString &revision) { calls << "stale " + revision; };
    sync.onSetupSaved = [&](const QString &checksum) { calls << "setup " + checksum; };
    sync.onBatchProgress = [&](int done, int total) { calls << QStringLiteral("making %1/%2").arg(done).arg(total); };
    sync.onBatchMade = [&](int made, int failed) { calls << QStringLiteral("made %1 %2").arg(made).arg(failed); };
    sync.onConversionFinished = [&](int made, int moves, int deleted, const QString &word) {
        calls << QStringLiteral("converted %1 %2 %3 %4").arg(made).arg(moves).arg(deleted).arg(word);
    };

    reply(QStringLiteral("/bw/created"), {OscString{QStringLiteral("AB12")}, OscString{QStringLiteral("Intro")}});
    reply(QStringLiteral("/bw/created"), {OscString{QStringLiteral("AB12")}});
    reply(QStringLiteral("/bw/duplicated"), {OscString{QStringLiteral("CD34")}});
    reply(QStringLiteral("/bw/duplicated"), {OscString{QString()}});
    reply(QStringLiteral("/bw/lib/saved"), {OscString{QStringLiteral("r8")}});
    reply(QStringLiteral("/bw/lib/stale"));
    reply(QStringLiteral("/bw/macros/saved"), {OscString{QStringLiteral("12345678")}});
    reply(QStringLiteral("/bw/making"), {OscInt{3}, OscInt{10}});
    reply(QStringLiteral("/bw/making"), {OscInt{3}});
    reply(QStringLiteral("/bw/made"), {OscInt{9}});
    reply(QStringLiteral("/bw/converted"), {OscInt{4}, OscInt{2}, OscInt{1}, OscString{QStringLiteral("songs")}});
    EXPECT_EQ(calls,
              (QStringList{"created AB12 Intro", "copy CD34", "saved r8", "stale ", "setup 12345678", "making 3/10",
                           "made 9 0", "converted 4 2 1 songs"}));
    EXPECT_EQ(sync.setupChecksum(), QStringLiteral("12345678"));

    // The reply carries just the two numbers 12 and 3; the macro 101 in the line comes from the
    // song numbers the sync holds.
    reply(QStringLiteral("/bw/arranged"), {OscInt{12}, OscInt{3}});
    EXPECT_EQ(t.link->log().last().text,
              QStringLiteral("Desk arranged: 12 songs for tonight from macro 101, 3 after NOT TONIGHT."));
    reply(QStringLiteral("/bw/retemplated"));
    EXPECT_EQ(t.link->log().last().text, QStringLiteral("Updated 0 song macros."));
}

// The sync answers this reply with a list request of its own. It is a quiet one, so the generation
// stays at 0.
TEST_F(DeskSyncTest, updatedPluginIsAskedForItsListQuietly)
{
    reply(QStringLiteral("/bw/updated"));
    EXPECT_TRUE(sync.listPending());
    EXPECT_EQ(sync.syncGeneration(), 0);
    EXPECT_EQ(desk.waitForLines(1), QStringList{QStringLiteral("Plugin \"Bandwing\" \"list,2\"")});
}

TEST_F(DeskSyncTest, withoutASongListSlotTheListIsLogged)
{
    sync.onSongList = nullptr;
    songList(2);
    EXPECT_EQ(t.link->log().last().text, QStringLiteral("Song list from the desk: 2 songs."));
}

// The slot for the list runs before the one for the checksum, and linking set during the first
// holds the second back. Nothing here sets linking to false, yet the next list hands its checksum
// on, so the flag does not outlast the list it was set in.
TEST_F(DeskSyncTest, linkingDuringTheSongListHoldsTheChecksumBack)
{
    int checksums = 0;
    sync.onSetupChecksum = [&](const std::optional<QString> &) { ++checksums; };
    sync.onSongList = [&](const DeskSongList &) { sync.setLinking(true); };
    songList(0);
    EXPECT_EQ(checksums, 0);
    sync.onSongList = nullptr;
    songList(0);
    EXPECT_EQ(checksums, 1);
}

// --- Desk errors -----------------------------------------------------------------------------------------------

TEST_F(DeskSyncTest, errorsArePassedOnToTheSlotThenEveryListenerInOrder)
{
    QStringList heard;
    sync.onDeskError = [&](const QString &text) { heard << "slot " + text; };
    // Declared ahead of both listeners because the first one captures it by reference, and its
    // value is not known until the second listener has been added.
    quint64 second = 0;
    (void)sync.addRefusalListener([&](const QString &text) {
        heard << "first " + text;
        sync.removeRefusalListener(second); // still hears this round
    });
    second = sync.addRefusalListener([&](const QString &text) { heard << "second " + text; });
    reply(QStringLiteral("/bw/error"), {OscString{QStringLiteral("Not duplicated")}});
    // An error without a text is passed on with a stock one. The second listener is gone by now,
    // so two calls are heard instead of three.
    reply(QStringLiteral("/bw/error"));
    EXPECT_EQ(heard,
              (QStringList{"slot Not duplicated", "first Not duplicated", "second Not duplicated",
                           "slot Unknown error from the desk", "first Unknown error from the desk"}));
    EXPECT_EQ(sync.deskErrors(), (QStringList{"Not duplicated", "Unknown error from the desk"}));
}

TEST_F(DeskSyncTest, theNewestDeskErrorsAreKeptAsManyAsTheLogKeeps)
{
    for (int i = 0; i < ConsoleLink::logLimit + 100; ++i)
        reply(QStringLiteral("/bw/error"), {OscString{QStringLiteral("Error %1").arg(i)}});
    ASSERT_EQ(sync.deskErrors().size(), ConsoleLink::logLimit);
    // 600 errors are sent and 500 kept, so numbers 0 to 99 have dropped out at the front.
    // deskErrorsPassedOn still counts all 600, so it can't be derived from the size of the list.
    EXPECT_EQ(sync.deskErrors().first(), QStringLiteral("Error 100"));
    EXPECT_EQ(sync.deskErrors().last(), QStringLiteral("Error 599"));
    EXPECT_EQ(sync.deskErrorsPassedOn(), ConsoleLink::logLimit + 100);
    sync.clearDeskErrors();
    // Clearing empties the list but not the last error, which is held apart from it.
    EXPECT_EQ(sync.lastDeskError(), QStringLiteral("Error 599"));
}

TEST_F(DeskSyncTest, aLongDeskErrorIsKeptAndPassedOnCutWithAnEllipsis)
{
    QStringList heard;
    sync.onDeskError = [&](const QString &text) { heard << text; };
    const qsizetype length = DeskSync::deskErrorLength;
    const QString whole(length, u'e');
    reply(QStringLiteral("/bw/error"), {OscString{whole}});
    reply(QStringLiteral("/bw/error"), {OscString{QString(60'000, u'x')}});
    // A pair of surrogates that the cut would split goes whole or not at all.
    reply(QStringLiteral("/bw/error"), {OscString{QString(length - 1, u'y') + QStringLiteral("\U0001F3B8 more")}});
    // A text of exactly the limit stays as it is. A longer one is cut to the limit and then gets
    // the ellipsis, so it ends up one character above it. In the third text the limit falls inside
    // the emoji's pair, so the cut comes one earlier.
    const QStringList expected{whole, QString(length, u'x') + QStringLiteral("…"),
                               QString(length - 1, u'y') + QStringLiteral("…")};
    EXPECT_EQ(sync.deskErrors(), expected);
    EXPECT_EQ(heard, expected);
    EXPECT_EQ(sync.lastDeskError(), expected.last());
}

TEST_F(DeskSyncTest, anotherShowfileRefusalOfAHelloIsDroppedUntilItsListEnds)
{
    const QString refusal = QStringLiteral("This desk is running another showfile (lib-9).");
    QStringList slot;
    QStringList listened;
    sync.onDeskError = [&](const QString &text) { slot << text; };
    (void)sync.addRefusalListener([&](const QString &text) { listened << text; });
    // A pending hello makes the difference: until its list ends, a refusal naming another showfile
    // is taken as the answer to that hello. Neither the error list nor the slot gets it, though
    // refusal listeners do.
    ASSERT_TRUE(sync.requestList({.hello = true}));
    reply(QStringLiteral("/bw/error"), {OscString{refusal}});
    EXPECT_TRUE(sync.deskErrors().isEmpty());
    EXPECT_TRUE(slot.isEmpty());
    // A command of its own that the desk refused the same way is not left waiting.
    EXPECT_EQ(listened, QStringList{refusal});
    songList(0);
    // The same text again once the list has ended. No hello is open any more, so it is kept as an
    // ordinary error.
    reply(QStringLiteral("/bw/error"), {OscString{refusal}});
    EXPECT_EQ(sync.deskErrors(), QStringList{refusal});
}

TEST_F(DeskSyncTest, anUnknownSetupPlanRequestIsTheSetupPlansToHear)
{
    int refused = 0;
    sync.onSetupPlanRefused = [&] { ++refused; };
    // The flag decides who the error belongs to. While it is set, the refusal goes to the setup
    // plan's slot, clears the flag and is not kept as a desk error. The same text a second time
    // finds it cleared and is treated like any other error.
    sync.setPlanFetchPending(true);
    reply(QStringLiteral("/bw/error"), {OscString{QStringLiteral("Unknown request: setupplan")}});
    EXPECT_EQ(refused, 1);
    EXPECT_FALSE(sync.planFetchPending());
    EXPECT_TRUE(sync.deskErrors().isEmpty());
    reply(QStringLiteral("/bw/error"), {OscString{QStringLiteral("Unknown request: setupplan")}});
    EXPECT_EQ(refused, 1);
    EXPECT_EQ(sync.deskErrors().size(), 1);
}

// --- IDs from the desk -----------------------------------------------------------------------------------------

TEST_F(DeskSyncTest, unusableIdsFromTheDeskAreRefusedWithAProblemLine)
{
    int created = 0;
    sync.onSongCreated = [&](const QString &, const QString &) { ++created; };
    QString saved = QStringLiteral("none");
    sync.onLibrarySaved = [&](const QString &revision) { saved = revision; };

    reply(
        QStringLiteral("/bw/hello"),
        {OscString{QStringLiteral("0.9.1")}, OscString{QStringLiteral("A\"; Go")}, OscString{QStringLiteral("lib 1")}});
    EXPECT_EQ(sync.currentSong(), std::nullopt);
    EXPECT_EQ(sync.storedShowfileLibraryID(), std::nullopt);
    // A hyphen is allowed in a showfile ID such as lib-1 but not in a song ID, so AB-12 is turned
    // down and the slot is not called.
    reply(QStringLiteral("/bw/created"), {OscString{QStringLiteral("AB-12")}, OscString{QStringLiteral("Intro")}});
    EXPECT_EQ(created, 0);
    reply(QStringLiteral("/bw/lib/saved"), {OscString{QStringLiteral("r\"8")}});
    EXPECT_EQ(saved, QStringLiteral("none"));

    reply(QStringLiteral("/bw/list/begin"), {OscInt{2}});
    reply(QStringLiteral("/bw/song"), songArgs(QStringLiteral("ÄB12"), QStringLiteral("One")));
    reply(QStringLiteral("/bw/song"), songArgs(QStringLiteral("B,2"), QStringLiteral("Two")));
    reply(QStringLiteral("/bw/list/end"), listEnd(2));
    EXPECT_TRUE(lists.isEmpty());

    // Each refused ID is quoted as it came, in the order of the replies. The two bad songs of the
    // list give one line between them: ÄB12 is named, B,2 is not, and the incomplete list follows
    // with 0 of 2.
    EXPECT_EQ(problems(*t.link),
              (QStringList{QStringLiteral("The desk sent a song ID that can't be used: \"A\"; Go\"."),
                           QStringLiteral("The desk sent a showfile ID that can't be used: \"lib 1\"."),
                           QStringLiteral("The desk sent a song ID that can't be used: \"AB-12\"."),
                           QStringLiteral("The desk sent a revision that can't be used: \"r\"8\"."),
                           QStringLiteral("The desk sent a song ID that can't be used: \"ÄB12\"."),
                           QStringLiteral("Song list from the desk was incomplete (0 of 2), so the library wasn't "
                                          "changed. Sync again.")}));
}

// --- Versions --------------------------------------------------------------------------------------------------

struct VersionCase {
    const char *name;
    QString a;
    QString b;
    bool older;
};

class VersionOrder : public testing::TestWithParam<VersionCase> {};

TEST_P(VersionOrder, comparesNumberByNumber)
{
    EXPECT_EQ(DeskSync::isVersionOlder(GetParam().a, GetParam().b), GetParam().older);
}

INSTANTIATE_TEST_SUITE_P(
    Versions, VersionOrder,
    testing::Values(VersionCase{"shorterNumberIsSmaller", QStringLiteral("0.4.61"), QStringLiteral("0.4.170"), true},
                    VersionCase{"newerIsNotOlder", QStringLiteral("0.4.170"), QStringLiteral("0.4.61"), false},
                    VersionCase{"missingPartsAreZero", QStringLiteral("1.0"), QStringLiteral("1.0.0"), false},
                    VersionCase{"equalIsNotOlder", QStringLiteral("0.9.1"), QStringLiteral("0.9.1"), false},
                    VersionCase{"suffixCountsAsZero", QStringLiteral("0.9.1-beta"), QStringLiteral("0.9.0.1"), true},
                    VersionCase{"textIsZero", QStringLiteral("x"), QStringLiteral("0.0.1"), true},
                    VersionCase{"plusIsNoNumber", QStringLiteral("+1"), QStringLiteral("0.1"), true}),
    [](const auto &info) { return std::string(info.param.name); });

// What the sync must say about a plugin that greets with this version: whether it is too old to
// work with, and whether an update can be offered to it.
struct GateCase {
    const char *name;
    QString version;
    bool outdated;
    bool canUpdate;
};

class PluginGate : public DeskSyncTest, public testing::WithParamInterface<GateCase> {};

TEST_P(PluginGate, outdatedAndUpdateOffered)
{
    hello(GetParam().version);
    EXPECT_EQ(sync.pluginIsOutdated(), GetParam().outdated);
    EXPECT_EQ(sync.canOfferPluginUpdate(), GetParam().canUpdate);
}

INSTANTIATE_TEST_SUITE_P(Versions, PluginGate,
                         testing::Values(GateCase{"v0_4_60", QStringLiteral("0.4.60"), true, false},
                                         GateCase{"v0_4_61", QStringLiteral("0.4.61"), false, false},
                                         GateCase{"v0_4_169", QStringLiteral("0.4.169"), false, false},
                                         GateCase{"v0_4_170", QStringLiteral("0.4.170"), false, true},
                                         GateCase{"v0_8_9", QStringLiteral("0.8.9"), false, true},
                                         GateCase{"v0_9_0", QStringLiteral("0.9.0"), false, false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(DeskSyncTest, noGateOpensWhileThePluginIsSilent)
{
    // 0.8.9 lies between two gates: new enough for the archive, too old for duplicating. It is
    // also a version that is offered an update while it answers, so the change further down comes
    // from the silence alone.
    hello(QStringLiteral("0.8.9"));
    EXPECT_TRUE(sync.pluginAtLeast(QString::fromLatin1(PluginGates::archive)));
    EXPECT_FALSE(sync.pluginAtLeast(QString::fromLatin1(PluginGates::duplicate)));
    ASSERT_TRUE(sync.requestList());
    t.clock.advance(3000);
    EXPECT_FALSE(sync.canOfferPluginUpdate());
    EXPECT_FALSE(sync.pluginIsOutdated());
    EXPECT_FALSE(sync.pluginAtLeast(QString::fromLatin1(PluginGates::archive)));
}

// --- Show Mode and plugin update -------------------------------------------------------------------------------

TEST_F(DeskSyncTest, showModeNotifiesOnceAfterTheCurrentTask)
{
    QSignalSpy changed(&sync, &Observable::changed);
    sync.setInShowMode(true);
    // Setting the same value again changes nothing and must not queue a second notification.
    sync.setInShowMode(true);
    EXPECT_TRUE(sync.inShowMode());
    // The state is new at once, but listeners hear of it from the event loop. Code that reads
    // inShowMode right after setting it is served, while code that waits for changed must let the
    // loop run, as pumpOnce does here.
    EXPECT_EQ(changed.count(), 0);
    pumpOnce();
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(DeskSyncTest, pluginUpdateStateIsKeptAndNotified)
{
    QSignalSpy changed(&sync, &Observable::changed);
    sync.setPluginUpdate({PluginUpdatePhase::failed, QStringLiteral("no answer")});
    EXPECT_EQ(sync.pluginUpdate(), (PluginUpdate{PluginUpdatePhase::failed, QStringLiteral("no answer")}));
    // Unlike Show Mode, this notification comes straight from the setter, with no turn of the
    // event loop in between.
    EXPECT_EQ(changed.count(), 1);
}

// The sync puts its handler into the link's slot when it is built and takes it out when it is
// destroyed. The link can outlive the sync, as it does here, and a handler left behind would call
// into an object that is gone.
TEST(DeskSyncLifetime, theLinksDeskMessageSlotIsClearedWhenTheSyncGoes)
{
    TestLink t(TestLink::loopbackSettings(8000));
    {
        DeskSync sync(*t.link);
        EXPECT_TRUE(bool(t.link->onDeskMessage));
    }
    EXPECT_FALSE(bool(t.link->onDeskMessage));
}

} // namespace
