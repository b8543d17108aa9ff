#include "theme/ui/app_dialog.h"
#include "theme/ui/desk_button.h"
#include "theme/ui/dialog_service.h"

#include "support/test_helpers.h"

#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

class AppDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.resize(1200, 780);
        window.show();
    }

    QRect inWindow(QWidget *widget) const { return QRect(widget->mapTo(&window, QPoint(0, 0)), widget->size()); }

    QWidget window;
};

TEST_F(AppDialogTest, confirmingButtonStandsLeftOfCancelAtTheRightEdge)
{
    std::optional<bool> answer;
    bool answered = false;
    AppDialog *dialog = DialogService::of(&window).ask(
        QStringLiteral("Delete this show?"), QStringLiteral("It cannot be undone."),
        {DialogAction{QStringLiteral("Cancel"), false},
         DialogAction{QStringLiteral("Delete"), true, ButtonKind::destructive}},
        &window, [&](std::optional<bool> a) {
            answered = true;
            answer = a;
        });
    auto *cancel = dialog->findChild<DeskButton *>(QStringLiteral("dialog-cancel"));
    auto *remove = dialog->findChild<DeskButton *>(QStringLiteral("dialog-delete"));
    ASSERT_TRUE(cancel && remove);
    const QRect footer = inWindow(dialog->footer());
    EXPECT_LT(inWindow(remove).right(), inWindow(cancel).left());
    EXPECT_EQ(inWindow(cancel).top(), inWindow(remove).top());
    EXPECT_EQ(footer.right() - inWindow(cancel).right(), 16);
    EXPECT_FALSE(answered);

    QTest::mouseClick(remove, Qt::LeftButton);
    EXPECT_TRUE(answered);
    EXPECT_EQ(answer, std::optional<bool>(true));
    EXPECT_FALSE(DialogService::of(&window).isOpen());
}

} // namespace
