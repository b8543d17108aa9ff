// GO on the wire: from ShowRunner::go() until the datagram stands in the receive queue of a loopback socket
// standing for the desk, through the console link's firing command and its log, the runner's bookkeeping and the
// sender, on the real clock; beside a bare QUdpSocket send of the same bytes to the same socket, from a socket bound
// as the sender's is. Two readings of each send: "on the wire", the kernel's receive time stamp of the datagram
// (what the desk could act on), and "returned", when the sending code has returned and the datagram is read (what
// the loop waits for).
//
// The two are interleaved in rounds of bare, GO, GO, bare, and the rounds repeated; the first and the last bare send
// of each round, set against each other, give the noise of the measurement. Between two measured sends both do
// the same work (the desk's answer, the store's report of the played time, a fresh runner), so both start from the
// same state; "afterSave" also writes the library file between sends, which leaves the allocator and the caches
// cold for whatever runs next. Ends with the median and 99th percentile of each, and each ratio's median and
// spread over the repetitions.

#include "base/clock.h"
#include "base/prefs_store.h"
#include "console/console_link.h"
#include "console/console_settings.h"
#include "library/library_store.h"
#include "library/show.h"
#include "library/song.h"
#include "library/song_library.h"
#include "osc/datagram_socket.h"
#include "osc/osc_message.h"
#include "osc/udp_osc_sender.h"
#include "setlist/show_runner.h"
#include "support/fake_platform.h"
#include "sync/library_store_wiring.h"

#include "desk_socket.h"

#include <QCoreApplication>
#include <QNetworkProxy>
#include <QUdpSocket>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

namespace {

constexpr int librarySongs = 300;
constexpr int rounds = 500;
constexpr int repetitions = 5;

using Samples = std::vector<double>; // microseconds

// Runs what is posted to the sender (a queued drain) until the desk socket has a datagram; answers its arrival.
// Only the sender's events, so the time stops when the datagram is there, not after the rest of the loop's turn.
double arrival(DeskSocket &desk, QObject *sender = nullptr)
{
    for (;;) {
        if (const std::optional<double> at = desk.take())
            return *at;
        if (sender)
            QCoreApplication::sendPostedEvents(sender, QEvent::MetaCall);
    }
}

// A show of two songs on the desk, in a library of a few hundred, and a runner LIVE against the desk socket.
struct Stage {
    Stage()
    {
        ConsoleSettings settings;
        settings.host = QStringLiteral("127.0.0.1");
        settings.port = desk.port();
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
        bareBytes = OscMessage(link->settings().commandAddress(),
                               {OscString{ShowRunner::fireCommand(show->setlist[0]->song)->command().line}})
                        .encoded();
        // Bound as the program's sender binds (every address of both families), so both take the same way out.
        bare.setProxy(QNetworkProxy::NoProxy);
        if (bindToAnyAddress(bare, 0, QAbstractSocket::DefaultForPlatform))
            std::abort();
        reset(false);
    }

    // Between measured sends: the desk answers, the store saves, and a fresh runner (its GO unlocked) stands
    // on the first song, as the screen leaves it after a build, which arms GO (its command and its datagram).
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
        (void)runner->goBlocker();
    }

    [[nodiscard]] QString uid() const { return show->setlist[0]->song->uid; }

    struct Reading {
        double onWire;
        double returned;
    };

    Reading go()
    {
        const double start = realMicros();
        if (!runner->go())
            std::abort();
        const double returned = realMicros();
        const double at = arrival(desk, link->sender());
        return {at - start, std::max(returned, at) - start};
    }

    Reading bareSend()
    {
        const double start = realMicros();
        bare.writeDatagram(bareBytes, QHostAddress(QHostAddress::LocalHost), desk.port());
        const double returned = realMicros();
        const double at = arrival(desk);
        return {at - start, std::max(returned, at) - start};
    }

    // The same work between sends as after a GO, its datagram left unmeasured.
    void afterBare(bool save)
    {
        if (!runner->go())
            std::abort();
        (void)arrival(desk, link->sender());
        reset(save);
    }

