// The differences dialog with 1,000 differences, inside the whole root view over a library of 5,000 songs and
// 50 shows, with the application's theme: opening it (Review until the dialog has painted its rows) and settling one
// row (Desk on the first row, once the open dialog is idle, until the event loop is idle and the window painted). The
// peer, in the same window and run, is a plain QTableView over a QStandardItemModel of the same rows (the song, what
// differs, both values): made, shown over the root view and painted; and one row removed and painted. The rounds are
// interleaved ABBA (ours, the peer, the peer again, ours) and repeated; each line gives the median time (CPU time of
// the UI thread), the median ratio of the rounds with its spread, and the peer against itself for the noise. A last
// line settles one difference with no dialog open: what the root view itself spends on it. Offscreen unless
// QT_QPA_PLATFORM says otherwise (xcb: in a real window).
#include "sync/ui/differences_dialog.h"
#include "base/clock.h"
#include "base/prefs_store.h"
#include "console/console_settings.h"
#include "library/desk_difference.h"
#include "library/library_file.h"
#include "library/library_store.h"
#include "setlist/show_sync.h"
#include "shell/app_controllers.h"
#include "shell/ui/root_view.h"
#include "support/fake_platform.h"
#include "sync/ui/differences_banner.h"
#include "sync/ui/differences_dialog_rows.h"
#include "theme/ui/app_dialog.h"
#include "theme/ui/app_theme.h"

#include "large_library.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QStandardItemModel>
#include <QTableView>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include <time.h>

