#pragma once

#include "library/desk_setup.h"
#include "library/song.h"
#include "library/song_numbers.h"
#include "theme/ui/drag_feedback.h"

#include <QHash>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class BodyText;
class DeskButton;
class QFrame;
class QBoxLayout;
class QLabel;
class QScrollArea;
class QVBoxLayout;
class SegmentedButtons;
class StoredViewsBox;
class StoredViewsControl;

namespace desk_setup_editor_detail {
class LineRow;
}

// Edits the three desk macros of a setup, one at a time, as a table of lines (switch, command, note) with the
// Song Macro's filled-in lines around its own, a help panel with the song variables, and the stored-views choice
// under WindowScroll. It works on a copy of the setup it is given and hands a copy of that to onChange when it
// differs from the setup given: after the typing of one task, so that whatever reads the holder's setup (a status
// beside the editor) follows what is on screen, and at once at the focus leaving a line, Enter, switching macros
// and any structural edit. It stores nothing itself.
//
//   auto *editor = new DeskSetupEditor(library->deskSetup(), [this](const DeskSetup &s) { store(s); });
//   editor->setInputs(library->deskSetup(), example, differing, library->songNumbers());   // on every refresh
class DeskSetupEditor final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY(DeskSetupEditor)

public:
    using OnChange = std::function<void(const DeskSetup &setup)>;
    // A control for the help panel under a macro's description, or none; made anew when that macro is chosen and
    // owned by the editor from then on.
    using ExtraHelp = std::function<QWidget *(const QString &macroName)>;

    static constexpr int helpWidth = 230;
    static constexpr int sideBySideWidth = 600;
    static constexpr int helpHeightBelow = 140;
    static constexpr int wideNoteWidth = 160;
    static constexpr int narrowNoteWidth = 72;
    // What a command keeps before a note column wider than narrowNoteWidth.
    static constexpr int commandLeastWidth = 240;

    // The values that fill the Song Macro's locked lines.
    struct FixedValues {
        QString uid;
        QString name;
        qint64 songID = 0;
        qint64 bpm = 0;
        qint64 pageID = 0;
    };

    DeskSetupEditor(DeskSetup setup, OnChange onChange, ExtraHelp extraHelp = {}, SongPtr example = {},
                    QStringList differing = {}, SongNumbers numbers = SongNumbers::standard(),
                    QWidget *parent = nullptr);
    ~DeskSetupEditor() override;

    // The holder's rebuild. The working copy is replaced only when the setup differs from the one given before,
    // from the working copy and from the copy handed over last, so typing not yet handed over survives a refresh.
    void setInputs(const DeskSetup &setup, SongPtr example, const QStringList &differing, const SongNumbers &numbers);

    [[nodiscard]] const DeskSetup &working() const { return m_working; }
    [[nodiscard]] const QString &selectedMacro() const { return m_selected; }
    // As a press on the macro chooser: saves first, then shows the macro and forgets the remembered line.
    void selectMacro(const QString &name);

    // Hands a copy of the working copy to onChange when it differs from the setup given and from what it handed
    // over last.
    void save();
    // Appends the variable to the command of the line whose command field last had the focus.
    void insert(const QString &variable);
    // Starts over from the setup: every line's fields are dropped and the remembered line is forgotten.
    void replace(const DeskSetup &setup);

    // The locked lines' values for an example song (or the defaults without one) at these numbers.
    [[nodiscard]] static FixedValues fixedValues(const Song *example, const SongNumbers &numbers);
    // The Song Macro's locked head and tail lines as shown now; empty for the other macros.
    [[nodiscard]] DeskSetup::SongMacroLines fixed() const;
    [[nodiscard]] int noteWidth() const;
    [[nodiscard]] static QString description(const QString &macroName);

    // The editable rows in their order, and the locked rows (for tests and pictures).
    [[nodiscard]] QList<QWidget *> lineRows() const;
    [[nodiscard]] QList<QWidget *> lockedRows() const;
    [[nodiscard]] StoredViewsControl *storedViewsControl() const { return m_storedViews; }

    // As tall as it must be, not as its lines would like: it fills what its holder gives it and scrolls.
    [[nodiscard]] QSize sizeHint() const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    [[nodiscard]] QWidget *buildChooser();
    [[nodiscard]] QWidget *buildTable();
    [[nodiscard]] QWidget *buildTableHeader();
    [[nodiscard]] QScrollArea *buildRowsScroll();
    [[nodiscard]] QWidget *buildTableBar();
    [[nodiscard]] QWidget *buildHelp();
    friend class desk_setup_editor_detail::LineRow;
    using LineRow = desk_setup_editor_detail::LineRow;

    // The selected macro's lines in the working copy (empty when the working copy lacks the macro).
    [[nodiscard]] const std::vector<DeskMacroLine> &lines() const;
    [[nodiscard]] DeskMacroLine *line(quint64 identity);
    // Applies a change to the selected macro's lines, puts the macro back, rebuilds and saves.
    void edit(const std::function<void(std::vector<DeskMacroLine> &lines)> &change);
    // The row of a line, made the first time the line is shown.
    LineRow *fieldsFor(const DeskMacroLine &line);
    void dropRows();
    void rebuild();
    void rebuildLines();
    // Gives the note column this width in the header, the lines and the locked rows.
    void applyNoteWidth(int width);
    void rebuildHelp();
    void rebuildStoredViews();
    void placeHelp();
    // save() after the current task: the text changes of one keystroke or paste are handed over once.
    void saveSoon();
    void commandTyped(quint64 identity, const QString &text);
    void noteTyped(quint64 identity, const QString &text);
    void focusMoved(quint64 identity);
    void moveLine(quint64 identity, int globalY);
    // Where a line dragged to globalY comes from and goes to, as places in the lines.
    [[nodiscard]] std::pair<int, int> dropPlace(quint64 identity, int globalY) const;
    // While a line's handle is dragged: the line under the pointer, dimmed in its place, and the drop line.
    void showLineDrag(quint64 identity, const QPoint &globalPos);
    void endLineDrag();

    DeskSetup m_given;
    DeskSetup m_working;
    // The copy last handed to onChange, until the holder gives it back or the working copy is replaced.
    std::optional<DeskSetup> m_handed;
    bool m_saveScheduled = false;
    OnChange m_onChange;
    ExtraHelp m_extraHelp;
    SongPtr m_example;
    QStringList m_differing;
    SongNumbers m_numbers;
    QString m_selected;
    std::optional<quint64> m_remembered;
    QHash<quint64, LineRow *> m_rows;
    QList<QWidget *> m_locked;

    SegmentedButtons *m_chooser = nullptr;
    QBoxLayout *m_body = nullptr;
    QWidget *m_tableColumn = nullptr;
    QLabel *m_noteHeader = nullptr;
    int m_appliedNoteWidth = narrowNoteWidth;
    QWidget *m_tableHeader = nullptr; // its right margin follows the lines' scroll bar
    QScrollArea *m_scroll = nullptr;
    QVBoxLayout *m_rowsLayout = nullptr;
    DragFeedback m_lineDrag;
    QFrame *m_dropLine = nullptr; // child of the rows' widget
    QWidget *m_help = nullptr;
    QWidget *m_helpColumn = nullptr;
    BodyText *m_description = nullptr;
    QVBoxLayout *m_extraLayout = nullptr;
    QPointer<QWidget> m_extra;
    StoredViewsControl *m_storedViews = nullptr;
    StoredViewsBox *m_storedViewsBox = nullptr;
    StoredViewsBox *m_storedViewsHint = nullptr;
};
