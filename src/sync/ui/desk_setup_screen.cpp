/*
 * Builds the desk setup page once, then keeps it current by reading the library store, the sync
 * and the console link again whenever one of them reports a change. Edits flow from the editor's
 * callback into the active library in the store. Traffic with the desk goes through the sync.
 * Actions that overwrite something ask first in a dialog, and their work runs only from the
 * answer. The widgets must all exist before the first refresh, which writes to them without
 * checking, except for the update block, which comes and goes with the chosen macro.
 */
#include "sync/ui/desk_setup_screen.h"

#include "base/platform.h"
#include "console/console_link.h"
#include "library/desk_setup.h"
#include "library/song_library.h"
#include "sync/desk_plugin_install.h"
#include "sync/desk_setup_sync.h"
#include "sync/song_edits.h"
#include "sync/ui/desk_setup_dialogs.h"
#include "sync/ui/desk_setup_editor.h"
#include "theme/ui/body_text.h"
#include "theme/ui/clamped_text.h"
#include "theme/ui/desk_button.h"
#include "theme/ui/dialog_service.h"
#include "theme/ui/fonts.h"
#include "theme/ui/header_wrap.h"
#include "theme/ui/palette.h"
#include "theme/ui/panel.h"
#include "theme/ui/status_dot.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Stands in for the macro's own name wherever list() builds a sentence, so the status line and the
// send question use the same words.
const QString songMacroLines = QStringLiteral("the Song Macro lines");
// The most lines the status sentence takes.
constexpr int statusLines = 2;

} // namespace

