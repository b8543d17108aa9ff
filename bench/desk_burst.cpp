// 100,000 datagrams from the desk's address arriving in one burst while the Console page is shown: the link
// logs each one and hands it to the desk sync. What counts is how long the event loop goes without a turn, seen
// by a 1 ms timer in the same loop; it is printed with the datagrams handled and the time until the last one was.
#include "osc/osc_message.h"
#include "theme/ui/app_theme.h"

#include "console_stage.h"
#include "interleaved.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QUdpSocket>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int burstSize = 100'000;

struct Figures {
    double longestStallMs = 0;
    quint64 handled = 0;
    double lastHandledMs = 0;
};

// The desk's side: sends the burst from its own thread, as fast as the system takes it.
void sendBurst(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::vector<QByteArray> datagrams;
    for (int i = 0; i < 16; ++i)
        datagrams.push_back(
            OscMessage(QStringLiteral("/gma3/bw/fired"), {OscString{QStringLiteral("BW%1KQ2MX").arg(i, 2, 10)}})
                .encoded());
    for (int i = 0; i < burstSize; ++i) {
        const QByteArray &datagram = datagrams[std::size_t(i % 16)];
        ::sendto(fd, datagram.constData(), size_t(datagram.size()), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
    }
    ::close(fd);
}

Figures oneBurst(ConsoleLink &link)
{
    const quint64 before = link.log().isEmpty() ? 0 : link.log().last().sequence;
    Figures figures;
    QElapsedTimer clock;
    clock.start();
    qint64 lastTickNs = clock.nsecsElapsed();
    quint64 lastSequence = before;
    qint64 quietSinceNs = lastTickNs;
    QEventLoop loop;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        figures.longestStallMs = std::max(figures.longestStallMs, double(now - lastTickNs) / 1e6);
        lastTickNs = now;
        const quint64 sequence = link.log().isEmpty() ? 0 : link.log().last().sequence;
        if (sequence != lastSequence) {
            lastSequence = sequence;
            figures.lastHandledMs = double(now) / 1e6;
            quietSinceNs = now;
        } else if (now - quietSinceNs > 300'000'000) {
            loop.quit(); // nothing more came for 300 ms
        }
    });
    tick.start();
    std::thread desk(sendBurst, link.listener()->localPort());
    loop.exec();
    desk.join();
    figures.handled = lastSequence - before;
    return figures;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    applyAppTheme(app);
    ConsoleStage stage;
    if (!stage.listening()) {
        std::fprintf(stderr, "the link is not listening\n");
        return 1;
    }
    ConsoleLink &link = *stage.link;

    std::printf("%d datagrams from the desk in one burst while the Console page is shown:\n", burstSize);
    std::vector<double> stalls;
    for (int run = 0; run < 5; ++run) {
        const Figures figures = oneBurst(link);
        stalls.push_back(figures.longestStallMs);
        std::printf("  run %d: longest stall %.1f ms; %llu handled, the last after %.0f ms\n", run + 1,
                    figures.longestStallMs, static_cast<unsigned long long>(figures.handled), figures.lastHandledMs);
    }
    const interleaved::Spread spread = interleaved::spreadOf(stalls);
    std::printf("longest stall of the event loop: median %.1f ms (%.1f–%.1f)  aim ≤ 100 ms\n", spread.median,
                spread.low, spread.high);
    return 0;
}
