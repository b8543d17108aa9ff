/*
 * Puts up the library screens' dialogs: asking for a name, reporting a problem, exporting and
 * importing a library, and choosing or opening the library folder. Each function starts from a
 * context widget and does nothing without one. The answers arrive later in callbacks, so these
 * hold the screen, the store or the library through guarded or weak pointers and check them again
 * before use. Failures end up in problem(), and an import reaches the store through runImport. The
 * folder view keeps no folder state of its own and rereads the store whenever that signals a
 * change.
 */
#include "library/ui/library_dialogs.h"

#include "base/clock.h"
#include "base/platform.h"
#include "library/library_file.h"
#include "library/library_folder.h"
#include "library/saving_file.h"
#include "theme/ui/app_dialog.h"
#include "theme/ui/desk_button.h"
#include "theme/ui/dialog_service.h"
#include "theme/ui/fonts.h"
#include "theme/ui/palette.h"

#include <QAbstractTextDocumentLayout>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QTextDocument>
#include <QTextEdit>
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>
#include <exception>
#include <memory>

namespace {

const QString libraryFiles = QStringLiteral("Library files");

// Dialogs are shown only while the screen that asked is still there and on screen.
bool stillShown(const QPointer<QWidget> &context)
{
    // The pointer turns null when the widget is destroyed, and isVisible is false too when a
    // parent is hidden, so a screen that has been switched away counts as gone.
    return context && context->isVisible();
}

// Reads the note the store holds after an import, so it has to run after importLibrary and before
// anything else is imported.
void showImportNote(const QPointer<QWidget> &context, const LibraryStore &store)
{
    if (store.importNote && stillShown(context))
        DialogService::of(context).message(QStringLiteral("Loaded without its showfile link"), *store.importNote,
                                           context);
}

// Runs a decided import; what it could not do is shown while the screen is there.
void runImport(const QPointer<QWidget> &context, LibraryStore &store, const LibraryPtr &library, bool asCopy,
               const LibraryPtr &replacing)
{
    // The callers use three combinations: a new library passes false and null, a copy passes true
    // and null, and a replacement passes false and the library to be replaced.
    const LibraryStore::Imported imported = store.importLibrary(library, asCopy, replacing);
    if (imported.problem) {
        if (stillShown(context))
            problem(context, *imported.problem);
        // Leaving here keeps a failed import from showing a note as well as the problem.
        return;
    }
    showImportNote(context, store);
}

// The folder's path as selectable monospaced text, wrapped wherever it must, as tall as its lines.
class PathText final : public QTextEdit {
public:
    explicit PathText(QWidget *parent) : QTextEdit(parent)
    {
        setObjectName(QStringLiteral("library-folder-path"));
        setReadOnly(true);
        setAcceptRichText(false);
        setFrameShape(QFrame::NoFrame);
        setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        // Neither scroll bar is needed: long lines wrap and fitHeight makes the widget as tall as
        // its text. A bar that appeared would also narrow the viewport and change the wrapping.
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        // Not a field: no fill and no outline, only the text.
        setStyleSheet(QStringLiteral("QTextEdit { background: transparent; border: none; padding: 0; }"));
        viewport()->setAutoFillBackground(false);
        // The document's own margin would count towards its height and push the path out of line
        // with the labels above and below.
        document()->setDocumentMargin(0);
        mono(13, QColor(Palette::text)).applyTo(this);
        // Covers a change of text; a change of width comes in through resizeEvent. Both end in
        // fitHeight.
        connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
                [this] { fitHeight(); });
    }

    // Reports the height fitHeight has set, so the layout doesn't work with QTextEdit's own,
    // unrelated default height.
    [[nodiscard]] QSize sizeHint() const override { return {QTextEdit::sizeHint().width(), height()}; }
    // A width of 0 lets a long path wrap instead of forcing the dialog wider.
    [[nodiscard]] QSize minimumSizeHint() const override { return {0, height()}; }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QTextEdit::resizeEvent(event);
        fitHeight();
    }

private:
    // Wraps the text at the present width, then takes the height that gives, rounded up so the
    // last line isn't cut: 33.2 becomes 34. Setting the height resizes the widget and so calls
    // this again; the comparison with the present height ends that loop.
    void fitHeight()
    {
        document()->setTextWidth(viewport()->width());
        const int needed = static_cast<int>(std::ceil(document()->size().height()));
        if (needed > 0 && needed != height())
            setFixedHeight(needed);
    }
};

} // namespace

