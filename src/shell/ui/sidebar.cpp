/*
 * Builds the column of pages and shows, and the buttons that toggle it and start a show. Clicks,
 * keys, menus and drops on a row run callbacks set by Sidebar, which act on the root view, its
 * store or its desk sync. A refresh compares the library's shows with the rows: an unchanged list
 * only has its marks renewed, a changed one gets new rows. Before the first frame some rows are
 * bare placeholders, completed when they come into view or after the first painting.
 */
#include "shell/ui/sidebar.h"

#include "base/clock.h"
#include "library/library_store.h"
#include "library/ui/library_dialogs.h"
#include "library/ui/song_table.h"
#include "setlist/show_sync.h"
#include "setlist/ui/show_screen.h"
#include "shell/ui/about_box.h"
#include "shell/ui/library_switcher.h"
#include "shell/ui/new_version_notice.h"
#include "shell/ui/sidebar_foot.h"
#include "shell/ui/toolbar_button.h"
#include "theme/ui/dialog_service.h"
#include "theme/ui/eliding_label.h"
#include "theme/ui/fonts.h"
#include "theme/ui/mac_menu.h"
#include "theme/ui/palette.h"
#include "theme/ui/songs_drag.h"
#include "theme/ui/status_dot.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <memory>

namespace {

const QString untitled = QStringLiteral("Untitled show");

// The label lets the mouse through, so hover, press and release reach the row it lies on.
QLabel *sidebarLabel(const QString &text, const QFont &font, QRgb colour, QWidget *parent)
{
    QLabel *label = plainLabel(text, font, QColor(colour), parent);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// A label that cuts its one line with an ellipsis to the room it gets.
class ElidedLabel final : public ElidingLabel {
public:
    ElidedLabel(const QString &text, const QFont &font, QWidget *parent) : ElidingLabel(text, parent)
    {
        setFont(font);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setToolTip(text);
    }
};

// Drawn wholly in the font's own glyphs: no other font, whose lines may be taller, takes part.
bool inOwnGlyphs(const QRawFont &font, const QString &text)
{
    const QList<uint> points = text.toUcs4();
    return std::all_of(points.begin(), points.end(), [&](uint point) { return font.supportsCharacter(point); });
}

} // namespace

// Makes a show from the order read off the desk. The answer comes through a callback that may find
// the root view gone, hence the guarded pointer. No value ends in showDeskOrderProblem(); an empty
// list still makes a show.
void newShowFromDesk(RootView &root)
{
    root.showSync().readDeskSet(&root, [root = QPointer<RootView>(&root)](std::optional<std::vector<SongPtr>> songs) {
        if (!root)
            return;
        if (!songs) {
            showDeskOrderProblem(root.data(), root->showSync(), true);
            return;
        }
        const ShowPtr show = root->store().newShow(QStringLiteral("Desk order"));
        if (!show)
            return;
        root->select(show);
        root->showSync().loadDeskOrder(show, *songs);
    });
}

// --- Common row --------------------------------------------------------------------------------------------------

SidebarRow::SidebarRow(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    // Tab reaches every row; Enter or Space opens it, the menu key its menu. A click leaves the focus alone.
    setFocusPolicy(Qt::TabFocus);
}

// Sidebar::refresh() sets this on all its rows each time, so an unchanged value returns before it
// costs a repaint.
void SidebarRow::setSelected(bool selected)
{
    if (selected == m_selected)
        return;
    m_selected = selected;
    update();
}

void SidebarRow::setOutlined(bool outlined)
{
    if (outlined == m_outlined)
        return;
    m_outlined = outlined;
    update();
}

void SidebarRow::paintEvent(QPaintEvent *)
{
    if (!m_selected && !m_outlined && !hasFocus())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A 2 px pen runs half inside and half outside its path: inset by 1 px, the outline fills the
    // outermost 2 px and isn't clipped. The focus ring follows the same sum, 1.5 px wide and inset
    // by 0.75.
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    if (m_selected || m_outlined) {
        painter.setBrush(m_selected ? Palette::withOpacity(Palette::amber, selectedOpacity) : QColor(Qt::transparent));
        painter.setPen(m_outlined ? QPen(QColor(Palette::amber), 2) : QPen(Qt::NoPen));
        painter.drawRoundedRect(box, radius, radius);
    }
    // On the amber fill of the chosen row the ring is white, so the focus never passes for the selection.
    if (hasFocus()) {
        painter.setPen(QPen(m_selected ? QColor(Palette::text) : QColor(Palette::amber), 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), radius, radius);
    }
}

void SidebarRow::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // Enter on the number pad carries KeypadModifier, so that is let in beside the bare keys.
        // Held down, the key is swallowed but taps only once.
        if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
            event->accept();
            if (!event->isAutoRepeat() && onTap)
                onTap();
            return;
        }
        break;
    case Qt::Key_Up:
    case Qt::Key_Down:
        // The arrows walk the rows as Tab does, without the stops of the toolbar and the page.
        if (event->modifiers() == Qt::NoModifier && parentWidget()) {
            event->accept();
            stepToRow(event->key() == Qt::Key_Down);
            return;
        }
        break;
    default: break;
    }
    QWidget::keyPressEvent(event);
}

