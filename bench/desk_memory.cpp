// The program's resident memory through what a hostile or broken desk can send, with the Song Library's controllers
// and the Console page running, each in a process of its own:
// - list: a song list nobody asked for, of 30,000 songs with names of 60,000 characters, one datagram each (paced
//   so that the whole list is read), that stops before its end and is given up 3 s after its last datagram;
// - flood: 60 KB "/bw/error" datagrams from the desk, as fast as they go, for 20 s.
// Each is measured before, at its height, 30 s after its last datagram, and once 600 ordinary replies have taken the
// places of its lines in the activity log, beside the same traffic of small datagrams (names of 20 characters,
// errors of 20 characters) in turns: ours, the peer, the peer, ours.
//
// Run without arguments; a child runs as `bench_desk_memory <list|flood> <large|small>` and prints its figures.
#include "base/memory.h"
#include "desk/desk_sync.h"
#include "osc/osc_message.h"
#include "theme/ui/app_theme.h"

#include "console_stage.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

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
constexpr auto floodTime = std::chrono::seconds(20);
constexpr qint64 afterMs = 30'000;

qint64 statusField(const char *name)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(name))
            return line.mid(qsizetype(qstrlen(name))).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}

// The peak resident memory starts again from what is resident now.
void resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

void sendTo(quint16 port, const std::function<bool(const std::function<void(const QByteArray &)> &)> &traffic)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const auto send = [&](const QByteArray &datagram) {
        ::sendto(fd, datagram.constData(), size_t(datagram.size()), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
    };
    traffic(send);
    ::close(fd);
}

void sendList(quint16 port, int nameLength)
{
    sendTo(port, [&](const auto &send) {
        send(OscMessage(QStringLiteral("/gma3/bw/list/begin"), {OscInt{listSongs}}).encoded());
        const QString name(nameLength, QLatin1Char('n'));
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < listSongs; ++i) {
            while (std::chrono::steady_clock::now() < start + std::chrono::microseconds(200) * i)
                ;
            send(OscMessage(QStringLiteral("/gma3/bw/song"),
                            {OscString{QStringLiteral("S%1").arg(i)}, OscString{name}, OscInt{120}, OscInt{i + 1},
                             OscInt{200 + i}, OscInt{101 + i}, OscInt{-1}})
                     .encoded());
        }
        return true;
    });
}

void sendFlood(quint16 port, int textLength)
{
    sendTo(port, [&](const auto &send) {
        const auto end = std::chrono::steady_clock::now() + floodTime;
        for (int i = 0; std::chrono::steady_clock::now() < end; ++i) {
            QString text = QStringLiteral("E%1 ").arg(i);
            text += QString(textLength - text.size(), QLatin1Char('e'));
            send(OscMessage(QStringLiteral("/gma3/bw/error"), {OscString{text}}).encoded());
        }
        return true;
    });
}

