#include "library/sheet_reader.h"

#include "base/text.h"
#include "library/desk_names.h"
#include "library/timecode.h"

#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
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
constexpr char16_t windows1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                          0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                          0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                          0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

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

// The cell, upper-cased, is the word (TRUE or FALSE of a tick box).
bool isTick(QStringView cell, QStringView word)
{
    // Upper-casing never makes a text shorter, so a longer cell is no tick without being upper-cased.
    return cell.size() <= word.size() && cell.toString().toUpper() == word;
}

const QString sheetTooLarge = QStringLiteral("The sheet is larger than %1 MiB, far more than a timecode sheet: copy or "
                                             "save only the songs' lines.")
                                  .arg(SheetImport::largestSheet / (1024 * 1024));
const QString tooManyLines =
    QStringLiteral("The sheet has more than %L1 lines, far more than a timecode sheet: copy or "
                   "save only the songs' lines.")
        .arg(SheetImport::mostLines);
const QString tooManyCells = QStringLiteral("A line of the sheet has more than %L1 cells, far more than a timecode "
                                            "sheet: copy or save only the songs' columns.")
                                 .arg(SheetImport::mostCells);
const QString cellTooLong = QStringLiteral("A cell of the sheet holds more than %L1 characters, far more than a title, "
                                           "a timecode or notes: shorten it and try again.")
                                .arg(SheetImport::longestCell);

