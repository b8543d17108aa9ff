/*
 * Shows the songs that a scan of the desk found, lets the operator choose what takes part, and
 * starts the conversion. The widgets that stay are built once by build(); refresh() then fills
 * them from the sync object and makes a plan from the held scan and the operator's choices. Those
 * choices are sets of song keys (left out, songs of their own, opened rows), and a change to one
 * asks for a refresh instead of touching the widgets. Only the table and the sections under the
 * summary are thrown away and built again, when the plan, the opened rows or the library names
 * differ from those last built. Convert runs through confirm(), which notes the desk's state
 * before asking and compares it again after the answer.
 */
#include "sync/ui/existing_songs_screen.h"

#include "console/console_link.h"
#include "desk/desk_sync.h"
#include "library/library_store.h"
#include "library/song_library.h"
#include "sync/existing_songs_sync.h"
#include "sync/setup_plans.h"
#include "theme/ui/body_text.h"
#include "theme/ui/desk_button.h"
#include "theme/ui/dialog_service.h"
#include "theme/ui/eliding_label.h"
#include "theme/ui/fonts.h"
#include "theme/ui/palette.h"
#include "theme/ui/panel.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <functional>
#include <utility>

namespace {

constexpr int pagePadding = 24;
// A least height, not a fixed one: a row whose content needs more grows past it.
constexpr int rowHeight = 34;
constexpr int songColumnWidth = 120; // the least the song column gets

// A small amber text button.
class LinkButton final : public QAbstractButton {
public:
    // The action must hold a function: the click calls it without a check, and an empty
    // std::function throws when called.
    LinkButton(const QString &text, std::function<void()> action, QWidget *parent = nullptr) : QAbstractButton(parent)
    {
        setText(text);
        setFont(uiFont(12, QFont::DemiBold));
        setCursor(Qt::PointingHandCursor);
        connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
    }

    [[nodiscard]] QSize sizeHint() const override
    {
        // The 8 is the 4 pixels that paintEvent() leaves free on each side: a text 60 wide asks
        // for 68. Change both together, or the text is cut off.
        const QFontMetrics metrics(font());
        return {metrics.horizontalAdvance(text()) + 8, metrics.height() + 4};
    }
    // The text is drawn without an ellipsis, so a layout must not make the button narrower than
    // its hint.
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setFont(font());
        painter.setPen(QColor(Palette::amber));
        painter.drawText(rect().adjusted(4, 0, -4, 0), Qt::AlignLeft | Qt::AlignVCenter, text());
        // The underline spans the text's width, one pixel high: in a button 20 high it lies at y
        // 17.
        if (underMouse())
            painter.fillRect(QRect(4, height() - 3, width() - 8, 1), QColor(Palette::amber));
    }
    // Painting depends on underMouse(), so entering and leaving must each ask for a repaint to
    // bring the underline or take it away.
    void enterEvent(QEnterEvent *) override { update(); }
    void leaveEvent(QEvent *) override { update(); }
};

// One line of text that shortens itself with an ellipsis to the width it gets.
ElidingLabel *elidingLabel(const QString &text, const QFont &font, QRgb colour)
{
    auto *label = new ElidingLabel(text);
    TextStyle{font, QColor(colour)}.applyTo(label);
    label->setMinimumWidthHint(20);
    // The label may show the text cut short; the tooltip has all of it.
    label->setToolTip(text);
    return label;
}

// A row of the songs table: shaded every second time; a click outside its tick box opens or closes its details.
class SongRowWidget final : public QWidget {
public:
    // The function may be empty here, as the release handler checks it before the call.
    SongRowWidget(bool shaded, std::function<void()> clicked) : m_shaded(shaded), m_clicked(std::move(clicked))
    {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // Unshaded rows paint nothing, so what lies behind them shows through.
        if (m_shaded)
            QPainter(this).fillRect(rect(), Palette::withOpacity(Palette::white, 0.035));
    }
    // Accepting the press makes this row the one that gets the release. Left to QWidget, the press
    // would be ignored and go on to the parent, and mouseReleaseEvent() here would not follow.
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // As with a button, letting go outside the row calls the click off. The position is in the
        // row's own coordinates, the same as rect().
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_clicked)
            m_clicked();
    }

private:
    bool m_shaded;
    std::function<void()> m_clicked;
};

// Holds the songs table: as tall as the table, scrolling sideways where the page is too narrow for its columns,
// so the rest of the page keeps the window's width.
class SidewaysScroll final : public QScrollArea {
public:
    explicit SidewaysScroll(QWidget *content)
    {
        setObjectName(QStringLiteral("scan-songs-scroll"));
        setFrameShape(QFrame::NoFrame);
        // The content is stretched to the viewport's width, but not below its own minimum; from
        // there on the sideways scroll bar comes in.
        setWidgetResizable(true);
        // The area is as tall as its content, so up and down is left to the page's own scroll
        // area.
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        setWidget(content);
        // Fixed vertically means that the height is the one sizeHint() gives, neither stretched
        // nor squeezed by the page's column.
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    [[nodiscard]] QSize sizeHint() const override
    {
        // The scroll bar takes its height from the viewport, so it is added when the content can't
        // shrink to fit. With a table 340 high and at least 900 wide, and a bar 14 high, a
        // viewport 800 wide gives 354 and one 1000 wide gives 340.
        const bool sideways = widget()->minimumSizeHint().width() > viewport()->width();
        return {widget()->sizeHint().width(),
                widget()->sizeHint().height() + (sideways ? horizontalScrollBar()->sizeHint().height() : 0)};
    }
    // The small width lets the page become narrower than the table, while the full height keeps
    // rows from being cut off where nothing could scroll to them.
    [[nodiscard]] QSize minimumSizeHint() const override { return {100, sizeHint().height()}; }
    [[nodiscard]] bool hasHeightForWidth() const override { return false; }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QScrollArea::resizeEvent(event);
        // sizeHint() depends on the viewport's width, and the layout around it keeps the old
        // answer until told. Without this, the room for the scroll bar would be missing or left
        // over after a resize.
        updateGeometry();
    }
};

