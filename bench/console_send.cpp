// A command line to the desk through the console link (the log line, the OSC message and the sender's drain onto
// the socket) next to a bare sendto of the same datagram to the same port, each send timed on its own so the
// median and the 99th percentile can be compared.
#include "base/clock.h"
#include "base/prefs_store.h"
#include "console/console_link.h"
#include "osc/osc_message.h"
#include "support/fake_platform.h"

#include "ratio_reporter.h"

#include <QCoreApplication>
#include <QUdpSocket>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const QString commandLine = QStringLiteral("Plugin \"Bandwing\" \"rename,BW7KQ2MX,Déjà vu (Live)\"");

// The desk's side: a socket that takes the datagrams and is emptied between the measured sends.
struct Receiver {
    Receiver() { socket.bind(QHostAddress::LocalHost, 0); }
    void drain()
    {
        char buffer[2048];
        while (socket.hasPendingDatagrams())
            socket.readDatagram(buffer, sizeof buffer);
    }
    QUdpSocket socket;
};

// Each send timed alone; reported as the median and the 99th percentile in nanoseconds.
class SendTimes {
public:
    template <typename Send>
    void time(Send &&send)
    {
        const auto start = std::chrono::steady_clock::now();
        send();
        m_ns.push_back(double(
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count()));
    }

    void report(benchmark::State &state)
    {
        if (m_ns.empty())
            return;
        std::sort(m_ns.begin(), m_ns.end());
        state.counters["p50_ns"] = m_ns[m_ns.size() / 2];
        state.counters["p99_ns"] = m_ns[std::min(m_ns.size() - 1, m_ns.size() * 99 / 100)];
    }

private:
    std::vector<double> m_ns;
};

void throughConsoleLink(benchmark::State &state)
{
    Receiver desk;
    FakePlatform platform{QString()};
    PrefsStore prefs{platform.prefs()};
    ConsoleSettings settings;
    settings.port = desk.socket.localPort();
    settings.listenPort = 0;
    prefs.setString(PrefsStore::consoleSettings, settings.toText());
    QtClock clock;
    ConsoleLink link(prefs, clock, platform);
    QCoreApplication::sendPostedEvents(); // the sender's bind and the listener's start
    SendTimes times;
    for (auto _ : state) {
        times.time([&] {
            link.sendCommand(commandLine);
            // A packet that cannot leave at once is drained after the current task; that drain is part of the send.
            QCoreApplication::sendPostedEvents();
        });
        state.PauseTiming();
        desk.drain();
        state.ResumeTiming();
    }
    times.report(state);
}

void bareSendto(benchmark::State &state)
{
    Receiver desk;
    const QByteArray datagram = OscMessage(QStringLiteral("/gma3/cmd"), {OscString{commandLine}}).encoded();
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(desk.socket.localPort());
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    SendTimes times;
    for (auto _ : state) {
        times.time([&] {
            if (::sendto(fd, datagram.constData(), size_t(datagram.size()), 0, reinterpret_cast<sockaddr *>(&to),
                         sizeof to)
                != datagram.size())
                state.SkipWithError("sendto failed");
        });
        state.PauseTiming();
        desk.drain();
        state.ResumeTiming();
    }
    ::close(fd);
    times.report(state);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::RegisterBenchmark("consoleLink/sendCommand", throughConsoleLink)
        ->Unit(benchmark::kMicrosecond)
        ->Iterations(20000);
    benchmark::RegisterBenchmark("bare/sendto", bareSendto)->Unit(benchmark::kMicrosecond)->Iterations(20000);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter(
        {{"command to the desk / sendto (p50)", "consoleLink/sendCommand", "bare/sendto", "p50_ns"},
         {"command to the desk / sendto (p99)", "consoleLink/sendCommand", "bare/sendto", "p99_ns"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
