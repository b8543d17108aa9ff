// The showfile's song numbers, chosen while it has no songs, and when the desk plugin can be updated.

#include "console/console_link.h"
#include "desk/desk_sync.h"
#include "desk/plugin_gates.h"
#include "library/library_store.h"
#include "library/song_library.h"
#include "sync/plugin_update_run.h"
#include "sync/song_edits.h"

// --- Song numbers ----------------------------------------------------------------------------------------------

std::optional<QString> SongEdits::songNumbersProblem() const
{
    // The checks go from the most basic to the most particular, and the first that fails gives the
    // reason. No value means the numbers can be chosen now.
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
    // A count of 1 leaves the second placeholder empty, giving "1 song"; 3 fills it with "s",
    // giving "3 songs".
    if (const int count = m_deskSync.songCount(); count > 0) {
        return QStringLiteral("The showfile already has %1 song%2, so its numbers can't be changed.")
            .arg(QString::number(count), count == 1 ? QString() : QStringLiteral("s"));
    }
    return std::nullopt;
}

bool SongEdits::setSongNumbers(const SongNumbers &numbers)
{
    if (!canEdit())
        return false;
    // These limits match SongNumbersDialog::check(), so a change to one belongs in the other too.
    // The block's end is worked out in 64 bits, because a large start plus the size could overflow
    // an int. A start of 9000 with 1000 numbers ends at 9999 and passes; a start of 9001 ends at
    // 10000 and fails.
    const bool inRange = numbers.first() >= 2 && numbers.last() >= numbers.first() && numbers.last() <= 1000
        && numbers.blockSize() >= 2 && numbers.blockStart() >= 1
        && qint64(numbers.blockStart()) + numbers.blockSize() - 1 <= 9999;
    // Asked again at the moment of sending, since the desk's state can change after the dialog
    // showed it.
    if (!inRange || songNumbersProblem())
        return false;
    // The order is part of the command: first, last, block start, block size.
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
    const std::optional<QString> showfileID = deskShowfileID();
    if (!showfileID)
        return QStringLiteral("The desk hasn't said which showfile it's running yet. Press Sync from desk.");
    // A showfile that has no owner in the store passes; one owned by a library other than the
    // active one is refused.
    if (const LibraryPtr owner = m_store.owner(*showfileID); owner && owner != m_store.active()) {
        return QStringLiteral("The desk is running %1's showfile, not %2's.").arg(owner->name, library().name);
    }
    return std::nullopt;
}

void SongEdits::updateDeskPlugin()
{
    // A refusal is reported as a failed update. Passing this check also means deskShowfileID() has
    // a value, which the run below dereferences.
    if (std::optional<QString> problem = pluginUpdateProblem()) {
        m_deskSync.setPluginUpdate({PluginUpdatePhase::failed, *problem});
        return;
    }
    (new PluginUpdateRun(m_deskSync, *deskShowfileID(), this))->start();
}