// Follows the window's focus chain, which is a ring, to the next SidebarRow that could take Tab;
// other widgets are passed over. From the last row Down therefore comes round to the first, and a
// lone row ends back at itself with nothing changed. Rows hidden while they wait for deletion fail
// the visibility test.
void SidebarRow::stepToRow(bool down)
{
    QWidget *w = this;
    for (;;) {
        w = down ? w->nextInFocusChain() : w->previousInFocusChain();
        if (w == this)
            return;
        auto *row = qobject_cast<SidebarRow *>(w);
        if (row && row->isVisible() && row->isEnabled() && (row->focusPolicy() & Qt::TabFocus)) {
            row->setFocus(down ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return;
        }
    }
}

void SidebarRow::contextMenuEvent(QContextMenuEvent *event)
{
    // A right click already opened the menu in mousePressEvent(); taking only the keyboard's
    // request here keeps it from opening twice.
    if (event->reason() != QContextMenuEvent::Keyboard || !onSecondaryTap)
        return QWidget::contextMenuEvent(event);
    event->accept();
    // There is no pointer to open at, so the menu comes up 16 px in from the left edge, halfway
    // down the row.
    onSecondaryTap(mapToGlobal(QPoint(16, height() / 2)));
}

void SidebarRow::focusInEvent(QFocusEvent *event)
{
    update();
    QWidget::focusInEvent(event);
}

void SidebarRow::focusOutEvent(QFocusEvent *event)
{
    update();
    QWidget::focusOutEvent(event);
}

void SidebarRow::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        // Only noted here; the tap runs on release, so sliding off the row before letting go
        // cancels it.
        m_pressed = true;
        event->accept();
        return;
    }
    if (event->button() == Qt::RightButton) {
        event->accept();
        if (onSecondaryTap)
            onSecondaryTap(event->globalPosition().toPoint());
        return;
    }
    QWidget::mousePressEvent(event);
}

void SidebarRow::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    const bool wasPressed = m_pressed;
    m_pressed = false;
    event->accept();
    if (wasPressed && rect().contains(event->position().toPoint()) && onTap)
        onTap();
}

// --- Show row ----------------------------------------------------------------------------------------------------

ShowRow::ShowRow(ShowPtr show, bool onDesk, QWidget *parent) : ShowRow(std::move(show), QSize(), parent)
{
    // Set before complete(), which reads it for the dot. The invalid size handed on above marks a
    // row that doesn't wait, so complete() leaves out its late part.
    m_onDeskWanted = onDesk;
    complete();
}