    DeskSocket desk;
    QUdpSocket bare;
    QByteArray bareBytes;
    FakePlatform platform;
    PrefsStore prefs{platform.prefs()};
    QtClock clock;
    std::unique_ptr<ConsoleLink> link;
    std::unique_ptr<LibraryStore> store;
    ShowPtr show;
    std::unique_ptr<ShowRunner> runner;
};

double percentile(Samples values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto at = std::min(values.size() - 1, std::size_t(p * double(values.size() - 1) + 0.5));
    return values[at];
}

struct Repetition {
    Samples goWire, goReturned, bareWire, bareReturned, firstBare, lastBare;
};

Repetition measure(Stage &stage, bool save)
{
    Repetition r;
    const auto bare = [&](Samples &own) {
        const Stage::Reading reading = stage.bareSend();
        r.bareWire.push_back(reading.onWire);
        r.bareReturned.push_back(reading.returned);
        own.push_back(reading.onWire);
        stage.afterBare(save);
    };
    const auto go = [&] {
        const Stage::Reading reading = stage.go();
        r.goWire.push_back(reading.onWire);
        r.goReturned.push_back(reading.returned);
        stage.reset(save);
    };
    for (int round = 0; round < rounds; ++round) {
        bare(r.firstBare);
        go();
        go();
        bare(r.lastBare);
    }
    return r;
}

// The median of the repetitions' values, and their lowest and highest.
void printSpread(const char *name, std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    std::printf("  %-44s %6.2f   (%.2f – %.2f)\n", name, values[values.size() / 2], values.front(), values.back());
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    for (const bool save : {false, true}) {
        const char *scenario = save ? "afterSave" : "steady";
        Stage stage;
        std::vector<double> wireP99, wireP50, returnedP99, returnedP50, noiseP99, noiseP50;
        Repetition all;
        for (int i = 0; i < repetitions; ++i) {
            const Repetition r = measure(stage, save);
            wireP99.push_back(percentile(r.goWire, 0.99) / percentile(r.bareWire, 0.99));
            wireP50.push_back(percentile(r.goWire, 0.5) / percentile(r.bareWire, 0.5));
            returnedP99.push_back(percentile(r.goReturned, 0.99) / percentile(r.bareReturned, 0.99));
            returnedP50.push_back(percentile(r.goReturned, 0.5) / percentile(r.bareReturned, 0.5));
            noiseP99.push_back(percentile(r.lastBare, 0.99) / percentile(r.firstBare, 0.99));
            noiseP50.push_back(percentile(r.lastBare, 0.5) / percentile(r.firstBare, 0.5));
            all.goWire.insert(all.goWire.end(), r.goWire.begin(), r.goWire.end());
            all.bareWire.insert(all.bareWire.end(), r.bareWire.begin(), r.bareWire.end());
            all.goReturned.insert(all.goReturned.end(), r.goReturned.begin(), r.goReturned.end());
            all.bareReturned.insert(all.bareReturned.end(), r.bareReturned.begin(), r.bareReturned.end());
        }
        std::printf("\n%s: %d repetitions of %d rounds (bare, GO, GO, bare)\n", scenario, repetitions, rounds);
        std::printf("  %-44s %8s %8s\n", "microseconds, all repetitions", "median", "p99");
        std::printf("  %-44s %8.1f %8.1f\n", "GO, on the wire", percentile(all.goWire, 0.5),
                    percentile(all.goWire, 0.99));
        std::printf("  %-44s %8.1f %8.1f\n", "bare send, on the wire", percentile(all.bareWire, 0.5),
                    percentile(all.bareWire, 0.99));
        std::printf("  %-44s %8.1f %8.1f\n", "GO, returned", percentile(all.goReturned, 0.5),
                    percentile(all.goReturned, 0.99));
        std::printf("  %-44s %8.1f %8.1f\n", "bare send, returned", percentile(all.bareReturned, 0.5),
                    percentile(all.bareReturned, 0.99));
        std::printf("  ratios, median of the repetitions (lowest – highest):\n");
        printSpread("GO / bare, on the wire, p99", wireP99);
        printSpread("GO / bare, on the wire, p50", wireP50);
        printSpread("GO / bare, returned, p99", returnedP99);
        printSpread("GO / bare, returned, p50", returnedP50);
        printSpread("bare / bare (noise), p99", noiseP99);
        printSpread("bare / bare (noise), p50", noiseP50);
    }
    return 0;
}
