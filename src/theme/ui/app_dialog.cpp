/*
 * Lays out and paints a dialog panel with a title and optional content in the body, and a footer
 * with the action buttons. The constructor builds the whole widget tree and settles the preferred
 * width, which the size hint later turns into a height. Callers may add a note to the footer
 * afterwards. An answer leaves through a signal that is emitted once at most, and the background,
 * footer band and border are drawn here, not by the child widgets.
 */
#include "theme/ui/app_dialog.h"

#include "theme/ui/body_text.h"
#include "theme/ui/clamped_text.h"
#include "theme/ui/flow_layout.h"
#include "theme/ui/fonts.h"
#include "theme/ui/palette.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {
constexpr int sidePadding = AppDialog::sideInset;
// The actions stand in the right three quarters of the footer.
constexpr qreal actionsShare = 0.75;
} // namespace

// The given width is a minimum, since a wide action can raise it. Content may be null, which
// leaves the title alone in the body, but each action is dereferenced and must not be.
AppDialog::AppDialog(const QString &title, QWidget *content, const QList<QWidget *> &actions, int width,
                     QWidget *parent)
    : QFrame(parent), m_content(content), m_actions(actions), m_width(width)
{
    setObjectName(QStringLiteral("app-dialog"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *body = new QWidget(this);
    body->setObjectName(QStringLiteral("dialog-body"));
    auto *bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(sidePadding, 20, sidePadding, 20);
    bodyLayout->setSpacing(12);
    // Two lines at most, so a long song name in a title leaves the dialog its room; the tooltip holds the rest.
    auto *titleText = new ClampedText(maxTitleLines, body);
    titleText->setText(title);
    TextStyle{uiFont(20, QFont::DemiBold), QColor(Palette::text)}.applyTo(titleText);
    titleText->setToolTipWhenCut(true);
    m_title = titleText;
    m_title->setObjectName(QStringLiteral("dialog-title"));
    bodyLayout->addWidget(m_title);
    if (m_content)
        bodyLayout->addWidget(m_content);
    layout->addWidget(body);

    m_footer = new QWidget(this);
    m_footer->setObjectName(QStringLiteral("dialog-footer"));
    auto *footerRow = new QHBoxLayout(m_footer);
    footerRow->setContentsMargins(sidePadding, 12, sidePadding, 12);
    footerRow->setSpacing(16);
    auto *actionsBox = new QWidget(m_footer);
    actionsBox->setObjectName(QStringLiteral("dialog-actions"));
    auto *footerLayout = new FlowLayout(actionsBox, Qt::AlignRight, 8, 8, true, actionsShare);
    footerLayout->setContentsMargins(0, 0, 0, 0);
    int widestAction = 0;
    for (QWidget *action : m_actions) {
        footerLayout->addWidget(action);
        widestAction = std::max(widestAction, action->sizeHint().width());
    }
    // A long action ("Delete from the desk and the library") widens the dialog until it fits the right three
    // quarters of the footer, within the body's inset.
    m_width = std::max(m_width, int(std::ceil(widestAction / actionsShare)) + 2 * sidePadding);
    // Actions that wrap onto more rows need a taller footer, so the box and the footer both
    // declare that their height depends on their width.
    QSizePolicy footerPolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    footerPolicy.setHeightForWidth(true);
    actionsBox->setSizePolicy(footerPolicy);
    footerRow->addWidget(actionsBox, 1);
    m_footer->setSizePolicy(footerPolicy);
    layout->addWidget(m_footer);
    if (m_actions.isEmpty())
        m_footer->hide();

    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void AppDialog::setFooterNote(QWidget *note)
{
    note->setParent(m_footer);
    // Index 0 puts the note left of the actions, and its stretch of 0 leaves the spare width to
    // the actions box, which has stretch 1.
    static_cast<QHBoxLayout *>(m_footer->layout())->insertWidget(0, note, 0, Qt::AlignVCenter);
}

QLabel *AppDialog::bodyText(const QString &text)
{
    auto *label = new BodyText(text);
    TextStyle{uiFont(14), QColor(Palette::bodyText)}.applyTo(label);
    label->setObjectName(QStringLiteral("dialog-text"));
    return label;
}

void AppDialog::finish(std::optional<bool> answer)
{
    if (m_finished)
        return;
    // Set before the signal, so a slot that calls back into this method returns early instead of
    // emitting a second answer.
    m_finished = true;
    emit finished(answer);
}

QString AppDialog::title() const
{
    return m_title->text();
}

QSize AppDialog::sizeHint() const
{
    // A negative result means the layout has no height for a given width, and its plain size hint
    // serves instead.
    const int height = heightForWidth(m_width);
    return {m_width, height >= 0 ? height : layout()->totalSizeHint().height()};
}

void AppDialog::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath outline;
    outline.addRoundedRect(box, 8, 8);
    painter.fillPath(outline, QColor(Palette::surface));
    if (m_footer->isVisible()) {
        painter.save();
        painter.setClipPath(outline);
        const QRect footer = m_footer->geometry();
        painter.fillRect(footer, QColor(Palette::deepBackground));
        painter.fillRect(QRect(footer.left(), footer.top(), footer.width(), 1), QColor(Palette::panelBorder));
        painter.restore();
    }
    painter.setPen(QPen(QColor(Palette::controlBorder), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(outline);
}
