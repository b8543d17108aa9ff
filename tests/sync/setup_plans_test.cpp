/*
 * Checks the setup plan a desk sends before a showfile is first linked: reading its lines, wording
 * it for the user, fetching it, and deciding on the link. A fetch ends as plan, noPlan or silent.
 * With noPlan, as from an older plugin, linking goes ahead unasked, while silent makes the user
 * confirm. confirmFirstLink and linkAfterPlan build on the fetch, and linkAfterPlan looks at the
 * desk again after the user's answer, before it links. Results come after the call returns, so
 * tests pump events; time limits are reached by advancing the test's clock.
 */
#include "desk/transfer_framing.h"
#include "support/named_rows.h"
#include "sync/setup_plans.h"

#include "sync/song_edits_fixture.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

// --- The plan's lines and texts ---------------------------------------------------------------------------------

struct ParseCase {
    const char *name;
    QString text;
    std::vector<SetupItem> items;
};

class SetupPlanParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(SetupPlanParse, readsOneItemPerLineAndSkipsWhatItCannotRead)
{
    const SetupPlan plan = SetupPlan::parse(GetParam().text);
    // The sizes must match before the loop, which uses one index for both lists.
    ASSERT_EQ(plan.items.size(), GetParam().items.size());
    for (size_t i = 0; i < plan.items.size(); ++i) {
        EXPECT_EQ(plan.items[i].kind, GetParam().items[i].kind) << i;
        EXPECT_EQ(plan.items[i].what, GetParam().items[i].what) << i;
        EXPECT_EQ(plan.items[i].where, GetParam().items[i].where) << i;
        EXPECT_EQ(plan.items[i].by, GetParam().items[i].by) << i;
    }
}

// A make item has no user, so its last field stays empty. Many rows below expect just this item,
// which shows that the variation in their text made no difference.
const SetupItem songMacro{SetupItemKind::make, QStringLiteral("Song 1 macro"), QStringLiteral("Macro 101"), {}};

// A line needs a kind and two texts, separated by tabs. Blanks around the kind are dropped, but
// those in the texts are kept. The kind is case-sensitive, so "m" is unknown. A fourth field is
// read for T only, as the user of the place, and anything further is ignored. Lines may end in a
// line feed, a carriage return or both, and the last one needs no ending. A bad line costs only
// itself: in twoFieldsSkipped the first line has two fields and is dropped, and the second still
// gives its item.
INSTANTIATE_TEST_SUITE_P(
    Table, SetupPlanParse,
    ::testing::Values(
        ParseCase{"make", QStringLiteral("M\tSong 1 macro\tMacro 101\n"), {songMacro}},
        ParseCase{"noTerminator", QStringLiteral("M\tSong 1 macro\tMacro 101"), {songMacro}},
        ParseCase{"kindWithBlanksAround", QStringLiteral(" M \tSong 1 macro\tMacro 101\n"), {songMacro}},
        ParseCase{"furtherFieldsOfMakeIgnored", QStringLiteral("M\tSong 1 macro\tMacro 101\tx\ty\n"), {songMacro}},
        ParseCase{"textsKeptAsTheyCame",
                  QStringLiteral("K\t Seq \t Sequence 101 \n"),
                  {{SetupItemKind::keep, QStringLiteral(" Seq "), QStringLiteral(" Sequence 101 "), {}}}},
        ParseCase{"takenWithoutUser",
                  QStringLiteral("T\tTimecode\tTimecode 101\n"),
                  {{SetupItemKind::taken, QStringLiteral("Timecode"), QStringLiteral("Timecode 101"), {}}}},
        ParseCase{
            "takenWithUser",
            QStringLiteral("T\tPage\tPage 101\tOld intro\textra\n"),
            {{SetupItemKind::taken, QStringLiteral("Page"), QStringLiteral("Page 101"), QStringLiteral("Old intro")}}},
        ParseCase{"twoFieldsSkipped", QStringLiteral("M\tSong 1 macro\nM\tSong 1 macro\tMacro 101\n"), {songMacro}},
        ParseCase{"unknownKindSkipped", QStringLiteral("X\ta\tb\nm\ta\tb\nM\tSong 1 macro\tMacro 101\n"), {songMacro}},
        ParseCase{"carriageReturnLineFeed",
                  QStringLiteral("M\tSong 1 macro\tMacro 101\r\nK\tA\tB\r\n"),
                  {songMacro, {SetupItemKind::keep, QStringLiteral("A"), QStringLiteral("B"), {}}}},
        ParseCase{"loneCarriageReturn",
                  QStringLiteral("M\tSong 1 macro\tMacro 101\rK\tA\tB"),
                  {songMacro, {SetupItemKind::keep, QStringLiteral("A"), QStringLiteral("B"), {}}}},
        ParseCase{"emptyLinesSkipped", QStringLiteral("\n\nM\tSong 1 macro\tMacro 101\n\n"), {songMacro}},
        ParseCase{"nothing", QString(), {}}),
    [](const ::testing::TestParamInfo<ParseCase> &info) { return std::string(info.param.name); });