// Makes a bare row that reports room as its size until complete() gives it labels. The show must
// not be null, since its name is read at once. The name is taken from m_show because the parameter
// has been moved from, which needs m_show declared ahead of m_shownName.
ShowRow::ShowRow(ShowPtr show, QSize room, QWidget *parent)
    : SidebarRow(parent), m_show(std::move(show)), m_shownName(m_show->name), m_room(room)
{
    setObjectName(QStringLiteral("show-row"));
    setAcceptDrops(true);
}

// Builds the labels once; further calls return at once, so the scroll, first-frame and paint paths
// may all ask for it.
void ShowRow::complete()
{
    if (isComplete())
        return;
    auto *lines = new QVBoxLayout(this);
    lines->setContentsMargins(10, 5, 10, 5);
    lines->setSpacing(1);

    auto *first = new QHBoxLayout;
    first->setSpacing(6);
    auto *name = new ElidedLabel(displayName(*m_show), uiFont(13, QFont::DemiBold), this);
    name->setObjectName(QStringLiteral("show-name"));
    first->addWidget(name, 1);
    // Hidden, the dot takes no room and no spacing, as no dot at all.
    // The small green dot after the name of the show the desk runs.
    m_onDesk = new StatusDot(8, QColor(Palette::green), this);
    m_onDesk->setObjectName(QStringLiteral("on-desk"));
    m_onDesk->setToolTip(QStringLiteral("On the desk: its song macros are in this show's order"));
    m_onDesk->setVisible(m_onDeskWanted);
    first->addWidget(m_onDesk, 0, Qt::AlignVCenter);
    lines->addLayout(first);

    m_line = sidebarLabel(secondLine(*m_show), uiFont(11), Palette::greyText, this);
    m_lineOf = {m_show->date.date(), m_show->setlist.size()};
    m_line->setObjectName(QStringLiteral("show-line"));
    lines->addWidget(m_line);

    if (!m_room.isValid())
        return;
    // Completed late, perhaps on screen: the texts take their places now, not after the frame about to be drawn.
    onPlaced = nullptr;
    // Children added to a widget already on screen stay hidden until shown; the dot is left out,
    // as its visibility was set above.
    if (isVisible()) {
        name->show();
        m_line->show();
    }
    // Places the labels inside the present geometry at once. The list is asked for another layout
    // only if the real size differs from the room kept, so an equal size causes no shift.
    lines->activate();
    if (sizeHint() != m_room)
        updateGeometry();
}

QSize ShowRow::sizeHint() const
{
    return isComplete() ? SidebarRow::sizeHint() : m_room;
}

QSize ShowRow::minimumSizeHint() const
{
    return isComplete() ? SidebarRow::minimumSizeHint() : m_room;
}

// Brings the dot and the second line up to date without rebuilding the row. A waiting row only
// keeps the flag; complete() reads it later, along with the show's date and song count of that
// moment.
void ShowRow::refreshMarks(bool onDesk)
{
    m_onDeskWanted = onDesk;
    if (!isComplete())
        return;
    // The line is made again only when what it says moved: every refresh passes every row.
    const std::pair<QDate, std::size_t> shown{m_show->date.date(), m_show->setlist.size()};
    if (shown != m_lineOf) {
        m_lineOf = shown;
        const QString line = secondLine(*m_show);
        if (m_line->text() != line)
            m_line->setText(line);
    }
    // Hidden and wanted are both true, or both false, only when the dot must change. isVisible()
    // wouldn't do for this test, being false whenever a parent is hidden.
    if (m_onDesk->isHidden() == onDesk)
        m_onDesk->setVisible(onDesk);
}

void ShowRow::moveEvent(QMoveEvent *event)
{
    SidebarRow::moveEvent(event);
    placed();
}

void ShowRow::resizeEvent(QResizeEvent *event)
{
    SidebarRow::resizeEvent(event);
    placed();
}

