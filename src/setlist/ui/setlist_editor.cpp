/*
 * Shows a show's setlist as a column of rows and edits it by mouse, keys, menus and drags. Rows
 * and handles hold no logic of their own: they pass their mouse events to the editor, which keeps
 * the selection, the current row and any move under way. Entries are known by pointer, and since
 * the list can change while a menu, dialog or drag is open, they are looked up again before use.
 * An edit of this show ends in setlistChanged(), which reports it and calls refresh() to fit the
 * rows to the list.
 */
#include "setlist/ui/setlist_editor.h"

#include "console/console_link.h"
#include "desk/desk_sync.h"
#include "library/library_store.h"
#include "setlist/show_sync.h"
#include "setlist/ui/add_songs_dialog.h"
#include "theme/ui/drag_label.h"
#include "theme/ui/focus_ring.h"
#include "theme/ui/fonts.h"
#include "theme/ui/mac_menu.h"
#include "theme/ui/palette.h"
#include "theme/ui/songs_drag.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace {

constexpr int bodyHeight = 50;
constexpr int encoreHeight = 22;

// A song's name on one line, cut with an ellipsis in a narrow page.
class NameLabel final : public QLabel {
public:
    explicit NameLabel(QWidget *parent) : QLabel(parent)
    {
        setTextFormat(Qt::PlainText);
        // With its width ignored by the layout, a long name is given whatever the row has left and
        // is cut there, instead of pushing the BPM and the handle out.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setProperty("elides", true);
    }
    [[nodiscard]] QSize minimumSizeHint() const override { return {60, fontMetrics().height() + 2}; }
    [[nodiscard]] QSize sizeHint() const override
    {
        return {fontMetrics().horizontalAdvance(text()) + 4, fontMetrics().height() + 2};
    }

protected:
    // Cut with an ellipsis, the name shows whole in its tooltip.
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::ToolTip) {
            auto *help = static_cast<QHelpEvent *>(event);
            // Measured against the same width paintEvent() cuts to, so the tooltip comes up just
            // when the name is shortened. When it fits, a tooltip still showing is taken down.
            if (fontMetrics().horizontalAdvance(text()) > contentsRect().width())
                QToolTip::showText(help->globalPos(), text(), this);
            else
                QToolTip::hideText();
            return true;
        }
        return QLabel::event(event);
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setFont(font());
        painter.setPen(palette().color(QPalette::WindowText));
        const QRect box = contentsRect();
        painter.drawText(box, Qt::AlignVCenter | Qt::AlignLeft,
                         fontMetrics().elidedText(text(), Qt::ElideRight, box.width()));
    }
};

// The amber line with "ENCORE" in its middle, above the row that starts the encore.
class EncoreLine final : public QWidget {
public:
    explicit EncoreLine(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("entry-encore"));
        setFixedHeight(encoreHeight);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const QFont font = uiFont(11, QFont::Bold);
        p.setFont(font);
        const QString text = QStringLiteral("ENCORE");
        const int w = QFontMetrics(font).horizontalAdvance(text) + 16;
        const int mid = height() / 2;
        const int left = (width() - w) / 2;
        p.setPen(QPen(QColor(Palette::amber), 1));
        p.drawLine(12, mid, left, mid);
        p.drawLine(left + w, mid, width() - 12, mid);
        p.drawText(QRect(left, 0, w, height()), Qt::AlignCenter, text);
    }
};

// The small amber dot of an entry picked from the search on the night.
class PickedDot final : public QWidget {
public:
    explicit PickedDot(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("entry-picked"));
        setFixedSize(12, 12);
        setToolTip(QStringLiteral("Picked from the search on the night"));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(Palette::amber));
        p.drawEllipse(QRectF(2, 2, 8, 8));
    }
};

// The month names are fixed, whatever the locale. An invalid date has month 0, which would index
// before the table, so it gives an empty text instead.
QString dayText(const QDate &d)
{
    static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    if (!d.isValid())
        return QString();
    return QStringLiteral("%1 %2 %3").arg(d.day()).arg(QLatin1String(months[d.month() - 1])).arg(d.year());
}

} // namespace

// The grab icon at a row's right end: dragging it moves that one entry, whatever the selection.
class EntryHandle final : public QWidget {
public:
    EntryHandle(SetlistEditor &editor, QWidget *parent) : QWidget(parent), m_editor(editor)
    {
        setObjectName(QStringLiteral("entry-handle"));
        setFixedSize(32, bodyHeight);
        setCursor(Qt::OpenHandCursor);
        setToolTip(QStringLiteral("Drag to move this song"));
    }
    // Set by EntryRow::setEntry() whenever the row is given an entry; null until then, when a
    // press is ignored.
    SetlistEntryPtr entry;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(Palette::greyText));
        const QPointF c = QRectF(rect()).center();
        for (int row = -1; row <= 1; ++row) {
            for (int col = 0; col < 2; ++col)
                p.drawEllipse(QPointF(c.x() - 3 + 6 * col, c.y() + 6 * row), 1.6, 1.6);
        }
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        // An ignored press goes on to the row behind, so a right click on the handle still opens
        // the entry's menu. A left press stops here and leaves the selection as it was.
        if (event->button() != Qt::LeftButton || !entry)
            return event->ignore();
        setCursor(Qt::ClosedHandCursor);
        m_editor.handlePressed(entry);
    }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        if (event->buttons() & Qt::LeftButton)
            m_editor.handleMoved(event->globalPosition().toPoint());
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        setCursor(Qt::OpenHandCursor);
        // The release point counts as a last move, so the gap is up to date before
        // handleReleased() acts on it.
        m_editor.handleMoved(event->globalPosition().toPoint());
        m_editor.handleReleased();
    }