TEST(SetupPlanText, aPlanThatMakesAMacroSaysWhereAndAsks)
{
    const SetupPlan plan = SetupPlan::parse(QStringLiteral("M\tSong 1 macro\tMacro 101\n"));
    EXPECT_EQ(plan.body(), QStringLiteral("Linking makes these on the desk:\nSong 1 macro at Macro 101"));
    // With no place in use there is no text at all, not an empty one, and the body has no second
    // part.
    EXPECT_EQ(plan.takenText(), std::nullopt);
    EXPECT_TRUE(plan.needsConfirm());
    const SetupPlanResult result{SetupPlanOutcome::plan, plan};
    EXPECT_TRUE(result.asks());
    EXPECT_EQ(result.body(), plan.body());
}

TEST(SetupPlanText, placesInUseAreListedWithTheirUsersUnderTheMadeObjects)
{
    // The lines come mixed, but the body puts the made objects first and the places in use after
    // them, each group in the order it came. The K line appears in neither group. The first T line
    // has no user, so its text ends after the colon and the blank.
    const SetupPlan plan = SetupPlan::parse(QStringLiteral("T\tTimecode\tTimecode 101\n"
                                                           "M\tSong 1 macro\tMacro 101\n"
                                                           "K\tSequence\tSequence 101\n"
                                                           "T\tPage\tPage 102\tOld intro\n"
                                                           "M\tSong 1 page\tPage 101\n"));
    EXPECT_EQ(plan.made().size(), 2u);
    EXPECT_EQ(plan.taken().size(), 2u);
    EXPECT_EQ(plan.takenText(),
              QStringLiteral("Already in use:\n"
                             "Timecode 101: \n"
                             "Page 102: Old intro\n"
                             "New songs skip numbers that are in use; nothing in use is changed."));
    EXPECT_EQ(plan.body(),
              QStringLiteral("Linking makes these on the desk:\n"
                             "Song 1 macro at Macro 101\n"
                             "Song 1 page at Page 101\n"
                             "\n"
                             "Already in use:\n"
                             "Timecode 101: \n"
                             "Page 102: Old intro\n"
                             "New songs skip numbers that are in use; nothing in use is changed."));
}

// A result whose body is empty has nothing to show the user; in this table those are just the rows
// that don't ask.
struct ResultCase {
    const char *name;
    SetupPlanResult result;
    bool asks;
    QString body;
};

class SetupPlanResultText : public ::testing::TestWithParam<ResultCase> {};

TEST_P(SetupPlanResultText, asksOnlyWhenThereIsSomethingToDecide)
{
    EXPECT_EQ(GetParam().result.asks(), GetParam().asks);
    EXPECT_EQ(GetParam().result.body(), GetParam().body);
}

