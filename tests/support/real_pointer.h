#pragma once

#include <QList>
#include <QPoint>
#include <QString>

#include <optional>

class QWidget;

// The pointer of a real X server (Xvfb), moved and clicked with xdotool as a hand on a mouse would: what the offscreen
// platform cannot show, such as a menu holding the pointer while it is open or the enter a window gets when a window
// over it closes. Tests that need it are suites named RealPointer*; CTest runs them on an X server of their own
// (tests/support/on_xvfb) with BANDWING_TEST_PLATFORM=xcb, and elsewhere they are skipped.
//
//   if (const auto reason = RealPointer::unavailable())
//       GTEST_SKIP() << reason->toStdString();
//   RealPointer::moveTo(button);
//   RealPointer::click();
namespace RealPointer {

// Why these tests cannot run here (not on the X platform); none when they can. Under X without xdotool the test
// fails instead, so a machine that should run them never skips them quietly.
[[nodiscard]] std::optional<QString> unavailable();

// Moves the pointer there (global coordinates, or a widget's centre) and waits until the program saw it arrive.
void moveTo(QPoint global);
void moveTo(const QWidget *widget);
// Presses and releases the left button where the pointer is, and waits until the press reached the program.
void click();
// Clicks at each point in turn in one quick gesture, as a hand that knows where it goes: the program may hear the
// pointer come, the press, the release and the pointer go in one turn of its event loop. Waits until every press
// reached the program.
void quickClicks(const QList<QPoint> &points);
// Moves onto the widget's centre and clicks there.
void clickOn(const QWidget *widget);
// Lets the program take what the window system sent so far (the enter and leave that follow a window closing).
void settle();

} // namespace RealPointer

class DeskButton;

// The button shows no hover look: not hovered, and its own fill once its look has settled, read off its picture.
void expectButtonAtRest(DeskButton *button);
