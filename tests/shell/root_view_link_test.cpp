/*
 * Checks how the root view asks before linking the active library to a desk's showfile, how its
 * overlay shuts out input while songs are being sent, and what stays behind once it is destroyed.
 * The first-link tests script the fake desk's hello, songs and setup plan, then show the root
 * view, move the test clock past the hello delay and pump events until the question or the link
 * appears. The sending tests hand OSC messages straight to the desk sync instead. Timers follow
 * the test clock while desk replies come through the event loop, so a test has to advance the one
 * and pump the other. Results are read from the store, the dialog service, the link's log and
 * widgets found by object name.
 */
#include "root_fixture.h"

#include "osc/osc_message.h"
#include "shell/ui/sending_overlay.h"
#include "shell/ui/toolbar_button.h"
#include "support/failed_transfers.h"
#include "support/link_log.h"
#include "support/named_rows.h"
#include "sync/setup_plan_format.h"
#include "sync/setup_plans.h"
#include "theme/ui/app_dialog.h"
#include "theme/ui/desk_button.h"
#include "theme/ui/dialog_service.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTest>

namespace {

// The fake desk's hello carries this ID, and a link exists once the active library's deskIDs
// contain it.
const QString showfileID = QStringLiteral("SF9");

// Puts the body's size in bytes, as decimal text, and a newline before the body. "M\tA\tB\n" is 6
// bytes long, so it goes out as "6\nM\tA\tB\n".
QByteArray lengthFramed(const QByteArray &body)
{
    return QByteArray::number(body.size()) + '\n' + body;
}

// --- The first link --------------------------------------------------------------------------------------------

// A desk that runs a showfile no library is linked to, with two songs and a setup plan.
class RootViewFirstLink : public RootViewTest {
protected:
    // The base SetUp runs first, since the lines after it change the script of the desk it
    // prepares.
    void SetUp() override
    {
        RootViewTest::SetUp();
        desk.script().hello.showfileLibraryID = showfileID;
        desk.script().songs = {FakeSong{QStringLiteral("AB12CD"), QStringLiteral("Intro"), 120, 1, 201, 101},
                               FakeSong{QStringLiteral("EF34GH"), QStringLiteral("Rock & Roll"), 128, 2, 202, 102}};
    }

    // Has to be called before question(), which sets off the hello that leads to the plan being
    // fetched.
    void plan(const QByteArray &lines)
    {
        desk.script().payloads.insert(QStringLiteral("setupplan"), lengthFramed(lines));
    }

    // Shows the root view and waits until the question is up; none when it never came.
    AppDialog *question()
    {
        showRoot();
        clock.advance(RootView::helloDelayMs);
        // Stops on either outcome. Without the check for linked(), a plan that links with no
        // question would have to sit out the whole wait for a dialog that never comes.
        pumpUntil([this] { return DialogService::of(root.get()).topDialog() != nullptr || linked(); });
        return DialogService::of(root.get()).topDialog();
    }