// silent and noPlan both carry no plan, yet only silent asks: a desk that should have answered and
// didn't leaves the user in doubt. A plan that only keeps things, or an empty one, asks nothing.
// Places in use are enough to ask, even when nothing is made.
INSTANTIATE_TEST_SUITE_P(
    Table, SetupPlanResultText,
    ::testing::Values(ResultCase{"silent",
                                 {SetupPlanOutcome::silent, std::nullopt},
                                 true,
                                 QStringLiteral("The desk didn't send its setup plan.")},
                      ResultCase{"noPlan", {SetupPlanOutcome::noPlan, std::nullopt}, false, QString()},
                      ResultCase{"keepsOnly",
                                 {SetupPlanOutcome::plan, SetupPlan::parse(QStringLiteral("K\tA\tB\nK\tC\tD\n"))},
                                 false,
                                 QString()},
                      ResultCase{"emptyPlan", {SetupPlanOutcome::plan, SetupPlan()}, false, QString()},
                      ResultCase{"takenOnly",
                                 {SetupPlanOutcome::plan, SetupPlan::parse(QStringLiteral("T\tA\tPage 101\tX"))},
                                 true,
                                 QStringLiteral("Already in use:\nPage 101: X\n"
                                                "New songs skip numbers that are in use; nothing in use is changed.")}),
    [](const ::testing::TestParamInfo<ResultCase> &info) { return std::string(info.param.name); });

// --- Fetching from the desk -------------------------------------------------------------------------------------

// The setup plans over the song edits' fixture: the desk sync hears the fake desk over loopback, and the plan's
// transfer runs with it.
class SetupPlansTest : public SongEditsTest {
protected:
    // The bytes go out as given. A whole reply needs lengthFramed around its text; tests of broken
    // replies leave it out or write a wrong length by hand.
    void deskPlans(const QByteArray &text) { desk.script().payloads.insert(QStringLiteral("setupplan"), text); }

    // Fetches and waits for the result.
    std::optional<SetupPlanResult> fetched(const QString &showfileID = sf1)
    {
        std::optional<SetupPlanResult> result;
        setupPlans->fetch(showfileID, &context, [&](const SetupPlanResult &r) { result = r; });
        EXPECT_FALSE(result.has_value()); // never before fetch returns
        pumpUntil([&] { return result.has_value(); });
        return result;
    }

    [[nodiscard]] int planRequests() const
    {
        int count = 0;
        // The comma after the verb belongs to the pattern: in the command line the verb is
        // followed by a further argument.
        for (const QString &line : desk.commands())
            count += line.contains(QStringLiteral("setupplan,")) ? 1 : 0;
        return count;
    }

    // A confirmation that records what it was shown and answers as told.
    SetupPlans::Confirm confirmAnswering(bool yes)
    {
        // Answers within the call, before the confirmation returns. Tests that need something to
        // happen while the user reads bring a confirmation of their own.
        return [this, yes](const SetupPlanResult &result, const SetupPlans::Answer &answer) {
            shown = result;
            answer(yes);
        };
    }

    // Receiver for the callbacks. A callback whose receiver is gone is dropped, so it has to
    // outlive each wait.
    QObject context;
    // Stays empty as long as the user was not asked, which is how tests tell a silent yes from a
    // confirmed one.
    std::optional<SetupPlanResult> shown;
};

TEST_F(SetupPlansTest, aPlanFromTheDeskIsParsedAndBusyCoversTheFetch)
{
    hello(sf1);
    deskPlans(lengthFramed("M\tSong 1 macro\tMacro 101\n"));
    // Counts the changes of busy: one when the fetch starts, before fetch returns, and a second
    // when it ends.
    QSignalSpy spy(setupPlans, &Observable::changed);

    std::optional<SetupPlanResult> result;
    setupPlans->fetch(sf1, &context, [&](const SetupPlanResult &r) { result = r; });
    EXPECT_TRUE(setupPlans->busy());
    EXPECT_TRUE(sync->planFetchPending());
    EXPECT_EQ(spy.count(), 1);
    ASSERT_TRUE(pumpUntil([&] { return result.has_value(); }));

    EXPECT_EQ(result->outcome, SetupPlanOutcome::plan);
    EXPECT_EQ(result->body(), QStringLiteral("Linking makes these on the desk:\nSong 1 macro at Macro 101"));
    EXPECT_FALSE(setupPlans->busy());
    EXPECT_FALSE(sync->planFetchPending());
    // The fetch takes this slot of the desk sync while it runs and must empty it at the end, or a
    // later refusal would reach a fetch that is over.
    EXPECT_FALSE(sync->onSetupPlanRefused);
    EXPECT_EQ(spy.count(), 2);
    const QList<PluginCall> calls = sentCalls();
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].showfileIDs, QStringList{sf1});
    EXPECT_EQ(calls[0].verb, QStringLiteral("setupplan"));
}

