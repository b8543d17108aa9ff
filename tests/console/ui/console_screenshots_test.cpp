/*
 * Drives the Console page against a scripted desk and pictures it linked, paused, unanswered and
 * narrow. The scripts are filled before the base fixture is set up; each test then brings the page
 * to its state with clicks and typed text, waits for the desk's replies where there are some, and
 * advances by fixed steps. A check of the page's text or of the link comes before each picture, so
 * a page in the wrong state fails there first.
 */
#include "console/ui/console_screen_fixture.h"

#include "support/screens.h"

namespace {

// The Console page in its main states, pictured and checked for its layout.
class ScreensConsole : public ConsoleScreenTest {
protected:
    // Interfaces and songs are in place before the base SetUp runs, so whatever it builds or looks
    // up finds them already there.
    void SetUp() override
    {
        t.platform.interfaces = {
            {QStringLiteral("Ethernet"), ip("192.168.1.20"), true, false},
            {QStringLiteral("Wi-Fi"), ip("10.0.0.14"), true, false},
            {QStringLiteral("Loopback"), ip("127.0.0.1"), true, true},
        };
        desk.script().list.form = FakeListScript::Form::songs;
        // Three songs to a message, so the six songs go out as two messages.
        desk.script().list.songsPerMessage = 3;
        const char *names[] = {"Northbound", "Slow Tide", "Run for the Hills", "Copper Sky", "Ember", "Harbour Lights"};
        const char *uids[] = {"BWA2B3C4", "BWK7M8N9", "BWQ2R3S4", "BWT5U6V7", "BWW8X9Y2", "BWZ3A4B5"};
        // The numbers follow from the index: the first song has tempo 100, song number 1, sequence
        // 201 and macro 101, the last has 120, 6, 206 and 106.
        for (int i = 0; i < 6; ++i)
            desk.script().songs << FakeSong{
                QString::fromLatin1(uids[i]), QString::fromUtf8(names[i]), 100 + 4 * i, i + 1, 201 + i, 101 + i};
        ConsoleScreenTest::SetUp();
    }

    // A short session: the hello and song list, the test command and its echo, a typed line.
    void linkWithTraffic()
    {
        sync.requestList({.hello = true});
        ASSERT_TRUE(pumpUntil([&] { return sync.listsReceived() == 1; }));
        advance(1200);
        click(QStringLiteral("console-test"));
        // Both must hold before anything is typed: the echo of the test is back and no list is
        // still on its way.
        ASSERT_TRUE(pumpUntil([&] { return link.lastTestRoundTrip().has_value() && !sync.listPending(); }));
        advance(2500);
        type(QStringLiteral("console-command"), QStringLiteral("Go+ Sequence 201"));
        click(QStringLiteral("console-send"));
        type(QStringLiteral("console-command"), QStringLiteral("Label Sequence 201 \"Northbound\""));
        click(QStringLiteral("console-send"));
        ASSERT_TRUE(deskGot(QStringLiteral("Label Sequence 201 \"Northbound\"")));
        advance(3000);
    }

    // Pictures without a button lit by the pointer that last clicked it.
    void picture(const QString &name, QSize size = screenSize)
    {
        // The corner is reckoned from the size asked for, not from the screen's present one: at
        // 640 by 780 the pointer goes to (636, 776).
        QTest::mouseMove(screen.get(), QPoint(size.width() - 4, size.height() - 4));
        checkScreen(screen.get(), name, size);
    }
};

TEST_F(ScreensConsole, linked)
{
    linkWithTraffic();
    ASSERT_EQ(text(QStringLiteral("console-status-title")), QStringLiteral("Desk · confirmed"));
    picture(QStringLiteral("console-linked"));
}

TEST_F(ScreensConsole, paused)
{
    linkWithTraffic();
    // This click pauses the link, so the command entered next meets a paused link. Return sends it
    // here, in place of the send button.
    click(QStringLiteral("console-desk-link"));
    type(QStringLiteral("console-command"), QStringLiteral("Clear"));
    QTest::keyClick(find<QLineEdit>(QStringLiteral("console-command")), Qt::Key_Return);
    advance(1000);
    ASSERT_TRUE(link.paused());
    picture(QStringLiteral("console-paused"));
}

TEST_F(ScreensConsole, deskNotAnswering)
{
    // The desk is silent before the test is sent, so no echo can come from it.
    desk.script().silent = true;
    type(QStringLiteral("console-host"), QStringLiteral("192.168.1.50"));
    click(QStringLiteral("console-test"));
    advance(4000);
    ASSERT_TRUE(shown(QStringLiteral("console-no-answer")));
    picture(QStringLiteral("console-not-answering"));
}

TEST_F(ScreensConsole, narrow)
{
    linkWithTraffic();
    ASSERT_EQ(text(QStringLiteral("console-status-title")), QStringLiteral("Desk · confirmed"));
    picture(QStringLiteral("console-narrow"), QSize(640, 780));
}

} // namespace
