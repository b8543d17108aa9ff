#include "setlist/ui/show_screen.h"

#include "console/console_link.h"
#include "desk/desk_sync.h"
#include "library/library_store.h"
#include "setlist/show_mode_session.h"
#include "setlist/show_runner.h"
#include "setlist/show_sync.h"
#include "setlist/ui/date_picker.h"
#include "setlist/ui/setlist_editor.h"
#include "setlist/ui/show_mode_screen.h"
#include "setlist/ui/time_field.h"
#include "theme/ui/desk_button.h"
#include "theme/ui/desk_menu_button.h"
#include "theme/ui/dialog_service.h"
#include "theme/ui/flow_layout.h"
#include "theme/ui/flyout.h"
#include "theme/ui/fonts.h"
#include "theme/ui/header_wrap.h"
#include "theme/ui/palette.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// What the setlist bar says of the desk's order.
const QString matchesText = QStringLiteral("Desk matches");
const QString sendingText = QStringLiteral("Sending to the desk…");
const QString sentText = QStringLiteral("Sent, waiting for the desk");
const QString differsText = QStringLiteral("Desk differs");
const QString differsPausedText = QStringLiteral("Desk differs (link paused)");
const QString askingText = QStringLiteral("Asking the desk…");

// The height of the details' fields and the date button.
constexpr int fieldHeight = 34;

QLabel *caption(const QString &text, QWidget *parent)
{
    QLabel *l = plainLabel(text, uiFont(11, QFont::Bold), QColor(Palette::greyText), parent);
    return l;
}

QWidget *labelled(const QString &title, QWidget *control, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(caption(title.toUpper(), box));
    layout->addWidget(control);
    return box;
}

// The show's day as the operator lives it: the calendar day of its date in local time, which is also the day moving
// the show keeps its times on.
QDate showDay(const QDateTime &date)
{
    return date.toLocalTime().date();
}

QString dateText(const QDateTime &date)
{
    static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const QDate d = showDay(date);
    if (!d.isValid())
        return QString();
    return QStringLiteral("%1 %2 %3").arg(d.day()).arg(QLatin1String(months[d.month() - 1])).arg(d.year());
}

std::optional<std::pair<int, int>> hourMinute(const std::optional<QDateTime> &t)
{
    if (!t)
        return std::nullopt;
    return std::pair{t->time().hour(), t->time().minute()};
}

// The small grey pencil at the right end of the name field.
QIcon pencilIcon()
{
    QPixmap pixmap(18, 18);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(Palette::greyText), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawLine(QPointF(4, 14), QPointF(13, 5));
    p.drawLine(QPointF(11.5, 3.5), QPointF(14.5, 6.5));
    p.drawLine(QPointF(3.5, 14.5), QPointF(3.2, 11.8));
    p.drawLine(QPointF(3.5, 14.5), QPointF(6.2, 14.8));
    return QIcon(pixmap);
}

// The desk link's icons, in the switch's label colour: a chain link while on, two bars while paused.
QIcon linkIcon(bool paused, const QColor &color)
{
    const qreal ratio = 2.0; // sharp on a high-density screen too
    QPixmap pixmap(QSize(16, 16) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    if (paused) {
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawRoundedRect(QRectF(3.5, 2.5, 3.2, 11), 1, 1);
        p.drawRoundedRect(QRectF(9.3, 2.5, 3.2, 11), 1, 1);
        return QIcon(pixmap);
    }
    p.setPen(QPen(color, 1.7));
    p.setBrush(Qt::NoBrush);
    p.translate(8, 8);
    p.rotate(-45);
    p.drawRoundedRect(QRectF(-7, -2.6, 8, 5.2), 2.6, 2.6);
    p.drawRoundedRect(QRectF(-1, -2.6, 8, 5.2), 2.6, 2.6);
    return QIcon(pixmap);
}

} // namespace

