/*
 * Drives the Console page the way a user would, by typing, clicking and moving a manual clock, and
 * then reads its labels, buttons and log rows. The page, the link, the sync and a fake desk belong
 * to one fixture, so a test can also call the link or the sync directly and watch the page follow.
 * Such direct calls need a settle() before the page is read, while type(), click(), advance() and
 * hello() settle by themselves. What crosses a socket arrives in real time and is waited for with
 * pumpUntil or deskGot, whereas timeouts and ages move with advance(). Tables of rows cover the
 * settings form, the plugin line and the status after different kinds of answer.
 */
#include "console/ui/console_screen_fixture.h"
#include "console/ui/this_computer_card.h"
#include "console/ui/traffic_log.h"
#include "console/ui/traffic_log_model.h"
#include "desk/library_transfer.h"
#include "support/named_rows.h"
#include "theme/ui/dialog_service.h"

#include <QApplication>
#include <QClipboard>
#include <QEnterEvent>
#include <QListView>
#include <QScrollBar>
#include <QUdpSocket>

#include <algorithm>
#include <set>
#include <utility>

namespace {

// Held in one constant because one test expects exactly this text and another expects it to be
// absent. With two copies, a change of wording would leave the absence check passing without
// checking anything.
const QString noReply = QStringLiteral(
    "No reply from the desk plugin. If this showfile doesn't have it yet, import the Bandwing plugin into the desk's "
    "plugin pool. The app asks again every half minute for a while.");

// --- The settings form -----------------------------------------------------------------------------------------

struct FormCase {
    // Becomes the last part of the test's name, so it must be unique within the table and made of
    // letters, digits and underscores, as GoogleTest asks of parameter names.
    const char *name;
    // Object name of the line edit to type in, looked up through find().
    const char *field;
    // May contain <listen> or <port>, which the test replaces with the port numbers of the running
    // link.
    QString typed;
    std::optional<QString> note; // none: no note at all
    // Apply and Revert are expected to be shown or hidden together, so one flag stands for both.
    bool buttons = false;
    // Turns LIVE on before the typing, for the rows whose note depends on it or must be shown not
    // to.
    bool live = false;
};

// The two ports and the reply line share this note, so rows for three different fields expect the
// same text.
const QString invalid = QStringLiteral("Ports must be 1–65535 and the reply line a number.");

// A new fixture is built for every row, so neither typed text nor LIVE carries over from one row
// to the next.
class SettingsFormRows : public ConsoleScreenTest, public testing::WithParamInterface<FormCase> {};

TEST_P(SettingsFormRows, showsTheNoteAndButtonsForWhatIsTyped)
{
    const FormCase &c = GetParam();
    // The link is switched directly and not through the page, so the page needs a settle to take
    // LIVE in before the edit.
    if (c.live) {
        link.goLive();
        settle();
    }
    // The ports are picked when the fixture is built, so the table can hold only placeholders.
    // With the desk on port 50123, " <port> " becomes " 50123 ": the blanks around it stay, and
    // they are what that row tests.
    QString value = c.typed;
    if (value.contains(QStringLiteral("<listen>")))
        value.replace(QStringLiteral("<listen>"), QString::number(link.settings().listenPort));
    if (value.contains(QStringLiteral("<port>")))
        value.replace(QStringLiteral("<port>"), QString::number(link.settings().port));
    type(QString::fromLatin1(c.field), value);

    // Visibility is compared for every row, but the text only where a note is expected, because
    // what a hidden label holds doesn't matter.
    EXPECT_EQ(shown(QStringLiteral("console-settings-note")), c.note.has_value());
    if (c.note) {
        EXPECT_EQ(text(QStringLiteral("console-settings-note")), *c.note);
    }
    EXPECT_EQ(shown(QStringLiteral("console-apply")), c.buttons);
    EXPECT_EQ(shown(QStringLiteral("console-revert")), c.buttons);
}

// Fields left out of a row take their defaults, so a row that ends with its note expects no
// buttons and runs without LIVE. In a row ending in "true, true" the first is buttons and the
// second is live. The port rows sit right at the edges of the range: 0 is just below 1, and 65536
// is just above 65535.
INSTANTIATE_TEST_SUITE_P(
    Table, SettingsFormRows,
    testing::Values(
        FormCase{"portZero", "console-port", QStringLiteral("0"), invalid},
        FormCase{"portAboveUdpRange", "console-port", QStringLiteral("65536"), invalid},
        FormCase{"listenPortZero", "console-listen-port", QStringLiteral("0"), invalid},
        FormCase{"listenPortAboveUdpRange", "console-listen-port", QStringLiteral("65536"), invalid},
        FormCase{"portWithSign", "console-port", QStringLiteral("+8000"), invalid},
        FormCase{"portOtherDigits", "console-port", QStringLiteral("８０００"), invalid},
        FormCase{"replyLineZero", "console-reply-line", QStringLiteral("0"), invalid},
        FormCase{"replyLineNotANumber", "console-reply-line", QStringLiteral("x"), invalid},
        FormCase{"replyLineBeyondAnInteger", "console-reply-line", QStringLiteral("99999999999"), invalid},
        FormCase{"emptyPort", "console-port", QString(), invalid},
        // Read as 192.168.1.16 by the system, so the desk would never get it.
        FormCase{"hostWithLeadingZeros", "console-host", QStringLiteral("192.168.001.020"),
                 QStringLiteral("Write the desk's IP address as four numbers without leading zeros, "
                                "like 192.168.1.20.")},
        // The desk on this computer at the app's own port: the app would hear its own commands.
        FormCase{"portOfTheAppOnThisComputer", "console-port", QStringLiteral("<listen>"),
                 QStringLiteral("On this computer the desk's port and the listen port must differ.")},
        FormCase{"hostName", "console-host", QStringLiteral("desk.local"), QStringLiteral("Unsaved changes."), true},
        // The host is trimmed: the same host with a blank after it is no change.
        FormCase{"hostWithTrailingBlank", "console-host", QStringLiteral("127.0.0.1 "), std::nullopt},
        FormCase{"portWithBlanksAround", "console-port", QStringLiteral(" <port> "), std::nullopt},
        // The prefix is taken as typed.
        FormCase{"prefixWithTrailingBlank", "console-prefix", QStringLiteral("gma3 "),
                 QStringLiteral("Unsaved changes."), true},
        FormCase{"newHost", "console-host", QStringLiteral("192.0.2.20"), QStringLiteral("Unsaved changes."), true},
        FormCase{"newHostWhileLive", "console-host", QStringLiteral("192.0.2.20"),
                 QStringLiteral("Applying turns LIVE off."), true, true},
        // A new reply line leaves LIVE on, so the note does not say otherwise.
        FormCase{"newReplyLineWhileLive", "console-reply-line", QStringLiteral("7"), QStringLiteral("Unsaved changes."),
                 true, true},
        FormCase{"sameListenPortAgain", "console-listen-port", QStringLiteral("<listen>"), std::nullopt}),
    [](const testing::TestParamInfo<FormCase> &info) { return info.param.name; });

// Compares with the link's settings and not with literals, because both port numbers differ from
// run to run. The hidden note at the end shows that filling the fields doesn't count as an edit.
TEST_F(ConsoleScreenTest, fieldsStartFromTheLinksSettings)
{
    const ConsoleSettings &s = link.settings();
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("console-host"))->text(), s.host);
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("console-port"))->text(), QString::number(s.port));
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("console-prefix"))->text(), s.prefix);
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("console-listen-port"))->text(), QString::number(s.listenPort));
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("console-reply-line"))->text(), QString::number(s.replyLine));
    EXPECT_FALSE(shown(QStringLiteral("console-settings-note")));
}

