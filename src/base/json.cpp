#include "base/json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>
#include <unordered_map>

#if defined(__linux__)
#include <sys/mman.h>
#endif

// ---------------------------------------------------------------------------------------------------------------
// JsonValue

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
    const auto *held = std::get_if<JsonObject>(&m_data);
    return held ? *held : empty;
}

JsonValue::Array *JsonValue::arrayPtr()
{
    return std::get_if<Array>(&m_data);
}

JsonObject *JsonValue::objectPtr()
{
    return std::get_if<JsonObject>(&m_data);
}

const JsonValue *JsonValue::find(const QString &key) const
{
    const auto *held = std::get_if<JsonObject>(&m_data);
    return held ? held->find(key) : nullptr;
}

bool operator==(const JsonValue &a, const JsonValue &b)
{
    return a.m_data == b.m_data;
}

// ---------------------------------------------------------------------------------------------------------------
// JsonObject

JsonObject::JsonObject() = default;
JsonObject::JsonObject(const JsonObject &other) = default;
JsonObject::JsonObject(JsonObject &&other) noexcept = default;
JsonObject &JsonObject::operator=(const JsonObject &other) = default;
JsonObject &JsonObject::operator=(JsonObject &&other) noexcept = default;
JsonObject::~JsonObject() = default;

bool operator==(const JsonObject &a, const JsonObject &b)
{
    return a.m_members == b.m_members;
}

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

char *writeInteger(char *o, qint64 value)
{
    return std::to_chars(o, o + 24, value).ptr;
}

// The shortest digits that read back as the same double, laid out as ECMAScript's number-to-text does (fixed
// notation from 1e-6 up to below 1e21, exponent form outside), with ".0" on a fixed text that has no fraction.
// Writes 32 bytes at most.
char *writeReal(char *o, double value)
{
    const auto put = [&o](const char *text, std::size_t length) {
        std::memcpy(o, text, length);
        o += length;
    };
    if (!std::isfinite(value)) {
        put("null", 4);
        return o;
    }
    if (value == 0) {
        if (std::signbit(value))
            put("-0.0", 4);
        else
            put("0.0", 3);
        return o;
    }
    char buffer[40];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    // buffer holds "-d.ddde+XX": split it into its digits and its exponent.
    const char *p = buffer;
    if (*p == '-') {
        *o++ = '-';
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
            put("0.", 2);
            std::memset(o, '0', std::size_t(-point));
            o += -point;
            put(digits, std::size_t(count));
        } else if (point >= count) {
            put(digits, std::size_t(count));
            std::memset(o, '0', std::size_t(point - count));
            o += point - count;
            put(".0", 2);
        } else {
            put(digits, std::size_t(point));
            *o++ = '.';
            put(digits + point, std::size_t(count - point));
        }
        return o;
    }
    *o++ = digits[0];
    if (count > 1) {
        *o++ = '.';
        put(digits + 1, std::size_t(count - 1));
    }
    *o++ = 'e';
    *o++ = exponent < 0 ? '-' : '+';
    return writeInteger(o, exponent < 0 ? -exponent : exponent);
}

const char hexDigits[] = "0123456789abcdef";

// Six bytes at most per code unit (a "\u00xx" escape), and the quotes.
constexpr qsizetype stringRoom(qsizetype units)
{
    return units * 6 + 2;
}

// An ASCII character as the text's forms write it: escaped when it must be, as is otherwise.
inline void writeAscii(char *&o, char16_t c)
{
    switch (c) {
    case '"':
        *o++ = '\\';
        *o++ = '"';
        return;
    case '\\':
        *o++ = '\\';
        *o++ = '\\';
        return;
    case '\b':
        *o++ = '\\';
        *o++ = 'b';
        return;
    case '\t':
        *o++ = '\\';
        *o++ = 't';
        return;
    case '\n':
        *o++ = '\\';
        *o++ = 'n';
        return;
    case '\f':
        *o++ = '\\';
        *o++ = 'f';
        return;
    case '\r':
        *o++ = '\\';
        *o++ = 'r';
        return;
    default:
        if (c >= 0x20) {
            *o++ = char(c);
            return;
        }
    }
    *o++ = '\\';
    *o++ = 'u';
    *o++ = '0';
    *o++ = '0';
    *o++ = hexDigits[(c >> 4) & 0xf];
    *o++ = hexDigits[c & 0xf];
}

// Whether an ASCII character is written as it is in every form.
inline bool plainAscii(char16_t c)
{
    return c >= 0x20 && c < 0x80 && c != '"' && c != '\\';
}