// When the desk's song list was last read, in small grey text, kept fresh by a 15 s timer while it stands.
class CheckedText final : public QLabel {
public:
    CheckedText(DeskSync &deskSync, QWidget *parent) : QLabel(parent), m_deskSync(deskSync)
    {
        setObjectName(QStringLiteral("desk-order-checked"));
        setTextFormat(Qt::PlainText);
        setFont(uiFont(12));
        QPalette pal = palette();
        pal.setColor(QPalette::WindowText, QColor(Palette::greyText));
        setPalette(pal);
        // As wide as its widest wording, so the minutes going by move nothing beside it.
        const QDateTime now = m_deskSync.link().clock().now();
        int widest = 0;
        for (const std::optional<QDateTime> &last :
             {std::optional<QDateTime>(), std::optional<QDateTime>(now),
              std::optional<QDateTime>(now.addSecs(-59 * 60)), std::optional<QDateTime>(now.addSecs(-2 * 3600))})
            widest = std::max(widest, fontMetrics().horizontalAdvance(ShowSync::checkedText(last, now)));
        setMinimumWidth(widest + 2);
        setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        m_timer = m_deskSync.link().clock().repeating(refreshMs, this, [this] { refresh(); });
        refresh();
    }

    static constexpr int refreshMs = 15'000;

    void refresh() { setText(ShowSync::checkedText(m_deskSync.lastListAt(), m_deskSync.link().clock().now())); }

private:
    DeskSync &m_deskSync;
    TimerHandle m_timer;
};

// The desk link's switch: "Desk link on", or "Desk link paused" with its text and border in red; a click resumes a
// paused link and pauses a running one (each writes its own line to the activity log).
class DeskLinkSwitch final : public DeskButton {
public:
    DeskLinkSwitch(ConsoleLink &link, QWidget *parent)
        : DeskButton(QString(), {}, ButtonKind::neutral, 14, parent), m_link(link)
    {
        setObjectName(QStringLiteral("desk-link-switch"));
        setIconSize(QSize(16, 16));
        // As wide in both states, so the name field beside it keeps its width when the link is paused.
        setLabelsShown({QStringLiteral("Desk link on"), QStringLiteral("Desk link paused")});
        setAction([this] {
            if (m_link.paused())
                m_link.resume();
            else
                m_link.pause();
            refresh();
        });
        refresh();
    }

    void refresh()
    {
        const bool paused = m_link.paused();
        setLabel(paused ? QStringLiteral("Desk link paused") : QStringLiteral("Desk link on"));
        const QColor color = paused ? QColor(Palette::red) : QColor(Palette::text);
        setColors(QColor(Palette::neutralFill), color);
        if (paused != m_shownPaused) {
            m_shownPaused = paused;
            setIcon(linkIcon(paused, color));
        }
        setToolTip(paused ? QStringLiteral("Nothing goes to the desk, and setlist changes wait. Click to resume.")
                          : QStringLiteral("Changes to songs and the setlist go to the desk as you make them. Click "
                                           "to pause."));
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        DeskButton::paintEvent(event);
        if (!m_link.paused())
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(Palette::red), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    }

private:
    ConsoleLink &m_link;
    std::optional<bool> m_shownPaused; // the state the icon was drawn for
};

void showDeskOrderProblem(QWidget *context, ShowSync &showSync, bool newShow)
{
    showSync.deskSync().link().noteProblem(
        newShow ? QStringLiteral("Couldn't read the desk's order, so no show was made.")
                : QStringLiteral("Couldn't read the desk's order, so the setlist wasn't changed."));
    DialogService::of(context).message(
        QStringLiteral("Couldn't read the desk's order"),
        newShow ? QStringLiteral("No show was made.")
                : QStringLiteral("Couldn't read the desk's order, so the setlist wasn't changed."),
        context);
}

