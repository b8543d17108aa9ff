// Reading a band's sheet of 5,000 song lines (a CSV as a spreadsheet saves it) into song lines, next to a plain
// split of the same text into lines and cells, which is the least any reading of it must do. Then, in turns (ABBA)
// beside the same peer, the sheets nearest the limits that the window must still read at once: 9,999 song lines,
// and one line of nothing but commas, as long as the size limit lets it be, between the heading and a song.
#include "library/sheet_reader.h"

#include "abba.h"
#include "ratio_reporter.h"

#include <QString>
#include <QStringList>

#include <benchmark/benchmark.h>

namespace {

constexpr int rowCount = 5000;

QString bandSheet(int rows = rowCount)
{
    QString text = QStringLiteral("Song #,Title,BPM,Click,SMPTE start (25 fps),Length,Notes\r\n");
    for (int i = 1; i <= rows; ++i) {
        text += QStringLiteral("%1,\"Song %1, live\",%2,%3,%4:%5:%6:00,%7:%8,Intro on cue %1\r\n")
                    .arg(i)
                    .arg(60 + i % 140)
                    .arg(i % 2 ? QStringLiteral("yes") : QStringLiteral("no"))
                    .arg(i / 60 % 24, 2, 10, QLatin1Char('0'))
                    .arg(i % 60, 2, 10, QLatin1Char('0'))
                    .arg(i * 7 % 60, 2, 10, QLatin1Char('0'))
                    .arg(2 + i % 5)
                    .arg(i * 13 % 60, 2, 10, QLatin1Char('0'));
    }
    return text;
}

const QString &sheet()
{
    static const QString text = bandSheet();
    return text;
}

void sheetRows(benchmark::State &state)
{
    for (auto _ : state) {
        const SheetRows read = SheetImport::rows(sheet(), 30);
        if (read.rows.size() != rowCount) {
            state.SkipWithError("the sheet did not read as 5,000 songs");
            return;
        }
        benchmark::DoNotOptimize(read.rows.data());
    }
    state.SetItemsProcessed(state.iterations() * rowCount);
}

qsizetype splitPlainly(const QString &text)
{
    qsizetype cells = 0;
    const QStringList lines = text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    for (const QString &line : lines)
        cells += line.split(QLatin1Char(',')).size();
    return cells;
}

void plainSplit(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(splitPlainly(sheet()));
    state.SetItemsProcessed(state.iterations() * rowCount);
}

QString commaLine()
{
    const QString heading = QStringLiteral("Title,BPM\r\n");
    const QString song = QStringLiteral("\r\nIntro,120\r\n");
    return heading + QString(SheetImport::largestSheet - heading.size() - song.size(), u',') + song;
}

void nearTheLimits()
{
    std::printf("sheets near the limits, read into song lines / plain split into cells, in turns:\n");
    const struct {
        const char *name;
        QString text;
        std::size_t songs;
    } shapes[] = {{"9,999 song lines", bandSheet(9999), 9999}, {"a line of 1,048,552 commas", commaLine(), 1}};
    for (const auto &shape : shapes) {
        std::size_t read = 0;
        qsizetype cells = 0;
        const AbbaFigures figures = abba([&] { read = SheetImport::rows(shape.text, 30).rows.size(); },
                                         [&] { cells = splitPlainly(shape.text); });
        if (read != shape.songs)
            std::printf("  %s: read %zu songs, not %zu\n", shape.name, read, shape.songs);
        benchmark::DoNotOptimize(cells);
        printAbba(shape.name, figures);
    }
}

} // namespace

BENCHMARK(sheetRows)->Unit(benchmark::kMillisecond);
BENCHMARK(plainSplit)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter({{"sheet rows / plain split into cells", "sheetRows", "plainSplit"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    nearTheLimits();
    benchmark::Shutdown();
    return 0;
}