TEST_F(SetupPlansTest, theCommandAddressesTheOneShowfile)
{
    // The showfile goes in front with an @, then the verb, then the number that was passed in.
    // Verb and number are separated by a comma.
    EXPECT_EQ(SetupPlans::command(sf1, 4567).line, QStringLiteral(R"(Plugin "Bandwing" "@SF1,setupplan,4567")"));
}

TEST_F(SetupPlansTest, aPlanInMalformedUtf8IsStillRead)
{
    hello(sf1);
    // The byte ff cannot occur in UTF-8. It becomes one replacement character, and the rest of the
    // line is still read. The blank after it also ends the escape in the C++ text.
    deskPlans(lengthFramed("M\tSong \xff macro\tMacro 101\n"));
    const std::optional<SetupPlanResult> result = fetched();
    ASSERT_TRUE(result && result->plan);
    ASSERT_EQ(result->plan->items.size(), 1u);
    EXPECT_EQ(result->plan->items[0].what, QStringLiteral("Song \uFFFD macro"));
}

// Each reply is one way to break the transfer, and the body is the reason the user should see for
// it.
struct SilentCase {
    const char *name;
    QByteArray reply;
    QString body;
};

class SilentDesk : public SetupPlansTest, public ::testing::WithParamInterface<SilentCase> {};

TEST_P(SilentDesk, aReplyThatIsNotWholeMakesTheUserConfirmThatNoPlanCame)
{
    hello(sf1);
    deskPlans(GetParam().reply);
    std::optional<SetupPlanResult> result;
    setupPlans->fetch(sf1, &context, [&](const SetupPlanResult &r) { result = r; });
    // An empty reply doesn't end the fetch: the transfer keeps waiting for a real connection. The
    // log line shows that the empty one has been dealt with, so the clock may then move to the
    // time limit. The other replies end the fetch by themselves.
    if (GetParam().reply.isEmpty()) {
        // An empty connection of this computer is set aside: it is told only at the time limit.
        ASSERT_TRUE(pumpUntil([&] {
            return loggedTexts(link->log(), LogKind::problem)
                .contains(QStringLiteral(
                    "Set aside an empty transfer connection from this computer. Still waiting for the desk."));
        }));
        EXPECT_FALSE(result.has_value());
        t.clock.advance(SetupPlans::transferTimeoutMs);
    }
    ASSERT_TRUE(pumpUntil([&] { return result.has_value(); }));
    EXPECT_EQ(result->outcome, SetupPlanOutcome::silent);
    EXPECT_TRUE(result->asks());
    EXPECT_EQ(result->body(), GetParam().body);
    // The reason is shown in the confirmation and also kept in the link's log, in the same words.
    EXPECT_TRUE(loggedTexts(link->log(), LogKind::problem).contains(GetParam().body));
}

// In the first row the length line promises 40 bytes and 6 follow, so the text is cut short
// although its one line could be read. The second has no length line at all, which counts as
// unreadable and not as cut short.
INSTANTIATE_TEST_SUITE_P(Table, SilentDesk,
                         ::testing::Values(SilentCase{"lengthSaysMoreThanFollows", QByteArray("40\nM\tA\tB\n"),
                                                      QStringLiteral("The setup plan didn't arrive in full: the "
                                                                     "connection was cut short.")},
                                           SilentCase{"noLengthLine", QByteArray("M\tA\tB"),
                                                      QStringLiteral("The setup plan from the desk couldn't be read.")},
                                           SilentCase{"nothing", QByteArray(),
                                                      QStringLiteral("The desk connected but sent nothing for the "
                                                                     "setup plan.")}),
                         [](const ::testing::TestParamInfo<SilentCase> &info) { return std::string(info.param.name); });

