// The PDF song list of 2,000, 20,000 and 100,000 songs, measured in turns (ABBA) beside a fair peer in the same
// run:
// - the document: ours (page texts, each cell fitted to its cell, written without ligatures) beside a plain
//   QPdfWriter painter of the same page texts, each cell drawn as it stands at its place (aim ≤ 1.3);
// - the window while the list is written on its own thread: the longest task of the event loop from the start
//   until the file is there, beside the loop left alone as long (aim: ours ≤ 50 ms).
// Offscreen, with the standard font; --songs=N for one size.
#include "library/song_list_export.h"

#include "interleaved.h"
#include "large_library.h"
#include "root_stage.h"

#include <QBuffer>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace stage;

// A fixed date keeps the page texts the same from one day to the next.
const QDate today(2026, 3, 5);
// Left edges of the six columns, in points from the left margin. They are indexed by cell position
// without a check, so a heading or row may have at most six cells.
constexpr int cellLefts[] = {0, 34, 254, 300, 346, 466};

QByteArray plainPainter(const std::vector<SongPtr> &songs, int fps, const QString &name)
{
    // The page texts come from the exporter's own paging, so both documents show the same rows on
    // the same pages. Making them counts in the painter's time as well.
    const QList<SongListPage> pages = LibraryExport::pdfPages(songs, fps, name, today);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        // Writer and painter live in an inner scope because the PDF is complete only once painting
        // has ended. The painter is declared last and so goes first; the buffer is read after both
        // are gone.
        QPdfWriter writer(&buffer);
        // At 72 dots per inch one unit is one point, so the positions and pixel sizes below are
        // all points. A4 landscape less both margins is about 842 − 72 = 770 wide.
        writer.setResolution(72);
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape, QMarginsF(36, 36, 36, 36),
                                         QPageLayout::Point));
        const qreal width = writer.pageLayout().paintRect(QPageLayout::Point).width();
        QPainter painter(&writer);
        QFont regular(QStringLiteral("Helvetica"));
        regular.setPixelSize(10);
        QFont bold = regular;
        bold.setBold(true);
        QFont title = bold;
        title.setPixelSize(18);
        QFont small = regular;
        small.setPixelSize(9);
        const QPen rule(QColor(189, 189, 189), 0.5);
        // The writer starts with a page already open, so a new one is asked for only from the
        // second on.
        for (qsizetype p = 0; p < pages.size(); ++p) {
            if (p > 0)
                writer.newPage();
            const SongListPage &page = pages[p];
            painter.setFont(title);
            painter.drawText(QPointF(0, 20), page.title);
            painter.setFont(small);
            painter.drawText(QPointF(width - 160, 20), page.pageLine);
            // The heading's baseline lies at 48 and its line at 54. Each row moves top down by 20
            // first, so the first row is written at 68 and ruled at 74, the second at 88 and 94.
            qreal top = 34;
            painter.setFont(bold);
            for (qsizetype c = 0; c < page.heading.size(); ++c)
                painter.drawText(QPointF(cellLefts[c], top + 14), page.heading[c]);
            painter.setPen(QPen(Qt::black, 1));
            painter.drawLine(QPointF(0, top + 20), QPointF(width, top + 20));
            painter.setFont(regular);
            for (const QStringList &row : page.rows) {
                top += 20;
                // Text takes the pen's colour, so black must be set again after the grey line of
                // the row above.
                painter.setPen(Qt::black);
                for (qsizetype c = 0; c < row.size(); ++c)
                    painter.drawText(QPointF(cellLefts[c], top + 14), row[c]);
                painter.setPen(rule);
                painter.drawLine(QPointF(0, top + 20), QPointF(width, top + 20));
            }
        }
    }
    return buffer.data();
}

// Runs the event loop with nothing to do for about the given time. The loop sleeps until an event
// comes, so the 10 ms timer is what lets it check the clock; without it, a quiet loop might never
// return. Zero returns at once.
void runFor(int ms)
{
    QElapsedTimer since;
    since.start();
    QTimer wake;
    wake.start(10);
    while (since.elapsed() < ms)
        QAbstractEventDispatcher::instance()->processEvents(QEventLoop::WaitForMoreEvents);
}

