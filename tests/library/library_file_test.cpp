/*
 * Checks the text form of a song library in both directions: a library built in memory is encoded
 * and compared with stored golden files or exact snippets, and hand-written JSON is decoded and
 * its values checked. A full form and an export form run through many of the tests, the export
 * form leaving out desk state and the copy of the showfile. Two fixed times are passed in, one as
 * the export time and one as the reader's present moment, so that results don't depend on when the
 * tests run. Most reading goes through one helper that reports a decoding failure and may return
 * null, so callers check its result before using it. Broken and unusual inputs are tables of named
 * cases, built largely from one small template file, and the last test covers the size limit on
 * writing.
 */
#include "library/library_file.h"
#include "library/whole_second.h"

#include "support/local_zone.h"
#include "support/named_rows.h"
#include "support/test_helpers.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

static const QDateTime exportedAt = utc(2024, 6, 2, 9, 8, 7, 654); // the fraction is dropped when written
// Stands in for the present when a file leaves out a time. Its 678 milliseconds matter: they show
// which defaults are cut to the whole second and which keep the fraction.
static const QDateTime now = QDateTime(QDate(2025, 1, 2), QTime(3, 4, 5, 678), Qt::LocalTime);

// Used twice: as part of the golden library and as the expected value when the full file is read
// back, where the two are compared through toJson(). A change here therefore also needs a change
// in the golden files.
static DeskSetup goldenSetup()
{
    // The quotes inside these commands have to be escaped in the JSON text, so the golden files
    // also cover escaping. One line passes all three arguments while the others rely on the
    // defaults.
    DeskMacro songStart(QStringLiteral("SongStart"),
                        {DeskMacroLine(QStringLiteral("Select Sequence $\"SongName\"")),
                         DeskMacroLine(QStringLiteral("Off Page 201 Thru 299 - $\"SongName\".\"*\""),
                                       QStringLiteral("pages of other songs"), false)});
    DeskMacro windowScroll(QStringLiteral("WindowScroll"),
                           {DeskMacroLine(QStringLiteral("Plugin \"Bandwing\" \"scroll\""))});
    return DeskSetup({songStart, windowScroll});
}

// The library of the golden files, built with its songs and shows out of file order.
static SongLibrary goldenLibrary()
{
    // Songs one and two carry numeric uids and desk numbers, while the third below has neither
    // desk numbers nor desk values, so both filled and empty optional fields end up in the golden
    // text.
    auto intro = std::make_shared<Song>(QStringLiteral("Intro"), utc(2024, 3, 1, 10, 0), 120, QStringLiteral("17"));
    intro->songNumber = 1;
    intro->sequenceNumber = 201;
    intro->macroNumber = 201;
    intro->musicalKey = QStringLiteral("A minor");
    intro->durationSeconds = 245;
    intro->timecodeStart = 90;
    intro->notes = QStringLiteral("Count in: 4\nthen go");
    intro->click = true;
    intro->onDesk = true;
    intro->timecodeOnDesk = true;
    // The 999 milliseconds are lost in the file. The reading test expects 18:45:10 exactly, so
    // rounding up to 18:45:11 would fail.
    intro->lastSeenOnDesk = utc(2024, 5, 1, 18, 45, 10, 999);
    intro->deskName = QStringLiteral("Intro");
    intro->deskBPM = 120;
    intro->deskTimecodeStart = 90;

    auto cafe =
        std::make_shared<Song>(QStringLiteral("Café “Noir”"), utc(2024, 3, 1, 10, 0, 1), 96, QStringLiteral("18"));
    cafe->songNumber = 2;
    cafe->sequenceNumber = 301;
    cafe->macroNumber = 202;
    // The app's value and the desk's value differ on purpose here (12.36 against 12.4, 96 against
    // 95 bpm), so a mix-up of the two sets of fields on writing or reading shows at once.
    cafe->timecodeStart = 12.36;
    cafe->onDesk = true;
    cafe->nameUnsent = true;
    cafe->bpmUnsent = true;
    cafe->timecodeStartUnsent = true;
    cafe->deskName = QStringLiteral("Cafe ''Noir''");
    cafe->deskBPM = 95;
    cafe->deskTimecodeStart = 12.4;

    auto zugabe =
        std::make_shared<Song>(QStringLiteral("Zugabe"), utc(2024, 4, 2, 21, 15), 0, QStringLiteral("BWK7Q2MX"));
    zugabe->appOnly = true;
    zugabe->archived = true;
    zugabe->musicalKey = QStringLiteral("D");
    zugabe->notes = QStringLiteral("Nur wenn’s passt");

    // The show's own times are all distinct, so a swap of doors, stage time, curfew or date can't
    // go unnoticed.
    auto stadtfest = std::make_shared<Show>(QStringLiteral("Stadtfest"), utc(2024, 6, 1, 18, 0), utc(2024, 5, 20, 8, 0),
                                            QStringLiteral("Marktplatz"));
    stadtfest->doors = utc(2024, 6, 1, 17, 0);
    stadtfest->stageTime = utc(2024, 6, 1, 19, 30);
    stadtfest->curfew = utc(2024, 6, 1, 23, 0);
    // The order of a setlist is kept as it stands, unlike the lists of songs and shows. An entry
    // refers to its song by position in the written song list, counted from 0, so intro, cafe and
    // zugabe become 0, 1 and 2 although they are handed over in reverse below.
    stadtfest->setlist = {
        std::make_shared<SetlistEntry>(intro, SetlistMarks{.playedAt = utc(2024, 6, 1, 19, 31, 5)}),
        std::make_shared<SetlistEntry>(cafe, SetlistMarks{.isCut = true}),
        // A song that is no longer in the library is written as an entry without a song.
        std::make_shared<SetlistEntry>(std::make_shared<Song>(QStringLiteral("Gone"), utc(2024, 1, 1, 0, 0))),
        std::make_shared<SetlistEntry>(zugabe, SetlistMarks{.startsEncore = true, .isAudible = true}),
    };
    // Has no venue, no optional times and no setlist, which covers the short form of a show. It is
    // dated after Stadtfest but passed first, so the writer has to sort.
    auto club = std::make_shared<Show>(QStringLiteral("Club"), utc(2024, 7, 12, 19, 30), utc(2024, 5, 20, 8, 0, 1));

    SongLibrary library(QStringLiteral("Die Ärzte – Tour"), {QStringLiteral("SHOW-1"), QStringLiteral("abc_2")},
                        QStringLiteral("5F1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D"), {club, stadtfest},
                        {zugabe, cafe, intro}, 25);
    // These three fields belong together. The revision decides whether they are written: with one
    // set, the full form has all three, even when the base is missing.
    library.showfileBaseID = QStringLiteral("SHOW-1");
    library.showfileRevision = QStringLiteral("r12");
    library.showfileBase = QStringLiteral("{\"format\":1,\"libraryID\":\"5F1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D\"}");
    library.setDeskSetup(goldenSetup());
    // parse() gives an optional that is dereferenced without a check, so the text has to be a
    // valid layout. It also has to differ from the standard one, which is stored as an empty text.
    library.setSongNumbers(*SongNumbers::parse(QStringLiteral("201,299,100,100")));
    return library;
}

// Decodes with the fixed present and records a test failure if there is no library or there is an
// error. EXPECT doesn't stop the test, so the pointer returned can be null and callers need
// ASSERT_TRUE before they use it.
static std::shared_ptr<SongLibrary> decoded(const QByteArray &text)
{
    LibraryFileRead read = LibraryFile::decode(text, now);
    EXPECT_TRUE(read.library) << (read.error ? read.error->message.toStdString() : std::string());
    EXPECT_FALSE(read.error);
    return read.library;
}

// Compares bytes and not parsed values, so a change in key order, indentation, number format or
// escaping fails here even if the JSON means the same.
TEST(LibraryFile, fullFormIsWrittenByteForByte)
{
    EXPECT_EQ(LibraryFile::encode(goldenLibrary(), exportedAt), testData("library/full.bandwingbook"));
}

