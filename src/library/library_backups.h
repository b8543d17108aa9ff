#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

class Clock;
class SongLibrary;

// Backups made before a library's content is replaced wholesale: "<name> <date> <time> before <reason>" in the
// full library form; the newest 30 of each library are kept, whatever names it had (a backup tells its library by
// the ID it holds, or by its name when it holds none).
class LibraryBackups final {
public:
    LibraryBackups() = delete;

    // The written file, or none when the folder could not be made or the file not written.
    [[nodiscard]] static std::optional<QString> save(const SongLibrary &library, const QString &folder,
                                                     const QString &reason, const Clock &clock);
    // Keeps a library file's bytes as they stand (another app's copy, perhaps of a newer format), under the name
    // given, pruned with the library's other backups.
    [[nodiscard]] static std::optional<QString> keep(const QByteArray &bytes, const QString &libraryID,
                                                     const QString &name, const QString &folder, const QString &reason,
                                                     const Clock &clock);

    static constexpr int kept = 30;
};