QLabel *textLabel(const QString &text, int size = 14, QRgb colour = Palette::text, QFont::Weight weight = QFont::Normal)
{
    QLabel *label = plainLabel(text, uiFont(size, weight), QColor(colour));
    return label;
}

QLabel *wrapping(const QString &text, int size = 13, QRgb colour = Palette::bodyText)
{
    QLabel *label = textLabel(text, size, colour);
    // The label's height now depends on its width, so it needs a layout that gives it a width to
    // wrap at.
    label->setWordWrap(true);
    return label;
}

QLabel *monoLabel(const QString &text, QRgb colour)
{
    auto *label = new QLabel(text);
    // QLabel otherwise guesses the format, and a text that looks like markup would be shown as
    // rich text.
    label->setTextFormat(Qt::PlainText);
    mono(12, QColor(colour)).applyTo(label);
    // The cells of neighbouring columns stay apart.
    label->setContentsMargins(0, 0, 6, 0);
    return label;
}

// A cell of a fixed-width column.
QWidget *cell(QWidget *content, int width)
{
    // Sets the least and the greatest width at once. Header and rows take their widths from the
    // same entries of columnWidths, which is what keeps the columns in line. The widget is
    // returned so that the call fits inside addWidget().
    content->setFixedWidth(width);
    return content;
}

QString moveAddress(const PlannedMove &move, qint64 number)
{
    // The number is separate from the move, so a caller says which end of it is meant; the callers
    // here pass move.from, where the object is now.
    return address(move.kind, number);
}

// "–" without a move, the number when the object keeps it, "<from> → <to>" when it moves.
QLabel *moveCell(const std::optional<PlannedMove> &move)
{
    // An object that goes from 12 to 105 reads "12 → 105" in the normal text colour; one that
    // keeps 12 reads "12" in grey, so the moves stand out.
    if (!move)
        return monoLabel(QStringLiteral("–"), Palette::greyText);
    if (!move->moves())
        return monoLabel(QString::number(move->from), Palette::greyText);
    return monoLabel(QStringLiteral("%1 → %2").arg(move->from).arg(move->to), Palette::text);
}

// "–" for none, the count when none moves, "<objects> · <moving> move" when some do.
QLabel *countCell(const QList<PlannedMove> &moves)
{
    if (moves.isEmpty())
        return monoLabel(QStringLiteral("–"), Palette::greyText);
    // Counted apart from the size, as the list also holds objects that keep their number: five
    // objects of which two move give "5 · 2 move", and five that all stay give "5".
    qsizetype moving = 0;
    for (const PlannedMove &move : moves)
        moving += move.moves() ? 1 : 0;
    if (moving == 0)
        return monoLabel(QString::number(moves.size()), Palette::greyText);
    return monoLabel(QStringLiteral("%1 · %2 move").arg(moves.size()).arg(moving), Palette::text);
}

// A panel of one section: its heading in small capitals, then one widget per line.
QWidget *section(const QString &heading, const QList<QWidget *> &lines, QRgb headingColour = Palette::greyText)
{
    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    // Wrapped because some headings are long and the page doesn't scroll sideways.
    QLabel *title = wrapping(heading, 11, headingColour);
    // Replaces the font that wrapping() set, which has the same size but isn't bold.
    title->setFont(uiFont(11, QFont::Bold));
    title->setObjectName(QStringLiteral("section-heading"));
    column->addWidget(title);
    for (QWidget *line : lines)
        column->addWidget(line);
    return new Panel(box, 14);
}

} // namespace

ExistingSongsScreen::ExistingSongsScreen(ExistingSongsSync &sync, LibraryStore &store, DeskSync &deskSync,
                                         QWidget *parent)
    : QWidget(parent), m_sync(sync), m_store(store), m_deskSync(deskSync)
{
    setObjectName(QStringLiteral("existing-songs-page"));
    // Must come before refresh(), which writes through the widget pointers that are set here.
    build();
    connect(&m_sync, &Observable::changed, this, &ExistingSongsScreen::scheduleRefresh);
    // The setup plans report for themselves, and refresh() reads whether they are busy for the
    // Convert button's label and action.
    connect(&m_sync.setupPlans(), &Observable::changed, this, &ExistingSongsScreen::scheduleRefresh);
    // Called directly, so the page already has its texts and its plan when it is first shown.
    refresh();
}

void ExistingSongsScreen::build()
{
    // The order of the calls from here on is the order on the page, from top to bottom.
    QVBoxLayout *column = buildScrollingPage();
    buildHeading(column);
    column->addWidget(buildStatusPanel());
    column->addLayout(buildScanRow());
    // Why the last scan asked for didn't come, under the button that asked for it.
    m_scanProblem = wrapping(QString(), 13, Palette::amber);
    m_scanProblem->setObjectName(QStringLiteral("scan-problem"));
    column->addWidget(m_scanProblem);
    m_outcome = wrapping(QString(), 14, Palette::amber);
    m_outcome->setObjectName(QStringLiteral("scan-outcome"));
    column->addWidget(m_outcome);
    column->addWidget(buildPlanBox());
    // Takes the height left over, so a short page stays at the top instead of spreading out.
    column->addStretch(1);
}

