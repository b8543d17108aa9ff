#include "theme/ui/desk_button.h"

#include "theme/ui/contrast.h"
#include "theme/ui/fonts.h"

#include <QApplication>
#include <QEnterEvent>
#include <QFocusEvent>
#include <QKeySequence>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>
#include <QWindow>

DeskButton::DeskButton(const QString &label, Action action, QColor fill, QColor labelColor, int fontSize,
                       QWidget *parent)
    : QAbstractButton(parent), m_fill(fill), m_labelColor(labelColor), m_fontSize(fontSize), m_paintedFill(fill)
{
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover);

    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_action && isEnabled()) {
            // Copied: the action may replace this button's action, or delete the button later.
            const Action action = m_action;
            action();
        }
    });
    connect(this, &QAbstractButton::pressed, this, &DeskButton::lookChanged);
    connect(this, &QAbstractButton::released, this, &DeskButton::lookChanged);

    applyFont();
    setLabel(label);
    setAction(std::move(action));
}

DeskButton::DeskButton(const QString &label, Action action, ButtonKind kind, int fontSize, QWidget *parent)
    : DeskButton(label, std::move(action), fillOf(kind), labelColorOf(kind), fontSize, parent)
{}

void DeskButton::setLabel(const QString &label)
{
    // Screens give their buttons the same label at every refresh; only a new one is measured and laid out again.
    if (label == text() && shortcut().isEmpty())
        return;
    setText(label);
    // Labels are shown as given: no mnemonic, so "Rock & Roll" grabs no Alt shortcut.
    setShortcut(QKeySequence());
    updateGeometry();
    update();
}

void DeskButton::setAction(Action action)
{
    m_action = std::move(action);
    setEnabled(static_cast<bool>(m_action));
    // setEnabled sends no change when the state stays, as on construction. The cursor is set only when it
    // changes: setting it again costs a round trip to the window system at every refresh.
    const bool pointing = testAttribute(Qt::WA_SetCursor) && cursor().shape() == Qt::PointingHandCursor;
    if (isEnabled() && !pointing)
        setCursor(Qt::PointingHandCursor);
    else if (!isEnabled() && testAttribute(Qt::WA_SetCursor))
        unsetCursor();
}

void DeskButton::setKind(ButtonKind kind)
{
    setColors(fillOf(kind), labelColorOf(kind));
}

void DeskButton::setColors(const QColor &fill, const QColor &labelColor)
{
    if (fill == m_fill && labelColor == m_labelColor)
        return;
    m_fill = fill;
    m_labelColor = labelColor;
    if (m_fillAnimation)
        m_fillAnimation->stop();
    m_paintedFill = shownFill();
    update();
}

void DeskButton::setFontSize(int pixelSize)
{
    if (pixelSize == m_fontSize)
        return;
    m_fontSize = pixelSize;
    applyFont();
}

void DeskButton::applyFont()
{
    setFont(uiFont(m_fontSize, QFont::Bold));
    updateGeometry();
    update();
}

QColor DeskButton::blendWhite(const QColor &fill, qreal opacity)
{
    auto mix = [opacity](int channel) { return qRound(channel + (255 - channel) * opacity); };
    return QColor(mix(fill.red()), mix(fill.green()), mix(fill.blue()), fill.alpha());
}

QColor DeskButton::shownFill() const
{
    if (!isEnabled())
        return m_fill;
    if (isDown())
        return blendWhite(m_fill, pressOverlay);
    if (m_hovered)
        return blendWhite(m_fill, hoverOverlay);
    return m_fill;
}

bool DeskButton::isAnimating() const
{
    const auto running = [](const QVariantAnimation *animation) {
        return animation && animation->state() == QAbstractAnimation::Running;
    };
    return running(m_fillAnimation) || running(m_scaleAnimation);
}

QColor DeskButton::fillOf(ButtonKind kind)
{
    switch (kind) {
    case ButtonKind::primary: return QColor(Palette::amber);
    case ButtonKind::destructive: return QColor(Palette::red);
    case ButtonKind::inverted: return QColor(Palette::black);
    case ButtonKind::neutral: break;
    }
    return QColor(Palette::neutralFill);
}

QColor DeskButton::labelColorOf(ButtonKind kind)
{
    switch (kind) {
    case ButtonKind::primary: return QColor(Palette::black);
    case ButtonKind::inverted: return QColor(Palette::amber);
    case ButtonKind::destructive:
    case ButtonKind::neutral: break;
    }
    return QColor(Palette::text);
}

void DeskButton::setLabelsShown(const QStringList &labels)
{
    if (labels == m_labelsShown)
        return;
    m_labelsShown = labels;
    updateGeometry();
}

QSize DeskButton::sizeHint() const
{
    QSize size = sizeFor(font(), text());
    for (const QString &label : m_labelsShown)
        size = size.expandedTo(sizeFor(font(), label));
    if (!icon().isNull())
        size.rwidth() += iconSize().width() + iconGap;
    return size;
}

QSize DeskButton::sizeFor(const QFont &font, const QString &label)
{
    const QFontMetrics metrics(font);
    const int width = metrics.horizontalAdvance(label) + 2 * horizontalPadding;
    const int height = qMax(minimumHeight, metrics.height() + 14);
    return {width, height};
}

