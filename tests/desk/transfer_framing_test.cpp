/*
 * Pins how a payload is framed by its byte length on the way out and what is accepted on the way
 * back, both for the bare frame and for the showfile reply, whose header also carries a revision.
 * Accepted and refused inputs are rows of two tables, and each table feeds one parameterised test
 * body. Row names become test names, so they must be unique and made of letters, digits or
 * underscores.
 */
#include "desk/transfer_framing.h"
#include "support/named_rows.h"
#include "support/test_helpers.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

TEST(LengthFraming, writesTheByteLengthALineFeedAndTheBytes)
{
    EXPECT_EQ(lengthFramed("abc"), QByteArray("3\nabc"));
    EXPECT_EQ(lengthFramed({}), QByteArray("0\n"));
    // Bytes, not characters: é is two bytes in UTF-8.
    EXPECT_EQ(lengthFramed(QStringLiteral("Café").toUtf8()), QByteArray("5\nCaf\xc3\xa9"));
}

struct LengthCase {
    const char *name;
    QByteArray bytes;
    // Empty optional means the bytes are refused. That differs from an accepted payload of no
    // bytes: "0\n" has to give a QByteArray of size 0, while "" has to give no value.
    std::optional<QByteArray> payload;
};

class LengthFramedReply : public ::testing::TestWithParam<LengthCase> {};

TEST_P(LengthFramedReply, givesThePayloadOnlyWhenTheLengthMatches)
{
    EXPECT_EQ(readLengthFramed(GetParam().bytes), GetParam().payload);
}

// The count must match exactly: after "10\n", both 9 and 11 bytes are refused. Only the first line
// feed ends the length, so "5\na\nb\nc" keeps its later ones. The \xff literal is split because a
// following 3 would be read as part of the hex escape.
INSTANTIATE_TEST_SUITE_P(
    Table, LengthFramedReply,
    ::testing::Values(
        LengthCase{"threeBytes", "3\nabc", QByteArray("abc")}, LengthCase{"emptyPayload", "0\n", QByteArray()},
        LengthCase{"payloadWithLineFeeds", "5\na\nb\nc", QByteArray("a\nb\nc")},
        LengthCase{"leadingZeros", "003\nabc", QByteArray("abc")},
        LengthCase{"oneByteShort", QByteArray("10\n") + QByteArray(9, 'x'), std::nullopt},
        LengthCase{"oneByteOver", QByteArray("10\n") + QByteArray(11, 'x'), std::nullopt},
        LengthCase{"noLineFeed", "3abc", std::nullopt}, LengthCase{"nothingAtAll", "", std::nullopt},
        LengthCase{"emptyLengthLine", "\nabc", std::nullopt}, LengthCase{"carriageReturn", "3\r\nabc", std::nullopt},
        LengthCase{"blankBeforeNumber", " 3\nabc", std::nullopt}, LengthCase{"plusSign", "+3\nabc", std::nullopt},
        LengthCase{"negative", "-3\nabc", std::nullopt}, LengthCase{"notANumber", "three\nabc", std::nullopt},
        LengthCase{"malformedUtf8InLength",
                   "\xff"
                   "3\nabc",
                   std::nullopt},
        LengthCase{"overflowingLength", "99999999999999999999\nabc", std::nullopt}),
    [](const ::testing::TestParamInfo<LengthCase> &info) { return std::string(info.param.name); });

struct ShowfileCase {
    const char *name;
    QByteArray bytes;
    // Refused rows leave this and the two fields after it at their defaults, as the test compares
    // those only for an accepted reply.
    bool accepted = false;
    QString revision;
    QString text;
};

class ShowfileReply : public ::testing::TestWithParam<ShowfileCase> {};

TEST_P(ShowfileReply, readsRevisionAndBodyOfAMatchingHeader)
{
    const ShowfileCase &row = GetParam();
    const std::optional<ShowfileLibraryReply> reply = ShowfileLibraryReply::parse(row.bytes);
    ASSERT_EQ(reply.has_value(), row.accepted);
    if (reply) {
        EXPECT_EQ(reply->revision, row.revision);
        EXPECT_EQ(reply->text, row.text);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ShowfileReply,
    ::testing::Values(
        ShowfileCase{"revisionAndBody", "R7K2\tanything\t7\n{\"a\":1}", true, QStringLiteral("R7K2"),
                     QStringLiteral("{\"a\":1}")},
        ShowfileCase{"emptyBody", "R1\t\t0\n", true, QStringLiteral("R1"), QString()},
        ShowfileCase{"emptyFields", "\t\t0\n", true, QString(), QString()},
        ShowfileCase{"lengthCountsBytes", "R1\tx\t5\nCafé", true, QStringLiteral("R1"), QStringLiteral("Café")},
        ShowfileCase{"malformedBodyKept", "R1\tx\t2\na\xff", true, QStringLiteral("R1"), QStringLiteral("a\uFFFD")},
        ShowfileCase{"revisionWithDashAndUnderscore", "r-1_b\tx\t0\n", true, QStringLiteral("r-1_b"), QString()},
        // The revision goes back to the desk inside the next save's command line.
        ShowfileCase{"revisionWithBlanks", "  r 1 \tx\t0\n", false},
        ShowfileCase{"revisionWithComma", "r1,setmacros\tx\t0\n", false},
        ShowfileCase{"revisionWithQuote", "r1\"\tx\t0\n", false}, ShowfileCase{"twoFields", "R1\t0\n", false},
        ShowfileCase{"fourFields", "R1\tx\t0\ty\n", false}, ShowfileCase{"lengthNotANumber", "R1\tx\tzero\n", false},
        ShowfileCase{"lengthTooLarge", "R1\tx\t4\nabc", false}, ShowfileCase{"lengthTooSmall", "R1\tx\t2\nabc", false},
        ShowfileCase{"noLineFeed", "R1\tx\t0", false}),
    [](const ::testing::TestParamInfo<ShowfileCase> &info) { return std::string(info.param.name); });

} // namespace
