#pragma once

#include <QColor>
#include <QString>
#include <QtGlobal>

// The one dark look's colours, named by role. Screens name a colour by what it means, never by its value:
// amber for the accent (the confirming or main button, what is selected, focused, needs attention or is not yet on
// the desk), red for what destroys, has gone wrong or is late, green for what the desk has confirmed or is in step
// with, grey text for what is secondary.
//
//   QColor(Palette::amber)          a colour for painting or a QPalette
//   Palette::css(Palette::amber)    "#ffb020", for a style sheet
namespace Palette {

inline constexpr QRgb text = 0xFFF2F2F0;           // all text by default; labels of neutral buttons
inline constexpr QRgb bodyText = 0xFFC9CCD1;       // dialog bodies, notices
inline constexpr QRgb greyText = 0xFFA3A7AE;       // secondary text, captions, menu headings
inline constexpr QRgb pageBackground = 0xFF1E1E1E; // behind every page
inline constexpr QRgb surface = 0xFF1A1C20;        // panels, dialogs, flyouts, cards
inline constexpr QRgb deepBackground = 0xFF0E0F11; // text-field fill, the dialog footer bar
inline constexpr QRgb neutralFill = 0xFF26292F;    // neutral buttons, the drag chip, unselected segments
inline constexpr QRgb panelBorder = 0xFF2A2D33;    // panel outlines, the line above the dialog footer
inline constexpr QRgb controlBorder = 0xFF3A3E45;  // outlines of text fields, dialogs, flyouts, segments
inline constexpr QRgb divider = 0xFF2E2E2E;        // dividers
inline constexpr QRgb menuFill = 0xFF2B2B2B;       // popup menus
inline constexpr QRgb menuOutline = 0xFF4A4A4A;
inline constexpr QRgb menuSeparator = 0xFF444444;
inline constexpr QRgb menuHighlight = 0xFF2F6CDB; // the hovered menu entry
inline constexpr QRgb amber = 0xFFFFB020;         // the accent
inline constexpr QRgb red = 0xFFFF4D4D;           // destroys, wrong, late
inline constexpr QRgb green = 0xFF3DD68C;         // confirmed by the desk, in step with it
inline constexpr QRgb black = 0xFF000000;         // labels on amber
inline constexpr QRgb white = 0xFFFFFFFF;

// Opacity of a menu entry that cannot be chosen, and of a button that cannot act.
inline constexpr qreal disabledEntryOpacity = 0.55;
inline constexpr qreal disabledButtonOpacity = 0.35;

// "#rrggbb" (or "rgba(r, g, b, a)" when not opaque) for style sheets.
[[nodiscard]] inline QString css(QRgb rgb)
{
    if (qAlpha(rgb) == 255)
        return QColor(rgb).name(QColor::HexRgb);
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(qRed(rgb)).arg(qGreen(rgb)).arg(qBlue(rgb)).arg(qAlpha(rgb));
}

// The colour with the given opacity, for painting.
[[nodiscard]] inline QColor withOpacity(QRgb rgb, qreal opacity)
{
    QColor c = QColor::fromRgba(rgb);
    c.setAlphaF(static_cast<float>(c.alphaF() * opacity));
    return c;
}

// The colour at the given opacity laid over an opaque one: what is seen where one is painted over the other.
[[nodiscard]] inline QColor over(QRgb top, qreal opacity, QRgb under)
{
    const auto channel = [opacity](int a, int b) { return qRound(a * opacity + b * (1 - opacity)); };
    return {channel(qRed(top), qRed(under)), channel(qGreen(top), qGreen(under)), channel(qBlue(top), qBlue(under))};
}

} // namespace Palette
