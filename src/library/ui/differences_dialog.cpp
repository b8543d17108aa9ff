/*
 * Shows what differs between the app and the desk as a table of rows, and settles one row or all
 * of them with the side the user picks. Three lists of differences are merged into rows that carry
 * both their texts and the actions that settle them. The dialog doesn't store these rows: it
 * gathers them once to draw the table and again when a button is pressed, finding the row by its
 * key. Changes in the store or the two syncs schedule a refresh, which keeps the widgets of rows
 * that read the same. Once a choice leaves nothing to settle, the dialog closes.
 */
#include "library/ui/differences_dialog.h"

#include "library/library_store.h"
#include "sync/showfile_sync.h"
#include "theme/ui/app_dialog.h"
#include "theme/ui/body_text.h"
#include "theme/ui/desk_button.h"
#include "theme/ui/dialog_service.h"
#include "theme/ui/fonts.h"
#include "theme/ui/palette.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <map>
#include <utility>

namespace {

constexpr int columnSpacing = 12;
// The header and the rows use the same padding, without which their columns would not line up.
constexpr int rowPadding = 10;

// At most maxLines lines of the text wrapped at the width, the last one cut with an ellipsis when more follows.
QString fitLines(const QString &text, const QFont &font, int width, int maxLines)
{
    // The text is laid out here only to measure where it wraps. maxLines has to be at least 1,
    // since the cut text needs a last line to carry the ellipsis.
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList lines;
    bool more = false;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        // One line beyond the limit is made just to learn that more text follows: with maxLines 2,
        // a third valid line sets more and is not kept.
        if (int(lines.size()) == maxLines) {
            more = true;
            break;
        }
        lines << text.mid(line.textStart(), line.textLength());
    }
    layout.endLayout();
    // Text that fits goes back unchanged, and the label wraps it by itself.
    if (!more)
        return text;
    const QFontMetrics metrics(font);
    // The added ellipsis can make the line too wide, so it is elided to the width again. The check
    // that follows makes sure the line still ends in the ellipsis.
    QString last = lines.last().trimmed() + QStringLiteral("…");
    lines.last() = metrics.elidedText(last, Qt::ElideRight, width);
    if (!lines.last().endsWith(QStringLiteral("…")))
        lines.last() += QStringLiteral("…");
    for (QString &line : lines)
        line = line.trimmed();
    // Explicit line breaks make the label break where the measuring did.
    return lines.join(QLatin1Char('\n'));
}

// The first maxLines text lines, the last of them ending in an ellipsis when more follow.
QString firstLines(const QString &text, int maxLines)
{
    // Only line breaks in the text count here, not wrapping: with maxLines 2, "1. a", "2. b" and
    // "3. c" become "1. a" and "2. b…", however wide each line is.
    QStringList lines = text.split(QLatin1Char('\n'));
    if (lines.size() <= maxLines)
        return text;
    lines = lines.mid(0, maxLines);
    lines.last() += QStringLiteral("…");
    return lines.join(QLatin1Char('\n'));
}

QLabel *wrappingLabel(const QString &text, const QFont &font, QRgb colour, bool elides = false)
{
    QLabel *label = plainLabel(text, font, QColor(colour));
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    // A mark on labels whose text may be shown cut; setting it cuts nothing here.
    if (elides)
        label->setProperty("elides", true);
    return label;
}

// The columns of the header and of every row: ITEM, WHAT, APP, DESK, KEEP.
// Each cell keeps columnSpacing free at its right, so the columns are exactly as wide as given.
void setColumns(QGridLayout *grid)
{
    grid->setHorizontalSpacing(0);
    grid->setColumnMinimumWidth(0, DeskDifferencesDialog::itemWidth);
    grid->setColumnMinimumWidth(1, DeskDifferencesDialog::whatWidth);
    grid->setColumnMinimumWidth(4, DeskDifferencesDialog::keepWidth);
    grid->setColumnStretch(0, 0);
    grid->setColumnStretch(1, 0);
    // APP and DESK share the remaining width equally. The header and each row are separate grids,
    // so the columns line up only because they all take their widths from here.
    grid->setColumnStretch(2, 1);
    grid->setColumnStretch(3, 1);
    grid->setColumnStretch(4, 0);
}

