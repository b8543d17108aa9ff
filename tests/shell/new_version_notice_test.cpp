/*
 * Drives the notice, the about line and the setting over one check whose fetches are captured
 * instead of sent. The fixture queues each fetch's callback, and a test answers it with JSON at
 * the moment the result should arrive. The check and the controls work on the preferences in t, so
 * a test can seed stored values before makeControls() or read them after a click. The controls
 * refresh on a later pass of the event loop, which is why pumpOnce() stands between a change and
 * what is expected of it. The last tests open the about box over the same window and close it in
 * three ways.
 */
#include "base/prefs_store.h"
#include "desk/desk_sync.h"
#include "shell/ui/about_box.h"
#include "shell/ui/new_version_notice.h"
#include "support/named_rows.h"
#include "support/test_helpers.h"
#include "support/test_link.h"
#include "theme/ui/dialog_service.h"
#include "update/new_version_check.h"
#include "update/new_version_feed.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <deque>

namespace {

// The macro must expand to a string literal, as QStringLiteral takes nothing else. The expected
// addresses and texts then follow the host the build is set to.
const QString host = QStringLiteral(BANDWING_WEB_HOST);

// For "1.0.0" the address ends in 1.0.0.html. answer() puts the same address into the feed's JSON,
// so a test can compare what a button opened with this result.
QUrl versionPage(const QString &version)
{
    return QUrl(QStringLiteral("https://%1/bandwing/%2.html").arg(host, version));
}

// The three controls in one window over a check whose fetch the test answers.
class NewVersionControlsTest : public testing::Test {
protected:
    NewVersionControlsTest()
    {
        // The check is made before the controls, which take a reference to it. Preferences seeded
        // after this point and before makeControls() still count when the controls first show.
        check = std::make_unique<NewVersionCheck>(t.prefs, sync, t.clock,
                                                  [this](const QUrl &, QObject *context, FeedAnswer done) {
                                                      // Nothing is sent: the callback waits here until
                                                      // answer() runs it. The QPointer turns null if the
                                                      // context object dies while the fetch is pending.
                                                      pending.push_back({QPointer<QObject>(context), std::move(done)});
                                                  });
    }

    // The window goes first because its controls refer to the check, and the check goes next,
    // while the preferences, sync and clock it was given still exist.
    ~NewVersionControlsTest() override
    {
        delete window;
        check.reset();
    }

    // Builds the controls as children of one window, so deleting the window deletes them too.
    // Preferences that must count from the start have to be set before this call.
    void makeControls()
    {
        window = new QWidget;
        window->resize(400, 500);
        auto *column = new QVBoxLayout(window);
        notice = new NewVersionNotice(*check, t.platform, window);
        aboutLine = new NewVersionAboutLine(*check, t.platform, window);
        setting = new NewVersionSetting(*check, window);
        column->addWidget(notice);
        column->addWidget(aboutLine);
        column->addWidget(setting);
        // Takes up the spare height, so the controls stay at the top when some of them are hidden.
        column->addStretch(1);
        window->show();
        pumpOnce();
    }

    // Answers the oldest pending fetch, so several would be answered in the order they were made.
    // A failed assertion leaves only this function, and the calling test goes on.
    void answer(const QString &version)
    {
        ASSERT_FALSE(pending.empty());
        // Taken off the queue before the callback runs, so a fetch started from inside the
        // callback joins the queue as a new one.
        Pending next = std::move(pending.front());
        pending.pop_front();
        // A fetch whose context has gone gets no answer, as with a Qt connection that has a
        // context object.
        if (next.context)
            next.done(QStringLiteral(R"({"version":"%1","url":"%2"})").arg(version, versionPage(version).toString()));
    }

    // One whole check that finds the version, then the controls' refresh.
    void findVersion(const QString &version)
    {
        // The stored value is no time at all, which makes the check due without moving the clock.
        // A test can therefore call this twice in a row. If no fetch began, answer() would fail on
        // the empty queue.
        t.prefs.setString(PrefsStore::newVersionsLastCheck, QStringLiteral("never"));
        check->checkIfDue();
        answer(version);
        pumpOnce();
    }

