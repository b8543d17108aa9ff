/*
 * Turns spreadsheet text into a plan of songs to add or update, shows it as a table with tick
 * boxes and carries it out on the active library. load() reads the text into m_rows, replan() sets
 * those against the library to make m_items, and the table and the button's title come from
 * m_items, with refresh() bringing the widgets into line. libraryChanged() replaces a plan the
 * library no longer matches, and import() asks it first. pasteSheet() and openSheetFile() fetch
 * the text and lead to previewSheet(), which opens the dialog and passes on its closing message.
 */
#include "library/ui/sheet_import_dialog.h"

#include "base/clock.h"
#include "base/platform.h"
#include "library/library_store.h"
#include "library/saving_file.h"
#include "library/song_library.h"
#include "library/timecode.h"
#include "library/whole_second.h"
#include "sync/song_edits.h"
#include "theme/ui/desk_button.h"
#include "theme/ui/dialog_service.h"
#include "theme/ui/fonts.h"
#include "theme/ui/palette.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <exception>

namespace {

// buildRateRow() makes one button for each rate in this order, and refresh() matches button i to
// rates[i].
constexpr int rates[] = {24, 25, 30, 60};
// A preview heading's room before its text, and the least room after it, in pixels.
constexpr int headingPadding = 4;
constexpr int headingGap = 12;

// Minutes are not folded into hours: 65 gives 1:05 and 3600 gives 60:00.
QString minutesText(int seconds)
{
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// A cell's text as far as a column can show it: eliding a long text costs with its whole length on every paint.
QString shown(const QString &text)
{
    constexpr qsizetype widest = 300;
    return text.size() <= widest ? text : text.left(widest);
}

// The one rule for which lines the operator may tick: a new song, or an update that changes
// something. The flags, the shown check, setIncluded() and the carrying over of ticks all ask it,
// so they can't disagree.
bool canTick(const SheetItem &item)
{
    return item.action == SheetAction::add || (item.action == SheetAction::update && !item.changes.empty());
}

} // namespace

// The preview: one 30-high row per plan item, with its checkbox, the sheet's values and what importing it does.
class SheetImportDialog::Preview final : public QAbstractTableModel {
public:
    // The model keeps no rows of its own but reads the dialog's m_items, so each change to them
    // has to be followed by reset() or changed().
    explicit Preview(SheetImportDialog &dialog) : QAbstractTableModel(&dialog), m_dialog(dialog) {}

    // The order also fixes the headings in headerData() and the widths in keepColumnsFitted();
    // columns is the count, 7, and has to stay last.
    enum Column { tick, number, song, bpm, start, length, import, columns };

    void reset()
    {
        // Nothing happens between the two calls because m_items has been replaced beforehand. The
        // reset makes the view read everything anew and, through modelReset, fits the columns
        // again.
        beginResetModel();
        endResetModel();
    }
    void changed()
    {
        // With no rows, the last index would be invalid. Unlike a reset, dataChanged leaves the
        // scroll position alone, so ticking a line doesn't move the table.
        if (rowCount() > 0)
            emit dataChanged(index(0, 0), index(rowCount() - 1, columns - 1));
    }

    int rowCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : int(m_dialog.m_items.size());
    }
    int columnCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : columns; }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        static const QStringList headings{QString(),
                                          QStringLiteral("#"),
                                          QStringLiteral("SONG"),
                                          QStringLiteral("BPM"),
                                          QStringLiteral("TC START"),
                                          QStringLiteral("LENGTH"),
                                          QStringLiteral("IMPORT")};
        return headings.value(section);
    }

    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        const SheetItem &item = m_dialog.m_items[std::size_t(index.row())];
        if (index.column() == tick)
            return canTick(item) ? Qt::ItemIsEnabled | Qt::ItemIsUserCheckable : Qt::ItemIsUserCheckable;
        return Qt::ItemIsEnabled;
    }

    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid())
            return {};
        const SheetItem &item = m_dialog.m_items[std::size_t(index.row())];
        const SheetRow &row = item.row;
        // canTick() is asked here too, so a line that can't be ticked shows an empty box whatever
        // its include flag says. Other columns return nothing for this role and therefore get no
        // box.
        if (role == Qt::CheckStateRole && index.column() == tick)
            return canTick(item) && item.include ? Qt::Checked : Qt::Unchecked;
        if (role == Qt::ForegroundRole) {
            if (index.column() == import)
                return QColor(item.action == SheetAction::conflict ? Palette::red : Palette::greyText);
            return QColor(Palette::text);
        }
        if (role == Qt::FontRole && (index.column() == start || index.column() == number))
            return mono(12).font;
        if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
            return {};
        const QString dash = QStringLiteral("–");
        switch (index.column()) {
        case number: return row.number ? QString::number(*row.number) : dash;
        case song: return shown(row.title);
        case bpm: return row.bpm ? QString::number(*row.bpm) : dash;
        case start: return row.start ? Timecode::text(m_dialog.m_fps, *row.start) : dash;
        case length: return row.length ? minutesText(*row.length) : dash;
        case import: return shown(m_dialog.describe(item));
        default: return {};
        }
    }

    bool setData(const QModelIndex &index, const QVariant &value, int role) override
    {
        if (role != Qt::CheckStateRole || index.column() != tick)
            return false;
        m_dialog.setIncluded(std::size_t(index.row()), value.toInt() == Qt::Checked);
        return true;
    }

