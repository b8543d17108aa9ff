/*
 * Drives a button that opens a popup menu, with real clicks and keys. The button holds two
 * callbacks from the fixture: one builds the entries from the fields sort and bpmAllowed, the
 * other collects chosen values. A test therefore changes the fields first, presses the button, and
 * then reads chosen. The open menu is reached through the static MacMenu::openMenu(), not through
 * the button, so a menu left open would be seen by the next test too.
 */
#include "theme/ui/desk_menu_button.h"
#include "theme/ui/mac_menu.h"

#include "support/test_helpers.h"

#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

class MenuTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        button = new DeskMenuButton(
            QStringLiteral("Sort"),
            [this] {
                // Counts the calls, so a test can tell a fresh list from one that was kept. The
                // fields are read here at call time, which is why a change to them shows at the
                // next press.
                ++builds;
                return QList<MacMenuEntry>{
                    MacMenuHeader{QStringLiteral("Sort by")},
                    MacMenuItem{QStringLiteral("number"), QStringLiteral("Number"), true,
                                sort == QStringLiteral("number")},
                    MacMenuItem{QStringLiteral("name"), QStringLiteral("Name"), true, sort == QStringLiteral("name")},
                    MacMenuDivider{}, MacMenuItem{QStringLiteral("bpm"), QStringLiteral("BPM"), bpmAllowed}};
            },
            [this](const QVariant &value) { chosen.append(value.toString()); });
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(button);
        layout->addStretch();
        window.resize(400, 300);
        window.show();
        QApplication::processEvents();
    }
    void TearDown() override
    {
        // Ends a menu that a test left open while the button and the fields used by its callbacks
        // still exist.
        if (MacMenu *menu = MacMenu::openMenu())
            menu->finish(std::nullopt);
        pumpOnce();
    }

    // Finds a row of the open menu by its shown text, headings included, and gives null if no menu
    // is open or no row matches. Rows belong to one opening of the menu, so look them up again
    // after each press.
    static MacMenuRow *row(const QString &text)
    {
        MacMenu *menu = MacMenu::openMenu();
        if (!menu)
            return nullptr;
        for (MacMenuRow *r : menu->findChildren<MacMenuRow *>()) {
            if (r->text() == text)
                return r;
        }
        return nullptr;
    }

    QWidget window;
    DeskMenuButton *button = nullptr;
    int builds = 0;
    QString sort = QStringLiteral("number");
    bool bpmAllowed = true;
    QStringList chosen;
};

TEST_F(MenuTest, opensFourPixelsBelowTheButtonWithTheLabelAndTriangle)
{
    EXPECT_EQ(button->label(), QStringLiteral("Sort ▾"));
    QTest::mouseClick(button, Qt::LeftButton);
    MacMenu *menu = MacMenu::openMenu();
    ASSERT_TRUE(menu);
    // Both sides are screen coordinates, because the popup is a window of its own.
    EXPECT_EQ(menu->pos(), button->mapToGlobal(QPoint(0, button->height() + 4)));
}

TEST_F(MenuTest, choosingAnEntryClosesTheMenuAndGivesItsValue)
{
    QTest::mouseClick(button, Qt::LeftButton);
    MacMenuRow *name = row(QStringLiteral("Name"));
    ASSERT_TRUE(name);
    QTest::mouseClick(name, Qt::LeftButton);
    // The handler gets the entry's value "name", not its shown text "Name".
    EXPECT_EQ(chosen, QStringList{QStringLiteral("name")});
    EXPECT_FALSE(MacMenu::openMenu());
}

