#include "osc/osc_codec.h"

#include <QStringEncoder>
#include <QVarLengthArray>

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

// OSC text is UTF-8; ASCII, by far the most common, is read the quicker way.
QString textFrom(QByteArrayView bytes)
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
    if (!(high & 0x8080808080808080ULL))
        return QString::fromLatin1(p, size);
    return QString::fromUtf8(bytes);
}

class PacketDecoder final {
public:
    explicit PacketDecoder(QByteArrayView datagram) : m_data(datagram.data()), m_size(datagram.size()) {}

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

// Arguments are built in place in their list, where GCC's optimiser warns that a moved std::variant "may be
// used uninitialized": its known false positive (GCC bug 80635).
#if defined(Q_CC_GNU_ONLY)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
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
        QByteArrayView tags;
        if (!reader.readString(tags))
            return fail(Failure::truncated);
        if (tags.isEmpty() || tags.front() != ',')
            return fail(Failure::missingTypeTags);

        QList<OscArg> args;
        args.reserve(tags.size() - 1);
        for (qsizetype t = 1; t < tags.size(); ++t) {
            switch (tags[t]) {
            case 'i': {
                quint32 bits = 0;
                if (!reader.readBigEndian32(bits))
                    return fail(Failure::truncated);
                args.emplaceBack(OscInt{qint32(bits)});
                break;
            }
            case 'f': {
                quint32 bits = 0;
                if (!reader.readBigEndian32(bits))
                    return fail(Failure::truncated);
                args.emplaceBack(OscFloat{double(std::bit_cast<float>(bits))});
                break;
            }
            case 's':
            case 'S': {
                QByteArrayView text;
                if (!reader.readString(text))
                    return fail(Failure::truncated);
                args.emplaceBack(OscString{textFrom(text)});
                break;
            }
            case 'T': args.emplaceBack(OscBool{true}); break;
            case 'F': args.emplaceBack(OscBool{false}); break;
            case 'N':
            case 'I': break; // nil and infinitum carry no value
            case 'b': {
                QByteArrayView bytes;
                if (!reader.readBlob(bytes))
                    return fail(Failure::truncated);
                args.emplaceBack(OscBlob{bytes.toByteArray()});
                break;
            }
            default: m_unsupported = unsupportedTag(tags.sliced(t)); return fail(Failure::unsupportedType);
            }
        }
        messages.append(OscMessage(textFrom(address), std::move(args)));
        return true;
    }
#if defined(Q_CC_GNU_ONLY)
#pragma GCC diagnostic pop
#endif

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
    Failure m_failure = Failure::none;
    QString m_unsupported;
};

} // namespace

OscDecodeResult decodePacket(QByteArrayView datagram)
{
    return PacketDecoder(datagram).run();
}