void run(int songCount)
{
    const SongLibrary library = largeLibrary({.songs = songCount, .shows = 0, .entriesPerShow = 0});
    // Names long enough for some to be cut, as a band's are.
    for (std::size_t i = 0; i < library.songs.size(); i += 7)
        library.songs[i]->name += QStringLiteral(" (Extended Effekt Version with the Horn Section)");
    FakePlatform platform;
    // Larger lists get fewer rounds to bound the running time: 2,000 songs get 7, 20,000 get 3 and
    // 100,000 get 2.
    const int rounds = songCount >= 100000 ? 2 : songCount >= 20000 ? 3 : 7;
    interleaved::compare(
        std::to_string(songCount) + " songs: the document / a plain QPdfWriter painter",
        [&] {
            return interleaved::nanoseconds([&] {
                const SongListPdf pdf = LibraryExport::pdf(library.songs, 25, library.name, today, platform);
                if (pdf.problem || pdf.bytes.isEmpty())
                    std::printf("the list was not made\n");
            });
        },
        [&] {
            return interleaved::nanoseconds([&] {
                if (plainPainter(library.songs, 25, library.name).isEmpty())
                    std::printf("the plain list was not made\n");
            });
        },
        rounds, 1.3);

    // Declared outside the turns, so the folder and the context outlive each export job.
    QTemporaryDir dir;
    QObject context;
    double lastMs = 0;
    QString what;
    interleaved::Rounds loop;
    interleaved::compare(
        std::to_string(songCount) + " songs: the loop's longest task, writing / idle",
        [&] {
            bool done = false;
            QElapsedTimer took;
            took.start();
            // Reading the longest task also resets it, so stalls from before this turn do not
            // count.
            timedApp()->takeLongestNs();
            SongListPdfExport job(
                dir.filePath(QStringLiteral("list.pdf")), library.songs, 25, library.name, today, platform, &context,
                [](int, int) {}, [&done](const std::optional<QString> &) { done = true; });
            // This relies on the finish callback being delivered through this thread's loop, which
            // then wakes and sees the flag. The callback sets it whatever result it is given.
            while (!done)
                QAbstractEventDispatcher::instance()->processEvents(QEventLoop::WaitForMoreEvents);
            // Kept for the idle turn, which runs the loop as long as the latest writing took, so
            // both have a like chance of catching a stray stall.
            lastMs = double(took.elapsed());
            const double longest = double(timedApp()->takeLongestNs());
            // Times are in nanoseconds, so 50e6 is 50 ms. Taking the longest time leaves its
            // description in place, so it can still be read here; a later round over the limit
            // replaces it.
            if (longest > 50e6)
                what = timedApp()->longestWhat();
            return longest;
        },
        [&] {
            timedApp()->takeLongestNs();
            runFor(int(lastMs));
            return double(timedApp()->takeLongestNs());
        },
        rounds, 0, &loop);
    // The rounds collected in loop are summed up again here in milliseconds, to set our own stall
    // against the fixed limit and not only against the idle loop.
    const interleaved::Spread ours = interleaved::spreadOf(loop.ours);
    std::printf("%-58s %6.2f ms (%.2f–%.2f)  aim ≤ 50 ms; the list took %.0f ms\n", "  longest task while writing",
                ours.median / 1e6, ours.low / 1e6, ours.high / 1e6, lastMs);
    if (!what.isEmpty())
        std::printf("  a task over 50 ms: event %s\n", qPrintable(what));
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<int> sizes{2000, 20000, 100000};
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg(argv[i]);
        // One size replaces the whole list, and the last such option wins. The number starts after
        // the eight characters of the prefix: --songs=500 measures 500 songs.
        if (arg.starts_with("--songs="))
            sizes = {std::atoi(argv[i] + 8)};
    }
    // Qt chooses its platform when the application is created, so this must come first; it
    // replaces a value set outside.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // timedApp() casts the application instance to this type without a check, so a plain
    // QApplication would not do.
    TimedApplication application(argc, argv);
    std::printf("the PDF song list, median (spread) over interleaved rounds:\n");
    for (const int songs : sizes)
        run(songs);
    return 0;
}
