// A command line to the desk through the console link, from the call until the desk's side (a thread of its own)
// has read the datagram on loopback, next to a bare sendto of the same datagram read the same way. Each send is
// timed on its own; a measurement is the median or the 99th percentile of 2,000 sends, and the two sides take
// turns.
#include "base/clock.h"
#include "base/prefs_store.h"
#include "console/console_link.h"
#include "osc/osc_message.h"
#include "support/fake_platform.h"

#include "interleaved.h"

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

const QString commandLine = QStringLiteral("Plugin \"Bandwing\" \"rename,BW7KQ2MX,Déjà vu (Live)\"");
constexpr int sendsPerMeasurement = 2000;

// The desk's side: a thread reading from a blocking socket on loopback, noting when each datagram was read.
class Receiver {
public:
    Receiver()
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        const timeval wait{0, 200'000}; // lets the thread look whether it should end
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
            || ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&address), &length) != 0
            || ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait) != 0) {
            std::fprintf(stderr, "no receiving socket on loopback\n");
            std::exit(1);
        }
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] {
            char buffer[2048];
            while (!m_done.load()) {
                if (::recv(m_fd, buffer, sizeof buffer, 0) > 0) {
                    m_readAt.store(std::chrono::steady_clock::now().time_since_epoch().count());
                    m_read.fetch_add(1);
                }
            }
        });
    }
    ~Receiver()
    {
        m_done.store(true);
        m_thread.join();
        ::close(m_fd);
    }
    Receiver(const Receiver &) = delete;
    Receiver &operator=(const Receiver &) = delete;

    [[nodiscard]] quint16 port() const { return m_port; }

    // From the call of send until the datagram it sent was read, in nanoseconds.
    template <typename Send>
    double timeToRead(Send &&send)
    {
        const quint64 expected = m_read.load() + 1;
        const auto start = std::chrono::steady_clock::now();
        send();
        while (m_read.load() < expected) {
            if (std::chrono::steady_clock::now() - start > std::chrono::seconds(1)) {
                std::fprintf(stderr, "a datagram did not arrive\n");
                std::exit(1);
            }
        }
        return double(m_readAt.load() - start.time_since_epoch().count());
    }

private:
    int m_fd = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_done{false};
    std::atomic<quint64> m_read{0};
    std::atomic<std::chrono::steady_clock::rep> m_readAt{0};
    std::thread m_thread;
};

// Every send of one measurement, each timed from the call until the datagram was read.
template <typename Send>
std::vector<double> sendTimes(Receiver &desk, Send &&send)
{
    std::vector<double> ns;
    ns.reserve(sendsPerMeasurement);
    for (int i = 0; i < sendsPerMeasurement; ++i) {
        ns.push_back(desk.timeToRead(send));
        QCoreApplication::sendPostedEvents(); // whatever the send left for later, outside the time
    }
    return ns;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    constexpr int rounds = 15;

    Receiver linkDesk;
    FakePlatform platform{QString()};
    PrefsStore prefs{platform.prefs()};
    ConsoleSettings settings;
    settings.port = linkDesk.port();
    settings.listenPort = 0;
    prefs.setString(PrefsStore::consoleSettings, settings.toText());
    QtClock clock;
    ConsoleLink link(prefs, clock, platform);
    QCoreApplication::sendPostedEvents(); // the listener's start
    const auto throughLink = [&] { return sendTimes(linkDesk, [&] { link.sendCommand(commandLine); }); };

    Receiver bareDesk;
    const QByteArray datagram = OscMessage(QStringLiteral("/gma3/cmd"), {OscString{commandLine}}).encoded();
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(bareDesk.port());
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const auto bare = [&] {
        return sendTimes(bareDesk, [&] {
            if (::sendto(fd, datagram.constData(), size_t(datagram.size()), 0, reinterpret_cast<sockaddr *>(&to),
                         sizeof to)
                != datagram.size()) {
                std::fprintf(stderr, "sendto failed\n");
                std::exit(1);
            }
        });
    };

    std::printf("ratio of ours to the peer, median (spread) over interleaved rounds:\n");
    for (const double share : {0.5, 0.99}) {
        const auto figure = [share](const std::vector<double> &ns) { return interleaved::percentile(ns, share); };
        interleaved::compare(
            share == 0.5 ? "command to the desk / sendto, p50" : "command to the desk / sendto, p99",
            [&] { return figure(throughLink()); }, [&] { return figure(bare()); }, rounds, share == 0.5 ? 0 : 2.0);
    }
    ::close(fd);
    return 0;
}
