#include "base/json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

// ---------------------------------------------------------------------------------------------------------------
// JsonValue

JsonValue::JsonValue(JsonObject value) : m_data(std::make_unique<JsonObject>(std::move(value)))
{}

JsonValue::JsonValue(const JsonValue &other)
{
    *this = other;
}

JsonValue &JsonValue::operator=(const JsonValue &other)
{
    if (this == &other)
        return *this;
    if (const auto *object = std::get_if<std::unique_ptr<JsonObject>>(&other.m_data))
        m_data = std::make_unique<JsonObject>(**object);
    else
        std::visit(
            [this](const auto &held) {
                if constexpr (!std::is_same_v<std::decay_t<decltype(held)>, std::unique_ptr<JsonObject>>)
                    m_data = held;
            },
            other.m_data);
    return *this;
}

JsonValue::~JsonValue() = default;

JsonValue::Type JsonValue::type() const
{
    switch (m_data.index()) {
    case 1: return Type::Bool;
    case 2: return Type::Integer;
    case 3: return Type::Real;
    case 4: return Type::String;
    case 5: return Type::Array;
    case 6: return Type::Object;
    default: return Type::Null;
    }
}

bool JsonValue::toBool(bool fallback) const
{
    const auto *held = std::get_if<bool>(&m_data);
    return held ? *held : fallback;
}

qint64 JsonValue::toInteger(qint64 fallback) const
{
    const auto *held = std::get_if<qint64>(&m_data);
    return held ? *held : fallback;
}

double JsonValue::toDouble(double fallback) const
{
    if (const auto *real = std::get_if<double>(&m_data))
        return *real;
    if (const auto *integer = std::get_if<qint64>(&m_data))
        return double(*integer);
    return fallback;
}

QString JsonValue::toString(const QString &fallback) const
{
    const auto *held = std::get_if<QString>(&m_data);
    return held ? *held : fallback;
}

const JsonValue::Array &JsonValue::toArray() const
{
    static const Array empty;
    const auto *held = std::get_if<Array>(&m_data);
    return held ? *held : empty;
}

const JsonObject &JsonValue::toObject() const
{
    static const JsonObject empty;
    const auto *held = std::get_if<std::unique_ptr<JsonObject>>(&m_data);
    return held ? **held : empty;
}

JsonValue::Array *JsonValue::arrayPtr()
{
    return std::get_if<Array>(&m_data);
}

JsonObject *JsonValue::objectPtr()
{
    auto *held = std::get_if<std::unique_ptr<JsonObject>>(&m_data);
    return held ? held->get() : nullptr;
}

const JsonValue *JsonValue::find(const QString &key) const
{
    const auto *held = std::get_if<std::unique_ptr<JsonObject>>(&m_data);
    return held ? (*held)->find(key) : nullptr;
}

bool operator==(const JsonValue &a, const JsonValue &b)
{
    if (a.m_data.index() != b.m_data.index())
        return false;
    if (const auto *object = std::get_if<std::unique_ptr<JsonObject>>(&a.m_data))
        return **object == *std::get<std::unique_ptr<JsonObject>>(b.m_data);
    return a.m_data == b.m_data;
}

// ---------------------------------------------------------------------------------------------------------------
// JsonObject

JsonObject::JsonObject(std::initializer_list<Member> members)
{
    for (const Member &member : members)
        insert(member.first, member.second);
}

void JsonObject::insert(const QString &key, JsonValue value)
{
    if (JsonValue *existing = find(key))
        *existing = std::move(value);
    else
        m_members.emplace_back(key, std::move(value));
}

void JsonObject::remove(const QString &key)
{
    std::erase_if(m_members, [&key](const Member &member) { return member.first == key; });
}

const JsonValue *JsonObject::find(const QString &key) const
{
    for (const Member &member : m_members) {
        if (member.first == key)
            return &member.second;
    }
    return nullptr;
}

JsonValue *JsonObject::find(const QString &key)
{
    for (Member &member : m_members) {
        if (member.first == key)
            return &member.second;
    }
    return nullptr;
}

JsonValue JsonObject::value(const QString &key) const
{
    const JsonValue *found = find(key);
    return found ? *found : JsonValue();
}

// ---------------------------------------------------------------------------------------------------------------
// Writing

