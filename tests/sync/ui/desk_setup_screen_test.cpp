/*
 * Checks the Desk Setup page against a fake desk: the sentence it shows for each state of the
 * desk, the buttons it offers, and what those buttons send, store or copy. A test arranges the
 * desk by a greeting, a listed checksum or a full set of macro lines, lets the page catch up with
 * refreshed(), and reads the page's text and buttons. The checksum tells whether desk and library
 * agree; the desk's lines are needed to name the macros that differ. Presses that need an answer
 * open a dialog, and the result is read from the desk's calls, the library or the files written.
 */
#include "desk_setup_ui_fixture.h"

#include "support/failed_transfers.h"
#include "support/link_log.h"
#include "support/named_rows.h"
#include "sync/desk_plugin_install.h"
#include "sync/ui/desk_setup_editor.h"
#include "theme/ui/segmented_buttons.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>

namespace {

class DeskSetupScreenTest : public DeskSetupUiTest {
protected:
    // False both for a button that is hidden and for one that is not there at all, so the tests
    // need not tell the two apart.
    [[nodiscard]] bool shows(const QString &key) const
    {
        DeskButton *b = button(key);
        return b && b->isVisible();
    }

    // Compares the start of the label, since a macro that differs from the desk carries a mark
    // behind its name.
    void chooseMacro(const QString &name)
    {
        auto *chooser = window->findChild<SegmentedButtons *>(QStringLiteral("desk-setup-macro"));
        for (QAbstractButton *segment : chooser->segmentButtons()) {
            if (segment->text().startsWith(name))
                QTest::mouseClick(segment, Qt::LeftButton);
        }
        pumpOnce();
    }

    // Runs the event loop twice, so that work queued during the first turn is done before the test
    // looks at the page.
    void refreshed() const
    {
        pumpOnce();
        pumpOnce();
    }

    [[nodiscard]] QTextEdit *commandField(int row) const
    {
        return page->editor()->lineRows().at(row)->findChild<QTextEdit *>(QStringLiteral("line-command"));
    }

    // The macro chooser's labels, marks included.
    [[nodiscard]] QStringList chooserLabels() const
    {
        QStringList labels;
        for (QAbstractButton *segment :
             window->findChild<SegmentedButtons *>(QStringLiteral("desk-setup-macro"))->segmentButtons())
            labels << segment->text();
        return labels;
    }

    // Builds what chooserLabels() should give: the three names in the chooser's order, the given
    // one with its mark. An empty name matches none of them, so all three come out plain.
    [[nodiscard]] static QStringList labelsMarking(const QString &macro)
    {
        QStringList labels;
        for (const QString &name :
             {QStringLiteral("SongStart"), QStringLiteral("WindowScroll"), QStringLiteral("Song Macro")})
            labels << (name == macro ? name + QStringLiteral("  ●") : name);
        return labels;
    }

    // Visible is not enough: while the link is paused the button shows but has no action, and that
    // does not count as offered.
    [[nodiscard]] bool sendOffered() const
    {
        DeskButton *send = button(QStringLiteral("desk-setup-send"));
        return send && send->isVisible() && send->hasAction();
    }
};

// StatusCase holds a function that takes this fixture, and the fixture is parameterised on
// StatusCase, so one of the two has to be declared ahead.
class DeskSetupStatusShown;

// How the page reads each state of the desk, and which of its two buttons it offers.
struct StatusCase {
    const char *name;
    // Brings the desk into the state to be shown. It runs after the page has opened, so the page
    // has to follow a change and cannot just read the state once.
    std::function<void(DeskSetupStatusShown &)> arrange;
    QString sentence;
    bool take;
    bool send;
    // Read only when send is true; a button that does not show has no state to compare.
    bool sendEnabled;
};

// The arranging functions in the table are not members, so the fixture's protected helpers are
// made public here for them to call.
class DeskSetupStatusShown : public DeskSetupScreenTest, public ::testing::WithParamInterface<StatusCase> {
public:
    using DeskSetupScreenTest::changedIn;
    using DeskSetupScreenTest::desk;
    using DeskSetupScreenTest::deskHolds;
    using DeskSetupScreenTest::deskRunsOurShowfile;
    using DeskSetupScreenTest::library;
    using DeskSetupScreenTest::link;
    using DeskSetupScreenTest::listWithChecksum;
    using DeskSetupScreenTest::sync;
    using DeskSetupScreenTest::t;