// A row of the table: shaded every second time, with a line under it.
class TableRow final : public QWidget {
public:
    explicit TableRow(bool shaded) : m_shaded(shaded) {}

    // A row that is kept can move from an even to an odd place when a row above it goes, so its
    // shade can change without the row being made again.
    void setShaded(bool shaded)
    {
        if (shaded != m_shaded) {
            m_shaded = shaded;
            update();
        }
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        if (m_shaded)
            painter.fillRect(rect(), Palette::withOpacity(Palette::white, 0.03));
        // The divider takes the bottom pixel row inside the widget, so rows can be stacked without
        // spacing.
        painter.fillRect(QRect(0, height() - 1, width(), 1), QColor(Palette::divider));
    }

private:
    bool m_shaded;
};

// The table's scrolling rows: as tall as makes the whole dialog 880 × 560 where the window has room for it, and
// as much shorter as a lower window needs.
class TableScroll final : public QScrollArea {
public:
    // The 280 is the height set aside for everything in the dialog but the rows. With a dialog 560
    // high, that leaves 280 for the rows too.
    static constexpr int preferredHeight = DeskDifferencesDialog::dialogHeight - 280;
    static constexpr int leastHeight = 100;
    // The room the dialog service keeps around a dialog.
    static constexpr int windowMargin = 16;

    [[nodiscard]] QSize sizeHint() const override
    {
        int height = preferredHeight;
        // From the window's height go the margins and the rest of the dialog. At 500 high, 500 -
        // 32 - 280 leaves 188 for the rows; at 400 the result of 88 is raised to 100, and at 700
        // it is held at 280. Before the area is inside a window, window() is the area itself and
        // the preferred height stands.
        if (const QWidget *top = window(); top && top != this)
            height =
                std::clamp(top->height() - 2 * windowMargin - (DeskDifferencesDialog::dialogHeight - preferredHeight),
                           leastHeight, preferredHeight);
        return {QScrollArea::sizeHint().width(), height};
    }
    [[nodiscard]] QSize minimumSizeHint() const override
    {
        return {QScrollArea::minimumSizeHint().width(), leastHeight};
    }
    // Its rows scroll, so their wrapped height asks nothing of the dialog.
    [[nodiscard]] bool hasHeightForWidth() const override { return false; }
    [[nodiscard]] int heightForWidth(int) const override { return -1; }

protected:
    void showEvent(QShowEvent *event) override
    {
        QScrollArea::showEvent(event);
        // The window is looked up when the area is shown, since only then is it sure to be inside
        // one. Comparing with m_watched avoids installing the filter again each time it is shown
        // in the same window.
        if (QWidget *top = window(); top && top != this && top != m_watched) {
            m_watched = top;
            top->installEventFilter(this);
        }
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // sizeHint depends on the window's height, which the layout can't know, so a resize has to
        // tell it to ask again.
        if (watched == m_watched && event->type() == QEvent::Resize)
            updateGeometry();
        // QScrollArea filters events of its own content to keep the scroll bars right, so every
        // event is passed on to it.
        return QScrollArea::eventFilter(watched, event);
    }

private:
    // Becomes null if the window is destroyed first, so no stale pointer is compared.
    QPointer<QWidget> m_watched;
};

} // namespace

// --- Rows --------------------------------------------------------------------------------------------------------

void DifferenceRow::keep(bool useDesk) const
{
    // A row can merge several differences, and each brought its own action; all of them get the
    // same choice, true for the desk and false for the app.
    for (const auto &action : settleActions)
        action(useDesk);
}

QString DifferenceRow::macroLines(const DeskMacro &macro)
{
    QStringList lines;
    int number = 1;
    // Lines are numbered from 1, and a line switched off is marked: "2. (off) " and then its
    // command.
    for (const DeskMacroLine &line : macro.lines) {
        lines << QString::number(number++) + QStringLiteral(". ") + (line.on ? QString() : QStringLiteral("(off) "))
                + line.command;
    }
    return lines.join(QLatin1Char('\n'));
}

