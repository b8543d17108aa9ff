/*
 * Tests how new song IDs are drawn so that no two songs share one, first on the draw alone and
 * then through the code that uses it. The draw turns numbers from a source into IDs and passes
 * over those held in its indexes, those it was told to avoid and those it has already given.
 * Sources that repeat themselves force the clashes that real luck would rarely bring. The file
 * reader and a full import, save and reload then show that the rule holds for whole libraries.
 */
#include "library/desk_ids.h"
#include "library/library_file.h"
#include "library/library_store.h"
#include "library/sheet_import.h"
#include "library/song_uid_draw.h"

#include "support/manual_clock.h"
#include "support/named_rows.h"
#include "support/song_uid_sources.h"
#include "support/test_helpers.h"

#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// 24 letters and 8 digits make 32 characters, one for each value of five bits.
const QRegularExpression songIDForm(QStringLiteral("^BW[ABCDEFGHJKLMNPQRSTUVWXYZ23456789]{6}$"));

// Index over songs of these uids.
struct HeldUids {
    explicit HeldUids(const QStringList &uids)
    {
        for (const QString &uid : uids)
            songs.push_back(std::make_shared<Song>(QStringLiteral("Held"), QDateTime(), 0, uid));
        // Called once the list is complete, so that every uid is in the index before a draw uses
        // it.
        index.follow(songs);
    }

    std::vector<SongPtr> songs;
    SongUidIndex index;
};

} // namespace

TEST(SongUidDraw, anIDIsBWAndSixCharactersWithoutIO01EachFromFiveBits)
{
    EXPECT_EQ(SongUidDraw::idOf(0), QStringLiteral("BWAAAAAA"));
    EXPECT_EQ(SongUidDraw::idOf(31), QStringLiteral("BW9AAAAA"));
    // The lowest five bits choose the first character after BW. 31 fills them and gives 9 there,
    // and 32 carries into the second character, which becomes B.
    EXPECT_EQ(SongUidDraw::idOf(32), QStringLiteral("BWABAAAA"));
    EXPECT_EQ(SongUidDraw::idOf(0xFFFFFFFF), QStringLiteral("BW999999")) << "only the low 30 bits count";
    // No index is passed, so nothing is held, and this loop checks only the form of the IDs.
    SongUidDraw draw({}, SongUidSource::system());
    for (int i = 0; i < 200; ++i) {
        const QString id = draw.next();
        EXPECT_TRUE(songIDForm.match(id).hasMatch()) << id.toStdString();
        EXPECT_TRUE(isValidSongID(id));
    }
}

struct RepeatCase {
    const char *name;
    std::vector<quint32> source;
};

class SongUidDrawRepeats : public testing::TestWithParam<RepeatCase> {};

// A draw gives no ID a song holds and none it gave before, whatever its source repeats.
TEST_P(SongUidDrawRepeats, neverGivesAHeldIDOrOneItGaveBefore)
{
    const HeldUids first({SongUidDraw::idOf(0), QStringLiteral("S1")});
    const HeldUids second({SongUidDraw::idOf(1)});
    RepeatingUidSource source(GetParam().source);
    SongUidDraw draw({&first.index, &second.index}, source);
    // An ID that no song in the indexes holds but that must not be given either.
    draw.avoid(SongUidDraw::idOf(2));
    QSet<QString> given;
    for (int i = 0; i < 5; ++i) {
        const QString id = draw.next();
        EXPECT_TRUE(songIDForm.match(id).hasMatch()) << id.toStdString();
        EXPECT_FALSE(first.index.find(id) || second.index.find(id)) << id.toStdString();
        EXPECT_NE(id, SongUidDraw::idOf(2));
        EXPECT_FALSE(given.contains(id)) << id.toStdString();
        given.insert(id);
    }
}

// With {0} the source offers nothing but a held ID, so asking it again could never end: the draw
// must find its own way to five different IDs. 0x3FFFFFFF has all 30 bits set and is free the
// first time. After that it is taken, and there is no higher ID to move on to.
INSTANTIATE_TEST_SUITE_P(SongUidDraw, SongUidDrawRepeats,
                         testing::Values(RepeatCase{"alwaysTheHeldOne", {0}},
                                         RepeatCase{"theHeldOnesInTurn", {0, 1, 2}},
                                         RepeatCase{"heldOnesThenAFreeOne", {0, 1, 7}},
                                         RepeatCase{"theHighestIDOverAndOver", {0x3FFFFFFF}}),
                         [](const testing::TestParamInfo<RepeatCase> &info) { return std::string(info.param.name); });

