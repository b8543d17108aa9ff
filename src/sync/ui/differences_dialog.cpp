/*
 * Gathers what differs between the app and the desk from the library store, the showfile sync and
 * the desk setup sync, and shows it as one table in a dialog. gather() merges the three lists into
 * rows by key, and binds to a row the actions that send the operator's choice back to the lists'
 * owners. A change signal from an owner leads to refresh(), which fills the model for display
 * only. A pressed button gathers again with actions, runs them, and closes the dialog once the
 * three lists are empty.
 */
#include "sync/ui/differences_dialog.h"

#include "library/library_store.h"
#include "sync/showfile_sync.h"
#include "sync/ui/differences_dialog_rows.h"
#include "theme/ui/app_dialog.h"
#include "theme/ui/body_text.h"
#include "theme/ui/desk_button.h"
#include "theme/ui/dialog_service.h"
#include "theme/ui/fonts.h"
#include "theme/ui/palette.h"
#include "theme/ui/scroll_bar_room.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace {

// Counted inside a column's width, not added to it: a heading fixed at itemWidth has itemWidth -
// 12 left for its text.
constexpr int columnSpacing = 12;
constexpr int rowPadding = 10;

// The columns of the header: ITEM, WHAT, APP, DESK, KEEP, as the rows under it paint them.
// Each cell keeps columnSpacing free at its right, so the columns are exactly as wide as given.
void setColumns(QGridLayout *grid)
{
    // The gap is already inside the cells, as their right margin; grid spacing on top of it would
    // push the headings out of line with the painted columns.
    grid->setHorizontalSpacing(0);
    grid->setColumnMinimumWidth(0, DeskDifferencesDialog::itemWidth);
    grid->setColumnMinimumWidth(1, DeskDifferencesDialog::whatWidth);
    grid->setColumnMinimumWidth(4, DeskDifferencesDialog::keepWidth);
    grid->setColumnStretch(0, 0);
    grid->setColumnStretch(1, 0);
    // APP and DESK share equally what the three fixed columns leave, so the two versions get the
    // same width at any dialog size.
    grid->setColumnStretch(2, 1);
    grid->setColumnStretch(3, 1);
    grid->setColumnStretch(4, 0);
}

} // namespace

// --- Rows --------------------------------------------------------------------------------------------------------

void DifferenceRow::keep(bool useDesk) const
{
    // A row merged from several differences holds one action for each, run in the order they were
    // gathered, so one choice settles the whole row. A row gathered without settle functions has
    // no actions, and nothing happens.
    for (const auto &action : settleActions)
        action(useDesk);
}

QString DifferenceRow::macroLines(const DeskMacro &macro)
{
    QStringList lines;
    int number = 1;
    for (const DeskMacroLine &line : macro.lines) {
        // Lines that are off are numbered too, so a number is the line's place in the macro: an on
        // line A and an off line B give "1. A" and "2. (off) B".
        lines << QString::number(number++) + QStringLiteral(". ") + (line.on ? QString() : QStringLiteral("(off) "))
                + line.command;
    }
    return lines.join(QLatin1Char('\n'));
}

// Lists the notes of macro that differ from other's, compared line by line at the same index. With
// notes "a" and "" against "a" and "b", this side reads "2. (no note)" and the other, called with
// the arguments swapped, "2. b". A line past other's end is listed even when its note is empty.
QString DifferenceRow::macroNotes(const DeskMacro &macro, const DeskMacro &other)
{
    QStringList notes;
    for (std::size_t i = 0; i < macro.lines.size(); ++i) {
        const QString &note = macro.lines[i].note;
        if (i < other.lines.size() && other.lines[i].note == note)
            continue;
        notes << QString::number(i + 1) + QStringLiteral(". ") + (note.isEmpty() ? QStringLiteral("(no note)") : note);
    }
    return notes.join(QLatin1Char('\n'));
}

