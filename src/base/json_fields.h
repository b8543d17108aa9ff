#pragma once

#include "base/json.h"

#include <QString>

#include <optional>
#include <vector>

// Reads the typed members of a file format's JSON objects. A member that is missing or null reads as none; one of
// the wrong kind notes the first problem of the whole document and reads as none too, so a format reads on and
// checks problem() once everything has been read, and the first problem of a file is always the same one.
// Each read takes the member's value (or null when it is missing) and a callable that names it in a problem text
// ("“bpm” of song 1"); the name is made only when a problem is noted.
class JsonFieldReader final {
public:
    // How a format takes a real where it wants a whole number.
    enum class Reals {
        refused,         // only JSON integers are whole numbers
        fractionDropped, // any number, its fraction dropped
    };
    // notWholeNumber: the format's words for a value that is no whole number ("isn't a whole number").
    JsonFieldReader(Reals reals, const char *notWholeNumber) : m_reals(reals), m_notWholeNumber(notWholeNumber) {}

    template <typename Name>
    std::optional<QString> text(const JsonValue *value, const Name &name)
    {
        if (!present(value))
            return std::nullopt;
        if (!value->isString())
            return wrong(name, "isn't text");
        return value->toString();
    }

    // A whole number that fits an int; one outside that is out of range.
    template <typename Name>
    std::optional<int> wholeNumber(const JsonValue *value, const Name &name)
    {
        if (!present(value))
            return std::nullopt;
        if (!value->isInteger() && !(m_reals == Reals::fractionDropped && value->isReal()))
            return wrong(name, m_notWholeNumber);
        std::optional<int> number = wholeNumber(*value, m_reals);
        if (!number)
            return wrong(name, "is out of range");
        return number;
    }

    // Integers are taken as reals.
    template <typename Name>
    std::optional<double> number(const JsonValue *value, const Name &name)
    {
        if (!present(value))
            return std::nullopt;
        if (!value->isNumber())
            return wrong(name, "isn't a number");
        return value->toDouble();
    }

    template <typename Name>
    std::optional<bool> truth(const JsonValue *value, const Name &name)
    {
        if (!present(value))
            return std::nullopt;
        if (!value->isBool())
            return wrong(name, "isn't true or false");
        return value->toBool();
    }

    // True only for the JSON literal true; anything else, of any kind, is false and no problem.
    static bool flag(const JsonValue *value) { return value && value->isBool() && value->toBool(); }

    template <typename Name>
    const JsonObject *object(const JsonValue *value, const Name &name)
    {
        if (!present(value))
            return nullptr;
        if (!value->isObject()) {
            wrong(name, "isn't an object");
            return nullptr;
        }
        return &value->toObject();
    }

    // The objects of a list; none when the list is missing, or when it or one of its elements is of another kind.
    // elementProblem(n) gives the whole problem text of the n-th element (counted from 1).
    template <typename Name, typename ElementProblem>
    std::vector<const JsonObject *> objects(const JsonValue *value, const Name &name,
                                            const ElementProblem &elementProblem)
    {
        if (!present(value))
            return {};
        if (!value->isArray()) {
            wrong(name, "isn't a list");
            return {};
        }
        const JsonValue::Array &elements = value->toArray();
        std::vector<const JsonObject *> result;
        result.reserve(elements.size());
        for (std::size_t i = 0; i < elements.size(); ++i) {
            if (!elements[i].isObject()) {
                if (m_problem.isEmpty())
                    note(elementProblem(i + 1));
                return {};
            }
            result.push_back(&elements[i].toObject());
        }
        return result;
    }

    // Keeps the problem unless one was noted before.
    void note(const QString &problem)
    {
        if (m_problem.isEmpty())
            m_problem = problem;
    }

    [[nodiscard]] const QString &problem() const { return m_problem; }

    // The value as a whole number that fits an int, or none.
    [[nodiscard]] static std::optional<int> wholeNumber(const JsonValue &value, Reals reals);

private:
    static bool present(const JsonValue *value) { return value && !value->isNull(); }

    template <typename Name>
    std::nullopt_t wrong(const Name &name, const char *what)
    {
        if (m_problem.isEmpty())
            m_problem = name() + QLatin1Char(' ') + QLatin1String(what);
        return std::nullopt;
    }

    Reals m_reals;
    const char *m_notWholeNumber;
    QString m_problem;
};
