#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <utility>
#include <variant>
#include <vector>

class JsonValue;

// A JSON object whose members keep the order they were inserted in. It is held in its value as it is, so a
// document's objects cost one allocation each, their members.
class JsonObject final {
public:
    using Member = std::pair<QString, JsonValue>;

    JsonObject();
    JsonObject(std::initializer_list<Member> members);
    JsonObject(const JsonObject &other);
    JsonObject(JsonObject &&other) noexcept;
    JsonObject &operator=(const JsonObject &other);
    JsonObject &operator=(JsonObject &&other) noexcept;
    ~JsonObject();

    // Sets the member; an existing key keeps its place.
    void insert(const QString &key, JsonValue value);
    void remove(const QString &key);
    [[nodiscard]] bool contains(const QString &key) const { return find(key) != nullptr; }
    [[nodiscard]] const JsonValue *find(const QString &key) const;
    [[nodiscard]] JsonValue *find(const QString &key);
    // The member's value, or null when the key is missing.
    [[nodiscard]] JsonValue value(const QString &key) const;

    [[nodiscard]] qsizetype size() const;
    [[nodiscard]] bool isEmpty() const;
    [[nodiscard]] std::vector<Member>::const_iterator begin() const;
    [[nodiscard]] std::vector<Member>::const_iterator end() const;

    friend bool operator==(const JsonObject &a, const JsonObject &b);

private:
    friend class JsonReader; // fills the members in one go
    std::vector<Member> m_members;
};

// One JSON value. An integer is kept apart from a real ("1" is not "1.0"), so formats that care can tell them.
class JsonValue final {
public:
    enum class Type { Null, Bool, Integer, Real, String, Array, Object };
    using Array = std::vector<JsonValue>;

    JsonValue() = default; // null
    JsonValue(std::nullptr_t) {}
    JsonValue(bool value) : m_data(value) {}
    JsonValue(int value) : m_data(qint64(value)) {}
    JsonValue(qint64 value) : m_data(value) {}
    JsonValue(double value) : m_data(value) {}
    JsonValue(const QString &value) : m_data(value) {}
    JsonValue(const char *utf8) : m_data(QString::fromUtf8(utf8)) {}
    JsonValue(Array value) : m_data(std::move(value)) {}
    JsonValue(JsonObject value) : m_data(std::move(value)) {}

    // The variant holds the types in the order of Type.
    [[nodiscard]] Type type() const
    {
        const std::size_t index = m_data.index();
        return index <= std::size_t(Type::Object) ? Type(index) : Type::Null;
    }
    [[nodiscard]] bool isNull() const { return type() == Type::Null; }
    [[nodiscard]] bool isBool() const { return type() == Type::Bool; }
    [[nodiscard]] bool isInteger() const { return type() == Type::Integer; }
    [[nodiscard]] bool isReal() const { return type() == Type::Real; }
    [[nodiscard]] bool isNumber() const { return isInteger() || isReal(); }
    [[nodiscard]] bool isString() const { return type() == Type::String; }
    [[nodiscard]] bool isArray() const { return type() == Type::Array; }
    [[nodiscard]] bool isObject() const { return type() == Type::Object; }

    // Each accessor answers its type's value, or the fallback when the value is of another type.
    [[nodiscard]] bool toBool(bool fallback = false) const;
    [[nodiscard]] qint64 toInteger(qint64 fallback = 0) const; // integers only
    [[nodiscard]] double toDouble(double fallback = 0) const;  // integers and reals
    [[nodiscard]] QString toString(const QString &fallback = {}) const;
    // The array or object itself; an empty one when the value is of another type.
    [[nodiscard]] const Array &toArray() const;
    [[nodiscard]] const JsonObject &toObject() const;
    [[nodiscard]] Array *arrayPtr();
    [[nodiscard]] JsonObject *objectPtr();

    // Member of an object, or none when this is no object or the key is missing (a null member is a value).
    [[nodiscard]] const JsonValue *find(const QString &key) const;

    friend bool operator==(const JsonValue &a, const JsonValue &b);

private:
    friend class JsonReader; // reads each value into its place
    std::variant<std::monostate, bool, qint64, double, QString, Array, JsonObject> m_data;
};

inline qsizetype JsonObject::size() const
{
    return qsizetype(m_members.size());
}

inline bool JsonObject::isEmpty() const
{
    return m_members.empty();
}

inline std::vector<JsonObject::Member>::const_iterator JsonObject::begin() const
{
    return m_members.begin();
}

inline std::vector<JsonObject::Member>::const_iterator JsonObject::end() const
{
    return m_members.end();
}

// The written forms.
enum class JsonFormat {
    // The library file: indented by two blanks, keys sorted at every depth, ": " after a key, "[]" and "{}" for
    // empty containers, non-ASCII as is, no final line break.
    LibraryFile,
    // The showfile library: no blank anywhere, keys sorted, control characters as lower-case \u00xx.
    CompactSorted,
    // Compact, members in insertion order (the saved default desk setup).
    Compact,
};

// Reals are written in the shortest form that reads back as the same double, with ".0" on whole numbers; lone
// surrogate halves as lower-case "\udxxx"; "/" is never escaped. NaN and infinities, which JSON cannot hold, are
// written as null.
[[nodiscard]] QByteArray writeJson(const JsonValue &value, JsonFormat format);

// Writes the text of writeJson as it goes, for a large document whose parts the caller has at hand: no JsonValue
// is built first, and a name the caller knows is written as it stands. In the sorted forms the caller gives each
// object's members in sorted order (as QString's operator< orders them); the writer does not sort.
class JsonTextWriter final {
public:
    explicit JsonTextWriter(JsonFormat format, qsizetype sizeHint = 256);

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();
    // The next member's name; its value or container follows. A QLatin1String name is plain ASCII with nothing
    // to escape (a name written in the code).
    void key(QLatin1String name);
    void key(const QString &name);

    void value(std::nullptr_t);
    void value(bool value);
    void value(int value) { this->value(qint64(value)); }
    void value(qint64 value);
    void value(double value);
    void value(const QString &text);
    void value(QLatin1String text);
    void value(const char *) = delete;  // would be taken as a bool
    void value(const JsonValue &value); // written whole, objects sorted as the form asks

    // How many bytes are written so far.
    [[nodiscard]] qsizetype size() const { return m_at - m_text.constData(); }
    // The text written; the writer starts over, empty.
    [[nodiscard]] QByteArray take();

private:
    char *room(qsizetype bytes);
    void grow(qsizetype bytes);
    void beforeValue();
    void open(char bracket);
    void close(char bracket);
    void newLine(char *&o) const;

    QByteArray m_text;
    char *m_at = nullptr;  // the next byte to write, inside m_text
    char *m_end = nullptr; // the end of m_text's room
    JsonFormat m_format;
    bool m_afterKey = false;
    std::vector<unsigned char> m_open; // per open container, whether it has an element yet
};

struct JsonReadResult {
    std::optional<JsonValue> value;
    QString problem; // empty when value is set
};

// Reads UTF-8 JSON text (a leading byte-order mark is skipped). Refuses NaN, Infinity, integers beyond 64 bits,
// reals beyond a double, nesting deeper than maxDepth, trailing text and invalid UTF-8, with a short problem text
// that names the byte offset. A real too small for a double reads as zero; "\u" escapes keep their code units, so a
// lone surrogate half survives; a repeated member name keeps its first place and its last value.
[[nodiscard]] JsonReadResult readJson(const QByteArray &utf8, int maxDepth = 200);