// The third argument of encode() selects the export form.
TEST(LibraryFile, exportFormLeavesOutDeskStateAndShowfileCopy)
{
    EXPECT_EQ(LibraryFile::encode(goldenLibrary(), exportedAt, true), testData("library/export.bandwingbook"));
}

// The export form made from the full form's text is the export form itself, whatever the library holds.
TEST(LibraryFile, exportFormOfTheFullTextIsTheExportForm)
{
    // Differs from the time the full text was written with, so the conversion has to put in the
    // new export time as well as remove members.
    const QDateTime later = utc(2025, 2, 3, 4, 5, 6);
    // Each case changes its own fresh golden library. They cover optional parts that are present,
    // null or absent, because each of these changes which pieces of the full text have to be cut.
    const std::vector<std::pair<const char *, std::function<void(SongLibrary &)>>> cases = {
        {"golden", [](SongLibrary &) {}},
        {"noShowfileCopy", [](SongLibrary &l) { l.showfileRevision.clear(); }},
        {"showfileBaseNull", [](SongLibrary &l) { l.showfileBase.reset(); }},
        {"noDeskSetupNoSongs",
         [](SongLibrary &l) {
             l.setStoredDeskSetup(std::nullopt);
             l.songs.clear();
             l.shows.clear();
         }},
        {"textsThatLookLikeMembers",
         [](SongLibrary &l) {
             // These values contain line breaks, quotes and key names laid out like real members.
             // A conversion that searched the text for keys could cut inside a value, so the cuts
             // noted during encoding have to be what guides it.
             l.name = QStringLiteral("\n  \"showfileBase\": \"x\",\n");
             l.songs[0]->name = QStringLiteral("a\n      \"onDesk\": true,\n      \"deskBPM\": 1,");
             l.songs[1]->notes = QStringLiteral("\"exportedAt\": \"2020-01-01T00:00:00Z\"");
             l.showfileBase = QStringLiteral("{\n  \"songs\": [\n      \"uid\": 1");
         }},
    };
    for (const auto &[name, change] : cases) {
        SongLibrary library = goldenLibrary();
        change(library);
        // Filled in by encode() and valid only together with the text from that same call, since
        // it describes where that text has to be cut.
        ExportCuts cuts;
        const QByteArray full = LibraryFile::encode(library, exportedAt, false, &cuts);
        // Asking for the cuts must not change the text, so the same library encoded without them
        // gives the same bytes.
        EXPECT_EQ(full, LibraryFile::encode(library, exportedAt)) << name;
        EXPECT_EQ(LibraryFile::exportFormOf(full, cuts, later), LibraryFile::encode(library, later, true)) << name;
    }
}

TEST(LibraryFile, goldenFilesRoundTripByteForByte)
{
    // Starts from the file and not from the library in memory, so it proves that decoding keeps
    // everything the writer needs to produce the same bytes again.
    for (const bool forExport : {false, true}) {
        const QByteArray file = testData(forExport ? "library/export.bandwingbook" : "library/full.bandwingbook");
        const std::shared_ptr<SongLibrary> library = decoded(file);
        ASSERT_TRUE(library);
        EXPECT_EQ(LibraryFile::encode(*library, exportedAt, forExport), file) << "forExport " << forExport;
        // Guards against an encoding that alters the library or leaves something behind that
        // changes the next result.
        EXPECT_EQ(LibraryFile::encode(*library, exportedAt, forExport), file) << "a second encoding is the same";
    }
}

// A round trip alone could hide a pair of matching mistakes in writer and reader, so the values
// are checked here field by field against literals. Songs are expected as Intro, Café, Zugabe and
// shows by date, not in the order the golden library was given them.
TEST(LibraryFile, readsEveryFieldOfTheFullForm)
{
    const std::shared_ptr<SongLibrary> library = decoded(testData("library/full.bandwingbook"));
    ASSERT_TRUE(library);
    EXPECT_EQ(library->name, QStringLiteral("Die Ärzte – Tour"));
    EXPECT_EQ(library->libraryID, QStringLiteral("5F1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D"));
    EXPECT_EQ(library->deskIDs, (QStringList{"SHOW-1", "abc_2"}));
    EXPECT_EQ(library->timecodeFps, 25);
    EXPECT_EQ(library->showfileBaseID, QStringLiteral("SHOW-1"));
    EXPECT_EQ(library->showfileRevision, QStringLiteral("r12"));
    EXPECT_EQ(library->showfileBase, goldenLibrary().showfileBase);
    EXPECT_EQ(library->songNumbersText(), QStringLiteral("201,299,100,100"));
    ASSERT_TRUE(library->storedDeskSetup());
    EXPECT_EQ(library->storedDeskSetup()->toJson(), goldenSetup().toJson());

    ASSERT_EQ(library->songs.size(), 3u);
    const Song &intro = *library->songs[0];
    EXPECT_EQ(intro.uid, QStringLiteral("17"));
    EXPECT_FALSE(intro.appOnly);
    EXPECT_EQ(intro.name, QStringLiteral("Intro"));
    EXPECT_EQ(intro.bpm, 120);
    EXPECT_EQ(intro.songNumber, 1);
    EXPECT_EQ(intro.sequenceNumber, 201);
    EXPECT_EQ(intro.macroNumber, 201);
    EXPECT_EQ(intro.musicalKey, QStringLiteral("A minor"));
    EXPECT_EQ(intro.durationSeconds, 245);
    EXPECT_EQ(intro.timecodeStart, 90.0);
    EXPECT_EQ(intro.notes, QStringLiteral("Count in: 4\nthen go"));
    EXPECT_EQ(intro.createdAt, utc(2024, 3, 1, 10, 0));
    // QDateTime compares instants, so the comparison above would also pass for a UTC value. The
    // time spec has to be checked on its own to show that times written in UTC come back as local
    // times.
    EXPECT_EQ(intro.createdAt.timeSpec(), Qt::LocalTime);
    EXPECT_TRUE(intro.click);
    EXPECT_FALSE(intro.archived);
    EXPECT_TRUE(intro.onDesk);
    EXPECT_TRUE(intro.timecodeOnDesk);
    EXPECT_EQ(intro.lastSeenOnDesk, utc(2024, 5, 1, 18, 45, 10));
    EXPECT_EQ(intro.deskName, QStringLiteral("Intro"));
    EXPECT_EQ(intro.deskBPM, 120);
    EXPECT_EQ(intro.deskTimecodeStart, 90.0);

    const Song &cafe = *library->songs[1];
    EXPECT_EQ(cafe.name, QStringLiteral("Café “Noir”"));
    EXPECT_TRUE(cafe.nameUnsent);
    EXPECT_TRUE(cafe.bpmUnsent);
    EXPECT_TRUE(cafe.timecodeStartUnsent);
    EXPECT_EQ(cafe.timecodeStart, 12.36);
    EXPECT_EQ(cafe.deskTimecodeStart, 12.4);
    // A value that was never set has to stay empty and not turn into 0, because 0 is a valid
    // length of its own.
    EXPECT_FALSE(cafe.durationSeconds);
    EXPECT_FALSE(cafe.lastSeenOnDesk);

    const Song &zugabe = *library->songs[2];
    EXPECT_TRUE(zugabe.appOnly);
    EXPECT_TRUE(zugabe.archived);
    EXPECT_FALSE(zugabe.songNumber);
    EXPECT_FALSE(zugabe.deskName);

    ASSERT_EQ(library->shows.size(), 2u);
    const Show &stadtfest = *library->shows[0];
    EXPECT_EQ(stadtfest.name, QStringLiteral("Stadtfest"));
    EXPECT_EQ(stadtfest.date, utc(2024, 6, 1, 18, 0));
    EXPECT_EQ(stadtfest.venue, QStringLiteral("Marktplatz"));
    EXPECT_EQ(stadtfest.doors, utc(2024, 6, 1, 17, 0));
    EXPECT_EQ(stadtfest.stageTime, utc(2024, 6, 1, 19, 30));
    EXPECT_EQ(stadtfest.curfew, utc(2024, 6, 1, 23, 0));
    EXPECT_EQ(stadtfest.createdAt, utc(2024, 5, 20, 8, 0));
    ASSERT_EQ(stadtfest.setlist.size(), 4u);
    // Compares pointers, not contents: an entry with an equal copy of the song would miss later
    // changes made to the song in the library.
    EXPECT_EQ(stadtfest.setlist[0]->song, library->songs[0]) << "entries point to the library's own songs";
    EXPECT_EQ(stadtfest.setlist[0]->playedAt, utc(2024, 6, 1, 19, 31, 5));
    EXPECT_EQ(stadtfest.setlist[1]->song, library->songs[1]);
    EXPECT_TRUE(stadtfest.setlist[1]->isCut);
    // The entry of the song that isn't in the library keeps its place, so the entries after it
    // keep theirs too.
    EXPECT_EQ(stadtfest.setlist[2]->song, nullptr);
    EXPECT_EQ(stadtfest.setlist[3]->song, library->songs[2]);
    EXPECT_TRUE(stadtfest.setlist[3]->startsEncore);
    EXPECT_TRUE(stadtfest.setlist[3]->isAudible);
    EXPECT_FALSE(stadtfest.setlist[3]->isCut);
    const Show &club = *library->shows[1];
    EXPECT_TRUE(club.setlist.empty());
    EXPECT_FALSE(club.doors);
}