// --- Name dialog -------------------------------------------------------------------------------------------------

NameDialog::NameDialog(const QString &fieldLabel, const QString &initial, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("name-dialog"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    QLabel *label = plainLabel(fieldLabel, uiFont(14), QColor(Palette::greyText), this);
    label->setObjectName(QStringLiteral("name-label"));
    column->addWidget(label);
    m_controller = new QLineEdit(initial, this);
    m_controller->setObjectName(QStringLiteral("name-field"));
    m_controller->setAccessibleName(fieldLabel);
    m_controller->setFont(uiFont(14));
    // With the initial name selected, the first key typed replaces it.
    m_controller->selectAll();
    label->setBuddy(m_controller);
    column->addWidget(m_controller);
    connect(m_controller, &QLineEdit::returnPressed, this, &NameDialog::submitted);
}

// The answer gets the trimmed name, or none when the dialog is cancelled, closed another way or
// confirmed with a blank field. Without a context no dialog opens and the answer isn't called.
void askName(QWidget *context, const QString &action, const QString &fieldLabel, const QString &title,
             NameAnswer answer, const QString &initial)
{
    if (!context)
        return;
    auto *content = new NameDialog(fieldLabel, initial);
    auto *cancel = new DeskButton(QStringLiteral("Cancel"));
    cancel->setObjectName(QStringLiteral("dialog-cancel"));
    auto *confirm = new DeskButton(action, {}, ButtonKind::primary);
    // Named as the dialog service names its buttons: "dialog-create", "dialog-rename".
    confirm->setObjectName(QStringLiteral("dialog-") + action.toLower().replace(u' ', u'-'));
    auto *dialog = new AppDialog(title, content, {cancel, confirm});

    // The text is taken when the dialog is answered; the field goes with the dialog.
    auto typed = std::make_shared<std::optional<QString>>();
    const QPointer<AppDialog> box(dialog);
    // Shared by the confirm button and the Return key. The raw content pointer is good only while
    // the dialog lives, which is why box is tested first.
    const auto accept = [box, content, typed] {
        if (!box)
            return;
        *typed = content->controller()->text();
        // Comes after the text is stored, because the callback given to show reads it once the
        // dialog is finished.
        box->finish(true);
    };
    cancel->setAction([box] {
        if (box)
            box->finish(false);
    });
    confirm->setAction(accept);
    // With the dialog as the receiver, the connection ends when the dialog is destroyed.
    QObject::connect(content, &NameDialog::submitted, dialog, accept);

    DialogService::of(context).show(dialog, context, [typed, answer](std::optional<bool> finished) {
        if (finished != true || !*typed)
            return answer(std::nullopt);
        // " Set A " is answered as "Set A", while a field of nothing but spaces trims to empty and
        // counts as no name.
        const QString name = (*typed)->trimmed();
        answer(name.isEmpty() ? std::nullopt : std::optional<QString>(name));
    });
    content->controller()->setFocus(Qt::OtherFocusReason);
}

// --- Problem -----------------------------------------------------------------------------------------------------

void problem(QWidget *context, const QString &message, std::function<void()> closed)
{
    // With no context the closed callback isn't run either, so a caller can't rely on it for
    // cleaning up.
    if (!context)
        return;
    DialogService::of(context).message(QStringLiteral("Couldn't do that"), message, context, std::move(closed));
}

// --- Export ------------------------------------------------------------------------------------------------------

void exportLibrary(QWidget *context, const LibraryPtr &library, Platform &platform, Clock &clock)
{
    if (!context || !library)
        return;
    SaveDialogRequest request;
    request.title = QStringLiteral("Export library");
    request.suggestedName = safeFileName(library->name) + QStringLiteral(".bandwingbook");
    request.filters = {FileFilter{libraryFiles, {QStringLiteral("bandwingbook")}}};
    const QPointer<QWidget> guard(context);
    // The open save dialog doesn't keep the library alive; if it is gone by the time a path is
    // chosen, nothing is written.
    const std::weak_ptr<SongLibrary> weak = library;
    // Kept as a plain pointer, so the clock must outlive the save dialog. The same holds in
    // importLibrary.
    Clock *c = &clock;
    platform.chooseSaveLocation(request, context, [guard, weak, c](const std::optional<QString> &path) {
        // Holds the library for the length of the write. It is encoded only now, so changes made
        // while the dialog was open are in the file. The screen isn't required for writing, only
        // for showing a failure.
        const LibraryPtr l = weak.lock();
        if (!path || !l)
            return;
        std::optional<QString> failed;
        try {
            failed = LibraryFile::write(*path, LibraryFile::encode(*l, c->now(), true));
        } catch (const std::exception &e) {
            // An exception from encoding or writing becomes the same kind of message as a failure
            // that write returns.
            failed = QString::fromUtf8(e.what());
        }
        if (failed && stillShown(guard))
            problem(guard, QStringLiteral("Couldn't save the file: ") + *failed);
    });
}

// --- Import ------------------------------------------------------------------------------------------------------

void importLibrary(QWidget *context, LibraryStore &store, Platform &platform, Clock &clock)
{
    if (!context)
        return;
    OpenDialogRequest request;
    request.title = QStringLiteral("Import a library");
    request.filters = {FileFilter{libraryFiles, {QStringLiteral("bandwingbook"), QStringLiteral("json")}}};
    const QPointer<QWidget> guard(context);
    const QPointer<LibraryStore> storeGuard(&store);
    Clock *c = &clock;
    platform.chooseFileToOpen(request, context, [guard, storeGuard, c](const std::optional<QString> &path) {
        // Unlike the export, this needs the screen still showing, since the steps below may have
        // to report a problem or ask a question.
        if (!path || !stillShown(guard) || !storeGuard)
            return;
        LibraryStore &s = *storeGuard;
        QString why;
        const std::optional<QByteArray> text = readWhole(*path, &why);
        LibraryFileRead read;
        if (text) {
            try {
                read = LibraryFile::decode(*text, c->now());
            } catch (const std::exception &e) {
                read.error = LibraryFileError{QString::fromUtf8(e.what())};
            }
        } else {
            // A file that can't be read takes the same path as one that can't be decoded, so both
            // are reported in one place below.
            read.error = LibraryFileError{why.isEmpty() ? QStringLiteral("It couldn't be read.") : why};
        }
        // The missing library decides, not the error: a result with neither still gets a general
        // reason.
        if (!read.library) {
            const QString error = read.error ? read.error->message : QStringLiteral("It couldn't be read.");
            problem(guard, QStringLiteral("That file isn't a Bandwing library. (%1)").arg(error));
            return;
        }
        const LibraryPtr library = read.library;
        // Checked before the store is asked to change anything, so a damaged file leaves it as it
        // was.
        if (const std::optional<QString> damaged = LibraryStore::importProblem(*library)) {
            problem(guard, *damaged);
            return;
        }
        const LibraryPtr here = s.existing(*library);
        if (!here) {
            runImport(guard, s, library, false, nullptr);
            return;
        }
        // The values come back as the choice: none for Cancel, false for keeping both, true for
        // replacing.
        const std::vector<DialogAction> actions{
            DialogAction{QStringLiteral("Cancel"), std::nullopt, ButtonKind::neutral, QStringLiteral("dialog-cancel")},
            DialogAction{QStringLiteral("Keep both (the saved one as a copy)"), false, ButtonKind::neutral,
                         QStringLiteral("import-copy")},
            DialogAction{QStringLiteral("Replace it with the saved one"), true, ButtonKind::destructive,
                         QStringLiteral("import-replace")},
        };
        // A screen gone before the choice closes the question unanswered; a choice made completes.
        DialogService::of(guard).ask(
            QStringLiteral("%1 is already here").arg(here->name),
            QStringLiteral("Replacing swaps its songs, notes and shows for the ones in the file. A copy isn't "
                           "linked to any showfile."),
            actions, guard, [guard, storeGuard, library, here](std::optional<bool> choice) {
                // The store is tested again because it may have gone while the question was open.
                if (!choice || !storeGuard)
                    return;
                // Keeping both (false) gives asCopy true and nothing to replace; replacing (true)
                // gives asCopy false and the library found here.
                runImport(guard, *storeGuard, library, !*choice, *choice ? here : nullptr);
            });
    });
}

// --- Library folder ----------------------------------------------------------------------------------------------

bool libraryFolderExists(const QString &path)
{
    if (path.isEmpty())
        return false;
    try {
        // False for a plain file at that path as well as for a missing one; a link to a folder
        // counts as a folder.
        return QFileInfo(path).isDir();
    } catch (...) {
        return false;
    }
}

// Keeps a reference to the store, which must therefore outlive the view.
LibraryFolderView::LibraryFolderView(LibraryStore &store, QWidget *parent) : QWidget(parent), m_store(store)
{
    setObjectName(QStringLiteral("library-folder-view"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    QLabel *about = AppDialog::bodyText(QStringLiteral(
        "Each library is kept here as a file, always up to date. The app still works from its own copy."));
    about->setObjectName(QStringLiteral("library-folder-about"));
    column->addWidget(about);
    m_notSet = plainLabel(QStringLiteral("Not set"), uiFont(14), QColor(Palette::greyText), this);
    m_notSet->setObjectName(QStringLiteral("library-folder-not-set"));
    column->addWidget(m_notSet);
    m_path = new PathText(this);
    column->addWidget(m_path);
    m_warning = plainLabel(QStringLiteral("Can't reach this folder"), uiFont(14), QColor(Palette::amber), this);
    m_warning->setObjectName(QStringLiteral("library-folder-warning"));
    column->addWidget(m_warning);
    connect(&m_store, &Observable::changed, this, &LibraryFolderView::refresh);
    refresh();
}

void LibraryFolderView::setStopButton(DeskButton *stop)
{
    m_stop = stop;
    // The constructor's refresh ran before there was a button, so without this one Stop would have
    // no action until the store next changed.
    refresh();
}

void LibraryFolderView::refresh()
{
    const LibraryFolder *folder = m_store.folder();
    m_notSet->setVisible(!folder);
    m_path->setVisible(folder != nullptr);
    if (!folder) {
        m_warning->hide();
    } else {
        // Setting the text again would drop the user's selection, so a store change that leaves
        // the path alone doesn't touch it.
        if (m_path->toPlainText() != folder->dir())
            m_path->setPlainText(folder->dir());
        // Either sign is enough: a problem the store has recorded, or a folder that isn't there at
        // this moment.
        m_warning->setVisible(m_store.folderProblem().has_value() || !libraryFolderExists(folder->dir()));
    }
    // Stop acts on the store directly and has an action only while a folder is set.
    if (m_stop) {
        if (folder)
            m_stop->setAction([store = &m_store] { store->setLibraryFolder(std::nullopt); });
        else
            m_stop->setAction({});
    }
}

void libraryFolderDialog(QWidget *context, LibraryStore &store, Platform &platform)
{
    if (!context)
        return;
    auto *view = new LibraryFolderView(store);
    auto *close = new DeskButton(QStringLiteral("Close"));
    close->setObjectName(QStringLiteral("dialog-close"));
    auto *stop = new DeskButton(QStringLiteral("Stop"));
    stop->setObjectName(QStringLiteral("library-folder-stop"));
    auto *choose = new DeskButton(QStringLiteral("Choose…"), {}, ButtonKind::primary);
    choose->setObjectName(QStringLiteral("library-folder-choose"));
    auto *dialog = new AppDialog(QStringLiteral("Library Folder"), view, {close, stop, choose});
    const QPointer<AppDialog> box(dialog);
    close->setAction([box] {
        if (box)
            box->finish(false);
    });
    const QPointer<LibraryStore> storeGuard(&store);
    Platform *p = &platform;
    // Choosing doesn't finish this dialog; it stays open, and the view shows the new folder when
    // the store signals the change.
    choose->setAction([box, storeGuard, p] {
        if (!box || !storeGuard)
            return;
        FolderDialogRequest request;
        request.title = QStringLiteral("Library Folder");
        request.confirmLabel = QStringLiteral("Choose");
        if (const LibraryFolder *folder = storeGuard->folder())
            request.startFolder = folder->dir();
        // The callback needs only the store, so a folder picked after this dialog has gone is
        // still set. A cancelled chooser changes nothing.
        p->chooseFolder(request, box, [storeGuard](const std::optional<QString> &path) {
            if (path && storeGuard)
                storeGuard->setLibraryFolder(*path);
        });
    });
    view->setStopButton(stop);
    // The result is ignored because Choose and Stop have already acted on the store.
    DialogService::of(context).show(dialog, context, [](std::optional<bool>) {});
}

void showLibraryFolder(QWidget *context, LibraryStore &store, Platform &platform)
{
    const LibraryFolder *folder = store.folder();
    if (!context || !folder)
        return;
    const QString path = folder->dir();
    if (libraryFolderExists(path)) {
        const QUrl url = QUrl::fromLocalFile(path);
        // Returns only when the platform reports the folder as opened. A missing folder, an
        // invalid URL and a refused open all fall through to the one message below.
        if (url.isValid() && platform.openUrl(url))
            return;
    }
    problem(context, QStringLiteral("Can't reach this folder: %1").arg(path));
}
