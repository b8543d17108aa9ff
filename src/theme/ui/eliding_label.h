#pragma once

#include "theme/ui/plain_label.h"

#include <QColor>
#include <QString>

#include <optional>

class QPaintEvent;

// One line of plain text, cut with an ellipsis at the right to the width its layout gives it, down to a minimum
// width (none unless set), placed across as its alignment says (left unless set). Drawn in its own colour when it
// has one, else in the palette's text colour. Its text is shaped once for its sizes and, while it fits, its paint.
class ElidingLabel : public PlainLabel {
    Q_OBJECT
    Q_DISABLE_COPY(ElidingLabel)

public:
    explicit ElidingLabel(const QString &text = QString(), QWidget *parent = nullptr);

    void setColor(std::optional<QColor> color);
    void setMinimumWidthHint(int width);

    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<QColor> m_color;
    int m_minimumWidth = 0;
};
