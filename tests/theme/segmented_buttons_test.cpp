/*
 * Clicks through a small row of frame rates to check which choice is selected and reported, that
 * the segments stand in order with room for their labels, and that a disabled control ignores
 * clicks.
 */
#include "theme/ui/segmented_buttons.h"

#include <QAbstractButton>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

class SegmentedButtonsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Starts with 25 selected, which is segment 1. The callback appends every reported value,
        // so an empty list means that nothing was reported.
        control = new SegmentedButtons(
            {{24, QStringLiteral("24 fps")}, {25, QStringLiteral("25 fps")}, {30, QStringLiteral("30 fps")}}, 25,
            [this](const QVariant &v) { chosen.append(v.toInt()); });
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(control);
        window.show();
        QApplication::processEvents();
    }
    QAbstractButton *segment(int index) const { return control->segmentButtons()[index]; }

    QWidget window;
    SegmentedButtons *control = nullptr;
    QList<int> chosen;
};

TEST_F(SegmentedButtonsTest, choosingASegmentSelectsItAndReportsTheChange)
{
    QTest::mouseClick(segment(1), Qt::LeftButton); // already selected
    EXPECT_TRUE(chosen.isEmpty());
    QTest::mouseClick(segment(2), Qt::LeftButton);
    EXPECT_EQ(chosen, QList<int>{30});
    EXPECT_EQ(control->selected().toInt(), 30);
}

TEST_F(SegmentedButtonsTest, segmentsStandSideBySideInOrderWithWholeLabels)
{
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(segment(i)->text(), QStringLiteral("%1 fps").arg(QList<int>{24, 25, 30}[i]));
        EXPECT_GE(segment(i)->width(), QFontMetrics(segment(i)->font()).horizontalAdvance(segment(i)->text()));
        if (i > 0) {
            // right() is the last column inside a segment, so neighbours may touch but not
            // overlap: one at 0 with width 60 ends at 59, and the next may start at 60.
            EXPECT_GT(segment(i)->x(), segment(i - 1)->geometry().right());
        }
    }
}

TEST_F(SegmentedButtonsTest, aDisabledControlCannotBeChosen)
{
    control->setEnabled(false);
    // Segment 0 is not the selected one, so on an enabled control this click would count as a
    // change.
    QTest::mouseClick(segment(0), Qt::LeftButton);
    EXPECT_TRUE(chosen.isEmpty());
    EXPECT_EQ(control->selected().toInt(), 25);
}

} // namespace
