#include "theme/ui/fonts.h"

#include <QLabel>
#include <QPalette>
#include <QStringList>
#include <QWidget>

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

QLabel *plainLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    TextStyle{font, color}.applyTo(label);
    return label;
}
