// A refresh of the song table with the same rows repaints only the cells whose look changed.
#include "library/ui/song_table_model.h"

#include "support/named_rows.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

// One dataChanged signal as its two corners. Both ends are included, so a single cell has the same
// first and last row and column.
struct Repaint {
    int firstRow;
    int lastRow;
    int firstColumn;
    int lastColumn;
    friend bool operator==(const Repaint &, const Repaint &) = default;
};

// The name becomes part of the test's name, so it must be unique and made of letters and digits.
struct ChangeCase {
    const char *name;
    // Changes the songs or the context before the refresh.
    std::function<void(std::vector<SongPtr> &songs, SongTableModel::Context &context)> change;
    // In the order the signals come, since the lists are compared item by item.
    std::vector<Repaint> repainted;
};

// GoogleTest finds this through the type's namespace, so it has to stay in the same one as
// Repaint. Without it a failure would print raw bytes.
void PrintTo(const Repaint &r, std::ostream *out)
{
    *out << "rows " << r.firstRow << "–" << r.lastRow << ", columns " << r.firstColumn << "–" << r.lastColumn;
}

using M = SongTableModel;

class SongTableRepaint : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(SongTableRepaint, onlyTheChangedCellsAreRepainted)
{
    std::vector<SongPtr> songs;
    // Row i holds the song S0 to S3 with the same number, which is how a case that names S2 in the
    // context can expect row 2.
    for (int i = 0; i < 4; ++i) {
        auto song = std::make_shared<Song>(QStringLiteral("Song %1").arg(i), QDateTime(QDate(2025, 1, 1), QTime(12, 0)),
                                           100 + i, QStringLiteral("S%1").arg(i));
        song->onDesk = true;
        song->timecodeStart = 10.0 * i;
        songs.push_back(song);
    }
    SongTableModel model;
    SongTableModel::Context context;
    context.deskView = DeskView::thisShowfile;
    // The first fill comes before the spies are set up, so its own signals are not counted.
    model.setSongs(songs, context);

