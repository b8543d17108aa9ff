#include "theme/ui/fonts.h"

#include "theme/ui/kept_heights.h"

#include <QLabel>
#include <QPalette>
#include <QStringList>
#include <QWidget>

#include <utility>

QFont uiFont(int pixelSize, QFont::Weight weight)
{
    QFont font;
    font.setFamilies({QString::fromLatin1(uiFontFamily), QStringLiteral("DejaVu Sans")});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

TextStyle mono(int pixelSize, std::optional<QColor> color, QFont::Weight weight)
{
    QFont font;
    font.setFamilies({QStringLiteral("Cascadia Mono"), QStringLiteral("Consolas"), QStringLiteral(".SF NS Mono"),
                      QStringLiteral("Menlo"), QStringLiteral("DejaVu Sans Mono"), QStringLiteral("monospace")});
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return TextStyle{font, color};
}

void TextStyle::applyTo(QWidget *widget) const
{
    widget->setFont(font);
    if (color) {
        QPalette palette = widget->palette();
        palette.setColor(QPalette::WindowText, *color);
        palette.setColor(QPalette::Text, *color);
        palette.setColor(QPalette::ButtonText, *color);
        widget->setPalette(palette);
    }
}

namespace {

// A label that keeps the heights it last gave for a width. The layouts above a wrapped label ask it for the same
// widths many times while a window is laid out, and each answer lays the whole text out again; the kept answers
// hold while nothing that the height depends on has changed.
class PlainLabel final : public QLabel {
public:
    using QLabel::QLabel;

    int heightForWidth(int width) const override
    {
        Shape now{text(),
                  font(),
                  alignment(),
                  wordWrap(),
                  margin(),
                  indent(),
                  frameWidth(),
                  contentsMargins(),
                  minimumSize(),
                  textFormat(),
                  textInteractionFlags(),
                  layoutDirection(),
                  logicalDpiX(),
                  buddy() != nullptr};
        if (!(now == m_shape)) {
            m_shape = std::move(now);
            m_heights.clear();
        }
        if (const std::optional<int> kept = m_heights.at(width))
            return *kept;
        const int height = QLabel::heightForWidth(width);
        m_heights.keep(width, height);
        return height;
    }

private:
    // Everything the height for a width follows.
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
        Qt::TextFormat format = Qt::PlainText;
        Qt::TextInteractionFlags interaction;
        Qt::LayoutDirection direction = Qt::LeftToRight;
        int dpi = 0;           // of the screen the label is on
        bool mnemonic = false; // with a buddy, "&" marks a shortcut

        bool operator==(const Shape &) const = default;
    };

    mutable Shape m_shape;
    mutable KeptHeights m_heights;
};

} // namespace

QLabel *plainLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
{
    auto *label = new PlainLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    TextStyle{font, color}.applyTo(label);
    return label;
}
