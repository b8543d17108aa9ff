/*
 * Drives the library's dialogs for naming, exporting, importing and choosing a library folder
 * through their widgets, then checks both the words they show and what is left in the store, on
 * disk and in the fake platform. The fixture gives a test a store whose active library is Band,
 * with one song and one show, and a shown window. A test queues the file chooser's answer in the
 * platform before it calls the function under test; an empty queue stands for a cancelled chooser.
 * After that it waits for the dialog over the window, reads its title and body, and presses
 * buttons by their keys. The last group brings the same dialogs into fixed states for pictures.
 */
#include "library/library_file.h"
#include "library/library_store.h"
#include "library/ui/library_dialogs.h"
#include "support/named_rows.h"
#include "theme/ui/app_dialog.h"
#include "theme/ui/desk_button.h"
#include "theme/ui/dialog_service.h"

#include "support/fake_platform.h"
#include "support/manual_clock.h"
#include "support/screens.h"
#include "support/test_helpers.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A window over a store in a temporary support folder, as the screen that opens the dialogs.
class LibraryDialogsTest : public ::testing::Test {
protected:
    // Builds the starting state in the order it depends on: the theme, then the store, then its
    // content, then the window. The song and the show are pushed straight into the library object,
    // with no call to the store in between.
    void SetUp() override
    {
        useAppTheme();
        // The first callback writes into infos through this, so the store must not outlive the
        // fixture. The other three give fixed answers, so no test has to supply them.
        store = LibraryStore::load(platform.appSupportFolder(), clock,
                                   {[this](const QString &t) { infos << t; }, [](const QString &) {},
                                    [] { return false; }, [] { return true; }});
        // The tests keep this pointer to tell one library object from another: store->active() ==
        // band means the library was left in place, while a replace puts a different object there.
        band = store->active();
        store->rename(band, QStringLiteral("Band"));
        auto song = std::make_shared<Song>(QStringLiteral("Opener"), clock.now(), 128, QStringLiteral("OPEN1"));
        song->notes = QStringLiteral("Fog & haze");
        band->songs.push_back(song);
        band->shows.push_back(std::make_shared<Show>(QStringLiteral("Gig"), clock.now(), clock.now()));
        window = std::make_unique<QWidget>();
        window->setObjectName(QStringLiteral("window"));
        showScreen(window.get());
    }

    // The window goes before the store. A test may end with the folder dialog still open, and that
    // dialog was handed the store by reference and follows its changes.
    void TearDown() override
    {
        window.reset();
        store.reset();
    }

