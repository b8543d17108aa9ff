/*
 * Drives the Show page with a real pointer and checks that a button which opened something shows
 * no hover look once that thing is closed again. Each test opens the page, clicks the opener,
 * waits for the dialog or screen to appear, closes it with a second click and waits until it is
 * gone. Only then does the pointer settle and the opener get inspected. The input arrives through
 * the window system, so the steps are joined by waits of up to ten seconds instead of being taken
 * as done at once.
 */
#include "setlist/setlist_fixture.h"

#include "setlist/ui/add_songs_dialog.h"
#include "setlist/ui/show_mode_screen.h"
#include "setlist/ui/show_screen.h"
#include "theme/ui/app_dialog.h"
#include "theme/ui/desk_button.h"
#include "theme/ui/dialog_service.h"

#include "support/real_pointer.h"
#include "support/screens.h"

#include <QImage>
#include <QListView>

#include <gtest/gtest.h>

namespace {

// The Show page in a window on a real X server, the pointer moved and clicked as the operator's hand would: after
// a dialog or Show Mode the buttons that opened them show the hover look only while the pointer rests on them.
class RealPointerShowHover : public SetlistTest {
protected:
    void SetUp() override
    {
        // GTEST_SKIP returns from here before anything is built. TearDown still runs after a skip
        // and then resets an empty page pointer, which does nothing.
        if (const std::optional<QString> reason = RealPointer::unavailable())
            GTEST_SKIP() << reason->toStdString();
        SetlistTest::SetUp();
        useAppTheme();
        onDesk(QStringLiteral("SONGA"), 101);
        onDesk(QStringLiteral("SONGB"), 102);
        ASSERT_TRUE(deskListArrives());
        show = showOf({entry(song(QStringLiteral("SONGA")))});
    }

    void TearDown() override { page.reset(); }

    void open()
    {
        page = std::make_unique<ShowScreen>(show, *store, *sync, *showSync, *showMode);
        page->setGeometry(40, 40, screenSize.width(), screenSize.height());
        page->QWidget::show();
        page->activateWindow();
        ASSERT_TRUE(pumpUntil([this] { return page->isActiveWindow(); }, 10'000));
        // Parks the pointer near the bottom middle of the page, so each test begins from the same
        // known place.
        RealPointer::moveTo(page->mapToGlobal(QPoint(page->width() / 2, page->height() - 20)));
    }

    template <typename T>
    T *find(const char *name) const
    {
        return page->findChild<T *>(QString::fromLatin1(name));
    }

    ShowPtr show;
    std::unique_ptr<ShowScreen> page;
};

TEST_F(RealPointerShowHover, addSongsAfterItsDialogsAdd)
{
    open();
    auto *addSongs = find<DeskButton>("add-songs");
    RealPointer::quickClicks({addSongs->mapToGlobal(addSongs->rect().center())});
    ASSERT_TRUE(pumpUntil([this] { return DialogService::of(page.get()).isOpen(); }, 10'000));
    AppDialog *dialog = DialogService::of(page.get()).topDialog();
    QListView *list = dialog->findChild<AddSongsDialog *>()->list();
    // visualRect() is in viewport coordinates, so the point is mapped through the viewport and not
    // through the list around it.
    RealPointer::moveTo(list->viewport()->mapToGlobal(list->visualRect(list->model()->index(0, 0)).center()));
    RealPointer::click();
    auto *add = dialog->findChild<DeskButton *>(QStringLiteral("add-songs-add"));
    // The button gets its action only once a song is picked, so this wait also proves that the
    // click on the row arrived.
    ASSERT_TRUE(pumpUntil([add] { return add->hasAction(); }, 10'000));
    RealPointer::clickOn(add);
    ASSERT_TRUE(pumpUntil([this] { return !DialogService::of(page.get()).isOpen(); }, 10'000));
    RealPointer::settle();
    expectButtonAtRest(addSongs);
}

TEST_F(RealPointerShowHover, showModeAfterDone)
{
    open();
    auto *showMode = find<DeskButton>("open-show-mode");
    ASSERT_TRUE(showMode->hasAction());
    RealPointer::quickClicks({showMode->mapToGlobal(showMode->rect().center())});
    ASSERT_TRUE(pumpUntil([this] { return find<ShowModeScreen>("show-mode"); }, 10'000));
    auto *done = find<ShowModeScreen>("show-mode")->findChild<QWidget *>(QStringLiteral("show-mode-done"));
    ASSERT_TRUE(pumpUntil([done] { return done->isVisible(); }, 10'000));
    RealPointer::clickOn(done);
    // The screen is looked up by name on every poll, because a pointer kept from before could
    // outlive the object.
    ASSERT_TRUE(pumpUntil([this] { return !find<ShowModeScreen>("show-mode"); }, 10'000));
    RealPointer::settle();
    expectButtonAtRest(showMode);
}

} // namespace
