/*
 * Runs a library store against a folder of real files and checks what it reads, writes, logs and
 * signals. The fixture's load() builds a store from that folder, so a second load() in one test
 * plays the next start of the app, and what the first store did not write by then is gone. Time
 * moves when a test advances the fixture's clock: an edit starts a save timer of 500 ms, and the
 * copy in the library folder follows one second after that save. Logged lines gather in problems
 * and infos. Tests often edit songs directly through shared pointers, so they have to tell the
 * store afterwards through changed(), changedSongs() or changedByDesk(), which differ in what
 * listeners hear and what the undo history records.
 */
#include "library/library_file.h"

#include "store_fixture.h"

#include <set>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "support/test_helpers.h"

#include <vector>

// --- Loading and saving ------------------------------------------------------------------------------------------

TEST_F(StoreTest, anEmptyFolderGivesMyLibrary)
{
    // With no file to read, the store makes a library itself, so active() can be used right after
    // load(). This is an ordinary first start and logs nothing.
    LibraryStore &s = load();
    ASSERT_EQ(s.libraries().size(), 1u);
    EXPECT_EQ(s.active()->name, QStringLiteral("My Library"));
    EXPECT_EQ(s.active()->timecodeFps, 30);
    EXPECT_TRUE(problems.isEmpty());
}

TEST_F(StoreTest, theLibraryMadeForAnEmptyFolderIsKeptForTheNextStart)
{
    const QString mirror = support(QStringLiteral("mirror"));
    ASSERT_TRUE(QDir().mkpath(mirror));
    LibraryStore &s = load();
    // Nothing in the library is edited here, yet it has to reach its file within the 500 ms.
    // Otherwise the second load would find an empty folder again and make another library with a
    // new ID.
    s.setLibraryFolder(mirror);
    const QString id = s.active()->libraryID;
    clock.advance(500);

    LibraryStore &again = load();
    ASSERT_EQ(again.libraries().size(), 1u);
    EXPECT_EQ(again.active()->libraryID, id);
    EXPECT_EQ(QDir(mirror).entryList(QDir::Files), QStringList{QStringLiteral("My Library.bandwingbook")});
}

TEST_F(StoreTest, whatIsSavedLoadsAgainSortedWithTheActiveOneRemembered)
{
    LibraryStore &s = load();
    const LibraryPtr first = s.active();
    // The libraries come into being as beta, Alpha, charlie, so the order expected after loading
    // can come from sorting alone. The blanks around Alpha are trimmed when it is created.
    s.rename(first, QStringLiteral("beta"));
    const LibraryPtr alpha = s.create(QStringLiteral("  Alpha "));
    const LibraryPtr charlie = s.create(QStringLiteral("charlie"));
    // The song is edited directly, which the store can't notice; changed(charlie) reports it.
    // Charlie is the active library at this point, and alpha is selected only afterwards, so the
    // remembered choice is neither the first made nor the last made.
    addSong(*charlie, QStringLiteral("Intro"), QStringLiteral("S1"))->bpm = 128;
    s.changed(charlie);
    s.select(alpha);
    clock.advance(500);

    LibraryStore &again = load();
    QStringList names;
    for (const LibraryPtr &l : again.libraries())
        names << l->name;
    EXPECT_EQ(names, (QStringList{QStringLiteral("Alpha"), QStringLiteral("beta"), QStringLiteral("charlie")}));
    EXPECT_EQ(again.active()->libraryID, alpha->libraryID);
    const LibraryPtr loaded = again.libraries()[2];
    ASSERT_EQ(loaded->songs.size(), 1u);
    EXPECT_EQ(loaded->songs[0]->uid, QStringLiteral("S1"));
    EXPECT_EQ(loaded->songs[0]->bpm, 128);
    // Encoding the loaded library again has to give the very bytes of its file, so any field lost
    // or altered in the round trip shows up here, also those not compared above.
    EXPECT_EQ(readFile(ownFile(*loaded)), LibraryFile::encode(*loaded, clock.now().addMSecs(-500)));
}

TEST_F(StoreTest, editsInQuickSuccessionAreWrittenOnce500msAfterTheLast)
{
    LibraryStore &s = load();
    const LibraryPtr library = s.active();
    // Each rename starts the 500 ms again. The last one comes at 360 ms and the loop ends at 400
    // ms, 40 ms after it; 459 more make 499, where no file may exist yet, and one more makes 500.
    // A timer counting from the first rename would have fired during the 459 ms.
    for (int i = 0; i < 10; ++i) {
        s.rename(library, QStringLiteral("Band %1").arg(i));
        clock.advance(40);
    }
    clock.advance(459);
    EXPECT_FALSE(QFileInfo::exists(ownFile(*library)));
    clock.advance(1);
    ASSERT_TRUE(QFileInfo::exists(ownFile(*library)));
    EXPECT_TRUE(readFile(ownFile(*library)).contains("Band 9"));
    // The text goes to a .saving file first, which is then renamed to the real name, so a finished
    // save leaves no such file behind.
    EXPECT_FALSE(QFileInfo::exists(ownFile(*library) + QStringLiteral(".saving")));
}

TEST_F(StoreTest, aSaveThatCannotWriteLeavesTheLastGoodFileAndIsLogged)
{
    LibraryStore &s = load();
    const LibraryPtr library = s.active();
    s.rename(library, QStringLiteral("Good"));
    clock.advance(500);
    const QByteArray good = readFile(ownFile(*library));
    ASSERT_FALSE(good.isEmpty());

    // Something in the way of the temporary file: the write fails before the real file is touched.
    ASSERT_TRUE(QDir().mkpath(ownFile(*library) + QStringLiteral(".saving/blocked")));
    s.rename(library, QStringLiteral("Lost"));
    clock.advance(500);
    // The name in memory is already Lost while the file still says Good: a failed write costs the
    // newest edit on disk, not the file that was there.
    EXPECT_EQ(readFile(ownFile(*library)), good);
    ASSERT_EQ(problems.size(), 1);
    // The message names the library as it is called in memory now, not as the file on disk still
    // has it.
    EXPECT_TRUE(problems[0].startsWith(QStringLiteral("Couldn't save Lost: "))) << problems[0].toStdString();

    // The next change tries again.
    ASSERT_TRUE(QDir(ownFile(*library) + QStringLiteral(".saving")).removeRecursively());
    s.rename(library, QStringLiteral("Again"));
    clock.advance(500);
    EXPECT_TRUE(readFile(ownFile(*library)).contains("Again"));
}

TEST_F(StoreTest, aSaveThatFailedIsTriedAgainOnExit)
{
    LibraryStore &s = load();
    const LibraryPtr library = s.active();
    // A second library that is fully saved, to show further down that the exit writes only what is
    // still owed.
    const LibraryPtr other = s.create(QStringLiteral("Other"));
    clock.advance(500);
    ASSERT_TRUE(QDir().mkpath(ownFile(*library) + QStringLiteral(".saving/blocked")));
    s.rename(library, QStringLiteral("Last edit"));
    clock.advance(500);
    ASSERT_EQ(problems.size(), 1);

    // No change comes after it: the exit is the last chance.
    ASSERT_TRUE(QDir(ownFile(*library) + QStringLiteral(".saving")).removeRecursively());
    const QByteArray otherFile = readFile(ownFile(*other));
    clock.advance(1);
    // The timer of the failed save has already run out, so no timer is left to tell that something
    // is unsaved. The store has to remember the failure itself for savePending() to try this
    // library again.
    s.savePending();
    EXPECT_TRUE(readFile(ownFile(*library)).contains("Last edit"));
    EXPECT_EQ(readFile(ownFile(*other)), otherFile);

    // Once written, it is not written again.
    QFile::remove(ownFile(*library));
    // With the file removed, a needless second write would be seen at once, because it would bring
    // the file back. A successful retry therefore has to clear the memory of the failure.
    s.savePending();
    EXPECT_FALSE(QFileInfo::exists(ownFile(*library)));
}

