#pragma once

#include "console/console_link.h"
#include "console/ui/console_screen.h"
#include "desk/desk_sync.h"
#include "library/library_store.h"
#include "sync/song_edits.h"
#include "theme/ui/desk_button.h"

#include "support/fake_desk.h"
#include "support/link_log.h"
#include "support/screens.h"
#include "support/test_controllers.h"
#include "support/test_helpers.h"
#include "support/test_link.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

// The Console page over the run's controllers, their console link aimed at a fake desk on loopback and their
// library store in a temporary folder, at the window size of the application.
class ConsoleScreenTest : public ::testing::Test {
protected:
    explicit ConsoleScreenTest(bool paused = false) : t(settingsFor(desk), paused) {}

    // The page's form holds real port numbers, so the link listens on a port that was free a moment ago rather
    // than on port 0.
    static ConsoleSettings settingsFor(const FakeDesk &desk)
    {
        ConsoleSettings settings = TestLink::loopbackSettings(desk.port());
        settings.listenPort = freeUdpPort();
        return settings;
    }

    static quint16 freeUdpPort()
    {
        QUdpSocket probe;
        EXPECT_TRUE(probe.bind(QHostAddress::LocalHost, 0));
        return probe.localPort();
    }

    void SetUp() override
    {
        useAppTheme();
        quint16 listening = t.waitUntilListening();
        // Another program running beside the tests may have taken the port since it was free: take another.
        for (int attempt = 0; listening == 0 && attempt < 5; ++attempt) {
            ConsoleSettings settings = link.settings();
            settings.listenPort = freeUdpPort();
            link.update(settings);
            listening = t.waitUntilListening();
            link.clearLog();
        }
        ASSERT_NE(listening, 0);
        desk.answerTo(listening);
        screen = std::make_unique<ConsoleScreen>(link, sync, *edits, t.platform);
        screen->resize(1200, 780);
        screen->show();
        settle();
    }

    void TearDown() override { screen.reset(); }

    // Lets the posted refreshes run.
    static void settle()
    {
        pumpOnce();
        pumpOnce();
    }

    // Moves the manual clock (the status card's tick and the link's watches follow it) and lets the page refresh.
    void advance(qint64 ms)
    {
        t.clock.advance(ms);
        settle();
    }

    template <typename T = QWidget>
    [[nodiscard]] T *find(const QString &key) const
    {
        T *widget = screen->findChild<T *>(key);
        EXPECT_NE(widget, nullptr) << key.toStdString();
        return widget;
    }

    [[nodiscard]] QString text(const QString &key) const
    {
        const QLabel *label = find<QLabel>(key);
        return label ? label->text() : QString();
    }

    [[nodiscard]] bool shown(const QString &key) const
    {
        const QWidget *widget = find(key);
        return widget && widget->isVisibleTo(screen.get());
    }

    // The next control after this one that Tab moves to.
    [[nodiscard]] QWidget *nextTabStop(QWidget *from) const
    {
        for (QWidget *next = from->nextInFocusChain(); next != from; next = next->nextInFocusChain()) {
            if ((next->focusPolicy() & Qt::TabFocus) && next->isEnabled() && next->isVisibleTo(screen.get()))
                return next;
        }
        return nullptr;
    }

    // The desk checklist is made only when the desk first needs checking: until then there is none to show.
    [[nodiscard]] bool checklistShown() const
    {
        const QWidget *card = screen->findChild<QWidget *>(QStringLiteral("console-no-answer"));
        return card && card->isVisibleTo(screen.get());
    }

    [[nodiscard]] bool enabled(const QString &key) const
    {
        const auto *button = find<DeskButton>(key);
        return button && button->hasAction() && button->isEnabled();
    }

    void click(const QString &key)
    {
        QWidget *widget = find(key);
        ASSERT_TRUE(widget);
        QTest::mouseClick(widget, Qt::LeftButton);
        settle();
    }

    // Replaces a field's text as typing would, and lets the page refresh.
    void type(const QString &key, const QString &value)
    {
        QLineEdit *edit = find<QLineEdit>(key);
        ASSERT_TRUE(edit);
        edit->selectAll();
        const bool ascii = std::all_of(value.begin(), value.end(), [](QChar c) { return c.unicode() < 128; });
        if (value.isEmpty())
            QTest::keyClick(edit, Qt::Key_Backspace);
        else if (ascii)
            QTest::keyClicks(edit, value);
        else
            edit->insert(value); // key events carry ASCII only
        settle();
    }

    // Waits (real time) until the desk has recorded a command line that satisfies the condition.
    bool deskGot(const QString &line)
    {
        return pumpUntil([&] { return desk.commands().contains(line); });
    }

    [[nodiscard]] QStringList logged(LogKind kind) const { return loggedTexts(link.log(), kind); }

    void hello(const QString &version)
    {
        sync.handle(
            OscMessage(QStringLiteral("/bw/hello"), {OscString{version}, OscString{QString()}, OscString{QString()}}));
        settle();
    }

    ManualClock deskClock;
    FakeDesk desk{deskClock};
    TestControllers t;
    ConsoleLink &link = t.app().link();
    DeskSync &sync = t.app().deskSync();
    LibraryStore *store = &t.app().store();
    SongEdits *edits = &t.app().songEdits();
    std::unique_ptr<ConsoleScreen> screen;
};
