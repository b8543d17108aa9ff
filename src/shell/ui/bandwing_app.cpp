#include "shell/ui/bandwing_app.h"

#include "shell/ui/root_view.h"
#include "theme/ui/app_theme.h"

#include <QApplication>
#include <QLocale>

BandwingApp::BandwingApp(ConsoleLink &link, DeskSync &deskSync, LibraryStore &store, SongEdits &songEdits,
                         NewVersionCheck &newVersionCheck, Platform &platform)
    : m_link(link), m_deskSync(deskSync), m_store(store), m_songEdits(songEdits), m_newVersionCheck(newVersionCheck),
      m_platform(platform)
{}

void BandwingApp::applyTo(QApplication &application)
{
    QApplication::setApplicationDisplayName(QStringLiteral("Bandwing"));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    applyAppTheme(application);
}

RootView *BandwingApp::makeHome(QWidget *parent) const
{
    return new RootView(m_link, m_deskSync, m_store, m_songEdits, m_newVersionCheck, m_platform, parent);
}
