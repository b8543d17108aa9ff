/*
 * Checks which keys the root view takes as shortcuts and which go on to the focused control. Each
 * test starts with a Console page that holds a key-recording widget and a text field, and with a
 * library that has steps to undo and redo. After a key is sent, the library's name, the current
 * page and the recorded keys tell who took it. The table runs through four situations, and two
 * more tests cover a repeated key and an undo history with nothing left.
 */
#include "root_fixture.h"

#include "shell/ui/toolbar_button.h"
#include "support/named_rows.h"
#include "theme/ui/dialog_service.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

namespace {

// A control on the Console page that takes the focus and counts the key presses that reach it.
class KeySpy final : public QWidget {
public:
    explicit KeySpy(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("key-spy"));
        setFocusPolicy(Qt::StrongFocus);
        setFixedSize(40, 20);
    }
    // The keys pressed here (a key click with Ctrl brings a press of Ctrl itself first).
    QList<int> keys;

protected:
    // Accepting the event ends it here, so it does not travel on to the parent widgets. A key that
    // the root view takes first leaves no entry in the list.
    void keyPressEvent(QKeyEvent *event) override
    {
        keys.append(event->key());
        event->accept();
    }
};

// The state set up before the key is sent. Each value but plain has a branch in the test that
// brings it about.
enum class Situation { plain, fieldFocused, dialogOpen, showMode };

struct KeyCase {
    const char *name;
    Situation situation;
    int key;
    Qt::KeyboardModifiers modifiers;
    const char *expectName; // the library's name afterwards: "undone", "redone" or "edited" (untouched)
    bool deskSetupPage;     // the page afterwards
    // Compared only when the key went to the spy with no dialog open, so the value has no effect
    // in the field and dialog rows.
    bool reachesFocus;      // the focused control saw the key
};