TEST_F(StoreTest, aSaveKilledBeforeItsRenameLeavesTheLastGoodFileToLoad)
{
    LibraryStore &s = load();
    const LibraryPtr library = s.active();
    s.rename(library, QStringLiteral("Good"));
    clock.advance(500);
    // What a process killed halfway through writing leaves behind.
    writeFile(ownFile(*library) + QStringLiteral(".saving"), "{\"libraryID\": \"");

    LibraryStore &again = load();
    // The half-written .saving file is neither loaded as a second library nor logged as a damaged
    // one; the file under the real name is the one that counts.
    ASSERT_EQ(again.libraries().size(), 1u);
    EXPECT_EQ(again.active()->name, QStringLiteral("Good"));
    EXPECT_TRUE(problems.isEmpty());

    // The leftover must not block later saves either: the next one writes over it and renames it
    // away.
    again.rename(again.active(), QStringLiteral("Better"));
    clock.advance(500);
    EXPECT_TRUE(readFile(ownFile(*library)).contains("Better"));
    EXPECT_FALSE(QFileInfo::exists(ownFile(*library) + QStringLiteral(".saving")));
}

TEST_F(StoreTest, aDamagedFileIsLoggedAndLeftAloneWhileTheOthersLoad)
{
    // The file is put there without a store, under the name a store would give it: the library's
    // ID followed by .json.
    SongLibrary band(QStringLiteral("Band"));
    writeFile(support(QStringLiteral("libraries/") + band.libraryID + QStringLiteral(".json")),
              LibraryFile::encode(band, clock.now()));
    writeFile(support(QStringLiteral("libraries/broken.json")), "not json");
    // This one holds no valid text either, but its name doesn't end in .json, so it is not read at
    // all. That is why just one problem is expected below.
    writeFile(support(QStringLiteral("libraries/old.json.deleted")), "not json either");

    LibraryStore &s = load();
    ASSERT_EQ(s.libraries().size(), 1u);
    EXPECT_EQ(s.active()->name, QStringLiteral("Band"));
    ASSERT_EQ(problems.size(), 1);
    EXPECT_TRUE(problems[0].startsWith(QStringLiteral("Couldn't read the library file broken.json (")));
    EXPECT_TRUE(problems[0].endsWith(QStringLiteral("). It was left as it is.")));
    EXPECT_EQ(readFile(support(QStringLiteral("libraries/broken.json"))), QByteArray("not json"));
}

// Two songs of one ID would be selected, edited and deleted as one: such a file is not loaded, even when it is
// the library last used, and stays as it was to be mended.
TEST_F(StoreTest, aLibraryWhoseSongsRepeatAnIDIsNotLoadedAndItsFileStaysAsItIs)
{
    SongLibrary band(QStringLiteral("Band"));
    addSong(band, QStringLiteral("Intro"), QStringLiteral("BWAAAAAA"));
    addSong(band, QStringLiteral("Outro"), QStringLiteral("BWAAAAAA"));
    addSong(band, QStringLiteral("Encore"), QStringLiteral("BWBBBBBB"));
    band.shows.push_back(std::make_shared<Show>(QStringLiteral("Gig"), clock.now(), clock.now()));
    // The show refers to a song whose ID occurs twice, so an entry read back by ID could mean
    // either of the two.
    band.shows.back()->setlist.push_back(std::make_shared<SetlistEntry>(band.songs[1]));
    const QByteArray bandFile = LibraryFile::encode(band, clock.now());
    writeFile(ownFile(band), bandFile);
    SongLibrary crew(QStringLiteral("Crew"));
    addSong(crew, QStringLiteral("Soundcheck"), QStringLiteral("BWCCCCCC"));
    writeFile(ownFile(crew), LibraryFile::encode(crew, clock.now()));
    // The damaged library is the remembered one. As it isn't loaded, the choice has to fall to
    // Crew instead of leaving no active library.
    writeFile(support(QStringLiteral("active-library")), band.libraryID.toUtf8());

    LibraryStore &s = load();
    ASSERT_EQ(s.libraries().size(), 1u);
    EXPECT_EQ(s.active()->name, QStringLiteral("Crew"));
    // The message counts songs in the order of the file. Intro and Outro share the ID and are
    // called song 2 and song 3, so Encore, added last, stands first there.
    EXPECT_EQ(problems,
              QStringList{QStringLiteral("Couldn't read the library file %1.json (This library file is "
                                         "damaged: song 2 and song 3 share the ID BWAAAAAA.). It was left "
                                         "as it is.")
                              .arg(band.libraryID)});

    // An edit, a save at once, a long wait and another start: none of them may write to the
    // refused file, whose bytes are compared after each stage.
    s.rename(s.active(), QStringLiteral("Crew 2"));
    s.savePending();
    clock.advance(5000);
    EXPECT_EQ(readFile(ownFile(band)), bandFile);
    EXPECT_EQ(load().libraries().size(), 1u);
    EXPECT_EQ(readFile(ownFile(band)), bandFile);
}