QVBoxLayout *ExistingSongsScreen::buildScrollingPage()
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("scan-scroll"));
    // Tab goes to the page's controls, and the page scrolls to the one that has the focus.
    scroll->setFocusPolicy(Qt::NoFocus);
    // The page takes the window's width, which is the width its wrapping labels wrap at.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The one wide part, the songs table, scrolls sideways in an area of its own.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);

    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("scan-content"));
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(pagePadding, 20, pagePadding, 24);
    column->setSpacing(14);
    scroll->setWidget(page);
    // Returns the column inside the scroll area, not the outer layout, so that what the caller
    // adds scrolls.
    return column;
}

void ExistingSongsScreen::buildHeading(QVBoxLayout *column)
{
    QLabel *heading = textLabel(QStringLiteral("Scan for Existing Songs"), 22, Palette::text, QFont::DemiBold);
    heading->setObjectName(QStringLiteral("scan-heading"));
    column->addWidget(heading);
    QLabel *intro = wrapping(QStringLiteral("Finds the songs already in this showfile and where their things would "
                                            "go. Scanning changes nothing; Convert does it."),
                             14, Palette::bodyText);
    intro->setObjectName(QStringLiteral("scan-intro"));
    column->addWidget(intro);
}

// What the desk shows of this library, with Sync from desk and Switch.
QWidget *ExistingSongsScreen::buildStatusPanel()
{
    auto *status = new QWidget;
    auto *statusRow = new QHBoxLayout(status);
    statusRow->setContentsMargins(0, 0, 0, 0);
    statusRow->setSpacing(10);
    m_statusDot = textLabel(QStringLiteral("●"), 14, Palette::green);
    m_statusDot->setObjectName(QStringLiteral("scan-status-dot"));
    statusRow->addWidget(m_statusDot, 0, Qt::AlignVCenter);
    m_statusText = wrapping(QString(), 14, Palette::text);
    m_statusText->setObjectName(QStringLiteral("scan-status"));
    // The stretch gives the text all spare width and keeps the buttons at the right edge.
    statusRow->addWidget(m_statusText, 1);
    m_syncButton = new DeskButton(QStringLiteral("Sync from desk"),
                                  [this] { (void)m_deskSync.requestList(ListRequest{.hello = true}); });
    m_syncButton->setObjectName(QStringLiteral("scan-sync"));
    statusRow->addWidget(m_syncButton);
    m_switchButton = new DeskButton(QStringLiteral("Switch"), [this] {
        // The other library is looked up at the click, not when the button is built, because it
        // can change in between. When there is none by then, the click does nothing.
        if (const std::shared_ptr<SongLibrary> other = m_sync.otherLibrary())
            m_store.select(other);
    });
    m_switchButton->setObjectName(QStringLiteral("scan-switch"));
    statusRow->addWidget(m_switchButton);
    auto *statusPanel = new Panel(status, 14);
    statusPanel->setObjectName(QStringLiteral("scan-status-panel"));
    return statusPanel;
}

// The scan button and when the last scan was made.
QHBoxLayout *ExistingSongsScreen::buildScanRow()
{
    auto *scanRow = new QHBoxLayout;
    scanRow->setSpacing(12);
    // Made without an action: refreshStatus() sets the label and the action each time, as both
    // depend on the state of the scan.
    m_scanButton = new DeskButton(QStringLiteral("Scan the desk"), {}, ButtonKind::primary);
    m_scanButton->setObjectName(QStringLiteral("scan"));
    scanRow->addWidget(m_scanButton);
    m_scannedAt = textLabel(QString(), 13, Palette::greyText);
    m_scannedAt->setObjectName(QStringLiteral("scanned-at"));
    scanRow->addWidget(m_scannedAt);
    scanRow->addStretch(1);
    return scanRow;
}

// The plan, shown while the sync holds a scan: its summary with Convert, and its parts below.
QWidget *ExistingSongsScreen::buildPlanBox()
{
    m_planBox = new QWidget;
    m_planBox->setObjectName(QStringLiteral("scan-plan"));
    auto *planColumn = new QVBoxLayout(m_planBox);
    planColumn->setContentsMargins(0, 0, 0, 0);
    planColumn->setSpacing(14);
    auto *summaryRow = new QHBoxLayout;
    summaryRow->setSpacing(12);
    m_summary = wrapping(QString(), 14, Palette::text);
    m_summary->setObjectName(QStringLiteral("scan-summary"));
    summaryRow->addWidget(m_summary, 1);
    // Gets its action from refresh(), and only while the plan can be converted.
    m_convertButton = new DeskButton(QStringLiteral("Convert"), {}, ButtonKind::primary);
    m_convertButton->setObjectName(QStringLiteral("convert"));
    summaryRow->addWidget(m_convertButton, 0, Qt::AlignVCenter);
    planColumn->addLayout(summaryRow);
    m_convertProblem = wrapping(QString(), 13, Palette::amber);
    m_convertProblem->setObjectName(QStringLiteral("convert-problem"));
    // Right-aligned, so the reason stands below the Convert button at the end of the row above.
    m_convertProblem->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    planColumn->addWidget(m_convertProblem);
    // Only this layout is emptied and filled again by rebuildPlan(); the summary row above keeps
    // its widgets and just gets new texts.
    m_planParts = new QVBoxLayout;
    m_planParts->setContentsMargins(0, 0, 0, 0);
    m_planParts->setSpacing(14);
    planColumn->addLayout(m_planParts);
    return m_planBox;
}

