#pragma once

#include "library/desk_setup.h"
#include "library/library_store.h"
#include "library/song_numbers.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <array>
#include <optional>

class AppDialog;
class BodyText;
class ConsoleLink;
class DeskButton;
class DeskSetupEditor;
class DeskSetupSync;
class QLabel;
class QLineEdit;
class QVBoxLayout;

// The desk setup that new libraries start from, edited in place: every change is stored in the preferences at
// once, so there is nothing to cancel. It touches neither the active library nor the desk.
class DefaultDeskSetupDialog final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY(DefaultDeskSetupDialog)

public:
    static constexpr int dialogWidth = 900;
    static constexpr int dialogHeight = 620;

    // Opens it over the widget's window; the dialog answers nobody.
    static AppDialog *open(QWidget *over);

    explicit DefaultDeskSetupDialog(QWidget *parent = nullptr);

    [[nodiscard]] const DeskSetup &setup() const { return m_setup; }
    [[nodiscard]] DeskSetupEditor *editor() const { return m_editor; }
    [[nodiscard]] DeskButton *resetButton() const { return m_reset; }
    [[nodiscard]] DeskButton *doneButton() const { return m_done; }
    [[nodiscard]] QSize sizeHint() const override;
    // "Reset to the built-in version": stores the built-in and starts the editor over from it.
    void resetToBuiltIn();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void store(const DeskSetup &setup);

    QPointer<QWidget> m_watchedWindow;

    DeskSetup m_setup;
    DeskSetupEditor *m_editor = nullptr;
    DeskButton *m_reset = nullptr;
    DeskButton *m_done = nullptr;
};

// Where the showfile's songs go on the desk: the first and last slot of the songs' macros, pages and timecodes,
// and where the songs' blocks of sequences start and how long each is. A valid new choice is sent to the desk;
// the library takes it when the desk reports it. While the desk cannot take a choice (the reason follows the song
// edits as long as the dialog is open) the current numbers are shown read-only.
class SongNumbersDialog final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY(SongNumbersDialog)

public:
    enum Field { first, last, blockStart, blockSize };

    // The link is watched only so that its pausing shows at once.
    static AppDialog *open(QWidget *over, LibraryPtr library, DeskSetupSync &sync, ConsoleLink *link = nullptr);

    SongNumbersDialog(LibraryPtr library, DeskSetupSync &sync, ConsoleLink *link = nullptr, QWidget *parent = nullptr);

    // The four fields as numbers; none when one is not a whole number.
    [[nodiscard]] std::optional<SongNumbers> typed() const;
    // Puts the numbers into the fields; rebuilds unless told not to.
    void fill(const SongNumbers &numbers, bool rebuild = true);
    // The first failing check of typed numbers, none when they make a valid layout.
    [[nodiscard]] static std::optional<QString> check(const std::optional<SongNumbers> &numbers);
    [[nodiscard]] SongNumbers current() const;
    [[nodiscard]] std::optional<QString> problem() const;
    void rebuild();

    [[nodiscard]] QLineEdit *field(Field which) const { return m_fields.at(size_t(which)); }
    // Given cancelling first: Cancel, Standard, Save, Done.
    [[nodiscard]] QList<QWidget *> actions() const;
    void setDialog(AppDialog *dialog) { m_dialog = dialog; }

private:
    [[nodiscard]] QVBoxLayout *buildRows();
    [[nodiscard]] QWidget *buildNumberCell(int index, const QString &caption, const QString &key);
    void buildButtons();
    void save();

    LibraryPtr m_library;
    DeskSetupSync &m_sync;
    AppDialog *m_dialog = nullptr;
    std::array<QLineEdit *, 4> m_fields{};
    std::array<QLabel *, 4> m_values{};
    std::array<QWidget *, 4> m_editable{};
    std::array<QWidget *, 4> m_readOnly{};
    BodyText *m_intro = nullptr;
    BodyText *m_message = nullptr;
    BodyText *m_problem = nullptr;
    DeskButton *m_cancel = nullptr;
    DeskButton *m_standard = nullptr;
    DeskButton *m_save = nullptr;
    DeskButton *m_done = nullptr;
};
