/*
 * Checks how libraries are mirrored into a folder and backed up in the Backups folder inside it,
 * on real files and with a clock the tests move by hand. Many tests drive LibraryFolder or
 * LibraryBackups directly; the others go through LibraryStore, where load() stands for an app
 * start and savePending() brings changes to disk. Which library a file belongs to is read from the
 * ID inside it, through idIn, and a file name may be taken by someone else. To play another
 * computer, a test overwrites the mirrored file between two writes or starts, then looks at
 * Backups and at the infos and problems logs. Backup names carry the time to the second, so the
 * clock is advanced where two backups need different stamps.
 */
#include "base/json.h"
#include "library/library_backups.h"
#include "library/library_file.h"
#include "library/library_folder.h"

#include "store_fixture.h"

#include "support/named_rows.h"
#include "support/sample_library.h"
#include "support/test_helpers.h"

#include <QRegularExpression>

TEST(SafeFileName, makesANameFitForAFile)
{
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("AC/DC"), QStringLiteral("AC-DC")},
        {QStringLiteral("???..."), QStringLiteral("---")},
        {QString(), QStringLiteral("Library")},
        {QStringLiteral(" . . "), QStringLiteral("Library")},
        {QStringLiteral("  Band. "), QStringLiteral("Band")},
        {QStringLiteral("a\\b:c*d\"e<f>g|h"), QStringLiteral("a-b-c-d-e-f-g-h")},
        {QStringLiteral("tab\there\x01"), QStringLiteral("tab-here-")},
        {QStringLiteral("Mötley Crüe"), QStringLiteral("Mötley Crüe")},
        // Names Windows keeps for its devices, also before a dot, in any case
        {QStringLiteral("Con"), QStringLiteral("Con-")},
        {QStringLiteral("aux.live"), QStringLiteral("aux-.live")},
        {QStringLiteral("NUL .x"), QStringLiteral("NUL- .x")},
        {QStringLiteral("lpt1"), QStringLiteral("lpt1-")},
        {QStringLiteral("Console"), QStringLiteral("Console")},
        {QStringLiteral("COM10"), QStringLiteral("COM10")},
    };
    for (const auto &[name, safe] : cases)
        EXPECT_EQ(safeFileName(name), safe) << name.toStdString();
}

TEST(SafeFileName, aLongNameIsCutToAFileNameAndTwoLongNamesStayTwo)
{
    // The limit counts UTF-8 bytes, not characters: 200 times é is 400 bytes. The two names differ
    // only in their last letter, so cutting off the end alone would give both the same file name.
    const QString start = QString(200, QChar(u'é'));
    const QString longA = start + QStringLiteral(" Tour A");
    const QString longB = start + QStringLiteral(" Tour B");
    const QString a = safeFileName(longA);
    const QString b = safeFileName(longB);
    EXPECT_LE(a.toUtf8().size(), fileNameBytes);
    EXPECT_LE(b.toUtf8().size(), fileNameBytes);
    EXPECT_TRUE(a.startsWith(QString(50, QChar(u'é'))));
    EXPECT_NE(a, b);
    // A later run has to arrive at the same name, so whatever tells two long names apart must come
    // from the name itself, not from a counter or a random value.
    EXPECT_EQ(safeFileName(longA), a); // the same in every run

    // Cut between the two halves of a character outside the basic plane, never inside it.
    const QString emoji = QString::fromUtf8("\xF0\x9F\x8E\xB8").repeated(60);
    // The character takes four bytes in UTF-8 and two QChars in UTF-16, so the name is 240 bytes
    // but 120 QChars long.
    const QString cut = safeFileName(emoji);
    EXPECT_LE(cut.toUtf8().size(), fileNameBytes);
    // Half a surrogate pair can't be written as UTF-8 and would come back as a replacement
    // character, so an equal round trip proves that no pair was split.
    EXPECT_EQ(QString::fromUtf8(cut.toUtf8()), cut);
    // A name of 120 bytes still fits and must come back unchanged, with nothing added to it.
    EXPECT_EQ(safeFileName(QString(120, QChar(u'a'))), QString(120, QChar(u'a')));
}

namespace {

class FolderTest : public StoreTest {
protected:
    // The body runs after the member initialisers, so folder is constructed first and its
    // directory is made afterwards.
    FolderTest() { QDir().mkpath(dir); }

    [[nodiscard]] QString inFolder(const QString &name) const { return QDir(dir).filePath(name); }
    // Another computer's copy of the library in the same synced folder, with a song added there.
    [[nodiscard]] QByteArray writtenElsewhere(const QString &name, const QString &libraryID, int secondsLater = 0)
    {
        // The shared ID is what makes this a copy of the library here and not a second library of
        // the same name. The added song and, where asked for, the later time make its bytes
        // differ.
        SongLibrary elsewhere(name, QStringList{}, libraryID);
        addSong(elsewhere, QStringLiteral("Written elsewhere"));
        return LibraryFile::encode(elsewhere, clock.now().addSecs(secondsLater), true);
    }
    // A store whose active library, "Band", is copied into the folder.
    LibraryStore &storeWithBandInTheFolder()
    {
        LibraryStore &s = load();
        s.rename(s.active(), QStringLiteral("Band"));
        // The folder is set after the rename, so the mirror starts out with "Band" and holds no
        // file of an earlier name.
        s.setLibraryFolder(dir);
        s.savePending();
        return s;
    }

    // dir has to stay declared before folder: members are initialised in the order of their
    // declaration, and folder is built from dir.
    QString dir = support(QStringLiteral("mirror"));
    LibraryFolder folder{dir, clock};
};

} // namespace

TEST_F(FolderTest, twoLibrariesOfOneNameGetNumberedFilesAndKeepThem)
{
    SongLibrary first(QStringLiteral("Band"));
    SongLibrary second(QStringLiteral("Band"));
    // Both libraries have the same name but their own IDs. The first to be written takes the plain
    // name, and numbering for the next starts at 2.
    EXPECT_TRUE(folder.write(first).written);
    EXPECT_TRUE(folder.write(second).written);
    EXPECT_EQ(LibraryFolder::idIn(inFolder(QStringLiteral("Band.bandwingbook"))), first.libraryID);
    EXPECT_EQ(LibraryFolder::idIn(inFolder(QStringLiteral("Band (2).bandwingbook"))), second.libraryID);

    second.name = QStringLiteral("Band"); // later writes find their own files again
    // The song is needed for the write below: an unchanged library is skipped, and written would
    // then be false.
    addSong(second, QStringLiteral("Intro"));
    EXPECT_TRUE(folder.write(second).written);
    EXPECT_EQ(LibraryFolder::idIn(inFolder(QStringLiteral("Band (2).bandwingbook"))), second.libraryID);
    EXPECT_EQ(LibraryFolder::idIn(inFolder(QStringLiteral("Band.bandwingbook"))), first.libraryID);
}