    // The desk reports this showfile, then stops answering.
    void deskRanThenWentSilent(const QString &showfileID)
    {
        // The greeting is given straight to the sync object, with the plugin's version first and
        // the showfile last, so the desk counts as heard from before it goes silent.
        sync->handle(OscMessage(QStringLiteral("/bw/hello"),
                                {OscString{QStringLiteral("0.9.1")}, OscString{QString()}, OscString{showfileID}}));
        // Silence alone changes nothing until a request goes unanswered, so a list is asked for
        // and the test clock is moved on 10 seconds. No real time passes.
        desk.script().silent = true;
        ASSERT_TRUE(sync->requestList());
        t.clock.advance(10'000);
        ASSERT_FALSE(sync->isAnswering());
    }
};

// Shared by several rows: the sentence is the same whether no desk was heard from or the desk runs
// another showfile.
const QString notLinkedSentence =
    QStringLiteral("Not on a desk yet: this library isn't linked to the showfile the desk is running.");
const QString silentSentence = QStringLiteral("The desk isn't answering. Nothing reaches the desk until it answers.");

TEST_P(DeskSetupStatusShown, withItsSentenceAndButtons)
{
    // The page is opened first and the state arranged after it, so each row also checks that the
    // page updates itself.
    openPage();
    GetParam().arrange(*this);
    refreshed();
    EXPECT_EQ(page->statusText(), GetParam().sentence);
    EXPECT_EQ(shows(QStringLiteral("desk-setup-take")), GetParam().take);
    EXPECT_EQ(shows(QStringLiteral("desk-setup-send")), GetParam().send);
    // Showing and being usable are two things: while paused, Send stays on the page without an
    // action.
    if (GetParam().send) {
        EXPECT_EQ(button(QStringLiteral("desk-setup-send"))->hasAction(), GetParam().sendEnabled);
    }
    if (GetParam().take) {
        EXPECT_TRUE(button(QStringLiteral("desk-setup-take"))->hasAction());
    }
}

INSTANTIATE_TEST_SUITE_P(
    DeskSetupScreen, DeskSetupStatusShown,
    ::testing::Values(StatusCase{"notOnDesk", [](DeskSetupStatusShown &) {}, notLinkedSentence, false, false, false},
                      StatusCase{"anotherShowfile",
                                 [](DeskSetupStatusShown &t) {
                                     // The library is linked to SF1 and the desk reports SF2, so
                                     // the two do not belong together and neither button is
                                     // offered.
                                     t.library().deskIDs = {QStringLiteral("SF1")};
                                     t.sync->handle(
                                         OscMessage(QStringLiteral("/bw/hello"),
                                                    {OscString{QStringLiteral("0.9.1")}, OscString{QString()},
                                                     OscString{QStringLiteral("SF2")}}));
                                 },
                                 notLinkedSentence, false, false, false},
                      StatusCase{"silentOnThisLibrary",
                                 [](DeskSetupStatusShown &t) {
                                     t.library().deskIDs = {QStringLiteral("SF1")};
                                     // The desk last reported the showfile this library is linked
                                     // to, so its silence is what the operator has to know.
                                     t.deskRanThenWentSilent(QStringLiteral("SF1"));
                                 },
                                 silentSentence, false, false, false},
                      StatusCase{"silentOnAnotherShowfile",
                                 [](DeskSetupStatusShown &t) {
                                     t.library().deskIDs = {QStringLiteral("SF1")};
                                     // The same silence, but from a desk running another showfile:
                                     // not being linked comes first, and the page does not speak
                                     // of the silence.
                                     t.deskRanThenWentSilent(QStringLiteral("SF2"));
                                 },
                                 notLinkedSentence, false, false, false},
                      StatusCase{"checking", [](DeskSetupStatusShown &t) { t.deskRunsOurShowfile(); },
                                 "Checking the desk…", false, true, true},
                      StatusCase{"paused",
                                 [](DeskSetupStatusShown &t) {
                                     // Linked first and paused after, so the page is seen to put
                                     // the pause before "Checking the desk…", which the same desk
                                     // gives otherwise.
                                     t.deskRunsOurShowfile();
                                     t.link->pause();
                                 },
                                 "Desk link paused.", false, true, false},
                      StatusCase{"same",
                                 [](DeskSetupStatusShown &t) {
                                     t.deskRunsOurShowfile();
                                     // The listed checksum equals the library's own, which is
                                     // enough to say the two are the same; the desk's lines need
                                     // not be sent.
                                     t.listWithChecksum(t.library().deskSetup().checksum());
                                 },
                                 "Same as the desk.", false, false, false},
                      StatusCase{"twoDiffer",
                                 [](DeskSetupStatusShown &t) {
                                     t.deskRunsOurShowfile();
                                     // deskHolds() gives the desk actual lines and not just a
                                     // checksum, so the sentence can name the macros that differ
                                     // and Take has something to copy.
                                     ASSERT_TRUE(t.deskHolds(t.changedIn({"SongStart", "Song Macro"})));
                                 },
                                 "Different from the desk: SongStart and the Song Macro lines.", true, true, true},
                      StatusCase{"oneDiffers",
                                 [](DeskSetupStatusShown &t) {
                                     t.deskRunsOurShowfile();
                                     ASSERT_TRUE(t.deskHolds(t.changedIn({"WindowScroll"})));
                                 },
                                 "Different from the desk: WindowScroll.", true, true, true},
                      StatusCase{"pluginTooOld",
                                 [](DeskSetupStatusShown &t) {
                                     // The showfile matches, so the old plugin version is the one
                                     // thing in the way. It keeps both buttons off the page.
                                     t.library().deskIDs = {QStringLiteral("SF1")};
                                     t.sync->handle(
                                         OscMessage(QStringLiteral("/bw/hello"),
                                                    {OscString{QStringLiteral("0.4.100")}, OscString{QString()},
                                                     OscString{QStringLiteral("SF1")}}));
                                 },
                                 "Update the desk plugin to send these to the desk.", false, false, false}),
    [](const auto &info) { return std::string(info.param.name); });

// Lines the desk was asked for and did not give are said on the page, with why, where "Checking the desk…" would
// otherwise stand for good; the activity log says the same.
class DeskSetupFetchFailed : public DeskSetupScreenTest, public ::testing::WithParamInterface<FailedTransferCase> {};

TEST_P(DeskSetupFetchFailed, saysWhyTheDesksLinesDidNotCome)
{
    const FailedTransferCase &row = GetParam();
    openPage();
    deskRunsOurShowfile();
    // The failure is set up before the checksum is listed, because a checksum unlike the library's
    // starts the fetch at once.
    scriptFailure(desk, row, QStringLiteral("macros"));
    listWithChecksum(changedIn({QStringLiteral("SongStart")}).checksum());
    ASSERT_TRUE(setupSync->isFetching());
    // Each kind of failure needs its own push to come about, such as the clock passing the fetch
    // timeout. The wait after it is for the sync to give the fetch up.
    ASSERT_TRUE(letTransferFail(row, desk, *link, t.clock, QStringLiteral("macros"), DeskSetupSync::fetchTimeoutMs));
    ASSERT_TRUE(pumpUntil([&] { return !setupSync->isFetching(); }));
    refreshed();
    const QString shown = row.text + QStringLiteral(" Trying again in a minute.");
    EXPECT_EQ(page->statusText(), shown);
    // The log must hold the same full text as the page, the sentence about trying again included.
    EXPECT_TRUE(loggedTexts(link->log(), LogKind::problem).contains(shown));
    // Sending replaces the desk's lines and does not need to know them, so it stays on offer after
    // a failed fetch.
    EXPECT_TRUE(shows(QStringLiteral("desk-setup-send")));
}

INSTANTIATE_TEST_SUITE_P(
    DeskSetupScreen, DeskSetupFetchFailed,
    ::testing::Values(
        FailedTransferCase{"refused", FakeDesk::TransferFault::fromStranger, lengthFramed("x"), true,
                           QStringLiteral("The Desk Setup lines didn't arrive: the app refused a connection from "
                                          "127.0.0.2, which isn't the desk.")},
        FailedTransferCase{"timedOut", FakeDesk::TransferFault::neverConnects, std::nullopt, true,
                           QStringLiteral("The desk didn't send the Desk Setup lines: it didn't connect within 10 s.")},
        FailedTransferCase{
            "cutShort", FakeDesk::TransferFault::none, QByteArray("12\nSongStart\n"), false,
            QStringLiteral("The Desk Setup lines didn't arrive in full: the connection was cut short.")}),
    [](const auto &info) { return std::string(info.param.name); });

// What the page says follows what it shows while the operator is still in the line being typed into: the macro is
// marked and offered for sending at once, and undo and redo take the status with them.
struct TypedCase {
    const char *name;
    QString macro;
    QString differs;
};

class DeskSetupTypedInto : public DeskSetupScreenTest, public ::testing::WithParamInterface<TypedCase> {};

TEST_P(DeskSetupTypedInto, differsAtOnceAndUndoMakesItTheSameAgain)
{
    const TypedCase &row = GetParam();
    openPage();
    deskRunsOurShowfile();
    // Listing the library's own checksum tells the page that the desk holds just these lines, so a
    // later difference can be named without asking the desk for them.
    listWithChecksum(library().deskSetup().checksum());
    refreshed();
    ASSERT_EQ(page->statusText(), QStringLiteral("Same as the desk."));
    chooseMacro(row.macro);

    // The last line is taken in each macro, so the same steps work however many lines the macro
    // has.
    const int last = int(page->editor()->lineRows().size()) - 1;
    QTextEdit *field = commandField(last);
    QTest::mouseClick(field->viewport(), Qt::LeftButton, {}, QPoint(4, 6));
    field->moveCursor(QTextCursor::End);
    // The four keys are typed before the event loop runs, so they are stored as one change and the
    // single undo below takes them all back.
    QTest::keyClicks(field, QStringLiteral(" /nc"));
    refreshed();
    EXPECT_TRUE(field->hasFocus()) << "still in the line";
    EXPECT_EQ(page->statusText(), QStringLiteral("Different from the desk: ") + row.differs + u'.');
    EXPECT_EQ(chooserLabels(), labelsMarking(row.macro));
    EXPECT_TRUE(sendOffered());
    EXPECT_TRUE(deskCalls(QStringLiteral("macros")).isEmpty()) << "the desk's lines were known already";

    // Undo goes through the store while the field still has the focus, so the page must follow it
    // even in the line being edited.
    store->undo();
    refreshed();
    EXPECT_EQ(page->statusText(), QStringLiteral("Same as the desk."));
    EXPECT_EQ(chooserLabels(), labelsMarking(QString()));
    EXPECT_FALSE(shows(QStringLiteral("desk-setup-send")));

    // Redo brings the typed text back and the desk was not asked in between, so the page has to
    // tell the difference from what it already knows.
    store->redo();
    refreshed();
    EXPECT_EQ(page->statusText(), QStringLiteral("Different from the desk: ") + row.differs + u'.');
    EXPECT_TRUE(sendOffered());
}

INSTANTIATE_TEST_SUITE_P(DeskSetupScreen, DeskSetupTypedInto,
                         ::testing::Values(TypedCase{"songStart", "SongStart", "SongStart"},
                                           TypedCase{"windowScroll", "WindowScroll", "WindowScroll"},
                                           TypedCase{"songMacro", "Song Macro", "the Song Macro lines"}),
                         [](const auto &info) { return std::string(info.param.name); });

// The desk's lines are still being asked for when the operator types the library's setup into the one the desk
// reported: that is the desk's, and the next keystroke is told against it.
TEST_F(DeskSetupScreenTest, anEditWhileCheckingThatMeetsTheDesksChecksumIsTheSameAndTheNextDiffers)
{
    openPage();
    deskRunsOurShowfile();
    // The steps below rely on the desk's SongStart being the library's with one line added at the
    // end: adding a line and typing that line's command makes the two equal.
    const DeskSetup desks = changedIn({QStringLiteral("SongStart")});
    listWithChecksum(desks.checksum()); // the desk never sends its lines
    refreshed();
    ASSERT_TRUE(setupSync->isFetching());
    EXPECT_EQ(page->statusText(), QStringLiteral("Checking the desk…"));
    // Send is offered while checking, as the library's lines can go over the desk's without those
    // being known.
    EXPECT_TRUE(sendOffered());

    press(QStringLiteral("desk-setup-add-line"));
    pumpOnce();
    QTextEdit *field = commandField(int(page->editor()->lineRows().size()) - 1);
    ASSERT_TRUE(field->hasFocus());
    // With the last key the library's checksum becomes the one the desk reported, so its lines are
    // now known to be the library's own although they never came.
    QTest::keyClicks(field, desks.macro(DeskSetup::songStart)->lines.back().command);
    refreshed();
    EXPECT_EQ(page->statusText(), QStringLiteral("Same as the desk."));
    EXPECT_FALSE(shows(QStringLiteral("desk-setup-send")));

    // The extra character is measured against the lines just found to be the desk's, so the page
    // names SongStart and does not fall back to "Checking the desk…".
    QTest::keyClicks(field, QStringLiteral("0"));
    refreshed();
    EXPECT_EQ(page->statusText(), QStringLiteral("Different from the desk: SongStart."));
    EXPECT_EQ(chooserLabels(), labelsMarking(QStringLiteral("SongStart")));
    EXPECT_TRUE(sendOffered());
}

// Commas stand between the names and "and" before the last one. "Song Macro" is written as "the
// Song Macro lines", also when it is the only one, and an empty list gives an empty text.
TEST(DeskSetupScreenList, readsTheMacroNamesAsASentence)
{
    EXPECT_EQ(DeskSetupScreen::list({}), QString());
    EXPECT_EQ(DeskSetupScreen::list({"Song Macro"}), QStringLiteral("the Song Macro lines"));
    EXPECT_EQ(DeskSetupScreen::list({"SongStart", "Song Macro"}), QStringLiteral("SongStart and the Song Macro lines"));
    EXPECT_EQ(DeskSetupScreen::list({"SongStart", "WindowScroll", "Song Macro"}),
              QStringLiteral("SongStart, WindowScroll and the Song Macro lines"));
}

TEST_F(DeskSetupScreenTest, sendToDeskSendsExactlyTheMacrosItAskedAbout)
{
    deskRunsOurShowfile();
    // The desk's lines are known before the question is asked, so the question can be limited to
    // the one macro that differs.
    ASSERT_TRUE(deskHolds(changedIn({"WindowScroll"})));
    openPage();
    press(QStringLiteral("desk-setup-send"));
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(dialog()->title(), QStringLiteral("Replace WindowScroll on the desk with this library's?"));
    EXPECT_EQ(dialogText(), QStringLiteral("Song macros already on the desk keep their lines until you update them."));
    EXPECT_EQ(dialogButtons(), (QStringList{"Cancel", "Send to desk"}));

    answer(QStringLiteral("dialog-send-to-desk"));
    // The desk collects the lines over a transfer of its own, so they are there some time after
    // the answer, not right with it.
    ASSERT_TRUE(pumpUntil([&] { return desk.fetched(QStringLiteral("setmacros")).has_value(); }));
    // The bytes are compared as a whole, length included, so a macro sent beyond the one asked
    // about would fail the test.
    EXPECT_EQ(*desk.fetched(QStringLiteral("setmacros")),
              lengthFramed(library().deskSetup().text({QStringLiteral("WindowScroll")}).toUtf8()));
}

TEST_F(DeskSetupScreenTest, beforeTheDesksLinesAreKnownAllThreeAreAskedAboutAndSent)
{
    // No checksum is listed, so the page cannot tell which macros differ. It has to ask about all
    // three, and what it sends is the setup's full text.
    deskRunsOurShowfile();
    openPage();
    press(QStringLiteral("desk-setup-send"));
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(
        dialog()->title(),
        QStringLiteral("Replace SongStart, WindowScroll and the Song Macro lines on the desk with this library's?"));
    answer(QStringLiteral("dialog-send-to-desk"));
    ASSERT_TRUE(pumpUntil([&] { return desk.fetched(QStringLiteral("setmacros")).has_value(); }));
    EXPECT_EQ(*desk.fetched(QStringLiteral("setmacros")), lengthFramed(library().deskSetup().text().toUtf8()));
}

// The desk's calls are read after the event loop has run, so a send that was merely queued by the
// press would be noticed.
TEST_F(DeskSetupScreenTest, cancellingTheQuestionSendsNothing)
{
    deskRunsOurShowfile();
    openPage();
    press(QStringLiteral("desk-setup-send"));
    answer(QStringLiteral("dialog-cancel"));
    pumpOnce();
    EXPECT_TRUE(deskCalls(QStringLiteral("setmacros")).isEmpty());
}

TEST_F(DeskSetupScreenTest, takeTheDesksCopiesEachDifferingMacroIntoTheLibrary)
{
    deskRunsOurShowfile();
    // Two of the three macros differ, so taking just the first one, or the one on show, would
    // leave the setups unequal below.
    const DeskSetup deskSetup = changedIn({"SongStart", "Song Macro"});
    ASSERT_TRUE(deskHolds(deskSetup));
    openPage();
    press(QStringLiteral("desk-setup-take"));
    refreshed();
    EXPECT_EQ(library().deskSetup(), deskSetup);
    // The open editor has to show the taken lines too. If it kept its old copy, the next edit
    // would store that copy over them.
    EXPECT_EQ(page->editor()->working(), deskSetup);
    // Taking overwrites the library's lines without a question, so it has to be possible to undo
    // it.
    EXPECT_TRUE(store->canUndo());
    EXPECT_EQ(dialog(), nullptr); // no question asked
}

TEST_F(DeskSetupScreenTest, updateExistingSongsWaitsForTheSameSetupAndAsksFirst)
{
    deskRunsOurShowfile();
    // While the Song Macro lines differ, updating the songs would use the desk's lines and not the
    // ones on the page, so the button has no action and the label asks to send first.
    ASSERT_TRUE(deskHolds(changedIn({"Song Macro"})));
    openPage();
    chooseMacro(QStringLiteral("Song Macro"));
    EXPECT_FALSE(button(QStringLiteral("desk-setup-update-songs"))->hasAction());
    EXPECT_TRUE(window->findChild<QLabel *>(QStringLiteral("desk-setup-send-first"))->isVisible());

    // The desk now reports the library's own checksum, as it would after a send, and the button
    // must become usable without the page being opened again.
    listWithChecksum(library().deskSetup().checksum());
    refreshed();
    ASSERT_TRUE(button(QStringLiteral("desk-setup-update-songs"))->hasAction());
    EXPECT_FALSE(window->findChild<QLabel *>(QStringLiteral("desk-setup-send-first"))->isVisible());
    press(QStringLiteral("desk-setup-update-songs"));
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(dialog()->title(), QStringLiteral("Update every song's macro on the desk from the Song Macro lines?"));
    answer(QStringLiteral("dialog-update-songs"));
    EXPECT_TRUE(pumpUntil([&] { return !deskCalls(QStringLiteral("retemplate")).isEmpty(); }));

    // With the link paused it cannot act.
    link->pause();
    refreshed();
    EXPECT_FALSE(button(QStringLiteral("desk-setup-update-songs"))->hasAction());
}

TEST_F(DeskSetupScreenTest, updateExistingSongsConfirmedAfterTheDesksSongMacroChangedSendsNothing)
{
    deskRunsOurShowfile();
    // The two agree when the button is pressed, as they must for the question to be asked at all.
    listWithChecksum(library().deskSetup().checksum());
    openPage();
    chooseMacro(QStringLiteral("Song Macro"));
    press(QStringLiteral("desk-setup-update-songs"));
    ASSERT_NE(dialog(), nullptr);

    // While the question is open, the desk's Song Macro lines change: they are no longer the ones asked about.
    ASSERT_TRUE(deskHolds(changedIn({"Song Macro"})));
    // Makes sure the change has been noticed before the question is answered; otherwise the test
    // could pass or fail by timing.
    ASSERT_EQ(setupSync->status(), DeskSetupStatus::different);
    answer(QStringLiteral("dialog-update-songs"));
    // Waiting for something that must not happen has no end point, so the event loop is run for a
    // fixed 200 ms before the calls are read.
    pumpFor(200); // a retemplate, if one went out, reaches the desk
    EXPECT_TRUE(deskCalls(QStringLiteral("retemplate")).isEmpty());
}

TEST_F(DeskSetupScreenTest, resetMovesTheDefaultToTheLibrarysSongNumbersAndSendsNothing)
{
    // With the first and last number moved by 100, a default copied without change would still
    // name pages 101 to 199 and be found out below.
    library().setSongNumbers(SongNumbers(201, 299, 100, 100));
    openPage();
    EXPECT_EQ(window->findChild<QLabel *>(QStringLiteral("desk-setup-numbers"))->text(),
              QStringLiteral("Songs at 201–299, blocks of 100 from 100"));
    press(QStringLiteral("desk-setup-reset"));
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(dialog()->title(),
              QStringLiteral("Reset ") + library().name + QStringLiteral("'s desk setup to the default?"));
    // Resetting throws the library's lines away, so the button that confirms it must have the fill
    // of a destructive action.
    EXPECT_EQ(dialog()->findChild<DeskButton *>(QStringLiteral("dialog-reset"))->fill(),
              DeskButton::fillOf(ButtonKind::destructive));
    answer(QStringLiteral("dialog-reset"));
    ASSERT_TRUE(library().storedDeskSetup().has_value());
    QStringList commands;
    const DeskSetup setup = library().deskSetup();
    for (const DeskMacroLine &line : setup.macro(DeskSetup::songStart)->lines)
        commands << line.command;
    // The page range in the default follows the library's numbers: 201 Thru 299 here, where the
    // standard layout has 101 and 199. The whole command is compared, quotes and all.
    EXPECT_TRUE(commands.contains(QStringLiteral(R"(Off Page 201 Thru 299 - $"SongName"."*")")))
        << commands.join(u'\n').toStdString();
    EXPECT_TRUE(deskCalls(QStringLiteral("setmacros")).isEmpty());
}

// The library is left at its own numbers here, so this covers the label for a library where none
// were set.
TEST_F(DeskSetupScreenTest, theStandardNumbersReadInTheFooter)
{
    openPage();
    EXPECT_EQ(window->findChild<QLabel *>(QStringLiteral("desk-setup-numbers"))->text(),
              QStringLiteral("Songs at 101–199, blocks of 100 from 100"));
}

TEST_F(DeskSetupScreenTest, anEditInThePageIsStoredAsAnUndoableChangeOfTheLibrary)
{
    openPage();
    press(QStringLiteral("desk-setup-add-line"));
    // One added line is enough to give the library a setup of its own where it had been using the
    // default.
    ASSERT_TRUE(library().storedDeskSetup().has_value());
    EXPECT_EQ(library().deskSetup().macro(DeskSetup::songStart)->lines.size(),
              DeskSetup::builtIn().macro(DeskSetup::songStart)->lines.size() + 1);
    EXPECT_TRUE(store->canUndo());
    // After undo the rows are counted in the open editor, not in the library, so this checks that
    // the page follows the store back.
    store->undo();
    refreshed();
    EXPECT_EQ(page->editor()->lineRows().size(), int(DeskSetup::builtIn().macro(DeskSetup::songStart)->lines.size()));
}

TEST_F(DeskSetupScreenTest, thePluginIsCopiedOntoTheChosenStick)
{
    QTemporaryDir stick;
    // The answer to the folder question is queued before the button is pressed, as the question is
    // asked during the press or soon after it.
    t.platform.dialogAnswers.push_back(stick.path());
    openPage();
    press(QStringLiteral("desk-setup-plugin"));
    // The dialog reports the result of the copying, so it is waited for and not expected right
    // after the press.
    ASSERT_TRUE(pumpUntil([&] { return dialog() != nullptr; }));
    EXPECT_EQ(dialog()->title(), QStringLiteral("Desk plugin"));
    EXPECT_EQ(dialogText(),
              QStringLiteral("Plugin 0.9.1 copied to the stick. Put the stick in the desk, then import "
                             "Bandwing from the Plugin pool."));
    EXPECT_EQ(dialogButtons(), QStringList{"OK"});
    // The folder is made on an empty stick, so the copy has to create the whole path. Both plugin
    // files carry the version in their names, the same one the dialog gives.
    const QString folder = stick.path() + QStringLiteral("/grandMA3/gma3_library/datapools/plugins/");
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("Bandwing_0.9.1.xml")));
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("Bandwing_0.9.1.lua")));
    answer(QStringLiteral("dialog-ok"));
    EXPECT_EQ(dialog(), nullptr);
}

