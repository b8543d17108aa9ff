/*
 * Checks that withLoneSurrogatesReplaced swaps each unpaired UTF-16 surrogate for U+FFFD and
 * leaves other text alone.
 */
#include "base/text.h"
#include "support/test_helpers.h"

#include <gtest/gtest.h>

namespace {

TEST(LoneSurrogates, areReplacedUnitForUnitWhilePairsStay)
{
    EXPECT_EQ(withLoneSurrogatesReplaced(units({u'a', 0xD800, u'b', 0xDC00})), units({u'a', 0xFFFD, u'b', 0xFFFD}));
    // The first two units pair up; the second low and final high have no partner.
    EXPECT_EQ(withLoneSurrogatesReplaced(units({0xD83C, 0xDFB8, 0xDFB8, 0xD83C})),
              units({0xD83C, 0xDFB8, 0xFFFD, 0xFFFD}));
    EXPECT_EQ(withLoneSurrogatesReplaced(QString::fromUtf8("Caf\u00E9")), QString::fromUtf8("Caf\u00E9"));
    EXPECT_EQ(withLoneSurrogatesReplaced(QString()), QString());
}

} // namespace
