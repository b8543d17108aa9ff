#pragma once

#include <QByteArray>
#include <QHashFunctions>
#include <QList>
#include <QString>

#include <variant>

// The five kinds of OSC argument the desk link reads and writes. Each is a plain value.
struct OscInt {
    qint64 value = 0; // written as its low 32 bits
    friend bool operator==(const OscInt &, const OscInt &) = default;
};

struct OscFloat {
    double value = 0; // written rounded to single precision
    // Numeric comparison, so NaN is never equal, not even to itself.
    friend bool operator==(const OscFloat &a, const OscFloat &b) { return a.value == b.value; }
};

struct OscString {
    QString value;
    friend bool operator==(const OscString &, const OscString &) = default;
};

struct OscBool {
    bool value = false;
    friend bool operator==(const OscBool &, const OscBool &) = default;
};

struct OscBlob {
    QByteArray value;
    friend bool operator==(const OscBlob &, const OscBlob &) = default;
};

// One argument of a message: exactly one of the five kinds. Arguments of different kinds are never equal.
class OscArg final {
public:
    // Implicit on purpose, so an argument list reads {OscString{line}, OscInt{2}}.
    OscArg(OscInt value) : m_value(value) {}
    OscArg(OscFloat value) : m_value(value) {}
    OscArg(OscString value) : m_value(std::move(value)) {}
    OscArg(OscBool value) : m_value(value) {}
    OscArg(OscBlob value) : m_value(std::move(value)) {}

    // "i", "f", "s", "T" or "F", "b".
    [[nodiscard]] QString typeTag() const;
    [[nodiscard]] char typeTagChar() const
    {
        if (std::holds_alternative<OscInt>(m_value))
            return 'i';
        if (std::holds_alternative<OscFloat>(m_value))
            return 'f';
        if (std::holds_alternative<OscString>(m_value))
            return 's';
        if (const auto *b = std::get_if<OscBool>(&m_value))
            return b->value ? 'T' : 'F';
        return 'b';
    }
    // How the activity log shows the argument: 42, 120.0, "Go+", true, <12 bytes>.
    [[nodiscard]] QString displayText() const;

    // The argument as one kind, or null when it is another.
    template <class Kind>
    [[nodiscard]] const Kind *as() const
    {
        return std::get_if<Kind>(&m_value);
    }

    friend bool operator==(const OscArg &, const OscArg &) = default;

private:
    std::variant<OscInt, OscFloat, OscString, OscBool, OscBlob> m_value;
};

// Lists of arguments move their elements as bytes when they grow: a variant of these kinds allows it.
Q_DECLARE_TYPEINFO(OscArg, Q_RELOCATABLE_TYPE);

size_t qHash(const OscArg &arg, size_t seed = 0) noexcept;

// One OSC message: an address and its arguments. Neither is checked when a message is made or encoded;
// a decoded message always has an address that starts with "/".
class OscMessage final {
public:
    OscMessage() = default;
    explicit OscMessage(QString address, QList<OscArg> args = {})
        : m_address(std::move(address)), m_args(std::move(args))
    {}

    [[nodiscard]] const QString &address() const { return m_address; }
    [[nodiscard]] const QList<OscArg> &args() const { return m_args; }

    // The message's datagram, built afresh on each call.
    [[nodiscard]] QByteArray encoded() const;
    // The address and each argument's display text, joined by one blank: /gma3/cmd "Go+".
    [[nodiscard]] QString displayText() const;
    // The same text, appended to the given one.
    void appendDisplayText(QString &text) const;

    friend bool operator==(const OscMessage &, const OscMessage &) = default;

private:
    QString m_address;
    QList<OscArg> m_args;
};

// Combines the address and the number of arguments.
size_t qHash(const OscMessage &message, size_t seed = 0) noexcept;