    // Looks the top dialog up anew at each call and gives null when none is open. After a press it
    // may therefore return another dialog than before, or none.
    [[nodiscard]] AppDialog *dialog() const { return DialogService::of(window.get()).topDialog(); }
    // Runs the event loop until a dialog stands over the window. If none comes, the result is
    // null, so callers assert on it. A dialog that is already open satisfies the wait at once, so
    // a test that expects a second one has to close the first.
    AppDialog *waitForDialog()
    {
        pumpUntil([this] { return dialog() != nullptr; });
        return dialog();
    }
    // Joins the texts of the labels in the dialog's content, one per line. The dialog must be
    // open, since the pointer is used unchecked.
    [[nodiscard]] QString dialogBody() const
    {
        QStringList texts;
        for (const QLabel *label : dialog()->content()->findChildren<QLabel *>())
            texts << label->text();
        // The content may itself be a label, and findChildren looks at descendants only, so its
        // own text is added here.
        if (const auto *own = qobject_cast<QLabel *>(dialog()->content()))
            texts << own->text();
        return texts.join(u'\n');
    }
    // Clicks the button with this key in the top dialog and lets the event loop turn once, so that
    // what the click queued can happen. A missing button fails the test but returns from this
    // helper alone; the test body goes on.
    void press(const QString &key)
    {
        auto *button = dialog()->findChild<DeskButton *>(key);
        ASSERT_NE(button, nullptr) << key.toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
        pumpOnce();
    }
    // Gives a path inside the temporary support folder without creating anything there.
    [[nodiscard]] QString file(const QString &name) const { return QDir(platform.appSupportFolder()).filePath(name); }
    // Replaces whatever the file held. The folder has to exist already. The file is closed when f
    // goes out of scope, so the bytes are on disk before an import reads them.
    static void write(const QString &path, const QByteArray &bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    // Encodes with a fixed date so that two encodings can be compared byte for byte. With the
    // clock's time, equal libraries encoded at different moments could differ.
    [[nodiscard]] QByteArray exported(const SongLibrary &library) const
    {
        return LibraryFile::encode(library, QDateTime(QDate(2025, 1, 1), QTime(0, 0)), true);
    }

    // Members are destroyed in reverse order, so the window and the store go before the infos, the
    // clock and the platform they were built on. Keep the store below those three.
    FakePlatform platform;
    ManualClock clock;
    QStringList infos;
    std::unique_ptr<LibraryStore> store;
    LibraryPtr band;
    std::unique_ptr<QWidget> window;
};

// --- The name dialog ---------------------------------------------------------------------------------------------

struct NameCase {
    // Becomes the last part of the test's name, so it has to be unique within the suite and made
    // of letters, digits or underscores.
    const char *name;
    QString typed;
    QString how; // "enter", a button key, or "barrier"
    // What the callback is expected to receive; nullopt means the dialog closed without giving a
    // name.
    std::optional<QString> answer;
};

class AskNameTest : public LibraryDialogsTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(AskNameTest, answersTheTrimmedTextOnlyForTheActionOrEnter)
{
    // The outer optional tells whether the callback ran, the inner one what it was given. For the
    // blank case got goes from empty to holding a nullopt, which is an answer and ends the wait
    // below.
    std::optional<std::optional<QString>> got;
    // The initial text, Old name, is none of the expected answers, so a dialog that answered with
    // it instead of the typed text would fail.
    askName(
        window.get(), QStringLiteral("Create"), QStringLiteral("Band or library name"), QStringLiteral("New library"),
        [&](std::optional<QString> name) { got = name; }, QStringLiteral("Old name"));
    ASSERT_NE(dialog(), nullptr);
    auto *field = dialog()->findChild<QLineEdit *>(QStringLiteral("name-field"));
    ASSERT_NE(field, nullptr);
    field->setText(GetParam().typed);
    if (GetParam().how == QStringLiteral("enter")) {
        QTest::keyClick(field, Qt::Key_Return);
    } else if (GetParam().how == QStringLiteral("barrier")) {
        // The click goes near the barrier's corner. Without a point QTest would click its centre,
        // which is no place to test a click outside the dialog.
        QTest::mouseClick(DialogService::of(window.get()).topBarrier(), Qt::LeftButton, {}, QPoint(5, 5));
    } else {
        press(GetParam().how);
    }
    // The callback writes to a local variable by reference, so the test waits here for it to run
    // rather than leaving it to come later.
    ASSERT_TRUE(pumpUntil([&] { return got.has_value(); }));
    EXPECT_EQ(*got, GetParam().answer);
    EXPECT_EQ(dialog(), nullptr);
}

// Spaces around a name are cut, so "  The Band  " answers "The Band", while three spaces leave
// nothing and answer nullopt instead of an empty name. Cancel and the click outside answer nullopt
// even though Crew would be a good name.
INSTANTIATE_TEST_SUITE_P(
    Dialogs, AskNameTest,
    ::testing::Values(
        NameCase{"actionTrims", QStringLiteral("  The Band  "), QStringLiteral("dialog-create"),
                 QStringLiteral("The Band")},
        NameCase{"enterAnswers", QStringLiteral("Crew"), QStringLiteral("enter"), QStringLiteral("Crew")},
        NameCase{"blankIsNothing", QStringLiteral("   "), QStringLiteral("dialog-create"), std::nullopt},
        NameCase{"cancelIsNothing", QStringLiteral("Crew"), QStringLiteral("dialog-cancel"), std::nullopt},
        NameCase{"clickOutsideIsNothing", QStringLiteral("Crew"), QStringLiteral("barrier"), std::nullopt}),
    [](const ::testing::TestParamInfo<NameCase> &info) { return std::string(info.param.name); });

// The ampersand and the angle brackets have to reach the field as they are, neither taken for a
// shortcut mark nor for markup. The test also measures the field against the title and the cancel
// button, in the dialog's own coordinates.
TEST_F(LibraryDialogsTest, theNameFieldHoldsTheInitialTextSelectedAndFocused)
{
    askName(
        window.get(), QStringLiteral("Rename"), QStringLiteral("Band or library name"),
        QStringLiteral("Rename library"), [](std::optional<QString>) {}, QStringLiteral("Band & <Crew>"));
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(dialog()->title(), QStringLiteral("Rename library"));
    auto *field = dialog()->findChild<QLineEdit *>(QStringLiteral("name-field"));
    ASSERT_NE(field, nullptr);
    // The field takes the body's width: from the title's left edge to the right button's right edge.
    const QRect title(dialog()->findChild<QLabel *>(QStringLiteral("dialog-title"))->mapTo(dialog(), QPoint()),
                      dialog()->findChild<QLabel *>(QStringLiteral("dialog-title"))->size());
    const QRect box(field->mapTo(dialog(), QPoint()), field->size());
    auto *cancel = dialog()->findChild<DeskButton *>(QStringLiteral("dialog-cancel"));
    EXPECT_EQ(box.left(), title.left());
    EXPECT_EQ(box.left(), AppDialog::sideInset);
    // QRect::right() is left + width - 1, so the button's last pixel column is taken the same way,
    // with width() - 1. Mapping width() itself would be one pixel off.
    EXPECT_EQ(box.right(), cancel->mapTo(dialog(), QPoint(cancel->width() - 1, 0)).x());
    EXPECT_EQ(field->selectedText(), QStringLiteral("Band & <Crew>"));
    // Focus comes through the event loop. The result of the wait is dropped because the next line
    // states the same condition as an expectation.
    pumpUntil([field] { return field->hasFocus(); });
    EXPECT_TRUE(field->hasFocus());
    auto *label = dialog()->findChild<QLabel *>(QStringLiteral("name-label"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QStringLiteral("Band or library name"));
    // The action button's key follows its label: Rename gives dialog-rename here, as Create gives
    // dialog-create in the cases above.
    auto *action = dialog()->findChild<DeskButton *>(QStringLiteral("dialog-rename"));
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->fill(), DeskButton::fillOf(ButtonKind::primary));
}

// --- Export and import -------------------------------------------------------------------------------------------

TEST_F(LibraryDialogsTest, anExportReadsBackEqualThroughTheImport)
{
    const QString path = file(QStringLiteral("Band.bandwingbook"));
    // One queued answer serves one chooser, so it has to be pushed before each export or import
    // that is meant to go through.
    platform.dialogAnswers.push_back(path);
    exportLibrary(window.get(), band, platform, clock);
    // The export has no callback to wait for, so the file's appearance serves as the sign that it
    // was written.
    ASSERT_TRUE(pumpUntil([&path] { return QFile::exists(path); }));
    ASSERT_FALSE(platform.dialogTitles.isEmpty());
    // Taken while Band is still the active library, to be compared with the encoding of whatever
    // library the replace leaves active.
    const QByteArray before = exported(*band);

    // The library is here: the import asks, and replacing brings the same content back.
    platform.dialogAnswers.push_back(path);
    importLibrary(window.get(), *store, platform, clock);
    ASSERT_NE(waitForDialog(), nullptr);
    EXPECT_EQ(dialog()->title(), QStringLiteral("Band is already here"));
    EXPECT_EQ(dialogBody(),
              QStringLiteral("Replacing swaps its songs, notes and shows for the ones in the file. A "
                             "copy isn't linked to any showfile."));
    press(QStringLiteral("import-replace"));
    // A replace puts a new library object in the store rather than filling the old one, so the
    // pointers must differ while the count stays at one and the encoded content is equal.
    ASSERT_NE(store->active(), band);
    EXPECT_EQ(store->libraries().size(), 1u);
    EXPECT_EQ(exported(*store->active()), before);
    EXPECT_EQ(dialog(), nullptr) << "no note without dropped links";
}

TEST_F(LibraryDialogsTest, keepBothAddsACopyAndCancelChangesNothing)
{
    const QString path = file(QStringLiteral("Band.bandwingbook"));
    // Encoding the library that is in the store makes a file whose library is already here, so the
    // import asks what to do instead of just adding it.
    write(path, LibraryFile::encode(*band, clock.now(), true));

    platform.dialogAnswers.push_back(path);
    importLibrary(window.get(), *store, platform, clock);
    ASSERT_NE(waitForDialog(), nullptr);
    press(QStringLiteral("dialog-cancel"));
    EXPECT_EQ(store->libraries().size(), 1u);
    EXPECT_EQ(store->active(), band);

    // The first import used up its answer, so the second needs one of its own. It also shows that
    // the cancel left the store ready for another import.
    platform.dialogAnswers.push_back(path);
    importLibrary(window.get(), *store, platform, clock);
    ASSERT_NE(waitForDialog(), nullptr);
    press(QStringLiteral("import-copy"));
    ASSERT_EQ(store->libraries().size(), 2u);
    // The copy gets "(copy)" after its name and becomes the active library, while the original
    // object keeps its place at the front.
    EXPECT_EQ(store->active()->name, QStringLiteral("Band (copy)"));
    EXPECT_EQ(store->libraries().front(), band);
}

TEST_F(LibraryDialogsTest, aReplaceWithoutABackupIsRefusedAndSaid)
{
    // A plain file under the name Backups keeps a folder of that name from being made there, so
    // the backup fails. The replace then has to stop before it touches the library.
    write(file(QStringLiteral("Backups")), "in the way");
    const QString path = file(QStringLiteral("Band.bandwingbook"));
    write(path, LibraryFile::encode(*band, clock.now(), true));
    platform.dialogAnswers.push_back(path);
    importLibrary(window.get(), *store, platform, clock);
    ASSERT_NE(waitForDialog(), nullptr);
    press(QStringLiteral("import-replace"));
    // The press above has closed the question, so what this wait finds is the dialog that follows
    // it.
    ASSERT_NE(waitForDialog(), nullptr);
    EXPECT_EQ(dialog()->title(), QStringLiteral("Couldn't do that"));
    EXPECT_EQ(dialogBody(), QStringLiteral("Couldn't save a backup of Band before replacing it from a file."));
    EXPECT_EQ(store->active(), band);
    EXPECT_EQ(store->libraries().size(), 1u);
}

// A file whose two songs share one ID.
QByteArray twinSongs()
{
    const QDateTime when(QDate(2025, 1, 1), QTime(0, 0));
    SongLibrary library(QStringLiteral("Twins"), {}, QStringLiteral("TWINS"));
    // Both songs carry AB1. The reader's message counts from one, so these two are named in it as
    // song 1 and song 2.
    library.songs = {std::make_shared<Song>(QStringLiteral("One"), when, 120, QStringLiteral("AB1")),
                     std::make_shared<Song>(QStringLiteral("Two"), when, 120, QStringLiteral("AB1"))};
    return LibraryFile::encode(library, when, true);
}

struct BadFileCase {
    const char *name;
    QByteArray bytes;
    // The beginning of the expected body. The cases that stop at the open bracket leave the
    // reader's own reason open, so its wording may change without breaking them.
    QString startsWith;
};

class BadImportFileTest : public LibraryDialogsTest, public ::testing::WithParamInterface<BadFileCase> {};

// A file that can't be read as a library gives one dialog with the reason. The store keeps the
// same single library, and nothing further comes up once the dialog is dismissed.
TEST_P(BadImportFileTest, isSaidAndChangesNothing)
{
    const QString path = file(QStringLiteral("strange.json"));
    write(path, GetParam().bytes);
    platform.dialogAnswers.push_back(path);
    importLibrary(window.get(), *store, platform, clock);
    ASSERT_NE(waitForDialog(), nullptr);
    EXPECT_EQ(dialog()->title(), QStringLiteral("Couldn't do that"));
    EXPECT_TRUE(dialogBody().startsWith(GetParam().startsWith)) << dialogBody().toStdString();
    EXPECT_EQ(store->libraries().size(), 1u);
    EXPECT_EQ(store->active(), band);
    press(QStringLiteral("dialog-ok"));
    EXPECT_EQ(dialog(), nullptr);
}

// Text that isn't JSON and a file of no bytes check the opening words alone. The twin songs parse
// as JSON but break the rule that an ID belongs to one song, so that case spells out the whole
// reason.
INSTANTIATE_TEST_SUITE_P(
    Files, BadImportFileTest,
    ::testing::Values(
        BadFileCase{"notJson", "no library at all", QStringLiteral("That file isn't a Bandwing library. (")},
        BadFileCase{"emptyFile", "", QStringLiteral("That file isn't a Bandwing library. (")},
        BadFileCase{"twoSongsOfOneId", twinSongs(),
                    QStringLiteral("That file isn't a Bandwing library. (This library file is damaged: song 1 and "
                                   "song 2 share the ID AB1.)")}),
    [](const ::testing::TestParamInfo<BadFileCase> &info) { return std::string(info.param.name); });

TEST_F(LibraryDialogsTest, aFolderPickedAsTheFileIsSaid)
{
    // A folder's path can be handed over by the chooser but can't be read as a file. The failure
    // has to be said in the same words as for a bad file, not passed over in silence.
    platform.dialogAnswers.push_back(platform.appSupportFolder());
    importLibrary(window.get(), *store, platform, clock);
    ASSERT_NE(waitForDialog(), nullptr);
    EXPECT_TRUE(dialogBody().startsWith(QStringLiteral("That file isn't a Bandwing library. (")))
        << dialogBody().toStdString();
}

TEST_F(LibraryDialogsTest, droppedShowfileLinksAreShownAfterTheImport)
{
    // Band holds the link to SF1 before the file comes in with the same one. A showfile stays with
    // the library that has it, so Tour is added with its link dropped.
    band->deskIDs = {QStringLiteral("SF1")};
    // The ID TOUR-1 isn't in the store, so the import asks no question first and the dialog waited
    // for is the note about the link.
    SongLibrary other(QStringLiteral("Tour"), {QStringLiteral("SF1")}, QStringLiteral("TOUR-1"));
    const QString path = file(QStringLiteral("Tour.bandwingbook"));
    write(path, LibraryFile::encode(other, clock.now(), true));
    platform.dialogAnswers.push_back(path);
    importLibrary(window.get(), *store, platform, clock);
    ASSERT_NE(waitForDialog(), nullptr);
    EXPECT_EQ(dialog()->title(), QStringLiteral("Loaded without its showfile link"));
    EXPECT_EQ(dialogBody(),
              QStringLiteral("Its showfile stays linked to “Band”, so “Tour” isn't linked to a showfile."));
    EXPECT_EQ(store->active()->name, QStringLiteral("Tour"));
    EXPECT_TRUE(store->active()->deskIDs.isEmpty());
}

TEST_F(LibraryDialogsTest, aScreenGoneWhileTheFileIsChosenShowsAndDoesNothing)
{
    const QString path = file(QStringLiteral("Band.bandwingbook"));
    write(path, LibraryFile::encode(*band, clock.now(), true));
    // The screen is a child of the fixture's window, so the window and its dialogs can still be
    // examined after the screen has been deleted.
    auto *screen = new QWidget(window.get());
    screen->show();
    platform.dialogAnswers.push_back(path);
    importLibrary(screen, *store, platform, clock);
    // No turn of the event loop lies between the call and this delete, so whatever the import does
    // later finds its screen gone.
    delete screen;
    // Gives an import or a dialog that must not follow the gone screen the chance to show.
    pumpFor(50);
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_EQ(store->libraries().size(), 1u);
}

TEST_F(LibraryDialogsTest, anExportThatCannotBeWrittenSaysWhy)
{
    // The folders on this path don't exist, so the file can't be opened for writing. What follows
    // the colon in the message is left unchecked.
    platform.dialogAnswers.push_back(file(QStringLiteral("no/such/folder/Band.bandwingbook")));
    exportLibrary(window.get(), band, platform, clock);
    ASSERT_NE(waitForDialog(), nullptr);
    EXPECT_EQ(dialog()->title(), QStringLiteral("Couldn't do that"));
    EXPECT_TRUE(dialogBody().startsWith(QStringLiteral("Couldn't save the file: "))) << dialogBody().toStdString();

    // A cancelled save dialog writes nothing and says nothing.
    press(QStringLiteral("dialog-ok"));
    // Nothing is queued in dialogAnswers this time, which is how the fake chooser reports a
    // cancel.
    exportLibrary(window.get(), band, platform, clock);
    // Gives a write or a problem dialog that must not follow the cancel the chance to show.
    pumpFor(50);
    EXPECT_EQ(dialog(), nullptr);
}

// --- The library folder ------------------------------------------------------------------------------------------

TEST_F(LibraryDialogsTest, theFolderDialogFollowsTheStoreWhileOpen)
{
    libraryFolderDialog(window.get(), *store, platform);
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(dialog()->title(), QStringLiteral("Library Folder"));
    // The dialog shows and hides these same widgets as the store changes, so pointers taken once
    // serve to the end of the test. A dialog that rebuilt its content would leave them dangling.
    auto *notSet = dialog()->findChild<QLabel *>(QStringLiteral("library-folder-not-set"));
    auto *path = dialog()->findChild<QTextEdit *>(QStringLiteral("library-folder-path"));
    auto *warning = dialog()->findChild<QLabel *>(QStringLiteral("library-folder-warning"));
    auto *stop = dialog()->findChild<DeskButton *>(QStringLiteral("library-folder-stop"));
    ASSERT_TRUE(notSet && path && warning && stop);
    EXPECT_TRUE(notSet->isVisible());
    EXPECT_FALSE(path->isVisible());
    // With no folder set the stop button exists but has no action.
    EXPECT_FALSE(stop->hasAction());
    EXPECT_FALSE(warning->isVisible());

    const QString folder = file(QStringLiteral("Mirror"));
    // The folder has to exist before it is chosen, or the warning checked below would show.
    QDir().mkpath(folder);
    platform.dialogAnswers.push_back(folder);
    press(QStringLiteral("library-folder-choose"));
    ASSERT_TRUE(pumpUntil([path, folder] { return path->isVisible() && path->toPlainText() == folder; }));
    EXPECT_FALSE(notSet->isVisible());
    EXPECT_EQ(dialog()->title(), QStringLiteral("Library Folder")) << "stays open";
    EXPECT_TRUE(stop->hasAction());
    EXPECT_FALSE(warning->isVisible());
    EXPECT_EQ(store->folder()->dir(), folder);

    // A folder that went away is flagged as soon as the store tells.
    QDir(folder).removeRecursively();
    store->changed();
    ASSERT_TRUE(pumpUntil([warning] { return warning->isVisible(); }));

    press(QStringLiteral("library-folder-stop"));
    // The store lets go of the folder within the press, while the dialog's labels follow through
    // the event loop, hence the wait on the next line.
    EXPECT_EQ(store->folder(), nullptr);
    ASSERT_TRUE(pumpUntil([notSet] { return notSet->isVisible(); }));
    EXPECT_FALSE(path->isVisible());
    press(QStringLiteral("dialog-close"));
    EXPECT_EQ(dialog(), nullptr);
}

TEST_F(LibraryDialogsTest, theChooserStartsInTheFolderSet)
{
    const QString folder = file(QStringLiteral("Mirror"));
    QDir().mkpath(folder);
    store->setLibraryFolder(folder);
    libraryFolderDialog(window.get(), *store, platform);
    press(QStringLiteral("library-folder-choose"));
    pumpOnce();
    // One title means that one chooser came up. No answer was queued, so it counts as cancelled
    // and the folder has to stay as set.
    EXPECT_EQ(platform.dialogTitles.size(), 1);
    EXPECT_EQ(store->folder()->dir(), folder) << "a cancelled chooser changes nothing";
}

struct OpenFolderCase {
    const char *name;
    // With neither this nor makeFile set, the library folder points at a path where nothing
    // exists.
    bool makeFolder;
    bool makeFile;
    // What the platform answers when it is asked to open a URL.
    bool opens;
    // The expected outcome: true when the folder's URL was opened without a dialog, false when a
    // dialog names the folder instead.
    bool opened;
};

class ShowLibraryFolderTest : public LibraryDialogsTest, public ::testing::WithParamInterface<OpenFolderCase> {};

TEST_P(ShowLibraryFolderTest, opensOnlyAFolderThereAndSaysWhenItCannot)
{
    const QString folder = file(QStringLiteral("Mirror"));
    if (GetParam().makeFolder)
        QDir().mkpath(folder);
    if (GetParam().makeFile)
        write(folder, "#!/bin/sh\n");
    store->setLibraryFolder(folder);
    platform.opensUrls = GetParam().opens;
    showLibraryFolder(window.get(), *store, platform);
    pumpOnce();
    if (GetParam().opened) {
        EXPECT_EQ(platform.openedUrls, QList<QUrl>{QUrl::fromLocalFile(folder)});
        EXPECT_EQ(dialog(), nullptr);
        return;
    }
    // The case openerRefuses skips this check: its folder is there, so its URL may be handed to
    // the platform, which then refuses it. A missing folder or a plain file has to be caught
    // before that.
    if (GetParam().makeFile || !GetParam().makeFolder) {
        EXPECT_TRUE(platform.openedUrls.isEmpty()) << "a plain file's URL is never opened";
    }
    ASSERT_NE(dialog(), nullptr);
    // A missing folder, a plain file and a refusing platform give the same sentence, with the path
    // after it.
    EXPECT_EQ(dialogBody(), QStringLiteral("Can't reach this folder: ") + folder);
}

// The flags stand in the order makeFolder, makeFile, opens, opened. For aPlainFile that reads: no
// folder, a file in its place, a platform willing to open it, and still nothing opened.
INSTANTIATE_TEST_SUITE_P(Folders, ShowLibraryFolderTest,
                         ::testing::Values(OpenFolderCase{"there", true, false, true, true},
                                           OpenFolderCase{"missing", false, false, true, false},
                                           OpenFolderCase{"aPlainFile", false, true, true, false},
                                           OpenFolderCase{"openerRefuses", true, false, false, false}),
                         [](const ::testing::TestParamInfo<OpenFolderCase> &info) {
                             return std::string(info.param.name);
                         });

TEST_F(LibraryDialogsTest, noFolderSetShowsNothing)
{
    // Without a folder there is nothing to open and nothing to report, so the call ends quietly.
    showLibraryFolder(window.get(), *store, platform);
    pumpOnce();
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_TRUE(platform.openedUrls.isEmpty());
}

// --- Pictures ----------------------------------------------------------------------------------------------------

class ScreensLibraryDialogs : public LibraryDialogsTest {};

// The tests of this class put one dialog into a known state and pass the window to checkScreen
// under a name of its own. Two tests sharing a name would check different screens against the same
// one.
TEST_F(ScreensLibraryDialogs, nameDialog)
{
    askName(
        window.get(), QStringLiteral("Create"), QStringLiteral("Band or library name"), QStringLiteral("New library"),
        [](std::optional<QString>) {}, QStringLiteral("The Midnight Ramblers"));
    pumpOnce();
    checkScreen(window.get(), QStringLiteral("library-name-dialog"));
}

TEST_F(ScreensLibraryDialogs, problemDialog)
{
    // Called directly rather than through a failing import, so the picture depends on this text
    // alone.
    problem(window.get(),
            QStringLiteral("This library file is damaged: some of its song IDs aren't right, so it "
                           "wasn't imported. Nothing was changed."));
    pumpOnce();
    checkScreen(window.get(), QStringLiteral("library-problem-dialog"));
}

TEST_F(ScreensLibraryDialogs, alreadyHereQuestion)
{
    const QString path = file(QStringLiteral("Band.bandwingbook"));
    write(path, LibraryFile::encode(*band, clock.now(), true));
    platform.dialogAnswers.push_back(path);
    importLibrary(window.get(), *store, platform, clock);
    ASSERT_NE(waitForDialog(), nullptr);
    checkScreen(window.get(), QStringLiteral("library-import-already-here"));
}

TEST_F(ScreensLibraryDialogs, folderDialog)
{
    const QString folder = file(QStringLiteral("Dropbox/Band libraries"));
    // mkpath makes both folder levels, so the folder can be reached and the picture is the one
    // without a warning.
    QDir().mkpath(folder);
    store->setLibraryFolder(folder);
    libraryFolderDialog(window.get(), *store, platform);
    pumpOnce();
    checkScreen(window.get(), QStringLiteral("library-folder-dialog"));
}

TEST_F(ScreensLibraryDialogs, folderDialogNotSet)
{
    libraryFolderDialog(window.get(), *store, platform);
    pumpOnce();
    checkScreen(window.get(), QStringLiteral("library-folder-dialog-not-set"));
}

TEST_F(ScreensLibraryDialogs, importNote)
{
    band->deskIDs = {QStringLiteral("SF1")};
    // The same clash over SF1 as in the test of dropped links, with a longer name in the note.
    SongLibrary other(QStringLiteral("Summer Tour 2026"), {QStringLiteral("SF1")}, QStringLiteral("TOUR-1"));
    const QString path = file(QStringLiteral("Tour.bandwingbook"));
    write(path, LibraryFile::encode(other, clock.now(), true));
    platform.dialogAnswers.push_back(path);
    importLibrary(window.get(), *store, platform, clock);
    ASSERT_NE(waitForDialog(), nullptr);
    checkScreen(window.get(), QStringLiteral("library-import-note"));
}

TEST_F(ScreensLibraryDialogs, folderDialogUnreachable)
{
    // Nothing is expected at this path, so the dialog shows its warning. The long parts hold no
    // spaces, so the picture also shows how the path is broken over lines.
    store->setLibraryFolder(QStringLiteral("/Volumes/USB_stick/Backups_of_the_band/Libraries_kept_by_the_lighting_"
                                           "operator/TheMidnightRamblersTouringCrewLibrariesForTheWholeTour2026"));
    libraryFolderDialog(window.get(), *store, platform);
    pumpOnce();
    checkScreen(window.get(), QStringLiteral("library-folder-dialog-unreachable"));
}

} // namespace
