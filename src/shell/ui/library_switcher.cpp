/*
 * Shows the active library in a box that opens the library menu, and below it how the desk's
 * showfile relates to that library, with buttons to link, switch or move it. The store, the desk
 * sync, the console link and the setup plans each report changes to scheduleRefresh; a refresh
 * writes the name, and decideDeskStatus picks the parts to show. Menus and dialogs answer later,
 * when much may have changed, so their handlers hold libraries weakly and look again before they
 * act. Linking the desk goes through linkAfterPlan, which has the user confirm the setup plan
 * first.
 */
#include "shell/ui/library_switcher.h"

#include "console/console_link.h"
#include "desk/desk_sync.h"
#include "library/ui/library_dialogs.h"
#include "sync/setup_plans.h"
#include "theme/ui/desk_button.h"
#include "theme/ui/dialog_service.h"
#include "theme/ui/eliding_label.h"
#include "theme/ui/focus_ring.h"
#include "theme/ui/fonts.h"
#include "theme/ui/mac_menu.h"
#include "theme/ui/palette.h"
#include "theme/ui/panel.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Shared by the dialogs that ask for a name: the two for a new library and the one for renaming.
const QString nameLabel = QStringLiteral("Band or library name");

// One line of the active library's name, cut with an ellipsis to the room it gets.
class NameLine final : public ElidingLabel {
public:
    explicit NameLine(QWidget *parent) : ElidingLabel(QString(), parent)
    {
        setFont(uiFont(16, QFont::Bold));
        setColor(QColor(Palette::text));
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
};

// Wrapping is turned off for the tick and the text of "Desk on this showfile", so that row stays
// one line high, the height minimumSizeHint keeps room for.
QLabel *line(const QString &text, QRgb colour, const QString &key, QWidget *parent, bool wraps = true)
{
    QLabel *label = plainLabel(text, uiFont(12), QColor(colour), parent);
    label->setObjectName(key);
    label->setWordWrap(wraps);
    return label;
}

// Starts with no label and no action. Buttons whose label never changes get it in buildDeskLines;
// the others, and every action, are set in decideDeskStatus.
DeskButton *smallButton(const QString &key, QWidget *parent)
{
    auto *button = new DeskButton(QString(), {}, QColor(Palette::neutralFill), QColor(Palette::text), 12, parent);
    button->setObjectName(key);
    return button;
}

// A button label holding a library's name, the name cut so that the button fits the sidebar.
QString fitted(const QString &pattern, const QString &name)
{
    const QFontMetrics metrics(uiFont(12, QFont::Bold));
    // What is left for the name once the padding on both sides and the pattern's fixed words are
    // taken off. If 180 remained after the padding and "Link to " took 50, the name would get 130.
    const int room = LibrarySwitcher::buttonRoom - 2 * DeskButton::horizontalPadding
        - metrics.horizontalAdvance(QString(pattern).replace(QStringLiteral("%1"), QString()));
    // The name gets at least 40 pixels, even where the fixed words leave less, so some of it can
    // still be read.
    const QString cut = metrics.elidedText(name, Qt::ElideRight, std::max(room, 40));
    // One ellipsis is enough where a cut name meets the label's own.
    if (cut != name && pattern.endsWith(u'…'))
        return pattern.chopped(1).arg(cut);
    // Reached with a name that fits, or with a pattern that has no ellipsis at its end: "Move to
    // %1…" keeps its own after a whole name, and "Link to %1" shows just the one of a cut name.
    return pattern.arg(cut);
}

} // namespace

