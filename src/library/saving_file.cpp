#include "library/saving_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#ifdef Q_OS_WIN
#include <io.h>
#include <qt_windows.h>

#include <chrono>
#include <thread>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

QString fileProblem(const QString &reason, const QString &path)
{
    return reason + QStringLiteral(" (") + path + u')';
}

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

bool flushToDisk(QFile &file)
{
    if (!file.flush())
        return false;
#ifdef Q_OS_WIN
    return ::_commit(file.handle()) == 0;
#else
    return ::fsync(file.handle()) == 0;
#endif
}

// A rename is only kept through a power loss once the folder that holds it is on the disk too. Where a file
// system cannot flush a folder, the rename stands as the system keeps it.
void flushFolder(const QString &path)
{
#ifndef Q_OS_WIN
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    (void)::fsync(fd);
    ::close(fd);
#else
    Q_UNUSED(path);
#endif
}

std::optional<QString> writeFile(const QString &path, const QByteArray &bytes, bool flush = true)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return fileProblem(file.errorString(), path);
    if (file.write(bytes) != bytes.size())
        return fileProblem(file.errorString(), path);
    if (flush ? !flushToDisk(file) : !file.flush())
        return fileProblem(flush ? systemError(errno) : file.errorString(), path);
    file.close();
    if (file.error() != QFileDevice::NoError)
        return fileProblem(file.errorString(), path);
    return std::nullopt;
}

QString tooLarge(qint64 limit)
{
    return QStringLiteral("it's larger than %1 MiB").arg(limit / (1024 * 1024));
}

const QString notAFile = QStringLiteral("it isn't a plain file");

// Puts the file from in to's place in one step; with flush, the move is on the disk when this returns where the
// system can tell.
std::optional<QString> replaceWith(const QString &from, const QString &to, bool flush)
{
#ifdef Q_OS_WIN
    // Windows refuses to replace a file another program (a reader, a virus scanner, an indexer) holds open for a
    // moment; the save is tried again for a while before it fails.
    const QString source = QDir::toNativeSeparators(from);
    const QString target = QDir::toNativeSeparators(to);
    for (int attempt = 0;; ++attempt) {
        if (MoveFileExW(reinterpret_cast<const wchar_t *>(source.utf16()),
                        reinterpret_cast<const wchar_t *>(target.utf16()),
                        MOVEFILE_REPLACE_EXISTING | (flush ? MOVEFILE_WRITE_THROUGH : 0)))
            return std::nullopt;
        const DWORD error = GetLastError();
        const bool held =
            error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED || error == ERROR_LOCK_VIOLATION;
        if (!held || attempt == 100)
            return fileProblem(QString::fromStdString(std::system_category().message(int(error))), to);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
#else
    Q_UNUSED(flush); // the folder is flushed after
    // QFile::rename refuses an existing target; the file system's rename replaces it in one step.
    std::error_code error;
    std::filesystem::rename(std::filesystem::path(from.toStdU16String()), std::filesystem::path(to.toStdU16String()),
                            error);
    if (error)
        return fileProblem(QString::fromLocal8Bit(error.message()), to);
    return std::nullopt;
#endif
}

} // namespace

namespace {

std::optional<QString> writeThroughSaving(const QString &path, const QByteArray &bytes, bool flush)
{
    const QString saving = path + QStringLiteral(".saving");
    std::optional<QString> problem = writeFile(saving, bytes, flush);
    if (!problem) {
        problem = replaceWith(saving, path, flush);
        if (!problem && flush)
            flushFolder(path);
    }
    if (problem && QFile::exists(saving))
        QFile::remove(saving);
    return problem;
}

} // namespace

std::optional<QString> writeBySaving(const QString &path, const QByteArray &bytes)
{
    return writeThroughSaving(path, bytes, true);
}

std::optional<QString> writeBySavingUnflushed(const QString &path, const QByteArray &bytes)
{
    return writeThroughSaving(path, bytes, false);
}

std::optional<QByteArray> readWhole(const QString &path, QString *problem, qint64 limit)
{
    const auto fail = [problem](const QString &why) -> std::optional<QByteArray> {
        if (problem)
            *problem = why;
        return std::nullopt;
    };
#ifndef Q_OS_WIN
    // Opened without waiting, so a pipe with no writer cannot hold the app; then only a regular file is read, and
    // no further than the limit, so a link to a device that never ends cannot fill the memory.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return fail(systemError(errno));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return fail(systemError(errno));
    if (!S_ISREG(info.st_mode))
        return fail(notAFile);
    if (info.st_size > limit)
        return fail(tooLarge(limit));
    QByteArray bytes;
    bytes.reserve(qsizetype(info.st_size));
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return fail(systemError(errno));
        }
        if (got == 0)
            break;
        if (bytes.size() + got > limit)
            return fail(tooLarge(limit));
        bytes.append(buffer, qsizetype(got));
    }
    return bytes;
#else
    const QFileInfo info(path);
    if (info.exists() && !info.isFile())
        return fail(notAFile);
    if (info.size() > limit)
        return fail(tooLarge(limit));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(file.errorString());
    QByteArray bytes = file.read(limit + 1);
    if (file.error() != QFileDevice::NoError)
        return fail(file.errorString());
    if (bytes.size() > limit)
        return fail(tooLarge(limit));
    return bytes;
#endif
}
