// The pages of the root view. Each screen replaces its own function's body with its real screen.
#include "shell/ui/root_pages.h"

#include "console/ui/console_screen.h"
#include "library/ui/library_dialogs.h"
#include "library/ui/library_screen.h"
#include "setlist/show_sync.h"
#include "setlist/ui/show_screen.h"
#include "shell/ui/empty_page.h"
#include "shell/ui/new_version_notice.h"
#include "shell/ui/root_view.h"
#include "shell/ui/sidebar.h"
#include "sync/ui/desk_setup_screen.h"
#include "sync/ui/differences_banner.h"
#include "sync/ui/existing_songs_screen.h"

#include <QLineEdit>

// Builds the root view's pages and shared toolbar parts, handing each the controllers and
// callbacks it works with. Dependencies are read from the view at the moment a part is made, while
// callbacks keep a reference to the view and ask it again when they run. That reference holds
// because the root view deletes its content in its own destructor.
QWidget *makeConsolePage(RootView &view, QWidget *parent)
{
    auto *screen = new ConsoleScreen(view.link(), view.deskSync(), view.songEdits(), view.platform(), parent);
    screen->setObjectName(QStringLiteral("console-page"));
    screen->setNewVersionSetting(new NewVersionSetting(view.newVersionCheck()));
    return screen;
}

QWidget *makeLibraryPage(RootView &view, QWidget *parent)
{
    // The search field is made by this call if it does not exist yet. It comes back as a plain
    // QWidget, and the cast succeeds because makeSearchField builds a QLineEdit.
    auto *screen =
        new LibraryScreen(view.deskSync(), view.store(), view.songEdits(), view.link(), view.platform(), view.clock(),
                          view.songSort(), qobject_cast<QLineEdit *>(view.searchField()), parent);
    screen->setObjectName(QStringLiteral("library-page"));
    // openConsole changes the page without a desk check; select, used for the scan, also refreshes
    // a song list older than 60 s.
    screen->onOpenConsole = [&view] { view.openConsole(); };
    screen->onOpenScan = [&view] { view.select(RootView::Page::existingSongs); };
    screen->onImportLibrary = [screen, &view] { importLibrary(screen, view.store(), view.platform(), view.clock()); };
    screen->onExportLibrary = [screen, &view] {
        // The active library is looked up when the export runs, so a library switched after this
        // page was made is the one exported.
        exportLibrary(screen, view.store().active(), view.platform(), view.clock());
    };
    return screen;
}

QWidget *makeShowPage(RootView &view, const ShowPtr &show, QWidget *parent)
{
    if (!show)
        return new EmptyPage(QStringLiteral("Show"), QStringLiteral("show-page"), parent);
    return new ShowScreen(
        show, view.store(), view.deskSync(), view.showSync(), view.showMode(), [&view] { newShowFromDesk(view); },
        parent);
}

QWidget *makeDeskSetupPage(RootView &view, QWidget *parent)
{
    return new DeskSetupScreen(view.store(), view.deskSetupSync(), view.link(), view.platform(), parent);
}

QWidget *makeExistingSongsPage(RootView &view, QWidget *parent)
{
    return new ExistingSongsScreen(view.existingSongs(), view.store(), view.deskSync(), parent);
}

// Runs inside the root view's constructor, before the page stack exists, so building the sidebar
// must not select a page: refresh would use a null stack.
QWidget *makeSidebar(RootView &root, QWidget *parent)
{
    return new Sidebar(root, parent);
}

QWidget *makeSidebarButtons(RootView &root, bool spread, QWidget *parent)
{
    return new SidebarButtons(root, spread, parent);
}

namespace {

QWidget *differencesBanner(RootView &view, QWidget *parent, DeskDifferencesBanner::Form form)
{
    const auto settle = [&view](const DeskDifference &d, bool useDesk) { view.showSync().settle(d, useDesk); };
    return new DeskDifferencesBanner(view.store(), settle, view.showfileSync(), view.deskSetupSync(), parent, form);
}

} // namespace

QWidget *makeDifferencesBanner(RootView &view, QWidget *parent)
{
    return differencesBanner(view, parent, DeskDifferencesBanner::Form::inTheToolbar);
}

QWidget *makeShowModeDifferences(RootView &view, QWidget *parent)
{
    // The root view passes a null parent here and hands the result to the Show Mode screen through
    // setNotice.
    return differencesBanner(view, parent, DeskDifferencesBanner::Form::inTheShowModeBar);
}

QWidget *makeSearchField(RootView &, QWidget *parent)
{
    QLineEdit *field = LibraryScreen::searchField(parent);
    field->setObjectName(QStringLiteral("search-field"));
    return field;
}
