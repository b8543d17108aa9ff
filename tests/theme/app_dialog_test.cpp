/*
 * Drives real dialogs over a shown window with synthetic clicks and keys, then checks what the
 * caller hears, where the boxes land and who holds the keyboard. Tests open a dialog through the
 * service that belongs to the window, act on its buttons, its barrier or the topmost dialog, and
 * read what the callbacks recorded. A question has three outcomes: true or false from a button,
 * and none when it is dismissed by Esc or by the barrier. Events and layout must have run before
 * geometry is read, and the window must be active before focus is compared.
 */
#include "theme/ui/app_dialog.h"
#include "theme/ui/desk_button.h"
#include "theme/ui/dialog_service.h"
#include "theme/ui/palette.h"

#include "support/test_helpers.h"

#include <QLabel>
#include <QLineEdit>
#include <QSet>
#include <QShortcut>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// GoogleTest builds a new fixture for each test, so the window, its page field and the list of
// answers start fresh and no open dialog carries over into the next test.
class AppDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto *layout = new QVBoxLayout(&window);
        field = new QLineEdit;
        field->setObjectName(QStringLiteral("page-field"));
        layout->addWidget(field);
        layout->addStretch();
        window.resize(1200, 780);
        window.show();
        // Runs the pending show and layout events, so the tests start from settled geometry.
        QApplication::processEvents();
    }

    // Maps the widget's origin into window coordinates, so boxes with different parents can be
    // compared. The right() and bottom() of a QRect name the last pixel inside it, which is why
    // the gap sums in the tests carry a 1.
    QRect inWindow(QWidget *widget) const { return QRect(widget->mapTo(&window, QPoint(0, 0)), widget->size()); }
    DialogService &service() { return DialogService::of(&window); }
    // A click on the page where no dialog is: the barrier takes it.
    void clickOutside() { QTest::mouseClick(service().topBarrier(), Qt::LeftButton, {}, QPoint(10, 10)); }

    // Opens the two-button question and records its outcome. The actions are given as Cancel, then
    // Delete, the reverse of how they appear from left to right. The tests find the buttons by
    // names that follow the labels: "Delete" becomes dialog-delete.
    AppDialog *askDelete()
    {
        return service().ask(QStringLiteral("Delete this show?"), QStringLiteral("It cannot be undone."),
                             {DialogAction{QStringLiteral("Cancel"), false},
                              DialogAction{QStringLiteral("Delete"), true, ButtonKind::destructive}},
                             &window, [this](std::optional<bool> a) { answers.push_back(a); });
    }

    QWidget window;
    QLineEdit *field = nullptr;
    // An empty list means that no dialog has answered yet; an empty optional inside it means that
    // one was dismissed without a choice. The two must not be mixed up in a check.
    std::vector<std::optional<bool>> answers;
};

TEST_F(AppDialogTest, confirmingButtonStandsLeftOfCancelAtTheRightEdge)
{
    AppDialog *dialog = askDelete();
    auto *cancel = dialog->findChild<DeskButton *>(QStringLiteral("dialog-cancel"));
    auto *remove = dialog->findChild<DeskButton *>(QStringLiteral("dialog-delete"));
    ASSERT_TRUE(cancel && remove);
    const QRect footer = inWindow(dialog->footer());
    EXPECT_LT(inWindow(remove).right(), inWindow(cancel).left());
    // With Delete ending at pixel 99 and Cancel starting at 108, the free pixels are 100 to 107:
    // 108 - 99 - 1 = 8.
    EXPECT_EQ(inWindow(cancel).left() - inWindow(remove).right() - 1, 8);
    EXPECT_EQ(inWindow(cancel).top(), inWindow(remove).top());
    // Both sides are last pixels, so their difference is the inset itself and needs no 1.
    EXPECT_EQ(footer.right() - inWindow(cancel).right(), AppDialog::sideInset);
    EXPECT_EQ(dialog->width(), 460);
    // Opening alone must not answer; the click below is the first thing that may.
    EXPECT_TRUE(answers.empty());

    QTest::mouseClick(remove, Qt::LeftButton);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], std::optional<bool>(true));
    EXPECT_FALSE(service().isOpen());
}

