/*
 * Tests the layout checks themselves, by giving them pages with one deliberate mistake, or with
 * something that looks like a mistake and is allowed. Each table case fills an empty page,
 * showScreen() shows it at 400 by 300, and the list from layoutProblems() is searched for the
 * expected text. The last two tests go through checkScreen() instead, which reports by failing the
 * running test, so they catch that failure and look at its message.
 */
#include "support/named_rows.h"
#include "theme/ui/desk_button.h"
#include "theme/ui/fonts.h"

#include "support/screens.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

// Each case builds a 400 × 300 page and names the problem the checks must find in it (empty: none).
struct LayoutCase {
    // Becomes part of the test's name, so it must be unique among the cases and free of spaces and
    // punctuation.
    const char *name;
    // Runs before the page is shown, so the page does not have its final size yet. Widgets made
    // here must end up as children of the page, directly or through a layout, to be found and
    // freed with it.
    std::function<void(QWidget &page)> build;
    // Searched for as a part of a reported line, so a case can leave out the measured numbers that
    // follow "text needs".
    QString problem;
};

class LayoutChecks : public ::testing::TestWithParam<LayoutCase> {};

// Places a label by hand, outside any layout. A layout would respect the label's minimum size and
// so prevent the very faults these cases need; here the box stays exactly as given, however small.
QLabel *fixedLabel(QWidget *parent, const QString &text, QRect geometry)
{
    QLabel *label = plainLabel(text, uiFont(14), QColor(Qt::white), parent);
    label->setGeometry(geometry);
    return label;
}