private:
    SheetImportDialog &m_dialog;
};

SheetImportDialog::SheetImportDialog(QString text, SongEdits &edits, LibraryStore &store, Clock &clock, QWidget *parent)
    : QFrame(parent), m_text(std::move(text)), m_edits(edits), m_store(store), m_clock(clock),
      m_fps(store.active()->timecodeFps)
{
    setObjectName(QStringLiteral("sheet-import-dialog"));
    // The order matters: build() gives the preview to the table and measures its headings, and
    // load() ends in refresh(), which writes to the widgets build() made.
    m_preview = new Preview(*this);
    build();
    load();
    connect(&m_store, &Observable::changed, this, [this] { m_libraryChanged.schedule(); });
}

SheetImportDialog::~SheetImportDialog() = default;

// --- Getters ---------------------------------------------------------------------------------------------------

std::vector<SheetItem> SheetImportDialog::chosen() const
{
    std::vector<SheetItem> out;
    for (const SheetItem &item : m_items) {
        if (item.chosen())
            out.push_back(item);
    }
    return out;
}

namespace {

// For a songs to add and u to update: 0 and 0 give "Import", 1 and 0 "Add 1 song", 0 and 3 "Update
// 3 songs", 2 and 1 "Add 2, update 1".
QString importTitleFor(int a, int u)
{
    if (a == 0 && u == 0)
        return QStringLiteral("Import");
    if (u == 0)
        return a == 1 ? QStringLiteral("Add 1 song") : QStringLiteral("Add %1 songs").arg(a);
    if (a == 0)
        return u == 1 ? QStringLiteral("Update 1 song") : QStringLiteral("Update %1 songs").arg(u);
    return QStringLiteral("Add %1, update %2").arg(a).arg(u);
}

} // namespace

QString SheetImportDialog::importTitle() const
{
    int a = 0;
    int u = 0;
    for (const SheetItem &item : m_items) {
        if (!item.chosen())
            continue;
        (item.action == SheetAction::add ? a : u) += 1;
    }
    return importTitleFor(a, u);
}

// Counts every line, ticked or not, so these are the largest numbers the title can reach by
// ticking. Conflicts fall under u as well. With 12 additions and 3 other lines the last entry is
// "Add 12, update 3".
QStringList SheetImportDialog::importTitles() const
{
    int a = 0;
    int u = 0;
    for (const SheetItem &item : m_items)
        (item.action == SheetAction::add ? a : u) += 1;
    return {importTitleFor(0, 0), importTitleFor(a, 0), importTitleFor(0, u), importTitleFor(a, u)};
}

