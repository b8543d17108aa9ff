// The store's saves on the program's own clock: written off the event loop, from a copy of the library made when
// the save began, in the order of the saves, and waited for on exit.
#include "store_fixture.h"

#include "library/library_file.h"
#include "library/library_save_copy.h"
#include "support/named_rows.h"
#include "support/test_helpers.h"

#include <condition_variable>
#include <functional>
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
        return holdSave([&] { s.rename(library, name); });
    }
    std::unique_ptr<Gate> holdSave(const std::function<void()> &edit)
    {
        auto gate = std::make_unique<Gate>(clock, &m_context);
        edit();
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

// Saves after edits of one song copy that song alone again; the copy a save still waits to write is left as it
// is, so it writes the song as it was when that save began.
TEST_F(HeldSave, aSaveWaitingToBeWrittenKeepsTheSongAsItWasWhileTheNextEditOfItIsSaved)
{
    LibraryStore &s = load();
    const LibraryPtr library = s.active();
    const SongPtr song = addSong(*library, QStringLiteral("Intro"));
    s.changed();
    s.savePending();
    const auto noted = [&](const QString &notes) {
        song->notes = notes;
        s.changedSongs({song});
    };
    const auto first = holdSave([&] { noted(QStringLiteral("First notes")); });
    const auto second = holdSave([&] { noted(QStringLiteral("Second notes")); });
    first->open();
    ASSERT_TRUE(pumpUntil([&] { return readFile(ownFile(*library)).contains("First notes"); }));
    second->open();
    ASSERT_TRUE(pumpUntil([&] { return readFile(ownFile(*library)).contains("Second notes"); }));
    const LibraryFileRead read = LibraryFile::decode(readFile(ownFile(*library)), clock.now());
    ASSERT_TRUE(read.library);
    ASSERT_EQ(read.library->songs.size(), 1u);
    EXPECT_EQ(read.library->songs[0]->name, QStringLiteral("Intro"));
    EXPECT_TRUE(problems.isEmpty());
}

TEST_F(HeldSave, theExitWritesTheSaveThatWaitedForTheOneBeingWritten)
{
    LibraryStore &s = load();
    const LibraryPtr library = s.active();
    const SongPtr song = addSong(*library, QStringLiteral("Intro"));
    s.changed();
    s.savePending();
    const auto gate = holdSave([&] {
        song->notes = QStringLiteral("First notes");
        s.changedSongs({song});
    });
    song->notes = QStringLiteral("Last notes");
    s.changedSongs({song});
    pumpFor(700); // this save's timer runs out while the first is still being written
    gate->openSoon();
    s.savePending();
    EXPECT_TRUE(readFile(ownFile(*library)).contains("Last notes"));
    EXPECT_TRUE(s.unsavedLibraries().empty());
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

// The copy kept for saves: after edits that name their part it copies that part again, in the same copy, and
// anything else makes a new one.
class SaveCopyTest : public ::testing::Test {
public:
    SaveCopyTest()
    {
        library.songs = {intro, outro};
        show->setlist.push_back(std::make_shared<SetlistEntry>(intro));
        library.shows.push_back(show);
    }

    const QDateTime at{QDate(2025, 3, 5), QTime(20, 0)};
    SongLibrary library{QStringLiteral("Band")};
    SongPtr intro = std::make_shared<Song>(QStringLiteral("Intro"), at, 120, QStringLiteral("S1"));
    SongPtr outro = std::make_shared<Song>(QStringLiteral("Outro"), at, 90, QStringLiteral("S2"));
    ShowPtr show = std::make_shared<Show>(QStringLiteral("Gig"), at, at);
    LibrarySaveCopy saves;
};

TEST_F(SaveCopyTest, anEditOfASongCopiesThatSongAgainIntoTheSameCopy)
{
    const std::shared_ptr<const SongLibrary> first = saves.take(library);
    const SongPtr untouched = first->songs[1];
    intro->bpm = 128;
    saves.changed({{intro}, {}});
    const std::shared_ptr<const SongLibrary> next = saves.take(library);
    EXPECT_EQ(next, first);
    EXPECT_EQ(next->songs[0]->bpm, 128);
    EXPECT_NE(next->songs[0], intro);
    EXPECT_EQ(next->songs[1], untouched);
    EXPECT_EQ(next->shows[0]->setlist[0]->song, next->songs[0]);
    EXPECT_EQ(LibraryFile::encode(*next, at), LibraryFile::encode(library, at));
}

TEST_F(SaveCopyTest, anEditOfAShowCopiesItAgainWithTheCopysSongs)
{
    const std::shared_ptr<const SongLibrary> first = saves.take(library);
    show->name = QStringLiteral("Big gig");
    show->setlist.push_back(std::make_shared<SetlistEntry>(outro, SetlistMarks{.isCut = true}));
    saves.changed({{}, {show}});
    const std::shared_ptr<const SongLibrary> next = saves.take(library);
    EXPECT_EQ(next, first);
    ASSERT_EQ(next->shows[0]->setlist.size(), 2u);
    EXPECT_NE(next->shows[0], show);
    EXPECT_EQ(next->shows[0]->setlist[1]->song, next->songs[1]);
    EXPECT_EQ(LibraryFile::encode(*next, at), LibraryFile::encode(library, at));
}

struct NewSaveCopyCase {
    const char *name;
    std::function<void(SaveCopyTest &test)> change;
};

class NewSaveCopy : public SaveCopyTest, public ::testing::WithParamInterface<NewSaveCopyCase> {};

// A change that said nothing of its part, or a part the copy does not hold, is copied whole.
TEST_P(NewSaveCopy, isMadeWhole)
{
    const std::shared_ptr<const SongLibrary> first = saves.take(library);
    GetParam().change(*this);
    const std::shared_ptr<const SongLibrary> next = saves.take(library);
    EXPECT_NE(next, first);
    EXPECT_EQ(LibraryFile::encode(*next, at), LibraryFile::encode(library, at));
}

INSTANTIATE_TEST_SUITE_P(Changes, NewSaveCopy,
                         ::testing::Values(NewSaveCopyCase{"afterAChangeThatNamedNoPart",
                                                           [](SaveCopyTest &t) {
                                                               t.library.name = QStringLiteral("Crew");
                                                               t.outro->notes = QStringLiteral("Fog");
                                                               t.saves.changedWhole();
                                                           }},
                                           NewSaveCopyCase{"forASongItDoesNotHold",
                                                           [](SaveCopyTest &t) {
                                                               auto added = std::make_shared<Song>(
                                                                   QStringLiteral("Encore"), t.at, 100);
                                                               t.library.songs[1] = added;
                                                               t.saves.changed({{added}, {}});
                                                           }}),
                         [](const auto &info) { return std::string(info.param.name); });

// --- Folder copies off the event loop ---------------------------------------------------------------------------

namespace {

class CopyOffTheLoop : public HeldSave {
protected:
    LibraryStore &loadWithFolder()
    {
        QDir().mkpath(m_dir);
        LibraryStore &s = load();
        s.rename(s.active(), QStringLiteral("Band"));
        s.setLibraryFolder(m_dir);
        s.savePending();
        return s;
    }
    [[nodiscard]] QString copyPath() const { return QDir(m_dir).filePath(QStringLiteral("Band.bandwingbook")); }
    [[nodiscard]] QByteArray folderCopy() const { return readFile(copyPath()); }
    [[nodiscard]] const QString &dir() const { return m_dir; }

private:
    QString m_dir = support(QStringLiteral("mirror"));
};

} // namespace

// The copy after an edit is the export form of the library as the save wrote it, with the copy's own stamp.
TEST_F(CopyOffTheLoop, theCopyAfterAnEditIsTheExportFormOfTheSavedLibrary)
{
    LibraryStore &s = loadWithFolder();
    const SongPtr song = addSong(*s.active(), QStringLiteral("Intro"));
    song->onDesk = true;
    song->deskName = QStringLiteral("Intro on the desk");
    s.changed();
    ASSERT_TRUE(pumpUntil([&] { return folderCopy().contains("Intro"); }));
    const QByteArray copy = folderCopy();
    const LibraryFileRead read = LibraryFile::decode(copy, clock.now());
    ASSERT_TRUE(read.library);
    const qsizetype stamp = copy.indexOf("\"exportedAt\": \"") + 15;
    const QDateTime copiedAt = QDateTime::fromString(QString::fromUtf8(copy.mid(stamp, 20)), Qt::ISODate);
    ASSERT_TRUE(copiedAt.isValid());
    const LibraryFileRead saved = LibraryFile::decode(readFile(ownFile(*s.active())), clock.now());
    ASSERT_TRUE(saved.library);
    EXPECT_EQ(copy, LibraryFile::encode(*saved.library, copiedAt, true));
    EXPECT_FALSE(copy.contains("Intro on the desk"));
    EXPECT_TRUE(problems.isEmpty());
}

// A copy whose timer has not run yet is written at the exit; so is one still being written when the exit comes,
// and the exit writes nothing before it.
TEST_F(CopyOffTheLoop, theExitWritesThePendingCopyAndWaitsForTheOneBeingWritten)
{
    LibraryStore &s = loadWithFolder();
    const SongPtr song = addSong(*s.active(), QStringLiteral("Intro"));
    s.changed();
    pumpFor(700); // saved; its copy waits for its timer
    EXPECT_FALSE(folderCopy().contains("Intro"));
    s.savePending();
    EXPECT_TRUE(folderCopy().contains("Intro"));

    const auto gate = holdSave([&] {
        song->notes = QStringLiteral("Held notes");
        s.changedSongs({song});
    });
    pumpFor(1100); // the copy's timer runs out: the copy waits behind the save, behind the gate
    EXPECT_FALSE(folderCopy().contains("Held notes"));
    gate->openSoon();
    s.savePending();
    EXPECT_TRUE(folderCopy().contains("Held notes"));
    EXPECT_TRUE(readFile(ownFile(*s.active())).contains("Held notes"));
    EXPECT_TRUE(problems.isEmpty());
}

// Another computer's copy that an edit's copy replaces goes into Backups first, and the log says so; a folder
// gone is logged once, as before.
TEST_F(CopyOffTheLoop, anotherComputersCopyIsKeptAndAMissingFolderLoggedFromTheCopyOffTheLoop)
{
    LibraryStore &s = loadWithFolder();
    SongLibrary elsewhere(QStringLiteral("Band"), QStringList{}, s.active()->libraryID);
    addSong(elsewhere, QStringLiteral("Written elsewhere"));
    const QByteArray theirs = LibraryFile::encode(elsewhere, clock.now(), true);
    writeFile(copyPath(), theirs);
    addSong(*s.active(), QStringLiteral("Written here"));
    s.changed();
    ASSERT_TRUE(pumpUntil([&] { return folderCopy().contains("Written here"); }));
    ASSERT_TRUE(pumpUntil([&] { return !infos.isEmpty(); }));
    EXPECT_TRUE(infos.last().startsWith(QStringLiteral("The library folder held a different copy of Band.")))
        << infos.last().toStdString();
    const QStringList backups = QDir(QDir(dir()).filePath(QStringLiteral("Backups"))).entryList(QDir::Files);
    ASSERT_EQ(backups.size(), 1);
    EXPECT_EQ(readFile(QDir(dir()).filePath(QStringLiteral("Backups/") + backups[0])), theirs);

    ASSERT_TRUE(QDir(dir()).removeRecursively());
    addSong(*s.active(), QStringLiteral("After the folder went"));
    s.changed();
    ASSERT_TRUE(pumpUntil([&] { return s.folderProblem().has_value(); }));
    ASSERT_EQ(problems.size(), 1);
    EXPECT_TRUE(problems[0].startsWith(QStringLiteral("Can't reach the library folder"))) << problems[0].toStdString();
}
