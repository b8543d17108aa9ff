/*
 * Makes songs in each of the listed ways while the ID source offers only IDs that are already
 * taken, and checks that the new songs still get free ones. SetUp plants one taken ID in the
 * active library and one in a second library, then hands the repeating source to the store. Each
 * case is a pointer to a member function that makes two songs and returns their IDs. The one
 * parameterised test calls it, checks the IDs, and then encodes and decodes every library of the
 * store.
 */
#include "library/desk_ids.h"
#include "library/library_file.h"
#include "library/sheet_import.h"
#include "library/ui/sheet_import_dialog.h"
#include "sync/showfile_merge.h"

#include "support/named_rows.h"
#include "support/song_uid_sources.h"
#include "sync/song_edits_fixture.h"

#include <QSet>

#include <functional>

namespace {

// The active library holds the song of the first ID the source gives, another library of the store that of the
// second; the source gives nothing but those two, over and over.
class SongUidPlacesTest : public SongEditsTest {
protected:
    void SetUp() override
    {
        SongEditsTest::SetUp();
        // A fatal assertion leaves only the function it stands in, so without this check the lines
        // below would run on a fixture that is not fully set up.
        if (HasFatalFailure())
            return;
        deskRunsOurShowfile();
        // Kept before the second library is created, so that it can be selected again whichever
        // library is active afterwards.
        const LibraryPtr ours = store->active();
        store->create(QStringLiteral("Other band"))
            ->songs.push_back(std::make_shared<Song>(QStringLiteral("Theirs"), t.clock.now(), 0, heldElsewhere));
        store->select(ours);
        appSong(QStringLiteral("Ours"))->uid = heldHere;
        // Set last, so that making the songs above cannot add to source.given().
        store->setSongUidSource(source);
    }

    // The source is a member of this class and is destroyed before the base fixture's members, so
    // the store gets the system source back while this one still exists.
    void TearDown() override { store->setSongUidSource(SongUidSource::system()); }

    [[nodiscard]] SongPtr songNamed(const QString &name) const
    {
        for (const SongPtr &song : library().songs) {
            if (song->name == name)
                return song;
        }
        return nullptr;
    }

    // The uids of the songs of these names in the active library.
    [[nodiscard]] QStringList uidsOf(const QStringList &names) const
    {
        QStringList uids;
        for (const QString &name : names) {
            const SongPtr song = songNamed(name);
            EXPECT_TRUE(song) << name.toStdString();
            // A missing song is reported but still adds an empty ID, so the list stays in step
            // with the names.
            uids << (song ? song->uid : QString());
        }
        return uids;
    }

public:
    // Each makes two songs (or asks the desk to) where the program does, and answers their new IDs.
    QStringList newSongsInTheApp()
    {
        for (const QString &name : {QStringLiteral("New one"), QStringLiteral("New two")}) {
            EXPECT_EQ(edits->createSong(120, std::nullopt, QString(), false, name, QString(), std::nullopt, false,
                                        std::nullopt),
                      std::nullopt);
        }
        return uidsOf({QStringLiteral("New one"), QStringLiteral("New two")});
    }

    QStringList copiesInTheApp()
    {
        const SongPtr solo = appSong(QStringLiteral("Solo"));
        solo->uid = QStringLiteral("SOLO1");
        // The same song is copied twice, so the second copy also has to find a free name: "Solo
        // copy", then "Solo copy 2".
        EXPECT_EQ(edits->duplicate(solo), std::nullopt);
        EXPECT_EQ(edits->duplicate(solo), std::nullopt);
        return uidsOf({QStringLiteral("Solo copy"), QStringLiteral("Solo copy 2")});
    }

    QStringList copiesOnTheDesk()
    {
        const SongPtr intro = deskSong(QStringLiteral("A1"), QStringLiteral("Intro"));
        intro->songNumber = 1;
        EXPECT_EQ(edits->duplicate(intro), std::nullopt);
        EXPECT_EQ(edits->duplicate(intro), std::nullopt);
        QStringList uids;
        // The new IDs are taken from the second argument of each duplicate call that was sent, not
        // from songs in the library.
        for (const PluginCall &call : sentCalls()) {
            if (call.verb == u"duplicate")
                uids << call.args.value(1);
        }
        return uids;
    }