// Windows has neither a device file to link to nor a pipe in a folder: there, only the oversized file.
TEST_F(StoreTest, aLinkToADeviceAPipeOrAnOversizedFileIsLoggedAndTheOthersLoad)
{
    SongLibrary band(QStringLiteral("Band"));
    writeFile(ownFile(band), LibraryFile::encode(band, clock.now()));
    const QString libraries = support(QStringLiteral("libraries"));
#ifdef Q_OS_WIN
    const std::vector<const char *> refused{"huge.json"};
#else
    const std::vector<const char *> refused{"huge.json", "to-pipe.json", "zero.json"};
    // Reading /dev/zero never comes to an end, so a store that read the file until its end would
    // hang here instead of failing.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), QDir(libraries).filePath(QStringLiteral("zero.json"))));
    // Opening a pipe for reading waits until someone opens it for writing, and nobody does here.
    // The store has to find out what the link leads to before it opens it in the ordinary way.
    ASSERT_EQ(::mkfifo(QFile::encodeName(QDir(libraries).filePath(QStringLiteral("pipe.json"))).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(QDir(libraries).filePath(QStringLiteral("pipe.json")),
                            QDir(libraries).filePath(QStringLiteral("to-pipe.json"))));
#endif
    QFile huge(QDir(libraries).filePath(QStringLiteral("huge.json")));
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    // One byte more than the largest size that is read, so the test also pins where the limit
    // lies.
    ASSERT_TRUE(huge.resize(largestReadFile + 1)); // sparse: takes no room on the disk
    huge.close();

    LibraryStore &s = load();
    ASSERT_EQ(s.libraries().size(), 1u);
    EXPECT_EQ(s.active()->name, QStringLiteral("Band"));
    // The pipe itself is no plain file and is not even listed; a link to it is, and is refused.
    ASSERT_EQ(problems.size(), qsizetype(refused.size())) << problems.join(u'\n').toStdString();
    for (const char *name : refused) {
        const QString start = QStringLiteral("Couldn't read the library file %1 (").arg(QLatin1String(name));
        EXPECT_EQ(problems.filter(start).size(), 1) << name;
    }
    for (const QString &line : std::as_const(problems))
        EXPECT_TRUE(line.endsWith(QStringLiteral("). It was left as it is."))) << line.toStdString();
}

// A small limit stands in for the real one: the store reads and writes by the same limit.
constexpr qint64 smallLimit = 8 * 1024;

TEST_F(StoreTest, aSaveThatWouldPassTheSizeLimitIsRefusedAndTheFileSavedLastKept)
{
    // The limit is handed to the store on loading and has to be handed over again for the second
    // load below, since each store gets its own.
    LibraryStore &s = load(smallLimit);
    const LibraryPtr library = s.active();
    addSong(*library, QStringLiteral("Intro"));
    s.changed();
    clock.advance(500);
    const QByteArray saved = readFile(ownFile(*library));
    ASSERT_FALSE(saved.isEmpty());
    ASSERT_TRUE(problems.isEmpty());

    // Grows the library until its encoded text is just past 8192 bytes. The songs are measured
    // with the same encoder the save uses, so the loop needs no guess at how many bytes a song
    // takes.
    while (LibraryFile::encode(*library, clock.now()).size() <= smallLimit)
        addSong(*library, QStringLiteral("Song %1").arg(library->songs.size()));
    s.changed();
    clock.advance(500);
    // Size is checked before anything is written, so the file with the single song stays byte for
    // byte. Writing the larger text would leave a file that the next start refuses to read.
    EXPECT_EQ(readFile(ownFile(*library)), saved);
    EXPECT_EQ(problems,
              QStringList{QStringLiteral("Couldn't save My Library: it would be larger than 8192 bytes, more "
                                         "than the app can read back. The file saved last is kept")});

    // What was saved last is what the next start reads.
    const QString id = library->libraryID;
    LibraryStore &again = load(smallLimit);
    ASSERT_EQ(again.libraries().size(), 1u);
    EXPECT_EQ(again.active()->libraryID, id);
    // Only Intro comes back. The songs added after it were in memory alone and went with the first
    // store.
    EXPECT_EQ(again.active()->songs.size(), 1u);
}

TEST_F(StoreTest, anImportThatWouldPassTheSizeLimitIsRefusedAndNothingChanges)
{
    LibraryStore &s = load(smallLimit);
    const LibraryPtr before = s.active();
    auto big = std::make_shared<SongLibrary>(QStringLiteral("Big"));
    // The library is grown past the limit before the store knows of it. The IDs S0, S1 and so on
    // keep the songs distinct, so size is the one reason left to refuse it.
    while (LibraryFile::encode(*big, clock.now()).size() <= smallLimit)
        addSong(*big, QStringLiteral("Song %1").arg(big->songs.size()), QStringLiteral("S%1").arg(big->songs.size()));

    const LibraryStore::Imported imported = s.importLibrary(big);
    // The result carries either a library or the text of a problem. A caller has to look at
    // library before using it, as it is null after a refusal.
    EXPECT_FALSE(imported.library);
    EXPECT_EQ(imported.problem,
              QStringLiteral("This library is too large: saved, it would be larger than 8192 bytes, "
                             "more than the app can read back. It wasn't imported. Nothing was "
                             "changed."));
    EXPECT_EQ(s.libraries().size(), 1u);
    // Compares pointers, not content: the active library has to be the same object as before, so
    // whoever holds it still holds the right one.
    EXPECT_EQ(s.active(), before);
}

TEST_F(StoreTest, aFileUnreadableAtStartIsNeverOverwrittenByALibraryOfItsName)
{
    writeFile(support(QStringLiteral("libraries/ABC.json")), "not json");
    LibraryStore &s = load();
    ASSERT_EQ(problems.size(), 1);
    EXPECT_TRUE(problems[0].startsWith(QStringLiteral("Couldn't read the library file ABC.json (")));

    // A library of that ID comes in (its copy, say): its save sets the unread file aside, whole.
    const LibraryStore::Imported imported =
        s.importLibrary(std::make_shared<SongLibrary>(QStringLiteral("Back"), QStringList{}, QStringLiteral("ABC")));
    ASSERT_TRUE(imported.library);
    clock.advance(500);
    // Two things are checked: the unread text survives whole under the new name, and the imported
    // library now has ABC.json for itself.
    EXPECT_EQ(readFile(support(QStringLiteral("libraries/ABC.json.unread"))), QByteArray("not json"));
    EXPECT_TRUE(infos.contains(
        QStringLiteral("The library file ABC.json, which couldn't be read at start, is kept as ABC.json.unread.")));
    // Setting the file aside is told among the infos. The count of problems stays at the one from
    // loading.
    EXPECT_EQ(problems.size(), 1);
    const LibraryFileRead saved =
        LibraryFile::decode(readFile(support(QStringLiteral("libraries/ABC.json"))), clock.now());
    ASSERT_TRUE(saved.library);
    EXPECT_EQ(saved.library->name, QStringLiteral("Back"));
}

TEST_F(StoreTest, theRememberedChoicesAreReplacedWholeNeverWrittenInPlace)
{
    const QString folder = support(QStringLiteral("mirror"));
    QDir().mkpath(folder);
    LibraryStore &s = load();
    // Both settings files have to exist before they can be linked: this call writes
    // library-folder, and create() below selects Crew and so writes active-library.
    s.setLibraryFolder(folder);
    const LibraryPtr first = s.active();
    s.create(QStringLiteral("Crew"));
    // A second name for each file: a write in place would change what it shows, a replacement leaves it whole.
    const QString folderFile = support(QStringLiteral("library-folder"));
    const QString activeFile = support(QStringLiteral("active-library"));
    const auto hardLink = [](const QString &path) {
#ifdef Q_OS_WIN
        const QString old = QDir::toNativeSeparators(path + QStringLiteral(".old"));
        // The Windows call takes the new name first and the existing one second, the other way
        // round from link(), and returns nonzero on success. The result is turned into 0 or -1 so
        // that both branches answer alike.
        return CreateHardLinkW(reinterpret_cast<const wchar_t *>(old.utf16()),
                               reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(path).utf16()), nullptr)
            ? 0
            : -1;
#else
        return ::link(QFile::encodeName(path).constData(),
                      QFile::encodeName(path + QStringLiteral(".old")).constData());
#endif
    };
    ASSERT_EQ(hardLink(folderFile), 0);
    ASSERT_EQ(hardLink(activeFile), 0);

    const QString other = support(QStringLiteral("other mirror"));
    QDir().mkpath(other);
    s.setLibraryFolder(other);
    s.select(first);
    EXPECT_EQ(readFile(folderFile), other.toUtf8());
    EXPECT_EQ(readFile(activeFile), first->libraryID.toUtf8());
    // Two hard links share one content. Renaming a new file over the first name leaves the second
    // with the old content, while a write in place would show the new text under both names.
    EXPECT_EQ(readFile(folderFile + QStringLiteral(".old")), folder.toUtf8());
    // back() is Crew, which create() appended and selected before the links were made, so the old
    // file still has to name it.
    EXPECT_EQ(readFile(activeFile + QStringLiteral(".old")), s.libraries().back()->libraryID.toUtf8());
    EXPECT_FALSE(QFileInfo::exists(folderFile + QStringLiteral(".saving")));
    EXPECT_FALSE(QFileInfo::exists(activeFile + QStringLiteral(".saving")));
}

