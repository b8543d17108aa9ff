// The Song Library page with 5,000 songs against a bare QTableView over a QStandardItemModel holding the same
// cells, in the same run: building the table, refreshing it after one edit, one search keystroke and one sort
// change, each ending with the rows painted. Ends with the ratio of the page's time to the bare table's.
#include "library/ui/song_table.h"
#include "base/clock.h"
#include "base/prefs_store.h"
#include "console/console_link.h"
#include "desk/desk_sync.h"
#include "library/library_store.h"
#include "library/song_sort.h"
#include "library/timecode.h"
#include "library/ui/library_screen.h"
#include "support/fake_platform.h"
#include "sync/library_store_wiring.h"
#include "sync/song_edits.h"

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <iostream>
#include <map>
#include <memory>

namespace {

constexpr int songCount = 5000;
const QSize windowSize(1200, 780);

std::vector<SongPtr> manySongs()
{
    const QDateTime start(QDate(2024, 1, 1), QTime(12, 0), Qt::LocalTime);
    std::vector<SongPtr> songs;
    for (int i = 0; i < songCount; ++i) {
        auto song = std::make_shared<Song>(QStringLiteral("Song Nummer %1 – “Live”").arg(i), start.addSecs(i),
                                           80 + i % 100, QString::number(1000 + i));
        song->songNumber = i % 99 + 1;
        song->macroNumber = 101 + i % 99;
        song->timecodeStart = i * 1.04;
        song->click = i % 3 == 0;
        song->notes = i % 5 == 0 ? QStringLiteral("Strobe on the last chorus.\nNo haze.") : QString();
        song->onDesk = i % 7 != 0;
        song->archived = i % 50 == 0;
        songs.push_back(song);
    }
    return songs;
}

// Paints what the view shows now, as the screen would on the next frame.
void paint(QWidget &window)
{
    QApplication::processEvents();
    benchmark::DoNotOptimize(window.grab());
}

// The page over the real controllers, no desk.
struct Page {
    FakePlatform platform;
    PrefsStore prefs{platform.fakePrefs};
    QtClock clock;
    ConsoleLink link{prefs, clock, platform};
    DeskSync sync{link};
    std::unique_ptr<LibraryStore> store;
    std::unique_ptr<SongEdits> edits;
    QWidget window;
    QLineEdit *search = nullptr;
    SongTableSort sort;
    LibraryScreen *screen = nullptr;

    Page()
    {
        auto library = std::make_shared<SongLibrary>(QStringLiteral("Große Band"));
        library->songs = manySongs();
        store = std::make_unique<LibraryStore>(platform.appSupportFolder() + QStringLiteral("/Libraries"),
                                               std::vector<LibraryPtr>{library}, library, std::nullopt, clock,
                                               consoleHooksOf(link));
        attachDeskSync(*store, sync);
        edits = std::make_unique<SongEdits>(sync, *store);
        window.resize(windowSize);
        auto *layout = new QVBoxLayout(&window);
        search = LibraryScreen::searchField();
        layout->addWidget(search);
    }
    ~Page()
    {
        delete screen;
        edits.reset();
        store.reset();
    }
    void build()
    {
        delete screen;
        screen = new LibraryScreen(sync, *store, *edits, link, platform, clock, sort, search);
        window.layout()->addWidget(screen);
        window.show();
        paint(window);
    }
};

// The same cells in a bare table: number, name, BPM, click, start, notes, fires, status.
struct Bare {
    std::vector<SongPtr> songs = manySongs();
    QWidget window;
    QLineEdit *search = new QLineEdit;
    QTableView *view = nullptr;
    QStandardItemModel *model = nullptr;