TEST_F(ConsoleScreenTest, applyMovesTheSenderAndTheListener)
{
    // A second desk with its own port makes the move visible: whichever desk records the test
    // command is the one the link now sends to.
    FakeDesk other(deskClock);
    // The probing socket is closed when freeUdpPort returns, which leaves the port open for the
    // link to bind on Apply.
    const quint16 newListen = freeUdpPort();
    type(QStringLiteral("console-port"), QString::number(other.port()));
    type(QStringLiteral("console-listen-port"), QString::number(newListen));
    click(QStringLiteral("console-apply"));

    EXPECT_EQ(link.settings().port, other.port());
    EXPECT_EQ(link.settings().listenPort, newListen);
    EXPECT_FALSE(shown(QStringLiteral("console-apply")));
    // The settings have changed by the time the click returns, but the listener's state is waited
    // for. Its port is read only once it reports that it is listening.
    ASSERT_TRUE(pumpUntil([&] { return link.listenerState() == ListenerState::listening; }));
    EXPECT_EQ(link.listener()->localPort(), newListen);

    // The test command now reaches the other desk, which answers on the new listen port.
    other.answerTo(newListen);
    click(QStringLiteral("console-test"));
    ASSERT_TRUE(pumpUntil([&] { return !other.commands().isEmpty(); }));
    // Only the start of the line is compared; the rest of the command is left open here.
    EXPECT_TRUE(other.commands().first().startsWith(QStringLiteral("SendOSC 2 ")));
    // The first desk has recorded nothing during the whole test, so neither opening the page nor
    // applying the settings sent it a command.
    EXPECT_TRUE(desk.commands().isEmpty());
    // A round trip needs the answer to come in on the new listen port, so this proves the
    // listening side as the command above proved the sending side.
    ASSERT_TRUE(pumpUntil([&] { return link.lastTestRoundTrip().has_value(); }));
}

TEST_F(ConsoleScreenTest, revertFillsTheFieldsAgain)
{
    type(QStringLiteral("console-host"), QStringLiteral("192.0.2.99"));
    type(QStringLiteral("console-prefix"), QStringLiteral("other"));
    click(QStringLiteral("console-revert"));
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("console-host"))->text(), link.settings().host);
    // Compared with a literal, unlike the host. If the click had applied the typed text instead of
    // dropping it, the field and the settings would both say "other", and comparing those two
    // would pass.
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("console-prefix"))->text(), QStringLiteral("gma3"));
    EXPECT_FALSE(shown(QStringLiteral("console-revert")));
}

TEST_F(ConsoleScreenTest, aReplyLineTheDeskReportsReplacesTheFieldAndKeepsWhatIsTypedElsewhere)
{
    // Typed before the hello arrives, so that there is an unsaved edit which the incoming reply
    // line could wipe out.
    type(QStringLiteral("console-host"), QStringLiteral("192.0.2.99"));
    // The reply line is the fourth argument of the hello, the integer 5. The message is given
    // straight to the sync, so no socket is involved and one settle is enough.
    sync.handle(
        OscMessage(QStringLiteral("/bw/hello"),
                   {OscString{QStringLiteral("0.9.1")}, OscString{QString()}, OscString{QString()}, OscInt{5}}));
    settle();
    EXPECT_EQ(link.settings().replyLine, 5);
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("console-reply-line"))->text(), QStringLiteral("5"));
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("console-host"))->text(), QStringLiteral("192.0.2.99"));
    // The reply line now agrees with the settings again, so the typed host is the one difference
    // left for the note to report.
    EXPECT_EQ(text(QStringLiteral("console-settings-note")), QStringLiteral("Unsaved changes."));
}

// --- The status card -------------------------------------------------------------------------------------------

TEST_F(ConsoleScreenTest, beforeAnySendTheLinkIsReady)
{
    EXPECT_EQ(text(QStringLiteral("console-status-title")), QStringLiteral("Ready"));
    EXPECT_EQ(text(QStringLiteral("console-status-line")),
              QStringLiteral("127.0.0.1:%1 · listening on %2").arg(desk.port()).arg(link.settings().listenPort));
    // Asked through checklistShown() and not shown(), because shown() expects the widget to exist
    // and would record a failure for a checklist that hasn't been made.
    EXPECT_FALSE(checklistShown());
    EXPECT_FALSE(shown(QStringLiteral("console-plugin-line")));
    // Nor is the checklist made: most starts never need it, and the first frame does without it.
    EXPECT_EQ(screen->findChild<QWidget *>(QStringLiteral("console-no-answer")), nullptr);
}

TEST_F(ConsoleScreenTest, testCommandGoesOnTheWireAndTheDesksEchoConfirmsTheLink)
{
    click(QStringLiteral("console-test"));
    EXPECT_EQ(text(QStringLiteral("console-status-title")), QStringLiteral("Waiting for the desk…"));
    // The echo comes back over a real socket, so this waits in real time while the manual clock
    // stands still.
    ASSERT_TRUE(pumpUntil([&] { return link.lastTestRoundTrip().has_value(); }));
    settle();
    EXPECT_TRUE(desk.commands().first().startsWith(QStringLiteral("SendOSC 2 \"/bandwing/ping,s,")));
    // Then the plugin is asked for its song list.
    ASSERT_TRUE(deskGot(QStringLiteral("Plugin \"Bandwing\" \"list,2\"")));
    EXPECT_EQ(text(QStringLiteral("console-status-title")), QStringLiteral("Desk · confirmed"));
    // The age is exactly 0 however long the wait took, since the manual clock hasn't moved since
    // the echo. The advance by 2000 ms below then gives exactly 2.
    EXPECT_EQ(text(QStringLiteral("console-status-line")), QStringLiteral("Desk feedback received 0 s ago"));
    advance(2000);
    EXPECT_EQ(text(QStringLiteral("console-status-line")), QStringLiteral("Desk feedback received 2 s ago"));
}