TEST_F(StoreTest, aLibraryWhoseIdIsNoPlainNameIsNotLoaded)
{
    // An ID becomes part of a file name. This one, put after the libraries folder, would lead two
    // folders up and out of it, so a save would write somewhere else entirely.
    SongLibrary band(QStringLiteral("Band"), {}, QStringLiteral("../../escape"));
    writeFile(support(QStringLiteral("libraries/x.json")), LibraryFile::encode(band, clock.now()));
    LibraryStore &s = load();
    // The only file was refused, so the store starts as it would with an empty folder, though with
    // the refusal logged.
    EXPECT_EQ(s.active()->name, QStringLiteral("My Library"));
    ASSERT_EQ(problems.size(), 1);
    EXPECT_TRUE(problems[0].startsWith(QStringLiteral("Couldn't read the library file x.json (")));
}

TEST_F(StoreTest, aCopyOfALibraryFileBesideItIsLeftAloneAndNotLoadedTwice)
{
    // The two texts have the same library ID and differ by one song. The count of songs after
    // loading therefore tells which file was taken.
    SongLibrary band(QStringLiteral("Band"));
    const QByteArray older = LibraryFile::encode(band, clock.now());
    addSong(band, QStringLiteral("Intro"));
    const QByteArray newer = LibraryFile::encode(band, clock.now());
    // The copy sorts before the library's own file.
    writeFile(support(QStringLiteral("libraries/0 copy.json")), older);
    writeFile(ownFile(band), newer);

    LibraryStore &s = load();
    // The file named after the ID wins, even though the copy comes first in order. Taking
    // whichever is read first would load the older state, and the next save would then write it
    // over the newer file.
    ASSERT_EQ(s.libraries().size(), 1u);
    EXPECT_EQ(s.active()->songs.size(), 1u);
    EXPECT_EQ(problems,
              QStringList{QStringLiteral("Couldn't read the library file 0 copy.json (") + band.libraryID
                          + QStringLiteral(".json holds the same library). It was left as "
                                           "it is.")});

    s.rename(s.active(), QStringLiteral("Crew"));
    clock.advance(500);
    EXPECT_EQ(readFile(support(QStringLiteral("libraries/0 copy.json"))), older);
    EXPECT_TRUE(readFile(ownFile(band)).contains("Crew"));
}

TEST_F(StoreTest, theOlderSingleFileMovesIntoTheLibrariesFolderOnce)
{
    SongLibrary band(QStringLiteral("Old band"));
    const QByteArray text = LibraryFile::encode(band, clock.now());
    // The single file lies in the support folder itself, not in the libraries folder where the
    // store keeps one file for each library.
    writeFile(support(QStringLiteral("library.json")), text);

    LibraryStore &s = load();
    EXPECT_EQ(s.active()->name, QStringLiteral("Old band"));
    EXPECT_EQ(readFile(ownFile(band)), text);
    // After the move the old name is gone and the file stays as library.json.moved, so a later
    // start finds nothing to move a second time.
    EXPECT_FALSE(QFileInfo::exists(support(QStringLiteral("library.json"))));
    EXPECT_TRUE(QFileInfo::exists(support(QStringLiteral("library.json.moved"))));
}

// The single file of an older version may carry no library ID: the ID it gets when it moves must be its ID from
// then on, or every start would read it as another library.
TEST_F(StoreTest, anOlderSingleFileWithoutAnIdKeepsTheOneItGetsWhenItMoves)
{
    SongLibrary band(QStringLiteral("Old band"));
    addSong(band, QStringLiteral("Kept song"));
    QByteArray text = LibraryFile::encode(band, clock.now());
    // Cuts out the whole line of the ID, matching the encoder's indentation, comma and line end
    // exactly. If that layout changes, nothing is replaced, and the check on the next line stops
    // the test instead of letting it pass with the ID still there.
    text.replace("  \"libraryID\": \"" + band.libraryID.toUtf8() + "\",\n", "");
    ASSERT_FALSE(text.contains("libraryID"));
    writeFile(support(QStringLiteral("library.json")), text);
    // The library folder is remembered before the first start, so every start in this test also
    // has a place for copies. A library taken for a new one would show there as an extra file.
    writeFile(support(QStringLiteral("library-folder")), support(QStringLiteral("mirror")).toUtf8());
    QDir().mkpath(support(QStringLiteral("mirror")));

    // Two starts in a row without an edit between them: the ID given during the move must already
    // be on disk after the first. An ID kept only in memory would differ at the second.
    const QString id = load().active()->libraryID;
    EXPECT_EQ(load().active()->libraryID, id);
    // store is the fixture's current store, the one made by the load() just above.
    store->rename(store->active(), QStringLiteral("Renamed band"));
    store->savePending();

    LibraryStore &again = load();
    ASSERT_EQ(again.libraries().size(), 1u);
    EXPECT_EQ(again.active()->libraryID, id);
    EXPECT_EQ(again.active()->name, QStringLiteral("Renamed band"));
    ASSERT_EQ(again.active()->songs.size(), 1u);
    EXPECT_EQ(again.active()->songs.front()->name, QStringLiteral("Kept song"));
    // The list has to match exactly: one copy under the new name, none under Old band and none of
    // a second library.
    EXPECT_EQ(QDir(support(QStringLiteral("mirror"))).entryList(QDir::Files),
              QStringList{QStringLiteral("Renamed band.bandwingbook")});
    EXPECT_TRUE(problems.isEmpty()) << problems.join(u'\n').toStdString();
}

TEST_F(StoreTest, anUnreadableOlderFileIsLeftAndNeverTriedAgain)
{
    writeFile(support(QStringLiteral("library.json")), "garbage");
    LibraryStore &s = load();
    EXPECT_EQ(s.active()->name, QStringLiteral("My Library"));
    EXPECT_TRUE(QFileInfo::exists(support(QStringLiteral("library.json"))));
    // The libraries folder is made although nothing could be moved into it.
    EXPECT_TRUE(QFileInfo(support(QStringLiteral("libraries"))).isDir());

    SongLibrary band(QStringLiteral("Old band"));
    // This time library.json is readable, and it still isn't taken in: the move belongs to the
    // first start alone. Otherwise an old file could turn up as a new library long after the user
    // had begun with another.
    writeFile(support(QStringLiteral("library.json")), LibraryFile::encode(band, clock.now()));
    EXPECT_EQ(load().active()->name, QStringLiteral("My Library"));
}

TEST_F(StoreTest, anActiveLibraryFileNamingNoLibraryGivesTheFirst)
{
    LibraryStore &s = load();
    // Zed is the library made first and Abba the one made second, so Abba as the answer shows that
    // the first is meant in sorted order after loading.
    s.rename(s.active(), QStringLiteral("Zed"));
    s.create(QStringLiteral("Abba"));
    s.savePending();
    writeFile(support(QStringLiteral("active-library")), "  nobody \n");
    EXPECT_EQ(load().active()->name, QStringLiteral("Abba"));
}

// --- Libraries -----------------------------------------------------------------------------------------------------

TEST_F(StoreTest, createAppendsAndSelectsEvenWhenItsNameSortsFirst)
{
    LibraryStore &s = load();
    const LibraryPtr made = s.create(QStringLiteral("AAA"));
    // Sorting happens on loading. Until then a new library stays at the end, even with a name that
    // sorts before My Library.
    EXPECT_EQ(s.libraries().back(), made);
    EXPECT_EQ(s.active(), made);
    // The choice is written at once, with no advance of the clock; it doesn't wait for the timer
    // of the library's own save.
    EXPECT_EQ(readFile(support(QStringLiteral("active-library"))), made->libraryID.toUtf8());
    EXPECT_TRUE(made->storedDeskSetup());
}