// --- Choices -----------------------------------------------------------------------------------------------------

void ExistingSongsScreen::setLeftOut(const QString &key, bool out)
{
    if (out)
        m_leftOut.insert(key);
    else
        m_leftOut.remove(key);
    // Don't call refresh() from a handler here. rebuildPlan() deletes the rows and links at once,
    // among them the one whose click is still being handled.
    scheduleRefresh();
}

void ExistingSongsScreen::setOwnSong(const QString &key, bool own)
{
    // A key in this set keeps a variant as a song of its own: the set goes into the plan, and
    // rootKey() stops at such a key.
    if (own)
        m_ownSongs.insert(key);
    else
        m_ownSongs.remove(key);
    scheduleRefresh();
}

void ExistingSongsScreen::toggleExpanded(const QString &key)
{
    // remove() tells whether the key was there, so one call both closes an open row and finds a
    // closed one, which is then inserted.
    if (!m_expanded.remove(key))
        m_expanded.insert(key);
    scheduleRefresh();
}

std::optional<ExistingSongPlan> ExistingSongsScreen::plan() const
{
    // Without a scan there is no plan, and refresh() hides the plan box. With one, the plan is
    // made anew on each call from the scan and the current choices, so it has no state to keep up
    // to date.
    if (!m_sync.scan())
        return std::nullopt;
    return ExistingSongPlan::make(*m_sync.scan(), m_leftOut, m_sync.librarySongs(), m_sync.songNumbers(), m_ownSongs);
}

QString ExistingSongsScreen::summary(const ExistingSongPlan &plan)
{
    // For 12 songs, 5 moves, 3 shared objects and 2 problems this gives "12 songs · 5 would move ·
    // 3 shared · 2 need a decision"; the last part is left away when there are no problems.
    QStringList parts{QStringLiteral("%1 songs").arg(plan.songs.size()),
                      QStringLiteral("%1 would move").arg(plan.moveCount()),
                      QStringLiteral("%1 shared").arg(plan.shared.size())};
    if (!plan.problems.isEmpty())
        parts << QStringLiteral("%1 need a decision").arg(plan.problems.size());
    return parts.join(QStringLiteral(" · "));
}

// --- Converting --------------------------------------------------------------------------------------------------

std::optional<QString> ExistingSongsScreen::deskShowfileID() const
{
    // While the desk doesn't answer, it counts as having no showfile, whatever ID the sync holds.
    if (m_deskSync.noAnswerSince())
        return std::nullopt;
    return m_deskSync.showfileLibraryID();
}

bool ExistingSongsScreen::stillShown() const
{
    // False as well when a parent is hidden, so a question that was on its way is dropped once the
    // operator has left the page.
    return isVisible();
}

void ExistingSongsScreen::confirm(const ExistingSongPlan &plan)
{
    // These values are noted before anything is asked. The answer comes later, and the desk, the
    // library or the scan may have changed by then; the last step compares them all again.
    const std::optional<QString> showfileID = deskShowfileID();
    const bool links = m_sync.linksOnConvert();
    // The plan belongs to the scan held now; a scan that arrives while the operator reads the question is another.
    const std::optional<QString> scanText = m_sync.scanText();
    // The callbacks below may run after the page is gone. This pointer turns null then, which a
    // captured "this" would not.
    const QPointer<ExistingSongsScreen> self(this);

    // Everything is captured by value, the plan too: confirm() returns before the answer comes,
    // and its reference to the plan may not last that long.
    auto ask = [self, plan, showfileID, links, scanText](const std::optional<SetupPlanResult> &setupPlan) {
        if (!self || !self->stillShown())
            return;
        // The question names the library only when converting also links it, and when a library is
        // active at that moment.
        const std::optional<QString> libraryName =
            links && self->m_store.active() ? std::optional<QString>(self->m_store.active()->name) : std::nullopt;
        const QString body = ExistingSongsSync::confirmText(libraryName, plan.moveCount(), plan.oldSongMacros.size(),
                                                            setupPlan, plan.songs.size());
        DialogService::of(self).confirm(
            QStringLiteral("Convert %1 songs on the desk?").arg(plan.songs.size()), body, QStringLiteral("Convert"),
            ButtonKind::primary, self, [self, plan, showfileID, links, scanText](bool yes) {
                // Checked again here, as the page may have been closed or left while the question
                // was open.
                if (!yes || !self || !self->stillShown())
                    return;
                // Any difference drops the conversion without a word, and the operator presses
                // Convert again. If a new scan arrived while the question was open, its text
                // differs from the one noted, and the old plan isn't carried out on it.
                if (self->deskShowfileID() != showfileID || self->m_sync.linksOnConvert() != links
                    || self->m_sync.scanText() != scanText)
                    return;
                (void)self->m_sync.convert(plan);
            });
    };

    // Only a conversion that links, on a showfile with a known ID, needs the setup plan first.
    // Otherwise the question is asked straight away, without one.
    if (links && showfileID) {
        m_sync.setupPlans().fetch(*showfileID, this, [self, ask, showfileID](const SetupPlanResult &result) {
            if (!self || !self->stillShown())
                return;
            // The desk went on to another showfile meanwhile: nothing is asked.
            if (self->deskShowfileID() != showfileID)
                return;
            ask(result);
        });
        // Brings the button up to date, so it can read "Checking the desk…" while the answer is
        // awaited.
        scheduleRefresh();
        return;
    }
    ask(std::nullopt);
}

