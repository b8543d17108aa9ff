/*
 * Brings libraries, made as a file would bring them, into a store that already holds Band and
 * Crew, and checks what becomes of both sides. An import either refuses with a sentence and leaves
 * the store as it was, or adds the library, adds a copy of it, or puts it in the place of a given
 * one. SetUp saves the two libraries first, so a test can compare the list and the bytes on disk
 * before and after. Library saves wait on a timer of the test clock, so the tests advance it or
 * call savePending before looking for a new save.
 */
#include "store_fixture.h"

#include "library/library_file.h"
#include "support/named_rows.h"

#include <functional>

namespace {

// One sentence serves all the damaged cases, also where the bad ID is the library's own or a
// showfile's and the song IDs are fine.
const QString damagedSentence = QStringLiteral("This library file is damaged: some of its song IDs aren't right, so "
                                               "it wasn't imported. Nothing was changed.");

// Band is active and first in the list, Crew comes second. Each has one showfile link, so an
// incoming library can clash with either of them by its ID or by a link.
class ImportTest : public StoreTest {
protected:
    void SetUp() override
    {
        LibraryStore &s = load();
        band = s.active();
        s.rename(band, QStringLiteral("Band"));
        // One song here against the two of fromFile: the count alone tells the library that was
        // here from the one that came in.
        addSong(*band, QStringLiteral("Here"), QStringLiteral("HERE1"));
        band->deskIDs = {QStringLiteral("SF-BAND")};
        crew = s.create(QStringLiteral("Crew"));
        crew->deskIDs = {QStringLiteral("SF-CREW")};
        // Makes Band the active library whatever create did, since the tests start from that.
        s.select(band);
        // Band needs a file on disk before the import, or there would be no earlier bytes to
        // compare with.
        s.savePending();
        // Drops what the setup logged, so a line found in infos comes from the test's own steps.
        infos.clear();
    }

    // A library as a file would bring it: two songs on the desk, one show, a showfile base.
    LibraryPtr fromFile(const QString &name, const QString &libraryID = QStringLiteral("FILE-1"))
    {
        // The default ID stands for a library new to the store. A test that wants a clash passes
        // the ID of band or crew instead.
        auto library = std::make_shared<SongLibrary>(name, QStringList{}, libraryID);
        for (const QString &uid : {QStringLiteral("A1"), QStringLiteral("B2")}) {
            SongPtr song = addSong(*library, QStringLiteral("Song ") + uid, uid);
            // Desk state is filled in on purpose: the import has to clear it, and a check for
            // cleared values proves nothing if they were empty from the start.
            song->onDesk = true;
            song->timecodeOnDesk = true;
            song->lastSeenOnDesk = clock.now();
        }
        library->shows.push_back(std::make_shared<Show>(QStringLiteral("Gig"), clock.now(), clock.now()));
        library->showfileBaseID = QStringLiteral("BASE");
        library->showfileRevision = QStringLiteral("R7");
        library->showfileBase = QStringLiteral("{}");
        // Unlike the desk state, the frame rate has to survive the import, so it is looked for
        // again in the copy and in the saved file.
        library->timecodeFps = 25;
        return library;
    }

    // What the store holds, to show that a refused import changed nothing.
    [[nodiscard]] QStringList holding() const
    {
        // Gives one entry for each library in list order, such as FILE-1:Tour:SF-TOUR, and the
        // active one last. A changed order, name, link or selection shows up in a comparison.
        // Songs are not part of it, so a test that cares about them counts them itself.
        QStringList ids;
        for (const LibraryPtr &l : store->libraries())
            ids << l->libraryID + u':' + l->name + u':' + l->deskIDs.join(u',');
        ids << QStringLiteral("active ") + store->active()->libraryID;
        return ids;
    }

