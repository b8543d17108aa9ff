#include "setlist/ui/show_mode_screen.h"

#include "console/console_link.h"
#include "setlist/show_mode_session.h"
#include "setlist/show_runner.h"
#include "setlist/ui/go_button.h"
#include "setlist/ui/live_switch.h"
#include "setlist/ui/show_mode_list.h"
#include "setlist/ui/stage_fit.h"
#include "sync/song_edits.h"
#include "theme/ui/clamped_text.h"
#include "theme/ui/desk_button.h"
#include "theme/ui/dialog_service.h"
#include "theme/ui/eliding_label.h"
#include "theme/ui/fonts.h"
#include "theme/ui/palette.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QStackedWidget>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <map>

namespace {

// The show's name shows only where there is room for a few letters of it.
constexpr int leastNameWidth = 60;
// The line under GO: room for two lines, so the desk's refusal says its point and GO never moves.
constexpr int goLineLines = 2;

QFrame *divider(Qt::Orientation orientation, QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(orientation == Qt::Horizontal ? QFrame::HLine : QFrame::VLine);
    line->setStyleSheet(QStringLiteral("color: %1; background: %1;").arg(Palette::css(Palette::divider)));
    if (orientation == Qt::Horizontal)
        line->setFixedHeight(1);
    else
        line->setFixedWidth(1);
    return line;
}

QLabel *label(const QString &objectName, QWidget *parent, bool elides = false)
{
    auto *l = new QLabel(parent);
    l->setObjectName(objectName);
    l->setTextFormat(Qt::PlainText);
    if (elides)
        l->setProperty("elides", true);
    return l;
}

void setColor(QWidget *w, QRgb color)
{
    QPalette pal = w->palette();
    pal.setColor(QPalette::WindowText, QColor(color));
    pal.setColor(QPalette::Text, QColor(color));
    w->setPalette(pal);
}

// One clock of the top bar: a small grey caption above a monospaced value, both to the right.
// `widest` is the widest value the clock shows in a show, so a ticking value never moves its neighbours.
QWidget *clockWidget(const QString &caption, const QString &objectName, const QString &widest, QLabel *&value,
                     QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    QLabel *title = label(objectName + QStringLiteral("-label"), box);
    title->setText(caption);
    title->setFont(uiFont(11, QFont::Bold));
    setColor(title, Palette::greyText);
    title->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    value = label(objectName, box);
    mono(20, QColor(Palette::text), QFont::DemiBold).applyTo(value);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    value->setMinimumWidth(QFontMetrics(value->font()).horizontalAdvance(widest));
    layout->addWidget(title);
    layout->addWidget(value);
    return box;
}

// The line under GO: its height is fixed, whatever the wrapping text in it would ask for at a width.
class GoLine final : public QWidget {
public:
    using QWidget::QWidget;
    [[nodiscard]] bool hasHeightForWidth() const override { return false; }
};

QString hhmm(const QDateTime &t)
{
    return t.toString(QStringLiteral("HH:mm"));
}

// The length line under a song's name: BPM, key and length, four blanks apart, each only when known.
QString factsOf(const Song &song)
{
    QStringList parts;
    if (song.bpm > 0)
        parts << QStringLiteral("%1 BPM").arg(song.bpm);
    if (!song.musicalKey.isEmpty())
        parts << song.musicalKey;
    if (song.durationSeconds)
        parts << ShowModeScreen::duration(std::chrono::seconds(*song.durationSeconds));
    return parts.join(QStringLiteral("    "));
}

} // namespace

// --- Clocks ------------------------------------------------------------------------------------------------------

