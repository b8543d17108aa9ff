#pragma once

#include <QObject>

class QSocketNotifier;

// SIGTERM, SIGINT and SIGHUP (a shutdown, a logout, kill, Ctrl+C in a terminal) end the program as its own quit
// does: the event loop ends, the application's about-to-quit writes every pending save, folder copy and preference,
// and the program leaves main. Without it the system's default for these signals ends the process where it
// stands, and an edit younger than its save delay is lost.
//
// A signal handler may do almost nothing, so it only writes a byte to a socket pair; a notifier on the UI thread
// reads it and ends the event loop. One at a time; destroying it puts the signals' earlier handlers back. Where
// there are no such signals it does nothing: Qt's about-to-quit already runs when Windows ends the session.
class QuitOnSignals final : public QObject {
    Q_DISABLE_COPY_MOVE(QuitOnSignals)

public:
    explicit QuitOnSignals(QObject *parent = nullptr);
    ~QuitOnSignals() override;

    // Whether the signals are caught (false where the system offers none, or it refused the socket pair).
    [[nodiscard]] bool catching() const { return m_catching; }

private:
    bool m_catching = false;
#if defined(Q_OS_UNIX)
    QSocketNotifier *m_notifier = nullptr;
#endif
};