// --- Refreshing --------------------------------------------------------------------------------------------------

void ExistingSongsScreen::refresh()
{
    // Comes first because the status is shown with or without a plan, and the code below returns
    // early when there is none.
    refreshStatus();
    const std::optional<ExistingSongPlan> current = plan();
    m_planBox->setVisible(current.has_value());
    if (!current) {
        // Forgetting the built plan makes the next one get built even if it is equal. Until then
        // the old rows stay in the hidden box.
        m_builtPlan.reset();
        return;
    }

    m_summary->setText(summary(*current));
    const std::optional<QString> problem = m_sync.problem();
    const std::optional<QString> convertProblem = m_sync.convertProblem();
    const bool busy = m_sync.setupPlans().busy();
    const QString convertLabel = QStringLiteral("Convert %1 songs…").arg(current->songs.size());
    m_convertButton->setLabelsShown({QStringLiteral("Checking the desk…"), convertLabel});
    m_convertButton->setLabel(busy ? QStringLiteral("Checking the desk…") : convertLabel);
    // One tooltip for several states: the sync's own reason goes first, then open decisions in the
    // plan, and only then what the button does.
    if (convertProblem)
        m_convertButton->setToolTip(*convertProblem);
    else if (!current->problems.isEmpty())
        m_convertButton->setToolTip(QStringLiteral("Something below needs a decision first"));
    else
        m_convertButton->setToolTip(QStringLiteral("Make these songs on the desk"));
    // All four must hold. An empty plan counts as not convertible too, for instance after the
    // operator has left out its last song.
    const bool canConvert = !convertProblem && !busy && current->problems.isEmpty() && !current->songs.isEmpty();
    // The action keeps its own copy of the plan, so a click converts what the summary showed and
    // not a plan made later.
    m_convertButton->setAction(canConvert ? DeskButton::Action([this, shown = *current] { confirm(shown); })
                                          : DeskButton::Action());
    // With a general problem the status panel already gives the reason, so this second one stays
    // hidden.
    m_convertProblem->setVisible(convertProblem.has_value() && !problem.has_value());
    m_convertProblem->setText(convertProblem.value_or(QString()));

    const QStringList libraryNames = m_sync.libraryNames();
    // Refreshes also come for changes that leave the plan as it was, and building again would
    // replace every row under the operator's pointer. The opened rows are compared apart, since
    // they aren't part of the plan but decide which details are there.
    if (m_builtPlan == current && m_builtExpanded == m_expanded && m_builtLibraryNames == libraryNames)
        return;
    m_builtPlan = current;
    m_builtExpanded = m_expanded;
    m_builtLibraryNames = libraryNames;
    rebuildPlan(*current);
}

void ExistingSongsScreen::refreshStatus()
{
    const std::optional<QString> problem = m_sync.problem();
    const QRgb dot = problem ? Palette::amber : Palette::green;
    TextStyle{uiFont(14), QColor(dot)}.applyTo(m_statusDot);
    // A problem takes the place of the line about the desk; with neither, the text is empty.
    m_statusText->setText(problem ? *problem : m_sync.deskLine().value_or(QString()));

    const ConsoleLink &link = m_deskSync.link();
    const bool noShowfile = !m_deskSync.isAnswering() || !m_deskSync.showfileLibraryID();
    // Offered only for a problem that comes with no answer or no showfile ID, and only while a
    // request could go out: the link isn't paused, it has a sender, and the desk isn't in show
    // mode.
    m_syncButton->setVisible(problem.has_value() && noShowfile && !link.paused() && link.sender() != nullptr
                             && !m_deskSync.inShowMode());
    // Needs that there is no problem, while Sync from desk needs one, so the two buttons are never
    // shown together.
    m_switchButton->setVisible(!problem && m_sync.otherLibrary() != nullptr);

    const bool scanning = m_sync.scanning();
    m_scanButton->setLabelsShown(
        {QStringLiteral("Scanning…"), QStringLiteral("Scan the desk"), QStringLiteral("Scan again")});
    // A running scan goes before a held one: scanning again reads "Scanning…", not "Scan again".
    m_scanButton->setLabel(scanning             ? QStringLiteral("Scanning…")
                               : !m_sync.scan() ? QStringLiteral("Scan the desk")
                                                : QStringLiteral("Scan again"));
    // Without an action while a scan runs, so a second one can't be asked for from this button.
    m_scanButton->setAction(!problem && !scanning ? DeskButton::Action([this] { (void)m_sync.requestScan(); })
                                                  : DeskButton::Action());
    // Both are needed, as the time is read without a further check below.
    const bool held = m_sync.scan() && m_sync.scannedAt();
    m_scannedAt->setVisible(held);
    if (held)
        m_scannedAt->setText(QStringLiteral("Scanned ")
                             + m_sync.scannedAt()->toLocalTime().toString(QStringLiteral("HH:mm")));

    const std::optional<QString> &scanProblem = m_sync.scanProblem();
    m_scanProblem->setVisible(scanProblem.has_value());
    m_scanProblem->setText(scanProblem.value_or(QString()));

    const std::optional<QString> &outcome = m_sync.status();
    m_outcome->setVisible(outcome.has_value());
    if (outcome) {
        m_outcome->setText(*outcome);
        // The colour hangs on the first word of the sync's text: one that starts with "Converted"
        // is green, any other amber. Whoever changes that wording must change this too.
        const QRgb colour = outcome->startsWith(QStringLiteral("Converted")) ? Palette::green : Palette::amber;
        TextStyle{uiFont(14), QColor(colour)}.applyTo(m_outcome);
    }
}

