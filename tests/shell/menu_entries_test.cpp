#include "root_fixture.h"

#include "library/ui/song_table.h"
#include "support/screens.h"

#include <QTest>

namespace {

// The menus of the root view as an operator opens them, over the sample library. Each menu is as wide as its
// widest entry, so that entry must show whole at the menu's own size, whatever its text.
class MenuEntriesTest : public RootViewTest {
protected:
    void prepareSupportFolder() override { writeSampleLibrary(); }

    void SetUp() override
    {
        RootViewTest::SetUp();
        showRoot();
        settle();
    }

    void TearDown() override
    {
        closeMenu();
        RootViewTest::TearDown();
    }

    static void closeMenu()
    {
        if (MacMenu *menu = MacMenu::openMenu())
            menu->finish(std::nullopt);
        pumpOnce();
    }

    // The entries that the open menu shortens, empty when all show whole; "no menu" when none opened.
    static QStringList shortenedEntries()
    {
        if (!pumpUntil([] { return MacMenu::openMenu() != nullptr; }))
            return {QStringLiteral("no menu")};
        MacMenu *menu = MacMenu::openMenu();
        settle();
        QStringList shortened;
        for (MacMenuRow *row : menu->findChildren<MacMenuRow *>())
            if (row->shownText() != row->text())
                shortened << row->text() + QStringLiteral(" shows as ") + row->shownText();
        // The layout checks of the pictures find the same.
        shortened << layoutProblems(menu);
        closeMenu();
        return shortened;
    }

    [[nodiscard]] QWidget *part(const QString &key) const { return root->findChild<QWidget *>(key); }
};

TEST_F(MenuEntriesTest, theNewShowMenuShowsItsEntriesWhole)
{
    QTest::mouseClick(part(QStringLiteral("new-show")), Qt::LeftButton);
    EXPECT_EQ(shortenedEntries(), QStringList());
}

TEST_F(MenuEntriesTest, everyShowsMenuShowsItsEntriesWhole)
{
    const QList<QWidget *> rows = root->findChildren<QWidget *>(QStringLiteral("show-row"));
    ASSERT_FALSE(rows.isEmpty());
    for (QWidget *row : rows) {
        if (!row->isVisible())
            continue;
        QTest::mouseClick(row, Qt::RightButton, Qt::NoModifier, row->rect().center());
        EXPECT_EQ(shortenedEntries(), QStringList());
    }
}

TEST_F(MenuEntriesTest, theLibraryMenuShowsItsEntriesWholeForAnyLibraryName)
{
    // The widest entries carry the name, so the width to the fraction of a pixel varies with it.
    for (const QString &name :
         {QStringLiteral("Test Band"), QStringLiteral("Northbound"), QStringLiteral("The Quiet Hours"),
          QStringLiteral("Wolf Alice Covers"), QStringLiteral("Jazz Trio"), QStringLiteral("Brass & Reeds")}) {
        store().rename(store().active(), name);
        settle();
        QTest::mouseClick(part(QStringLiteral("library-menu")), Qt::LeftButton);
        EXPECT_EQ(shortenedEntries(), QStringList()) << name.toStdString();
    }
}

TEST_F(MenuEntriesTest, everySongsRowMenuShowsItsEntriesWhole)
{
    auto *rows = root->findChild<SongRowsView *>();
    ASSERT_NE(rows, nullptr);
    ASSERT_TRUE(rows->isVisible());
    const int count = rows->songModel().rowCount();
    ASSERT_GT(count, 0);
    for (int row = 0; row < count; ++row) {
        const QModelIndex index = rows->songModel().index(row, SongTableModel::name);
        rows->scrollTo(index);
        settle();
        const QString name = rows->songModel().song(row)->name;
        QTest::mouseClick(rows->viewport(), Qt::RightButton, Qt::NoModifier, rows->visualRect(index).center());
        EXPECT_EQ(shortenedEntries(), QStringList()) << name.toStdString();
    }
}

} // namespace
