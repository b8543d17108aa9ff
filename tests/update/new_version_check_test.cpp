/*
 * Drives NewVersionCheck with a fetch that the test holds: a request lands in addresses and
 * pending, and answer() later gives the oldest one its text. Time comes from the test link's clock
 * and settings from its prefs, so a test makes a check due by advancing the clock or by writing
 * the stored last check. A check that is due stores its start time, turns busy and asks for the
 * feed; the answer then stores a version or leaves the known one as it was. Show Mode reaches the
 * check through the desk sync, which needs a turn of the event loop.
 */
#include "base/prefs_store.h"
#include "desk/desk_sync.h"
#include "support/named_rows.h"
#include "support/test_helpers.h"
#include "support/test_link.h"
#include "update/new_version_check.h"
#include "update/new_version_feed.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>

namespace {

// A check whose fetch is held by the test: each request waits until answer() gives its text.
class NewVersionCheckTest : public testing::Test {
protected:
    NewVersionCheckTest()
    {
        check = std::make_unique<NewVersionCheck>(t.prefs, sync, t.clock,
                                                  [this](const QUrl &address, QObject *context, FeedAnswer done) {
                                                      addresses.append(address);
                                                      pending.push_back({QPointer<QObject>(context), std::move(done)});
                                                  });
    }

    // Answers the oldest request, so one must be waiting. The entry leaves the queue before its
    // callback runs, so a request made from inside the callback joins the queue without disturbing
    // the one in hand. If the context is gone, the request is used up without a call, as fetchFeed
    // does it.
    void answer(const std::optional<QString> &text)
    {
        ASSERT_FALSE(pending.empty());
        Pending next = std::move(pending.front());
        pending.pop_front();
        if (next.context)
            next.done(text);
    }

