#include "setlist/ui/date_picker.h"

#include "theme/ui/palette.h"

#include <QEvent>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QTextCharFormat>
#include <QToolButton>

namespace {

// A chevron pointing left or right; sharp on a high-density screen too.
QIcon chevron(bool pointsLeft, const QColor &color)
{
    const qreal ratio = 2.0;
    QPixmap pixmap(QSize(16, 16) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const qreal tip = pointsLeft ? 5.5 : 10.5;
    const qreal back = pointsLeft ? 10.5 : 5.5;
    p.drawPolyline(QPolygonF{QPointF(back, 3), QPointF(tip, 8), QPointF(back, 13)});
    return QIcon(pixmap);
}

} // namespace

DatePicker::DatePicker(QDate day, QWidget *parent) : QCalendarWidget(parent)
{
    setObjectName(QStringLiteral("show-date-calendar"));
    setMinimumDate(QDate(2000, 1, 1));
    setMaximumDate(QDate(2100, 1, 1));
    setSelectedDate(day);
    setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    setGridVisible(false);
    QTextCharFormat weekend;
    weekend.setForeground(QColor(Palette::red));
    setWeekdayTextFormat(Qt::Saturday, weekend);
    setWeekdayTextFormat(Qt::Sunday, weekend);
    paintArrows();
    connect(this, &QCalendarWidget::clicked, this, &DatePicker::picked);
    connect(this, &QCalendarWidget::activated, this, &DatePicker::picked);
}

bool DatePicker::event(QEvent *event)
{
    // The day to mark, read before the calendar lays its weeks out for a new locale: the grid's marked cell stays
    // where it was while the days under it move.
    const QDate day = selectedDate();
    const bool handled = QCalendarWidget::event(event);
    switch (event->type()) {
    case QEvent::LocaleChange:
        // Marked anew in the new grid. Selecting the day it already holds does nothing, so the calendar is first
        // sent to another day.
        if (day.isValid()) {
            const QSignalBlocker quiet(this);
            setSelectedDate(day == maximumDate() ? day.addDays(-1) : day.addDays(1));
            setSelectedDate(day);
        }
        break;
    case QEvent::LayoutDirectionChange:
    case QEvent::PaletteChange:
    case QEvent::StyleChange: paintArrows(); break;
    default: break;
    }
    return handled;
}

void DatePicker::paintArrows()
{
    // On the month's bar, in the colour of its month and year (the look's black on amber). The calendar sets its own
    // arrows again when the direction of writing changes.
    const QColor color = palette().color(QPalette::HighlightedText);
    const bool rightToLeft = layoutDirection() == Qt::RightToLeft;
    if (auto *previous = findChild<QToolButton *>(QStringLiteral("qt_calendar_prevmonth")))
        previous->setIcon(chevron(!rightToLeft, color));
    if (auto *next = findChild<QToolButton *>(QStringLiteral("qt_calendar_nextmonth")))
        next->setIcon(chevron(rightToLeft, color));
}
