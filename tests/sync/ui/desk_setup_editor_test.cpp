/*
 * Runs the desk setup editor in a window of its own and checks how edits leave it and how setups
 * given back to it are shown. An edit goes from a row's field or button into the editor's working
 * setup and then to the callback that open() installs, which records it in handedOver and stored.
 * By default the callback answers at once with setInputs(), so each edit makes the full round
 * trip. Typing is handed over only after the event loop has run, so tests call pumpOnce() between
 * keystrokes and checks. open() must come before every helper that reaches for the editor.
 */
#include "sync/ui/desk_setup_editor.h"

#include "library/ui/stored_views_control.h"
#include "support/named_rows.h"
#include "theme/ui/desk_button.h"
#include "theme/ui/drag_label.h"
#include "theme/ui/segmented_buttons.h"

#include "support/test_helpers.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The editor in a shown window, held the way the Desk Setup page holds it: every setup it hands over is stored and
// given back at once.
class DeskSetupEditorTest : public ::testing::Test {
protected:
    // The callback keeps its own copies of the example and the numbers and gives them back
    // unchanged, so that an answer differs from the first inputs in the setup alone. The window
    // owns the editor and the extra field through its layout; the raw pointers are valid as long
    // as the window lives.
    void open(DeskSetup setup = DeskSetup::builtIn(), SongPtr example = {},
              SongNumbers numbers = SongNumbers::standard(), QSize size = {1000, 600})
    {
        stored = setup;
        window = std::make_unique<QWidget>();
        window->resize(size);
        auto *layout = new QVBoxLayout(window.get());
        editor = new DeskSetupEditor(
            setup,
            [this, example, numbers](const DeskSetup &handed) {
                handedOver.push_back(handed);
                stored = handed;
                // The answer comes while the editor is still inside its own hand-over call, so
                // setInputs() has to cope with being called from there.
                if (givesBackAtOnce)
                    editor->setInputs(stored, example, {}, numbers);
            },
            {}, example, {}, numbers);
        layout->addWidget(editor);
        // A field outside the editor, so that leave() has somewhere to move the focus to.
        elsewhere = new QLineEdit;
        layout->addWidget(elsewhere);
        window->show();
        // A widget reports hasFocus() only while its window is the active one, and several tests
        // check just that.
        window->activateWindow();
        pumpOnce();
    }

    // Matches the start of the label, because a macro that differs from the desk has a mark after
    // its name.
    void choose(const QString &macro)
    {
        auto *chooser = editor->findChild<SegmentedButtons *>(QStringLiteral("desk-setup-macro"));
        ASSERT_NE(chooser, nullptr);
        for (QAbstractButton *segment : chooser->segmentButtons()) {
            if (segment->text().startsWith(macro))
                QTest::mouseClick(segment, Qt::LeftButton);
        }
        pumpOnce();
    }

    // The row's field is looked up again on each call, so a test gets the current widget even when
    // rows were rebuilt in between. A row past the end is a mistake in the test, as at() requires
    // a valid index.
    [[nodiscard]] QTextEdit *command(int row) const
    {
        return editor->lineRows().at(row)->findChild<QTextEdit *>(QStringLiteral("line-command"));
    }
    [[nodiscard]] QTextEdit *note(int row) const
    {
        return editor->lineRows().at(row)->findChild<QTextEdit *>(QStringLiteral("line-note"));
    }

    // Clicks into the field and types at its end.
    void typeInto(QTextEdit *field, const QString &text)
    {
        // The click gives the field the focus as an operator would. Where it puts the cursor
        // depends on the text, so the cursor is then moved to the end.
        QTest::mouseClick(field->viewport(), Qt::LeftButton, {}, QPoint(4, 6));
        field->moveCursor(QTextCursor::End);
        QTest::keyClicks(field, text);
    }

    // Moves the focus out of the editor altogether, which differs from going from a command to the
    // note of the same line.
    void leave()
    {
        elsewhere->setFocus(Qt::MouseFocusReason);
        pumpOnce();
    }