    Bare()
    {
        window.resize(windowSize);
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(search);
    }
    void build()
    {
        delete view;
        model = new QStandardItemModel(int(songs.size()), 8);
        for (int r = 0; r < int(songs.size()); ++r) {
            const Song &s = *songs[std::size_t(r)];
            const QStringList cells{s.songNumber ? QString::number(*s.songNumber) : QStringLiteral("–"),
                                    s.name,
                                    s.bpm >= 1 ? QString::number(s.bpm) : QString(),
                                    s.click ? QStringLiteral("Yes") : QStringLiteral("No"),
                                    s.timecodeStart ? Timecode::text(30, *s.timecodeStart) : QString(),
                                    QString(s.notes).replace(u'\n', QStringLiteral(" · ")),
                                    s.macroNumber ? QStringLiteral("Macro %1").arg(*s.macroNumber)
                                                  : QStringLiteral("–"),
                                    s.onDesk ? QStringLiteral("On desk") : QStringLiteral("Not on desk")};
            for (int c = 0; c < 8; ++c)
                model->setItem(r, c, new QStandardItem(cells[c]));
        }
        view = new QTableView;
        view->setModel(model);
        model->setParent(view);
        view->verticalHeader()->setDefaultSectionSize(28);
        window.layout()->addWidget(view);
        window.show();
        paint(window);
    }
    // Hides the rows whose name does not hold the text, as a search would.
    void filter(const QString &text)
    {
        for (int r = 0; r < model->rowCount(); ++r)
            view->setRowHidden(r, !model->item(r, 1)->text().contains(text, Qt::CaseInsensitive));
    }
};

std::map<std::string, double> seconds;

void record(benchmark::State &state, const std::string &name, double total)
{
    seconds[name] = total / double(state.iterations());
}

template <typename F>
double timed(F &&work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void buildPage(benchmark::State &state)
{
    Page page;
    double total = 0;
    for (auto _ : state)
        total += timed([&] { page.build(); });
    record(state, "build/page", total);
}

void buildBare(benchmark::State &state)
{
    Bare bare;
    double total = 0;
    for (auto _ : state)
        total += timed([&] { bare.build(); });
    record(state, "build/bare", total);
}

void editPage(benchmark::State &state)
{
    Page page;
    page.build();
    const SongPtr song = page.store->active()->songs[10];
    double total = 0;
    for (auto _ : state) {
        total += timed([&] {
            song->bpm = song->bpm == 120 ? 121 : 120;
            page.screen->refresh();
            paint(page.window);
        });
    }
    record(state, "edit/page", total);
}

void editBare(benchmark::State &state)
{
    Bare bare;
    bare.build();
    double total = 0;
    for (auto _ : state) {
        total += timed([&] {
            QStandardItem *item = bare.model->item(10, 2);
            item->setText(item->text() == QStringLiteral("120") ? QStringLiteral("121") : QStringLiteral("120"));
            paint(bare.window);
        });
    }
    record(state, "edit/bare", total);
}

void searchPage(benchmark::State &state)
{
    Page page;
    page.build();
    bool typed = false;
    double total = 0;
    for (auto _ : state) {
        total += timed([&] {
            page.search->setText(typed ? QStringLiteral("nummer 1") : QStringLiteral("nummer 12"));
            paint(page.window);
        });
        typed = !typed;
    }
    record(state, "search/page", total);
}

void searchBare(benchmark::State &state)
{
    Bare bare;
    bare.build();
    bool typed = false;
    double total = 0;
    for (auto _ : state) {
        total += timed([&] {
            bare.filter(typed ? QStringLiteral("nummer 1") : QStringLiteral("nummer 12"));
            paint(bare.window);
        });
        typed = !typed;
    }
    record(state, "search/bare", total);
}

void sortPage(benchmark::State &state)
{
    Page page;
    page.build();
    bool byName = false;
    double total = 0;
    for (auto _ : state) {
        total += timed([&] {
            page.screen->sortBy(byName ? LibrarySort::Value::name : LibrarySort::Value::bpm);
            paint(page.window);
        });
        byName = !byName;
    }
    record(state, "sort/page", total);
}

void sortBare(benchmark::State &state)
{
    Bare bare;
    bare.build();
    bool byName = false;
    double total = 0;
    for (auto _ : state) {
        total += timed([&] {
            bare.model->sort(byName ? 1 : 2);
            paint(bare.window);
        });
        byName = !byName;
    }
    record(state, "sort/bare", total);
}

BENCHMARK(buildPage)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(buildBare)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(editPage)->Unit(benchmark::kMillisecond);
BENCHMARK(editBare)->Unit(benchmark::kMillisecond);
BENCHMARK(searchPage)->Unit(benchmark::kMillisecond);
BENCHMARK(searchBare)->Unit(benchmark::kMillisecond);
BENCHMARK(sortPage)->Unit(benchmark::kMillisecond);
BENCHMARK(sortBare)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::cout << "\nSong Library page against a bare QTableView over a QStandardItemModel (time ratio, lower is "
                 "better):\n";
    for (const char *step : {"build", "edit", "search", "sort"}) {
        const auto page = seconds.find(std::string(step) + "/page");
        const auto bare = seconds.find(std::string(step) + "/bare");
        if (page != seconds.end() && bare != seconds.end() && bare->second > 0)
            std::cout << "  " << step << ": " << page->second / bare->second << "\n";
    }
    return 0;
}
