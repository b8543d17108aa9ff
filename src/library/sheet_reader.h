#pragma once

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

class SongLibrary;
struct SheetEdits;
struct SheetChange;
struct SheetItem;
struct SheetOutcome;
class Song;

// One song line of a sheet.
struct SheetRow {
    std::optional<qint64> number; // as written; the import plan checks its range
    QString title;                // trimmed, never empty
    std::optional<int> bpm;       // 1 to 400
    std::optional<bool> click;
    std::optional<double> start; // seconds
    std::optional<int> length;   // whole seconds
    QString notes;
    std::optional<bool> tick; // none when the sheet has no tick column

    friend bool operator==(const SheetRow &, const SheetRow &) = default;
};

// Why a sheet gave no rows at all.
struct SheetImportError {
    QString message;

    friend bool operator==(const SheetImportError &, const SheetImportError &) = default;
};

// The song lines of a sheet, or the error that stopped the reading (then there are no rows).
struct SheetRows {
    std::vector<SheetRow> rows;
    std::optional<SheetImportError> error;
    std::optional<int> statedRate; // as statedRate of the same text gives it, found on the way
};

// Reads a band's spreadsheet (a CSV, tab- or semicolon-separated file, or cells pasted from a spreadsheet) into
// song lines: the bytes into text, the text into cells, the heading row and what each column holds, the frame rate
// its start heading states, and each line's values.
class SheetImport final {
public:
    SheetImport() = delete;

    // UTF-16 after its byte order mark, else UTF-8 (a byte order mark dropped), else Windows-1252. Never fails.
    [[nodiscard]] static QString decode(const QByteArray &bytes);
    // Rows of cells split with whichever of TAB, comma and semicolon finds the best heading row; blank rows are
    // dropped.
    [[nodiscard]] static QList<QStringList> cells(const QString &text);
    // The rate (24, 25, 30 or 60) that the start column's heading states, as in "SMPTE start (25 fps)".
    [[nodiscard]] static std::optional<int> statedRate(const QString &text);
    // A length cell: M:SS, H:MM:SS or a timecode at fps, to the nearest second; none for anything else and for 0.
    [[nodiscard]] static std::optional<int> length(const QString &text, int fps);
    // The song lines below the heading row; a rate stated in the start heading overrides fps.
    [[nodiscard]] static SheetRows rows(const QString &text, int fps);

    // --- The import plan (sheet_import.h, defined in sheet_import.cpp) ----------------------------------------

    // One item per row in row order: an add, an update of the song it matches (by number, else by name), or a
    // conflict with the library or an earlier row. maxNumber is the highest song number the layout allows.
    [[nodiscard]] static std::vector<SheetItem> plan(const std::vector<SheetRow> &rows,
                                                     const std::vector<std::shared_ptr<Song>> &songs, qint64 maxNumber,
                                                     bool honourTicks);
    // The name in lower case and composed form (NFC) with everything but letters and digits removed: "Don't Stop!"
    // is "dontstop".
    [[nodiscard]] static QString matchKey(const QString &name);
    // Adds and updates the chosen items in plan order; the store hears of one change even when none was chosen.
    static SheetOutcome apply(const std::vector<SheetItem> &items, SongLibrary &library, const SheetEdits &edits);

    // The heading must be among the first rows that are not blank.
    static constexpr int headingSearchRows = 15;
    // No band's timecode sheet comes near these; a sheet beyond one is refused with a message that says which, so
    // reading and previewing any sheet stays quick.
    static constexpr qsizetype largestSheet = 1024 * 1024; // characters of the text, bytes of a file
    static constexpr qsizetype mostLines = 10'000;         // lines that are not blank
    static constexpr qsizetype mostCells = 1'000;          // cells in one line
    static constexpr qsizetype longestCell = 10'000;       // characters in one cell

private:
    struct Columns {
        std::optional<qsizetype> number;
        std::optional<qsizetype> title;
        std::optional<qsizetype> bpm;
        std::optional<qsizetype> start;
        std::optional<qsizetype> end;
        std::optional<qsizetype> length;
        std::optional<qsizetype> notes;
        std::optional<qsizetype> click;
    };

    // The rows of cells of a sheet, kept compact: every cell's characters in one text, and where each ends.
    struct Table;

    [[nodiscard]] static QString utf16(const QByteArray &bytes, qsizetype from, bool littleEndian);
    // Splits with one separator; only the first rowLimit rows that are not blank are kept (all when negative). A
    // text beyond the limits above stops the split with the table refused.
    [[nodiscard]] static Table split(const QString &text, QChar separator, qsizetype rowLimit = -1);
    // Split with the separator that finds the best heading row.
    [[nodiscard]] static Table table(const QString &text);
    [[nodiscard]] static int headingScore(const Table &rows);
    // The first of the first rows whose heading has a title column.
    [[nodiscard]] static std::optional<qsizetype> headingRow(const Table &rows);
    [[nodiscard]] static Columns columns(const Table &rows, qsizetype row);
    // The column of tick boxes: blank heading, and below it only TRUE, FALSE or blank cells, at least one not blank.
    [[nodiscard]] static std::optional<qsizetype> tickColumn(const Table &rows, qsizetype heading);
    [[nodiscard]] static std::optional<int> startRate(const QString &heading);

    // The library's songs found by number and by name key, the first of each, made once for a whole plan.
    struct SongIndex;
    [[nodiscard]] static SheetItem planRow(const SheetRow &row, const SongIndex &songs, bool honourTicks,
                                           QSet<qint64> &numbersSeen, QSet<QString> &keysSeen, qint64 maxNumber);
    [[nodiscard]] static std::vector<SheetChange> changes(const SheetRow &row, const Song &song);
};
