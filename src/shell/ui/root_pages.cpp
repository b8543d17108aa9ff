// The pages of the root view. Each screen replaces its own function's body with its real screen.
#include "shell/ui/root_pages.h"

#include "shell/ui/empty_page.h"
#include "shell/ui/root_view.h"
#include "theme/ui/palette.h"

QWidget *makeConsolePage(RootView &)
{
    return new EmptyPage(QStringLiteral("Console"), QStringLiteral("console-page"));
}

QWidget *makeLibraryPage(RootView &)
{
    return new EmptyPage(QStringLiteral("Song Library"), QStringLiteral("library-page"));
}

QWidget *makeShowPage(RootView &, const ShowPtr &)
{
    return new EmptyPage(QStringLiteral("Show"), QStringLiteral("show-page"));
}

QWidget *makeDeskSetupPage(RootView &)
{
    return new EmptyPage(QStringLiteral("Desk Setup"), QStringLiteral("desk-setup-page"));
}

QWidget *makeExistingSongsPage(RootView &)
{
    return new EmptyPage(QStringLiteral("Scan for Existing Songs"), QStringLiteral("existing-songs-page"));
}

QWidget *makeSidebar(RootView &)
{
    auto *sidebar = new EmptyPage(QString(), QStringLiteral("sidebar"));
    sidebar->setColour(Qt::black);
    return sidebar;
}

QWidget *makeSidebarButtons(RootView &, bool spread)
{
    auto *buttons = new EmptyPage(QString(), spread ? QStringLiteral("sidebar-buttons-spread") : QStringLiteral("sidebar-buttons"));
    buttons->setAutoFillBackground(false);
    return buttons;
}

QWidget *makeDifferencesBanner(RootView &)
{
    auto *banner = new EmptyPage(QString(), QStringLiteral("differences-banner"));
    banner->hide(); // nothing differs yet
    return banner;
}

QWidget *makeSearchField(RootView &)
{
    // An empty field's outline.
    auto *field = new QWidget;
    field->setObjectName(QStringLiteral("search-field"));
    field->setAttribute(Qt::WA_StyledBackground);
    field->setStyleSheet(QStringLiteral("#search-field { background: %1; border: 1px solid %2; border-radius: 4px; }")
                             .arg(Palette::css(Palette::deepBackground), Palette::css(Palette::controlBorder)));
    return field;
}
