#include "osc/host_lookup.h"

#include <QMetaObject>
#include <QPointer>
#include <QRunnable>
#include <QThreadPool>
#include <QUrl>

#include <cerrno>
#include <cstring>

#include <netdb.h>
#include <sys/socket.h>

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
    // A name outside ASCII is asked of the resolver in its international (ACE) form.
    const QByteArray ace = QUrl::toAce(name.trimmed());
    if (ace.isEmpty())
        return {{}, QStringLiteral("Host not found")};
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo *found = nullptr;
    const int status = ::getaddrinfo(ace.constData(), nullptr, &hints, &found);
    if (status != 0) {
        if (status == EAI_NONAME || status == EAI_FAIL
#ifdef EAI_NODATA
            || status == EAI_NODATA
#endif
        )
            return {{}, QStringLiteral("Host not found")};
        if (status == EAI_SYSTEM)
            return {{}, QString::fromLocal8Bit(std::strerror(errno))};
        return {{}, QString::fromLocal8Bit(::gai_strerror(status))};
    }
    HostAddresses answer;
    for (const addrinfo *entry = found; entry; entry = entry->ai_next) {
        const std::optional<NetAddress> address = NetAddress::fromSockaddr(entry->ai_addr, entry->ai_addrlen);
        if (address && !answer.addresses.contains(*address))
            answer.addresses.append(*address);
    }
    ::freeaddrinfo(found);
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
