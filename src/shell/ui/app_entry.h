#pragma once

#include <QObject>
#include <QStringList>

#include <functional>

class QMainWindow;

// Where the application code starts. The host program makes one with its command-line arguments, lets it fill
// the main window, and asks it before the window closes.
class AppEntry final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY(AppEntry)

public:
    // arguments: those after the program name, in order.
    explicit AppEntry(QStringList arguments, QObject *parent = nullptr);

    [[nodiscard]] const QStringList &arguments() const { return m_arguments; }

    // Puts the application's content into the window's central area.
    void fillWindow(QMainWindow &window);

    // The user asked to close the window: answers, never before this returns, whether the program may end.
    // The answer is dropped when context is gone first.
    void requestExit(QObject *context, std::function<void(bool allowed)> answer);

private:
    QStringList m_arguments;
};