    // The songs are changed in place and the model is given the same pointers again, so it can
    // find a difference only against what it kept from the last refresh.
    GetParam().change(songs, context);
    QSignalSpy repaints(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy layouts(&model, &QAbstractItemModel::layoutChanged);
    model.setSongs(songs, context);

    std::vector<Repaint> seen;
    for (const QList<QVariant> &signal : repaints) {
        const auto from = signal[0].value<QModelIndex>();
        const auto to = signal[1].value<QModelIndex>();
        seen.push_back({from.row(), to.row(), from.column(), to.column()});
    }
    EXPECT_EQ(seen, GetParam().repainted);
    // The rows and their order are the same, so the view must not be told to lay itself out again.
    EXPECT_EQ(layouts.count(), 0);
}

// A range is the smallest block around the changed cells. A new name and BPM in row 0 give one
// range from name to bpm. Click in row 1 and BPM in row 2 touch, so they give rows 1 to 2 from bpm
// to click, unchanged cells included. Rows 0 and 2 have a row between them and stay two ranges. A
// new frame rate reaches the start cell of all four rows.
INSTANTIATE_TEST_SUITE_P(
    Changes, SongTableRepaint,
    ::testing::Values(
        ChangeCase{"nothing", [](auto &, auto &) {}, {}},
        ChangeCase{"click", [](auto &songs, auto &) { songs[2]->click = true; }, {{2, 2, M::click, M::click}}},
        ChangeCase{"notes",
                   [](auto &songs, auto &) { songs[1]->notes = QStringLiteral("Blackout"); },
                   {{1, 1, M::notes, M::notes}}},
        ChangeCase{"nameAndBpm",
                   [](auto &songs, auto &) {
                       songs[0]->name = QStringLiteral("Opener");
                       songs[0]->bpm = 90;
                   },
                   {{0, 0, M::name, M::bpm}}},
        ChangeCase{"offTheDesk", [](auto &songs, auto &) { songs[3]->onDesk = false; }, {{3, 3, M::fires, M::status}}},
        ChangeCase{"unsentStart",
                   [](auto &songs, auto &) { songs[1]->timecodeStartUnsent = true; },
                   {{1, 1, M::start, M::start}}},
        ChangeCase{
            "archivedDimsTheRow", [](auto &songs, auto &) { songs[1]->archived = true; }, {{1, 1, 0, M::columns - 1}}},
        ChangeCase{"selected",
                   [](auto &, auto &context) { context.selection.insert(QStringLiteral("S2")); },
                   {{2, 2, 0, M::columns - 1}}},
        ChangeCase{"desksCurrentSong",
                   [](auto &, auto &context) { context.currentSong = QStringLiteral("S1"); },
                   {{1, 1, M::name, M::name}}},
        ChangeCase{"twoRowsApart",
                   [](auto &songs, auto &) {
                       songs[0]->click = true;
                       songs[2]->bpm = 1;
                   },
                   {{0, 0, M::click, M::click}, {2, 2, M::bpm, M::bpm}}},
        ChangeCase{"neighboursInOneRange",
                   [](auto &songs, auto &) {
                       songs[1]->click = true;
                       songs[2]->bpm = 1;
                   },
                   {{1, 2, M::bpm, M::click}}},
        ChangeCase{"frameRateRedrawsEveryStart",
                   [](auto &, auto &context) { context.fps = 25; },
                   {{0, 3, M::start, M::start}}},
        ChangeCase{"deskViewRedrawsEveryStatus",
                   [](auto &, auto &context) { context.deskView = DeskView::noDesk; },
                   {{0, 3, M::status, M::status}}}),
    [](const ::testing::TestParamInfo<ChangeCase> &info) { return std::string(info.param.name); });

// Told which songs alone changed, the model repaints their rows; a song it does not show has nothing to repaint,
// and a changed context is looked at across every row.
TEST(SongTableNamedRepaint, repaintsTheNamedRowsAndAChangedContextEverywhere)
{
    std::vector<SongPtr> songs;
    for (int i = 0; i < 4; ++i)
        songs.push_back(std::make_shared<Song>(QStringLiteral("Song %1").arg(i), QDateTime(), 100 + i,
                                               QStringLiteral("S%1").arg(i)));
    SongTableModel model;
    SongTableModel::Context context;
    model.setSongs(songs, context);
    QSignalSpy repaints(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy layouts(&model, &QAbstractItemModel::layoutChanged);
    // Empties the spy after reading, so each check sees just the signals since the one before.
    const auto seen = [&repaints] {
        std::vector<Repaint> all;
        for (const QList<QVariant> &signal : std::as_const(repaints))
            all.push_back({signal[0].value<QModelIndex>().row(), signal[1].value<QModelIndex>().row(),
                           signal[0].value<QModelIndex>().column(), signal[1].value<QModelIndex>().column()});
        repaints.clear();
        return all;
    };

    songs[1]->click = true;
    songs[2]->notes = QStringLiteral("Fog");
    // Never given to setSongs, so it has no row. It is named between two songs that have one, to
    // show that skipping it does not stop the rest.
    const auto hidden = std::make_shared<Song>(QStringLiteral("Hidden"), QDateTime(), 90, QStringLiteral("S9"));
    model.songsChanged({songs[1], hidden, songs[2]}, context);
    // Rows 1 and 2 touch but are reported one by one here, while setSongs joins neighbours into
    // one range.
    EXPECT_EQ(seen(), (std::vector<Repaint>{{1, 1, M::click, M::click}, {2, 2, M::notes, M::notes}}));
    // The click was already repainted by the call before, so naming the song again finds no
    // difference.
    model.songsChanged({songs[1]}, context);
    EXPECT_EQ(seen(), std::vector<Repaint>{}) << "a row drawn as it is needs no repaint";

    context.fps = 25;
    // No song is named, yet the new frame rate must still reach the start cells of rows 0 to 3.
    model.songsChanged({}, context);
    EXPECT_EQ(seen(), (std::vector<Repaint>{{0, 3, M::start, M::start}}));
    EXPECT_EQ(layouts.count(), 0);
}

} // namespace