// The library is renamed twice and undone once before each row, so both undo and redo have a step to take.
class RootViewKeys : public RootViewTest, public testing::WithParamInterface<KeyCase> {
protected:
    void SetUp() override
    {
        RootViewTest::SetUp();
        // A failed assertion in the base SetUp() leaves only that function, so it is looked for
        // here before the root view is built on the controllers.
        if (HasFailure())
            return;
        showRoot();
        QWidget *page = root->pageWidget(RootView::Page::console);
        auto *column = new QVBoxLayout;
        spy = new KeySpy(page);
        field = new QLineEdit(page);
        field->setObjectName(QStringLiteral("field"));
        column->addWidget(spy);
        column->addWidget(field);
        // Qt refuses a second layout on a widget that already has one, so the old one has to go
        // before setLayout(). Deleting a layout leaves the widgets it arranged in place.
        delete page->layout();
        page->setLayout(column);
        // Children added to a parent that already shows stay hidden until they are shown, and a
        // hidden widget cannot hold the focus.
        spy->show();
        field->show();

        // Apart enough in time to make three undo steps.
        for (const char *name : {"undone", "edited", "redone"}) {
            clock.advance(10'000);
            store().rename(store().active(), QString::fromLatin1(name));
        }
        // Leaves "edited" as the current name, with "undone" one step back and "redone" one step
        // ahead, so the name alone tells what a key did.
        store().undo();
        ASSERT_EQ(store().active()->name, QStringLiteral("edited"));
    }

    KeySpy *spy = nullptr;
    QLineEdit *field = nullptr;
};

TEST_P(RootViewKeys, shortcutsOnEveryPageActOnlyWhenNothingElseOwnsTheKey)
{
    const KeyCase &row = GetParam();
    QWidget *target = spy;
    switch (row.situation) {
    case Situation::plain: break;
    case Situation::fieldFocused:
        target = field;
        // The typing gives the field an undo history of its own, so a Ctrl+Z that it takes shows
        // in its text.
        QTest::keyClicks(field, QStringLiteral("abc"));
        break;
    case Situation::dialogOpen:
        DialogService::of(root.get()).message(QStringLiteral("A message"), QStringLiteral("Read me."));
        break;
    case Situation::showMode:
        deskSync().setInShowMode(true);
        pumpOnce();
        break;
    }
    target->setFocus();
    // An open dialog may keep the focus from the spy, so the wait may fail in that case. The key
    // then goes to whatever does hold the focus.
    ASSERT_TRUE(pumpUntil([&] { return QApplication::focusWidget() == target; })
                || row.situation == Situation::dialogOpen);
    if (row.situation == Situation::dialogOpen)
        target = QApplication::focusWidget() ? QApplication::focusWidget() : target;
    // Drops anything recorded during the set-up, so that only the key under test counts.
    spy->keys.clear();

    QTest::keyClick(target, row.key, row.modifiers);

    EXPECT_EQ(store().active()->name, QString::fromLatin1(row.expectName));
    EXPECT_EQ(root->page() == RootView::Selection(RootView::Page::deskSetup), row.deskSetupPage);
    // Where a key goes while a dialog is open is the dialog's business.
    if (target == spy && row.situation != Situation::dialogOpen) {
        EXPECT_EQ(spy->keys.contains(row.key), row.reachesFocus);
    }
    // After Ctrl+Z the field must be empty. After Ctrl+Comma it must still hold text, although the
    // page has changed.
    if (row.situation == Situation::fieldFocused) {
        // The field's own undo took the typing back.
        EXPECT_EQ(field->text().isEmpty(), row.key == Qt::Key_Z && !row.modifiers.testFlag(Qt::ShiftModifier));
    }
}

// Names are read against the starting "edited", so an unchanged name means that neither undo nor
// redo ran. In the two Show Mode rows the key has no effect and does not reach the spy either: it
// is used up on the way.
INSTANTIATE_TEST_SUITE_P(
    RootView, RootViewKeys,
    testing::Values(
        KeyCase{"ctrlZUndoes", Situation::plain, Qt::Key_Z, Qt::ControlModifier, "undone", false, false},
        KeyCase{"ctrlShiftZRedoes", Situation::plain, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier, "redone",
                false, false},
        KeyCase{"ctrlYDoesNothing", Situation::plain, Qt::Key_Y, Qt::ControlModifier, "edited", false, true},
        KeyCase{"zWithoutCtrlDoesNothing", Situation::plain, Qt::Key_Z, Qt::NoModifier, "edited", false, true},
        KeyCase{"ctrlCommaOpensDeskSetup", Situation::plain, Qt::Key_Comma, Qt::ControlModifier, "edited", true, false},
        KeyCase{"ctrlShiftCommaOpensDeskSetup", Situation::plain, Qt::Key_Comma,
                Qt::ControlModifier | Qt::ShiftModifier, "edited", true, false},
        KeyCase{"ctrlZInATextFieldIsTheFields", Situation::fieldFocused, Qt::Key_Z, Qt::ControlModifier, "edited",
                false, true},
        KeyCase{"ctrlCommaInATextFieldOpensDeskSetup", Situation::fieldFocused, Qt::Key_Comma, Qt::ControlModifier,
                "edited", true, false},
        KeyCase{"ctrlZWithADialogOpenDoesNothing", Situation::dialogOpen, Qt::Key_Z, Qt::ControlModifier, "edited",
                false, true},
        KeyCase{"ctrlCommaWithADialogOpenDoesNothing", Situation::dialogOpen, Qt::Key_Comma, Qt::ControlModifier,
                "edited", false, true},
        KeyCase{"ctrlCommaInShowModeIsConsumedAndDoesNothing", Situation::showMode, Qt::Key_Comma, Qt::ControlModifier,
                "edited", false, false},
        KeyCase{"ctrlZInShowModeIsConsumedAndRefused", Situation::showMode, Qt::Key_Z, Qt::ControlModifier, "edited",
                false, false}),
    [](const auto &info) { return std::string(info.param.name); });

// TEST_F works on this parametrised fixture because neither SetUp() nor the test body calls
// GetParam().
TEST_F(RootViewKeys, aRepeatedKeyIsNotAShortcut)
{
    spy->setFocus();
    ASSERT_TRUE(pumpUntil([&] { return QApplication::focusWidget() == spy; }));
    // The last argument marks the press as an auto-repeat, as from a key held down.
    // QTest::keyClick() does not set that mark, so the event is built by hand.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Z, Qt::ControlModifier, QString(), true);
    QApplication::sendEvent(spy, &repeat);
    EXPECT_EQ(store().active()->name, QStringLiteral("edited"));
}

TEST_F(RootViewKeys, ctrlZIsHandledEvenWhenThereIsNothingToUndo)
{
    const QString start = QStringLiteral("My Library");
    // Goes back past the three renames of SetUp() to the name the library started with.
    while (store().canUndo())
        store().undo();
    ASSERT_EQ(store().active()->name, start);
    auto *undo = root->findChild<ToolbarButton *>(QStringLiteral("undo"));
    // Lets the toolbar refresh, as the undo button need not be disabled the moment the last step
    // is undone.
    pumpOnce();
    ASSERT_FALSE(undo->isEnabled());
    spy->setFocus();
    ASSERT_TRUE(pumpUntil([&] { return QApplication::focusWidget() == spy; }));
    spy->keys.clear();
    QTest::keyClick(spy, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(store().active()->name, start);
    // If the root view let the key through when there was nothing to undo, the spy would have
    // recorded it.
    EXPECT_FALSE(spy->keys.contains(Qt::Key_Z));
}

} // namespace