// The members left out of an export have to read as unset. The last check makes sure that what
// isn't desk state, such as the app's own song name, survives.
TEST(LibraryFile, exportFormReadsWithoutDeskState)
{
    const std::shared_ptr<SongLibrary> library = decoded(testData("library/export.bandwingbook"));
    ASSERT_TRUE(library);
    EXPECT_TRUE(library->showfileRevision.isEmpty());
    EXPECT_TRUE(library->showfileBaseID.isEmpty());
    EXPECT_FALSE(library->showfileBase);
    for (const SongPtr &song : library->songs) {
        EXPECT_FALSE(song->onDesk || song->timecodeOnDesk || song->nameUnsent || song->bpmUnsent
                     || song->timecodeStartUnsent);
        EXPECT_FALSE(song->lastSeenOnDesk || song->deskName || song->deskBPM || song->deskTimecodeStart);
    }
    EXPECT_EQ(library->songs[1]->name, QStringLiteral("Café “Noir”"));
}

// Shows the smallest full file: the lists are written even when empty, while the desk setup, the
// song numbers and the showfile fields are left out completely. The frame rate of 30 comes from
// the constructor's default.
TEST(LibraryFile, emptyLibraryWritesEmptyListsAndReadsBackEqual)
{
    SongLibrary library(QStringLiteral("Empty"), {}, QStringLiteral("ID-1"));
    const QByteArray text = LibraryFile::encode(library, exportedAt);
    EXPECT_EQ(text,
              QByteArray("{\n"
                         "  \"app\": \"Bandwing\",\n"
                         "  \"deskIDs\": [],\n"
                         "  \"exportedAt\": \"2024-06-02T09:08:07Z\",\n"
                         "  \"format\": 1,\n"
                         "  \"libraryID\": \"ID-1\",\n"
                         "  \"name\": \"Empty\",\n"
                         "  \"shows\": [],\n"
                         "  \"songs\": [],\n"
                         "  \"timecodeFPS\": 30\n"
                         "}"));
    const std::shared_ptr<SongLibrary> back = decoded(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->name, library.name);
    EXPECT_EQ(back->libraryID, library.libraryID);
    EXPECT_TRUE(back->songs.empty());
    EXPECT_TRUE(back->shows.empty());
    EXPECT_FALSE(back->storedDeskSetup());
    EXPECT_EQ(LibraryFile::encode(*back, exportedAt), text);
}

// With a revision but no base text, null is written instead of leaving the key out, and the empty
// base ID is written too. In the export form no key starting with "showfile" may appear, revision
// or not.
TEST(LibraryFile, showfileBaseIsWrittenAsNullWhileARevisionIsAgreed)
{
    SongLibrary library(QStringLiteral("L"), {}, QStringLiteral("ID-1"));
    library.showfileRevision = QStringLiteral("r1");
    const QByteArray text = LibraryFile::encode(library, exportedAt);
    EXPECT_TRUE(text.contains("\n  \"showfileBase\": null,\n  \"showfileBaseID\": \"\",\n"
                              "  \"showfileRevision\": \"r1\",\n"));
    EXPECT_FALSE(LibraryFile::encode(library, exportedAt, true).contains("showfile"));
}

TEST(LibraryFile, wholeStartIsWrittenAsRealAndIntegerStartReadsAsSeconds)
{
    SongLibrary library(QStringLiteral("L"), {}, QStringLiteral("ID-1"));
    auto song = std::make_shared<Song>(QStringLiteral("S"), utc(2024, 1, 1, 0, 0), 0, QStringLiteral("1"));
    song->timecodeStart = 90;
    library.songs = {song};
    const QByteArray text = LibraryFile::encode(library, exportedAt);
    EXPECT_TRUE(text.contains("\"timecodeStart\": 90.0"));

    // Turns the writer's 90.0 into a bare 90, as another program might write it. The check above
    // makes sure that the text to replace is really there.
    QByteArray integer = text;
    integer.replace("\"timecodeStart\": 90.0", "\"timecodeStart\": 90");
    const std::shared_ptr<SongLibrary> back = decoded(integer);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->songs[0]->timecodeStart, 90.0);
}

TEST(LibraryFile, timesAreWrittenInUtcWithTheFractionDropped)
{
    SongLibrary library(QStringLiteral("L"), {}, QStringLiteral("ID-1"));
    // Both times are one millisecond before the next minute, so rounding instead of cutting would
    // give 31:00. One is a local time and the other has a fixed offset of 7200 seconds, so
    // 21:30:59 at +02:00 has to become 19:30:59Z.
    const QDateTime lateLocal = QDateTime(QDate(2024, 5, 1), QTime(21, 30, 59, 999), Qt::LocalTime);
    const QDateTime offset = QDateTime(QDate(2024, 5, 1), QTime(21, 30, 59, 999), Qt::OffsetFromUTC, 7200);
    library.shows = {std::make_shared<Show>(QStringLiteral("A"), lateLocal, offset)};
    const QByteArray text = LibraryFile::encode(library, exportedAt);
    EXPECT_TRUE(text.contains("\"createdAt\": \"2024-05-01T19:30:59Z\"")) << text.toStdString();
    // The expected hour is worked out while the test runs because it depends on the local zone.
    // The day and the minutes are fixed in the expected text.
    const QDateTime lateUtc = lateLocal.toUTC();
    EXPECT_TRUE(text.contains(QStringLiteral("\"date\": \"2024-05-01T%1:30:59Z\"")
                                  .arg(lateUtc.time().hour(), 2, 10, QLatin1Char('0'))
                                  .toUtf8()))
        << text.toStdString();
}

