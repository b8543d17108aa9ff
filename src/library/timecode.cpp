#include "library/timecode.h"

#include "base/text.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace {

// Frame counts are kept well inside 64 bits so that no arithmetic below can overflow, whatever start a file holds.
constexpr double frameLimit = 9.0e15;
// The first start past the rule: 24 hours.
constexpr double dayLength = 24.0 * 3600.0;

qint64 remainderFromZero(qint64 value, qint64 divisor)
{
    const qint64 rest = value % divisor;
    return rest < 0 ? rest + divisor : rest;
}

QString twoDigits(qint64 value)
{
    return QString::number(value).rightJustified(2, u'0');
}

} // namespace

QString Timecode::text(int fps, double seconds)
{
    // A file may carry any rate; a rate below 1 is taken as 1 frame per second rather than dividing by it.
    const qint64 rate = fps < 1 ? 1 : fps;
    double frames = std::round(seconds * double(rate));
    if (!std::isfinite(frames))
        frames = std::isnan(frames) ? 0 : (frames < 0 ? -frameLimit : frameLimit);
    frames = std::clamp(frames, -frameLimit, frameLimit);
    const auto totalFrames = qint64(frames);

    const qint64 frame = remainderFromZero(totalFrames, rate);
    const qint64 wholeSeconds = totalFrames / rate;
    const qint64 hours = wholeSeconds / 3600;
    const qint64 minutes = remainderFromZero(wholeSeconds / 60, 60);
    const qint64 secs = remainderFromZero(wholeSeconds, 60);
    return twoDigits(hours) + u':' + twoDigits(minutes) + u':' + twoDigits(secs) + u':' + twoDigits(frame);
}

std::optional<double> Timecode::seconds(const QString &text, int fps)
{
    const QStringList parts = text.trimmed().split(u':');
    if (parts.size() != 3 && parts.size() != 4)
        return std::nullopt;
    qint64 values[4] = {0, 0, 0, 0};
    for (qsizetype i = 0; i < parts.size(); ++i) {
        QStringView part = QStringView(parts[i]).trimmed();
        if (part.startsWith(u'+'))
            part = part.mid(1);
        const std::optional<qint64> value = parseStrictInt(part);
        if (!value || *value < 0)
            return std::nullopt;
        values[i] = *value;
    }
    const auto [hours, minutes, secs, frames] = values;
    if (hours >= 24 || minutes >= 60 || secs >= 60 || frames >= fps)
        return std::nullopt;
    return checkedStart(double(hours * 3600 + minutes * 60 + secs) + double(frames) / double(fps), fps);
}

bool Timecode::same(int fps, double a, double b)
{
    if (std::isnan(a) || std::isnan(b))
        return false;
    const double rate = fps > 0 ? fps : 1;
    return std::abs(a - b) < 0.5 / rate;
}

QString Timecode::argument(double seconds)
{
    return QString::number(seconds, 'f', 6);
}

bool Timecode::validStart(double seconds, int fps)
{
    // The frame the text shows, as Timecode::text rounds it; a NaN fails both tests.
    const double rate = fps < 1 ? 1 : fps;
    return seconds >= 0 && std::round(seconds * rate) < dayLength * rate;
}

std::optional<double> Timecode::checkedStart(std::optional<double> seconds, int fps)
{
    return seconds && validStart(*seconds, fps) ? seconds : std::nullopt;
}

std::optional<double> Timecode::onFrame(double seconds, int fps)
{
    // Judged before snapping, as a file's start is, so a start just below 0 is none here too.
    if (!validStart(seconds, fps))
        return std::nullopt;
    const double rate = fps < 1 ? 1 : fps;
    return std::round(seconds * rate) / rate;
}