TEST_F(MenuTest, entriesAreBuiltAtEveryPress)
{
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(row(QStringLiteral("Number")));
    EXPECT_TRUE(std::get<MacMenuItem>(row(QStringLiteral("Number"))->entry()).checked);
    QTest::keyClick(MacMenu::openMenu(), Qt::Key_Escape);
    EXPECT_FALSE(MacMenu::openMenu());

    sort = QStringLiteral("name");
    QTest::mouseClick(button, Qt::LeftButton);
    // Two presses and two builds also show that creating and showing the button built nothing.
    EXPECT_EQ(builds, 2);
    EXPECT_FALSE(std::get<MacMenuItem>(row(QStringLiteral("Number"))->entry()).checked);
    EXPECT_TRUE(std::get<MacMenuItem>(row(QStringLiteral("Name"))->entry()).checked);
}

TEST_F(MenuTest, closedWithoutAChoiceCallsNothing)
{
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(MacMenu::openMenu());
    QTest::keyClick(MacMenu::openMenu(), Qt::Key_Escape);
    pumpOnce();
    EXPECT_TRUE(chosen.isEmpty());

    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(MacMenu::openMenu());
    MacMenu::openMenu()->close(); // as a click outside the popup closes it
    // Gives a late callback the chance to arrive before chosen is checked.
    pumpOnce();
    EXPECT_TRUE(chosen.isEmpty());
    EXPECT_FALSE(MacMenu::openMenu());
}

TEST_F(MenuTest, anEntryThatIsNotEnabledKeepsTheMenuOpen)
{
    bpmAllowed = false;
    QTest::mouseClick(button, Qt::LeftButton);
    MacMenuRow *bpm = row(QStringLiteral("BPM"));
    ASSERT_TRUE(bpm);
    QTest::mouseClick(bpm, Qt::LeftButton);
    // A heading must behave like the disabled entry: the click neither closes the menu nor gives a
    // value.
    QTest::mouseClick(row(QStringLiteral("Sort by")), Qt::LeftButton);
    EXPECT_TRUE(MacMenu::openMenu());
    EXPECT_TRUE(chosen.isEmpty());
}

TEST_F(MenuTest, keysMoveOverTheEntriesThatCanBeChosen)
{
    // With BPM allowed, the third Down would land on it and Return would give "bpm". With it
    // disabled, the selection skips the divider and BPM and wraps round to the first entry.
    bpmAllowed = false;
    QTest::mouseClick(button, Qt::LeftButton);
    MacMenu *menu = MacMenu::openMenu();
    ASSERT_TRUE(menu);
    QTest::keyClick(menu, Qt::Key_Down); // Number (the heading is passed over)
    QTest::keyClick(menu, Qt::Key_Down); // Name
    QTest::keyClick(menu, Qt::Key_Down); // back to Number: BPM cannot be chosen
    QTest::keyClick(menu, Qt::Key_Return);
    EXPECT_EQ(chosen, QStringList{QStringLiteral("number")});
}

TEST_F(MenuTest, aMenuWhoseScreenIsGoneAnswersNobody)
{
    auto *screen = new QObject;
    bool answered = false;
    MacMenu::popup(QPoint(10, 10), {MacMenuItem{1, QStringLiteral("One")}}, screen,
                   [&answered](std::optional<QVariant>) { answered = true; });
    ASSERT_TRUE(MacMenu::openMenu());
    // Deleting the context must close the menu at once, as no events are processed before the
    // checks, and the callback must stay silent, even with an empty value.
    delete screen;
    EXPECT_FALSE(MacMenu::openMenu());
    EXPECT_FALSE(answered);
}

TEST_F(MenuTest, entryRowsAre22PixelsHighAndDividers11)
{
    QTest::mouseClick(button, Qt::LeftButton);
    MacMenu *menu = MacMenu::openMenu();
    ASSERT_TRUE(menu);
    // Every row that is not a divider is held to 22, so the heading and entries that cannot be
    // chosen count as well.
    for (MacMenuRow *r : menu->findChildren<MacMenuRow *>())
        EXPECT_EQ(r->height(), std::holds_alternative<MacMenuDivider>(r->entry()) ? 11 : 22) << r->text().toStdString();
}

} // namespace
