/*
 * Checks a card that opens under a button, first as plain arithmetic for its left edge and then
 * with real clicks and keys on a shown window. The fixture puts a button near the right edge of a
 * 1200 by 780 window, and its open() starts a card that reports into two locals of the test:
 * answered says that the callback ran, answer holds what it gave. Both are needed because a
 * dismissed card also runs the callback, with an empty value.
 */
#include "support/named_rows.h"
#include "theme/ui/desk_button.h"
#include "theme/ui/dialog_service.h"
#include "theme/ui/flyout.h"
#include "theme/ui/palette.h"

#include <QLabel>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// One input row and the left edge it must give. The expected values follow the anchor held to at
// most areaWidth - width - 8, then raised to at least 8: 1200 - 360 - 8 = 832 replaces an anchor
// at 1000, while 310 - 300 - 8 = 2 becomes 8, so in a narrow area the left margin wins over the
// right one.
struct ClampCase {
    const char *name;
    int anchorX;
    int width;
    int areaWidth;
    int left;
};

class FlyoutClamp : public ::testing::TestWithParam<ClampCase> {};

TEST_P(FlyoutClamp, keepsTheCardInsideTheWindow)
{
    const ClampCase &c = GetParam();
    EXPECT_EQ(flyoutLeft(c.anchorX, c.width, c.areaWidth), c.left);
}

INSTANTIATE_TEST_SUITE_P(Cases, FlyoutClamp,
                         ::testing::Values(ClampCase{"roomToTheRight", 100, 300, 1200, 100},
                                           ClampCase{"nearTheRightEdgeKeeps8Inside", 1000, 360, 1200, 832},
                                           ClampCase{"exactlyAtTheLimit", 892, 300, 1200, 892},
                                           ClampCase{"leftOfTheMargin", 3, 300, 1200, 8},
                                           ClampCase{"negativeAnchor", -50, 300, 1200, 8},
                                           ClampCase{"areaNarrowerThanCardPlus16", 100, 300, 310, 8},
                                           ClampCase{"areaJustWideEnough", 100, 300, 316, 8}),
                         [](const ::testing::TestParamInfo<ClampCase> &info) { return std::string(info.param.name); });

class FlyoutTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A known solid background lets a test compare one pixel of the grabbed window with an
        // exact colour.
        window.setAutoFillBackground(true);
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, QColor(Palette::pageBackground));
        window.setPalette(palette);
        anchor = new DeskButton(
            QStringLiteral("Notes"), [] {}, ButtonKind::neutral, 14, &window);
        anchor->setGeometry(1100, 200, 80, 36);
        window.resize(1200, 780);
        window.show();
        QApplication::processEvents();
    }

    // The callback keeps both pointers, so they must stay valid for as long as the card can still
    // answer. Without a context of its own, the card is tied to the window.
    Flyout *open(std::optional<QVariant> *answer, bool *answered, QObject *context = nullptr)
    {
        return showFlyout(
            anchor,
            [](Flyout &flyout) {
                auto *done = new DeskButton(QStringLiteral("Done"), {}, ButtonKind::primary);
                done->setObjectName(QStringLiteral("flyout-done"));
                done->setAction([&flyout] { flyout.finish(QStringLiteral("typed")); });
                return done;
            },
            360, context ? context : &window,
            [answer, answered](std::optional<QVariant> value) {
                *answered = true;
                *answer = std::move(value);
            });
    }

    QWidget window;
    DeskButton *anchor = nullptr;
};

TEST_F(FlyoutTest, opensUnderTheAnchorClampedToTheWindow)
{
    std::optional<QVariant> answer;
    bool answered = false;
    Flyout *flyout = open(&answer, &answered);
    const QPoint topLeft = flyout->mapTo(&window, QPoint(0, 0));
    EXPECT_EQ(topLeft.y(), 200 + 36 + 4);
    // Starting at the anchor's x of 1100, the card would end at 1460, so it is pushed back to 832.
    EXPECT_EQ(topLeft.x(), 1200 - 360 - 8);
    EXPECT_EQ(flyout->width(), 360);
    EXPECT_FALSE(answered);
}

TEST_F(FlyoutTest, thePageBehindStaysUndimmed)
{
    std::optional<QVariant> answer;
    bool answered = false;
    open(&answer, &answered);
    const QImage picture = window.grab().toImage();
    // This point is clear of the card, which starts at x 832 and y 240, so a tint laid over the
    // page would show here.
    EXPECT_EQ(picture.pixelColor(20, 20), QColor(Palette::pageBackground));
}

TEST_F(FlyoutTest, itsContentClosesItWithAValue)
{
    std::optional<QVariant> answer;
    bool answered = false;
    Flyout *flyout = open(&answer, &answered);
    QTest::mouseClick(flyout->findChild<DeskButton *>(QStringLiteral("flyout-done")), Qt::LeftButton);
    EXPECT_TRUE(answered);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->toString(), QStringLiteral("typed"));
    EXPECT_FALSE(DialogService::of(&window).isOpen());
}

TEST_F(FlyoutTest, dismissedByAClickOutsideOrEscItGivesNoValue)
{
    // Filled beforehand, so that finding it empty later proves the callback wrote an empty value.
    std::optional<QVariant> answer = QVariant(1);
    bool answered = false;
    open(&answer, &answered);
    QTest::mouseClick(DialogService::of(&window).topBarrier(), Qt::LeftButton, {}, QPoint(20, 600));
    EXPECT_TRUE(answered);
    EXPECT_FALSE(answer);

    answered = false;
    answer = QVariant(1);
    Flyout *flyout = open(&answer, &answered);
    QTest::mouseClick(flyout, Qt::LeftButton, {}, QPoint(3, 3)); // on the card: stays open
    EXPECT_FALSE(answered);
    QTest::keyClick(flyout, Qt::Key_Escape);
    EXPECT_TRUE(answered);
    EXPECT_FALSE(answer);
}

TEST_F(FlyoutTest, whenItsScreenGoesItClosesWithoutAnswer)
{
    auto *screen = new QObject;
    std::optional<QVariant> answer;
    bool answered = false;
    open(&answer, &answered, screen);
    // No events are processed after this, so the card has to close during the deletion itself.
    delete screen;
    EXPECT_FALSE(DialogService::of(&window).isOpen());
    EXPECT_FALSE(answered);
}

} // namespace
