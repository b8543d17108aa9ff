/*
 * Drives a scripted desk over real loopback sockets and checks what it records, what it answers
 * and how it acts when scripted to go wrong. Command lines leave as OSC datagrams from a UDP
 * socket, and the desk's replies collect in lists that the tests wait on by pumping the event
 * loop. The transfer tests add a second path: the command line names the port of a
 * LibraryTransfer, and the desk connects there to deliver or fetch bytes. A test sets up the
 * script before sending the command that uses it. Transfer limits and slow steps follow one manual
 * clock, which the tests advance themselves.
 */
#include "desk/library_transfer.h"
#include "desk/transfer_framing.h"
#include "osc/osc_codec.h"
#include "support/fake_desk.h"
#include "support/manual_clock.h"
#include "support/named_rows.h"
#include "support/test_helpers.h"

#include <QNetworkDatagram>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

// The application's end of the wire: sends command lines to the desk and gathers what comes back.
class FakeDeskTest : public ::testing::Test {
protected:
    FakeDeskTest()
    {
        // Port 0 lets the system pick a free port, so test runs side by side do not collide. The
        // bind has to come before answerTo below, because localPort has no usable value until
        // then.
        EXPECT_TRUE(app.bind(QHostAddress(QHostAddress::LocalHost), 0));
        QObject::connect(&app, &QUdpSocket::readyRead, [this] {
            // Reads until nothing is pending, since Qt does not emit readyRead again for later
            // datagrams while an earlier one is left unread.
            while (app.hasPendingDatagrams()) {
                const QNetworkDatagram datagram = app.receiveDatagram();
                // One packet can hold several messages. The sender is stored once per message
                // rather than once per datagram, so replies[i] and senders[i] belong together.
                for (const OscMessage &message : decodePacket(datagram.data()).messages) {
                    replies.append(message);
                    senders.append(datagram.senderAddress());
                }
            }
        });
        desk.answerTo(app.localPort());
    }

    void command(const QString &line)
    {
        app.writeDatagram(OscMessage(QStringLiteral("/gma3/cmd"), {OscString{line}}).encoded(),
                          QHostAddress(QHostAddress::LocalHost), desk.port());
    }

    // Looks through everything received since the test began, so it returns at once if the address
    // has already come. Waiting for the last message of a sequence this way also means the earlier
    // ones are in, as the tests that go on to index replies rely on.
    bool heard(const QString &address)
    {
        return pumpUntil([&] {
            return std::any_of(replies.begin(), replies.end(),
                               [&](const OscMessage &message) { return message.address() == address; });
        });
    }

    QStringList addresses() const
    {
        QStringList list;
        for (const OscMessage &message : replies)
            list.append(message.address());
        return list;
    }

    // The lambdas capture the fixture, so a transfer made with this must not outlive it; the tests
    // hold theirs in locals. Only the loopback address passes as the desk's, which is what lets a
    // connection from elsewhere be turned away, while listening on every IPv4 address still lets
    // it arrive.
    LibraryTransfer::DeskAccess deskAccess()
    {
        return {&clock, [](const QHostAddress &peer) { return peer == QHostAddress(QHostAddress::LocalHost); },
                [this](const QString &text) { problems.append(text); }, QHostAddress(QHostAddress::AnyIPv4),
                [this] { ++taken; }};
    }

    // Builds predictable songs numbered from 1, with fields that differ so that swapped arguments
    // show up. Song 1 is BW000001, "Song 1", 101, 1, 101, 101, 1000; song 2 ends in -1, as do the
    // other even ones. The third field repeats after 80 songs: song 80 has 100 and song 81 has 101
    // again.
    static QList<FakeSong> someSongs(int count)
    {
        QList<FakeSong> songs;
        for (int i = 1; i <= count; ++i)
            songs.append({QStringLiteral("BW%1").arg(i, 6, 10, QLatin1Char('0')), QStringLiteral("Song %1").arg(i),
                          100 + i % 80, i, 100 * i + 1, 100 + i, i % 2 ? 1000 * i : -1});
        return songs;
    }