QString SheetImportDialog::summary() const
{
    const QString library = m_store.active()->name;
    const QString count =
        m_items.size() == 1 ? QStringLiteral("1 song") : QStringLiteral("%1 songs").arg(m_items.size());
    QString text = QStringLiteral("%1 in the sheet, into %2. New songs are added to the library with their song "
                                  "number, BPM, timecode start and length. Send them to the desk afterwards.")
                       .arg(count, library);
    // Asked of all rows read and not of the plan, so a number on a line left out by the tick
    // filter still keeps the warning away.
    const bool anyNumber =
        std::any_of(m_rows.begin(), m_rows.end(), [](const SheetRow &r) { return r.number.has_value(); });
    if (!m_items.empty() && !anyNumber) {
        text += QStringLiteral(" \u26A0\uFE0E No MA ID (song number) column was copied, so the desk will number the "
                               "songs 1, 2, 3… in the order they're sent. Copy the MA ID column too to keep your "
                               "numbers.");
    }
    // Only a chosen update of a song already on the desk counts, and only for BPM or start; other
    // kinds of change don't bring up the sentence. The action is tested before item.song is
    // followed, so an update must carry a song.
    const bool deskChange = std::any_of(m_items.begin(), m_items.end(), [](const SheetItem &item) {
        return item.chosen() && item.action == SheetAction::update && SongEdits::onDesk(*item.song)
            && std::any_of(item.changes.begin(), item.changes.end(), [](const SheetChange &c) {
                   return c.kind == SheetChangeKind::bpm || c.kind == SheetChangeKind::timecodeStart;
               });
    });
    if (deskChange) {
        text += m_edits.deskProblem()
            ? QStringLiteral(" BPM and timecode changes to songs already on the desk wait in the app and go "
                             "when the desk can take them.")
            : QStringLiteral(" BPM and timecode changes to songs already on the desk are sent to the desk.");
    }
    return text;
}

QString SheetImportDialog::frameRateNote() const
{
    const QString library = m_store.active()->name;
    // With 25 stated in the sheet and 30 chosen, the note names both; with no stated rate, or the
    // same one, it falls to the sentence below.
    if (const std::optional<int> stated = m_statedRate; stated && *stated != m_fps)
        // One arg() for all: a "%1" in the library's name stays text.
        return QStringLiteral("The sheet's timecode is %1 fps. %2 keeps %3 fps.")
            .arg(QString::number(*stated), library, QString::number(m_fps));
    return QStringLiteral("Timecode is read as %1 fps, and %2 keeps that frame rate.")
        .arg(QString::number(m_fps), library);
}

QString SheetImportDialog::describe(const SheetItem &item) const
{
    switch (item.action) {
    case SheetAction::add: return QStringLiteral("New song");
    case SheetAction::update: {
        if (item.changes.empty())
            return QStringLiteral("Already the same");
        QStringList labels;
        for (const SheetChange &change : item.changes)
            labels << change.label(m_fps);
        return QStringLiteral("Update: ") + labels.join(QStringLiteral(", "));
    }
    case SheetAction::conflict: return item.reason.value_or(QString());
    }
    return {};
}

// --- Operations ------------------------------------------------------------------------------------------------

void SheetImportDialog::load()
{
    m_error.reset();
    SheetRows read;
    try {
        // A failure may come back in read.error or as an exception; the catch turns the second
        // into the first, so one branch below handles both and a std::exception doesn't escape
        // through the constructor.
        read = SheetImport::rows(m_text, m_fps);
    } catch (const std::exception &e) {
        read.error = SheetImportError{QString::fromUtf8(e.what())};
    }
    m_rows = std::move(read.rows);
    m_statedRate = read.statedRate;
    if (read.error) {
        m_error = read.error->message;
        m_items.clear();
        m_hasTicks = false;
        m_preview->reset();
        refresh();
        return;
    }
    // No return here: replan() still runs on the empty rows, which brings the table and the
    // widgets into line with them.
    if (m_rows.empty())
        m_error = QStringLiteral("No songs found under the heading row.");
    m_hasTicks = std::any_of(m_rows.begin(), m_rows.end(), [](const SheetRow &r) { return r.tick.has_value(); });
    replan();
}

void SheetImportDialog::replan()
{
    const SongLibrary &library = *m_store.active();
    // The filter counts only if some row has a tick value; otherwise a setting left on from before
    // has no effect. The new plan replaces the operator's ticks with the ones it comes with.
    m_items = SheetImport::plan(m_rows, library.songs, library.songNumbers().count(), m_onlyTicked && m_hasTicks);
    m_preview->reset();
    refresh();
}

