#include "theme/ui/drag_feedback.h"

#include "theme/ui/drag_label.h"

#include <QGraphicsOpacityEffect>
#include <QWidget>

#include <algorithm>

DragFeedback::~DragFeedback()
{
    end();
}

void DragFeedback::showLabel(QWidget *window, const QString &text, const QString &objectName)
{
    dropLabel();
    if (!window)
        return;
    m_label = new DragLabel(text, window);
    m_label->setObjectName(objectName);
    // The pointer's events go on to the rows under it.
    m_label->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_label->resize(m_label->sizeHint());
}

void DragFeedback::moveLabel(const QPoint &globalPos)
{
    if (!m_label)
        return;
    // Beside the pointer as a drag's pixmap stands, but never cut by the window: near its right or bottom edge the
    // label moves in, so a long name still reads whole.
    const QWidget *window = m_label->parentWidget();
    const QPoint wanted = window->mapFromGlobal(globalPos) - DragLabel::hotSpot();
    const int right = std::max(0, window->width() - m_label->width());
    const int bottom = std::max(0, window->height() - m_label->height());
    m_label->move(std::clamp(wanted.x(), 0, right), std::clamp(wanted.y(), 0, bottom));
    m_label->show();
    m_label->raise();
}

void DragFeedback::dropLabel()
{
    // It takes no events of its own, so nothing runs inside it now.
    delete m_label.data();
    m_label.clear();
}

void DragFeedback::dim(const QList<QWidget *> &rows)
{
    for (const QPointer<QWidget> &row : std::as_const(m_dimmed)) {
        if (row && !rows.contains(row.data()))
            row->setGraphicsEffect(nullptr);
    }
    QList<QPointer<QWidget>> dimmed;
    for (QWidget *row : rows) {
        if (!row)
            continue;
        if (!qobject_cast<QGraphicsOpacityEffect *>(row->graphicsEffect())) {
            auto *effect = new QGraphicsOpacityEffect(row);
            effect->setOpacity(dimmedOpacity);
            row->setGraphicsEffect(effect);
        }
        dimmed.append(row);
    }
    m_dimmed = std::move(dimmed);
}

void DragFeedback::end()
{
    dropLabel();
    dim({});
}
