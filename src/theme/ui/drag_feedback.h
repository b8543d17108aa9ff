#pragma once

#include "theme/ui/drag_label.h"

#include <QList>
#include <QPoint>
#include <QPointer>
#include <QString>

class QWidget;

// What a drag that moves rows within a list shows while it runs: the drag label under the pointer, on top of the
// window, and the rows being moved dimmed where they stand. The setlist's drags and Desk Setup's line drag show
// the same. Whatever it still shows goes when it ends or is destroyed.
class DragFeedback final {
public:
    static constexpr qreal dimmedOpacity = 0.4;

    DragFeedback() = default;
    ~DragFeedback();
    Q_DISABLE_COPY_MOVE(DragFeedback)

    // Shows the label over the window, named for tests and pictures; a label already shown goes first.
    void showLabel(QWidget *window, const QString &text, const QString &objectName);
    // Puts the label where a drag's pixmap would stand for the pointer at globalPos.
    void moveLabel(const QPoint &globalPos);
    void dropLabel();
    // These rows, and only these, are dimmed from now on.
    void dim(const QList<QWidget *> &rows);
    // The label goes and every row is shown in full again.
    void end();

    [[nodiscard]] DragLabel *label() const { return m_label.data(); }

private:
    QPointer<DragLabel> m_label;
    QList<QPointer<QWidget>> m_dimmed;
};
