/*
 * Checks how the application's style draws and works scroll bars, and how it outlines text fields.
 * One fixture drives a real scroll area with the mouse and asks the style where the bar's parts
 * lie. Another has the style paint a bar into an image and measures the handle's contrast against
 * the colour beneath. The field test reads single pixels from a grabbed field. All of them apply
 * the theme before making the widgets they check.
 */
#include "theme/ui/app_theme.h"
#include "theme/ui/contrast.h"
#include "theme/ui/palette.h"

#include "support/named_rows.h"
#include "support/screens.h"
#include "support/test_helpers.h"

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

// A scroll area 200 px high over content of the given height.
class ScrollBars : public ::testing::Test {
protected:
    void SetUp() override { useAppTheme(); }

    // The content is narrower than the area, so its height alone decides whether a bar is needed.
    // Events are processed once more after showing, so the bar's range and size are settled before
    // a test reads them.
    void show(int contentHeight)
    {
        area.resize(300, 200);
        auto *content = new QWidget;
        content->setFixedSize(200, contentHeight);
        area.setWidget(content);
        area.show();
        ASSERT_TRUE(pumpUntil([this] { return area.isVisible(); }));
        QApplication::processEvents();
    }

    // QScrollBar fills such an option itself, but in a protected method, so the same values are
    // copied by hand. They are read afresh on each call, which lets part() follow the handle after
    // a scroll.
    QStyleOptionSlider option() const
    {
        QStyleOptionSlider option;
        QScrollBar *bar = area.verticalScrollBar();
        option.initFrom(bar);
        option.orientation = Qt::Vertical;
        option.minimum = bar->minimum();
        option.maximum = bar->maximum();
        option.pageStep = bar->pageStep();
        option.sliderPosition = bar->sliderPosition();
        option.rect = bar->rect();
        return option;
    }

    QRect part(QStyle::SubControl subControl) const
    {
        const QStyleOptionSlider slider = option();
        return area.style()->subControlRect(QStyle::CC_ScrollBar, &slider, subControl, area.verticalScrollBar());
    }

    QScrollArea area;
};

TEST_F(ScrollBars, showOnlyWhenThereIsSomethingToScroll)
{
    show(150);
    EXPECT_FALSE(area.verticalScrollBar()->isVisible());
}

TEST_F(ScrollBars, areThinWithoutArrowButtons)
{
    show(800);
    QScrollBar *bar = area.verticalScrollBar();
    ASSERT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->width(), AppStyle::scrollBarWidth);
    EXPECT_TRUE(part(QStyle::SC_ScrollBarAddLine).isEmpty());
    EXPECT_TRUE(part(QStyle::SC_ScrollBarSubLine).isEmpty());
    // The handle runs the bar's whole length: at the top first, in proportion to the page.
    const QRect handle = part(QStyle::SC_ScrollBarSlider);
    EXPECT_EQ(handle.top(), 0);
    // The view shows 200 of 800 pixels, so the handle takes a quarter of the bar: 50 pixels on a
    // bar 200 high. One pixel either way is left for rounding.
    EXPECT_NEAR(handle.height(), bar->height() * 200 / 800, 1);
}

TEST_F(ScrollBars, theHandleDraggedToTheEndScrollsToTheEnd)
{
    show(800);
    QScrollBar *bar = area.verticalScrollBar();
    const QRect handle = part(QStyle::SC_ScrollBarSlider);
    QTest::mousePress(bar, Qt::LeftButton, {}, handle.center());
    // The drag ends 40 pixels past the bar's end, so the value has to stop at the maximum and not
    // follow the pointer.
    QTest::mouseMove(bar, QPoint(handle.center().x(), bar->height() + 40));
    QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(handle.center().x(), bar->height() + 40));
    EXPECT_EQ(bar->value(), bar->maximum());
    // QRect::bottom() is the last row inside the rectangle, hence the height less one.
    EXPECT_EQ(part(QStyle::SC_ScrollBarSlider).bottom(), bar->height() - 1);
}

TEST_F(ScrollBars, aPressBelowTheHandleScrollsAPage)
{
    show(800);
    QScrollBar *bar = area.verticalScrollBar();
    // Five pixels above the end is well below the handle, which covers about the top quarter. The
    // value starts at 0, so one page leaves it at exactly pageStep.
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() / 2, bar->height() - 5));
    EXPECT_EQ(bar->value(), bar->pageStep());
}

