/*
 * A row of buttons acts as one control: each SegmentButton paints its own fill and label, while
 * SegmentedButtons paints the border behind them and decides which one is selected. A click goes
 * through choose, which drops a repeated choice, updates the selection with setSelected and then
 * calls the callback. Calling setSelected directly changes the selection without the callback.
 * m_segments and m_buttons are filled once, in the constructor, and share their indexes, so the
 * index held by a click handler stays right.
 */
#include "theme/ui/segmented_buttons.h"

#include "theme/ui/fonts.h"
#include "theme/ui/palette.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QPainter>
#include <QPainterPath>
#include <QStringList>

namespace {

constexpr int segmentHeight = 32;
constexpr int segmentPadding = 14;
constexpr qreal corner = 4;

// One segment: painted by its own state; the outline is the whole control's.
class SegmentButton final : public QAbstractButton {
public:
    SegmentButton(const QString &label, QWidget *parent) : QAbstractButton(parent)
    {
        setObjectName(QStringLiteral("segment"));
        setFont(uiFont(13, QFont::DemiBold));
        setFocusPolicy(Qt::TabFocus);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        setCursor(Qt::PointingHandCursor);
        setLabel(label);
    }
    void setLabel(const QString &label)
    {
        setText(label);
        // setText makes a shortcut out of an ampersand in the label, so the clearing has to come
        // after it.
        setShortcut(QKeySequence()); // the label is shown as given, no mnemonic
        updateGeometry();
    }
    void setLabelsShown(const QStringList &labels)
    {
        labelsShown = labels;
        updateGeometry();
        update();
    }
    bool selected = false;
    bool first = false;
    bool last = false;
    // Affects only the width and where the drawing starts; text() remains the label drawn. While
    // empty, the label is centred.
    QStringList labelsShown;

    // The widest of the labels it takes in turn, and of the present one.
    [[nodiscard]] int labelWidth() const
    {
        const QFontMetrics metrics(font());
        int width = metrics.horizontalAdvance(text());
        for (const QString &label : labelsShown)
            width = qMax(width, metrics.horizontalAdvance(label));
        return width;
    }

    QSize sizeHint() const override { return {labelWidth() + 2 * segmentPadding, segmentHeight}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (!isEnabled())
            painter.setOpacity(Palette::disabledButtonOpacity);
        QPainterPath shape;
        const QRectF box(rect());
        // Only the outer ends are rounded.
        shape.addRoundedRect(box, corner, corner);
        // Strips twice the corner radius wide, 8 px, square off the inner sides. Of three segments
        // the first gets the right strip, the middle one both and the last the left; a lone
        // segment gets none and stays rounded all round.
        QPainterPath square;
        if (!first)
            square.addRect(QRectF(box.left(), box.top(), corner * 2, box.height()));
        if (!last)
            square.addRect(QRectF(box.right() - corner * 2, box.top(), corner * 2, box.height()));
        shape = shape.united(square);
        painter.fillPath(shape, selected ? QColor(Palette::amber) : QColor(Palette::neutralFill));
        painter.setPen(selected ? QColor(Palette::black) : QColor(Palette::text));
        painter.setFont(font());
        if (labelsShown.isEmpty()) {
            painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
        } else {
            // The labels share their start, so a mark that comes after the name leaves the name where it was.
            const int width = labelWidth();
            // At the hinted size the start equals the padding: a widest label of 72 px gives a
            // segment of 100 px, and (100 - 72) / 2 = 14, whichever label is present.
            painter.drawText(QRect((this->width() - width) / 2, 0, width, height()),
                             Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
        }
        if (hasFocus()) {
            painter.setPen(QPen(QColor(Palette::amber), 1.5));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(box.adjusted(2, 2, -2, -2));
        }
    }
    void changeEvent(QEvent *event) override
    {
        if (event->type() == QEvent::EnabledChange) {
            if (isEnabled())
                setCursor(Qt::PointingHandCursor);
            else
                unsetCursor();
        }
        QAbstractButton::changeEvent(event);
    }
    // The selected flag, written by the owner, is the state that counts, so a click changes
    // nothing in the button itself until clicked reaches choose.
    void checkStateSet() override {}
    void nextCheckState() override {}
};

} // namespace

SegmentedButtons::SegmentedButtons(const QList<Segment> &segments, const QVariant &selected, OnChosen onChosen,
                                   QWidget *parent)
    : QWidget(parent), m_segments(segments), m_onChosen(std::move(onChosen))
{
    auto *layout = new QHBoxLayout(this);
    // One pixel stays free around the segments, where the border from paintEvent shows.
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(1); // the outline's colour shows between the segments
    for (int i = 0; i < segments.size(); ++i) {
        auto *button = new SegmentButton(segments[i].label, this);
        button->first = i == 0;
        button->last = i == segments.size() - 1;
        connect(button, &QAbstractButton::clicked, this, [this, i] { choose(i); });
        layout->addWidget(button);
        m_buttons.append(button);
    }
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setSelected(selected);
}

void SegmentedButtons::setSelected(const QVariant &value)
{
    m_selected = value;
    for (int i = 0; i < m_buttons.size(); ++i) {
        auto *button = static_cast<SegmentButton *>(m_buttons[i]);
        // Every button is rewritten, which also clears the former selection; segments with equal
        // values are marked together.
        button->selected = m_segments[i].value == value;
        button->update();
    }
}

void SegmentedButtons::setLabel(int index, const QString &label)
{
    if (index < 0 || index >= m_buttons.size())
        return;
    m_segments[index].label = label;
    static_cast<SegmentButton *>(m_buttons[index])->setLabel(label);
}

void SegmentedButtons::setLabelsShown(int index, const QStringList &labels)
{
    if (index >= 0 && index < m_buttons.size())
        static_cast<SegmentButton *>(m_buttons[index])->setLabelsShown(labels);
}

void SegmentedButtons::choose(int index)
{
    const QVariant value = m_segments[index].value;
    if (value == m_selected)
        return;
    // Done before the callback, so selected() called from inside it returns the new value.
    setSelected(value);
    if (m_onChosen) {
        // The copy keeps the running function alive when it calls setOnChosen.
        const OnChosen onChosen = m_onChosen; // may replace itself
        onChosen(value);
    }
}

void SegmentedButtons::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(Palette::disabledButtonOpacity);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(Palette::controlBorder));
    // A filled shape behind the buttons, 1 px larger on each side, so its radius is 5 to their 4
    // and the curves stay parallel.
    painter.drawRoundedRect(QRectF(rect()), corner + 1, corner + 1);
}
