// Start-up: a fresh process from its start to the first paint of the root view over a 2,000-song library, beside
// a fresh process that shows a bare Qt window of the same size, and the memory each holds at that moment. Both
// children are this program started again with "--child bare" or "--child root"; each writes one line
// "<rss bytes>" at its first paint and ends.
#include "library/library_file.h"
#include "library/song_library.h"
#include "runner/main_window.h"
#include "runner/process_setup.h"
#include "shell/ui/app_entry.h"

#include "large_library.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPaintEvent>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr int songCount = 2000;

// --- The children ------------------------------------------------------------------------------------------------

qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * sysconf(_SC_PAGESIZE) : -1;
}

// User and system time of the process so far: less disturbed than the wall time by other work on the machine.
qint64 cpuMicros()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return qint64(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1'000'000 + usage.ru_utime.tv_usec
        + usage.ru_stime.tv_usec;
}

// Reports once the window's first frame is painted (the first paint of any of its widgets, and the rest of that
// paint), and ends the process.
class FirstPaint final : public QObject {
public:
    explicit FirstPaint(QWidget *window) : m_window(window) { qApp->installEventFilter(this); }

protected:
    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !m_seen && object->isWidgetType()
            && static_cast<QWidget *>(object)->window() == m_window) {
            m_seen = true;
            // After this paint has been done.
            QTimer::singleShot(0, [] {
                std::printf("%lld %lld\n", static_cast<long long>(residentBytes()),
                            static_cast<long long>(cpuMicros()));
                std::fflush(stdout);
                QApplication::exit(0);
            });
        }
        return false;
    }

private:
    QWidget *m_window;
    bool m_seen = false;
};

int runChild(int argc, char **argv, const QString &kind)
{
    // As the program itself starts; the bare window's process does the same, so both pay for it.
    prepareProcess();
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("orvane"));
    QApplication::setApplicationName(QStringLiteral("Bandwing"));
    if (kind == u"bare") {
        QWidget window;
        window.resize(1200, 780);
        FirstPaint watch(&window);
        window.show();
        return QApplication::exec();
    }
    AppEntry entry({});
    MainWindow window(
        [&entry](QObject *context, MainWindow::ExitAnswer answer) { entry.requestExit(context, std::move(answer)); });
    entry.fillWindow(window);
    QWidget *home = window.centralWidget();
    if (!home || home->objectName() != u"root-view")
        return 2;
    FirstPaint watch(&window);
    window.show();
    return QApplication::exec();
}

// --- The measurement ---------------------------------------------------------------------------------------------

QString self;

// A home for the children: the root view's support folder holds one library of 2,000 songs.
struct ChildHome {
    QTemporaryDir dir;
    qint64 libraryBytes = 0;

    ChildHome()
    {
        const SongLibrary library = largeLibrary({.songs = songCount, .shows = 0, .entriesPerShow = 0});
        const QString folder = dir.filePath(QStringLiteral("data/orvane/Bandwing/libraries"));
        QDir().mkpath(folder);
        QDir().mkpath(dir.filePath(QStringLiteral("runtime")));
        QFile::setPermissions(dir.filePath(QStringLiteral("runtime")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QFile file(QDir(folder).filePath(library.libraryID + QStringLiteral(".json")));
        const QByteArray bytes = LibraryFile::encode(library, QDateTime(QDate(2024, 1, 1), QTime(12, 0)));
        if (file.open(QIODevice::WriteOnly))
            file.write(bytes);
        libraryBytes = bytes.size();
        // The desk link listens on a port of its own choosing, so runs never collide.
        QDir().mkpath(dir.filePath(QStringLiteral("data/orvane/Bandwing")));
        QFile prefs(dir.filePath(QStringLiteral("data/orvane/Bandwing/preferences.ini")));
        if (prefs.open(QIODevice::WriteOnly))
            prefs.write("[General]\nconsoleSettings=\"{\\\"listenPort\\\":0}\"\nnewVersions.check=false\n");
    }
};

struct Start {
    double seconds = 0;
    qint64 rss = -1;
    double cpuSeconds = 0;
};

std::optional<Start> startChild(const ChildHome &home, const char *kind)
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
    child.start(self, {QStringLiteral("--child"), QString::fromLatin1(kind)});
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

void startToFirstPaint(benchmark::State &state)
{
    const ChildHome home;
    double bareSeconds = 0;
    double rootSeconds = 0;
    double bareFastest = 1e9;
    double bareCpu = 0;
    double rootCpu = 0;
    double rootFastest = 1e9;
    qint64 bareRss = 0;
    qint64 rootRss = 0;
    for (auto _ : state) {
        const std::optional<Start> bare = startChild(home, "bare");
        const std::optional<Start> root = startChild(home, "root");
        if (!bare || !root) {
            state.SkipWithError("a child process did not paint");
            return;
        }
        state.SetIterationTime(root->seconds);
        bareSeconds += bare->seconds;
        rootSeconds += root->seconds;
        bareFastest = std::min(bareFastest, bare->seconds);
        bareCpu += bare->cpuSeconds;
        rootCpu += root->cpuSeconds;
        rootFastest = std::min(rootFastest, root->seconds);
        bareRss = std::max(bareRss, bare->rss);
        rootRss = std::max(rootRss, root->rss);
    }
    const double runs = double(state.iterations());
    state.counters["bare_ms"] = bareSeconds / runs * 1000;
    state.counters["root_ms"] = rootSeconds / runs * 1000;
    state.counters["ratio"] = rootSeconds / bareSeconds;
    // The fastest start of each: what is left when nothing else on the machine got in the way.
    state.counters["bare_fastest_ms"] = bareFastest * 1000;
    state.counters["root_fastest_ms"] = rootFastest * 1000;
    state.counters["ratio_fastest"] = rootFastest / bareFastest;
    state.counters["bare_cpu_ms"] = bareCpu / runs * 1000;
    state.counters["root_cpu_ms"] = rootCpu / runs * 1000;
    state.counters["ratio_cpu"] = rootCpu / bareCpu;
    state.counters["bare_rss_MiB"] = double(bareRss) / (1 << 20);
    state.counters["root_rss_MiB"] = double(rootRss) / (1 << 20);
    state.counters["library_MiB"] = double(home.libraryBytes) / (1 << 20);
    // What the root view may hold: 1.5 times the bare window's memory plus twice the library file's size.
    state.counters["rss_ratio"] = double(rootRss) / (1.5 * double(bareRss) + 2.0 * double(home.libraryBytes));
}
BENCHMARK(startToFirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && qstrcmp(argv[1], "--child") == 0)
        return runChild(argc, argv, QString::fromLatin1(argv[2]));
    self = QString::fromLocal8Bit(argv[0]);
    QCoreApplication application(argc, argv);
    self = QCoreApplication::applicationFilePath();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
