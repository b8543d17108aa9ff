/*
 * Narrows a JSON number to an int, answering none when it is of a refused kind or would not fit.
 */
#include "base/json_fields.h"

#include <cmath>
#include <limits>

std::optional<int> JsonFieldReader::wholeNumber(const JsonValue &value, Reals reals)
{
    if (value.isInteger()) {
        const qint64 number = value.toInteger();
        if (number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max())
            return std::nullopt;
        return int(number);
    }
    if (reals == Reals::refused || !value.isReal())
        return std::nullopt;
    const double number = std::trunc(value.toDouble());
    // Since the fraction is already gone, 2147483647.9 still fits; the negated test also refuses
    // NaN, which fails both comparisons.
    if (!(number >= double(std::numeric_limits<int>::min()) && number <= double(std::numeric_limits<int>::max())))
        return std::nullopt;
    return int(number);
}
