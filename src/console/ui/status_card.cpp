/*
 * Builds the card that reports on the link and the desk plugin, and a fixed checklist for a desk
 * that doesn't answer. The status card keeps no record of the desk: each refresh reads the link
 * and the sync again and decides anew what shows, so the caller only supplies the current time.
 * The tick itself just calls onTick, and the texts move on only if that leads to a refresh.
 * refresh sets the link's part and then hands over to refreshPlugin, which picks the plugin's line
 * and the buttons. The update starts only after a dialog has been answered.
 */
#include "console/ui/status_card.h"

#include "base/platform.h"
#include "console/console_link.h"
#include "desk/desk_sync.h"
#include "desk/plugin_gates.h"
#include "sync/desk_plugin_install.h"
#include "sync/song_edits.h"
#include "theme/ui/desk_button.h"
#include "theme/ui/dialog_service.h"
#include "theme/ui/fonts.h"
#include "theme/ui/palette.h"
#include "theme/ui/status_dot.h"
#include "update/web_addresses.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// The plugin version that comes with this app, used for the button, the dialog and the comparison
// with the desk's version.
QString carried()
{
    return QString::fromLatin1(DeskPluginBundle::version);
}

QLabel *wrappingLabel(const QString &key, int size, QWidget *parent)
{
    QLabel *label = plainLabel(QString(), uiFont(size), QColor(Palette::bodyText), parent);
    label->setObjectName(key);
    label->setWordWrap(true);
    return label;
}

} // namespace

// --- StatusCard ------------------------------------------------------------------------------------------------

StatusCard::StatusCard(ConsoleLink &link, DeskSync &sync, SongEdits &edits, QWidget *parent)
    : ConsoleCard(parent), m_link(link), m_sync(sync), m_edits(edits)
{
    setObjectName(QStringLiteral("console-status"));

    auto *head = new QHBoxLayout();
    head->setSpacing(10);
    m_dot = new StatusDot(10, QColor(Palette::greyText), this);
    m_dot->setObjectName(QStringLiteral("console-status-dot"));
    head->addWidget(m_dot, 0, Qt::AlignVCenter);
    m_title = plainLabel(QString(), uiFont(16, QFont::DemiBold), QColor(Palette::text), this);
    m_title->setObjectName(QStringLiteral("console-status-title"));
    head->addWidget(m_title, 1);
    body()->addLayout(head);

    m_line = plainLabel(QString(), uiFont(13), QColor(Palette::greyText), this);
    m_line->setObjectName(QStringLiteral("console-status-line"));
    m_line->setWordWrap(true);
    // The left margin of 20 is the dot's 10 plus the head's spacing of 10, so this line starts
    // under the title and not under the dot.
    m_line->setContentsMargins(20, 0, 0, 0);
    body()->addWidget(m_line);

    m_plugin = wrappingLabel(QStringLiteral("console-plugin-line"), 13, this);
    body()->addSpacing(4);
    body()->addWidget(m_plugin);

    m_checkNow = new DeskButton(
        QStringLiteral("Check now"), [this] { m_sync.requestList(); }, ButtonKind::neutral, 13, this);
    m_checkNow->setObjectName(QStringLiteral("console-plugin-check-now"));
    body()->addWidget(m_checkNow, 0, Qt::AlignLeft);

    m_updateText = wrappingLabel(QStringLiteral("console-plugin-update-text"), 13, this);
    body()->addWidget(m_updateText);
    // Made without an action; refreshPlugin sets and clears it as the offer and the right to edit
    // come and go.
    m_update =
        new DeskButton(QStringLiteral("Update desk plugin to %1…").arg(carried()), {}, ButtonKind::neutral, 13, this);
    m_update->setObjectName(QStringLiteral("console-plugin-update"));
    body()->addWidget(m_update, 0, Qt::AlignLeft);

    // The tick keeps "received n s ago" and the silent plugin's line in step with the time; it runs for as long
    // as the card exists, whichever page is in front.
    m_tick = link.clock().repeating(1000, this, [this] {
        if (onTick)
            onTick();
    });
}

