#include "base/text.h"
#include "support/test_helpers.h"

#include <gtest/gtest.h>

namespace {

QString fromUnits(std::initializer_list<char16_t> units)
{
    QString text;
    for (const char16_t unit : units)
        text += QChar(unit);
    return text;
}

TEST(LoneSurrogates, areReplacedUnitForUnitWhilePairsStay)
{
    EXPECT_EQ(withLoneSurrogatesReplaced(fromUnits({u'a', 0xD800, u'b', 0xDC00})),
              fromUnits({u'a', 0xFFFD, u'b', 0xFFFD}));
    EXPECT_EQ(withLoneSurrogatesReplaced(fromUnits({0xD83C, 0xDFB8, 0xDFB8, 0xD83C})),
              fromUnits({0xD83C, 0xDFB8, 0xFFFD, 0xFFFD}));
    EXPECT_EQ(withLoneSurrogatesReplaced(QString::fromUtf8("Caf\u00E9")), QString::fromUtf8("Caf\u00E9"));
    EXPECT_EQ(withLoneSurrogatesReplaced(QString()), QString());
}

} // namespace
