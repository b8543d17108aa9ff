#include "base/text.h"

#include <limits>

std::optional<qint64> parseStrictInt(QStringView text)
{
    const bool negative = text.startsWith(u'-');
    const QStringView digits = negative ? text.mid(1) : text;
    if (digits.isEmpty())
        return std::nullopt;
    // Gathered as a negative number, whose range is one larger, so the smallest 64-bit value reads too.
    constexpr qint64 lowest = std::numeric_limits<qint64>::min();
    qint64 value = 0;
    for (const QChar ch : digits) {
        const char16_t c = ch.unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c - u'0';
        if (value < (lowest + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (negative)
        return value;
    if (value == lowest)
        return std::nullopt;
    return -value;
}

QString withLoneSurrogatesReplaced(QString text)
{
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < size && text.at(i + 1).isLowSurrogate()) {
            ++i;
            continue;
        }
        if (c.isSurrogate())
            text[i] = QChar::ReplacementCharacter;
    }
    return text;
}

QString shortened(const QString &text, qsizetype shown)
{
    if (text.size() <= shown)
        return text;
    const qsizetype cut = text.at(shown - 1).isHighSurrogate() ? shown - 1 : shown;
    // Made in one block of its own size: what keeps a cut text (the activity log keeps hundreds) keeps no room beside
    // it, as appending the ellipsis to the cut would leave.
    QString out;
    out.reserve(cut + 1);
    out.append(QStringView(text).first(cut)).append(QChar(0x2026));
    return out;
}