private:
    SetlistEditor &m_editor;
};

// One row of the setlist: the running number, the name with what the desk lacks under it, the BPM, "CUT", the
// dot of a song picked on the night, and the handle; above it the encore line when the encore starts here.
class EntryRow final : public QWidget {
public:
    EntryRow(SetlistEditor &editor, QWidget *parent) : QWidget(parent), m_editor(editor)
    {
        setObjectName(QStringLiteral("setlist-row"));
        auto *outer = new QVBoxLayout(this);
        outer->setContentsMargins(0, 0, 0, 0);
        outer->setSpacing(0);
        m_encore = new EncoreLine(this);
        outer->addWidget(m_encore);

        m_body = new QWidget(this);
        m_body->setObjectName(QStringLiteral("entry-body"));
        // Only the body has a fixed height; the encore line adds its own above it. A row is
        // therefore 50 px high, or 72 where the encore starts, and code that needs the body's
        // place must ask for its geometry.
        m_body->setFixedHeight(bodyHeight);
        auto *row = new QHBoxLayout(m_body);
        row->setContentsMargins(10, 0, 4, 0);
        row->setSpacing(12);
        m_number = plainLabel(QString(), mono(13, QColor(Palette::greyText)).font, QColor(Palette::greyText), m_body);
        m_number->setObjectName(QStringLiteral("entry-number"));
        m_number->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // Room for three digits whatever the number, so the names line up from row to row.
        m_number->setFixedWidth(QFontMetrics(m_number->font()).horizontalAdvance(QStringLiteral("000")) + 2);
        row->addWidget(m_number);

        auto *texts = new QVBoxLayout;
        texts->setContentsMargins(0, 0, 0, 0);
        texts->setSpacing(1);
        texts->addStretch(1);
        m_name = new NameLabel(m_body);
        m_name->setObjectName(QStringLiteral("entry-name"));
        texts->addWidget(m_name);
        m_note = plainLabel(QString(), uiFont(12), QColor(Palette::amber), m_body);
        m_note->setObjectName(QStringLiteral("entry-note"));
        texts->addWidget(m_note);
        texts->addStretch(1);
        row->addLayout(texts, 1);

        m_bpm = plainLabel(QString(), mono(12).font, QColor(Palette::greyText), m_body);
        m_bpm->setObjectName(QStringLiteral("entry-bpm"));
        row->addWidget(m_bpm);
        m_cut = plainLabel(QStringLiteral("CUT"), uiFont(11, QFont::Bold), QColor(Palette::greyText), m_body);
        m_cut->setObjectName(QStringLiteral("entry-cut"));
        row->addWidget(m_cut);
        m_dot = new PickedDot(m_body);
        row->addWidget(m_dot);
        m_handle = new EntryHandle(editor, m_body);
        row->addWidget(m_handle);
        outer->addWidget(m_body);
    }

    // Rows are reused: after a removal or a move the same widget stands for another entry.
    // Everything that depends on the entry must therefore be set here in both directions, shown as
    // well as hidden, or the look of the one before would stay.
    void setEntry(const SetlistEntryPtr &entry, std::optional<int> number, bool odd, bool selected)
    {
        m_entry = entry;
        m_handle->entry = entry;
        m_odd = odd;
        m_selectedLook = selected;
        m_number->setText(number ? QString::number(*number) : QStringLiteral("–"));
        const SongPtr &song = entry->song;
        m_name->setText(song ? song->name : QStringLiteral("Missing song"));
        QFont nameFont = uiFont(17, QFont::DemiBold);
        nameFont.setStrikeOut(entry->isCut);
        m_name->setFont(nameFont);
        QPalette pal = m_name->palette();
        pal.setColor(QPalette::WindowText, entry->isCut ? QColor(Palette::greyText) : QColor(Palette::text));
        m_name->setPalette(pal);
        QString note;
        // The first case that fits wins: a song with appOnly set is reported as not made yet,
        // whatever its onDesk says.
        if (!song)
            note = QStringLiteral("Deleted from the library");
        else if (song->appOnly)
            note = QStringLiteral("Not made on the desk yet");
        else if (!song->onDesk)
            note = QStringLiteral("Not on the desk");
        m_note->setText(note);
        m_note->setVisible(!note.isEmpty());
        const bool hasBpm = song && song->bpm > 0;
        m_bpm->setText(hasBpm ? QStringLiteral("%1 BPM").arg(song->bpm) : QString());
        m_bpm->setVisible(hasBpm);
        m_cut->setVisible(entry->isCut);
        m_dot->setVisible(entry->isAudible);
        m_encore->setVisible(entry->startsEncore);
        update();
    }