QString ShowModeScreen::duration(std::chrono::milliseconds d)
{
    const qint64 total = std::max<qint64>(0, d.count() / 1000);
    const qint64 h = total / 3600;
    const qint64 m = (total / 60) % 60;
    const qint64 s = total % 60;
    if (h == 0)
        return QStringLiteral("%1:%2").arg(m).arg(s, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2:%3").arg(h).arg(m, 2, 10, QLatin1Char('0')).arg(s, 2, 10, QLatin1Char('0'));
}

QDateTime ShowModeScreen::tonight(const QDateTime &curfew, const QDateTime &now)
{
    const QTime at(curfew.time().hour(), curfew.time().minute());
    std::optional<QDateTime> kept;
    qint64 keptDistance = 0;
    for (int day = -1; day <= 1; ++day) {
        const QDateTime candidate(now.date().addDays(day), at, now.timeSpec());
        const qint64 distance = std::abs(now.msecsTo(candidate));
        if (!kept || distance < keptDistance) {
            kept = candidate;
            keptDistance = distance;
        }
    }
    return *kept;
}

std::pair<QString, bool> ShowModeScreen::curfewClock(const std::optional<QDateTime> &curfew, const QDateTime &now)
{
    if (!curfew)
        return {QStringLiteral("–"), false};
    const qint64 d = now.msecsTo(tonight(*curfew, now));
    const bool warn = d < 10 * 60 * 1000;
    if (d < 0)
        return {QStringLiteral("+") + duration(std::chrono::milliseconds(-d)), warn};
    return {duration(std::chrono::milliseconds(d)), warn};
}

// --- Set-up and tear-down ----------------------------------------------------------------------------------------

ShowModeScreen::ShowModeScreen(ShowModeSession &session, std::shared_ptr<SongLibrary> library,
                               std::function<void()> onDone, QWidget *parent)
    : QWidget(parent), m_runner(*session.runner()), m_library(std::move(library)), m_onDone(std::move(onDone)),
      m_clock(m_runner.link().clock())
{
    setObjectName(QStringLiteral("show-mode"));
    // Its own floor, so the side panel's width, which follows the page's, never raises the page's minimum.
    setMinimumSize(minimumPageSize);
    build();

    connect(&m_runner, &Observable::changed, this, &ShowModeScreen::scheduleRefresh);
    connect(&m_runner.link(), &Observable::changed, this, &ShowModeScreen::scheduleRefresh);
    m_tick = m_clock.repeating(1000, this, [this] { refresh(); });
    connect(m_search, &QLineEdit::textChanged, this, &ShowModeScreen::refresh);
    // Focus given to the page goes to the search, where a stray key only types, never to Done.
    setFocusProxy(m_search);
    // A dialog or menu leaves the keys where it found them, or nowhere once that control has gone: on stage they go
    // back to the search each time one closes (popups are seen hiding, dialogs told by their service).
    connect(&DialogService::of(this), &DialogService::closed, this,
            [this] { Clock::post(this, [this] { keysBackToTheSearch(); }); });
    // Seen here too: the stage's and the bar's middle's sizes, and the notice showing or hiding.
    qApp->installEventFilter(this);
    refresh();
}

ShowModeScreen::~ShowModeScreen()
{
    qApp->removeEventFilter(this);
    disconnect(&m_runner, nullptr, this, nullptr);
    disconnect(&m_runner.link(), nullptr, this, nullptr);
    m_tick.cancel();
    m_unlockTimer.cancel();
}

void ShowModeScreen::build()
{
    setAutoFillBackground(true);
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(buildTopBar());
    page->addWidget(divider(Qt::Horizontal, this));

    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    page->addLayout(row, 1);
    row->addWidget(buildStage(), 1);
    row->addWidget(divider(Qt::Vertical, this));
    row->addWidget(buildSidePanel());

    placeTopBar(false);
}

// Done, the show's name, the three clocks and the LIVE switch; placeTopBar arranges them for the width.
QWidget *ShowModeScreen::buildTopBar()
{
    auto *top = new QWidget(this);
    top->setObjectName(QStringLiteral("show-mode-top-bar"));
    m_topBar = new QGridLayout(top);
    m_topBar->setContentsMargins(16, 12, 16, 12);
    m_topBar->setHorizontalSpacing(20);
    m_topBar->setVerticalSpacing(10);
    m_done = new DeskButton(
        QStringLiteral("Done"),
        [this] {
            if (m_onDone)
                m_onDone();
        },
        ButtonKind::neutral, 15, top);
    m_done->setObjectName(QStringLiteral("show-mode-done"));
    // The name takes what the notice leaves of the bar's middle, cut with an ellipsis.
    m_middle = new QWidget(top);
    m_middle->setObjectName(QStringLiteral("show-mode-middle"));
    m_middle->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto *middle = new QHBoxLayout(m_middle);
    middle->setContentsMargins(0, 0, 0, 0);
    middle->setSpacing(12);
    m_name = new ElidingLabel(QString(), m_middle);
    m_name->setObjectName(QStringLiteral("show-mode-name"));
    m_name->setFont(uiFont(22, QFont::Bold));
    middle->addWidget(m_name, 1);
    m_clocks = new QWidget(top);
    auto *clocks = new QHBoxLayout(m_clocks);
    clocks->setContentsMargins(0, 0, 0, 0);
    clocks->setSpacing(24);
    // Time in the song runs to hours; the time of day is always HH:MM; the curfew lies within 12 hours, late or not.
    clocks->addWidget(clockWidget(QStringLiteral("IN SONG"), QStringLiteral("clock-in-song"),
                                  QStringLiteral("00:00:00"), m_inSong, m_clocks));
    clocks->addWidget(
        clockWidget(QStringLiteral("TIME"), QStringLiteral("clock-time"), QStringLiteral("00:00"), m_time, m_clocks));
    clocks->addWidget(clockWidget(QStringLiteral("CURFEW"), QStringLiteral("clock-curfew"), QStringLiteral("+00:00:00"),
                                  m_curfew, m_clocks));
    m_live = new LiveSwitch(m_runner.link(), top);
    return top;
}

// NOW and NEXT with their facts and notes, GO, and what GO has to say.
QWidget *ShowModeScreen::buildStage()
{
    auto *stage = new QWidget(this);
    stage->setObjectName(QStringLiteral("show-mode-stage"));
    auto *stageLayout = new QVBoxLayout(stage);
    stageLayout->setContentsMargins(24, 16, 24, 16);
    stageLayout->setSpacing(8);
    stageLayout->addWidget(buildSongBlocks(stage), 1);
    m_go = new GoButton(
        m_clock, [this] { go(); }, stage);
    stageLayout->addWidget(m_go);
    // The line under GO keeps its room while empty, so GO never moves when a message comes or goes: a press
    // aimed at its lower edge lands where it was aimed. The runner holds one of the two at a time.
    const QFont lineFont = uiFont(15, QFont::DemiBold);
    auto *line = new GoLine(stage);
    line->setObjectName(QStringLiteral("go-line"));
    line->setFixedHeight(goLineLines * QFontMetrics(lineFont).lineSpacing());
    auto *lineLayout = new QStackedLayout(line);
    lineLayout->setStackingMode(QStackedLayout::StackAll);
    m_message = label(QStringLiteral("go-message"), line);
    m_message->setFont(lineFont);
    setColor(m_message, Palette::red);
    m_message->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    lineLayout->addWidget(m_message);
    // The desk's own words when it refused to start the song, where the operator looks: two lines at most, the
    // song's name giving way before the reason; it never widens the stage, and the tooltip holds all of it.
    m_refusal = new ClampedText(goLineLines, line);
    m_refusal->setObjectName(QStringLiteral("go-refusal"));
    m_refusal->setFont(lineFont);
    setColor(m_refusal, Palette::red);
    m_refusal->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    lineLayout->addWidget(m_refusal);
    stageLayout->addWidget(line);
    return stage;
}

QScrollArea *ShowModeScreen::buildSongBlocks(QWidget *stage)
{
    m_blocks = new QScrollArea(stage);
    m_blocks->setObjectName(QStringLiteral("show-mode-blocks"));
    m_blocks->setWidgetResizable(true);
    m_blocks->setFrameShape(QFrame::NoFrame);
    m_blocks->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *blocks = new QWidget;
    blocks->setObjectName(QStringLiteral("show-mode-song-blocks"));
    auto *blocksLayout = new QVBoxLayout(blocks);
    blocksLayout->setContentsMargins(0, 0, 0, 0);
    blocksLayout->setSpacing(StageFit::blockSpacing);
    auto songBlock = [&](const QString &key, QLabel *&caption, ClampedText *&name, QLabel *&facts, ClampedText *&notes,
                         QLayout *captionRow) {
        caption = label(key + QStringLiteral("-label"), blocks);
        caption->setFont(uiFont(13, QFont::Bold));
        setColor(caption, Palette::greyText);
        // Two lines of a name at most; neither a long name nor a long word in the notes widens the stage.
        name = new ClampedText(2, blocks);
        name->setObjectName(key + QStringLiteral("-name"));
        facts = label(key + QStringLiteral("-facts"), blocks);
        mono(15, QColor(Palette::greyText)).applyTo(facts);
        notes = new ClampedText(0, blocks);
        notes->setObjectName(key + QStringLiteral("-notes"));
        notes->setFont(uiFont(16));
        setColor(notes, Palette::amber);
        if (captionRow) {
            captionRow->addWidget(caption);
            blocksLayout->addLayout(captionRow);
        } else {
            blocksLayout->addWidget(caption);
        }
        blocksLayout->addWidget(name);
        blocksLayout->addWidget(facts);
        blocksLayout->addWidget(notes);
    };
    songBlock(QStringLiteral("now"), m_nowLabel, m_nowName, m_nowFacts, m_nowNotes, nullptr);
    m_nowLabel->setText(QStringLiteral("NOW"));
    // "Back to the setlist" beside NEXT's caption, so it stands above the name, not under its notes. The row keeps
    // NEXT apart from NOW (fitStage drops that when NOW gives way).
    m_nextRow = new QHBoxLayout;
    auto *nextRow = m_nextRow;
    nextRow->setContentsMargins(0, StageFit::betweenBlocks, 0, 0);
    songBlock(QStringLiteral("next"), m_nextLabel, m_nextName, m_nextFacts, m_nextNotes, nextRow);
    m_nextLabel->setText(QStringLiteral("NEXT"));
    m_backToSetlist = new DeskButton(
        QStringLiteral("Back to the setlist"), [this] { m_runner.cancelAudible(); }, ButtonKind::neutral, 14, blocks);
    m_backToSetlist->setObjectName(QStringLiteral("back-to-setlist"));
    nextRow->addStretch(1);
    nextRow->addWidget(m_backToSetlist);
    blocksLayout->addStretch(1);
    m_blocks->setWidget(blocks);
    return m_blocks;
}

// The search over all songs, and the setlist or the search's results.
QWidget *ShowModeScreen::buildSidePanel()
{
    m_side = new QWidget(this);
    m_side->setObjectName(QStringLiteral("show-mode-side"));
    auto *side = new QVBoxLayout(m_side);
    side->setContentsMargins(12, 12, 12, 12);
    side->setSpacing(8);
    auto *searchRow = new QHBoxLayout;
    searchRow->setSpacing(6);
    m_search = new QLineEdit(m_side);
    m_search->setObjectName(QStringLiteral("show-mode-search"));
    m_search->setPlaceholderText(QStringLiteral("Search all songs"));
    m_search->setMinimumHeight(36);
    // The × stands inside the field's right end, in room the text never takes, so the field keeps its width as it
    // comes and goes.
    m_clearSearch = new QToolButton(m_search);
    m_clearSearch->setObjectName(QStringLiteral("show-mode-clear-search"));
    m_clearSearch->setText(QStringLiteral("✕"));
    m_clearSearch->setToolTip(QStringLiteral("Clear search"));
    m_clearSearch->setAutoRaise(true);
    m_clearSearch->setCursor(Qt::PointingHandCursor);
    m_clearSearch->setFixedSize(34, 34);
    auto *inField = new QHBoxLayout(m_search);
    inField->setContentsMargins(1, 1, 1, 1);
    inField->addStretch(1);
    inField->addWidget(m_clearSearch, 0, Qt::AlignVCenter);
    m_search->setTextMargins(0, 0, m_clearSearch->width(), 0);
    connect(m_clearSearch, &QToolButton::clicked, m_search, &QLineEdit::clear);
    searchRow->addWidget(m_search, 1);
    side->addLayout(searchRow);
    m_lists = new QStackedWidget(m_side);
    m_setlistModel = new ShowModeListModel(this);
    m_setlist = new ShowModeListView(m_lists);
    m_setlist->setObjectName(QStringLiteral("show-mode-setlist"));
    m_setlist->setModel(m_setlistModel);
    connect(m_setlist, &ShowModeListView::tapped, this, &ShowModeScreen::tappedSetlist);
    // The operator's own scrolling (the wheel, the bar): the list leaves following the show to them for a while.
    connect(m_setlist->verticalScrollBar(), &QAbstractSlider::actionTriggered, this,
            [this] { m_operatorScrolledAt = m_clock.monotonicMs(); });
    m_resultsModel = new ShowModeListModel(this);
    m_results = new ShowModeListView(m_lists);
    m_results->setObjectName(QStringLiteral("show-mode-results"));
    m_results->setModel(m_resultsModel);
    connect(m_results, &ShowModeListView::tapped, this, &ShowModeScreen::tappedResult);
    m_lists->addWidget(m_setlist);
    m_lists->addWidget(m_results);
    side->addWidget(m_lists, 1);
    return m_side;
}

void ShowModeScreen::placeTopBar(bool narrow)
{
    m_narrow = narrow;
    m_topBar->removeWidget(m_done);
    m_topBar->removeWidget(m_middle);
    m_topBar->removeWidget(m_clocks);
    m_topBar->removeWidget(m_live);
    for (int c = 0; c < 4; ++c)
        m_topBar->setColumnStretch(c, 0);
    m_topBar->addWidget(m_done, 0, 0, Qt::AlignVCenter);
    m_topBar->addWidget(m_middle, 0, 1);
    m_topBar->setColumnStretch(1, 1);
    if (narrow) {
        m_topBar->addWidget(m_live, 0, 2, Qt::AlignVCenter);
        m_topBar->addWidget(m_clocks, 1, 0, 1, 3);
    } else {
        m_topBar->addWidget(m_clocks, 0, 2, Qt::AlignVCenter);
        m_topBar->addWidget(m_live, 0, 3, Qt::AlignVCenter);
    }
    if (auto *clocks = qobject_cast<QHBoxLayout *>(m_clocks->layout())) {
        // Narrow: the three clocks spread across the width.
        for (int i = 0; i < clocks->count(); ++i)
            clocks->setStretch(i, narrow ? 1 : 0);
    }
}

void ShowModeScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const bool narrow = width() < narrowWidth;
    if (narrow != m_narrow)
        placeTopBar(narrow);
    m_side->setFixedWidth(std::clamp(int(width() * 0.4), 200, 340));
    // The rows the show is at stay in view in the new size.
    m_followPending = true;
    refresh();
}

void ShowModeScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    refresh();
}

// --- Building from the runner ------------------------------------------------------------------------------------

void ShowModeScreen::refresh()
{
    // One reading of the time for the clocks and for GO.
    const QDateTime now = m_clock.now();
    const qint64 nowMs = m_clock.monotonicMs();
    refreshTopBar(now);
    refreshStage(nowMs);
    refreshSidePanel();
}

void ShowModeScreen::refreshTopBar(const QDateTime &now)
{
    const Show &show = *m_runner.show();
    const QString name = show.name.isEmpty() ? QStringLiteral("Show") : show.name;
    if (name != m_name->text()) {
        m_name->setToolTip(name);
        m_name->setText(name);
        placeName();
    }
    if (const std::optional<QDateTime> &started = m_runner.startedAt())
        m_inSong->setText(duration(std::chrono::milliseconds(std::max<qint64>(0, started->msecsTo(now)))));
    else
        m_inSong->setText(QStringLiteral("–"));
    m_time->setText(hhmm(now));
    const auto [curfewText, warn] = curfewClock(show.curfew, now);
    m_curfew->setText(curfewText);
    setColor(m_curfew, warn ? Palette::red : Palette::text);
    m_live->refresh();
}

void ShowModeScreen::fillSongBlock(QLabel *name, QLabel *facts, QLabel *notes, const SongPtr &song, const QString &none)
{
    // Which of the facts and notes show is fitStage's to say.
    name->setText(song ? song->name : none);
    facts->setText(song ? factsOf(*song) : QString());
    notes->setText(song ? song->notes : QString());
}

