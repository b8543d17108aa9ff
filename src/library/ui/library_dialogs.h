#pragma once

#include "library/library_store.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class Clock;
class DeskButton;
class LibraryStore;
class Platform;
class QLabel;
class QLineEdit;
class QTextEdit;
class SongLibrary;

// The small dialogs of the library box and of the Song Library's import and export menu. Each is shown over the
// window of the screen that asks (the context) and does nothing more once that screen is gone, except that an
// import already decided completes.

// The field of the name dialog: a label, and under it a text field as wide as the dialog's body holding the
// initial text, all of it selected. Return in the field answers as the action button does.
class NameDialog final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY(NameDialog)

public:
    NameDialog(const QString &fieldLabel, const QString &initial, QWidget *parent = nullptr);

    [[nodiscard]] QLineEdit *controller() const { return m_controller; }

signals:
    void submitted();

private:
    QLineEdit *m_controller = nullptr;
};

using NameAnswer = std::function<void(std::optional<QString> name)>;

// Asks for a name: [Cancel, action]. Answers the trimmed text, or none when cancelled or blank.
void askName(QWidget *context, const QString &action, const QString &fieldLabel, const QString &title,
             NameAnswer answer, const QString &initial = QString());

// "Couldn't do that" with the message and one "OK"; closed runs however it closes.
void problem(QWidget *context, const QString &message, std::function<void()> closed = {});

// Asks where to save the library's export file and writes it there; a failure is shown with problem().
void exportLibrary(QWidget *context, const LibraryPtr &library, Platform &platform, Clock &clock);

// Asks for a library file, reads and checks it, asks what to do when its library is here already, imports it as
// the active library and says what became of its showfile links.
void importLibrary(QWidget *context, LibraryStore &store, Platform &platform, Clock &clock);

// Whether the path names a folder there now; false on any error. A plain file is no folder: opening its URL
// would run it.
[[nodiscard]] bool libraryFolderExists(const QString &path);

// The content of the "Library Folder" dialog, drawn again whenever the store changes.
class LibraryFolderView final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY(LibraryFolderView)

public:
    explicit LibraryFolderView(LibraryStore &store, QWidget *parent = nullptr);

    // Reads the folder and its problem from the store; enables "Stop" when given while a folder is set.
    void refresh();
    void setStopButton(DeskButton *stop);

private:
    LibraryStore &m_store;
    QLabel *m_notSet = nullptr;
    // Selectable, and wrapped anywhere: a path may be one long word.
    QTextEdit *m_path = nullptr;
    QLabel *m_warning = nullptr;
    QPointer<DeskButton> m_stop;
};

// "Library Folder": shows the folder the libraries are mirrored into, and lets the user choose one or stop.
void libraryFolderDialog(QWidget *context, LibraryStore &store, Platform &platform);

// Opens the library folder in the file manager; tells the user when it can't be reached.
void showLibraryFolder(QWidget *context, LibraryStore &store, Platform &platform);