    void setIndicator(bool top, bool bottom)
    {
        // repaintRows() calls this for every row each time the gap moves, so rows whose lines stay
        // the same skip the repaint.
        if (top == m_lineTop && bottom == m_lineBottom)
            return;
        m_lineTop = top;
        m_lineBottom = bottom;
        update();
    }

    [[nodiscard]] const SetlistEntryPtr &entry() const { return m_entry; }
    [[nodiscard]] QWidget *body() const { return m_body; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const QRect body = m_body->geometry();
        if (m_selectedLook)
            p.fillRect(body, Palette::withOpacity(Palette::amber, 0.28));
        else if (m_odd)
            p.fillRect(body, Palette::withOpacity(Palette::white, 0.03));
        if (m_lineTop)
            p.fillRect(QRect(body.left(), body.top(), body.width(), 2), QColor(Palette::amber));
        // QRect::bottom() is the last pixel inside the body, so a body from 0 to 49 gets its line
        // on 48 and 49, within its own area.
        if (m_lineBottom)
            p.fillRect(QRect(body.left(), body.bottom() - 1, body.width(), 2), QColor(Palette::amber));
        if (m_editor.isCurrentMarked(m_entry))
            paintFocusRing(p, QRectF(body), 4);
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        const QPoint global = event->globalPosition().toPoint();
        if (event->button() == Qt::LeftButton)
            m_editor.bodyPressed(m_entry, event->modifiers(), global);
        else if (event->button() == Qt::RightButton)
            m_editor.entryMenu(m_entry, global);
    }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        if (event->buttons() & Qt::LeftButton)
            m_editor.bodyMoved(event->globalPosition().toPoint());
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton)
            m_editor.bodyReleased(m_entry, event->globalPosition().toPoint());
    }

private:
    SetlistEditor &m_editor;
    SetlistEntryPtr m_entry;
    bool m_odd = false;
    bool m_selectedLook = false;
    // The amber drop line, on the body's top or bottom edge. The bottom one serves only the last
    // row, for the gap after the end.
    bool m_lineTop = false;
    bool m_lineBottom = false;
    QWidget *m_encore = nullptr;
    QWidget *m_body = nullptr;
    QLabel *m_number = nullptr;
    QLabel *m_name = nullptr;
    QLabel *m_note = nullptr;
    QLabel *m_bpm = nullptr;
    QLabel *m_cut = nullptr;
    QWidget *m_dot = nullptr;
    EntryHandle *m_handle = nullptr;
};

