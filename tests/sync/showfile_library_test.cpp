/*
 * Checks how a song library is turned into a compact JSON copy, read back and compared. A
 * SongLibrary built in memory goes through ShowfileLibrary::of and encode; hand-written JSON goes
 * through decode, which yields either a library or an error sentence. Texts meant to be accepted
 * pass through the decoded() helper, while refused and hostile ones call decode directly so that
 * both outcomes can be examined. Every decode gets the same fixed clock, so a show without a
 * usable date has a predictable one. One stored text pins the exact output, and two parameterized
 * suites cover the refusals and the values at the edge of their range.
 */
#include "sync/showfile_library.h"

#include "support/named_rows.h"
#include "support/test_helpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

// Stands in for the current time in every decode. The 678 ms are there on purpose: a show that
// falls back to this time must come out at 03:04:05 exactly, which shows that the fallback is cut
// to the second as well.
static const QDateTime now = QDateTime(QDate(2025, 1, 2), QTime(3, 4, 5, 678), Qt::LocalTime);

// The library of the golden file: songs and shows out of key order, a fraction on every time.
static SongLibrary goldenLibrary()
{
    // The tests look this song up by its key "17", which also stands in the first setlist entry in
    // place of the song itself.
    auto intro = std::make_shared<Song>(QStringLiteral("Intro"), utc(2024, 3, 1, 10, 0), 120, QStringLiteral("17"));
    // Set although the song is on the desk: the copy must leave the number out, together with the
    // name and the BPM given above.
    intro->songNumber = 1;
    intro->sequenceNumber = 201;
    intro->macroNumber = 201;
    intro->musicalKey = QStringLiteral("A minor");
    intro->durationSeconds = 245;
    // Half a second has an exact binary form, so the later comparison with 3600.5 can ask for
    // equality without a tolerance.
    intro->timecodeStart = 3600.5;
    // Quotes, a line break and a backslash each need an escape in JSON, so the written text shows
    // how the encoder handles them.
    intro->notes = QStringLiteral("Count \"4\"\nthen go\\");
    intro->click = true;
    intro->onDesk = true;
    intro->timecodeOnDesk = true;
    intro->timecodeStartUnsent = true;
    intro->lastSeenOnDesk = utc(2024, 5, 1, 18, 45, 10, 999);
    intro->deskName = QStringLiteral("Intro");
    intro->deskBPM = 120;

    // A desk song with nothing set: "key" and "fields" only, with empty key and notes.
    auto bare =
        std::make_shared<Song>(QStringLiteral("Bare"), utc(2024, 3, 1, 10, 1), 90, QStringLiteral("1000000000"));
    bare->onDesk = true;
    bare->timecodeStart = 0;

    // Curly quotes and a slash test the opposite of the escapes above: characters that JSON allows
    // to stand as they are.
    auto zugabe = std::make_shared<Song>(QStringLiteral("Zugabe “laut”/leise"), utc(2024, 4, 2, 21, 15), 96,
                                         QStringLiteral("BWK7Q2MX"));
    zugabe->appOnly = true;
    zugabe->songNumber = 3;
    // Archiving does not take a song out of the copy; this one must still appear among the four
    // songs.
    zugabe->archived = true;
    zugabe->musicalKey = QStringLiteral("D\u00e9");
    zugabe->notes = QStringLiteral("tab\there\u0001\u001f") + QChar(0xd800) + QStringLiteral(" end\r\f\b");
    // Zero is a length that has been set, which is not the same as having no length.
    zugabe->durationSeconds = 0;

    // A BPM of 0 on an app-only song must still be written, so that zero is not mistaken for a
    // missing value.
    auto sketch =
        std::make_shared<Song>(QStringLiteral("Sketch"), utc(2024, 4, 3, 9, 0), 0, QStringLiteral("BW2222AA"));
    sketch->appOnly = true;

    // Created 2001-09-09T01:46:39Z: a nine-digit key, sorted after every ten-digit one.
    auto early =
        std::make_shared<Show>(QStringLiteral("Early"), utc(2001, 9, 10, 20, 0, 0, 400), utc(2001, 9, 9, 1, 46, 39));
    auto stadtfest = std::make_shared<Show>(QStringLiteral("Stadtfest"), utc(2024, 6, 1, 18, 0), utc(2024, 5, 20, 8, 0),
                                            QStringLiteral("Marktplatz"));
    stadtfest->doors = utc(2024, 6, 1, 17, 0);
    // With 999 ms the two ways to reach a whole second differ: cutting gives 19:30:59, rounding
    // would give 19:31:00.
    stadtfest->stageTime = utc(2024, 6, 1, 19, 30, 59, 999);
    stadtfest->curfew = utc(2024, 6, 1, 23, 0);
    // Three kinds of entry: one with only a play time, one with its three flags set, and one
    // without a song, which must stay in the list as an entry whose song is none. The setlist
    // keeps this order, since the checks address entries by position.
    stadtfest->setlist = {
        std::make_shared<SetlistEntry>(intro, SetlistMarks{.playedAt = utc(2024, 6, 1, 20, 5, 12, 700)}),
        std::make_shared<SetlistEntry>(zugabe, SetlistMarks{.isCut = true, .startsEncore = true, .isAudible = true}),
        std::make_shared<SetlistEntry>(nullptr),
    };

    // Songs and shows are handed over out of key order, so a copy that merely kept the given order
    // would not match the golden text.
    return SongLibrary(QStringLiteral("Die Ärzte – Tour"), {QStringLiteral("SHOW-1")},
                       QStringLiteral("5F1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D"), {stadtfest, early},
                       {zugabe, intro, sketch, bare}, 25);
}

