#pragma once

#include "base/json.h"

#include <cstring>

// Whether two JSON values are the same whatever their member order, reals compared by their bits (so 0.0 and -0.0
// differ). The sorted forms change member order, so a round trip through them is checked with this.
inline bool jsonSameValue(const JsonValue &a, const JsonValue &b)
{
    if (a.type() != b.type())
        return false;
    switch (a.type()) {
    case JsonValue::Type::Real: {
        const double x = a.toDouble();
        const double y = b.toDouble();
        return std::memcmp(&x, &y, sizeof x) == 0;
    }
    case JsonValue::Type::Array: {
        const JsonValue::Array &x = a.toArray();
        const JsonValue::Array &y = b.toArray();
        if (x.size() != y.size())
            return false;
        for (size_t i = 0; i < x.size(); ++i) {
            if (!jsonSameValue(x[i], y[i]))
                return false;
        }
        return true;
    }
    case JsonValue::Type::Object: {
        const JsonObject &x = a.toObject();
        const JsonObject &y = b.toObject();
        if (x.size() != y.size())
            return false;
        for (const auto &[key, value] : x) {
            const JsonValue *other = y.find(key);
            if (!other || !jsonSameValue(value, *other))
                return false;
        }
        return true;
    }
    default: return a == b;
    }
}
