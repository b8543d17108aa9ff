#include "sync/ui/differences_banner.h"

#include "library/library_store.h"
#include "sync/desk_setup_sync.h"
#include "sync/showfile_sync.h"
#include "theme/ui/app_dialog.h"
#include "theme/ui/desk_button.h"
#include "theme/ui/fonts.h"
#include "theme/ui/palette.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QStringList>
#include <QVBoxLayout>

#include <initializer_list>

namespace {
constexpr int outerMargin = 10;
// Around the Show Mode bar's form: Review, 36 px high, fills the bar's 44.
constexpr int barInner = 4;
} // namespace

DeskDifferencesBanner::DeskDifferencesBanner(LibraryStore &store, DifferenceRow::StoreSettle settle,
                                             ShowfileSync &showfileSync, DeskSetupSync &setupSync, QWidget *parent,
                                             Form form)
    : QWidget(parent), m_store(store), m_settle(std::move(settle)), m_showfileSync(showfileSync),
      m_setupSync(setupSync), m_form(form)
{
    const bool inBar = m_form == Form::inTheShowModeBar;
    setObjectName(inBar ? QStringLiteral("show-mode-differences") : QStringLiteral("differences-banner"));
    auto *row = new QHBoxLayout(this);
    if (inBar)
        row->setContentsMargins(barInner, barInner, barInner, barInner);
    else
        row->setContentsMargins(outerMargin + 14, outerMargin + 10, outerMargin + 14, outerMargin + 10);
    row->setSpacing(inBar ? 8 : 12);

    m_icon = plainLabel(QStringLiteral("⚠"), uiFont(inBar ? 18 : 22), QColor(Palette::black));
    m_icon->setObjectName(QStringLiteral("differences-icon"));
    row->addWidget(m_icon);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_heading = plainLabel(QStringLiteral("Not in sync with the desk"), uiFont(inBar ? 14 : 15, QFont::Bold),
                           QColor(Palette::black));
    m_heading->setObjectName(QStringLiteral("differences-heading"));
    texts->addWidget(m_heading);
    m_message = plainLabel(QString(), uiFont(13), QColor(Palette::black));
    m_message->setObjectName(QStringLiteral("differences-count"));
    m_message->setWordWrap(true);
    texts->addWidget(m_message);
    row->addLayout(texts, 1);
    if (inBar) {
        // One row: the count goes to the tooltip, and the heading shows only whole (resizeEvent).
        m_message->hide();
        m_heading->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }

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
    m_message->setText(message());
    // Review only while there is something to review.
    m_review->setVisible(n > 0);
    if (m_form == Form::inTheShowModeBar)
        setToolTip(shown ? m_heading->text() + QStringLiteral(": ") + message() : QString());
    // Without a parent yet, showing would make it a window of its own.
    if (parentWidget() || !shown)
        setVisible(shown);
}

int DeskDifferencesBanner::barWidth(bool withHeading) const
{
    const QMargins m = layout()->contentsMargins();
    const int spacing = static_cast<QHBoxLayout *>(layout())->spacing();
    const int heading = withHeading ? m_heading->sizeHint().width() + spacing : 0;
    const int review = m_review->isHidden() ? 0 : m_review->sizeHint().width() + spacing;
    return m.left() + m_icon->sizeHint().width() + heading + review + m.right();
}

QSize DeskDifferencesBanner::sizeHint() const
{
    if (m_form == Form::inTheShowModeBar)
        return {barWidth(true), barHeight};
    return QWidget::sizeHint();
}

QSize DeskDifferencesBanner::minimumSizeHint() const
{
    if (m_form == Form::inTheShowModeBar)
        return {barWidth(false), barHeight};
    return QWidget::minimumSizeHint();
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
    // The heading whole or not at all: the warning and Review say enough where the bar is short of room.
    if (m_form == Form::inTheShowModeBar)
        m_heading->setVisible(width() >= barWidth(true));
}

void DeskDifferencesBanner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    const int margin = m_form == Form::inTheShowModeBar ? 0 : outerMargin;
    box.addRoundedRect(QRectF(rect()).adjusted(margin, margin, -margin, -margin), 8, 8);
    painter.fillPath(box, QColor(Palette::amber));
}