    // Declared before the desk, which is constructed from it; members are initialised in this
    // order.
    ManualClock clock;
    FakeDesk desk{clock};
    QUdpSocket app;
    QList<OscMessage> replies;
    // Runs parallel to replies, with the same index for the same message.
    QList<QHostAddress> senders;
    // Texts the transfers reported as problems, in order.
    QStringList problems;
    int taken = 0; // connections a transfer took as the desk's
};

TEST_F(FakeDeskTest, recordsEachCommandLineSentToItsCommandAddress)
{
    command(QStringLiteral("Plugin \"Bandwing\" \"retemplate\""));
    app.writeDatagram(OscMessage(QStringLiteral("/other"), {OscString{QStringLiteral("x")}}).encoded(),
                      QHostAddress(QHostAddress::LocalHost), desk.port());
    app.writeDatagram(QByteArray("not osc"), QHostAddress(QHostAddress::LocalHost), desk.port());
    // Sent last on purpose: once this second command is recorded, the two datagrams before it have
    // been handled as well, and the counts below can be checked without another wait.
    command(QStringLiteral("Go+"));
    ASSERT_TRUE(pumpUntil([&] { return desk.commands().size() == 2; }));
    EXPECT_EQ(desk.commands(),
              (QStringList{QStringLiteral("Plugin \"Bandwing\" \"retemplate\""), QStringLiteral("Go+")}));
    // The two commands and the /other message. The datagram that is not OSC counts as unreadable
    // instead.
    EXPECT_EQ(desk.messages().size(), 3);
    EXPECT_EQ(desk.unreadableDatagrams(), 1);
}

struct CallCase {
    const char *name;
    QString line;
    // No value when the line is not a call to the Bandwing plugin.
    std::optional<PluginCall> call;
};

class PluginCallParse : public ::testing::TestWithParam<CallCase> {};

TEST_P(PluginCallParse, readsAddressVerbAndArguments)
{
    const std::optional<PluginCall> call = PluginCall::parse(GetParam().line);
    ASSERT_EQ(call.has_value(), GetParam().call.has_value());
    // Both sides are known to agree here, so an empty result is the expected one and there is
    // nothing to compare.
    if (!call)
        return;
    EXPECT_EQ(call->addressed, GetParam().call->addressed);
    EXPECT_EQ(call->showfileIDs, GetParam().call->showfileIDs);
    EXPECT_EQ(call->verb, GetParam().call->verb);
    EXPECT_EQ(call->args, GetParam().call->args);
}

// A leading @ marks the call as addressed, | separates the showfile IDs and commas separate the
// rest: "@A1|B2,hello,2" gives the IDs A1 and B2, the verb hello and the argument 2. "@," is still
// addressed, with an empty ID list, which differs from a line with no @ at all.
INSTANTIATE_TEST_SUITE_P(
    Table, PluginCallParse,
    ::testing::Values(CallCase{"addressed", QStringLiteral(R"(Plugin "Bandwing" "@A1|B2,hello,2")"),
                               PluginCall{true,
                                          {QStringLiteral("A1"), QStringLiteral("B2")},
                                          QStringLiteral("hello"),
                                          {QStringLiteral("2")}}},
                      CallCase{"addressedToNoShowfile", QStringLiteral(R"(Plugin "Bandwing" "@,libsave,5000,R1,R2")"),
                               PluginCall{true,
                                          {},
                                          QStringLiteral("libsave"),
                                          {QStringLiteral("5000"), QStringLiteral("R1"), QStringLiteral("R2")}}},
                      CallCase{"unaddressed", QStringLiteral(R"(Plugin "Bandwing" "start,BW23ABCD")"),
                               PluginCall{false, {}, QStringLiteral("start"), {QStringLiteral("BW23ABCD")}}},
                      CallCase{"verbAlone", QStringLiteral(R"(Plugin "Bandwing" "scroll")"),
                               PluginCall{false, {}, QStringLiteral("scroll"), {}}},
                      CallCase{"otherPlugin", QStringLiteral(R"(Plugin "Other" "list,2")"), std::nullopt},
                      CallCase{"plainCommand", QStringLiteral("Go+ Sequence 101"), std::nullopt}),
    [](const ::testing::TestParamInfo<CallCase> &info) { return std::string(info.param.name); });