// Read as UTF-8 into a QString, so the comparison with encode() is made on characters and covers
// key order, number form and escapes at once. A deliberate change to the written form needs a new
// golden file.
static QString golden()
{
    return QString::fromUtf8(testData("showfile/library.json"));
}

// Reads text that the test expects to be accepted. It returns a value, so it cannot use ASSERT,
// which needs a void function. A refusal is recorded as a failure with its message, and an empty
// library at 30 fps is returned so that the caller never dereferences an empty optional.
static ShowfileLibrary decoded(const QString &text)
{
    ShowfileLibraryRead read = ShowfileLibrary::decode(text, now);
    EXPECT_FALSE(read.error) << (read.error ? read.error->message.toStdString() : std::string());
    if (!read.library)
        return ShowfileLibrary({}, {}, {}, 30);
    return *read.library;
}

// Covers the writing side alone: no reading is involved, so a failure here points to of() or
// encode().
TEST(ShowfileLibrary, copyOfALibraryIsWrittenByteForByte)
{
    EXPECT_EQ(ShowfileLibrary::of(goldenLibrary()).encode(), golden());
}

// Covers the reading side against the same text. same() compares the content with a fresh copy,
// and the second encode checks that reading lost nothing that the text shows, including the
// format, which same() ignores.
TEST(ShowfileLibrary, goldenTextReadsBackToTheSameCopyAndText)
{
    const ShowfileLibrary read = decoded(golden());
    EXPECT_TRUE(read.same(ShowfileLibrary::of(goldenLibrary())));
    EXPECT_EQ(read.encode(), golden());
}

// Looks into the copy item by item, so that a wrong value is named directly instead of showing up
// as a difference in a long text. The positions used below follow from the sort by key.
TEST(ShowfileLibrary, copyHoldsWhatTheShowfileKeepsAndNothingElse)
{
    const ShowfileLibrary copy = ShowfileLibrary::of(goldenLibrary());
    EXPECT_EQ(copy.format(), 1);
    EXPECT_EQ(copy.libraryID(), QStringLiteral("5F1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D"));
    EXPECT_EQ(copy.timecodeFPS(), 25);

    // An ASSERT, because the lines after it index into the list and would run past its end if a
    // song were missing.
    ASSERT_EQ(copy.songs().size(), 4u);
    QStringList keys;
    for (const ShowfileSongItem &song : copy.songs())
        keys.append(song.key);
    // Compared character by character, "1000000000" comes before "17" since 0 is less than 7,
    // digits come before letters, and "BW2" comes before "BWK". Sorting by number would put 17
    // first.
    EXPECT_EQ(keys, (QStringList{"1000000000", "17", "BW2222AA", "BWK7Q2MX"})) << "sorted as text; archived kept";

    const ShowfileSongItem &intro = copy.songs()[1];
    EXPECT_FALSE(intro.name) << "a song on the desk carries no name, BPM or number";
    EXPECT_FALSE(intro.bpm);
    EXPECT_FALSE(intro.songNumber);
    EXPECT_EQ(intro.fields.timecodeStart, 3600.5);
    EXPECT_EQ(intro.fields.durationSeconds, 245);
    EXPECT_EQ(intro.fields.click, true);

    const ShowfileSongItem &sketch = copy.songs()[2];
    EXPECT_EQ(sketch.name, QStringLiteral("Sketch"));
    EXPECT_EQ(sketch.bpm, 0) << "an app-only song always carries its BPM";
    EXPECT_FALSE(sketch.songNumber);
    EXPECT_FALSE(sketch.fields.click) << "a click that is off is none";

    ASSERT_EQ(copy.shows().size(), 2u);
    // A show's key is its creation time in seconds since 1970: 2024-05-20 08:00 UTC is 1716192000.
    // It sorts before 999999999 because the keys are compared as text, although that show is
    // older.
    EXPECT_EQ(copy.shows()[0].key, QStringLiteral("1716192000"));
    EXPECT_EQ(copy.shows()[1].key, QStringLiteral("999999999"));
    const ShowfileShowItem &stadtfest = copy.shows()[0];
    EXPECT_EQ(stadtfest.stageTime, utc(2024, 6, 1, 19, 30, 59)) << "cut, not rounded";
    ASSERT_EQ(stadtfest.entries.size(), 3u);
    // An entry names its song by key, not by position, so sorting the songs cannot change what an
    // entry refers to.
    EXPECT_EQ(stadtfest.entries[0].song, QStringLiteral("17"));
    EXPECT_EQ(stadtfest.entries[0].playedAt, utc(2024, 6, 1, 20, 5, 12));
    EXPECT_TRUE(stadtfest.entries[1].isCut);
    EXPECT_TRUE(stadtfest.entries[1].startsEncore);
    EXPECT_TRUE(stadtfest.entries[1].isAudible);
    EXPECT_FALSE(stadtfest.entries[2].song);
    // The show was given 20:00:00.400; its date loses the fraction like the other times.
    EXPECT_EQ(copy.shows()[1].date, utc(2001, 9, 10, 20, 0));
}

// Every top-level member may be missing. The encoder then writes all five of them with their
// defaults, in alphabetical order, so the text that comes out is fuller than the text that went
// in.
TEST(ShowfileLibrary, emptyObjectReadsWithDefaults)
{
    const ShowfileLibrary read = decoded(QStringLiteral("{}"));
    EXPECT_EQ(read.format(), 1);
    EXPECT_EQ(read.libraryID(), QString());
    EXPECT_EQ(read.timecodeFPS(), 30);
    EXPECT_TRUE(read.songs().empty());
    EXPECT_TRUE(read.shows().empty());
    EXPECT_EQ(read.encode(), QStringLiteral(R"({"format":1,"libraryID":"","shows":[],"songs":[],"timecodeFPS":30})"));
}

