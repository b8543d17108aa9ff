/*
 * Finds the IPv4 addresses this computer can be reached at and puts them in order for display. The
 * interfaces that are up are read first, then filtered, sorted and freed of duplicates, and the
 * finished list is handed to the callback through the clock's post. A separate step turns such a
 * list into one line of text.
 */
#include "console/ui/local_addresses.h"

#include "base/clock.h"
#include "base/platform.h"

#include <QHostAddress>
#include <QSet>

#include <algorithm>

namespace {

// Matches the start of the name and minds the case: "en0" and "Ethernet 2" are preferred, "eth0"
// is not.
bool isPreferred(const QString &interfaceName)
{
    return interfaceName.startsWith(QLatin1String("en")) || interfaceName.startsWith(QLatin1String("Wi-Fi"))
        || interfaceName.startsWith(QLatin1String("Ethernet"));
}

} // namespace

QStringList pickAddresses(const AddressPairs &pairs)
{
    // Preferred interfaces are sorted by name, the others keep the order they came in: utun0, en1,
    // en0 come out as en0, en1, utun0.
    AddressPairs preferred;
    AddressPairs others;
    for (const auto &pair : pairs) {
        // Loopback addresses reach only this computer, and link-local ones are self-assigned when
        // no other address was obtained.
        if (pair.first.startsWith(QLatin1String("127.")) || pair.first.startsWith(QLatin1String("169.254.")))
            continue;
        (isPreferred(pair.second) ? preferred : others).append(pair);
    }
    // Stable, so two addresses of one interface keep their order.
    std::stable_sort(preferred.begin(), preferred.end(),
                     [](const auto &a, const auto &b) { return a.second < b.second; });

    QStringList result;
    QSet<QString> seen;
    for (const AddressPairs *group : {&preferred, &others}) {
        for (const auto &pair : *group) {
            // An address found on two interfaces is listed once, at its earlier place.
            if (!seen.contains(pair.first)) {
                seen.insert(pair.first);
                result.append(pair.first);
            }
        }
    }
    return result;
}

void currentAddresses(const Platform &platform, QObject *context, std::function<void(QStringList)> done)
{
    AddressPairs pairs;
    for (const InterfaceAddress &entry : platform.networkInterfaces()) {
        // A disconnected adapter may still carry its last address, which the desk could never reach.
        if (entry.isUp && entry.address.protocol() == QAbstractSocket::IPv4Protocol)
            pairs.append({entry.address.toString(), entry.interfaceName});
    }
    // The list is worked out before posting, so the posted call carries its own copy and no longer
    // needs the platform.
    Clock::post(context, [done = std::move(done), addresses = pickAddresses(pairs)] { done(addresses); });
}

QString addressesText(const std::optional<QStringList> &addresses)
{
    // No list at all differs from an empty one: the first shows an ellipsis, the second says that
    // there is no network.
    if (!addresses)
        return QStringLiteral("…");
    if (addresses->isEmpty())
        return QStringLiteral("Not on a network");
    return addresses->join(QStringLiteral("  ·  "));
}
