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
#include <QHash>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPointer>
#include <QSaveFile>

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

QString startText(const std::optional<double> &start, int fps)
{
    return start ? Timecode::text(fps, *start) : QString();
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

// Cell widths in points, left to right; the notes take the rest of the row.
constexpr std::array<qreal, 5> cellWidths = {34, 220, 46, 46, 120};
constexpr qreal rowPadding = 4;
constexpr qreal headerGap = 10;
// Room kept between a cut text's "…" and the next cell's text.
constexpr qreal cellGap = 4;
constexpr int startColumn = 4;

// The families of the document's faces; the standard font when the regular one is none.
struct FontFamilies {
    std::optional<QString> regular;
    std::optional<QString> bold;
    std::optional<QString> mono;
};

// A face at a size, as the pages use it. Its text is written as the letters stand, without ligatures or other
// shaping Latin text does not need, so a reader searching the document finds every word.
QFont face(const std::optional<QString> &family, bool bold, int pixels)
{
    QFont font(family.value_or(QStringLiteral("Helvetica")));
    if (!family)
        font.setStyleHint(QFont::SansSerif);
    font.setBold(bold);
    font.setPixelSize(pixels);
    font.setStyleStrategy(QFont::PreferNoShaping);
    font.setKerning(false);
    return font;
}

// Without a bold file the regular face stands in for bold, as it is.
QFont boldFace(const FontFamilies &families, int pixels)
{
    if (families.bold)
        return face(families.bold, true, pixels);
    return face(families.regular, !families.regular, pixels);
}

// A face with its metrics and the widths of the letters it has measured, so most texts are measured letter by
// letter from a table.
class MeasuredFace final {
public:
    MeasuredFace(QFont font, QPaintDevice *device) : m_font(std::move(font)), m_metrics(m_font, device) {}

    [[nodiscard]] const QFont &font() const { return m_font; }
    [[nodiscard]] const QFontMetricsF &metrics() const { return m_metrics; }
    [[nodiscard]] qreal height() const { return m_metrics.ascent() + m_metrics.descent(); }

    // The text as it fits in the width: whole, or cut and ended with "…".
    [[nodiscard]] QString fitted(const QString &text, qreal width)
    {
        if (text.isEmpty())
            return text;
        qreal sum = 0;
        for (const QChar c : text) {
            // Letters that join others or pair up are measured with the text they stand in.
            const QChar::Category category = c.category();
            if (c.isSurrogate() || category == QChar::Mark_NonSpacing || category == QChar::Mark_Enclosing
                || category == QChar::Mark_SpacingCombining)
                return m_metrics.elidedText(text, Qt::ElideRight, width, Qt::TextSingleLine);
            auto found = m_widths.constFind(c.unicode());
            if (found == m_widths.constEnd())
                found = m_widths.insert(c.unicode(), m_metrics.horizontalAdvance(c));
            sum += *found;
        }
        return sum <= width ? text : m_metrics.elidedText(text, Qt::ElideRight, width, Qt::TextSingleLine);
    }

private:
    QFont m_font;
    QFontMetricsF m_metrics;
    QHash<char16_t, qreal> m_widths;
};

// Paints the pages of one document: the faces and row heights are made once.
class PagePainter final {
public:
    PagePainter(QPainter &painter, qreal width, const FontFamilies &families)
        : m_painter(painter), m_width(width), m_title(boldFace(families, 18), painter.device()),
          m_pageLine(face(families.regular, false, 9), painter.device()),
          m_heading(boldFace(families, 10), painter.device()),
          m_cell(face(families.regular, false, 10), painter.device())
    {
        if (families.mono)
            m_start.emplace(face(families.mono, false, 10), painter.device());
    }

    void paint(const SongListPage &page)
    {
        const qreal headerHeight = std::max(m_title.metrics().height(), m_pageLine.metrics().height());
        const qreal pageLineWidth = m_pageLine.metrics().horizontalAdvance(page.pageLine);
        m_painter.setPen(Qt::black);
        setFont(m_pageLine.font());
        m_painter.drawText(QPointF(m_width - pageLineWidth, headerHeight - m_pageLine.metrics().descent()),
                           page.pageLine);
        // A long name is cut short of the page line rather than written over it.
        const qreal titleWidth = std::max<qreal>(m_width - pageLineWidth - headerGap, 0);
        setFont(m_title.font());
        m_painter.drawText(QPointF(0, headerHeight - m_title.metrics().descent()),
                           m_title.fitted(page.title, titleWidth));

        qreal top = headerHeight + headerGap;
        // A heading takes its whole cell: the widths are made for them.
        top = row(top, page.heading, m_heading, nullptr, QPen(Qt::black, 1), 0);
        const QPen songRule(QColor(189, 189, 189), 0.5);
        for (const QStringList &cells : page.rows)
            top = row(top, cells, m_cell, m_start ? &*m_start : nullptr, songRule, cellGap);
    }

private:
    // One strip of the page's width: its cells, centred vertically, each cut to its cell, and a rule under it.
    qreal row(qreal top, const QStringList &cells, MeasuredFace &face, MeasuredFace *startFace, const QPen &rule,
              qreal gap)
    {
        const qreal textHeight = std::max(face.height(), startFace ? startFace->height() : 0);
        const qreal height = rowPadding + textHeight + rowPadding;
        qreal left = 0;
        for (qsizetype i = 0; i < cells.size(); ++i) {
            const bool last = std::size_t(i) >= cellWidths.size();
            const qreal cellWidth = last ? m_width - left : cellWidths[std::size_t(i)];
            MeasuredFace &shown = i == startColumn && startFace ? *startFace : face;
            if (!cells[i].isEmpty()) {
                const qreal room = std::max<qreal>(cellWidth - (last ? 0 : gap), 0);
                const qreal baseline = top + (height - shown.height()) / 2 + shown.metrics().ascent();
                setFont(shown.font());
                m_painter.drawText(QPointF(left, baseline), shown.fitted(cells[i], room));
            }
            left += cellWidth;
        }
        m_painter.setPen(rule);
        m_painter.drawLine(QPointF(0, top + height), QPointF(m_width, top + height));
        m_painter.setPen(Qt::black);
        return top + height;
    }

    void setFont(const QFont &font)
    {
        if (m_font != &font) {
            m_painter.setFont(font);
            m_font = &font;
        }
    }

    QPainter &m_painter;
    qreal m_width;
    MeasuredFace m_title;
    MeasuredFace m_pageLine;
    MeasuredFace m_heading;
    MeasuredFace m_cell;
    std::optional<MeasuredFace> m_start;
    const QFont *m_font = nullptr; // the painter's font, when it is one of these
};

} // namespace

