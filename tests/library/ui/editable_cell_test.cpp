/*
 * Checks two cells that are edited in place: EditableCell with a one-line editor and NotesCell
 * with a larger one that pops over. A double click opens the editor, and closing it hands the text
 * to the owner through a callback. In the one-line cell Escape drops the text and an unchanged
 * value is not handed over, while the notes come back on every close tested here. Focus decides
 * when an edit ends, so the window is shown and pumped before the first click.
 */
#include "library/ui/editable_cell.h"
#include "library/ui/notes_cell.h"
#include "library/ui/song_table_model.h"
#include "support/test_helpers.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// One cell beside another field that can take the focus away.
class EditableCellTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.resize(400, 200);
        auto *layout = new QVBoxLayout(&window);
        cell = new EditableCell;
        cell->setText(QStringLiteral("120"));
        cell->setPlaceholder(QStringLiteral("–"));
        // Answers with the problem when the value is refused and with std::nullopt when it is
        // accepted. The member is read at the time of the call, so a test can set it after
        // SetUp().
        cell->onSubmit = [this](const QString &text) -> std::optional<QString> {
            submitted << text;
            return problem;
        };
        cell->onMessage = [this](const QString &text) { messages << text; };
        other = new QLineEdit;
        layout->addWidget(cell);
        layout->addWidget(other);
        window.show();
        pumpOnce();
    }

    // Uses EXPECT for the check because ASSERT cannot stand in a function that returns a value.
    QLineEdit *open()
    {
        QTest::mouseDClick(cell, Qt::LeftButton);
        pumpOnce();
        EXPECT_TRUE(cell->isEditing());
        return cell->editor();
    }

    // Becomes the parent of the cell and the other field through its layout, so it deletes both.
    QWidget window;
    EditableCell *cell = nullptr;
    QLineEdit *other = nullptr;
    QStringList submitted;
    QStringList messages;
    std::optional<QString> problem;
};

TEST_F(EditableCellTest, aDoubleClickOpensTheEditorWithTheValueSelected)
{
    QLineEdit *editor = open();
    EXPECT_EQ(editor->objectName(), QStringLiteral("cell-editor"));
    EXPECT_EQ(editor->text(), QStringLiteral("120"));
    // With the whole value selected, the first key typed replaces it.
    EXPECT_EQ(editor->selectedText(), QStringLiteral("120"));
    EXPECT_TRUE(editor->hasFocus());
}

TEST_F(EditableCellTest, escapeCancelsAndTheOldValueShows)
{
    QLineEdit *editor = open();
    editor->setText(QStringLiteral("90"));
    QTest::keyClick(editor, Qt::Key_Escape);
    EXPECT_FALSE(cell->isEditing());
    EXPECT_TRUE(submitted.isEmpty());
    EXPECT_EQ(cell->text(), QStringLiteral("120"));
    // Losing the focus normally commits, so this step proves that Escape really ended the edit.
    other->setFocus();
    pumpOnce();
    EXPECT_TRUE(submitted.isEmpty()) << "a cancelled editor commits nothing when the focus moves on";
}

TEST_F(EditableCellTest, enterCommitsOnce)
{
    QLineEdit *editor = open();
    editor->setText(QStringLiteral("90"));
    QTest::keyClick(editor, Qt::Key_Return);
    // Enter has already committed, and moving the focus on is a second reason to commit. The list
    // must still hold one entry.
    other->setFocus();
    pumpOnce();
    EXPECT_EQ(submitted, QStringList{QStringLiteral("90")});
    EXPECT_FALSE(cell->isEditing());
}

TEST_F(EditableCellTest, losingTheFocusCommits)
{
    QLineEdit *editor = open();
    editor->setText(QStringLiteral("91"));
    other->setFocus();
    pumpOnce();
    EXPECT_EQ(submitted, QStringList{QStringLiteral("91")});
    EXPECT_FALSE(cell->isEditing());
}

TEST_F(EditableCellTest, theSameTextSubmitsNothingButATrailingBlankCounts)
{
    QLineEdit *editor = open();
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_TRUE(submitted.isEmpty());
    // The first editor was closed by Enter, so the pointer is fetched again rather than reused.
    editor = open();
    // The text is compared as it stands: "120 " is not "120", so it is submitted with its blank.
    editor->setText(QStringLiteral("120 "));
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_EQ(submitted, QStringList{QStringLiteral("120 ")}) << "the owner trims";
}

