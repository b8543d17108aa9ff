#pragma once

#include "base/platform.h"
#include "library/song.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

class SongLibrary;

// The texts of one page of the PDF song list, as they are painted.
struct SongListPage {
    QString title;       // the library's name
    QString pageLine;    // "5 Mar 2026  ·  Page 1 of 2"
    QStringList heading; // the six column headings
    QList<QStringList> rows;

    friend bool operator==(const SongListPage &, const SongListPage &) = default;
};

// The PDF's bytes, or what stopped the writer.
struct SongListPdf {
    QByteArray bytes;
    std::optional<QString> problem;
};

// Song lists handed out of the application: a CSV file and a PDF, each in the order given and at the library's
// frame rate, and tab-separated rows for the clipboard, which a spreadsheet pastes as cells.
class LibraryExport final {
public:
    LibraryExport() = delete;

    // Number, name, BPM, click, SMPTE start and notes, one line per song, each line ending in LF.
    [[nodiscard]] static QString csv(const std::vector<SongPtr> &songs, int fps);
    // The CSV text after a byte order mark, so spreadsheets read it as UTF-8.
    [[nodiscard]] static QString csvFile(const std::vector<SongPtr> &songs, int fps);
    // As the CSV, with the length after the start, separated by TAB.
    [[nodiscard]] static QString rows(const std::vector<SongPtr> &songs, int fps);

    // A4 landscape pages of 22 songs under the library's name, the date and the page number. The fonts come from
    // the Windows font folder; without them the writer's standard font is used, and a character that font has no
    // glyph for is written as "?".
    [[nodiscard]] static SongListPdf pdf(const std::vector<SongPtr> &songs, int fps, const QString &name,
                                         const QDate &today, const Platform &platform);
    // Whether the document's fonts show a character; none: they show every one.
    using Shows = std::function<bool(char32_t)>;
    // The texts pdf() puts on each page, each character the fonts can't show written as "?".
    [[nodiscard]] static QList<SongListPage> pdfPages(const std::vector<SongPtr> &songs, int fps, const QString &name,
                                                      const QDate &today, const Shows &shows = {});
    // The font file of that name in the Windows font folder, read whole; none when it is missing or unreadable.
    [[nodiscard]] static std::optional<QByteArray> systemFont(const Platform &platform, const QString &fileName);

    // The name the save dialog suggests, and its one type filter.
    [[nodiscard]] static QString fileName(const QString &libraryName, bool pdf);
    [[nodiscard]] static FileFilter fileFilter(bool pdf);
    // Makes the PDF or the CSV file of the songs and writes it at the path as it stands, replacing any file there.
    // Answers the message to show when that failed.
    [[nodiscard]] static std::optional<QString> save(const QString &path, const std::vector<SongPtr> &songs,
                                                     const SongLibrary &library, bool pdf, const QDate &today,
                                                     const Platform &platform);

    static constexpr int songsPerPage = 22;
};