char *writeString(char *o, const QString &text)
{
    const char16_t *unit = reinterpret_cast<const char16_t *>(text.constData());
    const char16_t *end = unit + text.size();
    *o++ = '"';
    while (unit < end) {
        const char16_t c = *unit++;
        if (plainAscii(c)) {
            *o++ = char(c);
        } else if (c < 0x80) {
            writeAscii(o, c);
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
            *o++ = '\\';
            *o++ = 'u';
            *o++ = hexDigits[(c >> 12) & 0xf];
            *o++ = hexDigits[(c >> 8) & 0xf];
            *o++ = hexDigits[(c >> 4) & 0xf];
            *o++ = hexDigits[c & 0xf];
        } else {
            *o++ = char(0xe0 | (c >> 12));
            *o++ = char(0x80 | ((c >> 6) & 0x3f));
            *o++ = char(0x80 | (c & 0x3f));
        }
    }
    *o++ = '"';
    return o;
}

char *writeLatin1(char *o, QLatin1String text)
{
    *o++ = '"';
    for (const char byte : text) {
        const auto c = char16_t(static_cast<unsigned char>(byte));
        if (plainAscii(c)) {
            *o++ = char(c);
        } else if (c < 0x80) {
            writeAscii(o, c);
        } else {
            *o++ = char(0xc0 | (c >> 6));
            *o++ = char(0x80 | (c & 0x3f));
        }
    }
    *o++ = '"';
    return o;
}

} // namespace

// A large text is written into fresh memory, and the system maps each page of it at its first byte: a 60 MB
// library file is 15,000 page faults, which took most of the time of writing it. In large pages it is a few dozen.
static void adviseLargePages(char *begin, qsizetype size)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr quintptr largePage = 2 * 1024 * 1024;
    if (size < 4 * qsizetype(largePage))
        return;
    const quintptr from = (quintptr(begin) + largePage - 1) & ~(largePage - 1);
    const quintptr to = (quintptr(begin) + quintptr(size)) & ~(largePage - 1);
    if (to > from)
        (void)::madvise(reinterpret_cast<void *>(from), to - from, MADV_HUGEPAGE); // a hint: refused, it is no loss
#else
    Q_UNUSED(begin);
    Q_UNUSED(size);
#endif
}

JsonTextWriter::JsonTextWriter(JsonFormat format, qsizetype sizeHint)
    : m_text(std::max<qsizetype>(sizeHint, 64), Qt::Uninitialized), m_format(format)
{
    m_at = m_text.data();
    m_end = m_at + m_text.size();
    adviseLargePages(m_at, m_text.size());
}

// Room is made ahead for what one step writes at most, so the bytes themselves go out without a size check each.
char *JsonTextWriter::room(qsizetype bytes)
{
    if (m_end - m_at < bytes)
        grow(bytes);
    return m_at;
}

void JsonTextWriter::grow(qsizetype bytes)
{
    const qsizetype used = m_at - m_text.data();
    m_text.resize(std::max(used + bytes, m_text.size() * 2));
    m_at = m_text.data() + used;
    m_end = m_text.data() + m_text.size();
    adviseLargePages(m_text.data() + used, m_text.size() - used);
}

// What the library file writes before an element or a member: a line break and two blanks a depth.
void JsonTextWriter::newLine(char *&o) const
{
    if (m_format != JsonFormat::LibraryFile)
        return;
    *o++ = '\n';
    const std::size_t blanks = m_open.size() * 2;
    std::memset(o, ' ', blanks);
    o += blanks;
}

void JsonTextWriter::beforeValue()
{
    if (m_afterKey) {
        m_afterKey = false;
        return;
    }
    if (m_open.empty())
        return;
    char *o = room(qsizetype(m_open.size()) * 2 + 2);
    if (m_open.back())
        *o++ = ',';
    m_open.back() = true;
    newLine(o);
    m_at = o;
}

void JsonTextWriter::open(char bracket)
{
    beforeValue();
    *room(1) = bracket;
    ++m_at;
    m_open.push_back(false);
}

// An empty container closes on the line it opened on: "[]", "{}".
void JsonTextWriter::close(char bracket)
{
    const bool elements = m_open.back();
    m_open.pop_back();
    char *o = room(qsizetype(m_open.size()) * 2 + 2);
    if (elements)
        newLine(o);
    *o++ = bracket;
    m_at = o;
}

void JsonTextWriter::beginObject()
{
    open('{');
}

void JsonTextWriter::endObject()
{
    close('}');
}

void JsonTextWriter::beginArray()
{
    open('[');
}

void JsonTextWriter::endArray()
{
    close(']');
}

