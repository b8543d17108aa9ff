// Start-up: fresh processes from exec to their first painted window, in turns. The program (the host program over
// the shared app) is measured against a fair peer, a plain Qt Widgets program that reads the same library file
// with nlohmann::json and shows its songs in a table and its shows in a list, in a window of the program's size,
// font and colours; a bare Qt window of the same size is the floor beside them. Each round starts peer, program,
// bare, bare, program, peer (ABBA): the ratio of a round is the program's two starts over the peer's two, and the
// peer's first start over its second is the noise of the round. Four homes: a support folder with one library of
// 2,000 songs and 50 shows, one of 20,000 songs, one of 100,000 songs, and an empty one.
//
// Each on two displays: offscreen, and xcb on an X server of the bench's own, an Xvfb on a display it picks free
// (-displayfd), started when first needed and stopped at the end; the fonts, the icon theme and the window
// system's round trips of a real display weigh there as they do on the operator's computer.
//
// Wall time, CPU time and peak memory (each child's own high-water mark) come from the plain runs; instructions
// come from runs under callgrind (valgrind counts them the same at every run), in the same turns and fewer rounds,
// after the plain runs; `--benchmark_filter=startToFirstPaint` runs the plain runs alone.
#include "library/library_file.h"
#include "library/song_library.h"

#include "large_library.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

QString childPath(const char *name)
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QString::fromLatin1(name));
}

// A home for the children; its support folder holds one library of the given songs and shows, or nothing but
// the preferences when there are no songs.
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
            const SongLibrary library = largeLibrary({.songs = songs, .shows = 50, .entriesPerShow = 20});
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
    double instructions = 0; // under callgrind only
};

enum class Counting { plain, instructions };
enum class Display { offscreen, xcb };

// The bench's own X server; none when Xvfb did not start.
class OwnXServer {
public:
    OwnXServer()
    {
        m_server.setProcessChannelMode(QProcess::SeparateChannels);
        // Its warnings, unread, would fill the pipe and stop the server while the bench is busy elsewhere.
        m_server.setStandardErrorFile(QProcess::nullDevice());
        // The server picks a free display and writes its number to the descriptor given. It never resets: a
        // reset when the last child has gone would refuse the next one if it connected meanwhile.
        m_server.start(QStringLiteral("Xvfb"),
                       {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                        QStringLiteral("0"), QStringLiteral("1600x1000x24"), QStringLiteral("-nolisten"),
                        QStringLiteral("tcp"), QStringLiteral("-noreset")});
        if (m_server.waitForStarted(10'000) && m_server.waitForReadyRead(10'000)) {
            const QByteArray number = m_server.readLine().trimmed();
            if (!number.isEmpty())
                m_display = QStringLiteral(":") + QString::fromLatin1(number);
        }
    }
    ~OwnXServer()
    {
        m_server.terminate();
        m_server.waitForFinished(5'000);
    }
    OwnXServer(const OwnXServer &) = delete;
    OwnXServer &operator=(const OwnXServer &) = delete;

    [[nodiscard]] const std::optional<QString> &display() const { return m_display; }

private:
    QProcess m_server;
    std::optional<QString> m_display;
};

// The X display the children show on under xcb, started at its first use.
const std::optional<QString> &xDisplay()
{
    static OwnXServer server;
    return server.display();
}

Display displayOf(benchmark::State &state)
{
    return state.range(1) ? Display::xcb : Display::offscreen;
}

std::optional<Start> startChild(const ChildHome &home, const QString &program, Display display,
                                Counting counting = Counting::plain)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (display == Display::xcb) {
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("DISPLAY"), xDisplay().value_or(QString()));
    } else {
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    }
    environment.insert(QStringLiteral("HOME"), home.dir.path());
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.dir.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.dir.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.dir.filePath(QStringLiteral("runtime")));
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer timer;
    timer.start();
    // A process the child forks without a new program (the session bus's autolaunch does) would print its own count
    // first, which the line read below would take for the child's.
    if (counting == Counting::instructions) {
        // With BANDWING_STARTUP_PROFILES set to a folder, each count's profile is kept there, with its names as the
        // linker knows them.
        const QString kept = qEnvironmentVariable("BANDWING_STARTUP_PROFILES");
        QStringList options{QStringLiteral("--tool=callgrind"), QStringLiteral("--child-silent-after-fork=yes")};
        if (kept.isEmpty())
            options << QStringLiteral("--callgrind-out-file=/dev/null");
        else
            options
                << QStringLiteral("--callgrind-out-file=%1/%2-%p.callgrind").arg(kept, QFileInfo(program).fileName())
                << QStringLiteral("--demangle=no") << QStringLiteral("--compress-strings=no");
        child.start(QStringLiteral("valgrind"), options << program);
    } else
        child.start(program, {});
    // The line comes at the first paint; the child ends right after.
    if (!child.waitForReadyRead(counting == Counting::instructions ? 600'000 : 30'000)) {
        std::fprintf(stderr, "%s did not paint: %s\n", qPrintable(program),
                     child.readAllStandardError().right(400).constData());
        return std::nullopt;
    }
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    const QByteArray line = child.readLine().trimmed();
    const QList<QByteArray> fields = line.split(' ');
    child.waitForFinished(counting == Counting::instructions ? 600'000 : 30'000);
    bool rssOk = false;
    bool cpuOk = false;
    const qint64 rss = fields.value(0).toLongLong(&rssOk);
    const qint64 cpu = fields.value(1).toLongLong(&cpuOk);
    if (!rssOk || !cpuOk) {
        std::fprintf(stderr, "%s said \"%s\" at its first paint\n", qPrintable(program), line.constData());
        return std::nullopt;
    }
    Start start{seconds, rss, double(cpu) / 1e6};
    if (counting == Counting::instructions) {
        const QRegularExpressionMatch collected = QRegularExpression(QStringLiteral("Collected : (\\d+)"))
                                                      .match(QString::fromLocal8Bit(child.readAllStandardError()));
        if (!collected.hasMatch())
            return std::nullopt;
        start.instructions = collected.captured(1).toDouble();
    }
    return start;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Figure {
    double median, low, high;
};