TEST_F(FakeDeskTest, answersHelloWithItsHelloThenTheSongList)
{
    desk.script().hello = {QStringLiteral("0.4.170"), QStringLiteral("BW000002"), QStringLiteral("lib-1"), 3};
    desk.script().songs = someSongs(2);
    desk.script().listEnd.showfileRevision = QStringLiteral("R9");
    desk.script().listEnd.setupChecksum = QStringLiteral("0badf00d");
    command(QStringLiteral(R"(Plugin "Bandwing" "@lib-1,hello,3")"));
    ASSERT_TRUE(heard(QStringLiteral("/bw/list/end")));

    EXPECT_EQ(addresses(),
              (QStringList{QStringLiteral("/bw/hello"), QStringLiteral("/bw/list/begin"), QStringLiteral("/bw/song"),
                           QStringLiteral("/bw/song"), QStringLiteral("/bw/list/end")}));
    EXPECT_EQ(replies[0].args(),
              (QList<OscArg>{OscString{QStringLiteral("0.4.170")}, OscString{QStringLiteral("BW000002")},
                             OscString{QStringLiteral("lib-1")}, OscInt{3}}));
    EXPECT_EQ(replies[1].args(), QList<OscArg>{OscInt{2}});
    EXPECT_EQ(replies[2].args(),
              (QList<OscArg>{OscString{QStringLiteral("BW000001")}, OscString{QStringLiteral("Song 1")}, OscInt{101},
                             OscInt{1}, OscInt{101}, OscInt{101}, OscInt{1000}}));
    // Song 2 is an even one, so its last argument is the -1 from someSongs.
    EXPECT_EQ(replies[3].args().back(), OscArg(OscInt{-1}));
    // The leading 2 is the song count, and R9 and 0badf00d are the two values set on the script
    // above. The test leaves the other list end values as the script has them.
    EXPECT_EQ(replies[4].args(),
              (QList<OscArg>{OscInt{2}, OscInt{0}, OscInt{0}, OscString{QStringLiteral("R9")},
                             OscString{QStringLiteral("0badf00d")}, OscInt{101}, OscInt{199}, OscInt{100}, OscInt{100},
                             OscInt{0}}));
    EXPECT_EQ(senders.front(), QHostAddress(QHostAddress::LocalHost));
}

// A message holds up to 20 songs here, so 45 songs go out as 20, 20 and 5: 20 × 7 = 140 arguments
// in the first message and 5 × 7 = 35 in the last. The final song then starts at argument 4 × 7 =
// 28.
TEST_F(FakeDeskTest, songsFormCarriesSevenArgumentsPerSong)
{
    desk.script().songs = someSongs(45);
    desk.script().list.form = FakeListScript::Form::songs;
    command(QStringLiteral(R"(Plugin "Bandwing" "list,2")"));
    ASSERT_TRUE(heard(QStringLiteral("/bw/list/end")));
    ASSERT_EQ(addresses(),
              (QStringList{QStringLiteral("/bw/list/begin"), QStringLiteral("/bw/songs"), QStringLiteral("/bw/songs"),
                           QStringLiteral("/bw/songs"), QStringLiteral("/bw/list/end")}));
    EXPECT_EQ(replies[1].args().size(), 140);
    EXPECT_EQ(replies[3].args().size(), 35);
    EXPECT_EQ(replies[3].args().mid(28), someSongs(45).back().args());
}