    void press(const QString &key)
    {
        auto *button = editor->findChild<DeskButton *>(key);
        // A failed assertion ends only this helper, not the test that called it; the key in the
        // message tells which button was not found.
        ASSERT_NE(button, nullptr) << key.toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
        pumpOnce();
    }

    // The macro must exist in the setup, since the result of macro() is used without a check.
    [[nodiscard]] QStringList commandsOf(const DeskSetup &setup, const QString &macro) const
    {
        QStringList commands;
        for (const DeskMacroLine &line : setup.macro(macro)->lines)
            commands << line.command;
        return commands;
    }

    // Gives the locked rows' commands in the editor's order, the ones above the song's own lines
    // first and the tail last.
    [[nodiscard]] QStringList lockedCommands() const
    {
        QStringList commands;
        for (QWidget *row : editor->lockedRows())
            commands << row->findChild<QLabel *>(QStringLiteral("locked-command"))->text();
        return commands;
    }

    std::unique_ptr<QWidget> window;
    DeskSetupEditor *editor = nullptr;
    QLineEdit *elsewhere = nullptr;
    // The setup as its holder has it now, while handedOver keeps each one received, so a test can
    // count the hand-overs as well as read the latest.
    DeskSetup stored;
    std::vector<DeskSetup> handedOver;
    bool givesBackAtOnce = true; // else the test gives the stored setup back when it likes, as a later refresh does
};

// One macro of a few lines, so rows are easy to tell apart.
DeskSetup setupWithSongStart(const QStringList &commands)
{
    // Starts from the built-in setup and replaces SongStart alone, so the other macros are still
    // there to switch to.
    DeskSetup setup = DeskSetup::builtIn();
    DeskMacro macro(QString(DeskSetup::songStart));
    for (const QString &command : commands)
        macro.lines.emplace_back(command);
    setup.set(std::move(macro));
    return setup;
}

// A macro marked as different from the desk keeps its segment's size and name where they were, and its neighbours
// stay where a click aims.
TEST_F(DeskSetupEditorTest, theMarkOfADifferingMacroMovesNoSegment)
{
    open();
    auto *chooser = editor->findChild<SegmentedButtons *>(QStringLiteral("desk-setup-macro"));
    ASSERT_NE(chooser, nullptr);
    // Positions are taken relative to the window, so a shift of the segments shows as well as a
    // change in their size.
    const auto boxes = [chooser] {
        QList<QRect> out;
        for (QAbstractButton *segment : chooser->segmentButtons())
            out << QRect(segment->mapTo(chooser->window(), QPoint(0, 0)), segment->size());
        return out;
    };
    const QList<QRect> plain = boxes();
    // Ends with the empty list, which checks that taking the marks off again moves nothing either.
    for (const QStringList &differing :
         {QStringList{QString(DeskSetup::songStart)}, QStringList{QString(DeskSetup::windowScroll)},
          QStringList{QString(DeskSetup::songStart), QString(DeskSetup::songMacro)}, QStringList{}}) {
        SCOPED_TRACE(differing.join(u',').toStdString());
        editor->setInputs(stored, {}, differing, SongNumbers::standard());
        pumpOnce();
        EXPECT_EQ(boxes(), plain);
        for (QAbstractButton *segment : chooser->segmentButtons()) {
            const bool marked = segment->text().endsWith(QStringLiteral("●"));
            // The mark and the two spaces before it are cut off to get the macro's name, so each
            // segment is checked both ways: marked when it differs, and plain when it does not.
            EXPECT_EQ(marked, differing.contains(QString(segment->text()).remove(QStringLiteral("  ●"))));
            EXPECT_GE(segment->width(), segment->fontMetrics().horizontalAdvance(segment->text())) << "shown whole";
        }
    }
}

