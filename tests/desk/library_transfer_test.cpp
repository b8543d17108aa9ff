/*
 * Exercises LibraryTransfer, which listens on a port and either serves bytes to one peer or
 * gathers what that peer sends, over real loopback sockets but with a clock moved by hand. A
 * typical test opens a transfer with the fixture's access rules, awaits its result, plays the desk
 * with a TransferPeer and pumps the event loop until a result or the peer's end shows up. The
 * fixture collects results, reported problems and taken connections, so a test can check what came
 * and how often. Sockets need pumping while time limits need clock.advance, so the two are
 * separate steps. Later tables check failure texts, the sorting of unread bytes and the address
 * listened on.
 */
#include "desk/library_transfer.h"
#include "support/manual_clock.h"
#include "support/named_rows.h"
#include "support/test_helpers.h"
#include "support/test_link.h"
#include "support/transfer_peer.h"

#include <QNetworkInterface>
#include <QStringList>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace {

using Result = LibraryTransfer::Result;

const QHostAddress stranger(QStringLiteral("127.0.0.2"));
// Compared whole with the reported problems, so it must match the transfer's wording to the
// letter.
const QString setAside =
    QStringLiteral("Set aside an empty transfer connection from this computer. Still waiting for the desk.");

// Transfers are locals of the test bodies, so they are destroyed before these members, and the
// callbacks that capture the fixture never outlive it.
class TransferTest : public ::testing::Test {
protected:
    LibraryTransfer::DeskAccess deskAccess()
    {
        return {&clock, [](const QHostAddress &peer) { return peer == QHostAddress(QHostAddress::LocalHost); },
                [this](const QString &text) { problems.append(text); }, QHostAddress(QHostAddress::AnyIPv4),
                [this] { ++taken; }};
    }

    // Awaits the transfer's result, counting how often it arrives.
    void await(LibraryTransfer &transfer)
    {
        transfer.result(&context, [this](Result value) { results.push_back(std::move(value)); });
    }

    // Content with the first result in the list, so it can't wait for a second one. Tests that
    // look for a surplus result pump for a while and then check the size.
    bool arrived()
    {
        return pumpUntil([this] { return !results.empty(); });
    }

    // Connects, sends and closes as the desk does, then waits until the connection is over.
    static void deskSends(quint16 port, const QByteArray &bytes, const QHostAddress &from = QHostAddress::LocalHost)
    {
        // Binding to the given address is what makes the peer look like the desk or a stranger.
        // With no bytes this makes an empty connection. The wait covers the peer's side only: the
        // transfer may not have read or judged the connection yet, so callers pump on for the
        // effect they need. A failed assertion here leaves this helper, not the calling test.
        TransferPeer peer(from);
        peer.connectTo(port);
        peer.send(bytes);
        peer.close();
        ASSERT_TRUE(pumpUntil([&] { return peer.hasEnded(); }));
    }

    // Every transfer opened through deskAccess() shares this clock by pointer, so one advance
    // moves all their limits.
    ManualClock clock;
    QObject context;
    QStringList problems;
    int taken = 0; // connections the transfer took as the desk's
    // A list rather than one value, so that a result delivered twice is caught. None means the
    // transfer failed or was cancelled. Empty bytes are a real answer: everything was served, or
    // only an empty connection came before the limit.
    std::vector<Result> results;
};

TEST_F(TransferTest, serveSendsLengthLineAndBytesThenAnswersEmptyBytes)
{
    auto transfer = LibraryTransfer::serve(deskAccess(), QStringLiteral("Café\n").toUtf8());
    ASSERT_TRUE(transfer);
    EXPECT_NE(transfer->port(), 0);
    await(*transfer);

    TransferPeer desk;
    desk.connectTo(transfer->port());
    ASSERT_TRUE(pumpUntil([&] { return desk.hasEnded(); }));
    // The length counts UTF-8 bytes, not characters: "Café" and its newline are five characters,
    // but é takes two bytes (c3 a9), so the line says 6.
    EXPECT_EQ(desk.received(), QByteArray("6\nCaf\xc3\xa9\n"));
    ASSERT_TRUE(arrived());
    ASSERT_TRUE(results.front().has_value());
    EXPECT_TRUE(results.front()->isEmpty());
    EXPECT_TRUE(problems.isEmpty());
}