    [[nodiscard]] bool linked() const { return store().active()->deskIDs.contains(showfileID); }
};

TEST_F(RootViewFirstLink, linkLinksTheShowfileAndMergesTheWaitingList)
{
    // The tags and the ampersand are there on purpose: they would vanish or change if a label
    // treated the desk's text as markup. The T line also has a fourth field, which the question
    // has to show as well.
    plan("M\tSong macro <b>1</b>\tMacro 101\nT\tSong 2 page\tPage 102\tOld & busy\n");
    AppDialog *dialog = question();
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(linked());
    // While the question is open the desk's songs are held in the store as a waiting list, and
    // they join the library after the user agrees.
    ASSERT_TRUE(store().waitingList().has_value());

    // Title and the desk's own text, shown as typed.
    const QList<QLabel *> labels = dialog->findChildren<QLabel *>();
    // Asks for the text and for Qt::PlainText on the same label. Matching the text alone would
    // also accept a label that keeps the tags in text() but draws them as bold type.
    const auto shows = [&](const QString &text) {
        return std::any_of(labels.begin(), labels.end(), [&](const QLabel *label) {
            return label->text().contains(text) && label->textFormat() == Qt::PlainText;
        });
    };
    EXPECT_TRUE(shows(QStringLiteral("Set up this showfile?")));
    EXPECT_TRUE(shows(QStringLiteral("Song macro <b>1</b> at Macro 101")));
    EXPECT_TRUE(shows(QStringLiteral("Old & busy")));
    auto *link = dialog->findChild<DeskButton *>(QStringLiteral("dialog-link"));
    auto *cancel = dialog->findChild<DeskButton *>(QStringLiteral("dialog-cancel"));
    ASSERT_TRUE(link && cancel);
    // Link has to stand to the left of Cancel. Both positions are mapped to the root view because
    // x() values compare only within one coordinate system.
    EXPECT_LT(link->mapTo(root.get(), QPoint()).x(), cancel->mapTo(root.get(), QPoint()).x());

    QTest::mouseClick(link, Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([this] { return linked(); }));
    // Waited for separately from the link, so the test does not depend on both happening in the
    // same turn of the event loop.
    ASSERT_TRUE(pumpUntil([this] { return store().active()->songs.size() == 2; }));
    EXPECT_EQ(store().active()->songs[1]->name, QStringLiteral("Rock & Roll"));
}

struct DeclineCase {
    const char *name;
    bool byBarrier; // else Cancel
};

class RootViewFirstLinkDeclined : public RootViewFirstLink, public testing::WithParamInterface<DeclineCase> {};

// Both ways of declining have to end alike: the showfile's ID is noted as declined, nothing is
// linked and no song is merged.
TEST_P(RootViewFirstLinkDeclined, cancelOrAClickBesideDeclinesForTheRun)
{
    plan("M\tSong macro 1\tMacro 101\n");
    AppDialog *dialog = question();
    ASSERT_NE(dialog, nullptr);
    if (GetParam().byBarrier) {
        QWidget *barrier = root->findChild<QWidget *>(QStringLiteral("dialog-barrier"));
        ASSERT_NE(barrier, nullptr);
        // The point near the barrier's corner keeps the click beside the dialog. Without a
        // position QTest would click the middle of the barrier.
        QTest::mouseClick(barrier, Qt::LeftButton, {}, QPoint(5, 5));
    } else {
        QTest::mouseClick(dialog->findChild<DeskButton *>(QStringLiteral("dialog-cancel")), Qt::LeftButton);
    }
    ASSERT_TRUE(pumpUntil([this] { return store().declinedShowfileIDs().contains(showfileID); }));
    EXPECT_FALSE(linked());
    EXPECT_TRUE(store().active()->songs.empty());

    // The next list from that showfile asks nothing.
    deskSync().requestList();
    // The list that raised the question was the first, so a count of 2 means the requested one has
    // arrived. Checking for a dialog earlier would prove nothing.
    ASSERT_TRUE(pumpUntil([this] { return deskSync().listsReceived() == 2; }));
    pumpFor(50); // gives a link question raised by the second list the time to open
    EXPECT_EQ(DialogService::of(root.get()).topDialog(), nullptr);
    EXPECT_FALSE(linked());
}

INSTANTIATE_TEST_SUITE_P(RootView, RootViewFirstLinkDeclined,
                         testing::Values(DeclineCase{"cancel", false}, DeclineCase{"clickBeside", true}),
                         [](const auto &info) { return std::string(info.param.name); });

// A setup plan that did not come is said in the question itself, with why, and the activity log says the same.
class RootViewPlanFailed : public RootViewFirstLink, public testing::WithParamInterface<FailedTransferCase> {};

TEST_P(RootViewPlanFailed, theQuestionSaysWhyThePlanDidNotCome)
{
    const FailedTransferCase &row = GetParam();
    // The failure is scripted before the root view is shown, so it is in place when the plan is
    // requested.
    scriptFailure(desk, row, QStringLiteral("setupplan"));
    showRoot();
    clock.advance(RootView::helloDelayMs);
    ASSERT_TRUE(letTransferFail(row, desk, link(), clock, QStringLiteral("setupplan"), SetupPlans::transferTimeoutMs));
    ASSERT_TRUE(pumpUntil([this] { return DialogService::of(root.get()).topDialog() != nullptr; }));
    AppDialog *dialog = DialogService::of(root.get()).topDialog();
    EXPECT_EQ(dialog->title(), QStringLiteral("Set up this showfile?"));
    const QList<QLabel *> labels = dialog->findChildren<QLabel *>();
    // Compares the whole text, unlike the search for a part of it in the link test, and wants the
    // label visible, so a hidden label with the right reason does not count.
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [&](const QLabel *label) {
        return label->text() == row.text && label->isVisible();
    })) << row.text.toStdString();
    EXPECT_TRUE(loggedTexts(link().log(), LogKind::problem).contains(row.text));
    EXPECT_FALSE(linked());
}

