/*
 * Pins how ConsoleSettings builds its command address from the prefix, how it reads and writes
 * JSON text, and how copyWith changes some fields and leaves the rest. The address and reading
 * rules are tables: each row runs as its own test through one shared body and takes its name from
 * the row. Rows that expect a default-constructed object follow the defaults wherever they go,
 * while the exact JSON text spells them out.
 */
#include "console/console_settings.h"
#include "support/named_rows.h"
#include "support/test_helpers.h"

#include <gtest/gtest.h>

namespace {

struct AddressCase {
    // GoogleTest uses this as the test's suffix, so it must be unique within the table and hold
    // only letters, digits and underscores.
    const char *name;
    QString prefix;
    QString address;
};

class CommandAddress : public testing::TestWithParam<AddressCase> {};

TEST_P(CommandAddress, prefixLosesOuterSlashesAndBlanksOnly)
{
    ConsoleSettings settings;
    settings.prefix = GetParam().prefix;
    EXPECT_EQ(settings.commandAddress(), GetParam().address);
}

// Slashes and plain spaces come off both ends in any mix until another character is met: "/ /gma3"
// loses three characters, and "// /" loses all of them, which gives "/cmd" and not "//cmd". A tab
// or a no-break space is no blank here, so it stays at the edge.
INSTANTIATE_TEST_SUITE_P(
    Prefixes, CommandAddress,
    testing::Values(AddressCase{"plain", QStringLiteral("gma3"), QStringLiteral("/gma3/cmd")},
                    AddressCase{"slashesAndBlanks", QStringLiteral(" /gma3/ "), QStringLiteral("/gma3/cmd")},
                    AddressCase{"innerSlashStays", QStringLiteral("a/b"), QStringLiteral("/a/b/cmd")},
                    AddressCase{"empty", QString(), QStringLiteral("/cmd")},
                    AddressCase{"onlySlashes", QStringLiteral("// /"), QStringLiteral("/cmd")},
                    AddressCase{"onlyBlanks", QStringLiteral("   "), QStringLiteral("/cmd")},
                    AddressCase{"leadingOnly", QStringLiteral("/ /gma3"), QStringLiteral("/gma3/cmd")},
                    AddressCase{"trailingOnly", QStringLiteral("gma3// "), QStringLiteral("/gma3/cmd")},
                    AddressCase{"innerBlanksStay", QStringLiteral("/my desk /"), QStringLiteral("/my desk/cmd")},
                    AddressCase{"oneCharacterLeft", QStringLiteral("/ x /"), QStringLiteral("/x/cmd")},
                    AddressCase{"nonAscii", QStringLiteral(" /Bühne\u00a0😀/ "), QStringLiteral("/Bühne\u00a0😀/cmd")},
                    AddressCase{"otherBlanksAreKept", QStringLiteral("\tgma3\u00a0"),
                                QStringLiteral("/\tgma3\u00a0/cmd")}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ConsoleSettings, jsonKeepsTheFiveKeysInOrder)
{
    ConsoleSettings settings;
    // Only host is set, so the other four values in the text are the defaults. The comparison is
    // exact: key order and the lack of spaces count too.
    settings.host = QStringLiteral("192.0.2.20");
    EXPECT_EQ(settings.toText(),
              QStringLiteral(R"({"host":"192.0.2.20","port":8000,"prefix":"gma3","listenPort":9000,"replyLine":2})"));
    EXPECT_EQ(ConsoleSettings::fromText(settings.toText()), settings);
}

struct ReadCase {
    const char *name;
    QString text;
    // std::nullopt means the whole text is refused, which is not the same as falling back to
    // defaults.
    std::optional<ConsoleSettings> expected;
};

ConsoleSettings withPort(int port)
{
    ConsoleSettings settings;
    settings.port = port;
    return settings;
}

class ReadSettings : public testing::TestWithParam<ReadCase> {};

TEST_P(ReadSettings, missingOrNullKeysDefaultAloneAndWrongTypesFailTheWhole)
{
    EXPECT_EQ(ConsoleSettings::fromText(GetParam().text), GetParam().expected);
}

// The replyLine of 2 beside the null port equals the default, so that row still expects plain
// defaults. A port of 8000.5 is refused, not rounded.
INSTANTIATE_TEST_SUITE_P(Texts, ReadSettings,
                         testing::Values(ReadCase{"emptyObject", QStringLiteral("{}"), ConsoleSettings{}},
                                         ReadCase{"nullPortDefaults", QStringLiteral(R"({"port":null,"replyLine":2})"),
                                                  ConsoleSettings{}},
                                         ReadCase{"onePortKept", QStringLiteral(R"({"port":7001})"), withPort(7001)},
                                         ReadCase{"portAsString", QStringLiteral(R"({"port":"8000"})"), std::nullopt},
                                         ReadCase{"portAsFraction", QStringLiteral(R"({"port":8000.5})"), std::nullopt},
                                         ReadCase{"hostAsNumber", QStringLiteral(R"({"host":12})"), std::nullopt},
                                         ReadCase{"notAnObject", QStringLiteral("[1,2]"), std::nullopt},
                                         ReadCase{"notJson", QStringLiteral("host=desk"), std::nullopt}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ConsoleSettings, copyWithReplacesOnlyTheGivenFields)
{
    const ConsoleSettings settings;
    // Fields left out of the braces keep the argument's own defaults, which copyWith takes as "not
    // given".
    const ConsoleSettings copy = settings.copyWith({.prefix = QStringLiteral("desk"), .replyLine = 4});
    EXPECT_EQ(copy.prefix, QStringLiteral("desk"));
    EXPECT_EQ(copy.replyLine, 4);
    EXPECT_EQ(copy.host, settings.host);
    EXPECT_EQ(copy.port, settings.port);
    EXPECT_EQ(copy.listenPort, settings.listenPort);
    EXPECT_NE(qHash(copy), qHash(settings));
}

} // namespace
