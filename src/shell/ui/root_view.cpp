#include "shell/ui/root_view.h"

#include "base/owned_callback.h"
#include "base/platform.h"
#include "console/console_link.h"
#include "desk/desk_sync.h"
#include "library/library_store.h"
#include "setlist/show_sync.h"
#include "setlist/ui/show_mode_screen.h"
#include "shell/app_controllers.h"
#include "shell/ui/app_lifecycle.h"
#include "shell/ui/root_pages.h"
#include "shell/ui/sending_overlay.h"
#include "shell/ui/toolbar_button.h"
#include "sync/desk_setup_sync.h"
#include "sync/existing_songs_sync.h"
#include "sync/setup_plan_format.h"
#include "sync/setup_plans.h"
#include "sync/showfile_sync.h"
#include "sync/song_edits.h"
#include "theme/ui/dialog_service.h"
#include "theme/ui/eliding_label.h"
#include "theme/ui/fonts.h"
#include "theme/ui/palette.h"
#include "update/new_version_check.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTextEdit>
#include <QVBoxLayout>

using namespace std::chrono_literals;

namespace {

constexpr QRgb mainToolbarColour = Palette::surface;
constexpr QRgb sidebarToolbarColour = 0xFF111214; // a shade darker than the main toolbar

// A field that keeps Ctrl+Z for its own undo.
bool isEditableText(const QWidget *widget)
{
    if (!widget)
        return false;
    if (const auto *line = qobject_cast<const QLineEdit *>(widget))
        return !line->isReadOnly();
    if (const auto *text = qobject_cast<const QTextEdit *>(widget))
        return !text->isReadOnly();
    if (const auto *plain = qobject_cast<const QPlainTextEdit *>(widget))
        return !plain->isReadOnly();
    if (const auto *spin = qobject_cast<const QAbstractSpinBox *>(widget))
        return !spin->isReadOnly();
    if (const auto *combo = qobject_cast<const QComboBox *>(widget))
        return combo->isEditable();
    return false;
}

// The toolbar's title: one line, cut with an ellipsis when the toolbar is narrow; clicks pass through it.
class TitleLabel final : public ElidingLabel {
public:
    TitleLabel(const QString &text, QWidget *parent) : ElidingLabel(text, parent)
    {
        setObjectName(QStringLiteral("title"));
        setFont(uiFont(16, QFont::Bold));
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
};

QWidget *line(Qt::Orientation orientation, QWidget *parent)
{
    auto *divider = new QWidget(parent);
    divider->setAutoFillBackground(true);
    QPalette colours = divider->palette();
    colours.setColor(QPalette::Window, QColor(Palette::divider));
    divider->setPalette(colours);
    if (orientation == Qt::Horizontal)
        divider->setFixedHeight(1);
    else
        divider->setFixedWidth(1);
    return divider;
}

} // namespace

RootView::RootView(AppControllers &controllers, QWidget *parent)
    : QWidget(parent), m_controllers(controllers), m_link(controllers.link()), m_deskSync(controllers.deskSync()),
      m_store(controllers.store()), m_songEdits(controllers.songEdits()),
      m_newVersionCheck(controllers.newVersionCheck()), m_platform(controllers.platform()), m_clock(m_link.clock())
{
    setObjectName(QStringLiteral("root-view"));
    // It takes the focus when first shown and on a click beside every control, but Tab passes it by: a stop that
    // shows nothing would look like a lost focus.
    setFocusPolicy(Qt::ClickFocus);

    // The window opens on the Song Library, or on the Console while the library is empty.
    if (m_store.active() && !m_store.active()->songs.empty())
        m_page = Page::library;

    installStoreHooks();
    buildLayout();
    connect(&m_deskSync, &Observable::changed, this, &RootView::scheduleRefresh);
    connect(&m_songEdits, &Observable::changed, this, &RootView::refreshOverlay);
    refresh();
}

RootView::~RootView()
{
    if (m_keysInstalled)
        qApp->removeEventFilter(this);
    m_newVersionCheck.stop();
    m_staleTimer.cancel();
    m_helloTimer.cancel();
    m_lifecycle.reset();
    disconnect(m_storeListener);
    clearOwned(m_store.onFirstLink, this);
    clearOwned(m_store.undoAllowed, this);
    clearOwned(m_store.afterUndo, this);

    delete m_content;
    m_content = nullptr;
    delete m_overlay;
    m_overlay = nullptr;
}

// --- Set-up ----------------------------------------------------------------------------------------------------

ShowSync &RootView::showSync() const
{
    return m_controllers.showSync();
}

ShowfileSync &RootView::showfileSync() const
{
    return m_controllers.showfileSync();
}

DeskSetupSync &RootView::deskSetupSync() const
{
    return m_controllers.deskSetupSync();
}

SetupPlans &RootView::setupPlans() const
{
    return m_controllers.setupPlans();
}

ExistingSongsSync &RootView::existingSongs() const
{
    return m_controllers.existingSongs();
}

ShowModeSession &RootView::showMode() const
{
    return m_controllers.showMode();
}

void RootView::installStoreHooks()
{
    m_storeListener = connect(&m_store, &Observable::changed, this, &RootView::libraryChanged);
    installOwned(m_store.onFirstLink, this, [this](const QString &showfileID, const LibraryStore::Answer &answer) {
        setupPlans().confirmFirstLink(
            showfileID,
            [owner = QPointer<RootView>(this)](const SetupPlanResult &result, SetupPlans::Answer confirmed) {
                if (!owner) {
                    confirmed(false);
                    return;
                }
                owner->confirmSetup(result, std::move(confirmed));
            },
            this, answer);
    });
    // No undo while Show Mode is open (nor once the root view is gone: the helper then answers false).
    installOwned(m_store.undoAllowed, this, [this] { return !m_deskSync.inShowMode(); });
    // Undo and redo put a setlist back in place: the desk follows the open show again while it is still one of
    // the active library's shows.
    installOwned(m_store.afterUndo, this, [this] {
        const ShowPtr show = showSync().openShow();
        if (!show)
            return;
        const auto &shows = m_store.active()->shows;
        if (std::find(shows.begin(), shows.end(), show) != shows.end())
            showSync().setlistChanged(show);
    });
}

void RootView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_started) {
        m_started = true;
        startWhenFirstShown();
    }
}

