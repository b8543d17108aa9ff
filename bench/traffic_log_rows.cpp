// The traffic log's row heights for a log of 500 lines that all came in since the last layout, as in a burst from
// the desk, next to laying every row's shown text out in lines the plain way, in the same run. The view asks the
// delegate for each row's height whenever rows come or go; in a burst every row is new to it.
#include "base/clock.h"
#include "base/prefs_store.h"
#include "console/console_link.h"
#include "console/ui/traffic_log.h"
#include "console/ui/traffic_log_model.h"
#include "support/fake_platform.h"
#include "theme/ui/app_theme.h"

#include "interleaved.h"

#include <QApplication>
#include <QFontMetrics>
#include <QListView>
#include <QStyleOptionViewItem>
#include <QTextLayout>

#include <cstdio>

namespace {

constexpr int rounds = 15;

// What a burst brings: mostly short replies and sends, some that wrap, long rows that collapse, song lists.
QString lineText(int i)
{
    const QString uid = QStringLiteral("BW%1KQ").arg(i % 10000, 4, 10, QLatin1Char('0'));
    switch (i % 10) {
    case 0: return QStringLiteral("→ 127.0.0.1:8000  /gma3/cmd \"Plugin \"Bandwing\" \"list,2\"\"");
    case 1:
        return QStringLiteral("← desk  /gma3/bw/song \"%1\" \"Song Nummer %2 – Live at the Hall\" 120.0 3 101 "
                              "\"00:01:02:03\" true \"Strobe on the last chorus, no haze\"")
            .arg(uid)
            .arg(i);
    case 2: return QStringLiteral("← desk  /gma3/bw/fired \"%1\" ").repeated(8) + QString::number(i);
    case 3: {
        QString songs = QStringLiteral("← desk  /gma3/bw/songs");
        for (int k = 0; k < 20; ++k)
            songs +=
                QStringLiteral(" \"BW%1%2\"").arg(i % 1000, 3, 10, QLatin1Char('0')).arg(k, 3, 10, QLatin1Char('0'));
        return songs;
    }
    default: return QStringLiteral("← desk  /gma3/bw/fired \"%1\"").arg(uid);
    }
}

// The lines of a text broken at its line feeds and then to the width, at most maxLines of them (0: no limit).
qsizetype laidOutLines(const QString &text, const QFont &font, int width, int maxLines)
{
    width = qMax(width, QFontMetrics(font).averageCharWidth() * 8);
    qsizetype lines = 0;
    for (const QString &paragraph : text.split(u'\n')) {
        QTextLayout layout(paragraph, font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        qsizetype these = 0;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            ++these;
        }
        layout.endLayout();
        lines += qMax<qsizetype>(1, these);
    }
    return maxLines > 0 ? qMin<qsizetype>(lines, maxLines) : lines;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    applyAppTheme(app);
    FakePlatform platform;
    PrefsStore prefs{platform.prefs()};
    ConsoleSettings settings;
    settings.port = 9;
    settings.listenPort = 0;
    prefs.setString(PrefsStore::consoleSettings, settings.toText());
    QtClock clock;
    ConsoleLink link(prefs, clock, platform);
    TrafficLog log(link);
    log.resize(819, 700); // the log beside the settings column in a window 1200 wide
    log.show();
    QApplication::processEvents();

    QListView *view = log.view();
    TrafficTextDelegate *delegate = log.delegate();
    const QStyleOptionViewItem option;
    int next = 0;
    // 500 lines the delegate has not seen, in the model; the view is given no turn to lay them out itself.
    const auto freshLog = [&] {
        for (int i = 0; i < ConsoleLink::logLimit; ++i)
            link.noteInfo(lineText(next++));
        log.refresh();
    };

    long long sink = 0;
    int differing = 0;
    const interleaved::Measure ours = [&] {
        freshLog();
        return interleaved::nanoseconds([&] {
            for (int row = 0; row < log.model()->rowCount(); ++row)
                sink += delegate->sizeHint(option, log.model()->index(row, 0)).height();
        });
    };
    const QFont font = delegate->font();
    const int lineSpacing = QFontMetrics(font).lineSpacing();
    const interleaved::Measure peer = [&] {
        freshLog();
        QStringList shown;
        QList<int> limits;
        for (int row = 0; row < log.model()->rowCount(); ++row) {
            const QModelIndex index = log.model()->index(row, 0);
            shown.append(index.data(TrafficLogModel::ShownTextRole).toString());
            limits.append(index.data(TrafficLogModel::CollapsibleRole).toBool() ? TrafficTextDelegate::collapsedLines
                                                                                : 0);
        }
        const int width = delegate->textWidth();
        QList<int> heights;
        const double ns = interleaved::nanoseconds([&] {
            for (qsizetype row = 0; row < shown.size(); ++row) {
                heights.append(int(laidOutLines(shown.at(row), font, width, limits.at(row))) * lineSpacing);
            }
        });
        // Both ways must come to the same heights, apart from the rows' padding.
        const int padding = delegate->sizeHint(option, log.model()->index(0, 0)).height() - heights.at(0);
        for (int row = 0; row < log.model()->rowCount(); ++row) {
            if (delegate->sizeHint(option, log.model()->index(row, 0)).height() != heights.at(row) + padding)
                ++differing;
        }
        return ns;
    };
    std::printf(
        "traffic log: heights of 500 new rows at %d px (ours) / every row laid out in lines with QTextLayout (peer)\n",
        view->viewport()->width());
    interleaved::compare("row heights of a fresh log / lines laid out", ours, peer, rounds);
    std::printf("rows whose heights differ between the two: %d\n", differing);
    return sink == 0 ? 1 : 0;
}
