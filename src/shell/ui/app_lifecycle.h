#pragma once

#include <QObject>

#include <functional>

// The application's lifecycle as the root view sees it: resume (the window is active again after the user was
// elsewhere) and detach (the application is about to end). The exit request comes through the host window
// (AppEntry::requestExit). Detach also runs when the session asks the application to commit its data (a logout
// or a shutdown). Destroying it stops every handler.
class AppLifecycle final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY(AppLifecycle)

public:
    explicit AppLifecycle(QObject *parent = nullptr);

    std::function<void()> onResume;
    std::function<void()> onDetach;

private:
    // The first activation is the start, not a return.
    bool m_wasActive = false;
    bool m_away = false;
};