namespace {

void writeInteger(QByteArray &out, qint64 value)
{
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr - buffer);
}

// The shortest digits that read back as the same double, laid out as ECMAScript's number-to-text does (fixed
// notation from 1e-6 up to below 1e21, exponent form outside), with ".0" on a fixed text that has no fraction.
void writeReal(QByteArray &out, double value)
{
    if (!std::isfinite(value)) {
        out.append("null");
        return;
    }
    if (value == 0) {
        out.append(std::signbit(value) ? "-0.0" : "0.0");
        return;
    }
    char buffer[40];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    // buffer holds "-d.ddde+XX": split it into its digits and its exponent.
    const char *p = buffer;
    if (*p == '-') {
        out.append('-');
        ++p;
    }
    char digits[24];
    int count = 0;
    while (*p != 'e') {
        if (*p != '.')
            digits[count++] = *p;
        ++p;
    }
    int exponent = 0;
    std::from_chars(p[1] == '+' ? p + 2 : p + 1, result.ptr, exponent);
    const int point = exponent + 1; // value is 0.digits times ten to the point
    if (point >= -5 && point <= 21) {
        if (point <= 0) {
            out.append("0.");
            out.append(-point, '0');
            out.append(digits, count);
        } else if (point >= count) {
            out.append(digits, count);
            out.append(point - count, '0');
            out.append(".0");
        } else {
            out.append(digits, point);
            out.append('.');
            out.append(digits + point, count - point);
        }
        return;
    }
    out.append(digits[0]);
    if (count > 1) {
        out.append('.');
        out.append(digits + 1, count - 1);
    }
    out.append('e');
    out.append(exponent < 0 ? '-' : '+');
    writeInteger(out, exponent < 0 ? -exponent : exponent);
}

const char hexDigits[] = "0123456789abcdef";

// Writes into room made beforehand (six bytes per code unit at most, for a "\u00xx" escape), so a long text
// costs one size check rather than one per character.
void writeString(QByteArray &out, const QString &text)
{
    const qsizetype start = out.size();
    const qsizetype room = start + text.size() * 6 + 2;
    if (out.capacity() < room)
        out.reserve(std::max(room, out.capacity() * 2));
    out.resize(room);
    char *const first = out.data() + start;
    char *o = first;
    const char16_t *unit = reinterpret_cast<const char16_t *>(text.utf16());
    const char16_t *end = unit + text.size();
    const auto escape = [&o](char16_t c) {
        *o++ = '\\';
        *o++ = 'u';
        *o++ = hexDigits[(c >> 12) & 0xf];
        *o++ = hexDigits[(c >> 8) & 0xf];
        *o++ = hexDigits[(c >> 4) & 0xf];
        *o++ = hexDigits[c & 0xf];
    };
    *o++ = '"';
    while (unit < end) {
        const char16_t c = *unit++;
        if (c < 0x80) {
            switch (c) {
            case '"':
                *o++ = '\\';
                *o++ = '"';
                break;
            case '\\':
                *o++ = '\\';
                *o++ = '\\';
                break;
            case '\b':
                *o++ = '\\';
                *o++ = 'b';
                break;
            case '\t':
                *o++ = '\\';
                *o++ = 't';
                break;
            case '\n':
                *o++ = '\\';
                *o++ = 'n';
                break;
            case '\f':
                *o++ = '\\';
                *o++ = 'f';
                break;
            case '\r':
                *o++ = '\\';
                *o++ = 'r';
                break;
            default:
                if (c < 0x20)
                    escape(c);
                else
                    *o++ = char(c);
            }
        } else if (c < 0x800) {
            *o++ = char(0xc0 | (c >> 6));
            *o++ = char(0x80 | (c & 0x3f));
        } else if (c >= 0xd800 && c < 0xdc00 && unit < end && *unit >= 0xdc00 && *unit < 0xe000) {
            const char32_t code = 0x10000 + ((char32_t(c) - 0xd800) << 10) + (char32_t(*unit++) - 0xdc00);
            *o++ = char(0xf0 | (code >> 18));
            *o++ = char(0x80 | ((code >> 12) & 0x3f));
            *o++ = char(0x80 | ((code >> 6) & 0x3f));
            *o++ = char(0x80 | (code & 0x3f));
        } else if (c >= 0xd800 && c < 0xe000) {
            // A lone surrogate half has no UTF-8 form; the escape keeps it, so the text reads back unchanged.
            escape(c);
        } else {
            *o++ = char(0xe0 | (c >> 12));
            *o++ = char(0x80 | ((c >> 6) & 0x3f));
            *o++ = char(0x80 | (c & 0x3f));
        }
    }
    *o++ = '"';
    out.resize(start + (o - first));
}