TEST_F(SetupPlansTest, aDeskThatNeverConnectsIsSilentAfterTenSeconds)
{
    hello(sf1);
    desk.script().transferFault = FakeDesk::TransferFault::neverConnects;
    std::optional<SetupPlanResult> result;
    setupPlans->fetch(sf1, &context, [&](const SetupPlanResult &r) { result = r; });
    // The request has to be out before the clock moves, so that the time limit runs against a desk
    // that was really asked.
    ASSERT_TRUE(pumpUntil([&] { return planRequests() == 1; }));
    // One millisecond short of the limit the fetch still waits; the last one ends it. This fixes
    // the limit exactly.
    t.clock.advance(SetupPlans::transferTimeoutMs - 1);
    pumpOnce();
    EXPECT_FALSE(result.has_value());
    t.clock.advance(1);
    ASSERT_TRUE(pumpUntil([&] { return result.has_value(); }));
    EXPECT_EQ(result->outcome, SetupPlanOutcome::silent);
    EXPECT_EQ(result->body(), QStringLiteral("The desk didn't send the setup plan: it didn't connect within 10 s."));
}

TEST_F(SetupPlansTest, aPluginWithoutTheRequestGivesNoPlanAndNoDeskError)
{
    hello(sf1);
    // The desk answers with an error instead of connecting. The fetch takes that error as its
    // answer and ends without waiting for the time limit, since the clock is never advanced here.
    desk.onCommand = [&](const QString &line) {
        if (line.contains(QStringLiteral("setupplan,")))
            desk.sendError(QStringLiteral("Unknown request: setupplan"));
    };
    const std::optional<SetupPlanResult> result = fetched();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->outcome, SetupPlanOutcome::noPlan);
    EXPECT_FALSE(result->asks());
    // The refusal belongs to the fetch and is kept out of the desk errors, where the user would
    // see a fault that is none.
    EXPECT_TRUE(sync->deskErrors().isEmpty());
    EXPECT_FALSE(sync->planFetchPending());
    EXPECT_FALSE(setupPlans->busy());
}

// Declared ahead because GateCase holds a function over FetchGate, while FetchGate's own base
// needs GateCase complete.
class FetchGate;

struct GateCase {
    const char *name;
    std::function<void(FetchGate &)> arrange;
};

// These public methods pass on to members of the fixture that the table's lambdas, standing
// outside the class, may not reach.
class FetchGate : public SetupPlansTest, public ::testing::WithParamInterface<GateCase> {
public:
    void pauseLink() { link->pause(); }
    void openShowMode() { sync->setInShowMode(true); }
    void helloWith(const QString &version) { hello(sf1, version); }
};

TEST_P(FetchGate, givesNoPlanAtOnceWithoutAskingTheDesk)
{
    // The desk is ready and has a plan to send, so whatever stops the fetch comes from the
    // arrangement that follows.
    hello(sf1);
    deskPlans(lengthFramed("M\tSong 1 macro\tMacro 101\n"));
    GetParam().arrange(*this);
    // Set up after the arrangement, so that only changes made by the fetch count. None is
    // expected: a refused fetch is never busy. Its result still comes after the call, as fetched()
    // checks.
    QSignalSpy spy(setupPlans, &Observable::changed);
    const std::optional<SetupPlanResult> result = fetched();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->outcome, SetupPlanOutcome::noPlan);
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(planRequests(), 0);
}

INSTANTIATE_TEST_SUITE_P(Table, FetchGate,
                         ::testing::Values(GateCase{"pluginOlderThan0_9_0",
                                                    [](FetchGate &t) { t.helloWith(QStringLiteral("0.8.9")); }},
                                           GateCase{"linkPaused", [](FetchGate &t) { t.pauseLink(); }},
                                           GateCase{"showModeOpen", [](FetchGate &t) { t.openShowMode(); }}),
                         [](const ::testing::TestParamInfo<GateCase> &info) { return std::string(info.param.name); });