TEST_F(TransferTest, serveRawSendsTheBytesAlone)
{
    // The payload starts with a text line of its own, so the exact comparison below would show any
    // length line put before it.
    const QByteArray plugin("<?xml version=\"1.0\"?>\n<Plugin/>\n");
    auto transfer = LibraryTransfer::serveRaw(deskAccess(), plugin);
    ASSERT_TRUE(transfer);
    await(*transfer);

    TransferPeer desk;
    desk.connectTo(transfer->port());
    ASSERT_TRUE(pumpUntil([&] { return desk.hasEnded(); }));
    EXPECT_EQ(desk.received(), plugin);
    ASSERT_TRUE(arrived());
    EXPECT_EQ(results.front(), Result(QByteArray()));
}

TEST_F(TransferTest, serveOfNothingStillSendsItsLengthLine)
{
    auto transfer = LibraryTransfer::serve(deskAccess(), {});
    ASSERT_TRUE(transfer);
    await(*transfer);
    TransferPeer desk;
    desk.connectTo(transfer->port());
    ASSERT_TRUE(pumpUntil([&] { return desk.hasEnded(); }));
    // The length line lets the desk tell a payload of nothing from a connection that broke before
    // sending anything.
    EXPECT_EQ(desk.received(), QByteArray("0\n"));
    ASSERT_TRUE(arrived());
    EXPECT_TRUE(results.front().has_value());
}