class JsonWriter final {
public:
    JsonWriter(QByteArray &out, JsonFormat format) : m_out(out), m_format(format) {}

    void write(const JsonValue &value, int depth)
    {
        switch (value.type()) {
        case JsonValue::Type::Null: m_out.append("null"); break;
        case JsonValue::Type::Bool: m_out.append(value.toBool() ? "true" : "false"); break;
        case JsonValue::Type::Integer: writeInteger(m_out, value.toInteger()); break;
        case JsonValue::Type::Real: writeReal(m_out, value.toDouble()); break;
        case JsonValue::Type::String: writeString(m_out, value.toString()); break;
        case JsonValue::Type::Array: writeArray(value.toArray(), depth); break;
        case JsonValue::Type::Object: writeObject(value.toObject(), depth); break;
        }
    }

private:
    void newLine(int depth)
    {
        if (m_format != JsonFormat::LibraryFile)
            return;
        m_out.append('\n');
        m_out.append(qsizetype(depth) * 2, ' ');
    }

    void writeArray(const JsonValue::Array &array, int depth)
    {
        if (array.empty()) {
            m_out.append("[]");
            return;
        }
        m_out.append('[');
        bool first = true;
        for (const JsonValue &element : array) {
            if (!first)
                m_out.append(',');
            first = false;
            newLine(depth + 1);
            write(element, depth + 1);
        }
        newLine(depth);
        m_out.append(']');
    }

    void writeMember(const JsonObject::Member &member, int depth)
    {
        newLine(depth + 1);
        writeString(m_out, member.first);
        m_out.append(m_format == JsonFormat::LibraryFile ? ": " : ":");
        write(member.second, depth + 1);
    }

    void writeObject(const JsonObject &object, int depth)
    {
        if (object.isEmpty()) {
            m_out.append("{}");
            return;
        }
        m_out.append('{');
        if (m_format == JsonFormat::Compact) {
            bool first = true;
            for (const JsonObject::Member &member : object) {
                if (!first)
                    m_out.append(',');
                first = false;
                writeMember(member, depth);
            }
        } else {
            // QString's operator< orders by UTF-16 code units, the order the formats ask for.
            std::vector<const JsonObject::Member *> sorted;
            sorted.reserve(size_t(object.size()));
            for (const JsonObject::Member &member : object)
                sorted.push_back(&member);
            std::sort(sorted.begin(), sorted.end(),
                      [](const JsonObject::Member *a, const JsonObject::Member *b) { return a->first < b->first; });
            bool first = true;
            for (const JsonObject::Member *member : sorted) {
                if (!first)
                    m_out.append(',');
                first = false;
                writeMember(*member, depth);
            }
        }
        newLine(depth);
        m_out.append('}');
    }

    QByteArray &m_out;
    JsonFormat m_format;
};

} // namespace

QByteArray writeJson(const JsonValue &value, JsonFormat format)
{
    QByteArray out;
    out.reserve(256);
    JsonWriter(out, format).write(value, 0);
    return out;
}

// ---------------------------------------------------------------------------------------------------------------
// Reading

// Reads straight from the bytes: every check is made against the end, and the first problem stops the reading.
class JsonReader final {
public:
    JsonReader(const char *begin, const char *end, int maxDepth)
        : m_begin(begin), m_p(begin), m_end(end), m_maxDepth(maxDepth)
    {}

    JsonReadResult read()
    {
        if (m_end - m_p >= 3 && std::memcmp(m_p, "\xef\xbb\xbf", 3) == 0)
            m_p += 3;
        JsonValue value;
        skipBlanks();
        if (!readValue(value, 0))
            return {std::nullopt, m_problem};
        skipBlanks();
        if (m_p != m_end) {
            fail("unexpected text after the value");
            return {std::nullopt, m_problem};
        }
        return {std::move(value), {}};
    }

private:
    bool fail(const char *what) { return failAt(what, m_p); }

