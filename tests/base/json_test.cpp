/*
 * Pins the JSON writer to exact bytes and the reader to exact values and problem texts. A sample
 * document is written in all three formats, compared with golden files and read back, while tables
 * of rows cover the forms of reals and the damaged inputs. The remaining tests take one rule each,
 * such as repeated names, nesting depth or lone surrogates. Many of them write the parsed value in
 * the Compact form and compare the text, because that form keeps member order and so shows the
 * structure and the order at once.
 */
#include "base/json.h"
#include "support/json_same_value.h"
#include "support/named_rows.h"
#include "support/test_helpers.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

namespace {

// Everything the three written forms must get right, in an insertion order that is not the sorted one.
JsonValue sampleDocument()
{
    // Control characters and unpaired surrogates are given as code units, so that the string holds
    // exactly these halves, in this order, with nothing replaced.
    JsonObject text{
        {"quotes", "say \"hi\" \\ a/b"},
        {"controls", units({'\b', '\t', '\n', '\f', '\r', 0x01, 0x1f, 0x7f})},
        {"accented", QStringLiteral("Café déjà vu – Ñandú")},
        {"cjk", QStringLiteral("東京の夜")},
        {"emoji", QStringLiteral("party 😀!")},
        {"loneHigh", units({'a', 0xd800, 'b'})},
        {"loneLow", units({0xdfff})},
        {"reversedPair", units({0xdc00, 0xd800})},
        {"empty", ""},
    };
    // Sorted by UTF-16 code unit these names come out as the empty name, B, a, b, é, the emoji
    // (its first unit is 0xD83D) and U+FF01. By code point the last two would change places.
    JsonObject order{
        {"b", 1},
        {"B", 2},
        {"a", 3},
        {QStringLiteral("é"), 4},
        {QStringLiteral("\uFF01"), 5},
        {QStringLiteral("😀"), 6}, // UTF-16 puts the surrogate pair before U+FF01
        {"", 7},
    };
    // NaN and infinity must stay at places 16 and 17, where goldenReadsBackToSample replaces them
    // by index. The values around 1e20, 1e21, 1e-6 and 1e-7 sit on both sides of the change from
    // fixed to exponent notation.
    JsonValue::Array reals{90.0,
                           0.0,
                           -0.0,
                           3600.5,
                           0.1,
                           -2.5,
                           1e20,
                           1e21,
                           1.5e-7,
                           1e-6,
                           1e-7,
                           5e-324,
                           1.7976931348623157e308,
                           100000.0,
                           1.0 / 3,
                           123456789012345680000.0,
                           std::numeric_limits<double>::quiet_NaN(),
                           std::numeric_limits<double>::infinity()};
    JsonValue::Array integers{0, 1, -2, std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::min()};
    // Names are out of order at the inner levels too ("z" before "a"), so a writer that sorted
    // only the outermost object would fail the sorted goldens. The list holds empty containers,
    // which must stay closed up even in the indented form.
    JsonObject nested{
        {"list", JsonValue::Array{JsonValue::Array{}, JsonObject{}, JsonValue::Array{true, false, nullptr}}},
        {"inner", JsonObject{{"z", JsonObject{{"y", JsonValue::Array{1}}}}, {"a", nullptr}}},
    };
    return JsonObject{
        {"text", text},
        {"order", order},
        {"reals", reals},
        {"integers", integers},
        {"nested", nested},
        {"emptyList", JsonValue::Array{}},
        {"emptyObject", JsonObject{}},
    };
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------
// Writing

struct FormatCase {
    // Becomes the end of the test's name, so it has to be unique among the rows and made of
    // characters that GoogleTest accepts in a name.
    const char *name;
    JsonFormat format;
    // Relative to the json folder of the test data. A change to sampleDocument needs all three
    // golden files changed with it.
    const char *goldenFile;
};

class JsonGolden : public testing::TestWithParam<FormatCase> {};

TEST_P(JsonGolden, writesSampleByteForByte)
{
    const QByteArray golden = testData(QStringLiteral("json/") + QLatin1String(GetParam().goldenFile));
    // Stops on an empty golden, which would otherwise show up as a puzzling difference in bytes.
    ASSERT_FALSE(golden.isEmpty());
    EXPECT_EQ(writeJson(sampleDocument(), GetParam().format), golden);
}

TEST_P(JsonGolden, goldenReadsBackToSample)
{
    const QByteArray golden = testData(QStringLiteral("json/") + QLatin1String(GetParam().goldenFile));
    const JsonReadResult read = readJson(golden);
    ASSERT_TRUE(read.value) << read.problem.toStdString();
    // NaN and infinity were written as null, so the sample reads back with nulls in their place.
    JsonValue expected = sampleDocument();
    // Points into expected itself, so the two assignments below change the document that is
    // compared.
    JsonValue *reals = expected.objectPtr()->find("reals");
    reals->arrayPtr()->at(16) = nullptr;
    reals->arrayPtr()->at(17) = nullptr;
    // The sorted goldens return their members in sorted order while the sample keeps its order of
    // insertion, so plain equality would fail here.
    EXPECT_TRUE(jsonSameValue(*read.value, expected));
    // Writing what was read must give the golden again, which shows that nothing the format
    // expresses was lost or changed in reading.
    EXPECT_EQ(writeJson(*read.value, GetParam().format), golden);
}

INSTANTIATE_TEST_SUITE_P(Formats, JsonGolden,
                         testing::Values(FormatCase{"LibraryFile", JsonFormat::LibraryFile, "library_file.json"},
                                         FormatCase{"CompactSorted", JsonFormat::CompactSorted, "compact_sorted.json"},
                                         FormatCase{"Compact", JsonFormat::Compact, "compact.json"}),
                         [](const auto &info) { return std::string(info.param.name); });

struct RealCase {
    const char *name;
    double value;
    // The whole expected output, not just its start.
    const char *text;
};

class JsonRealForm : public testing::TestWithParam<RealCase> {};

TEST_P(JsonRealForm, isShortestAndReadsBackToTheSameBits)
{
    const RealCase &row = GetParam();
    const QByteArray written = writeJson(row.value, JsonFormat::Compact);
    EXPECT_EQ(written, QByteArray(row.text));
    // NaN and both infinities are written as null, which carries nothing to compare with the
    // number, so only their text is checked.
    if (std::isfinite(row.value)) {
        const JsonReadResult read = readJson(written);
        ASSERT_TRUE(read.value);
        EXPECT_TRUE(jsonSameValue(*read.value, row.value));
    }
}

// The rows mark where notation changes: 1e20 is still written out in full and 1e21 takes an
// exponent; 1e-6 is fixed and 1e-7 is not. A whole real keeps its ".0" in fixed notation, since
// "90" would read back as an integer. Digits are the fewest that restore the value, then filled
// with zeros: 123456789012345680000.0 has 17 significant digits and four zeros before the point.
INSTANTIATE_TEST_SUITE_P(
    Reals, JsonRealForm,
    testing::Values(
        RealCase{"whole", 90.0, "90.0"}, RealCase{"wholeHour", 3600.0, "3600.0"}, RealCase{"half", 3600.5, "3600.5"},
        RealCase{"zero", 0.0, "0.0"}, RealCase{"negativeZero", -0.0, "-0.0"}, RealCase{"tenth", 0.1, "0.1"},
        RealCase{"third", 1.0 / 3, "0.3333333333333333"}, RealCase{"negative", -2.5, "-2.5"},
        RealCase{"hundredThousand", 100000.0, "100000.0"}, RealCase{"largestFixed", 1e20, "100000000000000000000.0"},
        RealCase{"wideFixed", 123456789012345680000.0, "123456789012345680000.0"},
        RealCase{"smallestExponent", 1e21, "1e+21"}, RealCase{"largeExponent", -1.5e300, "-1.5e+300"},
        RealCase{"largest", 1.7976931348623157e308, "1.7976931348623157e+308"},
        RealCase{"smallestFixed", 1e-6, "0.000001"}, RealCase{"smallFixed", 1.25e-5, "0.0000125"},
        RealCase{"tinyExponent", 1e-7, "1e-7"}, RealCase{"tinyWithFraction", 1.5e-7, "1.5e-7"},
        RealCase{"subnormal", 5e-324, "5e-324"}, RealCase{"nan", std::numeric_limits<double>::quiet_NaN(), "null"},
        RealCase{"infinity", std::numeric_limits<double>::infinity(), "null"},
        RealCase{"negativeInfinity", -std::numeric_limits<double>::infinity(), "null"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(JsonWrite, integersArePlainDecimal)
{
    // The smallest 64-bit integer has no positive counterpart, so a writer that dropped the sign
    // by negating would overflow on it.
    EXPECT_EQ(writeJson(JsonValue::Array{0, -1, std::numeric_limits<qint64>::min()}, JsonFormat::Compact),
              QByteArray("[0,-1,-9223372036854775808]"));
}

TEST(JsonWrite, compactKeepsInsertionOrderAndSortedFormsSort)
{
    const JsonObject object{{"macros", 1}, {"name", 2}, {"lines", 3}};
    EXPECT_EQ(writeJson(object, JsonFormat::Compact), QByteArray(R"({"macros":1,"name":2,"lines":3})"));
    EXPECT_EQ(writeJson(object, JsonFormat::CompactSorted), QByteArray(R"({"lines":3,"macros":1,"name":2})"));
    // The indented form uses two blanks for each level and one after the colon, and ends without a
    // line break.
    EXPECT_EQ(writeJson(object, JsonFormat::LibraryFile),
              QByteArray("{\n  \"lines\": 3,\n  \"macros\": 1,\n  \"name\": 2\n}"));
}

TEST(JsonWrite, scalarsAndEmptyContainersStandAlone)
{
    // Empty containers get no inner line break or blank, so all three formats agree on these
    // texts.
    for (JsonFormat format : {JsonFormat::LibraryFile, JsonFormat::CompactSorted, JsonFormat::Compact}) {
        EXPECT_EQ(writeJson(JsonValue(), format), QByteArray("null"));
        EXPECT_EQ(writeJson(JsonValue::Array{}, format), QByteArray("[]"));
        EXPECT_EQ(writeJson(JsonObject{}, format), QByteArray("{}"));
        EXPECT_EQ(writeJson("a", format), QByteArray("\"a\""));
    }
}

// Written call by call, a document comes out as writeJson writes the same value: names and texts given in either
// form, a value handed over whole, empty containers, and a text far beyond the writer's first room.
TEST(JsonTextWriter, writesWhatWriteJsonWritesForTheSameValue)
{
    // This text has characters beyond Latin-1 and the next one has none. The second is handed to
    // the writer as a QLatin1String but stored in the compared value as a QString, so both routes
    // must escape quotes, backslashes and control characters alike.
    const QString accented = QStringLiteral("Ünï \"x\"\n\u0001 東京");
    const QString latin1 = QString::fromLatin1("caf\xe9 \x01\"\\");
    const QString longText(5000, u'x');
    // Its names run backwards on purpose. It is handed over whole, so the writer itself has to
    // sort it for the sorted formats and leave it alone for Compact.
    const JsonObject inner{{"z", 1}, {"y", JsonValue::Array{}}, {"x", JsonObject{}}};
    // "a" comes before "b é" both here and in sorted order, so one sequence of calls fits all
    // three formats.
    const JsonObject whole{
        {"a",
         JsonValue::Array{nullptr, true, false, 7, std::numeric_limits<qint64>::min(), 0.5, accented, latin1,
                          JsonObject{}, JsonValue::Array{}, longText}},
        {QStringLiteral("b é"), JsonObject{{"c", inner}}},
    };
    for (JsonFormat format : {JsonFormat::LibraryFile, JsonFormat::CompactSorted, JsonFormat::Compact}) {
        // Starts with the smallest room, so the writer has to grow while containers are open and
        // again for the long text.
        JsonTextWriter writer(format, 1);
        writer.beginObject();
        writer.key(QLatin1String("a"));
        writer.beginArray();
        writer.value(nullptr);
        writer.value(true);
        writer.value(false);
        writer.value(7);
        writer.value(std::numeric_limits<qint64>::min());
        writer.value(0.5);
        writer.value(accented);
        writer.value(QLatin1String("caf\xe9 \x01\"\\"));
        writer.beginObject();
        writer.endObject();
        writer.beginArray();
        writer.endArray();
        writer.value(longText);
        writer.endArray();
        writer.key(QStringLiteral("b é"));
        writer.beginObject();
        writer.key(QLatin1String("c"));
        writer.value(JsonValue(inner));
        writer.endObject();
        writer.endObject();
        // The number printed on failure tells which of the three formats went wrong.
        EXPECT_EQ(writer.take(), writeJson(whole, format)) << int(format);

        // A writer that has handed over its text starts over.
        writer.value(12);
        EXPECT_EQ(writer.take(), QByteArray("12"));
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Reading

struct DamagedCase {
    const char *name;
    // A byte array rather than a C string, because two rows hold a NUL and need an explicit length
    // to keep what follows it.
    QByteArray input;
    const char *problem; // the start of the expected problem text
};

class JsonDamaged : public testing::TestWithParam<DamagedCase> {};

// A refusal has three parts: no value, a text beginning with the row's problem, and the byte
// offset. The offset itself is checked in problemNamesTheByteOffset.
TEST_P(JsonDamaged, isRefusedWithAProblemText)
{
    const JsonReadResult read = readJson(GetParam().input);
    EXPECT_FALSE(read.value);
    EXPECT_TRUE(read.problem.startsWith(QLatin1String(GetParam().problem))) << read.problem.toStdString();
    EXPECT_TRUE(read.problem.contains(QLatin1String(" at byte "))) << read.problem.toStdString();
}

// Several rows show where the reader stops. "01" and "0x10" are a complete 0 followed by leftover
// text, so the complaint is about the rest and not the number. The bytes E2 82 are invalid UTF-8
// when a closing quote follows, but an unterminated string when the text ends there. The integer
// rows lie one beyond each 64-bit limit, and 12345678901234567890e300 is about 1.2e319, above the
// largest double. Of two byte order marks one is skipped and the second refused.
INSTANTIATE_TEST_SUITE_P(
    Inputs, JsonDamaged,
    testing::Values(
        DamagedCase{"empty", "", "unexpected end of text"}, DamagedCase{"blanksOnly", " \n\t", "unexpected end"},
        DamagedCase{"openObject", "{", "unterminated object"}, DamagedCase{"openArray", "[1", "unterminated array"},
        DamagedCase{"openArrayAfterComma", "[1,", "unexpected end"},
        DamagedCase{"trailingComma", "[1,]", "unexpected character"},
        DamagedCase{"trailingCommaInObject", "{\"a\":1,}", "expected a member name"},
        DamagedCase{"missingComma", "[1 2]", "expected ',' or ']'"},
        DamagedCase{"missingMemberComma", "{\"a\":1 \"b\":2}", "expected ',' or '}'"},
        DamagedCase{"missingColon", "{\"a\" 1}", "expected ':'"},
        DamagedCase{"bareName", "{a:1}", "expected a member name"},
        DamagedCase{"singleQuotes", "'a'", "unexpected character"},
        DamagedCase{"openString", "\"abc", "unterminated string"},
        DamagedCase{"escapedClosingQuote", "\"a\\\"", "unterminated string"},
        DamagedCase{"backslashAtEnd", "\"a\\", "unterminated string"},
        DamagedCase{"unknownEscape", "\"a\\x\"", "bad escape"},
        DamagedCase{"shortUnicodeEscape", "\"\\u12\"", "bad \\u escape"},
        DamagedCase{"nonHexUnicodeEscape", "\"\\u12G4\"", "bad \\u escape"},
        DamagedCase{"tabInString", "\"a\tb\"", "control character in string"},
        DamagedCase{"lineBreakInString", "\"a\nb\"", "control character in string"},
        DamagedCase{"nulInString", QByteArray("\"a\0b\"", 5), "control character in string"},
        DamagedCase{"invalidByte", "\"\xff\"", "invalid UTF-8"},
        DamagedCase{"continuationAlone", "\"\x80\"", "invalid UTF-8"},
        DamagedCase{"overlongSlash", "\"\xc0\xaf\"", "invalid UTF-8"},
        DamagedCase{"overlongThreeBytes", "\"\xe0\x80\xaf\"", "invalid UTF-8"},
        DamagedCase{"encodedSurrogate", "\"\xed\xa0\x80\"", "invalid UTF-8"},
        DamagedCase{"aboveUnicode", "\"\xf4\x90\x80\x80\"", "invalid UTF-8"},
        DamagedCase{"truncatedSequence", "\"\xe2\x82\"", "invalid UTF-8"},
        DamagedCase{"truncatedAtEnd", "\"\xe2\x82", "unterminated string"},
        DamagedCase{"nan", "NaN", "NaN and Infinity"}, DamagedCase{"infinity", "[Infinity]", "NaN and Infinity"},
        DamagedCase{"negativeInfinity", "-Infinity", "NaN and Infinity"},
        DamagedCase{"integerTooLarge", "9223372036854775808", "integer out of range"},
        DamagedCase{"integerTooSmall", "-9223372036854775809", "integer out of range"},
        DamagedCase{"hugeInteger", "123456789012345678901234567890", "integer out of range"},
        DamagedCase{"realOverflow", "1e400", "number out of range"},
        DamagedCase{"negativeRealOverflow", "-1.5e309", "number out of range"},
        DamagedCase{"longRealOverflow", "12345678901234567890e300", "number out of range"},
        DamagedCase{"leadingZero", "01", "unexpected text after the value"},
        DamagedCase{"pointWithoutFraction", "1.", "bad number"}, DamagedCase{"leadingPoint", ".5", "unexpected"},
        DamagedCase{"minusAlone", "-", "bad number"}, DamagedCase{"exponentWithoutDigits", "1e+", "bad number"},
        DamagedCase{"plusSign", "+1", "unexpected character"}, DamagedCase{"hexNumber", "0x10", "unexpected text"},
        DamagedCase{"shortTrue", "tru", "unexpected character"},
        DamagedCase{"capitalNull", "Null", "unexpected character"},
        DamagedCase{"trailingText", "[] x", "unexpected text after the value"},
        DamagedCase{"twoValues", "1 2", "unexpected text after the value"},
        DamagedCase{"trailingNul", QByteArray("{}\0", 3), "unexpected text after the value"},
        DamagedCase{"twoByteOrderMarks", "\xef\xbb\xbf\xef\xbb\xbf[]", "unexpected character"},
        DamagedCase{"comment", "[1] // note", "unexpected text after the value"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(JsonRead, problemNamesTheByteOffset)
{
    // Counting from zero, the line break is byte 3, the blank 4 and the x 5.
    EXPECT_EQ(readJson("[1,\n x]").problem, QStringLiteral("unexpected character at byte 5"));
    // An unterminated string is reported at its opening quote, byte 6, and not where the text
    // ends.
    EXPECT_EQ(readJson("{\"a\": \"b").problem, QStringLiteral("unterminated string at byte 6"));
    // Offsets count bytes and not characters: é takes bytes 1 and 2, so the bad byte is number 3.
    EXPECT_EQ(readJson("\"\xc3\xa9\xff\"").problem, QStringLiteral("invalid UTF-8 at byte 3"));
}

TEST(JsonRead, keepsIntegersApartFromReals)
{
    // A fraction or an exponent makes a number real, even when its value is whole: 1 is an
    // integer, while 1.0 and 1e2 are reals.
    const JsonReadResult read = readJson("[1, 1.0, 1e2, -0, -0.0, 9223372036854775807, -9223372036854775808, 1E-2]");
    ASSERT_TRUE(read.value);
    const auto &array = read.value->toArray();
    ASSERT_EQ(array.size(), 8u);
    EXPECT_TRUE(array[0].isInteger());
    EXPECT_EQ(array[0].toInteger(), 1);
    EXPECT_TRUE(array[1].isReal());
    EXPECT_EQ(array[1].toInteger(-1), -1); // a real is no integer
    EXPECT_EQ(array[1].toDouble(), 1.0);
    EXPECT_TRUE(array[2].isReal());
    EXPECT_EQ(array[2].toDouble(), 100.0);
    // Without a fraction -0 is an integer, so its sign is lost and it is written as 0. The real
    // -0.0 next to it keeps the sign.
    EXPECT_TRUE(array[3].isInteger());
    EXPECT_TRUE(array[4].isReal());
    EXPECT_TRUE(std::signbit(array[4].toDouble()));
    EXPECT_EQ(array[5].toInteger(), std::numeric_limits<qint64>::max());
    EXPECT_EQ(array[6].toInteger(), std::numeric_limits<qint64>::min());
    EXPECT_EQ(array[7].toDouble(), 0.01);
    EXPECT_EQ(writeJson(*read.value, JsonFormat::Compact),
              QByteArray("[1,1.0,100.0,0,-0.0,9223372036854775807,-9223372036854775808,0.01]"));
}

TEST(JsonRead, realTooSmallForADoubleReadsAsZero)
{
    // Unlike a real that is too large, one that is too small is accepted and keeps its sign. The
    // third is 1e-10 times 1e-320, or 1e-330, below the smallest double of about 5e-324.
    const JsonReadResult read = readJson("[1e-400, -1e-400, 0.0000000001e-320]");
    ASSERT_TRUE(read.value) << read.problem.toStdString();
    EXPECT_EQ(writeJson(*read.value, JsonFormat::Compact), QByteArray("[0.0,-0.0,0.0]"));
}

TEST(JsonRead, keepsAMissingMemberApartFromNull)
{
    const JsonReadResult read = readJson(R"({"set": null})");
    ASSERT_TRUE(read.value);
    // find answers with a pointer: a member set to null gives a pointer to a null value, a missing
    // one gives nullptr. Callers that only ask isNull on a value cannot tell the two apart.
    ASSERT_NE(read.value->find("set"), nullptr);
    EXPECT_TRUE(read.value->find("set")->isNull());
    EXPECT_EQ(read.value->find("missing"), nullptr);
    EXPECT_EQ(JsonValue(1).find("set"), nullptr); // not an object
}

TEST(JsonRead, unicodeEscapesKeepTheirCodeUnits)
{
    // The raw literal passes the backslashes on, so it is the reader that decodes the escapes.
    // Only a high half directly followed by a low half joins into one character; a lone half, or
    // the pair in reverse, stays as it is.
    const JsonReadResult read = readJson(R"(["\ud83d\ude00", "a\ud800b", "\uDFFF", "\u00e9\u0000\/", "\ude00\ud83d"])");
    ASSERT_TRUE(read.value) << read.problem.toStdString();
    const auto &array = read.value->toArray();
    EXPECT_EQ(array[0].toString(), QStringLiteral("😀"));
    EXPECT_EQ(array[1].toString(), units({'a', 0xd800, 'b'}));
    EXPECT_EQ(array[2].toString(), units({0xdfff}));
    // The decoded NUL is part of the text and does not end it; the slash after it must still be
    // there.
    EXPECT_EQ(array[3].toString(), units({0xe9, 0, '/'}));
    EXPECT_EQ(array[4].toString(), units({0xde00, 0xd83d}));
    // Written back, the pair is the character itself and every lone half an escape.
    EXPECT_EQ(writeJson(*read.value, JsonFormat::Compact),
              QByteArray("[\"\xf0\x9f\x98\x80\",\"a\\ud800b\",\"\\udfff\",\"\xc3\xa9\\u0000/\",\"\\ude00\\ud83d\"]"));
}

TEST(JsonRead, skipsOneByteOrderMark)
{
    // The blank after the mark shows that ordinary blanks are still skipped once the mark is gone.
    const JsonReadResult read = readJson("\xef\xbb\xbf {\"a\": [\"\xc3\xa9\"]}");
    ASSERT_TRUE(read.value) << read.problem.toStdString();
    EXPECT_EQ(read.value->toObject().value("a").toArray().at(0).toString(), QStringLiteral("é"));
}

TEST(JsonRead, repeatedNameKeepsFirstPlaceAndLastValue)
{
    const JsonReadResult read = readJson(R"({"a": 1, "b": 2, "a": 3, "c": 4, "a": 5})");
    ASSERT_TRUE(read.value);
    EXPECT_EQ(writeJson(*read.value, JsonFormat::Compact), QByteArray(R"({"a":5,"b":2,"c":4})"));

    // A large object is checked another way; the outcome is the same.
    QByteArray many = "{";
    // 30 members share 20 names: k0 to k9 come twice and k10 to k19 once. With "last" that makes
    // 21 members. k0 is given 0 and then 20, while k19 is given only 19.
    for (int i = 0; i < 30; ++i)
        many += "\"k" + QByteArray::number(i % 20) + "\":" + QByteArray::number(i) + ",";
    many += "\"last\":0}";
    const JsonReadResult large = readJson(many);
    ASSERT_TRUE(large.value);
    const JsonObject &object = large.value->toObject();
    ASSERT_EQ(object.size(), 21);
    // k0 still comes first, although its value is that of the twenty-first member read.
    EXPECT_EQ(object.begin()->first, QStringLiteral("k0"));
    EXPECT_EQ(object.value("k0").toInteger(), 20);
    EXPECT_EQ(object.value("k19").toInteger(), 19);
    EXPECT_EQ((object.end() - 1)->first, QStringLiteral("last"));
}

// The objects inside an object have names of their own: a name they share with it neither hides nor makes a
// repetition, the first time the names are met or after.
TEST(JsonRead, repeatedNameIsToldApartFromTheSameNameInside)
{
    // Only the outer "a" repeats, so it ends as 4 in first place, while the inner ones keep 2 and
    // 3.
    const QByteArray object = R"({"a":1,"b":{"a":2,"c":[{"a":3}]},"a":4})";
    // The same object comes twice, so its names are new the first time and known the second. In
    // the third object "b" stands inside "b", which is no repetition.
    const JsonReadResult read = readJson("[" + object + "," + object + R"(,{"b":{"b":1},"c":2}])");
    ASSERT_TRUE(read.value) << read.problem.toStdString();
    EXPECT_EQ(
        writeJson(*read.value, JsonFormat::Compact),
        QByteArray(R"([{"a":4,"b":{"a":2,"c":[{"a":3}]}},{"a":4,"b":{"a":2,"c":[{"a":3}]}},{"b":{"b":1},"c":2}])"));
}

// Names repeat from object to object: each reads the same every time it comes, whatever its form, and a damaged
// one after them is still refused.
TEST(JsonRead, namesReadTheSameInEveryObject)
{
    // A name of 40 characters, to set a long name beside the empty and the one-letter ones.
    const QByteArray longName(40, 'n');
    // Seven members but six names: the escaped "b" takes third place with 3, and the plain "b" at
    // the end replaces that value with 7 without moving it.
    const QByteArray object =
        "{\"a\":1,\"\":2,\"\\u0062\":3,\"" + longName + "\":4,\"\xc3\xa9\":5,\"a\\\"q\":6,\"b\":7}";
    const JsonReadResult read = readJson("[" + object + "," + object + "," + object + "]");
    ASSERT_TRUE(read.value) << read.problem.toStdString();
    const QStringList names{"a", "", "b", QString::fromLatin1(longName), QStringLiteral("é"), "a\"q"};
    for (const JsonValue &element : read.value->toArray()) {
        QStringList found;
        for (const auto &[name, value] : element.toObject())
            found << name;
        EXPECT_EQ(found, names);
        EXPECT_EQ(element.toObject().value("b").toInteger(), 7); // the escaped "b" and the plain one are one name
    }

    // A name that begins like the one that came there before is its own name.
    const JsonReadResult alike = readJson(R"([{"ab":1,"c":2},{"a":1,"abc":2,"c":3},{"ab\u0063":4,"ab":5}])");
    // Each object has, at a place where an earlier one had some name, a longer or shorter name
    // with the same beginning. The last spells abc with an escape, so its decoded form has to be
    // compared, not its bytes.
    ASSERT_TRUE(alike.value) << alike.problem.toStdString();
    EXPECT_EQ(writeJson(*alike.value, JsonFormat::Compact),
              QByteArray(R"([{"ab":1,"c":2},{"a":1,"abc":2,"c":3},{"abc":4,"ab":5}])"));

    // In these four the second object's name begins like one already read, then goes wrong: a
    // control character, the end of the text after one letter or after the whole name, and a
    // missing colon. Recognising a known name must not skip these checks.
    EXPECT_TRUE(readJson("[{\"a\":1},{\"a\x01\":2}]").problem.startsWith(QLatin1String("control character")));
    EXPECT_TRUE(readJson("[{\"a\":1},{\"a").problem.startsWith(QLatin1String("unterminated string")));
    EXPECT_TRUE(readJson("[{\"abc\":1},{\"abc").problem.startsWith(QLatin1String("unterminated string")));
    EXPECT_TRUE(readJson("[{\"abc\":1},{\"abc\"").problem.startsWith(QLatin1String("expected ':'")));
}

TEST(JsonRead, limitsNestingDepth)
{
    const auto nested = [](int depth) { return QByteArray(depth, '[') + QByteArray(depth, ']'); };
    // 200 levels are allowed by default and one more is refused.
    EXPECT_TRUE(readJson(nested(200)).value);
    EXPECT_TRUE(readJson(nested(201)).problem.startsWith(QLatin1String("nesting too deep")));
    // A million open brackets must end in a problem text at the limit, before nesting this deep
    // could exhaust the stack.
    EXPECT_TRUE(readJson(QByteArray(1'000'000, '[')).problem.startsWith(QLatin1String("nesting too deep")));
    // Two objects and an array make three levels; the number inside adds none.
    EXPECT_TRUE(readJson("{\"a\":{\"b\":[1]}}", 3).value);
    // The offset is that of the opening bracket that goes one level too deep, the fourth one, at
    // byte 11.
    EXPECT_EQ(readJson("{\"a\":{\"b\":[{}]}}", 3).problem, QStringLiteral("nesting too deep at byte 11"));
}

TEST(JsonRead, everyFormRoundTripsTheSample)
{
    for (JsonFormat format : {JsonFormat::LibraryFile, JsonFormat::CompactSorted, JsonFormat::Compact}) {
        const QByteArray written = writeJson(sampleDocument(), format);
        const JsonReadResult read = readJson(written);
        ASSERT_TRUE(read.value) << read.problem.toStdString();
        // Comparing the texts avoids the NaN and infinity of the sample, which are null in both.
        EXPECT_EQ(writeJson(*read.value, format), written);
        if (format == JsonFormat::Compact) {
            // Insertion order survives, so even the order-sensitive equality holds once NaN is out of the way.
            JsonValue expected = sampleDocument();
            // The whole list is taken out of both sides, since its NaN and infinity came back as
            // null and could not compare equal.
            expected.objectPtr()->remove("reals");
            JsonValue actual = *read.value;
            actual.objectPtr()->remove("reals");
            EXPECT_EQ(actual, expected);
        }
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Values

TEST(JsonValue, accessorsAnswerTheFallbackForAnotherType)
{
    const JsonValue text("x");
    // The argument is the fallback and not a conversion: the text is not parsed, it is simply of
    // another type.
    EXPECT_EQ(text.toInteger(7), 7);
    EXPECT_EQ(text.toDouble(2.5), 2.5);
    EXPECT_TRUE(text.toBool(true));
    EXPECT_TRUE(text.toArray().empty());
    EXPECT_TRUE(text.toObject().isEmpty());
    // An integer is given as a double on request, but a real is not given as an integer, as
    // keepsIntegersApartFromReals shows.
    EXPECT_EQ(JsonValue(3).toDouble(), 3.0);
    EXPECT_EQ(JsonValue(3).toString(QStringLiteral("none")), QStringLiteral("none"));
    // Equality takes the type into account, so 1 and 1.0 differ although their values agree.
    EXPECT_FALSE(JsonValue(1) == JsonValue(1.0));
}

TEST(JsonValue, copiesAreDeep)
{
    JsonValue original = JsonObject{{"inner", JsonObject{{"a", 1}}}};
    JsonValue copy = original;
    // Changes a member two levels down: a copy that shared its inner objects would show the 2 in
    // the first value as well.
    copy.objectPtr()->find("inner")->objectPtr()->insert("a", 2);
    EXPECT_EQ(original.find("inner")->find("a")->toInteger(), 1);
    EXPECT_EQ(copy.find("inner")->find("a")->toInteger(), 2);
    EXPECT_FALSE(original == copy);
}

TEST(JsonObject, insertKeepsTheExistingPlace)
{
    JsonObject object{{"a", 1}, {"b", 2}};
    object.insert("a", 3);
    object.insert("c", 4);
    object.remove("b");
    // "a" keeps first place with its new value, and "c", being new, goes to the end.
    EXPECT_EQ(writeJson(object, JsonFormat::Compact), QByteArray(R"({"a":3,"c":4})"));
    // For a name that is not there value gives null, just as for a stored null, so contains is
    // needed to tell the two apart.
    EXPECT_TRUE(object.value("b").isNull());
    EXPECT_FALSE(object.contains("b"));
}
