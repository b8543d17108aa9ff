#pragma once

#include "console/console_settings.h"
#include "shell/app_controllers.h"
#include "support/fake_platform.h"
#include "support/manual_clock.h"

#include <QtGlobal>

#include <memory>

// The run's controllers as the program makes them (AppControllers), over a fake platform and the manual clock,
// with the link's settings stored before they are made and a new-version feed that counts its requests and never
// answers. A fixture built on it cannot wire the controllers other than the program does.
class TestControllers final {
public:
    explicit TestControllers(const ConsoleSettings &settings, bool paused = false);
    ~TestControllers();
    TestControllers(const TestControllers &) = delete;
    TestControllers &operator=(const TestControllers &) = delete;

    // Waits (real time, with a limit) until the link's listener is bound; answers its port, 0 when it failed.
    quint16 waitUntilListening();

    [[nodiscard]] AppControllers &app() const { return *m_app; }

    FakePlatform platform;
    ManualClock clock;
    int feedRequests = 0;

private:
    std::unique_ptr<AppControllers> m_app;
};
