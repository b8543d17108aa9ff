#pragma once

#include <QString>

// Clicks the open menu's row with that label and lets what the click posts run once. Fails the test when no menu
// is open or none of its rows has the label.
void chooseInOpenMenu(const QString &label);