TEST_F(ConsoleScreenTest, aDeskThatDoesNotAnswerGetsTheChecklistAfterThreeSecondsAndTheEchoClearsIt)
{
    // A silent desk still records the commands it gets, which is why deskGot works below although
    // no answer comes.
    desk.script().silent = true;
    type(QStringLiteral("console-command"), QStringLiteral("Clear"));
    click(QStringLiteral("console-send"));
    ASSERT_TRUE(deskGot(QStringLiteral("Clear")));
    // A line that starts nothing does not wait for an answer; the test command does.
    EXPECT_FALSE(link.firstUnanswered().has_value());
    click(QStringLiteral("console-test"));
    // Stops one millisecond short of the limit, and the next step reaches it: 2999 + 1 = 3000 ms
    // after the test command.
    advance(2999);
    EXPECT_FALSE(checklistShown());
    advance(1);
    EXPECT_TRUE(checklistShown());
    EXPECT_EQ(text(QStringLiteral("console-status-title")), QStringLiteral("Sending, unconfirmed"));
    EXPECT_EQ(text(QStringLiteral("console-no-answer-title")), QStringLiteral("Check these on the desk"));
    // Made now, it still takes its place in the Tab order: after the status and before the settings.
    EXPECT_EQ(nextTabStop(find(QStringLiteral("console-no-answer-check-now"))),
              find(QStringLiteral("console-more-help")));
    EXPECT_EQ(nextTabStop(find(QStringLiteral("console-more-help"))), find(QStringLiteral("console-host")));
    // The checklist speaks for the silent plugin: the plugin's own line stays away.
    advance(2000);
    // By now 3000 + 2000 = 5000 ms have passed since the test command, beyond the four seconds
    // after which the plugin's line would show if the checklist weren't there.
    EXPECT_FALSE(shown(QStringLiteral("console-plugin-line")));
    click(QStringLiteral("console-more-help"));
    EXPECT_EQ(t.platform.openedUrls,
              QList<QUrl>{QUrl(QStringLiteral("https://" BANDWING_WEB_HOST "/bandwing/support.html#no-answer"))});

    desk.script().silent = false;
    // The recorded commands pile up over the test, so the wait below looks for growth from this
    // count; otherwise the commands of the first part would satisfy it.
    const qsizetype before = desk.commands().size();
    click(QStringLiteral("console-test"));
    ASSERT_TRUE(pumpUntil([&] { return desk.commands().size() > before && link.lastTestRoundTrip().has_value(); }));
    settle();
    EXPECT_FALSE(checklistShown());
    EXPECT_EQ(text(QStringLiteral("console-status-title")), QStringLiteral("Desk · confirmed"));
}

TEST_F(ConsoleScreenTest, aSilentPluginIsNamedFromFourWholeSecondsAfterTheLastSend)
{
    // The desk runs the test command, but its showfile has no plugin to send the list: OSC works, the plugin
    // never answers.
    desk.script().noPlugin = true;
    click(QStringLiteral("console-test"));
    // The echo has to be in before the clock moves. It marks OSC as working, so the later silence
    // is put down to the plugin and the checklist stays hidden.
    ASSERT_TRUE(pumpUntil([&] { return link.lastTestRoundTrip().has_value(); }));
    settle();
    // The steps add up to 3000, 3999 and 4000 ms. At 3000 a link without an echo would get the
    // checklist, and at 3999 the line is still hidden, so the limit is the full four seconds.
    advance(3000);
    EXPECT_FALSE(shown(QStringLiteral("console-plugin-line")));
    advance(999);
    EXPECT_FALSE(shown(QStringLiteral("console-plugin-line")));
    advance(1);
    EXPECT_TRUE(shown(QStringLiteral("console-plugin-line")));
    EXPECT_EQ(text(QStringLiteral("console-plugin-line")), noReply);
    EXPECT_FALSE(checklistShown());

    // Both the ping and the list request of the first click may already be recorded, so the next
    // wait counts from here.
    const qsizetype before = desk.commands().size();
    click(QStringLiteral("console-plugin-check-now"));
    ASSERT_TRUE(pumpUntil([&] { return desk.commands().size() > before; }));
    // The last command is the list request, so this button ends by asking the plugin, the part
    // that hasn't answered.
    EXPECT_EQ(desk.commands().last(), QStringLiteral("Plugin \"Bandwing\" \"list,2\""));
}

// Commands the desk answers in other ways than a reply at once: over a transfer it connects to, with its next
// song list, with a fire answer after the plugin went unheard for a while. Three seconds on, the card still says
// the desk is confirmed, shows no checklist and does not call the plugin silent.
class StatusAfterAnswers : public ConsoleScreenTest {
public:
    // Set both as the showfile ID in the desk's hello and as the sole entry of the active
    // library's deskIDs. The two must match for the desk's showfile to count as linked to the
    // library.
    static inline const QString showfile = QStringLiteral("SF1");

    // The desk holds one song of the library's linked showfile; its hello and list have arrived.
    void aSongOnTheDesk()
    {
        // The song's uid is what the rename case later looks up in the active library and searches
        // for in the sent command, so the three have to agree.
        FakeSong song;
        song.uid = QStringLiteral("SONGA");
        song.name = QStringLiteral("Song A");
        song.songNumber = 1;
        song.macroNumber = 101;
        desk.script().songs = {song};
        // The desk's script and the library's IDs are filled in before the request, because the
        // answer is made from the script and the list is taken in against those IDs.
        desk.script().hello.showfileLibraryID = showfile;
        store->active()->deskIDs = {showfile};
        // Counted before the request goes out, so that the wait ends with a list that came after
        // it and not with an earlier one.
        const int before = sync.listsReceived();
        ASSERT_TRUE(sync.requestList({.hello = true}));
        ASSERT_TRUE(pumpUntil([&] { return sync.listsReceived() != before; }));
        advance(1000); // what follows is sent after the desk was last heard
    }

    void renameIsAnsweredByTheNextList()
    {
        // Puts the song into the active library through the desk's list; the lookup on the next
        // line depends on it.
        aSongOnTheDesk();
        const SongPtr song = store->active()->song(QStringLiteral("SONGA"));
        ASSERT_TRUE(song);
        // An empty optional means the rename was accepted; a returned value would end the case
        // here.
        ASSERT_EQ(edits->rename(song, QStringLiteral("Song A2")), std::nullopt);
        // Waits only until the edit has reached the desk. The match covers the part that names the
        // edit and the song, and leaves the rest of the command open.
        ASSERT_TRUE(pumpUntil([&] {
            return std::any_of(desk.commands().begin(), desk.commands().end(),
                               [](const QString &line) { return line.contains(u"edit,SONGA,"); });
        }));
    }