TEST_F(FolderTest, aNameWithPercentSignsIsNumberedAsItStands)
{
    // QString::arg fills the lowest place marker it finds, also one that came in with a name. Were
    // the pattern "%1 (%2)" filled one step at a time, "Band %1" would first give "Band %1 (%2)"
    // and the number would then land inside the name, as "Band 2 (%2)".
    for (const QString &name : {QStringLiteral("Band %1"), QStringLiteral("50%2off")}) {
        SongLibrary first(name);
        SongLibrary second(name);
        ASSERT_TRUE(folder.write(first).written);
        ASSERT_TRUE(folder.write(second).written);
        EXPECT_EQ(LibraryFolder::idIn(inFolder(name + QStringLiteral(" (2).bandwingbook"))), second.libraryID)
            << name.toStdString();
    }
}

TEST_F(FolderTest, aStrangersFileOfTheSameNameIsNeverOverwritten)
{
    // Two ways a name can be taken: a file with no readable ID, and one with another library's ID.
    // Both count as someone else's, so the write moves on to number 3. Having to move on is no
    // problem to report.
    writeFile(inFolder(QStringLiteral("Band.bandwingbook")), "my own notes, not JSON");
    writeFile(inFolder(QStringLiteral("Band (2).bandwingbook")), "{\"libraryID\": \"SOMEONE-ELSE\"}");
    SongLibrary band(QStringLiteral("Band"));
    const FolderResult result = folder.write(band);
    EXPECT_TRUE(result.written);
    EXPECT_FALSE(result.problem);
    EXPECT_EQ(readFile(inFolder(QStringLiteral("Band.bandwingbook"))), QByteArray("my own notes, not JSON"));
    EXPECT_EQ(readFile(inFolder(QStringLiteral("Band (2).bandwingbook"))),
              QByteArray("{\"libraryID\": \"SOMEONE-ELSE\"}"));
    EXPECT_EQ(LibraryFolder::idIn(inFolder(QStringLiteral("Band (3).bandwingbook"))), band.libraryID);
}

