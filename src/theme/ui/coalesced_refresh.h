#pragma once

#include <QObject>

#include <functional>

class QEvent;
class QWidget;

// A screen rebuilt in place from controller state. However many changes arrive during one task, the screen is
// rebuilt once, after it. A hidden screen is not rebuilt; it is rebuilt once when it is shown again. A control
// whose visibility is what it shows (a banner hidden while it has nothing to say) refreshes while hidden too.
//
//     CoalescedRefresh m_refresh{this, [this] { refresh(); }};
//     …
//     connect(&m_sync, &Observable::changed, this, [this] { m_refresh.schedule(); });
class CoalescedRefresh final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY(CoalescedRefresh)

public:
    enum class WhileHidden { wait, refresh };

    CoalescedRefresh(QWidget *screen, std::function<void()> refresh, WhileHidden whileHidden = WhileHidden::wait);

    // Asks for a refresh after the current task; asking again before it runs adds nothing.
    void schedule();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *m_screen;
    std::function<void()> m_refresh;
    WhileHidden m_whileHidden;
    bool m_scheduled = false;
    bool m_whenShown = false;
};
