#include "library/ui/export_songs.h"

#include "base/clock.h"
#include "base/platform.h"
#include "library/song_library.h"
#include "library/song_list_export.h"
#include "library/ui/library_dialogs.h"
#include "theme/ui/app_dialog.h"
#include "theme/ui/desk_button.h"
#include "theme/ui/dialog_service.h"

#include <QLabel>
#include <QPointer>
#include <QWidget>

#include <exception>
#include <memory>

namespace {

// A PDF list being written, as a child of the dialog over it.
class PdfExportHolder final : public QObject {
public:
    explicit PdfExportHolder(QObject *parent) : QObject(parent) {}
    std::unique_ptr<SongListPdfExport> job;
};

QString pagesText(int done, int count)
{
    return QStringLiteral("Page %1 of %2 written.").arg(done).arg(count);
}

// Writes the PDF on a thread of its own under a dialog that counts its pages and offers Cancel. The list lives as
// long as the dialog: closed any way, by Cancel, Esc or the barrier, it stops and leaves no file behind.
void exportPdf(const QPointer<QWidget> &screen, const QString &path, const std::vector<SongPtr> &songs,
               const SongLibrary &library, const QDate &today, const Platform &platform)
{
    if (!screen)
        return;
    auto *progress = AppDialog::bodyText(pagesText(0, 1));
    progress->setObjectName(QStringLiteral("export-progress"));
    auto *cancel = new DeskButton(QStringLiteral("Cancel"));
    cancel->setObjectName(QStringLiteral("export-cancel"));
    auto *dialog = new AppDialog(QStringLiteral("Exporting the PDF…"), progress, {cancel});
    const QPointer<AppDialog> box(dialog);
    cancel->setAction([box] {
        if (box)
            box->finish(false);
    });
    const QPointer<QLabel> label(progress);
    // Owned by the dialog through a child object, so the list goes with it.
    auto *holder = new PdfExportHolder(dialog);
    holder->job = std::make_unique<SongListPdfExport>(
        path, songs, library.timecodeFps, library.name, today, platform, holder,
        [label](int done, int count) {
            if (label)
                label->setText(pagesText(done, count));
        },
        [box, screen](const std::optional<QString> &failure) {
            if (box)
                box->finish(true);
            if (failure && screen && screen->isVisible())
                problem(screen, *failure);
        });
    progress->setText(pagesText(0, holder->job->pageCount()));
    DialogService::of(screen).show(dialog, screen, [](std::optional<bool>) {});
}

} // namespace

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
            if (!path || !guard)
                return;
            if (pdf) {
                exportPdf(guard, *path, songs, copy, today, *p);
                return;
            }
            std::optional<QString> failure;
            try {
                failure = LibraryExport::save(*path, songs, copy, false, today, *p);
            } catch (const std::exception &e) {
                failure = QStringLiteral("Couldn't save the file: ") + QString::fromUtf8(e.what());
            }
            if (failure && guard && guard->isVisible())
                problem(guard, *failure);
        });
}
