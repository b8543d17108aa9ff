/*
 * Sends the application's desk plugin to the desk and waits until the desk confirms it. start()
 * asks for the payload, offer() serves it and sends the command, and check() then runs again by
 * timer until it calls finish(). The desk sync is held weakly: when it is gone, a step returns and
 * sets no further timer. The error count noted in offer() is what check() measures later errors
 * against.
 */
#include "sync/plugin_update_run.h"

#include "console/console_link.h"
#include "desk/desk_sync.h"
#include "desk/library_transfer.h"
#include "sync/desk_plugin_install.h"

#include <algorithm>

namespace {

// How long the desk has to confirm the update with its new version, and how often that is checked.
constexpr qint64 updateWatchMs = 50'000;
constexpr int updateCheckMs = 1000;

} // namespace

PluginUpdateRun::PluginUpdateRun(DeskSync &deskSync, QString showfileID, QObject *parent)
    : QObject(parent), m_deskSync(&deskSync), m_showfileID(std::move(showfileID))
{}

PluginUpdateRun::~PluginUpdateRun() = default;

PluginCommand PluginUpdateRun::command(const QString &showfileID, quint16 port)
{
    return DeskSync::editCommandFor({showfileID}, QStringLiteral("updateplugin,%1").arg(port));
}

void PluginUpdateRun::start()
{
    DeskPluginBundle().otaPayload(this, [this](const std::optional<QByteArray> &payload) { offer(payload); });
}

void PluginUpdateRun::offer(const std::optional<QByteArray> &payload)
{
    DeskSync *sync = m_deskSync.data();
    if (!sync)
        return;
    if (!payload) {
        finish({PluginUpdatePhase::failed, QStringLiteral("The plugin isn't bundled in this build.")});
        return;
    }
    // check() blames a desk error on this run only when the count is above this mark. It is taken
    // before the command goes out, so that even a quick error lies above it.
    m_errorsNoted = sync->deskErrorsPassedOn();
    sync->setPluginUpdate({PluginUpdatePhase::sending, QString()});

    ConsoleLink &link = sync->link();
    m_transfer = LibraryTransfer::serveRaw(LibraryTransfer::deskAccessOf(link), *payload);
    if (!m_transfer || !link.sendCommand(command(m_showfileID, m_transfer->port()))) {
        finish({PluginUpdatePhase::failed, QStringLiteral("Couldn't reach the desk to send the update.")});
        return;
    }
    m_watchStartMs = link.clock().monotonicMs();
    check();
}

void PluginUpdateRun::check()
{
    DeskSync *sync = m_deskSync.data();
    if (!sync)
        return;
    Clock &clock = sync->link().clock();

    // The order decides ties: once the 50 s are over the run fails even if the version matches,
    // and a matching version wins over an error reported meanwhile.
    if (clock.monotonicMs() - m_watchStartMs >= updateWatchMs) {
        finish({PluginUpdatePhase::failed,
                QStringLiteral("The desk didn't confirm the update. Check the desk, "
                               "then try again or install from a USB stick.")});
    } else if (sync->pluginVersion() == QString::fromLatin1(DeskPluginBundle::version)) {
        finish({PluginUpdatePhase::updated, QString::fromLatin1(DeskPluginBundle::version)});
    } else if (sync->deskErrorsPassedOn() > m_errorsNoted) {
        finish({PluginUpdatePhase::failed, sync->lastDeskError()});
    } else {
        m_wait = clock.singleShot(updateCheckMs, this, [this] { check(); });
    }
}

void PluginUpdateRun::finish(const PluginUpdate &result)
{
    // No transfer exists when the payload was missing or serving it failed.
    if (m_transfer)
        m_transfer->cancel();
    if (DeskSync *sync = m_deskSync.data())
        sync->setPluginUpdate(result);
    deleteLater();
}
