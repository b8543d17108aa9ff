// The library-folder copy of a library of 2,000, 20,000 and 100,000 songs after one edit, in two figures, each
// measured in turns (ABBA) beside a fair peer in the same run:
// - its own cost: what the copy does away from the event loop (the export form made from the text the save
//   made, the folder's file checked, the check code of the copy noted and the file written) beside a QSaveFile
//   writing the same bytes (aim ≤ 1.2);
// - the stall it makes: the longest task of the event loop in the 2.6 s after an edit in the whole program (the
//   save 500 ms after the edit and the copy 1 s after the save included, the edit's own refresh left out) with a
//   library folder, beside the same program and edit without one (aim: ours ≤ 16 ms).
// Offscreen; --songs=N for one size.
#include "library/library_folder.h"
#include "library/ui/song_table.h"
#include "sync/song_edits.h"
#include "theme/ui/app_theme.h"

#include "interleaved.h"
#include "root_stage.h"

#include <QSaveFile>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace stage;

void runFor(int ms)
{
    QElapsedTimer since;
    since.start();
    QTimer wake;
    wake.start(20);
    while (since.elapsed() < ms)
        QAbstractEventDispatcher::instance()->processEvents(QEventLoop::WaitForMoreEvents);
}

// What the copy does off the loop, over a folder that holds the library's copy of the edit before.
void ownCost(int songs)
{
    QTemporaryDir dir;
    QtClock clock;
    SongLibrary library = largeLibrary({.songs = songs, .shows = showCount, .entriesPerShow = 20});
    LibraryFolder folder(dir.path(), clock, OwnCopiesRecord{QDir(dir.path()).filePath(QStringLiteral("own.json")), {}});
    Song &song = *library.songs[std::size_t(songs / 2)];
    int turn = 0;
    QByteArray exported;
    ExportCuts cuts;
    const auto edit = [&] {
        song.notes = turn++ % 2 ? QStringLiteral("Strobe twice.") : QStringLiteral("Strobe once.");
        return LibraryFile::encode(library, clock.now(), false, &cuts); // the save's text, made before the copy
    };
    QByteArray full = edit();
    (void)folder.write(FolderCopy{library.libraryID, library.name, LibraryFile::exportFormOf(full, cuts, clock.now())});
    const QString plain = QDir(dir.path()).filePath(QStringLiteral("plain.bandwingbook"));

    interleaved::compare(
        std::to_string(songs) + " songs: the copy / a QSaveFile of its bytes",
        [&] {
            full = edit();
            return interleaved::nanoseconds([&] {
                exported = LibraryFile::exportFormOf(full, cuts, clock.now(), folder.takeRoom());
                const FolderResult result = folder.write(FolderCopy{library.libraryID, library.name, exported});
                if (!result.written || result.problem)
                    std::printf("the copy was not written\n");
            });
        },
        [&] {
            const QByteArray bytes = exported;
            return interleaved::nanoseconds([&] {
                QSaveFile file(plain);
                if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
                    std::printf("the plain write failed\n");
            });
        },
        9, 1.2);
}

// The whole program: one edit, then the longest task of the loop in the 2.6 s after it.
struct Program {
    Stage stage;
    SongPtr song;
    QTemporaryDir folder;
    int turn = 0;
    QString what; // the last task over 16 ms

    explicit Program(int songs) : stage(showCount, 9, songs)
    {
        auto *table = stage.root->findChild<SongTable *>();
        if (!stage.onTheSongLibrary() || !table || table->model().rowCount() < 10) {
            std::printf("the root view did not open on the library\n");
            std::exit(1);
        }
        song = table->model().song(3);
        untilShown();
    }

    interleaved::Measure longestAfterEdit(bool withFolder)
    {
        return [this, withFolder] {
            LibraryStore &store = stage.controllers->store();
            const auto edit = [this] {
                const int t = turn++;
                timedApp()->task([&] {
                    stage.controllers->songEdits().setNotes(
                        song, t % 2 ? QStringLiteral("Strobe twice.") : QStringLiteral("Strobe once."));
                });
                untilShown();
            };
            if (withFolder != (store.folder() != nullptr)) {
                store.setLibraryFolder(withFolder ? std::optional<QString>(folder.path()) : std::nullopt);
                untilShown();
                // The choice is a change of anything: the save after it copies the library whole, once.
                edit();
                runFor(2600);
            }
            edit();
            timedApp()->takeLongestNs(); // the edit's own refresh is not the copy's
            runFor(2600);
            const double longest = double(timedApp()->takeLongestNs());
            if (longest > 16e6)
                what = timedApp()->longestWhat();
            return longest;
        };
    }
};

void stall(int songs)
{
    Program program(songs);
    interleaved::Rounds rounds;
    interleaved::compare(std::to_string(songs) + " songs: longest task after an edit, with a folder / without",
                         program.longestAfterEdit(true), program.longestAfterEdit(false), 3, 0, &rounds);
    const interleaved::Spread ours = interleaved::spreadOf(rounds.ours);
    const interleaved::Spread peer = interleaved::spreadOf(rounds.peer);
    std::printf("%-58s %6.2f ms (%.2f–%.2f)  aim ≤ 16 ms\n", "  with a library folder", ours.median / 1e6,
                ours.low / 1e6, ours.high / 1e6);
    std::printf("%-58s %6.2f ms (%.2f–%.2f)\n", "  without", peer.median / 1e6, peer.low / 1e6, peer.high / 1e6);
    if (!program.what.isEmpty())
        std::printf("  a task over 16 ms: event %s\n", qPrintable(program.what));
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<int> sizes{2000, 20000, 100000};
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg(argv[i]);
        if (arg.starts_with("--songs="))
            sizes = {std::atoi(argv[i] + 8)};
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TimedApplication application(argc, argv);
    applyAppTheme(application);
    std::printf("the library-folder copy after one edit, median (spread) over interleaved rounds:\n");
    for (const int songs : sizes)
        ownCost(songs);
    for (const int songs : sizes)
        stall(songs);
    return 0;
}