    void setShowMode(bool on)
    {
        sync.setInShowMode(on);
        pumpOnce(); // the desk sync tells of Show Mode after the current task
        pumpOnce(); // and the controls refresh after that
    }

    // Looks a control up by object name and type inside the window. A missing one is reported by
    // name and null is returned, so callers ask only for names the window holds.
    template <typename T = QWidget>
    T *find(const QString &key) const
    {
        T *widget = window->findChild<T *>(key);
        EXPECT_NE(widget, nullptr) << key.toStdString();
        return widget;
    }

    [[nodiscard]] QString text(const QString &key) const { return find<QLabel>(key)->text(); }

    // QTest hands the event straight to the widget it is given. Without the visibility check a
    // test could press a button that no operator can see.
    void click(const QString &key) const
    {
        QWidget *widget = find(key);
        ASSERT_TRUE(widget->isVisible()) << key.toStdString();
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    }

    // A fetch the check has asked for and the test has not answered yet.
    struct Pending {
        QPointer<QObject> context;
        FeedAnswer done;
    };

    // Stands first because members are built in this order and destroyed in reverse: sync is made
    // from its link, and the check from its preferences and clock.
    TestLink t;
    DeskSync sync{*t.link};
    std::unique_ptr<NewVersionCheck> check;
    std::deque<Pending> pending;
    // Deleted by the fixture's destructor, and the three controls below go with it as its
    // children. All four are null until makeControls().
    QWidget *window = nullptr;
    NewVersionNotice *notice = nullptr;
    NewVersionAboutLine *aboutLine = nullptr;
    NewVersionSetting *setting = nullptr;
};

// One row of the table: the state before the controls are made, then what they must show. The
// notice and the about line have separate fields because putting a version off hides only the
// notice.
struct StateCase {
    const char *name;
    std::optional<QString> latest; // none: nothing ever fetched
    std::optional<QString> dismissed;
    bool enabled;
    bool showMode;
    std::optional<QString> notice;    // the notice's text, none when it takes no room
    std::optional<QString> aboutLine; // none when the about box shows no line
    // Compared only when aboutLine holds a text, so rows without a line leave it false.
    bool aboutDownload;
};

class NewVersionControlsState : public NewVersionControlsTest, public testing::WithParamInterface<StateCase> {};

// All state is in place before makeControls(), so each row tests what the controls show when they
// are first made, with no later change to prompt them. No fetch is answered here: the latest
// version comes straight from the preferences.
TEST_P(NewVersionControlsState, noticeAndAboutLineFollowTheCheck)
{
    const StateCase &row = GetParam();
    if (row.latest) {
        t.prefs.setString(PrefsStore::newVersionsLatest, *row.latest);
        t.prefs.setString(PrefsStore::newVersionsLatestUrl, versionPage(*row.latest).toString());
    }
    if (row.dismissed)
        t.prefs.setString(PrefsStore::newVersionsNotNow, *row.dismissed);
    t.prefs.setBool(PrefsStore::newVersionsCheck, row.enabled);
    if (row.showMode) {
        sync.setInShowMode(true);
        // One pass is enough here, unlike in setShowMode(), because no control exists yet that
        // would need a second one to refresh.
        pumpOnce();
    }
    makeControls();

    // isHidden() asks about the control itself, while isVisible() would also depend on whether its
    // window shows.
    EXPECT_EQ(!notice->isHidden(), row.notice.has_value());
    if (row.notice) {
        EXPECT_EQ(text(QStringLiteral("new-version-text")), *row.notice);
    }
    EXPECT_EQ(!aboutLine->isHidden(), row.aboutLine.has_value());
    if (row.aboutLine) {
        EXPECT_EQ(text(QStringLiteral("about-line-text")), *row.aboutLine);
        EXPECT_EQ(!find(QStringLiteral("about-download"))->isHidden(), row.aboutDownload);
    }
    EXPECT_EQ(find<QCheckBox>(QStringLiteral("check-new-versions"))->isChecked(), row.enabled);
}

const QString v100 = QStringLiteral("1.0.0");
// Has to equal the version the program gives for itself, which the about box test expects as
// 0.9.1. Otherwise the row for the running version would not read "Up to date".
const QString running = QStringLiteral("0.9.1");
const QString isOut = QStringLiteral("1.0.0 is out");
const QString noticeText = QStringLiteral("Bandwing 1.0.0 is out");

// Versions compare by their parts: 0.9 is older than the running 0.9.1, and 1.1 is newer than the
// 1.0.0 put off, so the notice returns. Switching the check off hides both lines, while "Not now"
// and Show Mode hide only the notice.
INSTANTIATE_TEST_SUITE_P(
    NewVersionControls, NewVersionControlsState,
    testing::Values(StateCase{"neverFetched", std::nullopt, std::nullopt, true, false, std::nullopt, std::nullopt,
                              false},
                    StateCase{"newer", v100, std::nullopt, true, false, noticeText, isOut, true},
                    StateCase{"theRunningVersion", running, std::nullopt, true, false, std::nullopt,
                              QStringLiteral("Up to date"), false},
                    StateCase{"olderThanRunning", QStringLiteral("0.9"), std::nullopt, true, false, std::nullopt,
                              QStringLiteral("Up to date"), false},
                    StateCase{"putOffWithNotNow", v100, v100, true, false, std::nullopt, isOut, true},
                    StateCase{"newerThanThePutOff", QStringLiteral("1.1"), v100, true, false,
                              QStringLiteral("Bandwing 1.1 is out"), QStringLiteral("1.1 is out"), true},
                    StateCase{"checkOff", v100, std::nullopt, false, false, std::nullopt, std::nullopt, false},
                    StateCase{"inShowMode", v100, std::nullopt, true, true, std::nullopt, isOut, true}),
    [](const testing::TestParamInfo<StateCase> &info) { return std::string(info.param.name); });

TEST_F(NewVersionControlsTest, aCheckThatFindsANewerVersionShowsTheNoticeAndItsButtonsAct)
{
    makeControls();
    EXPECT_TRUE(notice->isHidden());
    EXPECT_TRUE(aboutLine->isHidden());

    findVersion(v100);
    ASSERT_FALSE(notice->isHidden());
    EXPECT_EQ(text(QStringLiteral("new-version-text")), noticeText);

    click(QStringLiteral("new-version-download"));
    // The fake platform records the address, so the test can tell exactly which page a button
    // asked for.
    EXPECT_EQ(t.platform.openedUrls, QList<QUrl>{versionPage(v100)});
    pumpOnce();
    EXPECT_FALSE(notice->isHidden()); // it stays until "Not now"

    click(QStringLiteral("new-version-not-now"));
    pumpOnce();
    EXPECT_TRUE(notice->isHidden());
    // The version itself is stored, not just that a notice was put off. That is how 1.0.1 can
    // bring the notice back further down.
    EXPECT_EQ(t.prefs.getString(PrefsStore::newVersionsNotNow), v100);

    // The about box still offers the version put off.
    ASSERT_FALSE(aboutLine->isHidden());
    EXPECT_EQ(text(QStringLiteral("about-line-text")), isOut);
    click(QStringLiteral("about-download"));
    EXPECT_EQ(t.platform.openedUrls, (QList<QUrl>{versionPage(v100), versionPage(v100)}));

    // Only a newer version than the one put off brings the notice back.
    findVersion(QStringLiteral("1.0.1"));
    EXPECT_FALSE(notice->isHidden());
    EXPECT_EQ(text(QStringLiteral("new-version-text")), QStringLiteral("Bandwing 1.0.1 is out"));
}

TEST_F(NewVersionControlsTest, anUnsafeStoredAddressOpensTheDownloadPage)
{
    t.prefs.setString(PrefsStore::newVersionsLatest, v100);
    // This address lies on another host than the version pages. The stored version still brings up
    // both lines, but their buttons open the feed's download page in its place.
    t.prefs.setString(PrefsStore::newVersionsLatestUrl, QStringLiteral("https://evil.example/bandwing/"));
    makeControls();
    click(QStringLiteral("new-version-download"));
    click(QStringLiteral("about-download"));
    EXPECT_EQ(t.platform.openedUrls, (QList<QUrl>{NewVersionFeed::downloadPage(), NewVersionFeed::downloadPage()}));
}

TEST_F(NewVersionControlsTest, showModeHidesTheNoticeAndClosingItBringsItBack)
{
    makeControls();
    findVersion(v100);
    ASSERT_FALSE(notice->isHidden());

    setShowMode(true);
    EXPECT_TRUE(notice->isHidden());
    EXPECT_TRUE(pending.empty()); // no check while Show Mode is open

    // No fetch is answered after this, so the notice has to return from the version found before
    // Show Mode began.
    setShowMode(false);
    EXPECT_FALSE(notice->isHidden());
    EXPECT_EQ(text(QStringLiteral("new-version-text")), noticeText);
}

TEST_F(NewVersionControlsTest, theSettingSwitchesTheCheckAndBothLinesGoAtOnce)
{
    makeControls();
    findVersion(v100);
    auto *box = find<QCheckBox>(QStringLiteral("check-new-versions"));
    ASSERT_TRUE(box->isChecked()); // absent means on

    // This click goes to the box and the later ones to its text, since both must switch the
    // setting.
    QTest::mouseClick(box, Qt::LeftButton, {}, box->rect().center());
    EXPECT_FALSE(check->enabled());
    EXPECT_EQ(t.prefs.getBool(PrefsStore::newVersionsCheck), false);
    // The check and the preference have changed already, but the controls follow only on this
    // pass.
    pumpOnce();
    EXPECT_TRUE(notice->isHidden());
    EXPECT_TRUE(aboutLine->isHidden());
    EXPECT_FALSE(box->isChecked());

    // A click on the text switches it back on, which checks at once when a check is due.
    t.clock.advance(NewVersionCheck::dueAfterMs);
    click(QStringLiteral("check-new-versions-text"));
    EXPECT_TRUE(check->enabled());
    // The fetch from findVersion() left the queue when it was answered, so this one comes from
    // switching the setting back on.
    EXPECT_EQ(pending.size(), 1u);
    pumpOnce();
    EXPECT_TRUE(box->isChecked());
    EXPECT_FALSE(notice->isHidden()); // the version found before is newer still

    // Off while that check runs: what it finds is dropped.
    click(QStringLiteral("check-new-versions-text"));
    // Answers the fetch that began when the setting went back on. 2.0 is newer than the stored
    // 1.0.0, so a result that was kept would show in the preference.
    answer(QStringLiteral("2.0"));
    pumpOnce();
    EXPECT_FALSE(check->enabled());
    EXPECT_EQ(t.prefs.getString(PrefsStore::newVersionsLatest), v100);
    EXPECT_TRUE(notice->isHidden());
}

TEST_F(NewVersionControlsTest, theSettingNamesTheHostItLooksAt)
{
    makeControls();
    EXPECT_EQ(NewVersionSetting::explanation(),
              QStringLiteral("Looks at %1 once a day. Nothing about you is sent.").arg(host));
    // Gathers the text of every label under the setting, so the test depends on neither their
    // order nor their object names.
    QStringList texts;
    for (const QLabel *label : setting->findChildren<QLabel *>())
        texts << label->text();
    EXPECT_TRUE(texts.contains(QStringLiteral("Check for new versions")));
    EXPECT_TRUE(texts.contains(NewVersionSetting::explanation()));
}

// --- The about box --------------------------------------------------------------------------------------------

TEST_F(NewVersionControlsTest, theAboutBoxShowsTheVersionAndFollowsACheckThatEndsWhileItIsOpen)
{
    makeControls();
    bool closed = false;
    // The line is made without a parent and handed to the box. The QPointer turns null if the box
    // is deleted, so the pointer can be tested after the event loop has run.
    QPointer<AboutBox> box =
        showAbout(window, new NewVersionAboutLine(*check, t.platform), t.platform, [&closed] { closed = true; });
    pumpOnce();
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->findChild<QLabel *>(QStringLiteral("about-version"))->text(), QStringLiteral("Version 0.9.1"));
    EXPECT_EQ(box->findChild<QLabel *>(QStringLiteral("about-lockup"))->accessibleName(), QStringLiteral("Bandwing"));
    auto *line = box->findChild<NewVersionAboutLine *>(QStringLiteral("about-line"));
    ASSERT_NE(line, nullptr);
    EXPECT_TRUE(line->isHidden()); // nothing fetched yet: no line between the version and the maker

