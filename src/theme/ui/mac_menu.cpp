/*
 * Shows a popup menu of items, headers and dividers and gives its caller one answer. popup()
 * builds the rows, fits the menu onto the screen and records it as the current one. A chosen row,
 * Enter, Esc, hiding and the end of the context all lead to finish(), which acts once: it closes
 * the menu, then calls the answer unless the context is gone. Mouse and arrow keys set the same
 * hovered flag on the rows, which decides both the highlight and what Enter picks.
 */
#include "theme/ui/mac_menu.h"

#include "theme/ui/fonts.h"
#include "theme/ui/palette.h"

#include <QApplication>
#include <QEnterEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScreen>
#include <QVBoxLayout>

#include <cmath>

namespace {

constexpr int dividerHeight = 11;
constexpr int rightPadding = 14;
constexpr int checkMarkSize = 13;
constexpr int menuPadding = 4;
constexpr int minimumMenuWidth = 140;

// The pointer turns null when the menu is deleted, so nobody has to reset it.
QPointer<MacMenu> &currentMenu()
{
    static QPointer<MacMenu> menu;
    return menu;
}

void drawCheckMark(QPainter &painter, const QRectF &box, const QColor &color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    QPainterPath path;
    // The points are fractions of the box: at 13 px the stroke runs from (1.95, 7.15) down to
    // (5.2, 10.4) and up to (11.05, 2.86).
    path.moveTo(box.left() + box.width() * 0.15, box.top() + box.height() * 0.55);
    path.lineTo(box.left() + box.width() * 0.40, box.top() + box.height() * 0.80);
    path.lineTo(box.left() + box.width() * 0.85, box.top() + box.height() * 0.22);
    painter.drawPath(path);
    painter.restore();
}

const QFont &entryFont()
{
    // Built on first use, when the application exists; a font at namespace level would be built
    // before the installed families can be looked up.
    static const QFont font = uiFont(13);
    return font;
}

} // namespace

QString menuName(const QString &name)
{
    // Measured in the font that item rows draw with, so the limit holds for the text as shown.
    return QFontMetricsF(entryFont()).elidedText(name, Qt::ElideRight, menuNameWidth);
}

MacMenuItem namedMenuItem(const QVariant &value, const QString &pattern, const QString &name)
{
    const QString shown = menuName(name);
    MacMenuItem item{value, pattern.arg(shown)};
    // A name that fits keeps the label exactly as the pattern gives it and needs no tooltip; a cut
    // one shows its full text there.
    if (shown != name) {
        // One ellipsis where the cut name meets the entry's own ("Delete Neon Highway Ext…").
        item.label.replace(QStringLiteral("……"), QStringLiteral("…"));
        item.toolTip = pattern.arg(name);
    }
    return item;
}

// ---- MacMenuRow