Figure spread(benchmark::State &state, const std::string &name, const std::vector<double> &values)
{
    const Figure figure{median(values), *std::min_element(values.begin(), values.end()),
                        *std::max_element(values.begin(), values.end())};
    state.counters[name] = figure.median;
    state.counters[name + "_min"] = figure.low;
    state.counters[name + "_max"] = figure.high;
    return figure;
}

QString homeName(benchmark::State &state)
{
    const QString where = displayOf(state) == Display::xcb ? QStringLiteral("xcb") : QStringLiteral("offscreen");
    return state.range(0) ? QStringLiteral("%1, %2 songs, 50 shows").arg(where).arg(state.range(0))
                          : QStringLiteral("%1, empty support folder").arg(where);
}

// False, and the benchmark skipped, when the display asked for cannot be had.
bool displayReady(benchmark::State &state)
{
    if (displayOf(state) == Display::xcb && !xDisplay()) {
        state.SkipWithError("Xvfb did not start (scripts/deps installs it)");
        return false;
    }
    return true;
}

void startToFirstPaint(benchmark::State &state)
{
    if (!displayReady(state))
        return;
    const Display display = displayOf(state);
    const ChildHome home(int(state.range(0)));
    const QString bareProgram = childPath("bench_startup_bare");
    const QString peerProgram = childPath("bench_startup_peer");
    const QString rootProgram = childPath("bench_startup_root");
    std::vector<double> wall, cpu, memory, noise, floorWall, peerMs, rootMs, bareMs, peerCpuMs, rootCpuMs;
    std::vector<double> peerRss, rootRss;
    for (auto _ : state) {
        const std::optional<Start> peer1 = startChild(home, peerProgram, display);
        const std::optional<Start> root1 = startChild(home, rootProgram, display);
        const std::optional<Start> bare1 = startChild(home, bareProgram, display);
        const std::optional<Start> bare2 = startChild(home, bareProgram, display);
        const std::optional<Start> root2 = startChild(home, rootProgram, display);
        const std::optional<Start> peer2 = startChild(home, peerProgram, display);
        if (!peer1 || !root1 || !bare1 || !bare2 || !root2 || !peer2) {
            state.SkipWithError("a child process did not paint");
            return;
        }
        state.SetIterationTime((root1->seconds + root2->seconds) / 2);
        wall.push_back((root1->seconds + root2->seconds) / (peer1->seconds + peer2->seconds));
        cpu.push_back((root1->cpuSeconds + root2->cpuSeconds) / (peer1->cpuSeconds + peer2->cpuSeconds));
        memory.push_back(double(std::max(root1->rss, root2->rss)) / double(std::max(peer1->rss, peer2->rss)));
        noise.push_back(peer1->seconds / peer2->seconds);
        floorWall.push_back((root1->seconds + root2->seconds) / (bare1->seconds + bare2->seconds));
        peerMs.push_back((peer1->seconds + peer2->seconds) / 2 * 1000);
        rootMs.push_back((root1->seconds + root2->seconds) / 2 * 1000);
        bareMs.push_back((bare1->seconds + bare2->seconds) / 2 * 1000);
        peerCpuMs.push_back((peer1->cpuSeconds + peer2->cpuSeconds) / 2 * 1000);
        rootCpuMs.push_back((root1->cpuSeconds + root2->cpuSeconds) / 2 * 1000);
        peerRss.push_back(double(std::max(peer1->rss, peer2->rss)) / (1 << 20));
        rootRss.push_back(double(std::max(root1->rss, root2->rss)) / (1 << 20));
    }
    state.counters["peer_ms"] = median(peerMs);
    state.counters["root_ms"] = median(rootMs);
    state.counters["bare_ms"] = median(bareMs);
    state.counters["peer_cpu_ms"] = median(peerCpuMs);
    state.counters["root_cpu_ms"] = median(rootCpuMs);
    state.counters["peer_MiB"] = median(peerRss);
    state.counters["root_MiB"] = median(rootRss);
    const Figure w = spread(state, "wall", wall);
    const Figure c = spread(state, "cpu", cpu);
    const Figure m = spread(state, "memory", memory);
    const Figure n = spread(state, "peer_self", noise);
    const Figure f = spread(state, "over_bare", floorWall);
    std::printf("start-up, %s, against the fair peer: wall %.2f (%.2f-%.2f, aim <= %.1f), cpu %.2f (%.2f-%.2f), peak "
                "memory %.2f (%.2f-%.2f, %.1f vs %.1f MiB, aim <= 1.15); peer against itself %.2f (%.2f-%.2f); over "
                "the bare window %.2f (%.2f-%.2f)\n",
                qPrintable(homeName(state)), w.median, w.low, w.high, state.range(0) ? 1.0 : 1.2, c.median, c.low,
                c.high, m.median, m.low, m.high, median(rootRss), median(peerRss), n.median, n.low, n.high, f.median,
                f.low, f.high);
}
BENCHMARK(startToFirstPaint)
    ->ArgNames({"songs", "xcb"})
    ->ArgsProduct({{2000, 20000, 100000, 0}, {0, 1}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

// Instructions from exec to the first paint, counted by callgrind: the program over the fair peer, ABBA.
void instructionsToFirstPaint(benchmark::State &state)
{
    if (!displayReady(state))
        return;
    const Display display = displayOf(state);
    const ChildHome home(int(state.range(0)));
    const QString peerProgram = childPath("bench_startup_peer");
    const QString rootProgram = childPath("bench_startup_root");
    std::vector<double> ratios, noise, peerM, rootM;
    for (auto _ : state) {
        const std::optional<Start> peer1 = startChild(home, peerProgram, display, Counting::instructions);
        const std::optional<Start> root1 = startChild(home, rootProgram, display, Counting::instructions);
        const std::optional<Start> root2 = startChild(home, rootProgram, display, Counting::instructions);
        const std::optional<Start> peer2 = startChild(home, peerProgram, display, Counting::instructions);
        if (!peer1 || !root1 || !root2 || !peer2) {
            state.SkipWithError("a child process did not paint under callgrind");
            return;
        }
        state.SetIterationTime((root1->seconds + root2->seconds) / 2);
        ratios.push_back((root1->instructions + root2->instructions) / (peer1->instructions + peer2->instructions));
        noise.push_back(peer1->instructions / peer2->instructions);
        peerM.push_back((peer1->instructions + peer2->instructions) / 2 / 1e6);
        rootM.push_back((root1->instructions + root2->instructions) / 2 / 1e6);
    }
    state.counters["peer_Minstr"] = median(peerM);
    state.counters["root_Minstr"] = median(rootM);
    const Figure r = spread(state, "instructions", ratios);
    const Figure n = spread(state, "peer_self", noise);
    std::printf("start-up, %s, instructions to the first paint: %.0f M vs the fair peer's %.0f M = %.2f (%.2f-%.2f, "
                "aim <= %.1f); peer against itself %.3f (%.3f-%.3f)\n",
                qPrintable(homeName(state)), median(rootM), median(peerM), r.median, r.low, r.high,
                state.range(0) ? 1.0 : 2.0, n.median, n.low, n.high);
}
BENCHMARK(instructionsToFirstPaint)
    ->ArgNames({"songs", "xcb"})
    ->ArgsProduct({{2000, 0}, {0, 1}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
