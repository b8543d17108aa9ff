#pragma once

#include "base/clock.h"
#include "library/show.h"
#include "library/song_sort.h"
#include "theme/ui/coalesced_refresh.h"

#include <QPointer>
#include <QWidget>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <variant>

class AppControllers;
class AppLifecycle;
class ConsoleLink;
class DeskSetupSync;
class DeskSync;
class ExistingSongsSync;
class LibraryStore;
class NewVersionCheck;
class Platform;
class QKeyEvent;
class QLabel;
class QStackedWidget;
class SendingOverlay;
class SetupPlans;
class ShowModeSession;
class ShowSync;
class ShowfileSync;
class SongEdits;
class ToolbarButton;
struct SetupPlanResult;

// The program's one window content, over the run's controllers: it holds the five pages and shows one, draws the
// toolbars, the sidebar column and the differences banner, decides the shortcuts that work on every page, keeps the
// desk's song list fresh as pages are chosen, asks before a showfile is linked for the first time, and covers
// everything while many songs are being made on the desk.
//
// The pages and shared parts are made in root_pages.cpp, one function each.
class RootView final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY(RootView)

public:
    // The fixed pages, by their position in the page stack; position 2 is the Show page.
    enum class Page { console = 0, library = 1, deskSetup = 3, existingSongs = 4 };
    static constexpr int showPosition = 2;
    // A fixed page, or the Show page of that show.
    using Selection = std::variant<Page, ShowPtr>;

    static constexpr int sidebarWidth = 230;
    static constexpr int toolbarHeight = 52;
    static constexpr int helloDelayMs = 400;
    static constexpr int staleCheckMs = 30'000;
    static constexpr std::chrono::seconds staleAge{300};

    // Its timers and the key handler start when it is first shown, the new-version check after its first paint.
    // Only the page it opens on is made now; each other page when first chosen.
    explicit RootView(AppControllers &controllers, QWidget *parent = nullptr);
    // Takes down everything it set up, in reverse order, and clears every slot it set, so nothing calls it later.
    ~RootView() override;

    // --- What the pages are given ----------------------------------------------------------------------------

    [[nodiscard]] ConsoleLink &link() const { return m_link; }
    [[nodiscard]] DeskSync &deskSync() const { return m_deskSync; }
    [[nodiscard]] LibraryStore &store() const { return m_store; }
    [[nodiscard]] SongEdits &songEdits() const { return m_songEdits; }
    [[nodiscard]] NewVersionCheck &newVersionCheck() const { return m_newVersionCheck; }
    [[nodiscard]] Platform &platform() const { return m_platform; }
    [[nodiscard]] Clock &clock() const { return m_clock; }
    [[nodiscard]] ShowSync &showSync() const;
    [[nodiscard]] ShowfileSync &showfileSync() const;
    [[nodiscard]] DeskSetupSync &deskSetupSync() const;
    [[nodiscard]] SetupPlans &setupPlans() const;
    [[nodiscard]] ExistingSongsSync &existingSongs() const;
    [[nodiscard]] ShowModeSession &showMode() const;
    // The song table's sort, kept for the whole run.
    [[nodiscard]] SongTableSort &songSort() { return m_songSort; }
    // The toolbar's search field (shown on the Song Library page only), which the Song Library page reads. Made
    // when first asked for: a window opening on another page draws none.
    [[nodiscard]] QWidget *searchField();

    // --- Pages -----------------------------------------------------------------------------------------------

    [[nodiscard]] const Selection &page() const { return m_page; }
    [[nodiscard]] bool isShown(const Selection &page) const;
    // Shows the page, then, unless it is the Console, asks the desk for its song list again when the last one is
    // older than the page's age. Selecting the page already shown still runs the check.
    void select(const Selection &page);
    // The Console without the desk check (the Song Library's link to it).
    void openConsole();
    // 5 s for the Desk Setup page and a Show page, 60 s for every other page.
    [[nodiscard]] static std::chrono::milliseconds checkAge(const Selection &page);
    void checkIfOlderThan(std::chrono::milliseconds age);
    // The widget at the page's position in the stack; a fixed page is made here when it was not yet.
    [[nodiscard]] QWidget *pageWidget(const Selection &page);

    [[nodiscard]] bool sidebarVisible() const { return m_sidebarVisible; }
    void toggleSidebar();

    // The toolbar's search field width for a window width: what the sidebar and the title leave, 120 to 240 px.
    [[nodiscard]] static int searchWidth(int windowWidth, bool sidebarVisible);

    // --- First link, keys, lifecycle -------------------------------------------------------------------------

    // Asks "Set up this showfile?" with the plan's text; answers, later, true only for "Link". Answers false when
    // the root view is not on screen.
    void confirmSetup(const SetupPlanResult &result, std::function<void(bool)> answer);

    // The shortcuts that work on every page; true when the event was handled here.
    bool handleKey(QObject *receiver, QKeyEvent *event);
    // A dialog, a menu or another window lies over the root view.
    [[nodiscard]] bool isCovered() const;
    [[nodiscard]] bool overlayShowing() const;

    // The lifecycle's handlers: the lifecycle listener runs resumed and detached, the host window's close request
    // exitRequested.
    void resumed();
    // Writes every pending save and the preferences now; the window may close afterwards.
    void exitRequested();
    void detached();
    [[nodiscard]] AppLifecycle *lifecycle() const { return m_lifecycle.get(); }

