/*
 * Drives the root view's sidebar foot, update notice and About box with simulated clicks, and
 * checks which addresses reach the platform fake. The fixture stores a finished update check
 * before the view is set up, so the notice is already showing when a test starts. Tests then find
 * widgets by object name, click them, let the view settle, and read visibility and the fake's
 * record of opened URLs. A few plain tests beside these need no root view and check the fixed
 * addresses and the shipped images.
 */
#include "root_fixture.h"

#include "shell/ui/about_box.h"
#include "shell/ui/new_version_notice.h"
#include "shell/ui/sidebar_foot.h"
#include "support/named_rows.h"
#include "theme/ui/dialog_service.h"
#include "update/new_version_feed.h"
#include "update/web_addresses.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QTest>

#include <tuple>

namespace {

const QString host = QStringLiteral(BANDWING_WEB_HOST);
// The same URL is seeded into the preferences and expected from both download links, so a link
// that opened a fixed address would fail.
const QUrl v100Page(QStringLiteral("https://%1/bandwing/1.0.0.html").arg(QStringLiteral(BANDWING_WEB_HOST)));

// The root view after a check that found 1.0.0 a moment ago.
class AboutLinksTest : public RootViewTest {
protected:
    // The preferences are written before the base SetUp, so whatever it sets up finds the answer
    // already stored. The check time comes from the fixture's clock, which makes the stored
    // answer's age zero by that clock.
    void SetUp() override
    {
        PrefsStore prefs(platform.fakePrefs);
        prefs.setString(PrefsStore::newVersionsLatest, QStringLiteral("1.0.0"));
        prefs.setString(PrefsStore::newVersionsLatestUrl, v100Page.toString());
        prefs.setString(PrefsStore::newVersionsLastCheck, clock.now().toString(Qt::ISODateWithMs));
        RootViewTest::SetUp();
        showRoot();
        settle();
    }

    // Matches by type as well as name, so a widget of another class counts as missing. A miss is
    // recorded as a non-fatal failure and null is still returned.
    template <typename T = QWidget>
    T *find(const QString &key) const
    {
        T *widget = root->findChild<T *>(key);
        EXPECT_NE(widget, nullptr) << key.toStdString();
        return widget;
    }

    // The default point is (0, 0), which isNull() reports as null, so it means the centre; the top
    // left pixel cannot be asked for. A failed ASSERT here leaves only this helper, and the
    // calling test runs on.
    void click(QWidget *widget, QPoint at = {}) const
    {
        ASSERT_NE(widget, nullptr);
        ASSERT_TRUE(widget->isVisible()) << widget->objectName().toStdString();
        QTest::mouseClick(widget, Qt::LeftButton, {}, at.isNull() ? widget->rect().center() : at);
        settle();
    }

    void click(const QString &key) const { click(find(key)); }

    // Hidden boxes are passed over, so null means that none is showing, even if a closed one is
    // still a child of the root.
    [[nodiscard]] AboutBox *aboutBox() const
    {
        for (AboutBox *box : root->findChildren<AboutBox *>())
            if (box->isVisible())
                return box;
        return nullptr;
    }

