#include "runner/main_window.h"
#include "shell/ui/app_entry.h"
#include "support/test_helpers.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

TEST(AppEntry, keepsTheArgumentsInOrder)
{
    const QStringList arguments{QStringLiteral("--first"), QStringLiteral("Zürich set.bandwingbook"), QString(),
                                QStringLiteral("last")};
    AppEntry entry(arguments);
    EXPECT_EQ(entry.arguments(), arguments);
}

TEST(AppEntry, fillsTheWindowWithAnEmptyDarkPage)
{
    AppEntry entry({});
    MainWindow window([](QObject *, MainWindow::ExitAnswer) {});
    entry.fillWindow(window);

    QWidget *page = window.centralWidget();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->objectName(), QStringLiteral("empty-page"));
    EXPECT_TRUE(page->autoFillBackground());
    EXPECT_EQ(page->palette().color(QPalette::Window), QColor(0x1E, 0x1E, 0x1E));
    EXPECT_TRUE(page->children().isEmpty());
}

TEST(AppEntry, allowsTheExitAfterTheRequestHasReturned)
{
    AppEntry entry({});
    QObject context;
    int answers = 0;
    bool allowed = false;
    entry.requestExit(&context, [&](bool yes) {
        ++answers;
        allowed = yes;
    });
    EXPECT_EQ(answers, 0);
    pumpOnce();
    EXPECT_EQ(answers, 1);
    EXPECT_TRUE(allowed);
}

TEST(AppEntry, answerIsDroppedWhenItsContextIsGone)
{
    AppEntry entry({});
    auto context = std::make_unique<QObject>();
    bool answered = false;
    entry.requestExit(context.get(), [&](bool) { answered = true; });
    context.reset();
    pumpOnce();
    EXPECT_FALSE(answered);
}

TEST(AppEntry, windowClosesOnceTheApplicationAllows)
{
    AppEntry entry({});
    MainWindow window([&entry](QObject *context, MainWindow::ExitAnswer answer) {
        entry.requestExit(context, std::move(answer));
    });
    entry.fillWindow(window);
    window.show();

    EXPECT_FALSE(window.close());
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(pumpUntil([&] { return !window.isVisible(); }));
}
