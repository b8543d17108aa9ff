#pragma once

#include "library/sheet_import.h"
#include "theme/ui/coalesced_refresh.h"

#include <QFrame>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

class Clock;
class LibraryStore;
class Platform;
class QAbstractItemModel;
class QCheckBox;
class QHBoxLayout;
class QLabel;
class QTableView;
class DeskButton;
class SongEdits;

// The answer of a sheet import for the status line: its outcome, a problem, or none.
using SheetAnswer = std::function<void(std::optional<QString> text)>;

// Brings a sheet into the active library: a preview in which every line is matched with the library, shows what
// importing it would do and can be ticked or unticked, at a frame rate chosen in the dialog. Nothing reaches the
// library before Import.
class SheetImportDialog final : public QFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SheetImportDialog)

public:
    SheetImportDialog(QString text, SongEdits &edits, LibraryStore &store, Clock &clock, QWidget *parent = nullptr);
    ~SheetImportDialog() override;

    [[nodiscard]] int fps() const { return m_fps; }
    [[nodiscard]] const std::vector<SheetRow> &rows() const { return m_rows; }
    [[nodiscard]] const std::vector<SheetItem> &items() const { return m_items; }
    [[nodiscard]] bool onlyTicked() const { return m_onlyTicked; }
    [[nodiscard]] bool hasTicks() const { return m_hasTicks; }
    [[nodiscard]] const std::optional<QString> &error() const { return m_error; }

    [[nodiscard]] std::vector<SheetItem> chosen() const;
    [[nodiscard]] QString importTitle() const;
    // Every title the import button can take with these lines, so it keeps the width of the widest.
    [[nodiscard]] QStringList importTitles() const;
    [[nodiscard]] QString summary() const;
    [[nodiscard]] QString frameRateNote() const;
    [[nodiscard]] QString describe(const SheetItem &item) const;

    // Reads the sheet at the chosen rate and plans it afresh.
    void load();
    void replan();
    void chooseFps(int fps);
    void setOnlyTicked(bool onlyTicked);
    // The user's choice for a line that can be imported.
    void setIncluded(std::size_t item, bool include);
    // Sets the library's frame rate, applies the chosen lines and closes with the message.
    void import();

    // When the dialog closes: the import's message, or none.
    std::function<void(std::optional<QString> message)> onClose;

    static constexpr int dialogWidth = 860;
    static constexpr int dialogHeight = 640;

    [[nodiscard]] QSize sizeHint() const override { return {dialogWidth, dialogHeight}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    class Preview;
    std::function<void()> m_layoutColumns;
    void build();
    [[nodiscard]] QWidget *buildRateRow();
    [[nodiscard]] QTableView *buildPreview();
    [[nodiscard]] QHBoxLayout *buildFooter();
    // Fixed columns and two shares of the rest, again whenever the preview changes.
    void keepColumnsFitted();
    void refresh();
    // The library changed while the preview is read: the lines are matched again. Answers whether the plan
    // changed.
    bool libraryChanged();

    QString m_text;
    std::optional<int> m_statedRate; // found while the sheet is read: splitting it again for the note would cost
    SongEdits &m_edits;
    LibraryStore &m_store;
    Clock &m_clock;
    int m_fps = 30;
    std::vector<SheetRow> m_rows;
    std::vector<SheetItem> m_items;
    bool m_onlyTicked = true;
    bool m_hasTicks = false;
    std::optional<QString> m_error;

    QLabel *m_errorLabel = nullptr;
    QLabel *m_summary = nullptr;
    QWidget *m_rateRow = nullptr;
    QList<QWidget *> m_rateSegments;
    QCheckBox *m_onlyTickedBox = nullptr;
    QTableView *m_table = nullptr;
    Preview *m_preview = nullptr;
    QLabel *m_note = nullptr;
    DeskButton *m_import = nullptr;
    CoalescedRefresh m_libraryChanged{this, [this] { (void)libraryChanged(); }, CoalescedRefresh::WhileHidden::refresh};
};

// Shows the sheet import dialog over the screen for the text; answer gets the import's message, or none when the
// dialog closed otherwise.
void previewSheet(QWidget *screen, const QString &text, SongEdits &edits, LibraryStore &store, Clock &clock,
                  SheetAnswer answer);
// Reads the clipboard's text and previews it; blank text answers the "Nothing to paste" message.
void pasteSheet(QWidget *screen, SongEdits &edits, LibraryStore &store, Clock &clock, SheetAnswer answer);
// Asks for a CSV, TSV or text file, reads and decodes it and previews it.
void openSheetFile(QWidget *screen, SongEdits &edits, LibraryStore &store, Platform &platform, Clock &clock,
                   SheetAnswer answer);
// The import's link to the song edits and the store.
[[nodiscard]] SheetEdits sheetEditsOf(SongEdits &edits, LibraryStore &store, Clock &clock);