void ExistingSongsScreen::rebuildPlan(const ExistingSongPlan &plan)
{
    // takeAt() hands over the layout item, and deleting the item doesn't delete its widget, so
    // each is deleted by itself. Taking index 0 until nothing is left empties the layout.
    while (QLayoutItem *item = m_planParts->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // Shown at once rather than at the layout's next turn, so the page never shows a turn without its rows.
    for (QWidget *part : {songsTable(plan), sections(plan)}) {
        m_planParts->addWidget(part);
        // In a hidden box the parts need no call: they appear together with the box.
        if (m_planBox->isVisible())
            part->show();
    }
}

// --- The songs table ---------------------------------------------------------------------------------------------

QWidget *ExistingSongsScreen::songsTable(const ExistingSongPlan &plan)
{
    auto *table = new QWidget;
    table->setObjectName(QStringLiteral("scan-songs"));
    auto *column = new QVBoxLayout(table);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QWidget;
    header->setObjectName(QStringLiteral("scan-songs-header"));
    auto *headerRow = new QHBoxLayout(header);
    // The same left and right margins as in songRow(); with others the headings would stand beside
    // their columns.
    headerRow->setContentsMargins(8, 4, 8, 4);
    headerRow->setSpacing(0);
    // One heading for each entry of columnWidths, in the same order; the first is empty because it
    // stands above the tick boxes.
    const QStringList headings{QString(),
                               QStringLiteral("NO."),
                               QStringLiteral("SONG"),
                               QStringLiteral("LIBRARY"),
                               QStringLiteral("TIMECODE"),
                               QStringLiteral("PAGE"),
                               QStringLiteral("SEQUENCES"),
                               QStringLiteral("PHASERS"),
                               QStringLiteral("GENERATORS")};
    for (int i = 0; i < headings.size(); ++i) {
        QLabel *label = textLabel(headings[i], 11, Palette::greyText, QFont::Bold);
        // A width of 0 marks the song column, which stretches. songRow() gives its name cell the
        // same least width and the same stretch, so both end up equally wide.
        if (columnWidths[i] > 0) {
            headerRow->addWidget(cell(label, columnWidths[i]));
        } else {
            label->setMinimumWidth(songColumnWidth);
            headerRow->addWidget(label, 1);
        }
    }
    column->addWidget(header);

    // Counts songs, not widgets, so opened details don't upset the alternating shade.
    int index = 0;
    for (const FoundSong &song : plan.songs) {
        column->addWidget(songRow(song, index++));
        if (m_expanded.contains(song.key))
            column->addWidget(details(plan, song));
    }
    return new SidewaysScroll(new Panel(table, 6));
}

QWidget *ExistingSongsScreen::songRow(const FoundSong &song, int index)
{
    // A copy, because the handlers below live as long as the row, while the song belongs to the
    // caller's plan.
    const QString key = song.key;
    auto *row = new SongRowWidget(index % 2 == 1, [this, key] { toggleExpanded(key); });
    row->setObjectName(QStringLiteral("found-song-") + key);
    row->setMinimumHeight(rowHeight);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(8, 2, 8, 2);
    layout->setSpacing(0);

    auto *tick = new QCheckBox;
    tick->setObjectName(QStringLiteral("leave-out"));
    tick->setChecked(true);
    tick->setToolTip(QStringLiteral("Leave this song out"));
    // Connected after setChecked(), so the first tick doesn't count as a choice. Only unticking
    // acts; the way back is the "Put back" link in the sections.
    connect(tick, &QCheckBox::toggled, this, [this, key](bool on) {
        if (!on)
            setLeftOut(key, true);
    });
    // The fixed width goes to this holder and not to the tick box, so the free space beside the
    // box still belongs to the row and a click there opens it.
    auto *tickCell = new QWidget;
    auto *tickLayout = new QHBoxLayout(tickCell);
    tickLayout->setContentsMargins(0, 0, 0, 0);
    tickLayout->addWidget(tick, 0, Qt::AlignLeft | Qt::AlignVCenter);
    layout->addWidget(cell(tickCell, columnWidths[0]));
    layout->addWidget(cell(monoLabel(QString::number(song.number), Palette::greyText), columnWidths[1]));

    auto *name = new QWidget;
    auto *nameRow = new QHBoxLayout(name);
    nameRow->setContentsMargins(0, 0, 8, 0);
    nameRow->setSpacing(6);
    nameRow->addWidget(
        textLabel(m_expanded.contains(key) ? QStringLiteral("▾") : QStringLiteral("▸"), 13, Palette::greyText));
    auto *title = elidingLabel(song.name, uiFont(14, QFont::DemiBold), Palette::text);
    title->setObjectName(QStringLiteral("found-song-name"));
    nameRow->addWidget(title, 1);
    // The number of variants merged into this song, such as "+2"; opening the row gives each a
    // link to split it off.
    if (!song.variants.isEmpty()) {
        QLabel *count = textLabel(QStringLiteral("+%1").arg(song.variants.size()), 13, Palette::greyText);
        count->setObjectName(QStringLiteral("found-song-variants"));
        nameRow->addWidget(count);
    }
    name->setMinimumWidth(songColumnWidth);
    layout->addWidget(name, 1);

    QLabel *library = song.inLibrary ? textLabel(QStringLiteral("In the library"), 13, Palette::greyText)
                                     : textLabel(QStringLiteral("New song"), 13, Palette::amber);
    library->setObjectName(QStringLiteral("found-song-library"));
    layout->addWidget(cell(library, columnWidths[3]));
    // From here on the cells must follow the order of the headings in songsTable(), as nothing but
    // the index ties them together.
    layout->addWidget(cell(moveCell(song.timecode), columnWidths[4]));
    layout->addWidget(cell(moveCell(song.page), columnWidths[5]));
    layout->addWidget(cell(countCell(song.sequences), columnWidths[6]));
    layout->addWidget(cell(countCell(song.phasers), columnWidths[7]));
    layout->addWidget(cell(countCell(song.generators), columnWidths[8]));
    return row;
}

// Climbs from variant to parent until it meets a key that is no variant or is a song of its own.
// If C belongs to B and B to A, C gives A; once B is made its own song, C gives B.
QString ExistingSongsScreen::rootKey(const ExistingSongPlan &plan, QString key) const
{
    // A variant merged into another variant belongs, with it, to that one's song.
    for (int guard = 0; guard <= plan.variants.size(); ++guard) {
        const SongVariant *parent = nullptr;
        for (const SongVariant &variant : plan.variants) {
            if (variant.key == key)
                parent = &variant;
        }
        // The key itself is tested before its parent, so a variant that is its own song is its own
        // root.
        if (!parent || m_ownSongs.contains(key))
            return key;
        key = parent->parentKey;
    }
    // Reached only when the parents form a circle. A chain of n variants ends within n + 1 rounds,
    // which the guard allows; two variants that name each other stop after three.
    return key;
}

QWidget *ExistingSongsScreen::details(const ExistingSongPlan &plan, const FoundSong &song)
{
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("found-song-details"));
    auto *column = new QVBoxLayout(box);
    // Indents by the row's margin and its first two columns, so the details start below the song's
    // name. With widths of 30 and 50 that would be 88.
    column->setContentsMargins(8 + columnWidths[0] + columnWidths[1], 6, 8, 12);
    column->setSpacing(6);
    addMoveLines(column, song);
    addVariantLinks(column, plan, song);
    // Must stay after both calls above, as the count tells whether either of them added a line.
    if (column->count() == 0)
        column->addWidget(wrapping(QStringLiteral("Nothing of this song moves."), 13, Palette::greyText));
    return box;
}

