// Decoding and assembling the desk's song list of 1,000 songs: every datagram of the list (begin, the songs, end)
// is decoded and handed to the desk sync, which collects the songs and hands the complete list on. Measured
// straight into the desk sync, and through the console link, which also recognises the desk and logs each reply.

#include "base/clock.h"
#include "base/platform.h"
#include "base/prefs_store.h"
#include "console/console_link.h"
#include "desk/desk_sync.h"
#include "osc/osc_codec.h"
#include "support/fake_platform.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int songCount = 1000;

QList<OscArg> songArgs(int i)
{
    return {OscString{QStringLiteral("BW%1").arg(i, 6, 10, QLatin1Char('0'))},
            OscString{QStringLiteral("Song number %1 – live edit").arg(i)},
            OscInt{100 + i % 80},
            OscInt{i},
            OscInt{100 * i + 1},
            OscInt{100 + i},
            OscInt{i % 2 ? 1000 * i + 500 : -1}};
}

// The datagrams of one list, one "/bw/song" each or "/bw/songs" holding groupSize songs.
QList<QByteArray> listDatagrams(int groupSize)
{
    QList<QByteArray> datagrams;
    datagrams << OscMessage(QStringLiteral("/gma3/bw/list/begin"), {OscInt{songCount}}).encoded();
    for (int first = 1; first <= songCount; first += groupSize) {
        QList<OscArg> args;
        for (int i = first; i < first + groupSize && i <= songCount; ++i)
            args << songArgs(i);
        const QString address = groupSize == 1 ? QStringLiteral("/gma3/bw/song") : QStringLiteral("/gma3/bw/songs");
        datagrams << OscMessage(address, args).encoded();
    }
    datagrams << OscMessage(QStringLiteral("/gma3/bw/list/end"),
                            {OscInt{songCount}, OscInt{0}, OscInt{0}, OscString{QStringLiteral("r1")},
                             OscString{QStringLiteral("0badf00d")}, OscInt{101}, OscInt{1100}, OscInt{2000},
                             OscInt{100}, OscInt{0}})
                     .encoded();
    return datagrams;
}

struct Desk {
    Desk()
    {
        ConsoleSettings settings;
        settings.port = 9; // discard; nothing is sent while measuring
        settings.listenPort = 0;
        prefs.setString(PrefsStore::consoleSettings, settings.toText());
        link = std::make_unique<ConsoleLink>(prefs, clock, platform);
        sync = std::make_unique<DeskSync>(*link);
        sync->onSongList = [this](const DeskSongList &list) { handedOn += list.songs.size(); };
    }

    FakePlatform platform{QString()}; // no folder: nothing of the computer is needed here
    PrefsStore prefs{platform.prefs()};
    QtClock clock;
    std::unique_ptr<ConsoleLink> link;
    std::unique_ptr<DeskSync> sync;
    qsizetype handedOn = 0;
};

void intoDeskSync(benchmark::State &state, int groupSize)
{
    const QList<QByteArray> datagrams = listDatagrams(groupSize);
    Desk desk;
    for (auto _ : state) {
        for (const QByteArray &datagram : datagrams) {
            for (const OscMessage &message : decodePacket(datagram).messages)
                desk.sync->handle(message);
        }
    }
    if (desk.handedOn != qsizetype(state.iterations()) * songCount)
        state.SkipWithError("a list was not handed on");
    state.SetItemsProcessed(state.iterations() * songCount);
}

void throughConsoleLink(benchmark::State &state, int groupSize)
{
    const QList<QByteArray> datagrams = listDatagrams(groupSize);
    Desk desk;
    const QString from = QStringLiteral("127.0.0.1");
    for (auto _ : state) {
        for (const QByteArray &datagram : datagrams) {
            for (const OscMessage &message : decodePacket(datagram).messages)
                desk.link->handle(OscReceived{message, from});
        }
    }
    if (desk.handedOn != qsizetype(state.iterations()) * songCount)
        state.SkipWithError("a list was not handed on");
    state.SetItemsProcessed(state.iterations() * songCount);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::RegisterBenchmark("deskSync/1000songs/oneSongEach", intoDeskSync, 1)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("deskSync/1000songs/20PerMessage", intoDeskSync, 20)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("consoleLink/1000songs/oneSongEach", throughConsoleLink, 1)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("consoleLink/1000songs/20PerMessage", throughConsoleLink, 20)
        ->Unit(benchmark::kMicrosecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
