#pragma once

// The desk link's controllers with the Console page on screen at 1200 × 780, over a fresh support folder: the
// link listening on a port of its own choosing, the desk sync, the library store and the song edits, settled
// past the first save of the new library and its copy into the library folder.

#include "base/prefs_store.h"
#include "console/console_link.h"
#include "console/ui/console_screen.h"
#include "desk/desk_sync.h"
#include "library/library_store.h"
#include "support/fake_platform.h"
#include "sync/library_store_wiring.h"
#include "sync/song_edits.h"

#include <QApplication>
#include <QElapsedTimer>

#include <memory>

struct ConsoleStage {
    FakePlatform platform;
    PrefsStore prefs{platform.prefs()};
    QtClock clock;
    std::unique_ptr<ConsoleLink> link;
    std::unique_ptr<DeskSync> sync;
    std::unique_ptr<LibraryStore> store;
    std::unique_ptr<SongEdits> edits;
    std::unique_ptr<ConsoleScreen> screen;

    // The desk is at host; port 9 (discard) takes what is sent to it.
    explicit ConsoleStage(const QString &host = {})
    {
        ConsoleSettings settings;
        if (!host.isEmpty())
            settings.host = host;
        settings.port = 9;
        settings.listenPort = 0;
        prefs.setString(PrefsStore::consoleSettings, settings.toText());
        link = std::make_unique<ConsoleLink>(prefs, clock, platform);
        sync = std::make_unique<DeskSync>(*link);
        store = LibraryStore::load(platform.appSupportFolder(), clock, consoleHooksOf(*link));
        attachDeskSync(*store, *sync);
        edits = std::make_unique<SongEdits>(*sync, *store);
        screen = std::make_unique<ConsoleScreen>(*link, *sync, *edits, platform);
        screen->resize(1200, 780);
        screen->show();
        for (int i = 0; i < 5 && link->listenerState() != ListenerState::listening; ++i)
            QApplication::processEvents();
        QElapsedTimer settling;
        settling.start();
        while (settling.elapsed() < 2500)
            QApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    ~ConsoleStage()
    {
        screen.reset();
        edits.reset();
        store.reset();
        sync.reset();
        link.reset();
    }
    ConsoleStage(const ConsoleStage &) = delete;
    ConsoleStage &operator=(const ConsoleStage &) = delete;

    [[nodiscard]] bool listening() const { return link->listener() && link->listener()->localPort() != 0; }
};