LibrarySwitcher::LibrarySwitcher(LibraryStore &store, DeskSync &deskSync, SetupPlans &setupPlans, ConsoleLink &link,
                                 Platform &platform, Clock &clock, QWidget *parent)
    : QWidget(parent), m_store(store), m_deskSync(deskSync), m_setupPlans(setupPlans), m_link(link),
      m_platform(platform), m_clock(clock)
{
    setObjectName(QStringLiteral("library-switcher"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 8);
    column->setSpacing(6);

    column->addWidget(buildLibraryBox());
    // The desk status lines; which of them show is decided at each refresh.
    buildDeskLines();

    // The order here is the order from top to bottom. Just the parts that suit the moment are
    // shown, so the column closes up around the hidden ones.
    for (QWidget *part :
         {static_cast<QWidget *>(m_unlinked), static_cast<QWidget *>(m_pausedHint), static_cast<QWidget *>(m_linkDesk),
          static_cast<QWidget *>(m_newForDesk), static_cast<QWidget *>(m_pressSync), m_onThis, m_other,
          static_cast<QWidget *>(m_move), static_cast<QWidget *>(m_moveProblem)}) {
        // A button stays at the left at its own width; a line or row gets no alignment, so it
        // fills the width and its text can wrap there.
        const bool button = qobject_cast<DeskButton *>(part) != nullptr;
        column->addWidget(part, 0, button ? Qt::AlignLeft : Qt::Alignment());
    }
    // The room kept for a line while none shows stays empty under the box, which keeps its own height.
    column->addStretch(1);

    // The switcher is the receiver of these connections, so Qt ends them when it is destroyed.
    connect(&m_store, &Observable::changed, this, &LibrarySwitcher::scheduleRefresh);
    connect(&m_deskSync, &Observable::changed, this, &LibrarySwitcher::scheduleRefresh);
    connect(&m_link, &Observable::changed, this, &LibrarySwitcher::scheduleRefresh);
    connect(&m_setupPlans, &Observable::changed, this, &LibrarySwitcher::scheduleRefresh);
    // Called directly, so the name and the visible parts are right from the start, without waiting
    // for a first change.
    refresh();
}

QSize LibrarySwitcher::minimumSizeHint() const
{
    // Asked when the switcher is laid out, not when it is made: the texts it measures are those it is shown with.
    const QMargins margins = layout()->contentsMargins();
    const int oneLine = margins.top() + m_box->sizeHint().height() + layout()->spacing() + m_onThis->sizeHint().height()
        + margins.bottom();
    const QSize least = QWidget::minimumSizeHint();
    // When the parts that show need more than one line, the layout's own minimum is the larger and
    // wins.
    return {least.width(), std::max(least.height(), oneLine)};
}

// The box that names the active library and opens the library menu.
Panel *LibrarySwitcher::buildLibraryBox()
{
    auto *inside = new QWidget;
    // This covers the widgets inside as well, so a click on the caption, the name or the mark
    // lands on m_box, where eventFilter waits for it.
    inside->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *row = new QHBoxLayout(inside);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(1);
    QLabel *caption = plainLabel(QStringLiteral("LIBRARY"), uiFont(11, QFont::Bold), QColor(Palette::greyText), inside);
    caption->setObjectName(QStringLiteral("library-caption"));
    texts->addWidget(caption);
    m_name = new NameLine(inside);
    m_name->setObjectName(QStringLiteral("library-name"));
    texts->addWidget(m_name);
    row->addLayout(texts, 1);
    QLabel *mark = plainLabel(QStringLiteral("⌄"), uiFont(16, QFont::Bold), QColor(Palette::greyText), inside);
    mark->setObjectName(QStringLiteral("library-menu-mark"));
    row->addWidget(mark, 0, Qt::AlignVCenter);
    // The contents were made without a parent and go into the panel here.
    m_box = new Panel(inside, 10, this);
    m_box->setObjectName(QStringLiteral("library-menu"));
    m_box->setToolTip(QStringLiteral("Switch band library, or make, rename, export, import or delete one"));
    m_box->setCursor(Qt::PointingHandCursor);
    // Tab reaches it, and Enter or Space opens its menu as a click does.
    m_box->setFocusPolicy(Qt::TabFocus);
    FocusFrame::attach(m_box, 10);
    m_box->installEventFilter(this);
    return m_box;
}

// What the desk shows of this library, each line with the action it offers.
void LibrarySwitcher::buildDeskLines()
{
    m_unlinked = line(QStringLiteral("The desk's showfile isn't linked to a library."), Palette::amber,
                      QStringLiteral("desk-unlinked"), this);
    m_pausedHint = line(QStringLiteral("Turn the desk link on (Console screen) to link it."), Palette::greyText,
                        QStringLiteral("desk-link-paused"), this);
    // Gets its label at each refresh, as that names the active library or says that the desk is
    // being checked.
    m_linkDesk = smallButton(QStringLiteral("link-desk"), this);
    m_newForDesk = smallButton(QStringLiteral("new-library-for-desk"), this);
    m_newForDesk->setLabel(QStringLiteral("New library…"));
    m_pressSync = line(QStringLiteral("Press Sync from desk (desk link on) so the desk plugin can identify this "
                                      "showfile."),
                       Palette::amber, QStringLiteral("desk-press-sync"), this);

    m_onThis = new QWidget(this);
    m_onThis->setObjectName(QStringLiteral("desk-on-this"));
    auto *onThisRow = new QHBoxLayout(m_onThis);
    onThisRow->setContentsMargins(0, 0, 0, 0);
    onThisRow->setSpacing(5);
    onThisRow->addWidget(
        line(QStringLiteral("✓"), Palette::greyText, QStringLiteral("desk-on-this-icon"), m_onThis, false));
    onThisRow->addWidget(line(QStringLiteral("Desk on this showfile"), Palette::greyText,
                              QStringLiteral("desk-on-this-text"), m_onThis, false),
                         1);

    m_other = new QWidget(this);
    m_other->setObjectName(QStringLiteral("desk-other"));
    auto *otherRow = new QHBoxLayout(m_other);
    otherRow->setContentsMargins(0, 0, 0, 0);
    otherRow->setSpacing(8);
    m_otherText = line(QString(), Palette::amber, QStringLiteral("desk-other-text"), m_other);
    // The text's own width is ignored, so a long one doesn't widen the sidebar; it takes the room
    // left beside "Switch" and wraps in it.
    m_otherText->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    otherRow->addWidget(m_otherText, 1);
    m_switch = smallButton(QStringLiteral("switch-desk"), m_other);
    m_switch->setLabel(QStringLiteral("Switch"));
    otherRow->addWidget(m_switch, 0, Qt::AlignVCenter);
    m_move = smallButton(QStringLiteral("move-desk"), this);
    m_moveProblem = line(QString(), Palette::greyText, QStringLiteral("move-desk-problem"), this);
}

bool LibrarySwitcher::eventFilter(QObject *watched, QEvent *event)
{
    // The menu opens on release and only inside the box, so a press can still be taken back by
    // moving off the box before letting go.
    if (watched == m_box && event->type() == QEvent::MouseButtonRelease) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton && m_box->rect().contains(mouse->position().toPoint())) {
            menu();
            return true;
        }
    }
    if (watched == m_box && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const bool opens = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Space;
        // Enter on the number pad carries the keypad modifier, so that one is masked out. With
        // Ctrl, Shift or another modifier the key is not taken here and goes on as usual.
        if (opens && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            if (!key->isAutoRepeat())
                menu();
            // The repeats of a held key are taken too, but don't open the menu again.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool LibrarySwitcher::paused() const
{
    return m_link.paused();
}

// The showfile whose desk list waits for a link comes first, then the one the desk sync reports;
// none when neither knows one. linkAfterPlan asks before and after the plan, to see whether the
// desk is still on the same showfile.
std::optional<QString> LibrarySwitcher::unlinkedShowfile() const
{
    if (m_store.waitingShowfileID())
        return m_store.waitingShowfileID();
    return m_deskSync.showfileLibraryID();
}

void LibrarySwitcher::refresh()
{
    const LibraryPtr active = m_store.active();
    // Without an active library the name is empty and, as decideDeskStatus then picks nothing,
    // every desk line is hidden.
    m_name->setText(active ? active->name : QString());
    m_name->setToolTip(active ? active->name : QString());
    deskStatus();
}

void LibrarySwitcher::deskStatus()
{
    // Each part is shown or hidden once, as it ends up: hiding them all first and showing some again would lay
    // out and paint the switcher on every refresh, and the desk link refreshes it with every message.
    std::vector<QWidget *> visible;
    decideDeskStatus(visible);
    for (QWidget *part :
         {static_cast<QWidget *>(m_unlinked), static_cast<QWidget *>(m_pausedHint), static_cast<QWidget *>(m_linkDesk),
          static_cast<QWidget *>(m_newForDesk), static_cast<QWidget *>(m_pressSync), m_onThis, m_other,
          static_cast<QWidget *>(m_move), static_cast<QWidget *>(m_moveProblem)})
        part->setVisible(std::find(visible.begin(), visible.end(), part) != visible.end());
}

// Adds the parts to show to the list, after setting the texts and actions that depend on the
// moment. The cases are tried in order and the first that fits returns: a desk list waiting to be
// linked, a desk that is on no other library, and a desk on another library's showfile. A part
// that isn't added is hidden by the caller and keeps its old text and action until it is picked
// again.
void LibrarySwitcher::decideDeskStatus(std::vector<QWidget *> &visible)
{
    const LibraryPtr active = m_store.active();
    if (!active)
        return;

    // Both are needed: a list that waits without a known showfile has nothing to link, and goes on
    // to the cases below.
    if (m_store.waitingList() && m_store.waitingShowfileID()) {
        const bool isPaused = paused();
        const bool busy = m_setupPlans.busy();
        // Neither can act while paused, while a plan is fetched, nor in Show Mode.
        const bool canAct = !isPaused && !busy && !m_deskSync.inShowMode();
        visible.push_back(m_unlinked);
        if (isPaused)
            visible.push_back(m_pausedHint);
        m_linkDesk->setLabel(busy ? QStringLiteral("Checking the desk…")
                                  : fitted(QStringLiteral("Link to %1"), active->name));
        // The tooltip gives only the Show Mode reason, because the other two are already on
        // screen: a pause has its own hint line, and a plan being fetched changes the label.
        m_linkDesk->setToolTip(m_deskSync.inShowMode() ? QStringLiteral("Not while Show Mode is open.") : QString());
        m_newForDesk->setToolTip(m_linkDesk->toolTip());
        // The button links the library its label names, not whichever is active when the link is
        // made. Held weakly, a library deleted in the meantime is neither kept alive nor linked.
        const std::weak_ptr<SongLibrary> shown = active;
        // When it can't act, an empty action is set, which also takes away the one left by an
        // earlier refresh.
        m_linkDesk->setAction(canAct ? DeskButton::Action([this, shown] {
            linkAfterPlan([this, shown] {
                if (const LibraryPtr library = shown.lock())
                    m_store.linkDesk(library);
            });
        })
                                     : DeskButton::Action());
        m_newForDesk->setAction(canAct ? DeskButton::Action([this] { newLibraryForDesk(); }) : DeskButton::Action());
        visible.push_back(m_linkDesk);
        visible.push_back(m_newForDesk);
        return;
    }

    const LibraryPtr desk = m_store.deskLibrary();
    if (!desk || desk == active) {
        // Sync is asked for only when the showfile is unknown although this library has desk IDs,
        // and the desk answers with its plugin present. If the showfile is unknown and one of the
        // other tests fails, no line shows at all.
        if (!m_store.deskShowfileID() && !active->deskIDs.isEmpty() && m_deskSync.isAnswering()
            && m_deskSync.pluginVersion()) {
            visible.push_back(m_pressSync);
        } else if (m_store.deskShowfileID()) {
            visible.push_back(m_onThis);
        }
        return;
    }

    // Up to two lines beside "Switch": a long name is cut.
    m_otherText->setText(QStringLiteral("Desk: %1's showfile")
                             .arg(QFontMetrics(m_otherText->font()).elidedText(desk->name, Qt::ElideRight, 110)));
    // Keeps the whole name within reach, as the line cuts it at 110 pixels.
    m_otherText->setToolTip(desk->name);
    // Shared by "Switch" and "Move", both of which do nothing if the desk's library has gone by
    // the time of the click.
    const std::weak_ptr<SongLibrary> owner = desk;
    m_switch->setAction([this, owner] {
        if (const LibraryPtr library = owner.lock())
            m_store.select(library);
    });
    visible.push_back(m_other);
    // A reason why the move can't be made now, or none. With a reason the button stays visible but
    // gets an empty action.
    const std::optional<QString> problem = m_store.moveDeskProblem();
    m_move->setLabel(fitted(QStringLiteral("Move to %1…"), active->name));
    m_move->setToolTip(problem ? *problem : QStringLiteral("Link the desk's showfile to %1 instead").arg(active->name));
    m_move->setAction(problem ? DeskButton::Action() : DeskButton::Action([this, owner] {
        if (const LibraryPtr library = owner.lock())
            move(library);
    }));
    visible.push_back(m_move);
    if (problem) {
        // Written out under the button as well, since a tooltip shows only while the pointer rests
        // on it.
        m_moveProblem->setText(*problem);
        visible.push_back(m_moveProblem);
    }
}

// --- The library menu ---------------------------------------------------------------------------------------------

void LibrarySwitcher::menu()
{
    const LibraryPtr active = m_store.active();
    if (!active)
        return;
    QList<MacMenuEntry> entries;
    for (const LibraryPtr &library : m_store.libraries()) {
        // The ID goes into the item's value because names may be alike or change; the handler
        // below cuts it out again.
        MacMenuItem item =
            namedMenuItem(QStringLiteral("select:") + library->libraryID, QStringLiteral("%1"), library->name);
        item.checked = library == active;
        entries << item;
    }
    entries << MacMenuDivider{} << MacMenuItem{QStringLiteral("new"), QStringLiteral("New Library…")}
            << namedMenuItem(QStringLiteral("rename"), QStringLiteral("Rename %1…"), active->name);
    entries << MacMenuDivider{} << namedMenuItem(QStringLiteral("export"), QStringLiteral("Export %1…"), active->name)
            << MacMenuItem{QStringLiteral("import"), QStringLiteral("Import a Library…")};
    entries << MacMenuDivider{} << MacMenuItem{QStringLiteral("folder"), QStringLiteral("Library Folder…")};
    // Offered only when the store has a folder to show.
    if (m_store.folder())
        entries << MacMenuItem{QStringLiteral("show-folder"), QStringLiteral("Show Library Folder")};
    MacMenuItem deleteItem = namedMenuItem(QStringLiteral("delete"), QStringLiteral("Delete %1…"), active->name);
    // The last library can't be deleted, so the item needs at least two.
    deleteItem.enabled = m_store.libraries().size() >= 2;
    deleteItem.destructive = true;
    entries << MacMenuDivider{} << deleteItem;

    // The menu starts 4 pixels under the box, at its left edge, in screen coordinates.
    const QPoint below = m_box->mapToGlobal(QPoint(0, m_box->height() + 4));
    // Rename, export and delete name this library in their labels, so the handler acts on it even
    // if another has become active while the menu was open.
    const std::weak_ptr<SongLibrary> noted = active;
    MacMenu::popup(below, entries, this, [this, noted](std::optional<QVariant> value) {
        const LibraryPtr a = noted.lock();
        if (!value || !isVisible() || !a)
            return;
        const QString choice = value->toString();
        if (choice.startsWith(QStringLiteral("select:"))) {
            // "select:" is 7 characters long, so "select:ab12" gives "ab12". The library is looked
            // up afresh, as the list may have changed under the open menu; an ID no longer there
            // selects nothing.
            const QString id = choice.mid(7);
            for (const LibraryPtr &library : m_store.libraries()) {
                if (library->libraryID == id) {
                    m_store.select(library);
                    break;
                }
            }
        } else if (choice == QStringLiteral("new")) {
            newLibrary();
        } else if (choice == QStringLiteral("rename")) {
            // Weak again, because the name dialog answers after this handler has returned and
            // would otherwise keep a deleted library alive.
            const std::weak_ptr<SongLibrary> renamed = a;
            askName(
                this, QStringLiteral("Rename"), nameLabel, QStringLiteral("Rename library"),
                [this, renamed](std::optional<QString> name) {
                    if (const LibraryPtr library = renamed.lock(); library && name)
                        m_store.rename(library, *name);
                },
                a->name);
        } else if (choice == QStringLiteral("export")) {
            exportLibrary(this, a, m_platform, m_clock);
        } else if (choice == QStringLiteral("import")) {
            importLibrary(this, m_store, m_platform, m_clock);
        } else if (choice == QStringLiteral("folder")) {
            libraryFolderDialog(this, m_store, m_platform);
        } else if (choice == QStringLiteral("show-folder")) {
            showLibraryFolder(this, m_store, m_platform);
        } else if (choice == QStringLiteral("delete")) {
            deleteActive(a);
        }
    });
}

void LibrarySwitcher::newLibrary()
{
    askName(this, QStringLiteral("Create"), nameLabel, QStringLiteral("New library"),
            [this](std::optional<QString> name) {
                // No name means that the dialog was left without one, and nothing is made.
                if (!name)
                    return;
                // A desk list waiting for a link gets the new library only through its setup plan.
                if (!m_store.waitingList() || paused()) {
                    // With the link paused no plan can be fetched, so the library is made on its
                    // own, without a link to the desk.
                    m_store.create(*name);
                    return;
                }
                // The next step puts a question over this window, which makes no sense once the
                // switcher is hidden.
                if (!isVisible())
                    return;
                const QString given = *name;
                linkAfterPlan([this, given] { m_store.newLibraryForDesk(given); });
            });
}

// Asks for the name first, then for the setup plan, and has the store make the library last.
// Turning down either question therefore leaves no empty library behind.
void LibrarySwitcher::newLibraryForDesk()
{
    askName(this, QStringLiteral("Create"), nameLabel, QStringLiteral("New library for the desk's showfile"),
            [this](std::optional<QString> name) {
                if (!name || !isVisible())
                    return;
                const QString given = *name;
                linkAfterPlan([this, given] { m_store.newLibraryForDesk(given); });
            });
}

void LibrarySwitcher::deleteActive(const LibraryPtr &library)
{
    // The counts are those at the moment of asking; the question isn't rewritten if the library
    // changes while it is open.
    const QString body = QStringLiteral("Its %1 songs and %2 shows are deleted from the app (not from the desk). "
                                        "Export it first to keep a copy. This can't be undone.")
                             .arg(library->songs.size())
                             .arg(library->shows.size());
    // Remembers the library the question names, so that a change of the active library before the
    // answer can't delete a different one.
    const std::weak_ptr<SongLibrary> doomed = library;
    DialogService::of(this).confirm(QStringLiteral("Delete %1?").arg(library->name), body,
                                    QStringLiteral("Delete library"), ButtonKind::destructive, this,
                                    [this, doomed](bool confirmed) {
                                        if (const LibraryPtr l = doomed.lock(); l && confirmed)
                                            (void)m_store.deleteLibrary(l);
                                    });
}

// --- Moving and linking the desk's showfile ---------------------------------------------------------------------

void LibrarySwitcher::move(const LibraryPtr &owner)
{
    // The target is the library active now, and the question names it together with the present
    // owner.
    const LibraryPtr active = m_store.active();
    if (!owner || !active || !isVisible())
        return;
    const std::weak_ptr<SongLibrary> d = owner;
    const std::weak_ptr<SongLibrary> a = active;
    DialogService::of(this).confirm(QStringLiteral("Move this showfile to %1?").arg(active->name),
                                    LibraryStore::moveDeskText(active->name, owner->name), QStringLiteral("Move"),
                                    ButtonKind::primary, this, [this, d, a](bool confirmed) {
                                        // The owner or the active library can change while the
                                        // question is open, for instance when the desk loads
                                        // another showfile. A "Move" given after that does
                                        // nothing.
                                        const LibraryPtr ownerNow = d.lock();
                                        const LibraryPtr activeNow = a.lock();
                                        // Only the move the user saw: the same showfile owner and the same active
                                        // library.
                                        if (!confirmed || !ownerNow || !activeNow || m_store.deskLibrary() != ownerNow
                                            || m_store.active() != activeNow)
                                            return;
                                        (void)m_store.moveDeskHere();
                                    });
}

// Runs link only after the setup plan for the desk's showfile has been fetched and confirmed. It
// returns at once when no showfile is waiting or the desk link is paused. The desk stays usable
// meanwhile, so the showfile noted at the start is compared again at the end.
void LibrarySwitcher::linkAfterPlan(std::function<void()> link)
{
    const std::optional<QString> id = unlinkedShowfile();
    if (!id || paused())
        return;
    const QString showfile = *id;
    m_setupPlans.linkAfterPlan(
        showfile,
        [self = QPointer<LibrarySwitcher>(this)](const SetupPlanResult &result, SetupPlans::Answer answer) {
            // A switcher that is gone or hidden can't ask, so the plan is declined instead of
            // being left without an answer.
            if (!self || !self->isVisible()) {
                answer(false);
                return;
            }
            DialogService::of(self).confirm(QStringLiteral("Set up this showfile?"), result.body(),
                                            QStringLiteral("Link"), ButtonKind::primary, self,
                                            [answer](bool confirmed) { answer(confirmed); });
        },
        [this, showfile, link] {
            // Links only if the desk is still on the planned showfile and no library has come to
            // own it. If the plan was for showfile A and the desk has moved on to B, or A has been
            // linked elsewhere, nothing happens.
            if (unlinkedShowfile() == showfile && !m_store.owner(showfile))
                link();
        },
        this, [](bool) {});
}