TEST_F(EditableCellTest, aRefusedValueIsReportedAndTheOwnersValueStays)
{
    problem = QStringLiteral("BPM must be a number from 1 to 400.");
    QLineEdit *editor = open();
    editor->setText(QStringLiteral("999"));
    QTest::keyClick(editor, Qt::Key_Return);
    // What onSubmit answered is passed on to onMessage unchanged, and the refused 999 does not
    // reach the cell's text.
    EXPECT_EQ(messages, QStringList{*problem});
    EXPECT_EQ(cell->text(), QStringLiteral("120"));
}

TEST_F(EditableCellTest, anEmptyValueOpensAnEmptyEditor)
{
    cell->setText(QString());
    EXPECT_EQ(open()->text(), QString()) << "the placeholder is not copied";
}

TEST_F(EditableCellTest, startEditingOpensTheEditorOnceAfterTheFrame)
{
    // The flag acts when it goes from false to true, and the editor opens on the next turn of the
    // event loop. Setting it again while it is still true does nothing, so it has to drop to false
    // before it can open the editor again.
    cell->setStartEditing(true);
    EXPECT_FALSE(cell->isEditing()) << "not before the frame";
    pumpOnce();
    ASSERT_TRUE(cell->isEditing());
    QTest::keyClick(cell->editor(), Qt::Key_Escape);
    cell->setStartEditing(true);
    pumpOnce();
    EXPECT_FALSE(cell->isEditing()) << "a flag that stays set starts nothing more";
    cell->setStartEditing(false);
    cell->setStartEditing(true);
    pumpOnce();
    EXPECT_TRUE(cell->isEditing());
}

// --- Notes ---------------------------------------------------------------------------------------------------

TEST(NotesCellText, showsLinesOnOneLine)
{
    EXPECT_EQ(SongTableModel::oneLine(QStringLiteral("first\nsecond")), QStringLiteral("first · second"));
}

struct NotesClose {
    const char *name;
    bool escape; // else Done
    bool edit;
};

// GoogleTest finds this function through the type's namespace and prints the case by name. Without
// it a failure would show the struct's raw bytes.
void PrintTo(const NotesClose &c, std::ostream *os)
{
    *os << c.name;
}

class NotesPopOver : public ::testing::TestWithParam<NotesClose> {};

TEST_P(NotesPopOver, everyCloseReturnsTheEditorsText)
{
    QWidget window;
    window.resize(600, 400);
    auto *cell = new NotesCell(&window);
    cell->setGeometry(10, 10, 200, 28);
    cell->setNotes(QStringLiteral("keep"));
    QStringList changed;
    // Collects every call, so a close that reported twice would be noticed as well.
    cell->onChanged = [&changed](const QString &text) { changed << text; };
    window.show();
    pumpOnce();

    QTest::mouseDClick(cell, Qt::LeftButton);
    pumpOnce();
    auto *editor = window.findChild<QPlainTextEdit *>(QStringLiteral("notes-editor"));
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("keep"));
    if (GetParam().edit)
        editor->setPlainText(QStringLiteral("new\nlines"));
    if (GetParam().escape) {
        QTest::keyClick(editor, Qt::Key_Escape);
    } else {
        auto *done = window.findChild<QWidget *>(QStringLiteral("notes-done"));
        ASSERT_NE(done, nullptr);
        QTest::mouseClick(done, Qt::LeftButton);
    }
    pumpOnce();
    // Escape keeps the edit, unlike in EditableCell, and an unchanged note is still reported as
    // "keep". It is up to the owner to see that nothing changed.
    EXPECT_EQ(changed, QStringList{GetParam().edit ? QStringLiteral("new\nlines") : QStringLiteral("keep")});
}

INSTANTIATE_TEST_SUITE_P(Cases, NotesPopOver,
                         ::testing::Values(NotesClose{"doneAfterAnEdit", false, true},
                                           NotesClose{"escapeAfterAnEdit", true, true},
                                           NotesClose{"doneUnchanged", false, false}),
                         [](const auto &info) { return info.param.name; });

} // namespace