TEST_F(StoreTest, renameToNothingChangesNothing)
{
    LibraryStore &s = load();
    QSignalSpy spy(&s, &Observable::changed);
    s.rename(s.active(), QStringLiteral("   "));
    EXPECT_EQ(s.active()->name, QStringLiteral("My Library"));
    // No signal either: a refused rename is not a change, so listeners have nothing to redraw.
    EXPECT_EQ(spy.count(), 0);
}

// A library's name enters as a song's does: control characters dropped, white space among them a blank.
TEST_F(StoreTest, aLibraryNameLosesItsControlCharactersWhereverItIsGiven)
{
    LibraryStore &s = load();
    // The text has a zero character inside, so its length must be given or it would end after
    // Band. The 11 characters lose the bell, the zero and the last control character, the blank
    // stays and the tab becomes one, which gives Band A B.
    const QString typed = QString::fromUtf16(u"\u0007Band\u0000 A\tB\u009f", 11);
    EXPECT_EQ(s.create(typed)->name, QStringLiteral("Band A B"));
    // The escape character is dropped. The carriage return and line feed turn into blanks and then
    // fall to the trimming at the end, so just Crew is left.
    s.rename(s.active(), QString::fromUtf16(u"Crew\u001b\r\n", 7));
    EXPECT_EQ(s.active()->name, QStringLiteral("Crew"));
    s.rename(s.active(), QString::fromUtf16(u"\u0001\u0002", 2)); // nothing left: no rename
    EXPECT_EQ(s.active()->name, QStringLiteral("Crew"));
}

TEST_F(StoreTest, deletingTheActiveLibraryKeepsItsFileAsideAndActivatesTheFirst)
{
    LibraryStore &s = load();
    const LibraryPtr first = s.active();
    const LibraryPtr second = s.create(QStringLiteral("Second"));
    // Writes Second to disk first, so that the deletion has a file to set aside under the .deleted
    // name.
    s.savePending();
    ASSERT_TRUE(QFileInfo::exists(ownFile(*second)));

    ASSERT_TRUE(s.deleteLibrary(second));
    EXPECT_EQ(s.active(), first);
    EXPECT_FALSE(QFileInfo::exists(ownFile(*second)));
    EXPECT_TRUE(QFileInfo::exists(ownFile(*second) + QStringLiteral(".deleted")));
    EXPECT_EQ(readFile(support(QStringLiteral("active-library"))), first->libraryID.toUtf8());
    // The last library can't be deleted: the call answers false and the list keeps its one entry,
    // so there is still an active library.
    EXPECT_FALSE(s.deleteLibrary(first));
    EXPECT_EQ(s.libraries().size(), 1u);
}

TEST_F(StoreTest, aDeletedLibraryStaysDeletedWhenAnEarlierDeletionLeftItsFile)
{
    LibraryStore &s = load();
    const LibraryPtr second = s.create(QStringLiteral("Second"));
    s.savePending();
    // The name the file is to be moved to is already taken, and Qt's rename doesn't replace an
    // existing file. If the deletion gave up there, the .json file would stay and the library
    // would be back at the next start, which the last check looks for.
    writeFile(ownFile(*second) + QStringLiteral(".deleted"), "an earlier deletion");

    ASSERT_TRUE(s.deleteLibrary(second));
    EXPECT_FALSE(QFileInfo::exists(ownFile(*second)));
    EXPECT_TRUE(problems.isEmpty());
    EXPECT_EQ(load().libraries().size(), 1u);
}

TEST_F(StoreTest, aDeletedLibraryIsNotSavedByItsPendingTimer)
{
    LibraryStore &s = load();
    // create() has started the save timer and the deletion comes before it runs out. A timer left
    // running would write the file after the deletion, and the next start would load the library
    // again.
    const LibraryPtr second = s.create(QStringLiteral("Second"));
    ASSERT_TRUE(s.deleteLibrary(second));
    clock.advance(2000);
    EXPECT_FALSE(QFileInfo::exists(ownFile(*second)));
}

TEST_F(StoreTest, aChangeOfAnotherLibrarySavesItWithoutTouchingTheActiveUndo)
{
    LibraryStore &s = load();
    const LibraryPtr other = s.active();
    const LibraryPtr active = s.create(QStringLiteral("Active"));
    s.rename(active, QStringLiteral("Renamed"));
    ASSERT_TRUE(s.canUndo());
    // The edited library is not the active one. It has to be saved, but its rename must neither
    // become an undo step nor clear the one already there, because the history belongs to the
    // active library.
    s.rename(other, QStringLiteral("Other"));
    clock.advance(500);
    EXPECT_TRUE(readFile(ownFile(*other)).contains("Other"));
    // One undo takes back the rename of the active library, though the rename of the other came
    // later.
    s.undo();
    EXPECT_EQ(active->name, QStringLiteral("Active"));
    EXPECT_EQ(other->name, QStringLiteral("Other"));
}

TEST_F(StoreTest, anArchiveChangeSavesWithoutAnUndoStep)
{
    LibraryStore &s = load();
    const SongPtr song = addSong(*s.active(), QStringLiteral("Intro"));
    // Lets the history take in the added song without a step of its own. A step made here would
    // spoil the check of canUndo() below, which is about archiving alone.
    s.changedByDesk();
    song->archived = true;
    s.archiveChanged();
    EXPECT_FALSE(s.canUndo());
    clock.advance(500);
    EXPECT_TRUE(QFileInfo::exists(ownFile(*s.active())));
}

TEST_F(StoreTest, saveSoonOnlyStartsTheTimer)
{
    LibraryStore &s = load();
    QSignalSpy spy(&s, &Observable::changed);
    s.saveSoon(s.active());
    // No listener hears anything, yet the file is there after 500 ms: saving and signalling are
    // separate, and this call does the first only.
    EXPECT_EQ(spy.count(), 0);
    clock.advance(500);
    EXPECT_TRUE(QFileInfo::exists(ownFile(*s.active())));
}

TEST_F(StoreTest, savePendingWritesTheFileAndTheFolderCopyAtOnce)
{
    const QString folder = support(QStringLiteral("mirror"));
    QDir().mkpath(folder);
    LibraryStore &s = load();
    s.setLibraryFolder(folder);
    s.rename(s.active(), QStringLiteral("Band"));
    // Neither the 500 ms of the save nor the second of the folder copy is waited for, since on
    // exit no timer would get to run. The store's own file is named by ID, the copy by the
    // library's name.
    s.savePending();
    EXPECT_TRUE(readFile(ownFile(*s.active())).contains("Band"));
    EXPECT_TRUE(readFile(QDir(folder).filePath(QStringLiteral("Band.bandwingbook"))).contains("Band"));
    EXPECT_EQ(readFile(support(QStringLiteral("library-folder"))), folder.toUtf8());
}

TEST_F(StoreTest, theFolderCopyFollowsTheSaveBySecond)
{
    const QString folder = support(QStringLiteral("mirror"));
    QDir().mkpath(folder);
    // The remembered path has blanks before it and a line end after it. They are trimmed on
    // reading, or the folder wouldn't be found.
    writeFile(support(QStringLiteral("library-folder")),
              (QStringLiteral("  ") + folder + QStringLiteral("\n")).toUtf8());
    LibraryStore &s = load();
    const QString copy = QDir(folder).filePath(QStringLiteral("Band.bandwingbook"));
    s.rename(s.active(), QStringLiteral("Band"));
    // The store's own save falls due at 500 ms and starts the second for the copy. At 500 + 999 =
    // 1499 ms the copy must still be missing, and at 1500 it must be there.
    clock.advance(500);
    EXPECT_FALSE(QFileInfo::exists(copy));
    clock.advance(999);
    EXPECT_FALSE(QFileInfo::exists(copy));
    clock.advance(1);
    EXPECT_TRUE(QFileInfo::exists(copy));
}