// The child: before, at the height and 30 s after, in bytes, on one line.
int child(const QString &scenario, bool large)
{
    ConsoleStage stage(QStringLiteral("127.0.0.1"));
    if (!stage.listening())
        return 1;
    const quint16 port = stage.link->listener()->localPort();
    const qint64 before = statusField("VmRSS:");
    resetPeak();

    std::atomic<bool> sent{false};
    std::thread desk([&] {
        if (scenario == u"list")
            sendList(port, large ? 60'000 : 20);
        else
            sendFlood(port, large ? 60'000 : 20);
        sent = true;
    });
    QElapsedTimer sinceSent;
    while (!sent || sinceSent.elapsed() < afterMs) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        if (sent && !sinceSent.isValid())
            sinceSent.start();
    }
    desk.join();
    const qint64 peak = statusField("VmHWM:");
    const qint64 after = statusField("VmRSS:");
    // Then the desk goes on as it does every day: its ordinary replies take the places of the long lines in the log.
    std::thread ordinary([&] {
        sendTo(port, [&](const auto &send) {
            for (int i = 0; i < ConsoleLink::logLimit + 100; ++i) {
                send(OscMessage(QStringLiteral("/gma3/bw/retemplated"), {OscInt{i}}).encoded());
                std::this_thread::sleep_for(std::chrono::milliseconds(4));
            }
            return true;
        });
    });
    QElapsedTimer replacing;
    replacing.start();
    while (replacing.elapsed() < 10'000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    ordinary.join();
    const qint64 replaced = statusField("VmRSS:");
    // What is left once everything the allocator keeps is handed back: the memory the program still uses.
    giveBackFreedMemoryHere();
    std::printf("%lld %lld %lld %lld %lld\n", static_cast<long long>(before), static_cast<long long>(peak),
                static_cast<long long>(after), static_cast<long long>(replaced),
                static_cast<long long>(statusField("VmRSS:")));
    std::fflush(stdout);
    return 0;
}

struct Figures {
    double before = 0;
    double peak = 0;
    double after = 0;
    double replaced = 0; // once the log's lines are ordinary replies again
    double trimmed = 0;  // then with all freed memory handed back at once
};

std::optional<Figures> runChild(const QString &program, const QString &scenario, bool large)
{
    QProcess process;
    process.start(program, {scenario, large ? QStringLiteral("large") : QStringLiteral("small")});
    if (!process.waitForFinished(180'000) || process.exitCode() != 0)
        return std::nullopt;
    const QList<QByteArray> fields = process.readAllStandardOutput().trimmed().split(' ');
    if (fields.size() != 5)
        return std::nullopt;
    constexpr double mib = 1 << 20;
    return Figures{double(fields[0].toLongLong()) / mib, double(fields[1].toLongLong()) / mib,
                   double(fields[2].toLongLong()) / mib, double(fields[3].toLongLong()) / mib,
                   double(fields[4].toLongLong()) / mib};
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    applyAppTheme(app);
    const QStringList args = QApplication::arguments();
    if (args.size() == 3)
        return child(args[1], args[2] == u"large");

    const double capMiB = double(DeskSync::maxListBytes) / (1 << 20);
    std::printf("resident memory in MiB, the higher of 2 processes each, ours (large datagrams) beside the peer (small "
                "ones) in turns; a list keeps at most %.0f MiB\n",
                capMiB);
    for (const QString &scenario : {QStringLiteral("list"), QStringLiteral("flood")}) {
        std::vector<Figures> ours;
        std::vector<Figures> peer;
        for (const bool large : {true, false, false, true}) {
            const std::optional<Figures> figures = runChild(args[0], scenario, large);
            if (!figures) {
                std::fprintf(stderr, "the %s child failed\n", qPrintable(scenario));
                return 1;
            }
            (large ? ours : peer).push_back(*figures);
        }
        const auto of = [](const std::vector<Figures> &runs, double Figures::*field) {
            std::vector<double> values;
            for (const Figures &f : runs)
                values.push_back(f.*field);
            return median(values);
        };
        for (const auto &[side, runs] : {std::pair{"ours", &ours}, std::pair{"peer", &peer}}) {
            const double before = of(*runs, &Figures::before);
            const double peak = of(*runs, &Figures::peak);
            const double after = of(*runs, &Figures::after);
            const double replaced = of(*runs, &Figures::replaced);
            const double trimmed = of(*runs, &Figures::trimmed);
            std::printf("%-6s %-5s before %6.1f  height %6.1f (+%5.1f)  30 s after %6.1f (+%5.1f, %.2f of before)  "
                        "log replaced %6.1f (%.2f)  trimmed %6.1f (%.2f)\n",
                        qPrintable(scenario), side, before, peak, peak - before, after, after - before, after / before,
                        replaced, replaced / before, trimmed, trimmed / before);
        }
        if (scenario == u"list")
            std::printf("       aim: the height within %.1f MiB of before (the cap and a tenth)\n", capMiB * 1.1);
        else
            std::printf("       aim: 30 s after within 1.10 of before\n");
        std::fflush(stdout);
    }
    return 0;
}
