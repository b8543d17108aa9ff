/*
 * Checks the import of a song sheet from its text to the changed library. The text is read into
 * rows, the rows are planned against the library's songs into add, update or conflict items, and
 * the chosen items are then applied. Planning is tested as a table whose items are written out as
 * short texts; applying uses a fixture that records the calls made through the edit callbacks. A
 * plan has to be made from the same library it is applied to, since its items refer to the songs
 * found there. Two further groups check the key used to compare names and the labels of changes.
 */
#include "library/sheet_import.h"
#include "library/song_library.h"
#include "support/test_helpers.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <initializer_list>

namespace {

// Filled by position in the tables below, so the order of the fields matters: inserting one in the
// middle shifts the values of existing rows. Trailing fields may be left out, and {} stands for a
// field without a value.
struct LibrarySong {
    QString name;
    std::optional<int> number;
    int bpm = 0;
    std::optional<double> start;
    std::optional<int> length;
    QString notes;
    bool click = false;
    bool onDesk = false;
};

// A desk song gets the uid D plus its place in the list, D0 for the first; any other song gets
// none and so a generated app-only uid. The fixed creation time differs from the one the apply
// fixture uses, so old and new songs can be told apart.
std::vector<SongPtr> songsOf(std::initializer_list<LibrarySong> songs)
{
    std::vector<SongPtr> out;
    for (const LibrarySong &s : songs) {
        auto song = std::make_shared<Song>(s.name, QDateTime::fromSecsSinceEpoch(1'700'000'000), s.bpm,
                                           s.onDesk ? std::optional<QString>(QStringLiteral("D%1").arg(out.size()))
                                                    : std::nullopt);
        song->songNumber = s.number;
        song->timecodeStart = s.start;
        song->durationSeconds = s.length;
        song->notes = s.notes;
        song->click = s.click;
        song->onDesk = s.onDesk;
        out.push_back(song);
    }
    return out;
}

// Reads at 30 frames per second, the rate describe() also writes with, so a timecode comes back as
// it stood in the sheet. The check is an EXPECT because ASSERT returns without a value and can't
// be used in a function that returns one.
std::vector<SheetRow> sheet(const QString &text)
{
    const SheetRows read = SheetImport::rows(text, 30);
    EXPECT_EQ(read.error, std::nullopt);
    return read.rows;
}

// "add", "update BPM 128, TC 00:01:00:00", "conflict Same name as an earlier line"; "-" after an item that is
// not chosen.
QString describe(const SheetItem &item)
{
    QString text;
    switch (item.action) {
    case SheetAction::add: text = QStringLiteral("add"); break;
    case SheetAction::update: {
        QStringList labels;
        for (const SheetChange &change : item.changes)
            labels << change.label(30);
        // Without changes the text would be "update " with a space at the end. Trimming it lets an
        // unchanged song read "update -" once the mark for not chosen is added.
        text = (QStringLiteral("update ") + labels.join(QStringLiteral(", "))).trimmed();
        break;
    }
    case SheetAction::conflict:
        // A conflict without a reason shows up as "(none)" in the failure text instead of throwing
        // on an empty optional.
        text = QStringLiteral("conflict ") + item.reason.value_or(QStringLiteral("(none)"));
        break;
    }
    // The mark comes from chosen(), not from the action, so the table also checks which items are
    // ticked at first: conflicts and updates without changes are not.
    return item.chosen() ? text : text + QStringLiteral(" -");
}

QStringList describeAll(const std::vector<SheetItem> &items)
{
    QStringList out;
    for (const SheetItem &item : items)
        out << describe(item);
    return out;
}

// One row of the planning table: the library before the import, the sheet as text and one expected
// text per title line, in sheet order. The defaults, ticks ignored and numbers up to 99, hold for
// rows that leave the last two fields out.
struct PlanCase {
    const char *name;
    std::vector<LibrarySong> library;
    QString sheet;
    QStringList items;
    bool honourTicks = false;
    qint64 maxNumber = 99;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// PlanCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const PlanCase &c, std::ostream *os)
{
    *os << c.name;
}

class SheetPlan : public ::testing::TestWithParam<PlanCase> {};

TEST_P(SheetPlan, matchesEveryLineWithTheLibrary)
{
    const PlanCase &c = GetParam();
    std::vector<SongPtr> songs;
    // An initializer_list can't be made from a vector, so the songs are built one by one. Each is
    // then first in its own list, so desk songs in this table would all get the uid D0.
    for (const LibrarySong &s : c.library)
        songs.push_back(songsOf({s}).front());
    EXPECT_EQ(describeAll(SheetImport::plan(sheet(c.sheet), songs, c.maxNumber, c.honourTicks)), c.items);
}

// A line's number is looked up first and its name only if no song has that number. With Outro as
// song 5, "5,Intro" is a conflict, while "3,Outro" falls back to the name when Outro is 7. Lines
// also compete with each other: one refused for its number leaves its name free, but one refused
// for its name still holds its number. In the case of two songs named alike, the BPMs are 90 and
// 100 and the sheet says 100; only a match with the first gives "update BPM 100", as the second
// would have no change.
INSTANTIATE_TEST_SUITE_P(
    Cases, SheetPlan,
    ::testing::Values(
        PlanCase{"newTitlesAreAdded",
                 {},
                 QStringLiteral("Title,BPM\nAlpha,120\nBeta,90\n"),
                 {QStringLiteral("add"), QStringLiteral("add")}},
        PlanCase{"anAccentWrittenAsACombiningMarkMatchesTheLibrarysName",
                 {{QStringLiteral("Café"), std::nullopt, 100}},
                 QString::fromUtf16(u"Title,BPM\nCafe\u0301,128\n"),
                 {QStringLiteral("update BPM 128")}},
        PlanCase{"sameNameWrittenDifferentlyIsAConflict",
                 {},
                 QStringLiteral("Title\nDon't stop\nDONT STOP\n"),
                 {QStringLiteral("add"), QStringLiteral("conflict Same name as an earlier line -")}},
        PlanCase{"numberZeroAndAboveTheCountAreConflicts",
                 {},
                 QStringLiteral("MA ID,Title\n0,A\n100,B\n99,C\n"),
                 {QStringLiteral("conflict Song numbers go from 1 to 99 -"),
                  QStringLiteral("conflict Song numbers go from 1 to 99 -"), QStringLiteral("add")}},
        PlanCase{"aRefusedNumberLeavesItsNameFree",
                 {},
                 QStringLiteral("MA ID,Title\n0,A\n1,A\n"),
                 {QStringLiteral("conflict Song numbers go from 1 to 99 -"), QStringLiteral("add")}},
        PlanCase{"aRepeatedNameHasAlreadyTakenItsNumber",
                 {},
                 QStringLiteral("MA ID,Title\n1,A\n2,A\n2,B\n"),
                 {QStringLiteral("add"), QStringLiteral("conflict Same name as an earlier line -"),
                  QStringLiteral("conflict Number 2 is used by an earlier line -")}},
        PlanCase{"numberOfAnotherSongIsAConflictNamingIt",
                 {{QStringLiteral("Outro"), 5}},
                 QStringLiteral("MA ID,Title,BPM\n5,Intro,100\n"),
                 {QStringLiteral("conflict Song 5 is \u201COutro\u201D in the library -")}},
        PlanCase{"numberAndKeyMatchUpdatesTheSong",
                 {{QStringLiteral("Outro"), 5, 90}},
                 QStringLiteral("MA ID,Title,BPM\n5,outro!,100\n"),
                 {QStringLiteral("update BPM 100")}},
        PlanCase{"unnumberedLineMatchesByNameWhateverTheSongsNumber",
                 {{QStringLiteral("Outro"), 7, 90}},
                 QStringLiteral("Title,BPM\nOutro,100\n"),
                 {QStringLiteral("update BPM 100")}},
        PlanCase{"numberWithoutSongFallsBackToTheName",
                 {{QStringLiteral("Outro"), 7, 90}},
                 QStringLiteral("MA ID,Title,BPM\n3,Outro,100\n"),
                 {QStringLiteral("update BPM 100")}},
        PlanCase{"theFirstOfTwoSongsWithTheNumberIsTheOneMatched",
                 {{QStringLiteral("Alpha"), 5, 90}, {QStringLiteral("Beta"), 5, 80}},
                 QStringLiteral("MA ID,Title,BPM\n5,Beta,100\n"),
                 {QStringLiteral("conflict Song 5 is \u201CAlpha\u201D in the library -")}},
        PlanCase{"theFirstOfTwoSongsWithTheNameIsTheOneMatched",
                 {{QStringLiteral("Alpha"), std::nullopt, 90}, {QStringLiteral("alpha!"), std::nullopt, 100}},
                 QStringLiteral("Title,BPM\nALPHA,100\n"),
                 {QStringLiteral("update BPM 100")}},
        PlanCase{"sameValuesAreAnUpdateThatIsNotChosen",
                 {{QStringLiteral("Alpha"), 1, 120, 60.0, 245, QStringLiteral("n"), true}},
                 QStringLiteral("MA ID,Title,BPM,SMPTE start,Length,Notes,Click\n1,Alpha,120,00:01:00:00,4:05,n,yes\n"),
                 {QStringLiteral("update -")}},
        PlanCase{"everyFieldThatDiffersInOrder",
                 {{QStringLiteral("Alpha"), std::nullopt, 120}},
                 QStringLiteral("Title,BPM,SMPTE start,Length,Notes,Click\nAlpha,128,00:01:00:00,4:05,new,yes\n"),
                 {QStringLiteral("update BPM 128, TC 00:01:00:00, length 4:05, notes, click")}},
        PlanCase{"notesNeverOverwriteNotes",
                 {{QStringLiteral("Alpha"), std::nullopt, 120, {}, {}, QStringLiteral("keep")}},
                 QStringLiteral("Title,Notes,Click\nAlpha,new,no\n"),
                 {QStringLiteral("update -")}},
        PlanCase{"clickOffIsNamed",
                 {{QStringLiteral("Alpha"), std::nullopt, 120, {}, {}, {}, true}},
                 QStringLiteral("Title,Click\nAlpha,no\n"),
                 {QStringLiteral("update no click")}},
        PlanCase{"startWithinAMillisecondIsNoChange",
                 {{QStringLiteral("Alpha"), std::nullopt, 0, 60.0005}},
                 QStringLiteral("Title,TC start\nAlpha,00:01:00:00\n"),
                 {QStringLiteral("update -")}},
        PlanCase{"startTwoMillisecondsOffIsAChange",
                 {{QStringLiteral("Alpha"), std::nullopt, 0, 60.002}},
                 QStringLiteral("Title,TC start\nAlpha,00:01:00:00\n"),
                 {QStringLiteral("update TC 00:01:00:00")}},
        PlanCase{"ticksAreFollowedWhenAsked",
                 {},
                 QStringLiteral(",Title\nTRUE,A\nFALSE,B\n,C\n"),
                 {QStringLiteral("add"), QStringLiteral("add -"), QStringLiteral("add -")},
                 true},
        PlanCase{"ticksAreIgnoredOtherwise",
                 {},
                 QStringLiteral(",Title\nTRUE,A\nFALSE,B\n"),
                 {QStringLiteral("add"), QStringLiteral("add")}},
        PlanCase{"theLayoutsCountBoundsTheNumbers",
                 {},
                 QStringLiteral("MA ID,Title\n11,A\n10,B\n"),
                 {QStringLiteral("conflict Song numbers go from 1 to 10 -"), QStringLiteral("add")},
                 false,
                 10}),
    [](const auto &info) { return info.param.name; });

TEST(SheetMatchKey, keepsOnlyLettersAndNumbersInLowerCase)
{
    // Apostrophe, space and exclamation mark all go, so spellings that differ only in these meet
    // in one key.
    EXPECT_EQ(SheetImport::matchKey(QStringLiteral("Don't Stop!")), QStringLiteral("dontstop"));
    EXPECT_EQ(SheetImport::matchKey(QStringLiteral("dont stop")), QStringLiteral("dontstop"));
    // Accents survive: é is a letter of its own and not reduced to e. Ø becomes ø, the digit
    // stays, and the dash and spaces are dropped.
    EXPECT_EQ(SheetImport::matchKey(QStringLiteral("Été 2 — Ø")), QStringLiteral("été2ø"));
    // An accent written as a letter and a combining mark makes the key of the letter written as one character.
    EXPECT_EQ(SheetImport::matchKey(QString::fromUtf16(u"Cafe\u0301")), QStringLiteral("café"));
    EXPECT_EQ(SheetImport::matchKey(QString::fromUtf16(u"E\u0301te\u0301")),
              SheetImport::matchKey(QStringLiteral("Été")));
}

TEST(SheetMatchKey, dropsWhatIsNotALetterOrNumberAsTheUnicodeClassesSay)
{
    // The rule as a regular expression says it, against every character of the first plane and every 16th
    // beyond, each between letters, and lone surrogate halves.
    static const QRegularExpression notLetterOrNumber(QStringLiteral("[^\\p{L}\\p{N}]"),
                                                      QRegularExpression::UseUnicodePropertiesOption);
    // The order matters. A combining mark is neither a letter nor a number, so removing before
    // composing would turn "e" plus U+0301 into a bare "e" instead of "é".
    const auto byRule = [](const QString &name) {
        return name.toLower().normalized(QString::NormalizationForm_C).remove(notLetterOrNumber);
    };
    int differing = 0;
    // Visits 63,487 characters of the first plane, surrogates left out, and 65,536 beyond it. The
    // step changes at 0x10000, which keeps the test quick while still touching every block of 16.
    for (char32_t point = 1; point <= 0x10FFFF; point += point < 0x10000 ? 1 : 16) {
        // A surrogate is not a character by itself and has no valid UTF-32 form. Halves are tested
        // further down as single QChars.
        if (QChar::isSurrogate(point))
            continue;
        // The neighbours make the character's surroundings count: the capital A forces
        // lower-casing, and a combining mark can compose with it, as U+0301 does to give "áb".
        const QString name = QStringLiteral("A") + QString::fromUcs4(&point, 1) + QStringLiteral("b");
        // The count goes up only for a mismatch, because && stops before it otherwise. The first
        // five are printed and the rest only counted, so a broad failure doesn't flood the log.
        if (SheetImport::matchKey(name) != byRule(name) && ++differing <= 5)
            ADD_FAILURE() << "U+" << std::hex << unsigned(point);
    }
    EXPECT_EQ(differing, 0);
    // Lower-casing replaces a half after the first letter it changes and keeps one before it.
    for (const char16_t half : {u'\xD83C', u'\xDFB8'}) {
        // The two values are a high and a low half, each tried after a capital letter and at the
        // very start. The expected key comes from the same rule as above, so it follows what Qt
        // does with a lone half.
        for (const QString &lone : {QStringLiteral("Don't ") + QChar(half) + QStringLiteral("Stop"),
                                    QChar(half) + QStringLiteral("don't stop")})
            EXPECT_EQ(SheetImport::matchKey(lone), byRule(lone)) << lone.toStdString();
    }
}

TEST(SheetChangeLabel, writesEachKindAtTheFrameRate)
{
    EXPECT_EQ((SheetChange{SheetChangeKind::bpm, 128}.label(30)), QStringLiteral("BPM 128"));
    // The start is in seconds and the last field in frames: 61.0 is one minute, one second and no
    // frames at any rate.
    EXPECT_EQ((SheetChange{SheetChangeKind::timecodeStart, 61.0}.label(25)), QStringLiteral("TC 00:01:01:00"));
    // Half a second at 24 frames per second is frame 12; at 30 it would be 15, so this catches a
    // rate that is ignored.
    EXPECT_EQ((SheetChange{SheetChangeKind::timecodeStart, 60.5}.label(24)), QStringLiteral("TC 00:01:00:12"));
    // Minutes are not carried into hours: 3605 seconds are 60 minutes and 5 seconds.
    EXPECT_EQ((SheetChange{SheetChangeKind::length, 3605}.label(30)), QStringLiteral("length 60:05"));
    // The label says only that the notes change and leaves out their text.
    EXPECT_EQ((SheetChange{SheetChangeKind::notes, QStringLiteral("x")}.label(30)), QStringLiteral("notes"));
    EXPECT_EQ((SheetChange{SheetChangeKind::click, true}.label(30)), QStringLiteral("click"));
    EXPECT_EQ((SheetChange{SheetChangeKind::click, false}.label(30)), QStringLiteral("no click"));
}

// --- Applying ---

class SheetApply : public ::testing::Test {
protected:
    // Builds callbacks that stand in for the app's song edits and log each call in order. They
    // capture the fixture, so they read refuseBpm at the time of the call, and every set made in
    // one test adds to the same log and counter.
    SheetEdits edits()
    {
        SheetEdits e;
        e.now = QDateTime::fromSecsSinceEpoch(1'800'000'000);
        e.planTimecode = [this](const SongPtr &song, double start) {
            calls << QStringLiteral("start %1 %2").arg(song->name).arg(start);
            song->timecodeStart = start;
        };
        // nullopt means the BPM was sent; a text is the reason it wasn't. When refusing, the song
        // is left as it was, which lets a test see that the import doesn't write the BPM itself.
        // The call is logged in both cases.
        e.setBpm = [this](const SongPtr &song, const QString &bpm) -> std::optional<QString> {
            calls << QStringLiteral("bpm %1 %2").arg(song->name, bpm);
            if (refuseBpm)
                return QStringLiteral("The desk link didn't send it.");
            song->bpm = bpm.toInt();
            return std::nullopt;
        };
        e.changed = [this] { ++changes; };
        return e;
    }

    SongLibrary library{QStringLiteral("Band")};
    QStringList calls;
    bool refuseBpm = false;
    int changes = 0;
};

TEST_F(SheetApply, addsNewSongsAsAppOnlyWithTheLinesValues)
{
    // Planning only reads the library; nothing is added until apply() runs. Beta's empty cells
    // stand for values not given.
    const auto items = SheetImport::plan(
        sheet(QStringLiteral("MA ID,Title,BPM,SMPTE start,Length,Notes,Click\n4,Alpha,128,00:01:00:00,4:05,n,yes\n"
                             ",Beta,,,,,\n")),
        library.songs, 99, false);
    const SheetOutcome outcome = SheetImport::apply(items, library, edits());

    EXPECT_EQ(outcome.added, 2);
    EXPECT_EQ(outcome.updated, 0);
    ASSERT_EQ(library.songs.size(), 2U);
    const Song &alpha = *library.songs[0];
    EXPECT_TRUE(alpha.appOnly);
    // The BW start shows that the uid was generated for a song made in the app.
    EXPECT_TRUE(alpha.uid.startsWith(QStringLiteral("BW")));
    EXPECT_EQ(alpha.name, QStringLiteral("Alpha"));
    EXPECT_EQ(alpha.songNumber, 4);
    EXPECT_EQ(alpha.bpm, 128);
    EXPECT_EQ(alpha.timecodeStart, 60.0);
    // 4:05 is 4 × 60 + 5 = 245 seconds, and the start 00:01:00:00 above is 60 seconds.
    EXPECT_EQ(alpha.durationSeconds, 245);
    EXPECT_EQ(alpha.notes, QStringLiteral("n"));
    EXPECT_TRUE(alpha.click);
    // The creation time is the `now` handed in with the edits, not the clock, which keeps the
    // result repeatable.
    EXPECT_EQ(alpha.createdAt, QDateTime::fromSecsSinceEpoch(1'800'000'000));
    const Song &beta = *library.songs[1];
    // Empty cells leave a new song at its defaults: BPM 0, no number and no click.
    EXPECT_EQ(beta.bpm, 0);
    EXPECT_EQ(beta.songNumber, std::nullopt);
    EXPECT_FALSE(beta.click);
    EXPECT_TRUE(calls.isEmpty()) << "new songs are not sent anywhere";
    EXPECT_EQ(changes, 1);
}

TEST_F(SheetApply, deskSongsGetStartAndBpmThroughTheSongEditsAndAppSongsDirectly)
{
    // Both songs start at BPM 100 and differ in onDesk, the flag that decides the way the BPM
    // takes.
    library.songs =
        songsOf({{QStringLiteral("Desk"), 1, 100, {}, {}, {}, false, true}, {QStringLiteral("App"), 2, 100}});
    const auto items = SheetImport::plan(
        sheet(QStringLiteral("MA ID,Title,BPM,SMPTE start,Length,Click\n1,Desk,128,00:01:00:00,4:05,yes\n"
                             "2,App,90,00:02:00:00,,\n")),
        library.songs, 99, false);
    const SheetOutcome outcome = SheetImport::apply(items, library, edits());

    EXPECT_EQ(outcome.updated, 2);
    EXPECT_TRUE(outcome.notSent.isEmpty());
    // The start goes through its callback for both songs, before the BPM. There is no "bpm App"
    // entry: that song's BPM is set directly, and the check for 90 below proves that it still
    // changed.
    EXPECT_EQ(calls,
              (QStringList{QStringLiteral("start Desk 60"), QStringLiteral("bpm Desk 128"),
                           QStringLiteral("start App 120")}));
    EXPECT_EQ(library.songs[0]->bpm, 128);
    EXPECT_EQ(library.songs[0]->durationSeconds, 245);
    EXPECT_TRUE(library.songs[0]->click);
    EXPECT_EQ(library.songs[1]->bpm, 90);
    // Two songs with several changes each give one notification, sent for the whole import.
    EXPECT_EQ(changes, 1);
}

TEST_F(SheetApply, aRefusedBpmIsNamedAndTheRestStands)
{
    refuseBpm = true;
    library.songs = songsOf({{QStringLiteral("Desk"), 1, 100, {}, {}, {}, false, true}});
    const auto items = SheetImport::plan(sheet(QStringLiteral("Title,BPM,Notes\nDesk,128,new\nFresh,90,\n")),
                                         library.songs, 99, false);
    const SheetOutcome outcome = SheetImport::apply(items, library, edits());

    EXPECT_EQ(outcome.added, 1);
    // A song whose BPM was refused still counts as updated, because its other changes went in. Its
    // name in notSent is the only sign of the refusal.
    EXPECT_EQ(outcome.updated, 1);
    EXPECT_EQ(outcome.notSent, QStringList{QStringLiteral("Desk")});
    // The old BPM stays, so the library doesn't claim a tempo that was never sent, while the notes
    // from the same line are kept.
    EXPECT_EQ(library.songs[0]->bpm, 100);
    EXPECT_EQ(library.songs[0]->notes, QStringLiteral("new"));
}

TEST_F(SheetApply, onlyChosenItemsAreAppliedAndTheStoreHearsOnceEvenOfNothing)
{
    library.songs = songsOf({{QStringLiteral("Outro"), 5, 90}});
    // Gives three kinds of item: a conflict, since song 5 is Outro and not Intro, then a new song,
    // then an update of Outro found by name.
    auto items = SheetImport::plan(sheet(QStringLiteral("MA ID,Title,BPM\n5,Intro,100\n,Alpha,1\n,Outro,91\n")),
                                   library.songs, 99, false);
    // Unticks the addition and the update. The conflict needs no unticking, as it is never chosen
    // here.
    items[1].include = false;
    items[2].include = false;
    SheetOutcome outcome = SheetImport::apply(items, library, edits());
    EXPECT_EQ(outcome.added, 0);
    EXPECT_EQ(outcome.updated, 0);
    EXPECT_EQ(library.songs.size(), 1U);
    EXPECT_EQ(library.songs[0]->bpm, 90);
    // The notification comes even though no item was applied, so a caller can't take it as proof
    // of a change.
    EXPECT_EQ(changes, 1);

    // An empty plan is valid input. The count reaches 2 because both sets of callbacks raise the
    // fixture's one counter.
    outcome = SheetImport::apply({}, library, edits());
    EXPECT_EQ(outcome.added + outcome.updated, 0);
    EXPECT_EQ(changes, 2);
}

} // namespace