namespace {

// One song's line of the CSV or the clipboard rows; only the clipboard carries the length.
QString exportLine(const Song &song, int fps, bool withLength, QString (*escaped)(const QString &), QChar separator)
{
    QStringList fields = {numberText(song.songNumber), song.name, bpmText(song.bpm),
                          song.click ? QStringLiteral("Yes") : QStringLiteral("No"),
                          startText(song.timecodeStart, fps)};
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

ListedSong ListedSong::of(const Song &song)
{
    return {song.songNumber, song.name, song.bpm, song.click, song.timecodeStart, song.notes};
}

namespace {

qsizetype pageCountOf(std::size_t songs)
{
    return std::max<qsizetype>(1, (qsizetype(songs) + LibraryExport::songsPerPage - 1) / LibraryExport::songsPerPage);
}

// The texts of page p of count (from 0), each character the fonts can't show written as "?".
SongListPage pageOf(const std::vector<ListedSong> &songs, qsizetype p, qsizetype count, int fps, const QString &name,
                    const QString &date, const LibraryExport::Shows &shows)
{
    const auto shown = [&shows](const QString &text) { return foldedFor(text, shows); };
    SongListPage page;
    page.title = shown(name);
    page.pageLine = date + QStringLiteral("  \u00B7  Page ") + QString::number(p + 1) + QStringLiteral(" of ")
        + QString::number(count);
    for (const QString &heading : {QStringLiteral("#"), QStringLiteral("Song"), QStringLiteral("BPM"),
                                   QStringLiteral("Click"), startHeading(fps), QStringLiteral("Notes")})
        page.heading << shown(heading);
    const std::size_t end = std::min(songs.size(), std::size_t((p + 1) * LibraryExport::songsPerPage));
    for (std::size_t i = std::size_t(p * LibraryExport::songsPerPage); i < end; ++i) {
        const ListedSong &song = songs[i];
        QString notes = song.notes;
        notes.replace(u'\n', QStringLiteral(" \u00B7 "));
        page.rows << QStringList{shown(numberText(song.songNumber)),
                                 shown(song.name),
                                 shown(bpmText(song.bpm)),
                                 song.click ? QStringLiteral("Yes") : QString(),
                                 shown(startText(song.timecodeStart, fps)),
                                 shown(notes)};
    }
    return page;
}

std::vector<ListedSong> listed(const std::vector<SongPtr> &songs)
{
    std::vector<ListedSong> values;
    values.reserve(songs.size());
    for (const SongPtr &song : songs)
        values.push_back(ListedSong::of(*song));
    return values;
}

// The font files of one document, registered with the font database on the thread that makes this and removed
// again when it goes.
struct DocumentFonts {
    explicit DocumentFonts(const Platform &platform)
        : regular(firstFont(platform, QStringLiteral("Arial.ttf"), QStringLiteral("arial.ttf"))),
          bold(firstFont(platform, QStringLiteral("Arial Bold.ttf"), QStringLiteral("arialbd.ttf"))),
          mono(firstFont(platform, QStringLiteral("Courier New.ttf"), QStringLiteral("cour.ttf")))
    {}

    // Without the regular font the document keeps the writer's standard font, and without it no other.
    [[nodiscard]] FontFamilies families() const
    {
        if (!regular.family())
            return {};
        return {regular.family(), bold.family(), mono.family()};
    }

    DocumentFont regular;
    DocumentFont bold;
    DocumentFont mono;
};

// How the writing of a document ended.
struct Written {
    std::optional<QString> problem;
    bool stopped = false; // page answered false
};

// Writes the document into the device, page after page; after each, page is told how many are done and stops the
// document by answering false.
Written writePdf(QIODevice &device, const std::vector<ListedSong> &songs, int fps, const QString &name,
                 const QDate &today, const FontFamilies &families, const std::function<bool(qsizetype done)> &page)
{
    QPdfWriter writer(&device);
    // At 72 dots per inch the painter's units are points.
    writer.setResolution(72);
    if (!writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape, QMarginsF(36, 36, 36, 36),
                                          QPageLayout::Point)))
        return {QStringLiteral("the page layout was refused")};
    const qreal width = writer.pageLayout().paintRect(QPageLayout::Point).width();

    QPainter painter;
    if (!painter.begin(&writer))
        return {QStringLiteral("the PDF writer could not start")};
    // The standard font is whatever the system gives for it, which may show far more than Latin-1: only what the
    // faces the pages use can't show is folded. The fonts from the Windows folder are used as they are.
    LibraryExport::Shows shows;
    if (!families.regular) {
        shows = [regular = QFontMetricsF(face(std::nullopt, false, 10), &writer),
                 bold = QFontMetricsF(face(std::nullopt, true, 10), &writer)](char32_t c) {
            return regular.inFontUcs4(uint(c)) && bold.inFontUcs4(uint(c));
        };
    }
    PagePainter pages(painter, width, families);
    const qsizetype count = pageCountOf(songs.size());
    const QString date = dateText(today);
    for (qsizetype p = 0; p < count; ++p) {
        if (p > 0 && !writer.newPage()) {
            painter.end();
            return {QStringLiteral("the PDF writer could not start a new page")};
        }
        pages.paint(pageOf(songs, p, count, fps, name, date, shows));
        if (page && !page(p + 1)) {
            painter.end();
            return {std::nullopt, true};
        }
    }
    if (!painter.end())
        return {QStringLiteral("the PDF writer could not finish the document")};
    return {};
}

const QString couldntSave = QStringLiteral("Couldn't save the file: ");

// Writes the bytes made into a file beside the path that takes its place only once it is whole, so a failure
// leaves what was there.
std::optional<QString> saveWhole(const QString &path, const std::function<std::optional<QString>(QIODevice &)> &make)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return couldntSave + file.errorString();
    if (std::optional<QString> problem = make(file)) {
        file.cancelWriting();
        return problem;
    }
    if (!file.commit())
        return couldntSave + file.errorString();
    return std::nullopt;
}

} // namespace

