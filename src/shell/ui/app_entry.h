#pragma once

#include "update/new_version_check.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <thread>

class AppControllers;
class Clock;
class LibraryPrefetch;
class QtClock;
class Platform;
class RootView;

// Where the application code starts. The host program makes one with its command-line arguments, lets it fill
// the main window, and asks it before the window closes. It makes the long-lived controllers at once, unless the
// computer gives it no usable folder for its libraries and settings: then it writes nothing and the window shows
// why.
class AppEntry final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY(AppEntry)

public:
    // What needs no window system, read on threads of its own while the window system starts: the system's font
    // configuration, and the library files of the application-support folder. The host program makes it after it
    // names the application and before it makes the QApplication. It waits for the reading when it goes.
    class ReadAhead final {
    public:
        ReadAhead();
        ~ReadAhead();
        Q_DISABLE_COPY_MOVE(ReadAhead)

    private:
        friend class AppEntry;
        // Waits for the font configuration to be read; at once after the first time.
        void waitForFonts();

        std::unique_ptr<QtClock> m_clock;
        std::unique_ptr<LibraryPrefetch> m_libraries;
        std::thread m_fonts;
    };

    // arguments: those after the program name, in order. On the real platform and clock; what was read ahead is
    // taken from ahead, which must outlive the entry.
    explicit AppEntry(QStringList arguments, QObject *parent = nullptr);
    AppEntry(QStringList arguments, ReadAhead &ahead, QObject *parent = nullptr);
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

    // Fills the window, edge to edge, with the application's content: the root view, or the start problem. A plain
    // window's layout holds it; a main window's docks, bars and their layout would cost code and memory at every
    // start, for a window that has none of them.
    void fillWindow(QWidget &window);

    // The user asked to close the window: the pending saves and the preferences are written, then it answers,
    // never before this returns, whether the program may end; when a library couldn't be saved, the operator is
    // asked first. The answer is dropped when context is gone.
    void requestExit(QObject *context, std::function<void(bool allowed)> answer);

private:
    AppEntry(QStringList arguments, ReadAhead *ahead, QObject *parent);
    void start(Platform &platform, Clock &clock, NewVersionCheck::Fetch fetch);

    QStringList m_arguments;
    // The real platform and clock, when this entry made them; declared first, so they go last.
    std::unique_ptr<Platform> m_ownPlatform;
    std::unique_ptr<Clock> m_ownClock;
    ReadAhead *m_ahead = nullptr;
    std::optional<QString> m_problem;
    std::unique_ptr<AppControllers> m_controllers;
    QPointer<RootView> m_root;
};
