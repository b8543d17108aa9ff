#include "console/ui/traffic_text.h"

#include "base/text.h"

#include <QRegularExpression>

namespace {

const QString songsAddress = QStringLiteral("/bw/songs");

} // namespace

int TrafficText::songIDCount(const QString &text)
{
    static const QRegularExpression songID(QStringLiteral(R"re("BW[0-9A-Z]{6}")re"));
    int count = 0;
    // A desk text may hold a lone surrogate, which the expression refuses; the copy keeps every position.
    QRegularExpressionMatchIterator it = songID.globalMatch(withLoneSurrogatesReplaced(text));
    while (it.hasNext()) {
        it.next();
        ++count;
    }
    return count;
}

std::optional<QString> TrafficText::collapsed(const QString &text)
{
    const qsizetype at = text.indexOf(songsAddress);
    if (at >= 0) {
        const int songs = songIDCount(text);
        return text.left(at + songsAddress.size()) + QStringLiteral("  ") + QString::number(songs)
            + (songs == 1 ? QStringLiteral(" song") : QStringLiteral(" songs")) + QStringLiteral(" ▸");
    }
    if (text.size() > collapseAbove) {
        // Never half a surrogate pair at the cut.
        const qsizetype cut = text.at(collapseAbove - 1).isHighSurrogate() ? collapseAbove - 1 : collapseAbove;
        return text.left(cut) + QStringLiteral(" … ▸");
    }
    return std::nullopt;
}

QString TrafficText::timeText(const QDateTime &time)
{
    return time.toLocalTime().toString(QStringLiteral("HH:mm:ss"));
}