void ShowModeScreen::refreshStage(qint64 nowMs)
{
    setColor(m_nowName, Palette::bodyText);
    setColor(m_nextName, Palette::white);
    const SetlistEntryPtr &current = m_runner.current();
    fillSongBlock(m_nowName, m_nowFacts, m_nowNotes, current ? current->song : SongPtr(),
                  QStringLiteral("Nothing yet"));
    const SongPtr &picked = m_runner.picked();
    const SongPtr next = picked ? picked : (m_runner.next() ? m_runner.next()->song : SongPtr());
    fillSongBlock(m_nextName, m_nextFacts, m_nextNotes, next, QStringLiteral("End of the set"));
    setColor(m_nextLabel, picked ? Palette::amber : Palette::greyText);
    m_backToSetlist->setVisible(bool(picked));
    fitStage();
    if (current != m_shownCurrent || next != m_shownNext) {
        // Other songs on the stage are read from their tops, wherever the last ones were scrolled to.
        m_shownCurrent = current;
        m_shownNext = next;
        m_blocks->verticalScrollBar()->setValue(0);
    }

    // A reason that names the song keeps its point: the name is what gives way on GO's face and under it.
    const QString nextName = next ? next->name : QString();
    m_go->setBlocker(m_runner.goBlocker(nowMs), nextName);
    const std::optional<QString> &message = m_runner.message();
    m_message->setText(message.value_or(QString()));
    m_message->setVisible(message.has_value());
    const std::optional<QString> &refusal = m_runner.refusal();
    const QString refused = refusal.value_or(QString());
    m_refusal->setShortening(next && !refused.contains(nextName) && refused.contains(next->uid) ? next->uid : nextName);
    m_refusal->setText(refused);
    m_refusal->setToolTip(refused);
    m_refusal->setVisible(refusal.has_value());
}