    // The sheet import dialog's and the paste's way into the library.
    QStringList sheetImport()
    {
        const SheetRows rows = SheetImport::rows(QStringLiteral("Title,BPM\nNew one,120\nNew two,98\n"), 30);
        const std::vector<SheetItem> items = SheetImport::plan(rows.rows, library().songs, 99, false);
        EXPECT_EQ(SheetImport::apply(items, library(), sheetEditsOf(*edits, *store, t.clock)).added, 2);
        return uidsOf({QStringLiteral("New one"), QStringLiteral("New two")});
    }

    QStringList anotherAppsSongsFromTheShowfile()
    {
        ShowfileOutcome outcome;
        for (const QString &name : {QStringLiteral("New one"), QStringLiteral("New two")})
            outcome.songsToAdd.push_back(
                ShowfileSongItem{QStringLiteral("local:") + name, name, 120, std::nullopt, {}});
        // The merge gets a function that makes a draw from the store, so its IDs are subject to
        // the same source as the other ways.
        ShowfileMerge::apply(outcome, library(), t.clock.now(), [this] { return store->songUidDraw(); });
        return uidsOf({QStringLiteral("New one"), QStringLiteral("New two")});
    }

    // The source below repeats the numbers 0 and 1, the same two that these IDs are made from, so
    // what it offers collides with one library or the other.
    const QString heldHere = SongUidDraw::idOf(0);
    const QString heldElsewhere = SongUidDraw::idOf(1);
    RepeatingUidSource source{{0, 1}};
};

struct PlaceCase {
    const char *name;
    // The functions have to be public in the fixture, since their addresses are taken outside the
    // class in the list of cases.
    QStringList (SongUidPlacesTest::*makeTwo)();
};

class SongUidPlaces : public SongUidPlacesTest, public testing::WithParamInterface<PlaceCase> {};

} // namespace

// Wherever the program makes a song, its ID is one no song of the store holds, even from a source that repeats,
// so every library still reads back as it was written.
TEST_P(SongUidPlaces, eachNewSongGetsAnIDNoSongOfTheStoreHolds)
{
    const QStringList uids = (this->*GetParam().makeTwo)();
    ASSERT_EQ(uids.size(), 2);
    // IDs made by some other means could pass the comparisons below; a source that was never asked
    // gives that away.
    EXPECT_GT(source.given(), 0u) << "drawn by the store's draw";
    for (const QString &uid : uids) {
        // The form is BW followed by six more characters, eight in all.
        EXPECT_TRUE(isValidSongID(uid) && uid.startsWith(QStringLiteral("BW")) && uid.size() == 8) << uid.toStdString();
        EXPECT_NE(uid, heldHere);
        EXPECT_NE(uid, heldElsewhere);
    }
    // Being free in the store is not enough: two songs made one after the other must not share an
    // ID either, even if the first is so far only asked for on the desk.
    EXPECT_NE(uids[0], uids[1]);
    for (const LibraryPtr &library : store->libraries()) {
        const LibraryFileRead read = LibraryFile::decode(LibraryFile::encode(*library, t.clock.now()), t.clock.now());
        EXPECT_TRUE(read.library) << library->name.toStdString() << ": "
                                  << (read.error ? read.error->message.toStdString() : std::string());
    }
}

INSTANTIATE_TEST_SUITE_P(SongUids, SongUidPlaces,
                         testing::Values(PlaceCase{"newSongInTheApp", &SongUidPlacesTest::newSongsInTheApp},
                                         PlaceCase{"copyInTheApp", &SongUidPlacesTest::copiesInTheApp},
                                         PlaceCase{"copyOnTheDesk", &SongUidPlacesTest::copiesOnTheDesk},
                                         PlaceCase{"sheetImportAndPaste", &SongUidPlacesTest::sheetImport},
                                         PlaceCase{"anotherAppsSongFromTheShowfile",
                                                   &SongUidPlacesTest::anotherAppsSongsFromTheShowfile}),
                         [](const testing::TestParamInfo<PlaceCase> &info) { return std::string(info.param.name); });