    // The same line is looked at before and after the fetch is answered, so it must refresh itself
    // while the box stays open.
    findVersion(v100);
    EXPECT_FALSE(line->isHidden());
    EXPECT_EQ(line->findChild<QLabel *>(QStringLiteral("about-line-text"))->text(), isOut);

    auto *closeButton = box->findChild<QWidget *>(QStringLiteral("about-close"));
    QTest::mouseClick(closeButton, Qt::LeftButton, {}, closeButton->rect().center());
    pumpOnce();
    EXPECT_TRUE(closed);
    // The callback alone would not prove that the dialog has gone, so the dialog service is asked
    // as well.
    EXPECT_FALSE(DialogService::isOpenOver(window));
    EXPECT_TRUE(t.platform.openedUrls.isEmpty());
}

TEST_F(NewVersionControlsTest, aLineMadeBeforeItsBoxNeverOpensAWindowOfItsOwn)
{
    // With a version already found, the new line has something to show from the start. A widget
    // without a parent that shows itself becomes a window, which is what this test rules out.
    findVersion(v100);
    makeControls();
    // Taken after makeControls(), so the test's own window counts as known. A top-level widget
    // that appears later passes only while it is not visible.
    const QWidgetList before = QApplication::topLevelWidgets();
    auto *line = new NewVersionAboutLine(*check, t.platform);
    EXPECT_FALSE(line->isVisible());
    QPointer<AboutBox> box = showAbout(window, line, t.platform);
    pumpOnce();
    EXPECT_TRUE(line->isVisible());
    for (QWidget *top : QApplication::topLevelWidgets())
        EXPECT_TRUE(before.contains(top) || !top->isVisible()) << top->objectName().toStdString();
}