    static QString feed(const QString &version)
    {
        // feed("1.0.0") gives version 1.0.0 and an address ending in /bandwing/1.0.0.html. The
        // two-argument arg() fills both uses of %1 and the host in one pass, so text already put
        // in is not searched for further markers.
        return QStringLiteral(R"({"version":"%1","url":"https://%2/bandwing/%1.html"})")
            .arg(version, QStringLiteral(BANDWING_WEB_HOST));
    }

    void setShowMode(bool on)
    {
        sync.setInShowMode(on);
        pumpOnce(); // the desk sync tells of Show Mode after the current task
    }

    void storeLastCheck(const QDateTime &time)
    {
        // Milliseconds are kept because the due cases test the edge to the millisecond. Whole
        // seconds would move the time back by up to 999 ms and could turn a day less one
        // millisecond into a full day.
        t.prefs.setString(PrefsStore::newVersionsLastCheck, time.toString(Qt::ISODateWithMs));
    }

    // Runs one whole check that finds the version.
    void findVersion(const QString &version)
    {
        // Text that is not a date makes the check due, without moving the clock. The check must
        // also be on, idle and out of Show Mode, or checkIfDue() asks for nothing new.
        t.prefs.setString(PrefsStore::newVersionsLastCheck, QStringLiteral("never"));
        check->checkIfDue();
        answer(feed(version));
    }

    struct Pending {
        // Turns null by itself when the context object is deleted, which answer() relies on.
        QPointer<QObject> context;
        FeedAnswer done;
    };

    // The order of these members matters: sync is built from t.link, and check works with t and
    // sync. Destruction runs the other way, so check goes before what it uses.
    TestLink t;
    DeskSync sync{*t.link};
    std::unique_ptr<NewVersionCheck> check;
    QList<QUrl> addresses;
    std::deque<Pending> pending;
};

struct DueCase {
    const char *name;
    std::optional<qint64> lastCheckAgoMs; // none: never checked
    QString storedText;                   // used when lastCheckAgoMs is none and this is not empty
    bool due;
};

class NewVersionDue : public NewVersionCheckTest, public testing::WithParamInterface<DueCase> {};

TEST_P(NewVersionDue, dueOnceADayOrWhenTheLastCheckCannotBeTrusted)
{
    const DueCase &row = GetParam();
    // The minus turns "ago" into a time before now. The row with -60,000 therefore stores a time
    // one minute ahead.
    if (row.lastCheckAgoMs)
        storeLastCheck(t.clock.now().addMSecs(-*row.lastCheckAgoMs));
    else if (!row.storedText.isEmpty())
        t.prefs.setString(PrefsStore::newVersionsLastCheck, row.storedText);
    EXPECT_EQ(check->isDue(), row.due);
}

// A day is 24 * 60 * 60 * 1000 = 86,400,000 ms, and exactly that long is already due. A last check
// in the future counts as due too; otherwise a clock that once ran ahead would hold checks back
// until that time came.
INSTANTIATE_TEST_SUITE_P(NewVersionCheck, NewVersionDue,
                         testing::Values(DueCase{"neverChecked", std::nullopt, {}, true},
                                         DueCase{"exactlyADayAgo", 86'400'000, {}, true},
                                         DueCase{"aMinuteShortOfADay", 86'340'000, {}, false},
                                         DueCase{"aMillisecondShortOfADay", 86'399'999, {}, false},
                                         DueCase{"justNow", 0, {}, false}, DueCase{"inTheFuture", -60'000, {}, true},
                                         DueCase{"notADate", std::nullopt, QStringLiteral("yesterday"), true}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(NewVersionCheckTest, notDueWhileOffInShowModeOrBusy)
{
    t.prefs.setBool(PrefsStore::newVersionsCheck, false);
    EXPECT_FALSE(check->isDue());
    // Written straight to the prefs because setEnabled(true) would start a check, and then busy
    // would be the reason for the next result and not Show Mode.
    t.prefs.setBool(PrefsStore::newVersionsCheck, true);
    setShowMode(true);
    EXPECT_FALSE(check->isDue());
    setShowMode(false); // leaving Show Mode checks, so the check is busy now
    EXPECT_TRUE(check->busy());
    EXPECT_FALSE(check->isDue());
}

TEST_F(NewVersionCheckTest, firstStartChecksAtOnceAndStoresWhenItBegan)
{
    // No last check is stored yet, so start() asks at once and does not wait for the first hourly
    // tick.
    check->start();
    ASSERT_EQ(addresses.size(), 1);
    EXPECT_EQ(addresses[0], NewVersionCheck::feedAddress());
    // Stored before the answer, as local time that reads back to the same moment.
    EXPECT_EQ(check->lastCheck(), t.clock.now());
    EXPECT_FALSE(t.prefs.getString(PrefsStore::newVersionsLastCheck)->contains(u'Z'));
    EXPECT_TRUE(check->busy());

    QSignalSpy notified(check.get(), &Observable::changed);
    answer(feed(QStringLiteral("1.0.0")));
    EXPECT_FALSE(check->busy());
    // The version, its address and the end of busy are told in one notification.
    EXPECT_EQ(notified.size(), 1);
    EXPECT_EQ(check->latest(), QStringLiteral("1.0.0"));
    EXPECT_EQ(check->latestUrl(), QUrl(QStringLiteral("https://" BANDWING_WEB_HOST "/bandwing/1.0.0.html")));
    check->stop();
}

TEST_F(NewVersionCheckTest, hourlyTicksCheckOnceADayHasPassed)
{
    check->start();
    answer(feed(QStringLiteral("1.0.0")));
    // The last check was stored when start() ran. After 23 ticks it is 23 hours old and not due;
    // the 24th tick finds it exactly a day old.
    t.clock.advance(23 * NewVersionCheck::tickMs);
    EXPECT_EQ(addresses.size(), 1);
    t.clock.advance(NewVersionCheck::tickMs);
    EXPECT_EQ(addresses.size(), 2);
    // Ends the second check, so that the silence after stop() cannot come from a check that is
    // still busy.
    answer(std::nullopt);

    check->stop();
    EXPECT_FALSE(check->started());
    t.clock.advance(48 * NewVersionCheck::tickMs);
    EXPECT_EQ(addresses.size(), 2);
}

struct FailedAnswerCase {
    const char *name;
    std::optional<QString> text;
};

class NewVersionFailedAnswer : public NewVersionCheckTest, public testing::WithParamInterface<FailedAnswerCase> {};

TEST_P(NewVersionFailedAnswer, keepsWhatWasKnownAndLetsTheNextCheckRun)
{
    findVersion(QStringLiteral("1.0.0"));
    // The check was never started, so no tick runs during the advance and the checkIfDue() below
    // is what asks.
    t.clock.advance(NewVersionCheck::dueAfterMs);
    QSignalSpy notified(check.get(), &Observable::changed);
    check->checkIfDue();
    answer(GetParam().text);

    EXPECT_EQ(check->latest(), QStringLiteral("1.0.0"));
    EXPECT_EQ(check->latestUrl(), QUrl(QStringLiteral("https://" BANDWING_WEB_HOST "/bandwing/1.0.0.html")));
    // A failed check counts as the day's check: the time stored when it began stays, and the next
    // one is due a day after it.
    EXPECT_EQ(check->lastCheck(), t.clock.now());
    EXPECT_EQ(notified.size(), 0);
    EXPECT_FALSE(check->busy());
    // One bad answer stops no later check.
    t.clock.advance(NewVersionCheck::dueAfterMs);
    check->checkIfDue();
    // The requests are the one from findVersion, the one that failed and this one.
    EXPECT_EQ(addresses.size(), 3);
}

INSTANTIATE_TEST_SUITE_P(NewVersionCheck, NewVersionFailedAnswer,
                         testing::Values(FailedAnswerCase{"noAnswer", std::nullopt},
                                         FailedAnswerCase{"notJson", QStringLiteral("<html>")},
                                         FailedAnswerCase{"badVersion", QStringLiteral(R"({"version":"new"})")}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(NewVersionCheckTest, aFetchThatThrowsStillClearsBusy)
{
    NewVersionCheck throwing(t.prefs, sync, t.clock,
                             [](const QUrl &, QObject *, FeedAnswer) { throw std::runtime_error("no network"); });
    // The exception must stay inside checkIfDue(), as one that came out would fail the test here.
    // Were busy left set, no later check could run.
    throwing.checkIfDue();
    EXPECT_FALSE(throwing.busy());
}

TEST_F(NewVersionCheckTest, switchingOffWhileFetchingDropsTheResult)
{
    check->checkIfDue();
    // The request under way stays in the queue, and its answer still comes. The check has to look
    // at the setting again then: it drops the version but still clears busy.
    check->setEnabled(false);
    answer(feed(QStringLiteral("2.0")));
    EXPECT_EQ(check->latest(), std::nullopt);
    EXPECT_FALSE(check->busy());
}

TEST_F(NewVersionCheckTest, switchingOnChecksWhenDueAndSwitchingToTheSameValueDoesNothing)
{
    QSignalSpy notified(check.get(), &Observable::changed);
    check->setEnabled(true); // on already: absent means on
    EXPECT_EQ(notified.size(), 0);
    // Nothing has been checked yet, so a check is due; still, setting the value it already has
    // starts none.
    EXPECT_TRUE(addresses.isEmpty());

    check->setEnabled(false);
    EXPECT_EQ(t.prefs.getBool(PrefsStore::newVersionsCheck), false);
    EXPECT_EQ(notified.size(), 1);
    EXPECT_TRUE(addresses.isEmpty());

    check->setEnabled(true);
    // One for each real switch. Starting the fetch adds no notification of its own.
    EXPECT_EQ(notified.size(), 2);
    EXPECT_EQ(addresses.size(), 1);
}

TEST_F(NewVersionCheckTest, showModeHoldsTheCheckAndTheNoticeUntilItCloses)
{
    findVersion(QStringLiteral("1.0.0"));
    EXPECT_TRUE(check->showNotice());
    check->start();
    EXPECT_EQ(addresses.size(), 1); // checked just now: not due

    QSignalSpy notified(check.get(), &Observable::changed);
    setShowMode(true);
    EXPECT_EQ(notified.size(), 1);
    EXPECT_FALSE(check->showNotice());
    EXPECT_TRUE(check->inShowMode());
    // Two days of hourly ticks pass while Show Mode is on, and none of them asks for the feed.
    t.clock.advance(48 * NewVersionCheck::tickMs);
    EXPECT_EQ(addresses.size(), 1);

    setShowMode(false);
    EXPECT_EQ(notified.size(), 2);
    // The last check is two days old by now, so leaving Show Mode asks at once and does not wait
    // for the next tick.
    EXPECT_EQ(addresses.size(), 2);
    answer(feed(QStringLiteral("1.0.0")));
    EXPECT_TRUE(check->showNotice());
    check->stop();
}

TEST_F(NewVersionCheckTest, closingShowModeBeforeADayChecksNothing)
{
    findVersion(QStringLiteral("1.0.0"));
    setShowMode(true);
    setShowMode(false);
    // The one request is findVersion's. The clock has not moved since, so leaving Show Mode finds
    // nothing due.
    EXPECT_EQ(addresses.size(), 1);
}

TEST_F(NewVersionCheckTest, notNowHidesTheNoticeUntilANewerVersion)
{
    findVersion(QStringLiteral("1.0.0"));
    ASSERT_TRUE(check->showNotice());
    QSignalSpy notified(check.get(), &Observable::changed);
    check->notNow();
    EXPECT_EQ(notified.size(), 1);
    EXPECT_EQ(check->dismissed(), QStringLiteral("1.0.0"));
    EXPECT_FALSE(check->showNotice());
    // Dismissing hides the notice alone; the about line goes on naming the newer version.
    EXPECT_EQ(check->aboutLine(), QStringLiteral("1.0.0 is out"));

    // Finding the dismissed version again keeps the notice hidden, because the dismissal is tied
    // to the version and not to one answer. 1.0.1 is newer than the one dismissed and brings it
    // back.
    findVersion(QStringLiteral("1.0.0"));
    EXPECT_FALSE(check->showNotice());
    findVersion(QStringLiteral("1.0.1"));
    EXPECT_TRUE(check->showNotice());
    EXPECT_EQ(check->newer(), QStringLiteral("1.0.1"));
}

TEST_F(NewVersionCheckTest, notNowWithoutANewerVersionStoresNothing)
{
    // The same as the running version, so there is no newer one that notNow() could dismiss.
    findVersion(QStringLiteral("0.9.1"));
    check->notNow();
    EXPECT_EQ(check->dismissed(), std::nullopt);
}

struct LatestCase {
    const char *name;
    std::optional<QString> latest;
    bool enabled;
    std::optional<QString> newer;
    std::optional<QString> aboutLine;
};

class NewVersionLatest : public NewVersionCheckTest, public testing::WithParamInterface<LatestCase> {};

TEST_P(NewVersionLatest, newerAboutLineAndNoticeFollowTheStoredVersion)
{
    const LatestCase &row = GetParam();
    // Stored after the check was built and without a fetch, so the results below have to follow
    // the prefs as they stand now.
    if (row.latest)
        t.prefs.setString(PrefsStore::newVersionsLatest, *row.latest);
    t.prefs.setBool(PrefsStore::newVersionsCheck, row.enabled);
    EXPECT_EQ(check->newer(), row.newer);
    EXPECT_EQ(check->aboutLine(), row.aboutLine);
    // Nothing is dismissed and Show Mode is off, so the notice depends on newer() alone.
    EXPECT_EQ(check->showNotice(), row.newer.has_value());
}

// Versions compare number by number: 0.10 is newer than 0.9.1 because 10 is more than 9, though as
// text it would sort before it. 0.9 is older than 0.9.1. With the check off, even a known newer
// version is not shown.
INSTANTIATE_TEST_SUITE_P(
    NewVersionCheck, NewVersionLatest,
    testing::Values(
        LatestCase{"nothingFetched", std::nullopt, true, std::nullopt, std::nullopt},
        LatestCase{"sameAsRunning", QStringLiteral("0.9.1"), true, std::nullopt, QStringLiteral("Up to date")},
        LatestCase{"olderThanRunning", QStringLiteral("0.9"), true, std::nullopt, QStringLiteral("Up to date")},
        LatestCase{"newer", QStringLiteral("0.10"), true, QStringLiteral("0.10"), QStringLiteral("0.10 is out")},
        LatestCase{"newerButCheckOff", QStringLiteral("2.0"), false, std::nullopt, std::nullopt}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(NewVersionCheckTest, anUnsafeStoredAddressReadsAsTheDownloadPage)
{
    t.prefs.setString(PrefsStore::newVersionsLatestUrl, QStringLiteral("https://evil.example/"));
    // The rule for addresses is applied when the stored value is read, not just when a feed is
    // parsed.
    EXPECT_EQ(check->latestUrl(), NewVersionFeed::downloadPage());
}

TEST_F(NewVersionCheckTest, anAnswerAfterTheCheckIsGoneIsDropped)
{
    check->checkIfDue();
    // Takes the context given to the fetch with it, so answer() finds a null pointer and never
    // calls into the deleted check.
    check.reset();
    answer(feed(QStringLiteral("2.0")));
    EXPECT_EQ(t.prefs.getString(PrefsStore::newVersionsLatest), std::nullopt);
}

TEST(NewVersionCheckVersion, runningVersionIsTheReleaseWithoutItsBuildNumber)
{
    // Other tests here count on this number, such as the sameAsRunning row and the notNow() test
    // with 0.9.1. A new release number changes which of their versions are newer.
    EXPECT_EQ(NewVersionCheck::currentVersion(), QStringLiteral("0.9.1"));
}

} // namespace
