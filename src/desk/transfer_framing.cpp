#include "desk/transfer_framing.h"

#include "base/text.h"
#include "library/desk_ids.h"

#include <QStringList>

namespace {

// The header line before the first line feed, decoded leniently, and where the body starts; none without a line
// feed.
struct HeaderSplit {
    QString header;
    qsizetype bodyStart = 0;
};

std::optional<HeaderSplit> splitHeader(const QByteArray &bytes)
{
    const qsizetype newline = bytes.indexOf('\n');
    if (newline < 0)
        return std::nullopt;
    // Malformed UTF-8 becomes replacement characters, which then fail the number check.
    return HeaderSplit{QString::fromUtf8(bytes.constData(), newline), newline + 1};
}

bool statesBodyLength(QStringView field, qsizetype bodyLength)
{
    const std::optional<qint64> stated = parseStrictInt(field);
    return stated && *stated == bodyLength;
}

} // namespace

QByteArray lengthFramed(const QByteArray &payload)
{
    return QByteArray::number(payload.size()) + '\n' + payload;
}

std::optional<QByteArray> readLengthFramed(const QByteArray &bytes)
{
    const std::optional<HeaderSplit> split = splitHeader(bytes);
    if (!split)
        return std::nullopt;
    const qsizetype bodyLength = bytes.size() - split->bodyStart;
    if (!statesBodyLength(split->header, bodyLength))
        return std::nullopt;
    return bytes.mid(split->bodyStart);
}

std::optional<ShowfileLibraryReply> ShowfileLibraryReply::parse(const QByteArray &bytes)
{
    const std::optional<HeaderSplit> split = splitHeader(bytes);
    if (!split)
        return std::nullopt;
    // Counted before splitting, so a header of millions of tabs is refused without a field for each.
    if (split->header.count(u'\t') != 2)
        return std::nullopt;
    const QStringList fields = split->header.split(u'\t');
    const qsizetype bodyLength = bytes.size() - split->bodyStart;
    if (!statesBodyLength(fields.at(2), bodyLength))
        return std::nullopt;
    // The revision goes back to the desk in the next save's command line; empty means the showfile has no copy.
    if (!fields.at(0).isEmpty() && !isValidShowfileID(fields.at(0)))
        return std::nullopt;
    return ShowfileLibraryReply{fields.at(0), QString::fromUtf8(bytes.constData() + split->bodyStart, bodyLength)};
}
