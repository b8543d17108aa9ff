#include "support/test_controllers.h"

#include "base/prefs_store.h"
#include "console/console_link.h"
#include "osc/osc_listener.h"
#include "support/test_helpers.h"

TestControllers::TestControllers(const ConsoleSettings &settings, bool paused)
{
    platform.fakePrefs.values.insert(PrefsStore::consoleSettings, settings.toText());
    if (paused)
        PrefsStore(platform.fakePrefs).setBool(PrefsStore::deskLinkPaused, true);
    m_app = std::make_unique<AppControllers>(platform, clock,
                                             [this](const QUrl &, QObject *, FeedAnswer) { ++feedRequests; });
}

TestControllers::~TestControllers()
{
    m_app.reset();
    // Lets the listener and sockets the link let go of after its last task be freed.
    pumpOnce();
}

quint16 TestControllers::waitUntilListening()
{
    ConsoleLink &link = m_app->link();
    pumpUntil([&link] { return link.listenerState() != ListenerState::starting; });
    return link.listenerState() == ListenerState::listening ? link.listener()->localPort() : 0;
}