// The handle is the one sign that a list goes on: it stands out at least 3:1 from whatever lies under the bar, a
// little more while the pointer is on it and more again while it is dragged.
struct HandleCase {
    const char *name;
    QRgb under;
};

class ScrollHandle : public ::testing::TestWithParam<HandleCase> {
protected:
    void SetUp() override { useAppTheme(); }

    // The handle's middle as the style paints it over the background, in the given state.
    static QColor handleColor(QRgb under, QStyle::State state)
    {
        // The bar is never shown; it only lends its size and style. A range of 600 with a page of
        // 200 stands for 800 pixels of content, so the handle is about 50 pixels long and starts
        // at the top.
        QScrollBar bar(Qt::Vertical);
        bar.setRange(0, 600);
        bar.setPageStep(200);
        bar.resize(AppStyle::scrollBarWidth, 200);
        QStyleOptionSlider option;
        option.initFrom(&bar);
        option.orientation = Qt::Vertical;
        option.minimum = 0;
        option.maximum = 600;
        option.pageStep = 200;
        option.sliderPosition = 0;
        option.rect = bar.rect();
        option.state |= state | QStyle::State_Enabled;
        // Names the handle as the part under the pointer for hover and drag, since a style may
        // highlight only the active part. At rest no part is active.
        option.activeSubControls = state == QStyle::State_None ? QStyle::SC_None : QStyle::SC_ScrollBarSlider;
        QImage image(bar.size(), QImage::Format_ARGB32);
        // The background is painted first, so a handle that is partly transparent is measured as
        // the blend that reaches the screen.
        image.fill(QColor(under));
        QPainter painter(&image);
        bar.style()->drawComplexControl(QStyle::CC_ScrollBar, &option, &painter, &bar);
        painter.end();
        const QRect handle =
            bar.style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, &bar);
        return image.pixelColor(handle.center());
    }
};

TEST_P(ScrollHandle, standsOutFromWhatLiesUnderIt)
{
    const QColor under(GetParam().under);
    const double resting = contrastRatio(handleColor(GetParam().under, QStyle::State_None), under);
    const double hovered = contrastRatio(handleColor(GetParam().under, QStyle::State_MouseOver), under);
    const double dragged = contrastRatio(handleColor(GetParam().under, QStyle::State_Sunken), under);
    EXPECT_GE(resting, 3.0);
    EXPECT_GT(hovered, resting);
    EXPECT_GT(dragged, hovered);
}

INSTANTIATE_TEST_SUITE_P(
    Backgrounds, ScrollHandle,
    ::testing::Values(HandleCase{"page", Palette::pageBackground}, HandleCase{"surface", Palette::surface},
                      HandleCase{"deepBackground", Palette::deepBackground}, HandleCase{"sidebar", Palette::black},
                      HandleCase{"neutralFill", Palette::neutralFill}, HandleCase{"menu", Palette::menuFill}));

// Fields take their look from the style, without a style sheet: a rounded outline on the deep background, amber
// while the field has the keyboard.
TEST(ThemedFields, outlineIsAmberOnlyWhileFocused)
{
    useAppTheme();
    QWidget window;
    auto *column = new QVBoxLayout(&window);
    auto *field = new QLineEdit(&window);
    auto *other = new QLineEdit(&window);
    column->addWidget(field);
    column->addWidget(other);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(pumpUntil([&] { return window.isActiveWindow(); }));
    // Both points lie at half height, away from the rounded corners: one on the outline itself,
    // the other three pixels in, past the outline. The fields stay empty, so no text gets in the
    // way.
    const QPoint leftEdge(0, field->height() / 2);
    const QPoint inside(3, field->height() / 2);
    // Focus goes to the other field first, because activating the window may already have given it
    // to this one.
    other->setFocus();
    ASSERT_TRUE(pumpUntil([&] { return other->hasFocus(); }));
    EXPECT_EQ(field->grab().toImage().pixelColor(leftEdge), QColor(Palette::controlBorder));
    EXPECT_EQ(field->grab().toImage().pixelColor(inside), QColor(Palette::deepBackground));
    field->setFocus();
    ASSERT_TRUE(pumpUntil([&] { return field->hasFocus(); }));
    EXPECT_EQ(field->grab().toImage().pixelColor(leftEdge), QColor(Palette::amber));
}

} // namespace
