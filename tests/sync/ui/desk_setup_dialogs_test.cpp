/*
 * Opens two dialogs from the Desk Setup page, works them with key and button presses, and checks
 * what they show, store and send. The song numbers tests open the dialog through openNumbers(),
 * change its fields with typeNumbers() and read it back through the small query helpers. Those
 * helpers look widgets up by object name in the dialog that is open at that moment and use the
 * result unchecked, so a dialog must be open before they are called. Outcomes are read from the
 * calls the desk received, from the library and from the preferences.
 */
#include "desk_setup_ui_fixture.h"

#include "support/named_rows.h"
#include "sync/ui/desk_setup_dialogs.h"
#include "sync/ui/desk_setup_editor.h"

#include <QTextEdit>

namespace {

// The song numbers dialog and the default desk setup dialog, opened from the Desk Setup page.
class DeskSetupDialogsTest : public DeskSetupUiTest {
protected:
    // Gives null when the press opened no dialog or the open dialog holds no SongNumbersDialog, so
    // each test asserts on the result before it touches a field.
    SongNumbersDialog *openNumbers()
    {
        openPage();
        press(QStringLiteral("desk-setup-song-numbers"));
        AppDialog *d = dialog();
        if (!d)
            return nullptr;
        return d->findChild<SongNumbersDialog *>();
    }

    // Takes the four texts in the order first, last, block start, block size, which is also the
    // order fieldTexts() returns. The list must hold four entries, since it is indexed without a
    // check.
    void typeNumbers(const QStringList &texts)
    {
        const char *keys[] = {"song-numbers-first", "song-numbers-last", "song-numbers-block-start",
                              "song-numbers-block-size"};
        for (int i = 0; i < 4; ++i) {
            auto *field = dialog()->findChild<QLineEdit *>(QLatin1StringView(keys[i]));
            // A field that already reads as wanted is left alone, so a test can pass the whole
            // layout and type into just the fields that differ.
            if (field->text() == texts[i])
                continue;
            // Selecting everything makes the first key replace the old text instead of adding to
            // it.
            field->selectAll();
            // Typing an empty text would send no key at all and leave the selected number
            // standing, so the selection is deleted with a key of its own.
            if (texts[i].isEmpty())
                QTest::keyClick(field, Qt::Key_Delete);
            else
                QTest::keyClicks(field, texts[i]);
        }
        pumpOnce();
    }

    [[nodiscard]] QStringList fieldTexts() const
    {
        QStringList texts;
        for (const char *key :
             {"song-numbers-first", "song-numbers-last", "song-numbers-block-start", "song-numbers-block-size"})
            texts << dialog()->findChild<QLineEdit *>(QLatin1StringView(key))->text();
        return texts;
    }

    [[nodiscard]] QString message() const
    {
        return dialog()->findChild<QLabel *>(QStringLiteral("song-numbers-message"))->text();
    }

    // Save stays in the dialog while it is disabled; what tells the two states apart is whether
    // the button has an action.
    [[nodiscard]] bool canSave() const
    {
        return dialog()->findChild<DeskButton *>(QStringLiteral("song-numbers-save"))->hasAction();
    }

