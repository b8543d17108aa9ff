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
        DeskSong desk = asDeskSong(*song);
        desk.name = deskSafeName(desk.name);
        desk.bpm += i % 100 == 7 ? 4 : 0;
        list.append(desk);
        ++i;
    }
    return list;
}

struct Store {
    explicit Store(LibraryPtr library)
        : store(dir.filePath(QStringLiteral("libraries")), {library}, library, std::nullopt, clock, {})
    {
        store.setCompareNext(false);
    }
    void take(const QList<DeskSong> &list)
    {
        store.takeList({.songs = list,
                        .showfileID = QStringLiteral("SHOW-1"),
                        .archiveMacro = 170,
                        .songNumbers = SongNumbers::standard()});
    }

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
        differing +=
            !song || song->deskName != desk.name || song->bpm != desk.bpm || song->timecodeStart != desk.timecodeStart;
    }
    return differing;
}

// The longest names the desk's list keeps (it cuts each at 256 characters): the names of a desk list that a test
// rig sent unasked, every one 60,000 characters long before the cut.
QList<DeskSong> longNamedList(int songs)
{
    QList<DeskSong> list;
    list.reserve(songs);
    for (int i = 0; i < songs; ++i) {
        QString name = QStringLiteral("Song %1 ").arg(i);
        name += QString(256 - name.size(), QChar(u'a' + i % 26));
        list.append(DeskSong{QStringLiteral("L%1").arg(i), name, 120, i + 1, 200 + i, 101 + i, i * 1.0});
    }
    return list;
}

// The least a merge of new songs must do: one song made for each listed one, found again by its uid.
int makeSongs(const QList<DeskSong> &list)
{
    std::vector<SongPtr> songs;
    QHash<QString, std::size_t> byUid;
    const QDateTime now = QDateTime::currentDateTime();
    for (const DeskSong &desk : list) {
        byUid.insert(desk.uid, songs.size());
        songs.push_back(std::make_shared<Song>(appName(desk.name), now, desk.bpm, desk.uid));
    }
    return int(songs.size());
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
        interleaved::compare(
            QStringLiteral("next desk list, %1 songs / uid-hash index").arg(songs).toStdString(),
            [&] { return interleaved::nanoseconds([&] { steady.take(list); }); }, peer, rounds, 5);

        // The first list after start-up, into a library read from its file (nothing of it worked out yet).
        interleaved::compare(
            QStringLiteral("first desk list, %1 songs / uid-hash index").arg(songs).toStdString(),
            [&] {
                Store fresh(libraryOf(songs));
                return interleaved::nanoseconds([&] { fresh.take(list); });
            },
            peer, rounds, 5);
    }

    // A list of 30,000 songs of the longest names the list keeps, into a library that holds none of them.
    const QList<DeskSong> longList = longNamedList(30000);
    volatile int made = 0;
    interleaved::compare(
        "30,000 new songs of 256-character names / making them",
        [&] {
            Store fresh(std::make_shared<SongLibrary>(QStringLiteral("Band")));
            return interleaved::nanoseconds([&] { fresh.take(longList); });
        },
        [&] { return interleaved::nanoseconds([&] { made = makeSongs(longList); }); }, 5);
    return 0;
}
