// A timecode start comes in from the desk's list, a library file and a showfile copy; whichever road it takes,
// the same start is a start or none alike.
#include "library/desk_song.h"
#include "library/library_file.h"
#include "library/song_library.h"
#include "library/timecode.h"
#include "sync/showfile_library.h"

#include "support/named_rows.h"

#include <QSet>

#include <gtest/gtest.h>

#include <optional>

namespace {

const QDateTime now(QDate(2026, 5, 1), QTime(20, 0));

struct StartCase {
    const char *name;
    int fps;
    double seconds;
    // Whether the start is expected to survive; it holds for validStart and for all three roads
    // alike.
    bool kept;
};

class StartRule : public ::testing::TestWithParam<StartCase> {};

// Merges a desk list of one song into an empty library that runs at the row's frame rate. No song
// and a song without a start both come out as nullopt.
std::optional<double> fromDesk(const StartCase &row)
{
    SongLibrary library(QStringLiteral("Band"), {}, QStringLiteral("LIB-1"), {}, {}, row.fps);
    (void)library.merge(
        {.songs = {DeskSong{QStringLiteral("S1"), QStringLiteral("Intro"), 120, 1, 201, 101, row.seconds}},
         .now = now,
         .firstList = true});
    return library.songs.empty() ? std::nullopt : library.songs.front()->timecodeStart;
}

std::optional<double> fromLibraryFile(const StartCase &row)
{
    // Seventeen significant digits bring a double back exactly, which the equality checks on the
    // file and the copy need. With six digits 86399.98 would be written as 86400, a different case
    // altogether.
    const QString text = QStringLiteral(R"({"timecodeFPS": %1, "songs": [{"uid": "S1", "timecodeStart": %2}]})")
                             .arg(row.fps)
                             .arg(row.seconds, 0, 'g', 17);
    const LibraryFileRead read = LibraryFile::decode(text.toUtf8(), now);
    // A file that is refused as a whole and a song that merely lost its start give the same answer
    // here.
    return read.library && !read.library->songs.empty() ? read.library->songs.front()->timecodeStart : std::nullopt;
}

std::optional<double> fromShowfileCopy(const StartCase &row)
{
    const QString text =
        QStringLiteral(R"({"timecodeFPS": %1, "songs": [{"key": "S1", "fields": {"timecodeStart": %2}}]})")
            .arg(row.fps)
            .arg(row.seconds, 0, 'g', 17);
    const ShowfileLibraryRead read = ShowfileLibrary::decode(text, now);
    // A copy that holds a start no timecode can show is refused whole.
    return read.library && !read.library->songs().empty() ? read.library->songs().front().fields.timecodeStart
                                                          : std::nullopt;
}

} // namespace

TEST_P(StartRule, aStartIsAStartOrNoneWhereverItComesIn)
{
    const StartCase &row = GetParam();
    EXPECT_EQ(Timecode::validStart(row.seconds, row.fps), row.kept);
    const std::optional<double> desk = fromDesk(row);
    const std::optional<double> file = fromLibraryFile(row);
    const std::optional<double> copy = fromShowfileCopy(row);
    // These are fatal because the values are dereferenced further down.
    ASSERT_EQ(desk.has_value(), row.kept);
    ASSERT_EQ(file.has_value(), row.kept);
    ASSERT_EQ(copy.has_value(), row.kept);
    if (!row.kept)
        return;
    // A file and a copy keep the start as written; the desk's is snapped to the frame that the text shows.
    EXPECT_EQ(*file, row.seconds);
    EXPECT_EQ(*copy, row.seconds);
    // The desk's value may differ from the row's by part of a frame, so it is compared by frame
    // and by text instead of by the double.
    EXPECT_TRUE(Timecode::same(row.fps, *desk, row.seconds));
    EXPECT_EQ(Timecode::text(row.fps, *desk), Timecode::text(row.fps, row.seconds));
    // Strings are compared character by character, so a start that rounded up to midnight and read
    // 24:00:00:00 would fail here.
    EXPECT_LT(Timecode::text(row.fps, row.seconds), QStringLiteral("24:00:00:00"));
}

// Near midnight the nearest frame decides. At 30 frames, 0.98 s is 29.4 frames, which is nearest
// to frame 29 and kept, while 0.999 s is 29.97, nearest to frame 30, which is midnight, so there
// is no start. At 24 frames 0.99 s is already 23.76 and goes the same way.
INSTANTIATE_TEST_SUITE_P(Starts, StartRule,
                         ::testing::Values(StartCase{"zero", 30, 0.0, true}, StartCase{"noon", 25, 43200.0, true},
                                           StartCase{"lastFrame30", 30, 86399.0 + 29.0 / 30, true},
                                           StartCase{"nearerTheLastFrameThanMidnight30", 30, 86399.98, true},
                                           StartCase{"lastMillisecond30", 30, 86399.999, false},
                                           StartCase{"lastMillisecond25", 25, 86399.999, false},
                                           StartCase{"nearerMidnightThanTheLastFrame24", 24, 86399.99, false},
                                           StartCase{"lastFrame60", 60, 86399.0 + 59.0 / 60, true},
                                           StartCase{"midnight", 30, 86400.0, false},
                                           StartCase{"pastTheDay", 30, 90000.0, false},
                                           StartCase{"justBelowZero", 30, -0.001, false}),
                         [](const auto &info) { return std::string(info.param.name); });
