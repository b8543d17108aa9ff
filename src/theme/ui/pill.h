#pragma once

#include "theme/ui/palette.h"

#include <QColor>
#include <QLabel>
#include <QString>

// A small outlined status label: the text in 11 pt bold and a 1 px outline with fully rounded ends, both in the
// given colour, no fill. The text is plain ("App only" in grey text, "Not on desk" in amber).
class Pill final : public QLabel {
    Q_OBJECT
    Q_DISABLE_COPY(Pill)

public:
    explicit Pill(const QString &text, QColor color = QColor(Palette::greyText), QWidget *parent = nullptr);

    void setColor(const QColor &color);
    [[nodiscard]] QColor color() const { return m_color; }

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_color;
};