TEST_F(DeskSetupEditorTest, theSongMacroShowsItsLinesBetweenTheLockedLinesOfTheDefaultExample)
{
    open();
    choose(QStringLiteral("Song Macro"));
    ASSERT_EQ(editor->lineRows().size(), 1);
    EXPECT_EQ(command(0)->toPlainText(), QStringLiteral("Macro \"SongStart\""));
    EXPECT_EQ(lockedCommands(),
              (QStringList{"SetGlobalVariable SongUID \"BW7KQ2MX\"", "SetGlobalVariable SongName \"Song name\"",
                           "SetGlobalVariable SongID \"101\"", "SetGlobalVariable SongBPM \"120\"",
                           "SetGlobalVariable SongPageID \"101\"", "Plugin 'Bandwing' 'started'"}));
    // Numbered 1–5 locked, 6 the song's own line, 7 the locked tail.
    QStringList numbers;
    // Finds the row's number as the first label whose whole text reads as an integer. A command
    // such as one with "101" inside it does not convert, so it is passed over.
    const auto numberOf = [](QWidget *row) {
        for (QLabel *label : row->findChildren<QLabel *>()) {
            bool ok = false;
            label->text().toInt(&ok);
            if (ok)
                return label->text();
        }
        return QString();
    };
    // The first five locked rows stand above the song's own line and the sixth below it, so the
    // numbers are gathered in that order to read 1 to 7.
    const QList<QWidget *> locked = editor->lockedRows();
    for (int i = 0; i < 5; ++i)
        numbers << numberOf(locked[i]);
    numbers << numberOf(editor->lineRows()[0]) << numberOf(locked[5]);
    EXPECT_EQ(numbers, (QStringList{"1", "2", "3", "4", "5", "6", "7"}));
    EXPECT_EQ(locked[0]->findChild<QLabel *>(QStringLiteral("locked-filled-in"))->toolTip(),
              QStringLiteral("Filled in for each song"));

    // The locked lines belong to the Song Macro alone, so they must go when another macro is
    // chosen.
    choose(QStringLiteral("SongStart"));
    EXPECT_TRUE(editor->lockedRows().isEmpty());
}

TEST_F(DeskSetupEditorTest, anExampleSongFillsTheLockedLinesFromItsValues)
{
    auto song = std::make_shared<Song>(QStringLiteral("Night Drive"), QDateTime(), 0, QStringLiteral("UID3"));
    // Song number 3 in the standard layout takes the third block of 100 from 100, which starts at
    // 100 + 2 × 100 = 300; the song ID is one past that, 301. Its page is the third from 101, so
    // 103.
    song->songNumber = 3;
    DeskSetupEditor::FixedValues values = DeskSetupEditor::fixedValues(song.get(), SongNumbers::standard());
    EXPECT_EQ(values.songID, 301);
    EXPECT_EQ(values.pageID, 103);
    EXPECT_EQ(values.bpm, 0); // as stored
    // A sequence number stored in the song wins over the one worked out from its block. The page
    // still follows the layout: the third number from 201 is 203.
    song->sequenceNumber = 777;
    values = DeskSetupEditor::fixedValues(song.get(), SongNumbers(201, 299, 1000, 10));
    EXPECT_EQ(values.songID, 777);
    EXPECT_EQ(values.pageID, 203);
    EXPECT_EQ(values.uid, QStringLiteral("UID3"));
    // Without a song the values are those of the first song in the given layout, here from blocks
    // of 10 starting at 1000.
    EXPECT_EQ(DeskSetupEditor::fixedValues(nullptr, SongNumbers(201, 299, 1000, 10)).songID,
              SongNumbers(201, 299, 1000, 10).main(1));
}

