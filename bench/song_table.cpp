// The Song Library page with 5,000 songs against a bare QTableView over a QStandardItemModel holding the same
// cells, in the same run: building the table, refreshing it after one edit, one search keystroke and one sort
// change, each ending with the rows painted. Ends with the ratio of the page's time to the bare table's.
//
// Then a search keystroke and a sort change at 2,000, 20,000 and 100,000 songs, the page and a minimal table
// model in turns (interleaved rounds): the minimal model holds the same songs in the same order, filters them by
// name and sorts them by the same key, archived songs last, and shows them in a plain QTableView of the same row
// height, so the ratio says what the page adds to the least a table of that many songs costs.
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

#include "interleaved.h"

#include <iostream>
#include <map>
#include <memory>

namespace {

// The registered benchmarks all run at this size; compareAt passes sizes of its own instead.
constexpr int songCount = 5000;
const QSize windowSize(1200, 780);

// Fields follow from the index alone, so two calls with one count give equal songs and both sides
// of a comparison hold the same cells. Song 10, for example, gets BPM 90, number 11, macro 111,
// start 10.4, click off, notes, on the desk, not archived. Numbers repeat after 99 songs: songs 0
// and 99 both have number 1.
std::vector<SongPtr> manySongs(int count = songCount)
{
    const QDateTime start(QDate(2024, 1, 1), QTime(12, 0), Qt::LocalTime);
    std::vector<SongPtr> songs;
    for (int i = 0; i < count; ++i) {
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
    // Events go first so that posted layout requests and model updates are settled before grab
    // renders the window into a pixmap. Both run synchronously, so a caller that times this call
    // counts the whole cost of showing the change.
    QApplication::processEvents();
    benchmark::DoNotOptimize(window.grab());
}

// The page over the real controllers, no desk.
struct Page {
    // Declaration order matters here: the link is built from the preferences, clock and platform,
    // and the sync from the link, so each must stand before the one that uses it.
    FakePlatform platform;
    PrefsStore prefs{platform.fakePrefs};
    QtClock clock;
    ConsoleLink link{prefs, clock, platform};
    DeskSync sync{link};
    std::unique_ptr<LibraryStore> store;
    std::unique_ptr<SongEdits> edits;
    QWidget window;
    QLineEdit *search = nullptr;
    // Lives here rather than in the screen, so each screen that build makes is handed the same
    // object.
    SongTableSort sort;
    LibraryScreen *screen = nullptr;

    explicit Page(int count = songCount)
    {
        auto library = std::make_shared<SongLibrary>(QStringLiteral("Große Band"));
        library->songs = manySongs(count);
        store = std::make_unique<LibraryStore>(platform.appSupportFolder() + QStringLiteral("/Libraries"),
                                               std::vector<LibraryPtr>{library}, library, std::nullopt, clock,
                                               consoleHooksOf(link));
        // The store is joined to the sync before the song edits are made over both. The search
        // field is made once here and handed to each later screen, so rebuilding the page does not
        // rebuild the field.
        attachDeskSync(*store, sync);
        edits = std::make_unique<SongEdits>(sync, *store);
        window.resize(windowSize);
        auto *layout = new QVBoxLayout(&window);
        search = LibraryScreen::searchField();
        layout->addWidget(search);
    }
    ~Page()
    {
        // The screen was given references to the edits and the store, so it goes before them, and
        // the edits go before the store they were built on. Left to the window, the screen would
        // be deleted only after this body had already dropped both. If build never ran, the
        // pointer is null and the delete does nothing.
        delete screen;
        edits.reset();
        store.reset();
    }
    void build()
    {
        // Deleting the old screen also takes it out of the window's layout, so repeated builds
        // leave one screen below the search field. That teardown counts in the build time from the
        // second call on, as it does in Bare.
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
    // Connected to nothing: it fills the same place in the layout as the page's field, and
    // searches call filter directly.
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
        // The model is a child of the view, so this frees both; the two pointers are set anew
        // below before anything reads them.
        delete view;
        model = new QStandardItemModel(int(songs.size()), 8);
        for (int r = 0; r < int(songs.size()); ++r) {
            const Song &s = *songs[std::size_t(r)];
            // Song 10 gives "11", its name, "90", "No", the timecode of 10.4, its notes on one
            // line with a dot for the line break, "Macro 111" and "On desk". The order of the
            // texts is the column order that filter, editBare and sortBare count on: 1 is the
            // name, 2 the BPM.
            const QStringList cells{s.songNumber ? QString::number(*s.songNumber) : QStringLiteral("–"),
                                    s.name,
                                    s.bpm >= 1 ? QString::number(s.bpm) : QString(),
                                    s.click ? QStringLiteral("Yes") : QStringLiteral("No"),
                                    s.timecodeStart ? Timecode::text(30, *s.timecodeStart) : QString(),
                                    QString(s.notes).replace(u'\n', QStringLiteral(" · ")),
                                    s.macroNumber ? QStringLiteral("Macro %1").arg(*s.macroNumber)
                                                  : QStringLiteral("–"),
                                    s.onDesk ? QStringLiteral("On desk") : QStringLiteral("Not on desk")};
            // The model takes ownership of each item. At 5,000 songs this makes 40,000 items, all
            // up front, painted or not.
            for (int c = 0; c < 8; ++c)
                model->setItem(r, c, new QStandardItem(cells[c]));
        }
        view = new QTableView;
        view->setModel(model);
        // setModel does not take ownership, so the parent is set by hand; without it each rebuild
        // would leave a model behind.
        model->setParent(view);
        view->verticalHeader()->setDefaultSectionSize(28);
        window.layout()->addWidget(view);
        window.show();
        paint(window);
    }
    // Hides the rows whose name does not hold the text, as a search would.
    void filter(const QString &text)
    {
        // Visits each row and sets its hidden state both ways, so rows hidden by the last search
        // come back when they match again. Of 5,000 songs, "nummer 12" leaves 111 (12, 120 to 129,
        // 1200 to 1299) and "nummer 1" leaves 1,111.
        for (int r = 0; r < model->rowCount(); ++r)
            view->setRowHidden(r, !model->item(r, 1)->text().contains(text, Qt::CaseInsensitive));
    }
};

// The least a table of the songs takes: a model over the shown songs with the cells' texts, rows of the page's
// height in a plain view, the search and the sort of the page done the plain way (a case-blind match of the name,
// a stable sort by the column's key with songs lacking one last, archived songs after the rest), then a reset.
class MinimalModel final : public QAbstractTableModel {
public:
    // Relies on m_all being declared first, since the other two lists are copied from it. The
    // songs are shown just as passed in until the first search or sort, so the caller has to hand
    // them over in library order.
    explicit MinimalModel(std::vector<SongPtr> songs) : m_all(std::move(songs)), m_matched(m_all), m_shown(m_all) {}

    void search(const QString &text)
    {
        // An empty query is contained in each name, so clearing the search field brings all songs
        // back.
        const QString query = text.trimmed();
        // The reset brackets the change of rows: the view drops its old indexes and asks for the
        // row count again afterwards. Changing m_shown outside such a pair would leave the view
        // with rows that no longer exist.
        beginResetModel();
        m_matched.clear();
        for (const SongPtr &song : m_all) {
            if (song->name.contains(query, Qt::CaseInsensitive))
                m_matched.push_back(song);
        }
        // The column chosen last still applies, and sortBy in turn starts from m_matched, so
        // search and sort can change independently of each other.
        m_shown = sorted();
        endResetModel();
    }

    void sortBy(LibrarySort::Value column)
    {
        beginResetModel();
        m_column = column;
        m_shown = sorted();
        endResetModel();
    }

    // The table is flat: a valid parent is a cell, and cells have no children.
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_shown.size()); }
    int columnCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : 8; }
    QVariant data(const QModelIndex &index, int role) const override
    {
        // Other roles get an empty value, so the view falls back to its own font, colours and
        // alignment. Texts are made when asked for, which puts their cost on the cells the view
        // queries and not on the reset.
        if (role != Qt::DisplayRole)
            return {};
        const Song &s = *m_shown[std::size_t(index.row())];
        switch (index.column()) {
        case 0: return s.songNumber ? QString::number(*s.songNumber) : QStringLiteral("–");
        case 1: return s.name;
        case 2: return s.bpm >= 1 ? QString::number(s.bpm) : QString();
        case 3: return s.click ? QStringLiteral("Yes") : QStringLiteral("No");
        case 4: return s.timecodeStart ? Timecode::text(30, *s.timecodeStart) : QString();
        case 5: return QString(s.notes).replace(u'\n', QStringLiteral(" · "));
        case 6: return s.macroNumber ? QStringLiteral("Macro %1").arg(*s.macroNumber) : QStringLiteral("–");
        default: return s.onDesk ? QStringLiteral("On desk") : QStringLiteral("Not on desk");
        }
    }

