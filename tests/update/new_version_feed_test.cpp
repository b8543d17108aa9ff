/*
 * Checks how a feed's text becomes a version and an address, with no server, clock or event loop.
 * NewVersionFeed::parse gives no feed at all when the version is not acceptable, while a missing
 * or refused address just falls back to the download page. safeUrl applies that same address rule
 * to an address read from storage. Expected addresses are built from the build's own host, so the
 * tests hold for whichever host it is set to.
 */
#include "support/named_rows.h"
#include "support/test_helpers.h"
#include "update/new_version_check.h"
#include "update/new_version_feed.h"

#include <gtest/gtest.h>

namespace {

// Built at run time and used by the rows of FeedUrl, so it stays above them: objects at namespace
// scope are built in the order of the file.
const QString host = QStringLiteral(BANDWING_WEB_HOST);

QString onHost(const QString &path)
{
    return QStringLiteral("https://") + host + path;
}

struct ParseCase {
    const char *name;
    QString text;
    std::optional<QString> version; // none: no feed
};

class FeedParse : public testing::TestWithParam<ParseCase> {};

TEST_P(FeedParse, readsVersionOrRefuses)
{
    const std::optional<NewVersionFeed> feed = NewVersionFeed::parse(GetParam().text);
    ASSERT_EQ(feed.has_value(), GetParam().version.has_value());
    if (feed) {
        EXPECT_EQ(feed->version, *GetParam().version);
    }
}

// A version is one to four numbers with single dots between them, nine digits at most in each.
// Nine digits reach 999,999,999, which fits a 32-bit int, while ten may not. The digits must be
// ASCII, so the Arabic-Indic one (U+0661) is refused, and the JSON value must be a string, so a
// bare 1.2 is refused too.
INSTANTIATE_TEST_SUITE_P(
    NewVersionFeed, FeedParse,
    testing::Values(ParseCase{"oneNumber", R"({"version":"1"})", QStringLiteral("1")},
                    ParseCase{"fourNumbers", R"({"version":"1.2.3.4","date":"2026-05-01"})", QStringLiteral("1.2.3.4")},
                    ParseCase{"blanksAroundAreTrimmed", R"({"version":"  2.0 "})", QStringLiteral("2.0")},
                    ParseCase{"fiveNumbers", R"({"version":"1.2.3.4.5"})", std::nullopt},
                    ParseCase{"nineDigitsANumber", R"({"version":"123456789.2"})", QStringLiteral("123456789.2")},
                    ParseCase{"tenDigitsANumber", R"({"version":"1234567890.2"})", std::nullopt},
                    ParseCase{"sixtyThousandDigits",
                              QStringLiteral(R"({"version":"%1"})").arg(QString(60'000, QChar(u'9'))), std::nullopt},
                    ParseCase{"leadingLetter", R"({"version":"v1.2"})", std::nullopt},
                    ParseCase{"emptyText", R"({"version":""})", std::nullopt},
                    ParseCase{"trailingDot", R"({"version":"1.2."})", std::nullopt},
                    ParseCase{"otherScriptDigits", QStringLiteral(u"{\"version\":\"\u0661.2\"}"), std::nullopt},
                    ParseCase{"versionIsANumber", R"({"version":1.2})", std::nullopt},
                    ParseCase{"noVersion", R"({"url":"https://x/"})", std::nullopt},
                    ParseCase{"notAnObject", R"(["1.0"])", std::nullopt},
                    ParseCase{"notJson", "<html>1.0</html>", std::nullopt}, ParseCase{"emptyBody", "", std::nullopt}),
    [](const auto &info) { return std::string(info.param.name); });

struct UrlCase {
    const char *name;
    // Put into the feed as it stands, quotes included, so that a row can also hold a value that is
    // not a string.
    QString json;               // the feed's "url" member as JSON text, or empty for none
    std::optional<QString> url; // none: the download page
};

class FeedUrl : public testing::TestWithParam<UrlCase> {};

TEST_P(FeedUrl, keepsOnlyHttpsOnTheUpdateHost)
{
    QString text = QStringLiteral(R"({"version":"1.0")");
    // With 42 the text becomes {"version":"1.0","url":42}. An empty row leaves the member out
    // altogether, which is a different case from null.
    if (!GetParam().json.isEmpty())
        text += QStringLiteral(R"(,"url":)") + GetParam().json;
    text += u'}';
    const std::optional<NewVersionFeed> feed = NewVersionFeed::parse(text);
    // The version is good in all the rows, so a bad address must never cost the whole feed.
    ASSERT_TRUE(feed);
    const QUrl expected = GetParam().url ? QUrl(*GetParam().url) : NewVersionFeed::downloadPage();
    EXPECT_EQ(feed->url, expected);
    // The address stored from a feed reads back the same through the same rule.
    EXPECT_EQ(NewVersionFeed::safeUrl(std::optional<QString>(feed->url.toString())), expected);
}

INSTANTIATE_TEST_SUITE_P(
    NewVersionFeed, FeedUrl,
    testing::Values(UrlCase{"pageOnTheHost", '"' + onHost("/bandwing/1.0.html") + '"', onHost("/bandwing/1.0.html")},
                    UrlCase{"missing", {}, std::nullopt}, UrlCase{"aNumber", "42", std::nullopt},
                    UrlCase{"null", "null", std::nullopt},
                    UrlCase{"plainHttp", "\"http://" + host + "/bandwing/1.0.html\"", std::nullopt},
                    UrlCase{"otherHost", R"("https://evil.example/bandwing/1.0.html")", std::nullopt},
                    UrlCase{"hostAsPrefixOfAnother", "\"https://" + host + ".evil.example/x\"", std::nullopt},
                    UrlCase{"explicitPort", "\"https://" + host + ":8443/bandwing/1.0.html\"", std::nullopt},
                    UrlCase{"userInformation", "\"https://user@" + host + "/bandwing/\"", std::nullopt},
                    UrlCase{"userInformationAfterHost", "\"https://" + host + "/@evil.example\"",
                            onHost("/@evil.example")},
                    UrlCase{"noPath", "\"https://" + host + "\"", std::nullopt},
                    UrlCase{"upperCaseScheme", "\"HTTPS://" + host + "/x\"", std::nullopt},
                    UrlCase{"javascript", "\"javascript:alert(1)\"", std::nullopt}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(NewVersionFeed, addressesAreOnTheBuildsHost)
{
    EXPECT_EQ(NewVersionFeed::downloadPage(), QUrl(onHost("/bandwing/download.html")));
    EXPECT_EQ(NewVersionCheck::feedAddress(), QUrl(onHost("/bandwing/latest.json")));
    // No stored address, as before the first answer, gives the download page as well.
    EXPECT_EQ(NewVersionFeed::safeUrl(std::optional<QString>()), NewVersionFeed::downloadPage());
}

} // namespace
