/*
 * Shows the state of one NewVersionCheck in three widgets: a notice with two buttons, a centred
 * line with a download link, and a checkbox with text beside it that turns the check on and off.
 * Clicks go to the check or, for the download page, to the platform; they do not redraw the widget
 * themselves. Instead each widget listens to the check's changed signal, which schedules a refresh
 * that reads the check again. The notice and the line hide themselves through showIf, which needs
 * a parent to show anything, so these two also refresh when their parent changes.
 */
#include "shell/ui/new_version_notice.h"

#include "base/platform.h"
#include "shell/ui/text_link.h"
#include "theme/ui/desk_button.h"
#include "theme/ui/fonts.h"
#include "theme/ui/palette.h"
#include "update/new_version_check.h"
#include "update/new_version_feed.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

// The notice's amber sign: a round badge with an arrow pointing down, for a download waiting.
class NoticeIcon final : public QWidget {
public:
    explicit NoticeIcon(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("new-version-icon"));
        setFixedSize(side, side);
    }

    static constexpr int side = 16;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(Palette::amber));
        painter.drawEllipse(QRectF(0, 0, side, side));
        QPen pen(QColor(Palette::black), 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter.setPen(pen);
        // An open path is still filled as if it were closed. With the amber brush left on, the
        // arrow head would paint an amber triangle over the lower part of the shaft.
        painter.setBrush(Qt::NoBrush);
        // With a side of 16 the middle is 8: the shaft runs down x = 8 from 3.5 to 11.5, and the
        // head goes from (4.5, 8.2) down to (8, 11.7) and up to (11.5, 8.2), both strokes at 45
        // degrees. The heights do not scale with the side, so another size needs new ones.
        const qreal mid = side / 2.0;
        painter.drawLine(QPointF(mid, 3.5), QPointF(mid, 11.5));
        QPainterPath head;
        head.moveTo(mid - 3.5, 8.2);
        head.lineTo(mid, 11.7);
        head.lineTo(mid + 3.5, 8.2);
        painter.drawPath(head);
    }
};

// Shows or hides a control that hides itself while it has nothing to say. One not yet placed in a window stays
// hidden, or it would open as a window of its own; it is refreshed once it is placed.
void showIf(QWidget *control, bool shown)
{
    if (control->parentWidget())
        control->setVisible(shown);
    else
        control->hide();
}

} // namespace

// --- NewVersionNotice ----------------------------------------------------------------------------------------

NewVersionNotice::NewVersionNotice(NewVersionCheck &check, Platform &platform, QWidget *parent)
    : QWidget(parent), m_check(check), m_platform(platform)
{
    setObjectName(QStringLiteral("new-version"));

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto *first = new QHBoxLayout();
    first->setSpacing(8);
    first->addWidget(new NoticeIcon(this), 0, Qt::AlignTop);
    m_text = plainLabel(QString(), uiFont(12), QColor(Palette::bodyText), this);
    m_text->setObjectName(QStringLiteral("new-version-text"));
    m_text->setWordWrap(true);
    first->addWidget(m_text, 1);
    column->addLayout(first);

    auto *second = new QHBoxLayout();
    second->setSpacing(8);
    // The address is asked for at the click, so it is the one the check holds then, not the one
    // from when the button was built.
    auto *download = new DeskButton(
        QStringLiteral("Download"), [this] { m_platform.openUrl(m_check.latestUrl()); }, ButtonKind::neutral, 11, this);
    download->setObjectName(QStringLiteral("new-version-download"));
    // The click just tells the check. The notice goes away when a later refresh finds showNotice()
    // false.
    auto *notNow = new DeskButton(
        QStringLiteral("Not now"), [this] { m_check.notNow(); }, ButtonKind::neutral, 11, this);
    notNow->setObjectName(QStringLiteral("new-version-not-now"));
    second->addWidget(download);
    second->addWidget(notNow);
    second->addStretch(1);
    column->addLayout(second);

    connect(&m_check, &Observable::changed, this, &NewVersionNotice::scheduleRefresh);
    // The signal tells of later changes only, so the state the check already has is read here.
    refresh();
}

// A notice built without a parent stays hidden, and the check need not change when the notice is
// placed, so the parent change itself brings the refresh. The base class handles the event first,
// and its answer is passed on unchanged.
bool NewVersionNotice::event(QEvent *event)
{
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::ParentChange)
        refresh();
    return handled;
}

