/*
 * Tests the macro line that tells the desk which views follow a song, and the sentences that
 * explain why a macro differs between the app and the desk. The line is read into StoredViews,
 * changed in place and written back, and what is written must read back as the same ranges. The
 * reason tests compare an app macro with the desk's against the built-in lines, moved to the song
 * numbers in use. Both halves meet in the scroll macro, where a difference in views adds a
 * sentence to the reason.
 */
#include "library/desk_setup.h"
#include "library/stored_views.h"
#include "support/named_rows.h"
#include "support/test_helpers.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using Ranges = StoredViews::Ranges;

std::vector<DeskMacroLine> linesOf(std::initializer_list<const char *> commands)
{
    std::vector<DeskMacroLine> lines;
    for (const char *command : commands)
        lines.emplace_back(QString::fromUtf8(command));
    return lines;
}

struct ReadCase {
    const char *name;
    const char *command;
    // Three outcomes must be kept apart: no value for another line, StoredViews() for every view,
    // and StoredViews with empty ranges for no view at all.
    std::optional<StoredViews> views; // none: not the stored-views line
};

class StoredViewsRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(StoredViewsRead, readsTheScrollArgument)
{
    // Another command stands first, so the search has to pass over a line that doesn't match.
    EXPECT_EQ(DeskSetup::storedViews(linesOf({"Go+ Sequence 1", GetParam().command})), GetParam().views);
}

