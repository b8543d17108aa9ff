#pragma once

#include "library/song_library.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>

// Why a library file was refused; the message is a sentence to show or log.
struct LibraryFileError {
    QString message;
};

struct LibraryFileRead {
    std::shared_ptr<SongLibrary> library;  // none when the file was refused
    std::optional<LibraryFileError> error; // set exactly when library is none
};

// The library file (".bandwingbook", "format" 1): one library as indented JSON text in UTF-8. The full form is
// the store's own file and the backups; the export form leaves out what only this computer's link to the desk
// means (the songs' desk state and the agreed showfile copy).
class LibraryFile final {
public:
    LibraryFile() = delete;

    [[nodiscard]] static QByteArray encode(const SongLibrary &library, const QDateTime &exportedAt,
                                           bool forExport = false);

    // Reads outside bytes: anything that is not a library file of a version this app can read is refused with a
    // sentence saying so. `now` stands in for the creation times and show dates the file leaves out.
    [[nodiscard]] static LibraryFileRead decode(const QByteArray &text, const QDateTime &now);
};
