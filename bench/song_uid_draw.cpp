// The ID of one new song of a large store (a song made, then taken back, as New Song and undo do), drawn against
// every library's songs through their uid indexes, beside the check the program made before for a copy: an ID drawn
// without looking, then looked for among the active library's songs one by one. Sizes are the songs of the store,
// nine tenths of them in the active library.
#include "library/song_uid_draw.h"
#include "library/song_library.h"

#include "abba.h"
#include "large_library.h"

#include <cstdio>
#include <memory>

int main()
{
    std::printf("a new song's ID drawn against the store's uid indexes / drawn blind, then looked for song by song:\n");
    for (const int songs : {2000, 20000, 100000}) {
        auto active = std::make_shared<SongLibrary>(largeLibrary({songs * 9 / 10, 0, 0}));
        auto other = std::make_shared<SongLibrary>(largeLibrary({songs / 10, 0, 0}));
        const QDateTime made(QDate(2026, 1, 1), QTime(12, 0));
        std::size_t sink = 0;
        const auto makeAndTakeBack = [&](QString uid) {
            sink += std::size_t(uid.size());
            active->songs.push_back(Song::made(std::move(uid), QStringLiteral("New song"), made));
            active->songs.pop_back();
        };
        const auto ours = [&] {
            SongUidDraw draw({&active->uidIndex(), &other->uidIndex()}, SongUidSource::system());
            makeAndTakeBack(draw.next());
        };
        const auto peer = [&] {
            SongUidDraw blind({}, SongUidSource::system());
            QString uid = blind.next();
            while (active->song(uid))
                uid = blind.next();
            makeAndTakeBack(uid);
        };
        printAbba(QStringLiteral("%L1 songs").arg(songs).toStdString().c_str(), abba(ours, peer));
        if (sink == 0)
            std::printf("(nothing drawn)\n");
    }
    return 0;
}
