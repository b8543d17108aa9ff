/*
 * Runs parseStrictInt over a table of texts, one named test for each row. The parser takes ASCII
 * digits with an optional leading minus and gives nullopt for other text and for values outside
 * qint64.
 */
#include "base/text.h"
#include "support/named_rows.h"
#include "support/test_helpers.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

namespace {

struct StrictIntCase {
    // Becomes part of the test's name, so it must be unique within the table and made of letters,
    // digits or underscores.
    const char *name;
    QString text;
    std::optional<qint64> value;
};

class StrictInt : public ::testing::TestWithParam<StrictIntCase> {};

TEST_P(StrictInt, readsOnlyPlainDecimalDigits)
{
    EXPECT_EQ(parseStrictInt(GetParam().text), GetParam().value);
}

// Leading zeros are plain decimal: 007 is 7. The Arabic-Indic and fullwidth rows are digits to
// Unicode, so a check by QChar::isDigit would let them in. The range isn't symmetric:
// 9223372036854775808 fits with a minus and not without one, so reading the digits as a positive
// qint64 and negating afterwards would lose the smallest value.
INSTANTIATE_TEST_SUITE_P(
    Table, StrictInt,
    ::testing::Values(
        StrictIntCase{"zero", QStringLiteral("0"), 0}, StrictIntCase{"minusZero", QStringLiteral("-0"), 0},
        StrictIntCase{"positive", QStringLiteral("42"), 42}, StrictIntCase{"negative", QStringLiteral("-42"), -42},
        StrictIntCase{"leadingZeros", QStringLiteral("007"), 7}, StrictIntCase{"empty", QString(), std::nullopt},
        StrictIntCase{"minusAlone", QStringLiteral("-"), std::nullopt},
        StrictIntCase{"plusSign", QStringLiteral("+1"), std::nullopt},
        StrictIntCase{"leadingBlank", QStringLiteral(" 1"), std::nullopt},
        StrictIntCase{"trailingBlank", QStringLiteral("1 "), std::nullopt},
        StrictIntCase{"trailingNewline", QStringLiteral("1\n"), std::nullopt},
        StrictIntCase{"decimalPoint", QStringLiteral("1.0"), std::nullopt},
        StrictIntCase{"doubleMinus", QStringLiteral("--1"), std::nullopt},
        StrictIntCase{"minusAfterDigits", QStringLiteral("1-"), std::nullopt},
        StrictIntCase{"hex", QStringLiteral("0x10"), std::nullopt},
        StrictIntCase{"arabicIndicDigit", QStringLiteral("\u0661"), std::nullopt},
        StrictIntCase{"fullwidthDigit", QStringLiteral("\uFF11"), std::nullopt},
        StrictIntCase{"largest", QStringLiteral("9223372036854775807"), std::numeric_limits<qint64>::max()},
        StrictIntCase{"justAboveLargest", QStringLiteral("9223372036854775808"), std::nullopt},
        StrictIntCase{"smallest", QStringLiteral("-9223372036854775808"), std::numeric_limits<qint64>::min()},
        StrictIntCase{"justBelowSmallest", QStringLiteral("-9223372036854775809"), std::nullopt},
        StrictIntCase{"farTooLong", QStringLiteral("123456789012345678901234567890"), std::nullopt}),
    [](const ::testing::TestParamInfo<StrictIntCase> &info) { return std::string(info.param.name); });

} // namespace
