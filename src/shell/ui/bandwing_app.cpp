/*
 * Gives the whole application its title, locale and theme, and makes the root view on controllers
 * it refers to but doesn't own.
 */
#include "shell/ui/bandwing_app.h"

#include "shell/ui/root_view.h"
#include "theme/ui/app_theme.h"

#include <QApplication>
#include <QLocale>

void BandwingApp::applyTo(QApplication &application)
{
    QApplication::setApplicationDisplayName(QStringLiteral("Bandwing"));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    applyAppTheme(application);
}

RootView *BandwingApp::makeHome(QWidget *parent) const
{
    return new RootView(m_controllers, parent);
}
