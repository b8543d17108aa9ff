#include "root_fixture.h"

#include "library/library_file.h"
#include "support/sample_library.h"
#include "support/screens.h"

#include <QFile>

namespace {

class ScreensRootView : public RootViewTest {
protected:
    void SetUp() override
    {
        useAppTheme();
        RootViewTest::SetUp();
    }
};

// The sample library as the one library in the support folder.
class ScreensRootViewFilled : public ScreensRootView {
protected:
    void prepareSupportFolder() override { writeSampleLibrary(); }
};

TEST_F(ScreensRootView, empty)
{
    makeRoot();
    checkScreen(root.get(), QStringLiteral("root-view-empty"));
    EXPECT_EQ(root->page(), RootView::Selection(RootView::Page::console));
}

TEST_F(ScreensRootViewFilled, filled)
{
    ASSERT_EQ(store().active()->songs.size(), 30u);
    makeRoot();
    checkScreen(root.get(), QStringLiteral("root-view-filled"));
    EXPECT_EQ(root->page(), RootView::Selection(RootView::Page::library));
}

} // namespace
