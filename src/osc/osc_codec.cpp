#include "osc/osc_codec.h"

#include <QStringEncoder>
#include <QVarLengthArray>

#include <algorithm>
#include <bit>
#include <cstring>

// Encoding

namespace {

// Room for a string's UTF-8 bytes (at most three per UTF-16 code unit) and its one to four zero bytes.
qsizetype oscStringRoom(qsizetype utf16Length)
{
    return 3 * utf16Length + 4;
}

char *writeBigEndian32(char *out, quint32 value)
{
    out[0] = char(value >> 24);
    out[1] = char(value >> 16);
    out[2] = char(value >> 8);
    out[3] = char(value);
    return out + 4;
}

// Zero bytes after bytesWritten bytes of a string up to the next multiple of four: one to four of them.
char *writePadding(char *out, qsizetype bytesWritten)
{
    const qsizetype zeros = 4 - (bytesWritten % 4);
    std::memset(out, 0, size_t(zeros));
    return out + zeros;
}

// Writes the ASCII characters at the start of text as bytes, eight at a time while it can; answers how many.
qsizetype writeAsciiPrefix(char *out, QStringView text)
{
    const char16_t *src = text.utf16();
    const qsizetype size = text.size();
    qsizetype i = 0;
    for (; i + 8 <= size; i += 8) {
        quint64 first = 0;
        quint64 second = 0;
        std::memcpy(&first, src + i, 8);
        std::memcpy(&second, src + i + 4, 8);
        if ((first | second) & 0xFF80FF80FF80FF80ULL)
            break;
        for (int k = 0; k < 8; ++k)
            out[i + k] = char(src[i + k]);
    }
    for (; i < size && src[i] < 0x80; ++i)
        out[i] = char(src[i]);
    return i;
}

bool hasLoneSurrogate(QStringView text)
{
    const char16_t *p = text.utf16();
    const char16_t *end = p + text.size();
    for (; p != end; ++p) {
        if ((*p & 0xF800) != 0xD800)
            continue;
        if ((*p & 0xFC00) != 0xD800 || p + 1 == end || (p[1] & 0xFC00) != 0xDC00)
            return true;
        ++p;
    }
    return false;
}

char *writeOscString(char *out, QStringView text, QStringEncoder &toUtf8)
{
    // Most desk text is ASCII; the rest goes through Qt's own conversion.
    const qsizetype ascii = writeAsciiPrefix(out, text);
    char *end = out + ascii;
    if (ascii < text.size()) {
        const QStringView rest = text.sliced(ascii);
        if (Q_LIKELY(!hasLoneSurrogate(rest))) {
            end = toUtf8.appendToBuffer(end, rest);
        } else {
            // The encoder writes U+FFFD for a lone surrogate where QString::toUtf8 writes "?"; the wire
            // takes the same bytes as every other UTF-8 of the program.
            const QByteArray utf8 = rest.toUtf8();
            std::memcpy(end, utf8.constData(), size_t(utf8.size()));
            end += utf8.size();
        }
    }
    return writePadding(end, end - out);
}

} // namespace