// Builds the rows in the order store, showfile, setup; a row stands where its key first appeared.
// With only set, differences under other keys are skipped before a row is made. An empty settle
// function leaves its rows without actions, which is enough for showing them.
std::vector<DifferenceRow> DifferenceRow::gather(const std::vector<DeskDifference> &store,
                                                 const std::vector<ShowfileDifference> &showfile,
                                                 const std::vector<DeskSetupDifference> &setup,
                                                 const StoreSettle &settleStore, const ShowfileSettle &settleShowfile,
                                                 const SetupSettle &settleSetup, const std::optional<QString> &only)
{
    const auto wanted = [&only](const QString &key) { return !only || key == *only; };
    std::vector<DifferenceRow> rows;
    // A difference adds at most one row, so this sum is the upper bound and the vector never
    // reallocates while it is filled.
    rows.reserve(store.size() + showfile.size() + setup.size());
    QHash<QString, size_t> byKey;
    byKey.reserve(qsizetype(rows.capacity()));
    // Finds the key's row or appends one. The map holds indexes, not pointers. A row found again
    // keeps the title it was first given; only lines and actions are added to it.
    auto rowFor = [&](const QString &key, const QString &title) -> DifferenceRow & {
        const auto found = byKey.constFind(key);
        if (found != byKey.constEnd())
            return rows[*found];
        byKey.insert(key, rows.size());
        DifferenceRow &row = rows.emplace_back();
        row.key = key;
        row.title = title;
        return row;
    };

    for (const DeskDifference &difference : store) {
        if (!wanted(difference.uid))
            continue;
        DifferenceRow &row = rowFor(difference.uid, difference.songName);
        DifferenceLine line{difference.label, difference.appText, difference.deskText, {}, {}};
        // Without hadDeskValue both notes stay empty. With it, each side's note follows its own
        // flag, so both sides can read as changed at once.
        if (difference.hadDeskValue) {
            line.appNote = difference.appChanged ? QStringLiteral("changed in the app") : QStringLiteral("unchanged");
            line.deskNote =
                difference.deskChanged ? QStringLiteral("changed on the desk") : QStringLiteral("unchanged");
        }
        row.lines.push_back(std::move(line));
        if (settleStore)
            row.settleActions.emplace_back(
                [settleStore, difference](bool useDesk) { settleStore(difference, useDesk); });
    }

    for (const ShowfileDifference &difference : showfile) {
        // A song goes by its key, anything else by its id. Where that equals a store difference's
        // uid, the lines join the store's row instead of making a second one.
        const QString key = difference.kind == QStringLiteral("song") ? difference.key : difference.id;
        if (!wanted(key))
            continue;
        DifferenceRow &row = rowFor(key, difference.name);
        for (const ShowfileDifferenceRow &item : difference.rows) {
            row.lines.push_back({item.label, item.appText, item.showfileText, QStringLiteral("in the app"),
                                 QStringLiteral("saved in the showfile")});
        }
        if (settleShowfile)
            row.settleActions.emplace_back(
                [settleShowfile, difference](bool useDesk) { settleShowfile(difference, useDesk); });
    }

    for (const DeskSetupDifference &difference : setup) {
        const QString title = difference.name == DeskSetup::songMacro ? QStringLiteral("Song Macro lines")
                                                                      : difference.name + QStringLiteral(" macro");
        // The prefix keeps a macro's row apart from a song or other item whose key happens to
        // equal the macro's name.
        const QString key = QStringLiteral("setup-") + difference.name;
        if (!wanted(key))
            continue;
        DifferenceRow &row = rowFor(key, title);
        row.setupMacro = difference.name;
        // A macro the desk doesn't have is passed as null here, and its desk side reads "Not on
        // the desk" below.
        row.subtitle = DeskSetup::reason(difference.appMacro, difference.deskMacro ? &*difference.deskMacro : nullptr,
                                         difference.songNumbers);
        const QString appLines = macroLines(difference.appMacro);
        const QString deskLines =
            difference.deskMacro ? macroLines(*difference.deskMacro) : QStringLiteral("Not on the desk");
        // Lines that read the same differ in their notes: those are shown.
        if (difference.deskMacro && appLines == deskLines) {
            row.lines.push_back({QStringLiteral("Notes"), macroNotes(difference.appMacro, *difference.deskMacro),
                                 macroNotes(*difference.deskMacro, difference.appMacro), QStringLiteral("in the app"),
                                 QStringLiteral("on the desk")});
        } else {
            row.lines.push_back({QStringLiteral("Lines"), appLines, deskLines, QStringLiteral("in the app"),
                                 QStringLiteral("on the desk")});
        }
        if (settleSetup)
            row.settleActions.emplace_back(
                [settleSetup, difference](bool useDesk) { settleSetup(difference, useDesk); });
    }
    return rows;
}

// --- The dialog --------------------------------------------------------------------------------------------------

