#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLineEdit;

// A value on one line that turns into a one-line editor on a double-click. Enter and losing the focus commit,
// Escape cancels. The cell changes no data itself: a changed text goes to onSubmit, and a problem it answers to
// onMessage; the owner then passes the value to show.
class EditableCell final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(EditableCell)

public:
    explicit EditableCell(QWidget *parent = nullptr);
    ~EditableCell() override;

    [[nodiscard]] const QString &text() const { return m_text; }
    // Reaches an open editor only when it opens next.
    void setText(const QString &text);
    void setPlaceholder(const QString &placeholder);
    // The style of the value and of the editor.
    void setTextStyle(const QFont &font, const QColor &color);
    // Opens the editor after this frame when it turns true while the cell is not editing (or the cell is new).
    void setStartEditing(bool startEditing);

    // Runs when a changed text is committed; answers a problem text or none.
    std::function<std::optional<QString>(const QString &text)> onSubmit;
    std::function<void(const QString &problem)> onMessage;
    // After the editor has closed, whichever way.
    std::function<void()> onClosed;

    [[nodiscard]] bool isEditing() const { return m_editing; }
    // Copies the value into the editor, selects it all and opens the editor; the focus follows after this frame.
    void start();
    // Closes the editor; with commit a text that differs from the value goes to onSubmit.
    void finish(bool commit);

    // How far a line edit keeps its text from its left edge: an editor placed this far left of the value's text
    // shows what is typed where the value stood.
    static constexpr int editorTextMargin = 2;

    // The editor, made on first use ("cell-editor").
    [[nodiscard]] QLineEdit *editor();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    [[nodiscard]] QSize sizeHint() const override;

private:
    QString m_text;
    QString m_placeholder;
    QFont m_font;
    QColor m_color;
    bool m_editing = false;
    bool m_startEditing = false;
    bool m_startPending = false;
    QLineEdit *m_editor = nullptr;
};