TEST_F(FakeDeskTest, aLongListArrivesWholeAndInOrder)
{
    desk.script().songs = someSongs(1500);
    command(QStringLiteral(R"(Plugin "Bandwing" "list,2")"));
    ASSERT_TRUE(heard(QStringLiteral("/bw/list/end")));
    // 1500 songs plus the begin and the end. With the begin at index 0, song n sits at index n, so
    // index 1500 holds the last song.
    ASSERT_EQ(replies.size(), 1502);
    EXPECT_EQ(replies[1500].args().front(), OscArg(OscString{QStringLiteral("BW001500")}));
}

struct ListFaultCase {
    const char *name;
    FakeListScript script;
    int expectedBegin;
    std::optional<int> expectedEnd; // none: no list end at all
};

// WithParamInterface adds the parameter to a fixture that already derives from Test. The suite has
// its own class because googletest does not let TEST_F and TEST_P share one suite name.
class FakeDeskListFault : public FakeDeskTest, public ::testing::WithParamInterface<ListFaultCase> {};

TEST_P(FakeDeskListFault, sendsTheListAsScripted)
{
    desk.script().songs = someSongs(3);
    desk.script().list = GetParam().script;
    command(QStringLiteral(R"(Plugin "Bandwing" "list,2")"));
    // The test ping answers after the list, so everything before it has come.
    command(QStringLiteral(R"(SendOSC 2 "/bandwing/ping,s,1")"));
    ASSERT_TRUE(heard(QStringLiteral("/bandwing/ping")));
    EXPECT_EQ(replies.front().args(), QList<OscArg>{OscInt{GetParam().expectedBegin}});
    // Three songs go out in each case; a fault changes just the announced counts or leaves out the
    // end.
    EXPECT_EQ(addresses().count(QStringLiteral("/bw/song")), 3);
    // indexOf gives -1 when no list end came, which the next check sets against the expected case.
    const qsizetype end = addresses().indexOf(QStringLiteral("/bw/list/end"));
    ASSERT_EQ(end >= 0, GetParam().expectedEnd.has_value());
    if (end >= 0) {
        EXPECT_EQ(replies[end].args().front(), OscArg(OscInt{*GetParam().expectedEnd}));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, FakeDeskListFault,
                         ::testing::Values(ListFaultCase{"whole", {}, 3, 3},
                                           ListFaultCase{"withoutItsEnd", {.sendsEnd = false}, 3, std::nullopt},
                                           ListFaultCase{"beginAnnouncesMore", {.beginCount = 4}, 4, 3},
                                           ListFaultCase{"endCountsMore", {.endCount = 5}, 3, 5}),
                         [](const ::testing::TestParamInfo<ListFaultCase> &info) {
                             return std::string(info.param.name);
                         });

// Calls the desk's send methods directly, with no command line. Having no count is different from
// a count of 0, which would still be an argument.
TEST_F(FakeDeskTest, listEndWithoutACountHasNoArgumentsAtAll)
{
    desk.sendListBegin(std::nullopt);
    desk.sendListEnd(std::nullopt);
    ASSERT_TRUE(heard(QStringLiteral("/bw/list/end")));
    EXPECT_TRUE(replies[0].args().isEmpty());
    EXPECT_TRUE(replies[1].args().isEmpty());
}

struct FireCase {
    const char *name;
    FakeDesk::FireAnswer answer;
    QString address; // empty: no answer
};

class FakeDeskFire : public FakeDeskTest, public ::testing::WithParamInterface<FireCase> {};

TEST_P(FakeDeskFire, answersStartAsScripted)
{
    desk.script().fireAnswer = GetParam().answer;
    command(QStringLiteral(R"(Plugin "Bandwing" "start,BW23ABCD")"));
    // Marks the end of the wait. A missing answer cannot be waited for, but once the ping is back,
    // an answer to the start before it would have arrived too.
    command(QStringLiteral(R"(SendOSC 2 "/bandwing/ping,s,7")"));
    ASSERT_TRUE(heard(QStringLiteral("/bandwing/ping")));
    if (GetParam().address.isEmpty()) {
        // The one reply is the ping itself.
        EXPECT_EQ(replies.size(), 1);
        return;
    }
    ASSERT_EQ(replies.size(), 2);
    EXPECT_EQ(replies[0], OscMessage(GetParam().address, {OscString{QStringLiteral("BW23ABCD")}}));
}

INSTANTIATE_TEST_SUITE_P(Table, FakeDeskFire,
                         ::testing::Values(FireCase{"fired", FakeDesk::FireAnswer::fired, QStringLiteral("/bw/fired")},
                                           FireCase{"started", FakeDesk::FireAnswer::started,
                                                    QStringLiteral("/bw/started")},
                                           FireCase{"none", FakeDesk::FireAnswer::none, QString()}),
                         [](const ::testing::TestParamInfo<FireCase> &info) { return std::string(info.param.name); });

TEST_F(FakeDeskTest, echoesTheTestPing)
{
    command(QStringLiteral(R"(SendOSC 2 "/bandwing/ping,s,483920")"));
    ASSERT_TRUE(heard(QStringLiteral("/bandwing/ping")));
    EXPECT_EQ(replies.front().args(), QList<OscArg>{OscString{QStringLiteral("483920")}});
}

TEST_F(FakeDeskTest, silentDeskRecordsButAnswersNothing)
{
    desk.script().silent = true;
    // With a payload in place the desk would connect for macros, so the missing connection below
    // is down to the silence and not to an empty script.
    desk.script().payloads.insert(QStringLiteral("macros"), "0\n");
    auto transfer = LibraryTransfer::receive(deskAccess(), 10'000);
    ASSERT_TRUE(transfer);
    command(QStringLiteral(R"(Plugin "Bandwing" "@,hello,2")"));
    command(QStringLiteral("Plugin \"Bandwing\" \"@,macros,%1\"").arg(transfer->port()));
    // Both commands must be recorded while the desk is still silent. Switching it back on earlier
    // could let it answer a command that was still on its way.
    ASSERT_TRUE(pumpUntil([&] { return desk.commands().size() == 2; }));
    desk.script().silent = false;
    command(QStringLiteral(R"(SendOSC 2 "/bandwing/ping,s,1")"));
    ASSERT_TRUE(heard(QStringLiteral("/bandwing/ping")));
    // Just the ping: the hello was dropped, not held back and answered later.
    EXPECT_EQ(replies.size(), 1);
    EXPECT_TRUE(desk.connections().empty());
}

TEST_F(FakeDeskTest, repliesFromAStrangerWhenAsked)
{
    if (const std::optional<QString> missing = secondLoopbackAddressMissing())
        GTEST_SKIP() << missing->toStdString();
    desk.setRepliesFrom(QHostAddress(QStringLiteral("127.0.0.2")));
    desk.sendError(QStringLiteral("Not started: BW23ABCD"));
    // Switching back shows that the sender address applies from one message to the next and that a
    // single reply comes from a single address.
    desk.setRepliesFrom(QHostAddress(QHostAddress::LocalHost));
    desk.sendError(QStringLiteral("Not duplicated"));
    ASSERT_TRUE(pumpUntil([&] { return replies.size() == 2; }));
    EXPECT_EQ(senders,
              (QList<QHostAddress>{QHostAddress(QStringLiteral("127.0.0.2")), QHostAddress(QHostAddress::LocalHost)}));
    EXPECT_EQ(replies[0],
              OscMessage(QStringLiteral("/bw/error"), {OscString{QStringLiteral("Not started: BW23ABCD")}}));
}

TEST_F(FakeDeskTest, onCommandScriptsFurtherReplies)
{
    // The hook gets the raw command line, so it parses it again to choose by verb. It relies on
    // this test sending plugin calls alone, as parse returns no value for other lines.
    desk.onCommand = [this](const QString &line) {
        if (PluginCall::parse(line)->verb == u"retemplate")
            desk.send(OscMessage(QStringLiteral("/bw/retemplated"), {OscInt{12}}));
    };
    command(QStringLiteral(R"(Plugin "Bandwing" "@A,retemplate")"));
    ASSERT_TRUE(heard(QStringLiteral("/bw/retemplated")));
}

// Transfers, against the application's own transfer.
class FakeDeskTransfer : public FakeDeskTest {
protected:
    // Registers the callback that stores the outcome. Call it before sending the command or
    // advancing the clock, then wait with finished().
    void await(LibraryTransfer &transfer)
    {
        transfer.result(&context, [this](LibraryTransfer::Result value) { result = std::move(value); });
    }
    bool finished()
    {
        return pumpUntil([&] { return result.has_value(); });
    }

    QObject context;
    // Two levels of optional: the outer one is empty until the callback has run, the inner one is
    // empty when the transfer failed. A served transfer that succeeds gives an empty byte array,
    // not an empty optional.
    std::optional<LibraryTransfer::Result> result;
};

TEST_F(FakeDeskTransfer, fetchesWhatTheApplicationServes)
{
    auto transfer = LibraryTransfer::serve(deskAccess(), "Song Macro\n");
    ASSERT_TRUE(transfer);
    await(*transfer);
    command(QStringLiteral("Plugin \"Bandwing\" \"@A,setmacros,%1\"").arg(transfer->port()));
    ASSERT_TRUE(finished());
    EXPECT_EQ(*result, LibraryTransfer::Result(QByteArray()));
    // The transfer can finish on the application's side before the desk has read the last bytes,
    // so the desk's copy needs a wait of its own.
    ASSERT_TRUE(pumpUntil([&] { return desk.fetched(QStringLiteral("setmacros")).has_value(); }));
    // The desk keeps the bytes as they came over the wire, with the length in front, so the frame
    // is taken off before comparing.
    EXPECT_EQ(readLengthFramed(*desk.fetched(QStringLiteral("setmacros"))), QByteArray("Song Macro\n"));
}

TEST_F(FakeDeskTransfer, deliversItsScriptedPayload)
{
    // The last field of the header line is the body length: 2 for "{}". The transfer hands over
    // header and body together, and the parse at the end needs both.
    const QByteArray reply("R2\tx\t2\n{}");
    desk.script().payloads.insert(QStringLiteral("library"), reply);
    auto transfer = LibraryTransfer::receive(deskAccess(), 10'000);
    ASSERT_TRUE(transfer);
    await(*transfer);
    // As the plugin does: the connection is sent and closed before the application could accept it.
    bool overBeforeAccepted = false;
    desk.onCommand = [&](const QString &) {
        overBeforeAccepted = desk.connections().size() == 1 && desk.connections()[0]->hasEnded();
    };
    command(QStringLiteral("Plugin \"Bandwing\" \"@A,library,%1\"").arg(transfer->port()));
    ASSERT_TRUE(finished());
    EXPECT_TRUE(overBeforeAccepted);
    EXPECT_EQ(*result, LibraryTransfer::Result(reply));
    EXPECT_EQ(problems, QStringList());
    // The first * reaches the transfer's result, the second its bytes.
    ASSERT_TRUE(ShowfileLibraryReply::parse(**result).has_value());
}

TEST_F(FakeDeskTransfer, aVerbWithoutAPayloadGetsNoConnection)
{
    auto transfer = LibraryTransfer::receive(deskAccess(), 10'000);
    ASSERT_TRUE(transfer);
    command(QStringLiteral("Plugin \"Bandwing\" \"scanshow,%1\"").arg(transfer->port()));
    // Waits for the command to be recorded; otherwise the check for no connections would pass
    // simply because the desk had not read the line yet.
    ASSERT_TRUE(pumpUntil([&] { return desk.commands().size() == 1; }));
    EXPECT_TRUE(desk.connections().empty());
}

TEST_F(FakeDeskTransfer, strangerConnectionLeavesTheTransferWaiting)
{
    desk.script().transferFault = FakeDesk::TransferFault::fromStranger;
    // A complete frame with an empty body. Coming from the desk it would finish the transfer, so
    // here it is the peer address that keeps the transfer waiting.
    desk.script().payloads.insert(QStringLiteral("macros"), "0\n");
    auto transfer = LibraryTransfer::receive(deskAccess(), 10'000);
    ASSERT_TRUE(transfer);
    await(*transfer);
    command(QStringLiteral("Plugin \"Bandwing\" \"@A,macros,%1\"").arg(transfer->port()));
    ASSERT_TRUE(pumpUntil([&] { return desk.connections().size() == 1 && desk.transfersOver(); }));
    // The refusal is reported from the application's end, which may handle the connection after
    // the desk is already done with it, hence a second wait.
    ASSERT_TRUE(pumpUntil([&] { return !problems.isEmpty(); }));
    EXPECT_EQ(problems.size(), 1);
    EXPECT_FALSE(transfer->isFinished());
    // Reaches the limit given to receive exactly, which is enough to end the transfer without a
    // result.
    clock.advance(10'000);
    ASSERT_TRUE(finished());
    EXPECT_EQ(*result, std::nullopt);
}

TEST_F(FakeDeskTransfer, secondConnectionOfADeliveryIsClosedAndTheFirstCounts)
{
    desk.script().transferFault = FakeDesk::TransferFault::secondConnection;
    desk.script().payloads.insert(QStringLiteral("setupplan"), "4\nplan");
    auto transfer = LibraryTransfer::receive(deskAccess(), 10'000);
    ASSERT_TRUE(transfer);
    await(*transfer);
    command(QStringLiteral("Plugin \"Bandwing\" \"setupplan,%1\"").arg(transfer->port()));
    ASSERT_TRUE(finished());
    EXPECT_EQ(*result, LibraryTransfer::Result(QByteArray("4\nplan")));
    // The first connection settles the result, so the second may still be closing when finished()
    // returns.
    ASSERT_TRUE(pumpUntil([&] { return desk.transfersOver(); }));
    EXPECT_EQ(desk.connections().size(), 2u);
}

TEST_F(FakeDeskTransfer, secondConnectionOfAFetchGetsNothing)
{
    desk.script().transferFault = FakeDesk::TransferFault::secondConnection;
    auto transfer = LibraryTransfer::serve(deskAccess(), "batch");
    ASSERT_TRUE(transfer);
    await(*transfer);
    command(QStringLiteral("Plugin \"Bandwing\" \"@A,createmany,%1\"").arg(transfer->port()));
    ASSERT_TRUE(finished());
    ASSERT_TRUE(pumpUntil([&] { return desk.transfersOver(); }));
    ASSERT_EQ(desk.connections().size(), 2u);
    // "batch" is 5 bytes, so the frame is the length 5, a newline and the text. The fetched bytes
    // are those of the first connection; the second one got none.
    EXPECT_EQ(desk.fetched(QStringLiteral("createmany")), QByteArray("5\nbatch"));
    EXPECT_TRUE(desk.connections()[1]->received().isEmpty());
}

struct SlowCase {
    const char *name;
    int limitMs;
    // Whether the whole payload is expected as the result. Not to be confused with the fixture's
    // counter of the same name.
    bool taken;
};

class FakeDeskSlow : public FakeDeskTransfer, public ::testing::WithParamInterface<SlowCase> {};

TEST_P(FakeDeskSlow, slowDeliveryIsTakenOnlyWithinTheTimeLimit)
{
    desk.script().transferFault = FakeDesk::TransferFault::slow;
    const QByteArray payload("10\n0123456789"); // four chunks: three steps after the first
    desk.script().payloads.insert(QStringLiteral("scanshow"), payload);
    auto transfer = LibraryTransfer::receive(deskAccess(), GetParam().limitMs);
    ASSERT_TRUE(transfer);
    await(*transfer);
    command(QStringLiteral("Plugin \"Bandwing\" \"scanshow,%1\"").arg(transfer->port()));
    // Lets the first chunk go out before the clock moves, so that the steps below line up with the
    // chunks. The check on taken comes first because connections()[0] may be read only once a
    // connection exists.
    ASSERT_TRUE(pumpUntil([&] { return taken == 1 && desk.connections()[0]->bytesSent() > 0; }));
    // Stops early when the time limit has ended the transfer, as in the 2,500 ms case.
    for (int step = 0; step < 3 && !transfer->isFinished(); ++step) {
        clock.advance(FakeDesk::slowStepMs);
        // The payload is 13 bytes: 3 for "10\n" and 10 digits. Sent in four chunks, that makes 4
        // bytes a chunk, so the totals after the three steps are 8, 12 and 13, the last cut down
        // from 16 by the min.
        const qint64 due = std::min<qint64>(payload.size(), FakeDesk::slowChunkBytes * (step + 2));
        // Pumps after each step so the bytes travel before the clock moves again; advancing three
        // steps at once would not show a delivery that trickles in.
        ASSERT_TRUE(pumpUntil([&] { return desk.connections()[0]->bytesSent() == due; }));
    }
    ASSERT_TRUE(finished());
    EXPECT_EQ(*result, GetParam().taken ? LibraryTransfer::Result(payload) : LibraryTransfer::Result());
}

// Three slow steps have to fit well inside the first limit and overrun the second. Changing
// slowStepMs or the payload length means checking both limits again.
INSTANTIATE_TEST_SUITE_P(Table, FakeDeskSlow,
                         ::testing::Values(SlowCase{"withinTheLimit", 30'000, true},
                                           SlowCase{"pastTheLimit", 2'500, false}),
                         [](const ::testing::TestParamInfo<SlowCase> &info) { return std::string(info.param.name); });

TEST_F(FakeDeskTransfer, oversizedDeliveryFailsTheTransfer)
{
    desk.script().transferFault = FakeDesk::TransferFault::oversized;
    // The desk connects only for a verb that has a payload, so one is scripted even though the
    // fault decides how much is sent.
    desk.script().payloads.insert(QStringLiteral("macros"), "0\n");
    auto transfer = LibraryTransfer::receive(deskAccess(), 10'000);
    ASSERT_TRUE(transfer);
    await(*transfer);
    command(QStringLiteral("Plugin \"Bandwing\" \"@A,macros,%1\"").arg(transfer->port()));
    ASSERT_TRUE(finished());
    EXPECT_EQ(*result, std::nullopt);
    // Compares the whole list, so the transfer must report the excess exactly once and nothing
    // else.
    EXPECT_EQ(problems, QStringList{QStringLiteral("The desk sent more than 64 MiB, so the transfer was stopped.")});
}

TEST_F(FakeDeskTransfer, deskThatNeverConnectsLeavesTheTransferToItsLimit)
{
    desk.script().transferFault = FakeDesk::TransferFault::neverConnects;
    auto transfer = LibraryTransfer::serveRaw(deskAccess(), "plugin");
    ASSERT_TRUE(transfer);
    await(*transfer);
    command(QStringLiteral("Plugin \"Bandwing\" \"updateplugin,%1\"").arg(transfer->port()));
    // Once the command is recorded the desk has had its chance to connect, which gives the empty
    // connection list its meaning.
    ASSERT_TRUE(pumpUntil([&] { return desk.commands().size() == 1; }));
    EXPECT_TRUE(desk.connections().empty());
    // serveRaw takes no limit from the caller, so the clock moves by the transfer's own constant
    // and the test still holds if that changes.
    clock.advance(LibraryTransfer::serveRawTimeoutMs);
    ASSERT_TRUE(finished());
    EXPECT_EQ(*result, std::nullopt);
}

} // namespace
