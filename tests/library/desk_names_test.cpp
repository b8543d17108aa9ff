/*
 * Checks the conversions between names as typed and names as the desk takes them. Two tables drive
 * the first two: deskSafeName, which replaces, drops and blanks characters, and enteredName, which
 * touches just the control characters. The later tests build on the desk form: appName turns it
 * back as far as it can be, sameName compares two names by it, and nameKey makes a looser key for
 * matching. The tests share no state and can run in any order.
 */
#include "library/desk_names.h"
#include "support/named_rows.h"
#include "support/test_helpers.h"

#include <gtest/gtest.h>

namespace {

struct SafeCase {
    // Becomes the last part of the test's name, so it must be unique within the table and hold
    // letters, digits or underscores, as GoogleTest requires.
    const char *name;
    QString input;
    // The whole expected result, blanks included. Runs of white space end as one blank and the
    // ends are trimmed, after characters have been dropped: "Go $ Now" loses the $, is left with
    // two blanks and comes out as "Go Now".
    QString deskSafe;
};

class DeskSafeName : public ::testing::TestWithParam<SafeCase> {};

TEST_P(DeskSafeName, writesEachCodeUnitByTheTable)
{
    EXPECT_EQ(deskSafeName(GetParam().input), GetParam().deskSafe);
}

// Rows with odd code units go through units(), because a lone surrogate or a control such as 0x00
// can't be written dependably as a UTF-8 literal. Several rows pair a dash with something to mend,
// so that a name holding a dash is still converted in full.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeskSafeName,
    ::testing::Values(
        SafeCase{"plain", "Song 2", "Song 2"}, SafeCase{"straightQuote", "Say \"Hi\"", "Say ''Hi''"},
        SafeCase{"curlyQuotes", QString::fromUtf8("\u201CHi\u201D"), "''Hi''"},
        SafeCase{"commaAndSemicolon", "a,b;c", QString::fromUtf8("a\u00B8b\u00B8c")},
        SafeCase{"singleLowQuote", QString::fromUtf8("a\u201Ab"), QString::fromUtf8("a\u00B8b")},
        SafeCase{"fullStop", "Mr. X", QString::fromUtf8("Mr\u00B7 X")},
        SafeCase{"ampersand", "Rock & Roll", "Rock + Roll"},
        SafeCase{"droppedCharacters", "a$b*c?d\\e^f{g|h}i~j", "abcdefghij"},
        SafeCase{"onlyDroppedAndBlanks", " $ * ? \\ ^ { | } ~ ", ""},
        SafeCase{"droppedLeavesOneBlank", "Go $ Now", "Go Now"},
        SafeCase{"otherPunctuationStays", "a'b:c!d-e(f)g[h]i/j", "a'b:c!d-e(f)g[h]i/j"},
        SafeCase{"singleCurlyQuoteStays", QString::fromUtf8("Don\u2019t"), QString::fromUtf8("Don\u2019t")},
        SafeCase{"tabsAndLineBreaks", "\tOne\t\ttwo\r\nthree\n", "One two three"},
        SafeCase{"unicodeSpaces", QString::fromUtf8("One\u00A0\u2003two\u3000three\u2028four"), "One two three four"},
        SafeCase{"nextLineAndMongolianVowelSeparator", units({0x85, u'a', 0x85, 0x180E, u'b', 0x180E}), "a b"},
        SafeCase{"zeroWidthSpaceStays", units({u'a', 0x200B, u'b'}), units({u'a', 0x200B, u'b'})},
        SafeCase{"accentsAndEmojiStay", QString::fromUtf8("Caf\u00E9 \U0001F3B8"),
                 QString::fromUtf8("Caf\u00E9 \U0001F3B8")},
        SafeCase{"loneHighSurrogate", units({u'a', u' ', u' ', 0xD800, u' ', u'b'}),
                 units({u'a', u' ', 0xD800, u' ', u'b'})},
        SafeCase{"loneLowSurrogateAtEnd", units({u' ', u'a', u'.', 0xDC01, u' '}), units({u'a', 0x00B7, 0xDC01})},
        SafeCase{"empty", "", ""},
        SafeCase{"controlsDropped", units({u'A', 0x00, u'B', 0x01, 0x1F, u'C', 0x7F, 0x80, 0x9F, u'D'}), "ABCD"},
        SafeCase{"controlsThatAreWhiteSpaceBlank", units({u'A', 0x0B, 0x0C, u'B', 0x0D, u'C', 0x85, u'D'}), "A B C D"},
        // Names already in the desk's form come back as they are; those with something to mend beside dashes and
        // curly quotes are mended all the same.
        SafeCase{"dashesStay", QString::fromUtf8("Intro \u2013 Outro \u2014 Reprise - Live"),
                 QString::fromUtf8("Intro \u2013 Outro \u2014 Reprise - Live")},
        SafeCase{"deskFormStays", QString::fromUtf8("Say ''Hi''\u00B8 Mr\u00B7 X + Y"),
                 QString::fromUtf8("Say ''Hi''\u00B8 Mr\u00B7 X + Y")},
        SafeCase{"curlyQuotesBesideADash", QString::fromUtf8("\u201CLive\u201D \u2013 Don\u2019t"),
                 QString::fromUtf8("''Live'' \u2013 Don\u2019t")},
        SafeCase{"twoBlanksBesideADash", QString::fromUtf8("A \u2013  B"), QString::fromUtf8("A \u2013 B")},
        SafeCase{"blankAtTheEndAfterADash", QString::fromUtf8("A \u2013 "), QString::fromUtf8("A \u2013")},
        SafeCase{"blankAtTheStartBeforeADash", QString::fromUtf8(" \u2013 A"), QString::fromUtf8("\u2013 A")},
        SafeCase{"noBreakSpaceBesideADash", QString::fromUtf8("A\u00A0\u2013 B"), QString::fromUtf8("A \u2013 B")},
        SafeCase{"droppedBesideQuotes", QString::fromUtf8("~\u201CA\u201D ~ B~"), "''A'' B"},
        SafeCase{"controlsBesideADash", units({0x2013, 0x80, u' ', 0x9F, u'a', 0x01}), units({0x2013, u' ', u'a'})}),
    [](const auto &info) { return info.param.name; });