// Local times are written as the instants they are, in zones whose offset changes on the hour and in the middle
// of one: on either side of a change, in the hour that comes twice and about the one that is skipped, whichever
// time of an hour is written first.
TEST(LibraryFile, localTimesAreWrittenAsTheirInstantsWhereSummerTimeStartsAndEnds)
{
    // Each time is the start, in UTC, of a five-hour window with a change of offset inside it. In
    // Berlin the window from 22:00 on 30 March reaches to 03:00, and the clock changes at 01:00
    // UTC. Lord Howe moves by half an hour, so there the offset changes within an hour.
    const std::pair<const char *, std::vector<QDateTime>> zones[] = {
        {"Europe/Berlin", {utc(2024, 3, 30, 22, 0), utc(2024, 10, 26, 22, 0)}},
        {"Australia/Lord_Howe", {utc(2024, 4, 6, 12, 0), utc(2024, 10, 5, 12, 0)}},
        // Half an hour back in standard time: the half-hour after 02:30 comes twice, both times without summer time.
        {"America/Caracas", {utc(2007, 12, 9, 5, 0)}},
    };
    for (const auto &[zone, days] : zones) {
        // Has to live until the end of the pass, because making the local times, encoding them and
        // decoding them all need the same zone.
        const LocalZone local(zone);
        std::vector<QDateTime> times;
        for (const QDateTime &start : days) {
            // Every 10 minutes for five hours about the change, as instants become local times ...
            for (int minutes = 0; minutes <= 300; minutes += 10)
                times.push_back(start.addSecs(minutes * 60).toLocalTime());
            // ... and as the clock on the wall reads, hour by hour and half-hour by half-hour.
            const QDateTime wall = start.toLocalTime();
            for (int minutes = -60; minutes <= 300; minutes += 30) {
                // Steps through the readings of the clock in UTC, where every day has 24 even
                // hours, and only then takes the digits as local time. Adding to a local time
                // would move the instant and jump over the change. In Berlin in March the wall
                // starts at 23:00, so 180 minutes on it reads 02:00, an hour that doesn't exist
                // that night.
                const QDateTime reads = QDateTime(wall.date(), wall.time(), Qt::UTC).addSecs(minutes * 60);
                const QDateTime time(reads.date(), reads.time(), Qt::LocalTime);
                if (time.isValid()) // not in the skipped hour
                    times.push_back(time);
            }
        }
        // Writing the times in both orders would expose an offset worked out for the first time of
        // an hour and then wrongly used for others in the same hour.
        for (const bool backwards : {false, true}) {
            SongLibrary library(QStringLiteral("L"), {}, QStringLiteral("ID-1"));
            for (std::size_t i = 0; i < times.size(); ++i) {
                const QDateTime &time = times[backwards ? times.size() - 1 - i : i];
                // The uids have to differ, because a file in which two songs share one is refused.
                auto song = std::make_shared<Song>(QStringLiteral("S"), time, 0, QString::number(i + 1));
                // Rising numbers match the order in the list, so sorting on writing leaves the
                // songs where they are. The comparison by index below depends on that.
                song->songNumber = int(i + 1);
                library.songs.push_back(song);
            }
            const QByteArray file = LibraryFile::encode(library, exportedAt);
            const std::shared_ptr<SongLibrary> back = decoded(file);
            ASSERT_TRUE(back);
            ASSERT_EQ(back->songs.size(), library.songs.size());
            for (std::size_t i = 0; i < library.songs.size(); ++i) {
                const QDateTime &time = library.songs[i]->createdAt;
                // The two passes through a repeated hour show the same digits on the clock, so the
                // check compares milliseconds since the epoch, where they differ.
                EXPECT_EQ(back->songs[i]->createdAt.toMSecsSinceEpoch(), wholeSecond(time).toMSecsSinceEpoch())
                    << zone << ": " << time.toString(Qt::ISODate).toStdString() << " read back as "
                    << back->songs[i]->createdAt.toString(Qt::ISODate).toStdString();
            }
        }
    }
}

TEST(LibraryFile, datesAreWrittenAcrossTheCalendar)
{
    // Picks the edges of calendar arithmetic: the epoch, leap days in 1600 and 2000, the first of
    // March in 2100, which has no leap day, and the first and last years with four digits. Half a
    // second before the epoch is -500 ms and has to go down to -1 s, giving 23:59:59. Cutting
    // towards zero would give 1970.
    const std::pair<QDateTime, const char *> cases[] = {
        {utc(1970, 1, 1, 0, 0), "1970-01-01T00:00:00Z"},
        {utc(1969, 12, 31, 23, 59, 59, 500), "1969-12-31T23:59:59Z"},
        {utc(2000, 2, 29, 12, 0), "2000-02-29T12:00:00Z"},
        {utc(2100, 3, 1, 0, 0, 1), "2100-03-01T00:00:01Z"},
        {utc(1600, 2, 29, 6, 7, 8), "1600-02-29T06:07:08Z"},
        {utc(1, 1, 1, 0, 0), "0001-01-01T00:00:00Z"},
        {utc(9999, 12, 31, 23, 59, 59, 999), "9999-12-31T23:59:59Z"},
    };
    for (const auto &[time, text] : cases) {
        SongLibrary library(QStringLiteral("L"), {}, QStringLiteral("ID-1"));
        library.shows = {std::make_shared<Show>(QStringLiteral("A"), time, time)};
        const QByteArray file = LibraryFile::encode(library, exportedAt);
        EXPECT_TRUE(file.contains(QByteArray("\"date\": \"") + text + "\"")) << text;
        const std::shared_ptr<SongLibrary> back = decoded(file);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->shows[0]->date, wholeSecond(time)) << text;
    }
}

// Club is first in memory but its date is in July, so Stadtfest in June has to come first in the
// text. After reading, index 0 is therefore Stadtfest.
TEST(LibraryFile, showsAreWrittenByDateAndEntriesOfOtherSongsLoseTheirSong)
{
    SongLibrary library = goldenLibrary();
    const QByteArray text = LibraryFile::encode(library, exportedAt);
    EXPECT_LT(text.indexOf("\"Stadtfest\""), text.indexOf("\"Club\""));
    const std::shared_ptr<SongLibrary> back = decoded(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->shows[0]->setlist.size(), 4u);
    EXPECT_EQ(back->shows[0]->setlist[2]->song, nullptr);
}

// ---- Reading outside input -----------------------------------------------------------------------------------

