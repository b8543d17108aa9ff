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

// The file names of the backups of this backup name in the folder.
QStringList backupsOf(const QString &folder, const QString &name)
{
    const QRegularExpression pattern(QStringLiteral("\\A") + QRegularExpression::escape(name)
                                     + QStringLiteral(" \\d{4}-\\d{2}-\\d{2} \\d{6} before .*\\.bandwingbook\\z"));
    QStringList names;
    const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo &info : files) {
        if (pattern.match(info.fileName()).hasMatch())
            names.append(info.fileName());
    }
    return names;
}

// Keeps the newest backups of this backup name; their names sort by their time. The one just written is always
// kept, whatever its time says next to the others (a clock set back, backups copied from another computer).
void prune(const QString &folder, const QString &name, const QString &written)
{
    QStringList names = backupsOf(folder, name);
    names.removeAll(QFileInfo(written).fileName());
    std::sort(names.begin(), names.end(), std::greater<>());
    for (qsizetype i = LibraryBackups::kept - 1; i < names.size(); ++i)
        QFile::remove(QDir(folder).filePath(names[i])); // a backup that will not go is left
}

// The newest backup of this backup name when it already holds these bytes: another would add nothing, and
// starts that each find the same copy to keep would fill the folder with it. All backups of the newest second
// count as the newest, since their names alone cannot order them.
std::optional<QString> sameAsNewest(const QString &folder, const QString &name, const QByteArray &bytes)
{
    const QStringList names = backupsOf(folder, name);
    const auto stamp = [&name](const QString &fileName) { return QStringView(fileName).sliced(name.size() + 1, 17); };
    QStringView newest;
    for (const QString &fileName : names)
        newest = std::max(newest, stamp(fileName));
    for (const QString &fileName : names) {
        const QString path = QDir(folder).filePath(fileName);
        if (stamp(fileName) == newest && QFileInfo(path).size() == bytes.size() && readWhole(path) == bytes)
            return path;
    }
    return std::nullopt;
}

} // namespace

namespace {

std::optional<QString> writeBackup(const QByteArray &bytes, const QString &libraryName, const QString &folder,
                                   const QString &reason, const QDateTime &now)
{
    const QDate date = now.date();
    const QTime time = now.time();
    const QString name = backupName(libraryName);
    const QString baseName = name + u' ' + QString::number(date.year()) + u'-' + twoDigits(date.month()) + u'-'
        + twoDigits(date.day()) + u' ' + twoDigits(time.hour()) + twoDigits(time.minute()) + twoDigits(time.second())
        + QStringLiteral(" before ") + reason;

    if (!QDir().mkpath(folder))
        return std::nullopt;
    if (std::optional<QString> same = sameAsNewest(folder, name, bytes))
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

    prune(folder, name, path);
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
    return writeBackup(LibraryFile::encode(library, now, false), library.name, folder, reason, now);
}

std::optional<QString> LibraryBackups::keep(const QByteArray &bytes, const QString &libraryName, const QString &folder,
                                            const QString &reason, const Clock &clock)
{
    return writeBackup(bytes, libraryName, folder, reason, clock.now());
}