    void libraryIsAnsweredOverATransfer()
    {
        aSongOnTheDesk();
        // The content the fake desk hands over when it is asked for "library"; an empty JSON
        // object is enough, because only the arrival matters here.
        desk.script().payloads.insert(QStringLiteral("library"), QByteArrayLiteral("{}"));
        // Made before the command is sent, because the command carries the port of this transfer
        // for the desk to connect to.
        std::unique_ptr<LibraryTransfer> transfer =
            LibraryTransfer::receive(LibraryTransfer::deskAccessOf(link), 10'000);
        ASSERT_TRUE(transfer);
        bool received = false;
        // The flag turns true only for a result that converts to true, so a transfer that ends
        // without one leaves the wait below unsatisfied and fails the case.
        transfer->result(screen.get(), [&received](const LibraryTransfer::Result &bytes) { received = bool(bytes); });
        ASSERT_TRUE(link.sendCommand(edits->editCommand(QStringLiteral("library,%1").arg(transfer->port()))));
        ASSERT_TRUE(pumpUntil([&] { return received; }));
    }

    void fireIsAnsweredAfterAnUnansweredPoll()
    {
        // The poll must go unanswered first, so the desk falls silent before the request and
        // speaks again only after noAnswerSince() has confirmed the gap. Without that check, a
        // poll that was answered after all would turn this into an ordinary fire.
        desk.script().silent = true;
        ASSERT_TRUE(sync.requestList({.quiet = true}));
        advance(3000);
        ASSERT_TRUE(sync.noAnswerSince());
        desk.script().silent = false;
        // A firing command is held back while LIVE is off, so LIVE has to come on before the send.
        link.goLive();
        ASSERT_TRUE(link.sendCommand(QStringLiteral("Plugin \"Bandwing\" \"start,SONGA\""),
                                     {.expectsAnswer = true, .firing = true}));
        // The fire answer is the first thing heard from the desk after the gap, and it has to be
        // enough to clear the earlier silence.
        ASSERT_TRUE(pumpUntil([&] { return !link.isWaitingForFireAnswer(); }));
    }

    void listIsSentAfterAnUnansweredHello()
    {
        // The same gap as in the fire case, but opened by a request for a hello and closed by the
        // test button, whose list request the desk answers.
        desk.script().silent = true;
        ASSERT_TRUE(sync.requestList({.hello = true}));
        advance(3000);
        ASSERT_TRUE(sync.noAnswerSince());
        desk.script().silent = false;
        // Taken after the gap, so that only a list sent once the desk speaks again ends the wait.
        const int before = sync.listsReceived();
        click(QStringLiteral("console-test"));
        ASSERT_TRUE(pumpUntil([&] { return sync.listsReceived() != before; }));
    }
};

struct AnswerCase {
    const char *name;
    // A pointer to one of the methods above, which lets a table row name its own preparation.
    // Those methods are public because their addresses are taken outside the class.
    void (StatusAfterAnswers::*act)();
};

class StatusAfterAnswerRows : public StatusAfterAnswers, public testing::WithParamInterface<AnswerCase> {};

// Runs the row's preparation and then looks at the card once a second for five seconds. Looking at
// every step also catches a checklist or a silent-plugin line that shows up and goes away again.
TEST_P(StatusAfterAnswerRows, stayConfirmedWithoutTheChecklistOrASilentPlugin)
{
    (this->*GetParam().act)();
    // A failed ASSERT in the preparation returns from that method alone, not from this test.
    // Leaving here avoids five rounds of failures that merely follow from the first.
    if (HasFatalFailure())
        return;
    settle();
    // Five steps of 1000 ms pass both limits, the checklist's at 3 s and the silent plugin's at 4
    // s.
    for (int second = 0; second < 5; ++second) {
        advance(1000);
        SCOPED_TRACE(second + 1);
        EXPECT_EQ(text(QStringLiteral("console-status-title")), QStringLiteral("Desk · confirmed"));
        EXPECT_FALSE(checklistShown());
        // The plugin line may well be visible with other text, such as the plugin's version, so
        // what is ruled out is the line being shown together with the no-reply text.
        EXPECT_FALSE(shown(QStringLiteral("console-plugin-line"))
                     && text(QStringLiteral("console-plugin-line")) == noReply);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, StatusAfterAnswerRows,
    testing::Values(
        AnswerCase{"editAnsweredByTheNextList", &StatusAfterAnswers::renameIsAnsweredByTheNextList},
        AnswerCase{"transferTheDeskConnectedTo", &StatusAfterAnswers::libraryIsAnsweredOverATransfer},
        AnswerCase{"fireAnsweredAfterAnUnansweredPoll", &StatusAfterAnswers::fireIsAnsweredAfterAnUnansweredPoll},
        AnswerCase{"listSentAfterAnUnansweredHello", &StatusAfterAnswers::listIsSentAfterAnUnansweredHello}),
    [](const testing::TestParamInfo<AnswerCase> &info) { return std::string(info.param.name); });

TEST_F(ConsoleScreenTest, aListenPortTakenByAnotherProgramIsNamed)
{
    // Stays open until the test ends and so keeps the port occupied, unlike the probing socket in
    // freeUdpPort, which gives its port up at once.
    QUdpSocket taken;
    ASSERT_TRUE(taken.bind(QHostAddress::LocalHost, 0));
    type(QStringLiteral("console-listen-port"), QString::number(taken.localPort()));
    click(QStringLiteral("console-apply"));
    // The outcome of the bind is waited for and the page then gets a settle, because the status
    // line is refreshed after the link's state has changed.
    ASSERT_TRUE(pumpUntil([&] { return link.listenerState() == ListenerState::failed; }));
    settle();
    EXPECT_EQ(text(QStringLiteral("console-status-line")),
              QStringLiteral("Not listening on %1").arg(taken.localPort()));
}

TEST_F(ConsoleScreenTest, noUsableAddressIsNotSetUp)
{
    // An empty value makes type() select the text and press Backspace. An empty host can be
    // applied, unlike an empty port, which the form turns down as invalid.
    type(QStringLiteral("console-host"), QString());
    click(QStringLiteral("console-apply"));
    EXPECT_EQ(text(QStringLiteral("console-status-title")), QStringLiteral("Not set up"));
    EXPECT_EQ(text(QStringLiteral("console-status-line")), QStringLiteral("Enter the desk's IP address and port"));
}

struct PluginCase {
    const char *name;
    // Sent as the first argument of the hello, exactly as written.
    QString version;
    QString line;
    // Whether the line is drawn in the warning colour; in the table this goes with the plugins
    // that are too old.
    bool amber = false;
    // Whether the update button is shown. Being older than the app isn't enough for it: 0.4.170
    // gets the button and 0.9.0 doesn't.
    bool offersUpdate = false;
};

class PluginLines : public ConsoleScreenTest, public testing::WithParamInterface<PluginCase> {};

TEST_P(PluginLines, sayHowThePluginGoesWithThisApp)
{
    hello(GetParam().version);
    EXPECT_EQ(text(QStringLiteral("console-plugin-line")), GetParam().line);
    const QColor color = find<QLabel>(QStringLiteral("console-plugin-line"))->palette().color(QPalette::WindowText);
    // Compares two truth values, so a row fails both when amber is missing and when it appears
    // where it shouldn't.
    EXPECT_EQ(color == QColor(Palette::amber), GetParam().amber);
    EXPECT_EQ(shown(QStringLiteral("console-plugin-update")), GetParam().offersUpdate);
}

// The rows lie around two limits, the oldest version accepted, 0.4.61, and the app's own, 0.9.1.
// Version parts count as numbers: 0.4.170 is accepted because 170 is more than 61, although as
// text "170" would sort before "61".
INSTANTIATE_TEST_SUITE_P(
    Table, PluginLines,
    testing::Values(
        PluginCase{"tooOld", QStringLiteral("0.4.60"),
                   QStringLiteral("Desk plugin 0.4.60 is too old for this app, which needs 0.4.61 or later. Import "
                                  "the Bandwing plugin that came with this app into the desk's plugin pool."),
                   true},
        PluginCase{"updatable", QStringLiteral("0.4.170"),
                   QStringLiteral("Desk plugin 0.4.170 · works with this app (0.9.1)"), false, true},
        PluginCase{"olderButNotUpdatable", QStringLiteral("0.9.0"),
                   QStringLiteral("Desk plugin 0.9.0 · works with this app (0.9.1)")},
        PluginCase{"same", QStringLiteral("0.9.1"), QStringLiteral("Desk plugin 0.9.1")},
        PluginCase{"newer", QStringLiteral("1.0"), QStringLiteral("Desk plugin 1.0 · newer than this app (0.9.1)")},
        // The version is the desk's text: markup in it shows as typed (and reads as version 0).
        PluginCase{"markupShowsAsText", QStringLiteral("<b>2.0</b>"),
                   QStringLiteral("Desk plugin <b>2.0</b> is too old for this app, which needs 0.4.61 or later. "
                                  "Import the Bandwing plugin that came with this app into the desk's plugin pool."),
                   true}),
    [](const testing::TestParamInfo<PluginCase> &info) { return info.param.name; });

// Needs a test of its own because QLabel::text() returns the string as it was set, whatever the
// format. The markup row in the table above would pass even if the label drew the text in bold.
TEST_F(ConsoleScreenTest, pluginTextIsPlainText)
{
    hello(QStringLiteral("<b>2.0</b>"));
    EXPECT_EQ(find<QLabel>(QStringLiteral("console-plugin-line"))->textFormat(), Qt::PlainText);
}

TEST_F(ConsoleScreenTest, theUpdateAsksFirstAndRunsOnlyOnTheConfirmingButton)
{
    // Old enough for the update to be offered and new enough not to be called too old.
    hello(QStringLiteral("0.8.9"));
    ASSERT_TRUE(enabled(QStringLiteral("console-plugin-update")));
    EXPECT_EQ(find<DeskButton>(QStringLiteral("console-plugin-update"))->label(),
              QStringLiteral("Update desk plugin to 0.9.1…"));

    click(QStringLiteral("console-plugin-update"));
    AppDialog *dialog = DialogService::of(screen.get()).topDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->title(), QStringLiteral("Update the desk plugin?"));
    QTest::mouseClick(dialog->findChild<DeskButton *>(QStringLiteral("dialog-cancel")), Qt::LeftButton);
    settle();
    // Cancelling has to leave no update state at all, not even a failed one.
    EXPECT_FALSE(sync.pluginUpdate().has_value());

    click(QStringLiteral("console-plugin-update"));
    // Fetched again because the second click opens another dialog; the pointer from the first
    // round belongs to the one that was cancelled.
    dialog = DialogService::of(screen.get()).topDialog();
    ASSERT_TRUE(dialog);
    auto *confirm = dialog->findChild<DeskButton *>(QStringLiteral("dialog-update-plugin"));
    ASSERT_TRUE(confirm);
    EXPECT_EQ(confirm->label(), QStringLiteral("Update to 0.9.1"));
    // The button is clicked directly, without the fixture's click(), so the settle has to be
    // written out after it.
    QTest::mouseClick(confirm, Qt::LeftButton);
    settle();
    // Shows that an update has begun, not how it ends; the next test covers the later phases.
    EXPECT_TRUE(sync.pluginUpdate().has_value());
}

TEST_F(ConsoleScreenTest, theUpdateShowsItsProgressAndOffersItselfAgainAfterAFailure)
{
    hello(QStringLiteral("0.8.9"));
    // The phases are set on the sync directly, so progress, failure and success can be shown
    // without a transfer to the desk.
    sync.setPluginUpdate({PluginUpdatePhase::sending, QString()});
    settle();
    EXPECT_EQ(text(QStringLiteral("console-plugin-update-text")), QStringLiteral("Sending the plugin to the desk…"));
    EXPECT_FALSE(shown(QStringLiteral("console-plugin-update")));

    // The meaning of the second member depends on the phase: for a failure it is the whole message
    // to show, while for a finished update, further down, it is the version that goes into the
    // sentence.
    sync.setPluginUpdate({PluginUpdatePhase::failed, QStringLiteral("The desk didn't take the plugin.")});
    settle();
    EXPECT_EQ(text(QStringLiteral("console-plugin-update-text")), QStringLiteral("The desk didn't take the plugin."));
    EXPECT_TRUE(shown(QStringLiteral("console-plugin-update")));

    // The hello with the new version comes before the finished phase. With 0.9.1 on both sides
    // there is nothing left to update, so the button goes away.
    hello(QStringLiteral("0.9.1"));
    sync.setPluginUpdate({PluginUpdatePhase::updated, QStringLiteral("0.9.1")});
    settle();
    EXPECT_EQ(text(QStringLiteral("console-plugin-update-text")), QStringLiteral("Desk plugin updated to 0.9.1."));
    EXPECT_FALSE(shown(QStringLiteral("console-plugin-update")));
}

TEST_F(ConsoleScreenTest, theUpdateButtonIsDisabledWhileTheDeskCannotTakeEdits)
{
    hello(QStringLiteral("0.8.9"));
    link.pause();
    settle();
    // The button stays visible and is merely disabled. The two helpers tell these apart: shown()
    // looks at visibility, enabled() also asks for an action and the enabled state.
    EXPECT_TRUE(shown(QStringLiteral("console-plugin-update")));
    EXPECT_FALSE(enabled(QStringLiteral("console-plugin-update")));
}

// --- The desk link switch, the test and the command line ------------------------------------------------------

TEST_F(ConsoleScreenTest, theDeskLinkCardPausesAndResumes)
{
    EXPECT_EQ(text(QStringLiteral("console-desk-link-title")), QStringLiteral("DESK LINK ON"));
    // The same button serves both directions; the second click below resumes what this one paused.
    click(QStringLiteral("console-desk-link"));
    EXPECT_TRUE(link.paused());
    EXPECT_EQ(text(QStringLiteral("console-desk-link-title")), QStringLiteral("DESK LINK PAUSED"));
    EXPECT_EQ(text(QStringLiteral("console-desk-link-text")),
              QStringLiteral("Nothing goes to the desk, and setlist changes wait. Click to resume."));
    EXPECT_FALSE(enabled(QStringLiteral("console-test")));
    EXPECT_EQ(text(QStringLiteral("console-test-note")),
              QStringLiteral("The desk link is paused: nothing reaches the desk."));

    click(QStringLiteral("console-desk-link"));
    EXPECT_FALSE(link.paused());
    EXPECT_TRUE(enabled(QStringLiteral("console-test")));
    EXPECT_EQ(text(QStringLiteral("console-test-note")),
              QStringLiteral("Asks the desk to run SendOSC 2 back to this app, and the Bandwing plugin for its song "
                             "list."));
}

TEST_F(ConsoleScreenTest, aTypedLineIsSentAsTypedAndTheFieldEmpties)
{
    EXPECT_FALSE(enabled(QStringLiteral("console-send")));
    // Quotes, an ampersand and angle brackets are in the line on purpose. deskGot compares whole
    // lines, so any escaping on the way to the desk would make the wait fail.
    type(QStringLiteral("console-command"), QStringLiteral("Label Sequence 1 \"A & <b>\""));
    ASSERT_TRUE(enabled(QStringLiteral("console-send")));
    // Uses Return instead of the Send button, so this test covers the keyboard path and the next
    // one covers the click.
    QTest::keyClick(find<QLineEdit>(QStringLiteral("console-command")), Qt::Key_Return);
    ASSERT_TRUE(deskGot(QStringLiteral("Label Sequence 1 \"A & <b>\"")));
    EXPECT_TRUE(find<QLineEdit>(QStringLiteral("console-command"))->text().isEmpty());
}

TEST_F(ConsoleScreenTest, aLineThatStartsSomethingWaitsForLive)
{
    type(QStringLiteral("console-command"), QStringLiteral("Go+ Sequence 1"));
    click(QStringLiteral("console-send"));
    EXPECT_EQ(logged(LogKind::blocked).last(), QStringLiteral("Not LIVE, not fired: Go+ Sequence 1"));
    // A refused line stays in the field, so it can be sent again without being typed anew. The
    // second click below does just that once LIVE is on.
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("console-command"))->text(), QStringLiteral("Go+ Sequence 1"));

    link.goLive();
    click(QStringLiteral("console-send"));
    ASSERT_TRUE(deskGot(QStringLiteral("Go+ Sequence 1")));
    EXPECT_TRUE(find<QLineEdit>(QStringLiteral("console-command"))->text().isEmpty());
    // A firing line leaves the link waiting for the desk's fire answer once it has gone out.
    EXPECT_TRUE(link.isWaitingForFireAnswer());
}

