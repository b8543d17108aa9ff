/*
 * Tests SongNumbers, a value of four numbers: first slot, last slot, block start and block size.
 * Text comes in through parse and four integers through of, and both give nothing for a layout
 * outside the limits. The arithmetic tests go from a song number to its slot, block and main
 * number, and from a number back to its block. The last suite has one layout rewrite the page
 * range in a command line that was written for another layout.
 */
#include "library/song_numbers.h"
#include "support/named_rows.h"
#include "support/test_helpers.h"

#include <QSet>

#include <gtest/gtest.h>

#include <limits>
#include <optional>

namespace {

struct ParseCase {
    // GoogleTest takes this as the end of the test's name, through the lambda that closes the
    // suite, so it must be unique within the suite and made of letters and digits.
    const char *name;
    QString text;
    std::optional<SongNumbers> numbers;
};

class SongNumbersParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(SongNumbersParse, acceptsOnlyValidLayouts)
{
    EXPECT_EQ(SongNumbers::parse(GetParam().text), GetParam().numbers);
}

// Several refusals sit just past a limit. Block start 9900 with size 101 ends at 9900 + 101 - 1 =
// 10000 and fails, while 9000 with size 999 ends at 9998 and passes. 4294967298 is 2^32 + 2: cut
// to 32 bits it would be a block size of 2, which the smallest case shows to be allowed.
INSTANTIATE_TEST_SUITE_P(Cases, SongNumbersParse,
                         ::testing::Values(ParseCase{"standard", "101,199,100,100", SongNumbers(101, 199, 100, 100)},
                                           ParseCase{"smallest", "2,1000,1,2", SongNumbers(2, 1000, 1, 2)},
                                           ParseCase{"blanksAroundParts", "11,20, 9000 ,999",
                                                     SongNumbers(11, 20, 9000, 999)},
                                           ParseCase{"plusSign", "+101,199,100,100", SongNumbers(101, 199, 100, 100)},
                                           ParseCase{"firstIsOne", "1,199,100,100", std::nullopt},
                                           ParseCase{"lastAbove1000", "101,1001,100,100", std::nullopt},
                                           ParseCase{"lastBelowFirst", "101,100,100,100", std::nullopt},
                                           ParseCase{"blockStartZero", "101,199,0,100", std::nullopt},
                                           ParseCase{"blockSizeOne", "101,199,100,1", std::nullopt},
                                           ParseCase{"blockEndsAt10000", "101,199,9900,101", std::nullopt},
                                           ParseCase{"negative", "-101,199,100,100", std::nullopt},
                                           ParseCase{"threeParts", "101,199,100", std::nullopt},
                                           ParseCase{"fiveParts", "101,199,100,100,1", std::nullopt},
                                           ParseCase{"emptyPart", "101,,100,100", std::nullopt},
                                           ParseCase{"letters", "101,199,1e2,100", std::nullopt},
                                           ParseCase{"beyond64Bits", "101,199,100,99999999999999999999", std::nullopt},
                                           ParseCase{"beyondInt", "101,199,100,4294967298", std::nullopt},
                                           ParseCase{"empty", "", std::nullopt}),
                         [](const auto &info) { return info.param.name; });

// The desk reports the four numbers as integers of any size: one past int must not wrap into a valid layout.
TEST(SongNumbers, fromFourNumbersChecksAsParseDoes)
{
    EXPECT_EQ(SongNumbers::of(101, 199, 100, 100), SongNumbers::standard());
    // Cut to 32 bits, 2^32 + 101 is 101 and this would pass as the standard layout, so the limits
    // must be checked before the numbers are narrowed.
    EXPECT_EQ(SongNumbers::of((qint64(1) << 32) + 101, 199, 100, 100), std::nullopt);
    EXPECT_EQ(SongNumbers::of(101, 199, 100, 1), std::nullopt);
}

TEST(SongNumbers, standardLayoutArithmetic)
{
    const SongNumbers numbers = SongNumbers::standard();
    EXPECT_EQ(numbers.text(), "101,199,100,100");
    EXPECT_TRUE(numbers.isStandard());
    EXPECT_TRUE(numbers.isValid());
    EXPECT_EQ(numbers.count(), 99);
    // One below count: of the 99 slots from 101 to 199, one is held back.
    EXPECT_EQ(numbers.mostSongs(), 98);
    EXPECT_EQ(numbers.slot(1), 101);
    EXPECT_EQ(numbers.slot(99), 199);
    EXPECT_EQ(numbers.block(1), (SongNumbers::Block{100, 199}));
    // Block n starts at 100 + 100 * (n - 1), and main is the number right after that start: block
    // 3 starts at 300, so main(3) is 301.
    EXPECT_EQ(numbers.block(2), (SongNumbers::Block{200, 299}));
    EXPECT_EQ(numbers.main(1), 101);
    EXPECT_EQ(numbers.main(3), 301);
    // 99 lies before the first block. Blocks count from 1, which leaves 0 free to mean no block.
    EXPECT_EQ(numbers.numberInBlock(99), 0);
    EXPECT_EQ(numbers.numberInBlock(100), 1);
    EXPECT_EQ(numbers.numberInBlock(299), 2);
    EXPECT_TRUE(numbers.canUse(1));
    // canUse goes by count and not by mostSongs, so 99 is usable although mostSongs is 98.
    EXPECT_TRUE(numbers.canUse(99));
    EXPECT_FALSE(numbers.canUse(100));
    EXPECT_FALSE(numbers.canUse(0));
    EXPECT_FALSE(numbers.canUse(-1));
}

TEST(SongNumbers, countIsLimitedBySlotsOrBlocks)
{
    const SongNumbers wide(2, 1000, 1, 2);
    // The slots are the limit here: 2 to 1000 is 999 slots, while blocks of 2 from 1 up to 9999
    // would give 4999.
    EXPECT_EQ(wide.count(), 999);
    EXPECT_EQ(wide.mostSongs(), 998);
    // Here the blocks run out first: 9000 to 9999 has room for 10 blocks of 100, against 99 slots.
    // mostSongs stays 10, because holding back one slot still leaves 98.
    EXPECT_EQ(SongNumbers(101, 199, 9000, 100).count(), 10);
    EXPECT_EQ(SongNumbers(101, 199, 9000, 100).mostSongs(), 10);
    EXPECT_EQ(SongNumbers(5, 5, 100, 100).count(), 1);
    EXPECT_EQ(SongNumbers(5, 5, 100, 100).mostSongs(), 0);
}

TEST(SongNumbers, hugeSongNumbersDoNotOverflow)
{
    const SongNumbers numbers = SongNumbers::standard();
    const qint64 big = std::numeric_limits<int>::max();
    // The result is 214748364701, far past a 32-bit int, so the product has to be worked out in 64
    // bits.
    EXPECT_EQ(numbers.main(big), 100 + 100 * (big - 1) + 1);
    EXPECT_FALSE(numbers.canUse(big));
}

TEST(SongNumbers, textRoundTripsAndEqualValuesHashAlike)
{
    const SongNumbers numbers(11, 20, 9000, 999);
    EXPECT_EQ(numbers.text(), "11,20,9000,999");
    EXPECT_EQ(SongNumbers::parse(numbers.text()), numbers);
    EXPECT_FALSE(numbers.isStandard());
    // Two of the three entries are equal. The set drops one only if equal values also give equal
    // hashes.
    const QSet<SongNumbers> set = {SongNumbers::standard(), SongNumbers(101, 199, 100, 100), numbers};
    EXPECT_EQ(set.size(), 2);
}

TEST(SongNumbers, summaryOfStandardLayout)
{
    EXPECT_EQ(SongNumbers::standard().summary(),
              QString::fromUtf8("Up to 98 songs. Song 1: macro, page and timecode 101; sequences, phasers and "
                                "generators 100\u2013199 (main 101)."));
}

struct PageRangeCase {
    const char *name;
    QString command;
    QString result;
};

class SongNumbersPageRange : public ::testing::TestWithParam<PageRangeCase> {};

TEST_P(SongNumbersPageRange, movesOnlyTheOldRange)
{
    const SongNumbers moved(201, 299, 100, 100);
    EXPECT_EQ(moved.pageRange(GetParam().command, SongNumbers::standard()), GetParam().result);
}

// Only the first letter of each word may change case, so OFF PAGE is left alone. The numbers are
// compared by value: 0101 counts as 101 and comes out as 201 without its zero. Both ends must
// match the old layout, or the whole command stays as it was. A lone surrogate in the tail is not
// valid UTF-16, yet the range before it still moves and the tail is kept.
INSTANTIATE_TEST_SUITE_P(
    Cases, SongNumbersPageRange,
    ::testing::Values(PageRangeCase{"builtInLine", R"(Off Page 101 Thru 199 - $"SongName"."*")",
                                    R"(Off Page 201 Thru 299 - $"SongName"."*")"},
                      PageRangeCase{"noTail", "Off Page 101 Thru 199", "Off Page 201 Thru 299"},
                      PageRangeCase{"lowerCaseFirstLetters", "off page 101 thru 199 x", "off page 201 thru 299 x"},
                      PageRangeCase{"blanksKept", "  Off\tPage  101   Thru 199  tail",
                                    "  Off\tPage  201   Thru 299  tail"},
                      PageRangeCase{"upperCaseWords", "OFF PAGE 101 THRU 199", "OFF PAGE 101 THRU 199"},
                      PageRangeCase{"otherLast", "Off Page 101 Thru 198", "Off Page 101 Thru 198"},
                      PageRangeCase{"otherFirst", "Off Page 102 Thru 199", "Off Page 102 Thru 199"},
                      PageRangeCase{"leadingZero", "Off Page 0101 Thru 199", "Off Page 201 Thru 299"},
                      PageRangeCase{"numberBeyond64Bits", "Off Page 99999999999999999999 Thru 199",
                                    "Off Page 99999999999999999999 Thru 199"},
                      PageRangeCase{"lineBreakInTail", "Off Page 101 Thru 199\nGo", "Off Page 101 Thru 199\nGo"},
                      PageRangeCase{"loneSurrogateInTail", QString("Off Page 101 Thru 199 ") + QChar(0xD800),
                                    QString("Off Page 201 Thru 299 ") + QChar(0xD800)},
                      PageRangeCase{"otherCommand", "Go+ Page 101 Thru 199", "Go+ Page 101 Thru 199"}),
    [](const auto &info) { return info.param.name; });

} // namespace