TEST_F(StoreTest, aMissingLibraryFolderIsLoggedOnceUntilItWorksAgain)
{
    const QString folder = support(QStringLiteral("mirror"));
    LibraryStore &s = load();
    s.setLibraryFolder(folder); // not there
    const QString reach = QStringLiteral("Can't reach the library folder (%1). The app carries on with its own copy "
                                         "and tries again after the next change.")
                              .arg(folder);
    // The folder is tried as soon as it is set, so the problem is logged without any advance of
    // the clock.
    EXPECT_EQ(problems, QStringList{reach});
    EXPECT_TRUE(s.folderProblem());
    s.rename(s.active(), QStringLiteral("Band"));
    // 1500 ms cover the save and the attempt at the copy after it. That attempt fails again but
    // adds no line, and the store's own file is written regardless.
    clock.advance(1500);
    EXPECT_EQ(problems.size(), 1);
    EXPECT_TRUE(QFileInfo::exists(ownFile(*s.active())));

    QDir().mkpath(folder);
    QSignalSpy spy(&s, &Observable::changed);
    s.rename(s.active(), QStringLiteral("Band 2"));
    clock.advance(1500);
    EXPECT_FALSE(s.folderProblem());
    // The rename gives one signal. At least one more has to come when the copy works again, or a
    // screen that shows folderProblem() would keep showing it.
    EXPECT_GE(spy.count(), 2);

    // The copy made in between counts as working again, so losing the folder afterwards is logged
    // anew. Without that step the second line would be held back like the repeated failure above.
    QDir(folder).removeRecursively();
    s.rename(s.active(), QStringLiteral("Band 3"));
    clock.advance(1500);
    EXPECT_EQ(problems, (QStringList{reach, reach}));
}

TEST_F(StoreTest, noLibraryFolderForgetsTheRememberedOne)
{
    const QString folder = support(QStringLiteral("mirror"));
    QDir().mkpath(folder);
    LibraryStore &s = load();
    s.setLibraryFolder(folder);
    ASSERT_TRUE(QFileInfo::exists(support(QStringLiteral("library-folder"))));
    // No folder is a setting too: the file is removed rather than left empty, so the next start
    // remembers none.
    s.setLibraryFolder(std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(support(QStringLiteral("library-folder"))));
    EXPECT_FALSE(s.folder());
    EXPECT_TRUE(problems.isEmpty());
}

TEST_F(StoreTest, aSettingsFileLargerThanAnyPathOrIDIsNoSetting)
{
    const QString folder = support(QStringLiteral("mirror"));
    QDir().mkpath(folder);
    LibraryStore &s = load();
    s.create(QStringLiteral("Second"));
    s.setLibraryFolder(folder);
    s.savePending();
    // One mebibyte of letters is far more than a path or an ID could be. It is treated as if
    // nothing were set, and the start goes on.
    const QByteArray garbage = QByteArray(1024 * 1024, 'a');
    writeFile(support(QStringLiteral("library-folder")), garbage);
    writeFile(support(QStringLiteral("active-library")), garbage);
    LibraryStore &again = load();
    EXPECT_FALSE(again.folder());
    // Second was the active library when the first store saved. The first in order being active
    // now shows that nothing of the old choice is left once its file is unusable.
    EXPECT_EQ(again.active(), again.libraries().front());
}

// --- Undo through the store -----------------------------------------------------------------------------------------

TEST_F(StoreTest, undoRestoresInPlaceSavesAndResendsRenamedDeskSongs)
{
    LibraryStore &s = load();
    const SongPtr desk = addSong(*s.active(), QStringLiteral("Desk song"), QStringLiteral("D1"));
    desk->onDesk = true;
    const SongPtr own = addSong(*s.active(), QStringLiteral("App song"));
    // Both songs, with their flags, become the state that undo compares with, and this gives no
    // step of its own.
    s.changedByDesk();
    int afterUndo = 0;
    std::vector<SongPtr> resent;
    s.afterUndo = [&] { ++afterUndo; };
    s.resendDeskFields = [&](const std::vector<SongPtr> &songs) { resent = songs; };

    own->name = QStringLiteral("App song 2");
    s.changed();
    clock.advance(1000);
    s.undo();
    // The test's own pointer sees the old name again: undo writes the values back into the same
    // song object, so whoever holds a song needs no new pointer.
    EXPECT_EQ(own->name, QStringLiteral("App song"));
    EXPECT_EQ(afterUndo, 1);
    EXPECT_TRUE(resent.empty()); // an app-only song is not on the desk

    desk->name = QStringLiteral("Desk song 2");
    s.changed();
    clock.advance(1000);
    s.undo();
    EXPECT_EQ(desk->name, QStringLiteral("Desk song"));
    // Undo changed a name that the desk also has, so the desk has to be told. The app-only song
    // above took the same path and was left out.
    ASSERT_EQ(resent.size(), 1u);
    EXPECT_EQ(resent[0], desk);
    clock.advance(500);
    // The closing quote matters: without it the text would also be found in Desk song 2, and the
    // check would pass with the undo unsaved.
    EXPECT_TRUE(readFile(ownFile(*s.active())).contains("Desk song\""));
}

// An undo that puts back only songs' values names those songs to the listeners and the save, and resends the
// desk songs among them in library order; one that brings a song back is heard as a change of anything.
TEST_F(StoreTest, undoOfSongValuesNamesTheSongsItPutBack)
{
    LibraryStore &s = load();
    const SongPtr a = addSong(*s.active(), QStringLiteral("A"), QStringLiteral("A1"));
    const SongPtr b = addSong(*s.active(), QStringLiteral("B"), QStringLiteral("B1"));
    const SongPtr c = addSong(*s.active(), QStringLiteral("C"), QStringLiteral("C1"));
    a->onDesk = b->onDesk = c->onDesk = true;
    s.changedByDesk();
    using Heard = std::optional<std::vector<SongPtr>>;
    std::vector<Heard> heard;
    // Notes each signal as it comes: the songs named, or nothing when onlySongsChanged() gives
    // null. The list is copied because it can be asked for only while the signal is being handled.
    QObject::connect(&s, &Observable::changed, &s, [&] {
        const std::vector<SongPtr> *songs = s.onlySongsChanged();
        heard.push_back(songs ? Heard(*songs) : std::nullopt);
    });
    std::vector<SongPtr> resent;
    s.resendDeskFields = [&](const std::vector<SongPtr> &songs) { resent = songs; };

    // The two edits follow with no time between them, and one undo below takes back both. C is
    // edited before A, so the order in which the songs are resent can't come from the order of the
    // edits.
    c->name = QStringLiteral("C2");
    s.changedSongs({c});
    a->bpm = 120;
    s.changedSongs({a});
    clock.advance(1000);
    heard.clear();
    s.undo();
    EXPECT_EQ(c->name, QStringLiteral("C"));
    EXPECT_EQ(a->bpm, 0);
    ASSERT_EQ(heard.size(), 1u);
    ASSERT_TRUE(heard[0]);
    // Compared as a set, since listeners may get the songs in any order. The resent list is
    // compared as a list, because there library order is the rule.
    EXPECT_EQ(std::set<SongPtr>(heard[0]->begin(), heard[0]->end()), (std::set<SongPtr>{a, c}));
    EXPECT_EQ(resent, (std::vector<SongPtr>{a, c}));
    clock.advance(500);
    EXPECT_TRUE(readFile(ownFile(*s.active())).contains("\"C\""));

    s.redo();
    EXPECT_EQ(c->name, QStringLiteral("C2"));
    EXPECT_EQ(a->bpm, 120);
    // The history took in the songs the undo and redo put back: the next edit is a step of its own change alone.
    clock.advance(1000);
    b->notes = QStringLiteral("Fog");
    s.changedSongs({b});
    clock.advance(1000);
    s.undo();
    // Only B's note goes. If the history still held the songs as they were before the redo, this
    // undo would also take back C's name and A's tempo.
    EXPECT_EQ(b->notes, QString());
    EXPECT_EQ(c->name, QStringLiteral("C2"));
    EXPECT_EQ(a->bpm, 120);

    // Removes B, which stands at place 1 between A and C. Undo has to bring back the same object
    // at the same place, and as the list of songs itself changed, the signal names no songs.
    s.active()->songs.erase(s.active()->songs.begin() + 1);
    s.changed();
    clock.advance(1000);
    heard.clear();
    s.undo();
    ASSERT_EQ(s.active()->songs.size(), 3u);
    EXPECT_EQ(s.active()->songs[1], b);
    EXPECT_EQ(heard, std::vector<Heard>{std::nullopt});
}