// Marks that the row has been given a position or size. Until then its geometry says nothing about
// being in view, so completeRows(false) passes it by.
void ShowRow::placed()
{
    m_placed = true;
    if (onPlaced)
        onPlaced();
}

void ShowRow::paintEvent(QPaintEvent *event)
{
    SidebarRow::paintEvent(event);
    // Drawn before it was completed: its texts follow in the next frame.
    if (!isComplete())
        Clock::post(this, [this] { complete(); });
}

QString ShowRow::displayName(const Show &show)
{
    return show.name.isEmpty() ? untitled : show.name;
}

// Joins date and song count, leaving out an invalid date with its separator: a show with no date
// and no songs reads just "empty".
QString ShowRow::secondLine(const Show &show)
{
    static const std::array<QString, 12> months{QStringLiteral("Jan"), QStringLiteral("Feb"), QStringLiteral("Mar"),
                                                QStringLiteral("Apr"), QStringLiteral("May"), QStringLiteral("Jun"),
                                                QStringLiteral("Jul"), QStringLiteral("Aug"), QStringLiteral("Sep"),
                                                QStringLiteral("Oct"), QStringLiteral("Nov"), QStringLiteral("Dec")};
    const QDate day = show.date.date();
    const auto count = show.setlist.size();
    const QString entries = count == 0 ? QStringLiteral("empty")
        : count == 1                   ? QStringLiteral("1 song")
                                       : QStringLiteral("%1 songs").arg(count);
    // The month is looked up only for a valid date, so the index stays within 0 to 11: month 7
    // takes index 6, Jul. The year is padded to four digits, 87 giving 0087.
    const QString date = day.isValid() ? QStringLiteral("%1 %2 %3")
                                             .arg(day.day())
                                             .arg(months.at(static_cast<std::size_t>(day.month() - 1)))
                                             .arg(day.year(), 4, 10, QChar(u'0'))
                                       : QString();
    return date.isEmpty() ? entries : QStringLiteral("%1 · %2").arg(date, entries);
}

void ShowRow::dragEnterEvent(QDragEnterEvent *event)
{
    if (draggedSongUids(event->mimeData()).empty())
        return event->ignore();
    event->acceptProposedAction();
    setOutlined(true);
}

void ShowRow::dragLeaveEvent(QDragLeaveEvent *event)
{
    setOutlined(false);
    SidebarRow::dragLeaveEvent(event);
}

void ShowRow::dropEvent(QDropEvent *event)
{
    // A drop isn't followed by a leave event, so the outline is taken off here, whether or not the
    // drop carries songs.
    setOutlined(false);
    const std::vector<QString> uids = draggedSongUids(event->mimeData());
    if (uids.empty())
        return event->ignore();
    event->acceptProposedAction();
    if (onDrop)
        onDrop(uids);
}

// --- Sidebar -----------------------------------------------------------------------------------------------------

