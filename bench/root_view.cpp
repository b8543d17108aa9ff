// The whole root view over a band's library of 5,000 songs and 50 shows, shown at 1200 × 780 on the Song Library,
// over the real start-up controllers: what the operator waits for until the event loop is idle again (every
// refresh done and painted), and the longest single task of the loop on the way (a stall).
// - one edit: a song's BPM typed in, as the song form hands it to the song edits;
// - a desk list of the 5,000 songs arriving, as the desk sync hands it on, beside a bare merge of the same list
//   into a table: each song found by its uid, its changed fields set in a table model, the table shown and
//   painted;
// - after a GO in Show Mode (the real button held on the last show's Show Mode page, LIVE): from the moment the
//   start goes to the desk until the loop is idle again (the runner's report of the played time, every refresh and
//   paint). The desk's answer is handed to the link between GOs.
// With --in-turns, only the desk list arriving and the bare merge, measured in turns (ABBA) in one run.
#include "shell/ui/root_view.h"
#include "base/clock.h"
#include "base/prefs_store.h"
#include "console/console_link.h"
#include "console/console_settings.h"
#include "desk/desk_sync.h"
#include "library/library_file.h"
#include "library/library_store.h"
#include "setlist/ui/go_button.h"
#include "shell/app_controllers.h"
#include "support/fake_platform.h"
#include "sync/song_edits.h"
#include "theme/ui/app_theme.h"

#include "abba.h"
#include "ratio_reporter.h"
#include "root_stage.h"

#include <QAbstractButton>
#include <QAbstractEventDispatcher>
#include <QAbstractTableModel>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QMouseEvent>
#include <QTableView>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

using namespace stage;

// The longest task of each run: its median, and the longest of all (which a busy machine can stretch).
void report(benchmark::State &state, std::vector<double> stalls)
{
    std::sort(stalls.begin(), stalls.end());
    state.counters["stall_median_ms"] = stalls[stalls.size() / 2];
    state.counters["stall_max_ms"] = stalls.back();
}

void oneEdit(benchmark::State &state)
{
    Stage stage(int(state.range(0)));
    if (!stage.onTheSongLibrary()) {
        state.SkipWithError("the root view did not open on the library");
        return;
    }
    SongEdits &edits = stage.controllers->songEdits();
    const SongPtr song = stage.controllers->store().active()->songs[std::size_t(songCount / 2)];
    std::vector<double> stalls;
    int bpm = 100;
    for (auto _ : state) {
        timedApp()->takeLongestNs();
        bpm = bpm == 100 ? 101 : 100;
        timedApp()->task([&] { benchmark::DoNotOptimize(edits.setBpm(song, QString::number(bpm))); });
        untilIdle();
        stalls.push_back(double(timedApp()->takeLongestNs()) / 1e6);
    }
    report(state, stalls);
}
BENCHMARK(oneEdit)->ArgName("shows")->Arg(showCount)->Arg(0)->Unit(benchmark::kMillisecond)->MinTime(2);

void deskListArrives(benchmark::State &state)
{
    Stage stage(showCount);
    if (!stage.onTheSongLibrary()) {
        state.SkipWithError("the root view did not open on the library");
        return;
    }
    const std::optional<QString> showfileID = stage.written.deskIDs.value(0);
    const DeskSongList lists[2] = {{.songs = deskList(stage.written, true), .showfileID = showfileID},
                                   {.songs = deskList(stage.written, false), .showfileID = showfileID}};
    DeskSync &sync = stage.controllers->deskSync();
    std::vector<double> stalls;
    int turn = 0;
    for (auto _ : state) {
        timedApp()->takeLongestNs();
        const DeskSongList &list = lists[turn++ % 2];
        timedApp()->task([&] { sync.onSongList(list); });
        untilIdle();
        stalls.push_back(double(timedApp()->takeLongestNs()) / 1e6);
    }
    report(state, stalls);
}
BENCHMARK(deskListArrives)->Unit(benchmark::kMillisecond)->MinTime(2);

void goUntilIdle(benchmark::State &state)
{
    Stage stage(showCount);
    ConsoleLink &link = stage.controllers->link();
    const ShowPtr show = stage.controllers->store().active()->shows.back(); // not played yet
    stage.root->select(show);
    untilIdle();
    auto *open = stage.root->findChild<QAbstractButton *>(QStringLiteral("open-show-mode"));
    if (!open) {
        state.SkipWithError("no Show Mode button");
        return;
    }
    open->click();
    untilIdle();
    link.goLive();
    untilIdle();

    // The moment the start goes out: the link's sent line, seen from its change notification.
    QElapsedTimer since;
    since.start();
    qint64 firedAt = -1;
    QString fired;
    QObject watching;
    QObject::connect(&link, &Observable::changed, &watching, [&] {
        if (firedAt >= 0 || link.log().isEmpty() || link.log().last().kind != LogKind::sent)
            return;
        if (const std::optional<QString> uid = PluginCommand::startedSongID(link.log().last().text)) {
            firedAt = since.nsecsElapsed();
            fired = *uid;
        }
    });
    for (auto _ : state) {
        GoButton *go = nullptr;
        while (!(go = stage.root->findChild<GoButton *>(QStringLiteral("go"))) || go->blocker())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents); // the lock of the GO before
        const QPointF middle = QRectF(go->rect()).center();
        QMouseEvent press(QEvent::MouseButtonPress, middle, go->mapToGlobal(middle), Qt::LeftButton, Qt::LeftButton,
                          {});
        QApplication::sendEvent(go, &press);
        firedAt = -1;
        while (firedAt < 0)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents); // the hold
        untilIdle();
        state.SetIterationTime(double(since.nsecsElapsed() - firedAt) / 1e9);
        QMouseEvent release(QEvent::MouseButtonRelease, middle, go->mapToGlobal(middle), Qt::LeftButton, Qt::NoButton,
                            {});
        QApplication::sendEvent(go, &release);
        link.handle(
            OscReceived{OscMessage(QStringLiteral("/bw/fired"), {OscString{fired}}), QStringLiteral("127.0.0.1")});
        untilIdle();
    }
}
BENCHMARK(goUntilIdle)->UseManualTime()->Iterations(8)->Repetitions(3)->Unit(benchmark::kMillisecond);

