/*
 * Drives a StoredViewsControl with key clicks, mouse clicks and focus moves, and compares what it
 * reports through its callback with what its four fields then show. The fixture hands each report
 * back through setRanges, so the texts read afterwards are the stored form and not what was typed.
 * A fixture test has to call open first, since control is null until then. Edits become a report
 * when the focus leaves a field or Return is pressed.
 */
#include "library/ui/stored_views_control.h"

#include "theme/ui/segmented_buttons.h"

#include "support/named_rows.h"
#include "support/test_helpers.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace {

using Ranges = StoredViewsControl::Ranges;

// The control in a shown window; every change it reports is kept and, as the editor does, handed back.
class StoredViewsControlTest : public ::testing::Test {
protected:
    // No value stands for every view and a list for only those views, so an empty list is a third
    // state: some views, with none filled in yet.
    void open(std::optional<Ranges> ranges)
    {
        window = std::make_unique<QWidget>();
        window->resize(600, 300);
        auto *layout = new QVBoxLayout(window.get());
        // The callback goes through the member, which is set only once the constructor has
        // returned; a report made during construction would meet a null pointer.
        control = new StoredViewsControl(std::move(ranges), [this](const std::optional<Ranges> &reported) {
            reports.push_back(reported);
            control->setRanges(reported);
        });
        layout->addWidget(control);
        // A place outside the control for the focus to go to, which is what makes the control
        // commit.
        other = new QLineEdit;
        other->setObjectName(QStringLiteral("elsewhere"));
        layout->addWidget(other);
        window->show();
        // Qt gives a widget the focus only in an active window, and the commits depend on focus
        // changes.
        window->activateWindow();
        pumpOnce();
    }

    void type(int index, const QString &text)
    {
        // Keys go to the field without moving the focus, so nothing is committed before the test says so.
        QLineEdit *field = control->field(index);
        // Selecting the old text lets the first key replace it. Clicking the keys of an empty
        // string would send nothing, so emptying a field takes Delete.
        field->selectAll();
        if (text.isEmpty())
            QTest::keyClick(field, Qt::Key_Delete);
        else
            QTest::keyClicks(field, text);
    }

    [[nodiscard]] QStringList fields() const
    {
        QStringList texts;
        for (int i = 0; i < 4; ++i)
            texts << control->field(i)->text();
        return texts;
    }

    // The label has to match the segment's shown text exactly; with no match nothing is clicked,
    // and only the expectations after the call can tell.
    void choose(const QString &label)
    {
        auto *choice = control->findChild<SegmentedButtons *>(QStringLiteral("stored-views-choice"));
        ASSERT_NE(choice, nullptr);
        for (QAbstractButton *segment : choice->segmentButtons()) {
            if (segment->text() == label)
                QTest::mouseClick(segment, Qt::LeftButton);
        }
        pumpOnce();
    }

    // The window owns the control and the line edit through its layout, so the two raw pointers
    // below are good only as long as it lives.
    std::unique_ptr<QWidget> window;
    StoredViewsControl *control = nullptr;
    QLineEdit *other = nullptr;
    std::vector<std::optional<Ranges>> reports;
};

struct TypedCase {
    const char *name;
    QStringList typed; // from 1, to 1, from 2, to 2
    Ranges reported;
    QStringList shownAfter;
};

class TypedViews : public StoredViewsControlTest, public ::testing::WithParamInterface<TypedCase> {};

TEST_P(TypedViews, areReportedWhenTheFocusLeavesAndShownInTheirStoredForm)
{
    // No case reports 7 to 7, so each commit is a change; one that changed nothing would leave
    // reports empty.
    open(Ranges{{7, 7}});
    for (int i = 0; i < 4; ++i)
        type(i, GetParam().typed[i]);
    // A field has to hold the focus before it can lose it. Only the first field does, yet all four
    // texts are committed together.
    control->field(0)->setFocus(Qt::MouseFocusReason);
    other->setFocus(Qt::MouseFocusReason);
    pumpOnce();

    ASSERT_FALSE(reports.empty());
    ASSERT_TRUE(reports.back().has_value());
    EXPECT_EQ(*reports.back(), GetParam().reported);
    EXPECT_EQ(fields(), GetParam().shownAfter);
}