// Where each of the song's objects goes, its old triggers that go and its other timecodes that stay.
void ExistingSongsScreen::addMoveLines(QVBoxLayout *column, const FoundSong &song)
{
    for (const PlannedMove &move : song.allMoves()) {
        auto *line = new QWidget;
        auto *row = new QHBoxLayout(line);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(10);
        QLabel *where = monoLabel(moveAddress(move, move.from), Palette::text);
        where->setMinimumWidth(140);
        row->addWidget(where);
        row->addWidget(elidingLabel(move.name, uiFont(13), Palette::bodyText), 1);
        // Objects that stay get a line too, marked "stays", so the list covers all the objects of
        // the song.
        if (move.moves())
            row->addWidget(textLabel(QStringLiteral("→ %1").arg(move.to), 13, Palette::amber));
        else
            row->addWidget(textLabel(QStringLiteral("stays"), 13, Palette::greyText));
        column->addWidget(line);
    }
    for (qint64 macro : song.oldMacros) {
        column->addWidget(wrapping(
            QStringLiteral("Macro %1, its old trigger, is deleted: the new song macro replaces it.").arg(macro)));
    }
    for (const ScanItem &timecode : song.otherTimecodes) {
        // The name is filled in last: a "%1" inside it would otherwise be taken for a place to
        // fill by the next arg().
        column->addWidget(wrapping(QStringLiteral("Timecode %1 %2 is this song's too, and stays where it is.")
                                       .arg(timecode.number)
                                       .arg(timecode.name)));
    }
}