// A small file of two songs and one show, with one piece replaced for each case.
static QByteArray fileWith(const QByteArray &top = {}, const QByteArray &song = {}, const QByteArray &entry = {})
{
    return "{" + top + (top.isEmpty() ? "" : ",") + R"("songs": [{"uid": "A1", "name": "One")"
        + (song.isEmpty() ? "" : ", " + song) +
        R"(}, {"uid": "A2", "name": "Two"}],
             "shows": [{"name": "Gig", "entries": [)"
        + (entry.isEmpty() ? R"({"song": 0})" : entry) + "]}]}";
}

// Used when the text isn't valid JSON, or is valid but isn't an object at the top. The wording is
// spelled out here, so a change to a message the user sees has to be made here too.
static const QString notLibrary = QStringLiteral("This isn't a Bandwing library file.");
// Expected for a format above 1, including the largest 64-bit number, which must not wrap round to
// a small or negative one when narrowed.
static const QString newer = QStringLiteral("This library file is from a newer version of the app.");
// A song ID has to be non-empty and can't hold a blank, a quote or a dash. Letters and digits such
// as "A1" and "17" are fine.
static const QString badSongIDs = QStringLiteral("This library file is damaged: some of its song IDs aren't right.");
// Library, desk and showfile IDs may hold dashes and underscores, as "SHOW-1" and "abc_2" do, but
// a slash, dot, quote, blank or comma is refused. An empty library ID is refused as well, while a
// missing one is replaced by a new ID.
static const QString badIDs = QStringLiteral("This library file is damaged: its library or showfile IDs aren't right.");

// The name becomes part of the test's name, so it has to be unique within the table and made of
// letters, digits or underscores.
struct RefusedCase {
    const char *name;
    QByteArray text;
    QString message; // exact, or the start of a damaged-file message
};

class RefusedFile : public testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedFile, givesAClearMessageAndNoLibrary)
{
    const LibraryFileRead read = LibraryFile::decode(GetParam().text, now);
    EXPECT_FALSE(read.library);
    ASSERT_TRUE(read.error);
    // Compares only the start, since many damaged-file messages go on to name the exact field. The
    // full stop at the end is checked too, so a message that breaks off would fail.
    EXPECT_TRUE(read.error->message.startsWith(GetParam().message)) << read.error->message.toStdString();
    EXPECT_TRUE(read.error->message.endsWith(QLatin1Char('.'))) << read.error->message.toStdString();
}

// Cuts the real file in half, as an interrupted copy might. The brackets left open make it invalid
// JSON, so the message is the general one and not the one about damage.
static QByteArray truncatedGolden()
{
    const QByteArray full = testData("library/full.bandwingbook");
    return full.left(full.size() / 2);
}

// The common start of the messages about wrong types. The two ID messages begin the same way, so a
// case that expects just this prefix doesn't prove which kind of damage was found.
static const QString damaged = QStringLiteral("This library file is damaged: ");

// The table runs from text that isn't a JSON object, through unsupported formats and wrong types,
// to bad IDs. Whole-number fields are strict: a bpm of 120.0 is refused although its value is
// whole, and 99999999999 because it doesn't fit an int. The 100000 open brackets have to end in a
// message and not exhaust the stack.
INSTANTIATE_TEST_SUITE_P(
    LibraryFile, RefusedFile,
    testing::Values(RefusedCase{"empty", "", notLibrary}, RefusedCase{"blanks", "  \n", notLibrary},
                    RefusedCase{"list", "[]", notLibrary}, RefusedCase{"null", "null", notLibrary},
                    RefusedCase{"number", "1", notLibrary}, RefusedCase{"text", "\"library\"", notLibrary},
                    RefusedCase{"truncated", truncatedGolden(), notLibrary},
                    RefusedCase{"trailingGarbage", "{} x", notLibrary},
                    RefusedCase{"invalidUtf8", "{\"name\": \"\xC3\x28\"}", notLibrary},
                    RefusedCase{"deepNesting", QByteArray(100000, '['), notLibrary},
                    RefusedCase{"formatTwo", fileWith(R"("format": 2)"), newer},
                    RefusedCase{"formatHuge", fileWith(R"("format": 9223372036854775807)"), newer},
                    RefusedCase{"formatText", fileWith(R"("format": "1")"), damaged},
                    RefusedCase{"formatReal", fileWith(R"("format": 1.0)"), damaged},
                    RefusedCase{"nameNumber", fileWith(R"("name": 5)"), damaged},
                    RefusedCase{"libraryIDNumber", fileWith(R"("libraryID": 5)"), damaged},
                    RefusedCase{"songsObject", R"({"songs": {}})", damaged},
                    RefusedCase{"songNotObject", R"({"songs": [1]})", damaged},
                    RefusedCase{"showsText", R"({"shows": "none"})", damaged},
                    RefusedCase{"showNotObject", R"({"shows": [[]]})", damaged},
                    RefusedCase{"entriesObject", R"({"shows": [{"entries": {}}]})", damaged},
                    RefusedCase{"entryNotObject", fileWith({}, {}, "3"), damaged},
                    RefusedCase{"bpmText", fileWith({}, R"("bpm": "120")"), damaged},
                    RefusedCase{"bpmReal", fileWith({}, R"("bpm": 120.0)"), damaged},
                    RefusedCase{"bpmBeyondRange", fileWith({}, R"("bpm": 99999999999)"), damaged},
                    RefusedCase{"songNumberReal", fileWith({}, R"("songNumber": 1.5)"), damaged},
                    RefusedCase{"durationText", fileWith({}, R"("durationSeconds": "3:00")"), damaged},
                    RefusedCase{"timecodeStartText", fileWith({}, R"("timecodeStart": "00:00:10:00")"), damaged},
                    RefusedCase{"notesList", fileWith({}, R"("notes": [])"), damaged},
                    RefusedCase{"deskNameBool", fileWith({}, R"("deskName": true)"), damaged},
                    RefusedCase{"venueNumber", R"({"shows": [{"venue": 1}]})", damaged},
                    RefusedCase{"deskIDsText", fileWith(R"("deskIDs": "SHOW-1")"), damaged},
                    RefusedCase{"deskIDNumber", fileWith(R"("deskIDs": [1])"), damaged},
                    RefusedCase{"songNumbersList", fileWith(R"("songNumbers": [101, 199, 100, 100])"), damaged},
                    RefusedCase{"deskSetupLinesText", fileWith(R"("deskSetup": {"macros": [{"lines": "x"}]})"),
                                damaged},
                    RefusedCase{"songIDWithBlank", fileWith({}, R"("uid": "A 1")"), badSongIDs},
                    RefusedCase{"songIDWithQuote", fileWith({}, R"("uid": "A\"1")"), badSongIDs},
                    RefusedCase{"songIDEmpty", fileWith({}, R"("uid": "")"), badSongIDs},
                    RefusedCase{"songIDWithDash", fileWith({}, R"("uid": "A-1")"), badSongIDs},
                    RefusedCase{"twoSongsOfOneID", fileWith({}, R"("uid": "A2")"),
                                QStringLiteral("This library file is damaged: song 1 and song 2 share the ID A2.")},
                    RefusedCase{"libraryIDWithSlash", fileWith(R"("libraryID": "../etc/x")"), badIDs},
                    RefusedCase{"libraryIDWithDot", fileWith(R"("libraryID": "a.b")"), badIDs},
                    RefusedCase{"libraryIDEmpty", fileWith(R"("libraryID": "")"), badIDs},
                    RefusedCase{"deskIDWithQuote", fileWith(R"("deskIDs": ["SHOW\"1"])"), badIDs},
                    RefusedCase{"showfileBaseIDWithBlank",
                                fileWith(R"("showfileBaseID": "a b", "showfileRevision": "r1")"), badIDs},
                    RefusedCase{"showfileRevisionWithComma", fileWith(R"("showfileRevision": "r1,2")"), badIDs}),
    [](const testing::TestParamInfo<RefusedCase> &info) { return std::string(info.param.name); });

// The opposite of the refused cases: the text has to decode, and the function then checks what it
// turned into. The name has to meet the same rules as there.
struct ReadCase {
    const char *name;
    QByteArray text;
    std::function<void(const SongLibrary &)> check;
};

class ReadFile : public testing::TestWithParam<ReadCase> {};

TEST_P(ReadFile, takesTheDefaultsAndKnownForms)
{
    const std::shared_ptr<SongLibrary> library = decoded(GetParam().text);
    ASSERT_TRUE(library);
    GetParam().check(*library);
}

// Puts the raw JSON value in as the file's frame rate. A file that doesn't decode gives -1, which
// can't be mistaken for the fallback of 30.
static int frameRate(const QByteArray &value)
{
    const std::shared_ptr<SongLibrary> library = decoded(fileWith("\"timecodeFPS\": " + value));
    return library ? library->timecodeFps : -1;
}

// Uses the last-seen time because it is optional: a value that can't be read leaves it empty. A
// song's creation time would fall back to the present and hide the difference.
static std::optional<QDateTime> readTime(const QByteArray &value)
{
    const std::shared_ptr<SongLibrary> library = decoded(fileWith({}, "\"lastSeenOnDesk\": " + value));
    return library ? library->songs[0]->lastSeenOnDesk : std::nullopt;
}

// The form of a random UUID in capitals: the third group starts with 4 and the fourth with 8, 9, A
// or B. \A and \z tie it to the whole text, so not even a trailing line break passes.
static const QRegularExpression
    uuidForm(QStringLiteral("\\A[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\\z"));

// These files are odd but usable. Missing keys, nulls, unknown keys and some values of the wrong
// type lead to a default instead of a refusal, and each case fixes which default that is.
INSTANTIATE_TEST_SUITE_P(
    LibraryFile, ReadFile,
    testing::Values(
        ReadCase{"emptyObject", "{}",
                 [](const SongLibrary &l) {
                     EXPECT_EQ(l.name, QStringLiteral("Song Library"));
                     // The ID is newly made on each read of such a file, so its form can be
                     // checked but not its value.
                     EXPECT_TRUE(uuidForm.match(l.libraryID).hasMatch());
                     EXPECT_EQ(l.timecodeFps, 30);
                     EXPECT_TRUE(l.songs.empty() && l.shows.empty() && l.deskIDs.isEmpty());
                     EXPECT_TRUE(l.songNumbersText().isEmpty() && l.showfileRevision.isEmpty());
                     EXPECT_FALSE(l.storedDeskSetup() || l.showfileBase);
                 }},
        ReadCase{"nullsAreMissing",
                 R"({"name": null, "libraryID": null, "timecodeFPS": null, "songs": null, "shows": null,
                     "deskIDs": null, "deskSetup": null, "songNumbers": null, "format": null})",
                 [](const SongLibrary &l) {
                     // A key with null counts as missing, so the results are the same as for an
                     // empty object.
                     EXPECT_EQ(l.name, QStringLiteral("Song Library"));
                     EXPECT_TRUE(uuidForm.match(l.libraryID).hasMatch());
                     EXPECT_EQ(l.timecodeFps, 30);
                 }},
        ReadCase{"formatMissingZeroOrNegative", R"({"format": 0, "name": "Old"})",
                 [](const SongLibrary &l) { EXPECT_EQ(l.name, QStringLiteral("Old")); }},
        ReadCase{"unknownKeysIgnored",
                 fileWith(R"("future": {"x": [1, 2]}, "app": 7, "exportedAt": false)", R"("colour": "red")",
                          R"({"song": 1, "extra": null})"),
                 [](const SongLibrary &l) { EXPECT_EQ(l.shows[0]->setlist[0]->song, l.songs[1]); }},
        ReadCase{"songWithoutUidIsNewAndAppOnly", R"({"songs": [{"name": "X", "appOnly": false}, {"uid": null}]})",
                 [](const SongLibrary &l) {
                     // The generated part leaves out I, O, 0 and 1, which are easy to confuse when
                     // read aloud or copied by hand.
                     const QRegularExpression id(QStringLiteral("\\ABW[A-HJ-NP-Z2-9]{6}\\z"));
                     for (const SongPtr &s : l.songs) {
                         EXPECT_TRUE(id.match(s->uid).hasMatch()) << s->uid.toStdString();
                         // Holds for the first song too, although its file says "appOnly": false.
                         // Without a uid in the file the flag there doesn't count.
                         EXPECT_TRUE(s->appOnly);
                     }
                     // Both IDs are made during the same read, so they also have to differ from
                     // each other or the library would hold two songs with one ID.
                     EXPECT_NE(l.songs[0]->uid, l.songs[1]->uid);
                 }},
        ReadCase{"songDefaults", R"({"songs": [{"uid": "7"}]})",
                 [](const SongLibrary &l) {
                     const Song &s = *l.songs[0];
                     EXPECT_TRUE(s.name.isEmpty() && s.musicalKey.isEmpty() && s.notes.isEmpty());
                     EXPECT_EQ(s.bpm, 0);
                     // A song with a uid isn't taken as app-only by default, unlike one that had
                     // to be given a new ID.
                     EXPECT_FALSE(s.appOnly || s.click || s.archived || s.onDesk);
                     EXPECT_FALSE(s.songNumber || s.timecodeStart || s.durationSeconds || s.deskBPM);
                     EXPECT_EQ(s.createdAt, QDateTime(QDate(2025, 1, 2), QTime(3, 4, 5), Qt::LocalTime))
                         << "now, cut to the whole second";
                 }},
        ReadCase{"onlyJsonTrueIsTrue",
                 fileWith({}, R"("click": "true", "archived": 1, "onDesk": {}, "nameUnsent": true)",
                          R"({"song": 0, "isCut": "yes", "startsEncore": 1, "isAudible": true})"),
                 [](const SongLibrary &l) {
                     // A flag of the wrong type reads as false and doesn't make the file damaged,
                     // in contrast to texts and whole numbers. The text "true", the number 1 and
                     // an empty object all count as false.
                     EXPECT_FALSE(l.songs[0]->click || l.songs[0]->archived || l.songs[0]->onDesk);
                     EXPECT_TRUE(l.songs[0]->nameUnsent);
                     const SetlistEntry &e = *l.shows[0]->setlist[0];
                     EXPECT_FALSE(e.isCut || e.startsEncore);
                     EXPECT_TRUE(e.isAudible);
                 }},
        ReadCase{"showDefaults", R"({"shows": [{}]})",
                 [](const SongLibrary &l) {
                     const Show &s = *l.shows[0];
                     EXPECT_TRUE(s.name.isEmpty() && s.venue.isEmpty() && s.setlist.empty());
                     EXPECT_EQ(s.date, now) << "now, not cut";
                     // The creation time loses the 678 milliseconds while the show's date above
                     // keeps them, so the two defaults have to be set separately.
                     EXPECT_EQ(s.createdAt, QDateTime(QDate(2025, 1, 2), QTime(3, 4, 5), Qt::LocalTime));
                     EXPECT_FALSE(s.doors || s.stageTime || s.curfew);
                 }},
        ReadCase{"showDateNotADateIsNow", R"({"shows": [{"date": 12, "doors": "soon", "curfew": true}]})",
                 [](const SongLibrary &l) {
                     // A date of the wrong type is treated like a missing one: the show's own date
                     // falls back to the present, and the optional times stay empty.
                     EXPECT_EQ(l.shows[0]->date, now);
                     EXPECT_FALSE(l.shows[0]->doors || l.shows[0]->curfew);
                 }},
        ReadCase{"songNumbersNotALayoutIsStandard", fileWith(R"("songNumbers": "0,1,2,3")"),
                 [](const SongLibrary &l) {
                     // A text that is no valid layout is dropped and the standard numbers apply. A
                     // value that isn't text at all, such as a list, is refused instead.
                     EXPECT_TRUE(l.songNumbersText().isEmpty());
                     EXPECT_TRUE(l.songNumbers().isStandard());
                 }},
        ReadCase{"songNumbersKeptInCanonicalForm", fileWith(R"("songNumbers": " 201, 299 ,100,100")"),
                 [](const SongLibrary &l) { EXPECT_EQ(l.songNumbersText(), QStringLiteral("201,299,100,100")); }},
        ReadCase{"standardSongNumbersStoredEmpty", fileWith(R"("songNumbers": "101,199,100,100")"),
                 [](const SongLibrary &l) { EXPECT_TRUE(l.songNumbersText().isEmpty()); }},
        ReadCase{"deskSetupNotAnObjectIsNone", fileWith(R"("deskSetup": [1])"),
                 [](const SongLibrary &l) { EXPECT_FALSE(l.storedDeskSetup()); }},
        ReadCase{"showfileFields",
                 fileWith(R"("showfileBaseID": "S-1", "showfileRevision": "r_2", "showfileBase": "{}")"),
                 [](const SongLibrary &l) {
                     EXPECT_EQ(l.showfileBaseID, QStringLiteral("S-1"));
                     EXPECT_EQ(l.showfileRevision, QStringLiteral("r_2"));
                     // The base is kept as plain text, so its content is neither parsed nor
                     // reformatted here.
                     EXPECT_EQ(l.showfileBase, QStringLiteral("{}"));
                 }},
        ReadCase{"byteOrderMarkSkipped", "\xEF\xBB\xBF{\"name\": \"B\"}",
                 [](const SongLibrary &l) { EXPECT_EQ(l.name, QStringLiteral("B")); }},
        ReadCase{"lineSeparatorsAndSurrogatesInTexts", R"({"name": "a\u2028b\ud800c"})",
                 [](const SongLibrary &l) {
                     // The unpaired surrogate has to come through unchanged and not as a
                     // replacement character, since otherwise the text would differ when written
                     // again.
                     EXPECT_EQ(l.name, QString::fromUtf16(u"a\u2028b") + QChar(0xD800) + QStringLiteral("c"));
                 }},
        ReadCase{"songNamesLoseTheirControlCharacters",
                 R"({"songs": [{"uid": "1", "name": "A\u0000B\tC\r\nD\u001b\u007f\u0085E\u009f",
                                "deskName": "x\u0000y", "notes": "kept\u0000"}]})",
                 [](const SongLibrary &l) {
                     EXPECT_EQ(l.songs[0]->name, QStringLiteral("AB C  D E"));
                     EXPECT_EQ(l.songs[0]->deskName, QStringLiteral("xy"));
                     // Notes keep even a NUL. The length of 5 has to be given, because fromUtf16
                     // would otherwise stop at the NUL and expect only "kept".
                     EXPECT_EQ(l.songs[0]->notes, QString::fromUtf16(u"kept\u0000", 5));
                 }},
        ReadCase{"theLibraryNameLosesItsControlCharactersAsSongNamesDo",
                 R"({"name": "A\u0000B\u0007C\tD\u009f", "songs": []})",
                 [](const SongLibrary &l) { EXPECT_EQ(l.name, QStringLiteral("ABC D")); }},
        ReadCase{"startsNoTimecodeCanShowAreNone",
                 R"({"songs": [{"uid": "1", "timecodeStart": 90000.0, "deskTimecodeStart": -0.5},
                               {"uid": "2", "timecodeStart": 86400, "deskTimecodeStart": 1e300},
                               {"uid": "3", "timecodeStart": 86399.98, "deskTimecodeStart": 0},
                               {"uid": "4", "timecodeStart": 86399.999, "deskTimecodeStart": 86399.99}]})",
                 [](const SongLibrary &l) {
                     // Negative values, a whole day (86400) and anything beyond it are no time of
                     // the day. They become empty and the rest of the song is kept.
                     EXPECT_FALSE(l.songs[0]->timecodeStart || l.songs[0]->deskTimecodeStart);
                     EXPECT_FALSE(l.songs[1]->timecodeStart || l.songs[1]->deskTimecodeStart);
                     // This file has no frame rate, so 30 applies: 86399.98 × 30 = 2591999.4,
                     // which still rounds to the last frame of the day, 2591999. For 86399.99 the
                     // product is 2591999.7, which rounds to 2592000, a full day, so that start is
                     // dropped below.
                     EXPECT_EQ(l.songs[2]->timecodeStart, 86399.98);
                     // Midnight is a real start and has to stay apart from having none.
                     EXPECT_EQ(l.songs[2]->deskTimecodeStart, 0.0);
                     // At 30 fps both show as 24:00:00:00, which is no time of the day.
                     EXPECT_FALSE(l.songs[3]->timecodeStart || l.songs[3]->deskTimecodeStart);
                 }}),
    [](const testing::TestParamInfo<ReadCase> &info) { return std::string(info.param.name); });