TEST_F(TransferTest, receiveGathersEveryChunkUntilTheDeskCloses)
{
    auto transfer = LibraryTransfer::receive(deskAccess(), 10'000);
    ASSERT_TRUE(transfer);
    await(*transfer);

    TransferPeer desk;
    desk.connectTo(transfer->port());
    // The length line is neither checked nor removed by receive: it says 12, ten bytes follow, and
    // the result is still everything sent, length line included. Only the desk's close ends the
    // gathering.
    desk.send("12\nfirst ");
    // Three bytes of "12\n" and six of "first " make nine.
    ASSERT_TRUE(pumpUntil([&] { return desk.bytesSent() == 9; }));
    pumpFor(50); // gives the first half the time to be read on its own before the rest is sent
    desk.send("part");
    desk.close();
    ASSERT_TRUE(arrived());
    EXPECT_EQ(results.front(), Result(QByteArray("12\nfirst part")));
}

// On this computer an empty connection may have been another account's, gone before it could be told apart: it
// leaves the transfer to the desk's connection after it, and only at the limit is the result empty bytes (not none).
TEST_F(TransferTest, anEmptyConnectionOnThisComputerGivesEmptyBytesOnlyAtTheLimit)
{
    auto transfer = LibraryTransfer::receive(deskAccess(), 10'000);
    ASSERT_TRUE(transfer);
    await(*transfer);
    deskSends(transfer->port(), {});
    ASSERT_TRUE(pumpUntil([&] { return problems == QStringList{setAside}; }));
    pumpFor(20); // gives a transfer that (wrongly) ends at the empty connection the time to answer
    EXPECT_TRUE(results.empty());
    // The whole limit is still to run here, because the clock has not moved since the transfer
    // opened.
    clock.advance(10'000);
    ASSERT_TRUE(arrived());
    ASSERT_TRUE(results.front().has_value());
    EXPECT_TRUE(results.front()->isEmpty());
    // The limit has passed, yet there is no failure to tell: empty bytes count as a result, unlike
    // the none of a transfer nobody connected to.
    EXPECT_EQ(transfer->failure(), std::nullopt);
}

TEST_F(TransferTest, anEmptyConnectionOnThisComputerLeavesTheTransferToTheDesksNext)
{
    auto transfer = LibraryTransfer::receive(deskAccess(), 10'000);
    ASSERT_TRUE(transfer);
    await(*transfer);
    deskSends(transfer->port(), {});
    // The first connection must be set aside before the next one starts. While it is still the
    // current one, a further connection would be closed unread, as
    // secondConnectionIsClosedUnreadAndTheFirstCompletes shows.
    ASSERT_TRUE(pumpUntil([&] { return problems == QStringList{setAside}; }));
    deskSends(transfer->port(), "2\nok");
    ASSERT_TRUE(arrived());
    EXPECT_EQ(results.front(), Result(QByteArray("2\nok")));
    EXPECT_EQ(problems, QStringList{setAside});
}

TEST_F(TransferTest, resultIsPostedNotCalledInsideTheCallThatFinishes)
{
    auto transfer = LibraryTransfer::receive(deskAccess(), 10'000);
    ASSERT_TRUE(transfer);
    await(*transfer);
    // The transfer is finished as soon as cancel returns, but the callback waits for the event
    // loop. A caller can therefore finish its own work after cancel without being re-entered.
    transfer->cancel();
    EXPECT_TRUE(transfer->isFinished());
    EXPECT_TRUE(results.empty());
    pumpOnce();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results.front(), std::nullopt);

    // Awaited after it finished: still posted.
    std::optional<Result> late;
    transfer->result(&context, [&](Result value) { late = std::move(value); });
    EXPECT_FALSE(late);
    pumpOnce();
    ASSERT_TRUE(late.has_value());
    EXPECT_EQ(*late, std::nullopt);
}

TEST_F(TransferTest, resultIsDroppedWhenItsContextIsGone)
{
    auto transfer = LibraryTransfer::receive(deskAccess(), 10'000);
    ASSERT_TRUE(transfer);
    bool called = false;
    {
        // The context dies after cancel has posted the result but before the loop runs, which is
        // the gap a posted callback could slip through. The flag is declared outside the block so
        // that a callback that ran by mistake would still write to a living variable.
        QObject gone;
        transfer->result(&gone, [&](Result) { called = true; });
        transfer->cancel();
    }
    pumpOnce();
    EXPECT_FALSE(called);
}

struct LimitCase {
    const char *name;
    enum { receive, serve, serveRaw } operation;
    std::optional<int> limitMs; // none: the operation's own default
    int expectedMs;
};

class TransferLimit : public TransferTest, public ::testing::WithParamInterface<LimitCase> {
protected:
    std::unique_ptr<LibraryTransfer> open(const LimitCase &row)
    {
        // A receive row must carry a limit, since it is dereferenced without a check. A serve row
        // without one calls the overload that uses the default, and a serveRaw row's limit is not
        // read at all.
        switch (row.operation) {
        case LimitCase::receive: return LibraryTransfer::receive(deskAccess(), *row.limitMs);
        case LimitCase::serve:
            return row.limitMs ? LibraryTransfer::serve(deskAccess(), "x", *row.limitMs)
                               : LibraryTransfer::serve(deskAccess(), "x");
        case LimitCase::serveRaw: return LibraryTransfer::serveRaw(deskAccess(), "x");
        }
        // Reached only by a value outside the enum; the test's ASSERT_TRUE on the transfer then
        // stops it.
        return nullptr;
    }
};

TEST_P(TransferLimit, endsWithNoneAndClosesItsServerAtTheLimit)
{
    auto transfer = open(GetParam());
    ASSERT_TRUE(transfer);
    const quint16 port = transfer->port();
    await(*transfer);

    // Steps to the last millisecond before the limit, 9,999 for a limit of 10,000, and pumps so
    // that a result posted too early would show. The single millisecond after it must then end the
    // transfer.
    clock.advance(GetParam().expectedMs - 1);
    pumpOnce();
    EXPECT_FALSE(transfer->isFinished());
    EXPECT_TRUE(results.empty());

    clock.advance(1);
    EXPECT_TRUE(transfer->isFinished());
    ASSERT_TRUE(arrived());
    EXPECT_EQ(results.front(), std::nullopt);
    // The failure holds whole seconds, so 35,000 ms is told as 35. The last value is false because
    // nobody had connected.
    EXPECT_EQ(transfer->failure(),
              (TransferFailure{TransferFailure::Kind::timedOut, {}, GetParam().expectedMs / 1000, false}));

    // Nobody listens there any more.
    TransferPeer desk;
    desk.connectTo(port);
    ASSERT_TRUE(pumpUntil([&] { return desk.hasEnded(); }));
    EXPECT_FALSE(desk.wasEverConnected());
}

// GoogleTest puts the row's name into the test's name, so names must be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, TransferLimit,
                         ::testing::Values(LimitCase{"receiveTenSeconds", LimitCase::receive, 10'000, 10'000},
                                           LimitCase{"receiveScanThirtySeconds", LimitCase::receive, 30'000, 30'000},
                                           LimitCase{"serveDefaultTenSeconds", LimitCase::serve, std::nullopt, 10'000},
                                           LimitCase{"serveThirtySeconds", LimitCase::serve, 30'000, 30'000},
                                           LimitCase{"serveRawThirtyFiveSeconds", LimitCase::serveRaw, std::nullopt,
                                                     35'000}),
                         [](const ::testing::TestParamInfo<LimitCase> &info) { return std::string(info.param.name); });

TEST_F(TransferTest, strangerConnectionIsClosedAndTransferKeepsWaiting)
{
    auto transfer = LibraryTransfer::serve(deskAccess(), "lines");
    ASSERT_TRUE(transfer);
    await(*transfer);

    TransferPeer intruder(stranger);
    intruder.connectTo(transfer->port());
    ASSERT_TRUE(pumpUntil([&] { return intruder.hasEnded(); }));
    // The stranger sent nothing, and a served payload goes out without being asked for, so
    // receiving nothing shows that the peer was checked before any byte was written.
    EXPECT_TRUE(intruder.received().isEmpty());
    EXPECT_EQ(problems,
              QStringList{QStringLiteral(
                  "Closed a transfer connection from 127.0.0.2, which isn't the desk. Still waiting for the desk.")});
    EXPECT_FALSE(transfer->isFinished());

    TransferPeer desk;
    desk.connectTo(transfer->port());
    ASSERT_TRUE(pumpUntil([&] { return desk.hasEnded(); }));
    EXPECT_EQ(desk.received(), QByteArray("5\nlines"));
    ASSERT_TRUE(arrived());
    EXPECT_EQ(results.front(), Result(QByteArray()));
}

TEST_F(TransferTest, strangerAloneLeavesTheTransferToItsTimeLimit)
{
    auto transfer = LibraryTransfer::receive(deskAccess(), 10'000);
    ASSERT_TRUE(transfer);
    await(*transfer);
    // A complete, well-formed message, so only its sender's address can be the reason that it
    // isn't taken.
    deskSends(transfer->port(), "3\nabc", stranger);
    ASSERT_TRUE(pumpUntil([&] { return !problems.isEmpty(); }));
    EXPECT_FALSE(transfer->isFinished());
    // The refused connection neither ended the wait nor restarted the limit: the full 10,000 ms
    // from the start still decide.
    clock.advance(10'000);
    ASSERT_TRUE(arrived());
    EXPECT_EQ(results.front(), std::nullopt);
    EXPECT_EQ(problems.size(), 1);
    // The stranger may have been the desk at an address it isn't known by: what was refused is what went wrong.
    EXPECT_EQ(transfer->failure(),
              (TransferFailure{
                  TransferFailure::Kind::refused, {QStringLiteral("127.0.0.2, which isn't the desk")}, 10, false}));
}

TEST_F(TransferTest, secondConnectionIsClosedUnreadAndTheFirstCompletes)
{
    auto transfer = LibraryTransfer::receive(deskAccess(), 10'000);
    ASSERT_TRUE(transfer);
    await(*transfer);

    TransferPeer first;
    first.connectTo(transfer->port());
    first.send("5\nfirst");
    // Makes sure the first peer is connected and has handed over its bytes before the second one
    // starts, so that which of them came first is not left to chance.
    ASSERT_TRUE(pumpUntil([&] { return first.isConnected() && first.bytesWaiting() == 0; }));
    TransferPeer second;
    second.connectTo(transfer->port());
    second.send("6\nsecond");
    ASSERT_TRUE(pumpUntil([&] { return second.hasEnded(); }));
    EXPECT_FALSE(transfer->isFinished());

    first.close();
    ASSERT_TRUE(arrived());
    EXPECT_EQ(results.front(), Result(QByteArray("5\nfirst")));
    // A surplus connection from the desk's own address is closed without a report, unlike a
    // stranger's.
    EXPECT_TRUE(problems.isEmpty());
}

TEST_F(TransferTest, slowSenderThatFinishesInTimeIsTaken)
{
    auto transfer = LibraryTransfer::receive(deskAccess(), 10'000);
    ASSERT_TRUE(transfer);
    await(*transfer);
    TransferPeer desk;
    desk.connectTo(transfer->port());
    desk.send("7\nslo");
    ASSERT_TRUE(pumpUntil([&] { return desk.bytesSent() == 5; }));
    // Leaves one millisecond of the limit. The clock stands still while the loop is pumped, so the
    // rest arrives in time however slow the machine is.
    clock.advance(9'999);
    desk.send("wly");
    desk.close();
    ASSERT_TRUE(arrived());
    EXPECT_EQ(results.front(), Result(QByteArray("7\nslowly")));
}

TEST_F(TransferTest, timeLimitWhileTheDeskIsStillSendingIgnoresTheLateBytes)
{
    auto transfer = LibraryTransfer::receive(deskAccess(), 10'000);
    ASSERT_TRUE(transfer);
    await(*transfer);
    TransferPeer desk;
    desk.connectTo(transfer->port());
    desk.send("7\nslo");
    // Sent bytes only prove the peer's side. Waiting for the connection to be taken as well is
    // what makes the failure below reliably say that the desk had connected.
    ASSERT_TRUE(pumpUntil([&] { return desk.bytesSent() == 5 && taken == 1; }));
    clock.advance(10'000);
    ASSERT_TRUE(arrived());
    desk.send("wly");
    desk.close();
    ASSERT_TRUE(pumpUntil([&] { return desk.hasEnded(); }));
    pumpOnce();
    // The late bytes and the close must neither add a second result nor turn the first into bytes.
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results.front(), std::nullopt);
    EXPECT_EQ(transfer->failure(), (TransferFailure{TransferFailure::Kind::timedOut, {}, 10, true}));
}

TEST_F(TransferTest, serveToADeskThatHangsUpBeforeTakingEverythingFails)
{
    // More than the loopback buffers hold, so the writes are still going when the desk resets.
    auto transfer = LibraryTransfer::serve(deskAccess(), QByteArray(48 * 1024 * 1024, 'x'));
    ASSERT_TRUE(transfer);
    await(*transfer);
    TransferPeer desk;
    // Reset at its first bytes: a reader on another system may take the whole payload between two looks.
    desk.abortOnFirstBytes();
    desk.connectTo(transfer->port());
    ASSERT_TRUE(pumpUntil([&] { return !results.empty(); }));
    ASSERT_TRUE(desk.hasEnded());
    // Proves that the reset came in the middle of the payload. Had the peer received all 48 MiB,
    // the failure checked below would not be about a connection cut short.
    EXPECT_LT(desk.received().size(), 48 * 1024 * 1024);
    EXPECT_EQ(results.front(), std::nullopt);
    EXPECT_EQ(transfer->failure(), TransferFailure{TransferFailure::Kind::cutShort});
}

// One row sits exactly on the cap and one a single byte above it, so an off-by-one in the
// comparison fails one of them.
struct CapCase {
    const char *name;
    qint64 size;
    bool taken;
};

class TransferCap : public TransferTest, public ::testing::WithParamInterface<CapCase> {};

TEST_P(TransferCap, whatTheDeskSendsIsCappedAt64MiB)
{
    auto transfer = LibraryTransfer::receive(deskAccess(), 10'000);
    ASSERT_TRUE(transfer);
    await(*transfer);
    TransferPeer desk;
    desk.connectTo(transfer->port());
    // The cap counts raw bytes, whatever they hold; there is no length line here. 67,108,864 bytes
    // are still taken, and one more gives none, a report and the tooLarge failure.
    desk.send(QByteArray(GetParam().size, 'x'));
    desk.close();
    ASSERT_TRUE(pumpUntil([&] { return !results.empty(); }));
    if (GetParam().taken) {
        ASSERT_TRUE(results.front().has_value());
        EXPECT_EQ(results.front()->size(), GetParam().size);
        EXPECT_TRUE(problems.isEmpty());
    } else {
        EXPECT_EQ(results.front(), std::nullopt);
        EXPECT_EQ(problems,
                  QStringList{QStringLiteral("The desk sent more than 64 MiB, so the transfer was stopped.")});
        EXPECT_EQ(transfer->failure(), TransferFailure{TransferFailure::Kind::tooLarge});
        ASSERT_TRUE(pumpUntil([&] { return desk.hasEnded(); }));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, TransferCap,
                         ::testing::Values(CapCase{"exactly64MiB", LibraryTransfer::maxReceivedBytes, true},
                                           CapCase{"oneByteMore", LibraryTransfer::maxReceivedBytes + 1, false}),
                         [](const ::testing::TestParamInfo<CapCase> &info) { return std::string(info.param.name); });

TEST_F(TransferTest, cancelEndsWithNoneAndClosesTheServer)
{
    auto transfer = LibraryTransfer::serve(deskAccess(), "abc");
    ASSERT_TRUE(transfer);
    await(*transfer);
    const quint16 port = transfer->port();
    transfer->cancel();
    ASSERT_TRUE(arrived());
    EXPECT_EQ(results.front(), std::nullopt);
    EXPECT_EQ(transfer->failure(), std::nullopt); // the caller knows why it cancelled
    // The time limit's timer must go with the transfer, or it could still fire after the cancel.
    EXPECT_EQ(clock.pendingTimers(), 0);
    TransferPeer desk;
    desk.connectTo(port);
    ASSERT_TRUE(pumpUntil([&] { return desk.hasEnded(); }));
    EXPECT_FALSE(desk.wasEverConnected());
}

TEST_F(TransferTest, cancelAfterTheResultIsKnownChangesNothing)
{
    auto transfer = LibraryTransfer::receive(deskAccess(), 10'000);
    ASSERT_TRUE(transfer);
    await(*transfer);
    deskSends(transfer->port(), "2\nok");
    ASSERT_TRUE(arrived());
    transfer->cancel();
    // Cancels and then passes the limit after the answer: neither may replace the bytes or deliver
    // a second result.
    clock.advance(10'000);
    pumpOnce();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results.front(), Result(QByteArray("2\nok")));
    // Awaited again, it still holds the bytes.
    await(*transfer);
    // The callback moves its value into the list, so a second await that still gets the bytes
    // shows that the transfer keeps its own.
    pumpOnce();
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results.back(), Result(QByteArray("2\nok")));
}

TEST_F(TransferTest, severalTransfersRunApartOnTheirOwnPorts)
{
    auto one = LibraryTransfer::receive(deskAccess(), 10'000);
    auto two = LibraryTransfer::serve(deskAccess(), "two");
    ASSERT_TRUE(one && two);
    EXPECT_NE(one->port(), two->port());
    // Only the second transfer is awaited, so the one result must be its own. Cancelling the first
    // must leave the other's server and result alone, although both share the clock and the
    // fixture.
    await(*two);
    one->cancel();
    TransferPeer desk;
    desk.connectTo(two->port());
    ASSERT_TRUE(pumpUntil([&] { return desk.hasEnded(); }));
    EXPECT_EQ(desk.received(), QByteArray("3\ntwo"));
    ASSERT_TRUE(arrived());
    EXPECT_EQ(results.front(), Result(QByteArray()));
}

// Whatever happens first decides the result, once; later events change nothing. A stranger never decides.
enum class Event { answer, timeLimit, cancel, stranger };

// Used both for the names of the generated tests and for printing rows, so the texts must stay
// valid in a GoogleTest name.
const char *eventName(Event event)
{
    switch (event) {
    case Event::answer: return "answer";
    case Event::timeLimit: return "timeLimit";
    case Event::cancel: return "cancel";
    case Event::stranger: return "stranger";
    }
    return "";
}

struct OrderCase {
    Event first;
    Event second;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in OrderCase's namespace.
// Without it, a failing row would be printed as raw bytes.
void PrintTo(const OrderCase &c, std::ostream *os)
{
    *os << eventName(c.first) << "Then" << eventName(c.second);
}

// Pairs each event with each other one in both orders: four times four, less the four equal pairs,
// gives twelve rows. As no row has a stranger twice, each holds at least one event that decides.
std::vector<OrderCase> everyOrder()
{
    const Event all[] = {Event::answer, Event::timeLimit, Event::cancel, Event::stranger};
    std::vector<OrderCase> rows;
    for (Event first : all)
        for (Event second : all)
            if (first != second)
                rows.push_back({first, second});
    return rows;
}

class TransferOrder : public TransferTest, public ::testing::WithParamInterface<OrderCase> {
protected:
    // Carries one event through to its effects before returning, so that the next one meets a
    // settled transfer. It also works on a transfer that has already finished, where the peer's
    // connection simply ends without being heard.
    void happen(Event event, LibraryTransfer &transfer)
    {
        switch (event) {
        case Event::answer:
            deskSends(transfer.port(), "2\nok");
            // The desk has closed its end; the transfer may still be reading it on a busy machine.
            if (results.empty())
                (void)arrived();
            break;
        // Must match the limit the test opens its transfer with, or this event wouldn't reach it.
        case Event::timeLimit: clock.advance(10'000); break;
        case Event::cancel: transfer.cancel(); break;
        case Event::stranger:
            deskSends(transfer.port(), "3\nbad", stranger);
            // Only a transfer that is still waiting reports the stranger. After it has finished no
            // report comes, and waiting for one would fail the assertion.
            if (!transfer.isFinished()) {
                ASSERT_TRUE(pumpUntil([&] { return !problems.isEmpty(); }));
            }
            break;
        }
        // Results are posted, so one turn of the loop delivers what this event decided.
        pumpOnce();
    }
};

TEST_P(TransferOrder, firstDecidingEventGivesTheOneResult)
{
    auto transfer = LibraryTransfer::receive(deskAccess(), 10'000);
    ASSERT_TRUE(transfer);
    await(*transfer);
    happen(GetParam().first, *transfer);
    happen(GetParam().second, *transfer);
    // A stranger passes the decision on: stranger then timeLimit is decided by timeLimit, while
    // cancel then stranger is decided by cancel.
    const Event decider = GetParam().first == Event::stranger ? GetParam().second : GetParam().first;
    ASSERT_TRUE(arrived());
    pumpFor(20); // gives a second result, if the transfer gave one, the time to come
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results.front(), decider == Event::answer ? Result(QByteArray("2\nok")) : Result());
    // A stranger who comes second finds the transfer finished and leaves no report. One who comes
    // first is reported once, whatever follows.
    const bool strangerWasHeard = GetParam().first == Event::stranger;
    EXPECT_EQ(problems.size(), strangerWasHeard ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Table, TransferOrder, ::testing::ValuesIn(everyOrder()),
                         [](const ::testing::TestParamInfo<OrderCase> &info) {
                             return std::string(eventName(info.param.first)) + "Then" + eventName(info.param.second);
                         });

// What a failure says, for a payload from the desk and one to it.
struct FailureTextCase {
    const char *name;
    // Given by position in the rows below: the kind, who was refused, the limit in seconds, and
    // whether the desk had connected. Values left out keep their defaults, as in the refused and
    // cutShort rows, whose sentences mention no time.
    TransferFailure failure;
    QString fromDesk;
    QString toDesk;
};

class FailureText : public ::testing::TestWithParam<FailureTextCase> {};

TEST_P(FailureText, namesThePayloadAndWhy)
{
    // The payload is passed in lower case with its article and is capitalised where it opens the
    // sentence: "the scan" becomes "The scan didn't arrive".
    EXPECT_EQ(GetParam().failure.fromDesk(QStringLiteral("the scan")), GetParam().fromDesk);
    EXPECT_EQ(GetParam().failure.toDesk(QStringLiteral("the conversion")), GetParam().toDesk);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, FailureText,
    ::testing::Values(
        FailureTextCase{"neverConnected",
                        {TransferFailure::Kind::timedOut, {}, 30, false},
                        QStringLiteral("The desk didn't send the scan: it didn't connect within 30 s."),
                        QStringLiteral("The desk didn't collect the conversion: it didn't connect within 30 s.")},
        FailureTextCase{"connectedButDidNotFinish",
                        {TransferFailure::Kind::timedOut, {}, 30, true},
                        QStringLiteral("The desk didn't finish sending the scan within 30 s."),
                        QStringLiteral("The desk didn't finish collecting the conversion within 30 s.")},
        FailureTextCase{
            "refusedTwo",
            {TransferFailure::Kind::refused,
             {QStringLiteral("another user of this computer"), QStringLiteral("127.0.0.2, which isn't the desk")}},
            QStringLiteral("The scan didn't arrive: the app refused a connection from another user of this "
                           "computer and from 127.0.0.2, which isn't the desk."),
            QStringLiteral("The conversion didn't reach the desk: the app refused a connection from another "
                           "user of this computer and from 127.0.0.2, which isn't the desk.")},
        FailureTextCase{"cutShort",
                        {TransferFailure::Kind::cutShort},
                        QStringLiteral("The scan didn't arrive in full: the connection was cut short."),
                        QStringLiteral("The conversion didn't reach the desk in full: the connection was cut short.")}),
    [](const ::testing::TestParamInfo<FailureTextCase> &info) { return std::string(info.param.name); });

// Bytes that did arrive but couldn't be used, with the kind of failure they should be told as.
struct UnreadCase {
    const char *name;
    QByteArray bytes;
    TransferFailure::Kind kind;
};

class UnreadBytes : public ::testing::TestWithParam<UnreadCase> {};

TEST_P(UnreadBytes, areCutShortOnlyWhenTheirLengthPromisedMore)
{
    // Compares the promised length with what follows the first line. "12\nabc" promises twelve and
    // holds three, so it was cut short; "R2\t\t99\n{}" promises 99 and holds two. "1\nabc" holds
    // more than it promised, so a lost connection can't explain it and it is unreadable, as are
    // bytes whose first line gives no number.
    EXPECT_EQ(TransferFailure::ofUnreadBytes(GetParam().bytes).kind, GetParam().kind);
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, UnreadBytes,
    ::testing::Values(UnreadCase{"nothing", QByteArray(), TransferFailure::Kind::empty},
                      UnreadCase{"lengthSaysMore", QByteArray("12\nabc"), TransferFailure::Kind::cutShort},
                      UnreadCase{"libraryHeaderSaysMore", QByteArray("R2\t\t99\n{}"), TransferFailure::Kind::cutShort},
                      UnreadCase{"lengthSaysLess", QByteArray("1\nabc"), TransferFailure::Kind::unreadable},
                      UnreadCase{"noLengthLine", QByteArray("abc"), TransferFailure::Kind::unreadable},
                      UnreadCase{"lengthNotANumber", QByteArray("x\nabc"), TransferFailure::Kind::unreadable}),
    [](const ::testing::TestParamInfo<UnreadCase> &info) { return std::string(info.param.name); });

} // namespace

// --- Where a transfer listens ----------------------------------------------------------------------------------

TEST_F(TransferTest, aTransferForADeskOnThisComputerCannotBeReachedFromAnyOtherAddress)
{
    // The access comes from a real link here, not from deskAccess(), so the fixture's clock,
    // problems and count play no part. The link is declared before the transfer and so is
    // destroyed after it.
    TestLink desk(TestLink::loopbackSettings(8000));
    auto transfer = LibraryTransfer::receive(LibraryTransfer::deskAccessOf(*desk.link), 10'000);
    ASSERT_TRUE(transfer);
    await(*transfer);

    // 127.0.0.2 plays another host: it is refused before any peer check could close it.
    QTcpSocket other;
    other.bind(stranger, 0);
    other.connectToHost(stranger, transfer->port());
    ASSERT_TRUE(pumpUntil([&] { return other.state() == QAbstractSocket::UnconnectedState; }));
    // Refused, not merely closed: nothing listens at 127.0.0.2. A port open on all addresses would
    // have accepted this connection first and dropped it afterwards.
    EXPECT_EQ(other.error(), QAbstractSocket::ConnectionRefusedError);

    deskSends(transfer->port(), "abc");
    ASSERT_TRUE(arrived());
    EXPECT_EQ(results.front(), Result(QByteArray("abc")));
}

TEST(LocalAddressFacingDesk, isLoopbackForADeskHereTheAddressItIsReachedFromElseAnyWhileUnknown)
{
    // Builds a new link for each host, so no answer depends on the host asked about before.
    const auto facing = [](const QString &host) {
        ConsoleSettings settings = TestLink::loopbackSettings(8000);
        settings.host = host;
        ConsoleLink::Collaborators lookUpNothing;
        // Never calls back, so a host name stays unknown for the whole test and no real lookup is
        // made.
        lookUpNothing.hostLookup = [](const QString &, QObject *, std::function<void(std::optional<QStringList>)>) {};
        TestLink desk(settings, false, lookUpNothing);
        return desk.link->localAddressFacingDesk();
    };
    EXPECT_EQ(facing(QStringLiteral("localhost")), QHostAddress(QHostAddress::LocalHost));
    EXPECT_EQ(facing(QStringLiteral("127.0.0.9")), QHostAddress(QHostAddress::LocalHost));
    EXPECT_EQ(facing(QStringLiteral("::1")), QHostAddress(QHostAddress::LocalHostIPv6));
    // A name not looked up yet gives no address to face; the peer check still guards the port.
    EXPECT_EQ(facing(QStringLiteral("desk.invalid")), QHostAddress(QHostAddress::AnyIPv4));

    // A desk at one of this computer's own addresses is reached from that address.
    for (const QHostAddress &own : QNetworkInterface::allAddresses()) {
        // The first address that fits is enough, so the test returns after it. On a computer with
        // only loopback IPv4 addresses, the loop ends without checking this case.
        if (own.protocol() == QAbstractSocket::IPv4Protocol && !own.isLoopback()) {
            EXPECT_EQ(facing(own.toString()), ip(qPrintable(own.toString())));
            return;
        }
    }
}
