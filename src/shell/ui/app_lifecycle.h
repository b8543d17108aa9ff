#pragma once

#include <QObject>

#include <functional>

// The application's lifecycle as the root view sees it: resume (the window is active again after the user was
// elsewhere), the exit request (the user closes the window) and detach (the application is about to end).
// Destroying it stops every handler.
class AppLifecycle final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY(AppLifecycle)

public:
    explicit AppLifecycle(QObject *parent = nullptr);

    // The exit request reaches the lifecycle through the host window; this runs its handler.
    void requestExit();

    std::function<void()> onResume;
    std::function<void()> onExitRequested;
    std::function<void()> onDetach;

private:
    // The first activation is the start, not a return.
    bool m_wasActive = false;
    bool m_away = false;
};
