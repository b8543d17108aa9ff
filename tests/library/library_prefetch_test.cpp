/*
 * Checks that library files read ahead by a LibraryPrefetch are used by the store's load only
 * while they still match the disk, the folder and the size limit, and that the load reads for
 * itself otherwise. The test clock tells the two apart: a song without a creation time gets the
 * time of its reading. So a test writes such files, waits for the prefetch, moves the clock on a
 * minute and only then loads.
 */
#include "library/library_file.h"

#include "store_fixture.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#endif

namespace {

// Puts from in to's place in one step, as a save does; the C library's rename does not replace a file on Windows.
bool replaceFile(const QString &from, const QString &to)
{
#ifdef Q_OS_WIN
    // The converted strings are temporaries that live until the call returns, so the pointers from
    // utf16 are good for just that long.
    return MoveFileExW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(from).utf16()),
                       reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(to).utf16()),
                       MOVEFILE_REPLACE_EXISTING);
#else
    // POSIX rename replaces an existing target in one step. It returns 0 on success, hence the
    // comparison.
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
#endif
}

} // namespace

namespace {

class PrefetchTest : public StoreTest {
protected:
    // The limit defaults to the one for real libraries. The reference returned is good until the
    // next load replaces the store.
    LibraryStore &loadWith(LibraryPrefetch &prefetched, qint64 largestFile = largestLibraryFile)
    {
        // The old store goes first, so that two of them don't hold the same folder at once.
        store.reset();
        store = LibraryStore::load(platform.appSupportFolder(), clock, hooks(), largestFile, &prefetched);
        return *store;
    }

    // A library file whose one song gives no time it was made: the reading gives it the clock's time then, which
    // tells a file read ahead from one read by the load.
    QString writeUndatedLibrary(const QString &name, const QString &songName)
    {
        SongLibrary library(name);
        addSong(library, songName, QStringLiteral("S1"));
        QJsonObject top = QJsonDocument::fromJson(LibraryFile::encode(library, clock.now())).object();
        QJsonArray songs = top.value(QStringLiteral("songs")).toArray();
        QJsonObject song = songs.at(0).toObject();
        song.remove(QStringLiteral("createdAt"));
        // Qt's JSON values are copies, so the changed song has to be put back into the array, and
        // the array into the top object, or the file would keep its time.
        songs.replace(0, song);
        top.insert(QStringLiteral("songs"), songs);
        const QString path = ownFile(library);
        writeFile(path, QJsonDocument(top).toJson());
        return path;
    }