TEST_F(DeskSetupEditorTest, typingIsHandedOverOnceATaskWhileTheFocusStaysInTheLine)
{
    open(setupWithSongStart({"Go+ Sequence 1", "Off Sequence 2"}));
    typeInto(command(0), QStringLiteral(" Cue 3"));
    // No event has been processed since the keys were sent, so the hand-over is still waiting to
    // run. Handing over per key would already have filled the list.
    EXPECT_TRUE(handedOver.empty()) << "the keystrokes of one task are handed over together, after it";
    pumpOnce();
    ASSERT_EQ(handedOver.size(), 1u);
    EXPECT_EQ(commandsOf(handedOver[0], DeskSetup::songStart)[0], QStringLiteral("Go+ Sequence 1 Cue 3"));
    EXPECT_TRUE(command(0)->hasFocus());
    // The setup was given back during the hand-over. A field refilled by it would have its cursor
    // somewhere else than at the end of the text.
    EXPECT_EQ(command(0)->textCursor().position(), command(0)->toPlainText().size());

    // The note field of the same line keeps it inside the line; its text goes over as it is typed too.
    note(0)->setFocus(Qt::MouseFocusReason);
    QTest::keyClicks(note(0), QStringLiteral("fade"));
    pumpOnce();
    ASSERT_EQ(handedOver.size(), 2u);
    EXPECT_EQ(handedOver[1].macro(DeskSetup::songStart)->lines[0].note, QStringLiteral("fade"));

    // Leaving the line hands over nothing that was handed over already.
    leave();
    // Still two: leaving must compare with what went over last, or each visit to a line would
    // store a change that is none.
    EXPECT_EQ(handedOver.size(), 2u);
}

TEST_F(DeskSetupEditorTest, aCopyGivenBackAfterMoreWasTypedKeepsTheTyping)
{
    // Switches off the immediate answer, so the test decides when the older copy comes back.
    givesBackAtOnce = false;
    open(setupWithSongStart({"Go+ Sequence 1"}));
    typeInto(command(0), QStringLiteral("0"));
    pumpOnce();
    ASSERT_EQ(handedOver.size(), 1u);
    // The first hand-over held "Go+ Sequence 10". This key makes it 101 in the field, with no
    // event processed yet, so the 1 is known to the editor alone.
    QTest::keyClicks(command(0), QStringLiteral("1"));
    // The holder's refresh comes after the next keystroke, with the copy handed over before it.
    editor->setInputs(handedOver[0], {}, {}, SongNumbers::standard());
    pumpOnce();
    EXPECT_EQ(command(0)->toPlainText(), QStringLiteral("Go+ Sequence 101"));
    EXPECT_TRUE(command(0)->hasFocus());
    // The older copy must neither replace the newer text nor cancel its hand-over: the second one
    // carries 101.
    ASSERT_EQ(handedOver.size(), 2u);
    EXPECT_EQ(commandsOf(handedOver[1], DeskSetup::songStart), QStringList{"Go+ Sequence 101"});
}

TEST_F(DeskSetupEditorTest, enterSavesWithoutBreakingTheLine)
{
    open(setupWithSongStart({"Go+ Sequence 1"}));
    typeInto(note(0), QStringLiteral("first cue"));
    // Return in a text field would normally start a new line, which a one-line macro command or
    // note cannot hold, so the editor has to take the key for itself.
    QTest::keyClick(note(0), Qt::Key_Return);
    pumpOnce();
    ASSERT_EQ(handedOver.size(), 1u);
    EXPECT_EQ(handedOver[0].macro(DeskSetup::songStart)->lines[0].note, QStringLiteral("first cue"));
    EXPECT_FALSE(note(0)->toPlainText().contains(u'\n'));
    EXPECT_TRUE(note(0)->hasFocus()); // the store's answer left the field alone
}