// The four services are kept as references, so they must outlive the page.
DeskSetupScreen::DeskSetupScreen(LibraryStore &store, DeskSetupSync &sync, ConsoleLink &link, Platform &platform,
                                 QWidget *parent)
    : QWidget(parent), m_store(store), m_sync(sync), m_link(link), m_platform(platform)
{
    setObjectName(QStringLiteral("desk-setup-page"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(12);
    layout->addLayout(buildHeading());
    layout->addWidget(buildStatusPanel());
    // Only the editor has a stretch factor, so it takes the height left over by the heading,
    // status panel and footer.
    layout->addWidget(buildEditor(), 1);
    layout->addWidget(buildFooter());

    // The casts give the list one element type, since the sources are of different classes. Each
    // change only schedules a refresh, so several arriving together needn't redo the page one by
    // one.
    for (Observable *source : {static_cast<Observable *>(&m_store), static_cast<Observable *>(&m_sync),
                               static_cast<Observable *>(&m_sync.songEdits()), static_cast<Observable *>(&m_link)})
        connect(source, &Observable::changed, this, &DeskSetupScreen::scheduleRefresh);
    // Called directly rather than scheduled, so the page already has its texts, button actions and
    // visibility when the constructor returns.
    refresh();
}

// The page's title and the library it shows.
QVBoxLayout *DeskSetupScreen::buildHeading()
{
    auto *heading = new QVBoxLayout;
    heading->setSpacing(2);
    QLabel *title = plainLabel(QStringLiteral("Desk Setup"), uiFont(22, QFont::DemiBold));
    title->setObjectName(QStringLiteral("desk-setup-title"));
    heading->addWidget(title);
    m_subtitle = plainLabel(QString(), uiFont(13), QColor(Palette::greyText));
    m_subtitle->setObjectName(QStringLiteral("desk-setup-subtitle"));
    m_subtitle->setProperty("elides", true);
    // Without an explicit minimum, a label asks for room for its whole text, and a long library
    // name would set the least width of the page.
    m_subtitle->setMinimumWidth(1);
    heading->addWidget(m_subtitle);
    return heading;
}

// How the app's setup stands against the desk's, with Take the desk's and Send to desk.
QWidget *DeskSetupScreen::buildStatusPanel()
{
    auto *status = new QWidget;
    auto *statusRow = new QHBoxLayout(status);
    statusRow->setContentsMargins(0, 0, 0, 0);
    statusRow->setSpacing(10);
    m_dot = new StatusDot(10, QColor(Palette::amber), status);
    m_dot->setObjectName(QStringLiteral("desk-setup-status-dot"));
    statusRow->addWidget(m_dot, 0, Qt::AlignVCenter);
    // Two lines at most, the rest in the tooltip: the panel keeps one height whatever the desk reports, so the lines
    // under it stay where the pointer found them.
    auto *sentence = new ClampedText(statusLines);
    // The font has to be set before the panel's fixed height is worked out below, because that
    // height is taken from this label's line spacing.
    sentence->setFont(uiFont(14));
    QPalette colours = sentence->palette();
    colours.setColor(QPalette::WindowText, QColor(Palette::text));
    sentence->setPalette(colours);
    sentence->setToolTipWhenCut(true);
    m_status = sentence;
    m_status->setObjectName(QStringLiteral("desk-setup-status"));
    m_status->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    statusRow->addWidget(m_status, 1, Qt::AlignVCenter);
    m_take = new DeskButton(QStringLiteral("Take the desk's"), [this] { takeDesks(); });
    m_take->setObjectName(QStringLiteral("desk-setup-take"));
    statusRow->addWidget(m_take);
    // Made without an action: refresh() gives it one or takes it away, depending on whether songs
    // can be edited just then.
    m_send = new DeskButton(QStringLiteral("Send to desk…"), {}, ButtonKind::primary);
    m_send->setObjectName(QStringLiteral("desk-setup-send"));
    statusRow->addWidget(m_send);
    constexpr int padding = 12;
    auto *statusPanel = new Panel(status, padding);
    statusPanel->setObjectName(QStringLiteral("desk-setup-status-panel"));
    // Room for the taller of a button and two lines of text, plus padding above and below. With a
    // line spacing of 20, for example, the text needs 40 and the panel is 24 + 40 = 64 high,
    // unless a button's minimum height is above 40.
    statusPanel->setFixedHeight(
        2 * padding + std::max(DeskButton::minimumHeight, statusLines * m_status->fontMetrics().lineSpacing()));
    return statusPanel;
}

// The active library's macros, edited in place and stored as they change.
QWidget *DeskSetupScreen::buildEditor()
{
    // An active library is required when the page is built, since it is dereferenced here;
    // refresh() by contrast leaves the page as it is when there is none.
    const LibraryPtr &library = m_store.active();
    // The differing macros start out empty and are filled in by the refresh that ends the
    // constructor. The second callback returns the update block for the Song Macro and no extra
    // help for the other macros.
    m_editor = new DeskSetupEditor(
        library->deskSetup(),
        [this](const DeskSetup &setup) {
            // The active library is looked up at the time of the edit rather than captured when
            // the editor is built, because the same editor goes on serving the page after another
            // library becomes active.
            if (const LibraryPtr &active = m_store.active())
                m_store.setDeskSetup(active, setup);
        },
        [this](const QString &macro) -> QWidget * { return macro == DeskSetup::songMacro ? updateSongs() : nullptr; },
        example(*library), {}, library->songNumbers(), this);
    return m_editor;
}

// Reset, the default for new libraries and the USB stick on the left; the song numbers on the right.
QWidget *DeskSetupScreen::buildFooter()
{
    auto *left = new QWidget;
    auto *leftRow = new QHBoxLayout(left);
    leftRow->setContentsMargins(0, 0, 0, 0);
    leftRow->setSpacing(8);
    auto *reset = new DeskButton(QStringLiteral("Reset to default…"), [this] { askReset(); });
    reset->setObjectName(QStringLiteral("desk-setup-reset"));
    auto *defaults =
        new DeskButton(QStringLiteral("Default for new libraries…"), [this] { DefaultDeskSetupDialog::open(this); });
    defaults->setObjectName(QStringLiteral("desk-setup-default"));
    auto *plugin = new DeskButton(QStringLiteral("Put plugin on a USB stick…"), [this] { putPluginOnStick(); });
    plugin->setObjectName(QStringLiteral("desk-setup-plugin"));
    for (DeskButton *button : {reset, defaults, plugin})
        leftRow->addWidget(button);
    m_numbers = plainLabel(QString(), uiFont(13), QColor(Palette::greyText));
    m_numbers->setObjectName(QStringLiteral("desk-setup-numbers"));
    auto *numbers = new DeskButton(QStringLiteral("Song numbers…"),
                                   [this] { SongNumbersDialog::open(this, m_store.active(), m_sync, &m_link); });
    numbers->setObjectName(QStringLiteral("desk-setup-song-numbers"));
    auto *footer = new HeaderWrap(left, {m_numbers, numbers});
    footer->setObjectName(QStringLiteral("desk-setup-footer"));
    return footer;
}

SongPtr DeskSetupScreen::example(const SongLibrary &library)
{
    SongPtr best;
    for (const SongPtr &song : library.songs) {
        // Songs that exist only in the app are passed over, so the example shows values of a song
        // meant for the desk.
        if (song->appOnly)
            continue;
        // The strict comparison keeps the earlier song on a tie. With songs numbered none, 7 and
        // 7, the first is taken as 999, the second replaces it, and the third does not replace the
        // second.
        if (!best || song->songNumber.value_or(999) < best->songNumber.value_or(999))
            best = song;
    }
    return best;
}

// Joins with commas and a final "and": two names give "SongStart and WindowScroll", with no comma.
// The order is that of the names given.
QString DeskSetupScreen::list(const QStringList &names)
{
    QStringList read;
    for (const QString &name : names)
        read << (name == DeskSetup::songMacro ? songMacroLines : name);
    // value(0) gives an empty string for an empty list, where indexing would be out of range.
    if (read.size() <= 1)
        return read.value(0);
    const QString last = read.takeLast();
    return read.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
}

std::optional<QStringList> DeskSetupScreen::sendOnly() const
{
    QStringList names;
    for (const DeskSetupDifference &difference : m_sync.differences())
        names << difference.name;
    // An empty list becomes "none" so that send() falls back to all three macros instead of asking
    // about nothing.
    if (names.isEmpty())
        return std::nullopt;
    return names;
}

QString DeskSetupScreen::statusText() const
{
    return m_status->text();
}

// Safe to repeat at any time: it holds no state of its own and sets every text, colour, visibility
// and action from what the sources say now.
void DeskSetupScreen::refresh()
{
    const LibraryPtr &library = m_store.active();
    if (!library)
        return;
    m_subtitle->setText(library->name + QStringLiteral(" · SongStart, WindowScroll and Song Macro"));

    const DeskSetupStatus status = m_sync.status();
    // Collected once for both uses below, the status sentence and the marks in the editor, so the
    // two name the same macros.
    QStringList differing;
    for (const DeskSetupDifference &difference : m_sync.differences())
        differing << difference.name;
    const bool canEdit = m_sync.songEdits().canEdit();
    QString sentence;
    switch (status) {
    case DeskSetupStatus::same: sentence = QStringLiteral("Same as the desk."); break;
    case DeskSetupStatus::different:
        // The status can be "different" while no macro is listed; the sentence then ends without
        // names rather than with an empty list.
        sentence = differing.isEmpty() ? QStringLiteral("Different from the desk.")
                                       : QStringLiteral("Different from the desk: ") + list(differing) + u'.';
        break;
    case DeskSetupStatus::notOnDesk:
        sentence = m_sync.deskSilentOnLibrary()
            ? QStringLiteral("The desk isn't answering. Nothing reaches the desk until it answers.")
            : QStringLiteral("Not on a desk yet: this library isn't linked to the showfile the desk is running.");
        break;
    case DeskSetupStatus::pluginTooOld:
        sentence = QStringLiteral("Update the desk plugin to send these to the desk.");
        break;
    case DeskSetupStatus::unknown:
        // The order decides which reason is shown: a paused link comes before a fetch problem, and
        // a problem is shown only while no new fetch is running, so a retry reads as checking.
        sentence = m_link.paused()                          ? QStringLiteral("Desk link paused.")
            : m_sync.fetchProblem() && !m_sync.isFetching() ? *m_sync.fetchProblem()
                                                            : QStringLiteral("Checking the desk…");
        break;
    }
    m_status->setText(sentence);
    m_dot->setColor(QColor(status == DeskSetupStatus::same ? Palette::green : Palette::amber));
    m_take->setVisible(status == DeskSetupStatus::different);
    // Sending is also offered while the comparison is unknown, when sendOnly() may have no names
    // and all three macros are sent. Taking needs a known difference, so its button is shown only
    // for that status.
    m_send->setVisible(status == DeskSetupStatus::different || status == DeskSetupStatus::unknown);
    if (canEdit)
        m_send->setAction([this] { send(); });
    else
        m_send->setAction({});

    // Runs on every refresh, also while someone is typing; the editor decides for itself whether
    // the setup given replaces its working copy.
    m_editor->setInputs(library->deskSetup(), example(*library), differing, library->songNumbers());
    refreshUpdateSongs();

    const SongNumbers numbers = library->songNumbers();
    m_numbers->setText(QStringLiteral("Songs at %1–%2, blocks of %3 from %4")
                           .arg(numbers.first())
                           .arg(numbers.last())
                           .arg(numbers.blockSize())
                           .arg(numbers.blockStart()));
}

void DeskSetupScreen::confirm(const QString &question, const QString &detail, const QString &confirmLabel,
                              ButtonKind kind, std::function<void()> onYes)
{
    // The answer can come after the page has been destroyed. The callbacks passed as onYes capture
    // a plain this, so the guarded pointer must be tested before they run.
    QPointer<DeskSetupScreen> self = this;
    DialogService::of(this).confirm(question, detail, confirmLabel, kind, this,
                                    [self, onYes = std::move(onYes)](bool yes) {
                                        if (yes && self && self->shownNow())
                                            onYes();
                                    });
}

void DeskSetupScreen::send()
{
    // The default when no difference is known. If only WindowScroll differs, the question names it
    // and the sync gets a list of one; if all three differ, the sync gets no list, which stands
    // for all.
    QStringList names{DeskSetup::songStart, DeskSetup::windowScroll, DeskSetup::songMacro};
    if (const std::optional<QStringList> only = sendOnly())
        names = *only;
    // The macros named in the question are the ones sent, whatever the desk reports meanwhile.
    const std::optional<QStringList> only = names.size() == 3 ? std::nullopt : std::optional<QStringList>(names);
    confirm(QStringLiteral("Replace ") + list(names) + QStringLiteral(" on the desk with this library's?"),
            QStringLiteral("Song macros already on the desk keep their lines until you update them."),
            QStringLiteral("Send to desk"), ButtonKind::primary, [this, only] { (void)m_sync.send(only); });
}

// Takes over each differing macro without asking first, unlike sending and resetting.
void DeskSetupScreen::takeDesks()
{
    for (const DeskSetupDifference &difference : m_sync.differences())
        m_sync.takeDeskMacro(difference.name);
}

void DeskSetupScreen::askUpdateSongs()
{
    // The button is offered only while the setups match, but that can change while the dialog is
    // open, so the status is tested again at the yes.
    confirm(QStringLiteral("Update every song's macro on the desk from the Song Macro lines?"),
            QStringLiteral("Each song keeps its name, number and BPM. Lines added to one song's macro by hand are "
                           "replaced."),
            QStringLiteral("Update songs"), ButtonKind::primary, [this] {
                // The desk rewrites the songs from its own Song Macro lines: only while they are the ones asked about.
                if (m_sync.status() == DeskSetupStatus::same)
                    (void)m_sync.updateSongs();
            });
}

void DeskSetupScreen::askReset()
{
    // A copy of the pointer, captured for the answer, so the library named in the question is the
    // one reset even if another becomes active meanwhile.
    const LibraryPtr library = m_store.active();
    if (!library)
        return;
    confirm(QStringLiteral("Reset ") + library->name + QStringLiteral("'s desk setup to the default?"),
            QStringLiteral("The desk isn't changed until you send it."), QStringLiteral("Reset"),
            ButtonKind::destructive, [this, library] {
                // The saved default and the library's song numbers are both read at the yes, so
                // changes made while the dialog was open count.
                m_store.setDeskSetup(library, DeskSetup::savedDefault().withSongNumbers(library->songNumbers()));
            });
}

void DeskSetupScreen::putPluginOnStick()
{
    FolderDialogRequest request;
    request.title = QStringLiteral("Put the desk plugin on a USB stick");
    request.confirmLabel = QStringLiteral("Copy plugin here");
    QPointer<DeskSetupScreen> self = this;
    // Both the folder and the copy result arrive through callbacks, each of which tests the page
    // again. Without a folder, nothing is copied and no message appears.
    m_platform.chooseFolder(request, this, [self](const std::optional<QString> &folder) {
        if (!self || !folder || folder->isEmpty())
            return;
        // If the page is hidden by the time the result arrives, the message is dropped; that
        // doesn't undo the copying.
        DeskPluginBundle().installOnto(*folder, self, [self](const DeskPluginBundle::Installed &installed) {
            if (!self || !self->shownNow())
                return;
            const QString message = installed.problem.isEmpty()
                ? QStringLiteral("Plugin ") + QLatin1StringView(DeskPluginBundle::version)
                    + QStringLiteral(" copied to the stick. Put the stick in the desk, then import Bandwing from the "
                                     "Plugin pool.")
                : QStringLiteral("Couldn't copy the plugin: ") + installed.problem;
            DialogService::of(self).message(QStringLiteral("Desk plugin"), message, self);
        });
    });
}

// Called by the editor each time the Song Macro is chosen. The editor owns the block and may
// delete it, so the page holds its parts in pointers that then become null.
QWidget *DeskSetupScreen::updateSongs()
{
    auto *block = new QWidget;
    block->setObjectName(QStringLiteral("desk-setup-update-block"));
    auto *layout = new QVBoxLayout(block);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(8);
    auto *note = new BodyText(QStringLiteral("Changes here only shape songs made afterwards."), 1.35, block);
    note->setFont(uiFont(12));
    layout->addWidget(note);
    auto *button = new DeskButton(QStringLiteral("Update existing songs…"), {}, ButtonKind::neutral, 12, block);
    button->setObjectName(QStringLiteral("desk-setup-update-songs"));
    layout->addWidget(button, 0, Qt::AlignLeft);
    QLabel *first = plainLabel(QStringLiteral("Send to desk first."), uiFont(12), QColor(Palette::amber), block);
    first->setObjectName(QStringLiteral("desk-setup-send-first"));
    layout->addWidget(first);
    m_updateBlock = block;
    m_updateButton = button;
    m_sendFirst = first;
    // A new block has missed the earlier refreshes, so its button and hint are set here. This can
    // run while the page is still being built, as it touches only the sync and the block's own
    // parts.
    refreshUpdateSongs();
    return block;
}

void DeskSetupScreen::refreshUpdateSongs()
{
    if (!m_updateBlock)
        return;
    const DeskSetupStatus status = m_sync.status();
    if (m_updateButton) {
        // The button works only when the setups match, while the amber hint below shows only when
        // they are known to differ. With an unknown status there is neither an action nor a hint.
        if (m_sync.songEdits().canEdit() && status == DeskSetupStatus::same)
            m_updateButton->setAction([this] { askUpdateSongs(); });
        else
            m_updateButton->setAction({});
    }
    if (m_sendFirst)
        m_sendFirst->setVisible(status == DeskSetupStatus::different);
}

// Also false when a parent is hidden, so an answer that arrives after switching away from the page
// has no effect.
bool DeskSetupScreen::shownNow() const
{
    return isVisible();
}
