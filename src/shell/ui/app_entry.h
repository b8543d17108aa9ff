#pragma once

#include "update/new_version_check.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class AppControllers;
class Clock;
class Platform;
class QMainWindow;
class RootView;

// Where the application code starts. The host program makes one with its command-line arguments, lets it fill
// the main window, and asks it before the window closes. It makes the long-lived controllers at once, unless the
// computer gives it no usable folder for its libraries and settings: then it writes nothing and the window shows
// why.
class AppEntry final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY(AppEntry)

public:
    // arguments: those after the program name, in order. On the real platform and clock.
    explicit AppEntry(QStringList arguments, QObject *parent = nullptr);
    // On a given platform and clock, which must outlive it; fetch replaces the new-version check's (tests).
    AppEntry(QStringList arguments, Platform &platform, Clock &clock, NewVersionCheck::Fetch fetch = {},
             QObject *parent = nullptr);
    ~AppEntry() override;

    [[nodiscard]] const QStringList &arguments() const { return m_arguments; }

    // Why the program could not start, or none.
    [[nodiscard]] const std::optional<QString> &startProblem() const { return m_problem; }
    // None when it could not start.
    [[nodiscard]] AppControllers *controllers() const { return m_controllers.get(); }
    // The root view once it fills a window, while that window has it.
    [[nodiscard]] RootView *rootView() const;

    // Puts the application's content into the window's central area: the root view, or the start problem.
    void fillWindow(QMainWindow &window);

    // The user asked to close the window: the pending saves and the preferences are written, then it answers,
    // never before this returns, whether the program may end; when a library couldn't be saved, the operator is
    // asked first. The answer is dropped when context is gone.
    void requestExit(QObject *context, std::function<void(bool allowed)> answer);

private:
    void start(Platform &platform, Clock &clock, NewVersionCheck::Fetch fetch);

    QStringList m_arguments;
    // The real platform and clock, when this entry made them; declared first, so they go last.
    std::unique_ptr<Platform> m_ownPlatform;
    std::unique_ptr<Clock> m_ownClock;
    std::optional<QString> m_problem;
    std::unique_ptr<AppControllers> m_controllers;
    QPointer<RootView> m_root;
};