Sidebar::Sidebar(RootView &root, QWidget *parent) : QWidget(parent), m_root(root)
{
    setObjectName(QStringLiteral("sidebar"));
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, QColor(Palette::black));
    setPalette(colours);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *scroll = new QScrollArea(this);
    m_scroll = scroll;
    scroll->setObjectName(QStringLiteral("sidebar-list"));
    // Tab goes to its rows, and the list scrolls to the row that has the focus.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("sidebar-rows"));
    // In its place before its rows are made, so they are not moved and styled a second time.
    scroll->setWidget(content);
    // The theme fills scroll areas with the page colour; the whole column stays black.
    for (QWidget *part : {static_cast<QWidget *>(scroll), scroll->viewport(), content}) {
        part->setPalette(colours);
        part->setAutoFillBackground(true);
    }
    // The list moves under the viewport as it scrolls, and the viewport draws it: the rows waiting are completed
    // as they come into view and after the first drawing.
    content->installEventFilter(this);
    scroll->viewport()->installEventFilter(this);
    m_list = new QVBoxLayout(content);
    m_list->setContentsMargins(8, 8, 8, 8);
    m_list->setSpacing(2);
    m_switcher = new LibrarySwitcher(m_root.store(), m_root.deskSync(), m_root.setupPlans(), m_root.link(),
                                     m_root.platform(), m_root.clock(), content);
    m_list->addWidget(m_switcher);
    using Page = RootView::Page;
    m_list->addWidget(
        item(Page::console, QStringLiteral("◉"), QStringLiteral("Console"), QStringLiteral("nav-console")));
    m_list->addWidget(
        item(Page::deskSetup, QStringLiteral("⚙"), QStringLiteral("Desk Setup"), QStringLiteral("nav-desk-setup")));
    m_list->addWidget(
        item(Page::library, QStringLiteral("♫"), QStringLiteral("Song Library"), QStringLiteral("nav-library")));
    QLabel *heading = sidebarLabel(QStringLiteral("Shows"), uiFont(12, QFont::Bold), Palette::greyText, content);
    heading->setObjectName(QStringLiteral("shows-heading"));
    heading->setContentsMargins(10, 14, 10, 4);
    m_list->addWidget(heading);
    // The switcher, three pages and the heading make this 5: show rows go in from there, ahead of
    // the stretch that keeps them at the top.
    m_firstShowIndex = m_list->count();
    m_list->addStretch(1);
    column->addWidget(scroll, 1);

    // Under the list: the new-version notice; at the very bottom: the foot that opens the about box.
    auto *notice = new NewVersionNotice(m_root.newVersionCheck(), m_root.platform(), this);
    notice->setContentsMargins(16, 10, 12, 6);
    column->addWidget(notice);
    auto *foot = new SidebarFoot([this] { openAbout(); }, this);
    foot->setContentsMargins(16, 12, 12, 14);
    column->addWidget(foot);

    connect(&m_root, &RootView::refreshed, this, &Sidebar::scheduleRefresh);
    // Later changes arrive through the signal; the first filling is done directly, once the list,
    // the pages and m_firstShowIndex that it relies on are in place.
    refresh();
}

// Sorts a copy, leaving the library's own order alone. The sort is stable, so shows with equal
// dates keep their order there and don't trade places between refreshes, which would rebuild the
// rows.
std::vector<ShowPtr> Sidebar::newestFirst(const std::vector<ShowPtr> &shows)
{
    std::vector<ShowPtr> sorted = shows;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const ShowPtr &a, const ShowPtr &b) { return a->date > b->date; });
    return sorted;
}

void Sidebar::openAbout()
{
    showAbout(this, new NewVersionAboutLine(m_root.newVersionCheck(), m_root.platform()), m_root.platform());
}

std::optional<Arrangement> Sidebar::deskOrder() const
{
    const ShowSync &sync = m_root.showSync();
    if (sync.deskProblem())
        return std::nullopt;
    return sync.deskArrangement();
}

namespace {

// The show has something for the desk tonight, the desk runs this library's showfile and its running order is
// the show's.
bool runsOnDesk(ShowRow &row, const std::optional<Arrangement> &desk)
{
    // With no running order from the desk, no show's own needs working out.
    if (!desk)
        return false;
    const Arrangement &own = row.arrangement();
    // An empty order doesn't count as a match: a show with nothing for the desk gets no dot, even
    // if the desk's order were empty too.
    return !own.isEmpty() && own == *desk;
}

} // namespace

// Makes one fixed page row and notes it in m_pages, where refresh() finds it to mark the page
// shown. The list must exist already, as its parent widget becomes the row's. The page is copied
// into the tap, because the reference may be to a temporary of the call.
SidebarRow *Sidebar::item(const RootView::Selection &page, const QString &icon, const QString &label,
                          const QString &key)
{
    auto *row = new SidebarRow(m_list->parentWidget());
    row->setObjectName(key);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(10, 6, 10, 6);
    line->setSpacing(8);
    QLabel *glyph = sidebarLabel(icon, uiFont(14), Palette::amber, row);
    glyph->setFixedWidth(18);
    glyph->setAlignment(Qt::AlignCenter);
    line->addWidget(glyph);
    line->addWidget(sidebarLabel(label, uiFont(13), Palette::text, row), 1);
    row->onTap = [this, page] { m_root.select(page); };
    m_pages.push_back({page, row});
    return row;
}