// A name as it comes in, by one control character: white space becomes a blank, every other control goes.
struct EnteredCase {
    const char *name;
    char16_t control;
    QString entered;
};

// The table runs as the suite Controls/EnteredName, so the plain EnteredName test further down is
// a separate suite in spite of the shared name.
class EnteredName : public ::testing::TestWithParam<EnteredCase> {};

TEST_P(EnteredName, dropsControlCharacters)
{
    // The letters on both sides show which way the control went: a tab gives "A B", an escape
    // gives "AB".
    EXPECT_EQ(enteredName(units({u'A', GetParam().control, u'B'})), GetParam().entered);
    // A control on its own leaves either nothing or one blank. enteredName doesn't trim, so
    // trimmed() is needed to make both cases empty.
    EXPECT_EQ(enteredName(units({GetParam().control})).trimmed(), QString());
}

INSTANTIATE_TEST_SUITE_P(Controls, EnteredName,
                         ::testing::Values(EnteredCase{"nul", 0x00, "AB"}, EnteredCase{"startOfHeading", 0x01, "AB"},
                                           EnteredCase{"escape", 0x1B, "AB"}, EnteredCase{"unitSeparator", 0x1F, "AB"},
                                           EnteredCase{"tab", 0x09, "A B"}, EnteredCase{"lineFeed", 0x0A, "A B"},
                                           EnteredCase{"carriageReturn", 0x0D, "A B"},
                                           EnteredCase{"delete", 0x7F, "AB"}, EnteredCase{"padding", 0x80, "AB"},
                                           EnteredCase{"nextLine", 0x85, "A B"},
                                           EnteredCase{"applicationCommand", 0x9F, "AB"}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(EnteredName, keepsEverythingElse)
{
    // The outer blanks, the no-break space, the quote and the ampersand would all be changed by
    // deskSafeName; here they must come through untouched, as must the lone surrogate.
    const QString name = units({u' ', u'a', u'"', 0x00A0, 0xD800, 0x200B, u'&', u' '});
    EXPECT_EQ(enteredName(name), name);
}

TEST(AppName, undoesTheReversibleReplacements)
{
    // In the last name the two quotes become four apostrophes, which have to be read back as two
    // pairs.
    for (const QString &name : {QString("Say \"Hi\", then stop. Now"), QString("Plain"), QString("\"\"..,,")})
        EXPECT_EQ(appName(deskSafeName(name)), name);
    // Comma and semicolon share one desk character, U+00B8, so the way back has to settle on one
    // of them, the comma.
    EXPECT_EQ(appName(deskSafeName("a;b")), "a,b");
    EXPECT_EQ(appName(deskSafeName("a&b")), "a+b");
    // This text skips deskSafeName. The low quote U+201A and the closing quote U+201D are turned,
    // while the opening quote U+201C stays.
    EXPECT_EQ(appName(QString::fromUtf8("a\u201Ab\u201Dc\u201Cd")), QString::fromUtf8("a,b\"c\u201Cd"));
    // Pairs are taken left to right without overlap.
    EXPECT_EQ(appName("'''"), "\"'");
    // Characters that deskSafeName would drop are left alone on the way back.
    EXPECT_EQ(appName("a$b"), "a$b");
}

TEST(NameKey, ignoresCaseBlanksAndStopsButKeepsAmpersandApartFromAnd)
{
    EXPECT_EQ(nameKey("Rock and Roll"), "rock and roll");
    EXPECT_NE(nameKey("Rock & Roll"), nameKey("Rock and Roll"));
    // The ampersand goes and the blanks around it fold into one, so the key has two words where
    // "Rock and Roll" has three.
    EXPECT_EQ(nameKey("Rock & Roll"), "rock roll");
    EXPECT_EQ(nameKey("Mr. Brightside"), nameKey("  mr   BRIGHTSIDE "));
    EXPECT_EQ(nameKey("\"Hey\", Jude"), nameKey("hey jude"));
    EXPECT_EQ(nameKey(QString::fromUtf8("\u00C9T\u00C9")), QString::fromUtf8("\u00E9t\u00E9"));
    // An accent written as a letter and a combining mark is the letter written as one character.
    EXPECT_EQ(nameKey(QString::fromUtf16(u"Cafe\u0301 del Mar")), nameKey(QString::fromUtf16(u"caf\u00E9 del mar")));
    // The key itself is in composed form: five code units go in, with two combining accents, and
    // three come out.
    EXPECT_EQ(nameKey(QString::fromUtf16(u"E\u0301TE\u0301")), QString::fromUtf8("\u00E9t\u00E9"));
}

TEST(SameName, comparesDeskFormsExactly)
{
    // Both sides become "Hello", U+00B8, " World", so names that differ as typed can still be the
    // same name on the desk.
    EXPECT_TRUE(sameName("Hello, World", "Hello; World"));
    EXPECT_TRUE(sameName(" Go  Now ", "Go\tNow"));
    EXPECT_TRUE(sameName("What?", "What"));
    // Case counts here, unlike in nameKey.
    EXPECT_FALSE(sameName("Hello", "hello"));
    // The stop becomes U+00B7 rather than vanishing, so the desk forms differ, although nameKey
    // ignores stops.
    EXPECT_FALSE(sameName("Mr. X", "Mr X"));
}

} // namespace