void RootView::startWhenFirstShown()
{
    m_helloTimer =
        m_clock.singleShot(helloDelayMs, this, [this] { m_deskSync.requestList(ListRequest{.hello = true}); });
    m_staleTimer = m_clock.repeating(staleCheckMs, this, [this] { m_deskSync.checkIfStale(staleAge); });

    m_lifecycle = std::make_unique<AppLifecycle>();
    m_lifecycle->onResume = [this] { resumed(); };
    m_lifecycle->onDetach = [this] { detached(); };

    // An application-wide filter sees every key event before the focused control does, and the first paint.
    qApp->installEventFilter(this);
    m_keysInstalled = true;

    setFocus(Qt::OtherFocusReason);
}

void RootView::firstPaint()
{
    m_painted = true;
    // The new-version check's network waits until the window's first frame is drawn.
    Clock::post(this, [this] { m_newVersionCheck.start(); });
}

// --- Layout ----------------------------------------------------------------------------------------------------

QWidget *RootView::makeToolbar(QWidget *parent, const QColor &colour)
{
    auto *bar = new QWidget(parent);
    bar->setFixedHeight(toolbarHeight);
    bar->setAutoFillBackground(true);
    QPalette colours = bar->palette();
    colours.setColor(QPalette::Window, colour);
    bar->setPalette(colours);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(10, 0, 10, 0);
    row->setSpacing(4);
    return bar;
}