ShowScreen::ShowScreen(ShowPtr show, LibraryStore &store, DeskSync &deskSync, ShowSync &showSync,
                       ShowModeSession &session, std::function<void()> onNewShowFromDesk, QWidget *parent)
    : QWidget(parent), m_show(std::move(show)), m_store(store), m_deskSync(deskSync), m_showSync(showSync),
      m_session(session), m_onNewShowFromDesk(std::move(onNewShowFromDesk))
{
    setObjectName(QStringLiteral("show-page"));
    build();
    // The setlist bar keeps one place for whatever the desk's order is, which may ask for more than the least page.
    setMinimumSize(minimumPageSize.expandedTo(QSize(layout()->minimumSize().width(), 0)));
    m_showSync.setOpenShow(m_show);
    connect(&m_store, &Observable::changed, this, [this] {
        followStore();
        // An edit of the setlist under Show Mode (songs dropped on the show, a settled running order).
        if (m_runner)
            m_runner->setlistEdited();
        scheduleRefresh();
    });
    connect(&m_deskSync, &Observable::changed, this, &ShowScreen::scheduleRefresh);
    connect(&m_deskSync.link(), &Observable::changed, this, &ShowScreen::scheduleRefresh);
    connect(&m_showSync, &ShowSync::followWaitChanged, this, &ShowScreen::scheduleRefresh);
    refresh();
}

ShowScreen::~ShowScreen()
{
    disconnect(&m_store, nullptr, this, nullptr);
    disconnect(&m_deskSync, nullptr, this, nullptr);
    disconnect(&m_deskSync.link(), nullptr, this, nullptr);
    disconnect(&m_showSync, nullptr, this, nullptr);
    delete m_showMode.data();
    if (m_runner)
        m_session.close();
    if (m_showSync.openShow() == m_show)
        m_showSync.setOpenShow(nullptr);
}

void ShowScreen::build()
{
    // The editing page and Show Mode take turns in one column: of the two, only the one shown counts for the
    // room the page needs, and its height follows the width (wrapped details and bar need more only when narrow).
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    m_editing = new QWidget(this);
    m_editing->setObjectName(QStringLiteral("show-editing"));
    auto *page = new QVBoxLayout(m_editing);
    page->setContentsMargins(28, 16, 28, 16);
    page->setSpacing(14);

    m_strip = plainLabel(QString(), uiFont(14, QFont::DemiBold), QColor(Palette::amber), m_editing);
    m_strip->setObjectName(QStringLiteral("show-desk-problem"));
    m_strip->setWordWrap(true);
    page->addWidget(m_strip);
    page->addLayout(buildNameRow());
    page->addWidget(buildDetails());

    m_summary = plainLabel(QString(), uiFont(14), QColor(Palette::greyText), m_editing);
    m_summary->setObjectName(QStringLiteral("show-summary"));
    page->addWidget(m_summary);
    page->addWidget(buildSetlistBar());
    buildSetlist(page);
    outer->addWidget(m_editing, 1);
}

// The show's name, renamed in place, and the desk-link switch.
QHBoxLayout *ShowScreen::buildNameRow()
{
    auto *nameRow = new QHBoxLayout;
    m_name = new QLineEdit(m_show->name, m_editing);
    m_name->setObjectName(QStringLiteral("show-name"));
    m_name->setPlaceholderText(QStringLiteral("Show name"));
    m_name->setToolTip(QStringLiteral("Click to rename the show"));
    m_name->setFont(uiFont(26, QFont::Bold));
    m_name->setMinimumHeight(48);
    m_name->addAction(pencilIcon(), QLineEdit::TrailingPosition)
        ->setToolTip(QStringLiteral("Click to rename the show"));
    connect(m_name, &QLineEdit::textEdited, this, [this](const QString &text) {
        m_show->name = text.trimmed();
        m_store.changedShow(m_show);
    });
    nameRow->addWidget(m_name, 1);
    m_deskLink = new DeskLinkSwitch(m_deskSync.link(), m_editing);
    nameRow->addWidget(m_deskLink);
    return nameRow;
}

