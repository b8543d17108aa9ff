/*
 * Checks the conversion of UTF-16 text to UTF-8 and, on Windows, the splitting of a command line
 * into UTF-8 arguments. Text with an unpaired surrogate becomes an empty string as a whole, with
 * no partial result. Text beyond 32767 units is cut first and judged afterwards, so the cut itself
 * can make it invalid. The argument cases show both rules applied to each argument by itself.
 */
#include "runner/console_and_args.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct WideCase {
    const char *name;
    std::u16string text;
    std::string utf8;
};

class WideToUtf8Cases : public ::testing::TestWithParam<WideCase> {};

std::u16string repeated(char16_t unit, std::size_t count)
{
    // Needs the parentheses: braces would select the constructor that takes a list of characters.
    return std::u16string(count, unit);
}

} // namespace

TEST_P(WideToUtf8Cases, convertsAsTheRowSays)
{
    EXPECT_EQ(WideToUtf8(GetParam().text.c_str()), GetParam().utf8);
}

// The limit counts UTF-16 units, not characters or bytes. 32766 units and a pair make 32768, so
// the cut leaves a lone high half and the result is empty. 32765 and a pair make exactly 32767 and
// pass whole, as 32765 + 4 = 32769 bytes.
INSTANTIATE_TEST_SUITE_P(WideToUtf8, WideToUtf8Cases,
                         ::testing::Values(WideCase{"empty", u"", ""}, WideCase{"ascii", u"--open", "--open"},
                                           WideCase{"accented", u"Caf\u00e9", "Caf\xc3\xa9"},
                                           WideCase{"surrogatePair", u"\U0001F3B8 live", "\xf0\x9f\x8e\xb8 live"},
                                           WideCase{"unpairedHigh", std::u16string(u"a") + char16_t(0xD83C) + u"b", ""},
                                           WideCase{"unpairedLow", std::u16string(u"a") + char16_t(0xDF78), ""},
                                           WideCase{"highAtTheEnd", std::u16string(u"a") + char16_t(0xD83C), ""},
                                           WideCase{"atTheLimit", repeated(u'x', 32767), std::string(32767, 'x')},
                                           WideCase{"cutAtTheLimit", repeated(u'x', 40000), std::string(32767, 'x')},
                                           // The cut parts the last pair: what is left is not valid.
                                           WideCase{"cutThroughAPair", repeated(u'x', 32766) + u"\U0001F3B8", ""},
                                           WideCase{"pairJustInside", repeated(u'x', 32765) + u"\U0001F3B8",
                                                    std::string(32765, 'x') + "\xf0\x9f\x8e\xb8"}),
                         [](const ::testing::TestParamInfo<WideCase> &info) { return std::string(info.param.name); });

TEST(WideToUtf8, noTextIsEmpty)
{
    // A null pointer, unlike the "empty" row, which passes a pointer to a terminator; both give
    // the same result.
    EXPECT_EQ(WideToUtf8(static_cast<const char16_t *>(nullptr)), "");
}

#ifdef Q_OS_WIN

namespace {

struct ArgumentsCase {
    const char *name;
    // Starts with the program's own name, which the expected arguments leave out. wchar_t has 16
    // bits on Windows, so a character beyond U+FFFF is a surrogate pair here too.
    std::wstring commandLine;
    std::vector<std::string> arguments;
};

class EntryArgumentsCases : public ::testing::TestWithParam<ArgumentsCase> {};

} // namespace

TEST_P(EntryArgumentsCases, splitsByTheShellsRulesAfterTheProgram)
{
    EXPECT_EQ(EntryArgumentsOf(GetParam().commandLine.c_str()), GetParam().arguments);
}

// In the "long" row 40000 units shrink to 32767 while "next" still follows intact: the limit holds
// for one argument, not for the whole line.
INSTANTIATE_TEST_SUITE_P(
    EntryArguments, EntryArgumentsCases,
    ::testing::Values(
        ArgumentsCase{"none", LR"("C:\Program Files\Bandwing\Bandwing.exe")", {}},
        ArgumentsCase{"ascii", LR"(Bandwing.exe --open show.json)", {"--open", "show.json"}},
        ArgumentsCase{"quotedWithSpaces", LR"(Bandwing.exe "Set list.json" a\"b)", {"Set list.json", "a\"b"}},
        ArgumentsCase{"accented", L"Bandwing.exe Caf\u00e9", {"Caf\xc3\xa9"}},
        ArgumentsCase{"surrogatePair", L"Bandwing.exe \U0001F3B8", {"\xf0\x9f\x8e\xb8"}},
        // Not valid UTF-16: an empty argument in its place, the others unchanged.
        ArgumentsCase{"unpairedSurrogate",
                      std::wstring(L"Bandwing.exe one ") + wchar_t(0xD83C) + L" three",
                      {"one", "", "three"}},
        ArgumentsCase{
            "long", L"Bandwing.exe " + std::wstring(40000, L'y') + L" next", {std::string(32767, 'y'), "next"}}),
    [](const ::testing::TestParamInfo<ArgumentsCase> &info) { return std::string(info.param.name); });

#endif
