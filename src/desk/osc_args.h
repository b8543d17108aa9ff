#pragma once

#include "osc/osc_message.h"

#include <QList>
#include <QString>

#include <optional>

// Reads the arguments of a desk reply by index. A missing or mistyped argument reads as none, so a short or
// garbled reply never throws and never reads past the list.
class OscArgs final {
public:
    explicit OscArgs(const QList<OscArg> &args) : m_args(args) {}

    // An integer as is; a float rounded to the nearest integer, halves away from zero (none when infinite or
    // not a number); a string read as a decimal integer; anything else none.
    [[nodiscard]] std::optional<qint64> integer(qsizetype index) const;
    // A string argument's text; anything else none (an integer is not turned into text).
    [[nodiscard]] std::optional<QString> string(qsizetype index) const;

    [[nodiscard]] qsizetype size() const { return m_args.size(); }

private:
    const QList<OscArg> &m_args;
};

// One argument read by the same rules as OscArgs::integer.
[[nodiscard]] std::optional<qint64> integerOf(const OscArgView &arg);

// A count or number from the desk as an int, held at the ends of int's range, so a hostile 64-bit value cannot
// wrap round into a plausible one.
[[nodiscard]] int clampToInt(qint64 value);
