/*
 * Clicks the first row of the open menu whose text equals the label exactly; without an open menu
 * or a match, the test fails.
 */
#include "support/menus.h"

#include "support/test_helpers.h"
#include "theme/ui/mac_menu.h"

#include <QTest>

#include <gtest/gtest.h>

void chooseInOpenMenu(const QString &label)
{
    MacMenu *menu = MacMenu::openMenu();
    ASSERT_TRUE(menu);
    for (MacMenuRow *r : menu->findChildren<MacMenuRow *>()) {
        if (r->text() == label) {
            QTest::mouseClick(r, Qt::LeftButton);
            pumpOnce();
            return;
        }
    }
    FAIL() << "no menu entry " << label.toStdString();
}