TEST_F(ConsoleScreenTest, whilePausedTheLineStaysAndTheLinkSaysWhy)
{
    link.pause();
    type(QStringLiteral("console-command"), QStringLiteral("Clear"));
    EXPECT_FALSE(enabled(QStringLiteral("console-send")));
    // The Send button is disabled while paused, but Return still passes the line on to the link.
    // The link then refuses it and logs the reason, so the user learns why nothing happened.
    QTest::keyClick(find<QLineEdit>(QStringLiteral("console-command")), Qt::Key_Return);
    settle();
    EXPECT_EQ(logged(LogKind::blocked).last(), QStringLiteral("Desk link paused, not sent: Clear"));
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("console-command"))->text(), QStringLiteral("Clear"));
}

TEST_F(ConsoleScreenTest, enterInAnEmptyCommandFieldDoesNothing)
{
    // The size of the log is the measure, because a refused line would add an entry too. Blanks
    // alone must not even get as far as a refusal.
    const qsizetype lines = link.log().size();
    type(QStringLiteral("console-command"), QStringLiteral("   "));
    QTest::keyClick(find<QLineEdit>(QStringLiteral("console-command")), Qt::Key_Return);
    settle();
    EXPECT_EQ(link.log().size(), lines);
}

// --- This computer's addresses ---------------------------------------------------------------------------------