std::vector<DifferenceRow> DifferenceRow::gather(const std::vector<DeskDifference> &store,
                                                 const std::vector<ShowfileDifference> &showfile,
                                                 const std::vector<DeskSetupDifference> &setup,
                                                 const StoreSettle &settleStore, const ShowfileSettle &settleShowfile,
                                                 const SetupSettle &settleSetup)
{
    std::vector<DifferenceRow> rows;
    // Holds positions in rows, not pointers, because the vector may move its rows as it grows.
    std::map<QString, size_t> byKey;
    // Finds the row with this key or adds one at the end, so rows stand in the order their keys
    // first appear and keep the title given first. The reference returned is good only until the
    // next row is added.
    auto rowFor = [&](const QString &key, const QString &title) -> DifferenceRow & {
        const auto found = byKey.find(key);
        if (found != byKey.end())
            return rows[found->second];
        byKey.emplace(key, rows.size());
        DifferenceRow &row = rows.emplace_back();
        row.key = key;
        row.title = title;
        return row;
    };

    for (const DeskDifference &difference : store) {
        DifferenceRow &row = rowFor(difference.uid, difference.songName);
        DifferenceLine line{difference.label, difference.appText, difference.deskText, {}, {}};
        // Without an earlier desk value there is nothing to call changed or unchanged. Both notes
        // then stay empty, and makeRow adds no label for them.
        if (difference.hadDeskValue) {
            line.appNote = difference.appChanged ? QStringLiteral("changed in the app") : QStringLiteral("unchanged");
            line.deskNote =
                difference.deskChanged ? QStringLiteral("changed on the desk") : QStringLiteral("unchanged");
        }
        row.lines.push_back(std::move(line));
        // The action holds its own copies of the difference and the callback, so it can run after
        // the lists passed in are gone.
        row.settleActions.emplace_back([settleStore, difference](bool useDesk) { settleStore(difference, useDesk); });
    }

    for (const ShowfileDifference &difference : showfile) {
        // For a song the key is used, so that its showfile differences join the row the store made
        // when that key equals the song's uid. Any other kind goes by its id.
        const QString key = difference.kind == QStringLiteral("song") ? difference.key : difference.id;
        DifferenceRow &row = rowFor(key, difference.name);
        for (const ShowfileDifferenceRow &item : difference.rows) {
            row.lines.push_back({item.label, item.appText, item.showfileText, QStringLiteral("in the app"),
                                 QStringLiteral("saved in the showfile")});
        }
        // One action for the whole difference, though it may have added several lines: they are
        // settled together.
        row.settleActions.emplace_back(
            [settleShowfile, difference](bool useDesk) { settleShowfile(difference, useDesk); });
    }

    for (const DeskSetupDifference &difference : setup) {
        const QString title = difference.name == DeskSetup::songMacro ? QStringLiteral("Song Macro lines")
                                                                      : difference.name + QStringLiteral(" macro");
        // The prefix keeps a macro's key apart from the keys of songs and showfile items, which
        // are used as they come.
        DifferenceRow &row = rowFor(QStringLiteral("setup-") + difference.name, title);
        // Marks the row as a macro, which settleAll uses to send such rows together.
        row.setupMacro = difference.name;
        row.subtitle = DeskSetup::reason(difference.appMacro, difference.deskMacro ? &*difference.deskMacro : nullptr,
                                         difference.songNumbers);
        // The whole macro is one line of the table, with each side's commands as numbered text,
        // rather than a line per command.
        row.lines.push_back(
            {QStringLiteral("Lines"), macroLines(difference.appMacro),
             difference.deskMacro ? macroLines(*difference.deskMacro) : QStringLiteral("Not on the desk"),
             QStringLiteral("in the app"), QStringLiteral("on the desk")});
        row.settleActions.emplace_back([settleSetup, difference](bool useDesk) { settleSetup(difference, useDesk); });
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
    // A 0 stands for a column that stretches; its heading gets no fixed width.
    const int widths[] = {itemWidth, whatWidth, 0, 0, keepWidth};
    for (int i = 0; i < headings.size(); ++i) {
        QLabel *heading = plainLabel(headings[i], uiFont(11, QFont::Bold), QColor(Palette::greyText));
        heading->setContentsMargins(0, 0, columnSpacing, 0);
        if (widths[i] > 0)
            heading->setFixedWidth(widths[i]);
        header->addWidget(heading, 0, i);
    }
    column->addWidget(m_header);

    m_scroll = new TableScroll;
    m_scroll->setObjectName(QStringLiteral("differences-rows"));
    // The row list follows the width of the visible area, so long texts wrap instead of running
    // off to the side.
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The bar is always there, so its width can be counted into the header's margin once and stays
    // right whatever the number of rows.
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_rowsBox = new QWidget;
    m_rowsBox->setObjectName(QStringLiteral("differences-row-list"));
    m_rowsLayout = new QVBoxLayout(m_rowsBox);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(0);
    m_emptyText = plainLabel(QStringLiteral("Nothing differs between the app and the desk."), uiFont(14),
                             QColor(Palette::greyText));
    m_emptyText->setObjectName(QStringLiteral("differences-empty"));
    m_emptyText->setContentsMargins(rowPadding, 16, rowPadding, 16);
    // The empty text and the stretch after it are the two permanent items of this layout.
    // refresh() relies on exactly these two standing last.
    m_rowsLayout->addWidget(m_emptyText);
    m_rowsLayout->addStretch(1);
    m_scroll->setWidget(m_rowsBox);
    column->addWidget(m_scroll, 1);
    // The scroll bar takes width from the rows but not from the header. The header's right margin
    // is widened by as much, or its APP, DESK and KEEP headings would drift to the right of their
    // columns.
    header->setContentsMargins(rowPadding, 6, rowPadding + m_scroll->verticalScrollBar()->sizeHint().width(), 6);

    for (Observable *owner : std::initializer_list<Observable *>{&m_store, &m_showfileSync, &m_setupSync})
        connect(owner, &Observable::changed, this, &DeskDifferencesDialog::scheduleRefresh);
    // Fills the table at once; the connections above only report later changes.
    refresh();
}

AppDialog *DeskDifferencesDialog::open(QWidget *over, LibraryStore &store, DifferenceRow::StoreSettle settle,
                                       ShowfileSync &showfileSync, DeskSetupSync &setupSync)
{
    auto *content = new DeskDifferencesDialog(store, std::move(settle), showfileSync, setupSync);
    auto *close = new DeskButton(QStringLiteral("Close"));
    close->setObjectName(QStringLiteral("differences-close"));
    // The service narrows it to the window where the window is narrower.
    auto *dialog = new AppDialog(QStringLiteral("App and desk differ"), content, {close}, dialogWidth);
    // Both ways of closing can be called after the dialog is gone, so they check this guard and
    // then do nothing.
    QPointer<AppDialog> guard(dialog);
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

std::vector<DifferenceRow> DeskDifferencesDialog::rows() const
{
    // The two syncs are held by guarded pointers, since the actions may run when one no longer
    // exists; the choice is then dropped.
    return DifferenceRow::gather(
        m_store.deskDifferences(), m_showfileSync.differences(), m_setupSync.differences(), m_settle,
        [sync = QPointer<ShowfileSync>(&m_showfileSync)](const ShowfileDifference &d, bool useDesk) {
            if (sync)
                sync->settle(d, useDesk);
        },
        [sync = QPointer<DeskSetupSync>(&m_setupSync)](const DeskSetupDifference &d, bool useDesk) {
            if (sync)
                sync->settle(d, useDesk);
        });
}

bool DeskDifferencesDialog::empty() const
{
    // Asks the owners rather than the rows on screen, which may still be waiting for their
    // refresh.
    return m_store.deskDifferences().empty() && m_showfileSync.differences().empty()
        && m_setupSync.differences().empty();
}

void DeskDifferencesDialog::one(const std::function<void()> &choice)
{
    // Settling can lead to this widget being deleted, so no member may be touched after the choice
    // until the pointer has been checked.
    const QPointer<DeskDifferencesDialog> alive(this);
    choice();
    if (alive && empty())
        close();
}

void DeskDifferencesDialog::keepRow(const QString &key, bool useDesk)
{
    // The key is copied into the call, because the reference may belong to a button that is
    // deleted while the choice runs. If no row has the key any more, nothing is settled.
    one([this, key, useDesk] {
        for (const DifferenceRow &row : rows()) {
            if (row.key == key) {
                row.keep(useDesk);
                return;
            }
        }
    });
}

void DeskDifferencesDialog::settleAll(bool useDesk)
{
    const QPointer<DeskDifferencesDialog> alive(this);
    QStringList macros;
    // The loop runs over its own list of rows, so changes made by settling one don't disturb the
    // rest.
    for (const DifferenceRow &row : rows()) {
        // The app's macros go to the desk together, so the desk takes them in one save.
        if (!useDesk && row.setupMacro) {
            // For a song and two macros with the app's side chosen, the song is settled in the
            // loop and both macros leave in one send afterwards. With the desk's side chosen, each
            // macro is settled by itself.
            macros << *row.setupMacro;
            continue;
        }
        row.keep(useDesk);
        // If settling has removed the dialog, the remaining rows are left alone.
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
    // Without a handler, as when the widget was not made by open(), there is nothing to close.
    if (onClose)
        onClose();
}

void DeskDifferencesDialog::refresh()
{
    const std::vector<DifferenceRow> gathered = rows();
    std::vector<ShownRow> shown;
    shown.reserve(gathered.size());
    for (const DifferenceRow &row : gathered) {
        // All texts of a row in a fixed order, title and subtitle first and then five per line, so
        // a row with two lines has 12. Two rows read the same exactly when these lists are equal.
        std::vector<QString> texts{row.title, row.subtitle};
        for (const DifferenceLine &line : row.lines)
            texts.insert(texts.end(), {line.what, line.appValue, line.deskValue, line.appNote, line.deskNote});
        shown.push_back({row.key, std::move(texts), nullptr});
    }
    // Also false when the number of rows differs. With no rows on the very first call both lists
    // are empty, so the function ends here and the empty text stays visible as it was made.
    const bool same =
        std::equal(shown.begin(), shown.end(), m_shown.begin(), m_shown.end(),
                   [](const ShownRow &a, const ShownRow &b) { return a.key == b.key && a.texts == b.texts; });
    if (same)
        return;

    // Rows that still say the same keep their widgets; the buttons find their row by key when pressed.
    std::map<QString, ShownRow *> old;
    // These pointers lead into m_shown, which must not change until the new list is moved into it
    // at the end.
    for (ShownRow &row : m_shown)
        old.emplace(row.key, &row);
    for (size_t i = 0; i < shown.size(); ++i) {
        const auto found = old.find(shown[i].key);
        if (found != old.end() && found->second->texts == shown[i].texts) {
            // Taking the widget out leaves null behind, so the deletion below spares it. The cast
            // holds because makeRow makes every row widget, always as a TableRow.
            shown[i].widget = std::exchange(found->second->widget, nullptr);
            static_cast<TableRow *>(shown[i].widget)->setShaded(i % 2 == 1);
        }
    }
    // Rows that are gone or read differently lose their widgets here; for the kept ones this
    // deletes null, which does nothing.
    for (ShownRow &row : m_shown)
        delete row.widget;
    // Deleting a widget already removed its item from the layout, so these are the items of kept
    // rows. Only the items are deleted; the widgets live on and are inserted again at their new
    // places.
    while (m_rowsLayout->count() > 2)
        delete m_rowsLayout->takeAt(0);

    m_rowKeys.clear();
    for (size_t i = 0; i < shown.size(); ++i) {
        // shown and gathered have the same order and length, so index i means the same row in
        // both.
        if (!shown[i].widget)
            shown[i].widget = makeRow(gathered[i], int(i));
        // Inserting at i puts the rows in order ahead of the empty text and the stretch.
        m_rowsLayout->insertWidget(int(i), shown[i].widget);
        if (m_rowsBox->isVisible())
            shown[i].widget->show(); // at once, not at the layout's next turn
        m_rowKeys << shown[i].key;
    }
    m_shown = std::move(shown);
    m_emptyText->setVisible(gathered.empty());
}

QWidget *DeskDifferencesDialog::makeRow(const DifferenceRow &row, int index)
{
    auto *box = new TableRow(index % 2 == 1);
    box->setObjectName(QStringLiteral("difference-row-") + row.key);
    auto *grid = new QGridLayout(box);
    setColumns(grid);
    grid->setContentsMargins(rowPadding, rowPadding, rowPadding, rowPadding);
    grid->setVerticalSpacing(10);

    // At least 1, because the item and KEEP cells span this many grid rows, and a row without
    // lines still needs a valid span.
    const int lineCount = std::max(1, int(row.lines.size()));
    auto *item = new QWidget;
    item->setFixedWidth(itemWidth);
    auto *itemColumn = new QVBoxLayout(item);
    itemColumn->setContentsMargins(0, 0, columnSpacing, 0);
    itemColumn->setSpacing(2);
    const QFont titleFont = uiFont(14, QFont::Bold);
    // The title is measured 4 pixels narrower than the room it gets, so that the label doesn't
    // wrap a measured line once more.
    QLabel *title =
        wrappingLabel(fitLines(row.title, titleFont, itemWidth - columnSpacing - 4, 2), titleFont, Palette::text, true);
    title->setObjectName(QStringLiteral("difference-title"));
    itemColumn->addWidget(title);
    if (!row.subtitle.isEmpty()) {
        QLabel *subtitle = wrappingLabel(row.subtitle, uiFont(12), Palette::greyText);
        subtitle->setObjectName(QStringLiteral("difference-subtitle"));
        itemColumn->addWidget(subtitle);
    }
    // Holds the title at the top when the values beside it are taller.
    itemColumn->addStretch(1);
    grid->addWidget(item, 0, 0, lineCount, 1);

    int lineRow = 0;
    for (const DifferenceLine &line : row.lines) {
        QLabel *what = wrappingLabel(line.what, uiFont(13, QFont::DemiBold), Palette::greyText);
        what->setObjectName(QStringLiteral("difference-what"));
        what->setFixedWidth(whatWidth);
        what->setContentsMargins(0, 0, columnSpacing, 0);
        grid->addWidget(what, lineRow, 1);
        const std::pair<QString, QString> sides[] = {{line.appValue, line.appNote}, {line.deskValue, line.deskNote}};
        for (int side = 0; side < 2; ++side) {
            auto *cell = new QWidget;
            // The cell's wanted width is ignored, so a long command can't widen its column and the
            // two sides stay equally wide.
            cell->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            auto *cellColumn = new QVBoxLayout(cell);
            cellColumn->setContentsMargins(0, 0, columnSpacing, 0);
            cellColumn->setSpacing(2);
            // Only the display is cut. refresh() compares the full values, so a change beyond the
            // visible lines still makes the row anew.
            QLabel *value = wrappingLabel(firstLines(sides[side].first, valueLines), uiFont(13), Palette::text, true);
            value->setObjectName(side == 0 ? QStringLiteral("difference-app") : QStringLiteral("difference-desk"));
            // A narrow window narrows the two value columns, never pushes KEEP out of sight.
            value->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            value->setMinimumWidth(40);
            cellColumn->addWidget(value);
            if (!sides[side].second.isEmpty()) {
                QLabel *note = wrappingLabel(sides[side].second, uiFont(11), Palette::greyText);
                note->setObjectName(side == 0 ? QStringLiteral("difference-app-note")
                                              : QStringLiteral("difference-desk-note"));
                note->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
                note->setMinimumWidth(40);
                note->setProperty("elides", true);
                cellColumn->addWidget(note);
            }
            cellColumn->addStretch(1);
            // Side 0 goes to the APP column, 2, and side 1 to the DESK column, 3.
            grid->addWidget(cell, lineRow, 2 + side);
        }
        ++lineRow;
    }

    auto *keep = new QWidget;
    keep->setFixedWidth(keepWidth);
    auto *keepRowLayout = new QHBoxLayout(keep);
    keepRowLayout->setContentsMargins(0, 0, 0, 0);
    keepRowLayout->setSpacing(6);
    // The buttons outlive the row passed in, which belongs to the caller's list, so they hold a
    // copy of its key.
    const QString key = row.key;
    auto *app = new DeskButton(
        QStringLiteral("App"), [this, key] { keepRow(key, false); }, ButtonKind::neutral, 13);
    app->setObjectName(QStringLiteral("difference-keep-app"));
    auto *desk = new DeskButton(
        QStringLiteral("Desk"), [this, key] { keepRow(key, true); }, ButtonKind::neutral, 13);
    desk->setObjectName(QStringLiteral("difference-keep-desk"));
    keepRowLayout->addWidget(app);
    keepRowLayout->addWidget(desk);
    keepRowLayout->addStretch(1);
    // One pair of buttons serves all lines of the row, and stays at the top however tall the row
    // grows.
    grid->addWidget(keep, 0, 4, lineCount, 1, Qt::AlignTop);
    return box;
}