// Returns true if the plan had to be replaced. Unlike replan() it leaves an unchanged preview
// untouched, with its scroll position, and keeps the ticks it can.
bool SheetImportDialog::libraryChanged()
{
    if (m_error && m_items.empty())
        return false;
    const SongLibrary &library = *m_store.active();
    std::vector<SheetItem> items =
        SheetImport::plan(m_rows, library.songs, library.songNumbers().count(), m_onlyTicked && m_hasTicks);
    bool same = items.size() == m_items.size();
    // Both plans come from the same rows and filter, so they are compared position by position.
    // The include flag is left out, since a tick is the operator's doing and no change in the
    // library.
    for (std::size_t i = 0; same && i < items.size(); ++i) {
        same = items[i].action == m_items[i].action && items[i].song == m_items[i].song
            && items[i].changes == m_items[i].changes && items[i].reason == m_items[i].reason;
    }
    if (same)
        return false; // the preview keeps its place
    // A line keeps the operator's tick or untick while it can still be ticked.
    for (std::size_t i = 0; i < items.size() && i < m_items.size(); ++i) {
        // A line that was a conflict and has become an update takes the new plan's own flag, as
        // its old one was never the operator's choice.
        if (canTick(m_items[i]) && canTick(items[i]))
            items[i].include = m_items[i].include;
    }
    m_items = std::move(items);
    m_preview->reset();
    refresh();
    return true;
}

// The rate goes into the reading of the text, so the rows are read again and not just planned
// again. Ticks made by hand are lost with the old plan.
void SheetImportDialog::chooseFps(int fps)
{
    m_fps = fps;
    load();
}

void SheetImportDialog::setOnlyTicked(bool onlyTicked)
{
    m_onlyTicked = onlyTicked;
    replan();
}

void SheetImportDialog::setIncluded(std::size_t item, bool include)
{
    if (item >= m_items.size() || !canTick(m_items[item]))
        return;
    m_items[item].include = include;
    m_preview->changed();
    refresh();
}

// When the library has moved on since the preview was drawn, the press only brings up the new plan
// and the operator has to press again. Until this point the chosen frame rate lives in the dialog
// alone; here it is written to the library.
void SheetImportDialog::import()
{
    // What is imported is what the preview shows of the library as it is now.
    if (libraryChanged() || chosen().empty())
        return;
    SongLibrary &library = *m_store.active();
    // Reported by the import's one change to the store; the desk's timecodes are not sent again for the new rate.
    library.timecodeFps = m_fps;
    const SheetOutcome outcome = SheetImport::apply(m_items, library, sheetEditsOf(m_edits, m_store, m_clock));
    QString message = QStringLiteral("Sheet: %1 added, %2 updated.").arg(outcome.added).arg(outcome.updated);
    if (!outcome.notSent.isEmpty()) {
        message += QStringLiteral(" Not sent to the desk (it can't take changes now): %1.")
                       .arg(outcome.notSent.join(QStringLiteral(", ")));
    }
    // Last, because the handler previewSheet() sets closes this dialog; nothing after it may touch
    // a member.
    if (onClose)
        onClose(message);
}

// --- Building --------------------------------------------------------------------------------------------------

void SheetImportDialog::build()
{
    // 860 × 640, smaller only when the window is.
    setMaximumSize(dialogWidth, dialogHeight);
    setMinimumSize(480, 360);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(12);

    layout->addWidget(
        plainLabel(QStringLiteral("Import from sheet"), uiFont(20, QFont::DemiBold), QColor(Palette::text)));

    m_errorLabel = plainLabel(QString(), uiFont(14), QColor(Palette::red));
    m_errorLabel->setObjectName(QStringLiteral("sheet-error"));
    m_errorLabel->setWordWrap(true);
    layout->addWidget(m_errorLabel);

    m_summary = plainLabel(QString(), uiFont(13), QColor(Palette::greyText));
    m_summary->setObjectName(QStringLiteral("sheet-summary"));
    m_summary->setWordWrap(true);
    layout->addWidget(m_summary);

    layout->addWidget(buildRateRow());
    layout->addWidget(buildPreview(), 1);
    // Takes the table's place while an error stands instead of it, so the heading and the error stay at the top.
    layout->addStretch(0);
    layout->addLayout(buildFooter());
    keepColumnsFitted();
}