// A way to close the about box without its close button.
struct CloseCase {
    const char *name;
    bool outside; // a click outside the box; else Esc
};

class AboutBoxCloses : public NewVersionControlsTest, public testing::WithParamInterface<CloseCase> {};

TEST_P(AboutBoxCloses, byAClickOutsideOrEsc)
{
    makeControls();
    window->activateWindow();
    bool closed = false;
    QPointer<AboutBox> box =
        showAbout(window, new NewVersionAboutLine(*check, t.platform), t.platform, [&closed] { closed = true; });
    pumpOnce();
    QWidget *barrier = DialogService::of(window).topBarrier();
    ASSERT_NE(barrier, nullptr);
    // The click lands near the barrier's top-left corner, away from the box. Esc goes to the
    // focused widget inside the barrier, or to the barrier itself when there is none.
    if (GetParam().outside)
        QTest::mouseClick(barrier, Qt::LeftButton, {}, QPoint(4, 4));
    else
        QTest::keyClick(barrier->focusWidget() ? barrier->focusWidget() : barrier, Qt::Key_Escape);
    pumpOnce();
    EXPECT_TRUE(closed);
    EXPECT_FALSE(DialogService::isOpenOver(window));
}

INSTANTIATE_TEST_SUITE_P(NewVersionControls, AboutBoxCloses,
                         testing::Values(CloseCase{"clickOutside", true}, CloseCase{"escape", false}),
                         [](const testing::TestParamInfo<CloseCase> &info) { return std::string(info.param.name); });

} // namespace