TEST_F(StoreTest, undoWhileNotAllowedDoesNothing)
{
    LibraryStore &s = load();
    s.rename(s.active(), QStringLiteral("Band"));
    bool allowed = false;
    // The store asks this function each time, so a change of allowed takes effect without any call
    // to the store. The step is kept while undo is barred and can be used afterwards.
    s.undoAllowed = [&] { return allowed; };
    EXPECT_FALSE(s.canUndo());
    s.undo();
    EXPECT_EQ(s.active()->name, QStringLiteral("Band"));
    allowed = true;
    EXPECT_TRUE(s.canUndo());
    s.undo();
    EXPECT_EQ(s.active()->name, QStringLiteral("My Library"));
    EXPECT_TRUE(s.canRedo());
}

TEST_F(StoreTest, switchingLibrariesStartsTheHistoryAfresh)
{
    LibraryStore &s = load();
    const LibraryPtr first = s.active();
    s.rename(first, QStringLiteral("Band"));
    // create() already selects the new library, and coming back to the first doesn't bring its
    // step back either. A kept step could otherwise be applied after the library had been left and
    // edited elsewhere.
    s.select(s.create(QStringLiteral("Other")));
    s.select(first);
    EXPECT_FALSE(s.canUndo());
}

// --- Shows -----------------------------------------------------------------------------------------------------------

TEST_F(StoreTest, newShowsGetDistinctSecondsAndFreeNames)
{
    LibraryStore &s = load();
    const ShowPtr a = s.newShow(QStringLiteral("Gig"));
    const ShowPtr b = s.newShow(QStringLiteral("Party"));
    const ShowPtr c = s.newShow(QStringLiteral("gig"));
    // The clock stands still between the three calls, so the moments of creation would be equal.
    // Each new show is moved one second on from the one before it, which keeps them distinct and
    // in order.
    EXPECT_EQ(a->createdAt.addSecs(1), b->createdAt);
    EXPECT_EQ(b->createdAt.addSecs(1), c->createdAt);
    EXPECT_EQ(a->date, QDateTime(QDate(2026, 5, 1), QTime(20, 0)));
    // Names are compared without regard to case: gig clashes with Gig and gets a number, while its
    // own spelling is kept.
    EXPECT_EQ(c->name, QStringLiteral("gig 2"));
    EXPECT_EQ(s.active()->shows.size(), 3u);
    EXPECT_TRUE(s.canUndo());
}

TEST_F(StoreTest, duplicateShowCopiesTheEntriesWithSongsAndNothingOfTheNight)
{
    LibraryStore &s = load();
    const SongPtr song = addSong(*s.active(), QStringLiteral("Intro"));
    // The entry has all four marks set, so the copy shows which are carried over: being cut and
    // starting the encore belong to the plan, while having been played and being audible belong to
    // the night.
    auto played = std::make_shared<SetlistEntry>(
        song, SetlistMarks{.isCut = true, .startsEncore = true, .isAudible = true, .playedAt = clock.now()});
    auto empty = std::make_shared<SetlistEntry>(nullptr);
    const ShowPtr show = s.newShow(QStringLiteral("Gig"), {played, empty});

    const ShowPtr copy = s.duplicateShow(show);
    EXPECT_EQ(copy->name, QStringLiteral("Gig 2"));
    // The entry without a song is left out, so one of the two remains.
    ASSERT_EQ(copy->setlist.size(), 1u);
    const SetlistEntry &entry = *copy->setlist[0];
    // The copy has an entry object of its own. A shared one would carry every later mark in one
    // show over to the other, while the song itself is meant to be shared.
    EXPECT_NE(&entry, played.get());
    EXPECT_EQ(entry.song, song);
    EXPECT_TRUE(entry.isCut);
    EXPECT_TRUE(entry.startsEncore);
    EXPECT_FALSE(entry.playedAt);
    EXPECT_FALSE(entry.isAudible);
}

TEST_F(StoreTest, renameAndDeleteShows)
{
    LibraryStore &s = load();
    const ShowPtr a = s.newShow(QStringLiteral("A"));
    const ShowPtr b = s.newShow(QStringLiteral("B"));
    s.renameShow(a, QStringLiteral("  "));
    // A name of blanks alone is refused and the old one stays; other names are trimmed, as the
    // next rename shows.
    EXPECT_EQ(a->name, QStringLiteral("A"));
    s.renameShow(a, QStringLiteral(" Arena "));
    EXPECT_EQ(a->name, QStringLiteral("Arena"));
    s.deleteShows({b});
    ASSERT_EQ(s.active()->shows.size(), 1u);
    EXPECT_EQ(s.active()->shows[0], a);
}

TEST_F(StoreTest, addToShowAddsEachNewSongOfTheActiveLibraryOnce)
{
    LibraryStore &s = load();
    const SongPtr in = addSong(*s.active(), QStringLiteral("In"));
    const SongPtr fresh = addSong(*s.active(), QStringLiteral("Fresh"));
    const ShowPtr show = s.newShow(QStringLiteral("Gig"), {std::make_shared<SetlistEntry>(in)});
    // This song is in no library. A setlist entry for it would point to a song that the library's
    // file doesn't hold.
    const SongPtr stranger = std::make_shared<Song>(QStringLiteral("Stranger"), clock.now());

    QSignalSpy spy(&s, &Observable::changed);
    // One song is in the show already and the other is not in the active library, so nothing is
    // added. The count is 0 and no signal is sent.
    EXPECT_EQ(s.addToShow(show, {in, stranger}), 0);
    EXPECT_EQ(spy.count(), 0);
    // The list names Fresh twice and a song that is already there: one entry is added, the return
    // value counts entries added rather than songs given, and a single signal covers the call.
    EXPECT_EQ(s.addToShow(show, {fresh, in, fresh}), 1);
    ASSERT_EQ(show->setlist.size(), 2u);
    EXPECT_EQ(show->setlist[1]->song, fresh);
    EXPECT_EQ(spy.count(), 1);
}

