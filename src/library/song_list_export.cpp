#include "library/song_list_export.h"

#include "library/library_folder.h"
#include "library/song_library.h"
#include "library/timecode.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <algorithm>
#include <array>
#include <cstdlib>

namespace {

QString numberText(const std::optional<int> &number)
{
    return number ? QString::number(*number) : QString();
}

QString bpmText(int bpm)
{
    return bpm >= 1 ? QString::number(bpm) : QString();
}

QString startText(const Song &song, int fps)
{
    return song.timecodeStart ? Timecode::text(fps, *song.timecodeStart) : QString();
}

QString lengthText(const std::optional<int> &seconds)
{
    if (!seconds)
        return {};
    const qint64 value = std::abs(qint64(*seconds));
    const QString text = QString::number(value / 60) + u':' + QString::number(value % 60).rightJustified(2, u'0');
    return *seconds < 0 ? u'-' + text : text;
}

QString quoted(const QString &field)
{
    QString doubled = field;
    doubled.replace(u'"', QStringLiteral("\"\""));
    return u'"' + doubled + u'"';
}

QString csvField(const QString &field)
{
    const bool needsQuotes =
        field.contains(u',') || field.contains(u'"') || field.contains(u'\n') || field.contains(u'\r');
    return needsQuotes ? quoted(field) : field;
}

// A spreadsheet reads a comma as part of a pasted cell; a leading quote, a TAB or a line break it does not.
QString rowField(const QString &field)
{
    const bool needsQuotes =
        field.startsWith(u'"') || field.contains(u'\t') || field.contains(u'\n') || field.contains(u'\r');
    return needsQuotes ? quoted(field) : field;
}

QString startHeading(int fps)
{
    return QStringLiteral("SMPTE start (") + QString::number(fps) + QStringLiteral(" fps)");
}

QString dateText(const QDate &date)
{
    static constexpr std::array<const char16_t *, 12> months = {u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun",
                                                                u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};
    if (!date.isValid())
        return {};
    return QString::number(date.day()) + u' ' + QString::fromUtf16(months[std::size_t(date.month() - 1)]) + u' '
        + QString::number(date.year());
}

// Each character the fonts can't show, a surrogate pair as one, is written as "?", so no empty box is printed.
QString foldedFor(const QString &text, const LibraryExport::Shows &shows)
{
    if (!shows)
        return text;
    // Control characters have no glyph in any font and print as nothing; they stay as they are.
    const auto kept = [&shows](char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F) || shows(c); };
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            const char32_t pair = QChar::surrogateToUcs4(c, text[i + 1]);
            if (kept(pair))
                result += QStringView(text).sliced(i, 2);
            else
                result += u'?';
            ++i;
        } else {
            result += c.isSurrogate() || !kept(c.unicode()) ? QChar(u'?') : c;
        }
    }
    return result;
}

QString fontFolder(const Platform &platform)
{
    const QString windows = platform.environment(QStringLiteral("WINDIR")).value_or(QStringLiteral("C:\\Windows"));
    return QDir(QDir::fromNativeSeparators(windows)).filePath(QStringLiteral("Fonts"));
}

// A font file registered with the font database for one document, and removed again when the document is made.
class DocumentFont final {
public:
    DocumentFont() = default;
    explicit DocumentFont(const std::optional<QByteArray> &bytes)
    {
        if (!bytes)
            return;
        m_id = QFontDatabase::addApplicationFontFromData(*bytes);
        const QStringList families = m_id >= 0 ? QFontDatabase::applicationFontFamilies(m_id) : QStringList();
        if (!families.isEmpty())
            m_family = families.first();
    }
    ~DocumentFont()
    {
        if (m_id >= 0)
            QFontDatabase::removeApplicationFont(m_id);
    }
    DocumentFont(const DocumentFont &) = delete;
    DocumentFont &operator=(const DocumentFont &) = delete;

    [[nodiscard]] const std::optional<QString> &family() const { return m_family; }

private:
    int m_id = -1;
    std::optional<QString> m_family;
};

std::optional<QByteArray> firstFont(const Platform &platform, const QString &first, const QString &second)
{
    if (std::optional<QByteArray> bytes = LibraryExport::systemFont(platform, first))
        return bytes;
    return LibraryExport::systemFont(platform, second);
}

QFont sized(QFont font, int pixels)
{
    font.setPixelSize(pixels);
    return font;
}

// Cell widths in points, left to right; the notes take the rest of the row.
constexpr std::array<qreal, 5> cellWidths = {34, 220, 46, 46, 120};
constexpr qreal rowPadding = 4;
constexpr qreal headerGap = 10;
constexpr int startColumn = 4;

struct Fonts {
    QFont regular;
    QFont bold;
    std::optional<QFont> mono;
};