TEST_F(ConsoleScreenTest, addressesFollowTheInterfacesEveryFiveSeconds)
{
    EXPECT_EQ(text(QStringLiteral("console-addresses")), QStringLiteral("Not on a network"));
    // The virtual adapter is put second in the list on purpose: the expected text has its address
    // last, so the page orders the addresses and doesn't simply copy the list.
    t.platform.interfaces = {
        {QStringLiteral("Ethernet 2"), ip("192.168.1.20"), true, false},
        {QStringLiteral("vEthernet"), ip("172.20.0.1"), true, false},
        {QStringLiteral("Wi-Fi"), ip("192.168.1.21"), true, false},
    };
    // The steps end at 4999 and 5000 ms, so the old text must hold right up to the full five
    // seconds.
    advance(4999);
    EXPECT_EQ(text(QStringLiteral("console-addresses")), QStringLiteral("Not on a network"));
    advance(1);
    EXPECT_EQ(text(QStringLiteral("console-addresses")),
              QStringLiteral("192.168.1.20  ·  192.168.1.21  ·  172.20.0.1"));
    // Selectable, also once the pointer has come over them.
    auto *addresses = find<QLabel>(QStringLiteral("console-addresses"));
    // The event is made by hand and delivered synchronously, so the test doesn't depend on where
    // the real pointer is.
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QApplication::sendEvent(addresses, &enter);
    EXPECT_TRUE(addresses->textInteractionFlags() & Qt::TextSelectableByMouse);
}

// The address stays selectable under the pointer without a pixel of the page moving, wide and narrow, with one
// address or several.
TEST_F(ConsoleScreenTest, theAddressesTurnSelectableWithoutMoving)
{
    // Two widths, each first without and then with addresses, make four pages in all.
    for (const QSize size : {QSize(1200, 780), QSize(700, 780)}) {
        for (const bool addresses : {false, true}) {
            SCOPED_TRACE(QStringLiteral("%1x%2 %3").arg(size.width()).arg(size.height()).arg(addresses).toStdString());
            if (addresses)
                t.platform.interfaces = {{QStringLiteral("Ethernet 2"), ip("192.168.1.20"), true, false},
                                         {QStringLiteral("Wi-Fi"), ip("192.168.1.21"), true, false}};
            // A new page looks the addresses up as it starts, which spares the test the five
            // seconds an existing page would take to notice a change.
            ConsoleScreen page(link, sync, *edits, t.platform);
            page.resize(size);
            page.show();
            auto *label = page.findChild<QLabel *>(QStringLiteral("console-addresses"));
            // With addresses this waits until they are shown. Without them the condition holds at
            // once, and the settle that follows lets the first lookup replace the ellipsis; a
            // change of text between the two images would otherwise look like movement.
            ASSERT_TRUE(pumpUntil([&] { return label->text().contains(QStringLiteral("192.168.1.21")) == addresses; }));
            settle();
            const QImage before = page.grab().toImage();
            QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
            QApplication::sendEvent(label, &enter);
            settle();
            EXPECT_TRUE(label->textInteractionFlags() & Qt::TextSelectableByMouse);
            EXPECT_TRUE(page.grab().toImage() == before);
            // The next width starts with the round without addresses, so the list must be empty
            // again by then.
            t.platform.interfaces.clear();
        }
    }
}

// Every font the page shows is loaded and measured before its first frame: the address, the settings fields, the
// command line and the log rows are all in one monospaced font.
TEST_F(ConsoleScreenTest, theMonospacedTextsShareOneFont)
{
    // A set keeps one entry for each distinct pair, so its size is the number of different
    // monospaced fonts in use.
    std::set<std::pair<int, int>> drawn; // pixel size, weight
    for (const QWidget *widget : screen->findChildren<QWidget *>()) {
        if (widget->isVisibleTo(screen.get()) && widget->font().fixedPitch())
            drawn.insert({widget->font().pixelSize(), widget->font().weight()});
    }
    // The log rows are painted by a delegate and aren't widgets, so the search through the
    // children misses their font and it is added by hand.
    const QFont rows = screen->trafficLog()->delegate()->font();
    drawn.insert({rows.pixelSize(), rows.weight()});
    EXPECT_EQ(drawn.size(), 1U);
}

// Uses a bare card instead of the fixture, because the fixture's SetUp has already run the event
// loop and the ellipsis would be gone. One turn of the loop is enough for the lookup to answer.
TEST(ThisComputerCard, showsAnEllipsisUntilTheFirstLookupHasAnswered)
{
    FakePlatform platform;
    ManualClock clock;
    ThisComputerCard card(platform, clock);
    EXPECT_EQ(card.findChild<QLabel *>(QStringLiteral("console-addresses"))->text(), QStringLiteral("…"));
    pumpOnce();
    EXPECT_EQ(card.findChild<QLabel *>(QStringLiteral("console-addresses"))->text(),
              QStringLiteral("Not on a network"));
}