TEST_F(FolderTest, theFileHoldsTheExportFormAndAnUnchangedLibraryIsNotWrittenAgain)
{
    SongLibrary band(QStringLiteral("Band"));
    ASSERT_TRUE(folder.write(band).written);
    const QString path = inFolder(QStringLiteral("Band.bandwingbook"));
    const QByteArray first = readFile(path);
    // The mirrored file is exactly what encode gives with true as its last argument, stamped with
    // the clock's time at the write.
    EXPECT_EQ(first, LibraryFile::encode(band, clock.now(), true));

    // A minute later encode gets another time, but time passing is no change to the library, so
    // the file keeps its first bytes and stamp.
    clock.advance(60'000);
    EXPECT_FALSE(folder.write(band).written);
    EXPECT_EQ(readFile(path), first);

    addSong(band, QStringLiteral("Intro"));
    EXPECT_TRUE(folder.write(band).written);
    EXPECT_NE(readFile(path), first);
}

TEST_F(FolderTest, aRenamedLibraryMovesToItsNewNameAndItsOldFileGoes)
{
    SongLibrary band(QStringLiteral("Band"));
    ASSERT_TRUE(folder.write(band).written);
    band.name = QStringLiteral("Crew");
    const FolderResult result = folder.write(band);
    EXPECT_TRUE(result.written);
    EXPECT_FALSE(result.problem);
    EXPECT_TRUE(QFileInfo::exists(inFolder(QStringLiteral("Crew.bandwingbook"))));
    EXPECT_FALSE(QFileInfo::exists(inFolder(QStringLiteral("Band.bandwingbook"))));
}

TEST_F(FolderTest, theOldFileOfARenameStaysWhenSomeoneElseNowHoldsIt)
{
    SongLibrary band(QStringLiteral("Band"));
    ASSERT_TRUE(folder.write(band).written);
    // This run wrote the file under the old name, but its content has changed hands since. The
    // clean-up after a rename must therefore look at the ID in the file again before removing it.
    writeFile(inFolder(QStringLiteral("Band.bandwingbook")), "{\"libraryID\": \"SOMEONE-ELSE\"}");
    band.name = QStringLiteral("Crew");
    EXPECT_FALSE(folder.write(band).problem);
    EXPECT_TRUE(QFileInfo::exists(inFolder(QStringLiteral("Band.bandwingbook"))));
}

TEST_F(FolderTest, aWriteIntoAMissingFolderFailsAndAFailedWriteLeavesTheFileThere)
{
    QDir(dir).removeRecursively();
    SongLibrary band(QStringLiteral("Band"));
    FolderResult result = folder.write(band);
    EXPECT_FALSE(result.written);
    // problem is an optional, so the test stops here if it is empty instead of reading through it
    // on the next line.
    ASSERT_TRUE(result.problem);
    EXPECT_TRUE(result.problem->startsWith(QStringLiteral("The folder isn't there")));

    QDir().mkpath(dir);
    // The same object must write the unchanged library now. If the failed attempt had been
    // remembered as written, this write would be skipped.
    ASSERT_TRUE(folder.write(band).written);
    const QByteArray good = readFile(inFolder(QStringLiteral("Band.bandwingbook")));
    // A folder in the way of the temporary file: the write fails and the file there stays as it was.
    QDir().mkpath(inFolder(QStringLiteral("Band.bandwingbook.saving/in the way")));
    // Without a change the write would be skipped and would never reach the blocked temporary
    // file.
    addSong(band, QStringLiteral("Intro"));
    result = folder.write(band);
    EXPECT_FALSE(result.written);
    EXPECT_TRUE(result.problem);
    EXPECT_EQ(readFile(inFolder(QStringLiteral("Band.bandwingbook"))), good);
}

TEST_F(FolderTest, aLibraryDeletedWhileTheFolderWasAwayIsRemovedOnceItIsBack)
{
    SongLibrary band(QStringLiteral("Band"));
    SongLibrary crew(QStringLiteral("Crew"));
    ASSERT_TRUE(folder.write(band).written);
    const QString file = inFolder(QStringLiteral("Band.bandwingbook"));
    const QString aside = support(QStringLiteral("aside"));
    // The folder is renamed, not deleted, so the file of the library comes back with it and there
    // is something left to remove.
    ASSERT_TRUE(QDir().rename(dir, aside));

    // The removal fails and says so, but this LibraryFolder remembers it. The next write that
    // reaches the folder carries it out, even though that write is for another library.
    EXPECT_TRUE(folder.remove(band).problem);
    ASSERT_TRUE(QDir().rename(aside, dir));
    EXPECT_TRUE(QFileInfo::exists(file));
    EXPECT_TRUE(folder.write(crew).written);
    EXPECT_FALSE(QFileInfo::exists(file));
}

TEST_F(FolderTest, aRemovalFindsTheFileOfAnEarlierRunByItsId)
{
    SongLibrary stranger(QStringLiteral("Band"));
    SongLibrary band(QStringLiteral("Band"));
    // The stranger is written first and takes the plain name, so the file of band is "Band (2)". A
    // removal that went by name alone would delete the stranger's file.
    ASSERT_TRUE(folder.write(stranger).written);
    ASSERT_TRUE(folder.write(band).written);

    LibraryFolder later(dir, clock); // a new run knows nothing of what it wrote
    EXPECT_FALSE(later.remove(band).problem);
    EXPECT_TRUE(QFileInfo::exists(inFolder(QStringLiteral("Band.bandwingbook"))));
    EXPECT_FALSE(QFileInfo::exists(inFolder(QStringLiteral("Band (2).bandwingbook"))));
}

TEST_F(FolderTest, theFirstWriteOfARunRemovesTheCopiesEarlierRunsLeftUnderOtherNames)
{
    SongLibrary band(QStringLiteral("Band"));
    SongLibrary stranger(QStringLiteral("Stranger"));
    // Earlier runs ended before they could remove the files of the library's earlier names.
    for (const char *name : {"Old name.bandwingbook", "Older name (2).bandwingbook", "Band.bandwingbook.saving"})
        writeFile(inFolder(QLatin1String(name)), LibraryFile::encode(band, clock.now(), true));
    // These two must survive the clean-up: one holds another library's ID, the other holds none at
    // all.
    writeFile(inFolder(QStringLiteral("Stranger.bandwingbook")), LibraryFile::encode(stranger, clock.now(), true));
    writeFile(inFolder(QStringLiteral("Notes.bandwingbook")), "not a library");

    // A new object is used because the search for copies under other names belongs to the first
    // write of a run.
    LibraryFolder later(dir, clock);
    ASSERT_FALSE(later.write(band).problem);
    // The whole list is compared, so a leftover ".saving" file would show as well. QDir::Files
    // leaves out directories, so a Backups folder would not appear here.
    EXPECT_EQ(QDir(dir).entryList(QDir::Files, QDir::Name),
              (QStringList{QStringLiteral("Band.bandwingbook"), QStringLiteral("Notes.bandwingbook"),
                           QStringLiteral("Stranger.bandwingbook")}));
    EXPECT_EQ(LibraryFolder::idIn(inFolder(QStringLiteral("Band.bandwingbook"))), band.libraryID);
}

// A synced library folder: another computer writes its copy of the same library there. That copy may hold edits
// made nowhere else, so it is kept in Backups, byte for byte, before this computer's copy takes its place.
TEST_F(FolderTest, aCopyAnotherComputerWroteIsKeptInBackupsBeforeItIsReplaced)
{
    SongLibrary band(QStringLiteral("Band"));
    const QString path = inFolder(QStringLiteral("Band.bandwingbook"));
    // The folder is listed anew at each call. While Backups doesn't exist yet, the list is empty.
    const auto backups = [this] { return QDir(inFolder(QStringLiteral("Backups"))).entryList(QDir::Files); };
    ASSERT_TRUE(folder.write(band).written);

    // Another computer's edit, and a copy from a newer app, while this run goes on and at the next start.
    SongLibrary elsewhere(QStringLiteral("Band"), QStringList{}, band.libraryID);
    addSong(elsewhere, QStringLiteral("Written elsewhere"));
    const QByteArray theirs = LibraryFile::encode(elsewhere, clock.now().addSecs(5), true);
    QByteArray newer = theirs;
    // This edits the encoded text, so it relies on encode writing the format key with one space
    // after the colon. Everything else, the library ID included, stays as in theirs.
    newer.replace("\"format\": 1", "\"format\": 2");
    for (const QByteArray &copy : {theirs, newer}) {
        // Two copies and two kinds of writer make four rounds, and each of them must add exactly
        // one backup. In this run, folder still knows what it wrote last; at the next start, a new
        // object does not.
        for (const bool nextStart : {false, true}) {
            SCOPED_TRACE(nextStart ? "at the next start" : "in this run");
            // Each time another edit: the same bytes again would find them kept already.
            const QByteArray outside = QByteArray(copy).replace(
                "Written elsewhere", nextStart ? "Written elsewhere later" : "Written elsewhere");
            // Moves on to the next second, so the backup of each round gets a time of its own in
            // its name.
            clock.advance(1000);
            writeFile(path, outside);
            LibraryFolder later(dir, clock);
            LibraryFolder &writing = nextStart ? later : folder;
            // The library here has to change as well, or there would be nothing to write and the
            // outside copy would not be replaced.
            addSong(band, QStringLiteral("Here"));
            const QStringList before = backups();
            ASSERT_EQ(writing.write(band).problem, std::nullopt);
            EXPECT_EQ(LibraryFile::decode(readFile(path), clock.now()).library->songs.size(), band.songs.size());
            // The new backup is found by comparing the lists from before and after the write,
            // since its name depends on the time.
            QStringList added = backups();
            added.removeIf([&before](const QString &name) { return before.contains(name); });
            ASSERT_EQ(added.size(), 1);
            EXPECT_EQ(readFile(inFolder(QStringLiteral("Backups/") + added.front())), outside);
            EXPECT_TRUE(added.front().startsWith(QStringLiteral("Band "))) << added.front().toStdString();
        }
    }

    // Its own copies it replaces without a backup.
    LibraryFolder own(dir, clock);
    addSong(band, QStringLiteral("Again"));
    ASSERT_TRUE(own.write(band).written);
    // The list is taken after this object's first write, so the check below is only about a copy
    // the same object wrote itself.
    const QStringList before = backups();
    addSong(band, QStringLiteral("And again"));
    ASSERT_TRUE(own.write(band).written);
    EXPECT_EQ(backups(), before);

    // A copy under another name (renamed there) goes only once it is kept.
    elsewhere.name = QStringLiteral("Band renamed elsewhere");
    const QByteArray renamed = LibraryFile::encode(elsewhere, clock.now(), true);
    writeFile(inFolder(QStringLiteral("Band renamed elsewhere.bandwingbook")), renamed);
    // Again a new object, so that its first write searches the folder by ID and finds the copy
    // under the other name.
    LibraryFolder next(dir, clock);
    addSong(band, QStringLiteral("Once more"));
    ASSERT_EQ(next.write(band).problem, std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(inFolder(QStringLiteral("Band renamed elsewhere.bandwingbook"))));
    bool kept = false;
    // The backup is looked for by its bytes and not by count: next didn't write the Band file
    // itself either, so that copy may be backed up in the same write.
    for (const QString &name : backups())
        kept = kept || readFile(inFolder(QStringLiteral("Backups/") + name)) == renamed;
    EXPECT_TRUE(kept);
}

TEST_F(FolderTest, theStoreSaysWhereTheCopyItReplacedInTheFolderIsKept)
{
    const LibraryStore &s = storeWithBandInTheFolder();
    writeFile(inFolder(QStringLiteral("Band.bandwingbook")),
              writtenElsewhere(QStringLiteral("Band"), s.active()->libraryID));
    // Clears what the set-up logged, so that the next start's messages can be compared as a whole.
    infos.clear();

    load();
    const QStringList backups = QDir(inFolder(QStringLiteral("Backups"))).entryList(QDir::Files);
    ASSERT_EQ(backups.size(), 1);
    EXPECT_EQ(infos,
              QStringList{QStringLiteral("The library folder held a different copy of Band. It's kept as %1.")
                              .arg(QDir::toNativeSeparators(inFolder(QStringLiteral("Backups/") + backups[0])))});
    EXPECT_TRUE(problems.isEmpty()) << problems.join(u'\n').toStdString();

    // Its own copy, found again at the next starts, is no reason for another.
    for (int start = 0; start < 2; ++start) {
        // A backup made at one of these starts would carry a new time, so it would show up as
        // another name in the list.
        clock.advance(60'000);
        load();
    }
    EXPECT_EQ(QDir(inFolder(QStringLiteral("Backups"))).entryList(QDir::Files), backups);
}

// The folder's copies are never read into a library; one whose songs repeat an ID, as another computer or a hand
// may leave it, is kept in Backups byte for byte, replaced by this computer's copy, and refused as an import.
TEST_F(FolderTest, aCopyWhoseSongsRepeatAnIDIsKeptAsItIsAndNeverTakenIn)
{
    const LibraryStore &s = storeWithBandInTheFolder();
    SongLibrary elsewhere(QStringLiteral("Band"), QStringList{}, s.active()->libraryID);
    // The last argument is the song's ID. Both songs get the same one, and that is the damage this
    // test is about.
    addSong(elsewhere, QStringLiteral("One"), QStringLiteral("BWAAAAAA"));
    addSong(elsewhere, QStringLiteral("Two"), QStringLiteral("BWAAAAAA"));
    const QByteArray theirs = LibraryFile::encode(elsewhere, clock.now().addSecs(5), true);
    const QString path = inFolder(QStringLiteral("Band.bandwingbook"));
    writeFile(path, theirs);

    load();
    // The library here has no songs, so a single one would mean that the folder's copy had been
    // read in.
    EXPECT_TRUE(store->active()->songs.empty());
    const QStringList backups = QDir(inFolder(QStringLiteral("Backups"))).entryList(QDir::Files);
    ASSERT_EQ(backups.size(), 1);
    EXPECT_EQ(readFile(inFolder(QStringLiteral("Backups/") + backups.front())), theirs);
    // The file decodes again and has no songs: it is this computer's copy, which has taken the
    // place of the damaged one.
    const LibraryFileRead mirrored = LibraryFile::decode(readFile(path), clock.now());
    ASSERT_TRUE(mirrored.library);
    EXPECT_TRUE(mirrored.library->songs.empty());

    // The very bytes that were kept in Backups are refused as an import. The error counts songs
    // from one and names the ID they share.
    const LibraryFileRead offered = LibraryFile::decode(theirs, clock.now());
    EXPECT_FALSE(offered.library);
    ASSERT_TRUE(offered.error);
    EXPECT_EQ(offered.error->message,
              QStringLiteral("This library file is damaged: song 1 and song 2 share the ID BWAAAAAA."));
}

namespace {

// The library IDs the record of this computer's own folder copies holds.
QStringList recordedIDs(const QByteArray &record)
{
    // The record is a JSON object with library IDs as its keys. Text that can't be read, or a
    // value that is no object, gives an empty list. The IDs are sorted so that a comparison
    // doesn't depend on the order in the file.
    const std::optional<JsonValue> value = readJson(record).value;
    QStringList ids;
    if (value && value->isObject()) {
        for (const auto &member : value->toObject())
            ids << member.first;
    }
    ids.sort();
    return ids;
}

} // namespace

TEST_F(FolderTest, theRecordOfOwnCopiesKeepsOnlyTheLibrariesThatAreHere)
{
    LibraryStore &s = storeWithBandInTheFolder();
    const LibraryPtr band = s.active();
    const LibraryPtr crew = s.create(QStringLiteral("Crew"));
    s.savePending();
    const QString record = support(QStringLiteral("folder copies.json"));
    QStringList both{band->libraryID, crew->libraryID};
    // The IDs aren't chosen by the test, so the expected list is sorted in the same way as the one
    // from recordedIDs.
    both.sort();
    EXPECT_EQ(recordedIDs(readFile(record)), both);

    ASSERT_TRUE(s.deleteLibrary(crew));
    addSong(*band, QStringLiteral("Intro"));
    // addSong edits the library directly, so the store has to be told before savePending. The save
    // that follows writes the record again, without the deleted library.
    s.changed(band);
    s.savePending();
    EXPECT_EQ(recordedIDs(readFile(record)), QStringList{band->libraryID});

    // A record grown by earlier versions is cut back at the next start, and this computer's copy stays its own.
    const std::optional<JsonValue> kept = readJson(readFile(record)).value;
    ASSERT_TRUE(kept);
    JsonTextWriter grown(JsonFormat::Compact);
    grown.beginObject();
    // Adds 2000 entries for libraries that aren't here, each a list with one string of 64 hex
    // digits. For i = 255 the string is 62 zeros followed by "ff".
    for (int i = 0; i < 2000; ++i) {
        grown.key(QStringLiteral("GONE-%1").arg(i));
        grown.beginArray();
        grown.value(QStringLiteral("%1").arg(i, 64, 16, QLatin1Char('0')));
        grown.endArray();
    }
    grown.key(band->libraryID);
    // The entry of band goes in unchanged. It is what marks the file in the folder as this
    // computer's own; without it the next start could take that file for another computer's copy
    // and put it in Backups, which the last check rules out.
    grown.value(*kept->find(band->libraryID));
    grown.endObject();
    writeFile(record, grown.take());
    clock.advance(60'000);
    load();
    EXPECT_EQ(recordedIDs(readFile(record)), QStringList{band->libraryID});
    EXPECT_EQ(QDir(inFolder(QStringLiteral("Backups"))).entryList(QDir::Files), QStringList{});
}

TEST_F(FolderTest, aRecordOfOwnCopiesPastItsSizeIsReadAsNoneAndWrittenAnew)
{
    const LibraryPtr band = storeWithBandInTheFolder().active();
    QFile record(support(QStringLiteral("folder copies.json")));
    ASSERT_TRUE(record.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // One byte past the limit is the smallest size that has to be refused.
    ASSERT_TRUE(record.resize(largestOwnCopiesRecord + 1)); // sparse: takes no room on the disk
    record.close();

    load();
    // The start has written a new record with the one library that is here. The oversized one is
    // dropped without a message in problems.
    EXPECT_EQ(recordedIDs(readFile(record.fileName())), QStringList{band->libraryID});
    EXPECT_TRUE(problems.isEmpty()) << problems.join(u'\n').toStdString();
}

TEST_F(FolderTest, aFullLibraryMirroredOverSeveralStartsGetsNoBackupOfItsOwnCopy)
{
    LibraryStore &s = load();
    s.setLibraryFolder(dir);
    ASSERT_TRUE(s.importLibrary(sampleLibrary()).library);
    s.savePending();
    for (int start = 0; start < 3; ++start) {
        // An hour passes between the starts, so a copy encoded at each start would carry another
        // time. That alone must not make the file in the folder look like someone else's.
        clock.advance(3'600'000);
        load();
        // The first library and the imported one. A third would mean that a start had taken a copy
        // in as a new library.
        ASSERT_EQ(store->libraries().size(), 2u);
    }
    EXPECT_EQ(QDir(inFolder(QStringLiteral("Backups"))).entryList(QDir::Files), QStringList{});
    EXPECT_TRUE(infos.filter(QStringLiteral("different copy")).isEmpty()) << infos.join(u'\n').toStdString();
}

namespace {

// A copy the folder holds while a library is renamed or deleted in the same run.
struct LeavingCase {
    // Becomes part of the test's name, so it must be unique among the rows and made of letters and
    // digits only.
    const char *name;
    bool rename = false;           // else the library is deleted
    bool writtenElsewhere = false; // another computer rewrote the copy in the meantime
    // Combined with writtenElsewhere, the other computer's copy is written to where the folder was
    // moved.
    bool folderAway = false;       // the folder was out of reach until after the rename or deletion
};

class FolderLeaving : public FolderTest, public ::testing::WithParamInterface<LeavingCase> {};

} // namespace

// The copy this run wrote goes quietly; one another computer rewrote meanwhile may hold edits made nowhere else,
// so it goes only once its bytes are in Backups, and the log says where.
TEST_P(FolderLeaving, aCopyAnotherComputerRewroteIsKeptBeforeItGoes)
{
    const LeavingCase &row = GetParam();
    LibraryStore &s = load();
    const LibraryPtr band = s.active();
    s.rename(band, QStringLiteral("Band A"));
    // Gives the store a second library, so that one is left when a row deletes band.
    s.create(QStringLiteral("Crew"));
    s.setLibraryFolder(dir);
    s.savePending();
    const QString path = inFolder(QStringLiteral("Band A.bandwingbook"));
    // Makes sure the copy is there before it is replaced or removed; otherwise the check that it
    // is gone would prove nothing.
    ASSERT_EQ(LibraryFolder::idIn(path), band->libraryID);
    const QString aside = support(QStringLiteral("aside"));
    if (row.folderAway) {
        ASSERT_TRUE(QDir().rename(dir, aside));
    }

    QByteArray theirs;
    if (row.writtenElsewhere) {
        theirs = writtenElsewhere(QStringLiteral("Band A"), band->libraryID, 5);
        // The copy must go where the file is at this moment. While the folder is away, that is
        // under aside; writing to path would miss it.
        writeFile(row.folderAway ? QDir(aside).filePath(QStringLiteral("Band A.bandwingbook")) : path, theirs);
    }
    clock.advance(10'000);
    infos.clear();
    if (row.rename) {
        s.rename(band, QStringLiteral("Band B"));
        // A rename reaches the folder with the next save, while a deletion acts on it directly, so
        // only this branch needs savePending.
        s.savePending();
    } else {
        ASSERT_TRUE(s.deleteLibrary(band));
    }
    if (row.folderAway) {
        ASSERT_TRUE(QDir().rename(aside, dir));
        // The folder was out of reach when the library was renamed or deleted. copyAll goes over
        // it again, and the removal that couldn't be done then is made up for.
        s.copyAll();
    }

    EXPECT_FALSE(QFileInfo::exists(path));
    // After a rename the library has a file under its new name; after a deletion there must be
    // none.
    EXPECT_EQ(QFileInfo::exists(inFolder(QStringLiteral("Band B.bandwingbook"))), row.rename);
    const QStringList backups = QDir(inFolder(QStringLiteral("Backups"))).entryList(QDir::Files);
    const QStringList kept = infos.filter(QStringLiteral("different copy"));
    // The copy was this run's own, so it goes without a backup and without a message. The checks
    // below are for the rows where another computer wrote it.
    if (!row.writtenElsewhere) {
        EXPECT_EQ(backups, QStringList{});
        EXPECT_EQ(kept, QStringList{});
        return;
    }
    ASSERT_EQ(backups.size(), 1);
    // The copy is named as it names itself, also when the library here was renamed meanwhile.
    EXPECT_TRUE(backups.front().startsWith(QStringLiteral("Band A "))) << backups.front().toStdString();
    const QString backup = inFolder(QStringLiteral("Backups/") + backups.front());
    EXPECT_EQ(readFile(backup), theirs);
    EXPECT_EQ(kept,
              QStringList{QStringLiteral("The library folder held a different copy of Band A. It's kept as %1.")
                              .arg(QDir::toNativeSeparators(backup))});
}

// The values are given in the order of the fields: name, rename, writtenElsewhere, folderAway.
// Those left out stay false, so a row with only one true is a rename of the copy this run wrote.
INSTANTIATE_TEST_SUITE_P(Folder, FolderLeaving,
                         ::testing::Values(LeavingCase{"renameOfItsOwnCopy", true},
                                           LeavingCase{"renameOfACopyWrittenElsewhere", true, true},
                                           LeavingCase{"deletionOfItsOwnCopy", false},
                                           LeavingCase{"deletionOfACopyWrittenElsewhere", false, true},
                                           LeavingCase{"deletionWhileAwayOfACopyWrittenElsewhere", false, true, true},
                                           LeavingCase{"renameWhileAwayOfACopyWrittenElsewhere", true, true, true}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(FolderTest, aCopyThatCannotBeKeptStaysWhenItsLibraryIsDeleted)
{
    SongLibrary band(QStringLiteral("Band"));
    ASSERT_TRUE(folder.write(band).written);
    const QString path = inFolder(QStringLiteral("Band.bandwingbook"));
    const QByteArray theirs = writtenElsewhere(QStringLiteral("Band"), band.libraryID);
    writeFile(path, theirs);
    // A plain file under this name keeps the Backups folder from being made, so no backup can be
    // written.
    writeFile(inFolder(QStringLiteral("Backups")), "a file where the folder goes");

    const FolderResult result = folder.remove(band);
    // Keeping comes before removing. As nothing could be kept, the file must still be there with
    // the other computer's bytes.
    EXPECT_TRUE(result.kept.empty());
    EXPECT_EQ(readFile(path), theirs);

    // Once Backups can take it, the queued removal keeps it and goes on.
    QFile::remove(inFolder(QStringLiteral("Backups")));
    SongLibrary crew(QStringLiteral("Crew"));
    // The write is for crew, but it first catches up on the removal of band. That is why its
    // result lists a kept copy with the name Band.
    const FolderResult next = folder.write(crew);
    ASSERT_EQ(next.kept.size(), 1u);
    EXPECT_EQ(next.kept.front().name, QStringLiteral("Band"));
    EXPECT_EQ(readFile(next.kept.front().backup), theirs);
    EXPECT_FALSE(QFileInfo::exists(path));
}

// Each start finds the copy another computer wrote again (a sync that puts it back, a crash before the folder
// copy): its bytes are in Backups once, not once a start.
TEST_F(FolderTest, theSameCopyFoundAtEveryStartIsKeptOnce)
{
    // Encoded once, before the loop, so that each start finds exactly the same bytes, stamp
    // included.
    const QByteArray theirs = writtenElsewhere(QStringLiteral("Band"), storeWithBandInTheFolder().active()->libraryID);
    for (int start = 0; start < 20; ++start) {
        clock.advance(60'000);
        writeFile(inFolder(QStringLiteral("Band.bandwingbook")), theirs);
        load();
    }
    const QStringList backups = QDir(inFolder(QStringLiteral("Backups"))).entryList(QDir::Files);
    ASSERT_EQ(backups.size(), 1);
    EXPECT_EQ(readFile(inFolder(QStringLiteral("Backups/") + backups.front())), theirs);
    // There is one backup but a message at each start: a copy that is already kept is still
    // replaced, and the log says where to find it.
    EXPECT_EQ(infos.filter(QStringLiteral("different copy")).size(), 20);
}

namespace {

// Runs that end between saving their own copy and the copy in the folder, the library renamed between saves.
struct CrashCase {
    const char *name;
    // When true, each round also gives the library a new name, so that the older copy put back
    // lies under a name the library no longer has.
    bool rename;
};

class FolderAfterCrash : public FolderTest, public ::testing::WithParamInterface<CrashCase> {};

} // namespace

// What the folder holds after such a run is an older copy of this computer's own: the next start replaces it
// without a backup, since no other computer wrote it.
TEST_P(FolderAfterCrash, anOlderCopyOfItsOwnIsNoOtherComputersCopy)
{
    storeWithBandInTheFolder();
    for (int start = 1; start <= 5; ++start) {
        // Holds the folder as it was before this round's save, to be put back afterwards. With
        // renames, round 1 remembers "Band", the save replaces it with "Band 1", and putting it
        // back leaves only the old "Band". The load() at the end of the round must then turn that
        // into "Band 1" without a backup.
        QMap<QString, QByteArray> before;
        for (const QString &name : QDir(dir).entryList({QStringLiteral("*.bandwingbook")}, QDir::Files))
            before.insert(name, readFile(inFolder(name)));
        LibraryStore &s = *store;
        if (GetParam().rename)
            s.rename(s.active(), QStringLiteral("Band %1").arg(start));
        addSong(*s.active(), QStringLiteral("Song %1").arg(start));
        s.changed(s.active());
        // Saves the library in the store's own place and in the folder. Only the folder's part is
        // undone below, which leaves the folder one save behind.
        s.savePending();
        // The run ended before its copy reached the folder.
        for (const QString &name : QDir(dir).entryList({QStringLiteral("*.bandwingbook")}, QDir::Files))
            QFile::remove(inFolder(name));
        // The files were all removed first, since after a rename the new one has a name that
        // writing the old files back would not replace.
        for (auto it = before.cbegin(); it != before.cend(); ++it)
            writeFile(inFolder(it.key()), it.value());
        clock.advance(60'000);
        load();
    }
    EXPECT_EQ(QDir(inFolder(QStringLiteral("Backups"))).entryList(QDir::Files), QStringList{});
    EXPECT_TRUE(infos.filter(QStringLiteral("different copy")).isEmpty()) << infos.join(u'\n').toStdString();
    const QString name = GetParam().rename ? QStringLiteral("Band 5") : QStringLiteral("Band");
    // Exactly one file, under the last name: the older copies put back in each round have been
    // cleared away.
    EXPECT_EQ(QDir(dir).entryList({QStringLiteral("*.bandwingbook")}, QDir::Files),
              QStringList{name + QStringLiteral(".bandwingbook")});
    // One song for each round, so no edit was lost to the older copies in the folder.
    EXPECT_EQ(store->active()->songs.size(), 5u);

    // Another computer's copy is still kept.
    const QByteArray theirs = writtenElsewhere(name, store->active()->libraryID, 5);
    writeFile(inFolder(name + QStringLiteral(".bandwingbook")), theirs);
    clock.advance(60'000);
    load();
    EXPECT_EQ(QDir(inFolder(QStringLiteral("Backups"))).entryList(QDir::Files).size(), 1);
}

INSTANTIATE_TEST_SUITE_P(Folder, FolderAfterCrash,
                         ::testing::Values(CrashCase{"sameName", false}, CrashCase{"renamedBetweenSaves", true}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(FolderTest, aBackupOfTheBytesOfTheNewestIsThatOne)
{
    const QString backups = inFolder(QStringLiteral("Backups"));
    const QString reason = QStringLiteral("replacing it with this computer's copy");
    const QString libraryID = QStringLiteral("L1"); // the bytes hold none: they are told by the name
    const std::optional<QString> first =
        LibraryBackups::keep("one", libraryID, QStringLiteral("Band"), backups, reason, clock);
    ASSERT_TRUE(first);
    clock.advance(1000);
    // The newest backup already holds these bytes, so no file is written and the path of the first
    // comes back, although the clock has moved on.
    EXPECT_EQ(LibraryBackups::keep("one", libraryID, QStringLiteral("Band"), backups, reason, clock), first);
    const std::optional<QString> second =
        LibraryBackups::keep("two", libraryID, QStringLiteral("Band"), backups, reason, clock);
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    // Only the newest counts: bytes an older backup holds are kept again after others.
    clock.advance(1000);
    const std::optional<QString> third =
        LibraryBackups::keep("one", libraryID, QStringLiteral("Band"), backups, reason, clock);
    ASSERT_TRUE(third);
    EXPECT_NE(third, first);
    // Within one second, every backup of that second counts as the newest.
    const std::optional<QString> fourth =
        LibraryBackups::keep("two", libraryID, QStringLiteral("Band"), backups, reason, clock);
    ASSERT_TRUE(fourth);
    EXPECT_NE(fourth, second);
    EXPECT_EQ(LibraryBackups::keep("one", libraryID, QStringLiteral("Band"), backups, reason, clock), third);
    // The files are "one", "two" a second later, then "one" and "two" again within the second
    // after that. The other two calls found their bytes among the newest and added nothing.
    EXPECT_EQ(QDir(backups).entryList(QDir::Files).size(), 4);

    // Bytes that hold their library's ID are that library's under any name.
    SongLibrary band(QStringLiteral("Band A"));
    const QByteArray bytes = LibraryFile::encode(band, clock.now(), true);
    clock.advance(1000);
    const std::optional<QString> underA =
        LibraryBackups::keep(bytes, band.libraryID, band.name, backups, reason, clock);
    ASSERT_TRUE(underA);
    clock.advance(1000);
    // Here the library has another name than its backup. The ID in the bytes ties them together,
    // so the path of the backup made under "Band A" is returned.
    EXPECT_EQ(LibraryBackups::keep(bytes, band.libraryID, QStringLiteral("Band B"), backups, reason, clock), underA);
}

// A library renamed between its backups still keeps only its newest thirty; another library's backups, and
// backups that hold no library of another name, are not counted.
TEST_F(FolderTest, onlyTheNewestThirtyBackupsOfALibraryWhateverItsNames)
{
    const QString backups = inFolder(QStringLiteral("Backups"));
    SongLibrary band(QStringLiteral("Band"));
    SongLibrary other(QStringLiteral("Band 7"));
    const QString reason = QStringLiteral("showfile changes");
    // This library is called what band is called in round 7. Counting by name would mix the two,
    // and this backup would be among the oldest to go.
    ASSERT_TRUE(LibraryBackups::save(other, backups, reason, clock));
    // Written by something else, or damaged: told by their names.
    writeFile(QDir(backups).filePath(QStringLiteral("Band 39 2020-01-01 000000 before showfile changes.bandwingbook")),
              "not a library");
    writeFile(QDir(backups).filePath(QStringLiteral("Crew 2020-01-01 000000 before showfile changes.bandwingbook")),
              "not a library");
    std::vector<QString> written;
    // Forty backups, each under another name and in its own second. Thirty are kept, so those of
    // rounds 0 to 9 have to go and those of rounds 10 to 39 stay.
    for (int i = 0; i < 40; ++i) {
        clock.advance(1000);
        band.name = QStringLiteral("Band %1").arg(i);
        addSong(band, QStringLiteral("Song %1").arg(i));
        const std::optional<QString> file = LibraryBackups::save(band, backups, reason, clock);
        ASSERT_TRUE(file);
        written.push_back(*file);
    }
    QStringList ofBand;
    const QStringList left = QDir(backups).entryList(QDir::Files);
    for (const QString &name : left) {
        if (LibraryFolder::idIn(QDir(backups).filePath(name)) == band.libraryID)
            ofBand << name;
    }
    EXPECT_EQ(ofBand.size(), LibraryBackups::kept);
    for (size_t i = 0; i < written.size(); ++i)
        EXPECT_EQ(QFileInfo::exists(written[i]), i >= 10) << written[i].toStdString();
    // Only the other library's backup is left under this name, as the one band made in round 7 was
    // among the ten removed.
    EXPECT_EQ(left.filter(QStringLiteral("Band 7 ")).size(), 1);
    EXPECT_TRUE(left.contains(QStringLiteral("Crew 2020-01-01 000000 before showfile changes.bandwingbook")));
    // This file holds no library, so its name decides. In the last round band is called "Band 39"
    // and the file counts as its backup, by far the oldest one, so it goes. "Crew" was never a
    // name of band, so that file stays.
    EXPECT_FALSE(left.contains(QStringLiteral("Band 39 2020-01-01 000000 before showfile changes.bandwingbook")))
        << "the oldest backup of the name it has now";
    // The thirty of band, the one of the other library and the Crew file.
    EXPECT_EQ(left.size(), LibraryBackups::kept + 2);
}

// --- Backups ---------------------------------------------------------------------------------------------------

TEST_F(FolderTest, aBackupIsNamedByLibraryTimeAndReasonAndHoldsTheFullForm)
{
    SongLibrary band(QStringLiteral("AC/DC: live?"));
    const std::optional<QString> file =
        LibraryBackups::save(band, inFolder(QStringLiteral("Backups")), QStringLiteral("moving its showfile"), clock);
    ASSERT_TRUE(file);
    // The library's name passes through the same replacements as other file names: the slash,
    // colon and question mark each become a dash. The time is written without colons, which a
    // Windows file name can't hold.
    EXPECT_EQ(QFileInfo(*file).fileName(),
              QStringLiteral("AC-DC- live- 2026-05-01 200000 before moving its showfile.bandwingbook"));
    // A backup is encoded without the last argument that the folder's copies are given, so the two
    // forms are not interchangeable here.
    EXPECT_EQ(readFile(*file), LibraryFile::encode(band, clock.now()));
}

TEST_F(FolderTest, onlyTheNewestThirtyBackupsOfAName)
{
    const QString backups = inFolder(QStringLiteral("Backups"));
    SongLibrary band(QStringLiteral("Band"));
    // Its backups begin with "Band " as well, so a plain comparison of the beginning would count
    // them as those of Band.
    SongLibrary other(QStringLiteral("Band 2"));
    ASSERT_TRUE(LibraryBackups::save(other, backups, QStringLiteral("showfile changes"), clock));
    writeFile(QDir(backups).filePath(QStringLiteral("Band notes.txt")), "kept");
    std::optional<QString> oldest;
    // One more than is kept, each in its own second, so exactly the first has to go.
    for (int i = 0; i < 31; ++i) {
        clock.advance(1000);
        const std::optional<QString> file =
            LibraryBackups::save(band, backups, QStringLiteral("showfile changes"), clock);
        ASSERT_TRUE(file);
        if (i == 0)
            oldest = file;
    }
    const QStringList left = QDir(backups).entryList(QDir::Files);
    // The name must be followed by a four-digit year and a dash. "Band 2 2026-" doesn't match,
    // since a space comes after the 2.
    EXPECT_EQ(left.filter(QRegularExpression(QStringLiteral("^Band \\d{4}-"))).size(), 30);
    EXPECT_FALSE(QFileInfo::exists(*oldest));
    EXPECT_EQ(left.filter(QStringLiteral("Band 2 ")).size(), 1);
    EXPECT_TRUE(left.contains(QStringLiteral("Band notes.txt")));
}

TEST_F(FolderTest, aBackupIsKeptWhenThirtyOthersAreStampedLaterThanTheClock)
{
    const QString backups = inFolder(QStringLiteral("Backups"));
    SongLibrary band(QStringLiteral("Band"));
    // Copied from a computer whose clock was ahead, or written before this clock was set back.
    for (int i = 0; i < 30; ++i) {
        // Thirty files stamped from 12:00:00 to 12:00:29 in 2099. The seconds are padded to two
        // digits, so i = 7 gives "120007" and the names sort by time.
        writeFile(QDir(backups).filePath(QStringLiteral("Band 2099-01-01 1200%1 before showfile changes.bandwingbook")
                                             .arg(i, 2, 10, QLatin1Char('0'))),
                  LibraryFile::encode(band, QDateTime(QDate(2099, 1, 1), QTime(12, 0, i))));
    }
    // By its stamp the new backup is the oldest of 31, so keeping the thirty latest stamps would
    // delete it as soon as it was written. It has to stay, and the earliest of the others goes in
    // its place.
    const std::optional<QString> file = LibraryBackups::save(band, backups, QStringLiteral("showfile changes"), clock);
    ASSERT_TRUE(file);
    EXPECT_TRUE(QFileInfo::exists(*file));
    const QStringList left = QDir(backups).entryList(QDir::Files);
    EXPECT_EQ(left.size(), 30);
    EXPECT_TRUE(left.contains(QFileInfo(*file).fileName()));
    EXPECT_FALSE(left.contains(QStringLiteral("Band 2099-01-01 120000 before showfile changes.bandwingbook")));
}

TEST_F(FolderTest, aLibraryWithALongOrAReservedNameGetsItsBackupAndItsFolderCopy)
{
    LibraryStore &s = load();
    s.setLibraryFolder(dir);
    // 210 times ü is 420 bytes in UTF-8, too long for a file name. The second name only adds a "!"
    // at the end, beyond where the name is cut, and must still get files of its own.
    const QString longName = QString(210, QChar(u'ü'));
    for (const QString &name : {longName, longName + u'!', QStringLiteral("Con"), QStringLiteral("nul.tour")}) {
        const LibraryPtr library = s.create(name);
        s.savePending();
        s.backup(library, QStringLiteral("moving its showfile"));
    }
    EXPECT_TRUE(problems.isEmpty()) << problems.join(u'\n').toStdString();
    // The store's own Backups folder is where backups go when the library folder can't take them.
    // It doesn't exist, so none of the names was too much for the library folder.
    EXPECT_FALSE(QDir(support(QStringLiteral("Backups"))).exists());
    const QStringList backups = QDir(inFolder(QStringLiteral("Backups"))).entryList(QDir::Files);
    EXPECT_EQ(backups.size(), 4);
    const QStringList copies = QDir(dir).entryList({QStringLiteral("*.bandwingbook")}, QDir::Files);
    EXPECT_EQ(copies.size(), 5); // with the first library, "My Library"
    EXPECT_TRUE(copies.contains(QStringLiteral("Con-.bandwingbook")));
    EXPECT_TRUE(copies.contains(QStringLiteral("nul-.tour.bandwingbook")));
    // The length covers the whole file name, so for a backup the time, the reason and the
    // extension must fit beside the shortened library name.
    for (const QString &name : backups + copies)
        EXPECT_LE(name.toUtf8().size(), 200) << name.toStdString();
}

TEST_F(FolderTest, aSecondBackupInTheSameSecondDoesNotReplaceTheFirst)
{
    const QString backups = inFolder(QStringLiteral("Backups"));
    // The "%1" in the name checks that putting the time, the reason and the number into the file
    // name leaves it as it stands.
    SongLibrary band(QStringLiteral("Band %1"));
    const std::optional<QString> first = LibraryBackups::save(band, backups, QStringLiteral("showfile changes"), clock);
    ASSERT_TRUE(first);
    const QByteArray before = readFile(*first);
    // The second backup gets other content, so that overwriting the first would show when its
    // bytes are compared below.
    addSong(band, QStringLiteral("Intro"));
    const std::optional<QString> second =
        LibraryBackups::save(band, backups, QStringLiteral("showfile changes"), clock);
    ASSERT_TRUE(second);
    EXPECT_NE(*second, *first);
    // The clock hasn't moved, so both backups have the same time. The number goes before the
    // extension, which leaves the file a library file.
    EXPECT_EQ(QFileInfo(*second).fileName(),
              QStringLiteral("Band %1 2026-05-01 200000 before showfile changes (2).bandwingbook"));
    EXPECT_EQ(readFile(*first), before);
    EXPECT_EQ(readFile(*second), LibraryFile::encode(band, clock.now()));
}

TEST_F(FolderTest, theStoreBacksUpIntoTheLibraryFolderAndFallsBackToItsOwn)
{
    LibraryStore &s = load();
    s.setLibraryFolder(dir);
    s.backup(s.active(), QStringLiteral("moving its showfile"));
    EXPECT_EQ(QDir(inFolder(QStringLiteral("Backups"))).entryList(QDir::Files).size(), 1);

    QDir(dir).removeRecursively();
    // With a new second for each, the two backups below get different times in their names and are
    // counted as two files.
    clock.advance(1000);
    s.backup(s.active(), QStringLiteral("moving its showfile"));
    clock.advance(1000);
    s.backup(s.active(), QStringLiteral("moving its showfile"));
    EXPECT_EQ(QDir(support(QStringLiteral("Backups"))).entryList(QDir::Files).size(), 2);
    // Two backups in a row couldn't reach the folder, but the problem is reported only once.
    EXPECT_EQ(problems.filter(QStringLiteral("Can't reach the library folder")).size(), 1);
}

TEST_F(FolderTest, aBackupThatCannotBeWrittenAnywhereIsLogged)
{
    LibraryStore &s = load();
    // No library folder is set here, so the store's own Backups is the one place to write to, and
    // a plain file blocks it.
    writeFile(support(QStringLiteral("Backups")), "a file where the folder goes");
    s.backup(s.active(), QStringLiteral("replacing it from a file"));
    // The reason given to backup ends the sentence after "before", so callers must word it to fit
    // there as well as in the file name.
    EXPECT_EQ(problems,
              QStringList{QStringLiteral("Couldn't save a backup of My Library before replacing it from a file.")});
}
