#include "sync/ui/differences_banner.h"

#include "library/library_store.h"
#include "sync/desk_setup_sync.h"
#include "sync/showfile_sync.h"
#include "theme/ui/app_dialog.h"
#include "theme/ui/desk_button.h"
#include "theme/ui/eliding_label.h"
#include "theme/ui/fonts.h"
#include "theme/ui/palette.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QStringList>
#include <QVBoxLayout>

#include <algorithm>
#include <initializer_list>

namespace {
// Around the bar forms: Review, 36 px high, fills the bar's 44.
constexpr int barInner = 4;
// Less room than this for the texts in the toolbar, and the warning and Review stand alone.
constexpr int leastTexts = 48;
} // namespace

DeskDifferencesBanner::DeskDifferencesBanner(LibraryStore &store, DifferenceRow::StoreSettle settle,
                                             ShowfileSync &showfileSync, DeskSetupSync &setupSync, QWidget *parent,
                                             Form form)
    : QWidget(parent), m_store(store), m_settle(std::move(settle)), m_showfileSync(showfileSync),
      m_setupSync(setupSync), m_form(form)
{
    const bool onStage = m_form == Form::inTheShowModeBar;
    setObjectName(onStage ? QStringLiteral("show-mode-differences") : QStringLiteral("differences-banner"));
    if (!onStage)
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(barInner, barInner, barInner, barInner);
    row->setSpacing(8);

    m_icon = plainLabel(QStringLiteral("⚠"), uiFont(18), QColor(Palette::black));
    m_icon->setObjectName(QStringLiteral("differences-icon"));
    row->addWidget(m_icon);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    const QString heading = QStringLiteral("Not in sync with the desk");
    if (onStage) {
        // One row: the count goes to the tooltip, and the heading shows only whole (resizeEvent).
        m_heading = plainLabel(heading, uiFont(14, QFont::Bold), QColor(Palette::black));
        m_heading->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        m_message = plainLabel(QString(), uiFont(13), QColor(Palette::black));
        m_message->hide();
    } else {
        // The heading over the count, each cut to the room the toolbar leaves.
        const auto line = [](const QString &text, const QFont &font) {
            auto *label = new ElidingLabel(text);
            label->setFont(font);
            label->setColor(QColor(Palette::black));
            label->setProperty("elides", true);
            label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            return label;
        };
        m_heading = line(heading, uiFont(13, QFont::Bold));
        m_message = line(QString(), uiFont(12));
    }
    m_heading->setObjectName(QStringLiteral("differences-heading"));
    m_message->setObjectName(QStringLiteral("differences-count"));
    texts->addWidget(m_heading);
    texts->addWidget(m_message);
    row->addLayout(texts, 1);

    m_review = new DeskButton(
        QStringLiteral("Review"), [this] { review(); }, ButtonKind::inverted);
    m_review->setObjectName(QStringLiteral("review-desk-differences"));
    row->addWidget(m_review, 0, Qt::AlignVCenter);

    for (Observable *owner : std::initializer_list<Observable *>{&m_store, &m_showfileSync, &m_setupSync})
        connect(owner, &Observable::changed, this, &DeskDifferencesBanner::scheduleRefresh);
    refresh();
}

int DeskDifferencesBanner::count() const
{
    return int(m_store.deskDifferences().size() + m_showfileSync.differences().size()
               + m_setupSync.differences().size());
}

QString DeskDifferencesBanner::message() const
{
    const int n = count();
    QStringList lines;
    if (n > 0)
        lines << (n == 1 ? QStringLiteral("1 thing differs between the app and the desk.")
                         : QStringLiteral("%1 things differ between the app and the desk.").arg(n));
    // A read of the showfile's copy that failed leaves the two unknown to agree: said here, where the
    // showfile's differences would show.
    if (const std::optional<QString> &problem = m_showfileSync.readProblem())
        lines << *problem;
    return lines.join(u'\n');
}

void DeskDifferencesBanner::review()
{
    if (m_dialog)
        return;
    m_dialog = DeskDifferencesDialog::open(this, m_store, m_settle, m_showfileSync, m_setupSync);
}

void DeskDifferencesBanner::refresh()
{
    const int n = count();
    const bool shown = n > 0 || m_showfileSync.readProblem().has_value();
    const QString said = message();
    // In the toolbar the lines follow one another on the one line there is.
    m_message->setText(m_form == Form::inTheShowModeBar ? said : QString(said).replace(u'\n', u' '));
    // Review only while there is something to review.
    m_review->setVisible(n > 0);
    setToolTip(shown ? m_heading->text() + QStringLiteral(": ") + said : QString());
    updateGeometry();
    // Without a parent yet, showing would make it a window of its own.
    if (parentWidget() || !shown)
        setVisible(shown);
}

int DeskDifferencesBanner::textsWidth() const
{
    const int heading = m_heading->sizeHint().width();
    if (m_form == Form::inTheShowModeBar)
        return heading;
    return std::max(heading, m_message->fontMetrics().horizontalAdvance(m_message->text()) + 2);
}

int DeskDifferencesBanner::barWidth(bool withTexts) const
{
    const QMargins m = layout()->contentsMargins();
    const int spacing = static_cast<QHBoxLayout *>(layout())->spacing();
    const int texts = withTexts ? textsWidth() + spacing : 0;
    const int review = m_review->isHidden() ? 0 : m_review->sizeHint().width() + spacing;
    return m.left() + m_icon->sizeHint().width() + texts + review + m.right();
}

QSize DeskDifferencesBanner::sizeHint() const
{
    return {barWidth(true), barHeight};
}

QSize DeskDifferencesBanner::minimumSizeHint() const
{
    return {barWidth(false), barHeight};
}

bool DeskDifferencesBanner::event(QEvent *event)
{
    // Moved into its place (which hides a widget): it shows again while anything differs.
    if (event->type() == QEvent::ParentChange && parentWidget())
        scheduleRefresh();
    return QWidget::event(event);
}

void DeskDifferencesBanner::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // On stage the heading whole or not at all: the warning and Review say enough where the bar is short of room.
    // In the toolbar the texts take what room there is, cut, unless too little is left to read anything.
    const bool texts =
        m_form == Form::inTheShowModeBar ? width() >= barWidth(true) : width() - barWidth(false) >= leastTexts;
    m_heading->setVisible(texts);
    if (m_form == Form::inTheToolbar)
        m_message->setVisible(texts);
}

void DeskDifferencesBanner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    box.addRoundedRect(QRectF(rect()), 8, 8);
    painter.fillPath(box, QColor(Palette::amber));
}
