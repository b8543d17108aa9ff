#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>

class Platform;
class QObject;

// This computer's addresses, as the Console page shows them for the operator to type into the desk.

// (address, interface name) pairs in the order the interfaces were listed.
using AddressPairs = QList<std::pair<QString, QString>>;

// Loopback and link-local addresses dropped; the wired and wireless interfaces first (sorted by name), then the
// others as listed; each address once.
[[nodiscard]] QStringList pickAddresses(const AddressPairs &pairs);

// The IPv4 addresses of the interfaces that are up, through pickAddresses. The answer is posted, and dropped when
// context is gone first.
void currentAddresses(const Platform &platform, QObject *context, std::function<void(QStringList)> done);

// "…" before the first lookup has answered, "Not on a network" for none, else the addresses joined by "  ·  ".
[[nodiscard]] QString addressesText(const std::optional<QStringList> &addresses);
