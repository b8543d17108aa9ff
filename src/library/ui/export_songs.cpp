#include "library/ui/export_songs.h"

#include "base/clock.h"
#include "base/platform.h"
#include "library/song_library.h"
#include "library/song_list_export.h"
#include "library/ui/library_dialogs.h"

#include <QPointer>
#include <QWidget>

#include <exception>

void exportSongs(QWidget *screen, const std::vector<SongPtr> &songs, const SongLibrary &library, bool pdf,
                 Platform &platform, Clock &clock)
{
    SaveDialogRequest request;
    request.title = pdf ? QStringLiteral("Export PDF") : QStringLiteral("Export CSV");
    request.suggestedName = LibraryExport::fileName(library.name, pdf);
    request.filters = {LibraryExport::fileFilter(pdf)};
    // The songs and the library's name and rate are taken now: the export shows what the screen showed.
    const SongLibrary copy(library.name, {}, library.libraryID, {}, {}, library.timecodeFps);
    const QPointer<QWidget> guard(screen);
    const QDate today = clock.now().date();
    Platform *p = &platform;
    platform.chooseSaveLocation(
        request, screen, [guard, songs, copy, pdf, today, p](const std::optional<QString> &path) {
            if (!path)
                return;
            std::optional<QString> failure;
            try {
                failure = LibraryExport::save(*path, songs, copy, pdf, today, *p);
            } catch (const std::exception &e) {
                failure = QStringLiteral("Couldn't save the file: ") + QString::fromUtf8(e.what());
            }
            if (failure && guard && guard->isVisible())
                problem(guard, *failure);
        });
}