// NOW and NEXT as large and whole as the stage above GO lets them be (StageFit says how).
void ShowModeScreen::fitStage()
{
    QScrollBar *bar = m_blocks->verticalScrollBar();
    StageContent content;
    // Names are fitted as if the scroll bar showed, so its coming or going never wraps a name anew.
    content.across = m_blocks->contentsRect().width() - bar->sizeHint().width();
    content.room = m_blocks->viewport()->height();
    content.widthScale = StageFit::widthScaleOf(m_blocks->width());
    content.nowName = m_nowName->text();
    content.nextName = m_nextName->text();
    content.nowNotes = m_nowNotes->text();
    content.nextNotes = m_nextNotes->text();
    content.nowNotesFont = m_nowNotes->font();
    content.nextNotesFont = m_nextNotes->font();
    content.nowCaption = m_nowLabel->sizeHint().height();
    content.nextCaption = std::max(m_nextLabel->sizeHint().height(),
                                   m_backToSetlist->isHidden() ? 0 : m_backToSetlist->sizeHint().height());
    content.nowFacts = m_nowFacts->text().isEmpty() ? 0 : m_nowFacts->sizeHint().height();
    content.nextFacts = m_nextFacts->text().isEmpty() ? 0 : m_nextFacts->sizeHint().height();
    const StageFit fit = StageFit::of(content);

    // Set only when they change: each new font lays the stage out again, and the page is built every second.
    for (const auto &[name, font] : {std::pair{m_nowName, StageFit::nowNameFont(fit.scale)},
                                     std::pair{m_nextName, StageFit::nextNameFont(fit.nextScale)}}) {
        if (name->font() != font)
            name->setFont(font);
    }
    m_nowName->setMaxLines(fit.nowLines);
    m_nextName->setMaxLines(fit.nextLines);
    m_nowNotes->setMaxLines(fit.nowNotes);
    m_nextNotes->setMaxLines(fit.nextNotes);
    // A cut note says so with its ellipsis and holds the whole note in its tooltip (seen again for a new note).
    m_nowNotes->setToolTipWhenCut(true);
    m_nextName->setToolTipWhenCut(true);
    m_nextNotes->setToolTipWhenCut(true);
    if (QLayout *blocks = m_blocks->widget()->layout(); blocks->spacing() != fit.spacing)
        blocks->setSpacing(fit.spacing);
    m_nextRow->setContentsMargins(0, fit.now ? fit.between : 0, 0, 0);
    m_nowLabel->setVisible(fit.now);
    m_nowName->setVisible(fit.now);
    m_nowFacts->setVisible(fit.now && !m_nowFacts->text().isEmpty() && fit.nowFacts);
    m_nowNotes->setVisible(fit.now && !m_nowNotes->text().isEmpty());
    m_nextFacts->setVisible(!m_nextFacts->text().isEmpty() && fit.nextFacts);
    m_nextNotes->setVisible(!m_nextNotes->text().isEmpty());
}

