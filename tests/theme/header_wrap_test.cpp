#include "theme/ui/desk_button.h"
#include "theme/ui/eliding_label.h"
#include "theme/ui/fonts.h"
#include "theme/ui/header_wrap.h"

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

class HeaderWrapTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        title = plainLabel(QStringLiteral("Harbour Festival"), uiFont(20, QFont::DemiBold));
        for (const char *label : {"Show Mode", "Load from desk", "More"})
            controls.append(new DeskButton(QString::fromLatin1(label), [] {}));
        header = new HeaderWrap(title, controls);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(header);
        layout->addStretch();
        window.show();
    }
    void setWidth(int width)
    {
        window.resize(width, 400);
        QApplication::processEvents();
    }
    int groupWidth() const
    {
        int width = 8 * (int(controls.size()) - 1);
        for (QWidget *c : controls)
            width += c->sizeHint().width();
        return width;
    }

    QWidget window;
    QLabel *title = nullptr;
    QList<QWidget *> controls;
    HeaderWrap *header = nullptr;
};

TEST_F(HeaderWrapTest, titleAndControlsStandAtOppositeEndsOfOneRow)
{
    setWidth(900);
    EXPECT_FALSE(header->isWrapped());
    EXPECT_EQ(title->x(), 0);
    EXPECT_EQ(controls.last()->geometry().right(), 899);
    EXPECT_EQ(controls[1]->x() - controls[0]->geometry().right() - 1, 8);
    EXPECT_EQ(title->geometry().center().y(), controls[0]->geometry().center().y());
}

// The bar's main action keeps the right end of the title's row while the rest of the group goes below: two rows
// where the group alone would take two under the title.
TEST_F(HeaderWrapTest, theLastControlCanKeepTheTitlesRowWhenTheGroupMovesBelow)
{
    header->setLastStaysBesideTitle(true);
    const int width = title->sizeHint().width() + 16 + controls.last()->sizeHint().width() + 40;
    ASSERT_LT(width, title->sizeHint().width() + 16 + groupWidth());
    setWidth(width);
    ASSERT_TRUE(header->isWrapped());
    EXPECT_EQ(controls.last()->geometry().right(), width - 1);
    EXPECT_EQ(controls.last()->geometry().center().y(), title->geometry().center().y());
    EXPECT_GE(controls.last()->x() - title->geometry().right() - 1, 16);
    for (int i = 0; i + 1 < controls.size(); ++i)
        EXPECT_GE(controls[i]->y(), title->geometry().bottom() + 12) << i;
    EXPECT_EQ(controls[controls.size() - 2]->geometry().right(), width - 1);
    EXPECT_EQ(header->height(), controls[controls.size() - 2]->geometry().bottom() + 1);
}

TEST_F(HeaderWrapTest, theGroupMovesBelowWhenTheyDoNotFit)
{
    const int oneRow = title->sizeHint().width() + 16 + groupWidth();
    setWidth(oneRow);
    EXPECT_FALSE(header->isWrapped());
    setWidth(oneRow - 1);
    EXPECT_TRUE(header->isWrapped());
    EXPECT_EQ(controls[0]->x(), 0);
    EXPECT_EQ(controls[0]->y(), title->height() + 12);
    EXPECT_EQ(controls[2]->y(), controls[0]->y()); // the group still fits one row of its own
    EXPECT_GE(header->height(), controls[0]->geometry().bottom() + 1);
}

TEST_F(HeaderWrapTest, controlsWrapOntoFurtherRowsEightApart)
{
    const int width = controls[0]->sizeHint().width() + 8 + controls[1]->sizeHint().width() - 1;
    setWidth(qMax(width, title->sizeHint().width()));
    ASSERT_TRUE(header->isWrapped());
    EXPECT_EQ(controls[1]->y(), controls[0]->geometry().bottom() + 1 + 8);
    EXPECT_EQ(header->height(), controls.last()->geometry().bottom() + 1);
}

// A name that shortens itself with a summary under it, as the Song Library's header has: the name gives way to a
// wider group down to its least width, the summary stands under the whole row, and only past that does the group
// wrap, the summary then under the name and above the group.
TEST(HeaderWrapSubtitle, theTitleGivesWayBeforeTheGroupWraps)
{
    QWidget window;
    auto *title = new ElidingLabel(QStringLiteral("Northbound – Tour 2024"));
    title->setFont(uiFont(22, QFont::Bold));
    title->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    auto *summary = plainLabel(QStringLiteral("Song Library · 40 songs · desk list 20:00"), uiFont(13));
    QList<QWidget *> controls;
    for (const char *label : {"Import / Export", "Send 40 songs to desk…", "New Song"})
        controls.append(new DeskButton(QString::fromUtf8(label), [] {}));
    auto *header = new HeaderWrap(title, summary, controls);
    header->setTitleShrinksTo(120);
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(header);
    layout->addStretch();
    window.show();
    int group = 8 * (int(controls.size()) - 1);
    for (QWidget *c : controls)
        group += c->sizeHint().width();
    ASSERT_GT(title->sizeHint().width(), 120);
    const auto setWidth = [&](int width) {
        window.resize(width, 400);
        QApplication::processEvents();
    };

    setWidth(120 + 16 + group);
    EXPECT_FALSE(header->isWrapped());
    EXPECT_EQ(title->width(), 120);
    EXPECT_EQ(controls.last()->geometry().right(), window.width() - 1);
    EXPECT_EQ(summary->y(), qMax(title->geometry().bottom(), controls[0]->geometry().bottom()) + 1 + 2);
    EXPECT_EQ(summary->width(), window.width()) << "the summary is not held to the name's width";
    EXPECT_EQ(header->height(), summary->geometry().bottom() + 1);

    setWidth(120 + 16 + group - 1);
    ASSERT_TRUE(header->isWrapped());
    EXPECT_EQ(summary->y(), title->geometry().bottom() + 1 + 2);
    EXPECT_EQ(controls[0]->y(), summary->geometry().bottom() + 1 + 12);
    EXPECT_EQ(header->height(), controls.last()->geometry().bottom() + 1);
}

// A long library name in a title that shortens itself: the header asks only for the title's own minimum, so at
// a narrow page it grows tall enough for the wrapped controls instead of pushing the last row out.
TEST(HeaderWrapShortTitle, aTitleThatShortensItselfLeavesEveryControlInside)
{
    QWidget window;
    auto *title = new ElidingLabel(QStringLiteral("Northbound Tour Very Long Library Name ").repeated(6));
    title->setFont(uiFont(22, QFont::Bold));
    title->setMinimumWidthHint(80);
    title->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred); // its whole width decides the rows
    QList<QWidget *> controls;
    for (const char *label : {"Import / Export", "25 fps", "Send 4 songs to desk…", "Sync from desk", "New Song"})
        controls.append(new DeskButton(QString::fromUtf8(label), [] {}));
    auto *header = new HeaderWrap(title, controls);
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(header);
    layout->addStretch();
    window.setMinimumSize(682, 100); // a window with a minimum of its own, as the main window has
    window.resize(682, 400);
    window.show();
    QApplication::processEvents();
    ASSERT_TRUE(header->isWrapped());
    EXPECT_LE(header->layout()->minimumSize().width(), 682);
    for (QWidget *control : controls) {
        EXPECT_TRUE(header->rect().contains(control->geometry()))
            << static_cast<DeskButton *>(control)->label().toStdString();
    }
}

} // namespace
