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