// Whole-number fields drop the fraction toward zero: 61.99 becomes 61 and -2.5 becomes -2, not -3.
// The start is no such field and keeps its fraction elsewhere. A null name or click is none, while
// a null musical key becomes empty text.
TEST(ShowfileLibrary, nullCountsAsAbsentAndFractionsAreDropped)
{
    const ShowfileLibrary read = decoded(QStringLiteral(
        R"({"format":0.9,"libraryID":null,"timecodeFPS":24.9,"songs":[{"key":"BW2","name":null,"bpm":120.7,)"
        R"("songNumber":-2.5,"fields":{"timecodeStart":1,"durationSeconds":61.99,"musicalKey":null,"click":null}}]})"));
    // 0.9 becomes 0 and is accepted, whereas 1.5 is refused elsewhere although it would also be
    // cut to the known format 1. The limit therefore applies to the number as written, before the
    // fraction is dropped.
    EXPECT_EQ(read.format(), 0);
    EXPECT_EQ(read.libraryID(), QString());
    EXPECT_EQ(read.timecodeFPS(), 24);
    ASSERT_EQ(read.songs().size(), 1u);
    const ShowfileSongItem &song = read.songs()[0];
    EXPECT_FALSE(song.name);
    EXPECT_EQ(song.bpm, 120);
    EXPECT_EQ(song.songNumber, -2);
    EXPECT_EQ(song.fields.timecodeStart, 1.0);
    EXPECT_EQ(song.fields.durationSeconds, 61);
    EXPECT_EQ(song.fields.musicalKey, QString());
    EXPECT_FALSE(song.fields.click);
}

// Both ends of the accepted range: 0 is a real start and not the same as none, and 86399.96 lies
// just below the 86400 seconds of a day, a value that is refused.
TEST(ShowfileLibrary, aStartFromZeroToJustBelowADayIsRead)
{
    const ShowfileLibrary read = decoded(QStringLiteral(
        R"({"songs":[{"key":"A1","fields":{"timecodeStart":0}},{"key":"A2","fields":{"timecodeStart":86399.96}}]})"));
    ASSERT_EQ(read.songs().size(), 2u);
    EXPECT_EQ(read.songs()[0].fields.timecodeStart, 0.0);
    EXPECT_EQ(read.songs()[1].fields.timecodeStart, 86399.96);
}

TEST(ShowfileLibrary, aFrameRateNotAboveZeroReadsAsThirty)
{
    // 0.5 belongs here because the fraction goes first: it becomes 0, which is not above zero, and
    // so reads as 30. 1 is the lowest rate that is kept. A rate too large for its type is refused
    // instead of being replaced.
    for (const char *fps : {"0", "-25", "0.5"}) {
        const QString text = QStringLiteral(R"({"timecodeFPS":%1})").arg(QLatin1String(fps));
        EXPECT_EQ(decoded(text).timecodeFPS(), 30) << fps;
    }
    EXPECT_EQ(decoded(QStringLiteral(R"({"timecodeFPS":1})")).timecodeFPS(), 1);
}

// Dates in the text count from 2001, which is 978307200 seconds after 1970. Here 1717272312 -
// 978307200 + 0.7 gives 738965112.7, which must read as 20:05:12 and be written back as
// 738965112.0.
TEST(ShowfileLibrary, timesAreCutToTheWholeSecondAndReadAsLocalTime)
{
    // 20:05:12.700 on 2024-06-01 in UTC, as seconds since 2001.
    const double playedAt = double(utc(2024, 6, 1, 20, 5, 12).toSecsSinceEpoch() - 978307200) + 0.7;
    // The numbers are formatted with three fixed decimals because the default of QString::number
    // keeps six significant digits and would lose the seconds.
    const ShowfileLibrary read =
        decoded(QStringLiteral(R"({"shows":[{"key":"1","date":%1,"entries":[{"playedAt":%2},{"playedAt":"soon"}]}]})")
                    .arg(QString::number(playedAt, 'f', 3), QString::number(playedAt, 'f', 3)));
    ASSERT_EQ(read.shows().size(), 1u);
    const ShowfileShowItem &show = read.shows()[0];
    EXPECT_EQ(show.date, utc(2024, 6, 1, 20, 5, 12));
    // QDateTime compares instants, so the equality above would also hold for a UTC value; the time
    // spec needs a check of its own.
    EXPECT_EQ(show.date.timeSpec(), Qt::LocalTime);
    ASSERT_EQ(show.entries.size(), 2u);
    EXPECT_EQ(show.entries[0].playedAt, utc(2024, 6, 1, 20, 5, 12));
    EXPECT_FALSE(show.entries[1].playedAt) << "a time of the wrong kind counts as absent";
    EXPECT_TRUE(read.encode().contains(QStringLiteral("\"playedAt\":%1.0").arg(qint64(playedAt))));
}

// A show needs a date, so none of these four forms refuses the library: no date, text, null, and a
// number too large to be a time. Each takes the clock given to decode, cut to the whole second.
TEST(ShowfileLibrary, showWithoutAUsableDateTakesTheCurrentTime)
{
    for (const QString &date : {QString(), QStringLiteral(",\"date\":\"today\""), QStringLiteral(",\"date\":null"),
                                QStringLiteral(",\"date\":1e300")}) {
        const ShowfileLibrary read = decoded(QStringLiteral(R"({"shows":[{"key":"1"%1}]})").arg(date));
        ASSERT_EQ(read.shows().size(), 1u) << date.toStdString();
        EXPECT_EQ(read.shows()[0].date, QDateTime(QDate(2025, 1, 2), QTime(3, 4, 5), Qt::LocalTime))
            << date.toStdString();
    }
}

