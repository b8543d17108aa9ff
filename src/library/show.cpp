#include "library/show.h"

#include "base/text.h"

#include <QRegularExpression>
#include <QSet>

#include <limits>

Show::Show(QString name, QDateTime date, QDateTime createdAt, QString venue, std::vector<SetlistEntryPtr> setlist)
    : ShowValues{.name = std::move(name),
                 .date = std::move(date),
                 .venue = std::move(venue),
                 .createdAt = std::move(createdAt)},
      setlist(std::move(setlist))
{}

QString Show::uniqueName(const QString &name, const QStringList &taken)
{
    QSet<QString> lowered;
    lowered.reserve(taken.size());
    for (const QString &t : taken)
        lowered.insert(t.toLower());
    if (!lowered.contains(name.toLower()))
        return name;

    QString base = name;
    qint64 counter = 2;
    static const QRegularExpression counted(QStringLiteral("\\A(.*) ([0-9]+)\\z"));
    // Matched on a copy without lone surrogate halves, which a regular expression refuses; the base is cut from
    // the name itself.
    const QRegularExpressionMatch match = counted.match(withLoneSurrogatesReplaced(name));
    if (match.hasMatch()) {
        bool ok = false;
        const qint64 number = match.captured(2).toLongLong(&ok);
        // A number too long for 64 bits is no counter: the whole name is the base. Nor is one that counting up
        // past every taken name could carry beyond 64 bits.
        if (ok && number >= 1 && number < std::numeric_limits<qint64>::max() - qint64(taken.size())) {
            base = name.left(match.capturedLength(1));
            counter = number + 1;
        }
    }
    for (;; ++counter) {
        const QString candidate = base + QLatin1Char(' ') + QString::number(counter);
        if (!lowered.contains(candidate.toLower()))
            return candidate;
    }
}

static QDateTime atDay(const QDate &day, const QDateTime &time)
{
    const QTime local = time.toLocalTime().time();
    return QDateTime(day, QTime(local.hour(), local.minute()), Qt::LocalTime);
}

void Show::moveToDate(const QDate &newDate)
{
    const QDate showDay = date.toLocalTime().date();
    const auto moved = [&](const QDateTime &time) {
        const bool nextDay = showDay.daysTo(time.toLocalTime().date()) == 1;
        return atDay(nextDay ? newDate.addDays(1) : newDate, time);
    };
    if (stageTime)
        stageTime = moved(*stageTime);
    if (curfew)
        curfew = moved(*curfew);
    date = atDay(newDate, date);
}
