#pragma once

#include <QWidget>

#include <functional>

// The program's one top-level window. Closing it is the application's decision: a close request becomes an exit
// request, and the window closes only once the application allows it (it may first save, taking its time).
class MainWindow final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY(MainWindow)

public:
    using ExitAnswer = std::function<void(bool allowed)>;
    // Asks the application whether it may exit; the answer comes later and is dropped if context is gone.
    using ExitRequest = std::function<void(QObject *context, ExitAnswer answer)>;

    explicit MainWindow(ExitRequest requestExit);

    // Another start of the program asked for this window.
    void bringForward();
    // What fills the window, once the application has filled it and while that lasts.
    [[nodiscard]] QWidget *centralWidget() const;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    ExitRequest m_requestExit;
    bool m_asking = false;      // one exit request at a time; more close requests meanwhile wait for its answer
    bool m_exitAllowed = false; // set just before the window closes itself
};
