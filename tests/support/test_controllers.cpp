/*
 * Builds, rebuilds and tears down one AppControllers over a platform and clock that outlast it, so
 * preferences carry over from one make to the next. Link settings must be stored before make, and
 * pointers taken from the old controllers have to be fetched again after it.
 */
#include "support/test_controllers.h"

#include "base/prefs_store.h"
#include "console/console_link.h"
#include "library/library_store.h"
#include "library/song_library.h"
#include "osc/osc_listener.h"
#include "support/test_helpers.h"
#include "sync/library_store_wiring.h"

#include <utility>
#include <vector>

TestControllers::TestControllers(const ConsoleSettings &settings, bool paused)
{
    setLinkSettings(settings, paused);
    make();
}

TestControllers::~TestControllers()
{
    // Runs while the platform and clock members still exist, which the teardown and the pump after
    // it may need.
    drop();
}

void TestControllers::setLinkSettings(const ConsoleSettings &settings, bool paused)
{
    PrefsStore prefs(platform.fakePrefs);
    prefs.setString(PrefsStore::consoleSettings, settings.toText());
    if (paused)
        prefs.setBool(PrefsStore::deskLinkPaused, true);
    else
        platform.fakePrefs.remove(PrefsStore::deskLinkPaused);
}

void TestControllers::make(const AppControllers::MakeStore &makeStore)
{
    // The old controllers go first, so two sets never share the platform and its preferences.
    drop();
    m_app = std::make_unique<AppControllers>(
        platform, clock, [this](const QUrl &, QObject *, FeedAnswer) { ++feedRequests; }, makeStore);
}

AppControllers::MakeStore TestControllers::storeOf(std::shared_ptr<SongLibrary> library)
{
    // The closure shares ownership of the library, so the caller may let go of it, but it holds a
    // bare this and must not outlive this object.
    return [this, library = std::move(library)](ConsoleLink &link) {
        return std::make_unique<LibraryStore>(platform.appSupportFolder() + QStringLiteral("/Libraries"),
                                              std::vector<LibraryPtr>{library}, library, std::nullopt, clock,
                                              consoleHooksOf(link));
    };
}

void TestControllers::drop()
{
    if (!m_app)
        return;
    m_app.reset();
    // Lets the listener and sockets the link let go of after its last task be freed.
    pumpOnce();
}

quint16 TestControllers::waitUntilListening()
{
    ConsoleLink &link = app().link();
    pumpUntil([&link] { return link.listenerState() != ListenerState::starting; });
    // Running into the time limit while still starting gives 0 as well, just like a failed bind.
    return link.listenerState() == ListenerState::listening ? link.listener()->localPort() : 0;
}

void MadeControllers::pointAt(const AppControllers &app)
{
    // These are borrowed addresses, good only while that AppControllers lives.
    link = &app.link();
    sync = &app.deskSync();
    store = &app.store();
    edits = &app.songEdits();
    showSync = &app.showSync();
    showfileSync = &app.showfileSync();
    setupSync = &app.deskSetupSync();
    setupPlans = &app.setupPlans();
    existing = &app.existingSongs();
    showMode = &app.showMode();
}
