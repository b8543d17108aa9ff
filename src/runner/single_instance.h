#pragma once

#include "base/clock.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QLocalServer;
class QLocalSocket;
class QLockFile;

// Lets one copy of the program run per user. The first copy holds a lock file and listens on a local socket,
// both in a folder only this user may enter (in the runtime folder of the logon), and holds a second lock beside
// the libraries it works on, for the whole run: a copy started with another runtime folder, or none, finds that
// one. A later start that finds either lock knocks on the first copy's socket so it brings its window forward,
// and ends.
class SingleInstance final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY(SingleInstance)

public:
    enum class Claim {
        first,          // this copy runs; it holds the lock
        anotherRunning, // a copy holds the lock: knock and end
        unguarded,      // the guard itself failed: run without it
    };

    // folder is where the logon's lock and the socket live, userFolder() the real one; guarded is the folder
    // whose files one copy alone may use, guardedFolder() the real one (none: only the logon is guarded).
    SingleInstance(QString folder, QString guarded, Clock &clock, QObject *parent = nullptr);
    ~SingleInstance() override;

    // This user's folder for the guard: in the per-user runtime folder, else in the application-data folder.
    [[nodiscard]] static QString userFolder();
    // The application-support folder, which holds the libraries.
    [[nodiscard]] static QString guardedFolder();

    [[nodiscard]] Claim claim();

    // For a later start: asks the first copy to come forward. done is called once (never before this returns)
    // when the first copy has been reached, when it cannot be (it is still starting), or after a short limit.
    // Nothing of this start's command line is passed on.
    void askFirstToComeForward(std::function<void()> done);

    // For the first copy: another start asked it to come forward.
    std::function<void()> onComeForward;

    [[nodiscard]] QString lockPath() const;
    [[nodiscard]] QString serverName() const;
    // The lock beside the libraries, and the note beside it of where the copy holding it listens.
    [[nodiscard]] QString guardedLockPath() const;
    [[nodiscard]] QString socketNotePath() const;

private:
    [[nodiscard]] bool prepareFolder() const;
    // The guarded folder's lock: held (set), or why not.
    enum class GuardedLock { held, takenByAnother, unavailable };
    [[nodiscard]] GuardedLock lockGuarded();
    // Where the copy that holds the guarded lock listens, as it noted it; none when it noted nothing usable.
    [[nodiscard]] std::optional<QString> notedSocket() const;
    void listen();
    void acceptKnocks();
    void finishAsking();

    QString m_folder;
    QString m_guarded;
    Clock &m_clock;
    std::unique_ptr<QLockFile> m_lock;
    std::unique_ptr<QLockFile> m_guardedLock;
    std::unique_ptr<QLocalServer> m_server;
    bool m_comeForwardPosted = false;
    bool m_notedSocket = false;
    // The first copy's socket, for a later start.
    QString m_knockAt;

    // A later start's knock on the first copy's socket.
    std::unique_ptr<QLocalSocket> m_knock;
    std::function<void()> m_askDone;
    TimerHandle m_askLimit;
};