SetlistEditor::SetlistEditor(ShowPtr show, LibraryStore &store, ShowSync &showSync, QWidget *parent)
    : QWidget(parent), m_show(std::move(show)), m_store(store), m_showSync(showSync)
{
    setObjectName(QStringLiteral("show-setlist"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("setlist-scroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The list is one Tab stop, as the song table is; its rows are walked with the arrows.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    setFocusPolicy(Qt::StrongFocus);
    m_rowsBox = new QWidget(m_scroll);
    m_rowsBox->setObjectName(QStringLiteral("setlist-rows"));
    m_rowsLayout = new QVBoxLayout(m_rowsBox);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(0);
    // The stretch stays last, since refresh() inserts rows before it; it keeps a short list at the
    // top of the view.
    m_rowsLayout->addStretch(1);
    m_scroll->setWidget(m_rowsBox);
    outer->addWidget(m_scroll);
    setAcceptDrops(true);
    // dragOut() starts the platform's drag through this function, and exec() returns only when
    // that drag has ended.
    m_runDrag = [](QDrag &drag) { drag.exec(Qt::CopyAction); };
    refresh();
}

SetlistEditor::~SetlistEditor() = default;

DragLabel *SetlistEditor::dragLabel() const
{
    return m_dragFeedback.label();
}

std::vector<std::optional<int>> SetlistEditor::runningNumbers(const Show &show)
{
    // One element for each entry, in the same order. A cut entry has no number and uses none up:
    // with the second of three cut, the result is 1, none, 2.
    std::vector<std::optional<int>> numbers;
    numbers.reserve(show.setlist.size());
    int next = 0;
    for (const SetlistEntryPtr &e : show.setlist)
        numbers.push_back(e->isCut ? std::nullopt : std::optional<int>(++next));
    return numbers;
}

std::vector<SetlistEntryPtr> SetlistEditor::droppedOrder(const std::vector<SetlistEntryPtr> &setlist,
                                                         const std::vector<SetlistEntryPtr> &block, int dropIndex)
{
    // dropIndex is a gap in the list as it stands, before the block is taken out; k turns it into
    // a place among the entries that stay. Moving B and D of A B C D E to gap 4 leaves A C E, k
    // counts A and C, and the result is A C B D E. The block keeps its setlist order, and a block
    // entry no longer in the setlist is not brought back.
    const std::set<SetlistEntryPtr> moving(block.begin(), block.end());
    std::vector<SetlistEntryPtr> rest;
    std::vector<SetlistEntryPtr> ordered;
    std::size_t k = 0;
    for (std::size_t i = 0; i < setlist.size(); ++i) {
        if (moving.contains(setlist[i])) {
            ordered.push_back(setlist[i]);
        } else {
            rest.push_back(setlist[i]);
            if (int(i) < dropIndex)
                ++k;
        }
    }
    std::vector<SetlistEntryPtr> out(rest.begin(), rest.begin() + std::ptrdiff_t(k));
    out.insert(out.end(), ordered.begin(), ordered.end());
    out.insert(out.end(), rest.begin() + std::ptrdiff_t(k), rest.end());
    return out;
}

QString SetlistEditor::showLabel(const Show &show)
{
    const QString name = show.name.isEmpty() ? QStringLiteral("Untitled show") : show.name;
    return name + QStringLiteral(" · ") + dayText(show.date.date());
}

std::vector<SetlistEntryPtr> SetlistEditor::chosen() const
{
    std::vector<SetlistEntryPtr> out;
    // Walks the setlist, not m_selected, so the entries come out in playing order whatever the
    // order they were selected in.
    for (const SetlistEntryPtr &e : m_show->setlist) {
        if (m_selected.contains(e))
            out.push_back(e);
    }
    return out;
}

QWidget *SetlistEditor::row(int position) const
{
    if (position < 0 || position >= int(m_rows.size()))
        return nullptr;
    return m_rows[std::size_t(position)];
}

int SetlistEditor::positionOf(const SetlistEntryPtr &entry) const
{
    // Compares pointers, so two entries of the same song stay distinct. The -1 for an entry that
    // is gone is what the menu and drag code tests before it acts.
    const auto &list = m_show->setlist;
    const auto it = std::find(list.begin(), list.end(), entry);
    return it == list.end() ? -1 : int(it - list.begin());
}

void SetlistEditor::refresh()
{
    const auto &list = m_show->setlist;
    // Entries may have left the list by a removal here or by a change made elsewhere, so what
    // refers to them is dropped before the rows are filled. m_anchor is left as it is, because
    // press() looks up its position before using it.
    std::erase_if(m_selected, [this](const SetlistEntryPtr &e) { return positionOf(e) < 0; });
    if (m_pressed && positionOf(m_pressed) < 0)
        m_pressed.reset();
    if (m_current && positionOf(m_current) < 0)
        m_current.reset();

    while (m_rows.size() < list.size()) {
        auto *row = new EntryRow(*this, m_rowsBox);
        m_rowsLayout->insertWidget(int(m_rows.size()), row);
        m_rows.push_back(row);
    }
    // Surplus rows go from the end, whichever entry was removed: taking out the second of five
    // drops the fifth widget, and the others are given the entries moved up.
    while (m_rows.size() > list.size()) {
        EntryRow *row = m_rows.back();
        m_rows.pop_back();
        row->hide();
        if (m_dragRunning)
            m_retiredRows.push_back(row); // the drag's loop runs inside this row's event
        else
            row->deleteLater(); // it may be the row under the pointer, still in its own event
    }
    const std::vector<std::optional<int>> numbers = runningNumbers(*m_show);
    for (std::size_t i = 0; i < list.size(); ++i)
        m_rows[i]->setEntry(list[i], numbers[i], i % 2 == 1, isSelected(list[i]));
    // Needed after the refill, since a row may now stand for another entry and the dimming goes by
    // entry.
    repaintRows();
}

std::optional<int> SetlistEditor::indicatorGap() const
{
    // A gap is counted from 0 to the number of rows: gap i lies before row i, and the last one
    // after the final row. Nothing is returned when no move is under way or when it has not met a
    // gap yet.
    if (m_moving)
        return m_dropIndex;
    if (m_handleEntry)
        return m_handleGap;
    return std::nullopt;
}

bool SetlistEditor::isMovingEntry(const SetlistEntryPtr &entry) const
{
    if (m_handleEntry)
        return entry == m_handleEntry;
    return m_moving && std::find(m_moving->begin(), m_moving->end(), entry) != m_moving->end();
}

void SetlistEditor::repaintRows()
{
    const std::optional<int> gap = indicatorGap();
    const int count = int(m_rows.size());
    QList<QWidget *> dimmed;
    for (int i = 0; i < count; ++i) {
        EntryRow *row = m_rows[std::size_t(i)];
        // With three rows, gap 1 draws on top of the second row and gap 3 under the third. Each
        // gap is thus drawn once, never by both of its neighbours.
        row->setIndicator(gap && *gap == i, gap && *gap == count && i == count - 1);
        if (isMovingEntry(row->entry()))
            dimmed.append(row);
    }
    // The full list is handed over each time, empty when nothing moves.
    m_dragFeedback.dim(dimmed);
}

// --- Keys ------------------------------------------------------------------------------------------------------

void SetlistEditor::setCurrent(const SetlistEntryPtr &entry)
{
    if (entry == m_current)
        return;
    // Only the rows that lose or gain the mark are redrawn. An empty entry takes the mark away
    // without scrolling.
    const SetlistEntryPtr was = std::exchange(m_current, entry);
    for (EntryRow *row : m_rows) {
        if (row->entry() == was || row->entry() == entry)
            row->update();
        if (entry && row->entry() == entry)
            m_scroll->ensureWidgetVisible(row, 0, 0);
    }
}

void SetlistEditor::keyPressEvent(QKeyEvent *event)
{
    const auto &list = m_show->setlist;
    const int count = int(list.size());
    const int at = m_current ? positionOf(m_current) : -1;
    // One row less than fits, so a row of the old page stays in sight: a view 400 px high moves by
    // 7. In a very low view it still moves by 1.
    const int page = std::max(1, m_scroll->viewport()->height() / bodyHeight - 1);
    int to = -1;
    switch (event->key()) {
    // With no current row the first press goes to the top; a target past either end is clamped
    // below.
    case Qt::Key_Up: to = at < 0 ? 0 : at - 1; break;
    case Qt::Key_Down: to = at < 0 ? 0 : at + 1; break;
    case Qt::Key_PageUp: to = at < 0 ? 0 : at - page; break;
    case Qt::Key_PageDown: to = at < 0 ? 0 : at + page; break;
    case Qt::Key_Home: to = 0; break;
    case Qt::Key_End: to = count - 1; break;
    default: return QWidget::keyPressEvent(event);
    }
    event->accept();
    // Must come before the clamp, which has no valid range in an empty list. During a move of the
    // body the keys are taken but change nothing.
    if (count == 0 || m_moving)
        return;
    const SetlistEntryPtr entry = list[std::size_t(std::clamp(to, 0, count - 1))];
    setCurrent(entry);
    // With Ctrl the current row moves and the selection stays.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (modifiers & Qt::ControlModifier)
        return;
    // Both halves of a click are needed: on a row of a larger selection press() only notes the
    // entry, and release() then makes it the sole one.
    press(entry, modifiers & Qt::ShiftModifier);
    release(entry);
}

void SetlistEditor::contextMenuEvent(QContextMenuEvent *event)
{
    // The mouse's menu is opened by the row on a right press, so only the keyboard's request is
    // answered here; otherwise one right click could ask for two menus.
    if (event->reason() != QContextMenuEvent::Keyboard || !m_current || positionOf(m_current) < 0)
        return QWidget::contextMenuEvent(event);
    event->accept();
    for (EntryRow *row : m_rows) {
        if (row->entry() == m_current) {
            // Scrolled into view before its place is mapped to the screen, so the menu opens at
            // the row where it is seen.
            m_scroll->ensureWidgetVisible(row, 0, 0);
            entryMenu(m_current, row->body()->mapToGlobal(QPoint(16, row->body()->height())));
            return;
        }
    }
}

void SetlistEditor::focusInEvent(QFocusEvent *event)
{
    // Coming in by Tab, the list needs a current row for the arrows to start from. It is set
    // directly, because setCurrent() would also scroll to it.
    if ((!m_current || positionOf(m_current) < 0) && !m_show->setlist.empty())
        m_current = m_show->setlist.front();
    QWidget::focusInEvent(event);
    for (EntryRow *row : m_rows)
        row->update();
}

void SetlistEditor::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    for (EntryRow *row : m_rows)
        row->update();
}

// --- Selection -------------------------------------------------------------------------------------------------

void SetlistEditor::press(const SetlistEntryPtr &entry, Qt::KeyboardModifiers modifiers)
{
    const bool ctrl = modifiers & Qt::ControlModifier;
    const bool shift = modifiers & Qt::ShiftModifier;
    // A plain press on one of several selected entries may begin a drag of them all, so the
    // selection is kept for now; release() narrows it to this entry if no drag came.
    if (!ctrl && !shift && m_selected.size() >= 2 && isSelected(entry)) {
        m_pressed = entry;
        m_anchor = entry;
        return;
    }
    const int anchorAt = m_anchor ? positionOf(m_anchor) : -1;
    // The range runs from the anchor, which stays put: with the anchor at 5, Shift on 2 selects 2
    // to 5, and Shift on 7 then selects 5 to 7. Ctrl with Shift adds the range to what is
    // selected. The entry must be in the setlist, as its position is used as an index. Without a
    // usable anchor, Shift counts for nothing.
    if (shift && anchorAt >= 0) {
        if (!ctrl)
            m_selected.clear();
        const int at = positionOf(entry);
        for (int i = std::min(anchorAt, at); i <= std::max(anchorAt, at); ++i)
            m_selected.insert(m_show->setlist[std::size_t(i)]);
        refresh();
        return;
    }
    if (ctrl) {
        if (!m_selected.erase(entry))
            m_selected.insert(entry);
    } else {
        m_selected = {entry};
    }
    m_anchor = entry;
    refresh();
}

void SetlistEditor::release(const SetlistEntryPtr &entry)
{
    // Acts only on a press that press() put off; in the other cases the selection was already
    // settled.
    if (!m_pressed || m_pressed != entry)
        return;
    m_pressed.reset();
    m_selected = {entry};
    refresh();
}

// --- Menus -----------------------------------------------------------------------------------------------------

void SetlistEditor::entryMenu(const SetlistEntryPtr &entry, const QPoint &globalPos)
{
    // A menu on an unselected entry selects it alone first; on a selected one it is for the whole
    // selection.
    if (!isSelected(entry)) {
        m_selected = {entry};
        m_anchor = entry;
        refresh();
    }
    const std::vector<SetlistEntryPtr> entries = chosen();
    const int n = int(entries.size());
    // A mixed selection counts as not cut, so the command cuts all of it: with one of three cut
    // the menu offers "Cut 3 tonight", and only with all three cut does it offer to put them back.
    const bool allCut = std::all_of(entries.begin(), entries.end(), [](const auto &e) { return e->isCut; });
    QList<MacMenuEntry> items;
    if (n == 1) {
        items << MacMenuItem{QStringLiteral("cut"),
                             entry->isCut ? QStringLiteral("Put back in") : QStringLiteral("Cut tonight")};
        items << MacMenuItem{QStringLiteral("encore"),
                             entry->startsEncore ? QStringLiteral("Remove encore break")
                                                 : QStringLiteral("Encore starts here")};
    } else {
        items << MacMenuItem{QStringLiteral("cut"),
                             allCut ? QStringLiteral("Put %1 back in").arg(n)
                                    : QStringLiteral("Cut %1 tonight").arg(n)};
    }
    items << MacMenuItem{QStringLiteral("copy"),
                         n == 1 ? QStringLiteral("Copy to show…") : QStringLiteral("Copy %1 songs to show…").arg(n)};
    items << MacMenuDivider{};
    items << MacMenuItem{QStringLiteral("remove"),
                         n == 1 ? QStringLiteral("Remove from setlist")
                                : QStringLiteral("Remove %1 from setlist").arg(n),
                         true, false, true};

    MacMenu::popup(globalPos, items, this, [this, entry, entries, allCut, globalPos](std::optional<QVariant> value) {
        if (!value)
            return;
        // An undo while the menu was open may have taken entries away: act only on those still here.
        std::vector<SetlistEntryPtr> still;
        for (const SetlistEntryPtr &e : entries) {
            if (positionOf(e) >= 0)
                still.push_back(e);
        }
        if (still.empty() || positionOf(entry) < 0)
            return;
        const QString choice = value->toString();
        if (choice == QLatin1String("cut")) {
            if (entries.size() == 1) {
                entry->isCut = !entry->isCut;
            } else {
                // Follows allCut as it was when the menu opened, so the result is what its text
                // offered.
                for (const SetlistEntryPtr &e : still)
                    e->isCut = !allCut;
            }
            setlistChanged();
        } else if (choice == QLatin1String("encore")) {
            // An empty pointer asks for no encore start at all, which is what "Remove encore
            // break" offers.
            ShowSync::setEncoreStart(*m_show, entry->startsEncore ? SetlistEntryPtr() : entry);
            setlistChanged();
        } else if (choice == QLatin1String("remove")) {
            const std::set<SetlistEntryPtr> gone(still.begin(), still.end());
            std::erase_if(m_show->setlist, [&gone](const SetlistEntryPtr &e) { return gone.contains(e); });
            m_selected.clear();
            setlistChanged();
        } else if (choice == QLatin1String("copy")) {
            // Once the entry menu has gone and the window has settled, so the new popup is not closed with it.
            m_copyTimer =
                m_showSync.deskSync().link().clock().singleShot(0, this, [this, globalPos] { copyMenu(globalPos); });
        }
    });
}

void SetlistEditor::copyMenu(const QPoint &globalPos)
{
    std::vector<ShowPtr> others;
    if (const LibraryPtr &library = m_store.active()) {
        for (const ShowPtr &s : library->shows) {
            if (s != m_show)
                others.push_back(s);
        }
    }
    // Latest show first; shows with the same date keep the library's order.
    std::stable_sort(others.begin(), others.end(),
                     [](const ShowPtr &a, const ShowPtr &b) { return a->date > b->date; });
    QList<MacMenuEntry> items;
    // The value is the index into others, which the callback keeps a copy of, so it stays right if
    // the library's shows change while the menu is open. -1 stands for a new show.
    for (std::size_t i = 0; i < others.size(); ++i)
        items << MacMenuItem{int(i), showLabel(*others[i])};
    if (!others.empty())
        items << MacMenuDivider{};
    items << MacMenuItem{-1, QStringLiteral("New show")};

    std::vector<SongPtr> songs;
    // The selection is read now, not when the first menu opened. Entries whose song was deleted
    // have nothing to copy and are passed over.
    for (const SetlistEntryPtr &e : chosen()) {
        if (e->song)
            songs.push_back(e->song);
    }
    const LibraryPtr library = m_store.active();
    MacMenu::popup(globalPos, items, this, [this, others, songs, library](std::optional<QVariant> value) {
        if (!value || m_store.active() != library)
            return;
        const int index = value->toInt();
        if (index < 0) {
            // One undoable step: the new show is made with its songs, each once.
            std::vector<SetlistEntryPtr> entries;
            std::set<SongPtr> seen;
            for (const SongPtr &s : songs) {
                // A song selected twice is taken at its first place: A B A becomes A B.
                if (seen.insert(s).second)
                    entries.push_back(std::make_shared<SetlistEntry>(s));
            }
            (void)m_store.newShow(QStringLiteral("New show"), std::move(entries));
            return;
        }
        const ShowPtr &target = others[std::size_t(index)];
        // The chosen show may have been removed from the library while the menu was open.
        const auto &shows = library->shows;
        if (std::find(shows.begin(), shows.end(), target) == shows.end())
            return;
        (void)m_store.addToShow(target, songs);
    });
}

// --- Dragging the body ----------------------------------------------------------------------------------------

bool SetlistEditor::overList(const QPoint &globalPos) const
{
    // Tested against the viewport, since the box of rows also reaches past it where rows are
    // scrolled out of sight.
    const QWidget *viewport = m_scroll->viewport();
    return viewport->rect().contains(viewport->mapFromGlobal(globalPos));
}

std::optional<int> SetlistEditor::gapAt(const QPoint &globalPos) const
{
    if (!overList(globalPos))
        return std::nullopt;
    const QPoint at = m_rowsBox->mapFromGlobal(globalPos);
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        const EntryRow *row = m_rows[i];
        if (row->isHidden() || !row->geometry().contains(at))
            continue;
        // Split at the middle of the body, not of the row, so the encore line belongs to the upper
        // half. A plain row at y 100 splits at 124; with an encore line above its body it splits
        // at 146.
        const int middle = row->y() + row->body()->geometry().center().y();
        return at.y() < middle ? int(i) : int(i) + 1;
    }
    // Below the last row there is no gap; the callers then keep the one they had.
    return std::nullopt;
}

void SetlistEditor::bodyPressed(const SetlistEntryPtr &entry, Qt::KeyboardModifiers modifiers, const QPoint &globalPos)
{
    // The keys go on from the row pressed.
    setCurrent(entry);
    // After setCurrent(), or focusInEvent() could find no current row and mark the first one.
    setFocus(Qt::MouseFocusReason);
    press(entry, modifiers);
    m_bodyPress = entry;
    m_bodyPressAt = globalPos;
    m_draggedOut = false;
}

void SetlistEditor::bodyMoved(const QPoint &globalPos)
{
    if (!m_bodyPress || m_draggedOut)
        return;
    if (!m_moving) {
        // Until the pointer has gone the platform's drag distance this is still a click, and a
        // small tremor moves nothing.
        if ((globalPos - m_bodyPressAt).manhattanLength() < QApplication::startDragDistance())
            return;
        startMove(m_bodyPress);
    }
    if (!overList(globalPos)) {
        // Nothing may follow this call: it returns only after the platform's drag, during which
        // the editor may have been destroyed.
        dragOut();
        return;
    }
    m_dragFeedback.moveLabel(globalPos);
    const std::optional<int> gap = gapAt(globalPos);
    if (gap && gap != m_dropIndex) {
        m_dropIndex = gap;
        repaintRows();
    }
}

void SetlistEditor::bodyReleased(const SetlistEntryPtr &entry, const QPoint &globalPos)
{
    m_bodyPress.reset();
    // The drag has already ended the move, so a release that still arrives must not count as a
    // click.
    if (m_draggedOut) {
        m_draggedOut = false;
        return;
    }
    if (m_moving) {
        if (overList(globalPos))
            dropMoving();
        else
            endMove();
        return;
    }
    release(entry);
}

void SetlistEditor::startMove(const SetlistEntryPtr &entry)
{
    // Forgotten, so that the release after the move does not narrow the selection to one entry.
    m_pressed.reset();
    // A Ctrl press may just have unselected this entry; it then moves alone and the selection
    // stays behind.
    m_moving = isSelected(entry) ? chosen() : std::vector<SetlistEntryPtr>{entry};
    m_dropIndex.reset();
    m_dragFeedback.showLabel(window(), dragText(*m_moving), QStringLiteral("setlist-drag-label"));
    repaintRows();
}

QString SetlistEditor::dragText(const std::vector<SetlistEntryPtr> &entries)
{
    std::vector<SongPtr> songs;
    for (const SetlistEntryPtr &e : entries) {
        if (e->song)
            songs.push_back(e->song);
    }
    // Only entries that still have a song are counted, so the label can tell of fewer than are
    // moved.
    return DragLabel::textFor(int(songs.size()), songs.empty() ? QString() : songs.front()->name);
}

// The pointer left the list: the move goes on as a drag, which a show in the sidebar takes for its songs and the
// list takes back as the move it is.
void SetlistEditor::dragOut()
{
    std::vector<SongPtr> songs;
    for (const SetlistEntryPtr &e : *m_moving) {
        if (e->song)
            songs.push_back(e->song);
    }
    m_draggedOut = true;
    m_bodyPress.reset();
    // The platform's drag carries the label from here; the rows stay dimmed until it ends.
    m_dragFeedback.dropLabel();
    m_dropIndex.reset();
    repaintRows();
    QDrag *drag = songsDrag(this, songs, devicePixelRatioF());
    // The drag runs an event loop of its own, in which the editor may be deleted; this guard tells
    // before any member is touched again.
    const QPointer<SetlistEditor> self(this);
    // While set, the list takes the drag back as its own, and refresh() keeps surplus rows alive
    // instead of deleting them.
    m_dragRunning = true;
    m_runDrag(*drag);
    if (!self)
        return;
    m_dragRunning = false;
    for (QWidget *row : std::exchange(m_retiredRows, {}))
        row->deleteLater();
    // After a drop on the list dropMoving() has already ended the move and this finds nothing
    // left; after a drop elsewhere or a cancelled drag it undims the rows.
    endMove();
}

void SetlistEditor::dragEnterEvent(QDragEnterEvent *event)
{
    // Only the drag started by dragOut() is taken; songs dragged from elsewhere are refused.
    if (!m_dragRunning || !m_moving)
        return event->ignore();
    event->acceptProposedAction();
}

void SetlistEditor::dragMoveEvent(QDragMoveEvent *event)
{
    if (!m_dragRunning || !m_moving)
        return event->ignore();
    // The event's position is in the editor's own coordinates, while gapAt() expects a point on
    // the screen.
    const std::optional<int> gap = gapAt(mapToGlobal(event->position().toPoint()));
    if (gap && gap != m_dropIndex) {
        m_dropIndex = gap;
        repaintRows();
    }
    event->acceptProposedAction();
}

void SetlistEditor::dragLeaveEvent(QDragLeaveEvent *event)
{
    event->accept();
    // Outside the list no drop line is shown, and the old gap must not be used if the drag comes
    // back.
    if (m_dropIndex) {
        m_dropIndex.reset();
        repaintRows();
    }
}

void SetlistEditor::dropEvent(QDropEvent *event)
{
    if (!m_dragRunning || !m_moving)
        return event->ignore();
    if (const std::optional<int> gap = gapAt(mapToGlobal(event->position().toPoint())))
        m_dropIndex = gap;
    event->acceptProposedAction();
    dropMoving();
}

void SetlistEditor::dropMoving()
{
    // Copied first, since endMove() clears both. The move is ended before the list changes, so the
    // refresh that follows draws the rows without dimming or drop line.
    const std::optional<std::vector<SetlistEntryPtr>> moving = m_moving;
    const std::optional<int> dropIndex = m_dropIndex;
    endMove();
    if (!moving || !dropIndex)
        return;
    std::vector<SetlistEntryPtr> order = droppedOrder(m_show->setlist, *moving, *dropIndex);
    // Dropped where it was: nothing is reported as changed.
    if (order == m_show->setlist)
        return;
    m_show->setlist = std::move(order);
    setlistChanged();
}

void SetlistEditor::endMove()
{
    m_dragFeedback.dropLabel();
    m_moving.reset();
    m_dropIndex.reset();
    repaintRows();
}

// --- Dragging the handle --------------------------------------------------------------------------------------

void SetlistEditor::handlePressed(const SetlistEntryPtr &entry)
{
    if (positionOf(entry) < 0)
        return;
    m_handleEntry = entry;
    m_handleGap.reset();
}

void SetlistEditor::handleMoved(const QPoint &globalPos)
{
    if (!m_handleEntry)
        return;
    // The same look as a drag of the body: the label under the pointer, the row dimmed where it stands.
    const bool starts = !m_dragFeedback.label();
    // The label doubles as the sign that the drag has begun. There is no minimum distance here,
    // unlike a drag of the body: the first move starts it.
    if (starts)
        m_dragFeedback.showLabel(window(), dragText({m_handleEntry}), QStringLiteral("setlist-drag-label"));
    m_dragFeedback.moveLabel(globalPos);
    const std::optional<int> gap = gapAt(globalPos);
    // The first time the rows are redrawn even without a gap, so that the moved one is dimmed at
    // once.
    if (starts || (gap && gap != m_handleGap)) {
        if (gap)
            m_handleGap = gap;
        repaintRows();
    }
}

void SetlistEditor::handleReleased()
{
    const int from = m_handleEntry ? positionOf(m_handleEntry) : -1;
    const std::optional<int> gap = m_handleGap;
    // Cleared before reorder(), whose refresh would otherwise draw the finished drag again.
    m_handleEntry.reset();
    m_handleGap.reset();
    m_dragFeedback.dropLabel();
    repaintRows();
    if (from < 0 || !gap)
        return;
    // Taking the entry out shifts the later ones up by one. From position 1, gap 3 becomes 2,
    // while gaps 1 and 2 both give 1, so a mere click on the handle moves nothing.
    const int to = *gap > from ? *gap - 1 : *gap;
    if (to != from)
        reorder(from, to);
}

void SetlistEditor::reorder(int from, int to)
{
    // The target is counted with the entry already taken out: in A B C D, moving 1 to 3 leaves A C
    // D and puts B at the end.
    auto &list = m_show->setlist;
    if (from < 0 || from >= int(list.size()) || to < 0 || to >= int(list.size()))
        return;
    SetlistEntryPtr entry = list[std::size_t(from)];
    list.erase(list.begin() + from);
    list.insert(list.begin() + to, std::move(entry));
    setlistChanged();
}

// --- Adding and reporting --------------------------------------------------------------------------------------

void SetlistEditor::addSongs()
{
    const LibraryPtr library = m_store.active();
    if (!library)
        return;
    AddSongsDialog::open(this, library->sortedSongs(), this, [this, library](const std::vector<SongPtr> &picks) {
        const auto &shows = library->shows;
        // The dialog may stay open while another library is made active or this show is removed;
        // the picks are then dropped.
        if (picks.empty() || m_store.active() != library
            || std::find(shows.begin(), shows.end(), m_show) == shows.end())
            return;
        // Added at the end in pick order, each as a new entry, even for a song the setlist already
        // has.
        for (const SongPtr &s : picks)
            m_show->setlist.push_back(std::make_shared<SetlistEntry>(s));
        setlistChanged();
    });
}

void SetlistEditor::setlistChanged()
{
    // Every change made here to this show's setlist or its entries must end in this call, or the
    // store and the sync would not hear of it and the rows would go on showing the old state.
    m_store.changedShow(m_show);
    m_showSync.setlistChanged(m_show);
    refresh();
}