DeskDifferencesDialog::DeskDifferencesDialog(LibraryStore &store, DifferenceRow::StoreSettle settle,
                                             ShowfileSync &showfileSync, DeskSetupSync &setupSync, QWidget *parent)
    : QWidget(parent), m_store(store), m_settle(std::move(settle)), m_showfileSync(showfileSync), m_setupSync(setupSync)
{
    setObjectName(QStringLiteral("desk-differences"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto *intro = new BodyText(QStringLiteral("Each row lists everything that differs between the app and the desk. "
                                              "Choose which version is right. The other side gets your choice."));
    TextStyle{uiFont(14), QColor(Palette::bodyText)}.applyTo(intro);
    intro->setObjectName(QStringLiteral("differences-text"));
    // Its two lines at the narrowest window, not the many it would need at no width at all.
    intro->setMinimumHeight(intro->heightForWidth(600));
    column->addWidget(intro);

    auto *forAll = new QHBoxLayout;
    forAll->setSpacing(8);
    auto *keepApp = new DeskButton(QStringLiteral("Keep the app's for all"), [this] { settleAll(false); });
    keepApp->setObjectName(QStringLiteral("differences-keep-app"));
    auto *useDesk = new DeskButton(QStringLiteral("Use the desk's for all"), [this] { settleAll(true); });
    useDesk->setObjectName(QStringLiteral("differences-use-desk"));
    forAll->addWidget(keepApp);
    forAll->addWidget(useDesk);
    forAll->addStretch(1);
    column->addLayout(forAll);

    // The header row stays while the rows scroll under it.
    m_header = new QWidget;
    m_header->setObjectName(QStringLiteral("differences-header"));
    auto *header = new QGridLayout(m_header);
    setColumns(header);
    header->setContentsMargins(rowPadding, 6, rowPadding, 6);
    const QStringList headings{QStringLiteral("ITEM"), QStringLiteral("WHAT"), QStringLiteral("APP"),
                               QStringLiteral("DESK"), QStringLiteral("KEEP")};
    // A width of 0 means not fixed: APP and DESK take their share from the grid's stretch.
    const int widths[] = {itemWidth, whatWidth, 0, 0, keepWidth};
    for (int i = 0; i < headings.size(); ++i) {
        QLabel *heading = plainLabel(headings[i], uiFont(11, QFont::Bold), QColor(Palette::greyText));
        heading->setContentsMargins(0, 0, columnSpacing, 0);
        if (widths[i] > 0)
            heading->setFixedWidth(widths[i]);
        header->addWidget(heading, 0, i);
    }
    column->addWidget(m_header);

    m_model = new DifferenceRowsModel(this);
    // Where the dialog service keeps 16 px around the dialog, the rest of the dialog and the table's own height.
    constexpr int preferredHeight = dialogHeight - 280;
    constexpr int windowMargin = 16;
    // The last argument comes to 32 + 280 = 312 whatever dialogHeight is, as preferredHeight is
    // derived from it.
    m_view = new DifferenceRowsView(
        m_model, m_store.clock(), [this](const QString &key, bool useDesk) { keepRow(key, useDesk); }, preferredHeight,
        2 * windowMargin + (dialogHeight - preferredHeight));
    m_view->setObjectName(QStringLiteral("differences-rows"));
    // A child of the viewport outside any layout, so it lies over the empty table and has to be
    // sized and placed by hand; rowPadding lines it up with the headings.
    m_emptyText = plainLabel(QStringLiteral("Nothing differs between the app and the desk."), uiFont(14),
                             QColor(Palette::greyText), m_view->viewport());
    m_emptyText->setObjectName(QStringLiteral("differences-empty"));
    m_emptyText->adjustSize();
    m_emptyText->move(rowPadding, 16);
    column->addWidget(m_view, 1);
    header->setContentsMargins(rowPadding, 6, rowPadding, 6);
    ScrollBarRoom::keep(m_header, m_view->verticalScrollBar());

    for (Observable *owner : std::initializer_list<Observable *>{&m_store, &m_showfileSync, &m_setupSync})
        connect(owner, &Observable::changed, this, &DeskDifferencesDialog::scheduleRefresh);
    // Fills the table at once; the signals connected above only report later changes.
    refresh();
}

// Wraps the content in an AppDialog and shows it over the given widget. The result is ignored,
// since a choice takes effect when its button is pressed. The dialog can be gone before the caller
// is done with the pointer, which is why the banner holds it in a QPointer.
AppDialog *DeskDifferencesDialog::open(QWidget *over, LibraryStore &store, DifferenceRow::StoreSettle settle,
                                       ShowfileSync &showfileSync, DeskSetupSync &setupSync)
{
    auto *content = new DeskDifferencesDialog(store, std::move(settle), showfileSync, setupSync);
    auto *close = new DeskButton(QStringLiteral("Close"));
    close->setObjectName(QStringLiteral("differences-close"));
    // The service narrows it to the window where the window is narrower.
    auto *dialog = new AppDialog(QStringLiteral("App and desk differ"), content, {close}, dialogWidth);
    QPointer<AppDialog> guard(dialog);
    // The content closes its dialog through this callback and needs no pointer to it. The guard
    // turns null when the dialog is destroyed, so a late call does nothing.
    content->onClose = [guard] {
        if (guard)
            guard->finish(std::nullopt);
    };
    close->setAction([guard] {
        if (guard)
            guard->finish(std::nullopt);
    });
    DialogService::of(over).show(dialog, over, [](std::optional<bool>) {});
    return dialog;
}

// The rows with their actions, for settling. The actions reach the two syncs through QPointers, so
// one that runs after its sync is destroyed does nothing.
std::vector<DifferenceRow> DeskDifferencesDialog::rows(const std::optional<QString> &only) const
{
    return DifferenceRow::gather(
        m_store.deskDifferences(), m_showfileSync.differences(), m_setupSync.differences(), m_settle,
        [sync = QPointer<ShowfileSync>(&m_showfileSync)](const ShowfileDifference &d, bool useDesk) {
            if (sync)
                sync->settle(d, useDesk);
        },
        [sync = QPointer<DeskSetupSync>(&m_setupSync)](const DeskSetupDifference &d, bool useDesk) {
            if (sync)
                sync->settle(d, useDesk);
        },
        only);
}

bool DeskDifferencesDialog::empty() const
{
    // Asks the owners, not the model: the model still holds the old rows until the next refresh().
    return m_store.deskDifferences().empty() && m_showfileSync.differences().empty()
        && m_setupSync.differences().empty();
}

void DeskDifferencesDialog::one(const std::function<void()> &choice)
{
    // The choice may end with this dialog destroyed, so alive is tested before empty() reads any
    // member.
    const QPointer<DeskDifferencesDialog> alive(this);
    choice();
    if (alive && empty())
        close();
}

void DeskDifferencesDialog::keepRow(const QString &key, bool useDesk)
{
    one([this, key, useDesk] {
        // Gathers afresh, so the choice applies to the difference as it stands now, not as it was
        // last shown. If the key no longer differs there is no row, and nothing is settled.
        for (const DifferenceRow &row : rows(key)) {
            if (row.key == key) {
                row.keep(useDesk);
                return;
            }
        }
    });
}

// Works through its own gathered rows, so the owners' lists may change underneath the loop. With
// the desk's version chosen, macros are settled row by row like the rest; with the app's, their
// names are collected and sent after the loop.
void DeskDifferencesDialog::settleAll(bool useDesk)
{
    const QPointer<DeskDifferencesDialog> alive(this);
    QStringList macros;
    for (const DifferenceRow &row : rows()) {
        // The app's macros go to the desk together, so the desk takes them in one save.
        if (!useDesk && row.setupMacro) {
            macros << *row.setupMacro;
            continue;
        }
        row.keep(useDesk);
        // Settling a row may destroy the dialog, and going on would then use a dead m_setupSync
        // reference and this.
        if (!alive)
            return;
    }
    if (!macros.isEmpty())
        (void)m_setupSync.send(macros);
    if (alive && empty())
        close();
}

void DeskDifferencesDialog::close()
{
    // Set by open(); content used without it has no dialog to finish.
    if (onClose)
        onClose();
}

int DeskDifferencesDialog::shownRowCount() const
{
    // Counts the rows as of the last refresh(), which can trail the owners' lists.
    return m_model->rowCount();
}

void DeskDifferencesDialog::refresh()
{
    // What is shown needs no settle actions: the buttons gather their row when pressed.
    std::vector<DifferenceRow> gathered = DifferenceRow::gather(m_store.deskDifferences(), m_showfileSync.differences(),
                                                                m_setupSync.differences(), {}, {}, {});
    // Has to come before the move below, which leaves gathered without its rows.
    m_emptyText->setVisible(gathered.empty());
    m_model->setRows(std::move(gathered));
}