// The links that make a variant of the song a song of its own, or part of it again.
void ExistingSongsScreen::addVariantLinks(QVBoxLayout *column, const ExistingSongPlan &plan, const FoundSong &song)
{
    // Captures by reference, which holds because it is only called within this function. The
    // action is moved into the button and may outlive it, so the callers capture the page and a
    // copied key.
    auto linkLine = [&](const QString &text, const QString &linkText, const QString &linkKey,
                        std::function<void()> action) {
        auto *line = new QWidget;
        auto *row = new QHBoxLayout(line);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(10);
        if (!text.isEmpty()) {
            auto *sentence = elidingLabel(text, uiFont(13), Palette::bodyText);
            // The sentence asks for its own width and no more, so the link follows right behind it
            // and the stretch takes the rest.
            sentence->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
            row->addWidget(sentence);
        }
        auto *link = new LinkButton(linkText, std::move(action));
        link->setObjectName(linkKey);
        row->addWidget(link);
        row->addStretch(1);
        column->addWidget(line);
    };

    // The song lists its merged variants by name while the plan's variants go by key, so the names
    // are turned into keys before they are compared.
    QSet<QString> merged;
    for (const QString &name : song.variants)
        merged.insert(ExistingSongPlan::key(name));
    for (const SongVariant &variant : plan.variants) {
        const QString key = variant.key;
        // Only variants that concern this song get a line: one merged into it can be split off,
        // and one split off from it can be joined again. The others are passed over.
        if (merged.contains(key) && !m_ownSongs.contains(key)) {
            linkLine(QStringLiteral("%1 is part of this song.").arg(variant.name),
                     QStringLiteral("Make it its own song"), QStringLiteral("make-own-song"),
                     [this, key] { setOwnSong(key, true); });
        } else if (m_ownSongs.contains(key) && rootKey(plan, variant.parentKey) == song.key) {
            // The root is looked up from the parent's key. From the variant's own key, rootKey()
            // would stop at once, because the variant is a song of its own.
            linkLine(QStringLiteral("%1 is a song of its own.").arg(variant.name),
                     QStringLiteral("Make it part of %1").arg(song.name), QStringLiteral("make-part-of"),
                     [this, key] { setOwnSong(key, false); });
        }
    }
    // The same choice seen from the other side: this row is itself a variant that was made its own
    // song, and its link leads back to the song it came from.
    for (const SongVariant &variant : plan.variants) {
        if (variant.key != song.key || !m_ownSongs.contains(song.key))
            continue;
        const QString root = rootKey(plan, variant.parentKey);
        // Stands when no song in the plan has the root's key; otherwise the name of the song found
        // is used.
        QString rootName = variant.parentName;
        for (const FoundSong &found : plan.songs) {
            if (found.key == root)
                rootName = found.name;
        }
        const QString key = song.key;
        linkLine(QString(), QStringLiteral("Make it part of %1").arg(rootName), QStringLiteral("make-part-of-root"),
                 [this, key] { setOwnSong(key, false); });
    }
}

// --- The sections ------------------------------------------------------------------------------------------------

QWidget *ExistingSongsScreen::sections(const ExistingSongPlan &plan)
{
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("scan-sections"));
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto lines = [](const QStringList &texts) {
        QList<QWidget *> widgets;
        for (const QString &text : texts)
            widgets << wrapping(text);
        return widgets;
    };
    // A section without lines is left away with its heading, so the calls below need no checks of
    // their own.
    auto add = [&](const QString &heading, const QList<QWidget *> &widgets, QRgb colour = Palette::greyText) {
        if (!widgets.isEmpty())
            column->addWidget(section(heading, widgets, colour));
    };

    // These same problems keep Convert from having an action, so they come first and in amber.
    add(QStringLiteral("NEEDS A DECISION"), lines(plan.problems), Palette::amber);
    QStringList shared;
    for (const SharedObject &object : plan.shared) {
        shared << address(object.kind, object.number) + u' ' + object.name + QStringLiteral(": used by ")
                + object.users.join(QStringLiteral(", "));
    }
    add(QStringLiteral("SHARED: STAYING WHERE THEY ARE"), lines(shared));
    QStringList aside;
    // Gives the address the object has now and then only the new number, as its kind stays the
    // same.
    for (const PlannedMove &move : plan.movedAside)
        aside << moveAddress(move, move.from) + u' ' + move.name + QStringLiteral(" → ") + QString::number(move.to);
    add(QStringLiteral("MOVED OUT OF THE WAY"), lines(aside));
    QStringList macros;
    for (const OldSongMacro &macro : plan.oldSongMacros) {
        QString text = QStringLiteral("Macro %1 %2").arg(macro.number).arg(macro.name);
        // The song's name is added only where it differs: macro 41 "Go" for the song "Sunrise"
        // reads "Macro 41 Go (Sunrise)". It gets an arg() of its own, so a percent sign in the
        // macro's name isn't touched.
        if (macro.songName != macro.name)
            text += QStringLiteral(" (%1)").arg(macro.songName);
        macros << text;
    }
    add(QStringLiteral("OLD SONG MACROS, DELETED WHEN CONVERTING (THE NEW SONG MACROS REPLACE THEM)"), lines(macros));
    add(QStringLiteral("CUE COMMANDS THAT ARE UPDATED (THEY NAME SOMETHING THAT MOVES)"),
        lines(plan.commandWarnings()));
    QStringList timecodes;
    for (const ScanItem &item : plan.otherTimecodes)
        timecodes << QStringLiteral("Timecode %1 %2").arg(item.number).arg(item.name);
    add(QStringLiteral("OTHER TIMECODES, LEFT AS THEY ARE"), lines(timecodes));
    add(QStringLiteral("NOT SONGS: EVERYTHING THEY USE IS SHARED"), lines(plan.notSongs));

    // Built by hand and not with lines(), as each name needs a link beside it.
    QList<QWidget *> leftOut;
    for (const QString &name : plan.leftOut) {
        auto *line = new QWidget;
        auto *row = new QHBoxLayout(line);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(10);
        row->addWidget(wrapping(name));
        // The plan gives left-out songs by name, but the set holds keys. This must yield the same
        // key that songRow() put in, or "Put back" would remove nothing.
        const QString key = ExistingSongPlan::key(name);
        auto *link = new LinkButton(QStringLiteral("Put back"), [this, key] { setLeftOut(key, false); });
        link->setObjectName(QStringLiteral("put-back"));
        row->addWidget(link);
        row->addStretch(1);
        leftOut << line;
    }
    add(QStringLiteral("LEFT OUT"), leftOut);
    return box;
}
