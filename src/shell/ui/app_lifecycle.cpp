#include "shell/ui/app_lifecycle.h"

#include <QCoreApplication>
#include <QGuiApplication>
#ifndef QT_NO_SESSIONMANAGER
#include <QSessionManager>
#endif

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
#ifndef QT_NO_SESSIONMANAGER
    // A logout or a shutdown asks first (Windows' query-end-session): what waits is written while the system still
    // waits for the answer, as the session may end without another word.
    connect(qGuiApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager &) {
        if (onDetach)
            onDetach();
    });
#endif
}