// Entry flags are read leniently: the text "true" and the number 1 count as false and raise no
// error. A song's click is stricter, since a click that is not a boolean refuses the whole
// library.
TEST(ShowfileLibrary, onlyTheLiteralTrueSetsAnEntryFlag)
{
    const ShowfileLibrary read = decoded(QStringLiteral(
        R"({"shows":[{"key":"1","entries":[{"isCut":"true","startsEncore":1,"isAudible":true},{"isCut":true}]}]})"));
    ASSERT_EQ(read.shows().size(), 1u);
    const std::vector<ShowfileEntryItem> &entries = read.shows()[0].entries;
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_FALSE(entries[0].isCut);
    EXPECT_FALSE(entries[0].startsEncore);
    EXPECT_TRUE(entries[0].isAudible);
    EXPECT_TRUE(entries[1].isCut);
}

// Equality and hash treat a false click as none, and they have to agree for hashed containers to
// work. The text still keeps the difference: the false click is written out, so two copies that
// are the same need not encode to the same text.
TEST(ShowfileLibrary, clickFalseAndAbsentCompareEqual)
{
    const ShowfileLibrary withFalse = decoded(QStringLiteral(R"({"songs":[{"key":"17","fields":{"click":false}}]})"));
    const ShowfileLibrary without = decoded(QStringLiteral(R"({"songs":[{"key":"17","fields":{}}]})"));
    EXPECT_TRUE(withFalse.same(without));
    EXPECT_EQ(qHash(withFalse.songs()[0]), qHash(without.songs()[0]));
    EXPECT_EQ(
        withFalse.encode(),
        without.encode().replace(QStringLiteral("{\"musicalKey\""), QStringLiteral("{\"click\":false,\"musicalKey\"")));
}

// The first comparison differs only in the format and must hold. Each of the others changes one
// thing: the library ID, the frame rate, a field of a song, or the presence of the song.
TEST(ShowfileLibrary, sameComparesContentButNotTheFormat)
{
    const ShowfileLibrary a =
        decoded(QStringLiteral(R"({"format":1,"libraryID":"L","songs":[{"key":"17","fields":{}}]})"));
    EXPECT_TRUE(a.same(decoded(QStringLiteral(R"({"format":0,"libraryID":"L","songs":[{"key":"17","fields":{}}]})"))));
    EXPECT_FALSE(a.same(decoded(QStringLiteral(R"({"libraryID":"M","songs":[{"key":"17","fields":{}}]})"))));
    EXPECT_FALSE(
        a.same(decoded(QStringLiteral(R"({"libraryID":"L","timecodeFPS":25,"songs":[{"key":"17","fields":{}}]})"))));
    EXPECT_FALSE(a.same(decoded(QStringLiteral(R"({"libraryID":"L","songs":[{"key":"17","fields":{"notes":"x"}}]})"))));
    EXPECT_FALSE(a.same(decoded(QStringLiteral(R"({"libraryID":"L"})"))));
}

// Compares instants, so one moment in UTC and in local time is the same. Two missing times are
// equal, but a missing time never equals a present one in either of these checks.
TEST(ShowfileLibrary, timesAreTheSameToTheMillisecond)
{
    const QDateTime t = utc(2024, 6, 1, 20, 0);
    EXPECT_TRUE(ShowfileLibrary::sameTime(t, t.toLocalTime()));
    EXPECT_TRUE(ShowfileLibrary::sameTime(std::nullopt, std::nullopt));
    EXPECT_FALSE(ShowfileLibrary::sameTime(t, t.addMSecs(1)));
    EXPECT_FALSE(ShowfileLibrary::sameTime(t, std::nullopt));
}

// dateValue and dateFrom convert in opposite directions and keep the sign, so a time before 2001
// is negative. dateValue keeps milliseconds, as 1.5 shows, so the cut to whole seconds is not its
// work.
TEST(ShowfileLibrary, datesCountFrom2001)
{
    EXPECT_EQ(ShowfileLibrary::dateValue(utc(2001, 1, 1, 0, 0)), 0.0);
    EXPECT_EQ(ShowfileLibrary::dateValue(utc(2001, 1, 1, 0, 0, 1, 500)), 1.5);
    EXPECT_EQ(ShowfileLibrary::dateValue(utc(2000, 12, 31, 23, 59)), -60.0);
    EXPECT_FALSE(ShowfileLibrary::dateValue(std::nullopt));
    EXPECT_EQ(ShowfileLibrary::dateFrom(JsonValue(-60.0)), utc(2000, 12, 31, 23, 59));
    EXPECT_EQ(ShowfileLibrary::dateFrom(JsonValue(qint64(1))), utc(2001, 1, 1, 0, 0, 1));
    // 1.0005 s is 1000.5 ms, and the half millisecond is dropped rather than rounded up.
    EXPECT_EQ(ShowfileLibrary::dateFrom(JsonValue(1.0005)), utc(2001, 1, 1, 0, 0, 1, 0))
        << "microseconds within the millisecond are dropped";
    EXPECT_FALSE(ShowfileLibrary::dateFrom(JsonValue(QStringLiteral("0"))));
    EXPECT_FALSE(ShowfileLibrary::dateFrom(JsonValue()));
    EXPECT_FALSE(ShowfileLibrary::dateFrom(JsonValue(1e300))) << "no time a library file can hold";
    // In milliseconds this is -1e17, which would still fit in 64 bits, so the accepted range is
    // narrower than what an overflow check alone would give.
    EXPECT_FALSE(ShowfileLibrary::dateFrom(JsonValue(-1e14)));
}

