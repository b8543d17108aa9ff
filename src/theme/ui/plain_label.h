#pragma once

#include "theme/ui/kept_heights.h"

#include <QFont>
#include <QLabel>
#include <QList>
#include <QMargins>
#include <QSize>
#include <QString>
#include <QTextLayout>

#include <memory>
#include <optional>

class QPainter;

// A label of plain text that shapes its text once. A QLabel lays its whole text out anew, glyphs shaped and all,
// for its size hint (up to three widths), its minimum size hint (two more), every width asked for a height and
// every paint. This one keeps one shaped layout of its text in its font and only breaks it into lines again for
// another width, answering and painting as QLabel does. What it does not lay out itself (selectable text, a
// shortcut for a buddy, right-to-left text, a frame without indent, a disabled or style-sheet-drawn label) it
// leaves to QLabel.
class PlainLabel : public QLabel {
public:
    using QLabel::QLabel;
    ~PlainLabel() override;

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;
    [[nodiscard]] int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    // Draws the text as QPainter::drawText(rect, flags, text()) would, if it stands on one line and fits the width
    // whole; answers whether it did. The painter's pen is the text's colour.
    bool drawFitting(QPainter &painter, const QRect &rect, int flags) const;

private:
    // Everything the text's lines and the label's size follow.
    struct Shape {
        QString text;
        QFont font;
        Qt::Alignment alignment;
        bool wrap = false;
        int margin = 0;
        int indent = 0;
        int frame = 0;
        QMargins contents;
        QSize minimum;
        int maximumWidth = 0;
        Qt::TextFormat format = Qt::PlainText;
        Qt::TextInteractionFlags interaction;
        Qt::LayoutDirection direction = Qt::LeftToRight;
        int dpi = 0;           // of the screen the label is on
        bool mnemonic = false; // with a buddy, an "&" in the text marks a shortcut

        bool operator==(const Shape &) const = default;
    };

    // Clears what was kept when anything it follows has changed.
    void follow() const;
    // Whether this label lays its text out itself rather than leaving it to QLabel.
    [[nodiscard]] bool laysOutItself() const;
    // The label's size when given the width (-1: the size it would like), as QLabel measures it.
    [[nodiscard]] QSize sizeForWidth(int width) const;
    // Breaks the kept text into lines of the width, unless it already is.
    void breakLines(qreal lineWidth) const;
    // The box the text takes in the rectangle, its lines aligned by the flags; painting, only the lines that start
    // inside the rectangle count, as those are the ones drawn.
    [[nodiscard]] QRectF textBox(const QRectF &rect, int flags, int *drawnLines) const;
    // Draws the lines that textBox counts, as QPainter::drawText does.
    void drawText(QPainter &painter, const QRectF &rect, int flags) const;

    mutable Shape m_shape;
    mutable std::optional<bool> m_plain;           // whether the text is one this label lays out
    mutable std::unique_ptr<QTextLayout> m_layout; // the text, shaped once
    mutable qreal m_lineWidth = -1;                // the width its lines were broken at
    mutable QList<qreal> m_bottoms;                // where each line ends, from the top of the first
    mutable std::optional<QSize> m_hint;
    mutable std::optional<QSize> m_minimumHint;
    mutable KeptHeights m_heights;
};

// Lets the pointer select and copy the label's text, as QLabel's selectable text does, from the start: however the
// pointer comes (gliding, jumping onto it from outside the window, at any scale) the first press selects. The text
// stands at the top of the label, as QLabel's selectable text does.
void selectableByPointer(QLabel *label);