QByteArray encodeMessage(const OscMessage &message)
{
    const QList<OscArg> &args = message.args();
    qsizetype room = oscStringRoom(message.address().size()) + args.size() + 5;
    for (const OscArg &arg : args) {
        if (const auto *s = arg.as<OscString>())
            room += oscStringRoom(s->value.size());
        else if (const auto *blob = arg.as<OscBlob>())
            room += 4 + blob->value.size() + 3;
        else
            room += 4;
    }

    // Padding counts UTF-8 bytes, so each string is converted straight into the buffer and padded there.
    QStringEncoder toUtf8(QStringEncoder::Utf8, QStringConverter::Flag::Stateless);
    QByteArray bytes(room, Qt::Uninitialized);
    char *out = writeOscString(bytes.data(), message.address(), toUtf8);

    char *tags = out;
    *tags++ = ',';
    for (const OscArg &arg : args)
        *tags++ = arg.typeTagChar();
    out = writePadding(tags, tags - out);

    for (const OscArg &arg : args) {
        if (const auto *i = arg.as<OscInt>()) {
            out = writeBigEndian32(out, quint32(quint64(i->value)));
        } else if (const auto *f = arg.as<OscFloat>()) {
            out = writeBigEndian32(out, std::bit_cast<quint32>(float(f->value)));
        } else if (const auto *s = arg.as<OscString>()) {
            out = writeOscString(out, s->value, toUtf8);
        } else if (const auto *blob = arg.as<OscBlob>()) {
            const qsizetype size = blob->value.size();
            out = writeBigEndian32(out, quint32(size));
            std::memcpy(out, blob->value.constData(), size_t(size));
            out += size;
            const qsizetype zeros = (4 - size % 4) % 4;
            std::memset(out, 0, size_t(zeros));
            out += zeros;
        }
        // true and false live in the type tags alone
    }
    bytes.truncate(out - bytes.constData());
    return bytes;
}

// Decoding

namespace {

enum class Failure { none, notAnAddress, missingTypeTags, truncated, unsupportedType };

// A view of one message's bytes and a position in them. Each read checks the bytes it needs against the
// end before it touches them, and a failed read leaves the position alone.
class Reader final {
public:
    Reader(const char *data, qsizetype begin, qsizetype end) : m_data(data), m_pos(begin), m_end(end) {}

    [[nodiscard]] bool atEnd() const { return m_pos >= m_end; }
    [[nodiscard]] qsizetype left() const { return m_pos < m_end ? m_end - m_pos : 0; }
    [[nodiscard]] qsizetype pos() const { return m_pos; }

    // A string's bytes up to its zero byte; its padding must lie inside the message.
    [[nodiscard]] bool readString(QByteArrayView &text)
    {
        const char *start = m_data + m_pos;
        const void *zero = left() > 0 ? std::memchr(start, 0, size_t(left())) : nullptr;
        if (!zero)
            return false;
        const qsizetype length = static_cast<const char *>(zero) - start;
        const qsizetype next = m_pos + (length / 4 + 1) * 4;
        if (next > m_end)
            return false;
        text = QByteArrayView(start, length);
        m_pos = next;
        return true;
    }

    [[nodiscard]] bool readBigEndian32(quint32 &value)
    {
        if (left() < 4)
            return false;
        const auto *p = reinterpret_cast<const uchar *>(m_data + m_pos);
        value = quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | quint32(p[3]);
        m_pos += 4;
        return true;
    }