// Keys round where dates are cut: 1.5 s gives 2, -1.5 s gives -2 and 1.499 s gives 1. The key
// identifies the show, so another rounding rule would give an existing show a different key.
TEST(ShowfileLibrary, keyOfShowRoundsHalvesAwayFromZero)
{
    Show show(QStringLiteral("S"), utc(2024, 1, 1, 0, 0), QDateTime::fromMSecsSinceEpoch(1500, Qt::UTC));
    EXPECT_EQ(ShowfileLibrary::keyOfShow(show), QStringLiteral("2"));
    show.createdAt = QDateTime::fromMSecsSinceEpoch(-1500, Qt::UTC);
    EXPECT_EQ(ShowfileLibrary::keyOfShow(show), QStringLiteral("-2"));
    show.createdAt = QDateTime::fromMSecsSinceEpoch(1499, Qt::UTC);
    EXPECT_EQ(ShowfileLibrary::keyOfShow(show), QStringLiteral("1"));
}

// One text that decode must refuse, with the exact sentence expected for it.
struct ShowfileRefusedCase {
    // Becomes the last part of the test's name, so it must be unique within the suite and made of
    // letters, digits or underscores.
    const char *name;
    const char *text;
    // Compared in full. It holds curly quotes, so it is converted from UTF-8 before the
    // comparison.
    const char *message;
};

class ShowfileLibraryRefused : public testing::TestWithParam<ShowfileRefusedCase> {};

// A refusal must leave no library behind, not even a partly read one. The ASSERT guards the access
// to the message on the next line.
TEST_P(ShowfileLibraryRefused, readIsRefusedWithASentence)
{
    const ShowfileLibraryRead read = ShowfileLibrary::decode(QString::fromUtf8(GetParam().text), now);
    EXPECT_FALSE(read.library);
    ASSERT_TRUE(read.error);
    EXPECT_EQ(read.error->message, QString::fromUtf8(GetParam().message));
}

// Positions in the sentences count from 1, and the innermost place comes first: a bad song in the
// second entry of the first show ends in "(entry 2) (show 1)". Null counts as absent, so a null
// key is reported as missing, while an empty one is present but no song ID. A length of 3e9
// exceeds a 32-bit int. Of two songs with one key, both positions are named.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShowfileLibraryRefused,
    testing::Values(
        ShowfileRefusedCase{"formatTwo", R"({"format":2})", "The showfile library is from a newer version of the app."},
        ShowfileRefusedCase{"formatOneAndAHalf", R"({"format":1.5})",
                            "The showfile library is from a newer version of the app."},
        ShowfileRefusedCase{"formatText", R"({"format":"1"})",
                            "The showfile library is damaged: “format” isn't a number."},
        ShowfileRefusedCase{"notJson", "{\"songs\":[", "The showfile library is damaged: it isn't JSON."},
        ShowfileRefusedCase{"empty", "", "The showfile library is damaged: it isn't JSON."},
        ShowfileRefusedCase{"topArray", "[]", "The showfile library is damaged: it isn't a JSON object."},
        ShowfileRefusedCase{"libraryIDNumber", R"({"libraryID":7})",
                            "The showfile library is damaged: “libraryID” isn't text."},
        ShowfileRefusedCase{"fpsText", R"({"timecodeFPS":"30"})",
                            "The showfile library is damaged: “timecodeFPS” isn't a number."},
        ShowfileRefusedCase{"fpsHuge", R"({"timecodeFPS":1e12})",
                            "The showfile library is damaged: “timecodeFPS” is out of range."},
        ShowfileRefusedCase{"songsObject", R"({"songs":{}})", "The showfile library is damaged: “songs” isn't a list."},
        ShowfileRefusedCase{"songNotObject", R"({"songs":[1]})",
                            "The showfile library is damaged: “songs” holds something that isn't an object."},
        ShowfileRefusedCase{"songWithoutKey", R"({"songs":[{"fields":{}}]})",
                            "The showfile library is damaged: “key” is missing (song 1)."},
        ShowfileRefusedCase{"songKeyNull", R"({"songs":[{"key":null,"fields":{}}]})",
                            "The showfile library is damaged: “key” is missing (song 1)."},
        ShowfileRefusedCase{"songWithoutFields", R"({"songs":[{"key":"17","fields":{}},{"key":"18"}]})",
                            "The showfile library is damaged: “fields” is missing (song 2)."},
        ShowfileRefusedCase{"songKeyNumber", R"({"songs":[{"key":17,"fields":{}}]})",
                            "The showfile library is damaged: “key” isn't text (song 1)."},
        ShowfileRefusedCase{"bpmText", R"({"songs":[{"key":"17","bpm":"120","fields":{}}]})",
                            "The showfile library is damaged: “bpm” isn't a number (song 1)."},
        ShowfileRefusedCase{"fieldsText", R"({"songs":[{"key":"17","fields":"none"}]})",
                            "The showfile library is damaged: “fields” isn't an object (song 1)."},
        ShowfileRefusedCase{"clickText", R"({"songs":[{"key":"17","fields":{"click":"yes"}}]})",
                            "The showfile library is damaged: “click” isn't true or false (song 1)."},
        ShowfileRefusedCase{"startText", R"({"songs":[{"key":"17","fields":{"timecodeStart":"1"}}]})",
                            "The showfile library is damaged: “timecodeStart” isn't a number (song 1)."},
        ShowfileRefusedCase{"startNegative", R"({"songs":[{"key":"17","fields":{"timecodeStart":-0.5}}]})",
                            "The showfile library is damaged: “timecodeStart” is out of range (song 1)."},
        ShowfileRefusedCase{"startHuge", R"({"songs":[{"key":"17","fields":{"timecodeStart":1e21}}]})",
                            "The showfile library is damaged: “timecodeStart” is out of range (song 1)."},
        ShowfileRefusedCase{"startADay", R"({"songs":[{"key":"17","fields":{"timecodeStart":86400}}]})",
                            "The showfile library is damaged: “timecodeStart” is out of range (song 1)."},
        ShowfileRefusedCase{"notesNumber", R"({"songs":[{"key":"17","fields":{"notes":1}}]})",
                            "The showfile library is damaged: “notes” isn't text (song 1)."},
        ShowfileRefusedCase{"lengthHuge", R"({"songs":[{"key":"17","fields":{"durationSeconds":3e9}}]})",
                            "The showfile library is damaged: “durationSeconds” is out of range (song 1)."},
        ShowfileRefusedCase{"keyWithQuote", R"({"songs":[{"key":"17\",\"x","fields":{}}]})",
                            "The showfile library is damaged: “key” isn't a song ID (song 1)."},
        ShowfileRefusedCase{"keyEmpty", R"({"songs":[{"key":"","fields":{}}]})",
                            "The showfile library is damaged: “key” isn't a song ID (song 1)."},
        ShowfileRefusedCase{"twoSongsOfOneKey",
                            R"({"songs":[{"key":"17","fields":{}},{"key":"18","fields":{}},{"key":"17","fields":{}}]})",
                            "The showfile library is damaged: song 1 and song 3 share the key 17."},
        ShowfileRefusedCase{"showWithoutKey", R"({"shows":[{"name":"Gig"}]})",
                            "The showfile library is damaged: “key” is missing (show 1)."},
        ShowfileRefusedCase{"showNameNumber", R"({"shows":[{"key":"1","name":1}]})",
                            "The showfile library is damaged: “name” isn't text (show 1)."},
        ShowfileRefusedCase{"entriesObject", R"({"shows":[{"key":"1","entries":{}}]})",
                            "The showfile library is damaged: “entries” isn't a list (show 1)."},
        ShowfileRefusedCase{
            "entryNotObject", R"({"shows":[{"key":"1","entries":[true]}]})",
            "The showfile library is damaged: “entries” holds something that isn't an object (show 1)."},
        ShowfileRefusedCase{"entrySongNumber", R"({"shows":[{"key":"1","entries":[{},{"song":17}]}]})",
                            "The showfile library is damaged: “song” isn't text (entry 2) (show 1)."}),
    [](const testing::TestParamInfo<ShowfileRefusedCase> &info) { return std::string(info.param.name); });

