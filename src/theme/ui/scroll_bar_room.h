#pragma once

#include <QMargins>
#include <QObject>

class QScrollBar;
class QWidget;

// Keeps a row of headings over the columns of a list whose scroll bar shows only when there is something to
// scroll: while the bar shows, the row's right margin grows by the bar's width. The row owns it.
class ScrollBarRoom final : public QObject {
public:
    static void keep(QWidget *row, QScrollBar *bar);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    ScrollBarRoom(QWidget *row, QScrollBar *bar);

    QWidget *m_row;
    QScrollBar *m_bar;
    QMargins m_margins;
};
