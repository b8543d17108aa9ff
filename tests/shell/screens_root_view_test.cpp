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
    void prepareSupportFolder() override
    {
        const std::shared_ptr<SongLibrary> sample = sampleLibrary();
        QDir support(platform.appSupportFolder());
        ASSERT_TRUE(support.mkpath(QStringLiteral("libraries")));
        QFile file(support.filePath(QStringLiteral("libraries/%1.json").arg(sample->libraryID)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(LibraryFile::encode(*sample, sampleNow()));
    }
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
