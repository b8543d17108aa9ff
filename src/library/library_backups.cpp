#include "library/library_backups.h"

#include "base/clock.h"
#include "library/library_file.h"
#include "library/library_folder.h"
#include "library/saving_file.h"
#include "library/song_library.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace {

// The library's name with the characters file names cannot hold replaced, fitted to a file name.
QString backupName(const QString &name)
{
    QString result = name;
    for (QChar &c : result) {
        switch (c.unicode()) {
        case u'/':
        case u':':
        case u'\\':
        case u'*':
        case u'?':
        case u'"':
        case u'<':
        case u'>':
        case u'|': c = u'-'; break;
        default:
            if (c.unicode() <= 0x1F)
                c = u'-';
            break;
        }
    }
    return fittedFileName(result);
}

QString twoDigits(int value)
{
    return QString::number(value).rightJustified(2, u'0');
}

// A backup in the folder: its file name and the stamp its name carries ("<date> <time>").
struct Backup {
    QString fileName;
    QString stamp;
};

// The backups of one library in the folder, whatever names it had when each was written: those that hold its ID,
// and those of its backup name that hold none (bytes another program wrote, or a damaged file).
std::vector<Backup> backupsOf(const QString &folder, const QString &libraryID, const QString &name)
{
    static const QRegularExpression pattern(
        QStringLiteral("\\A(.*) (\\d{4}-\\d{2}-\\d{2} \\d{6}) before .*\\.bandwingbook\\z"));
    std::vector<Backup> backups;
    const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo &info : files) {
        const QRegularExpressionMatch match = pattern.match(info.fileName());
        if (!match.hasMatch())
            continue;
        const std::optional<QString> id = LibraryFolder::idIn(info.filePath());
        if (id ? *id == libraryID : match.captured(1) == name)
            backups.push_back({info.fileName(), match.captured(2)});
    }
    // Newest first; within one second, by name.
    std::sort(backups.begin(), backups.end(), [](const Backup &a, const Backup &b) {
        return a.stamp != b.stamp ? a.stamp > b.stamp : a.fileName > b.fileName;
    });
    return backups;
}

// Keeps the newest backups of the library. The one just written is always kept, whatever its time says next to
// the others (a clock set back, backups copied from another computer).
void prune(const QString &folder, const std::vector<Backup> &backups, const QString &written)
{
    const QString writtenName = QFileInfo(written).fileName();
    qsizetype others = 0;
    for (const Backup &backup : backups) {
        if (backup.fileName == writtenName)
            continue;
        if (++others >= LibraryBackups::kept)
            QFile::remove(QDir(folder).filePath(backup.fileName)); // a backup that will not go is left
    }
}

// The newest backup of the library when it already holds these bytes: another would add nothing, and starts that
// each find the same copy to keep would fill the folder with it. All backups of the newest second count as the
// newest, since their names alone cannot order them.
std::optional<QString> sameAsNewest(const QString &folder, const std::vector<Backup> &backups, const QByteArray &bytes)
{
    for (const Backup &backup : backups) {
        if (backup.stamp != backups.front().stamp)
            break;
        const QString path = QDir(folder).filePath(backup.fileName);
        if (QFileInfo(path).size() == bytes.size() && readWhole(path) == bytes)
            return path;
    }
    return std::nullopt;
}

} // namespace

namespace {

std::optional<QString> writeBackup(const QByteArray &bytes, const QString &libraryID, const QString &libraryName,
                                   const QString &folder, const QString &reason, const QDateTime &now)
{
    const QDate date = now.date();
    const QTime time = now.time();
    const QString name = backupName(libraryName);
    const QString baseName = name + u' ' + QString::number(date.year()) + u'-' + twoDigits(date.month()) + u'-'
        + twoDigits(date.day()) + u' ' + twoDigits(time.hour()) + twoDigits(time.minute()) + twoDigits(time.second())
        + QStringLiteral(" before ") + reason;

    if (!QDir().mkpath(folder))
        return std::nullopt;
    if (std::optional<QString> same = sameAsNewest(folder, backupsOf(folder, libraryID, name), bytes))
        return same;
    // A second backup of the same name, second and reason gets a number rather than replacing the first,
    // which may be the only copy of what was there before.
    QString path = QDir(folder).filePath(baseName + QStringLiteral(".bandwingbook"));
    for (int n = 2; QFileInfo::exists(path); ++n) {
        if (n > 999)
            return std::nullopt;
        path = QDir(folder).filePath(baseName + QStringLiteral(" (") + QString::number(n)
                                     + QStringLiteral(").bandwingbook"));
    }
    if (LibraryFile::write(path, bytes))
        return std::nullopt;

    prune(folder, backupsOf(folder, libraryID, name), path);
    // A backup that is not there is no backup, whatever removed it.
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    return path;
}

} // namespace

std::optional<QString> LibraryBackups::save(const SongLibrary &library, const QString &folder, const QString &reason,
                                            const Clock &clock)
{
    const QDateTime now = clock.now();
    return writeBackup(LibraryFile::encode(library, now, false), library.libraryID, library.name, folder, reason, now);
}

std::optional<QString> LibraryBackups::keep(const QByteArray &bytes, const QString &libraryID,
                                            const QString &libraryName, const QString &folder, const QString &reason,
                                            const Clock &clock)
{
    return writeBackup(bytes, libraryID, libraryName, folder, reason, clock.now());
}