    // The labels of the dialog's buttons that show, as given (cancelling first).
    [[nodiscard]] QStringList shownButtons() const
    {
        QStringList labels;
        // Buttons that do not apply are hidden but still listed in actions(), so the hidden ones
        // are skipped here.
        for (QWidget *w : dialog()->actions()) {
            if (!w->isHidden())
                labels << static_cast<DeskButton *>(w)->label();
        }
        return labels;
    }
};

TEST_F(DeskSetupDialogsTest, songNumbersOpenOnTheStandardLayoutWithSaveDisabledUntilANumberChanges)
{
    deskRunsOurShowfile();
    ASSERT_NE(openNumbers(), nullptr);
    EXPECT_EQ(dialog()->title(), QStringLiteral("Song numbers"));
    EXPECT_EQ(fieldTexts(), (QStringList{"101", "199", "100", "100"}));
    EXPECT_EQ(message(), SongNumbers::standard().summary());
    EXPECT_EQ(shownButtons(), (QStringList{"Cancel", "Standard", "Save"}));
    EXPECT_FALSE(canSave());

    // Only the first two fields are typed into, as the block numbers already read 100 and 100. The
    // message must then be the summary of the typed layout, not of the one the library holds.
    typeNumbers({"201", "299", "100", "100"});
    EXPECT_TRUE(canSave());
    EXPECT_EQ(message(), SongNumbers(201, 299, 100, 100).summary());
    // Typed back, the numbers are the current ones again.
    typeNumbers({"101", "199", "100", "100"});
    EXPECT_FALSE(canSave());
}

struct RefusedLayout {
    const char *name;
    QStringList typed;
    QString message;
};

// Each row is typed over the standard layout, so a field that reads the same as the standard one
// is never touched.
class RefusedSongNumbers : public DeskSetupDialogsTest, public ::testing::WithParamInterface<RefusedLayout> {};

TEST_P(RefusedSongNumbers, nameTheFirstFailingCheckAndCannotBeSaved)
{
    deskRunsOurShowfile();
    ASSERT_NE(openNumbers(), nullptr);
    typeNumbers(GetParam().typed);
    // The exact text is compared, so a layout refused for another reason than the expected one
    // fails the test. With 150 typed as first and 120 as last, the message must be the one about
    // the order of the two.
    EXPECT_EQ(message(), GetParam().message);
    EXPECT_FALSE(canSave());
}

// The limits are met just past their edge: first 1 where 2 is the lowest, last 1001 where 1000 is
// the highest, and a block size of 1 where 2 is the least. A first block of 100 numbers from 9950
// would run to 10049, past 9999. "+101" is refused although it has a numeric value, and so is an
// empty field.
INSTANTIATE_TEST_SUITE_P(
    SongNumbersDialog, RefusedSongNumbers,
    ::testing::Values(
        RefusedLayout{"firstBelowTwo",
                      {"1", "199", "100", "100"},
                      "The songs start at 2 or higher: the START OF SET marker goes just before them."},
        RefusedLayout{"lastBeforeFirst",
                      {"150", "120", "100", "100"},
                      "The last number must be the same as the first or higher."},
        RefusedLayout{"pastTheTimecodes",
                      {"101", "1001", "100", "100"},
                      "Timecodes stop at 1000, so the songs' range must end at 1000 or lower."},
        RefusedLayout{"blockOfOne", {"101", "199", "100", "1"}, "Each song's block needs at least 2 numbers."},
        RefusedLayout{"blockPast9999", {"101", "199", "9950", "100"}, "The first block must fit between 1 and 9999."},
        RefusedLayout{"notANumber", {"12a", "199", "100", "100"}, "Every number must be a whole number."},
        RefusedLayout{"leadingPlus", {"+101", "199", "100", "100"}, "Every number must be a whole number."},
        RefusedLayout{"empty", {"101", "", "100", "100"}, "Every number must be a whole number."}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(DeskSetupDialogsTest, standardFillsTheStandardLayoutAndSaveSendsTheNumbersToTheDesk)
{
    deskRunsOurShowfile();
    // The library starts away from the standard layout, so that the Standard button has something
    // to change.
    library().setSongNumbers(SongNumbers(201, 299, 300, 50));
    ASSERT_NE(openNumbers(), nullptr);
    EXPECT_EQ(fieldTexts(), (QStringList{"201", "299", "300", "50"}));
    // Standard fills the fields and leaves the dialog open; nothing is sent until Save. Save is
    // enabled afterwards because 101–199 differs from the library's 201–299.
    answer(QStringLiteral("song-numbers-standard"));
    EXPECT_EQ(fieldTexts(), (QStringList{"101", "199", "100", "100"}));
    ASSERT_TRUE(canSave());

    typeNumbers({"111", "199", "100", "100"});
    answer(QStringLiteral("song-numbers-save"));
    // The call reaches the desk over the link some time after the press, so the test waits for it
    // instead of looking once.
    ASSERT_TRUE(pumpUntil([&] { return !deskCalls(QStringLiteral("numbers")).isEmpty(); }));
    EXPECT_EQ(deskCalls(QStringLiteral("numbers"))[0].args, (QStringList{"111", "199", "100", "100"}));
    EXPECT_EQ(dialog(), nullptr);
    // The library takes the numbers only when the desk reports them.
    EXPECT_EQ(library().songNumbers(), SongNumbers(201, 299, 300, 50));
}

TEST_F(DeskSetupDialogsTest, whileTheNumbersCannotChangeTheyShowReadOnlyWithTheReasonAndOnlyDone)
{
    deskRunsOurShowfile();
    ASSERT_NE(openNumbers(), nullptr);
    // These numbers are typed but not saved, so that the pause below has something to throw away.
    typeNumbers({"201", "299", "100", "100"});

    // The link is paused while the dialog is open: the reason shows at once and the current numbers come back.
    link->pause();
    pumpOnce();
    EXPECT_EQ(shownButtons(), QStringList{"Done"});
    EXPECT_EQ(dialog()->findChild<QLabel *>(QStringLiteral("song-numbers-problem"))->text(),
              QStringLiteral("The desk link is paused."));
    EXPECT_EQ(message(), SongNumbers::standard().summary());
    EXPECT_EQ(fieldTexts(), (QStringList{"101", "199", "100", "100"}));
    // The edit field still exists in the read-only state but is hidden, and a plain label shows
    // the number in its place.
    EXPECT_FALSE(dialog()->findChild<QLineEdit *>(QStringLiteral("song-numbers-first"))->isVisible());
    EXPECT_EQ(dialog()->findChild<QLabel *>(QStringLiteral("song-numbers-first-value"))->text(), QStringLiteral("101"));

    answer(QStringLiteral("song-numbers-done"));
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_TRUE(deskCalls(QStringLiteral("numbers")).isEmpty());
}

TEST_F(DeskSetupDialogsTest, theDefaultSetupIsStoredAsItChangesAndResetStoresTheEmptyText)
{
    openPage();
    press(QStringLiteral("desk-setup-default"));
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(dialog()->title(), QStringLiteral("Default desk setup for new libraries"));
    auto *editor = dialog()->findChild<DeskSetupEditor *>();
    ASSERT_NE(editor, nullptr);

    answer(QStringLiteral("desk-setup-add-line"));
    // The preference is read directly as well as through savedDefault() below, so both the stored
    // text and its reading back are checked.
    const std::optional<QString> stored = prefs.getString(PrefsStore::defaultDeskSetup);
    ASSERT_TRUE(stored.has_value());
    EXPECT_FALSE(stored->isEmpty());
    // The editor opens on SongStart, so the added line is counted there: one more than the
    // built-in macro has.
    EXPECT_EQ(DeskSetup::savedDefault().macro(DeskSetup::songStart)->lines.size(),
              DeskSetup::builtIn().macro(DeskSetup::songStart)->lines.size() + 1);
    // Nothing was stored in the library, and nothing went to the desk.
    EXPECT_FALSE(library().storedDeskSetup().has_value());
    EXPECT_TRUE(deskCalls(QStringLiteral("setmacros")).isEmpty());

    answer(QStringLiteral("default-setup-reset"));
    // An optional without a value does not equal an empty text, so this also checks that reset
    // leaves the preference present and empty instead of removing it.
    EXPECT_EQ(prefs.getString(PrefsStore::defaultDeskSetup), QString());
    EXPECT_EQ(editor->working(), DeskSetup::builtIn());
    // The rows on screen must go back with the setup, or the editor would keep showing the added
    // line after the reset.
    EXPECT_EQ(editor->lineRows().size(), int(DeskSetup::builtIn().macro(DeskSetup::songStart)->lines.size()));

    answer(QStringLiteral("default-setup-done"));
    EXPECT_EQ(dialog(), nullptr);
}

} // namespace