// The footer's note starts where the body's text starts, and its last button ends where the text ends.
TEST_F(AppDialogTest, theFooterLinesUpWithTheBody)
{
    AppDialog *dialog = askDelete();
    auto *note = new QLabel(QStringLiteral("Undo brings it back."));
    note->setObjectName(QStringLiteral("footer-note"));
    dialog->setFooterNote(note);
    // The note joins a dialog that is already open, so the layout needs another run before
    // positions are read.
    QApplication::processEvents();
    auto *cancel = dialog->findChild<DeskButton *>(QStringLiteral("dialog-cancel"));
    const QRect title = inWindow(dialog->findChild<QLabel *>(QStringLiteral("dialog-title")));
    const QRect text = inWindow(dialog->content());
    EXPECT_EQ(title.left() - inWindow(dialog).left(), AppDialog::sideInset);
    EXPECT_EQ(inWindow(note).left(), text.left());
    EXPECT_EQ(inWindow(cancel).right(), text.right());
}

TEST_F(AppDialogTest, wideActionsWrapWithinTheRightThreeQuartersInReverseOrder)
{
    // Four labels too wide for one row force the wrap. Cancel is given first and so has to come
    // out last, at the bottom right.
    AppDialog *dialog = service().ask(QStringLiteral("Settle the differences"), QStringLiteral("Three macros differ."),
                                      {DialogAction{QStringLiteral("Cancel"), false},
                                       DialogAction{QStringLiteral("Take the desk's for all"), false},
                                       DialogAction{QStringLiteral("Keep the app's for all"), true},
                                       DialogAction{QStringLiteral("Send to desk…"), true, ButtonKind::primary}},
                                      &window, {});
    const QRect footer = inWindow(dialog->footer());
    const QList<QWidget *> &given = dialog->actions();
    QList<QRect> shown; // in the order they are shown: the given order reversed
    for (auto it = given.rbegin(); it != given.rend(); ++it)
        shown.append(inWindow(*it));
    // The left edge of the right three quarters of the space between the insets. With a footer 460
    // wide and an inset of 20, for example, that is 20 + 420 / 4 = 125 pixels from the footer's
    // left.
    const int leftQuarterEnd = footer.left() + AppDialog::sideInset + (footer.width() - 2 * AppDialog::sideInset) / 4;
    QSet<int> rowTops;
    for (const QRect &box : shown) {
        EXPECT_GE(box.left(), leftQuarterEnd);
        // Different top edges count the rows. With fewer than two, nothing has wrapped and the
        // checks between rows would prove nothing.
        rowTops.insert(box.top());
    }
    EXPECT_GE(rowTops.size(), 2);
    // Reading order follows the reversed list: left to right, then the next row down.
    for (int i = 1; i < shown.size(); ++i) {
        // Equal vertical centres mean the same row.
        const bool sameRow = shown[i].center().y() == shown[i - 1].center().y();
        if (sameRow) {
            // A box ending at pixel 199 leaves 200 as the next free pixel, so its neighbour starts
            // at 208.
            EXPECT_EQ(shown[i].left(), shown[i - 1].right() + 1 + 8);
        } else {
            EXPECT_GE(shown[i].top(), shown[i - 1].bottom() + 1 + 8);
        }
    }
    // Every row ends at the footer's right padding; "Cancel" is last, at the right edge.
    EXPECT_EQ(footer.right() - shown.last().right(), AppDialog::sideInset);
    // A box whose successor has another centre is the last of its row. The final box has no
    // successor and is already checked above.
    for (int i = 0; i + 1 < shown.size(); ++i) {
        if (shown[i].center().y() != shown[i + 1].center().y()) {
            EXPECT_EQ(footer.right() - shown[i].right(), AppDialog::sideInset);
        }
    }
}

TEST_F(AppDialogTest, aClickOnTheBarrierOrEscAnswersNone)
{
    askDelete();
    clickOutside();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], std::nullopt);
    EXPECT_FALSE(service().isOpen());

    // A second question on the same window shows that the service can open again after a
    // dismissal; its outcome is added as the second entry.
    askDelete();
    QTest::keyClick(service().topDialog(), Qt::Key_Escape);
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[1], std::nullopt);
    EXPECT_FALSE(service().isOpen());
}

TEST_F(AppDialogTest, aClickInsideTheDialogOffItsButtonsAnswersNothing)
{
    AppDialog *dialog = askDelete();
    // The point is in the dialog's own coordinates, near its top left corner and so away from the
    // footer. It must not count as a click on the barrier.
    QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_TRUE(answers.empty());
    EXPECT_TRUE(service().isOpen());
}