namespace {

// One value the file carries, set at an edge of what the app can hold.
struct FileRoundTripCase {
    const char *name;
    std::function<void(SongLibrary &, Song &, Show &)> set;
};

// Runs the same round trip for each value in the table below.
class FileRoundTrip : public testing::TestWithParam<FileRoundTripCase> {};

} // namespace

// Whatever the app writes into its file reads back as the same values: written again, the text is the same.
TEST_P(FileRoundTrip, aValueWrittenReadsBackAsTheSameValue)
{
    auto song = std::make_shared<Song>(QStringLiteral("Intro"), utc(2024, 3, 1, 10, 0), 120, QStringLiteral("17"));
    auto show = std::make_shared<Show>(QStringLiteral("Gig"), utc(2024, 6, 1, 18, 0), utc(2024, 5, 20, 8, 0));
    show->setlist = {std::make_shared<SetlistEntry>(song)};
    SongLibrary library(QStringLiteral("Band"), {}, QStringLiteral("LIB-1"), {show}, {song}, 25);
    // The change comes after the library is built and reaches it through the song and show objects
    // it shares. The setlist entry points to the same song, so it stays valid.
    GetParam().set(library, *song, *show);

    // The fixed export time makes the two texts comparable. In the export form desk values aren't
    // written, so for those cases the full form is the one that tests the value.
    for (const bool forExport : {false, true}) {
        const QByteArray text = LibraryFile::encode(library, exportedAt, forExport);
        const std::shared_ptr<SongLibrary> read = decoded(text);
        ASSERT_TRUE(read);
        EXPECT_EQ(LibraryFile::encode(*read, exportedAt, forExport), text) << text.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Values, FileRoundTrip,
    testing::Values(
        FileRoundTripCase{"startZero", [](SongLibrary &, Song &s, Show &) { s.timecodeStart = 0.0; }},
        FileRoundTripCase{"startSmallest", [](SongLibrary &, Song &s, Show &) { s.timecodeStart = 5e-324; }},
        FileRoundTripCase{"startJustUnderADay",
                          [](SongLibrary &, Song &s, Show &) {
                              // The last start of the day at 25 fps: just before half of its last frame.
                              s.timecodeStart = std::nextafter((86400.0 * 25 - 0.5) / 25, 0.0);
                              // At 25 fps a day has 2160000 frames. The limit for the app's start
                              // is 86399.98, which is frame 2159999.5 and would round up to a full
                              // day, so nextafter takes the closest double below it. The desk's
                              // start is 86399.96, exactly where the last frame begins.
                              s.deskTimecodeStart = 86399.0 + 24.0 / 25;
                          }},
        FileRoundTripCase{"startOfAFrame",
                          [](SongLibrary &, Song &s, Show &) { s.timecodeStart = s.deskTimecodeStart = 0.1 + 0.2; }},
        FileRoundTripCase{"bpmEdges",
                          [](SongLibrary &, Song &s, Show &) {
                              // The reader limits a bpm just by what an int can hold, so negative
                              // values come back as well. A tighter check in the reader would make
                              // it refuse files the app itself wrote.
                              s.bpm = std::numeric_limits<int>::min();
                              s.deskBPM = std::numeric_limits<int>::max();
                          }},
        FileRoundTripCase{"numbersHighest",
                          [](SongLibrary &, Song &s, Show &) {
                              s.songNumber = s.sequenceNumber = s.macroNumber = std::numeric_limits<int>::max();
                          }},
        FileRoundTripCase{"numbersLowest",
                          [](SongLibrary &, Song &s, Show &) {
                              s.songNumber = s.sequenceNumber = s.macroNumber = std::numeric_limits<int>::min();
                          }},
        FileRoundTripCase{"lengthZero", [](SongLibrary &, Song &s, Show &) { s.durationSeconds = 0; }},
        FileRoundTripCase{"lengthHighest",
                          [](SongLibrary &, Song &s, Show &) { s.durationSeconds = std::numeric_limits<int>::max(); }},
        FileRoundTripCase{"frameRateOne", [](SongLibrary &l, Song &, Show &) { l.timecodeFps = 1; }},
        FileRoundTripCase{"textsWithControls",
                          [](SongLibrary &, Song &s, Show &show) {
                              // These fields keep their control characters, unlike song and
                              // library names. The writer therefore has to escape them so that
                              // they come back exactly.
                              s.musicalKey = QStringLiteral("\u0001\u007f\u0085");
                              // An unpaired low surrogate has no valid UTF-8 form, so it survives
                              // only if it is written as an escape.
                              s.notes = QStringLiteral("\r\n\t\u001f") + QChar(0xdc00);
                              show.venue = QStringLiteral("\u2028x");
                          }},
        FileRoundTripCase{"datesEarliest",
                          [](SongLibrary &, Song &s, Show &show) {
                              // The first second of year 1 is the earliest time used here. Any
                              // shift to an earlier instant would leave the range of years the
                              // reader takes.
                              s.createdAt = utc(1, 1, 1, 0, 0);
                              show.date = show.createdAt = utc(1, 1, 1, 0, 0);
                          }},
        FileRoundTripCase{"datesLatest",
                          [](SongLibrary &, Song &s, Show &show) {
                              // The fraction has to be cut: rounding up would reach the year
                              // 10000, which doesn't fit four digits and couldn't be read back.
                              s.lastSeenOnDesk = utc(9999, 12, 31, 23, 59, 59, 999);
                              show.date = utc(9999, 12, 31, 23, 59, 59);
                              show.curfew = utc(9999, 12, 31, 23, 59, 59, 999);
                          }},
        FileRoundTripCase{"datesBefore1970WithAFraction",
                          [](SongLibrary &, Song &, Show &show) {
                              // One millisecond before the epoch is -1 ms and has to become -1 s,
                              // not 0, so that the text says 23:59:59 of 1969.
                              show.doors = utc(1969, 12, 31, 23, 59, 59, 999);
                              // The setlist has one entry from the test's setup, so front() is
                              // valid here.
                              show.setlist.front()->playedAt = utc(1900, 2, 28, 12, 0, 0, 1);
                          }}),
    [](const testing::TestParamInfo<FileRoundTripCase> &info) { return std::string(info.param.name); });

// A frame rate that can't be used never makes the file damaged, whatever its type. The app can
// still work with 30, so the songs stay readable.
TEST(LibraryFile, frameRatesThatAreNoPositiveNumberReadAs30)
{
    EXPECT_EQ(frameRate("25"), 25);
    EXPECT_EQ(frameRate("24"), 24);
    EXPECT_EQ(frameRate("0"), 30);
    EXPECT_EQ(frameRate("-25"), 30);
    EXPECT_EQ(frameRate("\"25\""), 30);
    EXPECT_EQ(frameRate("true"), 30);
    EXPECT_EQ(frameRate("[]"), 30);
    // A real number is taken here, unlike for a bpm. 29.97 is expected as 30, 0.2 has no positive
    // whole number to give when rounded and falls back, and the last two values are too large for
    // an int.
    EXPECT_EQ(frameRate("25.0"), 25);
    EXPECT_EQ(frameRate("29.97"), 30);
    EXPECT_EQ(frameRate("0.2"), 30);
    EXPECT_EQ(frameRate("1e300"), 30);
    EXPECT_EQ(frameRate("9999999999"), 30);
}

TEST(LibraryFile, datesInOtherIsoFormsAreRead)
{
    EXPECT_EQ(readTime("\"2024-05-01T19:30:00Z\""), utc(2024, 5, 1, 19, 30));
    EXPECT_EQ(readTime("\"2024-05-01T19:30:00Z\"")->timeSpec(), Qt::LocalTime);
    EXPECT_EQ(readTime("\"2024-05-01T21:30:00+02:00\""), utc(2024, 5, 1, 19, 30));
    EXPECT_EQ(readTime("\"2024-05-01T14:30:00-05:00\""), utc(2024, 5, 1, 19, 30));
    // Reading keeps the fraction that writing would drop, so a time from another program loses its
    // milliseconds only once the library is saved.
    EXPECT_EQ(readTime("\"2024-05-01T19:30:00.750Z\""), utc(2024, 5, 1, 19, 30, 0, 750));
    // Without a Z or an offset the time is taken as local, not as UTC.
    EXPECT_EQ(readTime("\"2024-05-01T19:30:00\""), QDateTime(QDate(2024, 5, 1), QTime(19, 30), Qt::LocalTime));
    EXPECT_FALSE(readTime("\"yesterday\""));
    EXPECT_FALSE(readTime("\"\""));
    // Impossible months, days, hours and minutes give no time at all. They must not roll over,
    // which would turn 30 February into 1 March.
    EXPECT_FALSE(readTime("\"2024-13-01T00:00:00Z\""));
    EXPECT_FALSE(readTime("\"2024-02-30T00:00:00Z\""));
    EXPECT_FALSE(readTime("\"2024-05-01T25:00:00Z\""));
    EXPECT_FALSE(readTime("\"2024-05-01T19:60:00Z\""));
    EXPECT_FALSE(readTime("\"20-4-05-01T19:30:00Z\"")) << "a sign is no digit";
    EXPECT_FALSE(readTime("\"0000-05-01T19:30:00Z\""));
    // Midnight at +14:00 is 10:00 UTC on the day before, which falls in the year before year 1.
    // Such a time couldn't be written again.
    EXPECT_FALSE(readTime("\"0001-01-01T00:00:00+14:00\"")) << "its year in UTC has no four digits";
    // One hour behind UTC, this is 00:59:59 on 1 January 10000 in UTC. The same digits at +01:00
    // are 22:59:59 and stay in range, so it is the year in UTC that counts, not the one in the
    // text.
    EXPECT_FALSE(readTime("\"9999-12-31T23:59:59-01:00\""));
    EXPECT_EQ(readTime("\"9999-12-31T23:59:59+01:00\""), utc(9999, 12, 31, 22, 59, 59));
    // As seconds since the epoch this would be the same 19:30 as above, but a bare number isn't
    // accepted as a date.
    EXPECT_FALSE(readTime("1714591800"));
    EXPECT_FALSE(readTime("{}"));
}

TEST(LibraryFile, entriesWithAnUnusableSongAreDropped)
{
    // Gives back a copy of the setlist, whose shared pointers keep the entries alive after the
    // library is gone. A file that doesn't decode also gives an empty list, but decoded() has then
    // already recorded a failure.
    const auto entries = [](const QByteArray &entry) -> std::vector<SetlistEntryPtr> {
        const std::shared_ptr<SongLibrary> library = decoded(fileWith({}, {}, entry));
        return library ? library->shows[0]->setlist : std::vector<SetlistEntryPtr>{};
    };
    // An entry whose song is missing or null is kept without one, because that is how the writer
    // stores a song that has left the library. Just a song value that is present but unusable
    // removes the entry.
    const std::shared_ptr<SongLibrary> library = decoded(fileWith({}, {}, R"({"song": 1}, {}, {"song": null})"));
    ASSERT_TRUE(library);
    ASSERT_EQ(library->shows[0]->setlist.size(), 3u);
    EXPECT_EQ(library->shows[0]->setlist[0]->song, library->songs[1]);
    EXPECT_EQ(library->shows[0]->setlist[1]->song, nullptr) << "no song: kept without one";
    EXPECT_EQ(library->shows[0]->setlist[2]->song, nullptr);

    // The template has two songs, so 2 is the first index past the end. An index has to be a whole
    // JSON number, so 1.0, "1" and true don't count as 1, and a number too large for an int must
    // not wrap into the valid range.
    for (const char *unusable :
         {R"({"song": 2})", R"({"song": 5})", R"({"song": -1})", R"({"song": 1.0})", R"({"song": "1"})",
          R"({"song": true})", R"({"song": [0]})", R"({"song": 99999999999999999})"})
        EXPECT_TRUE(entries(unusable).empty()) << unusable;
}

TEST(LibraryFile, damagedFileSaysWhatIsWrongAndWhere)
{
    // Gives an empty text when the file is read without an error, so the comparison fails if a
    // damaged file is accepted.
    const auto message = [](const QByteArray &text) {
        const LibraryFileRead read = LibraryFile::decode(text, now);
        return read.error ? read.error->message : QString();
    };
    // Positions in messages count from 1, while the file's song references count from 0: the song
    // at index 0 is "song 1".
    EXPECT_EQ(message(fileWith({}, R"("bpm": "120")")),
              QStringLiteral("This library file is damaged: “bpm” of song 1 isn't a whole number."));
    EXPECT_EQ(message(fileWith(R"("name": 5)")),
              QStringLiteral("This library file is damaged: its “name” isn't text."));
    // The first show and the first entry of the second are empty objects, which are fine, so the
    // message has to name the 7 as entry 2 of show 2.
    EXPECT_EQ(message(R"({"shows": [{}, {"entries": [{}, 7]}]})"),
              QStringLiteral("This library file is damaged: entry 2 of show 2 isn't an object."));
    // The bpm stands before the repeated name in the text, yet the name is reported. What counts
    // is the order in which the reader asks for fields, not their order in the file.
    EXPECT_EQ(message(fileWith({}, R"("bpm": "x", "name": 1)")),
              QStringLiteral("This library file is damaged: “name” of song 1 isn't text."))
        << "the first problem met is the one reported";
}

// Every writer of a library file (the store, backups, the library folder, an export) goes through one limit, the
// one its readers take.
TEST(LibraryFile, aTextPastTheLimitIsNotWrittenAndTheFileThereIsKept)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("band.bandwingbook"));
    // The third argument sets the limit, so ten bytes are enough to test it. The result is empty
    // on success and otherwise holds the reason as text.
    EXPECT_EQ(LibraryFile::write(path, QByteArray(10, 'a'), 10), std::nullopt) << "the limit itself is written";
    EXPECT_EQ(LibraryFile::write(path, QByteArray(11, 'b'), 10),
              QStringLiteral("it would be larger than 10 bytes, more than the app can read back"));
    // The refusal has to come before the existing file is touched, so the ten bytes of the first
    // write are still there.
    EXPECT_EQ(readWhole(path), QByteArray(10, 'a'));
    // A refused write also must not leave its temporary neighbour behind.
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral(".saving")));
    // Takes just a size, so the real limit can be tested without making a text that large. It is
    // given in MiB here, while the small limit above is given in bytes.
    EXPECT_EQ(LibraryFile::sizeProblem(largestLibraryFile + 1),
              QStringLiteral("it would be larger than 256 MiB, more than the app can read back"));
    EXPECT_EQ(LibraryFile::sizeProblem(largestLibraryFile), std::nullopt);
}