// Date, venue, stage time and curfew, flowing onto more lines on a narrow page.
QWidget *ShowScreen::buildDetails()
{
    auto *detailsBox = new QWidget(m_editing);
    detailsBox->setObjectName(QStringLiteral("show-details"));
    auto *details = new FlowLayout(detailsBox, Qt::AlignLeft, 24, 12);
    details->setContentsMargins(0, 0, 0, 0);
    m_date = new DeskButton(
        QString(), [this] { pickDate(); }, ButtonKind::neutral, 15, detailsBox);
    m_date->setObjectName(QStringLiteral("show-date"));
    // As tall as the fields beside it, so its caption stands on their captions' line.
    m_date->setFixedHeight(fieldHeight);
    details->addWidget(labelled(QStringLiteral("Date"), m_date, detailsBox));
    m_venue = new QLineEdit(m_show->venue, detailsBox);
    m_venue->setObjectName(QStringLiteral("show-venue"));
    m_venue->setFixedHeight(fieldHeight);
    m_venue->setMinimumWidth(220);
    connect(m_venue, &QLineEdit::textEdited, this, [this](const QString &text) {
        m_show->venue = text.trimmed();
        m_store.changedShow(m_show);
    });
    details->addWidget(labelled(QStringLiteral("Venue"), m_venue, detailsBox));
    m_stage = new TimeField(
        hourMinute(m_show->stageTime), [this](TimeField::Value v) { setTime(m_show->stageTime, v); }, detailsBox);
    m_stage->setObjectName(QStringLiteral("time-Stage"));
    details->addWidget(labelled(QStringLiteral("Stage"), m_stage, detailsBox));
    m_curfew = new TimeField(
        hourMinute(m_show->curfew), [this](TimeField::Value v) { setTime(m_show->curfew, v); }, detailsBox);
    m_curfew->setObjectName(QStringLiteral("time-Curfew"));
    details->addWidget(labelled(QStringLiteral("Curfew"), m_curfew, detailsBox));
    return detailsBox;
}

// The setlist's bar: the heading with Add songs beside it, and at the right what the desk's order is (or Load desk
// order while that is not known) and Show Mode. Add songs beside the heading stays where it is whatever the desk
// says; the desk's order keeps one place as wide as the widest thing it says, so Show Mode and the Desk order menu
// stay put as well, and the bar wraps in no state where it would not in all.
QWidget *ShowScreen::buildSetlistBar()
{
    m_add = new DeskButton(
        QStringLiteral("Add songs"), [this] { m_setlist->addSongs(); }, ButtonKind::neutral, 14, m_editing);
    m_add->setObjectName(QStringLiteral("add-songs"));
    auto *heading = new QWidget(m_editing);
    heading->setObjectName(QStringLiteral("setlist-heading"));
    auto *headingRow = new QHBoxLayout(heading);
    headingRow->setContentsMargins(0, 0, 0, 0);
    headingRow->setSpacing(HeaderWrap::titleGap);
    headingRow->addWidget(caption(QStringLiteral("SETLIST"), heading));
    headingRow->addWidget(m_add);
    headingRow->addStretch(1);

    m_deskSlot = new QWidget(m_editing);
    m_deskSlot->setObjectName(QStringLiteral("desk-order-slot"));
    auto *slotRow = new QHBoxLayout(m_deskSlot);
    slotRow->setContentsMargins(0, 0, 0, 0);
    slotRow->setSpacing(0);
    slotRow->addStretch(1);
    m_load = new DeskButton(
        QStringLiteral("Load desk order"), [this] { loadDeskOrder(); }, ButtonKind::neutral, 14, m_deskSlot);
    m_load->setObjectName(QStringLiteral("load-desk-order"));
    m_load->setToolTip(QStringLiteral("Set this setlist to the desk's songs in the order of their macros in the pool"));
    m_load->setLabelsShown({QStringLiteral("Load desk order"), askingText});
    slotRow->addWidget(m_load);
    buildDeskStatus(m_deskSlot);
    slotRow->addWidget(m_deskStatus);
    m_deskSlot->setFixedWidth(std::max(m_load->sizeHint().width(), widestDeskStatus()));

    m_openShowMode = new DeskButton(QStringLiteral("Show Mode"), {}, ButtonKind::primary, 14, m_editing);
    m_openShowMode->setObjectName(QStringLiteral("open-show-mode"));
    auto *bar = new HeaderWrap(heading, {m_deskSlot, m_openShowMode}, m_editing);
    bar->setObjectName(QStringLiteral("setlist-bar"));
    // Narrow, Show Mode keeps the heading's row and the desk's order goes below: two rows, never three.
    bar->setLastStaysBesideTitle(true);
    return bar;
}