MacMenuRow::MacMenuRow(MacMenuEntry entry, QWidget *parent) : QWidget(parent), m_entry(std::move(entry))
{
    if (isItem()) {
        setObjectName(QStringLiteral("menu-item"));
        // Set on the widget, because the size hint, the shortening and the painting all measure
        // with font().
        setFont(entryFont());
        const auto &item = std::get<MacMenuItem>(m_entry);
        setEnabled(item.enabled);
        setToolTip(item.toolTip);
    } else if (std::holds_alternative<MacMenuHeader>(m_entry)) {
        setObjectName(QStringLiteral("menu-header"));
        setFont(uiFont(11, QFont::DemiBold));
    } else {
        setObjectName(QStringLiteral("menu-divider"));
    }
    setAccessibleName(text());
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

bool MacMenuRow::canBeChosen() const
{
    // Asked for both clicks and keys, since the arrow keys and Enter go through the rows without
    // regard to their enabled state.
    return isItem() && std::get<MacMenuItem>(m_entry).enabled;
}

QString MacMenuRow::text() const
{
    if (const auto *item = std::get_if<MacMenuItem>(&m_entry))
        return item->label;
    if (const auto *header = std::get_if<MacMenuHeader>(&m_entry))
        return header->text;
    return {};
}

void MacMenuRow::setHovered(bool hovered)
{
    if (hovered == m_hovered)
        return;
    m_hovered = hovered;
    update();
}

QSize MacMenuRow::sizeHint() const
{
    if (std::holds_alternative<MacMenuDivider>(m_entry))
        return {minimumMenuWidth, dividerHeight};
    // Rounded up: a label 186.25 px wide needs a 187 px box, or the paint would cut it.
    const int width = markColumn + int(std::ceil(QFontMetricsF(font()).horizontalAdvance(text()))) + rightPadding;
    return {width, rowHeight};
}

QSize MacMenuRow::minimumSizeHint() const
{
    // The text is left out, so a row may be narrower than its label; shownText() then shortens it
    // to fit.
    return {markColumn + rightPadding, sizeHint().height()};
}

QRect MacMenuRow::labelBox() const
{
    // Never negative, even when the row is narrower than its mark column and padding.
    return {markColumn, 0, qMax(0, width() - markColumn - rightPadding), height()};
}

QString MacMenuRow::shownText() const
{
    return QFontMetricsF(font()).elidedText(text(), Qt::ElideRight, labelBox().width());
}

void MacMenuRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (std::holds_alternative<MacMenuDivider>(m_entry)) {
        painter.fillRect(QRect(0, height() / 2, width(), 1), QColor(Palette::menuSeparator));
        return;
    }
    if (std::holds_alternative<MacMenuHeader>(m_entry)) {
        painter.setPen(QColor(Palette::greyText));
        painter.setFont(font());
        painter.drawText(labelBox(), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, shownText());
        return;
    }
    const auto &item = std::get<MacMenuItem>(m_entry);
    const bool highlighted = m_hovered && item.enabled;
    QColor color;
    // The order matters: disabled comes before the highlight, and the highlight before
    // destructive, so a destructive item is red at rest but white on the highlight fill.
    if (!item.enabled)
        color = Palette::withOpacity(Palette::greyText, Palette::disabledEntryOpacity);
    else if (highlighted)
        color = QColor(Palette::white);
    else if (item.destructive)
        color = QColor(Palette::red);
    else
        color = QColor(Palette::text);
    if (highlighted) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(Palette::menuHighlight));
        painter.drawRoundedRect(QRectF(rect()).adjusted(4, 0, -4, 0), 4, 4);
    }
    if (item.checked) {
        const QRectF mark((markColumn - checkMarkSize) / 2.0 + 2, (height() - checkMarkSize) / 2.0, checkMarkSize,
                          checkMarkSize);
        // Drawn in the text's colour, so the mark turns white or faint together with the label.
        drawCheckMark(painter, mark, color);
    }
    painter.setPen(color);
    painter.setFont(font());
    painter.drawText(labelBox(), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, shownText());
}

void MacMenuRow::enterEvent(QEnterEvent *event)
{
    setHovered(true);
    QWidget::enterEvent(event);
}

void MacMenuRow::leaveEvent(QEvent *event)
{
    setHovered(false);
    QWidget::leaveEvent(event);
}

void MacMenuRow::mouseReleaseEvent(QMouseEvent *event)
{
    // The row that took the press can get the release even after the pointer has left it, so the
    // position is tested: dragging off before letting go chooses nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && canBeChosen()) {
        emit chosen();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

// ---- MacMenu

MacMenu::MacMenu(const QList<MacMenuEntry> &entries, QObject *context, MacMenuAnswer answer)
    : QFrame(nullptr, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint), m_entries(entries),
      m_context(context), m_hasContext(context != nullptr), m_answer(std::move(answer))
{
    setObjectName(QStringLiteral("mac-menu"));
    // The menu deletes itself after close(), so a pointer from popup() must not be kept beyond
    // that.
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_TranslucentBackground);
    auto *layout = new QVBoxLayout(this);
    // No padding at the sides: rows span the whole width, and the highlight insets itself by 4 px.
    layout->setContentsMargins(0, menuPadding, 0, menuPadding);
    layout->setSpacing(0);
    for (const MacMenuEntry &entry : entries) {
        auto *row = new MacMenuRow(entry, this);
        layout->addWidget(row);
        if (const auto *item = std::get_if<MacMenuItem>(&entry)) {
            // Copied, because the connection outlives the caller's list of entries.
            const QVariant value = item->value;
            connect(row, &MacMenuRow::chosen, this, [this, value] { finish(value); });
        }
    }
    setMinimumWidth(minimumMenuWidth);
    // A menu whose screen has gone closes without answering anyone.
    if (context)
        connect(context, &QObject::destroyed, this, [this] { finish(std::nullopt); });
}