// The refused case sends a correctly framed body, which leaves the sender's address as the reason
// for the failure. The cutShort case announces 40 bytes but carries 6, so the transfer ends before
// the promised length is reached.
INSTANTIATE_TEST_SUITE_P(
    RootView, RootViewPlanFailed,
    testing::Values(
        FailedTransferCase{"refused", FakeDesk::TransferFault::fromStranger, lengthFramed("M\tA\tB\n"), true,
                           QStringLiteral("The setup plan didn't arrive: the app refused a connection from 127.0.0.2, "
                                          "which isn't the desk.")},
        FailedTransferCase{"timedOut", FakeDesk::TransferFault::neverConnects, std::nullopt, true,
                           QStringLiteral("The desk didn't send the setup plan: it didn't connect within 10 s.")},
        FailedTransferCase{"cutShort", FakeDesk::TransferFault::none, QByteArray("40\nM\tA\tB\n"), false,
                           QStringLiteral("The setup plan didn't arrive in full: the connection was cut short.")}),
    [](const auto &info) { return std::string(info.param.name); });

// With K lines alone there is nothing to confirm, so the link is made without a dialog. question()
// then returns null because linked() ended its wait.
TEST_F(RootViewFirstLink, aPlanThatOnlyKeepsAsksNothingAndLinks)
{
    plan("K\tSong macro 1\tMacro 101\nK\tSong 1 page\tPage 101\n");
    EXPECT_EQ(question(), nullptr);
    EXPECT_TRUE(pumpUntil([this] { return linked(); }));
}

TEST_F(RootViewFirstLink, aRootViewOffScreenAnswersNo)
{
    // Built but not shown, so there is no window on which a question could appear.
    makeRoot();
    bool answered = false;
    // Starts as true so that the false expected at the end can come only from the callback.
    bool answer = true;
    root->confirmSetup(SetupPlanResult{}, [&](bool yes) {
        answered = true;
        answer = yes;
    });
    // The answer must not arrive inside the confirmSetup() call itself; one turn of the event loop
    // delivers it.
    EXPECT_FALSE(answered);
    pumpOnce();
    EXPECT_TRUE(answered);
    EXPECT_FALSE(answer);
}

// --- The sending overlay ---------------------------------------------------------------------------------------

class RootViewSending : public RootViewTest {
protected:
    // The desk runs the active library's showfile, so a batch of songs can go.
    void sendSongs(int count)
    {
        // The same ID goes into the library and into the hello below. If they differed, the desk
        // would not be running this library's showfile and the batch could not go.
        store().active()->deskIDs = {QStringLiteral("SF1")};
        deskSync().handle(
            OscMessage(QStringLiteral("/bw/hello"),
                       {OscString{QStringLiteral("0.9.1")}, OscString{QString()}, OscString{QStringLiteral("SF1")}}));
        std::vector<SongPtr> songs;
        for (int i = 0; i < count; ++i)
            songs.push_back(addSong(QStringLiteral("New %1").arg(i + 1)));
        songEdits().sendAll(songs, false);
        // Makes sure a batch is really under way, otherwise the overlay checks that follow would
        // have nothing to show.
        ASSERT_TRUE(songEdits().sendProgress().has_value());
    }

    [[nodiscard]] SendingOverlay *overlay() const
    {
        return root->findChild<SendingOverlay *>(QStringLiteral("sending-overlay"));
    }
};

