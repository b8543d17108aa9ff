// The store's saves on the program's own clock: written off the event loop, from a copy of the library made when
// the save began, in the order of the saves, and waited for on exit.
#include "store_fixture.h"

#include "library/library_file.h"
#include "support/test_helpers.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// Holds the clock's thread until opened, so a save can be caught while it waits to be written.
class Gate {
public:
    ~Gate()
    {
        open();
        if (m_opener.joinable())
            m_opener.join();
    }
    Gate(const Gate &) = delete;
    Gate &operator=(const Gate &) = delete;
    Gate(Clock &clock, QObject *context)
    {
        clock.offThread(
            context,
            [this] {
                std::unique_lock lock(m_mutex);
                m_opened.wait(lock, [this] { return m_open; });
            },
            [] {});
    }
    void open()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_opened.notify_all();
    }
    // Opens from another thread a little later, while this one waits for the saves.
    void openSoon()
    {
        m_opener = std::thread([this] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            open();
        });
    }

private:
    std::thread m_opener;
    std::mutex m_mutex;
    std::condition_variable m_opened;
    bool m_open = false;
};

// A save of the library, renamed to the name, waiting behind a gate held since before the rename.
class HeldSave : public StoreOnQtClock {
protected:
    std::unique_ptr<Gate> holdSaveOf(LibraryStore &s, const LibraryPtr &library, const QString &name)
    {
        auto gate = std::make_unique<Gate>(clock, &m_context);
        s.rename(library, name);
        pumpFor(700); // the save's timer runs out, and the save waits behind the gate
        return gate;
    }

private:
    QObject m_context;
};

} // namespace

TEST_F(HeldSave, aSaveHoldsTheLibraryAsItWasWhenTheSaveBeganAndTheNextEditGoesInTheNextSave)
{
    LibraryStore &s = load();
    const LibraryPtr library = s.active();
    const auto gate = holdSaveOf(s, library, QStringLiteral("First"));
    EXPECT_FALSE(readFile(ownFile(*library)).contains("\"First\""));
    s.rename(library, QStringLiteral("Second"));
    gate->open();
    clock.finishOffThread();
    EXPECT_TRUE(readFile(ownFile(*library)).contains("\"First\""));
    ASSERT_TRUE(pumpUntil([&] { return readFile(ownFile(*library)).contains("\"Second\""); }));
    EXPECT_FALSE(QFileInfo::exists(ownFile(*library) + QStringLiteral(".saving")));
    EXPECT_TRUE(problems.isEmpty());
}

TEST_F(HeldSave, theExitWaitsForTheSavesBeingWrittenThenWritesTheLatestAfterThem)
{
    LibraryStore &s = load();
    const LibraryPtr library = s.active();
    const auto gate = holdSaveOf(s, library, QStringLiteral("First"));
    s.rename(library, QStringLiteral("Last"));
    gate->openSoon();
    s.savePending();
    const QByteArray saved = readFile(ownFile(*library));
    EXPECT_TRUE(saved.contains("\"Last\""));
    const LibraryFileRead read = LibraryFile::decode(saved, clock.now());
    ASSERT_TRUE(read.library);
    EXPECT_EQ(read.library->name, QStringLiteral("Last"));
    EXPECT_TRUE(s.unsavedLibraries().empty());
}

TEST_F(HeldSave, aLibraryDeletedWhileItsSaveIsBeingWrittenDoesNotComeBack)
{
    LibraryStore &s = load();
    const LibraryPtr library = s.create(QStringLiteral("Going"));
    s.savePending();
    ASSERT_TRUE(QFileInfo::exists(ownFile(*library)));
    const auto gate = holdSaveOf(s, library, QStringLiteral("Gone"));
    gate->openSoon();
    ASSERT_TRUE(s.deleteLibrary(library));
    clock.finishOffThread();
    EXPECT_FALSE(QFileInfo::exists(ownFile(*library)));
    EXPECT_TRUE(readFile(ownFile(*library) + QStringLiteral(".deleted")).contains("\"Gone\""));
}

TEST_F(StoreOnQtClock, aSaveThatCannotWriteIsLoggedOnTheLoopAndTriedAgainOnExit)
{
    LibraryStore &s = load();
    const LibraryPtr library = s.active();
    // Something in the way of the temporary file: the write fails before the real file is touched.
    ASSERT_TRUE(QDir().mkpath(ownFile(*library) + QStringLiteral(".saving/blocked")));
    s.rename(library, QStringLiteral("Lost"));
    ASSERT_TRUE(pumpUntil([&] { return !problems.isEmpty(); }));
    ASSERT_EQ(problems.size(), 1);
    EXPECT_TRUE(problems[0].startsWith(QStringLiteral("Couldn't save Lost: "))) << problems[0].toStdString();
    ASSERT_EQ(s.unsavedLibraries().size(), 1u);
    EXPECT_FALSE(QFileInfo::exists(ownFile(*library)));

    ASSERT_TRUE(QDir(ownFile(*library) + QStringLiteral(".saving")).removeRecursively());
    s.savePending();
    EXPECT_TRUE(readFile(ownFile(*library)).contains("\"Lost\""));
    EXPECT_TRUE(s.unsavedLibraries().empty());
}

TEST(SongLibraryCopy, aDetachedCopySharesNoObjectAndEncodesAsTheLibrary)
{
    const QDateTime at(QDate(2025, 3, 5), QTime(20, 0));
    SongLibrary library(QStringLiteral("Band"), {QStringLiteral("SHOW-1")});
    auto song = std::make_shared<Song>(QStringLiteral("Intro"), at, 120, QStringLiteral("S1"));
    auto lost = std::make_shared<Song>(QStringLiteral("Not in the library"), at, 90, QStringLiteral("S9"));
    library.songs.push_back(song);
    auto show = std::make_shared<Show>(QStringLiteral("Gig"), at, at);
    show->setlist.push_back(std::make_shared<SetlistEntry>(song, SetlistMarks{.startsEncore = true}));
    show->setlist.push_back(std::make_shared<SetlistEntry>(lost, SetlistMarks{.isCut = true}));
    library.shows.push_back(show);

    const std::shared_ptr<const SongLibrary> copy = library.detachedCopy();
    EXPECT_EQ(LibraryFile::encode(*copy, at), LibraryFile::encode(library, at));
    ASSERT_EQ(copy->songs.size(), 1u);
    ASSERT_EQ(copy->shows.size(), 1u);
    EXPECT_NE(copy->songs[0], song);
    EXPECT_NE(copy->shows[0], show);
    EXPECT_NE(copy->shows[0]->setlist[0], show->setlist[0]);
    EXPECT_EQ(copy->shows[0]->setlist[0]->song, copy->songs[0]);
    EXPECT_EQ(copy->shows[0]->setlist[1]->song, nullptr);

    song->name = QStringLiteral("Changed");
    EXPECT_EQ(copy->songs[0]->name, QStringLiteral("Intro"));
}
