#pragma once

#include "theme/ui/kept_heights.h"

#include <QFont>
#include <QLabel>
#include <QString>

// Text that wraps at word boundaries with a line height of a multiple of the font size (1.35 for dialog
// bodies), plain: markup shows as typed and "&" stays an "&". text() is the text as given.
class BodyText final : public QLabel {
    Q_OBJECT
    Q_DISABLE_COPY(BodyText)

public:
    explicit BodyText(const QString &text, qreal lineHeight = 1.35, QWidget *parent = nullptr);

    [[nodiscard]] qreal lineHeight() const { return m_lineHeight; }
    // The pixel height of one line.
    [[nodiscard]] int linePixels() const;

    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // Lays the text out at the width; answers the height it takes. With a painter, draws it too.
    int layOut(int width, QPainter *painter) const;

    qreal m_lineHeight;
    // The heights last laid out, for the text and font they were laid out in: a dialog's layouts ask for the same
    // widths many times while it opens.
    mutable QString m_keptText;
    mutable QFont m_keptFont;
    mutable KeptHeights m_heights;
};
