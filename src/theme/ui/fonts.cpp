#include "theme/ui/fonts.h"

#include "theme/ui/plain_label.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QHash>
#include <QPalette>
#include <QStringList>
#include <QWidget>

#include <algorithm>
#include <mutex>
#include <optional>
#include <utility>

int drawnWeight(int wanted, const QList<int> &offered)
{
    if (offered.isEmpty() || offered.contains(wanted))
        return wanted;
    std::optional<int> lighter; // the heaviest below the wanted weight
    std::optional<int> heavier; // the lightest above it
    std::optional<int> upTo500; // the lightest above it, up to 500
    for (const int weight : offered) {
        if (weight < wanted)
            lighter = std::max(lighter.value_or(weight), weight);
        else {
            heavier = std::min(heavier.value_or(weight), weight);
            if (weight <= 500)
                upTo500 = std::min(upTo500.value_or(weight), weight);
        }
    }
    if (wanted > 500)
        return heavier ? *heavier : *lighter;
    if (wanted >= 400 && upTo500)
        return *upTo500;
    return lighter ? *lighter : *heavier;
}

namespace {

// The first of the families that is installed, with the weights of its installed faces, looked up once for each
// list of families; nothing without a font database (no GUI application yet) or when none is installed.
struct InstalledFamily {
    QString family;
    QList<int> weights;
};

InstalledFamily installedFamily(const QStringList &families)
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return {};
    static std::mutex guard;
    static QHash<QStringList, InstalledFamily> known;
    const std::lock_guard lock(guard);
    if (const auto found = known.constFind(families); found != known.constEnd())
        return *found;
    InstalledFamily first;
    const QStringList installed = QFontDatabase::families();
    for (const QString &family : families) {
        if (!installed.contains(family, Qt::CaseInsensitive))
            continue;
        first.family = family;
        for (const QString &style : QFontDatabase::styles(family)) {
            if (const int weight = QFontDatabase::weight(family, style); weight > 0 && !first.weights.contains(weight))
                first.weights << weight;
        }
        break;
    }
    known.insert(families, first);
    return first;
}

// A font in the first installed of the families, at the size and in the weight its installed faces draw for the one
// wanted. Only that family is asked for: a family asked for and not installed would have font matching look up
// what stands in for it, for every font made, before it came to the next.
QFont themeFont(const QStringList &families, int pixelSize, QFont::Weight weight)
{
    const InstalledFamily installed = installedFamily(families);
    QFont font;
    font.setFamilies(installed.family.isEmpty() ? families : QStringList{installed.family});
    font.setPixelSize(pixelSize);
    font.setWeight(QFont::Weight(drawnWeight(weight, installed.weights)));
    // Hinted in height only, as Linux's font setup hints by default: widths stay the font's own on every system,
    // where hinting them in full (Windows' default) makes a line of text a few pixels wider.
    font.setHintingPreference(QFont::PreferVerticalHinting);
    return font;
}

} // namespace

QFont uiFont(int pixelSize, QFont::Weight weight)
{
    static const QStringList families{QString::fromLatin1(uiFontFamily), QStringLiteral("DejaVu Sans")};
    QFont font = themeFont(families, pixelSize, weight);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

TextStyle mono(int pixelSize, std::optional<QColor> color, QFont::Weight weight)
{
    static const QStringList families{QStringLiteral("Cascadia Mono"),    QStringLiteral("Consolas"),
                                      QStringLiteral(".SF NS Mono"),      QStringLiteral("Menlo"),
                                      QStringLiteral("DejaVu Sans Mono"), QStringLiteral("monospace")};
    QFont font = themeFont(families, pixelSize, weight);
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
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
    auto *label = new PlainLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    TextStyle{font, color}.applyTo(label);
    return label;
}
