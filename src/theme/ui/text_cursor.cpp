#include "theme/ui/text_cursor.h"

#include "theme/ui/palette.h"

#include <QEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace {

// Where the watched widget shows a text cursor now, in its own coordinates; empty when it shows none.
QRect cursorBox(QWidget *widget)
{
    if (auto *edit = qobject_cast<QLineEdit *>(widget)) {
        if (!edit->hasFocus() || edit->isReadOnly() || !edit->isEnabled())
            return {};
        return edit->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    }
    // A multi-line field paints into its viewport.
    QWidget *owner = widget->parentWidget();
    if (auto *plain = qobject_cast<QPlainTextEdit *>(owner); plain && plain->viewport() == widget) {
        if (!plain->hasFocus() || plain->isReadOnly() || !plain->isEnabled())
            return {};
        return plain->cursorRect();
    }
    if (auto *rich = qobject_cast<QTextEdit *>(owner); rich && rich->viewport() == widget) {
        if (!rich->hasFocus() || rich->isReadOnly() || !rich->isEnabled())
            return {};
        return rich->cursorRect();
    }
    return {};
}

} // namespace

bool AmberTextCursor::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::Paint || m_painting || !watched->isWidgetType())
        return false;
    auto *widget = static_cast<QWidget *>(watched);
    const QRect box = cursorBox(widget);
    if (box.isNull())
        return false;
    // The field paints itself first; the cursor goes on top.
    m_painting = true;
    static_cast<QObject *>(widget)->event(event);
    m_painting = false;
    QPainter painter(widget);
    painter.fillRect(QRect(box.left(), box.top(), width, box.height()), QColor(Palette::amber));
    return true;
}