signals:
    // After every refresh: the page, the sidebar's visibility, the library or the desk may have changed.
    void refreshed();

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void installStoreHooks();
    void buildLayout();
    void startWhenFirstShown();
    void firstPaint();
    void libraryChanged();
    void setPage(const Selection &page);
    void scheduleRefresh() { m_refresh.schedule(); }
    void refresh();
    void refreshUndo();
    void refreshOverlay();
    void refreshBannerRoom();
    void flushPreferences();
    // An empty toolbar in its row layout.
    [[nodiscard]] static QWidget *makeToolbar(QWidget *parent, const QColor &colour);
    // The fixed page, made the first time it is asked for.
    QWidget *fixedPage(Page page);
    void replacePage(int index, QWidget *page);

    AppControllers &m_controllers;
    ConsoleLink &m_link;
    DeskSync &m_deskSync;
    LibraryStore &m_store;
    SongEdits &m_songEdits;
    NewVersionCheck &m_newVersionCheck;
    Platform &m_platform;
    Clock &m_clock;

    Selection m_page = Page::console;
    SongTableSort m_songSort;
    bool m_sidebarVisible = true;

    static constexpr int pageCount = 5;
    std::array<bool, pageCount> m_made{};
    bool m_started = false;
    bool m_painted = false;
    TimerHandle m_helloTimer;
    TimerHandle m_staleTimer;
    std::unique_ptr<AppLifecycle> m_lifecycle;
    bool m_keysInstalled = false;
    QMetaObject::Connection m_storeListener;
    CoalescedRefresh m_refresh{this, [this] { refresh(); }, CoalescedRefresh::WhileHidden::refresh};

    // The window content; deleted first on teardown, as the pages hold references to the controllers.
    QWidget *m_content = nullptr;
    QWidget *m_sidebarColumn = nullptr;
    QWidget *m_sidebarDivider = nullptr;
    QWidget *m_mainSidebarButtons = nullptr;
    QWidget *m_mainBar = nullptr;
    QLabel *m_title = nullptr;
    ToolbarButton *m_undo = nullptr;
    ToolbarButton *m_redo = nullptr;
    QWidget *m_searchField = nullptr;
    QWidget *m_bannerSlot = nullptr;
    QWidget *m_banner = nullptr;
    QStackedWidget *m_stack = nullptr;
    ShowPtr m_shownShow; // the show whose page sits at position 2, if any
    SendingOverlay *m_overlay = nullptr;
};
