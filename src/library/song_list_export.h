#pragma once

#include "base/platform.h"
#include "library/song.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

class SongLibrary;

// A song's values as the lists show them, taken on the event loop, so that a list made on another thread reads
// nothing the event loop may change meanwhile.
struct ListedSong {
    std::optional<int> songNumber;
    QString name;
    int bpm = 0;
    bool click = false;
    std::optional<double> timecodeStart;
    QString notes;

    [[nodiscard]] static ListedSong of(const Song &song);
};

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

// A PDF song list written to a file on a thread of its own, so that the window goes on while it is made. The file
// appears whole when the list is done, or not at all: a cancelled or failed list leaves the file there as it was.
class SongListPdfExport final {
public:
    // Starts at once; the songs' values are taken now. progress (pages done, of the page count) and finished (none
    // when the file was written, else the message to show) are called on the event loop of the thread that made
    // this, after the call that made it; dropped once the context or this is gone. finished comes once, last; a
    // cancelled list calls it with none and writes nothing.
    SongListPdfExport(QString path, const std::vector<SongPtr> &songs, int fps, QString name, QDate today,
                      const Platform &platform, QObject *context, std::function<void(int done, int count)> progress,
                      std::function<void(std::optional<QString> problem)> finished);
    // Stops the list where it is (the file there stays as it was) and waits for its thread.
    ~SongListPdfExport();
    SongListPdfExport(const SongListPdfExport &) = delete;
    SongListPdfExport &operator=(const SongListPdfExport &) = delete;

    // The list stops after the page it is on; nothing is written.
    void cancel();
    [[nodiscard]] int pageCount() const { return m_pageCount; }

private:
    struct Shared;
    struct Fonts;
    std::shared_ptr<Shared> m_shared;
    std::unique_ptr<Fonts> m_fonts; // registered on this thread; removed once the list's thread is done
    std::unique_ptr<QObject> m_relay;
    int m_pageCount = 1;
    std::thread m_thread;
};
