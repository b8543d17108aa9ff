/*
 * Opens a card under an anchor widget and reports how it was closed. Content that calls finish()
 * makes the card emit its signal, which asks the dialog service to close it; the callback given to
 * open() then calls finish() again and passes the value on. The card's flag lets only the first
 * finish() emit, whichever side it came from.
 */
#include "theme/ui/flyout.h"

#include "theme/ui/dialog_service.h"
#include "theme/ui/palette.h"

#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace {
constexpr int edgeMargin = 8;
constexpr int anchorGap = 4;
} // namespace

Flyout::Flyout(int width, QWidget *parent) : QFrame(parent), m_width(width)
{
    setObjectName(QStringLiteral("flyout"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);
    QSizePolicy policy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void Flyout::finish(std::optional<QVariant> value)
{
    if (m_finished)
        return;
    // Set before the signal, as closing can lead back here through the callback in showFlyout().
    m_finished = true;
    emit finished(std::move(value));
}

void Flyout::setContent(QWidget *content)
{
    if (m_content)
        delete m_content;
    m_content = content;
    if (m_content)
        layout()->addWidget(m_content);
}

QSize Flyout::sizeHint() const
{
    // Negative when the content's height does not depend on its width; the layout's own hint
    // serves then.
    const int height = heightForWidth(m_width);
    return {m_width, height >= 0 ? height : layout()->totalSizeHint().height()};
}

void Flyout::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(Palette::controlBorder), 1));
    painter.setBrush(QColor(Palette::surface));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

int flyoutLeft(int anchorX, int width, int areaWidth)
{
    // A 300 px card in a 500 px area with its anchor at 400 gets min(400, 192) = 192. In a 304 px
    // area the upper bound would be −4, so qMax lifts it to 8 and keeps the range in order.
    return qBound(edgeMargin, anchorX, qMax(edgeMargin, areaWidth - width - edgeMargin));
}

Flyout *showFlyout(QWidget *anchor, const FlyoutBuilder &builder, int width, QObject *context, FlyoutAnswer answer)
{
    QWidget *window = anchor->window();
    auto *flyout = new Flyout(width);
    if (builder)
        flyout->setContent(builder(*flyout));
    const QPoint corner = anchor->mapTo(window, QPoint(0, anchor->height() + anchorGap));
    DialogService &service = DialogService::of(window);
    QObject::connect(flyout, &Flyout::finished, &service,
                     [&service, flyout](std::optional<QVariant> value) { service.close(flyout, std::move(value)); });
    service.open(
        flyout, false,
        [corner, width](QSize area, QSize card) {
            return QRect(flyoutLeft(corner.x(), width, area.width()), corner.y(), width, card.height());
        },
        context,
        [flyout, answer = std::move(answer)](std::optional<QVariant> value) {
            flyout->finish(std::nullopt); // marks it done when the barrier closed it
            if (answer)
                answer(std::move(value));
        });
    return flyout;
}
