#include "library/library_folder.h"

#include "base/clock.h"
#include "base/json.h"
#include "library/library_backups.h"
#include "library/library_file.h"
#include "library/saving_file.h"
#include "library/song_library.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <filesystem>
#include <system_error>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {

constexpr int mostNumbers = 999;
// How many of a library's latest copies this computer remembers having written.
constexpr qsizetype ownCopiesKept = 8;

// Why a copy in the folder went into Backups, as the backup's name says.
const QString replacing = QStringLiteral("replacing it with this computer's copy");
const QString renaming = QStringLiteral("renaming it");
const QString deleting = QStringLiteral("deleting it");

QString fileProblem(const QString &reason, const QString &path)
{
    return reason + QStringLiteral(" (") + path + u')';
}

bool isUnsafe(QChar c)
{
    switch (c.unicode()) {
    case u'/':
    case u'\\':
    case u':':
    case u'*':
    case u'?':
    case u'"':
    case u'<':
    case u'>':
    case u'|': return true;
    default: return c.unicode() <= 0x1F;
    }
}

// Both paths name the same file on disk (a rename that only changed letter case on a file system that ignores
// case). When that cannot be told, they count as the same, so nothing is deleted by mistake.
bool sameFileOnDisk(const QString &a, const QString &b)
{
    std::error_code error;
    const bool same = std::filesystem::equivalent(std::filesystem::path(a.toStdU16String()),
                                                  std::filesystem::path(b.toStdU16String()), error);
    return error || same;
}

// A check code of the whole name (32-bit FNV-1a over its UTF-16 units), the same in every run.
QString checkCode(const QString &name)
{
    quint32 hash = 2166136261u;
    for (const QChar c : name) {
        hash = (hash ^ c.unicode()) * 16777619u;
    }
    return QString::number(hash, 16).rightJustified(8, u'0');
}

qsizetype utf8Length(char32_t c)
{
    return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

bool isDeviceName(QStringView stem)
{
    static const char16_t *const devices[] = {u"CON", u"PRN", u"AUX", u"NUL"};
    for (const char16_t *device : devices) {
        if (stem.compare(QStringView(device), Qt::CaseInsensitive) == 0)
            return true;
    }
    if (stem.size() != 4)
        return false;
    const QStringView kind = stem.first(3);
    const char16_t digit = stem[3].unicode();
    const bool numbered =
        (digit >= u'0' && digit <= u'9') || digit == u'\u00B9' || digit == u'\u00B2' || digit == u'\u00B3';
    return numbered
        && (kind.compare(u"COM", Qt::CaseInsensitive) == 0 || kind.compare(u"LPT", Qt::CaseInsensitive) == 0);
}

} // namespace

