/*
 * Drives the root window with a stored version-check result and pictures the sidebar notice, the
 * about box and the console's settings. The fixture writes that result into the fake preferences
 * first, and each test then shows the root, settles it and finds its widgets by object name. The
 * version is a fixture member, so a derived fixture can change it and reuse the rest of the setup.
 */
#include "root_fixture.h"

#include "library/library_file.h"
#include "shell/ui/about_box.h"
#include "shell/ui/sidebar_foot.h"
#include "support/sample_library.h"
#include "support/screens.h"

#include <QFile>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

namespace {

// The sample library, and a check that found 1.0.0 a moment ago.
class ScreensAbout : public RootViewTest {
protected:
    void SetUp() override
    {
        useAppTheme();
        PrefsStore prefs(platform.fakePrefs);
        prefs.setString(PrefsStore::newVersionsLatest, latest);
        prefs.setString(PrefsStore::newVersionsLatestUrl,
                        QStringLiteral("https://" BANDWING_WEB_HOST "/bandwing/%1.html").arg(latest));
        // Stamped from the fixture's clock, so by that clock the check has an age of zero at
        // setup.
        prefs.setString(PrefsStore::newVersionsLastCheck, clock.now().toString(Qt::ISODateWithMs));
        RootViewTest::SetUp();
    }

    void prepareSupportFolder() override { writeSampleLibrary(); }

    // A failed ASSERT here ends only this helper; the calling test goes on with its next line.
    void openAbout()
    {
        auto *foot = root->findChild<SidebarFoot *>(QStringLiteral("sidebar-foot"));
        ASSERT_NE(foot, nullptr);
        QTest::mouseClick(foot, Qt::LeftButton);
        settle();
        ASSERT_NE(root->findChild<AboutBox *>(QStringLiteral("about-box")), nullptr);
    }

    // Both sizes: the usual one and the narrowest window.
    void picture(const QString &name)
    {
        checkScreen(root.get(), name);
        checkScreen(root.get(), name + QStringLiteral("-narrow"), smallestWindow);
    }

    QString latest = QStringLiteral("1.0.0");
};

TEST_F(ScreensAbout, sidebarWithTheNotice)
{
    showRoot();
    settle();
    const auto *notice = root->findChild<QLabel *>(QStringLiteral("new-version-text"));
    ASSERT_NE(notice, nullptr);
    ASSERT_TRUE(notice->isVisible());
    ASSERT_TRUE(notice->text().contains(QStringLiteral("1.0.0")));
    picture(QStringLiteral("sidebar-new-version"));
}

TEST_F(ScreensAbout, aboutBoxWithANewerVersion)
{
    showRoot();
    settle();
    openAbout();
    const auto *line = root->findChild<QLabel *>(QStringLiteral("about-line-text"));
    ASSERT_NE(line, nullptr);
    ASSERT_TRUE(line->text().contains(QStringLiteral("1.0.0")));
    picture(QStringLiteral("about-box"));
}

class ScreensAboutUpToDate : public ScreensAbout {
protected:
    void SetUp() override
    {
        // Set before the base SetUp, which copies it into both the version and the URL preference;
        // set afterwards, they would still hold 1.0.0.
        latest = QStringLiteral("0.9.1");
        ScreensAbout::SetUp();
    }
};

TEST_F(ScreensAboutUpToDate, aboutBox)
{
    showRoot();
    settle();
    openAbout();
    checkScreen(root.get(), QStringLiteral("about-box-up-to-date"));
}

TEST_F(ScreensAbout, consoleWithTheSetting)
{
    showRoot();
    root->select(RootView::Page::console);
    settle();
    auto *scroll = root->findChild<QScrollArea *>(QStringLiteral("console-settings-scroll"));
    ASSERT_NE(scroll, nullptr);
    // The bar's maximum depends on the window size, so each pass resizes and settles before
    // reading it, then settles again so the picture shows the scrolled position.
    for (const QSize size : {screenSize, smallestWindow}) {
        showScreen(root.get(), size);
        settle();
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        settle();
        const QString name = QStringLiteral("console-new-version-setting")
            + (size == smallestWindow ? QStringLiteral("-narrow") : QString());
        expectGoodLayout(root.get());
        saveScreenshot(root.get(), name);
    }
}

} // namespace
