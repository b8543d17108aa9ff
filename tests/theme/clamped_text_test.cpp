/*
 * Checks how a sentence is cut to a given width and number of lines when one named part of it may
 * be shortened. Each table row gives the text, that part, and the words which must survive at both
 * ends; the test joins the returned lines and looks at the ends only, so where the lines break
 * stays free.
 */
#include "theme/ui/clamped_text.h"
#include "theme/ui/fonts.h"

#include "support/named_rows.h"

#include <QFontMetrics>

#include <gtest/gtest.h>

namespace {

// Far too long for two lines of 300 pixels, so any text that holds it must be cut.
const QString longName =
    QStringLiteral("The Incredibly Long Encore / Medley Of Everything We Ever Played Live On This Tour (Part Two)");

struct ShorteningCase {
    const char *name;
    QString text;
    QString part;
    // What the lines, joined by blanks, begin and end with.
    QString begins;
    // Where the part gives way, the ellipsis stands before the words that follow it, as in "… has
    // nothing to fire". Where the end is cut, the text ends with the ellipsis itself.
    QString ends;
};

class ClampedLinesShortening : public ::testing::TestWithParam<ShorteningCase> {};

// Two lines of 18 px text 300 px wide, as a reason on a narrow GO.
TEST_P(ClampedLinesShortening, keepsTheWordsAroundTheNameWhole)
{
    const ShorteningCase &c = GetParam();
    const QFont font = uiFont(18, QFont::DemiBold);
    const int width = 300;
    // An empty part means that nothing may be shortened first, so the end is cut. The same happens
    // when the part is just "Ann" and the rest is too long by itself.
    const QStringList lines = clampedLinesShortening(c.text, c.part, font, width, 2);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_LE(lines.size(), 2);
    // Measured with the same font that was given for the cutting; another font would make the
    // width check meaningless.
    const QFontMetrics metrics(font);
    for (const QString &line : lines)
        EXPECT_LE(metrics.horizontalAdvance(line), width) << line.toStdString();
    const QString shown = lines.join(QLatin1Char(' '));
    EXPECT_TRUE(shown.startsWith(c.begins)) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(c.ends)) << shown.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Table, ClampedLinesShortening,
    ::testing::Values(ShorteningCase{"fitsWhole", QStringLiteral("Solo has nothing to fire"), QStringLiteral("Solo"),
                                     QStringLiteral("Solo has"), QStringLiteral("nothing to fire")},
                      ShorteningCase{"theNameGivesWay", longName + QStringLiteral(" has nothing to fire"), longName,
                                     QStringLiteral("The Incredibly Long"), QStringLiteral("… has nothing to fire")},
                      ShorteningCase{"aNameInTheMiddle",
                                     QStringLiteral("Not started: ") + longName + QStringLiteral(" has no macro"),
                                     longName, QStringLiteral("Not started: The"), QStringLiteral("… has no macro")},
                      ShorteningCase{"noNameToShortenCutsTheEnd", longName + QStringLiteral(" has nothing to fire"),
                                     QString(), QStringLiteral("The Incredibly Long"), QStringLiteral("…")},
                      ShorteningCase{"aReasonTooLongItselfCutsTheEnd",
                                     QStringLiteral("Ann ") + longName + QStringLiteral(" ") + longName,
                                     QStringLiteral("Ann"), QStringLiteral("Ann The"), QStringLiteral("…")}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
