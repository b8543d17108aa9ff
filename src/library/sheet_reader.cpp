#include "library/sheet_reader.h"

#include "base/text.h"
#include "library/timecode.h"

#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace {

const QString noHeadingMessage =
    QStringLiteral("Couldn't find the heading row. The sheet needs a TITLE (or SONG / NAME) column, and ideally "
                   "MA ID, BPM and SMPTE START.");

// Well-formed UTF-8 only: no overlong forms, no encoded surrogates, nothing above U+10FFFF, no cut sequence.
bool isStrictUtf8(const QByteArray &bytes, qsizetype from)
{
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qsizetype size = bytes.size();
    qsizetype i = from;
    const auto continuation = [&](qsizetype at, unsigned char low = 0x80, unsigned char high = 0xBF) {
        return at < size && data[at] >= low && data[at] <= high;
    };
    while (i < size) {
        const unsigned char lead = data[i];
        if (lead < 0x80) {
            ++i;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            if (!continuation(i + 1))
                return false;
            i += 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
            const unsigned char high = lead == 0xED ? 0x9F : 0xBF;
            if (!continuation(i + 1, low, high) || !continuation(i + 2))
                return false;
            i += 3;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
            const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
            if (!continuation(i + 1, low, high) || !continuation(i + 2) || !continuation(i + 3))
                return false;
            i += 4;
        } else {
            return false;
        }
    }
    return true;
}

// Bytes 0x80 to 0x9F; the five that Windows-1252 leaves undefined keep their own value.
constexpr char16_t windows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

QString windows1252(const QByteArray &bytes, qsizetype from)
{
    QString text;
    text.reserve(bytes.size() - from);
    for (qsizetype i = from; i < bytes.size(); ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        text += QChar(byte >= 0x80 && byte <= 0x9F ? windows1252High[byte - 0x80] : char16_t(byte));
    }
    return text;
}

bool isBlank(const QString &cell)
{
    return cell.trimmed().isEmpty();
}

// Decimal digits with an optional sign, blanks around allowed.
std::optional<qint64> wholeNumber(const QString &text)
{
    QStringView view = QStringView(text).trimmed();
    if (view.startsWith(u'+')) {
        view = view.mid(1);
        if (view.startsWith(u'-'))
            return std::nullopt;
    }
    return parseStrictInt(view);
}

bool isOneOf(const QString &cell, std::initializer_list<const char16_t *> words)
{
    for (const char16_t *word : words) {
        if (cell == QStringView(word))
            return true;
    }
    return false;
}

bool isTimecodeLike(const QString &cell)
{
    return cell.contains(u"smpte") || cell.contains(u"tc") || cell.contains(u"timecode");
}

// Seconds to the nearest whole second, halves away from zero; none when it does not fit.
std::optional<int> wholeSeconds(double seconds)
{
    const double rounded = std::round(seconds);
    if (!(rounded >= 0 && rounded <= double(std::numeric_limits<int>::max())))
        return std::nullopt;
    return int(rounded);
}

// A length of 0 is no length, whichever way it was written (a timecode of a frame rounds to 0).
std::optional<int> lengthOf(double seconds)
{
    const std::optional<int> whole = wholeSeconds(seconds);
    if (!whole || *whole == 0)
        return std::nullopt;
    return whole;
}

} // namespace

QString SheetImport::decode(const QByteArray &bytes)
{
    const auto starts = [&](std::initializer_list<unsigned char> prefix) {
        if (bytes.size() < qsizetype(prefix.size()))
            return false;
        qsizetype i = 0;
        for (const unsigned char byte : prefix) {
            if (static_cast<unsigned char>(bytes[i++]) != byte)
                return false;
        }
        return true;
    };
    if (starts({0xFF, 0xFE}))
        return utf16(bytes, 2, true);
    if (starts({0xFE, 0xFF}))
        return utf16(bytes, 2, false);
    const qsizetype from = starts({0xEF, 0xBB, 0xBF}) ? 3 : 0;
    if (!isStrictUtf8(bytes, from))
        return windows1252(bytes, from);
    // Any further byte order mark is text of the sheet, not to be swallowed by the decoder.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return utf8(QByteArrayView(bytes).sliced(from));
}

QString SheetImport::utf16(const QByteArray &bytes, qsizetype from, bool littleEndian)
{
    QString text;
    text.reserve((bytes.size() - from) / 2);
    // A last odd byte is dropped; the code units are kept as they come, lone surrogate halves included.
    for (qsizetype i = from; i + 1 < bytes.size(); i += 2) {
        const auto first = static_cast<unsigned char>(bytes[i]);
        const auto second = static_cast<unsigned char>(bytes[i + 1]);
        text += QChar(littleEndian ? char16_t(first | (second << 8)) : char16_t((first << 8) | second));
    }
    return text;
}

