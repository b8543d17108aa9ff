#pragma once

#include "base/prefs_store.h"
#include "console/console_link.h"
#include "console/console_settings.h"
#include "support/fake_platform.h"
#include "support/manual_clock.h"

#include <QSet>
#include <QString>

#include <memory>
#include <optional>

// A console link on the manual clock with its preferences in memory. Its listener binds a port the system
// picks, so tests never collide on a fixed one; the interfaces it sees are a set the test changes at will.
class TestLink final {
public:
    // Settings stored before the link is made; the default aims at 127.0.0.1:<deskPort>.
    explicit TestLink(std::optional<ConsoleSettings> settings = std::nullopt, bool paused = false,
                      ConsoleLink::Collaborators collaborators = {});
    ~TestLink();

    // Settings for a desk on loopback at that port, listening on a port the system picks.
    [[nodiscard]] static ConsoleSettings loopbackSettings(int deskPort);

    // Waits (real time, with a limit) until the listener is bound; answers its port, 0 when it failed.
    quint16 waitUntilListening();

    // Answers every interface listing; none makes the listing fail.
    std::optional<QSet<QString>> interfaces = QSet<QString>{QStringLiteral("eth0")};
    int listings = 0;
    // Senders made so far (the real kind, unless the test gave its own factory). Tells a new sender from the
    // old one where their addresses cannot: the allocator may hand the freed one's memory to the next.
    int sendersMade = 0;

    FakePlatform platform;
    PrefsStore prefs{platform.fakePrefs};
    ManualClock clock;
    std::unique_ptr<ConsoleLink> link;
};
