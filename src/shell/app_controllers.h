#pragma once

#include "update/new_version_check.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class Clock;
class ConsoleLink;
class DeskSetupSync;
class DeskSync;
class ExistingSongsSync;
class LibraryStore;
class Platform;
class PrefsStore;
class SetupPlans;
class ShowModeSession;
class ShowSync;
class ShowfileSync;
class SongEdits;
struct ListTaken;

// The long-lived controllers of one run, made in a fixed order and destroyed in the reverse one: the console
// link over its own preferences wrapper, the application-wide preferences, the desk sync, the library store
// loaded from the application-support folder and attached to the desk sync, the song edits, the new-version
// check over a third wrapper, then the show sync, the showfile sync, the desk setup sync, the setup plans, the
// existing-songs sync and Show Mode. Every desk song list merged into the active library runs afterDeskList. The
// screens only hold references to them, so the whole program stands without a window.
class AppControllers final {
public:
    // Why the program cannot start on this platform (no usable application-support folder), or none. Makes the
    // folder when it is missing; writes nothing else.
    [[nodiscard]] static std::optional<QString> startProblem(Platform &platform);

    // Makes the library store over the link; the run's own loads it from the application-support folder.
    using MakeStore = std::function<std::unique_ptr<LibraryStore>(ConsoleLink &link)>;

    // fetch replaces the new-version check's fetch (tests) and makeStore the loading of the store (tests, and the
    // start that read the library files ahead); empty takes the real ones.
    AppControllers(Platform &platform, Clock &clock, NewVersionCheck::Fetch fetch = {},
                   const MakeStore &makeStore = {});
    ~AppControllers();
    AppControllers(const AppControllers &) = delete;
    AppControllers &operator=(const AppControllers &) = delete;

    [[nodiscard]] Platform &platform() const { return m_platform; }
    [[nodiscard]] Clock &clock() const { return m_clock; }
    [[nodiscard]] ConsoleLink &link() const { return *m_link; }
    [[nodiscard]] DeskSync &deskSync() const { return *m_deskSync; }
    [[nodiscard]] LibraryStore &store() const { return *m_store; }
    [[nodiscard]] SongEdits &songEdits() const { return *m_songEdits; }
    [[nodiscard]] NewVersionCheck &newVersionCheck() const { return *m_newVersionCheck; }
    [[nodiscard]] ShowSync &showSync() const { return *m_showSync; }
    [[nodiscard]] ShowfileSync &showfileSync() const { return *m_showfileSync; }
    [[nodiscard]] DeskSetupSync &deskSetupSync() const { return *m_deskSetupSync; }
    [[nodiscard]] SetupPlans &setupPlans() const { return *m_setupPlans; }
    [[nodiscard]] ExistingSongsSync &existingSongs() const { return *m_existingSongs; }
    [[nodiscard]] ShowModeSession &showMode() const { return *m_showMode; }

private:
    // The steps after a desk song list merged into the active library, in this order. The song edits go first:
    // they write what a new song or copy waits for onto it and send the unsent names, BPMs and starts again, so
    // the steps after them see the songs as the desk is about to hold them. The show sync goes next: it notes
    // the desk's order and settles the pending show against it or raises a running-order difference. The
    // showfile sync goes last, so the read or save of the library copy it starts begins from the library as the
    // two steps before it left it.
    void afterDeskList(const ListTaken &list);

    Platform &m_platform;
    Clock &m_clock;
    // In the order they are made; the destructor takes them down from the bottom.
    std::unique_ptr<PrefsStore> m_linkPrefs;
    std::unique_ptr<ConsoleLink> m_link;
    std::unique_ptr<PrefsStore> m_appPrefs;
    std::unique_ptr<DeskSync> m_deskSync;
    std::unique_ptr<LibraryStore> m_store;
    std::unique_ptr<SongEdits> m_songEdits;
    std::unique_ptr<PrefsStore> m_checkPrefs;
    std::unique_ptr<NewVersionCheck> m_newVersionCheck;
    std::unique_ptr<ShowSync> m_showSync;
    std::unique_ptr<ShowfileSync> m_showfileSync;
    std::unique_ptr<DeskSetupSync> m_deskSetupSync;
    std::unique_ptr<SetupPlans> m_setupPlans;
    std::unique_ptr<ExistingSongsSync> m_existingSongs;
    std::unique_ptr<ShowModeSession> m_showMode;
};
