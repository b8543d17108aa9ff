#pragma once

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

// What looking a host name up found: its addresses of either family in the order the system gave them, or why
// there are none.
struct HostAddresses {
    QList<QHostAddress> addresses;
    QString problem; // set when the lookup failed
};

// Looks the name up off the event loop and answers once, posted back to the thread that asked, unless context is
// gone first. The event loop never waits for the system's resolver, and every ask is a fresh lookup: an answer
// that failed is never kept for the next.
void lookUpHost(const QString &name, QObject *context, std::function<void(HostAddresses)> done);

// The lookup on the calling thread, as long as the system takes.
[[nodiscard]] HostAddresses lookUpHostNow(const QString &name);