// The frame-rate segments and "Only lines ticked in the sheet".
QWidget *SheetImportDialog::buildRateRow()
{
    m_rateRow = new QWidget;
    auto *rateLayout = new QHBoxLayout(m_rateRow);
    rateLayout->setContentsMargins(0, 0, 0, 0);
    rateLayout->setSpacing(0);
    for (const int rate : rates) {
        auto *segment = new QPushButton(QStringLiteral("%1 fps").arg(rate));
        segment->setObjectName(QStringLiteral("sheet-fps-%1").arg(rate));
        segment->setCheckable(true);
        segment->setAutoDefault(false);
        segment->setFont(uiFont(13, QFont::DemiBold));
        segment->setToolTip(QStringLiteral("The band's timecode frame rate: how the sheet's timecode is read, and the "
                                           "frame readout the desk plugin gives the timecodes"));
        segment->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3; "
                                              "padding: 6px 14px; } QPushButton:checked { background: %4; color: %5; }")
                                   .arg(Palette::css(Palette::neutralFill), Palette::css(Palette::text),
                                        Palette::css(Palette::controlBorder), Palette::css(Palette::amber),
                                        Palette::css(Palette::black)));
        // A click flips a checkable button by itself, even the one already chosen. chooseFps()
        // ends in refresh(), which sets all four again: a click on 30 at 30 fps unchecks it and
        // refresh() checks it again.
        connect(segment, &QPushButton::clicked, this, [this, rate] { chooseFps(rate); });
        rateLayout->addWidget(segment);
        m_rateSegments << segment;
    }
    rateLayout->addSpacing(16);
    m_onlyTickedBox = new QCheckBox(QStringLiteral("Only lines ticked in the sheet"));
    m_onlyTickedBox->setObjectName(QStringLiteral("sheet-only-ticked"));
    m_onlyTickedBox->setFont(uiFont(13));
    // clicked and not toggled: refresh() calls setChecked() on this box, which could emit toggled
    // and start another plan from within refresh().
    connect(m_onlyTickedBox, &QCheckBox::clicked, this, [this](bool checked) { setOnlyTicked(checked); });
    rateLayout->addWidget(m_onlyTickedBox);
    rateLayout->addStretch(1);
    return m_rateRow;
}

// The table of the sheet's lines as they would be imported.
QTableView *SheetImportDialog::buildPreview()
{
    m_table = new QTableView;
    m_table->setObjectName(QStringLiteral("sheet-preview"));
    m_table->setModel(m_preview);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    // This stops text editors from opening but not the tick boxes, which the item delegate handles
    // itself and passes to setData().
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setShowGrid(false);
    m_table->setWordWrap(false);
    m_table->setAlternatingRowColors(true);
    m_table->setFocusPolicy(Qt::NoFocus);
    m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table->verticalHeader()->setDefaultSectionSize(30);
    QHeaderView *header = m_table->horizontalHeader();
    header->setFixedHeight(30);
    header->setHighlightSections(false);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setSectionResizeMode(QHeaderView::Fixed);
    // Lets resizeSection() take the computed widths as they are, even a 0 when no room is left.
    header->setMinimumSectionSize(0);
    header->setFont(uiFont(10, QFont::DemiBold));
    QPalette p = m_table->palette();
    p.setColor(QPalette::Base, QColor(Palette::surface));
    p.setColor(QPalette::AlternateBase, QColor(0xFF22252A));
    m_table->setPalette(p);
    m_table->setStyleSheet(QStringLiteral("QTableView#sheet-preview { border: 1px solid %1; border-radius: 6px; }"
                                          "QHeaderView::section { background: %2; color: %3; border: none; "
                                          "border-bottom: 1px solid %1; padding-left: %4px; }")
                               .arg(Palette::css(Palette::panelBorder), Palette::css(Palette::deepBackground),
                                    Palette::css(Palette::greyText), QString::number(headingPadding)));
    // The viewport's size is the one that counts: it also changes when the vertical scroll bar
    // comes or goes while the table keeps its size.
    m_table->viewport()->installEventFilter(this);
    return m_table;
}

// The frame-rate note, Cancel and Import.
QHBoxLayout *SheetImportDialog::buildFooter()
{
    auto *foot = new QHBoxLayout;
    foot->setSpacing(8);
    m_note = plainLabel(QString(), uiFont(12), QColor(Palette::greyText));
    m_note->setObjectName(QStringLiteral("sheet-rate-note"));
    m_note->setWordWrap(true);
    foot->addWidget(m_note, 1);
    auto *cancel = new DeskButton(QStringLiteral("Cancel"), [this] {
        if (onClose)
            onClose(std::nullopt);
    });
    cancel->setObjectName(QStringLiteral("sheet-cancel"));
    m_import = new DeskButton(QStringLiteral("Import"), {}, ButtonKind::primary);
    m_import->setObjectName(QStringLiteral("sheet-import"));
    foot->addWidget(cancel);
    foot->addWidget(m_import);
    return foot;
}

