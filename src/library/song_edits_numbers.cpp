// The showfile's song numbers, chosen while it has no songs, and the update of the desk plugin over the network:
// the plugin files go to the desk in one transfer, and the restarted plugin's hello with the new version confirms.

#include "console/console_link.h"
#include "desk/desk_sync.h"
#include "desk/library_transfer.h"
#include "desk/plugin_gates.h"
#include "library/desk_plugin_install.h"
#include "library/library_store.h"
#include "library/song_edits.h"
#include "library/song_library.h"

#include <algorithm>
#include <memory>

namespace {

// How long the desk has to confirm the update with its new version, and how often that is checked.
constexpr qint64 updateWatchMs = 50'000;
constexpr int updateCheckMs = 1000;

} // namespace

// --- Song numbers ----------------------------------------------------------------------------------------------

std::optional<QString> SongEdits::songNumbersProblem() const
{
    // The checks run in a fixed order and the first that fails gives the text. The version comes
    // first because the next check compares it, and the showfile ID comes before the store's
    // check, which needs it.
    const std::optional<QString> version = pluginVersion();
    if (!version)
        return QStringLiteral("No desk is answering.");
    if (DeskSync::isVersionOlder(*version, QString::fromLatin1(PluginGates::songNumbers)))
        return QStringLiteral("Update the desk plugin to choose the song numbers.");
    const std::optional<QString> showfileID = deskShowfileID();
    if (!showfileID)
        return QStringLiteral("Press Sync from desk so the desk plugin can identify this showfile.");
    if (link().paused())
        return QStringLiteral("The desk link is paused.");
    if (m_deskSync.inShowMode())
        return QStringLiteral("Show Mode is open.");
    if (std::optional<QString> problem = m_store.deskProblem(showfileID))
        return problem;
    // A count of zero lets the numbers be chosen. The plural follows the count: 1 gives "1 song",
    // 2 gives "2 songs".
    if (const int count = m_deskSync.songCount(); count > 0) {
        return QStringLiteral("The showfile already has %1 song%2, so its numbers can't be changed.")
            .arg(QString::number(count), count == 1 ? QString() : QStringLiteral("s"));
    }
    return std::nullopt;
}

// Answers false with no text when a gate or a range fails, so a caller that wants to show the
// reason asks songNumbersProblem() itself. The layout goes to the desk as one verb line, and
// nothing is stored in the library here.
bool SongEdits::setSongNumbers(const SongNumbers &numbers)
{
    if (!canEdit())
        return false;
    // Both ends of the block count: start 9990 with size 10 ends at 9999 and passes, size 11 ends
    // at 10000 and is refused. The sum is made in 64 bits, so a huge start or size cannot overflow
    // int and slip under the limit.
    const bool inRange = numbers.first() >= 2 && numbers.last() >= numbers.first() && numbers.last() <= 1000
                         && numbers.blockSize() >= 2 && numbers.blockStart() >= 1
                         && qint64(numbers.blockStart()) + numbers.blockSize() - 1 <= 9999;
    if (!inRange || songNumbersProblem())
        return false;
    return send(QStringLiteral("numbers,%1,%2,%3,%4")
                    .arg(QString::number(numbers.first()), QString::number(numbers.last()),
                         QString::number(numbers.blockStart()), QString::number(numbers.blockSize())));
}

// --- Plugin update ---------------------------------------------------------------------------------------------

std::optional<QString> SongEdits::pluginUpdateProblem() const
{
    if (m_deskSync.inShowMode())
        return QStringLiteral("The showfile isn't changed while Show Mode is open.");
    if (link().paused())
        return QStringLiteral("The desk link is paused (Console screen).");
    // An unknown showfile is refused because the update command is addressed by its ID;
    // updateDeskPlugin() relies on this when it reads the ID without a check of its own.
    const std::optional<QString> showfileID = deskShowfileID();
    if (!showfileID)
        return QStringLiteral("The desk hasn't said which showfile it's running yet. Press Sync from desk.");
    // A showfile that no library owns passes, so the plugin can be updated before the showfile is
    // linked. Another library's showfile is refused by comparing the library objects, not their
    // names.
    if (const LibraryPtr owner = m_store.owner(*showfileID); owner && owner != m_store.active()) {
        return QStringLiteral("The desk is running %1's showfile, not %2's.").arg(owner->name, library().name);
    }
    return std::nullopt;
}

// Addressed to the one showfile given, not to every showfile of the active library as
// editCommand() does. The port tells the desk where the transfer is served: port 8123 gives
// "updateplugin,8123".
PluginCommand SongEdits::pluginUpdateCommand(const QString &showfileID, quint16 port)
{
    return DeskSync::editCommandFor({showfileID}, QStringLiteral("updateplugin,%1").arg(port));
}

