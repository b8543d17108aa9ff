#include "theme/ui/coalesced_refresh.h"

#include "base/clock.h"

#include <QEvent>
#include <QWidget>

#include <utility>

CoalescedRefresh::CoalescedRefresh(QWidget *screen, std::function<void()> refresh, WhileHidden whileHidden)
    : m_screen(screen), m_refresh(std::move(refresh)), m_whileHidden(whileHidden)
{
    if (m_whileHidden == WhileHidden::wait)
        m_screen->installEventFilter(this);
}

void CoalescedRefresh::schedule()
{
    if (m_scheduled)
        return;
    m_scheduled = true;
    // Posted with this as the context, so a screen destroyed meanwhile is not refreshed.
    Clock::post(this, [this] {
        m_scheduled = false;
        if (m_whileHidden == WhileHidden::wait && !m_screen->isVisible()) {
            m_whenShown = true;
            return;
        }
        m_refresh();
    });
}

bool CoalescedRefresh::eventFilter(QObject *watched, QEvent *event)
{
    // The screen is visible by the time its show event arrives.
    if (watched == m_screen && event->type() == QEvent::Show && m_whenShown) {
        m_whenShown = false;
        m_refresh();
    }
    return QObject::eventFilter(watched, event);
}
