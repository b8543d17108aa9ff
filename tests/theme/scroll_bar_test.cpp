#include "theme/ui/app_theme.h"
#include "theme/ui/palette.h"

#include "support/screens.h"
#include "support/test_helpers.h"

#include <QApplication>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// A scroll area 200 px high over content of the given height.
class ScrollBars : public ::testing::Test {
protected:
    void SetUp() override { useAppTheme(); }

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
    EXPECT_NEAR(handle.height(), bar->height() * 200 / 800, 1);
}

TEST_F(ScrollBars, theHandleDraggedToTheEndScrollsToTheEnd)
{
    show(800);
    QScrollBar *bar = area.verticalScrollBar();
    const QRect handle = part(QStyle::SC_ScrollBarSlider);
    QTest::mousePress(bar, Qt::LeftButton, {}, handle.center());
    QTest::mouseMove(bar, QPoint(handle.center().x(), bar->height() + 40));
    QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(handle.center().x(), bar->height() + 40));
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_EQ(part(QStyle::SC_ScrollBarSlider).bottom(), bar->height() - 1);
}

TEST_F(ScrollBars, aPressBelowTheHandleScrollsAPage)
{
    show(800);
    QScrollBar *bar = area.verticalScrollBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() / 2, bar->height() - 5));
    EXPECT_EQ(bar->value(), bar->pageStep());
}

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
    const QPoint leftEdge(0, field->height() / 2);
    const QPoint inside(3, field->height() / 2);
    other->setFocus();
    ASSERT_TRUE(pumpUntil([&] { return other->hasFocus(); }));
    EXPECT_EQ(field->grab().toImage().pixelColor(leftEdge), QColor(Palette::controlBorder));
    EXPECT_EQ(field->grab().toImage().pixelColor(inside), QColor(Palette::deepBackground));
    field->setFocus();
    ASSERT_TRUE(pumpUntil([&] { return field->hasFocus(); }));
    EXPECT_EQ(field->grab().toImage().pixelColor(leftEdge), QColor(Palette::amber));
}

} // namespace