void StatusCard::refresh(const QDateTime &now, bool deskHelpShown)
{
    const ConsoleSettings &settings = m_link.settings();
    const QString address = settings.host + u':' + QString::number(settings.port);
    // The same now gives the status and the age of the last feedback below, so the two can't
    // disagree within one refresh.
    const LinkStatus status = m_link.status(now);
    QString title;
    QString line;
    switch (status) {
    case LinkStatus::notConfigured:
        title = QStringLiteral("Not set up");
        line = QStringLiteral("Enter the desk's IP address and port");
        break;
    case LinkStatus::idle:
        title = QStringLiteral("Ready");
        line = address + QStringLiteral(" · listening on ") + QString::number(settings.listenPort);
        break;
    case LinkStatus::waiting:
        title = QStringLiteral("Waiting for the desk…");
        line = QStringLiteral("Sent to ") + address;
        break;
    case LinkStatus::unconfirmed:
        title = QStringLiteral("Sending, unconfirmed");
        line = QStringLiteral("No reply from the desk yet");
        break;
    case LinkStatus::confirmed: {
        // Whole seconds, rounded down: 2900 ms shows as 2. With no time of last feedback it shows
        // 0.
        const qint64 seconds = m_link.lastHeard() ? m_link.lastHeard()->msecsTo(now) / 1000 : 0;
        title = QStringLiteral("Desk · confirmed");
        // The age is negative when the feedback is stamped later than now, for example after the
        // system clock was set back; it then shows as 0.
        line = QStringLiteral("Desk feedback received %1 s ago").arg(qMax<qint64>(seconds, 0));
        break;
    }
    }
    // A failed listener replaces the second line under every status, even a confirmed one. The
    // title and the colours still follow the status.
    if (m_link.listenerState() == ListenerState::failed)
        line = QStringLiteral("Not listening on ") + QString::number(settings.listenPort);
    setLabelText(m_title, title);
    setLabelText(m_line, line);

    const QColor color = status == LinkStatus::confirmed ? QColor(Palette::green)
        : status == LinkStatus::unconfirmed              ? QColor(Palette::amber)
                                                         : QColor(Palette::greyText);
    m_dot->setColor(color);
    // Only the confirmed and unconfirmed states colour the frame. In the others the dot is grey
    // and the frame keeps its usual border colour.
    setFrameColor(status == LinkStatus::confirmed || status == LinkStatus::unconfirmed ? color
                                                                                       : QColor(Palette::panelBorder));
    refreshPlugin(now, deskHelpShown);
}