// A song key need not look like a desk number or an app ID: this one has a colon and a space and
// is accepted, while an empty key or one with a quote in it is refused.
TEST(ShowfileLibrary, aKeyThatTheMergeReplacesIsRead)
{
    const ShowfileLibrary read =
        decoded(QStringLiteral(R"({"songs":[{"key":"local:My song","name":"Mine","fields":{}}]})"));
    ASSERT_EQ(read.songs().size(), 1u);
    EXPECT_EQ(read.songs()[0].key, QStringLiteral("local:My song"));
}

// withField picks the field by its label and takes even an empty value from the other side, so a
// start or length that is none there clears the one here. The remaining fields stay as they were.
TEST(ShowfileLibrary, fieldsCopiesTakeOneFieldFromAnother)
{
    // The values are given in the order start, length, musical key, notes, click.
    const ShowfileFields mine{12.0, 200, QStringLiteral("A"), QStringLiteral("mine"), true};
    const ShowfileFields theirs{std::nullopt, std::nullopt, QStringLiteral("B"), QStringLiteral("theirs"),
                                std::nullopt};
    EXPECT_FALSE(mine.withField(QStringLiteral("TC start"), theirs).timecodeStart);
    EXPECT_FALSE(mine.withField(QStringLiteral("Length"), theirs).durationSeconds);
    EXPECT_EQ(mine.withField(QStringLiteral("Key"), theirs).musicalKey, QStringLiteral("B"));
    EXPECT_EQ(mine.withField(QStringLiteral("Notes"), theirs).notes, QStringLiteral("theirs"));
    EXPECT_FALSE(mine.withField(QStringLiteral("Click"), theirs).clickOn());
    EXPECT_FALSE(mine.withField(QStringLiteral("anything"), theirs).clickOn()) << "any other label is the click";
    EXPECT_EQ(mine.withField(QStringLiteral("Key"), theirs).notes, QStringLiteral("mine")) << "one field only";

    // A bare nullopt means that no new value is given, and the field stays. An empty
    // optional<double>, used two lines down, is itself a given value of none and clears the start.
    // The type of the argument makes the difference.
    const ShowfileFields kept = mine.copyWith(std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(kept, mine) << "none for key or notes keeps the text";
    EXPECT_FALSE(mine.copyWith(std::optional<double>()).timecodeStart) << "a start given as none clears it";
}

TEST(ShowfileLibrary, fieldsWrittenIntoASongMarkANewStartUnsentOnlyOnTheDesk)
{
    // No line here sets the onDesk or appOnly flag. What sets the two songs apart is the ID "17",
    // given only to this one, and the start of 10 it already has.
    Song onDesk(QStringLiteral("On desk"), utc(2024, 1, 1, 0, 0), 0, QStringLiteral("17"));
    onDesk.timecodeStart = 10;
    Song appOnly(QStringLiteral("Mine"), utc(2024, 1, 1, 0, 0));
    const ShowfileFields fields{20.0, 61, QStringLiteral("E"), QStringLiteral("n"), false};
    // The start goes from 10 to 20, a change that the desk does not have yet, so it is marked
    // unsent. The other song gets the same fields without the mark.
    fields.applyTo(onDesk);
    fields.applyTo(appOnly);
    EXPECT_EQ(onDesk.timecodeStart, 20.0);
    EXPECT_TRUE(onDesk.timecodeStartUnsent);
    EXPECT_FALSE(appOnly.timecodeStartUnsent);
    EXPECT_EQ(appOnly.durationSeconds, 61);
    EXPECT_EQ(appOnly.musicalKey, QStringLiteral("E"));
    EXPECT_EQ(appOnly.notes, QStringLiteral("n"));
    EXPECT_FALSE(appOnly.click);

    // A start that does not change leaves the unsent mark alone; a start cleared on the desk is not sent.
    onDesk.timecodeStartUnsent = false;
    // The start is already 20, so writing the same fields again must not bring the mark back.
    fields.applyTo(onDesk);
    EXPECT_FALSE(onDesk.timecodeStartUnsent);
    // Set first so that the next step has something to clear: with the start gone there is nothing
    // left to send, and the mark must go with it.
    onDesk.timecodeStartUnsent = true;
    ShowfileFields{}.applyTo(onDesk);
    EXPECT_FALSE(onDesk.timecodeStart);
    EXPECT_FALSE(onDesk.timecodeStartUnsent);
    ShowfileFields{std::nullopt, std::nullopt, {}, {}, true}.applyTo(onDesk);
    EXPECT_TRUE(onDesk.click);
}

// Runs texts with deep nesting, huge numbers and unpaired surrogates through decode. Which of them
// are accepted is left open; the test asks only for a well-formed result.
TEST(ShowfileLibrary, hostileTextNeverCrashes)
{
    const QString deep = QString(500, u'[') + QString(500, u']');
    for (const QString &text :
         {deep, QStringLiteral("{\"shows\":[{\"key\":\"1\",\"date\":-1e308,\"doors\":1e308}]}"),
          QStringLiteral(R"({"songs":[{"key":"17","fields":{"timecodeStart":1e308,"durationSeconds":-2147483648}}]})"),
          QStringLiteral("{\"shows\":[{\"key\":\"\\ud800\",\"name\":\"\\udfff\"}]}"), QString(QChar(0xd800)),
          QStringLiteral("{\"format\":-1e300}")}) {
        const ShowfileLibraryRead read = ShowfileLibrary::decode(text, now);
        // Two booleans that differ mean exactly one of library and error is set, never both and
        // never neither.
        EXPECT_NE(read.library.has_value(), read.error.has_value());
        if (read.library) {
            // What was accepted must also survive being written and read again. A date replaced by
            // the clock is written as an ordinary date, so the second read finds the same show.
            const ShowfileLibraryRead again = ShowfileLibrary::decode(read.library->encode(), now);
            ASSERT_TRUE(again.library);
            EXPECT_TRUE(again.library->same(*read.library));
        }
    }
}

TEST(ShowfileLibrary, songNamesLoseTheirControlCharacters)
{
    const ShowfileLibrary read = decoded(QStringLiteral(
        R"({"songs":[{"key":"BW2222AA","name":"A\u0000B\tC\r\nD\u001b\u007f\u0085E\u009f","fields":{}}]})"));
    ASSERT_EQ(read.songs().size(), 1u);
    // The NUL between A and B vanishes, the tab becomes a space, and CR and LF become one space
    // each, so there are two between C and D. The three characters between D and E leave a single
    // space, and the last one leaves nothing.
    EXPECT_EQ(read.songs()[0].name, QStringLiteral("AB C  D E"));
}

namespace {

// One value the copy carries, set at an edge of what the app can hold.
struct CopyRoundTripCase {
    // Used as the last part of the test's name, under the same limits as in the refusal cases.
    const char *name;
    // Changes the prepared objects before the copy is made. The name, BPM and song number must be
    // set on the app-only song, because the copy of a desk song leaves them out and the case would
    // test nothing.
    std::function<void(Song &appOnly, Song &onDesk, Show &show)> set;
};

class ShowfileLibraryRoundTrip : public ::testing::TestWithParam<CopyRoundTripCase> {};

} // namespace

// Whatever the app writes into a copy reads back as the same copy and the same text, so a base the app agreed on
// always equals the copy it was made from.
TEST_P(ShowfileLibraryRoundTrip, aValueWrittenReadsBackAsTheSameValue)
{
    auto appOnly =
        std::make_shared<Song>(QStringLiteral("Sketch"), utc(2024, 4, 3, 9, 0), 96, QStringLiteral("BW2222AA"));
    appOnly->appOnly = true;
    auto onDesk = std::make_shared<Song>(QStringLiteral("Intro"), utc(2024, 3, 1, 10, 0), 120, QStringLiteral("17"));
    onDesk->onDesk = true;
    auto show = std::make_shared<Show>(QStringLiteral("Gig"), utc(2024, 6, 1, 18, 0), utc(2024, 5, 20, 8, 0));
    // The desk song comes first; the case that sets a play time relies on there being a first
    // entry.
    show->setlist = {std::make_shared<SetlistEntry>(onDesk), std::make_shared<SetlistEntry>(appOnly)};
    // Has to run before of(), which makes the copy that the text and the comparison are based on.
    GetParam().set(*appOnly, *onDesk, *show);
    const SongLibrary library(QStringLiteral("Band"), {}, QStringLiteral("LIB-1"), {show}, {appOnly, onDesk}, 25);

    const ShowfileLibrary copy = ShowfileLibrary::of(library);
    const QString text = copy.encode();
    const ShowfileLibrary read = decoded(text);
    // Compares the content first and prints the text on failure; the check after it also catches
    // differences that same() overlooks, such as a false click.
    EXPECT_TRUE(read.same(copy)) << text.toStdString();
    EXPECT_EQ(read.encode(), text);
}

// The numbers go to the limits of int and double. 5e-324 is the smallest positive double, and 12 +
// 1/30 has no short decimal form, so both come back equal only if the text carries enough digits.
// The date one millisecond before 1970 is a negative time with a fraction, where cutting down and
// cutting toward zero give different seconds; writing and reading have to agree.
INSTANTIATE_TEST_SUITE_P(
    Values, ShowfileLibraryRoundTrip,
    ::testing::Values(
        CopyRoundTripCase{"startZero", [](Song &, Song &s, Show &) { s.timecodeStart = 0.0; }},
        CopyRoundTripCase{"startSmallest", [](Song &, Song &s, Show &) { s.timecodeStart = 5e-324; }},
        // The last start of the day at the copy's 25 fps: just before half of its last frame.
        CopyRoundTripCase{"startJustUnderADay",
                          [](Song &, Song &s, Show &) {
                              // (2160000 - 0.5) / 25 is 86399.98, the point halfway between the
                              // last frame and midnight. nextafter steps to the closest double
                              // below it, a value that needs its full precision in the text.
                              s.timecodeStart = std::nextafter((86400.0 * 25 - 0.5) / 25, 0.0);
                          }},
        CopyRoundTripCase{"startOfAFrame", [](Song &, Song &s, Show &) { s.timecodeStart = 12.0 + 1.0 / 30; }},
        CopyRoundTripCase{"startOfTheLastFrame",
                          [](Song &a, Song &, Show &) { a.timecodeStart = 86399.0 + 29.0 / 30; }},
        CopyRoundTripCase{"bpmZero", [](Song &a, Song &, Show &) { a.bpm = 0; }},
        CopyRoundTripCase{"bpmHighest", [](Song &a, Song &, Show &) { a.bpm = std::numeric_limits<int>::max(); }},
        CopyRoundTripCase{"bpmLowest", [](Song &a, Song &, Show &) { a.bpm = std::numeric_limits<int>::min(); }},
        CopyRoundTripCase{"songNumberZero", [](Song &a, Song &, Show &) { a.songNumber = 0; }},
        CopyRoundTripCase{"songNumberHighest",
                          [](Song &a, Song &, Show &) { a.songNumber = std::numeric_limits<int>::max(); }},
        CopyRoundTripCase{"songNumberLowest",
                          [](Song &a, Song &, Show &) { a.songNumber = std::numeric_limits<int>::min(); }},
        CopyRoundTripCase{"lengthZero", [](Song &, Song &s, Show &) { s.durationSeconds = 0; }},
        CopyRoundTripCase{"lengthHighest",
                          [](Song &, Song &s, Show &) { s.durationSeconds = std::numeric_limits<int>::max(); }},
        CopyRoundTripCase{"lengthLowest",
                          [](Song &, Song &s, Show &) { s.durationSeconds = std::numeric_limits<int>::min(); }},
        CopyRoundTripCase{"textsWithControls",
                          [](Song &a, Song &s, Show &show) {
                              // Reading takes control characters out of names, so the name gets an
                              // unpaired surrogate instead, and the controls go into the key, the
                              // notes and the venue.
                              a.name = QStringLiteral("a b") + QChar(0xdc00);
                              s.musicalKey = QStringLiteral("\u0001\u007f\u0085");
                              s.notes = QStringLiteral("\r\n\u001f");
                              // QStringLiteral takes its length from the array, so the x after the
                              // NUL is part of the text. Reading up to the first NUL would lose
                              // it.
                              show.venue = QStringLiteral("\u2028\u0000x");
                          }},
        CopyRoundTripCase{"dateEarliest", [](Song &, Song &, Show &show) { show.date = utc(1, 1, 1, 0, 0); }},
        CopyRoundTripCase{"dateLatest", [](Song &, Song &, Show &show) { show.date = utc(9999, 12, 31, 23, 59, 59); }},
        CopyRoundTripCase{"dateBefore1970WithAFraction",
                          [](Song &, Song &, Show &show) { show.date = utc(1969, 12, 31, 23, 59, 59, 999); }},
        CopyRoundTripCase{"datesOfTheNightAndPlayed",
                          [](Song &, Song &, Show &show) {
                              // Fractions of a second at both ends of the years 1 to 9999: the
                              // copy must hold times that already match what the text can give
                              // back, or the comparison after reading fails.
                              show.doors = utc(1, 1, 1, 0, 0, 0, 1);
                              show.stageTime = utc(2001, 1, 1, 0, 0, 0, 999);
                              show.curfew = utc(9999, 12, 31, 23, 59, 59, 999);
                              show.setlist.front()->playedAt = utc(2024, 6, 1, 20, 5, 12, 700);
                          }}),
    [](const testing::TestParamInfo<CopyRoundTripCase> &info) { return std::string(info.param.name); });