    // Shared pointers, so both libraries stay valid for a test even after a replacement has taken
    // one out of the store's list.
    LibraryPtr band;
    LibraryPtr crew;
};

TEST_F(ImportTest, aLibraryNameWithPercentSignsIsLoggedAsTyped)
{
    // With chained QString::arg calls, a name put in first would have its own %2 and %3 filled by
    // the later values. The name must come through untouched.
    LibraryPtr library = fromFile(QStringLiteral("Band %2 at %3"));
    const LibraryStore::Imported imported = store->importLibrary(library);
    ASSERT_NE(imported.library, nullptr);
    // Joined piece by piece, because building the expected line with arg could garble it in the
    // same way.
    const QString loaded = QStringLiteral("Loaded Band %2 at %3: ") + QString::number(library->songs.size())
        + QStringLiteral(" songs, ") + QString::number(library->shows.size()) + QStringLiteral(" shows.");
    EXPECT_TRUE(infos.contains(loaded)) << infos.join(u'\n').toStdString();
}

// The name becomes part of the test's name, for which GoogleTest takes only letters, digits and
// underscores. The function spoils a library that was fine until then.
struct DamagedCase {
    const char *name;
    std::function<void(SongLibrary &)> damage;
};

class DamagedImportTest : public ImportTest, public ::testing::WithParamInterface<DamagedCase> {};

TEST_P(DamagedImportTest, isRefusedWithTheDamagedSentenceAndNothingChanges)
{
    LibraryPtr library = fromFile(QStringLiteral("Strange"));
    GetParam().damage(*library);
    // The static check needs no store and gives the reason alone; the import further down must
    // refuse with the same sentence.
    EXPECT_EQ(LibraryStore::importProblem(*library), damagedSentence);

    const QStringList before = holding();
    const QByteArray bandFile = readFile(ownFile(*band));
    const LibraryStore::Imported imported = store->importLibrary(library);
    EXPECT_EQ(imported.library, nullptr);
    EXPECT_EQ(imported.problem, damagedSentence);
    EXPECT_EQ(holding(), before);
    // Well past the save delay, so a save wrongly started by the refused import would have reached
    // the disk by now.
    clock.advance(2000);
    EXPECT_EQ(readFile(ownFile(*band)), bandFile);
    EXPECT_FALSE(QFileInfo::exists(support(QStringLiteral("libraries/FILE-1.json"))));
}

// Each case spoils one kind of ID and leaves the rest as fromFile made it, so the refusal can only
// come from that ID. Slash, dot and quote would matter in a file name or a command. Ä is a letter
// to Unicode, so a check by QChar::isLetter would let it through.
INSTANTIATE_TEST_SUITE_P(
    Files, DamagedImportTest,
    ::testing::Values(DamagedCase{"libraryIdWithSlash",
                                  [](SongLibrary &l) { l.libraryID = QStringLiteral("../other"); }},
                      DamagedCase{"libraryIdWithDot", [](SongLibrary &l) { l.libraryID = QStringLiteral("ID.json"); }},
                      DamagedCase{"libraryIdEmpty", [](SongLibrary &l) { l.libraryID.clear(); }},
                      DamagedCase{"libraryIdWithQuote", [](SongLibrary &l) { l.libraryID = QStringLiteral("A\"B"); }},
                      DamagedCase{"songIdWithHyphen", [](SongLibrary &l) { l.songs[0]->uid = QStringLiteral("A-1"); }},
                      DamagedCase{"songIdEmpty", [](SongLibrary &l) { l.songs[1]->uid.clear(); }},
                      DamagedCase{"songIdNotAscii", [](SongLibrary &l) { l.songs[0]->uid = QStringLiteral("Ä1"); }},
                      DamagedCase{"twoSongsShareAnId", [](SongLibrary &l) { l.songs[1]->uid = l.songs[0]->uid; }},
                      DamagedCase{"showfileIdWithQuote",
                                  [](SongLibrary &l) {
                                      // The first ID is good, so the case passes only if the check
                                      // goes on to the second.
                                      l.deskIDs = {QStringLiteral("OK"), QStringLiteral("X\" ; Delete")};
                                  }},
                      DamagedCase{"showfileIdEmpty", [](SongLibrary &l) { l.deskIDs = {QString()}; }},
                      DamagedCase{"baseIdWithBlank", [](SongLibrary &l) { l.showfileBaseID = QStringLiteral("A B"); }}),
    [](const ::testing::TestParamInfo<DamagedCase> &info) { return std::string(info.param.name); });

TEST_F(ImportTest, aPlainFileNeedsNoCheckBeyondItsIds)
{
    LibraryPtr library = fromFile(QStringLiteral("Plain"));
    // Showfile IDs may hold an underscore and a hyphen, while a song ID such as A-1 is refused for
    // its hyphen.
    library->deskIDs = {QStringLiteral("SF_1-a")};
    EXPECT_EQ(LibraryStore::importProblem(*library), std::nullopt);
    // An empty base ID means there is no base and is accepted, unlike an empty entry in deskIDs.
    library->showfileBaseID.clear();
    EXPECT_EQ(LibraryStore::importProblem(*library), std::nullopt);
}

TEST_F(ImportTest, aNewLibraryIsAppendedActiveAndOffTheDesk)
{
    LibraryPtr library = fromFile(QStringLiteral("Tour"));
    library->deskIDs = {QStringLiteral("SF-TOUR")};
    // The spy must be listening before the import, or it would miss the signal.
    QSignalSpy notified(store.get(), &Observable::changed);
    const LibraryStore::Imported imported = store->importLibrary(library);
    ASSERT_EQ(imported.problem, std::nullopt);
    // Without a clash the store takes the very object it was given, so the checks below can look
    // at library itself.
    ASSERT_EQ(imported.library, library);
    ASSERT_EQ(store->libraries().size(), 3u);
    EXPECT_EQ(store->libraries().back(), library);
    EXPECT_EQ(store->active(), library);
    EXPECT_FALSE(store->canUndo());
    EXPECT_GE(notified.count(), 1);
    EXPECT_EQ(store->importNote, std::nullopt);
    EXPECT_EQ(library->deskIDs, QStringList{QStringLiteral("SF-TOUR")});
    // The file's desk marks say nothing of the desk used here, so both songs must start as not on
    // it and not seen.
    for (const SongPtr &song : library->songs) {
        EXPECT_FALSE(song->onDesk);
        EXPECT_FALSE(song->timecodeOnDesk);
        EXPECT_EQ(song->lastSeenOnDesk, std::nullopt);
    }
    // The base goes as a whole: ID, revision and content are cleared together, though the link to
    // SF-TOUR stays.
    EXPECT_TRUE(library->showfileBaseID.isEmpty());
    EXPECT_TRUE(library->showfileRevision.isEmpty());
    EXPECT_EQ(library->showfileBase, std::nullopt);
    EXPECT_TRUE(infos.contains(QStringLiteral("Loaded Tour: 2 songs, 1 shows.")));

    // 600 ms is just past the 500 ms a save waits, so both the library and the note of which one
    // is active are on disk.
    clock.advance(600);
    EXPECT_EQ(readFile(support(QStringLiteral("active-library"))), QByteArray("FILE-1"));
    const LibraryFileRead saved = LibraryFile::decode(readFile(ownFile(*library)), clock.now());
    ASSERT_TRUE(saved.library);
    EXPECT_EQ(saved.library->name, QStringLiteral("Tour"));
    EXPECT_EQ(saved.library->timecodeFps, 25);
}

TEST_F(ImportTest, keepBothAddsACopyWithANewIdAndLeavesTheOneHereAlone)
{
    LibraryPtr library = fromFile(QStringLiteral("Band"), band->libraryID);
    library->deskIDs = {QStringLiteral("SF-BAND")};
    // The first number, 301, is what the copy is asked for later, to show that the numbering came
    // along.
    library->setSongNumbers(SongNumbers(301, 399, 300, 100));
    const QByteArray bandFile = readFile(ownFile(*band));

    // The second argument asks to keep both. It is what lets a library with Band's ID in at all:
    // the copy gets a new ID and a new name.
    const LibraryStore::Imported imported = store->importLibrary(library, true);
    ASSERT_TRUE(imported.library);
    const LibraryPtr copy = imported.library;
    EXPECT_EQ(copy->name, QStringLiteral("Band (copy)"));
    EXPECT_NE(copy->libraryID, band->libraryID);
    // Band still holds SF-BAND, and a showfile belongs to one library, so the copy starts without
    // links.
    EXPECT_TRUE(copy->deskIDs.isEmpty());
    EXPECT_EQ(copy->songs.size(), 2u);
    EXPECT_EQ(copy->shows.size(), 1u);
    EXPECT_EQ(copy->timecodeFps, 25);
    EXPECT_EQ(copy->songNumbers().first(), 301);
    EXPECT_EQ(store->libraries().back(), copy);
    EXPECT_EQ(store->active(), copy);
    EXPECT_EQ(store->importNote, std::nullopt) << "a copy has no links to drop";

    EXPECT_EQ(band->deskIDs, QStringList{QStringLiteral("SF-BAND")});
    EXPECT_EQ(band->songs.size(), 1u);
    clock.advance(2000);
    EXPECT_EQ(readFile(ownFile(*band)), bandFile);
}

TEST_F(ImportTest, replacingBacksUpFirstAndKeepsThePlaceInTheList)
{
    LibraryPtr library = fromFile(QStringLiteral("Band from file"), band->libraryID);
    // The third argument names the library to replace. The incoming one has the same ID, so it
    // takes over Band's file too.
    const LibraryStore::Imported imported = store->importLibrary(library, false, band);
    ASSERT_EQ(imported.problem, std::nullopt);
    // Band was first of two. The new library is first of two as well, so it was put in Band's
    // place and not appended.
    EXPECT_EQ(store->libraries().front(), library);
    EXPECT_EQ(store->libraries().size(), 2u);
    EXPECT_EQ(store->active(), library);
    const QStringList backups = QDir(support(QStringLiteral("Backups"))).entryList(QDir::Files);
    ASSERT_EQ(backups.size(), 1);
    EXPECT_TRUE(backups.front().contains(QStringLiteral("before replacing it from a file")))
        << backups.front().toStdString();
    // The backup is decoded, not just found: one song means Band as it was, two would mean it was
    // written after the replacement.
    const LibraryFileRead old =
        LibraryFile::decode(readFile(support(QStringLiteral("Backups/") + backups.front())), clock.now());
    ASSERT_TRUE(old.library);
    EXPECT_EQ(old.library->songs.size(), 1u) << "the backup holds the library as it was";

    clock.advance(600);
    const LibraryFileRead saved = LibraryFile::decode(readFile(ownFile(*library)), clock.now());
    ASSERT_TRUE(saved.library);
    EXPECT_EQ(saved.library->name, QStringLiteral("Band from file"));
}

TEST_F(ImportTest, noReplaceWithoutABackupButKeepBothStillWorks)
{
    // A plain file of that name keeps the folder from being made, so the backup fails.
    writeFile(support(QStringLiteral("Backups")), "a file where the backups folder goes");
    const QStringList before = holding();
    LibraryPtr library = fromFile(QStringLiteral("Band from file"), band->libraryID);

    // The backup comes before any change, so when it fails there is nothing to take back and Band
    // stays active.
    const LibraryStore::Imported refused = store->importLibrary(library, false, band);
    EXPECT_EQ(refused.library, nullptr);
    EXPECT_EQ(refused.problem, QStringLiteral("Couldn't save a backup of Band before replacing it from a file."));
    EXPECT_EQ(holding(), before);
    EXPECT_EQ(store->active(), band);
    EXPECT_EQ(band->songs.size(), 1u);

    // Keeping both overwrites nothing and so needs no backup; it succeeds with the folder still
    // blocked.
    const LibraryStore::Imported copy = store->importLibrary(fromFile(QStringLiteral("Band"), band->libraryID), true);
    ASSERT_TRUE(copy.library);
    EXPECT_EQ(copy.library->name, QStringLiteral("Band (copy)"));
    EXPECT_EQ(store->libraries().size(), 3u);
}

TEST_F(ImportTest, aLibraryOfAnIdHereIsNotAddedASecondTime)
{
    const QStringList before = holding();
    // Crew's ID, but neither keep both nor a library to replace: the store must refuse, as two
    // libraries can't share an ID.
    const LibraryStore::Imported imported = store->importLibrary(fromFile(QStringLiteral("Twin"), crew->libraryID));
    EXPECT_EQ(imported.library, nullptr);
    EXPECT_TRUE(imported.problem.has_value());
    EXPECT_EQ(holding(), before);
}

TEST_F(ImportTest, showfileLinksOfOtherLibrariesAreDroppedAndSaid)
{
    LibraryPtr library = fromFile(QStringLiteral("Tour"));
    // Three of the four links belong to others. Crew owns two of them but is named once in the
    // note, and it comes before Band because its link is first here, although Band is first in the
    // store.
    library->deskIDs = {QStringLiteral("SF-CREW"), QStringLiteral("SF-OWN"), QStringLiteral("SF-BAND"),
                        QStringLiteral("SF-CREW2")};
    crew->deskIDs << QStringLiteral("SF-CREW2");
    const LibraryStore::Imported imported = store->importLibrary(library);
    ASSERT_TRUE(imported.library);
    EXPECT_EQ(library->deskIDs, QStringList{QStringLiteral("SF-OWN")});
    const QString note = QStringLiteral("Its showfile stays linked to “Crew” and “Band”, so “Tour” isn't linked to a "
                                        "showfile.");
    EXPECT_EQ(store->importNote, note);
    EXPECT_TRUE(infos.contains(note));
    // Only the incoming library loses links; the owners keep theirs.
    EXPECT_EQ(crew->deskIDs, (QStringList{QStringLiteral("SF-CREW"), QStringLiteral("SF-CREW2")}));
    EXPECT_EQ(band->deskIDs, QStringList{QStringLiteral("SF-BAND")});

    // The next import starts without the note.
    ASSERT_TRUE(store->importLibrary(fromFile(QStringLiteral("Other"), QStringLiteral("FILE-2"))).library);
    EXPECT_EQ(store->importNote, std::nullopt);
}

TEST_F(ImportTest, theLinksOfTheLibraryReplacedAreNotOthersLinks)
{
    LibraryPtr library = fromFile(QStringLiteral("Band"), band->libraryID);
    // Band owns this link too, but Band is leaving, so it doesn't count as a clash and the link
    // stays without a note.
    library->deskIDs = {QStringLiteral("SF-BAND")};
    ASSERT_TRUE(store->importLibrary(library, false, band).library);
    EXPECT_EQ(store->importNote, std::nullopt);
    EXPECT_EQ(library->deskIDs, QStringList{QStringLiteral("SF-BAND")});
}

TEST_F(ImportTest, theNextDeskListOfTheImportedLibraryIsReportedInFull)
{
    LibraryPtr library = fromFile(QStringLiteral("Tour"));
    library->deskIDs = {QStringLiteral("SF-TOUR")};
    // Band is linked to SF-BAND, so a list from that showfile marks Band as listed.
    store->takeList({.showfileID = QStringLiteral("SF-BAND")});
    ASSERT_TRUE(store->listedLibraries().contains(band->libraryID));
    // The mark goes by library ID, and the replacement keeps that ID. Unless the import drops the
    // mark, the new library would count as listed before a list was taken for it.
    ASSERT_TRUE(store->importLibrary(fromFile(QStringLiteral("Band"), band->libraryID), false, band).library);
    EXPECT_FALSE(store->listedLibraries().contains(band->libraryID));
}

} // namespace