// A table of the songs' names, BPMs, numbers and starts.
class SongTable final : public QAbstractTableModel {
public:
    struct Row {
        QString uid;
        QString name;
        int bpm;
        int number;
        std::optional<double> start;
    };
    std::vector<Row> rows;

    [[nodiscard]] int rowCount(const QModelIndex &) const override { return int(rows.size()); }
    [[nodiscard]] int columnCount(const QModelIndex &) const override { return 4; }
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override
    {
        if (role != Qt::DisplayRole)
            return {};
        const Row &row = rows[std::size_t(index.row())];
        switch (index.column()) {
        case 0: return row.name;
        case 1: return row.bpm;
        case 2: return row.number;
        default: return row.start ? QVariant(*row.start) : QVariant();
        }
    }
    void changed() { emit dataChanged(index(0, 0), index(int(rows.size()) - 1, 3)); }
};

// The same songs in a bare table on screen, taking the same lists.
struct BareTable {
    SongLibrary library = largeLibrary({.songs = songCount, .shows = showCount, .entriesPerShow = 20});
    QList<DeskSong> lists[2] = {deskList(library, true), deskList(library, false)};
    SongTable model;
    QHash<QString, std::size_t> byUid;
    QTableView view;
    int turn = 0;

    BareTable()
    {
        for (const SongPtr &song : library.songs) {
            byUid.insert(song->uid, model.rows.size());
            model.rows.push_back({song->uid, song->name, song->bpm, song->songNumber.value_or(0), song->timecodeStart});
        }
        view.setModel(&model);
        view.resize(windowSize);
        view.show();
        untilIdle();
    }

    void merge()
    {
        const QList<DeskSong> &list = lists[turn++ % 2];
        bool any = false;
        for (const DeskSong &desk : list) {
            const auto found = byUid.constFind(desk.uid);
            if (found == byUid.cend())
                continue;
            SongTable::Row &row = model.rows[*found];
            if (row.name != desk.name || row.bpm != desk.bpm || row.start != desk.timecodeStart) {
                row.name = desk.name;
                row.bpm = desk.bpm;
                row.start = desk.timecodeStart;
                any = true;
            }
        }
        if (any)
            model.changed();
    }
};

void bareMergeIntoTable(benchmark::State &state)
{
    BareTable table;
    std::vector<double> stalls;
    for (auto _ : state) {
        timedApp()->takeLongestNs();
        timedApp()->task([&] { table.merge(); });
        untilIdle();
        stalls.push_back(double(timedApp()->takeLongestNs()) / 1e6);
    }
    report(state, stalls);
}

// A desk list arriving until idle beside the bare merge until idle, in turns (ABBA), with the bare merge against
// itself.
void deskListInTurns()
{
    Stage stage(showCount);
    if (!stage.onTheSongLibrary()) {
        std::printf("the root view did not open on the library\n");
        return;
    }
    const std::optional<QString> showfileID = stage.written.deskIDs.value(0);
    const DeskSongList lists[2] = {{.songs = deskList(stage.written, true), .showfileID = showfileID},
                                   {.songs = deskList(stage.written, false), .showfileID = showfileID}};
    DeskSync &sync = stage.controllers->deskSync();
    int turn = 0;
    BareTable table;
    const auto ours = [&] {
        sync.onSongList(lists[turn++ % 2]);
        untilIdle();
    };
    const auto peer = [&] {
        table.merge();
        untilIdle();
    };
    printAbba("desk list arriving / bare merge into a table", abba(ours, peer, 11));
}
BENCHMARK(bareMergeIntoTable)->Unit(benchmark::kMillisecond)->MinTime(2);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TimedApplication application(argc, argv);
    applyAppTheme(application);
    // --in-turns: only the desk list arriving beside the bare merge, measured in turns.
    if (application.arguments().contains(QStringLiteral("--in-turns"))) {
        deskListInTurns();
        return 0;
    }
    RatioReporter reporter({{"desk list arriving / bare merge into a table", "deskListArrives", "bareMergeIntoTable"}});
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