// One strip of the page's width: its cells, centred vertically, each cut at its right edge, and a rule under it.
qreal paintRow(QPainter &painter, qreal top, qreal width, const QStringList &cells, const QFont &font,
               const std::optional<QFont> &startFont, const QPen &rule)
{
    qreal textHeight = QFontMetricsF(font, painter.device()).height();
    if (startFont)
        textHeight = std::max(textHeight, QFontMetricsF(*startFont, painter.device()).height());
    const qreal height = rowPadding + textHeight + rowPadding;

    qreal left = 0;
    for (qsizetype i = 0; i < cells.size(); ++i) {
        const qreal cellWidth = std::size_t(i) < cellWidths.size() ? cellWidths[std::size_t(i)] : width - left;
        const QRectF cell(left, top, std::max<qreal>(cellWidth, 0), height);
        painter.save();
        painter.setClipRect(cell);
        painter.setFont(i == startColumn && startFont ? *startFont : font);
        painter.drawText(cell, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, cells[i]);
        painter.restore();
        left += cellWidth;
    }
    painter.setPen(rule);
    painter.drawLine(QPointF(0, top + height), QPointF(width, top + height));
    painter.setPen(Qt::black);
    return top + height;
}

void paintPage(QPainter &painter, qreal width, const SongListPage &page, const Fonts &fonts)
{
    const QFont titleFont = sized(fonts.bold, 18);
    const QFont pageFont = sized(fonts.regular, 9);
    const QFontMetricsF titleMetrics(titleFont, painter.device());
    const QFontMetricsF pageMetrics(pageFont, painter.device());
    const qreal headerHeight = std::max(titleMetrics.height(), pageMetrics.height());
    const qreal pageLineWidth = pageMetrics.horizontalAdvance(page.pageLine);

    painter.setPen(Qt::black);
    painter.setFont(pageFont);
    painter.drawText(QRectF(0, 0, width, headerHeight), Qt::AlignRight | Qt::AlignBottom | Qt::TextSingleLine,
                     page.pageLine);
    // A long name is cut short of the page line rather than written over it.
    const QRectF titleBox(0, 0, std::max<qreal>(width - pageLineWidth - headerGap, 0), headerHeight);
    painter.save();
    painter.setClipRect(titleBox);
    painter.setFont(titleFont);
    painter.drawText(titleBox, Qt::AlignLeft | Qt::AlignBottom | Qt::TextSingleLine, page.title);
    painter.restore();

    qreal top = headerHeight + headerGap;
    top = paintRow(painter, top, width, page.heading, sized(fonts.bold, 10), std::nullopt, QPen(Qt::black, 1));
    const QPen songRule(QColor(189, 189, 189), 0.5);
    const std::optional<QFont> startFont = fonts.mono ? std::optional<QFont>(sized(*fonts.mono, 10)) : std::nullopt;
    for (const QStringList &row : page.rows)
        top = paintRow(painter, top, width, row, sized(fonts.regular, 10), startFont, songRule);
}

} // namespace

namespace {

// One song's line of the CSV or the clipboard rows; only the clipboard carries the length.
QString exportLine(const Song &song, int fps, bool withLength, QString (*escaped)(const QString &), QChar separator)
{
    QStringList fields = {numberText(song.songNumber), song.name, bpmText(song.bpm),
                          song.click ? QStringLiteral("Yes") : QStringLiteral("No"), startText(song, fps)};
    if (withLength)
        fields << lengthText(song.durationSeconds);
    fields << song.notes;
    QStringList line;
    for (const QString &field : fields)
        line << escaped(field);
    return line.join(separator) + u'\n';
}

} // namespace

QString LibraryExport::csv(const std::vector<SongPtr> &songs, int fps)
{
    QString text = QStringLiteral("#,Song,BPM,Click,") + startHeading(fps) + QStringLiteral(",Notes\n");
    for (const SongPtr &song : songs)
        text += exportLine(*song, fps, false, csvField, u',');
    return text;
}

QString LibraryExport::csvFile(const std::vector<SongPtr> &songs, int fps)
{
    return QChar(0xFEFF) + csv(songs, fps);
}

QString LibraryExport::rows(const std::vector<SongPtr> &songs, int fps)
{
    QString text = QStringLiteral("#\tSong\tBPM\tClick\t") + startHeading(fps) + QStringLiteral("\tLength\tNotes\n");
    for (const SongPtr &song : songs)
        text += exportLine(*song, fps, true, rowField, u'\t');
    return text;
}

QList<SongListPage> LibraryExport::pdfPages(const std::vector<SongPtr> &songs, int fps, const QString &name,
                                            const QDate &today, const Shows &shows)
{
    const auto shown = [&shows](const QString &text) { return foldedFor(text, shows); };
    const qsizetype count = std::max<qsizetype>(1, (qsizetype(songs.size()) + songsPerPage - 1) / songsPerPage);
    QList<SongListPage> pages;
    for (qsizetype p = 0; p < count; ++p) {
        SongListPage page;
        page.title = shown(name);
        page.pageLine = dateText(today) + QStringLiteral("  \u00B7  Page ") + QString::number(p + 1)
            + QStringLiteral(" of ") + QString::number(count);
        for (const QString &heading : {QStringLiteral("#"), QStringLiteral("Song"), QStringLiteral("BPM"),
                                       QStringLiteral("Click"), startHeading(fps), QStringLiteral("Notes")})
            page.heading << shown(heading);
        const std::size_t end = std::min(songs.size(), std::size_t((p + 1) * songsPerPage));
        for (std::size_t i = std::size_t(p * songsPerPage); i < end; ++i) {
            const Song &song = *songs[i];
            QString notes = song.notes;
            notes.replace(u'\n', QStringLiteral(" \u00B7 "));
            page.rows << QStringList{shown(numberText(song.songNumber)), shown(song.name),
                                     shown(bpmText(song.bpm)),           song.click ? QStringLiteral("Yes") : QString(),
                                     shown(startText(song, fps)),        shown(notes)};
        }
        pages << page;
    }
    return pages;
}