    // A blob's bytes must all be there; its padding is skipped without a check, so a blob that ends the
    // datagram may lack it (the next read then finds nothing left).
    [[nodiscard]] bool readBlob(QByteArrayView &bytes)
    {
        quint32 size = 0;
        const qsizetype start = m_pos;
        if (!readBigEndian32(size))
            return false;
        if (quint64(size) > quint64(left())) {
            m_pos = start;
            return false;
        }
        bytes = QByteArrayView(m_data + m_pos, qsizetype(size));
        m_pos += (qsizetype(size) + 3) / 4 * 4;
        return true;
    }

private:
    const char *m_data;
    qsizetype m_pos;
    qsizetype m_end;
};

bool isAscii(QByteArrayView bytes)
{
    const char *p = bytes.data();
    const qsizetype size = bytes.size();
    qsizetype i = 0;
    quint64 high = 0;
    for (; i + 8 <= size; i += 8) {
        quint64 chunk = 0;
        std::memcpy(&chunk, p + i, 8);
        high |= chunk;
    }
    for (; i < size; ++i)
        high |= uchar(p[i]);
    return !(high & 0x8080808080808080ULL);
}

// OSC text is UTF-8; ASCII, by far the most common, is read the quicker way.
QString textFrom(QByteArrayView bytes)
{
    if (isAscii(bytes))
        return QString::fromLatin1(bytes.data(), bytes.size());
    return QString::fromUtf8(bytes);
}

// Whether the bytes are the UTF-8 form of the text, written as the encoder writes it: exactly then they decode to
// the text. Bytes that are no UTF-8, and a text with a lone surrogate, never are.
bool isUtf8Of(QByteArrayView bytes, QStringView text)
{
    if (bytes.size() < text.size() || bytes.size() > 3 * text.size())
        return false;
    const auto *b = reinterpret_cast<const uchar *>(bytes.data());
    const uchar *const end = b + bytes.size();
    const char16_t *u = text.utf16();
    const char16_t *const uEnd = u + text.size();
    while (u != uEnd) {
        char32_t c = *u++;
        if (c < 0x80) {
            if (b == end || *b++ != c)
                return false;
            continue;
        }
        if (QChar::isSurrogate(c)) {
            if (!QChar::isHighSurrogate(c) || u == uEnd || !QChar::isLowSurrogate(*u))
                return false;
            c = QChar::surrogateToUcs4(char16_t(c), *u++);
        }
        uchar form[4];
        int size = 0;
        if (c < 0x800) {
            form[size++] = uchar(0xC0 | (c >> 6));
        } else if (c < 0x10000) {
            form[size++] = uchar(0xE0 | (c >> 12));
            form[size++] = uchar(0x80 | ((c >> 6) & 0x3F));
        } else {
            form[size++] = uchar(0xF0 | (c >> 18));
            form[size++] = uchar(0x80 | ((c >> 12) & 0x3F));
            form[size++] = uchar(0x80 | ((c >> 6) & 0x3F));
        }
        form[size++] = uchar(0x80 | (c & 0x3F));
        if (end - b < size || std::memcmp(b, form, size_t(size)) != 0)
            return false;
        b += size;
    }
    return b == end;
}

enum class ArgRead { value, nothing, truncated, unsupported };

// The argument of this type tag at the reader's position. Nil and infinitum carry no value and read as nothing.
ArgRead readArg(Reader &reader, char tag, OscArgView &view)
{
    view = {};
    switch (tag) {
    case 'i':
    case 'f': {
        quint32 bits = 0;
        if (!reader.readBigEndian32(bits))
            return ArgRead::truncated;
        view.tag = tag;
        if (tag == 'i')
            view.integer = qint32(bits);
        else
            view.real = double(std::bit_cast<float>(bits));
        return ArgRead::value;
    }
    case 's':
    case 'S':
        if (!reader.readString(view.bytes))
            return ArgRead::truncated;
        view.tag = 's';
        return ArgRead::value;
    case 'T':
    case 'F': view.tag = tag; return ArgRead::value;
    case 'N':
    case 'I': return ArgRead::nothing;
    case 'b':
        if (!reader.readBlob(view.bytes))
            return ArgRead::truncated;
        view.tag = 'b';
        return ArgRead::value;
    default: return ArgRead::unsupported;
    }
}

// Arguments are built in place in their list, where GCC's optimiser warns that a moved std::variant "may be
// used uninitialized": its known false positive (GCC bug 80635).
#if defined(Q_CC_GNU_ONLY)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
void appendArg(QList<OscArg> &args, const OscArgView &view)
{
    switch (view.tag) {
    case 'i': args.emplaceBack(OscInt{view.integer}); break;
    case 'f': args.emplaceBack(OscFloat{view.real}); break;
    case 's': args.emplaceBack(OscString{view.text()}); break;
    case 'T': args.emplaceBack(OscBool{true}); break;
    case 'F': args.emplaceBack(OscBool{false}); break;
    case 'b': args.emplaceBack(OscBlob{view.bytes.toByteArray()}); break;
    default: break;
    }
}
#if defined(Q_CC_GNU_ONLY)
#pragma GCC diagnostic pop
#endif

class PacketDecoder final {
public:
    PacketDecoder(QByteArrayView datagram, OscArgsRead argsRead)
        : m_data(datagram.data()), m_size(datagram.size()), m_packed(argsRead == OscArgsRead::whenAsked)
    {}