// Nothing or only blanks after a single comma still means every view, but once there is more,
// pieces that can't be read are dropped and what remains counts, even if that is nothing. So
// 'scroll,' is every view and 'scroll,,' is none. In 3,5-7,9-8,x the pair 9-8 is turned round to
// 8-9 and x is dropped. In 4-x only the second half is dropped, which leaves view 4. Each quoted
// part must close with the mark that opened it, though the two parts may differ from other lines.
INSTANTIATE_TEST_SUITE_P(
    Cases, StoredViewsRead,
    ::testing::Values(
        ReadCase{"builtIn", R"(Plugin "Bandwing" "scroll")", StoredViews()},
        ReadCase{"listedSwappedAndJunk", "plugin 'BANDWING' 'scroll,3,5-7,9-8,x'",
                 StoredViews(Ranges{{3, 3}, {5, 7}, {8, 9}})},
        ReadCase{"mixedCaseAndBlanks", R"(  PlUgIn   "bandWing"	"SCROLL,2")", StoredViews(Ranges{{2, 2}})},
        ReadCase{"tailAfterQuote", R"(Plugin "Bandwing" "scroll,4" ; Go)", StoredViews(Ranges{{4, 4}})},
        ReadCase{"trailingComma", R"(Plugin "Bandwing" "scroll,")", StoredViews()},
        ReadCase{"trailingCommaAndBlank", R"(Plugin "Bandwing" "scroll, ")", StoredViews()},
        ReadCase{"none", R"(Plugin "Bandwing" "scroll,none")", StoredViews(Ranges{})},
        ReadCase{"twoEmptyPieces", R"(Plugin "Bandwing" "scroll,,")", StoredViews(Ranges{})},
        ReadCase{"letters", R"(Plugin "Bandwing" "scroll,abc")", StoredViews(Ranges{})},
        ReadCase{"threeBits", R"(Plugin "Bandwing" "scroll,1-2-3")", StoredViews(Ranges{})},
        ReadCase{"secondBitNotANumber", R"(Plugin "Bandwing" "scroll,4-x")", StoredViews(Ranges{{4, 4}})},
        ReadCase{"blanksAroundBits", R"(Plugin "Bandwing" "scroll, 4 - 6 ")", StoredViews(Ranges{{4, 6}})},
        ReadCase{"duplicatesKept", R"(Plugin "Bandwing" "scroll,2,2")", StoredViews(Ranges{{2, 2}, {2, 2}})},
        ReadCase{"otherPlugin", R"(Plugin "Other" "scroll,2")", std::nullopt},
        ReadCase{"nameQuotesDiffer", R"(Plugin "Bandwing' "scroll,2")", std::nullopt},
        ReadCase{"argumentQuotesDiffer", R"(Plugin "Bandwing" "scroll,2')", std::nullopt},
        ReadCase{"notScroll", R"(Plugin "Bandwing" "started")", std::nullopt},
        ReadCase{"noBlankAfterPlugin", R"(Plugin"Bandwing" "scroll")", std::nullopt},
        ReadCase{"somethingBefore", R"(Go Plugin "Bandwing" "scroll")", std::nullopt}),
    [](const auto &info) { return info.param.name; });

TEST(StoredViews, firstMatchingLineCounts)
{
    const auto lines = linesOf({R"(Plugin "Bandwing" "scroll,1")", R"(Plugin "Bandwing" "scroll,2")"});
    EXPECT_EQ(DeskSetup::storedViews(lines), StoredViews(Ranges{{1, 1}}));
    // Without any lines there is no value, which is not the same as a line that names no views.
    EXPECT_EQ(DeskSetup::storedViews({}), std::nullopt);
}

TEST(StoredViews, settingReplacesOnlyTheArgumentOfThatLine)
{
    auto lines = linesOf({"Go", "plugin 'BANDWING' 'scroll,3,5-7,9-8,x' ; tail", R"(Plugin "Bandwing" "scroll")"});
    // Taken before the change, to show that the line is edited in place and not replaced by a new
    // one.
    const quint64 identity = lines[1].identity();
    DeskSetup::setStoredViews(Ranges{}, lines);
    EXPECT_EQ(lines[1].command, "plugin 'BANDWING' 'scroll,none' ; tail");
    EXPECT_EQ(lines[1].identity(), identity);
    EXPECT_EQ(lines[0].command, "Go");
    // This line matches too, but only the first match is changed, the same one that storedViews
    // reads.
    EXPECT_EQ(lines[2].command, R"(Plugin "Bandwing" "scroll")");

    DeskSetup::setStoredViews(Ranges{{2, 2}, {5, 9}}, lines);
    // The line is found again after holding 'scroll,none'. The case, the single quotes and the
    // tail stay as they were typed.
    EXPECT_EQ(lines[1].command, "plugin 'BANDWING' 'scroll,2,5-9' ; tail");
    DeskSetup::setStoredViews(std::nullopt, lines);
    EXPECT_EQ(lines[1].command, "plugin 'BANDWING' 'scroll' ; tail");
}

TEST(StoredViews, loneSurrogateHalfAfterTheArgumentIsKept)
{
    // Half a surrogate pair is not valid UTF-16, and a matcher that insists on valid text would
    // miss the whole line. It must be found, and the odd character must survive the rewrite.
    std::vector<DeskMacroLine> lines{DeskMacroLine(QString("Plugin 'Bandwing' 'scroll,2' ") + QChar(0xDC00))};
    EXPECT_EQ(DeskSetup::storedViews(lines), StoredViews(Ranges{{2, 2}}));
    DeskSetup::setStoredViews(std::nullopt, lines);
    EXPECT_EQ(lines[0].command, QString("Plugin 'Bandwing' 'scroll' ") + QChar(0xDC00));
}

// A line is never added: the first names another plugin, and in the second the quotes around the
// name don't match.
TEST(StoredViews, settingWithoutScrollLineChangesNothing)
{
    auto lines = linesOf({R"(Plugin "Other" "scroll,2")", R"(Plugin "Bandwing' "scroll")"});
    DeskSetup::setStoredViews(Ranges{{1, 1}}, lines);
    EXPECT_EQ(lines[0].command, R"(Plugin "Other" "scroll,2")");
    EXPECT_EQ(lines[1].command, R"(Plugin "Bandwing' "scroll")");
}

// A range with equal ends is written as one number. Nothing is sorted or merged, so {7,8}, {1,1},
// {1,1} comes out as 7-8,1,1.
TEST(StoredViews, scrollArgumentKeepsOrderAndDuplicates)
{
    EXPECT_EQ(DeskSetup::scrollArgument(std::nullopt), "scroll");
    EXPECT_EQ(DeskSetup::scrollArgument(Ranges{}), "scroll,none");
    EXPECT_EQ(DeskSetup::scrollArgument(Ranges{{2, 2}, {5, 9}}), "scroll,2,5-9");
    EXPECT_EQ(DeskSetup::scrollArgument(Ranges{{7, 8}, {1, 1}, {1, 1}}), "scroll,7-8,1,1");
    // What is written reads back the same.
    const Ranges ranges{{9, 12}, {3, 3}};
    const std::vector<DeskMacroLine> lines{
        DeskMacroLine("Plugin 'Bandwing' '" + DeskSetup::scrollArgument(ranges) + "'")};
    EXPECT_EQ(DeskSetup::storedViews(lines), StoredViews(ranges));
}

// The wording follows the ranges: one single view is "view", anything more is "views", and "and"
// stands before the last of several pieces.
TEST(StoredViews, descriptions)
{
    EXPECT_EQ(StoredViews().description(), "every view");
    EXPECT_EQ(StoredViews(Ranges{}).description(), "no views");
    EXPECT_EQ(StoredViews(Ranges{{4, 4}}).description(), "view 4");
    EXPECT_EQ(StoredViews(Ranges{{4, 6}}).description(), QString::fromUtf8("views 4\u20136"));
    EXPECT_EQ(StoredViews(Ranges{{1, 1}, {3, 3}}).description(), "views 1 and 3");
    EXPECT_EQ(StoredViews(Ranges{{1, 1}, {3, 3}, {5, 8}}).description(), QString::fromUtf8("views 1, 3 and 5\u20138"));
}

TEST(SongMacroFixed, headSetsTheSongVariablesAndTailReportsTheStart)
{
    // Page 101 and ID 102 differ on purpose here: if the two arguments were swapped, both SongID
    // and SongPageID would come out wrong.
    const DeskSetup::SongMacroLines lines = DeskSetup::songMacroFixed(120, "Song name", 101, 102, "BW7KQ2MX");
    EXPECT_EQ(lines.head,
              (QStringList{R"(SetGlobalVariable SongUID "BW7KQ2MX")", R"(SetGlobalVariable SongName "Song name")",
                           R"(SetGlobalVariable SongID "102")", R"(SetGlobalVariable SongBPM "120")",
                           R"(SetGlobalVariable SongPageID "101")"}));
    EXPECT_EQ(lines.tail, (QStringList{"Plugin 'Bandwing' 'started'"}));
}

// --- Reasons ---

DeskMacro builtInMacro(const QString &name, const SongNumbers &numbers = SongNumbers::standard())
{
    // The name must be that of a built-in macro, because the result is used without a check. The
    // copy can be edited by a test without touching the built-in one.
    return DeskSetup::builtIn().withSongNumbers(numbers).macro(name)->copy();
}

DeskMacro earlierSongStart(const SongNumbers &numbers = SongNumbers::standard())
{
    // Takes the first of the earlier setups, the one for which the reasons below name version
    // 0.4.168.
    return DeskSetup::earlierBuiltIns().front().second.withSongNumbers(numbers).macro("SongStart")->copy();
}

TEST(DeskSetupReason, deskWithoutTheMacro)
{
    // The first argument is the app's macro and the second the desk's, where a null pointer means
    // the desk has none.
    EXPECT_EQ(DeskSetup::reason(builtInMacro("SongStart"), nullptr, SongNumbers::standard()),
              "The desk doesn't have this yet.");
}

TEST(DeskSetupReason, earlierStandardOnEitherSide)
{
    // The same two macros are passed both ways round. Which side holds the earlier lines decides
    // whether the advice is to choose App or Desk.
    const DeskMacro today = builtInMacro("SongStart");
    const DeskMacro earlier = earlierSongStart();
    EXPECT_EQ(DeskSetup::reason(today, &earlier, SongNumbers::standard()),
              "From an app update: the standard lines changed after version 0.4.168. Choose App to put the new "
              "ones on the desk.");
    EXPECT_EQ(DeskSetup::reason(earlier, &today, SongNumbers::standard()),
              "From an update: the desk has the newer standard lines. Choose Desk to take them.");
}

TEST(DeskSetupReason, standardLinesAreMovedToTheNumbersGiven)
{
    // Both macros are built for slots 201 to 299. They count as standard only if the built-in
    // lines are moved to the same numbers before comparing, which the second check shows by
    // passing the numbers 101 to 199 instead.
    const SongNumbers numbers(201, 299, 100, 100);
    const DeskMacro today = builtInMacro("SongStart", numbers);
    const DeskMacro earlier = earlierSongStart(numbers);
    EXPECT_EQ(DeskSetup::reason(today, &earlier, numbers),
              "From an app update: the standard lines changed after version 0.4.168. Choose App to put the new "
              "ones on the desk.");
    // At other numbers neither side is standard.
    EXPECT_EQ(DeskSetup::reason(today, &earlier, SongNumbers::standard()),
              "Neither is the standard version: both were changed.");
}

TEST(DeskSetupReason, whoChangedTheLines)
{
    const DeskMacro standard = builtInMacro("Song Macro");
    DeskMacro changed = standard.copy();
    // One macro differs by an added line and the other by a line switched off, so a change to the
    // on flag alone also makes a macro differ from the standard.
    changed.lines.emplace_back("Go+ Sequence 5");
    DeskMacro otherChange = standard.copy();
    otherChange.lines[0].on = false;
    EXPECT_EQ(DeskSetup::reason(changed, &standard, SongNumbers::standard()),
              "The desk has the standard lines. This library's were changed in Desk Setup.");
    EXPECT_EQ(DeskSetup::reason(standard, &changed, SongNumbers::standard()),
              "This library has the standard lines. The desk's were changed on the desk.");
    EXPECT_EQ(DeskSetup::reason(changed, &otherChange, SongNumbers::standard()),
              "Neither is the standard version: both were changed.");
    // Notes do not make a difference standard or not.
    DeskMacro noted = standard.copy();
    // Notes are looked at only when the rest is equal. Against changed, the noted macro still
    // counts as standard. Against the standard itself the note is the only difference, so the side
    // carrying it is the changed one.
    noted.lines[0].note = "mine";
    EXPECT_EQ(DeskSetup::reason(changed, &noted, SongNumbers::standard()),
              "The desk has the standard lines. This library's were changed in Desk Setup.");
    // Unless the notes are all that differs: then the side with the standard's notes has the standard lines.
    EXPECT_EQ(DeskSetup::reason(standard, &noted, SongNumbers::standard()),
              "This library has the standard lines. The desk's were changed on the desk.");
    EXPECT_EQ(DeskSetup::reason(noted, &standard, SongNumbers::standard()),
              "The desk has the standard lines. This library's were changed in Desk Setup.");
    // Two different notes on otherwise standard lines: neither side has the standard's own notes,
    // so neither is standard.
    DeskMacro notedOtherwise = standard.copy();
    notedOtherwise.lines[0].note = "theirs";
    EXPECT_EQ(DeskSetup::reason(noted, &notedOtherwise, SongNumbers::standard()),
              "Neither is the standard version: both were changed.");
}

TEST(DeskSetupReason, storedViewsThatDifferAreNamed)
{
    const DeskMacro app = builtInMacro("WindowScroll");
    DeskMacro desk = app.copy();
    // Relies on the scroll command being the first line of WindowScroll. The built-in line names
    // no list and so means every view, while this one means none.
    desk.lines[0].command = R"(Plugin "Bandwing" "scroll,none")";
    EXPECT_EQ(DeskSetup::reason(app, &desk, SongNumbers::standard()),
              "This library has the standard lines. The desk's were changed on the desk. Pools follow the song in: "
              "every view in the app, no views on the desk.");

    DeskMacro listed = app.copy();
    // Three ranges, to show that the reason uses the same wording as the views' own description.
    listed.lines[0].command = R"(Plugin "Bandwing" "scroll,1,3,5-8")";
    EXPECT_EQ(DeskSetup::reason(listed, &desk, SongNumbers::standard()),
              QString::fromUtf8("Neither is the standard version: both were changed. Pools follow the song in: "
                                "views 1, 3 and 5\u20138 in the app, no views on the desk."));

    // The same views written differently say nothing more.
    DeskMacro same = app.copy();
    // The trailing comma still reads as every view, so the views are equal and no sentence about
    // pools follows. The command's text differs all the same, so the desk's lines count as
    // changed.
    same.lines[0].command = R"(plugin 'bandwing' 'scroll,')";
    EXPECT_EQ(DeskSetup::reason(app, &same, SongNumbers::standard()),
              "This library has the standard lines. The desk's were changed on the desk.");
    // Nor does a side without the scroll line.
    DeskMacro without = app.copy();
    // This side has no stored views to name, and the sentence about pools needs them on both
    // sides.
    without.lines[0].command = "Go";
    EXPECT_EQ(DeskSetup::reason(app, &without, SongNumbers::standard()),
              "This library has the standard lines. The desk's were changed on the desk.");
}

// Both macros are made alike, yet neither is called standard: with no built-in macro of that name
// there is nothing to compare them with.
TEST(DeskSetupReason, macroWithoutBuiltInIsNeverStandard)
{
    const DeskMacro app("Other");
    const DeskMacro desk("Other");
    EXPECT_EQ(DeskSetup::reason(app, &desk, SongNumbers::standard()),
              "Neither is the standard version: both were changed.");
}

} // namespace
