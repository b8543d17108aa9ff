/*
 * Builds a ConsoleLink on fake preferences, platform and clock, filling in the collaborators a
 * test leaves out. The sender factory and interface lister made here keep their counts in this
 * object, so the link must go first, as the destructor sees to.
 */
#include "support/test_link.h"

#include "osc/udp_osc_sender.h"
#include "support/test_helpers.h"

TestLink::TestLink(std::optional<ConsoleSettings> settings, bool paused, ConsoleLink::Collaborators collaborators)
{
    if (settings)
        prefs.setString(PrefsStore::consoleSettings, settings->toText());
    if (paused)
        prefs.setBool(PrefsStore::deskLinkPaused, true);
    if (!collaborators.senderFactory) {
        collaborators.senderFactory = [this](const QString &host, int port) {
            auto sender = UdpOscSender::make(host, port, clock);
            // A failed make is passed on to the link but not counted.
            if (sender)
                ++sendersMade;
            return sender;
        };
    }
    if (!collaborators.interfaceLister) {
        collaborators.interfaceLister = [this](QObject *context,
                                               std::function<void(std::optional<QSet<QString>>)> done) {
            ++listings;
            // The answer is posted, not given inside the call, and reads interfaces only when it
            // runs, so a change made in between is what the link sees.
            Clock::post(context, [this, done = std::move(done)] { done(interfaces); });
        };
    }
    link = std::make_unique<ConsoleLink>(prefs, clock, platform, std::move(collaborators));
}

TestLink::~TestLink()
{
    link.reset();
    // Lets the listener and sockets the link let go of after its last task be freed.
    pumpOnce();
}

ConsoleSettings TestLink::loopbackSettings(int deskPort)
{
    ConsoleSettings settings;
    settings.host = QStringLiteral("127.0.0.1");
    settings.port = deskPort;
    settings.listenPort = 0;
    return settings;
}

quint16 TestLink::waitUntilListening()
{
    pumpUntil([this] { return link->listenerState() != ListenerState::starting; });
    return link->listenerState() == ListenerState::listening ? link->listener()->localPort() : 0;
}