// Works in two steps: first the plugin's line, then the update control, which is considered only
// when the desk's version is known and not outdated.
void StatusCard::refreshPlugin(const QDateTime &now, bool deskHelpShown)
{
    // Each branch raises only the flags for what it shows, and they are applied to the widgets
    // afterwards. Whatever an earlier refresh showed is thus hidden again without a branch having
    // to do it.
    bool pluginShown = false;
    bool checkNowShown = false;
    bool updateControl = false;
    const std::optional<QString> version = m_sync.pluginVersion();
    if (!version) {
        const std::optional<QDateTime> &sent = m_link.lastSent();
        // Nothing counts as silence before a first send. The division drops the fraction, so 3999
        // ms is 3 and still too early, while 4000 ms is 4 and long enough.
        const bool silentLongEnough = sent && sent->msecsTo(now) / 1000 >= silentAfterSeconds;
        // A plugin that answered since (a list, a fire, a transfer) is not silent, even before its next hello
        // tells its version again.
        const std::optional<QDateTime> &heard = m_link.lastPluginHeard();
        // An answer stamped at the same moment as the send counts as heard.
        const bool pluginHeard = heard && sent && *heard >= *sent;
        if (!deskHelpShown && silentLongEnough && !pluginHeard) {
            setLabelText(m_plugin,
                         QStringLiteral("No reply from the desk plugin. If this showfile doesn't have it yet, import "
                                        "the Bandwing plugin into the desk's plugin pool. The app asks again every "
                                        "half minute for a while."));
            setTextColor(m_plugin, QColor(Palette::bodyText));
            // The one case that offers "Check now" on this card.
            pluginShown = checkNowShown = true;
        }
    } else if (m_sync.pluginIsOutdated()) {
        setLabelText(m_plugin,
                     QStringLiteral("Desk plugin %1 is too old for this app, which needs %2 or later. Import "
                                    "the Bandwing plugin that came with this app into the desk's plugin "
                                    "pool.")
                         .arg(*version, QString::fromLatin1(PluginGates::accepted)));
        setTextColor(m_plugin, QColor(Palette::amber));
        // updateControl stays false, so an outdated plugin gets the advice to import by hand and
        // no update button.
        pluginShown = true;
    } else {
        const QString mine = carried();
        QString text = QStringLiteral("Desk plugin ") + *version;
        // Asked in both directions, so equal versions add nothing. With 1.2 on the desk and 1.3
        // carried, the line ends in "works with this app (1.3)"; the other way round it ends in
        // "newer than this app (1.2)".
        if (DeskSync::isVersionOlder(*version, mine))
            text += QStringLiteral(" · works with this app (%1)").arg(mine);
        else if (DeskSync::isVersionOlder(mine, *version))
            text += QStringLiteral(" · newer than this app (%1)").arg(mine);
        setLabelText(m_plugin, text);
        setTextColor(m_plugin, QColor(Palette::bodyText));
        pluginShown = updateControl = true;
    }
    m_plugin->setVisible(pluginShown);
    m_checkNow->setVisible(checkNowShown);

    // The update control: the offer, its progress, or why it failed with the offer again.
    bool updateTextShown = false;
    bool offer = false;
    if (updateControl) {
        const std::optional<PluginUpdate> &update = m_sync.pluginUpdate();
        if (!update) {
            // No update to report on, so there is no text, just the button if the sync allows one.
            offer = m_sync.canOfferPluginUpdate();
        } else if (update->phase == PluginUpdatePhase::sending) {
            setLabelText(m_updateText, QStringLiteral("Sending the plugin to the desk…"));
            setTextColor(m_updateText, QColor(Palette::bodyText));
            // offer stays false while sending, which hides the button, so a second update can't be
            // started from here.
            updateTextShown = true;
        } else if (update->phase == PluginUpdatePhase::updated) {
            // In this phase the update's text is the version now on the desk; in the failed case
            // below it is the whole message to show.
            setLabelText(m_updateText, QStringLiteral("Desk plugin updated to %1.").arg(update->text));
            setTextColor(m_updateText, QColor(Palette::green));
            updateTextShown = true;
        } else {
            setLabelText(m_updateText, update->text);
            setTextColor(m_updateText, QColor(Palette::amber));
            updateTextShown = true;
            offer = m_sync.canOfferPluginUpdate();
        }
    }
    m_updateText->setVisible(updateTextShown);
    m_update->setVisible(offer);
    // The button can be visible without an action: the offer stands, but editing isn't allowed at
    // the moment.
    if (offer && m_edits.canEdit()) {
        // Set only when missing, so the repeated refreshes don't replace an action that is already
        // there.
        if (!m_update->hasAction())
            m_update->setAction([this] { askToUpdate(); });
    } else if (m_update->hasAction()) {
        m_update->setAction({});
    }
}

// Asks first and returns at once; the update is started from the dialog's answer.
void StatusCard::askToUpdate()
{
    // The version is read at the click and may be unknown by then, so an empty text stands in for
    // it.
    const QString onDesk = m_sync.pluginVersion().value_or(QString());
    // Both versions go in through one arg call, which fills the markers in a single pass. With two
    // chained calls, a "%2" inside the first value would be taken for a marker.
    const QString body = QStringLiteral("This sends version %1 to the desk and imports it over the current plugin "
                                        "(%2). Do it only with the band's own showfile open on the desk.")
                             .arg(carried(), onDesk);
    // The card may be destroyed while the dialog is open, so the answer reaches it through a
    // guarded pointer that turns null.
    QPointer<StatusCard> self(this);
    DialogService::of(this).ask(
        QStringLiteral("Update the desk plugin?"), body,
        {DialogAction{QStringLiteral("Cancel"), false, ButtonKind::neutral, QStringLiteral("dialog-cancel")},
         DialogAction{QStringLiteral("Update to %1").arg(carried()), true, ButtonKind::primary,
                      QStringLiteral("dialog-update-plugin")}},
        this, [self](std::optional<bool> answer) {
            // Comparing the optional with true leaves out both Cancel (false) and a dialog closed
            // without an answer (empty). A card that has been hidden meanwhile starts nothing
            // either.
            if (self && self->isVisible() && answer == true)
                self->m_edits.updateDeskPlugin();
        });
}

