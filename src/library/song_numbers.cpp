/*
 * Turns four integers, a first and last slot plus a block start and block size, into the desk
 * numbers each song takes, and back again. Text goes through parse() to of(), which hands out only
 * layouts that isValid() accepts; the constructor checks nothing, so count() and numberInBlock()
 * guard against a zero or negative block size themselves. Song numbers start at 1, and the
 * arithmetic runs in qint64 so that large song numbers don't overflow int.
 */
#include "library/song_numbers.h"

#include "base/text.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

std::optional<SongNumbers> SongNumbers::parse(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    const QStringList parts = text.split(u',');
    if (parts.size() != 4)
        return std::nullopt;
    qint64 values[4] = {};
    for (qsizetype i = 0; i < 4; ++i) {
        QStringView part = QStringView(parts[i]).trimmed();
        if (part.startsWith(u'+'))
            part = part.mid(1);
        const std::optional<qint64> value = parseStrictInt(part);
        if (!value)
            return std::nullopt;
        values[i] = *value;
    }
    return of(values[0], values[1], values[2], values[3]);
}

std::optional<SongNumbers> SongNumbers::of(qint64 first, qint64 last, qint64 blockStart, qint64 blockSize)
{
    // Anything valid lies far inside int; this keeps the conversion below exact.
    const auto inRange = [](qint64 n) { return n >= -100000 && n <= 100000; };
    // Must come before the casts to int, which could otherwise turn a huge value into one that
    // looks valid.
    if (!inRange(first) || !inRange(last) || !inRange(blockStart) || !inRange(blockSize))
        return std::nullopt;
    const SongNumbers numbers{int(first), int(last), int(blockStart), int(blockSize)};
    if (!numbers.isValid())
        return std::nullopt;
    return numbers;
}

bool SongNumbers::isValid() const
{
    // A block needs two numbers because the main sequence is its second, and the first block must
    // end by 9999, so a valid layout has room for at least one song.
    return m_first >= 2 && m_first <= m_last && m_last <= 1000 && m_blockSize >= 2 && m_blockStart >= 1
        && qint64(m_blockStart) + m_blockSize - 1 <= 9999;
}

QString SongNumbers::text() const
{
    return QString::number(m_first) + u',' + QString::number(m_last) + u',' + QString::number(m_blockStart) + u','
        + QString::number(m_blockSize);
}

qint64 SongNumbers::count() const
{
    const qint64 slotCount = qint64(m_last) - m_first + 1;
    // Counts whole blocks ending by 9999: the standard layout gives (10000 - 100) / 100 = 99, the
    // last being 9900 to 9999.
    const qint64 blocks = m_blockSize > 0 ? (10000 - qint64(m_blockStart)) / m_blockSize : 0;
    return std::max<qint64>(0, std::min(slotCount, blocks));
}

qint64 SongNumbers::mostSongs() const
{
    // With 101 to 199 this is min(99, 98) = 98; a layout whose first equals its last gives 0,
    // though canUse(1) still holds.
    return std::max<qint64>(0, std::min(count(), qint64(m_last) - m_first));
}

qint64 SongNumbers::slot(qint64 n) const
{
    return m_first + n - 1;
}

SongNumbers::Block SongNumbers::block(qint64 n) const
{
    const qint64 start = m_blockStart + qint64(m_blockSize) * (n - 1);
    return {start, start + m_blockSize - 1};
}

qint64 SongNumbers::main(qint64 n) const
{
    return m_blockStart + qint64(m_blockSize) * (n - 1) + 1;
}

qint64 SongNumbers::numberInBlock(qint64 x) const
{
    if (x < m_blockStart || m_blockSize <= 0)
        return 0;
    // With blocks of 100 from 100, 250 gives 150 / 100 + 1 = 2. The result is not capped at
    // count(), so 10000 gives 100, which canUse() refuses.
    return (x - m_blockStart) / m_blockSize + 1;
}

bool SongNumbers::canUse(qint64 n) const
{
    return n >= 1 && n <= count();
}

QString SongNumbers::summary() const
{
    return QStringLiteral("Up to ") + QString::number(mostSongs())
        + QStringLiteral(" songs. Song 1: macro, page and timecode ") + QString::number(m_first)
        + QStringLiteral("; sequences, phasers and generators ") + QString::number(m_blockStart) + u'\u2013'
        + QString::number(qint64(m_blockStart) + m_blockSize - 1) + QStringLiteral(" (main ") + QString::number(main(1))
        + QStringLiteral(").");
}

QString SongNumbers::pageRange(const QString &command, const SongNumbers &old) const
{
    // Only the first letters of Off, Page and Thru may be either case; "\z" so that a final line break is no end.
    static const QRegularExpression pattern(
        QStringLiteral(R"(\A(\s*[Oo]ff\s+[Pp]age\s+)([0-9]+)(\s+[Tt]hru\s+)([0-9]+)(.*)\z)"),
        QRegularExpression::UseUnicodePropertiesOption);
    const QRegularExpressionMatch match = pattern.match(withLoneSurrogatesReplaced(command));
    if (!match.hasMatch())
        return command;
    const std::optional<qint64> from = parseStrictInt(match.capturedView(2));
    const std::optional<qint64> to = parseStrictInt(match.capturedView(4));
    if (!from || !to || *from != old.first() || *to != old.last())
        return command;
    // The pieces are cut from the command itself, so a lone surrogate half in its tail is kept as it was.
    const auto piece = [&](int group) { return command.mid(match.capturedStart(group), match.capturedLength(group)); };
    // Groups 2 and 4, the old numbers, are replaced: moving 101-199 to 201-299 turns "Off Page 101
    // Thru 199" into "Off Page 201 Thru 299", with spacing and letter case kept.
    return piece(1) + QString::number(m_first) + piece(3) + QString::number(m_last) + piece(5);
}
