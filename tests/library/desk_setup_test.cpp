/*
 * Checks the desk's macro setup in each form it takes: objects in memory, the tab-separated text
 * with its checksum, JSON, and the default kept in the preferences. A DeskSetup holds DeskMacros,
 * which hold DeskMacroLines, and a line carries an identity that copies renew and moves keep.
 * Comparing two setups goes by their text form, which leaves out macros other than the three fixed
 * ones, so tests that care about the rest compare the macros lists instead. The tests of the saved
 * default share one process-wide preferences pointer, which their fixture sets and clears around
 * each test.
 */
#include "base/prefs_store.h"
#include "library/desk_setup.h"
#include "support/fake_platform.h"
#include "support/named_rows.h"
#include "support/test_helpers.h"

#include <QSet>

#include <gtest/gtest.h>

#include <set>

namespace {

// Gives the lines an empty note and leaves them switched on, the defaults of a DeskMacroLine made
// from a command alone.
DeskMacro macroOf(const QString &name, std::initializer_list<const char *> commands)
{
    DeskMacro macro(name);
    for (const char *command : commands)
        macro.lines.emplace_back(QString::fromUtf8(command));
    return macro;
}

// Keeps order and duplicates, so one comparison checks which macros are there, how often and in
// what sequence.
QStringList namesOf(const DeskSetup &setup)
{
    QStringList names;
    for (const DeskMacro &macro : setup.macros)
        names << macro.name;
    return names;
}

// Leaves out notes and on flags; tests that depend on those compare whole lines.
QStringList commandsOf(const DeskMacro &macro)
{
    QStringList commands;
    for (const DeskMacroLine &line : macro.lines)
        commands << line.command;
    return commands;
}

// The 0.4.168 SongStart: today's lines without the sixth.
DeskMacro earlierSongStart()
{
    // macro() points into the temporary setup that builtIn() returns, so the copy has to be made
    // within this same expression, before that setup is destroyed.
    DeskMacro macro = DeskSetup::builtIn().macro(DeskSetup::songStart)->copy();
    // Offset 5 is the sixth of eleven lines, which leaves ten. A line added to or taken from the
    // built-in before it would make this remove the wrong one.
    macro.lines.erase(macro.lines.begin() + 5);
    return macro;
}

// Sets appPrefs for one test and takes it away again.
class DeskSetupSavedDefault : public ::testing::Test {
protected:
    void SetUp() override { setAppPrefs(&m_store); }
    // The store dies with the fixture, so the global pointer must be cleared first. The test that
    // runs without preferences also relies on finding it null.
    void TearDown() override { setAppPrefs(nullptr); }