// Listeners hear which songs alone an edit changed when it says so (none for an edit of a show); of any other
// change they hear no such thing, and neither of one made while they hear of a named edit.
TEST_F(StoreTest, listenersHearWhichSongsAloneANamedEditChanged)
{
    LibraryStore &s = load();
    const SongPtr a = addSong(*s.active(), QStringLiteral("A"));
    s.changed();
    const ShowPtr show = s.newShow(QStringLiteral("Gig"));
    using Heard = std::optional<std::vector<SongPtr>>;
    bool answering = false;
    // Connected before the recorder below, and Qt calls listeners in the order of connection. The
    // change made in here thus reaches the recorder before the named edit that caused it. The flag
    // lets it answer once only.
    QObject::connect(&s, &Observable::changed, &s, [&] {
        // A listener that answers a named edit with a change of its own.
        if (s.onlySongsChanged() && a->bpm == 99 && !std::exchange(answering, true))
            s.setDeskDifferences({});
    });
    std::vector<Heard> heard;
    QObject::connect(&s, &Observable::changed, &s, [&] {
        const std::vector<SongPtr> *songs = s.onlySongsChanged();
        heard.push_back(songs ? Heard(*songs) : std::nullopt);
    });

    a->bpm = 100;
    s.changedSongs({a});
    s.renameShow(show, QStringLiteral("Big gig"));
    s.changed();
    a->bpm = 99;
    s.changedSongs({a});
    // In turn: the edit of A names A, the renamed show names no song, and changed() names nothing.
    // The edit to 99 gives two signals, first the answer made inside it and then the edit itself,
    // which has lost its names because they would no longer tell all that changed.
    EXPECT_EQ(heard,
              (std::vector<Heard>{std::vector<SongPtr>{a}, std::vector<SongPtr>{}, std::nullopt, std::nullopt,
                                  std::nullopt}));
    // Outside a signal there is nothing to ask for, so a listener can't pick up the songs of an
    // earlier edit.
    EXPECT_EQ(s.onlySongsChanged(), nullptr);
}

// The save after a named edit writes every change since the save before, named or not.
TEST_F(StoreTest, aSaveAfterANamedEditWritesEveryChangeSinceTheLastSave)
{
    LibraryStore &s = load();
    const SongPtr a = addSong(*s.active(), QStringLiteral("Alpha"));
    const SongPtr b = addSong(*s.active(), QStringLiteral("Beta"));
    const ShowPtr show = s.newShow(QStringLiteral("Gig"));
    clock.advance(500);
    // Reads the file back rather than looking at memory. If the file can't be read or the counts
    // are off, the list stays empty, so the comparison fails instead of reaching past the end of a
    // list.
    const auto saved = [&] {
        const LibraryFileRead read = LibraryFile::decode(readFile(ownFile(*s.active())), clock.now());
        QStringList values;
        if (read.library && read.library->songs.size() == 2 && read.library->shows.size() == 1) {
            values << read.library->songs[0]->notes << read.library->songs[1]->name
                   << QString::number(read.library->songs[1]->bpm) << read.library->shows[0]->name;
        }
        return values;
    };

    b->name = QStringLiteral("Bee");
    s.changed();
    // Names A alone while the change of B is still unsaved. A save that rewrote just the songs
    // named last would lose the new name Bee.
    a->notes = QStringLiteral("Fog");
    s.changedSongs({a});
    clock.advance(500);
    EXPECT_EQ(saved(), (QStringList{"Fog", "Bee", "0", "Gig"}));

    // Three named edits before one save: two songs, then a show that names no song. The songs
    // named have to add up until the save, not replace each other.
    a->notes = QStringLiteral("Strobe");
    s.changedSongs({a});
    b->bpm = 128;
    s.changedSongs({b});
    s.renameShow(show, QStringLiteral("Big gig"));
    clock.advance(500);
    EXPECT_EQ(saved(), (QStringList{"Strobe", "Bee", "128", "Big gig"}));
}

// --- Desk lists ---------------------------------------------------------------------------------------------------

// A desk list that changed a few songs names them to the screens alone, yet each listed song was seen again: the
// saves write every song as it is, also after a list that changed nothing and then an edit of one song.
TEST_F(StoreTest, aDeskListThatNamedTheSongsItChangedIsSavedWithEverySongAsItIs)
{
    LibraryStore &s = load();
    const LibraryPtr library = s.active();
    // The same ID as in the lists below, so they come from a desk this library already belongs to.
    library->deskIDs = {QStringLiteral("SF1")};
    addSong(*library, QStringLiteral("A"), QStringLiteral("S1"));
    const SongPtr b = addSong(*library, QStringLiteral("B"), QStringLiteral("S2"));
    const auto list = [&](const QString &nameOfB) {
        s.takeList({.songs = {DeskSong{QStringLiteral("S1"), QStringLiteral("A"), 120, 1, 201, 101, std::nullopt},
                              DeskSong{QStringLiteral("S2"), nameOfB, 90, 2, 202, 102, std::nullopt}},
                    .showfileID = QStringLiteral("SF1")});
    };
    // Compares the whole file with a fresh encoding of the library, so a single song written from
    // an outdated text is enough to fail.
    const auto saved = [&] {
        clock.advance(500);
        return readFile(ownFile(*library)) == LibraryFile::encode(*library, clock.now());
    };
    list(QStringLiteral("B"));
    EXPECT_TRUE(saved());
    // Moves the clock on so that the songs are seen at a later time than before. Without it, an
    // outdated text of A could equal the new one and go unnoticed.
    clock.advance(2000);
    list(QStringLiteral("Bee")); // the name of B alone changed
    EXPECT_EQ(b->name, QStringLiteral("Bee"));
    EXPECT_TRUE(saved());
    clock.advance(2000);
    list(QStringLiteral("Bee")); // nothing changed but when the songs were seen
    // The edit names B only, but the list just before it has renewed the time for A as well. The
    // save has to write both.
    b->notes = QStringLiteral("Fog");
    s.changedSongs({b});
    EXPECT_TRUE(saved());
    EXPECT_TRUE(problems.isEmpty());
}

// What a list does to the undo history: a list that changed nothing keeps the steps, one that changed a song
// starts the history afresh, however few songs it changed.
TEST_F(StoreTest, aDeskListKeepsTheUndoStepsUntilItChangesASong)
{
    LibraryStore &s = load();
    const LibraryPtr library = s.active();
    library->deskIDs = {QStringLiteral("SF1")};
    const SongPtr a = addSong(*library, QStringLiteral("A"), QStringLiteral("S1"));
    // A song of the desk, as its last list left it.
    a->appOnly = false;
    // These values match what list(120) sends, so that list finds nothing to change. Left at their
    // defaults, the list would change the song and clear the history.
    a->onDesk = true;
    a->bpm = 120;
    a->deskBPM = 120;
    a->deskName = QStringLiteral("A");
    const auto list = [&](int bpm) {
        s.takeList({.songs = {DeskSong{QStringLiteral("S1"), QStringLiteral("A"), bpm, 1, 201, 101, std::nullopt}},
                    .showfileID = QStringLiteral("SF1")});
    };
    list(120);
    a->notes = QStringLiteral("Fog");
    s.changedSongs({a});
    ASSERT_TRUE(s.canUndo());
    // The same list again, now with an undo step waiting. Desk lists may come at any time, so one
    // that brings nothing new must not cost the user their steps.
    list(120);
    ASSERT_TRUE(s.canUndo());
    s.undo();
    EXPECT_EQ(a->notes, QString());
    EXPECT_EQ(a->bpm, 120);
    a->notes = QStringLiteral("Haze");
    s.changedSongs({a});
    // The tempo goes from 120 to 128, so the history starts afresh: a step from before the list
    // could put back values the desk has since replaced. The note Haze stays, as only the way back
    // is dropped, not the edit.
    list(128);
    EXPECT_EQ(a->bpm, 128);
    EXPECT_FALSE(s.canUndo());
    EXPECT_EQ(a->notes, QStringLiteral("Haze"));
}
