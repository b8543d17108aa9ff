/*
 * Shows whether the desk link is paused and switches it on a click. The click only tells the link;
 * title, text, frame and knob follow when refresh() next finds that the link's state differs from
 * the one shown. So a pause made elsewhere appears in the same way as one made here. The knob's
 * position lives in the card: the animation moves it, and the small switch widget reads it back
 * each time it paints.
 */
#include "console/ui/desk_link_card.h"

#include "console/console_link.h"
#include "console/ui/console_card.h"
#include "theme/ui/fonts.h"
#include "theme/ui/palette.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {

// The switch: a track with a round knob, drawn from the card's state.
class Switch final : public QWidget {
public:
    explicit Switch(const DeskLinkCard &card, QWidget *parent) : QWidget(parent), m_card(card)
    {
        setFixedSize(40, 22);
        // Clicks fall through to the card, which is the one button; without this the switch would
        // be a spot of its own inside it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal at = m_card.knobPosition();
        const QColor grey(Palette::controlBorder);
        const QColor green(Palette::green);
        // The track's colour follows the knob, so it turns green as the knob reaches the right.
        const QColor track = QColor::fromRgbF(grey.redF() + (green.redF() - grey.redF()) * float(at),
                                              grey.greenF() + (green.greenF() - grey.greenF()) * float(at),
                                              grey.blueF() + (green.blueF() - grey.blueF()) * float(at));
        painter.setPen(Qt::NoPen);
        painter.setBrush(track);
        painter.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        // At 40 by 22 the knob is 16 px wide with 3 px around it, which leaves 18 px of travel: x
        // is 3 when paused, 12 halfway and 21 when on, where its right edge stands at 37, again 3
        // px from the end.
        const qreal knob = height() - 6.0;
        const qreal x = 3.0 + (width() - 6.0 - knob) * at;
        painter.setBrush(QColor(Palette::text));
        painter.drawEllipse(QRectF(x, 3.0, knob, knob));
    }

private:
    const DeskLinkCard &m_card;
};

} // namespace

DeskLinkCard::DeskLinkCard(ConsoleLink &link, QWidget *parent) : QAbstractButton(parent), m_link(link)
{
    setObjectName(QStringLiteral("console-desk-link"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover); // the card lightens under the pointer
    // A button's own policy would hold the card at its widest text and one height; the card wraps its text.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(12);
    auto *texts = new QVBoxLayout();
    texts->setSpacing(4);
    m_title = plainLabel(QString(), uiFont(12, QFont::Bold), QColor(Palette::text), this);
    m_title->setObjectName(QStringLiteral("console-desk-link-title"));
    m_text = plainLabel(QString(), uiFont(13), QColor(Palette::bodyText), this);
    m_text->setObjectName(QStringLiteral("console-desk-link-text"));
    m_text->setWordWrap(true);
    for (QLabel *label : {m_title, m_text}) {
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        texts->addWidget(label);
    }
    row->addLayout(texts, 1);
    m_switch = new Switch(*this, this);
    m_switch->setObjectName(QStringLiteral("console-desk-link-switch"));
    row->addWidget(m_switch, 0, Qt::AlignVCenter);

    // Reached by the keyboard as well as the mouse, since the button emits clicked for both. It
    // asks the link and not m_paused, which may lag behind until the next refresh.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_link.paused())
            m_link.resume();
        else
            m_link.pause();
    });

    // Set before showState(), which reads it. The knob goes straight to its end here, so the card
    // opens in the right state without a slide.
    m_paused = link.paused();
    showState();
    m_knob = m_paused ? 0.0 : 1.0;
}

void DeskLinkCard::refresh()
{
    const bool paused = m_link.paused();
    // Refreshes that find the same state stop here; otherwise each of them would start the slide
    // again.
    if (paused == m_paused)
        return;
    m_paused = paused;
    showState();
    // Made at the first change: most runs never pause the link.
    if (!m_slide) {
        m_slide = new QVariantAnimation(this);
        m_slide->setDuration(slideMs);
        m_slide->setEasingCurve(QEasingCurve::InOutQuad);
        // Each step stores the knob's place before asking the switch to repaint, because the
        // switch keeps no position and takes it from the card.
        connect(m_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
            m_knob = value.toReal();
            m_switch->update();
        });
    }
    m_slide->stop();
    // Starting from the knob's present place avoids a jump when the state changes in mid-slide: a
    // knob at 0.4 on its way to 0 turns round and goes from 0.4 to 1, again over the full slideMs.
    m_slide->setStartValue(m_knob);
    m_slide->setEndValue(paused ? 0.0 : 1.0);
    m_slide->start();
    // The animation updates only the switch, so the card's own frame, red or not, needs this
    // repaint.
    update();
}

void DeskLinkCard::showState()
{
    if (m_paused) {
        m_title->setText(QStringLiteral("DESK LINK PAUSED"));
        setTextColor(m_title, QColor(Palette::red));
        m_text->setText(QStringLiteral("Nothing goes to the desk, and setlist changes wait. Click to resume."));
    } else {
        m_title->setText(QStringLiteral("DESK LINK ON"));
        setTextColor(m_title, QColor(Palette::green));
        m_text->setText(QStringLiteral("Song and setlist changes go to the desk. GO only fires once LIVE is on in "
                                       "Show Mode. Click to pause."));
    }
}

void DeskLinkCard::paintEvent(QPaintEvent *)
{
    // Replaces the button's own drawing with frame and fill only; the words and the switch are
    // child widgets that paint themselves on top.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor frame(m_paused ? Palette::red : Palette::panelBorder);
    // Keyboard focus shows in the frame only while the link is on. When paused, the red frame
    // stays, so focus never hides the warning.
    if (hasFocus() && !m_paused)
        frame = QColor(Palette::controlBorder);
    painter.setPen(QPen(frame, m_paused ? 1.5 : 1.0));
    QColor fill(Palette::surface);
    if (underMouse())
        fill = fill.lighter(115);
    painter.setBrush(fill);
    painter.drawRoundedRect(box, 10, 10);
}
