/*
 * Turns OSC arguments and messages into log text, hash values and a memory figure, and passes
 * encoding on to the codec. A message's text is appended to a single string, with strings and
 * integers written directly and the other kinds taken from the argument's own display text.
 * Building that text goes through args(), which may make the arguments from kept bytes; the memory
 * figure and the message hash avoid that call, so using them leaves a received message packed.
 */
#include "osc/osc_message.h"

#include "osc/osc_codec.h"

#include <charconv>
#include <cmath>
#include <iterator>

namespace {

// Joins several lambdas into one callable, so std::visit picks the one for the kind held; leaving
// a kind out fails to compile.
template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

// The shortest text that reads back to the same double; a whole number keeps ".0" so it reads as a float.
QString floatText(double value)
{
    // Handled first because to_chars writes "nan" and "inf", which have neither a point nor an "e"
    // and would get ".0" added below.
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    char buffer[64];
    const auto [end, error] = std::to_chars(std::begin(buffer), std::end(buffer), value);
    if (error != std::errc())
        return QString::number(value, 'g', 17);
    QString text = QString::fromLatin1(buffer, end - buffer);
    bool whole = true;
    for (const QChar c : text) {
        // An exponent marks a float as well as a point does: 120 becomes "120.0", while 100000,
        // shortest as "1e+05", stays as it is.
        if (c == u'.' || c == u'e') {
            whole = false;
            break;
        }
    }
    if (whole)
        text += QStringLiteral(".0");
    return text;
}

} // namespace

QString OscArg::typeTag() const
{
    return QString(QLatin1Char(typeTagChar()));
}

QString OscArg::displayText() const
{
    return std::visit(Overloaded{
                          [](const OscInt &i) { return QString::number(i.value); },
                          [](const OscFloat &f) { return floatText(f.value); },
                          [](const OscString &s) { return u'"' + s.value + u'"'; },
                          [](const OscBool &b) { return b.value ? QStringLiteral("true") : QStringLiteral("false"); },
                          [](const OscBlob &b) { return QStringLiteral("<%1 bytes>").arg(b.value.size()); },
                      },
                      m_value);
}

size_t qHash(const OscArg &arg, size_t seed) noexcept
{
    const size_t kind = arg.typeTagChar() == 'F' ? 'T' : size_t(arg.typeTagChar());
    // A blob adds only its size, so blobs of equal length share a hash and are told apart by
    // comparison.
    size_t value = 0;
    if (const auto *i = arg.as<OscInt>())
        value = ::qHash(i->value);
    else if (const auto *f = arg.as<OscFloat>())
        value = ::qHash(f->value == 0 ? 0.0 : f->value); // 0.0 and -0.0 are equal, so hash alike
    else if (const auto *s = arg.as<OscString>())
        value = ::qHash(s->value);
    else if (const auto *b = arg.as<OscBool>())
        value = ::qHash(b->value);
    else if (const auto *blob = arg.as<OscBlob>())
        value = ::qHash(blob->value.size());
    return qHashMulti(seed, kind, value);
}

QByteArray OscMessage::encoded() const
{
    return encodeMessage(*this);
}

QString OscMessage::displayText() const
{
    QString text;
    appendDisplayText(text);
    return text;
}

void OscMessage::appendDisplayText(QString &text) const
{
    // Every message sent or received is logged with this text, and a desk's song list brings a thousand of them:
    // strings and integers, the usual arguments, are written in place rather than each made as a text first.
    const QList<OscArg> &all = args();
    // Only an estimate for the reserve: a blank and two quotes around each string, 8 for other
    // kinds. /gma3/cmd with "Go+" gives 9 + 1 + 5 = 15, exact here.
    qsizetype size = text.size() + m_address.size();
    for (const OscArg &arg : all) {
        const auto *s = arg.as<OscString>();
        size += 1 + (s ? s->value.size() + 2 : 8);
    }
    text.reserve(size);
    text += m_address;
    for (const OscArg &arg : all) {
        text += u' ';
        if (const auto *s = arg.as<OscString>()) {
            text += u'"';
            text += s->value;
            text += u'"';
        } else if (const auto *i = arg.as<OscInt>()) {
            // Room for any 64-bit integer, at most 19 digits and a sign, so the conversion's error
            // needs no check.
            char digits[24];
            const auto written = std::to_chars(std::begin(digits), std::end(digits), i->value);
            text += QLatin1StringView(digits, written.ptr - digits);
        } else {
            text += arg.displayText();
        }
    }
}

qsizetype OscMessage::heldBytes() const
{
    qsizetype held = m_address.size() * qsizetype(sizeof(QChar)) + m_packed.size();
    // Reads the flag and m_args rather than args(), so measuring a message never makes its
    // arguments. Once made, they count on top of the packed bytes, which are kept.
    if (!m_argsMade)
        return held;
    for (const OscArg &arg : m_args) {
        held += qsizetype(sizeof(OscArg));
        if (const auto *text = arg.as<OscString>())
            held += text->value.size() * qsizetype(sizeof(QChar));
        else if (const auto *blob = arg.as<OscBlob>())
            held += blob->value.size();
    }
    return held;
}

size_t qHash(const OscMessage &message, size_t seed) noexcept
{
    // Messages that differ only in argument values collide; equal ones agree on address and count,
    // as a hash needs.
    return qHashMulti(seed, message.address(), message.argCount());
}