// --- NoAnswerCard ----------------------------------------------------------------------------------------------

NoAnswerCard::NoAnswerCard(DeskSync &sync, Platform &platform, QWidget *parent) : ConsoleCard(parent)
{
    // Everything on this card is fixed once built, so it has no refresh. Whoever shows it also
    // tells StatusCard, through deskHelpShown, to leave out its own line on the silent plugin.
    setObjectName(QStringLiteral("console-no-answer"));
    setFrameColor(QColor(Palette::amber));

    QLabel *title = plainLabel(QStringLiteral("Check these on the desk"), uiFont(15, QFont::DemiBold),
                               QColor(Palette::amber), this);
    title->setObjectName(QStringLiteral("console-no-answer-title"));
    body()->addWidget(title);

    struct Step {
        const char *title;
        const char *text;
    };
    // The order matters: the numbers shown are taken from the position in this list, so a new step
    // renumbers those after it.
    static const Step steps[] = {
        {"Interface", "Menu ▸ In & Out ▸ OSC ▸ Interface. Pick the network this PC is on. This is the usual cause."},
        {"OSC on", "On the same screen, turn on Enable Input and Enable Output."},
        {"Plugin", "Import Bandwing into the plugin pool, run it and choose Connect an app."},
        {"onPC", "OSC only works while a session is running."},
    };
    auto *grid = new QGridLayout();
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(8);
    int row = 0;
    for (const Step &step : steps) {
        // row counts from 0 for the grid, and the operator sees 1 to 4.
        QLabel *number = plainLabel(QString::number(row + 1), mono(13, QColor(Palette::amber), QFont::Bold).font,
                                    QColor(Palette::amber), this);
        // Aligned to the top so that the number stays beside the step's title when the text under
        // it wraps.
        grid->addWidget(number, row, 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout();
        texts->setSpacing(2);
        texts->addWidget(
            plainLabel(QString::fromUtf8(step.title), uiFont(13, QFont::Bold), QColor(Palette::text), this));
        // The texts hold characters outside Latin-1, such as "▸", so they are read as UTF-8.
        QLabel *text = plainLabel(QString::fromUtf8(step.text), uiFont(13), QColor(Palette::bodyText), this);
        text->setWordWrap(true);
        texts->addWidget(text);
        grid->addLayout(texts, row, 1);
        ++row;
    }
    // The texts take all the spare width, and the number column stays as narrow as its digits.
    grid->setColumnStretch(1, 1);
    body()->addLayout(grid);

    auto *buttons = new QHBoxLayout();
    buttons->setSpacing(8);
    // This button and the next hold references to sync and platform, not copies, so both objects
    // must outlive the card.
    auto *checkNow = new DeskButton(
        QStringLiteral("Check now"), [&sync] { sync.requestList(); }, ButtonKind::neutral, 13, this);
    checkNow->setObjectName(QStringLiteral("console-no-answer-check-now"));
    auto *help = new DeskButton(
        QStringLiteral("More help"), [&platform] { platform.openUrl(noAnswerHelpAddress()); }, ButtonKind::neutral, 13,
        this);
    help->setObjectName(QStringLiteral("console-more-help"));
    buttons->addWidget(checkNow);
    buttons->addWidget(help);
    buttons->addStretch(1);
    body()->addSpacing(4);
    body()->addLayout(buttons);
}
