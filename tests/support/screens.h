#pragma once

#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>

class QColor;
class QImage;
class QRect;
class QWidget;

// Screens in tests: render a screen offscreen with the application's theme and fonts, check its layout, and save
// a picture of it.
//
// Conventions
// - A screen's picture test is a suite whose name starts with "Screens" (ScreensConsole.linked): scripts/screenshots
//   runs exactly these suites with BANDWING_SCREENSHOTS set to build/screenshots and so writes
//   build/screenshots/<name>.png; in CTest the same tests run as layout checks that can fail.
// - Pictures are named after the screen and its state, lower case with hyphens: "console-linked",
//   "song-library-empty", "show-mode-encore". One name per picture across the project. A screen with a minimum
//   size of its own is pictured at that size too, as <name>-min.png.
// - Fill screens from the sample library (support/sample_library.h), so pictures look alike and real.
// - A label that shortens its text on purpose (a long song name in a fixed column) sets the dynamic property
//   "elides" to true; every other label and button must show its whole text.
//
//   class ScreensConsole : public ::testing::Test {
//       void SetUp() override { useAppTheme(); }
//   };
//   TEST_F(ScreensConsole, linked)
//   {
//       ConsoleScreen screen(...);
//       checkScreen(&screen, QStringLiteral("console-linked"));   // show at 1200 × 780, check, save
//   }

// The size every screen is shown and pictured at.
inline constexpr QSize screenSize{1200, 780};
// The main window's minimum size: the smallest window the operator can make.
inline constexpr QSize smallestWindow{960, 600};

// Gives the application the theme (once per test program). Call it before the screen's widgets are made (in the
// fixture's SetUp), as the application applies it before it builds its window.
void useAppTheme();

// The highest contrast ratio (Palette::contrast) against the colour of any pixel of the image within the area: how well
// what is drawn there stands out from it.
[[nodiscard]] double strongestContrast(const QImage &image, const QRect &area, const QColor &against);

// Applies the theme, shows the widget at the size and lets its layouts settle.
void showScreen(QWidget *widget, QSize size = screenSize);

// What is wrong with the layout of the widget as it stands now, one sentence per problem, each naming the widget
// by its objectName path: a visible child outside its parent, two visible siblings of one layout overlapping, a
// label or button whose text is cut off (wider or taller than its box, or shortened), a widget squeezed below its
// layout's minimum, the content of a scroll area wider than its view when it cannot scroll sideways, a menu entry
// shortened, the focused text field's cursor away from where typing goes.
[[nodiscard]] QStringList layoutProblems(QWidget *widget);

// Whether a focused text field paints its cursor where typing goes, when drawn at the scale (2 for a high-density
// screen): none when it does, or when there is nothing to place it against (an empty field, a selection).
[[nodiscard]] std::optional<QString> textCursorProblem(QWidget *field, qreal scale = 1.0);
// The same of what the screen shows of the field now, as its repaints left it (a field that scrolls as it is typed
// into must leave no cursor where it was): one cursor, where typing goes. The field's window is shown.
[[nodiscard]] std::optional<QString> shownTextCursorProblem(QWidget *field);
// Runs the event loop until the widget has had no paint for quietMs: the repaints asked for so far have reached the
// screen.
void settlePaints(QWidget *widget, int quietMs = 100);

// Fails the test with each of layoutProblems().
void expectGoodLayout(QWidget *widget);

// Saves the widget as <name>.png in the folder named by BANDWING_SCREENSHOTS; nothing when it is not set. At a
// scale of 2 it is drawn as on a high-density screen, twice as many pixels each way.
void saveScreenshot(QWidget *widget, const QString &name, qreal scale = 1.0);

// showScreen, expectGoodLayout (of the menu open over it too, if any) and saveScreenshot, failing when the widget
// needs more room than the size (its layout's minimum is larger); then, when the widget has a minimum size of its own
// (a window's minimum), shows it at that size too, checks the layout there and saves it as <name>-min.
void checkScreen(QWidget *widget, const QString &name, QSize size = screenSize);