void NewVersionNotice::refresh()
{
    const std::optional<QString> newer = m_check.newer();
    // Both must hold, since a newer version can be known while the notice is not wanted. For a
    // newer version "2.1" the text becomes "Bandwing 2.1 is out"; while hidden, the old text is
    // left alone because it is set again before the next showing.
    const bool shown = m_check.showNotice() && newer;
    if (shown)
        m_text->setText(QStringLiteral("Bandwing %1 is out").arg(*newer));
    showIf(this, shown);
}

// --- NewVersionAboutLine -------------------------------------------------------------------------------------

NewVersionAboutLine::NewVersionAboutLine(NewVersionCheck &check, Platform &platform, QWidget *parent)
    : QWidget(parent), m_check(check), m_platform(platform)
{
    setObjectName(QStringLiteral("about-line"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    // Equal stretches here and at the end of the row keep the text and its link together in the
    // middle.
    row->addStretch(1);
    m_line = plainLabel(QString(), uiFont(12), QColor(Palette::greyText), this);
    m_line->setObjectName(QStringLiteral("about-line-text"));
    row->addWidget(m_line);
    m_download = new TextLink(QStringLiteral("Download"), uiFont(12, QFont::DemiBold), QColor(Palette::amber), this);
    m_download->setObjectName(QStringLiteral("about-download"));
    m_download->onClick = [this] { m_platform.openUrl(m_check.latestUrl()); };
    row->addWidget(m_download);
    row->addStretch(1);

    connect(&m_check, &Observable::changed, this, &NewVersionAboutLine::scheduleRefresh);
    refresh();
}

// Placing the line in a parent refreshes it, as showIf kept it hidden until then whatever the
// check had to say.
bool NewVersionAboutLine::event(QEvent *event)
{
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::ParentChange)
        refresh();
    return handled;
}

void NewVersionAboutLine::refresh()
{
    const std::optional<QString> line = m_check.aboutLine();
    if (!line) {
        showIf(this, false);
        return;
    }
    m_line->setText(*line);
    // There can be a line without a newer version, such as "Up to date"; the link then hides and
    // the text stands alone. Text and link are settled before the row is shown.
    m_download->setVisible(m_check.newer().has_value());
    showIf(this, true);
}

// --- NewVersionSetting ---------------------------------------------------------------------------------------

namespace {

// The setting's box: surface fill, a panel-border outline and rounded corners.
class SettingBox final : public QWidget {
public:
    explicit SettingBox(QWidget *parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(Palette::panelBorder), 1));
        painter.setBrush(QColor(Palette::surface));
        // A pen of width 1 is centred on the outline, so the rectangle is drawn in by half a
        // pixel: a box 100 wide gets its edges at 0.5 and 99.5, and the stroke fills the outermost
        // pixels instead of being cut off.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    }
};

} // namespace

NewVersionSetting::NewVersionSetting(NewVersionCheck &check, QWidget *parent) : QWidget(parent), m_check(check)
{
    setObjectName(QStringLiteral("new-version-setting"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *box = new SettingBox(this);
    outer->addWidget(box);

    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(10);
    m_box = new QCheckBox(box);
    m_box->setObjectName(QStringLiteral("check-new-versions"));
    m_box->setAccessibleName(QStringLiteral("Check for new versions"));
    // The box has already flipped when clicked arrives, so the argument is the state the user
    // wants. The toggled signal would also fire for the setChecked() in refresh().
    connect(m_box, &QCheckBox::clicked, this, [this](bool checked) { m_check.setEnabled(checked); });
    row->addWidget(m_box, 0, Qt::AlignTop);

    auto *lines = new ClickArea(box);
    lines->setObjectName(QStringLiteral("check-new-versions-text"));
    auto *texts = new QVBoxLayout(lines);
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(3);
    texts->addWidget(plainLabel(QStringLiteral("Check for new versions"), uiFont(13), QColor(Palette::text), lines));
    QLabel *second = plainLabel(explanation(), uiFont(12), QColor(Palette::greyText), lines);
    second->setWordWrap(true);
    texts->addWidget(second);
    lines->passPointerThrough();
    // The text has no state of its own, so it asks for the opposite of what the check says now.
    // The checkbox follows through the next refresh.
    lines->onClick = [this] { m_check.setEnabled(!m_check.enabled()); };
    row->addWidget(lines, 1);

    connect(&m_check, &Observable::changed, this, &NewVersionSetting::scheduleRefresh);
    refresh();
}

QString NewVersionSetting::explanation()
{
    return QStringLiteral("Looks at ") + updateHost() + QStringLiteral(" once a day. Nothing about you is sent.");
}

// This widget does not hide itself, so it needs neither showIf nor a refresh on a parent change.
void NewVersionSetting::refresh()
{
    // Setting the box from the check is no click, so it does not set the check back.
    m_box->setChecked(m_check.enabled());
}
