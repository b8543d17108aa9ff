/*
 * An object parented to the row watches the bar's show and hide events and each time sets the
 * row's margins afresh from those it had at construction, so repeated shows don't add up.
 */
#include "theme/ui/scroll_bar_room.h"

#include <QEvent>
#include <QScrollBar>
#include <QWidget>

void ScrollBarRoom::keep(QWidget *row, QScrollBar *bar)
{
    new ScrollBarRoom(row, bar);
}

ScrollBarRoom::ScrollBarRoom(QWidget *row, QScrollBar *bar)
    : QObject(row), m_row(row), m_bar(bar), m_margins(row->contentsMargins())
{
    bar->installEventFilter(this);
}

bool ScrollBarRoom::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_bar && (event->type() == QEvent::Show || event->type() == QEvent::Hide))
        m_row->setContentsMargins(m_margins
                                  + QMargins(0, 0, event->type() == QEvent::Show ? m_bar->sizeHint().width() : 0, 0));
    return QObject::eventFilter(watched, event);
}