    void openAbout() const
    {
        // A click on the product name inside the foot: the whole block is the target.
        auto *foot = find<SidebarFoot>(QStringLiteral("sidebar-foot"));
        ASSERT_NE(foot, nullptr);
        QWidget *name = foot->findChild<QWidget *>(QStringLiteral("sidebar-foot-name"));
        // geometry() is in the coordinates of the label's parent, so this point is right for the
        // foot only while the label is its direct child.
        click(foot, name->geometry().center());
        ASSERT_NE(aboutBox(), nullptr);
    }
};

TEST_F(AboutLinksTest, theFootStandsAtTheBottomOfTheSidebarUnderTheNoticeAndOpensTheAboutBox)
{
    auto *sidebar = find(QStringLiteral("sidebar"));
    auto *foot = find<SidebarFoot>(QStringLiteral("sidebar-foot"));
    auto *notice = find<NewVersionNotice>(QStringLiteral("new-version"));
    ASSERT_TRUE(foot->isVisible());
    ASSERT_TRUE(notice->isVisible());
    EXPECT_EQ(foot->parentWidget(), sidebar);
    // bottom() is the last row inside the widget, in the sidebar's coordinates: with a sidebar 600
    // high, the foot must end at row 571 or lower.
    EXPECT_GT(foot->geometry().bottom(), sidebar->height() - 30);
    EXPECT_LE(notice->geometry().bottom(), foot->geometry().top());
    EXPECT_EQ(foot->toolTip(), QStringLiteral("About Bandwing"));
    EXPECT_EQ(find<QLabel>(QStringLiteral("new-version-text"))->text(), QStringLiteral("Bandwing 1.0.0 is out"));

    openAbout();
    AboutBox *box = aboutBox();
    EXPECT_EQ(box->findChild<QLabel *>(QStringLiteral("about-line-text"))->text(), QStringLiteral("1.0.0 is out"));
    // The shown text has no trailing slash, while the address the link opens has one.
    EXPECT_EQ(box->findChild<QLabel *>(QStringLiteral("website-link-text"))->text(),
              QStringLiteral("https://%1/bandwing").arg(host));
    EXPECT_TRUE(platform.openedUrls.isEmpty());
}

TEST(WebAddresses, areOnTheMakersHostOverHttps)
{
    EXPECT_EQ(websiteAddress(), QUrl(QStringLiteral("https://%1/bandwing/").arg(host)));
    EXPECT_EQ(noAnswerHelpAddress(), QUrl(QStringLiteral("https://%1/bandwing/support.html#no-answer").arg(host)));
    EXPECT_EQ(WebsiteLink::shownText(), QStringLiteral("https://%1/bandwing").arg(host));
}

TEST(AboutImages, areShippedWithTheProgram)
{
    // Each at least twice the height it is shown at (the lockup 48, the mark 26, the logo 28), so it stays sharp
    // on a display of twice the density.
    const std::pair<QPixmap, int> images[] = {{productLockup(), 96}, {productMark(), 52}, {makerLogo(), 56}};
    // A pixmap that failed to load has height 0 and so fails both checks. height() counts the
    // image's own pixels, whatever its device pixel ratio.
    for (const auto &[image, height] : images) {
        EXPECT_FALSE(image.isNull());
        EXPECT_GE(image.height(), height);
    }
}

TEST(AboutImages, aScaledCopyShippedBesideAnImageDrawsAsTheImageScaledDoes)
{
    // The sidebar foot's mark and logo at a density of 1 are read from copies; each must stay what the full
    // image scaled to that height gives, pixel for pixel. (A copy is that scaled image converted to
    // QImage::Format_RGBA8888_Premultiplied, its rows written one after another.)
    const std::tuple<QString, int, QPixmap> copies[] = {{QStringLiteral("app-mark"), 26, productMark()},
                                                        {QStringLiteral("orvane-logo"), 22, makerLogo()}};
    for (const auto &[name, height, full] : copies) {
        SCOPED_TRACE(name.toStdString());
        // For the first row this is ":/app-mark-26.rgba". The comparison below could pass with no
        // copy present if the image were scaled instead, so the file's existence is checked on its
        // own.
        ASSERT_TRUE(QFile::exists(QStringLiteral(":/%1-%2.rgba").arg(name).arg(height)));
        EXPECT_EQ(ownImageAt(name, height).toImage(), full.scaledToHeight(height, Qt::SmoothTransformation).toImage());
    }
    // Any other height is scaled from the full image.
    EXPECT_EQ(ownImageAt(QStringLiteral("app-mark"), 52).toImage(),
              productMark().scaledToHeight(52, Qt::SmoothTransformation).toImage());
}

// One link to click: key is the object name looked up, and name becomes the end of the test's
// name, so it must be unique and made of letters, digits or underscores.
struct LinkCase {
    const char *name;
    bool inAboutBox;
    const char *key;
    QUrl address;
};

class AboutLinks : public AboutLinksTest, public testing::WithParamInterface<LinkCase> {};

TEST_P(AboutLinks, eachLinkOpensItsAddressThroughThePlatformAndNothingElse)
{
    const LinkCase &row = GetParam();
    if (row.inAboutBox)
        openAbout();
    // The search is kept to the About box when the link belongs there, so a widget of the same
    // name elsewhere cannot stand in for it. The cast gives both branches a common pointer type.
    QWidget *scope = row.inAboutBox ? static_cast<QWidget *>(aboutBox()) : root.get();
    click(scope->findChild<QWidget *>(QString::fromLatin1(row.key)));
    // Comparing whole lists also fails when one click opens the address twice.
    EXPECT_EQ(platform.openedUrls, QList<QUrl>{row.address});
    EXPECT_TRUE(platform.openedFolders.isEmpty());
}

// The website address is spelled out here instead of taken from websiteAddress(), so the expected
// value does not depend on the code being tested.
INSTANTIATE_TEST_SUITE_P(
    AboutLinksTest, AboutLinks,
    testing::Values(LinkCase{"website", true, "website-link-text",
                             QUrl(QStringLiteral("https://%1/bandwing/").arg(QStringLiteral(BANDWING_WEB_HOST)))},
                    LinkCase{"aboutDownload", true, "about-download", v100Page},
                    LinkCase{"noticeDownload", false, "new-version-download", v100Page}),
    [](const testing::TestParamInfo<LinkCase> &info) { return std::string(info.param.name); });

TEST_F(AboutLinksTest, theRestOfTheAboutBoxOpensNothingAndCloseClosesIt)
{
    openAbout();
    AboutBox *box = aboutBox();
    for (const char *key :
         {"about-lockup", "about-version", "about-line-text", "maker-mark", "maker-logo", "about-rights"}) {
        auto *part = box->findChild<QWidget *>(QString::fromLatin1(key));
        // The helper insists on visibility, so this also proves that each part is on show.
        click(part);
        EXPECT_NE(aboutBox(), nullptr) << key;
    }
    EXPECT_TRUE(platform.openedUrls.isEmpty());
    // The box pointer is not used after this click, since closing may destroy the box. The URL
    // list is checked again below because the earlier check came before the close.
    click(box->findChild<QWidget *>(QStringLiteral("about-close")));
    EXPECT_EQ(aboutBox(), nullptr);
    EXPECT_FALSE(DialogService::isOpenOver(root.get()));
    EXPECT_TRUE(platform.openedUrls.isEmpty());
}

TEST_F(AboutLinksTest, theConsolePageHoldsTheSettingAndSwitchingItOffHidesTheNotice)
{
    root->select(RootView::Page::console);
    settle();
    QWidget *console = root->pageWidget(RootView::Page::console);
    auto *box = console->findChild<QCheckBox *>(QStringLiteral("check-new-versions"));
    ASSERT_NE(box, nullptr);
    // click() toggles, so a box that began unchecked would be switched on instead.
    ASSERT_TRUE(box->isChecked());
    auto *notice = find<NewVersionNotice>(QStringLiteral("new-version"));
    ASSERT_TRUE(notice->isVisible());

    // QAbstractButton::click() needs no mouse position, so it works wherever the page is scrolled
    // to.
    box->click(); // as the operator would, once it has been scrolled to
    settle();
    EXPECT_FALSE(controllers->newVersionCheck().enabled());
    EXPECT_FALSE(notice->isVisible());
}

// The same notice widget is watched throughout: show mode hides it and leaving show mode brings it
// back, with no new check made by the test in between.
TEST_F(AboutLinksTest, showModeHidesTheSidebarNoticeUntilItCloses)
{
    auto *notice = find<NewVersionNotice>(QStringLiteral("new-version"));
    ASSERT_TRUE(notice->isVisible());
    deskSync().setInShowMode(true);
    settle();
    EXPECT_FALSE(notice->isVisible());
    deskSync().setInShowMode(false);
    settle();
    EXPECT_TRUE(notice->isVisible());
}

} // namespace
