#pragma once

#include "base/prefs_store.h"
#include "console/console_link.h"
#include "console/console_settings.h"
#include "desk/desk_sync.h"
#include "library/library_file.h"
#include "library/library_store.h"
#include "shell/app_controllers.h"
#include "shell/ui/root_view.h"
#include "support/fake_desk.h"
#include "support/fake_platform.h"
#include "support/manual_clock.h"
#include "support/menus.h"
#include "support/sample_library.h"
#include "support/test_helpers.h"
#include "sync/song_edits.h"
#include "theme/ui/mac_menu.h"
#include "update/new_version_check.h"

#include <QDir>
#include <QFile>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

// The root view over the real start-up controllers: a temporary support folder and preferences in memory, the
// desk link aimed at a fake desk on loopback and listening on a port the system picks, the manual clock, and a
// new-version feed that counts its requests and never answers.
class RootViewTest : public testing::Test {
protected:
    void SetUp() override
    {
        prepareSupportFolder();
        ConsoleSettings settings;
        settings.host = QStringLiteral("127.0.0.1");
        settings.port = desk.port();
        settings.listenPort = 0;
        platform.fakePrefs.values.insert(PrefsStore::consoleSettings, settings.toText());
        controllers = std::make_unique<AppControllers>(platform, clock,
                                                       [this](const QUrl &, QObject *, FeedAnswer) { ++feedRequests; });
        ASSERT_TRUE(pumpUntil([this] { return link().listenerState() != ListenerState::starting; }));
        ASSERT_EQ(link().listenerState(), ListenerState::listening);
        desk.answerTo(link().listener()->localPort());
    }

    void TearDown() override
    {
        root.reset();
        controllers.reset();
        pumpOnce();
    }

    // What the support folder holds before start-up loads it.
    virtual void prepareSupportFolder() {}

    // The sample library as the one library in the support folder.
    void writeSampleLibrary()
    {
        const std::shared_ptr<SongLibrary> sample = sampleLibrary();
        QDir support(platform.appSupportFolder());
        ASSERT_TRUE(support.mkpath(QStringLiteral("libraries")));
        QFile file(support.filePath(QStringLiteral("libraries/%1.json").arg(sample->libraryID)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(LibraryFile::encode(*sample, sampleNow()));
    }

    // Lets the posted refreshes run.
    static void settle()
    {
        for (int i = 0; i < 3; ++i)
            pumpOnce();
    }

    // Chooses the open menu's entry with the label by a click on its row, and waits for the menu to close.
    static void choose(const QString &label)
    {
        chooseInOpenMenu(label);
        if (testing::Test::HasFatalFailure())
            return;
        ASSERT_TRUE(pumpUntil([] { return MacMenu::openMenu() == nullptr; }));
        settle();
    }

    void makeRoot()
    {
        root = std::make_unique<RootView>(*controllers);
        root->resize(1200, 780);
    }

    // Makes the root view when there is none, shows it and makes its window the active one.
    void showRoot()
    {
        if (!root)
            makeRoot();
        root->show();
        root->activateWindow();
        pumpUntil([this] { return root->isActiveWindow(); });
    }

    // Shows the root view, lets the 400 ms hello go out and waits for the desk's song list.
    void showAndHearTheDesk()
    {
        showRoot();
        const int lists = deskSync().listsReceived();
        clock.advance(RootView::helloDelayMs);
        ASSERT_TRUE(pumpUntil([&] { return deskSync().listsReceived() > lists; }));
    }

    SongPtr addSong(const QString &name)
    {
        auto song = std::make_shared<Song>(name, clock.now(), 120);
        store().active()->songs.push_back(song);
        return song;
    }

    [[nodiscard]] int deskCalls(const QString &verb) const
    {
        int count = 0;
        for (const QString &line : desk.commands()) {
            const std::optional<PluginCall> call = PluginCall::parse(line);
            count += call && call->verb == verb ? 1 : 0;
        }
        return count;
    }

    [[nodiscard]] ConsoleLink &link() const { return controllers->link(); }
    [[nodiscard]] DeskSync &deskSync() const { return controllers->deskSync(); }
    [[nodiscard]] LibraryStore &store() const { return controllers->store(); }
    [[nodiscard]] SongEdits &songEdits() const { return controllers->songEdits(); }

    FakePlatform platform;
    ManualClock clock;
    FakeDesk desk{clock};
    std::unique_ptr<AppControllers> controllers;
    std::unique_ptr<RootView> root;
    int feedRequests = 0;
};
