#include "library/saving_file.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

QString fileProblem(const QString &reason, const QString &path)
{
    return reason + QStringLiteral(" (") + path + u')';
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

std::optional<QString> writeFile(const QString &path, const QByteArray &bytes, bool sync)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return fileProblem(file.errorString(), path);
    if (file.write(bytes) != bytes.size())
        return fileProblem(file.errorString(), path);
    if (sync && !flushToDisk(file))
        return fileProblem(QString::fromLocal8Bit(std::strerror(errno)), path);
    file.close();
    if (file.error() != QFileDevice::NoError)
        return fileProblem(file.errorString(), path);
    return std::nullopt;
}

} // namespace

std::optional<QString> writeBySaving(const QString &path, const QByteArray &bytes)
{
    const QString saving = path + QStringLiteral(".saving");
    std::optional<QString> problem = writeFile(saving, bytes, true);
    if (!problem) {
        // QFile::rename refuses an existing target; the file system's rename replaces it in one step.
        std::error_code error;
        std::filesystem::rename(std::filesystem::path(saving.toStdU16String()),
                                std::filesystem::path(path.toStdU16String()), error);
        if (error)
            problem = fileProblem(QString::fromLocal8Bit(error.message()), path);
    }
    if (problem && QFile::exists(saving))
        QFile::remove(saving);
    return problem;
}

std::optional<QString> writeInPlace(const QString &path, const QByteArray &bytes)
{
    return writeFile(path, bytes, false);
}

std::optional<QByteArray> readWhole(const QString &path, QString *problem)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (problem)
            *problem = file.errorString();
        return std::nullopt;
    }
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        if (problem)
            *problem = file.errorString();
        return std::nullopt;
    }
    return bytes;
}