void ShowModeScreen::setNotice(QWidget *notice)
{
    if (m_notice)
        m_notice->deleteLater();
    m_notice = notice;
    if (notice) {
        notice->setParent(m_middle);
        static_cast<QHBoxLayout *>(m_middle->layout())->addWidget(notice, 0, Qt::AlignVCenter);
    }
    placeName();
}

// The notice and the show's name share the bar's middle. Both whole where they fit; else the name whole beside
// the notice's short form (its words go to its tooltip); else the notice as whole as the middle allows and the name
// in what is left, unless that is too little to read: a lone ellipsis says nothing.
void ShowModeScreen::placeName()
{
    const int room = m_middle->width();
    const int spacing = m_middle->layout()->spacing();
    const int name = m_name->sizeHint().width();
    int notice = 0;
    if (m_notice) {
        const int whole = m_notice->sizeHint().width();
        const int shortest = m_notice->minimumSizeHint().width();
        int width = shortest;
        if (whole + spacing + name <= room)
            width = whole;
        else if (shortest + spacing + name <= room)
            width = shortest;
        else if (whole <= room)
            width = whole;
        m_notice->setMaximumWidth(width);
        if (!m_notice->isHidden())
            notice = width + spacing;
    }
    m_name->setVisible(room - notice >= leastNameWidth);
}

