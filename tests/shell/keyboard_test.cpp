#include "root_fixture.h"

#include "shell/ui/sidebar.h"
#include "support/screens.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QImage>
#include <QTest>

#include <algorithm>
#include <functional>
#include <string>

namespace {

// The root view over the sample library, driven by the keyboard alone.
class KeyboardTest : public RootViewTest {
protected:
    void prepareSupportFolder() override { writeSampleLibrary(); }
    void SetUp() override
    {
        RootViewTest::SetUp();
        if (HasFailure())
            return;
        showRoot();
        settle();
    }

    [[nodiscard]] ShowPtr show(const QString &name) const
    {
        for (const ShowPtr &s : store().active()->shows) {
            if (s->name == name)
                return s;
        }
        ADD_FAILURE() << "no show " << name.toStdString();
        return {};
    }

    // The menu key as the window system hands it on: a context menu event for the focused control.
    static void menuKey()
    {
        QWidget *focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(), focus->mapToGlobal(QPoint()));
        QApplication::sendEvent(focus, &event);
    }

    static void tab(Qt::Key key = Qt::Key_Tab)
    {
        QTest::keyClick(QApplication::focusWidget(), key);
        settle();
    }

    // Tabs from the window's content once round, with what each stop looked like with the focus and just after
    // the focus had gone on.
    struct Stop {
        QPointer<QWidget> widget;
        bool showsFocus = false;
    };
    [[nodiscard]] QList<Stop> tabRound() const
    {
        root->setFocus();
        settle();
        QList<Stop> stops;
        QImage focused;
        for (int i = 0; i < 200; ++i) {
            tab();
            QWidget *now = QApplication::focusWidget();
            if (!stops.isEmpty() && stops.last().widget)
                stops.last().showsFocus = stops.last().widget->grab().toImage() != focused;
            if (!now || (!stops.isEmpty() && now == stops.first().widget))
                break;
            stops.append({now, false});
            focused = now->grab().toImage();
        }
        return stops;
    }

    [[nodiscard]] static QStringList keys(const QList<Stop> &stops)
    {
        QStringList out;
        for (const Stop &stop : stops)
            out << (stop.widget ? stop.widget->objectName() : QStringLiteral("(gone)"));
        return out;
    }
};

struct PageCase {
    const char *name;
    int page;              // a RootView::Page, or -1 for the show below
    const char *show;      // the show opened when page is -1
    QStringList mustReach; // object names Tab must stop at, in this order
};

class EveryPage : public KeyboardTest, public testing::WithParamInterface<PageCase> {};