TEST_F(SetupPlansTest, aSecondFetchWhileOneRunsGivesNoPlan)
{
    hello(sf1);
    deskPlans(lengthFramed("M\tSong 1 macro\tMacro 101\n"));
    std::optional<SetupPlanResult> first;
    setupPlans->fetch(sf1, &context, [&](const SetupPlanResult &r) { first = r; });
    // Starts while the first fetch is open and is turned away without a request of its own. It
    // must not disturb the first, which still gets its plan.
    const std::optional<SetupPlanResult> second = fetched();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->outcome, SetupPlanOutcome::noPlan);
    ASSERT_TRUE(pumpUntil([&] { return first.has_value(); }));
    EXPECT_EQ(first->outcome, SetupPlanOutcome::plan);
    EXPECT_EQ(planRequests(), 1);
}

TEST_F(SetupPlansTest, noPluginVersionGivesNoPlan)
{
    // No hello came before, so the plugin's version is unknown, and that is treated like a version
    // too old to ask.
    const std::optional<SetupPlanResult> result = fetched();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->outcome, SetupPlanOutcome::noPlan);
}

TEST_F(SetupPlansTest, aResultForACallerThatWentAwayIsDropped)
{
    hello(sf1);
    deskPlans(lengthFramed("M\tA\tB\n"));
    auto caller = std::make_unique<QObject>();
    bool called = false;
    setupPlans->fetch(sf1, caller.get(), [&](const SetupPlanResult &) { called = true; });
    // The caller goes while the fetch is open. The fetch still runs to its end and frees itself
    // for the next one; only the callback is dropped.
    caller.reset();
    ASSERT_TRUE(pumpUntil([&] { return !setupPlans->busy(); }));
    pumpOnce();
    EXPECT_FALSE(called);
}

TEST_F(SetupPlansTest, goingAwayDuringAFetchGivesBackTheDeskSyncsRefusalSlot)
{
    hello(sf1);
    // Keeps the fetch open, since the desk takes the request and never connects.
    desk.script().transferFault = FakeDesk::TransferFault::neverConnects;
    // Setup plans of their own, which can go while the run's controllers stay.
    auto own = std::make_unique<SetupPlans>(*sync);
    own->fetch(sf1, &context, [](const SetupPlanResult &) {});
    EXPECT_TRUE(sync->onSetupPlanRefused);
    // Destroying the plans during a fetch has to empty the slot and end the pending state.
    // Otherwise the desk sync would keep a callback into an object that no longer exists, and
    // would go on expecting a plan.
    own.reset();
    EXPECT_FALSE(sync->onSetupPlanRefused);
    EXPECT_FALSE(sync->planFetchPending());
}

class NoAddressSetupPlansTest : public NoAddressSongEditsTest {};

TEST_F(NoAddressSetupPlansTest, withoutASenderThereIsNoPlan)
{
    hello(sf1);
    QObject context;
    std::optional<SetupPlanResult> result;
    // The request cannot be sent, so the desk was never asked. That gives noPlan and not silent,
    // and the user has nothing to confirm.
    setupPlans->fetch(sf1, &context, [&](const SetupPlanResult &r) { result = r; });
    ASSERT_TRUE(pumpUntil([&] { return result.has_value(); }));
    EXPECT_EQ(result->outcome, SetupPlanOutcome::noPlan);
    EXPECT_FALSE(setupPlans->busy());
}

// --- Confirming a first link ------------------------------------------------------------------------------------

TEST_F(SetupPlansTest, aPlanThatOnlyKeepsLinksWithoutAsking)
{
    hello(sf1);
    deskPlans(lengthFramed("K\tSequence\tSequence 101\n"));
    std::optional<bool> answer;
    // The confirmation would say no. A yes can therefore only mean that it was not consulted,
    // which the empty record confirms.
    setupPlans->confirmFirstLink(sf1, confirmAnswering(false), &context, [&](bool yes) { answer = yes; });
    ASSERT_TRUE(pumpUntil([&] { return answer.has_value(); }));
    EXPECT_TRUE(*answer);
    EXPECT_FALSE(shown.has_value());
}