QList<SongListPage> LibraryExport::pdfPages(const std::vector<SongPtr> &songs, int fps, const QString &name,
                                            const QDate &today, const Shows &shows)
{
    const std::vector<ListedSong> values = listed(songs);
    const qsizetype count = pageCountOf(values.size());
    const QString date = dateText(today);
    QList<SongListPage> pages;
    for (qsizetype p = 0; p < count; ++p)
        pages << pageOf(values, p, count, fps, name, date, shows);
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
    const DocumentFonts fonts(platform);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    const Written written = writePdf(buffer, listed(songs), fps, name, today, fonts.families(), {});
    if (written.problem)
        return {{}, written.problem};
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
            return couldntSave + *made.problem;
        bytes = std::move(made.bytes);
    } else {
        bytes = csvFile(songs, library.timecodeFps).toUtf8();
    }
    // The user chose this file to be replaced: it is, once the new one is whole.
    return saveWhole(path, [&bytes](QIODevice &file) -> std::optional<QString> {
        if (file.write(bytes) != bytes.size())
            return couldntSave + file.errorString();
        return std::nullopt;
    });
}

// --- The PDF off the event loop ---------------------------------------------------------------------------------

// What the list's thread and the event loop share. The callbacks and alive are the event loop's alone; the thread
// reads only the atomics.
struct SongListPdfExport::Shared {
    QPointer<QObject> context;
    std::function<void(int, int)> progress;
    std::function<void(std::optional<QString>)> finished;
    bool alive = true;
    std::atomic<bool> cancelled = false;
    std::atomic<int> done = 0;
    std::atomic<bool> progressPosted = false;
};