// Replaces all show rows, given the shows in display order. Old rows leave the layout and
// m_showRows at once but are deleted later; new ones go in from m_firstShowIndex, then get their
// tab order and, last, the focus.
void Sidebar::makeShowRows(const std::vector<ShowPtr> &shows, const std::optional<Arrangement> &desk)
{
    // A row with the keyboard focus hands it to the new row of its show.
    ShowPtr focused;
    // Looked up before the rows are hidden below, since hiding a row takes its focus away.
    for (ShowRow *row : m_showRows) {
        if (row->hasFocus())
            focused = row->show();
    }
    for (ShowRow *row : m_showRows) {
        m_list->removeWidget(row);
        // Not at once: the row may be the one whose click or menu led here.
        row->onPlaced = nullptr;
        row->hide();
        row->deleteLater();
    }
    m_showRows.clear();
    QWidget *content = m_list->parentWidget();
    int index = m_firstShowIndex;
    // Before the first frame a row waits in the room of the first complete one, when both names are drawn in
    // the name font's own glyphs: then both are as tall. Those in view are completed before they are drawn.
    QSize room;
    const QRawFont nameFont =
        m_listPainted ? QRawFont() : QRawFont::fromFont(uiFont(13, QFont::DemiBold), QFontDatabase::Latin);
    for (const ShowPtr &show : shows) {
        // Once the list has been painted, plain is false for every row, so all are made complete
        // and the empty raw font isn't asked.
        const bool plain = !m_listPainted && inOwnGlyphs(nameFont, ShowRow::displayName(*show));
        // The first plain row is built in full and measured; later plain rows wait in that size.
        // With five shows of which only the second has a name in foreign glyphs, the first gives
        // the room, the second is built in full and the last three wait.
        auto *row = room.isValid() && plain ? new ShowRow(show, room, content) : new ShowRow(show, false, content);
        if (!room.isValid() && plain)
            room = row->sizeHint();
        if (!row->isComplete())
            row->onPlaced = [this] { completeRows(false); };
        row->refreshMarks(runsOnDesk(*row, desk));
        row->onTap = [this, show] { m_root.select(show); };
        row->onSecondaryTap = [this, show](QPoint globalPos) { showMenu(show, globalPos); };
        row->onDrop = [this, show](const std::vector<QString> &uids) { dropSongs(show, uids); };
        m_list->insertWidget(index++, row);
        m_showRows.push_back(row);
    }
    // Tab takes the shows after the fixed pages, top to bottom, however late their rows were made.
    QWidget *before = m_pages.back().row;
    for (ShowRow *row : m_showRows) {
        QWidget::setTabOrder(before, row);
        before = row;
    }
    for (ShowRow *row : m_showRows) {
        if (focused && row->show() == focused)
            row->setFocus(Qt::OtherFocusReason);
    }
}

void Sidebar::completeRows(bool all)
{
    const QWidget *content = m_list->parentWidget();
    // The visible part in the content's own coordinates, the same the rows' geometry uses.
    // Scrolled down 200 px with a viewport 600 px high, it spans 200 to 800: a row at 780 is
    // completed, one at 820 waits.
    const QRect view(content->mapFrom(m_scroll->viewport(), QPoint(0, 0)), m_scroll->viewport()->size());
    for (ShowRow *row : m_showRows)
        if (!row->isComplete() && (all || (row->isPlaced() && row->geometry().intersects(view))))
            row->complete();
}

