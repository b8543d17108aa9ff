/*
 * Checks typed reads and writes of preferences through PrefsStore, which works on a backend passed
 * in by reference. FakePrefs serves where storage doesn't matter, and an ini file in a temporary
 * folder shows that values outlive the backend object. The last test covers the global pointer
 * that setAppPrefs sets and appPrefs returns.
 */
#include "base/prefs_store.h"
#include "base/qsettings_prefs.h"
#include "support/fake_platform.h"
#include "support/test_helpers.h"

#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(PrefsStore, absentKeysReadAsNone)
{
    FakePrefs backend;
    const PrefsStore prefs(backend);
    EXPECT_EQ(prefs.getBool(PrefsStore::deskLinkPaused), std::nullopt);
    EXPECT_EQ(prefs.getString(PrefsStore::consoleSettings), std::nullopt);
}

TEST(PrefsStore, writeThroughOneStoreIsReadAtOnceThroughAnother)
{
    FakePrefs backend;
    PrefsStore consoleLink(backend);
    PrefsStore app(backend);
    EXPECT_TRUE(app.setString(PrefsStore::defaultDeskSetup, "{\"macros\":[]}"));
    // The literal key pins the stored name: renaming it would orphan values already saved.
    EXPECT_EQ(consoleLink.getString("defaultDeskSetup"), "{\"macros\":[]}");
    EXPECT_TRUE(consoleLink.setBool(PrefsStore::deskLinkPaused, true));
    EXPECT_EQ(app.getBool("deskLinkPaused"), true);
    EXPECT_TRUE(app.setString(PrefsStore::defaultDeskSetup, ""));
    // An empty string is a stored value, so the read must not give nullopt.
    EXPECT_EQ(consoleLink.getString(PrefsStore::defaultDeskSetup), QString());
}

TEST(PrefsStore, failedWriteAnswersFalseAndStillReads)
{
    FakePrefs backend;
    backend.failWrites = true;
    PrefsStore prefs(backend);
    EXPECT_FALSE(prefs.setBool(PrefsStore::newVersionsCheck, false));
    // The value is readable although the write failed, so false from a setter doesn't mean the old
    // value still applies.
    EXPECT_EQ(prefs.getBool(PrefsStore::newVersionsCheck), false);
}

TEST(PrefsStore, valuesSurviveASettingsFile)
{
    QTemporaryDir folder;
    const QString path = folder.filePath("prefs.ini");
    {
        QSettingsPrefs backend(std::make_unique<QSettings>(path, QSettings::IniFormat));
        PrefsStore prefs(backend);
        EXPECT_TRUE(prefs.setBool(PrefsStore::deskLinkPaused, true));
        EXPECT_TRUE(prefs.setBool(PrefsStore::newVersionsCheck, false));
        // The comma matters: the ini format reads an unquoted comma as a list separator, and the
        // address has to come back as one string.
        EXPECT_TRUE(prefs.setString(PrefsStore::newVersionsLatestUrl, "https://orvane.example/a,b"));
        EXPECT_TRUE(backend.sync());
    }
    QSettingsPrefs backend(std::make_unique<QSettings>(path, QSettings::IniFormat));
    const PrefsStore prefs(backend);
    EXPECT_EQ(prefs.getBool(PrefsStore::deskLinkPaused), true);
    EXPECT_EQ(prefs.getBool(PrefsStore::newVersionsCheck), false);
    EXPECT_EQ(prefs.getString(PrefsStore::newVersionsLatestUrl), "https://orvane.example/a,b");
}

TEST(PrefsStore, appPrefsIsNoneUntilSet)
{
    EXPECT_EQ(appPrefs(), nullptr);
    FakePrefs backend;
    PrefsStore prefs(backend);
    setAppPrefs(&prefs);
    EXPECT_EQ(appPrefs(), &prefs);
    setAppPrefs(nullptr);
    EXPECT_EQ(appPrefs(), nullptr);
}

} // namespace
