// Start-up: a fresh process of the host program over the shared app, from exec to its first painted window, beside
// a fresh process that shows a bare Qt window of the same size, and the memory each holds at that moment. Each
// round starts them bare, program, program, bare (ABBA); the ratio of a round is the program's two starts over
// the bare window's two, and the bare window's first start over its second is the noise of the round. Two homes:
// a support folder with one library of 2,000 songs, and an empty one.
#include "library/library_file.h"
#include "library/song_library.h"

#include "large_library.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

namespace {

QString childPath(const char *name)
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QString::fromLatin1(name));
}

// A home for the children; its support folder holds one library of the given songs, or nothing but the
// preferences when there are none.
struct ChildHome {
    QTemporaryDir dir;
    qint64 libraryBytes = 0;

    explicit ChildHome(int songs)
    {
        QDir().mkpath(dir.filePath(QStringLiteral("runtime")));
        QFile::setPermissions(dir.filePath(QStringLiteral("runtime")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        const QString support = dir.filePath(QStringLiteral("data/orvane/Bandwing"));
        QDir().mkpath(support);
        if (songs > 0) {
            const SongLibrary library = largeLibrary({.songs = songs, .shows = 0, .entriesPerShow = 0});
            const QString folder = QDir(support).filePath(QStringLiteral("libraries"));
            QDir().mkpath(folder);
            QFile file(QDir(folder).filePath(library.libraryID + QStringLiteral(".json")));
            const QByteArray bytes = LibraryFile::encode(library, QDateTime(QDate(2024, 1, 1), QTime(12, 0)));
            if (file.open(QIODevice::WriteOnly))
                file.write(bytes);
            libraryBytes = bytes.size();
        }
        // The desk link listens on a port of its own choosing, so runs never collide, and the new-version check
        // stays off the network.
        QFile prefs(QDir(support).filePath(QStringLiteral("preferences.ini")));
        if (prefs.open(QIODevice::WriteOnly))
            prefs.write("[General]\nconsoleSettings=\"{\\\"listenPort\\\":0}\"\nnewVersions.check=false\n");
    }
};

struct Start {
    double seconds = 0;
    qint64 rss = -1;
    double cpuSeconds = 0;
};

std::optional<Start> startChild(const ChildHome &home, const QString &program)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("HOME"), home.dir.path());
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.dir.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.dir.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.dir.filePath(QStringLiteral("runtime")));
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer timer;
    timer.start();
    child.start(program, {});
    // The line comes at the first paint; the child ends right after.
    if (!child.waitForReadyRead(30'000))
        return std::nullopt;
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    const QList<QByteArray> fields = child.readLine().trimmed().split(' ');
    child.waitForFinished(30'000);
    bool rssOk = false;
    bool cpuOk = false;
    const qint64 rss = fields.value(0).toLongLong(&rssOk);
    const qint64 cpu = fields.value(1).toLongLong(&cpuOk);
    if (!rssOk || !cpuOk)
        return std::nullopt;
    return Start{seconds, rss, double(cpu) / 1e6};
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void spread(benchmark::State &state, const char *name, const std::vector<double> &values)
{
    state.counters[std::string(name)] = median(values);
    state.counters[std::string(name) + "_min"] = *std::min_element(values.begin(), values.end());
    state.counters[std::string(name) + "_max"] = *std::max_element(values.begin(), values.end());
}

void startToFirstPaint(benchmark::State &state)
{
    const ChildHome home(int(state.range(0)));
    const QString bareProgram = childPath("bench_startup_bare");
    const QString rootProgram = childPath("bench_startup_root");
    std::vector<double> ratios, cpuRatios, noise, bareMs, rootMs, bareCpuMs, rootCpuMs;
    qint64 bareRss = 0;
    qint64 rootRss = 0;
    for (auto _ : state) {
        const std::optional<Start> bare1 = startChild(home, bareProgram);
        const std::optional<Start> root1 = startChild(home, rootProgram);
        const std::optional<Start> root2 = startChild(home, rootProgram);
        const std::optional<Start> bare2 = startChild(home, bareProgram);
        if (!bare1 || !root1 || !root2 || !bare2) {
            state.SkipWithError("a child process did not paint");
            return;
        }
        state.SetIterationTime((root1->seconds + root2->seconds) / 2);
        ratios.push_back((root1->seconds + root2->seconds) / (bare1->seconds + bare2->seconds));
        cpuRatios.push_back((root1->cpuSeconds + root2->cpuSeconds) / (bare1->cpuSeconds + bare2->cpuSeconds));
        noise.push_back(bare1->seconds / bare2->seconds);
        bareMs.push_back((bare1->seconds + bare2->seconds) / 2 * 1000);
        rootMs.push_back((root1->seconds + root2->seconds) / 2 * 1000);
        bareCpuMs.push_back((bare1->cpuSeconds + bare2->cpuSeconds) / 2 * 1000);
        rootCpuMs.push_back((root1->cpuSeconds + root2->cpuSeconds) / 2 * 1000);
        bareRss = std::max({bareRss, bare1->rss, bare2->rss});
        rootRss = std::max({rootRss, root1->rss, root2->rss});
    }
    state.counters["bare_ms"] = median(bareMs);
    state.counters["root_ms"] = median(rootMs);
    state.counters["bare_cpu_ms"] = median(bareCpuMs);
    state.counters["root_cpu_ms"] = median(rootCpuMs);
    spread(state, "ratio", ratios);
    spread(state, "ratio_cpu", cpuRatios);
    spread(state, "noise", noise);
    state.counters["bare_rss_MiB"] = double(bareRss) / (1 << 20);
    state.counters["root_rss_MiB"] = double(rootRss) / (1 << 20);
    state.counters["library_MiB"] = double(home.libraryBytes) / (1 << 20);
    // The program's peak memory over what it may hold: 1.3 times the bare window's plus twice the library file.
    state.counters["rss_ratio"] = double(rootRss) / (1.3 * double(bareRss) + 2.0 * double(home.libraryBytes));
    std::printf("start-up, %lld songs: ratio %.2f (%.2f-%.2f), cpu %.2f (%.2f-%.2f), bare against itself %.2f "
                "(%.2f-%.2f), memory %.2f of its allowance\n",
                static_cast<long long>(state.range(0)), median(ratios), state.counters["ratio_min"].value,
                state.counters["ratio_max"].value, median(cpuRatios), state.counters["ratio_cpu_min"].value,
                state.counters["ratio_cpu_max"].value, median(noise), state.counters["noise_min"].value,
                state.counters["noise_max"].value, state.counters["rss_ratio"].value);
}
BENCHMARK(startToFirstPaint)
    ->ArgName("songs")
    ->Arg(2000)
    ->Arg(0)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(12);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