bool ShowModeScreen::eventFilter(QObject *watched, QEvent *event)
{
    // A click on the page that leaves the keys nowhere, or on a button that keeps them, gives them back to the
    // search once it has done what it does.
    if (event->type() == QEvent::MouseButtonRelease && watched->isWidgetType()
        && isAncestorOf(static_cast<QWidget *>(watched)))
        Clock::post(this, [this] { keysAfterAClick(); });
    if (watched == m_blocks->viewport()) {
        if (event->type() == QEvent::Resize)
            fitStage();
    } else if (watched == m_middle || watched == m_notice) {
        if (event->type() == QEvent::Resize || event->type() == QEvent::ShowToParent
            || event->type() == QEvent::HideToParent)
            placeName();
    } else if (event->type() == QEvent::Hide && watched->isWidgetType()
               && static_cast<QWidget *>(watched)->windowType() == Qt::Popup) {
        Clock::post(this, [this] { keysBackToTheSearch(); });
    }
    return QWidget::eventFilter(watched, event);
}

void ShowModeScreen::keysAfterAClick()
{
    // A field of its own that a click gave the keys to keeps them.
    QWidget *focused = QApplication::focusWidget();
    if (focused && focused != m_search && isAncestorOf(focused)
        && (qobject_cast<QLineEdit *>(focused) || qobject_cast<QAbstractSpinBox *>(focused)
            || qobject_cast<QTextEdit *>(focused) || qobject_cast<QPlainTextEdit *>(focused)))
        return;
    keysBackToTheSearch();
}

void ShowModeScreen::keysBackToTheSearch()
{
    if (!isVisible() || DialogService::isOpenOver(this) || QApplication::activePopupWidget())
        return;
    if (QApplication::focusWidget() != m_search)
        m_search->setFocus(Qt::PopupFocusReason);
}

