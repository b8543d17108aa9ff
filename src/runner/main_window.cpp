/*
 * Turns a close into a question: the close event is ignored and passed on as an exit request, and
 * a yes closes the window again, this time for real.
 */
#include "runner/main_window.h"

#include <QCloseEvent>
#include <QLayout>

MainWindow::MainWindow(ExitRequest requestExit) : m_requestExit(std::move(requestExit))
{
    setWindowTitle(QStringLiteral("Bandwing"));
    // The frame's corner at (10, 10), so the title bar is on the screen.
    move(10, 10);
    resize(1200, 780);
    setMinimumSize(960, 600);
}

void MainWindow::bringForward()
{
    // Only the minimised bit is cleared, so a maximised window comes back maximised.
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

QWidget *MainWindow::centralWidget() const
{
    QLayoutItem *item = layout() ? layout()->itemAt(0) : nullptr;
    return item ? item->widget() : nullptr;
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (m_exitAllowed || !m_requestExit) {
        QWidget::closeEvent(event);
        return;
    }
    event->ignore();
    if (m_asking)
        return;
    m_asking = true;
    m_requestExit(this, [this](bool allowed) {
        m_asking = false;
        if (!allowed)
            return;
        // Set before close(), whose close event would otherwise be ignored and ask again.
        m_exitAllowed = true;
        close();
    });
}
