#pragma once

#include "console/log_entry.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QStringList>
#include <QStyledItemDelegate>
#include <QWidget>

class ConsoleLink;
class QListView;
class TrafficLogModel;

// Draws one log row: its time, then its text in the monospaced style in the colour of its kind, wrapped. A
// collapsed row shows at most two lines. Text is drawn as plain characters, whatever markup it holds.
class TrafficTextDelegate final : public QStyledItemDelegate {
    Q_OBJECT
    Q_DISABLE_COPY(TrafficTextDelegate)

public:
    explicit TrafficTextDelegate(QListView *view);

    [[nodiscard]] static QColor colorOf(LogKind kind);
    // The lines a text shows as at the given width; at most maxLines (0: no limit), the last one cut with "…"
    // when more would follow.
    [[nodiscard]] static QStringList shownLines(const QString &text, const QFont &font, int width, int maxLines);
    [[nodiscard]] QStringList shownLines(const QModelIndex &index) const;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    static constexpr int collapsedLines = 2;

    [[nodiscard]] const QFont &font() const { return m_font; }
    // The width a row's text is laid out in.
    [[nodiscard]] int textWidth() const;

private:
    [[nodiscard]] int timeWidth() const;
    // shownLines(index) at the view's width, laid out once for each row, width and expanded state.
    [[nodiscard]] QStringList keptLines(const QModelIndex &index) const;

    QListView *m_view;
    QFont m_font;
    // Measured once: the font never changes, and every row's height and paint needs them.
    int m_timeWidth = 0;
    int m_lineSpacing = 0;
    // Row lines by sequence number and expanded state, for the width they were laid out at.
    mutable QHash<quint64, QStringList> m_lines;
    mutable int m_linesWidth = -1;
};

// The live log of the desk link's traffic and results: "OSC TRAFFIC" with "Clear", then one row per entry. It
// keeps the newest line in view as lines come in; rows can be selected and copied, and long rows expand on a
// click.
class TrafficLog final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY(TrafficLog)

public:
    explicit TrafficLog(ConsoleLink &link, QWidget *parent = nullptr);

    void refresh();

    [[nodiscard]] QListView *view() const { return m_view; }
    [[nodiscard]] TrafficLogModel *model() const { return m_model; }
    [[nodiscard]] TrafficTextDelegate *delegate() const { return m_delegate; }

    // Puts the selected rows on the clipboard.
    void copySelection();

private:
    void showMenu(const QPoint &at);

    ConsoleLink &m_link;
    QListView *m_view = nullptr;
    TrafficLogModel *m_model = nullptr;
    TrafficTextDelegate *m_delegate = nullptr;
    bool m_atEnd = true; // the newest line is in view
};