void RootView::buildLayout()
{
    m_content = new QWidget(this);
    m_content->setObjectName(QStringLiteral("root-content"));
    auto *row = new QHBoxLayout(m_content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    // The sidebar column: its toolbar over the sidebar, then a divider. Each part is made in its final place, so
    // no part is styled twice.
    m_sidebarColumn = new QWidget(m_content);
    m_sidebarColumn->setObjectName(QStringLiteral("sidebar-column"));
    m_sidebarColumn->setFixedWidth(sidebarWidth);
    auto *column = new QVBoxLayout(m_sidebarColumn);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    QWidget *sidebarBar = makeToolbar(m_sidebarColumn, QColor(sidebarToolbarColour));
    sidebarBar->layout()->addWidget(makeSidebarButtons(*this, true, sidebarBar));
    column->addWidget(sidebarBar);
    column->addWidget(makeSidebar(*this, m_sidebarColumn), 1);
    row->addWidget(m_sidebarColumn);
    m_sidebarDivider = line(Qt::Vertical, m_content);
    row->addWidget(m_sidebarDivider);

    // The main column: toolbar, divider, differences banner, pages.
    auto *main = new QWidget(m_content);
    main->setObjectName(QStringLiteral("main-column"));
    auto *mainColumn = new QVBoxLayout(main);
    mainColumn->setContentsMargins(0, 0, 0, 0);
    mainColumn->setSpacing(0);

    QWidget *mainBar = makeToolbar(main, QColor(mainToolbarColour));
    m_mainBar = mainBar;
    auto *bar = static_cast<QHBoxLayout *>(mainBar->layout());
    m_mainSidebarButtons = makeSidebarButtons(*this, false, mainBar);
    m_title = new TitleLabel(QStringLiteral("Bandwing"), mainBar);
    m_undo = new ToolbarButton(QStringLiteral("↶"), QStringLiteral("Undo (Ctrl+Z)"), false, {}, mainBar);
    m_undo->setObjectName(QStringLiteral("undo"));
    m_redo = new ToolbarButton(QStringLiteral("↷"), QStringLiteral("Redo (Ctrl+Shift+Z)"), false, {}, mainBar);
    m_redo->setObjectName(QStringLiteral("redo"));
    // The banner stands in the toolbar's free room, so no page moves as it comes and goes; in a slot of its own,
    // which gives way to Show Mode's own form of it (see refreshBannerRoom). The title keeps its whole name.
    m_bannerSlot = new QWidget(mainBar);
    m_bannerSlot->setObjectName(QStringLiteral("banner-slot"));
    auto *slot = new QHBoxLayout(m_bannerSlot);
    slot->setContentsMargins(0, 0, 8, 0);
    slot->setSpacing(0);
    m_banner = makeDifferencesBanner(*this, m_bannerSlot);
    slot->addWidget(m_banner, 0, Qt::AlignVCenter);
    m_title->setMinimumWidth(m_title->sizeHint().width());
    bar->addWidget(m_mainSidebarButtons);
    bar->addWidget(m_title, 1);
    bar->addWidget(m_bannerSlot);
    bar->addWidget(m_undo);
    bar->addWidget(m_redo);
    // The search field comes last, when first needed.
    mainColumn->addWidget(mainBar);
    mainColumn->addWidget(line(Qt::Horizontal, main));

    // Only the page the window opens on is made now; the others when first chosen.
    m_stack = new QStackedWidget(main);
    m_stack->setObjectName(QStringLiteral("pages"));
    for (int index = 0; index < pageCount; ++index)
        m_stack->addWidget(new QWidget(m_stack));
    mainColumn->addWidget(m_stack, 1);
    row->addWidget(main, 1);

    m_overlay = new SendingOverlay(this);
}

QWidget *RootView::searchField()
{
    if (m_searchField)
        return m_searchField;
    m_searchField = makeSearchField(*this, m_mainBar);
    m_searchField->setFixedHeight(ToolbarButton::height);
    m_searchField->setFixedWidth(searchWidth(width(), m_sidebarVisible));
    m_mainBar->layout()->addWidget(m_searchField);
    // Tab reaches it where it would if it had been made with the toolbar: after the undo and redo buttons,
    // before the banner and the pages.
    QWidget *before = m_bannerSlot->previousInFocusChain();
    while (before != this && before->focusPolicy() == Qt::NoFocus)
        before = before->previousInFocusChain();
    QWidget::setTabOrder(before, m_searchField);
    return m_searchField;
}

QWidget *RootView::fixedPage(Page page)
{
    const int index = static_cast<int>(page);
    if (m_made.at(std::size_t(index)))
        return m_stack->widget(index);
    m_made.at(std::size_t(index)) = true;
    QWidget *made = nullptr;
    switch (page) {
    case Page::console: made = makeConsolePage(*this, m_stack); break;
    case Page::library: made = makeLibraryPage(*this, m_stack); break;
    case Page::deskSetup: made = makeDeskSetupPage(*this, m_stack); break;
    case Page::existingSongs: made = makeExistingSongsPage(*this, m_stack); break;
    }
    replacePage(index, made);
    return made;
}

void RootView::replacePage(int index, QWidget *page)
{
    QWidget *old = m_stack->widget(index);
    m_stack->insertWidget(index, page);
    m_stack->removeWidget(old);
    old->deleteLater();
}

void RootView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_content->setGeometry(rect());
    m_overlay->setGeometry(rect());
    if (m_searchField)
        m_searchField->setFixedWidth(searchWidth(width(), m_sidebarVisible));
    refreshBannerRoom();
}

