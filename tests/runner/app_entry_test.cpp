/*
 * Checks how AppEntry starts, fills a MainWindow and decides whether that window may close. The
 * window passes each close request to requestExit through a callback, so close() first returns
 * false and the window hides only once the event loop has delivered the answer; that is why the
 * tests pump after closing. Entries made by the fixture share its platform, so files and
 * preferences written by one are still there for the next within the same test. The unusable
 * folder cases build their own platform, because theirs has to fail at the start.
 */
#include "base/prefs_store.h"
#include "console/console_settings.h"
#include "library/library_store.h"
#include "library/saving_file.h"
#include "runner/main_window.h"
#include "shell/app_controllers.h"
#include "shell/ui/app_entry.h"
#include "shell/ui/root_view.h"
#include "support/fake_platform.h"
#include "support/manual_clock.h"
#include "support/named_rows.h"
#include "support/test_helpers.h"
#include "theme/ui/app_dialog.h"
#include "theme/ui/desk_button.h"
#include "theme/ui/dialog_service.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The entry on a platform of the test's: preferences in memory, a temporary support folder, the desk link
// listening on a port the system picks, and a feed that never answers.
class AppEntryTest : public testing::Test {
protected:
    AppEntryTest()
    {
        // Stored before any entry exists, so the first one made already finds port 0. A fixed port
        // could clash with another test process running at the same time.
        ConsoleSettings settings;
        settings.listenPort = 0;
        platform.fakePrefs.values.insert(PrefsStore::consoleSettings, settings.toText());
    }

    // The entry works on the fixture's own platform, so a test can look at the preferences and
    // files afterwards. Platform and clock are members and therefore outlive an entry held as a
    // local in the test body.
    std::unique_ptr<AppEntry> makeEntry(QStringList arguments = {})
    {
        return std::make_unique<AppEntry>(std::move(arguments), platform, clock,
                                          [](const QUrl &, QObject *, FeedAnswer) {});
    }

    // Gives bare file names, so a caller has to join them to the folder again before opening one.
    // A missing folder gives an empty list.
    [[nodiscard]] QStringList libraryFiles() const
    {
        return QDir(QDir(platform.appSupportFolder()).filePath(QStringLiteral("libraries")))
            .entryList({QStringLiteral("*.json")}, QDir::Files);
    }

    FakePlatform platform;
    ManualClock clock;
};

TEST_F(AppEntryTest, keepsTheArgumentsInOrder)
{
    // The space, the non-ASCII letter and the empty string would each be damaged if the list were
    // joined and split again, or if blanks were dropped.
    const QStringList arguments{QStringLiteral("--first"), QStringLiteral("Zürich set.bandwingbook"), QString(),
                                QStringLiteral("last")};
    EXPECT_EQ(makeEntry(arguments)->arguments(), arguments);
}

TEST_F(AppEntryTest, fillsTheWindowWithTheRootViewOverTheLoadedLibrary)
{
    auto entry = makeEntry();
    ASSERT_EQ(entry->startProblem(), std::nullopt);
    ASSERT_NE(entry->controllers(), nullptr);
    {
        // The inner block makes the window go first while the entry lives on; the next test takes
        // the opposite order.
        MainWindow window([](QObject *, MainWindow::ExitAnswer) {});
        entry->fillWindow(window);
        ASSERT_NE(window.centralWidget(), nullptr);
        EXPECT_EQ(window.centralWidget()->objectName(), QStringLiteral("root-view"));
        EXPECT_EQ(entry->rootView(), window.centralWidget());
        // A fresh support folder gets its first library.
        EXPECT_EQ(entry->controllers()->store().active()->name, QStringLiteral("My Library"));
    }
    // The window took its central widget with it at the brace above, so the entry must report null
    // here and not keep a dangling pointer.
    EXPECT_EQ(entry->rootView(), nullptr);
}

TEST_F(AppEntryTest, theRootViewCannotOutliveTheControllers)
{
    auto entry = makeEntry();
    auto window = std::make_unique<MainWindow>([](QObject *, MainWindow::ExitAnswer) {});
    entry->fillWindow(*window);
    entry.reset(); // the root view goes with the controllers
    EXPECT_EQ(window->centralWidget(), nullptr);
}

struct UnusableFolderCase {
    const char *name;
    bool emptyPath; // else a folder that cannot be made: beneath a file
};

class AppEntryUnusableFolder : public testing::TestWithParam<UnusableFolderCase> {};

