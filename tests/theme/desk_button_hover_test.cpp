#include "theme/ui/desk_button.h"
#include "theme/ui/desk_menu_button.h"
#include "theme/ui/dialog_service.h"
#include "theme/ui/mac_menu.h"

#include "support/named_rows.h"
#include "support/screens.h"
#include "support/test_helpers.h"

#include <QApplication>
#include <QCursor>
#include <QEnterEvent>
#include <QImage>
#include <QMouseEvent>
#include <QStackedWidget>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

// The pointer moved as the window system moves it, so Qt sends its own enter and leave events.
void pointTo(QWidget *widget, QPoint local)
{
    QCursor::setPos(widget->mapToGlobal(local));
    QApplication::processEvents();
}

void pointTo(QWidget *widget)
{
    pointTo(widget, widget->rect().center());
}

// A button on the page, and a place on the page away from it.
class ButtonHover : public ::testing::Test {
protected:
    void SetUp() override
    {
        useAppTheme();
        auto *layout = new QVBoxLayout(&window);
        stack = new QStackedWidget(&window);
        layout->addWidget(stack);
        page = new QWidget;
        auto *pageLayout = new QVBoxLayout(page);
        pageLayout->setAlignment(Qt::AlignTop | Qt::AlignLeft);
        stack->addWidget(page);
        elsewhere = new QWidget(&window);
        elsewhere->setFixedHeight(120);
        layout->addWidget(elsewhere);
    }

    void add(DeskButton *button) { page->layout()->addWidget(button); }

    void show()
    {
        window.resize(600, 400);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(pumpUntil([&] { return window.isActiveWindow(); }));
    }

    // Pressed and released with the pointer over the button.
    static void tap(DeskButton *button)
    {
        pointTo(button);
        ASSERT_TRUE(button->isHovered());
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        pumpOnce();
    }

    static void expectPlain(DeskButton *button)
    {
        EXPECT_FALSE(button->isHovered());
        EXPECT_EQ(button->shownFill(), button->fill());
    }

    QWidget window;
    QStackedWidget *stack = nullptr;
    QWidget *page = nullptr;
    QWidget *elsewhere = nullptr;
};

struct MenuCloseCase {
    const char *name;
    enum class Close { escapeAway, choice, escapeOverTheButton } close;
    bool hoveredAfter;
};

// A desktop window system gives an open menu the pointer: the pointer's moves go to the menu, and the button that
// opened it hears no leave while the pointer goes elsewhere.
class ButtonHoverAfterMenu : public ButtonHover, public ::testing::WithParamInterface<MenuCloseCase> {};

TEST_P(ButtonHoverAfterMenu, followsThePointerOnceTheMenuCloses)
{
    int chosen = 0;
    auto *button = new DeskMenuButton(
        QStringLiteral("Import / Export"),
        [] {
            return QList<MacMenuEntry>{MacMenuItem{1, QStringLiteral("Open a CSV file…")}};
        },
        [&chosen](const QVariant &) { ++chosen; });
    add(button);
    show();
    tap(button);
    MacMenu *menu = MacMenu::openMenu();
    ASSERT_TRUE(menu);
    menu->grabMouse();
    using Close = MenuCloseCase::Close;
    switch (GetParam().close) {
    case Close::escapeAway:
        QTest::mouseMove(elsewhere, elsewhere->rect().center());
        QTest::keyClick(menu, Qt::Key_Escape);
        break;
    case Close::choice: {
        auto *entry = menu->findChild<MacMenuRow *>(QStringLiteral("menu-item"));
        QTest::mouseMove(entry, entry->rect().center());
        QTest::mouseClick(entry, Qt::LeftButton, {}, entry->rect().center());
        break;
    }
    case Close::escapeOverTheButton:
        QTest::mouseMove(button, button->rect().center() + QPoint(3, 0));
        QTest::keyClick(menu, Qt::Key_Escape);
        break;
    }
    ASSERT_TRUE(pumpUntil([] { return !MacMenu::openMenu(); }));
    pumpOnce();
    EXPECT_EQ(chosen, GetParam().close == Close::choice ? 1 : 0);
    if (GetParam().hoveredAfter)
        EXPECT_TRUE(button->isHovered());
    else
        expectPlain(button);
}

