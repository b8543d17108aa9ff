#pragma once

#include <QFont>
#include <QRect>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

class QPainter;
struct DifferenceLine;

// What one row of the differences table shows at one width: each text cut to the lines it is shown in, and the
// row's height. Values show at most valueLines wrapped lines, titles two, each cut with an ellipsis; a value of
// several lines marks those that differ from the other side's and keeps the first of them in view.
struct DifferenceRowLayout {
    struct Cell {
        QStringList value;
        std::vector<bool> marked; // per line of value: a line that differs from the other side's
        QStringList note;         // empty: no note
        int height = 0;
    };
    struct Line {
        QStringList what;
        Cell app;
        Cell desk;
        int top = 0; // from the row's top
        int height = 0;
    };

    // None until painted where the row's height did not need it: a title is measured as shaped, and a title of at
    // most two lines rarely sets a row's height.
    mutable std::optional<QStringList> title;
    QStringList subtitle;
    std::vector<Line> lines;
    int width = 0;
    int height = 0;

    // The columns' left edges and widths at a row width: ITEM, WHAT, APP, DESK, KEEP.
    struct Columns {
        int left[5];
        int width[5];
    };
    [[nodiscard]] static Columns columns(int rowWidth);
    // The font of the values: the monospaced style, as command lines are shown everywhere.
    [[nodiscard]] static const QFont &valueFont();
    [[nodiscard]] static const QFont &buttonFont();

    // What a row says, as the layout reads it.
    struct Texts {
        const QString &title;
        const QString &subtitle;
        const std::vector<DifferenceLine> &lines;
    };
    // The row laid out at the width; its title may wait for the paint.
    [[nodiscard]] static DifferenceRowLayout of(const Texts &row, int width);
    // The row's height were each text as many lines as it has paragraphs (at most as many as its column shows):
    // the height of most rows, whose texts fit their columns, found without wrapping any.
    [[nodiscard]] static int estimatedHeight(const Texts &row);
    // No row is shorter than its buttons with the padding around them.
    [[nodiscard]] static int leastHeight();
    // The App or Desk button of a row painted at rowRect.
    [[nodiscard]] static QRect buttonRect(const QRect &rowRect, bool useDesk);

    // The row's title in its lines, wrapped now if the layout left it.
    [[nodiscard]] const QStringList &shownTitle(const QString &rowTitle) const;
    // Draws the row's texts (title, subtitle, each line's what, values and notes) in the box the row fills.
    void paintTexts(QPainter &painter, const QRect &box, const QString &rowTitle) const;
};