// Tab reaches the sidebar's rows, the toolbar's buttons and the page's controls, each stop once a round, and each
// looks different while it has the focus.
TEST_P(EveryPage, tabReachesTheSidebarTheToolbarAndThePageAndEveryStopShowsItsFocus)
{
    // Something to undo and to redo, so both toolbar buttons are on.
    for (const char *name : {"Renamed", "Renamed again"}) {
        clock.advance(10'000);
        store().rename(store().active(), QString::fromLatin1(name));
    }
    store().undo();
    settle();
    if (GetParam().page >= 0)
        root->select(static_cast<RootView::Page>(GetParam().page));
    else
        root->select(show(QString::fromUtf8(GetParam().show)));
    settle();

    const QList<Stop> stops = tabRound();
    const QStringList reached = keys(stops);
    qsizetype from = 0;
    for (const QString &key : GetParam().mustReach) {
        const qsizetype at = reached.indexOf(key, from);
        EXPECT_GE(at, 0) << key.toStdString()
                         << " is not reached after the stop before it; stops: " << reached.join(u' ').toStdString();
        if (at >= 0)
            from = at + 1;
    }
    for (const Stop &stop : stops) {
        ASSERT_TRUE(stop.widget);
        EXPECT_TRUE(stop.showsFocus) << stop.widget->metaObject()->className() << " "
                                     << stop.widget->objectName().toStdString() << " shows no focus";
        EXPECT_EQ(std::count_if(stops.begin(), stops.end(), [&](const Stop &s) { return s.widget == stop.widget; }), 1);
    }
}

const QStringList sidebarAndToolbar{"sidebar-toggle", "new-show", "library-menu", "nav-console", "nav-desk-setup",
                                    "nav-library",    "show-row", "show-row",     "show-row",    "show-row",
                                    "show-row",       "undo",     "redo"};

INSTANTIATE_TEST_SUITE_P(
    Pages, EveryPage,
    testing::Values(PageCase{"library", int(RootView::Page::library), "",
                             sidebarAndToolbar + QStringList{"search-field", "library-import-export", "song-table"}},
                    PageCase{"show", -1, "Harbour Festival",
                             sidebarAndToolbar + QStringList{"show-name", "show-date", "add-songs", "show-setlist"}},
                    PageCase{"console", int(RootView::Page::console), "",
                             sidebarAndToolbar + QStringList{"console-host", "console-log-list"}},
                    PageCase{"deskSetup", int(RootView::Page::deskSetup), "",
                             sidebarAndToolbar + QStringList{"segment", "line-command", "desk-setup-add-line"}},
                    PageCase{"existingSongs", int(RootView::Page::existingSongs), "", sidebarAndToolbar}),
    [](const testing::TestParamInfo<PageCase> &info) { return std::string(info.param.name); });

// Enter or Space on a sidebar row opens its page, the arrows walk the rows, and the menu key opens a show's menu.
TEST_F(KeyboardTest, theSidebarRowsTakeEnterSpaceTheArrowsAndTheMenuKey)
{
    root->select(RootView::Page::console);
    settle();
    auto *deskSetup = root->findChild<SidebarRow *>(QStringLiteral("nav-desk-setup"));
    ASSERT_NE(deskSetup, nullptr);
    deskSetup->setFocus(Qt::TabFocusReason);
    QTest::keyClick(deskSetup, Qt::Key_Return);
    settle();
    EXPECT_TRUE(root->isShown(RootView::Page::deskSetup));

    tab(Qt::Key_Down);
    ASSERT_EQ(QApplication::focusWidget()->objectName(), QStringLiteral("nav-library"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    settle();
    EXPECT_TRUE(root->isShown(RootView::Page::library));

    tab(Qt::Key_Down);
    auto *first = qobject_cast<ShowRow *>(QApplication::focusWidget());
    ASSERT_NE(first, nullptr);
    QTest::keyClick(first, Qt::Key_Enter);
    settle();
    EXPECT_TRUE(root->isShown(first->show()));

    tab(Qt::Key_Up);
    EXPECT_EQ(QApplication::focusWidget()->objectName(), QStringLiteral("nav-library"));
    tab(Qt::Key_Down);
    menuKey();
    ASSERT_TRUE(pumpUntil([] { return MacMenu::openMenu() != nullptr; }));
    QTest::keyClick(MacMenu::openMenu(), Qt::Key_Escape);
    ASSERT_TRUE(pumpUntil([] { return MacMenu::openMenu() == nullptr; }));
}

// Enter on the library box opens its menu, as a click does.
TEST_F(KeyboardTest, enterOnTheLibraryBoxOpensItsMenu)
{
    QWidget *box = root->findChild<QWidget *>(QStringLiteral("library-menu"));
    ASSERT_NE(box, nullptr);
    box->setFocus(Qt::TabFocusReason);
    QTest::keyClick(box, Qt::Key_Return);
    ASSERT_TRUE(pumpUntil([] { return MacMenu::openMenu() != nullptr; }));
    QTest::keyClick(MacMenu::openMenu(), Qt::Key_Escape);
    ASSERT_TRUE(pumpUntil([] { return MacMenu::openMenu() == nullptr; }));
}

} // namespace

namespace {

// The pages with the keyboard's focus on what only the keys reach, at the default and the smallest window, at 1×
// and 2×: the song table's current row, the setlist's, a show in the sidebar.
class ScreensKeyboard : public KeyboardTest {};

TEST_F(ScreensKeyboard, theFocusOnTheTableTheSetlistAndTheSidebar)
{
    const struct {
        const char *picture;
        std::function<QWidget *()> focus;
    } states[] = {
        {"keyboard-song-table",
         [this] {
             root->select(RootView::Page::library);
             return root->findChild<QWidget *>(QStringLiteral("song-table"));
         }},
        {"keyboard-setlist",
         [this] {
             root->select(show(QStringLiteral("Harbour Festival")));
             return root->findChild<QWidget *>(QStringLiteral("show-setlist"));
         }},
        {"keyboard-sidebar-show",
         [this] {
             root->select(RootView::Page::library);
             return root->findChild<QWidget *>(QStringLiteral("show-row"));
         }},
    };
    for (const auto &state : states) {
        for (const QSize size : {screenSize, smallestWindow}) {
            SCOPED_TRACE(std::string(state.picture) + " " + std::to_string(size.width()));
            root->resize(size);
            settle();
            QWidget *target = state.focus();
            settle();
            ASSERT_NE(target, nullptr);
            target->setFocus(Qt::TabFocusReason);
            tab(Qt::Key_Down);
            expectGoodLayout(root.get());
            const QString name =
                QString::fromLatin1(state.picture) + (size == smallestWindow ? QStringLiteral("-small") : QString());
            saveScreenshot(root.get(), name);
            saveScreenshot(root.get(), name + QStringLiteral("-2x"), 2.0);
        }
    }
}

} // namespace