std::optional<QByteArray> LibraryExport::systemFont(const Platform &platform, const QString &fileName)
{
    QFile file(QDir(fontFolder(platform)).filePath(fileName));
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

SongListPdf LibraryExport::pdf(const std::vector<SongPtr> &songs, int fps, const QString &name, const QDate &today,
                               const Platform &platform)
{
    const DocumentFont regular(firstFont(platform, QStringLiteral("Arial.ttf"), QStringLiteral("arial.ttf")));
    const DocumentFont bold(firstFont(platform, QStringLiteral("Arial Bold.ttf"), QStringLiteral("arialbd.ttf")));
    const DocumentFont mono(firstFont(platform, QStringLiteral("Courier New.ttf"), QStringLiteral("cour.ttf")));

    Fonts fonts;
    const bool plainFont = !regular.family();
    if (plainFont) {
        fonts.regular = QFont(QStringLiteral("Helvetica"));
        fonts.regular.setStyleHint(QFont::SansSerif);
        fonts.bold = fonts.regular;
        fonts.bold.setBold(true);
    } else {
        fonts.regular = QFont(*regular.family());
        // Without a bold file the regular face stands in for bold.
        if (bold.family()) {
            fonts.bold = QFont(*bold.family());
            fonts.bold.setBold(true);
        } else {
            fonts.bold = fonts.regular;
        }
    }
    if (mono.family())
        fonts.mono = QFont(*mono.family());

    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        // At 72 dots per inch the painter's units are points.
        writer.setResolution(72);
        if (!writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape,
                                              QMarginsF(36, 36, 36, 36), QPageLayout::Point)))
            return {{}, QStringLiteral("the page layout was refused")};
        const qreal width = writer.pageLayout().paintRect(QPageLayout::Point).width();

        QPainter painter;
        if (!painter.begin(&writer))
            return {{}, QStringLiteral("the PDF writer could not start")};
        // The standard font is whatever the system gives for it, which may show far more than Latin-1: only what
        // the faces the pages use can't show is folded. The fonts from the Windows folder are used as they are.
        Shows shows;
        if (plainFont) {
            shows = [regular = QFontMetricsF(fonts.regular, &writer), bold = QFontMetricsF(fonts.bold, &writer)](
                        char32_t c) { return regular.inFontUcs4(uint(c)) && bold.inFontUcs4(uint(c)); };
        }
        const QList<SongListPage> pages = pdfPages(songs, fps, name, today, shows);
        for (qsizetype i = 0; i < pages.size(); ++i) {
            if (i > 0 && !writer.newPage()) {
                painter.end();
                return {{}, QStringLiteral("the PDF writer could not start a new page")};
            }
            paintPage(painter, width, pages[i], fonts);
        }
        if (!painter.end())
            return {{}, QStringLiteral("the PDF writer could not finish the document")};
    }
    return {buffer.data(), std::nullopt};
}

QString LibraryExport::fileName(const QString &libraryName, bool pdf)
{
    return safeFileName(libraryName) + QStringLiteral(" songs.")
        + (pdf ? QStringLiteral("pdf") : QStringLiteral("csv"));
}

FileFilter LibraryExport::fileFilter(bool pdf)
{
    if (pdf)
        return {QStringLiteral("PDF"), {QStringLiteral("pdf")}};
    return {QStringLiteral("Spreadsheet"), {QStringLiteral("csv")}};
}

std::optional<QString> LibraryExport::save(const QString &path, const std::vector<SongPtr> &songs,
                                           const SongLibrary &library, bool pdf, const QDate &today,
                                           const Platform &platform)
{
    QByteArray bytes;
    if (pdf) {
        SongListPdf made = LibraryExport::pdf(songs, library.timecodeFps, library.name, today, platform);
        if (made.problem)
            return QStringLiteral("Couldn't save the file: ") + *made.problem;
        bytes = std::move(made.bytes);
    } else {
        bytes = csvFile(songs, library.timecodeFps).toUtf8();
    }
    // Exports are written in place: the user chose this file to be replaced.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QStringLiteral("Couldn't save the file: ") + file.errorString();
    if (file.write(bytes) != bytes.size()) {
        const QString problem = file.errorString();
        return QStringLiteral("Couldn't save the file: ") + problem;
    }
    file.close();
    if (file.error() != QFileDevice::NoError)
        return QStringLiteral("Couldn't save the file: ") + file.errorString();
    return std::nullopt;
}