TEST_P(LayoutChecks, findTheProblem)
{
    QWidget page;
    // Reported paths start with this name, as in "page/stray".
    page.setObjectName(QStringLiteral("page"));
    GetParam().build(page);
    showScreen(&page, QSize(400, 300));
    const QStringList problems = layoutProblems(&page);
    // A case without a problem demands an empty list, which guards against false alarms. A case
    // with one needs a single matching line and accepts others beside it, since one mistake may be
    // reported in more than one way.
    if (GetParam().problem.isEmpty()) {
        EXPECT_TRUE(problems.isEmpty()) << problems.join(u'\n').toStdString();
    } else {
        const bool found = std::any_of(problems.begin(), problems.end(),
                                       [](const QString &p) { return p.contains(GetParam().problem); });
        EXPECT_TRUE(found) << problems.join(u'\n').toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LayoutChecks,
    ::testing::Values(
        LayoutCase{"goodPage",
                   [](QWidget &page) {
                       auto *layout = new QVBoxLayout(&page);
                       layout->addWidget(plainLabel(QStringLiteral("Harbour Festival")));
                       auto *wrapped = plainLabel(QStringLiteral("A long text that wraps onto several lines "
                                                                 "inside the page without being cut."));
                       wrapped->setWordWrap(true);
                       layout->addWidget(wrapped);
                       layout->addWidget(new DeskButton(
                           QStringLiteral("Save"), [] {}, ButtonKind::primary));
                   },
                   {}},
        LayoutCase{
            "childOutsideParent",
            [](QWidget &page) {
                // The label ends at 380 + 40 = 420, which is 20 pixels past the right edge of the
                // 400 pixel page.
                fixedLabel(&page, QStringLiteral("x"), QRect(380, 10, 40, 20))->setObjectName(QStringLiteral("stray"));
            },
            QStringLiteral("page/stray: lies outside its parent")},
        LayoutCase{"laidOutSiblingsOverlap",
                   [](QWidget &page) {
                       // Two widgets put in one cell of a grid by mistake.
                       auto *layout = new QGridLayout(&page);
                       auto *a = plainLabel(QStringLiteral("Venue"));
                       a->setObjectName(QStringLiteral("a"));
                       auto *b = plainLabel(QStringLiteral("Date"));
                       b->setObjectName(QStringLiteral("b"));
                       layout->addWidget(a, 0, 0);
                       layout->addWidget(b, 0, 0);
                   },
                   QStringLiteral("page/a overlaps page/b")},
        LayoutCase{"overlayOverLaidOutPageIsFine",
                   [](QWidget &page) {
                       auto *layout = new QVBoxLayout(&page);
                       layout->addWidget(plainLabel(QStringLiteral("Page")));
                       // Covers the label just as completely as in the case before, but is not an
                       // item of the layout. Such a widget is taken as a deliberate layer and must
                       // not be reported as an overlap.
                       auto *overlay = new QWidget(&page);
                       overlay->setGeometry(page.rect());
                       // The page has yet to get its 400 by 300, so the rectangle taken from it
                       // above may have another size.
                       overlay->resize(400, 300);
                   },
                   {}},
        LayoutCase{"labelWiderThanItsBox",
                   [](QWidget &page) {
                       fixedLabel(&page, QStringLiteral("The Long Way Home (Extended Live Version)"),
                                  QRect(10, 10, 120, 24))
                           ->setObjectName(QStringLiteral("song-name"));
                   },
                   QStringLiteral("page/song-name: text needs")},
        LayoutCase{"labelThatElidesOnPurpose",
                   [](QWidget &page) {
                       // Same text and box as in the case before; only the property differs, so it
                       // alone has to silence the report.
                       fixedLabel(&page, QStringLiteral("The Long Way Home (Extended Live Version)"),
                                  QRect(10, 10, 120, 24))
                           ->setProperty("elides", true);
                   },
                   {}},
        LayoutCase{"labelShortenedByHand",
                   [](QWidget &page) {
                       QLabel *label = fixedLabel(&page, QStringLiteral("The Long Way…"), QRect(10, 10, 200, 24));
                       label->setObjectName(QStringLiteral("song-name"));
                       // The full name in a tooltip does not excuse text that was cut before it
                       // reached the label: the report is still expected.
                       label->setToolTip(QStringLiteral("The Long Way Home (Extended Live Version)"));
                   },
                   QStringLiteral("page/song-name: text is shortened")},
        LayoutCase{"wrappedLabelTooShort",
                   [](QWidget &page) {
                       QLabel *label = fixedLabel(&page,
                                                  QStringLiteral("A long note that needs several lines at this "
                                                                 "width and has room for one."),
                                                  QRect(10, 10, 160, 22));
                       // With wrapping on, the text can fit the 160 pixel width, so the fault lies
                       // in the height: 22 pixels have room for one line only.
                       label->setWordWrap(true);
                       label->setObjectName(QStringLiteral("note"));
                   },
                   QStringLiteral("page/note: text needs")},
        LayoutCase{"buttonNarrowerThanItsLabel",
                   [](QWidget &page) {
                       auto *button = new DeskButton(
                           QStringLiteral("Keep the app's for all"), [] {}, ButtonKind::primary, 14, &page);
                       button->setObjectName(QStringLiteral("keep"));
                       button->setGeometry(10, 10, 90, 36);
                   },
                   QStringLiteral("page/keep: text needs")},
        LayoutCase{"scrolledContentWiderThanAViewThatDoesNotScrollSideways",
                   [](QWidget &page) {
                       auto *layout = new QVBoxLayout(&page);
                       auto *scroll = new QScrollArea;
                       scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
                       // The content follows the width of the view but does not go below its own
                       // minimum, which the unwrapped caption sets. It therefore grows wider than
                       // the view, and with the side bar off the rest cannot be reached.
                       scroll->setWidgetResizable(true);
                       auto *content = new QWidget;
                       content->setObjectName(QStringLiteral("content"));
                       auto *inner = new QVBoxLayout(content);
                       inner->addWidget(plainLabel(QStringLiteral("A caption far wider than the page it stands on, "
                                                                  "which a view without a side scroll bar cuts")));
                       // The scroll area puts its own viewport between itself and the content, so
                       // the expected text names only the end of the path.
                       scroll->setWidget(content);
                       layout->addWidget(scroll);
                   },
                   QStringLiteral("content: is cut on the right")},
        LayoutCase{"squeezedBelowItsLayoutsMinimum",
                   [](QWidget &page) {
                       auto *box = new QWidget(&page);
                       box->setObjectName(QStringLiteral("box"));
                       auto *layout = new QVBoxLayout(box);
                       for (int i = 0; i < 4; ++i)
                           layout->addWidget(new DeskButton(QStringLiteral("Button"), [] {}));
                       // Four stacked buttons get at most 60 / 4 = 15 pixels each. A layout
                       // enforces its minimum by itself only on a window, so this child box can be
                       // made too small.
                       box->setGeometry(10, 10, 200, 60);
                   },
                   QStringLiteral("page/box: squeezed")}),
    [](const ::testing::TestParamInfo<LayoutCase> &info) { return std::string(info.param.name); });

TEST(LayoutChecksAtScreenSize, aScreenThatNeedsMoreThanTheScreenFails)
{
    QWidget page;
    auto *layout = new QHBoxLayout(&page);
    for (int i = 0; i < 12; ++i)
        layout->addWidget(new DeskButton(QStringLiteral("Keep the app's"), [] {}));
    // The macro passes only if the statement gives exactly one non-fatal failure and its message
    // contains this text.
    EXPECT_NONFATAL_FAILURE(checkScreen(&page, QStringLiteral("too-wide")), "more than the 1200 x 780");
}

TEST(LayoutChecksAtScreenSize, aWindowIsCheckedAtItsMinimumToo)
{
    QWidget page;
    // A minimum set by hand keeps the layout from raising the window's minimum to what its
    // contents need.
    page.setMinimumSize(300, 200);
    auto *layout = new QHBoxLayout(&page);
    layout->addWidget(plainLabel(QStringLiteral("Harbour Festival")));
    auto *wide = plainLabel(QStringLiteral("A caption as wide as a page at its widest, which a narrow window cuts"));
    wide->setObjectName(QStringLiteral("caption"));
    wide->setMinimumWidth(0);
    // Ignored makes the layout disregard the caption's size hint, so the caption can be squeezed
    // below its text. With the usual policy the row would hold on to the full width.
    wide->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout->addWidget(wide);
    // At the page's minimum width of 300 the row cannot show both texts in full, and the caption
    // is the one that gives way.
    EXPECT_NONFATAL_FAILURE(checkScreen(&page, QStringLiteral("narrow")), "caption: text needs");
}

} // namespace
