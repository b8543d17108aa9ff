/*
 * Drives the header's buttons with the real pointer and checks that they return to their resting
 * look once a menu, dialog or form has gone. A test opens the page with the pointer on the table,
 * clicks a header button, closes what it opened, waits for that to vanish, lets the pointer settle
 * and only then looks at the button. The waits matter because the window system delivers these
 * clicks in its own time, so the next step may start only when the last one shows its effect.
 */
#include "support/library_ui_fixture.h"

#include "library/ui/sheet_import_dialog.h"
#include "library/ui/song_form.h"
#include "theme/ui/desk_menu_button.h"

#include "support/real_pointer.h"
#include "support/screens.h"

#include <QFile>
#include <QImage>
#include <QPushButton>

namespace {

// The Song Library page in a window on a real X server, the pointer moved and clicked as the operator's hand
// would: after each menu and dialog the header's buttons show the hover look only while the pointer rests on them.
class RealPointerLibraryHover : public LibraryUiTest {
protected:
    // A skip leaves SetUp at once: the theme and the base fixture are not set up and the test body
    // doesn't run, though GoogleTest still calls TearDown.
    void SetUp() override
    {
        if (const std::optional<QString> reason = RealPointer::unavailable())
            GTEST_SKIP() << reason->toStdString();
        useAppTheme();
        LibraryUiTest::SetUp();
    }

    void open()
    {
        useSampleLibrary();
        openScreen();
        window->move(40, 40);
        window->activateWindow();
        // Real clicks go to whatever window is on the screen, so the tests wait until this one is
        // active.
        ASSERT_TRUE(pumpUntil([this] { return window->isActiveWindow(); }, 10'000));
        // Starts the pointer away from the header, so that no button has the hover look before its
        // test begins.
        RealPointer::moveTo(table());
    }

    [[nodiscard]] QWidget *table() const { return screen->table()->rows()->viewport(); }
    // Looks the button up by its object name; a key that no button carries gives null.
    [[nodiscard]] DeskButton *headerButton(const char *key) const
    {
        return screen->findChild<DeskButton *>(QString::fromLatin1(key));
    }
};

// A quick click opens the menu (the pointer comes, presses, releases and is taken by the menu at once), and the next
// click, on the table, closes it.
TEST_F(RealPointerLibraryHover, importExportAfterItsMenuClosedByAClickOutsideIt)
{
    open();
    DeskButton *importExport = headerButton("library-import-export");
    // Both points are worked out before the first click, as the second must follow without a
    // pause. The middle of the table lies outside the menu, so that click closes it.
    RealPointer::quickClicks(
        {importExport->mapToGlobal(importExport->rect().center()), table()->mapToGlobal(table()->rect().center())});
    ASSERT_TRUE(pumpUntil([] { return !MacMenu::openMenu(); }, 10'000));
    RealPointer::settle();
    expectButtonAtRest(importExport);
}

TEST_F(RealPointerLibraryHover, importExportAfterASheetWasOpenedAndAdded)
{
    open();
    const QString path = t.platform.appSupportFolder() + QStringLiteral("/sheet.csv");
    {
        // The block ends the file's life here, which writes out and closes the sheet before the
        // app opens it.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("Title,BPM\nNew One,100\nNew Two,110\n");
    }
    // Queued before the menu row is clicked, so the path is ready when the app asks for a file.
    t.platform.dialogAnswers.push_back(path);
    DeskButton *importExport = headerButton("library-import-export");
    RealPointer::quickClicks({importExport->mapToGlobal(importExport->rect().center())});
    ASSERT_TRUE(pumpUntil([] { return MacMenu::openMenu(); }, 10'000));
    MacMenuRow *open = nullptr;
    for (MacMenuRow *row : MacMenu::openMenu()->findChildren<MacMenuRow *>()) {
        if (row->text() == QStringLiteral("Open a CSV file…"))
            open = row;
    }
    ASSERT_TRUE(open);
    RealPointer::clickOn(open);
    ASSERT_TRUE(pumpUntil([this] { return window->findChild<SheetImportDialog *>(); }, 10'000));
    auto *add = window->findChild<SheetImportDialog *>()->findChild<DeskButton *>(QStringLiteral("sheet-import"));
    // The dialog can be found before its button is ready; a click that came too early would do
    // nothing and the next wait would run out.
    ASSERT_TRUE(pumpUntil([add] { return add->isVisible() && add->hasAction(); }, 10'000));
    RealPointer::clickOn(add);
    ASSERT_TRUE(pumpUntil([this] { return !window->findChild<SheetImportDialog *>(); }, 10'000));
    RealPointer::settle();
    expectButtonAtRest(importExport);
}

TEST_F(RealPointerLibraryHover, newSongAfterItsFormsAddSong)
{
    open();
    DeskButton *newSong = headerButton("library-new-song");
    RealPointer::quickClicks({newSong->mapToGlobal(newSong->rect().center())});
    ASSERT_TRUE(pumpUntil([this] { return window->findChild<SongForm *>(); }, 10'000));
    auto *form = window->findChild<SongForm *>();
    // The place is chosen first, because the save button's label checked below depends on it.
    RealPointer::clickOn(form->findChild<QPushButton *>(QStringLiteral("form-where-app")));
    auto *name = form->findChild<QLineEdit *>(QStringLiteral("form-name"));
    RealPointer::clickOn(name);
    QTest::keyClicks(name, QStringLiteral("Encore Jam"));
    auto *save = form->findChild<DeskButton *>(QStringLiteral("form-save"));
    ASSERT_EQ(save->label(), QStringLiteral("Add song"));
    RealPointer::clickOn(save);
    ASSERT_TRUE(pumpUntil([this] { return !window->findChild<SongForm *>(); }, 10'000));
    // The form has closed under a pointer that still rests where its save button was, so the look
    // is checked only after things settle.
    RealPointer::settle();
    expectButtonAtRest(newSong);
}

} // namespace
