// GO on the wire: from ShowRunner::go() until a loopback socket standing for the desk has the start datagram,
// through the console link's firing command and its log, the runner's bookkeeping and the sender's queue, on
// the real clock. Measured in the same run as a bare QUdpSocket send of the same bytes to such a socket. Between
// two measured sends both do the same work (the desk's answer, the store's report of the played time, a fresh
// runner), so both start from the same state; "afterSave" also writes the library file between sends, which
// leaves the allocator and the caches cold for whatever runs next. Ends with the median and 99th percentile of
// each and the ratios.

#include "base/clock.h"
#include "base/prefs_store.h"
#include "console/console_link.h"
#include "console/console_settings.h"
#include "library/library_store.h"
#include "library/show.h"
#include "library/song.h"
#include "library/song_library.h"
#include "osc/osc_message.h"
#include "osc/udp_osc_sender.h"
#include "setlist/show_runner.h"
#include "support/fake_platform.h"
#include "sync/library_store_wiring.h"

#include <QCoreApplication>
#include <QNetworkDatagram>
#include <QUdpSocket>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int librarySongs = 300;

using Samples = std::vector<double>; // microseconds
std::map<std::string, Samples> samples;

double now()
{
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Runs what is posted to the sender (its drain) until the desk socket has a datagram; answers its bytes. Only the
// sender's events, so the time stops when the datagram is there, not after the rest of the loop's turn.
QByteArray arrival(QUdpSocket &desk, QObject *sender = nullptr)
{
    while (!desk.hasPendingDatagrams()) {
        if (sender)
            QCoreApplication::sendPostedEvents(sender, QEvent::MetaCall);
    }
    return desk.receiveDatagram().data();
}

// A show of two songs on the desk, in a library of a few hundred, and a runner LIVE against a loopback socket.
struct Stage {
    Stage()
    {
        if (!desk.bind(QHostAddress(QHostAddress::LocalHost), 0))
            std::abort();
        ConsoleSettings settings;
        settings.host = QStringLiteral("127.0.0.1");
        settings.port = desk.localPort();
        settings.listenPort = 0;
        prefs.setString(PrefsStore::consoleSettings, settings.toText());
        ConsoleLink::Collaborators collaborators;
        collaborators.interfaceLister = [](QObject *context, auto done) {
            Clock::post(context, [done = std::move(done)] { done(QSet<QString>{QStringLiteral("eth0")}); });
        };
        link = std::make_unique<ConsoleLink>(prefs, clock, platform, std::move(collaborators));
        store = LibraryStore::load(platform.appSupportFolder(), clock, consoleHooksOf(*link));
        SongLibrary &library = *store->active();
        for (int i = 0; i < librarySongs; ++i) {
            auto song = std::make_shared<Song>(QStringLiteral("Song %1").arg(i), clock.now(), 120,
                                               QStringLiteral("BWSONG%1").arg(i));
            song->onDesk = true;
            song->macroNumber = 101 + i;
            library.songs.push_back(song);
        }
        show = store->newShow(
            QStringLiteral("Gig"),
            {std::make_shared<SetlistEntry>(library.songs[0]), std::make_shared<SetlistEntry>(library.songs[1])});
        link->goLive();
        reset(false);
    }

    // Between measured sends: the desk answers, the store saves, and a fresh runner (its GO unlocked) stands
    // on the first song.
    void reset(bool save)
    {
        if (runner)
            link->handle(
                OscReceived{OscMessage(QStringLiteral("/bw/fired"), {OscString{uid()}}), QStringLiteral("127.0.0.1")});
        runner.reset();
        QCoreApplication::processEvents();
        if (save)
            store->savePending();
        runner = std::make_unique<ShowRunner>(
            show, *link, [this] { store->changedByDesk(); }, [] { return std::nullopt; });
        runner->cue(show->setlist[0]);
    }

    [[nodiscard]] QString uid() const { return show->setlist[0]->song->uid; }

    QUdpSocket desk;
    FakePlatform platform;
    PrefsStore prefs{platform.prefs()};
    QtClock clock;
    std::unique_ptr<ConsoleLink> link;
    std::unique_ptr<LibraryStore> store;
    ShowPtr show;
    std::unique_ptr<ShowRunner> runner;
};

void goToDatagram(benchmark::State &state, bool save)
{
    Stage stage;
    Samples &times = samples[std::string("go") + (save ? "/afterSave" : "/steady")];
    for (auto _ : state) {
        const double start = now();
        if (!stage.runner->go()) {
            state.SkipWithError("GO did not fire");
            break;
        }
        const QByteArray datagram = arrival(stage.desk, stage.link->sender());
        const double end = now();
        benchmark::DoNotOptimize(datagram.constData());
        state.SetIterationTime((end - start) / 1e6);
        times.push_back(end - start);
        stage.reset(save);
    }
}

void bareSend(benchmark::State &state, bool save)
{
    Stage stage;
    QUdpSocket sender;
    if (!sender.bind(QHostAddress(QHostAddress::LocalHost), 0))
        std::abort();
    const QByteArray bytes = OscMessage(stage.link->settings().commandAddress(),
                                        {OscString{*ShowRunner::fireCommand(stage.show->setlist[0]->song)}})
                                 .encoded();
    Samples &times = samples[std::string("bare") + (save ? "/afterSave" : "/steady")];
    for (auto _ : state) {
        const double start = now();
        sender.writeDatagram(bytes, QHostAddress(QHostAddress::LocalHost), stage.desk.localPort());
        const QByteArray datagram = arrival(stage.desk);
        const double end = now();
        benchmark::DoNotOptimize(datagram.constData());
        state.SetIterationTime((end - start) / 1e6);
        times.push_back(end - start);
        if (!stage.runner->go()) // the same work between sends as above, its datagram left unmeasured
            state.SkipWithError("GO did not fire");
        (void)arrival(stage.desk, stage.link->sender());
        stage.reset(save);
    }
}

double percentile(Samples values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto at = std::min(values.size() - 1, std::size_t(p * double(values.size() - 1) + 0.5));
    return values[at];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    for (const bool save : {false, true}) {
        const std::string scenario = save ? "/afterSave" : "/steady";
        benchmark::RegisterBenchmark(("go/toDatagram" + scenario).c_str(), goToDatagram, save)
            ->UseManualTime()
            ->Iterations(3000)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("bareSend/toDatagram" + scenario).c_str(), bareSend, save)
            ->UseManualTime()
            ->Iterations(3000)
            ->Unit(benchmark::kMicrosecond);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("\n%-34s %10s %10s\n", "microseconds", "median", "p99");
    for (const char *scenario : {"/steady", "/afterSave"}) {
        const Samples &go = samples[std::string("go") + scenario];
        const Samples &bare = samples[std::string("bare") + scenario];
        if (go.empty() || bare.empty())
            continue;
        const double goMedian = percentile(go, 0.5);
        const double goP99 = percentile(go, 0.99);
        const double bareMedian = percentile(bare, 0.5);
        const double bareP99 = percentile(bare, 0.99);
        std::printf("%-34s %10.1f %10.1f\n", (std::string("GO to datagram") + scenario).c_str(), goMedian, goP99);
        std::printf("%-34s %10.1f %10.1f\n", (std::string("bare send to datagram") + scenario).c_str(), bareMedian,
                    bareP99);
        std::printf("%-34s %10.2f %10.2f\n", (std::string("ratio (GO / bare)") + scenario).c_str(),
                    goMedian / bareMedian, goP99 / bareP99);
    }
    return 0;
}