void SheetImportDialog::keepColumnsFitted()
{
    // Fixed columns, each at least as wide as its heading with a gap after it, and two shares (3 : 4) of the rest.
    const auto layoutColumns = [this] {
        QHeaderView *header = m_table->horizontalHeader();
        const QFontMetricsF metrics(header->font());
        const auto fitted = [&](int column, int width) {
            const QString heading = m_preview->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
            // A heading 30.2 pixels wide needs 31 + 4 + 12 = 47, so a column meant to be 34
            // becomes 47, while one of 110 stays.
            return std::max(width, int(std::ceil(metrics.horizontalAdvance(heading))) + headingPadding + headingGap);
        };
        int widths[] = {32, fitted(1, 34), 0, fitted(3, 50), fitted(4, 110), fitted(5, 60), 0};
        const int fixed = widths[0] + widths[1] + widths[3] + widths[4] + widths[5];
        // If the headings fit the given widths, the fixed columns take 286. A viewport of 812 then
        // leaves 526: 225 for the song and 301 for the last column, which takes the remainder so
        // that the sum is exact. At 286 or less, both get 0.
        const int free = std::max(0, m_table->viewport()->width() - fixed);
        widths[2] = free * 3 / 7;
        widths[6] = free - widths[2];
        for (int c = 0; c < Preview::columns; ++c)
            header->resizeSection(c, widths[c]);
    };
    connect(m_preview, &QAbstractItemModel::modelReset, this, layoutColumns);
    m_layoutColumns = layoutColumns;
    layoutColumns();
}

bool SheetImportDialog::eventFilter(QObject *watched, QEvent *event)
{
    // The filter is installed in buildPreview(), before m_layoutColumns is set, so a resize
    // arriving in between is passed over. The event is handed on to the base class and not
    // swallowed, as the table needs it too.
    if (watched == m_table->viewport() && event->type() == QEvent::Resize && m_layoutColumns)
        m_layoutColumns();
    return QFrame::eventFilter(watched, event);
}

// Brings the widgets into line with the members and doesn't touch the table's model, so a caller
// that changed m_items has to tell m_preview itself.
void SheetImportDialog::refresh()
{
    m_errorLabel->setVisible(m_error.has_value());
    m_errorLabel->setText(m_error.value_or(QString()));
    // An error takes the summary, the rate buttons and the table away; the footer stays, so Cancel
    // can still be pressed.
    const bool body = !m_error;
    m_summary->setVisible(body);
    m_rateRow->setVisible(body);
    m_table->setVisible(body);
    if (body)
        m_summary->setText(summary());
    for (int i = 0; i < m_rateSegments.size(); ++i)
        static_cast<QPushButton *>(m_rateSegments[i])->setChecked(rates[i] == m_fps);
    m_onlyTickedBox->setVisible(m_hasTicks);
    m_onlyTickedBox->setChecked(m_onlyTicked);
    m_note->setText(frameRateNote());
    m_import->setLabelsShown(importTitles());
    m_import->setLabel(importTitle());
    // With nothing chosen the button is left without an action, so no press starts an empty
    // import.
    if (std::none_of(m_items.begin(), m_items.end(), [](const SheetItem &item) { return item.chosen(); }))
        m_import->setAction({});
    else
        m_import->setAction([this] { import(); });
}

void SheetImportDialog::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(Palette::controlBorder), 1));
    painter.setBrush(QColor(Palette::surface));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

// --- The routines that lead to it ------------------------------------------------------------------------------

SheetEdits sheetEditsOf(SongEdits &edits, LibraryStore &store, Clock &clock)
{
    // The functions hold edits and store by reference, so the result must not outlive them.
    SheetEdits out;
    out.planTimecode = [&edits](const SongPtr &song, double start) { edits.planTimecode(song, start); };
    out.setBpm = [&edits](const SongPtr &song, const QString &bpm) { return edits.setBpm(song, bpm); };
    out.changed = [&store] { store.changed(); };
    out.songUids = [&store] { return store.songUidDraw(); };
    out.now = wholeSecond(clock.now());
    return out;
}

