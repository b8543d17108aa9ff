#include "theme/ui/text_field_look.h"

#include "theme/ui/palette.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextEdit>

#include <optional>

namespace {

// Qt reports a line edit's cursor as a box reaching this far before the insertion point (and a few pixels past it),
// room for the cursor it would draw; the insertion point itself is not published.
constexpr int lineEditCursorLead = 5;

// Where a line edit's cursor stood before it was moved to the start, so that focus given back by the program (not
// by a click or Tab, which place the cursor themselves) puts typing where it was.
constexpr char cursorBeforeStart[] = "bandwingCursorBeforeStart";

// The insertion point and the height of its line, in the coordinates of the widget that paints the text.
struct CursorLine {
    int x = 0;
    int top = 0;
    int height = 0;
};

std::optional<CursorLine> cursorLine(QWidget *widget)
{
    if (auto *edit = qobject_cast<QLineEdit *>(widget)) {
        if (!edit->hasFocus() || edit->isReadOnly() || !edit->isEnabled())
            return std::nullopt;
        const QRect box = edit->inputMethodQuery(Qt::ImCursorRectangle).toRect();
        return CursorLine{box.left() + lineEditCursorLead, box.top(), box.height()};
    }
    // A multi-line field paints into its viewport; its cursor rectangle starts at the insertion point.
    auto multiLine = [](auto *edit) -> std::optional<CursorLine> {
        if (!edit->hasFocus() || edit->isReadOnly() || !edit->isEnabled())
            return std::nullopt;
        const QRect box = edit->cursorRect();
        return CursorLine{box.left(), box.top(), box.height()};
    };
    QWidget *owner = widget->parentWidget();
    if (auto *plain = qobject_cast<QPlainTextEdit *>(owner); plain && plain->viewport() == widget)
        return multiLine(plain);
    if (auto *rich = qobject_cast<QTextEdit *>(owner); rich && rich->viewport() == widget)
        return multiLine(rich);
    return std::nullopt;
}

// Where the cursor was last painted into a widget. A field repaints only what it knows changed; when its text
// scrolls under the cursor, the place the cursor left may not be among it.
constexpr char cursorShownAt[] = "bandwingCursorShownAt";

// Neither focused nor the field its window gives the focus back to when it is active again.
bool notTypedIn(const QLineEdit *edit)
{
    return !edit->hasFocus() && edit->window()->focusWidget() != edit;
}

void showStart(QLineEdit *edit)
{
    if (edit->cursorPosition() == 0 || edit->hasSelectedText() || !notTypedIn(edit))
        return;
    edit->setProperty(cursorBeforeStart, edit->cursorPosition());
    edit->setCursorPosition(0);
}

void focusGiven(QLineEdit *edit, Qt::FocusReason reason)
{
    const QVariant before = edit->property(cursorBeforeStart);
    if (!before.isValid())
        return;
    edit->setProperty(cursorBeforeStart, QVariant());
    if (reason == Qt::OtherFocusReason && edit->cursorPosition() == 0 && !edit->hasSelectedText())
        edit->setCursorPosition(before.toInt());
}

} // namespace

bool TextFieldLook::eventFilter(QObject *watched, QEvent *event)
{
    if (!watched->isWidgetType() || m_painting)
        return false;
    if (event->type() == QEvent::FocusIn) {
        if (auto *edit = qobject_cast<QLineEdit *>(watched))
            focusGiven(edit, static_cast<QFocusEvent *>(event)->reason());
        return false;
    }
    if (event->type() != QEvent::Paint)
        return false;
    auto *widget = static_cast<QWidget *>(watched);
    if (auto *edit = qobject_cast<QLineEdit *>(widget))
        showStart(edit); // before the field works out what part of its text it shows
    const QRegion painted = static_cast<QPaintEvent *>(event)->region();
    const auto covered = [&painted](const QRect &box) { return QRegion(box).subtracted(painted).isEmpty(); };
    // Where the cursor was, when this paint does not cover it, is painted again next: one cursor on the screen.
    const QRect shownBefore = widget->property(cursorShownAt).toRect();
    if (!cursorLine(widget)) {
        if (!shownBefore.isNull()) {
            widget->setProperty(cursorShownAt, QVariant());
            if (!covered(shownBefore))
                widget->update(shownBefore);
        }
        return false;
    }
    // The field paints itself first (through its own filters, as a viewport does); the cursor goes on top, where it
    // stands now that the field has painted: a line edit works out how far its text scrolls as it paints.
    m_painting = true;
    QCoreApplication::sendEvent(widget, event);
    m_painting = false;
    const std::optional<CursorLine> line = cursorLine(widget);
    if (!line)
        return true;
    const QRect shownNow(line->x - cursorWidth / 2, line->top, cursorWidth, line->height);
    if (!shownBefore.isNull() && shownBefore != shownNow && !covered(shownBefore))
        widget->update(shownBefore);
    // A text that scrolled as the field painted may put the cursor outside what this paint may touch.
    if (!covered(shownNow))
        widget->update(shownNow);
    widget->setProperty(cursorShownAt, shownNow);
    QPainter painter(widget);
    painter.fillRect(shownNow, QColor(Palette::amber));
    return true;
}
