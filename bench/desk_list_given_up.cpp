// A song list nobody asked for, of 30,000 songs, that stops before its end while the Song Library's controllers
// and the Console page run: the desk sync collects it and gives it up 3 s after its last datagram. What counts is
// how long the event loop then goes without a turn, seen by a 1 ms timer in the same loop, from the last datagram
// until 4 s after it. Once with names of 60,000 characters (the desk's datagrams at their largest; the names are
// cut where the list is read), and beside it, in turns, the same list with names of 20 characters, which
// collects and gives up the same songs with little memory.
#include "osc/osc_message.h"
#include "theme/ui/app_theme.h"

#include "console_stage.h"
#include "interleaved.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int listSongs = 30'000;

// The desk's side: the list's beginning and its songs, one datagram each, never its end.
void sendList(quint16 port, int nameLength, std::atomic<bool> &done)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const auto send = [&](const QByteArray &datagram) {
        ::sendto(fd, datagram.constData(), size_t(datagram.size()), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
    };
    send(OscMessage(QStringLiteral("/gma3/bw/list/begin"), {OscInt{listSongs}}).encoded());
    const QString name(nameLength, QLatin1Char('n'));
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < listSongs; ++i) {
        // Paced so that the whole list is read, not dropped where the queue is full: one datagram every 200 µs.
        while (std::chrono::steady_clock::now() < start + std::chrono::microseconds(200) * i)
            ;
        send(OscMessage(QStringLiteral("/gma3/bw/song"),
                        {OscString{QStringLiteral("S%1").arg(i)}, OscString{name}, OscInt{120}, OscInt{i + 1},
                         OscInt{200 + i}, OscInt{101 + i}, OscInt{-1}})
                 .encoded());
    }
    ::close(fd);
    done = true;
}

// The longest stall in the 4 s after the desk's last datagram, in milliseconds.
double oneList(ConsoleLink &link, int nameLength)
{
    std::atomic<bool> sent{false};
    QElapsedTimer clock;
    clock.start();
    qint64 lastTickNs = clock.nsecsElapsed();
    std::optional<qint64> sentAtNs;
    double longestMs = 0;
    QEventLoop loop;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (sentAtNs)
            longestMs = std::max(longestMs, double(now - lastTickNs) / 1e6);
        lastTickNs = now;
        if (!sentAtNs && sent)
            sentAtNs = now;
        if (sentAtNs && now - *sentAtNs > 4'000'000'000)
            loop.quit();
    });
    tick.start();
    std::thread desk(sendList, link.listener()->localPort(), nameLength, std::ref(sent));
    loop.exec();
    desk.join();
    return longestMs;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    applyAppTheme(app);
    ConsoleStage stage(QStringLiteral("127.0.0.1"));
    if (!stage.listening()) {
        std::fprintf(stderr, "the link is not listening\n");
        return 1;
    }
    ConsoleLink &link = *stage.link;

    std::printf("a list nobody asked for of %d songs that stops before its end, given up 3 s after its last "
                "datagram:\n",
                listSongs);
    const interleaved::Rounds rounds =
        interleaved::abba([&] { return oneList(link, 60'000); }, [&] { return oneList(link, 20); }, 2);
    const interleaved::Spread large = interleaved::spreadOf(rounds.ours);
    const interleaved::Spread small = interleaved::spreadOf(rounds.peer);
    std::printf("%-58s %6.1f ms (%.1f–%.1f)  aim ≤ 100 ms\n", "longest stall, names of 60,000 characters", large.median,
                large.low, large.high);
    std::printf("%-58s %6.1f ms (%.1f–%.1f)\n", "  names of 20 characters", small.median, small.low, small.high);
    return 0;
}