QList<QStringList> SheetImport::cells(const QString &text, QChar separator)
{
    QList<QStringList> rows;
    QStringList row;
    QString cell;
    bool inQuotes = false;
    bool justClosed = false;
    const auto endRow = [&] {
        row << cell;
        cell.clear();
        for (const QString &each : std::as_const(row)) {
            if (!isBlank(each)) {
                rows << row;
                break;
            }
        }
        row.clear();
    };
    for (const QChar c : text) {
        if (inQuotes) {
            if (c == u'"') {
                inQuotes = false;
                justClosed = true;
            } else {
                cell += c;
            }
            continue;
        }
        if (c == u'"' && justClosed) {
            // Two double quotes in a quoted cell stand for one.
            cell += c;
            inQuotes = true;
        } else if (c == u'"' && cell.isEmpty()) {
            inQuotes = true;
        } else if (c == separator) {
            row << cell;
            cell.clear();
        } else if (c == u'\n' || c == u'\r') {
            endRow();
        } else {
            cell += c;
        }
        justClosed = false;
    }
    endRow();
    return rows;
}

QList<QStringList> SheetImport::cells(const QString &text)
{
    QString normal = text;
    if (normal.startsWith(QChar(0xFEFF)))
        normal.remove(0, 1);
    normal.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));

    qsizetype lineEnd = 0;
    while (lineEnd < normal.size() && normal[lineEnd] != u'\n' && normal[lineEnd] != u'\r')
        ++lineEnd;
    const QChar first = QStringView(normal).first(lineEnd).contains(u'\t') ? QChar(u'\t') : QChar(u',');

    QList<QStringList> chosen = cells(normal, first);
    int best = headingScore(chosen);
    for (const QChar candidate : {QChar(u'\t'), QChar(u','), QChar(u';')}) {
        if (candidate == first)
            continue;
        QList<QStringList> split = cells(normal, candidate);
        const int score = headingScore(split);
        if (score > best) {
            best = score;
            chosen = std::move(split);
        }
    }
    return chosen;
}

std::optional<qsizetype> SheetImport::headingRow(const QList<QStringList> &rows)
{
    const qsizetype limit = std::min<qsizetype>(rows.size(), headingSearchRows);
    for (qsizetype i = 0; i < limit; ++i) {
        if (columns(rows[i]).title)
            return i;
    }
    return std::nullopt;
}

int SheetImport::headingScore(const QList<QStringList> &rows)
{
    const std::optional<qsizetype> heading = headingRow(rows);
    if (!heading)
        return 0;
    const Columns found = columns(rows[*heading]);
    int score = 0;
    for (const auto &column :
         {found.number, found.title, found.bpm, found.start, found.end, found.length, found.notes, found.click}) {
        if (column)
            ++score;
    }
    return score;
}

SheetImport::Columns SheetImport::columns(const QStringList &row)
{
    Columns found;
    for (qsizetype i = 0; i < row.size(); ++i) {
        const QString cell = row[i].trimmed().toLower();
        // Each cell takes the first role still open whose test it passes.
        if (!found.number && isOneOf(cell, {u"ma id", u"#", u"no", u"song number", u"number", u"id"}))
            found.number = i;
        else if (!found.title && isOneOf(cell, {u"title", u"song title", u"song", u"name", u"song name"}))
            found.title = i;
        else if (!found.bpm && isOneOf(cell, {u"bpm", u"tempo"}))
            found.bpm = i;
        else if (!found.start && ((isTimecodeLike(cell) && cell.contains(u"start"))
                                  || isOneOf(cell, {u"smpte", u"timecode", u"tc"})))
            found.start = i;
        else if (!found.end && isTimecodeLike(cell) && cell.contains(u"end"))
            found.end = i;
        else if (!found.length
                 && (cell.startsWith(u"length") || cell.startsWith(u"duration") || cell.startsWith(u"song length")))
            found.length = i;
        else if (!found.notes && isOneOf(cell, {u"notes", u"note"}))
            found.notes = i;
        else if (!found.click && cell == u"click")
            found.click = i;
    }
    return found;
}

