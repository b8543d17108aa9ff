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
#include <QStringList>
#include <QVBoxLayout>

#include <initializer_list>

namespace {
constexpr int outerMargin = 10;
} // namespace

DeskDifferencesBanner::DeskDifferencesBanner(LibraryStore &store, DifferenceRow::StoreSettle settle,
                                             ShowfileSync &showfileSync, DeskSetupSync &setupSync, QWidget *parent)
    : QWidget(parent), m_store(store), m_settle(std::move(settle)), m_showfileSync(showfileSync), m_setupSync(setupSync)
{
    setObjectName(QStringLiteral("differences-banner"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(outerMargin + 14, outerMargin + 10, outerMargin + 14, outerMargin + 10);
    row->setSpacing(12);

    QLabel *icon = plainLabel(QStringLiteral("⚠"), uiFont(22), QColor(Palette::black));
    icon->setObjectName(QStringLiteral("differences-icon"));
    row->addWidget(icon);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel *heading =
        plainLabel(QStringLiteral("Not in sync with the desk"), uiFont(15, QFont::Bold), QColor(Palette::black));
    heading->setObjectName(QStringLiteral("differences-heading"));
    texts->addWidget(heading);
    m_message = plainLabel(QString(), uiFont(13), QColor(Palette::black));
    m_message->setObjectName(QStringLiteral("differences-count"));
    m_message->setWordWrap(true);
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
    m_message->setText(message());
    // Review only while there is something to review; a banner not shown keeps the button, so the room kept for
    // it on stage is that of a banner with differences.
    m_review->setVisible(n > 0 || !shown);
    // Without a parent yet, showing would make it a window of its own.
    if (parentWidget() || !shown)
        setVisible(shown);
}

void DeskDifferencesBanner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    box.addRoundedRect(QRectF(rect()).adjusted(outerMargin, outerMargin, -outerMargin, -outerMargin), 8, 8);
    painter.fillPath(box, QColor(Palette::amber));
}