struct SongListPdfExport::Fonts {
    explicit Fonts(const Platform &platform) : document(platform) {}
    DocumentFonts document;
};

SongListPdfExport::SongListPdfExport(QString path, const std::vector<SongPtr> &songs, int fps, QString name,
                                     QDate today, const Platform &platform, QObject *context,
                                     std::function<void(int done, int count)> progress,
                                     std::function<void(std::optional<QString> problem)> finished)
    : m_shared(std::make_shared<Shared>()), m_fonts(std::make_unique<Fonts>(platform)),
      m_relay(std::make_unique<QObject>()), m_pageCount(int(pageCountOf(songs.size())))
{
    m_shared->context = context;
    m_shared->progress = std::move(progress);
    m_shared->finished = std::move(finished);
    // Every call back goes through the relay, which lives on this thread until the list's thread is done, and
    // runs only while this and the context are there.
    const auto post = [shared = m_shared, relay = m_relay.get()](std::function<void()> call) {
        QMetaObject::invokeMethod(
            relay,
            [shared, call = std::move(call)] {
                if (shared->alive && shared->context)
                    call();
            },
            Qt::QueuedConnection);
    };
    const int count = m_pageCount;
    auto work = [shared = m_shared, post, path = std::move(path), songs = listed(songs), fps, name = std::move(name),
                 today, families = m_fonts->document.families(), count] {
        std::optional<QString> problem;
        bool stopped = false;
        try {
            problem = saveWhole(path, [&](QIODevice &file) -> std::optional<QString> {
                const Written written = writePdf(file, songs, fps, name, today, families, [&](qsizetype done) {
                    shared->done = int(done);
                    // One report waits on the loop at a time: a busy loop gets the latest count, not every one.
                    if (!shared->progressPosted.exchange(true)) {
                        post([shared, count] {
                            shared->progressPosted = false;
                            if (shared->progress)
                                shared->progress(shared->done, count);
                        });
                    }
                    return !shared->cancelled;
                });
                stopped = written.stopped;
                if (written.stopped)
                    return QString();
                if (written.problem)
                    return couldntSave + *written.problem;
                return std::nullopt;
            });
        } catch (const std::exception &e) {
            problem = couldntSave + QString::fromUtf8(e.what());
        }
        if (stopped)
            problem.reset();
        post([shared, problem] {
            if (const auto finished = shared->finished)
                finished(problem);
        });
    };
#if defined(Q_OS_WIN)
    // Text drawn off the UI thread faults there (seen with the font engine drawn from a font folder), so the list is
    // written here, in one go; its reports still come after this returns.
    work();
#else
    m_thread = std::thread(std::move(work));
#endif
}

SongListPdfExport::~SongListPdfExport()
{
    m_shared->alive = false;
    cancel();
    if (m_thread.joinable())
        m_thread.join();
}

void SongListPdfExport::cancel()
{
    m_shared->cancelled = true;
}
