/*
 * Checks what gtest prints for row structs once the named-rows header is included: a text member
 * called name or label stands for the whole row, whether it is a C string, QString or std::string.
 * A row's own PrintTo wins over that.
 */
#include "support/named_rows.h"

#include <QString>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

// A row outside any unnamed namespace.
struct NamedRowsGlobalRow {
    const char *name;
    int value;
};

namespace {

struct CharRow {
    const char *name;
    double value;
};

struct QStringRow {
    QString name;
};

struct StdStringRow {
    std::string name;
};

struct LabelledRow {
    const char *label;
    bool flag;
};

// A member called name that holds no text (an application type, say) is not taken for a row's name.
struct MaybeNamed {
    std::optional<QString> name;
};

struct OwnPrinterRow {
    const char *name;
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of
// OwnPrinterRow.
void PrintTo(const OwnPrinterRow &row, std::ostream *os)
{
    *os << "own:" << row.name;
}

TEST(NamedRows, aRowPrintsAsItsNameWhateverTheNameIs)
{
    EXPECT_EQ(testing::PrintToString(NamedRowsGlobalRow{"global", 1}), "global");
    EXPECT_EQ(testing::PrintToString(CharRow{"swapGoesThrough", 2.5}), "swapGoesThrough");
    EXPECT_EQ(testing::PrintToString(QStringRow{QStringLiteral("Grüße – über")}), "Grüße – über");
    EXPECT_EQ(testing::PrintToString(StdStringRow{"plain"}), "plain");
    EXPECT_EQ(testing::PrintToString(LabelledRow{"byLabel", true}), "byLabel");
}

TEST(NamedRows, aRowsOwnPrinterIsKeptAndANameThatIsNoTextIsNotOne)
{
    EXPECT_EQ(testing::PrintToString(OwnPrinterRow{"x"}), "own:x");
    // Without a usable name, gtest falls back to its raw dump, which contains "byte object".
    EXPECT_THAT(testing::PrintToString(MaybeNamed{QStringLiteral("Intro")}), testing::HasSubstr("byte object"));
}

} // namespace