private:
    // The matched songs by the column's key, in the library's order for equal keys, archived songs last.
    std::vector<SongPtr> sorted() const
    {
        std::vector<SongPtr> songs;
        songs.reserve(m_matched.size());
        if (m_column == LibrarySort::Value::name) {
            // The lower-case name is worked out once per song and sorted along with it, rather
            // than twice in each comparison.
            std::vector<std::pair<QString, SongPtr>> named;
            named.reserve(m_matched.size());
            for (const SongPtr &song : m_matched)
                named.emplace_back(song->name.toLower(), song);
            std::stable_sort(named.begin(), named.end(),
                             [](const auto &a, const auto &b) { return a.first < b.first; });
            // The binding is not const, so the pointers can be moved out of the temporary pairs
            // without touching their reference counts.
            for (auto &[name, song] : named)
                songs.push_back(std::move(song));
        } else if (m_column == LibrarySort::Value::bpm) {
            std::vector<std::pair<int, SongPtr>> keyed;
            keyed.reserve(m_matched.size());
            for (const SongPtr &song : m_matched)
                keyed.emplace_back(song->bpm, song);
            // A BPM below 1 means none and goes last. With 120 and 0, 120 comes first (0 < 1) and
            // 0 never precedes 120; two songs without a BPM compare equal and keep library order,
            // which keeps the ordering valid for the sort.
            std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) {
                return a.first >= 1 && (b.first < 1 || a.first < b.first);
            });
            for (auto &[bpm, song] : keyed)
                songs.push_back(std::move(song));
        } else {
            // No column chosen yet, or one without a key here: the library's order stands.
            songs = m_matched;
        }
        // Runs after the sort and is stable, so live and archived songs each keep the order just
        // made, with the archived ones moved to the end.
        std::stable_partition(songs.begin(), songs.end(), [](const SongPtr &s) { return !s->archived; });
        return songs;
    }

    // Not changed after construction; each search filters from this full list, so a shorter query
    // can bring songs back.
    std::vector<SongPtr> m_all;     // in the library's order
    std::vector<SongPtr> m_matched; // those the search matches, in the library's order
    // What the view sees: a row number is an index into this list.
    std::vector<SongPtr> m_shown;
    // Empty until the first sortBy.
    std::optional<LibrarySort::Value> m_column;
};

