#include "runner/single_instance.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

// A first copy that is alive answers a knock at once; one that hangs must not keep the later start waiting.
constexpr int askLimitMs = 2000;

constexpr QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

// A socket's path is short (the system takes about a hundred bytes); a note longer than this is none.
constexpr qint64 largestSocketNote = 4096;

} // namespace

SingleInstance::SingleInstance(QString folder, QString guarded, Clock &clock, QObject *parent)
    : QObject(parent), m_folder(std::move(folder)), m_guarded(std::move(guarded)), m_clock(clock)
{}

SingleInstance::~SingleInstance()
{
    // The socket goes before the locks, so a start that finds no lock never finds a socket it could knock on.
    m_server.reset();
    if (m_notedSocket)
        QFile::remove(socketNotePath());
    m_lock.reset();
    m_guardedLock.reset();
}

QString SingleInstance::userFolder()
{
    const QString name = QCoreApplication::organizationName() + QLatin1Char('.') + QCoreApplication::applicationName();
    QString base = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (base.isEmpty())
        base = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (base.isEmpty())
        return {};
    return QDir(base).filePath(name);
}

QString SingleInstance::guardedFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

QString SingleInstance::guardedLockPath() const
{
    return QDir(m_guarded).filePath(QStringLiteral("instance.lock"));
}

QString SingleInstance::socketNotePath() const
{
    return QDir(m_guarded).filePath(QStringLiteral("instance.socket-path"));
}

QString SingleInstance::lockPath() const
{
    return QDir(m_folder).filePath(QStringLiteral("instance.lock"));
}

QString SingleInstance::serverName() const
{
    // A full path inside the user's own folder: another user can neither see nor take it.
    return QDir(m_folder).filePath(QStringLiteral("instance.socket"));
}

bool SingleInstance::prepareFolder() const
{
    if (m_folder.isEmpty())
        return false;
    const QFileInfo info(m_folder);
    if (!info.exists()) {
        const QString parent = info.absolutePath();
        if (!QDir().mkpath(parent))
            return false;
        // Made with the owner's rights only, so nobody else can ever look in between.
        if (!QDir(parent).mkdir(info.fileName(), ownerOnly))
            return false;
    }
    const QFileInfo made(m_folder);
    if (made.isSymLink() || !made.isDir())
        return false;
    // A folder left with wider rights (made by hand, or by an older copy) is narrowed before use; one that is
    // not ours cannot be.
    return QFile::setPermissions(m_folder, ownerOnly);
}

SingleInstance::GuardedLock SingleInstance::lockGuarded()
{
    if (m_guarded.isEmpty() || !QDir().mkpath(m_guarded))
        return GuardedLock::unavailable;
    auto lock = std::make_unique<QLockFile>(guardedLockPath());
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0))
        return lock->error() == QLockFile::LockFailedError ? GuardedLock::takenByAnother : GuardedLock::unavailable;
    m_guardedLock = std::move(lock);
    // A note a crashed copy left names a socket that is gone.
    QFile::remove(socketNotePath());
    return GuardedLock::held;
}

std::optional<QString> SingleInstance::notedSocket() const
{
    QFile note(socketNotePath());
    if (!note.open(QIODevice::ReadOnly) || note.size() > largestSocketNote)
        return std::nullopt;
    const QString path = QString::fromUtf8(note.readAll()).trimmed();
    if (path.isEmpty() || !QFileInfo(path).isAbsolute())
        return std::nullopt;
    return path;
}

SingleInstance::Claim SingleInstance::claim()
{
    m_knockAt = serverName();
    // The libraries' own lock first: a copy of another runtime folder holds only that one in common with this.
    const GuardedLock guarded = lockGuarded();
    if (guarded == GuardedLock::takenByAnother) {
        // Its socket is where it noted it; where it noted nothing (it is still starting), this logon's socket.
        if (const std::optional<QString> noted = notedSocket())
            m_knockAt = *noted;
        return Claim::anotherRunning;
    }
    if (guarded == GuardedLock::unavailable)
        qWarning("Bandwing: the lock beside the libraries cannot be made; guarding this logon only");

    if (!prepareFolder()) {
        if (m_guardedLock)
            return Claim::first;
        qWarning("Bandwing: no folder for the single-instance guard; running without it");
        return Claim::unguarded;
    }
    auto lock = std::make_unique<QLockFile>(lockPath());
    // Never stale by age: the first copy may run for days. A crashed copy's lock is still taken over, because
    // its process is gone.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0)) {
        if (lock->error() == QLockFile::LockFailedError) {
            m_guardedLock.reset();
            return Claim::anotherRunning;
        }
        if (m_guardedLock)
            return Claim::first;
        qWarning("Bandwing: the single-instance lock cannot be made; running without it");
        return Claim::unguarded;
    }
    m_lock = std::move(lock);
    listen();
    return Claim::first;
}

void SingleInstance::listen()
{
    auto server = std::make_unique<QLocalServer>();
    // Only this user may connect to it, in a folder only this user may enter.
    server->setSocketOptions(QLocalServer::UserAccessOption);
    // Holding the lock makes the socket ours: one left behind by a crashed copy is cleared first.
    QLocalServer::removeServer(serverName());
    if (!server->listen(serverName())) {
        // The lock still keeps a second copy out; only bringing this one forward will not work.
        qWarning("Bandwing: the single-instance socket cannot listen: %s", qPrintable(server->errorString()));
        return;
    }
    m_server = std::move(server);
    connect(m_server.get(), &QLocalServer::newConnection, this, &SingleInstance::acceptKnocks);
    // A later start of another runtime folder finds this copy's socket through the note beside the libraries.
    if (m_guardedLock) {
        QSaveFile note(socketNotePath());
        m_notedSocket = note.open(QIODevice::WriteOnly) && note.write(serverName().toUtf8()) >= 0 && note.commit();
    }
}

void SingleInstance::acceptKnocks()
{
    // A knock carries nothing: being reached is the whole request, and the knocks of one moment are one.
    bool knocked = false;
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        socket->abort();
        socket->deleteLater();
        knocked = true;
    }
    if (!knocked || m_comeForwardPosted)
        return;
    m_comeForwardPosted = true;
    Clock::post(this, [this] {
        m_comeForwardPosted = false;
        if (onComeForward)
            onComeForward();
    });
}

void SingleInstance::askFirstToComeForward(std::function<void()> done)
{
    m_askDone = std::move(done);
    m_knock = std::make_unique<QLocalSocket>();
    connect(m_knock.get(), &QLocalSocket::connected, this, &SingleInstance::finishAsking);
    connect(m_knock.get(), &QLocalSocket::errorOccurred, this, &SingleInstance::finishAsking);
    m_askLimit = m_clock.singleShot(askLimitMs, this, [this] { finishAsking(); });
    // The socket may report a missing server at once; the answer still waits until this call has returned.
    Clock::post(this, [this] {
        if (m_knock && m_askDone)
            m_knock->connectToServer(m_knockAt.isEmpty() ? serverName() : m_knockAt);
    });
}

void SingleInstance::finishAsking()
{
    if (!m_askDone)
        return;
    m_askLimit.cancel();
    auto done = std::move(m_askDone);
    m_askDone = nullptr;
    // The connection stays open until this object goes; the first copy has been reached either way.
    if (m_knock)
        m_knock->disconnect(this);
    done();
}