// The widest the desk status is in any of its states: each text with what stands beside it then.
int ShowScreen::widestDeskStatus() const
{
    auto widthOf = [](QLabel *label, const QStringList &texts) {
        const QString was = label->text();
        int widest = 0;
        for (const QString &text : texts) {
            label->setText(text);
            widest = std::max(widest, label->sizeHint().width());
        }
        label->setText(was);
        return widest;
    };
    const int spacing = m_deskStatus->layout()->spacing();
    const int tail = spacing + m_checked->sizeHint().width() + spacing + m_checkNow->sizeHint().width();
    const int matches = m_matchIcon->sizeHint().width() + spacing + widthOf(m_statusText, {matchesText});
    // The menu reads "Asking the desk…" only while the desk is asked, which a paused link never is for long.
    const QFont menuFont = m_deskOrder->font();
    const int differs = spacing
        + std::max(widthOf(m_statusText, {differsText})
                       + DeskButton::sizeFor(menuFont, askingText + QStringLiteral(" ▾")).width(),
                   widthOf(m_statusText, {differsPausedText})
                       + DeskButton::sizeFor(menuFont, QStringLiteral("Desk order ▾")).width());
    const int going = widthOf(m_statusText, {sendingText, sentText});
    return std::max({matches, differs, going}) + tail;
}

// Whether the desk's order matches the setlist, the Desk order menu, when it was checked, and check now.
void ShowScreen::buildDeskStatus(QWidget *parent)
{
    m_deskStatus = new QWidget(parent);
    m_deskStatus->setObjectName(QStringLiteral("desk-status"));
    auto *status = new QHBoxLayout(m_deskStatus);
    status->setContentsMargins(0, 0, 0, 0);
    status->setSpacing(8);
    m_matchIcon = plainLabel(QStringLiteral("✓"), uiFont(15, QFont::Bold), QColor(Palette::green), m_deskStatus);
    m_matchIcon->setObjectName(QStringLiteral("desk-status-icon"));
    status->addWidget(m_matchIcon);
    m_statusText = plainLabel(QString(), uiFont(14, QFont::DemiBold), QColor(Palette::greyText), m_deskStatus);
    m_statusText->setObjectName(QStringLiteral("desk-status-text"));
    status->addWidget(m_statusText);
    m_deskOrder = new DeskMenuButton(
        QStringLiteral("Desk order"),
        [this] {
            return QList<MacMenuEntry>{
                MacMenuItem{QStringLiteral("load"), QStringLiteral("Load desk order…"), !m_asking},
                MacMenuItem{QStringLiteral("new"), QStringLiteral("New show from desk"), true},
                MacMenuItem{QStringLiteral("send"), QStringLiteral("Send order to desk…"), !m_deskSync.link().paused()},
            };
        },
        [this](const QVariant &value) {
            const QString choice = value.toString();
            if (choice == QLatin1String("load"))
                loadDeskOrder();
            else if (choice == QLatin1String("new")) {
                if (m_onNewShowFromDesk)
                    m_onNewShowFromDesk();
            } else if (choice == QLatin1String("send"))
                confirmSend();
        },
        m_deskStatus);
    m_deskOrder->setObjectName(QStringLiteral("desk-order-menu"));
    status->addWidget(m_deskOrder);
    m_checked = new CheckedText(m_deskSync, m_deskStatus);
    status->addWidget(m_checked);
    m_checkNow = new DeskButton(
        QStringLiteral("↻"), [this] { (void)m_showSync.checkNow(); }, ButtonKind::neutral, 15, m_deskStatus);
    m_checkNow->setObjectName(QStringLiteral("desk-order-check"));
    m_checkNow->setToolTip(QStringLiteral("Check the desk's order now"));
    status->addWidget(m_checkNow);
}