TEST_F(DeskSetupEditorTest, aRefreshWithTheSameSetupKeepsTypingNotYetHandedOver)
{
    open(setupWithSongStart({"Go+ Sequence 1"}));
    typeInto(command(0), QStringLiteral("0"));
    // The pointer is kept to check that the refresh leaves this very widget in place. A new field
    // with the same text would have lost the focus and the cursor.
    QTextEdit *field = command(0);
    // The page refreshes for a reason of its own.
    editor->setInputs(stored, {}, {}, SongNumbers::standard());
    pumpOnce();
    EXPECT_EQ(command(0), field);
    EXPECT_TRUE(field->hasFocus());
    EXPECT_EQ(field->toPlainText(), QStringLiteral("Go+ Sequence 10"));

    // An undo gives another setup: the editor starts over from it.
    editor->setInputs(setupWithSongStart({"Clear"}), {}, {}, SongNumbers::standard());
    pumpOnce();
    EXPECT_EQ(command(0)->toPlainText(), QStringLiteral("Clear"));
    EXPECT_EQ(commandsOf(editor->working(), DeskSetup::songStart), QStringList{"Clear"});
}

struct InsertCase {
    const char *name;
    QString command;
    QString after;
};

// Each case has a second line, "Other", which must come out unchanged, so a variable put into the
// wrong line is noticed.
class InsertVariable : public DeskSetupEditorTest, public ::testing::WithParamInterface<InsertCase> {};

TEST_P(InsertVariable, goesAtTheEndOfTheCommandLastEditedWithOneBlankOrNone)
{
    open(setupWithSongStart({GetParam().command, "Other"}));
    // Clicking into the command is enough to make it the one edited; no text has to be typed.
    QTest::mouseClick(command(0)->viewport(), Qt::LeftButton, {}, QPoint(4, 6));
    note(1)->setFocus(Qt::MouseFocusReason); // a note field does not make its line the one edited
    pumpOnce();
    press(QStringLiteral("insert-SongBPM"));
    EXPECT_EQ(commandsOf(stored, DeskSetup::songStart), (QStringList{GetParam().after, "Other"}));
    EXPECT_EQ(command(0)->toPlainText(), GetParam().after);
}