    OscDecodeResult run()
    {
        OscDecodeResult result;
        decodeInto(result.messages);
        if (m_failure != Failure::none) {
            result.messages.clear();
            result.error = OscDecodeError{errorMessage()};
        }
        return result;
    }

private:
    [[nodiscard]] bool isBundle(qsizetype begin, qsizetype end) const
    {
        return end - begin >= 8 && std::memcmp(m_data + begin, "#bundle", 8) == 0;
    }

    bool fail(Failure failure)
    {
        m_failure = failure;
        return false;
    }

    // Bundles nest to any depth; they are walked with a stack of their own, depth first in element order,
    // so a hostile datagram of nested bundles cannot exhaust the call stack.
    void decodeInto(QList<OscMessage> &messages)
    {
        if (!isBundle(0, m_size)) {
            readMessage(0, m_size, messages);
            return;
        }
        struct Level {
            qsizetype pos;
            qsizetype end;
        };
        QVarLengthArray<Level, 8> levels;
        levels.append({16, m_size}); // the time tag is skipped unread
        while (!levels.isEmpty()) {
            Level &level = levels.last();
            if (level.pos >= level.end) {
                levels.removeLast();
                continue;
            }
            Reader sizeReader(m_data, level.pos, level.end);
            quint32 size = 0;
            if (!sizeReader.readBigEndian32(size) || quint64(size) > quint64(sizeReader.left())) {
                fail(Failure::truncated);
                return;
            }
            const qsizetype begin = level.pos + 4;
            const qsizetype end = begin + qsizetype(size);
            level.pos = end;
            if (isBundle(begin, end))
                levels.append({begin + 16, end});
            else if (!readMessage(begin, end, messages))
                return;
        }
    }

    bool readMessage(qsizetype begin, qsizetype end, QList<OscMessage> &messages)
    {
        Reader reader(m_data, begin, end);
        QByteArrayView address;
        if (!reader.readString(address))
            return fail(Failure::truncated);
        if (address.isEmpty() || address.front() != '/')
            return fail(Failure::notAnAddress);
        // Bytes after the last argument are ignored, and a message may end right after its address.
        if (reader.atEnd()) {
            messages.append(OscMessage(textFrom(address)));
            return true;
        }
        const qsizetype tagsBegin = reader.pos();
        QByteArrayView tags;
        if (!reader.readString(tags))
            return fail(Failure::truncated);
        if (tags.isEmpty() || tags.front() != ',')
            return fail(Failure::missingTypeTags);

        // Every argument is read, and so checked, either way; kept packed, none is made yet.
        QList<OscArg> args;
        if (!m_packed)
            args.reserve(tags.size() - 1);
        qsizetype count = 0;
        OscArgView view;
        for (qsizetype t = 1; t < tags.size(); ++t) {
            switch (readArg(reader, tags[t], view)) {
            case ArgRead::value:
                ++count;
                if (!m_packed)
                    appendArg(args, view);
                break;
            case ArgRead::nothing: break;
            case ArgRead::truncated: return fail(Failure::truncated);
            case ArgRead::unsupported:
                m_unsupported = unsupportedTag(tags.sliced(t));
                return fail(Failure::unsupportedType);
            }
        }
        if (m_packed && count > 0) {
            messages.append(OscMessage::withPackedArgs(
                textFrom(address), QByteArray(m_data + tagsBegin, std::min(reader.pos(), end) - tagsBegin), count));
        } else
            messages.append(OscMessage(textFrom(address), std::move(args)));
        return true;
    }

