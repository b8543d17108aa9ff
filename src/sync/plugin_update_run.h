#pragma once

#include "base/clock.h"
#include "console/plugin_command.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

class DeskSync;
class LibraryTransfer;
struct PluginUpdate;

// One update of the desk plugin over the network, from its payload to its result: the payload of the plugin that
// the application carries is offered in one transfer, the command sent, then a check every second until the
// restarted plugin answers with the new version, the desk reports an error, or the watch is over. Ends exactly
// once, with the result stored in the desk sync's pluginUpdate, and deletes itself.
class PluginUpdateRun final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PluginUpdateRun)

public:
    // showfileID is the showfile the desk runs as the update begins; parent owns the run until it is over.
    PluginUpdateRun(DeskSync &deskSync, QString showfileID, QObject *parent);
    ~PluginUpdateRun() override;

    void start();

    // "updateplugin,<port>" addressed to that one showfile.
    [[nodiscard]] static PluginCommand command(const QString &showfileID, quint16 port);

private:
    void offer(const std::optional<QByteArray> &payload);
    void check();
    void finish(const PluginUpdate &result);

    QPointer<DeskSync> m_deskSync;
    const QString m_showfileID;
    qint64 m_errorsNoted = 0;
    qint64 m_watchStartMs = 0; // monotonic
    std::unique_ptr<LibraryTransfer> m_transfer;
    TimerHandle m_wait;
};
