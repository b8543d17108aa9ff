/*
 * Checks how the traffic log words its lines: the short form of a song list or of a long text, and
 * the time of day. TrafficText::collapsed gives no value when a line is shown as it is, and
 * otherwise a shortened text ending in an arrow, so the table has lines on both sides of the
 * limit.
 */
#include "console/ui/traffic_text.h"

#include "support/named_rows.h"
#include "support/test_helpers.h"

#include <gtest/gtest.h>

namespace {

// The song list reply as the log shows it: 21 arguments, three songs of seven each.
QString songsLine(const QStringList &uids)
{
    QString line = QStringLiteral("← desk  /gma3/bw/songs");
    // Only the ID differs from song to song, so a count that comes out right must come from the
    // IDs.
    for (const QString &uid : uids)
        line += QStringLiteral(" \"%1\" \"Song\" 120 1 0 0 -1").arg(uid);
    return line;
}

struct CollapseCase {
    const char *name;
    QString text;
    // No value means that the text is short enough to be shown unchanged.
    std::optional<QString> expected;
};

class TrafficTextCollapse : public testing::TestWithParam<CollapseCase> {};

TEST_P(TrafficTextCollapse, collapses)
{
    EXPECT_EQ(TrafficText::collapsed(GetParam().text), GetParam().expected);
}

// An ID that counts is "BW" and six upper-case letters or digits: "BWA2B3C" is one short and
// "BWA2B3C45" one too long. Other lines are cut only above 200 characters: 150 a's and 51 b's make
// 201, so the last b goes.
INSTANTIATE_TEST_SUITE_P(
    Table, TrafficTextCollapse,
    testing::Values(
        CollapseCase{"songListCountsTheApplicationsSongIDs", songsLine({"BWA2B3C4", "BW99ZZ88", "BWQWERTY"}),
                     QStringLiteral("← desk  /gma3/bw/songs  3 songs ▸")},
        CollapseCase{"oneSongIsSingular", songsLine({"BWA2B3C4"}), QStringLiteral("← desk  /gma3/bw/songs  1 song ▸")},
        // The desk's own IDs, lower-case letters and IDs of the wrong length are not the application's.
        CollapseCase{"otherIDsAreNotCounted", songsLine({"S12", "BWa2b3c4", "BWA2B3C", "BWA2B3C45"}),
                     QStringLiteral("← desk  /gma3/bw/songs  0 songs ▸")},
        // A short line holding the address collapses as well.
        CollapseCase{"shortSongsLineCollapses", QStringLiteral("← desk  /bw/songs"),
                     QStringLiteral("← desk  /bw/songs  0 songs ▸")},
        CollapseCase{"exactly200CharactersShowUnchanged", QString(200, u'x'), std::nullopt},
        CollapseCase{"longerTextsCutAt200", QString(150, u'a') + QString(51, u'b'),
                     QString(150, u'a') + QString(50, u'b') + QStringLiteral(" … ▸")},
        CollapseCase{"shortLineUnchanged", QStringLiteral("→ 127.0.0.1:8000  /gma3/cmd \"Clear\""), std::nullopt}),
    [](const testing::TestParamInfo<CollapseCase> &info) { return info.param.name; });

TEST(TrafficText, cutNeverSplitsASurrogatePair)
{
    const QString face = QStringLiteral("\U0001F600");
    // The face takes two UTF-16 units, at places 199 and 200. A cut at 200 would keep half of it,
    // so the cut falls back to 199.
    const QString text = QString(199, u'a') + face + QStringLiteral("tail");
    EXPECT_EQ(TrafficText::collapsed(text), QString(199, u'a') + QStringLiteral(" … ▸"));
}

TEST(TrafficText, timeIsTwentyFourHourClockWithSeconds)
{
    // The fraction is dropped and not rounded: 9.870 seconds read as 09.
    EXPECT_EQ(TrafficText::timeText(QDateTime(QDate(2026, 5, 1), QTime(21, 4, 9, 870))), QStringLiteral("21:04:09"));
    EXPECT_EQ(TrafficText::timeText(QDateTime(QDate(2026, 5, 1), QTime(7, 0, 0))), QStringLiteral("07:00:00"));
}

} // namespace