// Unlike a question opened with ask, a confirmation reports a plain bool, so both kinds of
// dismissal come back as false, the same as Cancel.
TEST_F(AppDialogTest, confirmationAnswersTrueOnlyForItsConfirmingButton)
{
    struct Case {
        const char *name;
        // Takes the dialog as an argument because the table is built before any dialog is open,
        // and each round opens a new one.
        std::function<void(AppDialog *)> close;
        bool answer;
    };
    const std::vector<Case> cases{
        {"confirm",
         [](AppDialog *d) {
             QTest::mouseClick(d->findChild<DeskButton *>(QStringLiteral("dialog-delete-library")), Qt::LeftButton);
         },
         true},
        {"cancel",
         [](AppDialog *d) {
             QTest::mouseClick(d->findChild<DeskButton *>(QStringLiteral("dialog-cancel")), Qt::LeftButton);
         },
         false},
        {"barrier", [this](AppDialog *) { clickOutside(); }, false},
        {"escape", [](AppDialog *d) { QTest::keyClick(d, Qt::Key_Escape); }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Starts empty, so a callback that never ran differs from false as well as from true.
        std::optional<bool> answer;
        AppDialog *dialog = service().confirm(QStringLiteral("Delete this library?"),
                                              QStringLiteral("All its shows go."), QStringLiteral("Delete library"),
                                              ButtonKind::destructive, &window, [&answer](bool yes) { answer = yes; });
        auto *confirm = dialog->findChild<DeskButton *>(QStringLiteral("dialog-delete-library"));
        ASSERT_TRUE(confirm);
        EXPECT_EQ(confirm->fill(), QColor(Palette::red));
        c.close(dialog);
        EXPECT_EQ(answer, std::optional<bool>(c.answer));
        EXPECT_FALSE(service().isOpen());
    }
}

TEST_F(AppDialogTest, whenTheAskingScreenGoesTheDialogClosesWithoutAnswer)
{
    // A bare QObject is enough as the asking screen: the dialog is bound to the object's life, not
    // to a widget.
    auto *screen = new QObject;
    bool answered = false;
    service().confirm(QStringLiteral("Link?"), QStringLiteral("Link this showfile."), QStringLiteral("Link"),
                      ButtonKind::primary, screen, [&answered](bool) { answered = true; });
    ASSERT_TRUE(service().isOpen());
    delete screen;
    // Read without a turn of the event loop, so the dialog has to be closed by the time the delete
    // returns.
    EXPECT_FALSE(service().isOpen());
    EXPECT_FALSE(answered);
}

TEST_F(AppDialogTest, thePageUnderTheBarrierGetsNoKeysAndNoShortcuts)
{
    int settings = 0;
    auto *shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma), &window);
    QObject::connect(shortcut, &QShortcut::activated, &window, [&settings] { ++settings; });
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Comma, Qt::ControlModifier);
    // Proves that the shortcut works while no dialog is open; without this, the unchanged count at
    // the end would show nothing.
    ASSERT_EQ(settings, 1);

    askDelete();
    // The keys are aimed at the page's field itself, so moving the focus into the dialog is not
    // enough to keep them out.
    QTest::keyClicks(field, QStringLiteral("abc"));
    EXPECT_EQ(field->text(), QString());
    // The shortcut is tried from the dialog and from the page. The count stays at the 1 from
    // before the dialog opened.
    QTest::keyClick(service().topDialog(), Qt::Key_Comma, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_EQ(settings, 1);
    EXPECT_TRUE(answers.empty());
}

TEST_F(AppDialogTest, dialogsStackAndEscClosesOnlyTheTopOne)
{
    askDelete();
    AppDialog *first = service().topDialog();
    bool secondAnswered = false;
    service().message(QStringLiteral("Saved"), QStringLiteral("The library was saved."), &window,
                      [&secondAnswered] { secondAnswered = true; });
    ASSERT_NE(service().topDialog(), first);
    QTest::keyClick(service().topDialog(), Qt::Key_Escape);
    // A message has no answer to give, so its callback only tells that it closed, and it runs for
    // Esc too. The question below it must stay unanswered.
    EXPECT_TRUE(secondAnswered);
    EXPECT_TRUE(answers.empty());
    EXPECT_EQ(service().topDialog(), first);
    QTest::mouseClick(first->findChild<DeskButton *>(QStringLiteral("dialog-cancel")), Qt::LeftButton);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], std::optional<bool>(false));
}