// Takes the order from SongLibrary itself through a throwaway library. The songs outlive it
// because the returned list shares ownership of them.
std::vector<SongPtr> inLibraryOrder(std::vector<SongPtr> songs)
{
    SongLibrary library(QStringLiteral("Große Band"));
    library.songs = std::move(songs);
    return library.sortedSongs();
}

struct Minimal {
    QWidget window;
    QLineEdit *search = new QLineEdit;
    QTableView *view = new QTableView;
    // A plain member and no child of the view. It is declared last and so destroyed first, and the
    // view lets go of a model when that model is destroyed.
    MinimalModel model;

    explicit Minimal(int count) : model(inLibraryOrder(manySongs(count)))
    {
        window.resize(windowSize);
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(search);
        layout->addWidget(view);
        view->horizontalHeader()->hide();
        view->verticalHeader()->hide();
        // Fixed rows spare the view from measuring contents; 28 is also the row height of the bare
        // table.
        view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        view->verticalHeader()->setDefaultSectionSize(28);
        view->setModel(&model);
        // textChanged fires inside setText, so the filtering and the reset are done by the time
        // setText returns and fall within the timed work. The lambda holds this object's address,
        // so it must stay where it was built.
        QObject::connect(search, &QLineEdit::textChanged, view, [this](const QString &text) { model.search(text); });
        window.show();
        paint(window);
    }
};

// Seconds per iteration, keyed as step/side, such as "sort/page"; main pairs the two sides of a
// step by these names.
std::map<std::string, double> seconds;

// Call it after the loop, when the iteration count is final. The library may run a benchmark
// function several times while it looks for a suitable count; each run overwrites the entry, so
// the last one stands.
void record(benchmark::State &state, const std::string &name, double total)
{
    seconds[name] = total / double(state.iterations());
}