namespace {

constexpr int differenceCount = 1000;
constexpr int rounds = 15;

// Lets every posted event run, the window's update among them: what changed is painted, as on screen.
void idleAndPaint(QWidget &)
{
    for (int i = 0; i < 3; ++i) {
        QApplication::processEvents();
        // What was let go of goes now, as when the event loop comes round.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Turns of the event loop enough for the work a change leaves to later turns (the dialog lays its rows out a
// batch at a time after its first paint) to be done as well.
void untilIdle(QWidget &window)
{
    for (int i = 0; i < 15; ++i)
        idleAndPaint(window);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The root view over the real controllers, its support folder holding the large library, no desk.
struct Stage {
    FakePlatform platform;
    QtClock clock;
    std::unique_ptr<AppControllers> controllers;
    std::unique_ptr<RootView> root;
    std::vector<SongPtr> songs;

    Stage()
    {
        const SongLibrary library = largeLibrary({.songs = 5000, .shows = 50, .entriesPerShow = 24});
        QDir support(platform.appSupportFolder());
        support.mkpath(QStringLiteral("libraries"));
        QFile file(support.filePath(QStringLiteral("libraries/%1.json").arg(library.libraryID)));
        if (file.open(QIODevice::WriteOnly))
            file.write(LibraryFile::encode(library, QDateTime(QDate(2024, 1, 1), QTime(12, 0))));
        file.close();
        ConsoleSettings settings;
        settings.listenPort = 0;
        platform.fakePrefs.values.insert(PrefsStore::consoleSettings, settings.toText());
        controllers = std::make_unique<AppControllers>(platform, clock, [](const QUrl &, QObject *, FeedAnswer) {});
        root = std::make_unique<RootView>(*controllers);
        root->resize(1200, 780);
        root->show();
        idleAndPaint(*root);
        benchmark::DoNotOptimize(root->grab());
        songs = controllers->store().active()->songs;
    }
    ~Stage()
    {
        root.reset();
        controllers.reset();
        QApplication::processEvents();
    }

    [[nodiscard]] LibraryStore &store() const { return controllers->store(); }

    // A thousand songs whose names the desk changed.
    void thousandDiffer()
    {
        std::vector<DeskDifference> differences;
        for (int i = 0; i < differenceCount; ++i) {
            const SongPtr &song = songs[std::size_t(i * 5)];
            DeskDifference name;
            name.kind = DeskDifferenceKind::name;
            name.uid = song->uid;
            name.songName = song->name;
            name.label = QStringLiteral("Name");
            name.appText = song->name;
            name.deskText = song->name + QStringLiteral(" (Live)");
            name.deskName = name.deskText;
            name.deskChanged = true;
            name.hadDeskValue = true;
            differences.push_back(name);
        }
        store().setDeskDifferences(differences);
        idleAndPaint(*root);
    }

    // At least 900 differences are open.
    void enoughDiffer()
    {
        if (store().deskDifferences().size() < 900)
            thousandDiffer();
    }

    [[nodiscard]] DeskDifferencesBanner *banner() const { return root->findChild<DeskDifferencesBanner *>(); }
    [[nodiscard]] DeskDifferencesDialog *dialog() const
    {
        AppDialog *open = banner()->dialog();
        return open ? open->findChild<DeskDifferencesDialog *>() : nullptr;
    }

    void close()
    {
        if (AppDialog *open = banner()->dialog())
            open->finish(std::nullopt);
        idleAndPaint(*root);
    }
};

// The same rows in a plain table (the song, what differs, the app's and the desk's value), over the root view
// where the dialog would be.
struct Bare {
    QStandardItemModel model;
    QTableView *table = nullptr;

    void open(Stage &stage)
    {
        model.clear();
        model.setHorizontalHeaderLabels(
            {QStringLiteral("ITEM"), QStringLiteral("WHAT"), QStringLiteral("APP"), QStringLiteral("DESK")});
        for (const DeskDifference &difference : stage.store().deskDifferences())
            model.appendRow({new QStandardItem(difference.songName), new QStandardItem(difference.label),
                             new QStandardItem(difference.appText), new QStandardItem(difference.deskText)});
        table = new QTableView(stage.root.get());
        table->setModel(&model);
        table->setGeometry(160, 110, DeskDifferencesDialog::dialogWidth, DeskDifferencesDialog::dialogHeight);
        table->show();
        idleAndPaint(*stage.root);
    }
    void close(Stage &stage)
    {
        delete table;
        table = nullptr;
        idleAndPaint(*stage.root);
    }
};

// Lets the event loop run until the open dialog has painted its rows in view: the dialog is open for the operator
// once they show, not at its first frame, which shows the table without rows while they are laid out.
void untilRowsPainted(Stage &stage)
{
    struct Watch final : QObject {
        QAbstractItemView *rows = nullptr;
        bool painted = false;
        bool eventFilter(QObject *, QEvent *event) override
        {
            // A row is at the view's top once the view can tell which row a point there is on: before, the view
            // paints its background without rows.
            if (event->type() == QEvent::Paint && rows->indexAt(QPoint(1, 1)).isValid())
                painted = true;
            return false;
        }
    };
    Watch watch;
    DeskDifferencesDialog *dialog = stage.dialog();
    if (!dialog)
        return;
    watch.rows = dialog->table();
    watch.rows->viewport()->installEventFilter(&watch);
    for (int turn = 0; turn < 300 && !watch.painted; ++turn)
        QApplication::processEvents();
    watch.rows->viewport()->removeEventFilter(&watch);
    if (!watch.painted)
        std::printf("the dialog did not paint its rows\n");
}

struct Rounds {
    std::vector<double> ours;
    std::vector<double> peer;
    std::vector<double> ratio;
    std::vector<double> noise;

    void add(double a1, double b1, double b2, double a2)
    {
        ours.push_back((a1 + a2) / 2);
        peer.push_back((b1 + b2) / 2);
        ratio.push_back((a1 + a2) / (b1 + b2));
        noise.push_back(b1 / b2);
    }

    void print(const char *name) const
    {
        const auto [low, high] = std::minmax_element(ratio.begin(), ratio.end());
        const auto [noiseLow, noiseHigh] = std::minmax_element(noise.begin(), noise.end());
        std::printf("%-44s ours %8.2f ms  peer %6.2f ms  ratio %7.2f (%.2f–%.2f)  peer/peer %.2f (%.2f–%.2f)\n", name,
                    median(ours), median(peer), median(ratio), *low, *high, median(noise), *noiseLow, *noiseHigh);
        std::fflush(stdout);
    }
};

// The CPU time of this thread, which does all of the work (the offscreen platform paints on it too): less
// disturbed than the wall time by the other work on a shared machine.
double threadMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

double timed(const std::function<void()> &work)
{
    const double start = threadMs();
    work();
    return threadMs() - start;
}

void openDialog(benchmark::State &state)
{
    Stage stage;
    stage.thousandDiffer();
    Bare bare;
    Rounds measured;
    const auto ours = [&] {
        const double ms = timed([&] {
            stage.banner()->review();
            untilRowsPainted(stage);
        });
        if (!stage.dialog() || !stage.dialog()->isVisible() || stage.dialog()->shownRowCount() != differenceCount)
            std::printf("the dialog did not show its rows: banner %d, dialog %p, rows %d\n", stage.banner()->count(),
                        static_cast<void *>(stage.banner()->dialog()),
                        stage.dialog() ? stage.dialog()->shownRowCount() : -1);
        stage.close();
        return ms;
    };
    const auto peer = [&] {
        const double ms = timed([&] { bare.open(stage); });
        bare.close(stage);
        return ms;
    };
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round) {
            const double a1 = ours();
            const double b1 = peer();
            const double b2 = peer();
            const double a2 = ours();
            measured.add(a1, b1, b2, a2);
        }
    }
    measured.print("open, 1,000 differences");
    state.counters["ours_ms"] = median(measured.ours);
    state.counters["ratio"] = median(measured.ratio);
}

void settleOneRow(benchmark::State &state)
{
    Stage stage;
    stage.thousandDiffer();
    Bare bare;
    Rounds measured;
    const auto ours = [&] {
        stage.enoughDiffer();
        stage.banner()->review();
        // The operator reads the dialog before choosing.
        untilIdle(*stage.root);
        DeskDifferencesDialog *dialog = stage.dialog();
        const QString key = dialog->rows().front().key;
        const double ms = timed([&] {
            dialog->keepRow(key, true);
            untilIdle(*stage.root);
        });
        stage.close();
        return ms;
    };
    const auto peer = [&] {
        bare.open(stage);
        const double ms = timed([&] {
            bare.model.removeRow(0);
            untilIdle(*stage.root);
        });
        bare.close(stage);
        return ms;
    };
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round) {
            const double a1 = ours();
            const double b1 = peer();
            const double b2 = peer();
            const double a2 = ours();
            measured.add(a1, b1, b2, a2);
        }
    }
    measured.print("settle one row, 1,000 differences");
    state.counters["ours_ms"] = median(measured.ours);
    state.counters["ratio"] = median(measured.ratio);
}

// The same settle with no dialog open, against the same peer: the root view's own share of a settle.
void settleWithoutDialog(benchmark::State &state)
{
    Stage stage;
    stage.thousandDiffer();
    Bare bare;
    Rounds measured;
    const auto ours = [&] {
        stage.enoughDiffer();
        const DeskDifference first = stage.store().deskDifferences().front();
        return timed([&] {
            stage.root->showSync().settle(first, true);
            idleAndPaint(*stage.root);
        });
    };
    const auto peer = [&] {
        bare.open(stage);
        const double ms = timed([&] {
            bare.model.removeRow(0);
            idleAndPaint(*stage.root);
        });
        bare.close(stage);
        return ms;
    };
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round) {
            const double a1 = ours();
            const double b1 = peer();
            const double b2 = peer();
            const double a2 = ours();
            measured.add(a1, b1, b2, a2);
        }
    }
    measured.print("settle with no dialog (the root view alone)");
    state.counters["ours_ms"] = median(measured.ours);
    state.counters["ratio"] = median(measured.ratio);
}

BENCHMARK(openDialog)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(settleOneRow)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(settleWithoutDialog)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    applyAppTheme(app);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