// A controller that still holds the library a replacement took the place of (a showfile read that was under way)
// may report a change of it afterwards. That report must not take the save of the library that is here now.
TEST_F(ImportTest, aLateReportOfTheReplacedLibraryLeavesTheReplacementsSave)
{
    // The four ways in which a change or save of a library can reach the store, each called with
    // the library that is gone.
    const std::vector<std::pair<const char *, std::function<void(LibraryStore &, const LibraryPtr &)>>> reports = {
        {"changedByDesk", [](LibraryStore &s, const LibraryPtr &old) { s.changedByDesk(old); }},
        {"changed", [](LibraryStore &s, const LibraryPtr &old) { s.changed(old); }},
        {"saveSoon", [](LibraryStore &s, const LibraryPtr &old) { s.saveSoon(old); }},
        {"save", [](LibraryStore &s, const LibraryPtr &old) { s.save(old); }},
    };
    for (const auto &[name, report] : reports) {
        SCOPED_TRACE(name);
        // Each round replaces what the round before left active, so the library ID, and with it
        // the file, stays the same throughout.
        const LibraryPtr replaced = store->active();
        // The title differs each round, as in Band from file (save), so text left in the file by
        // an earlier round can't pass for this one's.
        const QString title = QStringLiteral("Band from file (%1)").arg(QString::fromLatin1(name));
        LibraryPtr library = fromFile(title, replaced->libraryID);
        ASSERT_EQ(store->importLibrary(library, false, replaced).problem, std::nullopt);

        // Comes while the replacement's own save still waits on its timer, which is when it could
        // be pushed aside.
        report(*store, replaced);
        clock.advance(600);
        EXPECT_TRUE(readFile(ownFile(*library)).contains(title.toUtf8())) << "saved after 500 ms";

        // And on the way out, when the app quits during the wait.
        LibraryPtr next = fromFile(title + QStringLiteral(" again"), library->libraryID);
        ASSERT_EQ(store->importLibrary(next, false, library).problem, std::nullopt);
        report(*store, library);
        // The clock has not moved since the second import, so this call has to write the waiting
        // save itself.
        store->savePending();
        EXPECT_TRUE(readFile(ownFile(*next)).contains((title + QStringLiteral(" again")).toUtf8())) << "saved on exit";
        // Lets leftover timers run out before the next round.
        clock.advance(2000);
    }
}