void RootView::refresh()
{
    m_sidebarColumn->setVisible(m_sidebarVisible);
    m_sidebarDivider->setVisible(m_sidebarVisible);
    m_mainSidebarButtons->setVisible(!m_sidebarVisible);
    if (isShown(Page::library) || m_searchField) {
        searchField()->setVisible(isShown(Page::library));
        m_searchField->setFixedWidth(searchWidth(width(), m_sidebarVisible));
    }

    if (const auto *show = std::get_if<ShowPtr>(&m_page)) {
        if (*show != m_shownShow) {
            // A fresh Show page for another show.
            replacePage(showPosition, makeShowPage(*this, *show, m_stack));
            m_shownShow = *show;
        }
        m_stack->setCurrentIndex(showPosition);
    } else {
        if (m_shownShow) {
            replacePage(showPosition, new QWidget(m_stack));
            m_shownShow.reset();
        }
        m_stack->setCurrentWidget(fixedPage(std::get<Page>(m_page)));
    }
    refreshBannerRoom();
    refreshUndo();
    refreshOverlay();
    emit refreshed();
}

// While Show Mode is on screen the banner stands in its top bar instead (in a form of its own that the Show Mode
// page owns), beside GO, NOW and NEXT.
void RootView::refreshBannerRoom()
{
    QWidget *page = m_deskSync.inShowMode() ? m_stack->currentWidget() : nullptr;
    auto *showMode = page ? page->findChild<ShowModeScreen *>() : nullptr;
    m_bannerSlot->setVisible(!showMode);
    if (showMode && !showMode->notice())
        showMode->setNotice(makeShowModeDifferences(*this, nullptr));
}

void RootView::refreshUndo()
{
    m_undo->setAction(m_store.canUndo() ? ToolbarButton::Action([this] { m_store.undo(); }) : ToolbarButton::Action());
    m_redo->setAction(m_store.canRedo() ? ToolbarButton::Action([this] { m_store.redo(); }) : ToolbarButton::Action());
}

void RootView::refreshOverlay()
{
    m_overlay->setProgress(m_songEdits.sendProgress());
}

int RootView::searchWidth(int windowWidth, bool sidebarVisible)
{
    const int free = windowWidth - (sidebarVisible ? sidebarWidth + 1 : 0) - 260;
    return std::clamp(free, 120, 240);
}

// --- Pages -----------------------------------------------------------------------------------------------------

bool RootView::isShown(const Selection &page) const
{
    return m_page == page;
}

QWidget *RootView::pageWidget(const Selection &page)
{
    if (std::holds_alternative<ShowPtr>(page))
        return m_stack->widget(showPosition);
    return fixedPage(std::get<Page>(page));
}

void RootView::setPage(const Selection &page)
{
    m_page = page;
    refresh();
}

