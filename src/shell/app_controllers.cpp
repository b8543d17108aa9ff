/*
 * Checks that the support folder can be used, wires the controllers together and takes them apart
 * again. Constructors receive references to controllers made earlier, so the order of construction
 * is a dependency order and teardown runs back through it. A merged desk list comes in through the
 * store's afterList hook and passes through three of the controllers in turn.
 */
#include "shell/app_controllers.h"

#include "base/platform.h"
#include "base/prefs_store.h"
#include "console/console_link.h"
#include "desk/desk_sync.h"
#include "library/library_store.h"
#include "setlist/show_mode_session.h"
#include "setlist/show_sync.h"
#include "sync/desk_setup_sync.h"
#include "sync/existing_songs_sync.h"
#include "sync/library_store_wiring.h"
#include "sync/setup_plans.h"
#include "sync/showfile_sync.h"
#include "sync/song_edits.h"

#include <QDir>
#include <QFileInfo>

std::optional<QString> AppControllers::startProblem(Platform &platform)
{
    const QString folder = platform.appSupportFolder();
    if (folder.isEmpty())
        return QStringLiteral("Bandwing can't find a folder for its libraries and settings on this computer, so it "
                              "stopped without changing anything.");
    const QFileInfo info(folder);
    // mkpath also succeeds for a folder that already exists. The || order matters: the folder is
    // examined only after it has been made.
    if (!QDir().mkpath(folder) || !info.isDir() || !QFileInfo(folder).isWritable())
        return QStringLiteral("Bandwing can't use the folder %1 for its libraries and settings, so it stopped "
                              "without changing anything. Check that the folder can be written to.")
            .arg(QDir::toNativeSeparators(folder));
    return std::nullopt;
}

AppControllers::AppControllers(Platform &platform, Clock &clock, NewVersionCheck::Fetch fetch,
                               const MakeStore &makeStore)
    : m_platform(platform), m_clock(clock)
{
    m_linkPrefs = std::make_unique<PrefsStore>(platform.prefs());
    m_link = std::make_unique<ConsoleLink>(*m_linkPrefs, clock, platform);
    m_appPrefs = std::make_unique<PrefsStore>(platform.prefs());
    // Hands out a raw pointer to an object owned here, so the destructor has to withdraw it before
    // m_appPrefs goes.
    setAppPrefs(m_appPrefs.get());
    m_deskSync = std::make_unique<DeskSync>(*m_link);
    m_store = makeStore ? makeStore(*m_link)
                        : LibraryStore::load(platform.appSupportFolder(), clock, consoleHooksOf(*m_link));
    attachDeskSync(*m_store, *m_deskSync);
    m_songEdits = std::make_unique<SongEdits>(*m_deskSync, *m_store);
    m_checkPrefs = std::make_unique<PrefsStore>(platform.prefs());
    m_newVersionCheck = std::make_unique<NewVersionCheck>(*m_checkPrefs, *m_deskSync, clock, std::move(fetch));
    m_showSync = std::make_unique<ShowSync>(*m_deskSync, *m_store, *m_songEdits);
    m_showfileSync = std::make_unique<ShowfileSync>(*m_deskSync, *m_store, *m_songEdits);
    m_deskSetupSync = std::make_unique<DeskSetupSync>(*m_deskSync, *m_store, *m_songEdits);
    m_setupPlans = std::make_unique<SetupPlans>(*m_deskSync);
    m_existingSongs = std::make_unique<ExistingSongsSync>(*m_deskSync, *m_store, *m_songEdits, *m_setupPlans);
    // The callbacks hold plain pointers to the store and the show sync, which works because Show
    // Mode is destroyed before either of them.
    m_showMode = std::make_unique<ShowModeSession>(
        *m_deskSync, [store = m_store.get()](const ShowPtr &show) { store->showChangedByDesk(show); },
        [showSync = m_showSync.get()] { return showSync->goProblem(); });
    // Hooked up last, since afterDeskList dereferences the song edits, the show sync and the
    // showfile sync without checking that they exist.
    m_store->afterList = [this](const ListTaken &list) { afterDeskList(list); };
}

void AppControllers::afterDeskList(const ListTaken &list)
{
    m_songEdits->afterList(list.resendStarts, list.resendFields);
    m_showSync->followDeskChanges(list);
    m_showfileSync->afterList(list);
}

AppControllers::~AppControllers()
{
    // No list reaches the steps while the controllers go.
    m_store->afterList = nullptr;
    // Show Mode ends first: LIVE goes off while everything it stands on is still there.
    m_showMode.reset();
    // All three are disposed before the first is destroyed, so each winds up while the others, the
    // store and the desk sync are still there.
    m_existingSongs->dispose();
    m_deskSetupSync->dispose();
    m_showfileSync->dispose();
    m_existingSongs.reset();
    m_setupPlans.reset();
    m_deskSetupSync.reset();
    m_showfileSync.reset();
    m_showSync.reset();
    m_newVersionCheck.reset();
    m_checkPrefs.reset();
    m_songEdits.reset();
    m_store.reset();
    m_deskSync.reset();
    // Cleared only while it still points at this object's preferences; a pointer set by someone
    // else since then stays.
    if (appPrefs() == m_appPrefs.get())
        setAppPrefs(nullptr);
    m_appPrefs.reset();
    // The link was given a reference to m_linkPrefs, so it goes before them.
    m_link.reset();
    m_linkPrefs.reset();
}
