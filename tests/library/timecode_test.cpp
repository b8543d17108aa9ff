/*
 * Checks how a start in seconds becomes HH:MM:SS:FF text and how such text is read back, when two
 * starts count as the same, and how a start is written as an argument. Two tables drive the
 * writing and the reading direction, and a loop then joins them, since text written at a rate has
 * to read back to the same frame. Writing is expected to give text even for a zero rate, NaN or
 * infinity, while reading answers std::nullopt for text that breaks its rules.
 */
#include "library/timecode.h"
#include "support/named_rows.h"
#include "support/test_helpers.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

namespace {

struct TextCase {
    // Becomes the last part of the test's name, so it may hold only letters, digits and
    // underscores and must be unique within its table.
    const char *name;
    int fps;
    double seconds;
    QString text;
};

class TimecodeText : public ::testing::TestWithParam<TextCase> {};

TEST_P(TimecodeText, writesNearestFrame)
{
    EXPECT_EQ(Timecode::text(GetParam().fps, GetParam().seconds), GetParam().text);
}

// The nearest frame wins and a tie moves away from zero: 3723.5 s at 25 fps is 93087.5 frames, so
// 93088, which leaves frame 13. A carry runs through every field, so 59.999 s at 30 fps becomes a
// full minute. For -61 s the seconds are -61 mod 60 = 59, the minutes -1 mod 60 = 59 and the hours
// 0. A rate of zero or below gives whole seconds with frame 00.
INSTANTIATE_TEST_SUITE_P(Cases, TimecodeText,
                         ::testing::Values(TextCase{"zero", 25, 0, "00:00:00:00"},
                                           TextCase{"halfFrameRoundsUp25", 25, 3723.5, "01:02:03:13"},
                                           TextCase{"hoursAbove99", 25, 360000, "100:00:00:00"},
                                           TextCase{"frameCarriesIntoMinute30", 30, 59.999, "00:01:00:00"},
                                           TextCase{"lastFrame24", 24, 1 + 23.0 / 24, "00:00:01:23"},
                                           TextCase{"halfFrameAwayFromZero24", 24, 0.0625, "00:00:00:02"},
                                           TextCase{"negativeHalfFrameAwayFromZero24", 24, -0.0625, "00:00:00:22"},
                                           TextCase{"halfFrameAwayFromZero60", 60, 0.125, "00:00:00:08"},
                                           TextCase{"justBelowHalfFrame24", 24, 0.49 / 24, "00:00:00:00"},
                                           TextCase{"thirtyFrames30", 30, 10.5, "00:00:10:15"},
                                           TextCase{"lastFrame60", 60, 59 + 59.0 / 60, "00:00:59:59"},
                                           TextCase{"oneHour60", 60, 3600, "01:00:00:00"},
                                           // Remainders are taken from 0 up, so a negative start still gives digits.
                                           TextCase{"negativeHalfSecond30", 30, -0.5, "00:00:00:15"},
                                           TextCase{"negativeMinute30", 30, -61, "00:59:59:00"},
                                           TextCase{"zeroRateDoesNotFail", 0, 12.4, "00:00:12:00"},
                                           TextCase{"negativeRateDoesNotFail", -5, 3, "00:00:03:00"},
                                           TextCase{"notANumber", 30, std::nan(""), "00:00:00:00"}),
                         [](const auto &info) { return info.param.name; });

TEST(Timecode, textOfEndlessStartDoesNotFail)
{
    // Only some text is asked for, since infinity has no frame to name. Neither value fits an
    // integer type, and converting such a double to one is undefined in C++, so text() has to deal
    // with it before any conversion.
    EXPECT_FALSE(Timecode::text(30, std::numeric_limits<double>::infinity()).isEmpty());
    EXPECT_FALSE(Timecode::text(60, -1e300).isEmpty());
}

struct SecondsCase {
    const char *name;
    QString text;
    int fps;
    std::optional<double> seconds;
};

class TimecodeSeconds : public ::testing::TestWithParam<SecondsCase> {};

TEST_P(TimecodeSeconds, readsValidTimecodeOnly)
{
    // The doubles are compared exactly, so seconds() has to arrive at the very value of the row's
    // expression, such as 10 + 59.0 / 60.
    EXPECT_EQ(Timecode::seconds(GetParam().text, GetParam().fps), GetParam().seconds);
}

// The frame must stay below the rate: 24 is refused at 24 fps but is 0.96 s at 25. Three parts
// mean frame 0. Hours end at 23 here although text() writes 100 hours, so such a long start does
// not read back.
INSTANTIATE_TEST_SUITE_P(
    Cases, TimecodeSeconds,
    ::testing::Values(
        SecondsCase{"threeParts", "1:02:03", 30, 3723.0}, SecondsCase{"fourParts", "01:02:03:15", 30, 3723.5},
        SecondsCase{"blanksAroundParts", " 01 : 02 :03: 15 ", 30, 3723.5},
        SecondsCase{"plusSign", "+1:02:03", 30, 3723.0}, SecondsCase{"lastFrame24", "00:00:00:23", 24, 23.0 / 24},
        SecondsCase{"frame24IsTooMany", "00:00:00:24", 24, std::nullopt},
        SecondsCase{"frame24At25", "00:00:00:24", 25, 24.0 / 25},
        SecondsCase{"frameAtRate", "00:00:10:30", 30, std::nullopt},
        SecondsCase{"frame59At60", "00:00:10:59", 60, 10 + 59.0 / 60},
        SecondsCase{"hours24", "24:00:00", 30, std::nullopt}, SecondsCase{"minutes60", "00:60:00", 30, std::nullopt},
        SecondsCase{"seconds60", "00:00:60", 30, std::nullopt}, SecondsCase{"twoParts", "1:2", 30, std::nullopt},
        SecondsCase{"fiveParts", "1:2:3:4:5", 30, std::nullopt}, SecondsCase{"letters", "01:0a:03", 30, std::nullopt},
        SecondsCase{"emptyPart", "01::03", 30, std::nullopt}, SecondsCase{"negativePart", "01:-2:03", 30, std::nullopt},
        SecondsCase{"decimalPart", "01:02:03.5", 30, std::nullopt}, SecondsCase{"empty", "", 30, std::nullopt},
        SecondsCase{"arabicIndicDigits", QString::fromUtf8("\u0661:02:03"), 30, std::nullopt},
        SecondsCase{"hugeNumber", "99999999999999999999:00:00", 30, std::nullopt},
        SecondsCase{"zeroRateHasNoFrames", "00:00:01", 0, std::nullopt}),
    [](const auto &info) { return info.param.name; });

TEST(Timecode, textReadsBackAtEveryOfferedRate)
{
    for (const int fps : {24, 25, 30, 60}) {
        // This is 01:02:03 and frame 7, a frame that exists at all four rates.
        const double start = 3600 + 2 * 60 + 3 + 7.0 / fps;
        const std::optional<double> back = Timecode::seconds(Timecode::text(fps, start), fps);
        ASSERT_TRUE(back.has_value()) << fps;
        // Compared with same() because the sum and the division may differ in their last bits.
        EXPECT_TRUE(Timecode::same(fps, *back, start)) << fps;
    }
}

TEST(Timecode, sameIsStrictlyWithinHalfAFrame)
{
    // Half a frame at 25 fps is 0.02 s, so 0.01 apart is the same and 0.03 is not, in either
    // order. At rate 0 the limit is half a second and 0.5 itself is already outside. NaN equals
    // nothing.
    EXPECT_TRUE(Timecode::same(25, 10.0, 10.01));
    EXPECT_FALSE(Timecode::same(25, 10.0, 10.03));
    EXPECT_FALSE(Timecode::same(25, 10.03, 10.0));
    EXPECT_TRUE(Timecode::same(0, 10.0, 10.4));
    EXPECT_FALSE(Timecode::same(0, 10.0, 10.5));
    EXPECT_FALSE(Timecode::same(30, std::nan(""), 1.0));
    EXPECT_FALSE(Timecode::same(30, 1.0, std::nan("")));
}

TEST(Timecode, argumentHasSixDecimalsWhateverTheLocale)
{
    const QLocale before;
    // The default locale belongs to the whole process, and German writes a decimal comma. The
    // EXPECT checks below do not leave the function on failure, so the old locale is put back for
    // later tests either way.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(Timecode::argument(90.5), "90.500000");
    EXPECT_EQ(Timecode::argument(0), "0.000000");
    EXPECT_EQ(Timecode::argument(1234567.0000004), "1234567.000000");
    EXPECT_EQ(Timecode::text(25, 3723.5), "01:02:03:13");
    QLocale::setDefault(before);
}

} // namespace