void JsonTextWriter::key(QLatin1String name)
{
    Q_ASSERT(
        std::all_of(name.begin(), name.end(), [](char c) { return c >= 0x20 && c < 0x7f && c != '"' && c != '\\'; }));
    beforeValue();
    char *o = room(name.size() + 4);
    *o++ = '"';
    std::memcpy(o, name.data(), std::size_t(name.size()));
    o += name.size();
    *o++ = '"';
    *o++ = ':';
    if (m_format == JsonFormat::LibraryFile)
        *o++ = ' ';
    m_at = o;
    m_afterKey = true;
}

void JsonTextWriter::key(const QString &name)
{
    beforeValue();
    char *o = writeString(room(stringRoom(name.size()) + 2), name);
    *o++ = ':';
    if (m_format == JsonFormat::LibraryFile)
        *o++ = ' ';
    m_at = o;
    m_afterKey = true;
}

void JsonTextWriter::value(std::nullptr_t)
{
    beforeValue();
    std::memcpy(room(4), "null", 4);
    m_at += 4;
}

void JsonTextWriter::value(bool value)
{
    beforeValue();
    char *o = room(5);
    if (value) {
        std::memcpy(o, "true", 4);
        m_at += 4;
    } else {
        std::memcpy(o, "false", 5);
        m_at += 5;
    }
}

void JsonTextWriter::value(qint64 value)
{
    beforeValue();
    m_at = writeInteger(room(24), value);
}

void JsonTextWriter::value(double value)
{
    beforeValue();
    m_at = writeReal(room(40), value);
}

void JsonTextWriter::value(const QString &text)
{
    beforeValue();
    m_at = writeString(room(stringRoom(text.size())), text);
}

void JsonTextWriter::value(QLatin1String text)
{
    beforeValue();
    m_at = writeLatin1(room(stringRoom(text.size())), text);
}

void JsonTextWriter::value(const JsonValue &value)
{
    switch (value.type()) {
    case JsonValue::Type::Null: this->value(nullptr); break;
    case JsonValue::Type::Bool: this->value(value.toBool()); break;
    case JsonValue::Type::Integer: this->value(value.toInteger()); break;
    case JsonValue::Type::Real: this->value(value.toDouble()); break;
    case JsonValue::Type::String: this->value(value.toString()); break;
    case JsonValue::Type::Array:
        beginArray();
        for (const JsonValue &element : value.toArray())
            this->value(element);
        endArray();
        break;
    case JsonValue::Type::Object: {
        const JsonObject &object = value.toObject();
        beginObject();
        if (m_format == JsonFormat::Compact) {
            for (const JsonObject::Member &member : object) {
                key(member.first);
                this->value(member.second);
            }
        } else {
            // QString's operator< orders by UTF-16 code units, the order the formats ask for.
            std::vector<const JsonObject::Member *> sorted;
            sorted.reserve(size_t(object.size()));
            for (const JsonObject::Member &member : object)
                sorted.push_back(&member);
            std::sort(sorted.begin(), sorted.end(),
                      [](const JsonObject::Member *a, const JsonObject::Member *b) { return a->first < b->first; });
            for (const JsonObject::Member *member : sorted) {
                key(member->first);
                this->value(member->second);
            }
        }
        endObject();
        break;
    }
    }
}

QByteArray JsonTextWriter::take()
{
    m_text.resize(m_at - m_text.data());
    QByteArray text = std::move(m_text);
    m_text = QByteArray(64, Qt::Uninitialized);
    m_at = m_text.data();
    m_end = m_at + m_text.size();
    m_open.clear();
    m_afterKey = false;
    return text;
}