QString fittedFileName(const QString &name)
{
    QString fitted = name;
    qsizetype bytes = 0;
    qsizetype cut = -1;
    constexpr qsizetype codeBytes = 9; // "~" and eight hex digits
    for (qsizetype i = 0; i < name.size();) {
        char32_t c = name[i].unicode();
        qsizetype units = 1;
        if (name[i].isHighSurrogate() && i + 1 < name.size() && name[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(name[i], name[i + 1]);
            units = 2;
        }
        bytes += utf8Length(c);
        if (cut < 0 && bytes > fileNameBytes - codeBytes)
            cut = i;
        if (bytes > fileNameBytes)
            break;
        i += units;
    }
    if (bytes > fileNameBytes) {
        QStringView kept = QStringView(name).first(cut);
        while (!kept.isEmpty() && (kept.back() == u' ' || kept.back() == u'.'))
            kept.chop(1);
        fitted = kept.toString() + u'~' + checkCode(name);
    }

    // Windows takes the part before the first dot, without blanks at its end, for the device's own name.
    qsizetype stemEnd = fitted.indexOf(u'.');
    if (stemEnd < 0)
        stemEnd = fitted.size();
    while (stemEnd > 0 && fitted[stemEnd - 1] == u' ')
        --stemEnd;
    if (isDeviceName(QStringView(fitted).first(stemEnd)))
        fitted.insert(stemEnd, u'-');
    return fitted;
}

QString safeFileName(const QString &name)
{
    QString safe = name;
    for (QChar &c : safe) {
        if (isUnsafe(c))
            c = u'-';
    }
    qsizetype begin = 0;
    qsizetype end = safe.size();
    while (begin < end && safe[begin] == u' ')
        ++begin;
    while (end > begin && (safe[end - 1] == u' ' || safe[end - 1] == u'.'))
        --end;
    safe = safe.mid(begin, end - begin);
    return safe.isEmpty() ? QStringLiteral("Library") : fittedFileName(safe);
}

LibraryFolder::LibraryFolder(QString dir, const Clock &clock, std::optional<OwnCopiesRecord> ownCopies)
    : m_dir(std::move(dir)), m_clock(clock), m_ownCopiesRecord(std::move(ownCopies))
{}

QString LibraryFolder::backups() const
{
    return QDir(m_dir).filePath(QStringLiteral("Backups"));
}

bool LibraryFolder::exists() const
{
    return QFileInfo(m_dir).isDir();
}

std::optional<QString> LibraryFolder::folderMissing() const
{
    return fileProblem(QStringLiteral("The folder isn't there"), m_dir);
}

QString LibraryFolder::file(const QString &baseName) const
{
    return QDir(m_dir).filePath(baseName + QStringLiteral(".bandwingbook"));
}

QString LibraryFolder::numbered(const QString &safeName, int n)
{
    // Not through arg(): a name holding "%1" would take the number in place of the marker.
    return n == 1 ? safeName : safeName + QStringLiteral(" (") + QString::number(n) + u')';
}

FolderResult LibraryFolder::write(const SongLibrary &library)
{
    return write(FolderCopy{library.libraryID, library.name, LibraryFile::encode(library, m_clock.now(), true)});
}

FolderResult LibraryFolder::write(const FolderCopy &copy)
{
    if (!exists())
        return {false, folderMissing()};
    std::vector<KeptCopy> kept;
    removeLeaving(kept);

    const auto found = m_written.constFind(copy.libraryID);
    const std::optional<Written> previous = found != m_written.cend() ? std::optional<Written>(*found) : std::nullopt;
    const QByteArray *before = previous ? &previous->text : nullptr;
    const std::optional<Target> target = this->target(copy, previous ? &*previous : nullptr);
    if (!target)
        return {false, fileProblem(QStringLiteral("Too many other files called ") + copy.name, m_dir), kept};
    const QString &path = target->path;
    const std::optional<QByteArray> &present = target->present;

    bool written = false;
    QByteArray text;
    if (!present || !same(copy.text, *present)) {
        if (present && !ownOrKept(copy, *present, before, replacing, kept))
            return {false, backupProblem(), kept};
        text = copy.text;
        // Noted before it is written: a run that ends between the two leaves a copy it knows as its own.
        noteOwnCopy(copy.libraryID, text);
        if (std::optional<QString> problem = LibraryFile::write(path, text))
            return {false, problem, kept};
        written = true;
    } else {
        text = *present;
        // What this run wrote or found there is noted already.
        if (!previous || previous->text != text)
            noteOwnCopy(copy.libraryID, text);
    }

    if (!previous)
        removeOlderCopies(copy, path, text, kept);
    m_written.insert(copy.libraryID, Written{path, text, stateOf(path)});
    if (written && previous && previous->text.constData() != text.constData())
        m_room = previous->text;
    if (previous && previous->path != path) {
        if (std::optional<QString> problem = removeIfOwn(previous->path, copy, &previous->text, renaming, kept, path))
            return {written, problem, kept};
    }
    return {written, std::nullopt, kept};
}

bool LibraryFolder::ownOrKept(const FolderCopy &copy, const QByteArray &present, const QByteArray *written,
                              const QString &reason, std::vector<KeptCopy> &backedUp) const
{
    // The file this run wrote, as it stood then, is mostly the very bytes it still holds.
    const bool wrote = written && (written->constData() == present.constData() || *written == present);
    if (wrote || same(copy.text, present) || isOwnCopy(copy.libraryID, present))
        return true;
    // The copy keeps the name it gives itself: after a rename here, the other computer's copy is still of the
    // old name.
    QString name = copy.name;
    if (const std::optional<JsonValue> value = readJson(present).value) {
        if (const JsonValue *own = value->find(QStringLiteral("name")); own && own->isString())
            name = own->toString();
    }
    const std::optional<QString> backup =
        LibraryBackups::keep(present, copy.libraryID, name, backups(), reason, m_clock);
    if (backup)
        backedUp.push_back({name, *backup});
    return backup.has_value();
}

namespace {

// The record only tells this computer's own copies from others' (a library file of another computer that came
// out byte for byte the same is as good as its own), so its code need not resist a forger: a hash of the bytes
// under a fixed seed and their length, which cost a fraction of writing the bytes. Codes of earlier
// versions are the SHA-256 of the bytes, in hex.
QString ownCopyCode(const QByteArray &bytes)
{
    const auto hash = quint64(qHashBits(bytes.constData(), std::size_t(bytes.size()), 0x9e3779b9u));
    return QStringLiteral("q") + QString::number(hash, 16).rightJustified(16, u'0') + u'-'
        + QString::number(bytes.size());
}

bool isEarlierCode(const QString &code)
{
    return code.size() == 64 && !code.startsWith(u'q');
}

QString earlierCode(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

} // namespace

bool LibraryFolder::keepsCodesOf(const QString &libraryID) const
{
    if (m_ownCopiesRecord->isLibrary ? m_ownCopiesRecord->isLibrary(libraryID)
                                     : !m_libraryIDs || m_libraryIDs->contains(libraryID))
        return true;
    // A library deleted while its copy is still to go from the folder: that copy is still known as its own.
    return std::any_of(m_leaving.begin(), m_leaving.end(),
                       [&libraryID](const Leaving &record) { return record.libraryID == libraryID; });
}

void LibraryFolder::readOwnCopies() const
{
    m_ownCopies.emplace();
    // A record that cannot be read, or too large to be this computer's, is no record: a copy of this computer's
    // own is then kept in Backups once more, which loses nothing.
    const std::optional<QByteArray> text = readWhole(m_ownCopiesRecord->file, nullptr, largestOwnCopiesRecord);
    const std::optional<JsonValue> value = text ? readJson(*text).value : std::nullopt;
    if (!value || !value->isObject())
        return;
    const JsonObject &record = value->toObject();
    m_ownCopies->reserve(record.size());
    for (const auto &[id, codes] : record) {
        if (!keepsCodesOf(id)) {
            m_ownCopiesStale = true;
            continue;
        }
        QStringList &list = (*m_ownCopies)[id];
        for (const JsonValue &code : codes.toArray()) {
            if (code.isString() && list.size() < ownCopiesKept)
                list.append(code.toString());
        }
    }
}

bool LibraryFolder::isOwnCopy(const QString &libraryID, const QByteArray &bytes) const
{
    if (!m_ownCopiesRecord)
        return false;
    if (!m_ownCopies)
        readOwnCopies();
    const auto found = m_ownCopies->constFind(libraryID);
    if (found == m_ownCopies->cend())
        return false;
    if (found->contains(ownCopyCode(bytes)))
        return true;
    return std::any_of(found->begin(), found->end(), isEarlierCode) && found->contains(earlierCode(bytes));
}

void LibraryFolder::noteOwnCopy(const QString &libraryID, const QByteArray &bytes)
{
    if (!m_ownCopiesRecord)
        return;
    if (!m_ownCopies)
        readOwnCopies();
    const QString code = ownCopyCode(bytes);
    const auto found = m_ownCopies->constFind(libraryID);
    const bool known = found != m_ownCopies->cend() && found->contains(code);
    if (known && !m_ownCopiesStale)
        return;
    if (!known) {
        QStringList &codes = (*m_ownCopies)[libraryID];
        codes.prepend(code);
        while (codes.size() > ownCopiesKept)
            codes.removeLast();
    }
    // Only the libraries this computer still has: a deleted library's codes go with the next note.
    m_ownCopies->removeIf([this](QHash<QString, QStringList>::iterator entry) { return !keepsCodesOf(entry.key()); });
    m_ownCopiesStale = false;
    JsonTextWriter record(JsonFormat::Compact, qsizetype(m_ownCopies->size()) * (40 + 68 * ownCopiesKept));
    record.beginObject();
    for (auto it = m_ownCopies->cbegin(); it != m_ownCopies->cend(); ++it) {
        record.key(it.key());
        record.beginArray();
        for (const QString &code : *it)
            record.value(code);
        record.endArray();
    }
    record.endObject();
    // A record that cannot be written, or is lost at a power cut, only costs a backup too many later: it isn't
    // worth waiting for the disk at every copy.
    (void)writeBySavingUnflushed(m_ownCopiesRecord->file, record.take());
}

std::optional<QString> LibraryFolder::backupProblem() const
{
    return fileProblem(QStringLiteral("Couldn't write a backup"), backups());
}

FolderResult LibraryFolder::remove(const SongLibrary &library)
{
    Leaving record{library.libraryID, library.name, std::nullopt, std::make_shared<const SongLibrary>(library)};
    if (m_written.contains(library.libraryID))
        record.written = m_written.take(library.libraryID);
    m_leaving.push_back(std::move(record));
    if (!exists())
        return {false, folderMissing()};
    FolderResult result;
    removeLeaving(result.kept);
    return result;
}

std::optional<QString> LibraryFolder::idIn(const QString &path)
{
    const std::optional<QByteArray> bytes = readWhole(path);
    return bytes ? idOf(*bytes) : std::nullopt;
}

std::optional<QString> LibraryFolder::idOf(const QByteArray &bytes)
{
    const std::optional<JsonValue> value = readJson(bytes).value;
    if (!value || !value->isObject())
        return std::nullopt;
    const JsonValue *id = value->find(QStringLiteral("libraryID"));
    if (!id || !id->isString())
        return std::nullopt;
    return id->toString();
}

std::optional<LibraryFolder::Target> LibraryFolder::target(const FolderCopy &copy, const Written *previous) const
{
    const QString safe = safeFileName(copy.name);
    for (int n = 1; n <= mostNumbers; ++n) {
        const QString candidate = file(numbered(safe, n));
        if (previous && previous->path == candidate && previous->state && stateOf(candidate) == previous->state)
            return Target{candidate, previous->text};
        if (!QFileInfo::exists(candidate))
            return Target{candidate, std::nullopt};
        const std::optional<QByteArray> bytes = readWhole(candidate);
        if (bytes && ((previous && *bytes == previous->text) || idOf(*bytes) == copy.libraryID))
            return Target{candidate, bytes};
        // A file that exists but can't be read is no library's: the next name is tried, as before.
    }
    return std::nullopt;
}

std::optional<QString> LibraryFolder::find(const Leaving &record) const
{
    const QString safe = safeFileName(record.name);
    for (int n = 1; n <= mostNumbers; ++n) {
        const QString candidate = file(numbered(safe, n));
        if (!QFileInfo::exists(candidate))
            return std::nullopt;
        if (idIn(candidate) == record.libraryID)
            return candidate;
    }
    return std::nullopt;
}

bool LibraryFolder::same(const QByteArray &ours, const QByteArray &text)
{
    // Both are the same bytes but for the stamp's value, and the stamp there is one the writer writes: then the
    // text is the export form of the library, written at its own time.
    static const QByteArray stampKey = QByteArrayLiteral("\n  \"exportedAt\": ");
    const qsizetype key = ours.indexOf(stampKey);
    if (key < 0)
        return false;
    const qsizetype at = key + stampKey.size();
    const qsizetype oursEnd = ours.indexOf('\n', at);
    const qsizetype textEnd = text.indexOf('\n', at);
    if (oursEnd < 0 || textEnd < 0 || QByteArrayView(text).first(at) != QByteArrayView(ours).first(at)
        || QByteArrayView(text).sliced(textEnd) != QByteArrayView(ours).sliced(oursEnd))
        return false;
    QByteArrayView stamp = QByteArrayView(text).sliced(at, textEnd - at);
    if (stamp.endsWith(','))
        stamp.chop(1);
    if (stamp.size() < 2 || !stamp.startsWith('"') || !stamp.endsWith('"') || stamp.contains('\\'))
        return false;
    const QDateTime exportedAt =
        QDateTime::fromString(QString::fromLatin1(stamp.sliced(1, stamp.size() - 2)), Qt::ISODateWithMs);
    return exportedAt.isValid() && LibraryFile::stampText(exportedAt) == stamp
        && QByteArrayView(ours).sliced(at, oursEnd - at).endsWith(',')
        == QByteArrayView(text).sliced(at, textEnd - at).endsWith(',');
}

const QByteArray &LibraryFolder::textOf(const Leaving &record) const
{
    if (!*record.text)
        *record.text = LibraryFile::encode(*record.library, m_clock.now(), true);
    return **record.text;
}

std::optional<LibraryFolder::FileState> LibraryFolder::stateOf(const QString &path)
{
#ifdef Q_OS_UNIX
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
#ifdef Q_OS_MACOS
    const auto ns = [](const timespec &time) { return qint64(time.tv_sec) * 1'000'000'000 + time.tv_nsec; };
    return FileState{quint64(status.st_dev), quint64(status.st_ino), qint64(status.st_size), ns(status.st_mtimespec),
                     ns(status.st_ctimespec)};
#else
    const auto ns = [](const timespec &time) { return qint64(time.tv_sec) * 1'000'000'000 + time.tv_nsec; };
    return FileState{quint64(status.st_dev), quint64(status.st_ino), qint64(status.st_size), ns(status.st_mtim),
                     ns(status.st_ctim)};
#endif
#else
    const QFileInfo info(path);
    if (!info.exists())
        return std::nullopt;
    return FileState{0, 0, info.size(), info.lastModified().toMSecsSinceEpoch() * 1'000'000,
                     info.metadataChangeTime().toMSecsSinceEpoch() * 1'000'000};
#endif
}

std::optional<QString> LibraryFolder::removeIfOwn(const QString &path, const FolderCopy &copy,
                                                  const QByteArray *written, const QString &reason,
                                                  std::vector<KeptCopy> &backedUp,
                                                  const std::optional<QString> &keep) const
{
    if (!QFileInfo::exists(path))
        return std::nullopt;
    const std::optional<QByteArray> bytes = readWhole(path);
    if (!bytes || idOf(*bytes) != copy.libraryID)
        return std::nullopt;
    if (keep && sameFileOnDisk(path, *keep))
        return std::nullopt;
    if (!ownOrKept(copy, *bytes, written, reason, backedUp))
        return backupProblem();
    QFile file(path);
    if (!file.remove())
        return fileProblem(file.errorString(), path);
    return std::nullopt;
}

void LibraryFolder::removeOlderCopies(const FolderCopy &copy, const QString &kept, const QByteArray &text,
                                      std::vector<KeptCopy> &backedUp)
{
    const QString &libraryID = copy.libraryID;
    if (!m_found) {
        m_found.emplace();
        const QFileInfoList files =
            QDir(m_dir).entryInfoList({QStringLiteral("*.bandwingbook"), QStringLiteral("*.bandwingbook.saving")},
                                      QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
        for (const QFileInfo &info : files) {
            if (const std::optional<QString> id = idIn(info.filePath()))
                (*m_found)[*id].append(info.filePath());
        }
    }
    const QStringList copies = m_found->take(libraryID);
    for (const QString &older : copies) {
        // Only a file that still holds this library goes. One that will not go is left; it does not stop the
        // write.
        if (older != kept)
            (void)removeIfOwn(older, copy, &text, replacing, backedUp, kept);
    }
}

void LibraryFolder::removeLeaving(std::vector<KeptCopy> &backedUp)
{
    const std::vector<Leaving> queue = m_leaving;
    for (const Leaving &record : queue) {
        const std::optional<QString> path = record.written ? record.written->path : find(record);
        const QByteArray *written = record.written ? &record.written->text : nullptr;
        if (path
            && removeIfOwn(*path, FolderCopy{record.libraryID, record.name, textOf(record)}, written, deleting,
                           backedUp))
            continue; // stays queued for the next write or removal
        const auto it = std::find_if(m_leaving.begin(), m_leaving.end(),
                                     [&](const Leaving &queued) { return queued.library == record.library; });
        if (it != m_leaving.end())
            m_leaving.erase(it);
    }
}