// --- The traffic log -------------------------------------------------------------------------------------------

class TrafficLogTest : public ConsoleScreenTest {
protected:
    [[nodiscard]] QListView *view() const { return screen->trafficLog()->view(); }
    // Taken from the view, so the tests see the very model whose rows are on screen.
    [[nodiscard]] QAbstractItemModel *rows() const { return view()->model(); }

    // The newest row is in view, at the bottom.
    [[nodiscard]] bool followsNewest() const
    {
        // An empty log counts as followed, since it has no newest row whose place could be
        // checked.
        const int last = rows()->rowCount() - 1;
        if (last < 0)
            return true;
        // The rectangle is in viewport coordinates, hence the comparison with the viewport's own.
        // Both conditions are needed: the scroll bar stands at its end, and the whole row is
        // inside the visible area, not just part of it.
        const QRect row = view()->visualRect(rows()->index(last, 0));
        return view()->verticalScrollBar()->value() == view()->verticalScrollBar()->maximum()
            && view()->viewport()->rect().contains(row);
    }
};

TEST_F(TrafficLogTest, aFullLogKeepsFollowingItsNewestLine)
{
    // Writes as many lines as the log holds, which pushes out whatever SetUp had logged. From here
    // on, row numbers and line numbers agree.
    for (int i = 0; i < ConsoleLink::logLimit; ++i)
        link.noteInfo(QStringLiteral("line %1").arg(i));
    settle();
    ASSERT_TRUE(followsNewest());

    // From now on every new line drops the oldest: the count stays the same, yet the newest line is followed.
    for (int i = ConsoleLink::logLimit; i < 600; ++i) {
        // Put back to the top before every new line. Otherwise the view would still stand at the
        // bottom from the round before and could pass without moving.
        view()->verticalScrollBar()->setValue(0);
        link.noteInfo(QStringLiteral("line %1").arg(i));
        settle();
        ASSERT_EQ(rows()->rowCount(), ConsoleLink::logLimit);
        ASSERT_TRUE(followsNewest()) << i;
    }
    EXPECT_EQ(rows()->index(ConsoleLink::logLimit - 1, 0).data().toString(), QStringLiteral("line 599"));
    EXPECT_EQ(rows()->index(0, 0).data().toString(), QStringLiteral("line 100"));
}

// Past the first reply the desk's datagrams change nothing of the link but its log, which still shows each as it
// comes.
TEST_F(TrafficLogTest, repliesAfterTheFirstShowAsTheyCome)
{
    ASSERT_TRUE(link.sendCommand(QStringLiteral("Go+")));
    settle();
    // Three different uids let the check tell the newest reply from those before it, so a row that
    // lags one reply behind fails.
    for (const char *uid : {"BWA2B3C4", "BW99ZZ88", "BWQWERTY"}) {
        const QList<OscArg> args{OscString{QString::fromLatin1(uid)}, OscString{QStringLiteral("Intro")}, OscInt{120}};
        link.handle(OscReceived{OscMessage(QStringLiteral("/gma3/bw/songs"), args), QStringLiteral("127.0.0.1")});
        settle();
        EXPECT_TRUE(rows()->index(rows()->rowCount() - 1, 0).data().toString().contains(QString::fromLatin1(uid)))
            << uid;
        EXPECT_TRUE(followsNewest()) << uid;
    }
}

TEST_F(TrafficLogTest, aSelectionStaysOnItsLineAsOldLinesLeave)
{
    for (int i = 0; i < ConsoleLink::logLimit; ++i)
        link.noteInfo(QStringLiteral("line %1").arg(i));
    settle();
    view()->selectionModel()->select(rows()->index(300, 0), QItemSelectionModel::ClearAndSelect);
    link.noteInfo(QStringLiteral("one more"));
    settle();
    const QModelIndexList selected = view()->selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected.first().data().toString(), QStringLiteral("line 300"));
}

TEST_F(TrafficLogTest, aDeskLineWithMarkupShowsAsText)
{
    // This message travels over the socket, so the test waits until the sync has noted the error
    // before it reads the row.
    desk.send(OscMessage(QStringLiteral("/gma3/bw/error"), {OscString{QStringLiteral("<b>bold</b> &amp; more")}}));
    ASSERT_TRUE(pumpUntil([&] { return !sync.deskErrors().isEmpty(); }));
    settle();
    const QModelIndex last = rows()->index(rows()->rowCount() - 1, 0);
    // Reads what the delegate lays out, not the model's text. The lines are joined because the row
    // may wrap at this width.
    const QStringList lines = screen->trafficLog()->delegate()->shownLines(last);
    EXPECT_EQ(lines.join(QString()), QStringLiteral("← desk  /gma3/bw/error \"<b>bold</b> &amp; more\""));
}

TEST_F(TrafficLogTest, aSongListRowCollapsesToItsCountAndAClickShowsItWhole)
{
    // Seven arguments for each song make 21 in all, and the collapsed row has to turn them into a
    // count of 3 songs.
    QList<OscArg> args;
    for (const char *uid : {"BWA2B3C4", "BW99ZZ88", "BWQWERTY"}) {
        args << OscString{QString::fromLatin1(uid)} << OscString{QStringLiteral("A long song name for the row")}
             << OscInt{120} << OscInt{1} << OscInt{0} << OscInt{0} << OscInt{-1};
    }
    link.handle(OscReceived{OscMessage(QStringLiteral("/gma3/bw/songs"), args), QStringLiteral("127.0.0.1")});
    settle();
    const QModelIndex row = rows()->index(rows()->rowCount() - 1, 0);
    TrafficTextDelegate *delegate = screen->trafficLog()->delegate();
    EXPECT_EQ(delegate->shownLines(row), QStringList{QStringLiteral("← desk  /gma3/bw/songs  3 songs ▸")});
    // Remembered while the row is closed, so the click can be shown to change the row's real
    // height in the view as well as the text.
    const int collapsedHeight = view()->visualRect(row).height();

    QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, view()->visualRect(row).center());
    settle();
    EXPECT_EQ(delegate->shownLines(row).join(QString()), rows()->index(row.row(), 0).data().toString());
    EXPECT_GT(view()->visualRect(row).height(), collapsedHeight);

    // The row's rectangle is asked for again, since opening the row changed its height and with it
    // the place of its centre.
    QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, view()->visualRect(row).center());
    settle();
    EXPECT_EQ(delegate->shownLines(row).size(), 1);
}

TEST_F(TrafficLogTest, aLongRowShowsAtMostTwoLinesUntilClicked)
{
    link.noteProblem(QString(400, u'x'));
    settle();
    const QModelIndex row = rows()->index(rows()->rowCount() - 1, 0);
    TrafficTextDelegate *delegate = screen->trafficLog()->delegate();
    const QStringList collapsed = delegate->shownLines(row);
    // The limit is an upper bound, so the check doesn't depend on how many characters fit on a
    // line in the font at hand.
    ASSERT_LE(collapsed.size(), TrafficTextDelegate::collapsedLines);
    EXPECT_TRUE(collapsed.join(QString()).startsWith(QString(200, u'x').left(collapsed.first().size())));

    QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, view()->visualRect(row).center());
    settle();
    // Once opened, the joined lines must give back all 400 characters, so wrapping neither drops
    // nor adds any.
    EXPECT_EQ(delegate->shownLines(row).join(QString()), QString(400, u'x'));
}

