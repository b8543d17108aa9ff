#include "library/ui/editable_cell.h"

#include "base/clock.h"

#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>

namespace {

// The placeholder's dim grey.
constexpr QRgb placeholderGrey = 0xFF6B6F76;

} // namespace

EditableCell::EditableCell(QWidget *parent) : QWidget(parent), m_font(font()), m_color(0xFFF2F2F0)
{
    setFocusPolicy(Qt::NoFocus);
    // The first build with startEditing set opens the editor after the first frame.
    m_startPending = false;
}

EditableCell::~EditableCell()
{
    if (m_editor)
        m_editor->removeEventFilter(this);
}

void EditableCell::setText(const QString &text)
{
    if (m_text == text)
        return;
    m_text = text;
    update();
}

void EditableCell::setPlaceholder(const QString &placeholder)
{
    m_placeholder = placeholder;
    update();
}

void EditableCell::setTextStyle(const QFont &font, const QColor &color)
{
    m_font = font;
    m_color = color;
    if (m_editor)
        m_editor->setFont(font);
    update();
}

void EditableCell::setStartEditing(bool startEditing)
{
    const bool turnedOn = startEditing && !m_startEditing;
    m_startEditing = startEditing;
    if (!turnedOn || m_editing || m_startPending)
        return;
    m_startPending = true;
    Clock::post(this, [this] {
        m_startPending = false;
        if (isVisible() && !m_editing)
            start();
    });
}

QLineEdit *EditableCell::editor()
{
    if (!m_editor) {
        m_editor = new QLineEdit(this);
        m_editor->setObjectName(QStringLiteral("cell-editor"));
        m_editor->setFrame(false);
        m_editor->setFont(m_font);
        // What is typed shows in the text colour whatever the cell's own, on the row's background.
        m_editor->setStyleSheet(QStringLiteral("QLineEdit { border: none; background: transparent; padding: 0; }"));
        m_editor->setGeometry(rect());
        m_editor->hide();
        m_editor->installEventFilter(this);
        connect(m_editor, &QLineEdit::returnPressed, this, [this] { finish(true); });
    }
    return m_editor;
}

void EditableCell::start()
{
    QLineEdit *field = editor();
    field->setText(m_text);
    field->setSelection(0, int(m_text.size()));
    m_editing = true;
    field->setGeometry(rect());
    field->show();
    update();
    QPointer<QLineEdit> guard(field);
    Clock::post(this, [this, guard] {
        if (guard && m_editing)
            guard->setFocus(Qt::OtherFocusReason);
    });
}

void EditableCell::finish(bool commit)
{
    if (!m_editing)
        return;
    m_editing = false;
    if (m_editor->hasFocus()) {
        // The enclosing focus holder (the table) takes the keys again.
        for (QWidget *w = parentWidget(); w; w = w->parentWidget()) {
            if (w->focusPolicy() != Qt::NoFocus) {
                w->setFocus(Qt::OtherFocusReason);
                break;
            }
        }
    }
    m_editor->hide();
    update();
    const QString typed = m_editor->text();
    // What runs below may close (and delete) this cell: nothing of it is touched afterwards.
    const QPointer<EditableCell> alive(this);
    if (commit && typed != m_text && onSubmit) {
        if (std::optional<QString> problem = onSubmit(typed); problem && onMessage)
            onMessage(*problem);
    }
    if (alive && onClosed)
        onClosed();
}

void EditableCell::paintEvent(QPaintEvent *)
{
    if (m_editing)
        return;
    QPainter painter(this);
    const bool empty = m_text.isEmpty();
    painter.setFont(m_font);
    painter.setPen(empty ? QColor(placeholderGrey) : m_color);
    const QString shown = empty ? m_placeholder : m_text;
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(m_font).elidedText(shown, Qt::ElideRight, width()));
}

void EditableCell::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (!m_editing)
        start();
    event->accept();
}

void EditableCell::resizeEvent(QResizeEvent *)
{
    if (m_editor)
        m_editor->setGeometry(rect());
}

bool EditableCell::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_editor && m_editing) {
        if (event->type() == QEvent::KeyPress) {
            auto *key = static_cast<QKeyEvent *>(event);
            if (key->key() == Qt::Key_Escape && !key->isAutoRepeat()) {
                finish(false);
                return true;
            }
            // Enter commits here and goes no further: the table under the cell would take it as its own Enter
            // and open the cell again.
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                finish(true);
                return true;
            }
        } else if (event->type() == QEvent::FocusOut) {
            // A menu popping up over the editor is no focus loss.
            if (static_cast<QFocusEvent *>(event)->reason() != Qt::PopupFocusReason)
                finish(true);
        }
    }
    return QWidget::eventFilter(watched, event);
}

QSize EditableCell::sizeHint() const
{
    const QFontMetrics metrics(m_font);
    return {metrics.horizontalAdvance(m_text.isEmpty() ? m_placeholder : m_text) + 4, metrics.height() + 8};
}