template <typename F>
double timed(F &&work)
{
    // A steady clock cannot jump when the system time is set. Only the work passed in is counted,
    // which leaves out the flag flips between iterations.
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void buildPage(benchmark::State &state)
{
    // Songs, store and controllers are made outside the loop; only the screen, its place in the
    // layout and the first paint are timed.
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
    // Song 10 is not archived. It is changed through the shared pointer, past the song edits, so
    // the time covers the page's refresh and paint and not the saving or sending of an edit.
    const SongPtr song = page.store->active()->songs[10];
    double total = 0;
    for (auto _ : state) {
        total += timed([&] {
            // Starts at 90, then alternates between 120 and 121, so each refresh has a real change
            // to show.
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
            // Row 10 is song 10, since this table is never sorted here, and column 2 is its BPM.
            // setText announces the one changed cell itself, so there is no refresh call to match
            // the page's.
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
            // The text has to differ each time: setting a line edit to the text it already holds
            // emits no textChanged, and the iteration would time little more than a paint. The
            // turns narrow to 111 songs, then widen to 1,111.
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
            // Same texts in the same turns as searchPage, so both sides show equally many matches.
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
            // BPM comes first, then name, in turns, so no iteration asks for the order already
            // shown.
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
            // Column 1 is the name and 2 the BPM, ascending by default; the model moves its items
            // itself and the view follows.
            bare.model->sort(byName ? 1 : 2);
            paint(bare.window);
        });
        byName = !byName;
    }
    record(state, "sort/bare", total);
}

// A build is slow, so both sides ask for at least a second of measuring; the other cases keep the
// library's default.
BENCHMARK(buildPage)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(buildBare)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(editPage)->Unit(benchmark::kMillisecond);
BENCHMARK(editBare)->Unit(benchmark::kMillisecond);
BENCHMARK(searchPage)->Unit(benchmark::kMillisecond);
BENCHMARK(searchBare)->Unit(benchmark::kMillisecond);
BENCHMARK(sortPage)->Unit(benchmark::kMillisecond);
BENCHMARK(sortBare)->Unit(benchmark::kMillisecond);

// A search keystroke and a sort change at one size, the page and the minimal model in turns.
void compareAt(int count)
{
    // Larger tables take longer per round, so they get fewer: 15 at 2,000 songs, 9 at 20,000 and 5
    // at 100,000.
    const int rounds = count <= 2000 ? 15 : count <= 20000 ? 9 : 5;
    Page page(count);
    page.build();
    Minimal minimal(count);
    // Each side has a flag of its own, flipped only when that side runs, so its texts alternate
    // whatever order the rounds take. One shared flag could hand a side the same text twice.
    bool pageTyped = false;
    bool minimalTyped = false;
    interleaved::compare(
        std::to_string(count) + " songs: search keystroke / minimal model",
        [&] {
            return interleaved::nanoseconds([&] {
                page.search->setText(pageTyped ? QStringLiteral("nummer 1") : QStringLiteral("nummer 12"));
                pageTyped = !pageTyped;
                paint(page.window);
            });
        },
        [&] {
            return interleaved::nanoseconds([&] {
                minimal.search->setText(minimalTyped ? QStringLiteral("nummer 1") : QStringLiteral("nummer 12"));
                minimalTyped = !minimalTyped;
                paint(minimal.window);
            });
        },
        rounds, 1.2);
    // Both searches are emptied so that the sorts below run over all songs and not the last
    // matches. Painting here, outside the timing, keeps the cost of bringing the rows back out of
    // the first sort round.
    page.search->clear();
    minimal.search->clear();
    paint(page.window);
    paint(minimal.window);
    // Fresh flags for the sorts, again one per side; both start with BPM.
    bool pageByName = false;
    bool minimalByName = false;
    interleaved::compare(
        std::to_string(count) + " songs: sort change / minimal model",
        [&] {
            return interleaved::nanoseconds([&] {
                page.screen->sortBy(pageByName ? LibrarySort::Value::name : LibrarySort::Value::bpm);
                pageByName = !pageByName;
                paint(page.window);
            });
        },
        [&] {
            return interleaved::nanoseconds([&] {
                minimal.model.sortBy(minimalByName ? LibrarySort::Value::name : LibrarySort::Value::bpm);
                minimalByName = !minimalByName;
                paint(minimal.window);
            });
        },
        rounds, 1.2);
}

} // namespace

int main(int argc, char **argv)
{
    // Must come before the QApplication, which picks its platform plugin as it is constructed. It
    // replaces a value already set, so no window reaches a real screen.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::cout << "\nSong Library page against a bare QTableView over a QStandardItemModel (time ratio, lower is "
                 "better):\n";
    // A step is printed only when both sides were recorded, since a benchmark filter can leave one
    // out; the test for zero guards the division.
    for (const char *step : {"build", "edit", "search", "sort"}) {
        const auto page = seconds.find(std::string(step) + "/page");
        const auto bare = seconds.find(std::string(step) + "/bare");
        if (page != seconds.end() && bare != seconds.end() && bare->second > 0)
            std::cout << "  " << step << ": " << page->second / bare->second << "\n";
    }
    std::cout << "\nSong Library page against a minimal table model, median (spread) over interleaved rounds:\n"
              << std::flush;
    // Called directly and not registered as benchmarks, so these comparisons run whatever filter
    // was given. The heading is flushed first, so it shows before the long rounds begin.
    for (const int count : {2000, 20000, 100000})
        compareAt(count);
    return 0;
}
