#include "osc/host_lookup.h"

#include <QHostInfo>
#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>

namespace {

// The lookups' own threads, never the application's shared pool: a resolver that takes its time holds none of
// the threads the rest of the program waits for. Kept to the end of the run, so a lookup still running as the
// program quits holds nothing up.
QThreadPool &lookupThreads()
{
    static QThreadPool *const pool = [] {
        auto *threads = new QThreadPool;
        threads->setMaxThreadCount(4);
        threads->setObjectName(QStringLiteral("host lookups"));
        return threads;
    }();
    return *pool;
}

} // namespace

HostAddresses lookUpHostNow(const QString &name)
{
    const QHostInfo info = QHostInfo::fromName(name.trimmed());
    if (info.error() != QHostInfo::NoError)
        return {{}, info.errorString()};
    HostAddresses answer;
    for (const QHostAddress &address : info.addresses()) {
        if (!address.isNull() && !answer.addresses.contains(address))
            answer.addresses.append(address);
    }
    if (answer.addresses.isEmpty())
        answer.problem = QStringLiteral("Host not found");
    return answer;
}

void lookUpHost(const QString &name, QObject *context, std::function<void(HostAddresses)> done)
{
    // The answer comes back through an object of this thread that lives until it has: the context may be
    // destroyed meanwhile, and only this thread may ask whether it has been.
    auto *relay = new QObject;
    QPointer<QObject> alive(context);
    lookupThreads().start([relay, alive = std::move(alive), name, done = std::move(done)]() mutable {
        HostAddresses answer = lookUpHostNow(name);
        QMetaObject::invokeMethod(
            relay,
            [relay, alive = std::move(alive), done = std::move(done), answer = std::move(answer)] {
                relay->deleteLater();
                if (alive)
                    done(answer);
            },
            Qt::QueuedConnection);
    });
}