TEST_F(DeskSetupScreenTest, aStickThatCannotBeWrittenSaysWhyAndNoChoiceDoesNothing)
{
    QTemporaryDir stick;
    // A plain file with the folder's name keeps the folder from being made, which makes the copy
    // fail on any system without changing permissions.
    QFile blocker(stick.path() + QStringLiteral("/grandMA3"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // a file where the folder must go
    blocker.close();
    t.platform.dialogAnswers.push_back(stick.path());
    // The second answer has no value, as when the operator closes the folder question without
    // choosing. The answers are used in this order.
    t.platform.dialogAnswers.push_back(std::nullopt);
    openPage();
    press(QStringLiteral("desk-setup-plugin"));
    ASSERT_TRUE(pumpUntil([&] { return dialog() != nullptr; }));
    // Only the beginning is compared, since the reason after it comes from the system and can
    // differ.
    EXPECT_TRUE(dialogText().startsWith(QStringLiteral("Couldn't copy the plugin: "))) << dialogText().toStdString();
    answer(QStringLiteral("dialog-ok"));

    press(QStringLiteral("desk-setup-plugin"));
    pumpOnce();
    pumpOnce();
    EXPECT_EQ(dialog(), nullptr);
    // Two titles show that the folder question did come up the second time, so the absence of a
    // dialog comes from the empty choice and not from a press that did nothing.
    EXPECT_EQ(t.platform.dialogTitles.size(), 2);
}

TEST_F(DeskSetupScreenTest, theExampleSongIsTheLowestNumberedDeskSongFirstInLibraryOrder)
{
    // Null for an empty library, and null again with a song made in the app, even one with number
    // 1: just songs from the desk can serve as the example.
    EXPECT_EQ(DeskSetupScreen::example(library()), nullptr);
    appSong(QStringLiteral("Made here"), 1);
    EXPECT_EQ(DeskSetupScreen::example(library()), nullptr);
    // A desk song without a number is used as long as there is no numbered one. It stands first in
    // the library, yet number 4 replaces it as soon as that is added.
    const SongPtr unnumbered = deskSong(QStringLiteral("U1"), QStringLiteral("No number"));
    EXPECT_EQ(DeskSetupScreen::example(library()), unnumbered);
    const SongPtr first = deskSong(QStringLiteral("U2"), QStringLiteral("Four"), 4);
    // A second song with number 4 must not take over, as the earlier one in the library wins a
    // tie. Number 7 loses to both.
    deskSong(QStringLiteral("U3"), QStringLiteral("Also four"), 4);
    deskSong(QStringLiteral("U4"), QStringLiteral("Seven"), 7);
    EXPECT_EQ(DeskSetupScreen::example(library()), first);
}

} // namespace

namespace {

// The lines each command field of the page takes, top to bottom.
QList<int> commandLines(const QWidget &page)
{
    // The line count is kept with the field's height on the page, because the order in which child
    // widgets are found need not be the order in which they stand.
    QList<std::pair<int, int>> found;
    for (QTextEdit *field : page.findChildren<QTextEdit *>(QStringLiteral("line-command"))) {
        if (!field->isVisibleTo(&page))
            continue;
        int lines = 0;
        // A block is one paragraph and can wrap over several lines, so its layout is asked for the
        // number. A block without a layout counts as one line.
        for (QTextBlock block = field->document()->begin(); block.isValid(); block = block.next())
            lines += block.layout() ? block.layout()->lineCount() : 1;
        found.append({field->mapTo(&page, QPoint()).y(), lines});
    }
    // Pairs compare by their first part, so this puts the fields in order from top to bottom.
    std::sort(found.begin(), found.end());
    QList<int> out;
    for (const auto &[y, lines] : found)
        out << lines;
    return out;
}

} // namespace

// In the page of the smallest window the first note leaves the commands as whole as they were: the note column
// gives way first. In the page of the default window it takes its full width.
TEST_F(DeskSetupScreenTest, aNoteInTheSmallestWindowLeavesTheCommandsWhole)
{
    // The sample supplies the commands that are measured. The two assertions below make sure at
    // least four of them fit on one line, or the comparison would prove little.
    useSample();
    DeskSetupScreen &shown = openPage(729, 547);
    pumpOnce();
    const QList<int> before = commandLines(shown);
    ASSERT_GE(before.size(), 4);
    // Counts the commands that take exactly one line, which is what being whole means here.
    const auto whole = [](const QList<int> &lines) { return int(std::count(lines.begin(), lines.end(), 1)); };
    ASSERT_GE(whole(before), 4);

    DeskSetup setup = library().deskSetup();
    DeskMacro start = setup.macro(DeskSetup::songStart)->copy();
    // The note goes in through the store and not by typing, so no field has the focus and the page
    // lays itself out from the stored setup alone.
    start.lines[0].note = QStringLiteral("Picks the song's main sequence");
    setup.set(std::move(start));
    store->setDeskSetup(store->active(), setup);
    pumpOnce();
    pumpOnce();
    // The counts are compared field by field, so a command that wraps onto one more line fails the
    // test even when the others stay as they were.
    EXPECT_EQ(commandLines(shown), before);
    auto *editor = shown.findChild<DeskSetupEditor *>();
    ASSERT_NE(editor, nullptr);
    // The column may widen for the note as far as the commands leave room: at least the narrow
    // width, but less than the full one in this window.
    EXPECT_LT(editor->noteWidth(), DeskSetupEditor::wideNoteWidth);
    EXPECT_GE(editor->noteWidth(), DeskSetupEditor::narrowNoteWidth);

    // The setup stays as it is and just the window grows, so the column reaching its full width
    // comes from the room gained.
    window->resize(969, 727);
    pumpOnce();
    pumpOnce();
    EXPECT_EQ(editor->noteWidth(), DeskSetupEditor::wideNoteWidth);
    QTextEdit *note = shown.findChild<QTextEdit *>(QStringLiteral("line-note"));
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->width(), DeskSetupEditor::wideNoteWidth);
}
