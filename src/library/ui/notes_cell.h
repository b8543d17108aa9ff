#pragma once

#include <QFont>
#include <QRect>
#include <QString>
#include <QWidget>

#include <functional>

class QPlainTextEdit;

// The multi-line notes editor shown in the pop-over: 5 to 10 lines high ("notes-editor"), "Saved when this
// closes" and "Done". However the pop-over closes, the editor's text comes back.
class NotesDialog final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NotesDialog)

public:
    explicit NotesDialog(const QString &notes, QWidget *parent = nullptr);

    [[nodiscard]] QString text() const;
    [[nodiscard]] QPlainTextEdit *editor() const { return m_controller; }

    // Pressed "Done".
    std::function<void()> onDone;

    static constexpr int width = 360;

private:
    QPlainTextEdit *m_controller;
};

// A song's notes on one line (each line feed shown as " · "); a double-click opens the notes editor in a
// pop-over under the cell, and onChanged gets whatever text it closes with, changed or not.
class NotesCell final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NotesCell)

public:
    explicit NotesCell(QWidget *parent = nullptr);

    void setNotes(const QString &notes);
    [[nodiscard]] const QString &notes() const { return m_notes; }
    void setTextStyle(const QFont &font, const QColor &color);

    std::function<void(const QString &text)> onChanged;

    // Opens the notes editor anchored under the given rectangle of the anchor widget; onChanged gets the text it
    // closes with, unless the anchor is gone by then.
    static NotesDialog *open(QWidget *anchor, const QRect &rect, const QString &notes,
                             std::function<void(const QString &text)> onChanged);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    QString m_notes;
    QFont m_font;
    QColor m_color;
};
