#pragma once

#include <QColor>

#include <algorithm>
#include <cmath>

// The contrast ratio of two colours as legibility guidelines reckon it: 1 for the same colour, 21 for black on
// white. Text wants 4.5 against what lies under it, the edge of a control 3.
[[nodiscard]] inline double contrastRatio(const QColor &a, const QColor &b)
{
    // The relative luminance of an sRGB colour.
    const auto luminance = [](const QColor &color) {
        const auto linear = [](double channel) {
            return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(color.redF()) + 0.7152 * linear(color.greenF()) + 0.0722 * linear(color.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Text in the colour at its own opacity over the background, made stronger where it would read below the ratio:
// the opacity rises first, then the colour moves towards `lighter`, until the ratio holds (or `lighter` itself).
// The result is opaque: the colour as it stands on that background.
[[nodiscard]] inline QColor readableOver(const QColor &color, const QColor &background, const QColor &lighter,
                                         double least = 4.5)
{
    const auto mix = [](const QColor &top, const QColor &under, double share) {
        return QColor::fromRgbF(float(top.redF() * share + under.redF() * (1 - share)),
                                float(top.greenF() * share + under.greenF() * (1 - share)),
                                float(top.blueF() * share + under.blueF() * (1 - share)));
    };
    const QColor solid(color.red(), color.green(), color.blue());
    for (double share = color.alphaF(); share < 1.0; share += 0.02) {
        const QColor shown = mix(solid, background, share);
        if (contrastRatio(shown, background) >= least)
            return shown;
    }
    for (double share = 0.0; share < 1.0; share += 0.05) {
        const QColor shown = mix(lighter, solid, share);
        if (contrastRatio(shown, background) >= least)
            return shown;
    }
    return lighter;
}