    bool failAt(const char *what, const char *where)
    {
        m_problem = QStringLiteral("%1 at byte %2").arg(QLatin1String(what)).arg(where - m_begin);
        return false;
    }

    void skipBlanks()
    {
        while (m_p < m_end && (*m_p == ' ' || *m_p == '\n' || *m_p == '\r' || *m_p == '\t'))
            ++m_p;
    }

    bool readValue(JsonValue &value, int depth)
    {
        if (m_p == m_end)
            return fail("unexpected end of text");
        switch (*m_p) {
        case '{': return readObject(value, depth + 1);
        case '[': return readArray(value, depth + 1);
        case '"': {
            QString text;
            if (!readString(text))
                return false;
            value = JsonValue(std::move(text));
            return true;
        }
        case 't': return readWord("true", JsonValue(true), value);
        case 'f': return readWord("false", JsonValue(false), value);
        case 'n': return readWord("null", JsonValue(), value);
        default:
            if (*m_p == '-' || (*m_p >= '0' && *m_p <= '9'))
                return readNumber(value);
            if (startsWith(m_p, "NaN") || startsWith(m_p, "Infinity"))
                return fail("NaN and Infinity are not JSON numbers");
            return fail("unexpected character");
        }
    }

    bool startsWith(const char *p, const char *word) const
    {
        const size_t length = std::strlen(word);
        return size_t(m_end - p) >= length && std::memcmp(p, word, length) == 0;
    }

    bool readWord(const char *word, JsonValue wordValue, JsonValue &value)
    {
        if (!startsWith(m_p, word))
            return fail("unexpected character");
        m_p += std::strlen(word);
        value = std::move(wordValue);
        return true;
    }

    // Elements and members are gathered on stacks shared by every depth, so each container is allocated once at its
    // final size. A value is read into a local first: reading it may grow the stack.
    bool readArray(JsonValue &value, int depth)
    {
        if (depth > m_maxDepth)
            return fail("nesting too deep");
        ++m_p; // [
        skipBlanks();
        if (m_p < m_end && *m_p == ']') {
            ++m_p;
            value = JsonValue(JsonValue::Array());
            return true;
        }
        const size_t base = m_elementStack.size();
        for (;;) {
            skipBlanks();
            JsonValue element;
            if (!readValue(element, depth))
                return false;
            m_elementStack.push_back(std::move(element));
            skipBlanks();
            if (m_p == m_end)
                return fail("unterminated array");
            if (*m_p == ']') {
                ++m_p;
                break;
            }
            if (*m_p != ',')
                return fail("expected ',' or ']'");
            ++m_p;
        }
        JsonValue::Array array(std::make_move_iterator(m_elementStack.begin() + qsizetype(base)),
                               std::make_move_iterator(m_elementStack.end()));
        m_elementStack.resize(base);
        value = JsonValue(std::move(array));
        return true;
    }

    bool readObject(JsonValue &value, int depth)
    {
        if (depth > m_maxDepth)
            return fail("nesting too deep");
        ++m_p; // {
        skipBlanks();
        if (m_p < m_end && *m_p == '}') {
            ++m_p;
            value = JsonValue(JsonObject());
            return true;
        }
        const size_t base = m_memberStack.size();
        for (;;) {
            skipBlanks();
            if (m_p == m_end)
                return fail("unterminated object");
            if (*m_p != '"')
                return fail("expected a member name");
            QString key;
            if (!readString(key))
                return false;
            skipBlanks();
            if (m_p == m_end || *m_p != ':')
                return fail("expected ':'");
            ++m_p;
            skipBlanks();
            JsonValue member;
            if (!readValue(member, depth))
                return false;
            m_memberStack.emplace_back(std::move(key), std::move(member));
            skipBlanks();
            if (m_p == m_end)
                return fail("unterminated object");
            if (*m_p == '}') {
                ++m_p;
                break;
            }
            if (*m_p != ',')
                return fail("expected ',' or '}'");
            ++m_p;
        }
        JsonObject object;
        object.m_members.assign(std::make_move_iterator(m_memberStack.begin() + qsizetype(base)),
                                std::make_move_iterator(m_memberStack.end()));
        m_memberStack.resize(base);
        object.m_members = withoutRepeatedKeys(std::move(object.m_members));
        value = JsonValue(std::move(object));
        return true;
    }