// A number below 1 drops its whole pair, while text that is no number only empties its own field:
// 0 and 4 give nothing, x and 4 give view 4. Pairs that remain move up, so 0, 4, 6, 8 is shown as
// 6, 8 and two empty fields.
INSTANTIATE_TEST_SUITE_P(
    StoredViewsControl, TypedViews,
    ::testing::Values(TypedCase{"rangeGivenHighFirst", {"9", "3", "", ""}, {{3, 9}}, {"3", "9", "", ""}},
                      TypedCase{"toAloneIsOneView", {"", "5", "", ""}, {{5, 5}}, {"5", "", "", ""}},
                      TypedCase{"twoPairs", {"1", "4", " 12 ", ""}, {{1, 4}, {12, 12}}, {"1", "4", "12", ""}},
                      TypedCase{"zeroLeavesThePairOut", {"0", "4", "6", "8"}, {{6, 8}}, {"6", "8", "", ""}},
                      TypedCase{"negativeLeavesThePairOut", {"3", "-2", "", ""}, {}, {"", "", "", ""}},
                      TypedCase{"notANumberCountsAsEmpty", {"x", "4", "", ""}, {{4, 4}}, {"4", "", "", ""}},
                      TypedCase{"aLeadingPlusIsNoNumber", {"+3", "4", "", ""}, {{4, 4}}, {"4", "", "", ""}},
                      TypedCase{"allEmptyIsNoView", {"", "", "", ""}, {}, {"", "", "", ""}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(StoredViewsControlTest, enterCommitsAndACommitWithoutAChangeReportsNothing)
{
    open(Ranges{{2, 5}});
    EXPECT_EQ(fields(), (QStringList{"2", "5", "", ""}));
    // The focus passing through a field changes nothing.
    control->field(0)->setFocus(Qt::MouseFocusReason);
    control->field(2)->setFocus(Qt::MouseFocusReason);
    other->setFocus(Qt::MouseFocusReason);
    pumpOnce();
    EXPECT_TRUE(reports.empty());

    // The second pair has only its upper number, which makes it the single view 8.
    type(3, QStringLiteral("8"));
    QTest::keyClick(control->field(3), Qt::Key_Return);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(*reports.back(), (Ranges{{2, 5}, {8, 8}}));
}

TEST_F(StoredViewsControlTest, showsTheFirstTwoOfThreeRangesAndTheNextCommitDropsTheThird)
{
    open(Ranges{{1, 1}, {3, 4}, {9, 9}});
    EXPECT_EQ(fields(), (QStringList{"1", "", "3", "4"}));
    // Nothing is typed, yet this commit reports: the two pairs in the fields differ from the three
    // stored ranges.
    control->field(1)->setFocus(Qt::MouseFocusReason);
    other->setFocus(Qt::MouseFocusReason);
    pumpOnce();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(*reports.back(), (Ranges{{1, 1}, {3, 4}}));
}

TEST_F(StoredViewsControlTest, theChoiceSwitchesBetweenEveryViewAndSomeViewsWithItsExplanation)
{
    open(std::nullopt);
    EXPECT_FALSE(control->field(0)->isVisible());
    const auto explanation = [this] {
        return control->findChild<QWidget *>(QStringLiteral("stored-views-explanation"))->property("text").toString();
    };
    EXPECT_TRUE(explanation().endsWith(QStringLiteral("stored scrolled to 100 or higher move.")));

    choose(QStringLiteral("Only in some views"));
    ASSERT_EQ(reports.size(), 1u);
    ASSERT_TRUE(reports[0].has_value());
    EXPECT_TRUE(reports[0]->isEmpty());
    EXPECT_TRUE(control->field(0)->isVisible());
    EXPECT_TRUE(explanation().endsWith(QStringLiteral("Fill in which views to change. Until then, none are changed.")));

    type(0, QStringLiteral("2"));
    control->field(0)->setFocus(Qt::MouseFocusReason);
    other->setFocus(Qt::MouseFocusReason);
    pumpOnce();
    EXPECT_TRUE(explanation().endsWith(QStringLiteral("Views outside these numbers are left alone.")));

    // The 2 typed before is not kept: the report has no value and the fields come back empty.
    choose(QStringLiteral("In every view"));
    EXPECT_FALSE(reports.back().has_value());
    EXPECT_FALSE(control->field(0)->isVisible());
    EXPECT_EQ(fields(), (QStringList{"", "", "", ""}));
}

// No value and an empty list must differ, or choosing some views with none filled in would look
// like no change. Order counts too.
TEST(StoredViewsSame, comparesNoneListsAndOrder)
{
    EXPECT_TRUE(StoredViewsControl::same(std::nullopt, std::nullopt));
    EXPECT_FALSE(StoredViewsControl::same(std::nullopt, Ranges{}));
    EXPECT_TRUE(StoredViewsControl::same(Ranges{{1, 2}}, Ranges{{1, 2}}));
    EXPECT_FALSE(StoredViewsControl::same(Ranges{{1, 2}, {4, 4}}, Ranges{{4, 4}, {1, 2}}));
}

} // namespace
