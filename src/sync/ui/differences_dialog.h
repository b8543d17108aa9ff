#pragma once

#include "library/desk_difference.h"
#include "library/desk_setup.h"
#include "sync/desk_setup_sync.h"
#include "sync/showfile_merge.h"
#include "theme/ui/coalesced_refresh.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class AppDialog;
class DeskButton;
class DifferenceRowsModel;
class DifferenceRowsView;
class LibraryStore;
class QLabel;
class ShowfileSync;

// One differing value of a row: what differs, both sides' values and a note under each ("" shows none).
struct DifferenceLine {
    QString what;
    QString appValue;
    QString deskValue;
    QString appNote;
    QString deskNote;

    friend bool operator==(const DifferenceLine &, const DifferenceLine &) = default;
};

// One row of the differences dialog: everything that differs about one thing (a song, a show, a macro), with the
// settle action of each difference gathered into it. Made afresh on every gathering, never kept.
struct DifferenceRow {
    // How each owner settles one of its differences; useDesk takes the desk's (or the showfile's) side.
    using StoreSettle = std::function<void(const DeskDifference &, bool useDesk)>;
    using ShowfileSettle = std::function<void(const ShowfileDifference &, bool useDesk)>;
    using SetupSettle = std::function<void(const DeskSetupDifference &, bool useDesk)>;

    QString title;
    QString subtitle;
    std::vector<DifferenceLine> lines;
    std::vector<std::function<void(bool useDesk)>> settleActions;
    // Tells the row apart from the others of one gathering (the song's uid, "set", "show:<key>", "setup-<macro>").
    QString key;
    // Rows of a desk setup macro name it, so that keeping the app's side of several macros can go as one send.
    std::optional<QString> setupMacro;

    // Runs every settle action of the row in order.
    void keep(bool useDesk) const;

    // The macro's lines numbered from 1, a line switched off marked "(off) ", one per text line.
    [[nodiscard]] static QString macroLines(const DeskMacro &macro);
    // The notes of the macro's lines whose note is not the other's, each numbered as its line.
    [[nodiscard]] static QString macroNotes(const DeskMacro &macro, const DeskMacro &other);

    // The rows for the three lists, keyed so that one song's differences from the desk's list and from the
    // showfile share a row; rows come in the order their keys were first met. With only, just the row of that
    // key. Rows gathered to be shown need no settle actions: a kind whose settle is empty gets none.
    [[nodiscard]] static std::vector<DifferenceRow>
    gather(const std::vector<DeskDifference> &store, const std::vector<ShowfileDifference> &showfile,
           const std::vector<DeskSetupDifference> &setup, const StoreSettle &settleStore,
           const ShowfileSettle &settleShowfile, const SetupSettle &settleSetup,
           const std::optional<QString> &only = std::nullopt);
};

// The content of the "App and desk differ" dialog: every open difference of the library store, the showfile sync
// and the desk setup sync as a row, each settled through its owner. It keeps no copy of the lists: it gathers them
// afresh whenever one of the owners notifies, and when a button is pressed.
class DeskDifferencesDialog final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DeskDifferencesDialog)

public:
    static constexpr int dialogWidth = 880;
    static constexpr int dialogHeight = 560;
    static constexpr int itemWidth = 220;
    static constexpr int whatWidth = 110;
    static constexpr int keepWidth = 140;
    static constexpr int valueLines = 16;

    DeskDifferencesDialog(LibraryStore &store, DifferenceRow::StoreSettle settle, ShowfileSync &showfileSync,
                          DeskSetupSync &setupSync, QWidget *parent = nullptr);

    // Shows the dialog over the window of over, at most as wide as that window leaves room for.
    static AppDialog *open(QWidget *over, LibraryStore &store, DifferenceRow::StoreSettle settle,
                           ShowfileSync &showfileSync, DeskSetupSync &setupSync);

    // The rows as they stand, each with its settle actions; with only, just the row of that key.
    [[nodiscard]] std::vector<DifferenceRow> rows(const std::optional<QString> &only = std::nullopt) const;
    // All three lists are empty.
    [[nodiscard]] bool empty() const;
    // Runs the choice, then closes the dialog when nothing differs any more.
    void one(const std::function<void()> &choice);
    // Keeps one side for every row; keeping the app's sends the differing macros to the desk in one send.
    void settleAll(bool useDesk);
    // The row's App or Desk button: the row of that key as it stands now.
    void keepRow(const QString &key, bool useDesk);

    // Closes the dialog; set by open().
    std::function<void()> onClose;

    [[nodiscard]] int shownRowCount() const;
    // The table of the rows as shown.
    [[nodiscard]] DifferenceRowsView *table() const { return m_view; }
    [[nodiscard]] DifferenceRowsModel *shownRows() const { return m_model; }

    void scheduleRefresh() { m_refresh.schedule(); }
    void refresh();

private:
    void close();

    LibraryStore &m_store;
    DifferenceRow::StoreSettle m_settle;
    ShowfileSync &m_showfileSync;
    DeskSetupSync &m_setupSync;

    CoalescedRefresh m_refresh{this, [this] { refresh(); }, CoalescedRefresh::WhileHidden::refresh};

    QWidget *m_header = nullptr;
    DifferenceRowsModel *m_model = nullptr;
    DifferenceRowsView *m_view = nullptr;
    QLabel *m_emptyText = nullptr;
};