TEST_F(SetupPlansTest, aPlanThatMakesSomethingLinksOnlyWhenTheUserSaysSo)
{
    hello(sf1);
    deskPlans(lengthFramed("M\tSong 1 macro\tMacro 101\n"));
    // Both answers run against the same plans, so the second round also shows that a finished
    // fetch leaves them ready for another. The record is cleared first, or the second round could
    // pass on what the first one left.
    for (const bool yes : {false, true}) {
        shown.reset();
        std::optional<bool> answer;
        setupPlans->confirmFirstLink(sf1, confirmAnswering(yes), &context, [&](bool a) { answer = a; });
        ASSERT_TRUE(pumpUntil([&] { return answer.has_value(); }));
        EXPECT_EQ(*answer, yes);
        ASSERT_TRUE(shown.has_value());
        EXPECT_EQ(shown->body(), QStringLiteral("Linking makes these on the desk:\nSong 1 macro at Macro 101"));
    }
}

TEST_F(SetupPlansTest, aDeskThatCannotBeAskedLinksWithoutAsking)
{
    // This version is below the one that knows the request, so there is no plan. Older plugins
    // must still be linkable, and the no waiting in the confirmation is never used.
    hello(sf1, QStringLiteral("0.8.9"));
    std::optional<bool> answer;
    setupPlans->confirmFirstLink(sf1, confirmAnswering(false), &context, [&](bool yes) { answer = yes; });
    ASSERT_TRUE(pumpUntil([&] { return answer.has_value(); }));
    EXPECT_TRUE(*answer);
    EXPECT_FALSE(shown.has_value());
}

TEST_F(SetupPlansTest, aSilentDeskMakesTheUserConfirm)
{
    hello(sf1);
    // The length line promises 9 bytes and 1 follows. That is a silent result, which has to go
    // past the user even though there is no plan to show.
    deskPlans(QByteArray("9\nM"));
    std::optional<bool> answer;
    setupPlans->confirmFirstLink(sf1, confirmAnswering(true), &context, [&](bool yes) { answer = yes; });
    ASSERT_TRUE(pumpUntil([&] { return answer.has_value(); }));
    EXPECT_TRUE(*answer);
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(shown->body(), QStringLiteral("The setup plan didn't arrive in full: the connection was cut short."));
}

TEST_F(SetupPlansTest, asTheStoresFirstLinkQuestionItDecidesWhetherTheShowfileIsLinked)
{
    deskPlans(lengthFramed("M\tSong 1 macro\tMacro 101\n"));
    // The store hands over its own answer callback, and the yes from the confirmation goes
    // straight into it. The showfile is linked only after the fetch and the answer, which is why
    // the test waits for its ID to appear in the library.
    store->onFirstLink = [this](const QString &showfileID, const LibraryStore::Answer &answer) {
        setupPlans->confirmFirstLink(showfileID, confirmAnswering(true), &context, answer);
    };
    hello(sf1);
    deskList({});
    ASSERT_TRUE(pumpUntil([&] { return library().deskIDs.contains(sf1); }));
    ASSERT_TRUE(shown.has_value());
    // The hook captures this test, so it is taken out of the store before the test ends.
    store->onFirstLink = nullptr;
}

// --- Linking after a plan ---------------------------------------------------------------------------------------

TEST_F(SetupPlansTest, linksWhenTheDeskStillRunsTheShowfileOrNamesNone)
{
    deskPlans(lengthFramed("M\tSong 1 macro\tMacro 101\n"));
    // An empty ID means the desk named no showfile. That doesn't contradict the plan, so it links
    // just as when the desk names the same one.
    for (const QString &reported : {sf1, QString()}) {
        hello(reported);
        int links = 0;
        std::optional<bool> answer;
        setupPlans->linkAfterPlan(
            sf1, confirmAnswering(true), [&] { ++links; }, &context, [&](bool a) { answer = a; });
        ASSERT_TRUE(pumpUntil([&] { return answer.has_value(); }));
        EXPECT_TRUE(*answer) << reported.toStdString();
        // The counter shows that the link was made once, not just that the answer was yes.
        EXPECT_EQ(links, 1);
    }
}