void ShowModeScreen::refreshSidePanel()
{
    const QString query = m_search->text().trimmed().toLower();
    m_clearSearch->setVisible(!m_search->text().isEmpty());

    if (!query.isEmpty()) {
        std::vector<std::pair<QString, SongPtr>> found;
        for (const SongPtr &song : m_library->songs) {
            QString lower = song->name.toLower();
            if (lower.contains(query))
                found.emplace_back(std::move(lower), song);
        }
        std::stable_sort(found.begin(), found.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        std::vector<ShowModeRow> rows;
        rows.reserve(found.size());
        m_resultSongs.clear();
        for (const auto &[lower, song] : found) {
            ShowModeRow row;
            row.name = song->name;
            row.nothingToFire = !SongEdits::onDesk(*song);
            rows.push_back(std::move(row));
            m_resultSongs.push_back(song);
        }
        m_resultsModel->setRows(std::move(rows));
        m_lists->setCurrentWidget(m_results);
        return;
    }
    m_resultSongs.clear();
    m_resultsModel->setRows({});

    const SetlistEntryPtr &current = m_runner.current();
    const SetlistEntryPtr &next = m_runner.next();
    const bool picked = bool(m_runner.picked());
    std::vector<ShowModeRow> rows;
    m_rowEntries = m_runner.show()->setlist;
    for (const SetlistEntryPtr &entry : m_rowEntries) {
        ShowModeRow row;
        row.name = entry->song ? entry->song->name : QStringLiteral("Missing song");
        const bool isCurrent = entry == current;
        const bool isNext = entry == next;
        if (isNext && !picked)
            row.tint = ShowModeRow::Tint::next;
        else if (isCurrent)
            row.tint = ShowModeRow::Tint::current;
        row.encore = entry->startsEncore;
        if (isCurrent)
            row.marker = ShowModeRow::Marker::current;
        else if (isNext && !picked)
            row.marker = ShowModeRow::Marker::next;
        else if (!entry->playedAt)
            row.marker = ShowModeRow::Marker::notYetPlayed;
        else
            row.marker = ShowModeRow::Marker::played;
        row.struck = entry->isCut;
        row.grey = entry->isCut || (entry->playedAt && !isCurrent);
        row.bold = isNext;
        row.picked = entry->isAudible;
        if (entry->playedAt)
            row.playedTime = hhmm(*entry->playedAt);
        // GO passes over a cut entry and one whose song was deleted, so neither can be cued.
        row.tappable = !entry->isCut && entry->song;
        rows.push_back(std::move(row));
    }
    m_setlistModel->setRows(std::move(rows));
    m_lists->setCurrentWidget(m_setlist);
    if (current != m_followedCurrent || next != m_followedNext || m_runner.picked() != m_followedPick) {
        m_followedCurrent = current;
        m_followedNext = next;
        m_followedPick = m_runner.picked();
        m_followPending = true;
    }
    const bool operatorScrolled =
        m_operatorScrolledAt && m_clock.monotonicMs() - *m_operatorScrolledAt < operatorScrollQuietMs;
    if (m_followPending && !operatorScrolled && m_setlist->isVisible()) {
        m_followPending = false;
        followTheShow();
    }
}

// The least scroll that shows the current and the next rows (the next alone where both can't show: GO fires it).
void ShowModeScreen::followTheShow()
{
    int currentRow = -1;
    int nextRow = -1;
    for (std::size_t row = 0; row < m_rowEntries.size(); ++row) {
        if (m_rowEntries[row] == m_followedCurrent)
            currentRow = int(row);
        if (m_rowEntries[row] == m_followedNext)
            nextRow = int(row);
    }
    if (currentRow < 0 && nextRow < 0)
        return;
    // The rows laid out and the scroll range set for the rows just given.
    m_setlist->doItemsLayout();
    const auto rectOf = [this](int row) {
        return row < 0 ? QRect() : m_setlist->visualRect(m_setlistModel->index(row));
    };
    const int view = m_setlist->viewport()->height();
    QRect keep = rectOf(currentRow) | rectOf(nextRow);
    if (keep.height() > view && nextRow >= 0)
        keep = rectOf(nextRow);
    int by = 0;
    if (keep.top() < 0)
        by = keep.top();
    else if (keep.bottom() >= view)
        by = std::min(keep.top(), keep.bottom() - view + 1);
    if (by != 0)
        m_setlist->verticalScrollBar()->setValue(m_setlist->verticalScrollBar()->value() + by);
}

// --- What the operator does --------------------------------------------------------------------------------------

void ShowModeScreen::go()
{
    if (m_runner.go()) {
        m_unlockTimer = m_clock.singleShot(unlockMs, this, [this] {
            if (isVisible())
                refresh();
        });
    }
    refresh();
}

void ShowModeScreen::tappedSetlist(int row)
{
    if (row < 0 || row >= int(m_rowEntries.size()))
        return;
    const SetlistEntryPtr entry = m_rowEntries[std::size_t(row)];
    if (!entry->isCut && entry->song)
        m_runner.cue(entry);
}

void ShowModeScreen::tappedResult(int row)
{
    if (row < 0 || row >= int(m_resultSongs.size()))
        return;
    const SongPtr song = m_resultSongs[std::size_t(row)];
    m_runner.cueAudible(song);
    m_search->clear();
}
