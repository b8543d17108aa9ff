#pragma once

#include "library/saving_file.h"
#include "library/song_library.h"
#include "library/song_uid_draw.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

// The one size limit of a library file, for reading and writing alike: the app never writes a library file it
// could not read again.
inline constexpr qint64 largestLibraryFile = largestReadFile;

// Why a library file was refused; the message is a sentence to show or log.
struct LibraryFileError {
    QString message;
};

struct LibraryFileRead {
    std::shared_ptr<SongLibrary> library;  // none when the file was refused
    std::optional<LibraryFileError> error; // set exactly when library is none
};

// Where the full form of a library file differs from its export form: the byte ranges [from, to) of the members
// only the full form has, in order, and the range of the stamp's value.
struct ExportCuts {
    std::vector<std::pair<qsizetype, qsizetype>> left;
    std::pair<qsizetype, qsizetype> stamp{0, 0};
};

// The library file (".bandwingbook", "format" 1): one library as indented JSON text in UTF-8. The full form is
// the store's own file and the backups; the export form leaves out what only this computer's link to the desk
// means (the songs' desk state and the agreed showfile copy).
class LibraryFile final {
public:
    LibraryFile() = delete;

    // The full form also notes in cuts (when given) what the export form leaves out of it.
    [[nodiscard]] static QByteArray encode(const SongLibrary &library, const QDateTime &exportedAt,
                                           bool forExport = false, ExportCuts *cuts = nullptr);

    // The export form of a library whose full form encode() wrote as this text, stamped exportedAt: the same
    // bytes as encode() in export form gives, made from the text alone by leaving out the parts the cuts name.
    // The bytes are written into room (its memory reused when it is its own and large enough).
    [[nodiscard]] static QByteArray exportFormOf(const QByteArray &full, const ExportCuts &cuts,
                                                 const QDateTime &exportedAt, QByteArray room = {});
    // The stamp as encode() writes it: the JSON text of the time in UTC, to the whole second.
    [[nodiscard]] static QByteArray stampText(const QDateTime &exportedAt);

    // Reads outside bytes: anything that is not a library file of a version this app can read is refused with a
    // sentence saying so. `now` stands in for the creation times and show dates the file leaves out; songs the
    // file gives no uid get IDs drawn from uids.
    [[nodiscard]] static LibraryFileRead decode(const QByteArray &text, const QDateTime &now,
                                                SongUidSource &uids = SongUidSource::system());

    // Why a text of this many bytes can't be a library file ("it would be larger than …"), none when it can.
    [[nodiscard]] static std::optional<QString> sizeProblem(qint64 bytes, qint64 limit = largestLibraryFile);
    // Writes the text to the path by saving (writeBySaving), unless it passes the limit; the file there is then
    // left as it was. Answers the problem, none when the file was written.
    [[nodiscard]] static std::optional<QString> write(const QString &path, const QByteArray &text,
                                                      qint64 limit = largestLibraryFile);
};
