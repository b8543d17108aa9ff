#pragma once

#include <QByteArray>
#include <QByteArrayView>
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

// One argument read where it stands, without being made into an OscArg: its type tag and its value. A text is its
// UTF-8 bytes in a received message and the string itself in a built one.
struct OscArgView {
    char tag = 0;                    // 'i', 'f', 's', 'T', 'F' or 'b'; 0 past the last argument
    qint64 integer = 0;              // 'i'
    double real = 0;                 // 'f'
    QByteArrayView bytes;            // 's' of a received message (no zero byte), 'b'
    const QString *string = nullptr; // 's' of a built message

    [[nodiscard]] static OscArgView of(const OscArg &arg);
    [[nodiscard]] bool isText() const { return tag == 's'; }
    // The text as an OscString of a decoded message holds it; empty for anything else.
    [[nodiscard]] QString text() const;
    // The text is this string, told without making it. Received bytes that are no UTF-8 are never told equal.
    [[nodiscard]] bool textEquals(const QString &other) const;
};

class OscMessage;

// The arguments of a message one after another, read in place: a reader that takes a few of them, or turns them
// straight into values of its own, makes none it does not keep. Valid while the message is.
class OscArgCursor final {
public:
    // The next argument, or one with tag 0 past the last.
    [[nodiscard]] OscArgView next();
    [[nodiscard]] qsizetype count() const { return m_count; }
    // Where the next argument's data starts in a received message's bytes; null for a built message.
    [[nodiscard]] const char *dataAt() const { return m_args ? nullptr : m_data.data(); }
    // The type tags of the arguments still to read, nil and infinitum included; empty for a built message.
    [[nodiscard]] QByteArrayView tagsLeft() const { return m_tags; }

private:
    friend class OscMessage;
    OscArgCursor() = default;

    qsizetype m_count = 0;
    // A built message's arguments, or else the received bytes: the type tags left, then the data left.
    const QList<OscArg> *m_args = nullptr;
    qsizetype m_index = 0;
    QByteArrayView m_tags;
    QByteArrayView m_data;
};

// One OSC message: an address and its arguments. Neither is checked when a message is made or encoded;
// a decoded message always has an address that starts with "/".
//
// A received message may keep its arguments in their checked bytes until they are first asked for: most of a desk's
// song list is read straight from them, and a line of the activity log that nobody reads needs none made.
class OscMessage final {
public:
    OscMessage() = default;
    explicit OscMessage(QString address, QList<OscArg> args = {})
        : m_address(std::move(address)), m_args(std::move(args))
    {}
    // A received message's address and its arguments' bytes (the type tags from their comma on, padding included,
    // then the data), already checked to hold count arguments.
    [[nodiscard]] static OscMessage withPackedArgs(QString address, QByteArray packed, qsizetype count);

    [[nodiscard]] const QString &address() const { return m_address; }
    // Made from the kept bytes on the first call.
    [[nodiscard]] const QList<OscArg> &args() const;
    [[nodiscard]] qsizetype argCount() const { return m_packed.isNull() ? m_args.size() : m_packedCount; }
    [[nodiscard]] OscArgCursor arguments() const;
    // The bytes a received message keeps its arguments in, which its cursors read; null for a built message.
    [[nodiscard]] const QByteArray &packedArgs() const { return m_packed; }
    // About the memory the message holds, in bytes.
    [[nodiscard]] qsizetype heldBytes() const;

    // The message's datagram, built afresh on each call.
    [[nodiscard]] QByteArray encoded() const;
    // The address and each argument's display text, joined by one blank: /gma3/cmd "Go+".
    [[nodiscard]] QString displayText() const;
    // The same text, appended to the given one.
    void appendDisplayText(QString &text) const;

    friend bool operator==(const OscMessage &a, const OscMessage &b)
    {
        return a.m_address == b.m_address && a.args() == b.args();
    }

private:
    QString m_address;
    mutable QList<OscArg> m_args;
    // Null unless the arguments were kept as received; kept after they are made, for a cursor still reading them.
    QByteArray m_packed;
    qsizetype m_packedCount = 0;
    mutable bool m_argsMade = true;
};

// Combines the address and the number of arguments.
size_t qHash(const OscMessage &message, size_t seed = 0) noexcept;