QByteArray writeJson(const JsonValue &value, JsonFormat format)
{
    JsonTextWriter writer(format);
    writer.value(value);
    return writer.take();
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
        case '"': return readString(value.m_data.emplace<QString>());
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
        value.m_data.emplace<JsonValue::Array>(std::move(array));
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
        int previous = -1;
        for (;;) {
            skipBlanks();
            if (m_p == m_end)
                return fail("unterminated object");
            if (*m_p != '"')
                return fail("expected a member name");
            QString key;
            const int known = readKey(key, previous);
            if (known == failed)
                return false;
            previous = known;
            skipBlanks();
            if (m_p == m_end || *m_p != ':')
                return fail("expected ':'");
            ++m_p;
            skipBlanks();
            // A text, number or word reads straight into its place; a list or object may grow the stack first.
            if (m_p < m_end && *m_p != '{' && *m_p != '[') {
                m_memberStack.emplace_back(std::move(key), JsonValue());
                if (!readValue(m_memberStack.back().second, depth))
                    return false;
            } else {
                JsonValue member;
                if (!readValue(member, depth))
                    return false;
                m_memberStack.emplace_back(std::move(key), std::move(member));
            }
            m_memberKeys.push_back(known);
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
        const Names names = namesOf(base);
        m_memberKeys.resize(base);
        if (names != Names::distinct)
            object.m_members = withoutRepeatedKeys(std::move(object.m_members), names == Names::repeated);
        value.m_data.emplace<JsonObject>(std::move(object));
        return true;
    }

    enum class Names { distinct, repeated, unknown };

    // Whether the names of the object whose members start at base repeat, told by the shared names alone: each
    // is marked with the object's own stamp, so a name met twice finds its mark. Done once the object is whole,
    // as the objects inside it mark names too. A name that is not shared leaves it unknown.
    Names namesOf(size_t base)
    {
        const unsigned stamp = ++m_stamp;
        for (size_t i = base; i < m_memberKeys.size(); ++i) {
            const int known = m_memberKeys[i];
            if (known < 0)
                return Names::unknown;
            unsigned &mark = m_keyMarks[std::size_t(known)];
            if (mark == stamp)
                return Names::repeated;
            mark = stamp;
        }
        return Names::distinct;
    }

    // A repeated name keeps its first place and takes its last value, as JsonObject::insert does. A small object
    // is checked pair by pair; a large one sorts its names once, so many members do not cost a search each.
    static std::vector<JsonObject::Member> withoutRepeatedKeys(std::vector<JsonObject::Member> members, bool repeated)
    {
        const size_t count = members.size();
        if (count < 2)
            return members;
        if (!repeated && count <= 16) {
            for (size_t i = 1; i < count && !repeated; ++i) {
                for (size_t j = 0; j < i && !repeated; ++j)
                    repeated = members[i].first == members[j].first;
            }
        } else if (!repeated) {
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
    // Member names repeat in every object of a kind (each song has the same names, mostly in the same order): a
    // short name of printable ASCII without escapes is made once and shared by every object after that, and the
    // name that followed a shared one last time is tried first. Answers the shared name's number, notShared, or
    // failed.
    static constexpr int notShared = -1;
    static constexpr int failed = -2;

    int readKey(QString &key, int previous)
    {
        const char *const start = m_p + 1;
        const int guess = m_following[std::size_t(previous + 1)];
        if (guess >= 0) {
            const std::string_view name = m_keyBytes[std::size_t(guess)];
            if (std::size_t(m_end - start) > name.size() && start[name.size()] == '"'
                && std::memcmp(start, name.data(), name.size()) == 0) {
                key = m_keyNames[std::size_t(guess)];
                m_p = start + name.size() + 1;
                return guess;
            }
        }
        const char *close = start;
        const char *const last = start + std::min<std::ptrdiff_t>(m_end - start, maxSharedKeyBytes);
        while (close < last && *close != '"' && *close != '\\' && *close >= 0x20 && *close < 0x7f)
            ++close;
        if (close == last || *close != '"')
            return readString(key) ? notShared : failed;
        const std::string_view name(start, std::size_t(close - start));
        int known = notShared;
        if (const auto found = m_keys.find(name); found != m_keys.end()) {
            known = found->second;
            key = m_keyNames[std::size_t(known)];
            m_p = close + 1;
        } else {
            if (!readString(key))
                return failed;
            if (m_keyNames.size() < maxSharedKeys) {
                known = int(m_keyNames.size());
                m_keys.emplace(name, known);
                m_keyNames.push_back(key);
                m_keyBytes.push_back(name);
                m_keyMarks.push_back(0);
                m_following.push_back(notShared);
            }
        }
        m_following[std::size_t(previous + 1)] = known;
        return known;
    }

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
            value.m_data.emplace<qint64>(integer);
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
        value.m_data.emplace<double>(number);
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
    // The shared names, numbered in the order first met: by their bytes in the text (which outlives the reader),
    // each one's QString, bytes and mark (see namesOf), and the name that followed it last time (at 0 the first
    // name of an object, at n + 1 the one after name n).
    static constexpr std::ptrdiff_t maxSharedKeyBytes = 32;
    static constexpr std::size_t maxSharedKeys = 256;
    std::unordered_map<std::string_view, int> m_keys;
    std::vector<QString> m_keyNames;
    std::vector<std::string_view> m_keyBytes;
    std::vector<unsigned> m_keyMarks;
    std::vector<int> m_following{notShared};
    unsigned m_stamp = 0;
    // The shared name's number of each member on m_memberStack, notShared for another name.
    std::vector<int> m_memberKeys;
};

JsonReadResult readJson(const QByteArray &utf8, int maxDepth)
{
    return JsonReader(utf8.constData(), utf8.constData() + utf8.size(), maxDepth).read();
}
