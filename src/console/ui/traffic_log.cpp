#include "console/ui/traffic_log.h"

#include "base/clock.h"
#include "console/console_link.h"
#include "console/ui/traffic_log_model.h"
#include "theme/ui/clamped_text.h"
#include "theme/ui/desk_button.h"
#include "theme/ui/focus_ring.h"
#include "theme/ui/fonts.h"
#include "theme/ui/mac_menu.h"
#include "theme/ui/palette.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int rowPaddingV = 3;
constexpr int rowPaddingH = 12;
constexpr int columnGap = 12;

} // namespace

// --- TrafficTextDelegate ---------------------------------------------------------------------------------------

// The rows take the monospaced size of the page's fields and command line: one monospaced font for the page.
TrafficTextDelegate::TrafficTextDelegate(QListView *view)
    : QStyledItemDelegate(view), m_view(view), m_font(mono(13).font)
{
    const QFontMetrics metrics(m_font);
    m_timeWidth = metrics.horizontalAdvance(QStringLiteral("00:00:00"));
    m_lineSpacing = metrics.lineSpacing();
}

QColor TrafficTextDelegate::colorOf(LogKind kind)
{
    switch (kind) {
    case LogKind::sent: return QColor(Palette::amber);
    case LogKind::received: return QColor(Palette::green);
    case LogKind::blocked: return QColor(Palette::greyText);
    case LogKind::info: return QColor(Palette::bodyText);
    case LogKind::problem: return QColor(Palette::red);
    }
    return QColor(Palette::text);
}

QStringList TrafficTextDelegate::shownLines(const QString &text, const QFont &font, int width, int maxLines)
{
    QStringList lines;
    const QFontMetrics metrics(font);
    width = qMax(width, metrics.averageCharWidth() * 8);
    // Most rows fit on one line, and measuring a text costs a fraction of breaking it into lines. Only a text that
    // nothing but its width can break is measured this way: no control character (a line feed, a tab, the string
    // separator that measuring stops at) and no line or paragraph separator; one with more characters than the
    // line has pixels goes straight to the layout.
    const bool plain = std::none_of(text.utf16(), text.utf16() + text.size(), [](char16_t c) {
        return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
    });
    if (plain && text.size() <= width && QFontMetricsF(font).horizontalAdvance(text) <= width) {
        lines.append(text);
        return lines;
    }
    // Line feeds in a desk text break lines as they would in the text itself.
    const QStringList paragraphs = text.split(u'\n');
    for (qsizetype p = 0; p < paragraphs.size(); ++p) {
        const QString &paragraph = paragraphs.at(p);
        const qsizetype before = lines.size();
        const int left = maxLines > 0 ? maxLines - int(lines.size()) : 0;
        for (const WrappedLine &line : wrappedLines(paragraph, font, width, left)) {
            if (maxLines > 0 && lines.size() == maxLines - 1) {
                // The last line allowed: whatever remains, cut to fit.
                const QString rest = paragraph.mid(line.start)
                    + (p + 1 < paragraphs.size() ? QStringLiteral(" ") + paragraphs.mid(p + 1).join(u' ') : QString());
                lines.append(metrics.elidedText(rest, Qt::ElideRight, width));
                return lines;
            }
            lines.append(paragraph.mid(line.start, line.length));
        }
        // An empty paragraph is one blank line, whether or not the layout gave it one.
        if (lines.size() == before)
            lines.append(QString());
    }
    return lines;
}

QStringList TrafficTextDelegate::shownLines(const QModelIndex &index) const
{
    const bool collapsed =
        index.data(TrafficLogModel::CollapsibleRole).toBool() && !index.data(TrafficLogModel::ExpandedRole).toBool();
    return shownLines(index.data(TrafficLogModel::ShownTextRole).toString(), m_font, textWidth(),
                      collapsed ? collapsedLines : 0);
}

QStringList TrafficTextDelegate::keptLines(const QModelIndex &index) const
{
    // The view asks for every row's size whenever a row comes or goes, and paints a row again whenever the pointer
    // crosses it; a row's lines only change with the width and its expanded state, so they are laid out once for
    // each, and the paint draws the lines its height was measured from.
    const int width = m_view->viewport()->width();
    if (width != m_linesWidth) {
        m_lines.clear();
        m_linesWidth = width;
    }
    const quint64 sequence = index.data(TrafficLogModel::SequenceRole).toULongLong();
    const bool expanded = index.data(TrafficLogModel::ExpandedRole).toBool();
    const quint64 key = sequence * 2 + (expanded ? 1 : 0);
    auto kept = m_lines.constFind(key);
    if (kept == m_lines.cend()) {
        if (m_lines.size() > 4 * ConsoleLink::logLimit)
            m_lines.clear();
        kept = m_lines.insert(key, shownLines(index));
    }
    return *kept;
}

int TrafficTextDelegate::timeWidth() const
{
    return m_timeWidth;
}

int TrafficTextDelegate::textWidth() const
{
    return m_view->viewport()->width() - 2 * rowPaddingH - timeWidth() - columnGap;
}

void TrafficTextDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    painter->save();
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    if (selected)
        painter->fillRect(option.rect, Palette::withOpacity(Palette::amber, 0.18));
    else if (option.state.testFlag(QStyle::State_MouseOver))
        painter->fillRect(option.rect, Palette::withOpacity(Palette::white, 0.04));

    // The current row, while the list has the keyboard focus.
    if (option.state.testFlag(QStyle::State_HasFocus))
        painter->fillRect(QRect(option.rect.left(), option.rect.top(), 2, option.rect.height()),
                          QColor(Palette::amber));

    painter->setFont(m_font);
    const QFontMetrics metrics(m_font);
    const int left = option.rect.left() + rowPaddingH;
    int y = option.rect.top() + rowPaddingV;
    painter->setPen(QColor(Palette::greyText));
    painter->drawText(QRect(left, y, timeWidth(), metrics.height()), Qt::AlignLeft | Qt::AlignTop,
                      index.data(TrafficLogModel::TimeTextRole).toString());

    painter->setPen(colorOf(static_cast<LogKind>(index.data(TrafficLogModel::KindRole).toInt())));
    const int textLeft = left + timeWidth() + columnGap;
    for (const QString &line : keptLines(index)) {
        // drawText with a plain string: no markup is ever read from the text.
        painter->drawText(QRect(textLeft, y, textWidth(), metrics.height()), Qt::AlignLeft | Qt::AlignTop, line);
        y += metrics.lineSpacing();
    }
    painter->restore();
}

QSize TrafficTextDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const
{
    const int lines = int(qMax<qsizetype>(1, keptLines(index).size()));
    return QSize(m_view->viewport()->width(), lines * m_lineSpacing + 2 * rowPaddingV);
}

// --- TrafficLog ------------------------------------------------------------------------------------------------

TrafficLog::TrafficLog(ConsoleLink &link, QWidget *parent) : QWidget(parent), m_link(link)
{
    setObjectName(QStringLiteral("console-log"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *head = new QHBoxLayout();
    head->setContentsMargins(16, 12, 16, 12);
    QLabel *heading =
        plainLabel(QStringLiteral("OSC TRAFFIC"), uiFont(12, QFont::Bold), QColor(Palette::greyText), this);
    heading->setObjectName(QStringLiteral("console-log-heading"));
    head->addWidget(heading);
    head->addStretch(1);
    auto *clear = new DeskButton(
        QStringLiteral("Clear"), [this] { m_link.clearLog(); }, ButtonKind::neutral, 12, this);
    clear->setObjectName(QStringLiteral("console-log-clear"));
    head->addWidget(clear);
    layout->addLayout(head);

    m_model = new TrafficLogModel(this);
    m_view = new QListView(this);
    m_view->setObjectName(QStringLiteral("console-log-list"));
    m_view->setModel(m_model);
    m_delegate = new TrafficTextDelegate(m_view);
    m_view->setItemDelegate(m_delegate);
    m_view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_view->setUniformItemSizes(false);
    m_view->setResizeMode(QListView::Adjust);
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_view->setFrameShape(QFrame::NoFrame);
    m_view->setMouseTracking(true);
    m_view->viewport()->setAttribute(Qt::WA_Hover);
    QPalette palette = m_view->palette();
    palette.setColor(QPalette::Base, QColor(Palette::deepBackground));
    m_view->setPalette(palette);
    layout->addWidget(m_view, 1);
    FocusFrame::attach(m_view);

    // A view that shows its newest line keeps showing it when the page is resized or a row grows.
    QScrollBar *bar = m_view->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, [this, bar](int value) { m_atEnd = value == bar->maximum(); });
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int maximum) {
        if (m_atEnd)
            bar->setValue(maximum);
    });

    connect(m_view, &QListView::clicked, this, [this](const QModelIndex &index) {
        // A plain click opens or closes a long row; with Shift or Ctrl it only selects.
        if (QApplication::keyboardModifiers() == Qt::NoModifier && m_model->toggle(index))
            m_view->doItemsLayout();
    });

    auto *copy = new QAction(QStringLiteral("Copy"), m_view);
    copy->setShortcut(QKeySequence::Copy);
    copy->setShortcutContext(Qt::WidgetShortcut);
    connect(copy, &QAction::triggered, this, [this] { copySelection(); });
    m_view->addAction(copy);
    m_view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_view, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) { showMenu(at); });

    refresh();
}

void TrafficLog::refresh()
{
    if (!m_model->follow(m_link.log()))
        return;
    // Once the rows are laid out, bring the newest into view.
    QPointer<QListView> view(m_view);
    Clock::post(this, [view] {
        if (view)
            view->scrollToBottom();
    });
}

void TrafficLog::copySelection()
{
    const QModelIndexList rows = m_view->selectionModel()->selectedRows();
    if (!rows.isEmpty())
        QApplication::clipboard()->setText(m_model->copyText(rows));
}

void TrafficLog::showMenu(const QPoint &at)
{
    const QList<MacMenuEntry> entries{
        MacMenuItem{QStringLiteral("copy"), QStringLiteral("Copy"), m_view->selectionModel()->hasSelection()}};
    MacMenu::popup(m_view->viewport()->mapToGlobal(at), entries, this, [this](std::optional<QVariant> value) {
        if (value)
            copySelection();
    });
}
