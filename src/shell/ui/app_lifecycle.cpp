#include "shell/ui/app_lifecycle.h"

#include <QCoreApplication>
#include <QGuiApplication>

AppLifecycle::AppLifecycle(QObject *parent) : QObject(parent)
{
    m_wasActive = QGuiApplication::applicationState() == Qt::ApplicationActive;
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive) {
            m_away = m_wasActive;
            return;
        }
        const bool returning = m_away;
        m_wasActive = true;
        m_away = false;
        if (returning && onResume)
            onResume();
    });
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
        if (onDetach)
            onDetach();
    });
}
