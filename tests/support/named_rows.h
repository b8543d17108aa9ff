#pragma once

#include <QString>

#include <ostream>
#include <string>
#include <type_traits>

// A table row that carries a name (a member `name`, or `label`, holding text) prints as that name, in
// --gtest_list_tests and in every failure, instead of gtest's dump of its bytes. A row type with a PrintTo of its
// own keeps it: a plain function is preferred over this template.
//
// GoogleTest finds PrintTo by argument-dependent lookup, so the template stands in the global namespace, for rows
// declared there, and in the unnamed namespace, for rows a test file declares in its own (within one file, every
// unnamed namespace is the same one). A row declared in a named namespace needs `using ::PrintTo;` there. Any
// other type with a text name and no printer of its own prints as its name too, which beats a dump of its bytes.

namespace bandwing_rows {

template <typename Text>
concept RowText = std::is_convertible_v<Text, const char *> || std::is_same_v<
    std::decay_t<Text>, std::string> || std::is_same_v<std::decay_t<Text>, QString>;

template <typename Row>
concept HasName = requires(const Row &row)
{
    requires RowText<decltype(row.name)>;
};

template <typename Row>
concept HasLabel = requires(const Row &row)
{
    requires RowText<decltype(row.label)>;
};

// A type that streams itself keeps its operator<<.
template <typename Row>
concept Streams = requires(std::ostream &os, const Row &row)
{
    os << row;
};

template <typename Row>
concept Named = (HasName<Row> || HasLabel<Row>)&&!Streams<Row>;

template <typename Text>
void printText(const Text &text, std::ostream *os)
{
    if constexpr (std::is_same_v<std::decay_t<Text>, QString>)
        *os << text.toStdString();
    else
        *os << text;
}

template <Named Row>
void printName(const Row &row, std::ostream *os)
{
    if constexpr (HasName<Row>)
        printText(row.name, os);
    else
        printText(row.label, os);
}

} // namespace bandwing_rows

template <bandwing_rows::Named Row>
void PrintTo(const Row &row, std::ostream *os)
{
    bandwing_rows::printName(row, os);
}

namespace {

template <bandwing_rows::Named Row>
void PrintTo(const Row &row, std::ostream *os)
{
    bandwing_rows::printName(row, os);
}

} // namespace
