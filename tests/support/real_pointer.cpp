#include "support/real_pointer.h"

#include "support/test_helpers.h"

#include "theme/ui/desk_button.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QImage>
#include <QMouseEvent>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// What the program has heard of the pointer, from every window: its last move and how many presses came.
class PointerWatch final : public QObject {
public:
    PointerWatch() { QCoreApplication::instance()->installEventFilter(this); }

    std::optional<QPoint> lastMove;
    int presses = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched->isWindowType()) {
            if (event->type() == QEvent::MouseMove)
                lastMove = static_cast<QMouseEvent *>(event)->globalPosition().toPoint();
            else if (event->type() == QEvent::MouseButtonPress)
                ++presses;
        }
        return false;
    }
};

PointerWatch &watch()
{
    static auto *instance = new PointerWatch; // lives as long as the application
    return *instance;
}

// The point in the X server's own pixels: under a scale factor (QT_SCALE_FACTOR=2) Qt's are larger.
QStringList serverPoint(QPoint global)
{
    const qreal ratio = QGuiApplication::primaryScreen()->devicePixelRatio();
    return {QString::number(qRound(global.x() * ratio)), QString::number(qRound(global.y() * ratio))};
}

void xdotool(const QStringList &arguments)
{
    const int exitCode = QProcess::execute(QStringLiteral("xdotool"), arguments);
    ASSERT_EQ(exitCode, 0) << "xdotool " << arguments.join(u' ').toStdString();
}

} // namespace

namespace RealPointer {

std::optional<QString> unavailable()
{
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
        return QStringLiteral("needs a real X server: run through tests/support/on_xvfb with "
                              "BANDWING_TEST_PLATFORM=xcb");
    EXPECT_FALSE(QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        << "xdotool is missing: run scripts/deps";
    watch();
    return std::nullopt;
}

void moveTo(QPoint global)
{
    if (QCursor::pos() == global)
        return; // no move to hear
    watch().lastMove.reset();
    xdotool(QStringList{QStringLiteral("mousemove")} + serverPoint(global));
    EXPECT_TRUE(pumpUntil([global] { return watch().lastMove == global; }, 10'000))
        << "the program heard no move to " << global.x() << "," << global.y();
    settle();
}

void moveTo(const QWidget *widget)
{
    moveTo(widget->mapToGlobal(widget->rect().center()));
}

void click()
{
    const int before = watch().presses;
    xdotool({QStringLiteral("click"), QStringLiteral("1")});
    EXPECT_TRUE(pumpUntil([before] { return watch().presses > before; }, 10'000)) << "the program heard no press";
    settle();
}

void quickClicks(const QList<QPoint> &points)
{
    const int before = watch().presses;
    QStringList steps;
    for (const QPoint &point : points)
        steps << QStringLiteral("mousemove") << serverPoint(point) << QStringLiteral("click") << QStringLiteral("1");
    xdotool(steps);
    const int wanted = before + int(points.size());
    EXPECT_TRUE(pumpUntil([wanted] { return watch().presses >= wanted; }, 10'000))
        << "the program heard " << watch().presses - before << " of " << points.size() << " presses";
    settle();
}

void clickOn(const QWidget *widget)
{
    moveTo(widget);
    click();
}

void settle()
{
    // Asking the server where the pointer is answers after every event it sent before; the wait lets the program
    // take them (the enter and leave of a window that closed, the release after a press).
    (void)QCursor::pos();
    pumpFor(150);
}

} // namespace RealPointer

void expectButtonAtRest(DeskButton *button)
{
    EXPECT_FALSE(button->isHovered()) << button->label().toStdString();
    ASSERT_TRUE(pumpUntil([button] { return !button->isAnimating(); }, 10'000));
    // Left of the label, inside the corners and the pressed button's shrink.
    EXPECT_EQ(button->grab().toImage().pixelColor(8, button->height() / 2).name().toStdString(),
              button->fill().name().toStdString())
        << button->label().toStdString();
}