    // Declared before m_store, which is built on it and keeps using it: setting failWrites during
    // a test changes how the store's writes turn out.
    FakePrefs m_backend;
    PrefsStore m_store{m_backend};
};

// --- Checksum and text form ---

TEST(DeskSetupChecksum, isDjb2OfUtf8InEightLowerCaseDigits)
{
    // With no bytes to add, the result is the djb2 start value 5381, which is 0x1505, padded to
    // eight digits.
    EXPECT_EQ(DeskSetup::checksumOf(QString()), "00001505");
    // Each byte gives hash * 33 + byte: 5381 becomes 177670 after a, 5863208 after b and 193485963
    // after c, which is 0x0b885c8b.
    EXPECT_EQ(DeskSetup::checksumOf(QStringLiteral("abc")), "0b885c8b");
    // Bytes, not UTF-16 units: é is two bytes.
    const QString accented = QString::fromUtf8("M\tSongStart\nL\t0\tnote with \u00e9\tGo+ Sequence \"Caf\u00e9\"\n");
    EXPECT_EQ(DeskSetup::checksumOf(accented), "b0f6e9bd");
}

TEST(DeskSetupText, builtInMatchesGoldenTextAndChecksum)
{
    const QByteArray golden = testData("desk_setup/built_in.txt");
    // Stops here on an empty golden file, before the comparisons that depend on its content.
    ASSERT_FALSE(golden.isEmpty());
    const DeskSetup builtIn = DeskSetup::builtIn();
    EXPECT_EQ(builtIn.text().toUtf8(), golden);
    // Any change to the fixed macros' commands, notes or on flags alters the text, so the golden
    // file and this checksum have to be updated together.
    EXPECT_EQ(builtIn.checksum(), "7df43a1a");
    // An M record holds the macro's name. An L record holds the on flag, the note and the command,
    // and the empty note here still keeps its field, hence the two tabs.
    EXPECT_TRUE(golden.startsWith("M\tSongStart\nL\t1\t\tSelect Sequence $\"SongName\"\n"));
}

TEST(DeskSetupText, writesOnlyFixedMacrosInFixedOrder)
{
    // The macros are added out of order, with a duplicate and a foreign name, to show that the
    // text follows the fixed order and takes the first macro of a name.
    DeskSetup setup;
    setup.macros.push_back(macroOf("Song Macro", {"Go"}));
    setup.macros.push_back(macroOf("Other", {"Ignored"}));
    setup.macros.push_back(macroOf("SongStart", {"First"}));
    setup.macros.push_back(macroOf("SongStart", {"Second"}));
    EXPECT_EQ(setup.text(), "M\tSongStart\nL\t1\t\tFirst\nM\tSong Macro\nL\t1\t\tGo\n");
    // Asking for "Other" by name doesn't bring it in: the list narrows the fixed macros and can't
    // widen them.
    EXPECT_EQ(setup.text({"Song Macro", "Other"}), "M\tSong Macro\nL\t1\t\tGo\n");
    // A fixed macro that was asked for but isn't in the setup yields no record, not even an empty
    // one.
    EXPECT_EQ(setup.text({"WindowScroll"}), "");
}

TEST(DeskSetupText, setupsWithoutFixedMacrosAreEmptyAndEqual)
{
    DeskSetup other;
    other.macros.push_back(macroOf("Other", {"Go"}));
    EXPECT_EQ(DeskSetup().text(), "");
    EXPECT_EQ(DeskSetup(), other);
    // Setups that compare equal must hash alike, or hashed containers would treat them as
    // different keys; the hash must therefore ignore "Other" too.
    EXPECT_EQ(qHash(DeskSetup()), qHash(other));
    EXPECT_NE(DeskSetup(), DeskSetup::builtIn());
}

TEST(DeskSetupText, tabsAndLineBreaksBecomeBlanksAndChecksumSurvivesParse)
{
    DeskSetup setup;
    DeskMacro start("SongStart");
    // Tab and line feed separate fields and records, so inside a value they would break parsing.
    // CR and LF each become a blank of their own, which is why "Go" and "Now" end up two blanks
    // apart.
    start.lines.emplace_back("Go\r\nNow", "a\tb", false);
    // A line with neither note nor command still gets its record, so the number of lines survives
    // the round trip.
    start.lines.emplace_back("", "", true);
    setup.macros.push_back(std::move(start));
    EXPECT_EQ(setup.text(), "M\tSongStart\nL\t0\ta b\tGo  Now\nL\t1\t\t\n");

    const DeskSetup parsed = DeskSetup::parse(setup.text());
    EXPECT_EQ(parsed.checksum(), setup.checksum());
    // Equal although the original note still holds a tab and the parsed one a blank, since both
    // setups write the same text.
    EXPECT_EQ(parsed, setup);
    EXPECT_EQ(parsed.macros[0].lines[0].note, "a b");
}

TEST(DeskSetupText, parseReadsRecordsAndSkipsTheRest)
{
    // The first record is skipped because no macro is open yet, "L\t1\tshort" because it has no
    // command field, "M" because it has no name field, and X because it is no known record.
    const DeskSetup parsed = DeskSetup::parse("L\t1\t\tbefore any macro\n"
                                              "M\tSong\tStart\n"
                                              "L\t1\tn\tA\tB\n"
                                              "L\tyes\tn\tC\n"
                                              "L\t1\tshort\n"
                                              "M\n"
                                              "X\t1\t2\t3\n"
                                              "\n"
                                              "M\tEmpty\r\n");
    ASSERT_EQ(parsed.macros.size(), 2u);
    // The last field of a record takes the rest of the line, tabs included. The same goes for the
    // command "A\tB" below.
    EXPECT_EQ(parsed.macros[0].name, "Song\tStart");
    ASSERT_EQ(parsed.macros[0].lines.size(), 2u);
    EXPECT_EQ(parsed.macros[0].lines[0].command, "A\tB");
    EXPECT_EQ(parsed.macros[0].lines[0].note, "n");
    EXPECT_TRUE(parsed.macros[0].lines[0].on);
    EXPECT_EQ(parsed.macros[0].lines[1].command, "C");
    // "yes" isn't 1, so the line is read as switched off rather than rejected.
    EXPECT_FALSE(parsed.macros[0].lines[1].on);
    // CR is no line end: it stays in the last field.
    EXPECT_EQ(parsed.macros[1].name, "Empty\r");
    EXPECT_TRUE(parsed.macros[1].lines.empty());
}

TEST(DeskSetupText, trailingLineFeedAddsNothing)
{
    const QString text = DeskSetup::builtIn().text();
    // Empty records between and after line feeds are skipped, so extra ones at the end leave the
    // text and its checksum as they were.
    EXPECT_EQ(DeskSetup::parse(text + "\n\n").text(), text);
    EXPECT_EQ(DeskSetup::parse(text), DeskSetup::builtIn());
    EXPECT_TRUE(DeskSetup::parse("").macros.empty());
}

// --- Lines, macros and copies ---

TEST(DeskMacroLine, copyRenewsIdentityAndMoveKeepsIt)
{
    DeskMacroLine line("Go", "note", false);
    // Read before the move further down, since line must not be relied on after that.
    const quint64 identity = line.identity();
    const DeskMacroLine copied = line.copy();
    EXPECT_NE(copied.identity(), identity);
    EXPECT_EQ(copied, line);

    DeskMacroLine assigned;
    const quint64 assignedBefore = assigned.identity();
    // The target gets a fresh identity, neither the source's nor the one it had, so an assigned
    // line can't be mistaken for either.
    assigned = line;
    EXPECT_NE(assigned.identity(), identity);
    EXPECT_NE(assigned.identity(), assignedBefore);

    const DeskMacroLine moved = std::move(line);
    // A move hands the same line on, so whoever remembers it by identity can still find it.
    EXPECT_EQ(moved.identity(), identity);
}

TEST(DeskMacroLine, equalityIgnoresIdentity)
{
    EXPECT_EQ(DeskMacroLine("Go"), DeskMacroLine("Go"));
    // The identities of the two lines differ, so the hash has to leave them out just as equality
    // does.
    EXPECT_EQ(qHash(DeskMacroLine("Go", "n")), qHash(DeskMacroLine("Go", "n")));
    EXPECT_NE(DeskMacroLine("Go"), DeskMacroLine("Go", "n"));
    EXPECT_NE(DeskMacroLine("Go"), DeskMacroLine("Go", "", false));
}

TEST(DeskSetup, copyGivesEveryLineANewIdentity)
{
    const DeskSetup original = DeskSetup::builtIn();
    const DeskSetup copy = original.copy();
    // A set drops duplicates, so one identity shared between or within the two setups would make
    // the count fall short.
    std::set<quint64> identities;
    for (const DeskSetup *setup : {&original, &copy}) {
        for (const DeskMacro &macro : setup->macros) {
            for (const DeskMacroLine &line : macro.lines)
                identities.insert(line.identity());
        }
    }
    // Each setup has 13 lines: 11 in SongStart and one in each of the other two macros, so 26 for
    // both.
    EXPECT_EQ(identities.size(), 26u);
    EXPECT_EQ(copy, original);
    // Stricter than the line above, as it compares the lists themselves and not just the text they
    // write.
    EXPECT_EQ(copy.macros, original.macros);
}

TEST(DeskSetup, builtInHasThreeMacrosWithTheirLines)
{
    const DeskSetup setup = DeskSetup::builtIn();
    EXPECT_EQ(namesOf(setup), (QStringList{"SongStart", "WindowScroll", "Song Macro"}));
    EXPECT_EQ(setup.macros[0].lines.size(), 11u);
    // The ninth line holds the page range that the song number tests change, and they find it by
    // this index.
    EXPECT_EQ(setup.macros[0].lines[8].command, R"(Off Page 101 Thru 199 - $"SongName"."*")");
    EXPECT_EQ(setup.macros[1].lines[0].note, "Scrolls the song's sequence, phaser and generator pools on every screen");
    EXPECT_EQ(commandsOf(setup.macros[2]), (QStringList{R"(Macro "SongStart")"}));
    // A new setup on every call.
    EXPECT_NE(DeskSetup::builtIn().macros[0].lines[0].identity(), setup.macros[0].lines[0].identity());
}

TEST(DeskSetup, macroFindsTheFirstOfItsName)
{
    DeskSetup setup;
    setup.macros.push_back(macroOf("SongStart", {"First"}));
    setup.macros.push_back(macroOf("SongStart", {"Second"}));
    // Stops before the pointer is followed, since macro() returns null for a name it can't find.
    ASSERT_NE(setup.macro("SongStart"), nullptr);
    EXPECT_EQ(setup.macro("SongStart")->lines[0].command, "First");
    // Names are matched with their case.
    EXPECT_EQ(setup.macro("songstart"), nullptr);
}

TEST(DeskSetup, setReplacesByNameAndOrdersByRank)
{
    DeskSetup setup = DeskSetup::builtIn();
    // A name outside the fixed three has no rank of its own and sorts behind them.
    setup.set(macroOf("Other", {"Go"}));
    EXPECT_EQ(namesOf(setup), (QStringList{"SongStart", "WindowScroll", "Song Macro", "Other"}));

    DeskMacro start = macroOf("SongStart", {"New"});
    // Taken before the macro is moved into set(), to show below that the line was moved in and not
    // copied.
    const quint64 identity = start.lines[0].identity();
    setup.set(std::move(start));
    EXPECT_EQ(namesOf(setup), (QStringList{"SongStart", "WindowScroll", "Song Macro", "Other"}));
    EXPECT_EQ(commandsOf(setup.macros[0]), (QStringList{"New"}));
    EXPECT_EQ(setup.macros[0].lines[0].identity(), identity);

    // Starts from a list that is out of order: B, SongStart x, SongStart y. Adding Song Macro
    // sorts all of it, not just the new entry.
    DeskSetup unordered;
    unordered.macros.push_back(macroOf("B", {}));
    unordered.macros.push_back(macroOf("SongStart", {"x"}));
    unordered.macros.push_back(macroOf("SongStart", {"y"}));
    unordered.set(macroOf("Song Macro", {}));
    // set() clears no duplicates of other names: both SongStart macros stay, and x keeps its place
    // before y.
    EXPECT_EQ(namesOf(unordered), (QStringList{"SongStart", "SongStart", "Song Macro", "B"}));
    EXPECT_EQ(commandsOf(unordered.macros[0]), (QStringList{"x"}));
}

TEST(DeskSetup, normalizedHoldsExactlyTheThreeFixedMacros)
{
    // Fixed macros that are missing are filled in from the built-in, so an empty setup becomes the
    // whole of it.
    EXPECT_EQ(DeskSetup().normalized(), DeskSetup::builtIn());
    // Needed beside the line above, because comparing setups would overlook an extra macro.
    EXPECT_EQ(DeskSetup().normalized().macros, DeskSetup::builtIn().macros);

    DeskSetup setup;
    setup.macros.push_back(macroOf("Other", {"Dropped"}));
    setup.macros.push_back(macroOf("Song Macro", {"Mine"}));
    setup.macros.push_back(macroOf("Song Macro", {"Second"}));
    const DeskSetup normal = setup.normalized();
    EXPECT_EQ(namesOf(normal), (QStringList{"SongStart", "WindowScroll", "Song Macro"}));
    // Of the two macros named Song Macro the first wins, the same one that macro() would find.
    EXPECT_EQ(commandsOf(normal.macros[2]), (QStringList{"Mine"}));
    // The kept macro is a copy: "Mine" sits at index 1 in the source and index 2 in the result,
    // with different line identities.
    EXPECT_NE(normal.macros[2].lines[0].identity(), setup.macros[1].lines[0].identity());
}

// --- Song numbers and earlier built-ins ---

TEST(DeskSetup, withSongNumbersMovesOnlySongStartsPageRange)
{
    DeskSetup setup = DeskSetup::builtIn();
    // Plants the same range in WindowScroll, to show that it is left alone there.
    setup.macros[1].lines.emplace_back("Off Page 101 Thru 199");
    const DeskSetup moved = setup.withSongNumbers(SongNumbers(201, 299, 100, 100));
    EXPECT_EQ(moved.macros[0].lines[8].command, R"(Off Page 201 Thru 299 - $"SongName"."*")");
    EXPECT_EQ(moved.macros[1].lines[1].command, "Off Page 101 Thru 199");
    // The source setup isn't changed; the result is a separate copy, whose lines have new
    // identities even where the command is the same.
    EXPECT_EQ(setup.macros[0].lines[8].command, R"(Off Page 101 Thru 199 - $"SongName"."*")");
    EXPECT_NE(moved.macros[0].lines[0].identity(), setup.macros[0].lines[0].identity());

    // The second argument gives the numbers the setup holds now. The range to replace is 201 to
    // 299 here, not the standard 101 to 199.
    const DeskSetup back = moved.withSongNumbers(SongNumbers::standard(), SongNumbers(201, 299, 100, 100));
    EXPECT_EQ(back.macros[0].lines[8].command, R"(Off Page 101 Thru 199 - $"SongName"."*")");

    DeskSetup noStart;
    // Without a SongStart nothing is moved, even where another macro holds a matching range.
    noStart.macros.push_back(macroOf("Other", {"Off Page 101 Thru 199"}));
    EXPECT_EQ(commandsOf(noStart.withSongNumbers(SongNumbers(201, 299, 100, 100)).macros[0]),
              (QStringList{"Off Page 101 Thru 199"}));
}

TEST(DeskSetup, earlierBuiltInIsSongStartWithoutTimecodeRewind)
{
    const auto &earlier = DeskSetup::earlierBuiltIns();
    ASSERT_EQ(earlier.size(), 1u);
    EXPECT_EQ(earlier[0].first, "0.4.168");
    EXPECT_EQ(namesOf(earlier[0].second), (QStringList{"SongStart"}));
    // Compares with the list the helper derives from today's built-in, so changing SongStart
    // without looking after the recorded earlier version fails here.
    EXPECT_EQ(earlier[0].second.macros[0].lines, earlierSongStart().lines);
    EXPECT_EQ(earlier[0].second.macros[0].lines.size(), 10u);
}

TEST(DeskSetup, earlierVersionIsFoundAtItsOwnSongNumbers)
{
    const SongNumbers moved(201, 299, 100, 100);
    DeskSetup earlier;
    earlier.macros.push_back(earlierSongStart());
    // The moved setup is a temporary, so the macro is copied out of it in this expression and no
    // pointer into it is kept.
    const DeskMacro movedStart = *earlier.withSongNumbers(moved).macro("SongStart");
    EXPECT_EQ(DeskSetup::earlierVersion(movedStart, moved), "0.4.168");
    // The same macro isn't recognised at the standard numbers, because its pages are 201 to 299
    // while those numbers expect 101 to 199.
    EXPECT_EQ(DeskSetup::earlierVersion(movedStart, SongNumbers::standard()), std::nullopt);
    EXPECT_EQ(DeskSetup::earlierVersion(earlierSongStart(), SongNumbers::standard()), "0.4.168");

    // Notes do not count, on flags do.
    DeskMacro withNotes = earlierSongStart();
    withNotes.lines[0].note = "mine";
    EXPECT_EQ(DeskSetup::earlierVersion(withNotes, SongNumbers::standard()), "0.4.168");
    DeskMacro switchedOff = earlierSongStart();
    // Switching a line off changes what the macro does, so it counts as the user's own version and
    // no longer as an earlier standard.
    switchedOff.lines[0].on = false;
    EXPECT_EQ(DeskSetup::earlierVersion(switchedOff, SongNumbers::standard()), std::nullopt);
    DeskMacro renamed = earlierSongStart();
    // The lines still match but the name doesn't, and recognition needs both.
    renamed.name = "WindowScroll";
    EXPECT_EQ(DeskSetup::earlierVersion(renamed, SongNumbers::standard()), std::nullopt);
    EXPECT_EQ(DeskSetup::earlierVersion(*DeskSetup::builtIn().macro("SongStart"), SongNumbers::standard()),
              std::nullopt);
}

TEST(DeskSetup, withTodaysStandardReplacesOnlyRecognisedMacros)
{
    DeskSetup setup;
    DeskMacro start = earlierSongStart();
    // A changed note doesn't stop the macro from being recognised, and it is lost when today's
    // SongStart takes its place.
    start.lines[2].note = "old note";
    setup.macros.push_back(std::move(start));
    setup.macros.push_back(macroOf("WindowScroll", {"Mine"}));
    // Read before the setup is moved away. Finding it again afterwards shows that the unrecognised
    // macro was handed through and not rebuilt.
    const quint64 keptIdentity = setup.macros[1].lines[0].identity();

    const DeskSetup today = DeskSetup::withTodaysStandard(std::move(setup));
    // Nothing is filled in here: Song Macro was missing and stays missing, unlike with
    // normalized().
    ASSERT_EQ(today.macros.size(), 2u);
    EXPECT_EQ(today.macros[0], *DeskSetup::builtIn().macro("SongStart"));
    EXPECT_EQ(today.macros[1].lines[0].identity(), keptIdentity);
}

// --- JSON form ---

TEST(DeskSetupJson, writesEveryMacroAndReadsItBack)
{
    DeskSetup setup = DeskSetup::builtIn();
    // A foreign macro without lines would vanish from the text form, but JSON has to keep it.
    setup.macros.push_back(macroOf("Other", {}));
    setup.macros[0].lines[1].on = false;
    const DeskSetupRead read = DeskSetup::fromJson(setup.toJson());
    ASSERT_TRUE(read.setup.has_value()) << read.problem.toStdString();
    // Compares the lists, since comparing the setups would pass even if "Other" had been lost.
    EXPECT_EQ(read.setup->macros, setup.macros);
    // Identities aren't carried through JSON, so lines that are read back are new ones.
    EXPECT_NE(read.setup->macros[0].lines[0].identity(), setup.macros[0].lines[0].identity());
}

TEST(DeskSetupJson, missingAndNullMembersTakeDefaults)
{
    // Covers a macro with no members, one with a null name and an empty line, and one whose line
    // has a null note and a null on flag.
    const JsonReadResult json = readJson(R"({"macros":[{},{"name":null,"lines":[{}]},)"
                                         R"({"name":"A","lines":[{"command":"Go","note":null,"on":null}]}]})");
    ASSERT_TRUE(json.value.has_value());
    const DeskSetupRead read = DeskSetup::fromJson(*json.value);
    ASSERT_TRUE(read.setup.has_value()) << read.problem.toStdString();
    ASSERT_EQ(read.setup->macros.size(), 3u);
    EXPECT_EQ(read.setup->macros[0], DeskMacro());
    EXPECT_EQ(read.setup->macros[1].lines, std::vector<DeskMacroLine>{DeskMacroLine()});
    // A null on flag reads as switched on, the default, and not as false.
    EXPECT_EQ(read.setup->macros[2].lines, std::vector<DeskMacroLine>{DeskMacroLine("Go")});

    // A null list counts as a list with no macros, so the read succeeds with an empty setup.
    const DeskSetupRead empty = DeskSetup::fromJson(JsonObject{{"macros", nullptr}});
    ASSERT_TRUE(empty.setup.has_value());
    EXPECT_TRUE(empty.setup->macros.empty());
}

TEST(DeskSetupJson, notAnObjectIsNone)
{
    const DeskSetupRead read = DeskSetup::fromJson(JsonValue(JsonValue::Array{}));
    EXPECT_FALSE(read.setup.has_value());
    // No setup and no problem text means that the value wasn't a setup at all. A wrong type inside
    // an object does give a problem text, so callers can tell the two apart.
    EXPECT_TRUE(read.problem.isEmpty());
}

struct WrongTypeCase {
    const char *name;
    // Has to be well-formed JSON, as the failure under test is the type of a member and not the
    // parsing.
    const char *json;
};

class DeskSetupJsonWrongType : public ::testing::TestWithParam<WrongTypeCase> {};

TEST_P(DeskSetupJsonWrongType, failsWithoutPartialSetup)
{
    const JsonReadResult json = readJson(GetParam().json);
    ASSERT_TRUE(json.value.has_value());
    const DeskSetupRead read = DeskSetup::fromJson(*json.value);
    EXPECT_FALSE(read.setup.has_value());
    EXPECT_FALSE(read.problem.isEmpty());
}

// In macroNotObject a good macro comes before the bad one, which shows that an error discards what
// was already read. In onNotBool the number 1 isn't taken for true, though the text form does use
// 1 for it.
INSTANTIATE_TEST_SUITE_P(Cases, DeskSetupJsonWrongType,
                         ::testing::Values(WrongTypeCase{"macrosNotArray", R"({"macros":{}})"},
                                           WrongTypeCase{"macroNotObject", R"({"macros":[{"name":"A"},3]})"},
                                           WrongTypeCase{"nameNotText", R"({"macros":[{"name":1}]})"},
                                           WrongTypeCase{"linesNotArray", R"({"macros":[{"lines":"Go"}]})"},
                                           WrongTypeCase{"lineNotObject", R"({"macros":[{"lines":["Go"]}]})"},
                                           WrongTypeCase{"commandNotText",
                                                         R"({"macros":[{"lines":[{"command":true}]}]})"},
                                           WrongTypeCase{"noteNotText", R"({"macros":[{"lines":[{"note":[]}]}]})"},
                                           WrongTypeCase{"onNotBool", R"({"macros":[{"lines":[{"on":1}]}]})"}),
                         [](const auto &info) { return info.param.name; });

// --- Saved default ---

TEST(DeskSetupDefault, withoutAppPrefsIsBuiltInAndSavesNothing)
{
    // Guards the premise: a pointer left set by another test would make the checks below go
    // through a real store.
    ASSERT_EQ(appPrefs(), nullptr);
    EXPECT_EQ(DeskSetup::savedDefault().macros, DeskSetup::builtIn().macros);
    // An empty result means there was nowhere to save, as opposed to true or false for a write
    // that succeeded or failed.
    EXPECT_EQ(DeskSetup::saveDefault(DeskSetup()), std::nullopt);
}

TEST_F(DeskSetupSavedDefault, savingBuiltInStoresEmptyText)
{
    EXPECT_EQ(DeskSetup::saveDefault(DeskSetup::builtIn()), true);
    // The built-in is stored as empty text and not spelled out, so reading it gives whatever
    // builtIn() returns at that time.
    EXPECT_EQ(m_store.getString("defaultDeskSetup"), QString());
    EXPECT_EQ(DeskSetup::savedDefault().macros, DeskSetup::builtIn().macros);
}

TEST_F(DeskSetupSavedDefault, savedDefaultIsCompactJsonInKeyOrder)
{
    DeskSetup setup;
    setup.macros.push_back(DeskMacro("SongStart"));
    // Uses quotes, an accent and a switched-off line, so that escaping, encoding and the on flag
    // all show in the stored bytes.
    setup.macros[0].lines.emplace_back(R"(Go+ Sequence "Intro")", QString::fromUtf8("caf\u00e9"), false);
    setup.macros.push_back(DeskMacro("Other"));
    EXPECT_EQ(DeskSetup::saveDefault(setup), true);
    // Compared byte for byte, so key order and spacing matter as well as content.
    EXPECT_EQ(m_store.getString("defaultDeskSetup")->toUtf8(), testData("desk_setup/saved_default.json"));

    // Read back normalised: the own SongStart, the built-in's other two, no "Other".
    const DeskSetup back = DeskSetup::savedDefault();
    EXPECT_EQ(namesOf(back), (QStringList{"SongStart", "WindowScroll", "Song Macro"}));
    // The own SongStart isn't an earlier standard, so it comes back with its note and its off
    // flag.
    EXPECT_EQ(back.macros[0], setup.macros[0]);
    EXPECT_EQ(back.macros[1], *DeskSetup::builtIn().macro("WindowScroll"));
}

TEST_F(DeskSetupSavedDefault, failedWriteIsReportedButReadsBack)
{
    m_backend.failWrites = true;
    DeskSetup setup = DeskSetup::builtIn();
    // The change is needed: an unchanged built-in would read back the same even if the store had
    // kept nothing.
    setup.macros[2].lines[0].command = "Go";
    EXPECT_EQ(DeskSetup::saveDefault(setup), false);
    // The store still gives out the new value although the write beneath it failed, so false means
    // not written, not that the old default is back.
    EXPECT_EQ(DeskSetup::savedDefault(), setup);
}

TEST_F(DeskSetupSavedDefault, earlierStandardSongStartComesBackAsTodays)
{
    DeskSetup saved = DeskSetup::builtIn();
    DeskMacro start = earlierSongStart();
    // The changed note must not keep the old SongStart alive; the whole macro, note included,
    // comes back as today's.
    start.lines[0].note = "other note";
    saved.set(std::move(start));
    ASSERT_EQ(DeskSetup::saveDefault(saved), true);
    const DeskSetup back = DeskSetup::savedDefault();
    EXPECT_EQ(back.macros, DeskSetup::builtIn().macros);
}

TEST_F(DeskSetupSavedDefault, changedSongStartComesBackUnchanged)
{
    DeskSetup saved = DeskSetup::builtIn();
    DeskMacro start = earlierSongStart();
    // One switched-off line is enough to make the macro the user's own, so it keeps its ten lines
    // and doesn't gain the eleventh.
    start.lines[3].on = false;
    saved.set(std::move(start));
    ASSERT_EQ(DeskSetup::saveDefault(saved), true);
    EXPECT_EQ(DeskSetup::savedDefault().macros, saved.macros);

    // The same with a changed command instead of a changed flag; set() replaces the SongStart
    // saved before.
    DeskMacro changed = earlierSongStart();
    changed.lines[3].command = "Go";
    saved.set(std::move(changed));
    ASSERT_EQ(DeskSetup::saveDefault(saved), true);
    EXPECT_EQ(DeskSetup::savedDefault().macros, saved.macros);
}

struct StoredDefaultCase {
    const char *name;
    const char *stored;
};

// Takes the parameter through WithParamInterface because the fixture already derives from Test;
// TestWithParam would bring in a second Test base.
class DeskSetupStoredDefault : public DeskSetupSavedDefault, public ::testing::WithParamInterface<StoredDefaultCase> {};

TEST_P(DeskSetupStoredDefault, unusableValueGivesBuiltIn)
{
    // Writes to the key directly, since saveDefault() couldn't produce these values.
    ASSERT_TRUE(m_store.setString("defaultDeskSetup", QString::fromUtf8(GetParam().stored)));
    EXPECT_EQ(DeskSetup::savedDefault().macros, DeskSetup::builtIn().macros);
}

// The values fail at different stages: "{macros" doesn't parse, "[1,2]" parses but isn't an
// object, and the number 7 is the wrong type for a name. "{}" does read as a setup, an empty one,
// which normalizing fills up to the built-in.
INSTANTIATE_TEST_SUITE_P(Cases, DeskSetupStoredDefault,
                         ::testing::Values(StoredDefaultCase{"emptyObject", "{}"}, StoredDefaultCase{"empty", ""},
                                           StoredDefaultCase{"notJson", "{macros"},
                                           StoredDefaultCase{"notAnObject", "[1,2]"},
                                           StoredDefaultCase{"wrongType", R"({"macros":[{"name":7}]})"}),
                         [](const auto &info) { return info.param.name; });

TEST_F(DeskSetupSavedDefault, missingKeyGivesBuiltIn)
{
    // The fixture starts with a new backend, so the key has not been written, which is a different
    // case from a key that holds empty text.
    EXPECT_EQ(DeskSetup::savedDefault().macros, DeskSetup::builtIn().macros);
}

} // namespace
