// One edit on the Song Library of 2,000, 20,000 and 100,000 songs and 50 shows, as the operator makes it (the Click of
// a shown song ticked, or its notes changed), beside a plain Qt program doing the same: a QStandardItemModel of the
// songs in a QTableView with a list of the 50 show names beside it, one cell's text set. Measured in turns (ABBA):
// - to idle: from the edit until the event loop has nothing left to do (every refresh done and painted, and in a
//   real window the display server has taken the picture), wall time and this thread's CPU time per edit, for
//   edits made back to back and for edits made 1.2 s after the last, as the operator edits (the save and the
//   folder copy of the edit before have run by then, and the caches have gone cold);
// - the second after: the longest single task of the loop in the 1.2 s after the edit, the save of the library
//   500 ms after it included.
// Offscreen by default; with --window in a real window (QT_QPA_PLATFORM=xcb and a DISPLAY, such as Xvfb's);
// --songs=N for one size. With --profile, only 200 of our edits to idle at the first size, for a profiler (with
// --paused, 20 edits, each after a pause).
#include "library/ui/song_table.h"
#include "sync/song_edits.h"
#include "theme/ui/app_theme.h"

#include "interleaved.h"
#include "root_stage.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QStandardItemModel>
#include <QTableView>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string_view>
#include <vector>

namespace {

using namespace stage;

// Runs the loop for the given real time, waking for whatever comes.
void runFor(int ms)
{
    QElapsedTimer since;
    since.start();
    QTimer wake;
    wake.start(20);
    while (since.elapsed() < ms)
        QAbstractEventDispatcher::instance()->processEvents(QEventLoop::WaitForMoreEvents);
}

// Each side makes its edits in turn: Click on, notes changed, Click off, notes back.
struct Side {
    std::function<void(int turn)> edit;
    int turn = 0;

    void once()
    {
        const int t = turn++;
        timedApp()->task([&] { edit(t); });
        untilShown();
    }
};

struct Ours {
    Stage stage;
    SongPtr song;
    Side side;

    explicit Ours(int songs) : stage(showCount, 9, songs)
    {
        auto *table = stage.root->findChild<SongTable *>();
        if (!stage.onTheSongLibrary() || !table || table->model().rowCount() < 10) {
            std::printf("the root view did not open on the library\n");
            std::exit(1);
        }
        song = table->model().song(3); // a row in view
        SongEdits &edits = stage.controllers->songEdits();
        side.edit = [this, &edits](int turn) {
            if (turn % 2 == 0)
                edits.setClick(song, !song->click);
            else
                edits.setNotes(song,
                               turn % 4 == 1 ? QStringLiteral("Strobe on the last chorus, twice.")
                                             : QStringLiteral("Strobe on the last chorus."));
        };
        untilShown();
    }
};

// The plain program: the same songs' shown texts in a standard item model.
struct Peer {
    QWidget window;
    QStandardItemModel model;
    QTableView *view = new QTableView;
    Side side;