// Decimal digits with an optional sign, blanks around allowed.
std::optional<qint64> wholeNumber(QStringView text)
{
    QStringView view = text.trimmed();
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

struct SheetImport::Table {
    std::u16string chars; // every cell's characters, one cell after the other (appended inline)
    // Positions fit 32 bits, since a sheet is refused beyond largestSheet characters; half the memory to fill.
    std::vector<qint32> cellEnds;   // where in chars each cell ends
    std::vector<qint32> rowEnds;    // where in cellEnds each row ends
    std::optional<QString> refused; // which limit the text passed; the rows before it are kept

    [[nodiscard]] qsizetype rowCount() const { return qsizetype(rowEnds.size()); }
    [[nodiscard]] qsizetype firstCell(qsizetype row) const { return row == 0 ? 0 : rowEnds[size_t(row - 1)]; }
    [[nodiscard]] qsizetype cellCount(qsizetype row) const { return rowEnds[size_t(row)] - firstCell(row); }
    [[nodiscard]] QStringView cell(qsizetype row, qsizetype column) const
    {
        const qsizetype index = firstCell(row) + column;
        const qsizetype begin = index == 0 ? 0 : cellEnds[size_t(index - 1)];
        return QStringView(chars).sliced(begin, cellEnds[size_t(index)] - begin);
    }
    // The cell's text trimmed, or empty when the column was not found or the row is too short.
    [[nodiscard]] QStringView cellAt(qsizetype row, const std::optional<qsizetype> &column) const
    {
        return column && *column < cellCount(row) ? cell(row, *column).trimmed() : QStringView();
    }
};

SheetImport::Table SheetImport::split(const QString &text, QChar separator, qsizetype rowLimit)
{
    Table table;
    if (text.size() > largestSheet) {
        table.refused = sheetTooLarge;
        return table;
    }
    table.chars.reserve(rowLimit < 0 ? size_t(text.size()) : 0);
    bool inQuotes = false;
    bool justClosed = false;
    qsizetype cellStart = 0;
    qsizetype rowCellStart = 0;
    qsizetype rowCharStart = 0;
    // The empty cells a row begins with are only counted until a character comes: a line of nothing but
    // separators is dropped, however long, and must not cost a cell end for each of them.
    qsizetype leadingEmpty = 0;
    const auto append = [&](QChar c) {
        table.chars += c.unicode();
        // Refused at once rather than at the cell's end, so a cell far too long is not read to its end.
        if (qsizetype(table.chars.size()) - cellStart > longestCell)
            table.refused = cellTooLong;
    };
    const auto endCell = [&] {
        if (qsizetype(table.chars.size()) == rowCharStart) {
            ++leadingEmpty;
            return;
        }
        // More than the cells a line may hold are refused below whatever their number.
        table.cellEnds.insert(table.cellEnds.end(), size_t(std::min(leadingEmpty, mostCells)), qint32(rowCharStart));
        leadingEmpty = 0;
        if (qsizetype(table.cellEnds.size()) - rowCellStart >= mostCells)
            table.refused = tooManyCells;
        table.cellEnds.push_back(qint32(table.chars.size()));
        cellStart = qsizetype(table.chars.size());
    };
    // A row stays only when one of its cells is not blank.
    const auto endRow = [&] {
        if (qsizetype(table.chars.size()) == rowCharStart) {
            // Not a character in it: blank whatever its separators, and no cell of it was kept.
            leadingEmpty = 0;
            return;
        }
        endCell();
        bool kept = false;
        qsizetype begin = rowCharStart;
        for (size_t i = size_t(rowCellStart); i < table.cellEnds.size() && !kept; ++i) {
            kept = !QStringView(table.chars).sliced(begin, table.cellEnds[i] - begin).trimmed().isEmpty();
            begin = table.cellEnds[i];
        }
        if (kept) {
            table.rowEnds.push_back(qint32(table.cellEnds.size()));
            if (table.rowCount() > mostLines)
                table.refused = tooManyLines;
        } else {
            table.chars.resize(size_t(rowCharStart));
            table.cellEnds.resize(size_t(rowCellStart));
        }
        rowCellStart = qsizetype(table.cellEnds.size());
        rowCharStart = cellStart = qsizetype(table.chars.size());
    };
    const qsizetype size = text.size();
    // One leading byte order mark is no text of the sheet.
    for (qsizetype i = text.startsWith(QChar(0xFEFF)) ? 1 : 0; i < size; ++i) {
        if ((rowLimit >= 0 && table.rowCount() >= rowLimit) || table.refused)
            return table;
        QChar c = text[i];
        // CR LF counts as LF alone, inside quotes too.
        if (c == u'\r' && i + 1 < size && text[i + 1] == u'\n')
            c = text[++i];
        if (inQuotes) {
            if (c == u'"') {
                inQuotes = false;
                justClosed = true;
            } else {
                append(c);
            }
            continue;
        }
        if (c == u'"' && justClosed) {
            // Two double quotes in a quoted cell stand for one.
            append(c);
            inQuotes = true;
        } else if (c == u'"' && qsizetype(table.chars.size()) == cellStart) {
            inQuotes = true;
        } else if (c == separator) {
            endCell();
        } else if (c == u'\n' || c == u'\r') {
            endRow();
        } else {
            append(c);
        }
        justClosed = false;
    }
    if (!table.refused && (rowLimit < 0 || table.rowCount() < rowLimit))
        endRow();
    return table;
}

SheetImport::Table SheetImport::table(const QString &text)
{
    qsizetype from = text.startsWith(QChar(0xFEFF)) ? 1 : 0;
    qsizetype lineEnd = from;
    while (lineEnd < text.size() && text[lineEnd] != u'\n' && text[lineEnd] != u'\r')
        ++lineEnd;
    const QChar first = QStringView(text).sliced(from, lineEnd - from).contains(u'\t') ? QChar(u'\t') : QChar(u',');

    // The score looks at the first rows only, so only they are split for it; the winner is split whole.
    QChar chosen = first;
    int best = headingScore(split(text, first, headingSearchRows));
    for (const QChar candidate : {QChar(u'\t'), QChar(u','), QChar(u';')}) {
        if (candidate == first)
            continue;
        const int score = headingScore(split(text, candidate, headingSearchRows));
        if (score > best) {
            best = score;
            chosen = candidate;
        }
    }
    return split(text, chosen);
}

QList<QStringList> SheetImport::cells(const QString &text)
{
    const Table all = table(text);
    if (all.refused)
        return {};
    QList<QStringList> rows;
    rows.reserve(all.rowCount());
    for (qsizetype r = 0; r < all.rowCount(); ++r) {
        QStringList row;
        row.reserve(all.cellCount(r));
        for (qsizetype c = 0; c < all.cellCount(r); ++c)
            row << all.cell(r, c).toString();
        rows << row;
    }
    return rows;
}

std::optional<qsizetype> SheetImport::headingRow(const Table &rows)
{
    const qsizetype limit = std::min<qsizetype>(rows.rowCount(), headingSearchRows);
    for (qsizetype i = 0; i < limit; ++i) {
        if (columns(rows, i).title)
            return i;
    }
    return std::nullopt;
}

int SheetImport::headingScore(const Table &rows)
{
    const std::optional<qsizetype> heading = headingRow(rows);
    if (!heading)
        return 0;
    const Columns found = columns(rows, *heading);
    int score = 0;
    for (const auto &column :
         {found.number, found.title, found.bpm, found.start, found.end, found.length, found.notes, found.click}) {
        if (column)
            ++score;
    }
    return score;
}

SheetImport::Columns SheetImport::columns(const Table &rows, qsizetype row)
{
    Columns found;
    for (qsizetype i = 0; i < rows.cellCount(row); ++i) {
        const QStringView trimmed = rows.cell(row, i).trimmed();
        if (trimmed.isEmpty())
            continue; // no role's test passes a blank cell
        const QString cell = trimmed.toString().toLower();
        // Each cell takes the first role still open whose test it passes.
        if (!found.number && isOneOf(cell, {u"ma id", u"#", u"no", u"song number", u"number", u"id"}))
            found.number = i;
        else if (!found.title && isOneOf(cell, {u"title", u"song title", u"song", u"name", u"song name"}))
            found.title = i;
        else if (!found.bpm && isOneOf(cell, {u"bpm", u"tempo"}))
            found.bpm = i;
        else if (!found.start
                 && ((isTimecodeLike(cell) && cell.contains(u"start"))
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

std::optional<qsizetype> SheetImport::tickColumn(const Table &rows, qsizetype heading)
{
    // One pass over the rows below, every column at once, so the time grows with the cells and not with columns
    // times rows.
    enum class Seen : unsigned char { nothing, ticks, other };
    const qsizetype width = rows.cellCount(heading);
    std::vector<Seen> seen(size_t(width), Seen::nothing);
    for (qsizetype column = 0; column < width; ++column) {
        if (!rows.cell(heading, column).trimmed().isEmpty())
            seen[size_t(column)] = Seen::other;
    }
    for (qsizetype r = heading + 1; r < rows.rowCount(); ++r) {
        const qsizetype count = std::min(width, rows.cellCount(r));
        for (qsizetype column = 0; column < count; ++column) {
            Seen &state = seen[size_t(column)];
            if (state == Seen::other)
                continue;
            const QStringView cell = rows.cell(r, column).trimmed();
            if (cell.isEmpty())
                continue;
            state = isTick(cell, u"TRUE") || isTick(cell, u"FALSE") ? Seen::ticks : Seen::other;
        }
    }
    const auto found = std::find(seen.begin(), seen.end(), Seen::ticks);
    if (found == seen.end())
        return std::nullopt;
    return qsizetype(found - seen.begin());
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
    const Table rows = table(text);
    if (rows.refused)
        return std::nullopt;
    const std::optional<qsizetype> heading = headingRow(rows);
    if (!heading)
        return std::nullopt;
    const std::optional<qsizetype> start = columns(rows, *heading).start;
    if (!start)
        return std::nullopt;
    return startRate(rows.cell(*heading, *start).toString());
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
    const Table all = table(text);
    if (all.refused)
        return {{}, SheetImportError{*all.refused}};
    const std::optional<qsizetype> heading = headingRow(all);
    if (!heading)
        return {{}, SheetImportError{noHeadingMessage}};
    const Columns found = columns(all, *heading);
    const std::optional<qsizetype> tick = tickColumn(all, *heading);

    SheetRows result;
    int rate = fps >= 1 ? fps : 30;
    if (found.start) {
        result.statedRate = startRate(all.cell(*heading, *found.start).toString());
        if (result.statedRate)
            rate = *result.statedRate;
    }

    result.rows.reserve(size_t(all.rowCount() - *heading - 1));
    for (qsizetype r = *heading + 1; r < all.rowCount(); ++r) {
        const auto cell = [&](const std::optional<qsizetype> &column) { return all.cellAt(r, column); };
        SheetRow line;
        line.title = enteredName(cell(found.title).toString()).trimmed();
        if (line.title.isEmpty())
            continue;
        line.number = wholeNumber(cell(found.number));

        const QStringView bpmCell = cell(found.bpm);
        qsizetype digits = 0;
        while (digits < bpmCell.size() && bpmCell[digits] >= u'0' && bpmCell[digits] <= u'9')
            ++digits;
        const std::optional<qint64> bpm = parseStrictInt(bpmCell.first(digits));
        if (bpm && *bpm >= 1 && *bpm <= 400)
            line.bpm = int(*bpm);

        if (bpmCell.toString().toLower().contains(u"no click"))
            line.click = false;
        if (found.click) {
            const QString click = cell(found.click).toString().toLower();
            if (isOneOf(click, {u"true", u"yes", u"y", u"x", u"\u2713", u"1", u"click"}))
                line.click = true;
            else if (isOneOf(click, {u"false", u"no", u"n", u"0", u"-", u"no click"}))
                line.click = false;
        }

        const QStringView startCell = cell(found.start);
        if (!startCell.isEmpty())
            line.start = Timecode::seconds(startCell.toString(), rate);
        const QStringView lengthCell = cell(found.length);
        if (!lengthCell.isEmpty())
            line.length = length(lengthCell.toString(), rate);
        if (!line.length) {
            const QStringView endCell = cell(found.end);
            const std::optional<double> end =
                endCell.isEmpty() ? std::nullopt : Timecode::seconds(endCell.toString(), rate);
            if (line.start && end && *line.start < *end)
                line.length = lengthOf(*end - *line.start);
        }
        line.notes = cell(found.notes).toString();
        if (tick)
            line.tick = isTick(cell(tick), u"TRUE");
        result.rows.push_back(std::move(line));
    }
    return result;
}