std::optional<qsizetype> SheetImport::tickColumn(const QList<QStringList> &rows, qsizetype heading)
{
    const QStringList &headingCells = rows[heading];
    for (qsizetype column = 0; column < headingCells.size(); ++column) {
        if (!isBlank(headingCells[column]))
            continue;
        bool ticks = false;
        bool others = false;
        for (qsizetype r = heading + 1; r < rows.size() && !others; ++r) {
            if (column >= rows[r].size())
                continue;
            const QString cell = rows[r][column].trimmed().toUpper();
            if (cell.isEmpty())
                continue;
            if (cell == u"TRUE" || cell == u"FALSE")
                ticks = true;
            else
                others = true;
        }
        if (ticks && !others)
            return column;
    }
    return std::nullopt;
}

std::optional<int> SheetImport::startRate(const QString &heading)
{
    static const QRegularExpression stated(QStringLiteral("([0-9]+)\\s*fps"));
    // A regular expression refuses text holding a lone surrogate half.
    const QRegularExpressionMatch match = stated.match(withLoneSurrogatesReplaced(heading.toLower()));
    if (!match.hasMatch())
        return std::nullopt;
    const std::optional<qint64> rate = parseStrictInt(match.capturedView(1));
    if (rate == 24 || rate == 25 || rate == 30 || rate == 60)
        return int(*rate);
    return std::nullopt;
}

std::optional<int> SheetImport::statedRate(const QString &text)
{
    const QList<QStringList> rows = cells(text);
    const std::optional<qsizetype> heading = headingRow(rows);
    if (!heading)
        return std::nullopt;
    const std::optional<qsizetype> start = columns(rows[*heading]).start;
    if (!start)
        return std::nullopt;
    return startRate(rows[*heading][*start]);
}

std::optional<int> SheetImport::length(const QString &text, int fps)
{
    const QStringList parts = text.split(u':');
    double seconds = 0;
    if (parts.size() == 4) {
        const std::optional<double> timecode = Timecode::seconds(text, fps);
        if (!timecode)
            return std::nullopt;
        seconds = *timecode;
    }
    std::vector<double> values;
    for (const QString &part : parts) {
        const std::optional<qint64> value = wholeNumber(part);
        if (!value)
            return std::nullopt;
        values.push_back(double(*value));
    }
    if (parts.size() == 3)
        seconds = values[0] * 3600 + values[1] * 60 + values[2];
    else if (parts.size() == 2)
        seconds = values[0] * 60 + values[1];
    else if (parts.size() != 4)
        return std::nullopt;
    if (!(seconds > 0))
        return std::nullopt;
    return lengthOf(seconds);
}

SheetRows SheetImport::rows(const QString &text, int fps)
{
    const QList<QStringList> all = cells(text);
    const std::optional<qsizetype> heading = headingRow(all);
    if (!heading)
        return {{}, SheetImportError{noHeadingMessage}};
    const QStringList &headingCells = all[*heading];
    const Columns found = columns(headingCells);
    const std::optional<qsizetype> tick = tickColumn(all, *heading);

    int rate = fps >= 1 ? fps : 30;
    if (found.start) {
        if (const std::optional<int> stated = startRate(headingCells[*found.start]))
            rate = *stated;
    }

    SheetRows result;
    for (qsizetype r = *heading + 1; r < all.size(); ++r) {
        const QStringList &row = all[r];
        const auto cell = [&row](const std::optional<qsizetype> &column) {
            return column && *column < row.size() ? row[*column].trimmed() : QString();
        };
        SheetRow line;
        line.title = cell(found.title);
        if (line.title.isEmpty())
            continue;
        line.number = wholeNumber(cell(found.number));

        const QString bpmCell = cell(found.bpm);
        qsizetype digits = 0;
        while (digits < bpmCell.size() && bpmCell[digits] >= u'0' && bpmCell[digits] <= u'9')
            ++digits;
        const std::optional<qint64> bpm = parseStrictInt(QStringView(bpmCell).first(digits));
        if (bpm && *bpm >= 1 && *bpm <= 400)
            line.bpm = int(*bpm);

        if (bpmCell.toLower().contains(u"no click"))
            line.click = false;
        if (found.click) {
            const QString click = cell(found.click).toLower();
            if (isOneOf(click, {u"true", u"yes", u"y", u"x", u"\u2713", u"1", u"click"}))
                line.click = true;
            else if (isOneOf(click, {u"false", u"no", u"n", u"0", u"-", u"no click"}))
                line.click = false;
        }

        line.start = Timecode::seconds(cell(found.start), rate);
        line.length = length(cell(found.length), rate);
        if (!line.length) {
            const std::optional<double> end = Timecode::seconds(cell(found.end), rate);
            if (line.start && end && *line.start < *end)
                line.length = lengthOf(*end - *line.start);
        }
        line.notes = cell(found.notes);
        if (tick)
            line.tick = cell(tick).toUpper() == u"TRUE";
        result.rows.push_back(std::move(line));
    }
    return result;
}