namespace {

// Eases the animation from where the look stands now to the target. An easing still on its way somewhere else is
// given up even when the look has not moved yet: hover, press, release and leave can all come in one turn of the
// event loop (a quick click that opens a menu), and the look must settle on the last of them.
template <typename Value>
void easeTo(QVariantAnimation *animation, const Value &now, const Value &target)
{
    const bool running = animation->state() == QAbstractAnimation::Running;
    if (running && animation->endValue().value<Value>() == target)
        return;
    animation->stop();
    if (now == target)
        return;
    animation->setStartValue(now);
    animation->setEndValue(target);
    animation->start();
}

} // namespace

void DeskButton::lookChanged()
{
    const QColor fill = shownFill();
    const qreal scale = isPressed() ? pressedScale : 1.0;
    // Made at the first change of look: a window holds many buttons that are never hovered.
    if (!m_fillAnimation && (fill != m_paintedFill || scale != m_paintedScale)) {
        m_fillAnimation = new QVariantAnimation(this);
        m_fillAnimation->setDuration(100);
        connect(m_fillAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
            m_paintedFill = value.value<QColor>();
            update();
        });
        m_scaleAnimation = new QVariantAnimation(this);
        m_scaleAnimation->setDuration(80);
        connect(m_scaleAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
            m_paintedScale = value.toReal();
            update();
        });
    }
    if (m_fillAnimation) {
        easeTo(m_fillAnimation, m_paintedFill, fill);
        easeTo(m_scaleAnimation, m_paintedScale, scale);
    }
    update();
}

void DeskButton::stopEasing()
{
    if (m_fillAnimation) {
        m_fillAnimation->stop();
        m_scaleAnimation->stop();
    }
}

void DeskButton::enterEvent(QEnterEvent *event)
{
    setHovered(true);
    QAbstractButton::enterEvent(event);
}

void DeskButton::leaveEvent(QEvent *event)
{
    setHovered(false);
    QAbstractButton::leaveEvent(event);
}

// While hovered, the button follows the pointer itself: a menu that grabbed the pointer, a dialog over the button
// or a page that gave way can leave it without a leave event, so it watches the pointer's moves over every window.
void DeskButton::setHovered(bool hovered)
{
    if (hovered == m_hovered)
        return;
    m_hovered = hovered;
    if (m_hovered)
        qApp->installEventFilter(this);
    else
        qApp->removeEventFilter(this);
    lookChanged();
}

bool DeskButton::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseMove && watched->isWindowType() && !isDown()) {
        const QWidget *top = window();
        const QPoint global = static_cast<QMouseEvent *>(event)->globalPosition().toPoint();
        const QWidget *under = watched == top->windowHandle() ? top->childAt(top->mapFromGlobal(global)) : nullptr;
        if (under != this && !isAncestorOf(under))
            setHovered(false);
    }
    return QAbstractButton::eventFilter(watched, event);
}

void DeskButton::hideEvent(QHideEvent *event)
{
    setHovered(false);
    QAbstractButton::hideEvent(event);
}

void DeskButton::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::EnabledChange) {
        if (isEnabled())
            setCursor(Qt::PointingHandCursor);
        else
            unsetCursor();
        stopEasing();
        m_paintedFill = shownFill();
        m_paintedScale = isPressed() ? pressedScale : 1.0;
        update();
    }
    QAbstractButton::changeEvent(event);
}

void DeskButton::focusInEvent(QFocusEvent *event)
{
    m_keyboardFocus = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    QAbstractButton::focusInEvent(event);
}

void DeskButton::focusOutEvent(QFocusEvent *event)
{
    m_keyboardFocus = false;
    QAbstractButton::focusOutEvent(event);
}

void DeskButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintLook(
        painter, QRectF(rect()),
        {m_paintedFill, m_labelColor, m_paintedScale, hasFocus() && m_keyboardFocus, isEnabled(), icon(), iconSize()},
        font(), text());
}

void DeskButton::paintLook(QPainter &painter, const QRectF &box, const Look &look, const QFont &font,
                           const QString &label)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (!look.enabled)
        painter.setOpacity(painter.opacity() * Palette::disabledButtonOpacity);
    if (!qFuzzyCompare(look.scale, 1.0)) {
        painter.translate(box.center());
        painter.scale(look.scale, look.scale);
        painter.translate(-box.center());
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(look.fill);
    painter.drawRoundedRect(box, 6, 6);
    if (look.focusRing) {
        // Amber at the edge; on a fill where amber would be lost (the amber and red buttons) a black ring inset by
        // a few pixels, so the fill still frames it.
        const bool amberShows = contrastRatio(QColor(Palette::amber), look.fill) >= 3.0;
        const qreal inset = amberShows ? 0.75 : 3.0;
        painter.setPen(QPen(QColor(amberShows ? Palette::amber : Palette::black), amberShows ? 1.5 : 2.0));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(box.adjusted(inset, inset, -inset, -inset), 6 - inset / 2, 6 - inset / 2);
    }
    painter.setPen(look.labelColor);
    painter.setFont(font);
    if (look.icon.isNull()) {
        painter.drawText(box, Qt::AlignCenter | Qt::TextSingleLine, label);
        painter.restore();
        return;
    }
    const qreal textWidth = QFontMetricsF(font).horizontalAdvance(label);
    const qreal left = box.center().x() - (look.iconSize.width() + iconGap + textWidth) / 2;
    const QRectF iconBox(left, box.center().y() - look.iconSize.height() / 2.0, look.iconSize.width(),
                         look.iconSize.height());
    look.icon.paint(&painter, iconBox.toAlignedRect());
    painter.drawText(QRectF(iconBox.right() + iconGap, box.top(), textWidth + 1, box.height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, label);
    painter.restore();
}
