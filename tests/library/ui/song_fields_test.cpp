// Undo and the song table each keep a copy of some of a song's values. Every value of a song has a row here that
// says whether undo takes it back and which cells of the table show it, so a value added to a song and forgotten
// in one of the copies fails here instead of leaving a stale undo or a stale cell.
#include "library/song_library.h"
#include "library/ui/song_table_model.h"
#include "library/undo_history.h"

#include "support/manual_clock.h"
#include "support/named_rows.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

namespace {

using M = SongTableModel;

struct FieldCase {
    const char *name;
    std::function<void(SongValues &)> change;
    bool undone;                      // undo puts the value back
    std::optional<M::Column> shownIn; // a cell the change repaints, or none when the table does not show it
};

// The values of a song: a value added to SongValues stops this from building until it is named here and counted.
constexpr std::size_t songValues = 23;
[[maybe_unused]] void nameEveryValue(SongValues &v)
{
    [[maybe_unused]] auto &[uid, appOnly, name, bpm, songNumber, sequenceNumber, macroNumber, onDesk, lastSeenOnDesk,
                            musicalKey, click, archived, durationSeconds, timecodeStart, timecodeOnDesk,
                            timecodeStartUnsent, nameUnsent, bpmUnsent, deskName, deskBPM, deskTimecodeStart, notes,
                            createdAt] = v;
}

// One row per value of a song, in their order.
std::vector<FieldCase> everyField()
{
    const QDateTime later(QDate(2025, 2, 1), QTime(20, 0));
    std::vector<FieldCase> rows{
        {"uid", [](SongValues &v) { v.uid = QStringLiteral("S9"); }, true, M::number},
        {"appOnly", [](SongValues &v) { v.appOnly = true; }, true, M::status},
        {"name", [](SongValues &v) { v.name = QStringLiteral("Encore"); }, true, M::name},
        {"bpm", [](SongValues &v) { v.bpm = 140; }, true, M::bpm},
        {"songNumber", [](SongValues &v) { v.songNumber = 7; }, true, M::number},
        {"sequenceNumber", [](SongValues &v) { v.sequenceNumber = 12; }, true, std::nullopt},
        // The desk's macro number: undo keeps what the desk last reported.
        {"macroNumber", [](SongValues &v) { v.macroNumber = 33; }, false, M::fires},
        {"onDesk", [](SongValues &v) { v.onDesk = false; }, true, M::status},
        {"lastSeenOnDesk", [later](SongValues &v) { v.lastSeenOnDesk = later; }, true, std::nullopt},
        {"musicalKey", [](SongValues &v) { v.musicalKey = QStringLiteral("E minor"); }, true, std::nullopt},
        {"click", [](SongValues &v) { v.click = true; }, true, M::click},
        // Archiving follows the desk's song order, which undo does not change.
        {"archived", [](SongValues &v) { v.archived = true; }, false, M::number},
        {"durationSeconds", [](SongValues &v) { v.durationSeconds = 245; }, true, std::nullopt},
        {"timecodeStart", [](SongValues &v) { v.timecodeStart = 95.0; }, true, M::start},
        {"timecodeOnDesk", [](SongValues &v) { v.timecodeOnDesk = true; }, true, std::nullopt},
        {"timecodeStartUnsent", [](SongValues &v) { v.timecodeStartUnsent = true; }, true, M::start},
        // What is still to be sent, and what the desk last reported, follow the desk and the sends.
        {"nameUnsent", [](SongValues &v) { v.nameUnsent = true; }, false, std::nullopt},
        {"bpmUnsent", [](SongValues &v) { v.bpmUnsent = true; }, false, std::nullopt},
        {"deskName", [](SongValues &v) { v.deskName = QStringLiteral("OPENER"); }, false, std::nullopt},
        {"deskBPM", [](SongValues &v) { v.deskBPM = 99; }, false, std::nullopt},
        {"deskTimecodeStart", [](SongValues &v) { v.deskTimecodeStart = 12.0; }, false, std::nullopt},
        {"notes", [](SongValues &v) { v.notes = QStringLiteral("Capo 2"); }, true, M::notes},
        // When the song was made never changes after.
        {"createdAt", [later](SongValues &v) { v.createdAt = later; }, false, std::nullopt},
    };
    return rows;
}

SongPtr deskSong()
{
    auto song = std::make_shared<Song>(QStringLiteral("Opener"), QDateTime(QDate(2025, 1, 1), QTime(12, 0)), 120,
                                       QStringLiteral("S1"));
    song->onDesk = true;
    song->songNumber = 1;
    song->macroNumber = 101;
    return song;
}

TEST(SongFields, everyValueOfASongHasItsRow)
{
    EXPECT_EQ(everyField().size(), songValues);
}

class SongField : public ::testing::TestWithParam<FieldCase> {};

TEST_P(SongField, isTakenBackByUndoOrKeptAsItsRowSays)
{
    ManualClock clock;
    SongLibrary library{QStringLiteral("Band")};
    const SongPtr song = deskSong();
    library.songs.push_back(song);
    UndoHistory history{clock};
    history.reset(library);
    const SongValues before = *song;

    GetParam().change(*song);
    const SongValues changed = *song;
    ASSERT_NE(changed, before) << "the row changes its value";
    history.record(library);
    if (history.canUndo()) {
        ASSERT_TRUE(history.undo(library));
    }

    const SongValues after = *song;
    EXPECT_EQ(after, GetParam().undone ? before : changed);
}

TEST_P(SongField, repaintsTheCellsThatShowIt)
{
    const SongPtr song = deskSong();
    SongTableModel model;
    SongTableModel::Context context;
    context.deskView = DeskView::thisShowfile;
    model.setSongs({song}, context);

    GetParam().change(*song);
    QSignalSpy repaints(&model, &QAbstractItemModel::dataChanged);
    model.setSongs({song}, context);

    if (!GetParam().shownIn) {
        EXPECT_EQ(repaints.count(), 0);
        return;
    }
    ASSERT_EQ(repaints.count(), 1);
    const auto from = repaints[0][0].value<QModelIndex>();
    const auto to = repaints[0][1].value<QModelIndex>();
    EXPECT_LE(from.column(), int(*GetParam().shownIn));
    EXPECT_GE(to.column(), int(*GetParam().shownIn));
}

INSTANTIATE_TEST_SUITE_P(EveryValue, SongField, ::testing::ValuesIn(everyField()),
                         [](const ::testing::TestParamInfo<FieldCase> &info) { return std::string(info.param.name); });

} // namespace
