#include "desk/osc_args.h"

#include "base/text.h"

#include <cmath>
#include <limits>

std::optional<qint64> OscArgs::integer(qsizetype index) const
{
    if (index < 0 || index >= m_args.size())
        return std::nullopt;
    const OscArg &arg = m_args[index];
    if (const auto *i = arg.as<OscInt>())
        return i->value;
    if (const auto *f = arg.as<OscFloat>()) {
        const double rounded = std::round(f->value); // halves away from zero
        // Beyond this a double no longer converts to a 64-bit integer without undefined behaviour.
        constexpr double limit = 9223372036854774784.0;
        if (!std::isfinite(rounded) || rounded > limit || rounded < -limit)
            return std::nullopt;
        return qint64(rounded);
    }
    if (const auto *s = arg.as<OscString>())
        return parseStrictInt(s->value);
    return std::nullopt;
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
    if (value > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (value < std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return int(value);
}
