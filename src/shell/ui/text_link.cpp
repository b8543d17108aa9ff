/*
 * Holds two click targets with one rule: a left press sets m_pressed, and a release inside the
 * widget then runs onClick. TextLink adds the keyboard and shows its focus by an underline.
 * ClickArea has no keys of its own and depends on its children letting the pointer through.
 */
#include "shell/ui/text_link.h"

#include <QKeyEvent>
#include <QMouseEvent>

TextLink::TextLink(const QString &text, const QFont &font, const QColor &color, QWidget *parent) : QLabel(text, parent)
{
    setTextFormat(Qt::PlainText);
    setFont(font);
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, color);
    setPalette(colours);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    // A layout can't stretch it, so empty room beside the text is not part of the link.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void TextLink::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QLabel::mousePressEvent(event);
        return;
    }
    m_pressed = true;
    event->accept();
}

void TextLink::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QLabel::mouseReleaseEvent(event);
        return;
    }
    // Qt sends the release to the widget that was pressed, even from outside it, so dragging off
    // before letting go cancels the click and still clears the flag.
    const bool tapped = m_pressed && rect().contains(event->position().toPoint());
    m_pressed = false;
    event->accept();
    if (tapped)
        follow();
}

void TextLink::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        event->accept();
        follow();
        return;
    }
    QLabel::keyPressEvent(event);
}

void TextLink::focusInEvent(QFocusEvent *event)
{
    QLabel::focusInEvent(event);
    QFont underlined = font();
    underlined.setUnderline(true);
    setFont(underlined);
}

void TextLink::focusOutEvent(QFocusEvent *event)
{
    QLabel::focusOutEvent(event);
    QFont plain = font();
    plain.setUnderline(false);
    setFont(plain);
}

// An unset onClick is passed over, as calling an empty std::function throws.
void TextLink::follow()
{
    if (onClick)
        onClick();
}

ClickArea::ClickArea(QWidget *parent) : QWidget(parent)
{
    setCursor(Qt::PointingHandCursor);
}

// The search takes in nested children too, but only those that exist now.
void ClickArea::passPointerThrough()
{
    for (QWidget *child : findChildren<QWidget *>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ClickArea::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_pressed = true;
    event->accept();
}

void ClickArea::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    const bool tapped = m_pressed && rect().contains(event->position().toPoint());
    m_pressed = false;
    event->accept();
    if (tapped && onClick)
        onClick();
}