TEST_P(AppEntryUnusableFolder, showsWhyAndWritesNothing)
{
    QTemporaryDir temp;
    const QString file = temp.filePath(QStringLiteral("a file"));
    {
        QFile blocker(file);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    // A path beneath a plain file cannot be created even by an administrator, whereas a folder
    // with its permissions removed could still be written by one.
    FakePlatform platform(GetParam().emptyPath ? QString() : file + QStringLiteral("/Bandwing"));
    ManualClock clock;
    AppEntry entry({}, platform, clock);
    ASSERT_TRUE(entry.startProblem().has_value());
    EXPECT_TRUE(entry.startProblem()->contains(QStringLiteral("stopped without changing anything")));
    EXPECT_EQ(entry.controllers(), nullptr);

    MainWindow window(
        [&entry](QObject *context, MainWindow::ExitAnswer answer) { entry.requestExit(context, std::move(answer)); });
    entry.fillWindow(window);
    ASSERT_NE(window.centralWidget(), nullptr);
    EXPECT_EQ(window.centralWidget()->objectName(), QStringLiteral("start-problem"));
    // This platform is not the fixture's, so no console settings were put in beforehand: any value
    // found here would have been written by the entry.
    EXPECT_TRUE(platform.fakePrefs.values.isEmpty());
    EXPECT_EQ(QDir(temp.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{"a file"});

    // It can still be closed.
    window.show();
    EXPECT_FALSE(window.close());
    EXPECT_TRUE(pumpUntil([&] { return !window.isVisible(); }));
}

INSTANTIATE_TEST_SUITE_P(AppEntry, AppEntryUnusableFolder,
                         testing::Values(UnusableFolderCase{"noFolderAtAll", true},
                                         UnusableFolderCase{"folderThatCannotBeMade", false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(AppEntryTest, allowsTheExitAfterTheRequestHasReturned)
{
    auto entry = makeEntry();
    QObject context;
    // Counted rather than flagged, so that a second answer to the same request would show. Zero
    // straight after the call proves that the answer does not come from inside requestExit.
    int answers = 0;
    bool allowed = false;
    entry->requestExit(&context, [&](bool yes) {
        ++answers;
        allowed = yes;
    });
    EXPECT_EQ(answers, 0);
    pumpOnce();
    EXPECT_EQ(answers, 1);
    EXPECT_TRUE(allowed);
}

TEST_F(AppEntryTest, answerIsDroppedWhenItsContextIsGone)
{
    auto entry = makeEntry();
    auto context = std::make_unique<QObject>();
    bool answered = false;
    entry->requestExit(context.get(), [&](bool) { answered = true; });
    // The context dies between the request and the pump that would deliver the answer. A window
    // destroyed while it waits relies on this, as the callback would otherwise reach into a dead
    // object.
    context.reset();
    pumpOnce();
    EXPECT_FALSE(answered);
}

TEST_F(AppEntryTest, closingTheWindowWritesThePendingSaveAndThePreferencesFirst)
{
    auto entry = makeEntry();
    MainWindow window(
        [&entry](QObject *context, MainWindow::ExitAnswer answer) { entry->requestExit(context, std::move(answer)); });
    entry->fillWindow(window);
    window.show();
    LibraryStore &store = entry->controllers()->store();
    store.rename(store.active(), QStringLiteral("Tour 2026")); // saved 500 ms later
    // Read after the rename, so that only a sync made by the closing itself can raise the count.
    const int syncs = platform.fakePrefs.syncs;

    EXPECT_FALSE(window.close());
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(pumpUntil([&] { return !window.isVisible(); }));
    EXPECT_GT(platform.fakePrefs.syncs, syncs);
    const QStringList files = libraryFiles();
    // Must stop the test on failure, because files[0] is read below.
    ASSERT_EQ(files.size(), 1);
    QFile saved(QDir(QDir(platform.appSupportFolder()).filePath(QStringLiteral("libraries"))).filePath(files[0]));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_TRUE(saved.readAll().contains("Tour 2026"));
}

// The disk refuses the library's file (full, or the folder turned read-only) while an edit waits to be saved:
// closing the window says so before the edit is lost, and a close once the disk takes it again just saves.
TEST_F(AppEntryTest, closingWhileALibraryCannotBeSavedAsksFirst)
{
    // Both rounds use the same support folder. The round that cancels comes first and removes its
    // blocker; the one that quits anyway leaves its blocker behind, which does no harm as the
    // last.
    for (const bool quitAnyway : {false, true}) {
        SCOPED_TRACE(quitAnyway ? "quit anyway" : "kept open");
        auto entry = makeEntry();
        MainWindow window([&entry](QObject *context, MainWindow::ExitAnswer answer) {
            entry->requestExit(context, std::move(answer));
        });
        entry->fillWindow(window);
        window.show();
        LibraryStore &store = entry->controllers()->store();
        const QString file = QDir(store.librariesDir()).filePath(store.active()->libraryID + QStringLiteral(".json"));
        const QString blocker = file + QStringLiteral(".saving");
        // A folder under the .saving name stands in the way of the save. The subfolder keeps it
        // from being empty, so it cannot be cleared by a plain folder removal.
        ASSERT_TRUE(QDir().mkpath(blocker + QStringLiteral("/blocked")));
        store.rename(store.active(), QStringLiteral("Tour 2026"));

        EXPECT_FALSE(window.close());
        // Looked up afresh on each call, since the dialog appears only while pumping and is gone
        // after its button is clicked; a stored pointer could dangle.
        const auto dialog = [&entry] { return DialogService::of(entry->rootView()).topDialog(); };
        ASSERT_TRUE(pumpUntil([&] { return dialog() != nullptr; }));
        EXPECT_TRUE(window.isVisible());
        const QString text = dialog()->findChild<QLabel *>(QStringLiteral("dialog-text"))->text();
        // The dialog has to give the new name, which at this moment exists only in memory.
        EXPECT_TRUE(text.contains(QStringLiteral("“Tour 2026”"))) << text.toStdString();

        auto *button = dialog()->findChild<DeskButton *>(quitAnyway ? QStringLiteral("dialog-quit-anyway")
                                                                    : QStringLiteral("dialog-cancel"));
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
        if (quitAnyway) {
            EXPECT_TRUE(pumpUntil([&] { return !window.isVisible(); }));
            continue;
        }
        // Gives a wrongly allowed exit the chance to happen before the window is checked.
        pumpOnce();
        EXPECT_TRUE(window.isVisible());
        EXPECT_FALSE(readWhole(file).value_or(QByteArray()).contains("Tour 2026"));

        // No further edit is made from here on, so the new name can reach the file only if the
        // cancelled close kept the change waiting.
        ASSERT_TRUE(QDir(blocker).removeRecursively());
        EXPECT_FALSE(window.close());
        EXPECT_TRUE(pumpUntil([&] { return !window.isVisible(); }));
        EXPECT_EQ(dialog(), nullptr);
        EXPECT_TRUE(readWhole(file).value_or(QByteArray()).contains("Tour 2026"));
    }
}

} // namespace
