#pragma once

#include "console/console_settings.h"
#include "shell/app_controllers.h"
#include "support/fake_platform.h"
#include "support/manual_clock.h"

#include <QtGlobal>

#include <memory>

class ConsoleLink;
class DeskSetupSync;
class DeskSync;
class ExistingSongsSync;
class LibraryStore;
class SetupPlans;
class ShowModeSession;
class ShowSync;
class ShowfileSync;
class SongEdits;
class SongLibrary;

// The run's controllers as the program makes them (AppControllers), over a fake platform and the manual clock,
// with the link's settings stored before they are made and a new-version feed that counts its requests and never
// answers. A fixture built on it cannot wire the controllers other than the program does.
class TestControllers final {
public:
    // The platform and the clock alone, for a fixture whose desk needs the clock before the link's settings can
    // name the desk's port: setLinkSettings and make follow.
    TestControllers() = default;
    explicit TestControllers(const ConsoleSettings &settings, bool paused = false);
    ~TestControllers();
    TestControllers(const TestControllers &) = delete;
    TestControllers &operator=(const TestControllers &) = delete;

    // Stored as the link's for the next make.
    void setLinkSettings(const ConsoleSettings &settings, bool paused = false);
    // Takes down the controllers made before, if any, and makes them anew over the same platform, clock and
    // preferences, as a restart of the program would; makeStore, when given, makes their store.
    void make(const AppControllers::MakeStore &makeStore = {});
    // A store that holds this one library, in memory as if read already, saving into <support>/Libraries.
    [[nodiscard]] AppControllers::MakeStore storeOf(std::shared_ptr<SongLibrary> library);

    // Waits (real time, with a limit) until the link's listener is bound; answers its port, 0 when it failed.
    quint16 waitUntilListening();

    [[nodiscard]] AppControllers &app() const
    {
        Q_ASSERT(m_app);
        return *m_app;
    }

    FakePlatform platform;
    ManualClock clock;
    int feedRequests = 0;

private:
    void drop();

    std::unique_ptr<AppControllers> m_app;
};

// The controllers made last, under the names the fixtures use for them; a fixture points them again after each
// TestControllers::make.
struct MadeControllers {
    void pointAt(const AppControllers &app);

    ConsoleLink *link = nullptr;
    DeskSync *sync = nullptr;
    LibraryStore *store = nullptr;
    SongEdits *edits = nullptr;
    ShowSync *showSync = nullptr;
    ShowfileSync *showfileSync = nullptr;
    DeskSetupSync *setupSync = nullptr;
    SetupPlans *setupPlans = nullptr;
    ExistingSongsSync *existing = nullptr;
    ShowModeSession *showMode = nullptr;
};