// The payload offered, the command sent, then a check every second until the restarted plugin answers with the
// new version, the desk reports an error, or the watch is over. Ends exactly once, with the result stored.
class SongEdits::PluginUpdateRun final : public QObject {
public:
    // The song edits are the parent, so a run still waiting is deleted with them and its reference
    // to them does not outlive them.
    PluginUpdateRun(SongEdits &edits, QString showfileID)
        : QObject(&edits), m_edits(edits), m_showfileID(std::move(showfileID))
    {
    }

    void start()
    {
        DeskPluginBundle().otaPayload(this, [this](const std::optional<QByteArray> &payload) { offer(payload); });
    }

private:
    // Asked for again at each step, as the desk sync may go while the run waits. With it gone
    // there is nowhere to put a result, so the step returns without going on.
    [[nodiscard]] DeskSync *deskSync() const { return m_edits.m_deskSyncAlive.data(); }
    [[nodiscard]] Clock &clock() const { return m_edits.link().clock(); }

    void offer(const std::optional<QByteArray> &payload)
    {
        DeskSync *sync = deskSync();
        if (!sync)
            return;
        if (!payload) {
            finish({PluginUpdatePhase::failed, QStringLiteral("The plugin isn't bundled in this build.")});
            return;
        }
        // Noted before the command goes out, so errors already listed do not fail this update,
        // while one that comes during the sending counts.
        m_errorsNoted = sync->deskErrors().size();
        sync->setPluginUpdate({PluginUpdatePhase::sending, QString()});

        ConsoleLink &link = m_edits.link();
        // The transfer has to be serving before the command is sent, because the command carries
        // its port. It is kept in a member so that it goes on serving after this method returns.
        m_transfer = LibraryTransfer::serveRaw(LibraryTransfer::linkOf(link), *payload);
        if (!m_transfer || !link.sendCommand(pluginUpdateCommand(m_showfileID, m_transfer->port()))) {
            finish({PluginUpdatePhase::failed, QStringLiteral("Couldn't reach the desk to send the update.")});
            return;
        }
        // Monotonic, so a change of the system's clock neither shortens nor stretches the watch.
        m_watchStartMs = clock().monotonicMs();
        check();
    }

    // Runs once and then either finishes or arms the next check, so no check is left waiting after
    // a result.
    void check()
    {
        DeskSync *sync = deskSync();
        if (!sync)
            return;
        // With 3 errors noted and all dismissed, the count noted drops to 0, and the next error
        // makes 1 > 0 and ends the run. Without the lowering, new errors would go unseen until
        // there were more than 3 again.
        const QStringList &errors = sync->deskErrors();
        // Errors dismissed meanwhile: only those that come after still count.
        m_errorsNoted = std::min(m_errorsNoted, errors.size());

        // The time limit is tested first, so a version seen at 50 seconds or later no longer
        // counts. The version is tested before the errors, so an update that took hold is not
        // reported as failed for an error listed beside it.
        if (clock().monotonicMs() - m_watchStartMs >= updateWatchMs) {
            finish({PluginUpdatePhase::failed, QStringLiteral("The desk didn't confirm the update. Check the desk, "
                                                              "then try again or install from a USB stick.")});
        } else if (sync->pluginVersion() == QString::fromLatin1(DeskPluginBundle::version)) {
            finish({PluginUpdatePhase::updated, QString::fromLatin1(DeskPluginBundle::version)});
        } else if (errors.size() > m_errorsNoted) {
            finish({PluginUpdatePhase::failed, errors.last()});
        } else {
            m_wait = clock().singleShot(updateCheckMs, this, [this] { check(); });
        }
    }

    // Stops the transfer, if one was made, before the result is shown. Callers must do nothing
    // more with the run afterwards.
    void finish(const PluginUpdate &result)
    {
        if (m_transfer)
            m_transfer->cancel();
        if (DeskSync *sync = deskSync())
            sync->setPluginUpdate(result);
        // Deleted later, not at once, because this is called from inside the run's own methods,
        // which still have to return.
        deleteLater();
    }

    SongEdits &m_edits;
    // Kept from the start, since the payload may arrive after the desk has loaded another
    // showfile; the command still names this one.
    const QString m_showfileID; // the showfile the desk ran when the update began
    qsizetype m_errorsNoted = 0;
    qint64 m_watchStartMs = 0; // monotonic
    std::unique_ptr<LibraryTransfer> m_transfer;
    TimerHandle m_wait;
};

void SongEdits::updateDeskPlugin()
{
    // A refusal is shown through the same plugin update state as a failed run, so a screen watches
    // one place for both.
    if (std::optional<QString> problem = pluginUpdateProblem()) {
        m_deskSync.setPluginUpdate({PluginUpdatePhase::failed, *problem});
        return;
    }
    (new PluginUpdateRun(*this, *deskShowfileID()))->start();
}
