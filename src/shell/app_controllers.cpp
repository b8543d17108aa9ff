#include "shell/app_controllers.h"

#include "base/platform.h"
#include "base/prefs_store.h"
#include "console/console_link.h"
#include "desk/desk_sync.h"
#include "library/library_store.h"
#include "sync/library_store_wiring.h"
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
    if (!QDir().mkpath(folder) || !info.isDir() || !QFileInfo(folder).isWritable())
        return QStringLiteral("Bandwing can't use the folder %1 for its libraries and settings, so it stopped "
                              "without changing anything. Check that the folder can be written to.")
            .arg(QDir::toNativeSeparators(folder));
    return std::nullopt;
}

AppControllers::AppControllers(Platform &platform, Clock &clock, NewVersionCheck::Fetch fetch)
    : m_platform(platform), m_clock(clock)
{
    m_linkPrefs = std::make_unique<PrefsStore>(platform.prefs());
    m_link = std::make_unique<ConsoleLink>(*m_linkPrefs, clock, platform);
    m_appPrefs = std::make_unique<PrefsStore>(platform.prefs());
    setAppPrefs(m_appPrefs.get());
    m_deskSync = std::make_unique<DeskSync>(*m_link);
    m_store = LibraryStore::load(platform.appSupportFolder(), clock, consoleHooksOf(*m_link));
    attachDeskSync(*m_store, *m_deskSync);
    m_songEdits = std::make_unique<SongEdits>(*m_deskSync, *m_store);
    m_checkPrefs = std::make_unique<PrefsStore>(platform.prefs());
    m_newVersionCheck = std::make_unique<NewVersionCheck>(*m_checkPrefs, *m_deskSync, clock, std::move(fetch));
}

AppControllers::~AppControllers()
{
    m_newVersionCheck.reset();
    m_checkPrefs.reset();
    m_songEdits.reset();
    m_store.reset();
    m_deskSync.reset();
    if (appPrefs() == m_appPrefs.get())
        setAppPrefs(nullptr);
    m_appPrefs.reset();
    m_link.reset();
    m_linkPrefs.reset();
}
