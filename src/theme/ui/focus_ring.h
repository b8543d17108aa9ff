#pragma once

#include <QPointer>
#include <QRectF>
#include <QWidget>

class QPainter;

// The keyboard focus of the program's own controls: an amber ring, 1.5 px, just inside the box.
void paintFocusRing(QPainter &painter, const QRectF &box, qreal radius);

// A focus ring drawn over a widget that has no look of its own for the focus (a list, a scrolling panel): a
// child that follows the widget's size, lets the pointer through and shows while the widget has the focus.
//
//   FocusFrame::attach(view);
class FocusFrame final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FocusFrame)

public:
    static FocusFrame *attach(QWidget *target, qreal radius = 4);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    FocusFrame(QWidget *target, qreal radius);
    void follow();

    QPointer<QWidget> m_target;
    qreal m_radius;
};