MacMenu *MacMenu::popup(const QPoint &globalPos, const QList<MacMenuEntry> &entries, QObject *context,
                        MacMenuAnswer answer)
{
    auto *menu = new MacMenu(entries, context, std::move(answer));
    // Must come before the placing below, which needs the final width and height.
    menu->adjustSize();
    QPoint pos = globalPos;
    // A point outside every screen falls back to the primary one; with no screen at all the
    // position stays as asked.
    if (QScreen *screen = QGuiApplication::screenAt(globalPos) ? QGuiApplication::screenAt(globalPos)
                                                               : QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // On a screen from 0 to 1919, a 200 px menu asked for at 1850 moves to 1919 + 1 − 200 =
        // 1720. The outer qMax wins if the menu is larger than the screen, so its left and top
        // edges stay in view.
        pos.setX(qMax(area.left(), qMin(pos.x(), area.right() + 1 - menu->width())));
        pos.setY(qMax(area.top(), qMin(pos.y(), area.bottom() + 1 - menu->height())));
    }
    menu->move(pos);
    currentMenu() = menu;
    menu->show();
    return menu;
}

MacMenu *MacMenu::openMenu()
{
    MacMenu *menu = currentMenu();
    // A closed menu still exists until its deferred deletion, so the pointer alone does not show
    // that it is open.
    return menu && menu->isVisible() ? menu : nullptr;
}

void MacMenu::finish(std::optional<QVariant> value)
{
    if (m_finished)
        return;
    // Set before close(), which hides the menu: hideEvent() would otherwise finish it with no
    // value first.
    m_finished = true;
    // Moved to a local, so the call at the end does not rely on the menu's members.
    MacMenuAnswer answer = std::move(m_answer);
    m_answer = nullptr;
    // A context that was given and now reads null is gone, and the answer is dropped. A menu
    // opened without a context still answers.
    const bool contextGone = m_hasContext && !m_context;
    close(); // deleted later (WA_DeleteOnClose)
    if (answer && !contextGone)
        answer(std::move(value));
}

void MacMenu::hideEvent(QHideEvent *event)
{
    QFrame::hideEvent(event);
    // A click outside the popup or Esc hides it: closed without a choice.
    if (!m_finished)
        finish(std::nullopt);
}

void MacMenu::moveHighlight(int step)
{
    // Children come in the order they were added, so a row's index is its entry's index.
    const QList<MacMenuRow *> rows = findChildren<MacMenuRow *>(Qt::FindDirectChildrenOnly);
    if (rows.isEmpty())
        return;
    int index = m_keyboardRow;
    // Goes on past headers, dividers and disabled items, wrapping at the ends. In five rows of
    // header, item, divider, disabled, item, Down from none tries 0 and stops at 1, then goes to
    // 4, then by way of 0 back to 1. Adding the row count keeps Up from 0 positive: (0 − 1 + 5) %
    // 5 = 4. One try per row ends the search when nothing can be chosen.
    for (int tries = 0; tries < rows.size(); ++tries) {
        index =
            index < 0 ? (step > 0 ? 0 : int(rows.size()) - 1) : (index + step + int(rows.size())) % int(rows.size());
        if (rows[index]->canBeChosen())
            break;
    }
    if (index < 0 || !rows[index]->canBeChosen())
        return;
    // Clears a row the mouse highlighted too, so Enter finds just the one set below.
    for (MacMenuRow *row : rows)
        row->setHovered(false);
    m_keyboardRow = index;
    rows[index]->setHovered(true);
}

void MacMenu::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Escape: finish(std::nullopt); return;
    case Qt::Key_Down: moveHighlight(1); return;
    case Qt::Key_Up: moveHighlight(-1); return;
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        const QList<MacMenuRow *> rows = findChildren<MacMenuRow *>(Qt::FindDirectChildrenOnly);
        for (MacMenuRow *row : rows) {
            if (row->isHovered() && row->canBeChosen()) {
                finish(std::get<MacMenuItem>(row->entry()).value);
                return;
            }
        }
        // With no row highlighted, Enter is used up and the menu stays open.
        return;
    }
    default: QFrame::keyPressEvent(event);
    }
}

void MacMenu::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(Palette::menuOutline), 1));
    painter.setBrush(QColor(Palette::menuFill));
    // The half pixel centres the 1 px outline on the edge pixels, which keeps it sharp and inside
    // the window; outside the corners the translucent window shows what is behind.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}