TEST_F(TrafficLogTest, everyRowIsAsTallAsTheLinesItShows)
{
    TrafficTextDelegate *delegate = screen->trafficLog()->delegate();
    const QFontMetricsF metrics(delegate->font());
    // As many x as fill the text's width exactly, and one more.
    const int fill = int(delegate->textWidth() / metrics.horizontalAdvance(u'x'));
    const QStringList texts = {
        QStringLiteral("← desk  /gma3/bw/fired \"BW7KQ2MX\""),
        QString(fill, u'x'),
        QString(fill + 1, u'x'),
        QString(),
        // Characters that break a line or stop a measurement while the text stays short.
        QStringLiteral("first\nsecond"),
        QStringLiteral("first") + QChar(0x2028) + QStringLiteral("second"),
        QStringLiteral("first") + QChar(0x2029) + QStringLiteral("second"),
        QStringLiteral("a") + QChar(0x9c) + QString(fill, u'x'),
        QStringLiteral("tab\t") + QString(fill - 4, u'x'),
        QStringLiteral("שלום עולם ") + QString(fill - 5, u'x'),
        QString(120, u'e') + QString(120, QChar(0x301)),
    };
    for (const QString &text : texts)
        link.noteInfo(text);
    settle();
    const QStyleOptionViewItem option;
    // The texts are the newest rows, so they start at the row count less their number: with 14
    // rows and 11 texts, text 0 is in row 3 and text i in row 3 + i.
    const int first = rows()->rowCount() - int(texts.size());
    // Worked out from the first text, a short one that fits on one line: its row height less one
    // line spacing is the padding. The test thus holds for any padding, as long as all rows share
    // it.
    const int padding =
        delegate->sizeHint(option, rows()->index(first, 0)).height() - QFontMetrics(delegate->font()).lineSpacing();
    for (int i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(i);
        const QModelIndex row = rows()->index(first + i, 0);
        // An empty text may have no lines to show, but its row still has to be one line tall.
        const qsizetype lines = std::max<qsizetype>(1, delegate->shownLines(row).size());
        EXPECT_EQ(delegate->sizeHint(option, row).height(),
                  lines * QFontMetrics(delegate->font()).lineSpacing() + padding);
    }
    // Texts 1 and 2 are the ones with fill and fill + 1 characters. Fixed counts are needed here
    // because the loop above only compares heights with the delegate's own idea of its lines.
    EXPECT_EQ(delegate->shownLines(rows()->index(first + 1, 0)).size(), 1);
    EXPECT_EQ(delegate->shownLines(rows()->index(first + 2, 0)).size(), 2);
}

TEST_F(TrafficLogTest, aLogResizedWithARowOpenedAndClosedPaintsAsOneMadeAtItsSize)
{
    link.noteProblem(QString(400, u'x'));
    link.noteInfo(
        QStringLiteral("A line long enough to wrap once the page is narrow, and to take one line when wide."));
    settle();
    // The long line was logged before the wrapping one, so it is the second row from the end.
    const QModelIndex longRow = rows()->index(rows()->rowCount() - 2, 0);
    TrafficLog *log = screen->trafficLog();
    // The ASSERT leaves the lambda alone, which must therefore return nothing. The explicit layout
    // applies the new row height at once.
    const auto toggle = [](TrafficLog *of, int row) {
        // As a click on the row does it, without the pointer over the row.
        ASSERT_TRUE(of->model()->toggle(of->model()->index(row, 0)));
        of->view()->doItemsLayout();
        settle();
    };
    // Opened wide, closed narrow and opened again at the final size: three toggles leave the row
    // open, and each resize between them happens with the row in a different state. A height kept
    // from an earlier width would show up in the final image.
    toggle(log, longRow.row());
    screen->resize(ConsoleScreen::narrowBelow - 40, 780);
    settle();
    toggle(log, longRow.row());
    screen->resize(1000, 780);
    settle();
    toggle(log, longRow.row());

    // Reads the same link and so shows the same lines, but has seen one size and one toggle.
    TrafficLog fresh(link);
    fresh.resize(log->size());
    fresh.show();
    settle();
    // The row number is passed and not the index, because an index belongs to one model and this
    // log has its own.
    toggle(&fresh, longRow.row());
    // Checked before the images, so that a difference between those comes from what is painted and
    // not from the size.
    ASSERT_EQ(fresh.view()->viewport()->size(), log->view()->viewport()->size());
    EXPECT_EQ(fresh.view()->viewport()->grab().toImage(), log->view()->viewport()->grab().toImage());
}

TEST_F(TrafficLogTest, rowsAreCopiedAsTimeAndText)
{
    link.noteInfo(QStringLiteral("first"));
    link.noteInfo(QStringLiteral("second"));
    settle();
    const int n = rows()->rowCount();
    view()->selectionModel()->select(QItemSelection(rows()->index(n - 2, 0), rows()->index(n - 1, 0)),
                                     QItemSelectionModel::ClearAndSelect);
    screen->trafficLog()->copySelection();
    // Rows are joined by a line break with none after the last, and two blanks stand between time
    // and text. Both times are the same because the manual clock doesn't move in between.
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("20:00:00  first\n20:00:00  second"));
}

TEST_F(TrafficLogTest, clearEmptiesTheLog)
{
    link.noteInfo(QStringLiteral("something"));
    settle();
    click(QStringLiteral("console-log-clear"));
    EXPECT_EQ(rows()->rowCount(), 0);
    // A line logged after clearing must land in row 0, which shows that the log starts over and
    // brings none of the old lines back.
    link.noteInfo(QStringLiteral("after"));
    settle();
    ASSERT_EQ(rows()->rowCount(), 1);
    EXPECT_EQ(rows()->index(0, 0).data().toString(), QStringLiteral("after"));
}

// --- Layout ----------------------------------------------------------------------------------------------------

TEST_F(ConsoleScreenTest, theSettingsColumnStandsBesideTheLogOrAboveItWhenNarrow)
{
    QWidget *column = find(QStringLiteral("console-settings-scroll"));
    QWidget *log = find(QStringLiteral("console-log"));
    EXPECT_EQ(column->width(), ConsoleScreen::columnWidth);
    // The log starts one pixel past the column, which leaves a gap of one pixel between them.
    EXPECT_EQ(log->x(), ConsoleScreen::columnWidth + 1);
    EXPECT_EQ(log->y(), 0);

    // Narrow enough for the stacked layout, in which both parts start at the left edge and the
    // column takes the full 600 pixels.
    screen->resize(600, 780);
    settle();
    EXPECT_EQ(column->width(), 600);
    EXPECT_EQ(log->x(), 0);
    EXPECT_GT(log->y(), column->y());
    // The column gets about three fifths of the height: of 780 pixels, 468 against 312 gives 1.5.
    // The conversion to double matters, since in whole numbers 467 / 312 would be 1. The tolerance
    // leaves room for rounding and for a line between the parts.
    EXPECT_NEAR(double(column->height()) / log->height(), 1.5, 0.1);
}

} // namespace