// "Go+ " already ends in a blank and gets no second one, "Go+" gets one before the variable, and
// an empty command gets none, so it does not start with a blank.
INSTANTIATE_TEST_SUITE_P(DeskSetupEditor, InsertVariable,
                         ::testing::Values(InsertCase{"afterABlank", "Go+ ", "Go+ $SongBPM"},
                                           InsertCase{"afterText", "Go+", "Go+ $SongBPM"},
                                           InsertCase{"intoAnEmptyCommand", "", "$SongBPM"}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(DeskSetupEditorTest, aVariableDoesNothingBeforeALineWasEditedOrAfterSwitchingMacros)
{
    open(setupWithSongStart({"Go+"}));
    // No line has been clicked yet, so there is no command to put the variable into and the press
    // must hand over nothing.
    press(QStringLiteral("insert-SongName"));
    EXPECT_TRUE(handedOver.empty());

    QTest::mouseClick(command(0)->viewport(), Qt::LeftButton, {}, QPoint(4, 6));
    // Going to another macro and back must forget the line clicked before. If the row number were
    // kept, the variable could land in a line the operator did not choose.
    choose(QStringLiteral("WindowScroll"));
    choose(QStringLiteral("SongStart"));
    press(QStringLiteral("insert-SongName"));
    EXPECT_EQ(commandsOf(editor->working(), DeskSetup::songStart), QStringList{"Go+"});
    EXPECT_TRUE(handedOver.empty());
}

TEST_F(DeskSetupEditorTest, structuralEditsAreHandedOverAtOnce)
{
    // Goes through adding, deleting, switching off and moving in one run, each step building on
    // the one before. The rows are fetched anew at each step, so no widget from before an edit is
    // used after it.
    open(setupWithSongStart({"One", "Two", "Three"}));

    press(QStringLiteral("desk-setup-add-line"));
    ASSERT_EQ(handedOver.size(), 1u);
    EXPECT_EQ(commandsOf(stored, DeskSetup::songStart), (QStringList{"One", "Two", "Three", ""}));
    pumpOnce();
    // A new line takes the focus, so its command can be typed without a click.
    EXPECT_TRUE(command(3)->hasFocus());

    QTest::mouseClick(editor->lineRows()[3]->findChild<QToolButton *>(QStringLiteral("line-delete")), Qt::LeftButton);
    pumpOnce();
    EXPECT_EQ(commandsOf(stored, DeskSetup::songStart), (QStringList{"One", "Two", "Three"}));

    // Unticking keeps the line and clears its on flag, so the line count stays at three for the
    // drag that follows.
    editor->lineRows()[1]->findChild<QCheckBox *>(QStringLiteral("line-on"))->click();
    pumpOnce();
    EXPECT_FALSE(stored.macro(DeskSetup::songStart)->lines[1].on);

    // "Three" taken by its handle and let go above "One".
    QWidget *handle = editor->lineRows()[2]->findChild<QWidget *>(QStringLiteral("line-handle"));
    QWidget *first = editor->lineRows()[0];
    // The mouse events all go to the handle, which was pressed, so the target is given in the
    // handle's coordinates even though it lies over another row. Two pixels below the top of "One"
    // counts as above that line.
    const QPoint target = handle->mapFromGlobal(first->mapToGlobal(QPoint(4, 2)));
    QTest::mousePress(handle, Qt::LeftButton, {}, QPoint(6, 10));
    QTest::mouseMove(handle, target);
    QTest::mouseRelease(handle, Qt::LeftButton, {}, target);
    pumpOnce();
    EXPECT_EQ(commandsOf(stored, DeskSetup::songStart), (QStringList{"Three", "One", "Two"}));
}

TEST_F(DeskSetupEditorTest, aLineDraggedByItsHandleShowsWhereItGoesUntilItIsLetGo)
{
    open(setupWithSongStart({"One", "Two", "Three"}));
    QWidget *handle = editor->lineRows()[2]->findChild<QWidget *>(QStringLiteral("line-handle"));
    QWidget *first = editor->lineRows()[0];
    // The drag is taken apart here: after the press and the move the button is still down, so the
    // drop line and the drag label can be checked before anything has changed.
    const QPoint target = handle->mapFromGlobal(first->mapToGlobal(QPoint(4, 2)));
    QTest::mousePress(handle, Qt::LeftButton, {}, QPoint(6, 10));
    QTest::mouseMove(handle, target);

    auto *dropLine = editor->findChild<QWidget *>(QStringLiteral("desk-setup-drop-line"));
    ASSERT_NE(dropLine, nullptr);
    EXPECT_TRUE(dropLine->isVisible());
    // Above the first line: the drop line stands at the top, before "One".
    EXPECT_LE(dropLine->geometry().bottom(), first->geometry().top() + 2);
    auto *label = editor->window()->findChild<DragLabel *>(QStringLiteral("desk-setup-drag-label"));
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->isVisible());
    EXPECT_EQ(label->text(), QStringLiteral("Three"));
    // The row being dragged carries a graphics effect to set it off from the others while it is
    // held.
    EXPECT_NE(editor->lineRows()[2]->graphicsEffect(), nullptr);

    // Over the gap after "One": the drop line moves there.
    const QPoint between = handle->mapFromGlobal(editor->lineRows()[1]->mapToGlobal(QPoint(4, 2)));
    QTest::mouseMove(handle, between);
    EXPECT_GE(dropLine->geometry().top(), first->geometry().bottom() - 2);
    EXPECT_LE(dropLine->geometry().bottom(), editor->lineRows()[1]->geometry().top() + 2);

    // Let go at the first target again, not in the gap the last move pointed to. The order must
    // follow the release: "Three" comes first, where the gap would have given "One", "Three",
    // "Two".
    QTest::mouseRelease(handle, Qt::LeftButton, {}, target);
    pumpOnce();
    EXPECT_FALSE(dropLine->isVisible());
    // The label must be gone from the window, not just hidden, so that a later drag does not find
    // an old one. The drop line is kept and hidden instead.
    EXPECT_EQ(editor->window()->findChild<DragLabel *>(QStringLiteral("desk-setup-drag-label")), nullptr);
    EXPECT_EQ(commandsOf(stored, DeskSetup::songStart), (QStringList{"Three", "One", "Two"}));
    for (QWidget *row : editor->lineRows())
        EXPECT_EQ(row->graphicsEffect(), nullptr);
}

TEST_F(DeskSetupEditorTest, theNoteColumnWidensOnceALineHasANote)
{
    open(setupWithSongStart({"One"}));
    // The width the editor has settled on and the width of the field itself are checked
    // separately, since the field gets its new size only when the layout has run.
    EXPECT_EQ(editor->noteWidth(), DeskSetupEditor::narrowNoteWidth);
    EXPECT_EQ(note(0)->width(), DeskSetupEditor::narrowNoteWidth);
    typeInto(note(0), QStringLiteral("why"));
    leave();
    EXPECT_EQ(editor->noteWidth(), DeskSetupEditor::wideNoteWidth);
    // Gives the layout another turn to bring the note field to the new width.
    pumpOnce();
    EXPECT_EQ(note(0)->width(), DeskSetupEditor::wideNoteWidth);
}

TEST_F(DeskSetupEditorTest, theStoredViewsControlRewritesTheScrollLine)
{
    open();
    choose(QStringLiteral("WindowScroll"));
    StoredViewsControl *views = editor->storedViewsControl();
    ASSERT_TRUE(views->isVisible());
    EXPECT_FALSE(editor->findChild<QWidget *>(QStringLiteral("stored-views-missing"))->isVisible());

    auto *choice = views->findChild<SegmentedButtons *>(QStringLiteral("stored-views-choice"));
    // The second choice stands for no stored views, and picking it rewrites the scroll line's
    // argument to "none" without a commit.
    QTest::mouseClick(choice->segmentButtons()[1], Qt::LeftButton);
    pumpOnce();
    EXPECT_EQ(commandsOf(stored, DeskSetup::windowScroll), QStringList{"Plugin \"Bandwing\" \"scroll,none\""});

    // The two numbers go in the wrong way round, 4 and then 2, and the line must still read 2-4.
    views->field(0)->setText(QStringLiteral("4"));
    views->field(1)->setText(QStringLiteral("2"));
    views->commit();
    pumpOnce();
    EXPECT_EQ(commandsOf(stored, DeskSetup::windowScroll), QStringList{"Plugin \"Bandwing\" \"scroll,2-4\""});
    EXPECT_EQ(command(0)->toPlainText(), QStringLiteral("Plugin \"Bandwing\" \"scroll,2-4\""));

    // Without the scroll line the box only says how to bring it back.
    QTest::mouseClick(editor->lineRows()[0]->findChild<QToolButton *>(QStringLiteral("line-delete")), Qt::LeftButton);
    pumpOnce();
    EXPECT_FALSE(views->isVisible());
    EXPECT_TRUE(editor->findChild<QWidget *>(QStringLiteral("stored-views-missing"))->isVisible());
}

TEST_F(DeskSetupEditorTest, theHelpStandsBesideTheTableWhenWideAndUnderItWhenNarrow)
{
    open(DeskSetup::builtIn(), {}, SongNumbers::standard(), {900, 600});
    QWidget *help = editor->findChild<QWidget *>(QStringLiteral("desk-setup-help"));
    QWidget *lines = editor->findChild<QWidget *>(QStringLiteral("desk-setup-lines"));
    // Beside the table the help has a fixed width and the table takes the rest. Under the table
    // its height is what is limited, so that it cannot push the lines out of a narrow window.
    EXPECT_EQ(help->width(), DeskSetupEditor::helpWidth);
    EXPECT_GT(help->x(), lines->x());

    // The same window is made narrower, so this checks that the arrangement changes while the
    // editor is open and not just when it is built.
    window->resize(560, 600);
    pumpOnce();
    EXPECT_GT(help->y(), lines->y());
    EXPECT_LE(help->height(), DeskSetupEditor::helpHeightBelow);
}

} // namespace
