/*
 * Draws the big GO face and runs its hold, judging the time on the injected clock. A press notes
 * its point and starts a one-shot timer; a release, a long move or a new blocker leads to
 * cancel(), while a timer that finds the press still held runs the callback. The fill is not
 * stored frame by frame: hold() works it out from m_from, m_since and m_rising, so those three
 * must change together. A repeating timer only asks for repaints meanwhile.
 */
#include "setlist/ui/go_button.h"

#include "theme/ui/clamped_text.h"
#include "theme/ui/fonts.h"
#include "theme/ui/palette.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

GoButton::GoButton(Clock &clock, std::function<void()> onFire, QWidget *parent)
    : QWidget(parent), m_clock(clock), m_onFire(std::move(onFire))
{
    setObjectName(QStringLiteral("go"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
}

void GoButton::setBlocker(const std::optional<QString> &blocker, const QString &givesWay)
{
    if (blocker == m_blocker && givesWay == m_givesWay)
        return;
    m_givesWay = givesWay;
    // The same reason with another piece to shorten: only the caption's cut can change, so a hold,
    // the tooltip and the cursor are left alone.
    if (blocker == m_blocker) {
        update();
        return;
    }
    m_blocker = blocker;
    if (m_blocker && m_pressedAt)
        cancel();
    // The reason may be cut to two lines on the face; the tooltip holds all of it.
    setToolTip(m_blocker.value_or(QString()));
    setCursor(m_blocker ? Qt::ArrowCursor : Qt::PointingHandCursor);
    update();
}

qreal GoButton::hold() const
{
    // A press let go at 200 ms leaves m_from at 0.5; falling by 1/150 each millisecond, the fill
    // is then empty after 75 ms, not 150.
    const qreal elapsed = qreal(m_clock.monotonicMs() - m_since);
    if (m_rising)
        return std::clamp(m_from + elapsed / holdMs, 0.0, 1.0);
    return std::clamp(m_from - elapsed / backMs, 0.0, 1.0);
}

QString GoButton::caption() const
{
    return m_blocker.value_or(QStringLiteral("Hold to fire"));
}

QSize GoButton::sizeHint() const
{
    return {360, faceHeight};
}

QSize GoButton::minimumSizeHint() const
{
    return {120, faceHeight};
}

void GoButton::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || m_blocker || m_pressedAt) {
        event->ignore();
        return;
    }
    // Every press holds from nothing for the whole 400 ms, whatever is left of the fill of the one before.
    m_pressedAt = event->position().toPoint();
    m_from = 0;
    m_since = m_clock.monotonicMs();
    m_rising = true;
    m_holdTimer = m_clock.singleShot(holdMs, this, [this] { completed(); });
    startRepaints();
    event->accept();
}

void GoButton::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressedAt)
        return;
    const QPoint d = event->position().toPoint() - *m_pressedAt;
    if (std::hypot(qreal(d.x()), qreal(d.y())) > cancelDistance)
        cancel();
}

void GoButton::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && m_pressedAt)
        cancel();
}

void GoButton::cancel()
{
    // Read before the fields below change, since hold() still has to use the rising formula to
    // give the level the fall starts from.
    m_from = hold();
    m_since = m_clock.monotonicMs();
    m_rising = false;
    m_pressedAt.reset();
    m_holdTimer.cancel();
    startRepaints();
}

void GoButton::completed()
{
    // Fires only for a press still held through the whole hold; the pointer is still down.
    if (!m_pressedAt)
        return;
    // A timer may come a little early; the hold is measured on the clock, and waits for what is left of it.
    const qint64 held = m_clock.monotonicMs() - m_since;
    // Called after 397 ms, say, it sets a second timer for the 3 ms left.
    if (held < holdMs) {
        m_holdTimer = m_clock.singleShot(int(holdMs - held), this, [this] { completed(); });
        return;
    }
    // Cleared before the callback runs, so a blocker set from inside it finds no press to cancel
    // and hold() already reads 0. The callback must leave the button alive, as its fields are used
    // afterwards.
    m_pressedAt.reset();
    m_from = 0;
    m_rising = false;
    m_since = m_clock.monotonicMs();
    // GO first: the empty face can be drawn once the start is on its way.
    if (!m_blocker && m_onFire)
        m_onFire();
    m_repaint.cancel();
    update();
}

void GoButton::startRepaints()
{
    update();
    if (m_repaint.isActive())
        return;
    m_repaint = m_clock.repeating(16, this, [this] {
        update();
        // While the fill rises the repaints go on; after a cancel they end themselves once it has
        // run back to nothing.
        if (!m_rising && hold() <= 0.0)
            m_repaint.cancel();
    });
}

void GoButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF face = QRectF(rect()).adjusted(1, 1, -1, -1);
    QPainterPath shape;
    shape.addRoundedRect(face, 18, 18);

    const bool enabled = !m_blocker;
    p.fillPath(shape, enabled ? QColor(Palette::amber) : QColor(Palette::neutralFill));
    const qreal filled = hold();
    if (filled > 0) {
        p.save();
        p.setClipPath(shape);
        p.fillRect(QRectF(face.left(), face.top(), face.width() * filled, face.height()),
                   Palette::withOpacity(Palette::white, 0.45));
        p.restore();
    }

    const QColor ink = enabled ? QColor(Palette::black) : QColor(Palette::greyText);
    p.setPen(ink);
    p.setFont(uiFont(84, QFont::Black));
    const QRectF word(face.left(), face.top() + 8, face.width(), face.height() * 0.62);
    p.drawText(word, Qt::AlignHCenter | Qt::AlignBottom, QStringLiteral("GO"));
    const QFont small = uiFont(18, QFont::DemiBold);
    p.setFont(small);
    const QRectF under(face.left() + 16, word.bottom() + 4, face.width() - 32, face.bottom() - word.bottom() - 8);
    const int lineHeight = QFontMetrics(small).lineSpacing();
    qreal y = under.top();
    for (const QString &line : captionLines()) {
        p.drawText(QRectF(under.left(), y, under.width(), lineHeight), Qt::AlignHCenter | Qt::AlignVCenter, line);
        y += lineHeight;
    }
}

QStringList GoButton::captionLines() const
{
    // Font and width must match what paintEvent() draws with: 2 for the face's inset of 1 px a
    // side, 32 for the 16 px margins. A button 360 px wide leaves 326 for the text.
    return clampedLinesShortening(caption(), m_blocker ? m_givesWay : QString(), uiFont(18, QFont::DemiBold),
                                  width() - 2 - 32, maxCaptionLines);
}