    static QStringList namesOf(const LibraryStore &s)
    {
        QStringList names;
        for (const LibraryPtr &library : s.libraries())
            names << library->name;
        return names;
    }
};

TEST_F(PrefetchTest, whatWasReadAheadIsTakenAndLoadsAsTheStoreWouldReadIt)
{
    writeUndatedLibrary(QStringLiteral("Band"), QStringLiteral("Intro"));
    writeUndatedLibrary(QStringLiteral("Acoustic"), QStringLiteral("Ballad"));
    // One file that can't be read and one whose ending takes it out of the libraries: just the
    // first may be reported.
    writeFile(support(QStringLiteral("libraries/broken.json")), "not json");
    writeFile(support(QStringLiteral("libraries/old.json.deleted")), "not json either");
    const QDateTime readAhead = clock.now();

    LibraryPrefetch prefetched(platform.appSupportFolder(), clock);
    // The reading must be over before the clock moves, or a song could get the later time.
    prefetched.wait();
    clock.advance(60'000);
    LibraryStore &s = loadWith(prefetched);
    // Band was written first but comes second, so the list doesn't follow the order of writing.
    EXPECT_EQ(namesOf(s), (QStringList{QStringLiteral("Acoustic"), QStringLiteral("Band")}));
    for (const LibraryPtr &library : s.libraries()) {
        ASSERT_EQ(library->songs.size(), 1u);
        // The time is kept in whole seconds: a reading at 20:00:00.250 gives 20:00:00. It is the
        // time before the minute passed, so the load took what was read ahead.
        EXPECT_EQ(library->songs[0]->createdAt, readAhead.addMSecs(-readAhead.time().msec()));
    }
    // The broken file is reported once, although the prefetch read it before the load did.
    ASSERT_EQ(problems.size(), 1);
    EXPECT_TRUE(problems[0].startsWith(QStringLiteral("Couldn't read the library file broken.json (")));

    // What the store reads for itself is the same, but for the time.
    const QStringList aheadNames = namesOf(s);
    // Copied before problems is cleared for the second load.
    const QStringList aheadProblems = problems;
    problems.clear();
    LibraryStore &again = load();
    EXPECT_EQ(namesOf(again), aheadNames);
    EXPECT_EQ(problems, aheadProblems);
}

TEST_F(PrefetchTest, aFileChangedAddedOrRemovedSinceIsReadAsItIsNow)
{
    const QString changed = writeUndatedLibrary(QStringLiteral("Band"), QStringLiteral("Intro"));
    const QString removed = writeUndatedLibrary(QStringLiteral("Gone"), QStringLiteral("Old"));
    LibraryPrefetch prefetched(platform.appSupportFolder(), clock);
    prefetched.wait();

    // Of the same size and time, put in its place as a save does: only that it is another file tells.
    QByteArray bytes = readFile(changed);
    // Both words have five letters, so the file's size stays the same.
    bytes.replace("Intro", "Outro");
    // Taken before the swap, since the old file's time is gone afterwards.
    const QDateTime modified = QFileInfo(changed).lastModified();
    const QString replacement = changed + QStringLiteral(".new");
    writeFile(replacement, bytes);
    {
        QFile file(replacement);
        // The file must be open for its time to be set, and it is set after the writing, which
        // would change it again.
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
    }
    ASSERT_TRUE(replaceFile(replacement, changed));
    // The prefetch still holds this library, so the load must notice that its file is gone.
    ASSERT_TRUE(QFile::remove(removed));
    writeUndatedLibrary(QStringLiteral("New"), QStringLiteral("Fresh"));
    clock.advance(60'000);

    LibraryStore &s = loadWith(prefetched);
    EXPECT_EQ(namesOf(s), (QStringList{QStringLiteral("Band"), QStringLiteral("New")}));
    EXPECT_EQ(s.libraries()[0]->songs[0]->name, QStringLiteral("Outro"));
    // Both songs carry the time of the load, so neither came from the prefetch.
    for (const LibraryPtr &library : s.libraries())
        EXPECT_EQ(library->songs[0]->createdAt, clock.now().addMSecs(-clock.now().time().msec()));
    EXPECT_TRUE(problems.isEmpty());
}

TEST_F(PrefetchTest, aPrefetchOfAnotherFolderOrSizeLimitIsNotTaken)
{
    writeUndatedLibrary(QStringLiteral("Band"), QStringLiteral("Intro"));
    LibraryPrefetch elsewhere(platform.appSupportFolder() + QStringLiteral("/elsewhere"), clock);
    // 64 bytes is less than the library file takes, so this prefetch has the right folder but
    // can't have read the library.
    LibraryPrefetch smaller(platform.appSupportFolder(), clock, 64);
    elsewhere.wait();
    smaller.wait();
    clock.advance(60'000);

    for (LibraryPrefetch *prefetched : {&elsewhere, &smaller}) {
        LibraryStore &s = loadWith(*prefetched);
        EXPECT_EQ(namesOf(s), QStringList{QStringLiteral("Band")});
        // The load's own time shows that the file was read now, with the store's limit.
        EXPECT_EQ(s.active()->songs[0]->createdAt, clock.now().addMSecs(-clock.now().time().msec()));
    }
    // The small limit is its own: the file is too large for it, and not for the store.
    EXPECT_TRUE(problems.isEmpty());
}

TEST_F(PrefetchTest, anEmptyFolderAndTheOlderSingleFileLoadAsWithoutIt)
{
    {
        // Not waited for, so the load may get it while it is still reading.
        LibraryPrefetch prefetched(platform.appSupportFolder(), clock);
        EXPECT_EQ(namesOf(loadWith(prefetched)), QStringList{QStringLiteral("My Library")});
    }
    // The store is closed before its folder is removed, and the prefetch above has already ended
    // with its block.
    store.reset();
    ASSERT_TRUE(QDir(support(QStringLiteral("libraries"))).removeRecursively());
    SongLibrary older(QStringLiteral("Older"));
    // The older single file lies beside the libraries folder, not in it, and the load must find it
    // there even with a prefetch given.
    writeFile(support(QStringLiteral("library.json")), LibraryFile::encode(older, clock.now()));
    LibraryPrefetch prefetched(platform.appSupportFolder(), clock);
    EXPECT_EQ(namesOf(loadWith(prefetched)), QStringList{QStringLiteral("Older")});
}

} // namespace
