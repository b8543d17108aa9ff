#include "theme/ui/app_dialog.h"
#include "theme/ui/desk_button.h"
#include "theme/ui/desk_menu_button.h"
#include "theme/ui/dialog_service.h"
#include "theme/ui/fonts.h"
#include "theme/ui/mac_menu.h"
#include "theme/ui/palette.h"
#include "theme/ui/plain_label.h"

#include "support/real_pointer.h"
#include "support/screens.h"
#include "support/test_helpers.h"

#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// A window with a button at its top left and room elsewhere, on a real X server: the pointer is moved and clicked
// as the operator's hand would, so the window system, not the test, decides which enter and leave Qt hears.
class RealPointerHover : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const std::optional<QString> reason = RealPointer::unavailable())
            GTEST_SKIP() << reason->toStdString();
        useAppTheme();
        auto *layout = new QVBoxLayout(&window);
        stack = new QStackedWidget(&window);
        layout->addWidget(stack);
        page = new QWidget;
        auto *pageLayout = new QVBoxLayout(page);
        pageLayout->setAlignment(Qt::AlignTop | Qt::AlignLeft);
        stack->addWidget(page);
        elsewhere = new QWidget(&window);
        elsewhere->setObjectName(QStringLiteral("elsewhere"));
        elsewhere->setFixedHeight(200);
        layout->addWidget(elsewhere);
    }

    void add(DeskButton *button) { page->layout()->addWidget(button); }

    void show()
    {
        window.setGeometry(100, 100, 700, 500);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(pumpUntil([&] { return window.isActiveWindow(); }, 10'000));
        RealPointer::moveTo(elsewhere);
    }

    // The fill the button shows once its look has settled, read off its picture.
    static QColor paintedFill(DeskButton *button)
    {
        EXPECT_TRUE(pumpUntil([button] { return !button->isAnimating(); }, 10'000));
        return button->grab().toImage().pixelColor(8, button->height() / 2);
    }

    QWidget window;
    QStackedWidget *stack = nullptr;
    QWidget *page = nullptr;
    QWidget *elsewhere = nullptr;
};

TEST_F(RealPointerHover, showsWhileThePointerRestsOnTheButton)
{
    auto *button = new DeskButton(QStringLiteral("Add songs"), [] {});
    add(button);
    show();
    RealPointer::moveTo(button);
    EXPECT_TRUE(button->isHovered());
    EXPECT_EQ(paintedFill(button).name().toStdString(),
              DeskButton::blendWhite(button->fill(), DeskButton::hoverOverlay).name().toStdString());
    RealPointer::moveTo(elsewhere);
    expectButtonAtRest(button);
}

TEST_F(RealPointerHover, isGoneAfterItsMenuClosedByAClickOutsideIt)
{
    auto *button = new DeskMenuButton(
        QStringLiteral("Import / Export"),
        [] {
            return QList<MacMenuEntry>{MacMenuItem{1, QStringLiteral("Open a CSV file…")}};
        },
        [](const QVariant &) {});
    add(button);
    show();
    RealPointer::clickOn(button);
    ASSERT_TRUE(pumpUntil([] { return MacMenu::openMenu(); }, 10'000));
    RealPointer::moveTo(MacMenu::openMenu());
    RealPointer::moveTo(elsewhere);
    RealPointer::click();
    ASSERT_TRUE(pumpUntil([] { return !MacMenu::openMenu(); }, 10'000));
    RealPointer::settle();
    expectButtonAtRest(button);
}

// One quick gesture: the pointer comes, presses, releases (the menu opens and takes the pointer) and leaves, all
// heard at once, then a click outside closes the menu.
TEST_F(RealPointerHover, isGoneAfterAQuickClickOpenedItsMenuAndAnotherOutsideClosedIt)
{
    auto *button = new DeskMenuButton(
        QStringLiteral("Import / Export"),
        [] {
            return QList<MacMenuEntry>{MacMenuItem{1, QStringLiteral("Open a CSV file…")}};
        },
        [](const QVariant &) {});
    add(button);
    show();
    RealPointer::quickClicks({button->mapToGlobal(button->rect().center()),
                              elsewhere->mapToGlobal(elsewhere->rect().center() + QPoint(40, 0))});
    ASSERT_TRUE(pumpUntil([] { return !MacMenu::openMenu(); }, 10'000));
    RealPointer::settle();
    expectButtonAtRest(button);
}

TEST_F(RealPointerHover, isGoneAfterItsMenuClosedByAChoice)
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
    RealPointer::clickOn(button);
    ASSERT_TRUE(pumpUntil([] { return MacMenu::openMenu(); }, 10'000));
    RealPointer::clickOn(MacMenu::openMenu()->findChild<MacMenuRow *>(QStringLiteral("menu-item")));
    ASSERT_TRUE(pumpUntil([] { return !MacMenu::openMenu(); }, 10'000));
    RealPointer::settle();
    EXPECT_EQ(chosen, 1);
    expectButtonAtRest(button);
}

// The in-window dialog's action lies away from the button that opened it, as "Add 11" and "Add song" do.
TEST_F(RealPointerHover, isGoneAfterTheDialogItOpenedClosesByItsAction)
{
    auto *button = new DeskButton(QStringLiteral("Add songs"), [this] {
        DialogService::of(&window).message(QStringLiteral("Added"), QStringLiteral("Three songs."), &window);
    });
    add(button);
    show();
    RealPointer::clickOn(button);
    ASSERT_TRUE(pumpUntil([this] { return DialogService::of(&window).isOpen(); }, 10'000));
    auto *ok = DialogService::of(&window).topDialog()->findChild<DeskButton *>(QStringLiteral("dialog-ok"));
    ASSERT_TRUE(ok);
    RealPointer::clickOn(ok);
    ASSERT_TRUE(pumpUntil([this] { return !DialogService::of(&window).isOpen(); }, 10'000));
    RealPointer::settle();
    expectButtonAtRest(button);
}

// A window of its own over the program's, as the file dialog is.
TEST_F(RealPointerHover, isGoneAfterAWindowItOpenedClosesWithThePointerElsewhere)
{
    QPointer<QDialog> dialog;
    auto *button = new DeskButton(QStringLiteral("Open"), [&dialog] {
        dialog = new QDialog;
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        auto *layout = new QVBoxLayout(dialog);
        auto *open = new DeskButton(QStringLiteral("Open"), [d = dialog.data()] { d->accept(); });
        open->setObjectName(QStringLiteral("file-open"));
        layout->addWidget(open);
        dialog->setGeometry(300, 400, 300, 150);
        dialog->open();
    });
    add(button);
    show();
    RealPointer::clickOn(button);
    ASSERT_TRUE(pumpUntil([&dialog] { return dialog && dialog->isActiveWindow(); }, 10'000));
    RealPointer::clickOn(dialog->findChild<DeskButton *>(QStringLiteral("file-open")));
    ASSERT_TRUE(pumpUntil([&dialog] { return !dialog; }, 10'000));
    RealPointer::settle();
    expectButtonAtRest(button);
}

// Show Mode's page takes the window and its Done lies elsewhere; Done brings the button's page back.
TEST_F(RealPointerHover, isGoneWhenThePageItOpenedGivesWayByAButtonElsewhere)
{
    auto *done = new DeskButton(QStringLiteral("Done"), [this] { stack->setCurrentIndex(0); });
    auto *other = new QWidget;
    auto *otherLayout = new QVBoxLayout(other);
    otherLayout->setAlignment(Qt::AlignBottom | Qt::AlignRight);
    otherLayout->addWidget(done);
    stack->addWidget(other);
    auto *button = new DeskButton(
        QStringLiteral("Show Mode"), [this] { stack->setCurrentIndex(1); }, ButtonKind::primary);
    add(button);
    show();
    RealPointer::clickOn(button);
    ASSERT_EQ(stack->currentIndex(), 1);
    RealPointer::clickOn(done);
    ASSERT_EQ(stack->currentIndex(), 0);
    RealPointer::settle();
    expectButtonAtRest(button);
}

// The address an operator copies stays as it was drawn as the pointer comes over it, and a double click then selects
// a word of it.
TEST_F(RealPointerHover, aLabelSelectableByThePointerSelectsOnceThePointerComes)
{
    QLabel *label = plainLabel(QStringLiteral("192.168.1.20  ·  10.0.0.5"), mono(13).font, QColor(Palette::text));
    selectableByPointer(label);
    page->layout()->addWidget(label);
    show();
    const QImage before = label->grab().toImage();
    EXPECT_TRUE(label->textInteractionFlags() & Qt::TextSelectableByMouse);
    const QPoint firstWord = label->mapToGlobal(QPoint(8, label->height() / 2));
    RealPointer::moveTo(firstWord);
    EXPECT_TRUE(label->grab().toImage() == before);
    RealPointer::quickClicks({firstWord, firstWord});
    EXPECT_TRUE(pumpUntil([label] { return label->selectedText() == QStringLiteral("192"); }, 10'000));
}

} // namespace