bool Sidebar::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::Paint && !m_listPainted) {
        // Set before posting, so the work is queued only once; from now on makeShowRows() builds
        // its rows in full.
        m_listPainted = true;
        Clock::post(this, [this] { completeRows(true); });
    } else if (type == QEvent::Move || type == QEvent::Resize) {
        completeRows(false);
    }
    return QWidget::eventFilter(watched, event);
}

// Marks the pages, settles the show rows and only then marks those, because they may just have
// been replaced. Without an active library the list of shows is empty and the old rows go.
void Sidebar::refresh()
{
    for (const PageItem &page : m_pages)
        page.row->setSelected(m_root.isShown(page.page));

    const LibraryPtr &library = m_root.store().active();
    const std::vector<ShowPtr> shows = newestFirst(library ? library->shows : std::vector<ShowPtr>{});
    // Rows stay only if the same shows stand in the same order under the same names. The name
    // label is written once, in complete(), so a rename needs a new row. A changed date matters
    // here only when it moves a show, as refreshMarks() renews the line.
    const bool same = std::equal(
        shows.begin(), shows.end(), m_showRows.begin(), m_showRows.end(),
        [](const ShowPtr &show, const ShowRow *row) { return row->show() == show && row->shownName() == show->name; });
    const std::optional<Arrangement> desk = deskOrder();
    if (!same)
        makeShowRows(shows, desk);
    else
        for (ShowRow *row : m_showRows)
            row->refreshMarks(runsOnDesk(*row, desk));
    for (ShowRow *row : m_showRows)
        row->setSelected(m_root.isShown(row->show()));
}

// Turns dragged ids into songs of the active library, in the order dragged. An id the library
// doesn't hold is skipped, so a drop can add fewer songs than it carried.
void Sidebar::dropSongs(const ShowPtr &show, const std::vector<QString> &uids)
{
    LibraryStore &store = m_root.store();
    if (!store.active())
        return;
    std::vector<SongPtr> songs;
    for (const QString &uid : uids) {
        const auto &all = store.active()->songs;
        const auto found = std::find_if(all.begin(), all.end(), [&](const SongPtr &song) { return song->uid == uid; });
        if (found != all.end())
            songs.push_back(*found);
    }
    if (songs.empty() || store.addToShow(show, songs) == 0)
        return;
    const ShowPtr &open = m_root.showSync().openShow();
    // The sync hears of the change when no show is open or the changed one is; a drop on any other
    // show ends with the store.
    if (!open || open == show)
        m_root.showSync().setlistChanged(show);
}

void Sidebar::showMenu(const ShowPtr &show, QPoint globalPos)
{
    // The first text of each item is the id compared in the callback below, so the two must change
    // together.
    const QList<MacMenuEntry> entries{
        MacMenuItem{QStringLiteral("rename"), QStringLiteral("Rename…")},
        MacMenuItem{QStringLiteral("duplicate"), QStringLiteral("Duplicate as tonight's show")},
        MacMenuDivider{},
        MacMenuItem{QStringLiteral("delete"), QStringLiteral("Delete show…"), true, false, true},
    };
    MacMenu::popup(globalPos, entries, this, [this, show](std::optional<QVariant> value) {
        if (!value)
            return;
        const QString choice = value->toString();
        if (choice == QStringLiteral("rename")) {
            renameShow(show);
        } else if (choice == QStringLiteral("duplicate")) {
            if (ShowPtr copy = m_root.store().duplicateShow(show))
                m_root.select(copy);
        } else if (choice == QStringLiteral("delete")) {
            deleteShow(show);
        }
    });
}

// Without a name from the dialog nothing changes. A new name reaches the row through refresh(),
// which sees that it differs from the one shown and makes the rows again.
void Sidebar::renameShow(const ShowPtr &show)
{
    askName(
        this, QStringLiteral("Rename"), QStringLiteral("Show name"), QStringLiteral("Rename show"),
        [this, show](std::optional<QString> name) {
            if (name)
                m_root.store().renameShow(show, *name);
        },
        show->name);
}

