// The desk's song list taken into the active library (the store's whole road: the merge, the differences, the
// undo baseline, the listeners), from 500 to 16,000 songs, beside the least such a merge can do: index the same
// songs by uid and compare each listed song's name, BPM and start. Both sides are measured in turns; the ratio
// stays flat as the library grows when the merge is linear.
#include "base/clock.h"
#include "library/desk_names.h"
#include "library/desk_song.h"
#include "library/library_store.h"

#include "interleaved.h"
#include "large_library.h"

#include <QCoreApplication>
#include <QHash>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// Song names as bands write them: dashes, curly quotes and apostrophes.
const QString namePatterns[] = {QStringLiteral("Song Nummer %1 – “Live”"), QStringLiteral("Don’t Stop %1"),
                                QStringLiteral("Intro %1 - Reprise"), QStringLiteral("Plain Song %1")};

LibraryPtr libraryOf(int songs)
{
    auto library = std::make_shared<SongLibrary>(largeLibrary({.songs = songs, .shows = 20, .entriesPerShow = 25}));
    int i = 0;
    for (const SongPtr &song : library->songs) {
        song->name = namePatterns[i % 4].arg(i);
        song->deskName = deskSafeName(song->name);
        ++i;
    }
    return library;
}

// The desk's list of the library's songs, in the desk's own form of each name, with one song in a hundred at
// another BPM.
QList<DeskSong> deskListOf(const SongLibrary &library)
{
    QList<DeskSong> list;
    int i = 0;
    for (const SongPtr &song : library.songs) {
        list.append(DeskSong{song->uid, deskSafeName(song->name), song->bpm + (i % 100 == 7 ? 4 : 0),
                             song->songNumber.value_or(0), song->sequenceNumber.value_or(0),
                             song->macroNumber.value_or(0), song->timecodeStart});
        ++i;
    }
    return list;
}

struct Store {
    explicit Store(LibraryPtr library)
        : store(dir.filePath(QStringLiteral("libraries")), {library}, library, std::nullopt, clock, {})
    {
        store.compareNext = false;
    }
    void take(const QList<DeskSong> &list) { store.takeList(list, 170, SongNumbers::standard(), QStringLiteral("SHOW-1")); }

    QTemporaryDir dir;
    QtClock clock;
    LibraryStore store;
};

int uidHashCompare(const SongLibrary &library, const QList<DeskSong> &list)
{
    QHash<QString, const Song *> byUid;
    byUid.reserve(qsizetype(library.songs.size()));
    for (const SongPtr &song : library.songs)
        byUid.insert(song->uid, song.get());
    int differing = 0;
    for (const DeskSong &desk : list) {
        const Song *song = byUid.value(desk.uid);
        differing += !song || song->deskName != desk.name || song->bpm != desk.bpm
            || song->timecodeStart != desk.timecodeStart;
    }
    return differing;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    constexpr int rounds = 15;
    std::printf("ratio of ours to the peer, median (spread) over interleaved rounds:\n");
    for (const int songs : {500, 2000, 16000}) {
        const LibraryPtr library = libraryOf(songs);
        const QList<DeskSong> list = deskListOf(*library);
        volatile int sink = 0;
        const interleaved::Measure peer = [&] {
            return interleaved::nanoseconds([&] { sink = uidHashCompare(*library, list); });
        };

        // The list the desk sends after every change of its showfile: the library already holds these songs.
        Store steady(library);
        steady.take(list);
        interleaved::compare(QStringLiteral("next desk list, %1 songs / uid-hash index").arg(songs).toStdString(),
                             [&] { return interleaved::nanoseconds([&] { steady.take(list); }); }, peer, rounds, 5);

        // The first list after start-up, into a library read from its file (nothing of it worked out yet).
        interleaved::compare(QStringLiteral("first desk list, %1 songs / uid-hash index").arg(songs).toStdString(),
                             [&] {
                                 Store fresh(libraryOf(songs));
                                 return interleaved::nanoseconds([&] { fresh.take(list); });
                             },
                             peer, rounds, 5);
    }
    return 0;
}
