#include "console_screen_fixture.h"

#include "support/real_pointer.h"

#include <QGuiApplication>
#include <QProcess>
#include <QScreen>

namespace {

// The Console on a real X server, where the pointer comes as the window system sends it: also at twice the scale
// (CTest runs these at QT_SCALE_FACTOR=2 too).
class RealPointerAddress : public ConsoleScreenTest {
protected:
    void SetUp() override
    {
        if (const std::optional<QString> reason = RealPointer::unavailable())
            GTEST_SKIP() << reason->toStdString();
        ConsoleScreenTest::SetUp();
        if (HasFatalFailure())
            return;
        // Inside the X server's screen at either scale.
        const QSize room = QGuiApplication::primaryScreen()->availableSize() - QSize(80, 80);
        screen->resize(std::min(screen->width(), room.width()), std::min(screen->height(), room.height()));
        screen->move(40, 40);
        screen->activateWindow();
        ASSERT_TRUE(pumpUntil([this] { return screen->isActiveWindow(); }, 10'000));
        // The address once its look-up has answered.
        address = find<QLabel>(QStringLiteral("console-addresses"));
        ASSERT_TRUE(address);
        ASSERT_TRUE(pumpUntil([this] { return address->text().front().isDigit() || address->text().startsWith(u'N'); },
                              10'000));
    }

    QLabel *address = nullptr;
};

// The pointer jumps onto the address, from the far side of the window or from outside it, and a double click there
// selects a word of it.
TEST_F(RealPointerAddress, selectsAfterThePointerJumpsOntoIt)
{
    const QPoint firstWord = address->mapToGlobal(QPoint(6, address->fontMetrics().height() / 2));
    for (const bool outside : {false, true}) {
        SCOPED_TRACE(outside ? "from outside the window" : "from inside the window");
        if (outside) {
            // The screen's corner, where no window of the program is: the program hears the pointer leave.
            ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"),
                                        {QStringLiteral("mousemove"), QStringLiteral("0"), QStringLiteral("0")}),
                      0);
            RealPointer::settle();
        } else {
            RealPointer::moveTo(screen->mapToGlobal(QPoint(screen->width() - 10, screen->height() - 10)));
        }
        address->setSelection(0, 0);
        RealPointer::quickClicks({firstWord, firstWord});
        EXPECT_TRUE(pumpUntil([this] { return !address->selectedText().isEmpty(); }, 10'000))
            << "nothing selected in " << address->text().toStdString();
    }
}

} // namespace