// Songs a file names without an ID get IDs no other song of the file holds, so the file is read and not refused.
TEST(SongUidDraw, songsOfAFileWithoutAnIDGetIDsNoSongOfTheFileHolds)
{
    // The source gives only 0, whose ID the second song holds. The first song stands before it in
    // the file, so the reader must know the IDs of all the songs before it draws one.
    const QString held = SongUidDraw::idOf(0);
    const QByteArray text = QStringLiteral(R"({"app": "Bandwing", "format": 1, "name": "Band", "shows": [], "songs": [)"
                                           R"({"name": "One"}, {"uid": "%1", "name": "Held"}, {"name": "Two"},)"
                                           R"( {"name": "Three"}]})")
                                .arg(held)
                                .toUtf8();
    RepeatingUidSource source({0});
    const LibraryFileRead read = LibraryFile::decode(text, utc(2026, 1, 1, 12, 0), source);
    ASSERT_TRUE(read.library) << (read.error ? read.error->message.toStdString() : std::string());
    QSet<QString> uids;
    for (const SongPtr &song : read.library->songs) {
        EXPECT_TRUE(isValidSongID(song->uid)) << song->name.toStdString();
        uids.insert(song->uid);
    }
    EXPECT_EQ(uids.size(), 4);
    EXPECT_EQ(read.library->songs[1]->uid, held);
    EXPECT_TRUE(read.library->songs[0]->appOnly);
}

// 30,000 songs by the sheet import (three full sheets and a short one: a sheet holds at most 10,000 lines, its
// heading included), saved and read back at the next start: the store's own file is never refused for an ID two
// of its songs share, whatever the draw's luck. Each seed is one run of a different luck.
constexpr int sheetSongs = 30000;

// Built on the first call and then shared by all the seeds, as the text is the same for each of
// them.
const std::vector<std::vector<SheetRow>> &thirtyThousandRows()
{
    static const std::vector<std::vector<SheetRow>> rows = [] {
        // One line of each sheet is its heading, which leaves 9,999 songs. Three sheets hold
        // 29,997 and the fourth has the last 3.
        constexpr int perSheet = int(SheetImport::mostLines) - 1;
        std::vector<std::vector<SheetRow>> sheets;
        for (int sheet = 0; sheet * perSheet < sheetSongs; ++sheet) {
            const int lines = std::min(perSheet, sheetSongs - sheet * perSheet);
            QString text = QStringLiteral("Title,BPM\n");
            for (int i = 1; i <= lines; ++i)
                text += QStringLiteral("Song %1-%2,%3\n").arg(sheet).arg(i).arg(60 + i % 120);
            SheetRows read = SheetImport::rows(text, 30);
            // The message is read only when the check fails, which is just when there is an error
            // to read. ASSERT_EQ can't be used here, because it returns nothing and this lambda
            // returns a value.
            EXPECT_EQ(read.error, std::nullopt) << read.error->message.toStdString();
            EXPECT_EQ(read.rows.size(), std::size_t(lines));
            sheets.push_back(std::move(read.rows));
        }
        return sheets;
    }();
    return rows;
}

class ThirtyThousandBySheet : public testing::TestWithParam<quint32> {};

TEST_P(ThirtyThousandBySheet, savedAndLoadedBackIsNeverRefused)
{
    ManualClock clock;
    QStringList problems;
    const LibraryStore::ConsoleHooks hooks{[](const QString &) {},
                                           [&problems](const QString &text) { problems << text; }, [] { return false; },
                                           [] { return true; }};
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Declared outside the block below so that it outlives the store that draws from it.
    SeededUidSource source(GetParam());
    {
        // The store lives only in this block. It is gone before the second load, which therefore
        // has nothing but the saved file to go by.
        std::unique_ptr<LibraryStore> store = LibraryStore::load(folder.path(), clock, hooks);
        store->setSongUidSource(source);
        SongLibrary &library = *store->active();
        SheetEdits edits;
        edits.changed = [&store] { store->changed(); };
        edits.songUids = [&store] { return store->songUidDraw(); };
        edits.now = clock.now();
        for (const std::vector<SheetRow> &sheet : thirtyThousandRows()) {
            // Planned against the library as the sheets before have left it. The names carry the
            // sheet's number, so no row repeats an earlier song and each one must be added.
            const std::vector<SheetItem> items = SheetImport::plan(sheet, library.songs, 99, false);
            ASSERT_EQ(SheetImport::apply(items, library, edits).added, int(sheet.size()));
        }
        store->savePending();
    }
    const std::unique_ptr<LibraryStore> again = LibraryStore::load(folder.path(), clock, hooks);
    EXPECT_EQ(again->libraries().size(), 1u);
    EXPECT_EQ(again->active()->songs.size(), std::size_t(sheetSongs));
    EXPECT_EQ(problems, QStringList());
}

// The end of the range is left out, so the seeds are 1 to 20. With 30,000 draws from 2^30 IDs,
// about one run in three would contain a shared ID if nothing checked for it, so twenty runs are
// almost sure to meet one.
INSTANTIATE_TEST_SUITE_P(SongUidDraw, ThirtyThousandBySheet, testing::Range(quint32(1), quint32(21)),
                         [](const testing::TestParamInfo<quint32> &info) {
                             return "seed" + std::to_string(info.param);
                         });
