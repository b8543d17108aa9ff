/*
 * Prepares a failing transfer, then brings it to its end: scriptFailure must run before the desk
 * is asked, and letTransferFail waits for the verb among the desk's recorded commands before it
 * moves the clock.
 */
#include "support/failed_transfers.h"

#include "console/console_link.h"
#include "support/link_log.h"
#include "support/manual_clock.h"
#include "support/test_helpers.h"

#include <algorithm>

void scriptFailure(FakeDesk &desk, const FailedTransferCase &row, const QString &verb)
{
    desk.script().transferFault = row.fault;
    // Removed first, so a row without a reply leaves no earlier payload for this verb.
    desk.script().payloads.remove(verb);
    if (row.reply)
        desk.script().payloads.insert(verb, *row.reply);
}

bool letTransferFail(const FailedTransferCase &row, const FakeDesk &desk, const ConsoleLink &link, ManualClock &clock,
                     const QString &verb, int limitMs)
{
    if (!row.waitsOutTheLimit)
        return true;
    const bool asked = pumpUntil([&] {
        return std::any_of(desk.commands().begin(), desk.commands().end(), [&](const QString &line) {
            const std::optional<PluginCall> call = PluginCall::parse(line);
            return call && call->verb == verb;
        });
    });
    if (!asked)
        return false;
    // Any problem in the log ends this wait, including one logged earlier.
    if (row.fault == FakeDesk::TransferFault::fromStranger
        && !pumpUntil([&] { return !loggedTexts(link.log(), LogKind::problem).isEmpty(); }))
        return false;
    clock.advance(limitMs);
    return true;
}