TEST_F(RootViewSending, theOverlayCoversEverythingAndTakesThePointerAndTheKeyboard)
{
    showRoot();
    auto *field = new QLineEdit(root->pageWidget(RootView::Page::console));
    field->setObjectName(QStringLiteral("field"));
    field->show();
    field->setFocus();
    ASSERT_TRUE(pumpUntil([&] { return QApplication::focusWidget() == field; }));
    // Gives the store a step to undo. Without it Ctrl+Z and the undo button would do nothing
    // anyway, and the checks below would pass even with no overlay.
    store().rename(store().active(), QStringLiteral("Renamed"));
    pumpOnce();

    sendSongs(3);
    SendingOverlay *cover = overlay();
    ASSERT_NE(cover, nullptr);
    EXPECT_TRUE(cover->isVisible());
    EXPECT_EQ(cover->geometry(), root->rect());
    EXPECT_EQ(QApplication::focusWidget(), cover);
    EXPECT_EQ(cover->findChild<QLabel *>(QStringLiteral("sending-count"))->text(), QStringLiteral("0 of 3"));
    auto *bar = cover->findChild<QProgressBar *>(QStringLiteral("sending-progress"));
    EXPECT_EQ(bar->maximum(), 3);

    // Typing into the field under it, Tab to it, shortcuts and a click on the undo button all come to nothing.
    QTest::keyClicks(field, QStringLiteral("xyz"));
    // The keys were sent to the field itself although the overlay has the focus, so the field
    // stays empty only if key presses are stopped before they reach it.
    EXPECT_TRUE(field->text().isEmpty());
    QTest::keyClick(cover, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), cover);
    QTest::keyClick(cover, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(store().active()->name, QStringLiteral("Renamed"));
    auto *undo = root->findChild<ToolbarButton *>(QStringLiteral("undo"));
    ASSERT_TRUE(undo->isEnabled());
    // The click goes to the window, not to the button, so that the usual search for the widget
    // under the pointer decides who gets it. Sent straight to the button, it would bypass the
    // overlay on top.
    QTest::mouseClick(root->windowHandle(), Qt::LeftButton, {}, undo->mapTo(root.get(), undo->rect().center()));
    EXPECT_EQ(store().active()->name, QStringLiteral("Renamed"));

    deskSync().handle(OscMessage(QStringLiteral("/bw/making"), {OscInt{2}, OscInt{3}}));
    pumpOnce();
    EXPECT_EQ(cover->findChild<QLabel *>(QStringLiteral("sending-count"))->text(), QStringLiteral("2 of 3"));
    EXPECT_EQ(bar->value(), 2);

    // The desk's answer counts once it has fetched the batch.
    ASSERT_TRUE(pumpUntil([&] {
        // Sent again on each pass, because an answer that comes before the fetch leaves the
        // progress in place. The loop ends with the first one that clears it.
        deskSync().handle(OscMessage(QStringLiteral("/bw/made"), {OscInt{3}, OscInt{0}}));
        return !songEdits().sendProgress();
    }));
    pumpOnce();
    EXPECT_FALSE(cover->isVisible());
    // The overlay hands the focus back to the widget that had it before the batch, and typing
    // works there again.
    EXPECT_EQ(QApplication::focusWidget(), field);
    QTest::keyClicks(field, QStringLiteral("ok"));
    EXPECT_EQ(field->text(), QStringLiteral("ok"));
}

TEST_F(RootViewSending, aTotalOfZeroShowsAnIndeterminateBar)
{
    showRoot();
    SendingOverlay *cover = overlay();
    // A QProgressBar whose minimum and maximum are both 0 shows a busy indicator with no
    // percentage, which suits a batch whose size is not known yet.
    cover->setProgress(std::pair{0, 0});
    auto *bar = cover->findChild<QProgressBar *>(QStringLiteral("sending-progress"));
    EXPECT_EQ(bar->minimum(), 0);
    EXPECT_EQ(bar->maximum(), 0);
    cover->setProgress(std::nullopt);
    EXPECT_FALSE(cover->isVisible());
}

// --- Teardown --------------------------------------------------------------------------------------------------

TEST_F(RootViewTest, afterTeardownNothingCallsTheRootViewOrItsControllers)
{
    // The three hooks checked next sit in the store, which outlives the root view. Any left set
    // after the reset could call into destroyed objects.
    showAndHearTheDesk();
    EXPECT_TRUE(store().onFirstLink);
    EXPECT_TRUE(store().undoAllowed);
    EXPECT_TRUE(store().afterUndo);
    root.reset();
    EXPECT_FALSE(store().onFirstLink);
    EXPECT_FALSE(store().undoAllowed);
    EXPECT_FALSE(store().afterUndo);

    // Everything the desk can say, after the root view is gone.
    desk.script().hello.showfileLibraryID = QStringLiteral("SF7");
    desk.script().songs = {FakeSong{QStringLiteral("AB12CD"), QStringLiteral("Intro")}};
    desk.sendHello();
    desk.sendSongList();
    for (const char *address : {"/bw/lib/saved", "/bw/lib/stale", "/bw/macros/saved"})
        desk.send(OscMessage(QString::fromLatin1(address), {OscString{QStringLiteral("r2")}}));
    desk.send(OscMessage(QStringLiteral("/bw/converted"), {OscInt{1}, OscInt{0}, OscInt{0}, OscString{}}));
    desk.sendError(QStringLiteral("Unknown request: setupplan"));
    ASSERT_TRUE(pumpUntil([this] { return desk.repliesSent(); }));
    pumpFor(100); // gives the fake desk's replies the time to arrive before the clock jumps
    // Two minutes is enough for several of the 30 s stale checks, so a timer that survived the
    // root view would fire here.
    clock.advance(120'000);
    store().undo();
    // Shows that the desk sync kept receiving after the reset, so the messages above did reach the
    // app and were not simply dropped.
    EXPECT_GE(deskSync().listsReceived(), 2);
}

} // namespace