    // The type tags are text, so a tag outside ASCII is named as the character it encodes.
    static QString unsupportedTag(QByteArrayView rest)
    {
        if (uchar(rest.front()) < 0x80)
            return QString(QLatin1Char(rest.front()));
        const QString text = QString::fromUtf8(rest.first(std::min<qsizetype>(rest.size(), 4)));
        return text.left(text.front().isHighSurrogate() && text.size() > 1 ? 2 : 1);
    }

    [[nodiscard]] QString errorMessage() const
    {
        switch (m_failure) {
        case Failure::notAnAddress: return QStringLiteral("not an address");
        case Failure::missingTypeTags: return QStringLiteral("missing type tags");
        case Failure::unsupportedType: return QStringLiteral("unsupported type ") + m_unsupported;
        case Failure::none:
        case Failure::truncated: break;
        }
        return QStringLiteral("truncated");
    }

    const char *m_data;
    qsizetype m_size;
    bool m_packed;
    Failure m_failure = Failure::none;
    QString m_unsupported;
};

} // namespace

OscDecodeResult decodePacket(QByteArrayView datagram, OscArgsRead argsRead)
{
    return PacketDecoder(datagram, argsRead).run();
}

// Arguments read in place

OscArgView OscArgView::of(const OscArg &arg)
{
    OscArgView view;
    view.tag = arg.typeTagChar();
    if (const auto *i = arg.as<OscInt>())
        view.integer = i->value;
    else if (const auto *f = arg.as<OscFloat>())
        view.real = f->value;
    else if (const auto *text = arg.as<OscString>())
        view.string = &text->value;
    else if (const auto *blob = arg.as<OscBlob>())
        view.bytes = blob->value;
    return view;
}

QString OscArgView::text() const
{
    if (tag != 's')
        return {};
    return string ? *string : textFrom(bytes);
}

bool OscArgView::textEquals(const QString &other) const
{
    if (tag != 's')
        return false;
    if (string)
        return *string == other;
    return isUtf8Of(bytes, other);
}

OscArgView OscArgCursor::next()
{
    if (m_args) {
        return m_index < m_args->size() ? OscArgView::of(m_args->at(m_index++)) : OscArgView{};
    }
    // The bytes were read whole when the message was decoded, so no read here runs past them.
    OscArgView view;
    while (!m_tags.isEmpty()) {
        const char tag = m_tags.front();
        m_tags = m_tags.sliced(1);
        Reader reader(m_data.data(), 0, m_data.size());
        const ArgRead read = readArg(reader, tag, view);
        // A blob that ends the message may lack its padding.
        m_data = m_data.sliced(std::min(reader.pos(), m_data.size()));
        if (read == ArgRead::value)
            return view;
        if (read != ArgRead::nothing)
            break;
    }
    return {};
}

OscArgCursor OscMessage::arguments() const
{
    OscArgCursor cursor;
    cursor.m_count = argCount();
    if (m_packed.isNull()) {
        cursor.m_args = &m_args;
        return cursor;
    }
    Reader reader(m_packed.constData(), 0, m_packed.size());
    QByteArrayView tags;
    if (reader.readString(tags)) {
        cursor.m_tags = tags.sliced(1);
        cursor.m_data = QByteArrayView(m_packed).sliced(reader.pos());
    }
    return cursor;
}

OscMessage OscMessage::withPackedArgs(QString address, QByteArray packed, qsizetype count)
{
    OscMessage message(std::move(address));
    message.m_packed = std::move(packed);
    message.m_packedCount = count;
    message.m_argsMade = false;
    return message;
}

const QList<OscArg> &OscMessage::args() const
{
    if (!m_argsMade) {
        m_argsMade = true;
        QList<OscArg> made;
        made.reserve(m_packedCount);
        OscArgCursor cursor = arguments();
        for (OscArgView view = cursor.next(); view.tag != 0; view = cursor.next())
            appendArg(made, view);
        m_args = std::move(made);
    }
    return m_args;
}