// The setlist itself, or the note that stands in its place while it is empty.
void ShowScreen::buildSetlist(QVBoxLayout *page)
{
    m_setlist = new SetlistEditor(m_show, m_store, m_showSync, m_editing);
    page->addWidget(m_setlist, 1);
    m_empty = plainLabel(QStringLiteral("No songs yet. Add songs from the library, or load the desk's macro order."),
                         uiFont(14), QColor(Palette::greyText), m_editing);
    m_empty->setObjectName(QStringLiteral("show-empty"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setWordWrap(true);
    page->addWidget(m_empty, 1);
}

void ShowScreen::followStore()
{
    if (m_name->text().trimmed() != m_show->name)
        m_name->setText(m_show->name);
    if (m_venue->text().trimmed() != m_show->venue)
        m_venue->setText(m_show->venue);
    m_stage->setValue(hourMinute(m_show->stageTime));
    m_curfew->setValue(hourMinute(m_show->curfew));
}

QString ShowScreen::summary() const
{
    int live = 0;
    int cut = 0;
    qint64 seconds = 0;
    for (const SetlistEntryPtr &e : m_show->setlist) {
        if (e->isCut) {
            ++cut;
            continue;
        }
        ++live;
        if (e->song && e->song->durationSeconds)
            seconds += *e->song->durationSeconds;
    }
    QStringList parts{QStringLiteral("%1 songs").arg(live)};
    if (cut > 0)
        parts << QStringLiteral("%1 cut").arg(cut);
    if (seconds > 0)
        parts << QStringLiteral("about %1 min").arg(seconds / 60);
    return parts.join(QStringLiteral(" · "));
}

void ShowScreen::refresh()
{
    if (m_runner)
        return;
    const ConsoleLink &link = m_deskSync.link();
    const std::optional<QString> problem = m_showSync.deskProblem();
    const bool answering = m_deskSync.isAnswering() && m_deskSync.pluginVersion().has_value();
    m_strip->setVisible(answering && problem.has_value());
    if (problem)
        m_strip->setText(*problem + QStringLiteral(" The desk won't follow this setlist."));

    m_deskLink->refresh();
    m_date->setLabel(dateText(m_show->date) + QStringLiteral(" ▾"));
    m_summary->setText(summary());

    const bool status = showsDeskStatus();
    m_load->setVisible(!status);
    m_load->setLabel(m_asking ? askingText : QStringLiteral("Load desk order"));
    m_load->setAction(m_asking ? DeskButton::Action{} : DeskButton::Action{[this] { loadDeskOrder(); }});
    m_deskStatus->setVisible(status);
    if (status) {
        const bool matches = m_showSync.deskMatches(*m_show);
        // In the follow delay the order is about to go: the desk differs only for that moment.
        const bool sending = !matches && m_showSync.followWaits(*m_show);
        const bool awaits = !matches && !sending && m_showSync.awaitsDesk(*m_show);
        m_matchIcon->setVisible(matches);
        m_deskOrder->setVisible(!matches && !sending && !awaits);
        m_deskOrder->setMenuLabel(m_asking ? askingText : QStringLiteral("Desk order"));
        QPalette pal = m_statusText->palette();
        pal.setColor(QPalette::WindowText, matches ? QColor(Palette::green) : QColor(Palette::greyText));
        m_statusText->setPalette(pal);
        if (matches) {
            m_statusText->setText(matchesText);
            m_statusText->setToolTip(
                QStringLiteral("The desk's song macros are in this setlist's order. Changes here go "
                               "to the desk straight away (unless the desk link is paused)."));
        } else if (sending) {
            m_statusText->setText(sendingText);
            m_statusText->setToolTip(QStringLiteral("This setlist's order goes to the desk in a moment."));
        } else if (awaits) {
            m_statusText->setText(sentText);
            m_statusText->setToolTip(QStringLiteral("This setlist's order went to the desk. Its next song list shows "
                                                    "whether the desk's song macros are in this order."));
        } else {
            m_statusText->setText(link.paused() ? differsPausedText : differsText);
            m_statusText->setToolTip(QStringLiteral("The desk's song macros aren't in this setlist's order. Changes "
                                                    "here don't go to the desk until you send this order."));
        }
        m_checked->refresh();
    }
    m_openShowMode->setAction(m_show->setlist.empty() ? DeskButton::Action{}
                                                      : DeskButton::Action{[this] { openShowMode(); }});

    m_setlist->refresh();
    const bool empty = m_show->setlist.empty();
    m_setlist->setVisible(!empty);
    m_empty->setVisible(empty);
}

bool ShowScreen::showsDeskStatus() const
{
    return !ShowSync::arrangement(*m_show).isEmpty() && !m_showSync.deskProblem() && m_deskSync.isAnswering()
        && m_deskSync.pluginVersion().has_value();
}

void ShowScreen::setTime(std::optional<QDateTime> &field, const std::optional<std::pair<int, int>> &value)
{
    if (value)
        field = QDateTime(m_show->date.date(), QTime(value->first, value->second), m_show->date.timeSpec());
    else
        field.reset();
    m_store.changedShow(m_show);
}

void ShowScreen::loadDeskOrder()
{
    const QPointer<ShowScreen> self(this);
    auto read = [self] {
        if (!self)
            return;
        self->m_asking = true;
        self->refresh();
        // The sync applies the desk's order when it comes, also once this page has gone.
        self->m_showSync.readDeskOrderInto(self->m_show, self, [self](bool read) {
            if (!self)
                return;
            self->m_asking = false;
            self->refresh();
            if (!read)
                showDeskOrderProblem(self, self->m_showSync, false);
        });
    };
    if (m_show->setlist.empty()) {
        read();
        return;
    }
    DialogService::of(this).confirm(
        QStringLiteral("Replace this setlist with the desk's order?"),
        QStringLiteral("The %1 songs here are replaced by the desk's songs in macro pool order. Cuts, the encore break "
                       "and played times are cleared.")
            .arg(m_show->setlist.size()),
        QStringLiteral("Replace setlist"), ButtonKind::destructive, this, [read](bool confirmed) {
            if (confirmed)
                read();
        });
}

void ShowScreen::confirmSend()
{
    DialogService::of(this).confirm(
        QStringLiteral("Send this order to the desk?"),
        QStringLiteral("The desk's song macros are put in this show's order, replacing the order on the desk now. "
                       "From then on, changes here go to the desk."),
        QStringLiteral("Send order to desk"), ButtonKind::primary, this, [this](bool confirmed) {
            if (!confirmed)
                return;
            (void)m_showSync.arrangeDesk(m_show);
            scheduleRefresh();
        });
}

void ShowScreen::pickDate()
{
    showFlyout(
        m_date,
        [day = showDay(m_show->date)](Flyout &flyout) {
            auto *picker = new DatePicker(day);
            QObject::connect(picker, &DatePicker::picked, &flyout,
                             [&flyout](QDate picked) { flyout.finish(QVariant(picked)); });
            return picker;
        },
        300, this,
        [this](std::optional<QVariant> value) {
            if (!value)
                return;
            const QDate day = value->toDate();
            if (!day.isValid() || day == showDay(m_show->date))
                return;
            m_show->moveToDate(day);
            m_store.changedShow(m_show);
        });
}

void ShowScreen::openShowMode()
{
    m_showSync.sendPendingFollow();
    openShowModeNow();
}

void ShowScreen::openShowModeNow()
{
    m_runner = &m_session.open(m_show);
    m_showMode = new ShowModeScreen(
        m_session, m_store.active(), [this] { Clock::post(this, [this] { closeShowMode(); }); }, this);
    layout()->addWidget(m_showMode);
    m_editing->hide();
    m_showMode->show();
    // The search takes the keys however Show Mode was opened: the focus that left the hidden Show page went on to
    // Done (where the next Space would end the show), somewhere else in the window, or nowhere after a menu.
    m_showMode->setFocus(Qt::OtherFocusReason);
}

void ShowScreen::closeShowMode()
{
    m_editing->show();
    delete m_showMode.data();
    m_runner = nullptr;
    m_session.close();
    refresh();
}