// The dialog's message travels as a QVariant: a string after an import, an invalid value after
// Cancel. answer gets the text or nullopt accordingly. edits, store and clock must outlive the
// dialog, which goes on using them.
void previewSheet(QWidget *screen, const QString &text, SongEdits &edits, LibraryStore &store, Clock &clock,
                  SheetAnswer answer)
{
    auto *dialog = new SheetImportDialog(text, edits, store, clock);
    DialogService &service = DialogService::of(screen);
    dialog->onClose = [&service, dialog](std::optional<QString> message) {
        service.close(dialog, message ? QVariant(*message) : QVariant());
    };
    service.open(
        dialog, true,
        [](QSize window, QSize card) {
            // Leaves at least 8 pixels at each side: a card of 860 × 640 in a window of 800 × 600
            // becomes 784 × 584 at (8, 8).
            const QSize size(std::min(card.width(), window.width() - 16),
                             std::min(card.height(), window.height() - 16));
            return QRect(QPoint((window.width() - size.width()) / 2, (window.height() - size.height()) / 2), size);
        },
        screen,
        [answer = std::move(answer)](const std::optional<QVariant> &value) {
            if (!answer)
                return;
            // The type is tested too, so a close with any other value counts as cancelled.
            if (value && value->typeId() == QMetaType::QString)
                answer(value->toString());
            else
                answer(std::nullopt);
        });
}

void pasteSheet(QWidget *screen, SongEdits &edits, LibraryStore &store, Clock &clock, SheetAnswer answer)
{
    // Read at once, so what is copied before the posted step runs makes no difference.
    const QString text = QApplication::clipboard()->text();
    QPointer<QWidget> guard(screen);
    Clock::post(screen, [guard, text, &edits, &store, &clock, answer = std::move(answer)] {
        // Tested before the screen is, so the hint is given even when the screen is hidden by now.
        // answer is called without a check and must hold a function.
        if (QStringView(text).trimmed().isEmpty()) {
            answer(QStringLiteral("Nothing to paste: select the cells in Google Sheets (heading row included) and copy "
                                  "them first."));
            return;
        }
        if (!guard || !guard->isVisible())
            return;
        previewSheet(guard, text, edits, store, clock, answer);
    });
}

// Runs in three steps: the file dialog, the reading in a posted step, then previewSheet(). edits,
// store and clock are held by reference all the way and must outlive them.
void openSheetFile(QWidget *screen, SongEdits &edits, LibraryStore &store, Platform &platform, Clock &clock,
                   SheetAnswer answer)
{
    OpenDialogRequest request;
    request.title = QStringLiteral("Open a timecode sheet");
    request.filters = {FileFilter{QStringLiteral("Spreadsheet"),
                                  {QStringLiteral("csv"), QStringLiteral("tsv"), QStringLiteral("txt")}}};
    QPointer<QWidget> guard(screen);
    platform.chooseFileToOpen(request, screen, [guard, &edits, &store, &clock, answer](std::optional<QString> path) {
        // A cancelled dialog ends here and answer isn't called at all.
        if (!path || !guard || !guard->isVisible())
            return;
        // The read is a step of its own after the dialog's answer.
        Clock::post(guard, [guard, path = *path, &edits, &store, &clock, answer] {
            // Tested again, since the screen may have been closed or hidden between the two steps.
            if (!guard || !guard->isVisible())
                return;
            // The reader the library files use: a pipe cannot hold the window, a device is no sheet, and a file
            // larger than any sheet is not read at all.
            QString problem;
            const std::optional<QByteArray> bytes = readWhole(path, &problem, SheetImport::largestSheet);
            if (!bytes) {
                answer(QStringLiteral("Couldn't open that file: ") + problem);
                return;
            }
            QString text;
            try {
                // Only decoding is guarded here; load() catches what goes wrong when the decoded
                // text is read as rows.
                text = SheetImport::decode(*bytes);
            } catch (const std::exception &e) {
                answer(QStringLiteral("Couldn't open that file: ") + QString::fromUtf8(e.what()));
                return;
            }
            previewSheet(guard, text, edits, store, clock, answer);
        });
    });
}
