#pragma once

#include "library/show.h"

class QWidget;
class RootView;

// Where the root view gets each of its pages and shared parts, one function apiece. A screen is plugged in by
// replacing its function's body (and adding its include in root_pages.cpp); nothing else in the root view changes.
// Each function makes its part in its final parent: the shared parts once when the root view is built, a fixed
// page when it is first shown (or asked for), the Show page once per selected show. Everything a screen may be
// given is reachable from the root view: root.link(), root.deskSync(), root.store(), root.songEdits(),
// root.newVersionCheck(), root.showSync(), root.showfileSync(), root.deskSetupSync(), root.setupPlans(),
// root.existingSongs(), root.showMode(), root.songSort(), root.searchField(), root.platform(), root.clock(), and its
// page choice through root.select(…), root.openConsole() and root.toggleSidebar().

// Page 0.
[[nodiscard]] QWidget *makeConsolePage(RootView &root, QWidget *parent);
// Page 1; its link to the Console is root.openConsole(), its link to the scan root.select(Page::existingSongs).
[[nodiscard]] QWidget *makeLibraryPage(RootView &root, QWidget *parent);
// Page 2, for one show; a fresh one each time another show is selected.
[[nodiscard]] QWidget *makeShowPage(RootView &root, const ShowPtr &show, QWidget *parent);
// Page 3.
[[nodiscard]] QWidget *makeDeskSetupPage(RootView &root, QWidget *parent);
// Page 4.
[[nodiscard]] QWidget *makeExistingSongsPage(RootView &root, QWidget *parent);

// The sidebar under the sidebar toolbar, 230 px wide.
[[nodiscard]] QWidget *makeSidebar(RootView &root, QWidget *parent);
// The sidebar toggle and the "New show" button: spread in the sidebar's toolbar while the sidebar shows, side by
// side at the start of the main toolbar while it is hidden. Made once for each place.
[[nodiscard]] QWidget *makeSidebarButtons(RootView &root, bool spread, QWidget *parent);
// In the main toolbar on every page; it hides itself while nothing differs.
[[nodiscard]] QWidget *makeDifferencesBanner(RootView &root, QWidget *parent);
// The same banner in the form that stands in Show Mode's top bar.
[[nodiscard]] QWidget *makeShowModeDifferences(RootView &root, QWidget *parent);
// In the main toolbar on the Song Library page only; the root view sets its width. Made before the pages, so the
// Song Library page finds it as root.searchField().
[[nodiscard]] QWidget *makeSearchField(RootView &root, QWidget *parent);
