// Reading a band's sheet of 5,000 song lines (a CSV as a spreadsheet saves it) into song lines, next to a plain
// split of the same text into lines and cells, which is the least any reading of it must do.
#include "library/sheet_reader.h"

#include "ratio_reporter.h"

#include <QString>
#include <QStringList>

#include <benchmark/benchmark.h>

namespace {

constexpr int rowCount = 5000;

QString bandSheet()
{
    QString text = QStringLiteral("Song #,Title,BPM,Click,SMPTE start (25 fps),Length,Notes\r\n");
    for (int i = 1; i <= rowCount; ++i) {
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

void plainSplit(benchmark::State &state)
{
    for (auto _ : state) {
        qsizetype cells = 0;
        const QStringList lines = sheet().split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        for (const QString &line : lines)
            cells += line.split(QLatin1Char(',')).size();
        benchmark::DoNotOptimize(cells);
    }
    state.SetItemsProcessed(state.iterations() * rowCount);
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
    benchmark::Shutdown();
    return 0;
}