    // A repeated name keeps its first place and takes its last value, as JsonObject::insert does. A small object
    // is checked pair by pair; a large one sorts its names once, so many members do not cost a search each.
    static std::vector<JsonObject::Member> withoutRepeatedKeys(std::vector<JsonObject::Member> members)
    {
        const size_t count = members.size();
        if (count < 2)
            return members;
        bool repeated = false;
        if (count <= 16) {
            for (size_t i = 1; i < count && !repeated; ++i) {
                for (size_t j = 0; j < i && !repeated; ++j)
                    repeated = members[i].first == members[j].first;
            }
        } else {
            std::vector<const QString *> names(count);
            for (size_t i = 0; i < count; ++i)
                names[i] = &members[i].first;
            std::sort(names.begin(), names.end(), [](const QString *a, const QString *b) { return *a < *b; });
            for (size_t i = 1; i < count && !repeated; ++i)
                repeated = *names[i] == *names[i - 1];
        }
        if (!repeated)
            return members;
        JsonObject object;
        for (JsonObject::Member &member : members)
            object.insert(member.first, std::move(member.second));
        return std::move(object.m_members);
    }

    static int hexValue(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    // Finds the closing quote first, so the text is decoded into a buffer of the right size without appends.
    // A "\u" escape keeps its code unit as it is: a pair of escapes makes the pair, a lone half stays lone.
    bool readString(QString &text)
    {
        const char *start = m_p;
        ++m_p; // "
        const char *close = m_p;
        while (close < m_end && *close != '"') {
            if (*close == '\\' && m_end - close > 1)
                ++close;
            ++close;
        }
        if (close == m_end)
            return failAt("unterminated string", start);
        text = QString(close - m_p, Qt::Uninitialized); // UTF-16 never needs more units than UTF-8 has bytes
        char16_t *out = reinterpret_cast<char16_t *>(text.data());
        char16_t *const first = out;
        const auto *p = reinterpret_cast<const unsigned char *>(m_p);
        const auto *end = reinterpret_cast<const unsigned char *>(close);
        while (p < end) {
            const unsigned char c = *p;
            if (c >= 0x20 && c < 0x80 && c != '\\') {
                *out++ = c;
                ++p;
            } else if (c < 0x20) {
                return failAt("control character in string", reinterpret_cast<const char *>(p));
            } else if (c == '\\') {
                const char *at = reinterpret_cast<const char *>(p);
                switch (p[1]) {
                case '"': *out++ = '"'; break;
                case '\\': *out++ = '\\'; break;
                case '/': *out++ = '/'; break;
                case 'b': *out++ = '\b'; break;
                case 'f': *out++ = '\f'; break;
                case 'n': *out++ = '\n'; break;
                case 'r': *out++ = '\r'; break;
                case 't': *out++ = '\t'; break;
                case 'u': {
                    if (end - p < 6)
                        return failAt("bad \\u escape", at);
                    int unit = 0;
                    for (int i = 2; i < 6; ++i) {
                        const int digit = hexValue(char(p[i]));
                        if (digit < 0)
                            return failAt("bad \\u escape", at);
                        unit = unit * 16 + digit;
                    }
                    *out++ = char16_t(unit);
                    p += 4;
                    break;
                }
                default: return failAt("bad escape", at);
                }
                p += 2;
            } else if (!readUtf8(p, end, out)) {
                return failAt("invalid UTF-8", reinterpret_cast<const char *>(p));
            }
        }
        text.resize(out - first);
        m_p = close + 1;
        return true;
    }

    // One multi-byte UTF-8 sequence: no overlong form, no encoded surrogate, nothing above U+10FFFF.
    static bool readUtf8(const unsigned char *&p, const unsigned char *end, char16_t *&out)
    {
        const unsigned char c = *p;
        int length = 0;
        char32_t code = 0;
        char32_t least = 0;
        if (c >= 0xc2 && c <= 0xdf) {
            length = 2;
            code = c & 0x1f;
            least = 0x80;
        } else if (c >= 0xe0 && c <= 0xef) {
            length = 3;
            code = c & 0x0f;
            least = 0x800;
        } else if (c >= 0xf0 && c <= 0xf4) {
            length = 4;
            code = c & 0x07;
            least = 0x10000;
        } else {
            return false;
        }
        if (end - p < length)
            return false;
        for (int i = 1; i < length; ++i) {
            if ((p[i] & 0xc0) != 0x80)
                return false;
            code = (code << 6) | (p[i] & 0x3f);
        }
        if (code < least || code > 0x10ffff || (code >= 0xd800 && code < 0xe000))
            return false;
        if (code >= 0x10000) {
            *out++ = char16_t(0xd800 + ((code - 0x10000) >> 10));
            *out++ = char16_t(0xdc00 + ((code - 0x10000) & 0x3ff));
        } else {
            *out++ = char16_t(code);
        }
        p += length;
        return true;
    }

    static bool isDigit(const char *p, const char *end) { return p < end && *p >= '0' && *p <= '9'; }

    bool readNumber(JsonValue &value)
    {
        const char *start = m_p;
        const char *p = m_p;
        if (*p == '-')
            ++p;
        if (startsWith(p, "Infinity"))
            return failAt("NaN and Infinity are not JSON numbers", start);
        if (!isDigit(p, m_end))
            return failAt("bad number", start);
        if (*p == '0') {
            ++p;
        } else {
            while (isDigit(p, m_end))
                ++p;
        }
        const char *integerEnd = p;
        bool real = false;
        if (p < m_end && *p == '.') {
            ++p;
            if (!isDigit(p, m_end))
                return failAt("bad number", start);
            while (isDigit(p, m_end))
                ++p;
            real = true;
        }
        const char *exponentAt = nullptr;
        if (p < m_end && (*p == 'e' || *p == 'E')) {
            exponentAt = p;
            ++p;
            if (p < m_end && (*p == '+' || *p == '-'))
                ++p;
            if (!isDigit(p, m_end))
                return failAt("bad number", start);
            while (isDigit(p, m_end))
                ++p;
            real = true;
        }
        m_p = p;
        if (!real) {
            qint64 integer = 0;
            const auto result = std::from_chars(start, integerEnd, integer);
            if (result.ec != std::errc() || result.ptr != integerEnd)
                return failAt("integer out of range", start);
            value = JsonValue(integer);
            return true;
        }
        double number = 0;
        const auto result = std::from_chars(start, p, number);
        if (result.ec == std::errc::result_out_of_range) {
            if (overflows(start, exponentAt ? exponentAt : p, exponentAt, p))
                return failAt("number out of range", start);
            number = *start == '-' ? -0.0 : 0.0; // too small for a double: it reads as zero
        } else if (result.ec != std::errc() || result.ptr != p) {
            return failAt("bad number", start);
        }
        value = JsonValue(number);
        return true;
    }

    // Whether a number that does not fit a double is too large (rather than too small): the place of its first
    // non-zero digit plus its exponent decides.
    static bool overflows(const char *start, const char *mantissaEnd, const char *exponentAt, const char *end)
    {
        const char *p = start;
        if (*p == '-')
            ++p;
        while (p < mantissaEnd && *p == '0')
            ++p;
        qint64 place = 0;
        while (p < mantissaEnd && *p != '.') {
            ++place;
            ++p;
        }
        if (place == 0 && p < mantissaEnd) {
            for (++p; p < mantissaEnd && *p == '0'; ++p)
                --place;
        }
        qint64 exponent = 0;
        if (exponentAt) {
            p = exponentAt + 1;
            const bool negative = *p == '-';
            if (*p == '+' || *p == '-')
                ++p;
            for (; p < end; ++p)
                exponent = std::min<qint64>(exponent * 10 + (*p - '0'), qint64(1) << 40);
            if (negative)
                exponent = -exponent;
        }
        return place + exponent > 0;
    }

    const char *m_begin;
    const char *m_p;
    const char *m_end;
    int m_maxDepth;
    QString m_problem;
    std::vector<JsonValue> m_elementStack;
    std::vector<JsonObject::Member> m_memberStack;
};

JsonReadResult readJson(const QByteArray &utf8, int maxDepth)
{
    return JsonReader(utf8.constData(), utf8.constData() + utf8.size(), maxDepth).read();
}
