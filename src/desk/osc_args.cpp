/*
 * Turns loosely typed reply arguments into optional integers or text: the index is checked first,
 * then the argument's type decides, and whatever doesn't fit comes back as none. Narrowing to int
 * is a separate step that callers apply afterwards.
 */
#include "desk/osc_args.h"

#include "base/text.h"

#include <cmath>
#include <limits>

std::optional<qint64> OscArgs::integer(qsizetype index) const
{
    if (index < 0 || index >= m_args.size())
        return std::nullopt;
    return integerOf(OscArgView::of(m_args[index]));
}

std::optional<qint64> integerOf(const OscArgView &arg)
{
    switch (arg.tag) {
    case 'i': return arg.integer;
    case 'f': {
        const double rounded = std::round(arg.real); // halves away from zero
        // Beyond this a double no longer converts to a 64-bit integer without undefined behaviour.
        constexpr double limit = 9223372036854774784.0;
        // NaN fails both comparisons, so only the finite check keeps it from the cast.
        if (!std::isfinite(rounded) || rounded > limit || rounded < -limit)
            return std::nullopt;
        return qint64(rounded);
    }
    case 's': return parseStrictInt(arg.text());
    default: return std::nullopt;
    }
}

std::optional<QString> OscArgs::string(qsizetype index) const
{
    if (index < 0 || index >= m_args.size())
        return std::nullopt;
    if (const auto *s = m_args[index].as<OscString>())
        return s->value;
    return std::nullopt;
}

int clampToInt(qint64 value)
{
    // 4294967297 gives 2147483647 here, where a plain cast would keep the low 32 bits and give 1.
    if (value > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (value < std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return int(value);
}