INSTANTIATE_TEST_SUITE_P(
    Closes, ButtonHoverAfterMenu,
    ::testing::Values(MenuCloseCase{"byEscapeWithThePointerAway", MenuCloseCase::Close::escapeAway, false},
                      MenuCloseCase{"byAChoice", MenuCloseCase::Close::choice, false},
                      MenuCloseCase{"byEscapeWithThePointerOverTheButton", MenuCloseCase::Close::escapeOverTheButton,
                                    true}),
    [](const ::testing::TestParamInfo<MenuCloseCase> &info) { return std::string(info.param.name); });

TEST_F(ButtonHover, isGoneAfterTheDialogItOpenedClosesWithThePointerElsewhere)
{
    auto *button = new DeskButton(QStringLiteral("Add songs"), [this] {
        DialogService::of(&window).message(QStringLiteral("Added"), QStringLiteral("Three songs."), &window);
    });
    add(button);
    show();
    tap(button);
    AppDialog *dialog = DialogService::of(&window).topDialog();
    ASSERT_TRUE(dialog);
    auto *ok = dialog->findChild<DeskButton *>(QStringLiteral("dialog-ok"));
    ASSERT_TRUE(ok);
    tap(ok);
    ASSERT_FALSE(DialogService::of(&window).isOpen());
    expectPlain(button);
}

TEST_F(ButtonHover, isGoneWhenItsPageGivesWayAndComesBackWithThePointerElsewhere)
{
    auto *done = new DeskButton(QStringLiteral("Done"), [this] { stack->setCurrentIndex(0); });
    auto *other = new QWidget;
    auto *otherLayout = new QVBoxLayout(other);
    otherLayout->setAlignment(Qt::AlignBottom | Qt::AlignRight);
    otherLayout->addWidget(done);
    stack->addWidget(other);
    auto *button = new DeskButton(QStringLiteral("Show Mode"), [this] { stack->setCurrentIndex(1); });
    add(button);
    show();
    tap(button);
    ASSERT_EQ(stack->currentIndex(), 1);
    tap(done);
    ASSERT_EQ(stack->currentIndex(), 0);
    expectPlain(button);
}

// A quick click that opens a menu: the pointer comes, presses, releases and is taken by the menu before the look has
// begun to change. The look settles on the last of them, the plain fill.
TEST_F(ButtonHover, settlesPlainAfterEnterPressReleaseAndLeaveInOneTurn)
{
    auto *button = new DeskButton(QStringLiteral("Import / Export"), [] {});
    add(button);
    show();
    const QPoint over = button->rect().center();
    const QPoint global = button->mapToGlobal(over);
    QEnterEvent enter(over, button->mapTo(&window, over), global);
    QMouseEvent press(QEvent::MouseButtonPress, over, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, over, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QEvent leave(QEvent::Leave);
    for (QEvent *event : std::initializer_list<QEvent *>{&enter, &press, &release, &leave})
        QApplication::sendEvent(button, event);
    ASSERT_TRUE(pumpUntil([button] { return !button->isAnimating(); }));
    expectPlain(button);
    EXPECT_EQ(button->grab().toImage().pixelColor(8, button->height() / 2).name().toStdString(),
              button->fill().name().toStdString());
}

// What a desktop window system can leave behind: the button heard the pointer come (a window above it closed with
// the pointer there) while Qt's last pointer receiver is another widget, so Qt itself sends the button no leave.
class ButtonHoverWithoutALeave : public ButtonHover {
protected:
    DeskButton *hoveredButton()
    {
        auto *button = new DeskButton(QStringLiteral("Add songs"), [] {});
        add(button);
        show();
        const QPoint over = button->rect().center();
        QEnterEvent enter(over, button->mapTo(&window, over), button->mapToGlobal(over));
        QApplication::sendEvent(button, &enter);
        EXPECT_TRUE(button->isHovered());
        return button;
    }
};

TEST_F(ButtonHoverWithoutALeave, isGoneAtThePointersNextMoveElsewhere)
{
    DeskButton *button = hoveredButton();
    const QPoint away = elsewhere->mapTo(&window, elsewhere->rect().center());
    QMouseEvent move(QEvent::MouseMove, away, away, window.mapToGlobal(away), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(window.windowHandle(), &move);
    expectPlain(button);
}

TEST_F(ButtonHoverWithoutALeave, isGoneWhenItsPageGivesWayAndComesBack)
{
    DeskButton *button = hoveredButton();
    stack->addWidget(new QWidget);
    stack->setCurrentIndex(1);
    stack->setCurrentIndex(0);
    pumpOnce();
    expectPlain(button);
}

} // namespace