TEST_F(SetupPlansTest, doesNotLinkWhenTheDeskSwitchedShowfilesWhileTheUserReadThePlan)
{
    hello(sf1);
    deskPlans(lengthFramed("M\tSong 1 macro\tMacro 101\n"));
    int links = 0;
    std::optional<bool> answer;
    const SetupPlans::Confirm confirm = [&](const SetupPlanResult &, const SetupPlans::Answer &yes) {
        // The switch happens between showing the plan and the answer, so the showfile was the
        // right one when the fetch began. A check made only at the start would link a showfile the
        // desk no longer runs.
        hello(QStringLiteral("SF2"));
        yes(true);
    };
    setupPlans->linkAfterPlan(
        sf1, confirm, [&] { ++links; }, &context, [&](bool a) { answer = a; });
    ASSERT_TRUE(pumpUntil([&] { return answer.has_value(); }));
    // The caller hears no although the user said yes: the answer tells whether the link was made.
    EXPECT_FALSE(*answer);
    EXPECT_EQ(links, 0);
}

TEST_F(SetupPlansTest, doesNotLinkWhenTheUserDeclinesOrTheLinkIsPausedMeanwhile)
{
    hello(sf1);
    deskPlans(lengthFramed("M\tSong 1 macro\tMacro 101\n"));
    int links = 0;
    std::optional<bool> declined;
    setupPlans->linkAfterPlan(
        sf1, confirmAnswering(false), [&] { ++links; }, &context, [&](bool a) { declined = a; });
    ASSERT_TRUE(pumpUntil([&] { return declined.has_value(); }));
    EXPECT_FALSE(*declined);

    std::optional<bool> paused;
    // The user agrees here too, but the link is paused by then. As with a switched showfile, the
    // state is looked at after the answer.
    const SetupPlans::Confirm pauseFirst = [&](const SetupPlanResult &, const SetupPlans::Answer &yes) {
        link->pause();
        yes(true);
    };
    setupPlans->linkAfterPlan(
        sf1, pauseFirst, [&] { ++links; }, &context, [&](bool a) { paused = a; });
    ASSERT_TRUE(pumpUntil([&] { return paused.has_value(); }));
    EXPECT_FALSE(*paused);
    // One counter covers both attempts, so it has to be zero at the end.
    EXPECT_EQ(links, 0);
}

TEST_F(SetupPlansTest, aPlanThatAsksNothingLinksWithoutConfirming)
{
    hello(sf1, QStringLiteral("0.8.9"));
    int links = 0;
    std::optional<bool> answer;
    // The confirmation would refuse, so the link made here shows that it was passed over.
    setupPlans->linkAfterPlan(
        sf1, confirmAnswering(false), [&] { ++links; }, &context, [&](bool a) { answer = a; });
    ASSERT_TRUE(pumpUntil([&] { return answer.has_value(); }));
    EXPECT_TRUE(*answer);
    EXPECT_EQ(links, 1);
    EXPECT_FALSE(shown.has_value());
}

TEST_F(SetupPlansTest, linkingWhileAFetchRunsAnswersFalse)
{
    hello(sf1);
    desk.script().transferFault = FakeDesk::TransferFault::neverConnects;
    // Leaves a fetch open for the whole test, since the desk never connects and the clock stands
    // still.
    setupPlans->fetch(sf1, &context, [](const SetupPlanResult &) {});
    int links = 0;
    std::optional<bool> answer;
    setupPlans->linkAfterPlan(
        sf1, confirmAnswering(true), [&] { ++links; }, &context, [&](bool a) { answer = a; });
    // Even this refusal comes after the call has returned, so a caller can rely on that order in
    // each case.
    EXPECT_FALSE(answer.has_value());
    pumpOnce();
    ASSERT_TRUE(answer.has_value());
    // A plain second fetch would give noPlan, and noPlan links without asking. A fetch already
    // running has to be told apart from that, or the showfile would be linked while its plan is
    // still on the way.
    EXPECT_FALSE(*answer);
    EXPECT_EQ(links, 0);
}

} // namespace