// The keyboard goes back where it was: after Esc, a click on the barrier or an answer, the control that had the
// focus before the first dialog opened has it again, so its keys work without a click.
TEST_F(AppDialogTest, theFocusReturnsToThePageControlThatHadItWhenTheLastDialogCloses)
{
    auto *list = new QLineEdit;
    list->setObjectName(QStringLiteral("page-list"));
    window.layout()->addWidget(list);
    pumpOnce(); // a control added to a shown page shows at the next turn
    window.activateWindow();
    // No widget has the focus while its window is inactive, so the focus checks would fail for the
    // wrong reason without this wait.
    ASSERT_TRUE(pumpUntil([this] { return window.isActiveWindow(); }));
    // Round 0 closes the last dialog by Esc, round 1 by the barrier and round 2 by its Cancel
    // button.
    for (int how = 0; how < 3; ++how) {
        list->setFocus();
        ASSERT_TRUE(list->hasFocus());
        askDelete();
        ASSERT_FALSE(list->hasFocus());
        service().message(QStringLiteral("Saved"), QStringLiteral("The library was saved."), &window);
        QTest::keyClick(service().topDialog(), Qt::Key_Escape); // the stacked one: the first is still open
        EXPECT_FALSE(list->hasFocus());
        if (how == 0)
            QTest::keyClick(service().topDialog(), Qt::Key_Escape);
        else if (how == 1)
            clickOutside();
        else
            QTest::mouseClick(service().topDialog()->findChild<DeskButton *>(QStringLiteral("dialog-cancel")),
                              Qt::LeftButton);
        // Lets events posted by the closing arrive before the focus is read.
        pumpOnce();
        EXPECT_EQ(service().topDialog(), nullptr);
        EXPECT_TRUE(list->hasFocus()) << "closed by " << how << "; focus on "
                                      << (QApplication::focusWidget()
                                              ? QApplication::focusWidget()->objectName().toStdString()
                                              : std::string("nothing"));
    }
}

TEST_F(AppDialogTest, aDialogWithContentOfItsOwnFinishesItself)
{
    auto *name = new QLineEdit;
    // The dialog takes the button when it is built, and the button's action needs the dialog. So
    // the button is made first with an empty action and gets the real one afterwards.
    auto *save = new DeskButton(QStringLiteral("Save"), {}, ButtonKind::primary);
    auto *dialog = new AppDialog(QStringLiteral("Rename"), name, {save}, AppDialog::wideWidth);
    save->setAction([dialog, name] {
        if (!name->text().isEmpty())
            dialog->finish(true);
    });
    std::optional<bool> answer;
    service().show(dialog, &window, [&answer](std::optional<bool> a) { answer = a; });
    EXPECT_EQ(dialog->width(), 540);
    EXPECT_TRUE(name->hasFocus()); // a text field takes the keyboard at once
    QTest::mouseClick(save, Qt::LeftButton);
    // The name is still empty, so the action left the dialog open and no outcome was reported.
    EXPECT_FALSE(answer);
    QTest::keyClicks(name, QStringLiteral("Encore"));
    QTest::mouseClick(save, Qt::LeftButton);
    EXPECT_EQ(answer, std::optional<bool>(true));
}

TEST_F(AppDialogTest, theDialogStaysCentredWhenTheWindowResizes)
{
    AppDialog *dialog = askDelete();
    window.resize(800, 600);
    QApplication::processEvents();
    // A dialog 460 wide in a window of 800 covers pixels 170 to 629. QRect rounds the centre down
    // to 399, which is 400 - 1 + 0 for an even width.
    EXPECT_EQ(inWindow(dialog).center().x(), 400 - 1 + (dialog->width() % 2 ? 1 : 0));
    EXPECT_EQ(dialog->parentWidget()->size(), QSize(800, 600)); // the barrier
}

} // namespace

namespace {

TEST_F(AppDialogTest, aDialogWhoseContentGrowsIsPlacedAgain)
{
    auto *problem = new QLabel;
    // The label starts empty, so the height read after showing is that of a dialog without a
    // problem text.
    auto *dialog = new AppDialog(QStringLiteral("Song numbers"), problem, {new DeskButton(QStringLiteral("Cancel"))});
    service().show(dialog, &window, {});
    const int before = dialog->height();
    problem->setText(QStringLiteral("First line\nSecond line\nThird line"));
    // The new height arrives through events, so the loop runs until the dialog has grown; the
    // checks below then judge size and place.
    pumpUntil([&] { return dialog->height() > before; });
    EXPECT_GE(dialog->height(), dialog->heightForWidth(dialog->width()));
    // The dialog's geometry is in the barrier's coordinates, so its centre is compared with that
    // of the barrier's own rectangle.
    EXPECT_EQ(dialog->geometry().center().y(), dialog->parentWidget()->rect().center().y());
}

} // namespace
