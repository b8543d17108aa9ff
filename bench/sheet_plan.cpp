// The sheet import's plan, as its preview makes it: every line of a band's sheet matched with the library by
// number, else by name, beside a peer that only looks each line's number and name key up in hashes of the
// library's own, which is the least any matching must do. Sizes in rows and songs show how each grows.
#include "library/sheet_import.h"
#include "library/sheet_reader.h"

#include "abba.h"
#include "large_library.h"

#include <QHash>

#include <cstdio>

namespace {

// Rows of a sheet: every third matches a song by number, every third by name only, the rest are new.
std::vector<SheetRow> sheetRows(int count, int songs)
{
    std::vector<SheetRow> rows;
    rows.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        SheetRow row;
        const int song = i % songs;
        switch (i % 3) {
        case 0:
            row.number = song + 1;
            row.title = QStringLiteral("song nummer %1 live").arg(song);
            break;
        case 1: row.title = QStringLiteral("SONG NUMMER %1 – LIVE!").arg(song); break;
        default: row.title = QStringLiteral("Neuer Song %1").arg(i); break;
        }
        row.bpm = 90 + i % 60;
        row.start = i * 2.0;
        row.length = 200 + i % 50;
        rows.push_back(std::move(row));
    }
    return rows;
}

struct Shape {
    const char *name;
    int rows;
    int songs;
};

} // namespace

int main()
{
    std::printf("sheet plan against the library / hash look-ups of every line's number and name key:\n");
    for (const Shape shape :
         {Shape{"5,000 rows, 2,000 songs", 5000, 2000}, Shape{"20,000 rows, 2,000 songs", 20000, 2000},
          Shape{"5,000 rows, 8,000 songs", 5000, 8000}}) {
        const SongLibrary library = largeLibrary({shape.songs, 0, 0});
        const std::vector<SheetRow> rows = sheetRows(shape.rows, shape.songs);
        std::size_t sink = 0;
        const auto ours = [&] { sink += SheetImport::plan(rows, library.songs, 9999, false).size(); };
        const auto peer = [&] {
            QHash<qint64, std::size_t> numbers;
            QHash<QString, std::size_t> keys;
            for (std::size_t i = 0; i < library.songs.size(); ++i) {
                if (library.songs[i]->songNumber)
                    numbers.insert(*library.songs[i]->songNumber, i);
                keys.insert(SheetImport::matchKey(library.songs[i]->name), i);
            }
            for (const SheetRow &row : rows) {
                const QString key = SheetImport::matchKey(row.title);
                sink += (row.number ? numbers.value(*row.number) : 0) + keys.value(key);
            }
        };
        printAbba(shape.name, abba(ours, peer));
        if (sink == 0)
            std::printf("(nothing matched)\n");
    }
    return 0;
}
