#pragma once

#include "support/fake_desk.h"

#include <QByteArray>
#include <QString>

#include <optional>

class ConsoleLink;
class ManualClock;

// One way a transfer from or to the desk fails, for the tables of screens that say why: the desk's fault, what it
// sends (none: nothing), whether the transfer's time limit must pass for it to end, and the text expected.
struct FailedTransferCase {
    const char *name;
    FakeDesk::TransferFault fault;
    std::optional<QByteArray> reply;
    bool waitsOutTheLimit;
    QString text;
};

// Scripts the desk's answer to verb as the row says.
void scriptFailure(FakeDesk &desk, const FailedTransferCase &row, const QString &verb);

// Once the desk has been asked (the link sent the verb), lets the transfer end as the row says: a stranger's
// connection is refused first, then the time limit passes. Nothing to do for a row that ends by itself.
[[nodiscard]] bool letTransferFail(const FailedTransferCase &row, const FakeDesk &desk, const ConsoleLink &link,
                                   ManualClock &clock, const QString &verb, int limitMs);