    explicit Peer(int songs) : model(songs, 8)
    {
        const SongLibrary library = largeLibrary({.songs = songs, .shows = showCount, .entriesPerShow = 20});
        auto *layout = new QHBoxLayout(&window);
        auto *shows = new QListWidget;
        for (const ShowPtr &show : library.shows)
            shows->addItem(show->name);
        shows->setFixedWidth(240);
        layout->addWidget(shows);
        layout->addWidget(view, 1);
        int row = 0;
        for (const SongPtr &song : library.songs) {
            const QStringList texts{QString::number(row + 1),
                                    song->name,
                                    QString::number(song->bpm),
                                    song->click ? QStringLiteral("Yes") : QStringLiteral("No"),
                                    QString::number(song->timecodeStart.value_or(0), 'f', 2),
                                    song->notes,
                                    QStringLiteral("Macro %1").arg(song->macroNumber.value_or(0)),
                                    QStringLiteral("On desk")};
            for (int c = 0; c < 8; ++c)
                model.setItem(row, c, new QStandardItem(texts[c]));
            ++row;
        }
        view->setModel(&model);
        window.resize(windowSize);
        window.show();
        side.edit = [this](int turn) {
            if (turn % 2 == 0)
                model.item(3, 3)->setText(turn % 4 == 0 ? QStringLiteral("Yes") : QStringLiteral("No"));
            else
                model.item(3, 5)->setText(turn % 4 == 1 ? QStringLiteral("Strobe on the last chorus, twice.")
                                                        : QStringLiteral("Strobe on the last chorus."));
        };
        untilShown();
    }
};

constexpr int editsPerMeasure = 12;

// Mean wall or CPU nanoseconds of one edit to idle, over a few edits made back to back (the save's timer, started
// again by each, does not run out in between).
interleaved::Measure toIdle(Side &side, bool cpu)
{
    return [&side, cpu] {
        const double start = cpu ? cpuNs(CLOCK_THREAD_CPUTIME_ID) : 0;
        QElapsedTimer wall;
        wall.start();
        for (int i = 0; i < editsPerMeasure; ++i)
            side.once();
        return (cpu ? cpuNs(CLOCK_THREAD_CPUTIME_ID) - start : double(wall.nsecsElapsed())) / editsPerMeasure;
    };
}

constexpr int pausedEditsPerMeasure = 2;
constexpr int pauseMs = 1200;

// Mean wall nanoseconds of one edit to idle, each made after a pause of 1.2 s in which the loop runs.
interleaved::Measure toIdleAfterPause(Side &side)
{
    return [&side] {
        double ns = 0;
        for (int i = 0; i < pausedEditsPerMeasure; ++i) {
            runFor(pauseMs);
            QElapsedTimer wall;
            wall.start();
            side.once();
            ns += double(wall.nsecsElapsed());
        }
        return ns / pausedEditsPerMeasure;
    };
}

// The longest task in the 1.2 s after one edit, in nanoseconds; what it was goes to `what`.
interleaved::Measure secondAfter(Side &side, QString *what)
{
    return [&side, what] {
        timedApp()->takeLongestNs();
        side.once();
        runFor(1200);
        const double longest = double(timedApp()->takeLongestNs());
        if (what && longest > 16e6)
            *what = timedApp()->longestWhat();
        return longest;
    };
}

// Only our edits, many of them, for a profiler; with a pause, fewer, each counted alone after its pause.
void profile(int songs, bool paused)
{
    Ours ours(songs);
    if (!paused) {
        CALLGRIND_TOGGLE_COLLECT;
        for (int i = 0; i < 200; ++i)
            ours.side.once();
        CALLGRIND_TOGGLE_COLLECT;
        return;
    }
    for (int i = 0; i < 20; ++i) {
        runFor(pauseMs);
        CALLGRIND_TOGGLE_COLLECT;
        ours.side.once();
        CALLGRIND_TOGGLE_COLLECT;
    }
}

void run(int songs)
{
    Ours ours(songs);
    Peer peer(songs);
    std::printf("one edit at %d songs and %d shows, %s:\n", songs, showCount,
                inRealWindow ? "in a real window" : "offscreen");
    interleaved::Rounds wall;
    interleaved::compare("to idle, wall: ours / the plain table", toIdle(ours.side, false), toIdle(peer.side, false), 9,
                         2.0, &wall);
    const interleaved::Spread ourWall = interleaved::spreadOf(wall.ours);
    std::printf("%-58s %6.2f ms (%.2f–%.2f)  aim ≤ 8 ms\n", "  ours to idle, wall", ourWall.median / 1e6,
                ourWall.low / 1e6, ourWall.high / 1e6);
    interleaved::compare("to idle, CPU: ours / the plain table", toIdle(ours.side, true), toIdle(peer.side, true), 9);

    interleaved::Rounds paused;
    interleaved::compare("1.2 s after the last, to idle, wall: ours / the plain table", toIdleAfterPause(ours.side),
                         toIdleAfterPause(peer.side), 5, 2.0, &paused);
    const interleaved::Spread ourPaused = interleaved::spreadOf(paused.ours);
    const interleaved::Spread peerPaused = interleaved::spreadOf(paused.peer);
    std::printf("%-58s %6.2f ms (%.2f–%.2f)  aim ≤ 4 ms\n", "  ours 1.2 s after the last, to idle",
                ourPaused.median / 1e6, ourPaused.low / 1e6, ourPaused.high / 1e6);
    std::printf("%-58s %6.2f ms (%.2f–%.2f)\n", "  the plain table 1.2 s after the last", peerPaused.median / 1e6,
                peerPaused.low / 1e6, peerPaused.high / 1e6);

    QString what;
    const interleaved::Rounds stalls =
        interleaved::abba(secondAfter(ours.side, &what), secondAfter(peer.side, nullptr), 3);
    const interleaved::Spread ourStall = interleaved::spreadOf(stalls.ours);
    const interleaved::Spread peerStall = interleaved::spreadOf(stalls.peer);
    std::printf("%-58s %6.2f ms (%.2f–%.2f)  aim ≤ 16 ms\n", "longest task in the 1.2 s after: ours",
                ourStall.median / 1e6, ourStall.low / 1e6, ourStall.high / 1e6);
    std::printf("%-58s %6.2f ms (%.2f–%.2f)\n", "  the plain table", peerStall.median / 1e6, peerStall.low / 1e6,
                peerStall.high / 1e6);
    if (!what.isEmpty())
        std::printf("  a task over 16 ms: event %s\n", qPrintable(what));
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<int> sizes{2000, 20000, 100000};
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg(argv[i]);
        inRealWindow = inRealWindow || arg == "--window";
        if (arg.starts_with("--songs="))
            sizes = {std::atoi(argv[i] + 8)};
    }
    if (!inRealWindow)
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TimedApplication application(argc, argv);
    applyAppTheme(application);
    if (application.arguments().contains(QStringLiteral("--profile"))) {
        profile(sizes.front(), application.arguments().contains(QStringLiteral("--paused")));
        return 0;
    }
    for (const int songs : sizes)
        run(songs);
    return 0;
}