void RootView::select(const Selection &page)
{
    setPage(page);
    if (page != Selection(Page::console))
        checkIfOlderThan(checkAge(page));
}

void RootView::openConsole()
{
    setPage(Page::console);
}

std::chrono::milliseconds RootView::checkAge(const Selection &page)
{
    if (std::holds_alternative<ShowPtr>(page) || page == Selection(Page::deskSetup))
        return 5s;
    return 60s;
}

void RootView::checkIfOlderThan(std::chrono::milliseconds age)
{
    m_deskSync.checkOnReturn(age);
}

void RootView::toggleSidebar()
{
    m_sidebarVisible = !m_sidebarVisible;
    refresh();
}

void RootView::libraryChanged()
{
    // A show that left the active library (deleted, or another library made active) gives way to the Song
    // Library; no desk check follows.
    if (const auto *show = std::get_if<ShowPtr>(&m_page)) {
        const auto &shows = m_store.active()->shows;
        if (std::find(shows.begin(), shows.end(), *show) == shows.end())
            m_page = Page::library;
    }
    scheduleRefresh();
}

// --- First link ------------------------------------------------------------------------------------------------

void RootView::confirmSetup(const SetupPlanResult &result, std::function<void(bool)> answer)
{
    if (!isVisible()) {
        Clock::post(this, [answer = std::move(answer)] { answer(false); });
        return;
    }
    // The body is the desk's text: the service shows it as plain text.
    DialogService::of(this).confirm(QStringLiteral("Set up this showfile?"), result.body(), QStringLiteral("Link"),
                                    ButtonKind::primary, this, std::move(answer));
}

// --- Keys ------------------------------------------------------------------------------------------------------

bool RootView::overlayShowing() const
{
    return m_overlay && m_overlay->showing();
}

bool RootView::isCovered() const
{
    return QApplication::activePopupWidget() || QApplication::activeModalWidget() || DialogService::isOpenOver(this);
}

bool RootView::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::Paint && !m_painted && watched->isWidgetType()
        && static_cast<QWidget *>(watched)->window() == window())
        firstPaint();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride)
        return false;
    // Key events reach the window first and then its widgets; each is decided once, at the first widget.
    if (!watched->isWidgetType())
        return false;
    auto *widget = static_cast<QWidget *>(watched);
    if (widget->window() != window())
        return false;
    // Nothing under the sending overlay can be typed into, and no shortcut fires: an accepted override keeps the
    // key from becoming a shortcut, and the key itself is dropped.
    if (overlayShowing()) {
        if (widget == m_overlay || m_overlay->isAncestorOf(widget))
            return false;
        event->accept();
        return true;
    }
    if (type != QEvent::KeyPress)
        return false;
    return handleKey(watched, static_cast<QKeyEvent *>(event));
}

bool RootView::handleKey(QObject *, QKeyEvent *event)
{
    if (event->type() != QEvent::KeyPress || event->isAutoRepeat() || overlayShowing())
        return false;
    if (isCovered())
        return false;
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    if (!modifiers.testFlag(Qt::ControlModifier))
        return false;
    switch (event->key()) {
    case Qt::Key_Comma:
        if (!m_deskSync.inShowMode())
            select(Page::deskSetup);
        return true;
    case Qt::Key_Z:
        if (isEditableText(QApplication::focusWidget()))
            return false; // the field keeps its own undo
        if (modifiers.testFlag(Qt::ShiftModifier))
            m_store.redo();
        else
            m_store.undo();
        return true;
    default: return false;
    }
}

// --- Lifecycle -------------------------------------------------------------------------------------------------

void RootView::resumed()
{
    checkIfOlderThan(checkAge(m_page));
}

void RootView::flushPreferences()
{
    // The preferences reach the disk in the background; on the way out they are written now.
    m_platform.prefs().sync();
}

void RootView::exitRequested()
{
    m_store.savePending();
    flushPreferences();
}

void RootView::detached()
{
    m_store.savePending();
    flushPreferences();
}