void Sidebar::deleteShow(const ShowPtr &show)
{
    const LibraryPtr &library = m_root.store().active();
    // Picks only the warning, from the count when the dialog opens: with 2 shows the text says the
    // desk stays as it is, with 1 that its set is cleared.
    const bool onlyShow = library && library->shows.size() < 2;
    const QString body = onlyShow
        ? QStringLiteral("Songs stay in the library. No show is left after this, so the desk's set is "
                         "cleared and each song's macro goes back to its own number. This can't be undone.")
        : QStringLiteral("Only the app's show and setlist go: songs stay in the library and nothing "
                         "changes on the desk. This can't be undone.");
    DialogService::of(this).confirm(QStringLiteral("Delete %1?").arg(ShowRow::displayName(*show)), body,
                                    QStringLiteral("Delete show"), ButtonKind::destructive, this,
                                    [this, show](bool confirmed) {
                                        if (!confirmed)
                                            return;
                                        // Whether a show is left is asked after deleting, not
                                        // taken from onlyShow, since the library may have changed
                                        // while the dialog was open.
                                        LibraryStore &store = m_root.store();
                                        store.deleteShows({show});
                                        // The root view moves off a deleted show's page by itself.
                                        if (store.active() && store.active()->shows.empty())
                                            m_root.showSync().noShowsLeft();
                                    });
}

// --- Toolbar buttons ---------------------------------------------------------------------------------------------

SidebarButtons::SidebarButtons(RootView &root, bool spread, QWidget *parent) : QWidget(parent), m_root(root)
{
    setObjectName(spread ? QStringLiteral("sidebar-buttons-spread") : QStringLiteral("sidebar-buttons"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_toggle = new ToolbarButton(
        QStringLiteral("◧"), QString(), false, [this] { m_root.toggleSidebar(); }, this);
    m_toggle->setObjectName(QStringLiteral("sidebar-toggle"));
    m_newShow = new ToolbarButton(
        QStringLiteral("+"), QStringLiteral("New show"), true, [this] { newShowMenu(); }, this);
    m_newShow->setObjectName(QStringLiteral("new-show"));
    row->addWidget(m_toggle);
    // Spread, the two buttons are pushed to the ends of the room given; otherwise 4 px part them.
    if (spread)
        row->addStretch(1);
    else
        row->addSpacing(4);
    row->addWidget(m_newShow);
    connect(&m_root, &RootView::refreshed, this, &SidebarButtons::refresh);
    refresh();
}

// The toggle is made with a glyph and no text, so the tip doubles as its accessible name; both say
// what a click would do now.
void SidebarButtons::refresh()
{
    const QString tip = m_root.sidebarVisible() ? QStringLiteral("Hide sidebar") : QStringLiteral("Show sidebar");
    m_toggle->setToolTip(tip);
    m_toggle->setAccessibleName(tip);
}

void SidebarButtons::newShowMenu()
{
    const QList<MacMenuEntry> entries{
        MacMenuItem{QStringLiteral("empty"), QStringLiteral("Empty show")},
        MacMenuItem{QStringLiteral("desk"), QStringLiteral("From the desk's macro order")},
    };
    // The button's lower left corner, 2 px further down, in screen coordinates: a button 28 px
    // high at the very top of the screen gives y 30.
    const QPoint below = m_newShow->mapToGlobal(QPoint(0, m_newShow->rect().height() + 2));
    MacMenu::popup(below, entries, this, [this](std::optional<QVariant> value) {
        if (!value)
            return;
        if (value->toString() == QStringLiteral("desk")) {
            newShowFromDesk(m_root);
            return;
        }
        // Reached for a choice other than the desk's. The store may give no show, and then nothing
        // is selected.
        if (ShowPtr show = m_root.store().newShow(QStringLiteral("New show")))
            m_root.select(show);
    });
}
