#pragma once

#include "base/clock.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QLocalServer;
class QLocalSocket;
class QLockFile;

// Lets one copy of the program run per user. The first copy holds a lock file and listens on a local socket,
// both in a folder only this user may enter; a later start finds the lock, knocks on the socket so the first
// copy brings its window forward, and ends.
class SingleInstance final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY(SingleInstance)

public:
    enum class Claim {
        first,          // this copy runs; it holds the lock
        anotherRunning, // a copy holds the lock: knock and end
        unguarded,      // the guard itself failed: run without it
    };

    // folder is where the lock and the socket live; userFolder() is the real one.
    SingleInstance(QString folder, Clock &clock, QObject *parent = nullptr);
    ~SingleInstance() override;

    // This user's folder for the guard: in the per-user runtime folder, else in the application-data folder.
    [[nodiscard]] static QString userFolder();

    [[nodiscard]] Claim claim();

    // For a later start: asks the first copy to come forward. done is called once (never before this returns)
    // when the first copy has been reached, when it cannot be (it is still starting), or after a short limit.
    // Nothing of this start's command line is passed on.
    void askFirstToComeForward(std::function<void()> done);

    // For the first copy: another start asked it to come forward.
    std::function<void()> onComeForward;

    [[nodiscard]] QString lockPath() const;
    [[nodiscard]] QString serverName() const;

private:
    [[nodiscard]] bool prepareFolder() const;
    void listen();
    void acceptKnocks();
    void finishAsking();

    QString m_folder;
    Clock &m_clock;
    std::unique_ptr<QLockFile> m_lock;
    std::unique_ptr<QLocalServer> m_server;

    // A later start's knock on the first copy's socket.
    std::unique_ptr<QLocalSocket> m_knock;
    std::function<void()> m_askDone;
    TimerHandle m_askLimit;
};
