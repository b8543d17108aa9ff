/*
 * Drives the song form through its named child widgets, as an operator would, and checks what it
 * shows, what it refuses and what a save leaves in the library. A test sets up the library and the
 * desk link, opens the form, types or clicks, then reads back labels, colours and songs. One
 * fixture builds the form directly and swaps its close callback for a counter, so the form can
 * still be read after a save. The other opens it over the page and compares window positions,
 * which needs the event loop to settle after each change.
 */
#include "support/library_ui_fixture.h"

#include "library/ui/song_form.h"
#include "theme/ui/palette.h"

#include "support/named_rows.h"
#include "support/screens.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QPushButton>

namespace {

// Holds the form under test and counts its requests to close, which tells a save that went through
// from one that was refused.
class SongFormTest : public LibraryUiTest {
protected:
    // A second call destroys the form built before it, so a reference from an earlier call must
    // not be used after. The desk has to be brought into reach before this call when a new song
    // should start out as a desk song.
    SongForm &form(SongPtr song = nullptr)
    {
        // A test that has already opened the screen keeps it.
        if (!window)
            openScreen();
        m_form.reset(new SongForm(std::move(song), *edits, *store, *link));
        // The callback counts and leaves the form alive. That is why a test can still ask the form
        // for its save problem once a save has closed it.
        m_form->onClose = [this] { ++closed; };
        return *m_form;
    }
    // Gives null when no line edit has this object name, and the callers use the result unchecked,
    // so a renamed field crashes the test instead of failing an expectation.
    QLineEdit *field(const QString &key) const { return m_form->findChild<QLineEdit *>(key); }
    DeskButton *save() const { return m_form->findChild<DeskButton *>(QStringLiteral("form-save")); }
    // A hidden label counts as no problem, even if it still holds an old text. The check is
    // isHidden and not isVisible because many tests never show the form, and a child of a form
    // that is not shown is never visible.
    QString shownProblem() const
    {
        auto *label = m_form->findChild<QLabel *>(QStringLiteral("form-problem"));
        return label->isHidden() ? QString() : label->text();
    }

    // Members of this class are destroyed before those of its base, so the form goes before the
    // edits, store and link it was given.
    std::unique_ptr<SongForm> m_form;
    // Runs on across forms: building a new one does not set it back to zero.
    int closed = 0;
};

TEST_F(SongFormTest, aNewSongWithinReachGoesToTheDesk)
{
    // Comes before the form is built, because the form chooses the desk or the app for a new song
    // from what is in reach as it opens.
    deskRunsOurShowfile();
    SongForm &f = form();
    EXPECT_TRUE(f.isNew());
    EXPECT_TRUE(f.onDeskChoice());
    EXPECT_EQ(field(QStringLiteral("form-name"))->text(), QString());
    EXPECT_EQ(field(QStringLiteral("form-bpm"))->text(), QStringLiteral("120"));
    EXPECT_EQ(field(QStringLiteral("form-number"))->text(), QStringLiteral("1"));
    EXPECT_TRUE(f.findChild<QPushButton *>(QStringLiteral("form-where-desk"))->isEnabled());
    EXPECT_FALSE(f.findChild<QCheckBox *>(QStringLiteral("form-make-timecode"))->isChecked());
    EXPECT_EQ(save()->label(), QStringLiteral("Create song"));
    // Save stays live on an empty name; the refusal comes with the click, as
    // aSaveProblemStaysUntilTheNameChanges shows. An unusable BPM takes the action away at once.
    EXPECT_TRUE(save()->hasAction()) << "an empty name is not flagged while typing";
    EXPECT_EQ(shownProblem(), QString());
}

TEST_F(SongFormTest, aNewSongOutOfReachStaysInTheApp)
{
    SongForm &f = form();
    EXPECT_FALSE(f.onDeskChoice());
    // With the desk out of reach there is nothing to choose, so even the place already chosen is
    // disabled.
    EXPECT_FALSE(f.findChild<QPushButton *>(QStringLiteral("form-where-app"))->isEnabled());
    EXPECT_FALSE(f.findChild<QPushButton *>(QStringLiteral("form-where-desk"))->isEnabled());
    auto *reason = f.findChild<QLabel *>(QStringLiteral("form-where-reason"));
    EXPECT_FALSE(reason->isHidden());
    // The form must give the reason in the words of the song edits, so the two can't drift apart.
    EXPECT_EQ(reason->text(), *edits->deskOutOfReach());
    EXPECT_EQ(save()->label(), QStringLiteral("Add song"));
    // Asks whether the field would be visible if the form were shown, since this form never is. A
    // plain isVisible would be false here whatever the form decided.
    EXPECT_FALSE(f.findChild<QWidget *>(QStringLiteral("form-number"))->isVisibleTo(&f));
}

// Here no value means the text is refused, while 0 is a valid reading: it is what an app song gets
// from an empty field.
struct BpmCase {
    const char *name;
    QString text;
    bool desk;
    std::optional<int> value;
};

// Takes the parameter through WithParamInterface because the fixture already brings the test base
// class, and TestWithParam would bring it in a second time.
class SongFormBpm : public SongFormTest, public ::testing::WithParamInterface<BpmCase> {};

TEST_P(SongFormBpm, readsOneTo400)
{
    if (GetParam().desk)
        deskRunsOurShowfile();
    SongForm &f = form();
    field(QStringLiteral("form-bpm"))->setText(GetParam().text);
    EXPECT_EQ(f.bpmValue(), GetParam().value);
    // Compared in both directions: the message must appear for a refused text and must stay away
    // for an accepted one.
    EXPECT_EQ(f.problem() == QStringLiteral("BPM must be a number from 1 to 400."), !GetParam().value.has_value());
    EXPECT_EQ(save()->hasAction(), GetParam().value.has_value());
}

// The bounds are tried from both sides: 0 and 401 are refused, 1 and 400 are read. An empty field
// is read as 0 for a song of the app but refused for a desk song, so the same text needs a row for
// each.
INSTANTIATE_TEST_SUITE_P(Cases, SongFormBpm,
                         ::testing::Values(BpmCase{"zero", "0", true, std::nullopt}, BpmCase{"one", "1", true, 1},
                                           BpmCase{"fourHundred", "400", true, 400},
                                           BpmCase{"fourHundredOne", "401", true, std::nullopt},
                                           BpmCase{"trimmed", " 96 ", false, 96},
                                           BpmCase{"emptyForAnAppSong", "", false, 0},
                                           BpmCase{"emptyForADeskSong", "", true, std::nullopt}),
                         [](const auto &info) { return info.param.name; });

TEST_F(SongFormTest, theSongNumberMustFitTheLayout)
{
    deskRunsOurShowfile();
    SongForm &f = form();
    const QString problem = QStringLiteral("Song number must be 1-99, or empty for the next free one.");
    // An empty number is usable because it asks for the next free one, so the test reads the
    // usable flag instead of looking for a number.
    for (const auto &[text, usable] :
         std::vector<std::pair<QString, bool>>{{"0", false}, {"100", false}, {"1", true}, {"99", true}, {"", true}}) {
        field(QStringLiteral("form-number"))->setText(text);
        EXPECT_EQ(f.numberValue().usable, usable) << text.toStdString();
        EXPECT_EQ(f.problem() == problem, !usable) << text.toStdString();
    }
}

TEST_F(SongFormTest, numberFieldsTakeAsciiDigitsOnly)
{
    form();
    QLineEdit *bpm = field(QStringLiteral("form-bpm"));
    bpm->clear();
    // Sent key by key, so the field can drop single characters: of these four the 1 and the 2
    // stay.
    QTest::keyClicks(bpm, QStringLiteral("1-2x"));
    // An Arabic-Indic three is a digit, but not an ASCII one.
    QKeyEvent other(QEvent::KeyPress, 0, Qt::NoModifier, QStringLiteral("\u0663"));
    // The event is built by hand to carry exactly this text. If the field took it, the digit would
    // stand between 12 and the 3 typed next, and the text would not read 123.
    QApplication::sendEvent(bpm, &other);
    QTest::keyClicks(bpm, QStringLiteral("3"));
    EXPECT_EQ(bpm->text(), QStringLiteral("123"));
    QLineEdit *length = field(QStringLiteral("form-length"));
    // The length field lets the colon through as well, and drops just the letter.
    QTest::keyClicks(length, QStringLiteral("3:4a2"));
    EXPECT_EQ(length->text(), QStringLiteral("3:42"));
}

struct LengthCase {
    const char *name;
    QString text;
    // Empty when the text can't be read as a length.
    std::optional<int> seconds;
};

// Needs no window or library, because parseLength is called on the class without a form.
class SongFormLength : public ::testing::TestWithParam<LengthCase> {};

TEST_P(SongFormLength, readsMinutesAndSeconds)
{
    EXPECT_EQ(SongForm::parseLength(GetParam().text), GetParam().seconds);
}

// A number alone is minutes, so 3 gives 180, and 3:42 gives 3 × 60 + 42 = 222. The long cases
// guard the largest 32-bit int: 35791394 × 60 + 7 is exactly 2147483647, one second more is
// refused, and 999999999 minutes must be refused rather than wrap round to some smaller length.
INSTANTIATE_TEST_SUITE_P(
    Cases, SongFormLength,
    ::testing::Values(LengthCase{"minutes", "3", 180}, LengthCase{"oneDigitSeconds", "3:5", 185},
                      LengthCase{"minutesAndSeconds", "3:42", 222}, LengthCase{"blanksAroundParts", " 3 : 42 ", 222},
                      LengthCase{"sixtySeconds", "3:60", std::nullopt}, LengthCase{"threeParts", "1:2:3", std::nullopt},
                      LengthCase{"notANumber", "3:4x", std::nullopt}, LengthCase{"negative", "-3", std::nullopt},
                      LengthCase{"empty", "", std::nullopt},
                      LengthCase{"mostMinutesALengthHolds", "35791394:07", 2147483647},
                      LengthCase{"moreSecondsThanALengthHolds", "35791394:08", std::nullopt},
                      LengthCase{"nineDigitsOfMinutes", "999999999", std::nullopt}),
    [](const auto &info) { return info.param.name; });

TEST_F(SongFormTest, enterInAFieldSavesNothing)
{
    SongForm &f = form();
    QLineEdit *name = field(QStringLiteral("form-name"));
    name->setText(QStringLiteral("Fresh"));
    name->setFocus();
    QTest::keyClick(name, Qt::Key_Return);
    // Gives a save that was put off to the event loop the chance to run, so that the empty library
    // below means something.
    pumpOnce();
    EXPECT_TRUE(library().songs.empty());
    EXPECT_EQ(closed, 0);
    // The same form then saves on a click, which shows that the name was good and that Return was
    // the reason nothing happened before.
    QTest::mouseClick(save(), Qt::LeftButton);
    ASSERT_EQ(library().songs.size(), 1U);
    EXPECT_EQ(library().songs[0]->name, QStringLiteral("Fresh"));
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(f.saveProblem());
}

TEST_F(SongFormTest, aPastedNameLosesItsControlCharacters)
{
    form();
    QLineEdit *name = field(QStringLiteral("form-name"));
    // Nothing is left of this name once the control characters are gone, so it has to be refused
    // like an empty one.
    name->setText(units({0x01, 0x00, u'\t', 0x9F}));
    QTest::mouseClick(save(), Qt::LeftButton);
    EXPECT_EQ(shownProblem(), QStringLiteral("The song needs a name."));
    EXPECT_TRUE(library().songs.empty());

    // The tab between the words comes out as a single space, the zero inside the first word leaves
    // no gap, and the line end and the two characters after it leave nothing behind.
    name->setText(units({u'F', 0x00, u'r', u'e', u's', u'h', u'\t', u'T', u'a', u'k', u'e', u'\r', u'\n', 0x1B, 0x85}));
    QTest::mouseClick(save(), Qt::LeftButton);
    ASSERT_EQ(library().songs.size(), 1U);
    EXPECT_EQ(library().songs[0]->name, QStringLiteral("Fresh Take"));
}

TEST_F(SongFormTest, aSaveProblemStaysUntilTheNameChanges)
{
    SongForm &f = form();
    // The name is still empty, so this click fails and sets the save problem.
    QTest::mouseClick(save(), Qt::LeftButton);
    EXPECT_EQ(f.saveProblem(), QStringLiteral("The song needs a name."));
    EXPECT_EQ(shownProblem(), QStringLiteral("The song needs a name."));
    EXPECT_EQ(closed, 0);
    field(QStringLiteral("form-key"))->setText(QStringLiteral("Db"));
    EXPECT_TRUE(f.saveProblem()) << "the key is no desk field";
    // One letter is enough: the old problem is dropped on the change itself, without another try
    // at saving.
    field(QStringLiteral("form-name"))->setText(QStringLiteral("N"));
    EXPECT_FALSE(f.saveProblem());
}

TEST_F(SongFormTest, aDeskOutOfReachAfterTheChoiceStillLetsTheSongBeKeptInTheApp)
{
    deskRunsOurShowfile();
    SongForm &f = form();
    ASSERT_TRUE(f.onDeskChoice());
    field(QStringLiteral("form-name"))->setText(QStringLiteral("Late"));
    link->pause();
    // A second edit after the pause, with no turn of the event loop in between, so the checks
    // below hold straight after typing.
    field(QStringLiteral("form-name"))->setText(QStringLiteral("Later"));
    EXPECT_TRUE(f.needsDeskLink());
    EXPECT_FALSE(save()->hasAction());
    EXPECT_TRUE(f.deskNote().endsWith(QStringLiteral(" A desk song can't be made until then.")));
    auto *toApp = f.findChild<QPushButton *>(QStringLiteral("form-where-app"));
    ASSERT_TRUE(toApp->isEnabled()) << "what was typed is not trapped";
    // Choosing the app is the way out: the song no longer needs the link, and Save works again
    // under its other label.
    QTest::mouseClick(toApp, Qt::LeftButton);
    EXPECT_FALSE(f.onDeskChoice());
    EXPECT_EQ(save()->label(), QStringLiteral("Add song"));
    QTest::mouseClick(save(), Qt::LeftButton);
    ASSERT_EQ(library().songs.size(), 1U);
    // The song was begun as a desk song, so this checks that the later choice is what gets stored.
    EXPECT_TRUE(library().songs[0]->appOnly);
    EXPECT_EQ(library().songs[0]->name, QStringLiteral("Later"));
}

TEST_F(SongFormTest, theOpenFormFollowsTheDeskLinkWithoutAKeyTyped)
{
    deskRunsOurShowfile();
    SongForm &f = form();
    f.show();
    QTest::keyClicks(field(QStringLiteral("form-name")), QStringLiteral("Late"));
    ASSERT_TRUE(save()->hasAction());
    auto *note = f.findChild<QLabel *>(QStringLiteral("form-desk-note"));
    auto *toApp = f.findChild<QPushButton *>(QStringLiteral("form-where-app"));

    link->pause();
    // The form hears of the pause with nothing typed after it, so one turn of the event loop has
    // to be enough to bring it up to date.
    pumpOnce();
    EXPECT_FALSE(save()->hasAction()) << "Create song can't make a desk song while the link is paused";
    EXPECT_TRUE(note->text().endsWith(QStringLiteral(" A desk song can't be made until then.")));
    EXPECT_FALSE(f.findChild<QPushButton *>(QStringLiteral("form-where-desk"))->isEnabled());
    EXPECT_TRUE(toApp->isEnabled());
    EXPECT_EQ(field(QStringLiteral("form-name"))->text(), QStringLiteral("Late")) << "what was typed stays";

    // The way back is checked too: Save and the desk choice must return without a key typed.
    link->resume();
    pumpOnce();
    EXPECT_TRUE(save()->hasAction());
    EXPECT_TRUE(f.findChild<QPushButton *>(QStringLiteral("form-where-desk"))->isEnabled());
}

TEST_F(SongFormTest, anEditedDeskSongSaysWhenTheLinkPausesUnderIt)
{
    deskRunsOurShowfile();
    SongPtr song = deskSong(QStringLiteral("D1"), QStringLiteral("Intro"), 1);
    SongForm &f = form(song);
    f.show();
    // The note has to start from the rename text, so that the pause below has something to
    // replace.
    field(QStringLiteral("form-name"))->setText(QStringLiteral("Intro 2"));
    auto *note = f.findChild<QLabel *>(QStringLiteral("form-desk-note"));
    ASSERT_TRUE(note->text().startsWith(QStringLiteral("Save renames")));
    link->pause();
    pumpOnce();
    EXPECT_TRUE(note->text().startsWith(QStringLiteral("The desk link is paused."))) << note->text().toStdString();
}

TEST_F(SongFormTest, anExistingDeskSongShowsItsNumbersAndSavesThroughTheSongEdits)
{
    deskRunsOurShowfile();
    SongPtr song = deskSong(QStringLiteral("D1"), QStringLiteral("Intro"), 3);
    // Set on the song before the form is built, since the form is expected to show them as it
    // opens.
    song->macroNumber = 203;
    song->sequenceNumber = 301;
    song->durationSeconds = 222;
    SongForm &f = form(song);
    EXPECT_EQ(f.deskNumber(), QStringLiteral("3  ·  Page 103  ·  Macro 203  ·  Seq 301"));
    // The 222 seconds set above, as 3 × 60 + 42.
    EXPECT_EQ(field(QStringLiteral("form-length"))->text(), QStringLiteral("3:42"));
    EXPECT_EQ(f.deskNote(), QStringLiteral("Changes to the name and BPM are sent to the desk."));
    field(QStringLiteral("form-length"))->setText(QStringLiteral("4:05"));
    QTest::mouseClick(save(), Qt::LeftButton);
    EXPECT_EQ(closed, 1);
    // 4:05 is 4 × 60 + 5 = 245. It is read from the song the test holds, so the save has to change
    // that song and not put a new one in its place.
    EXPECT_EQ(song->durationSeconds, 245);
}

// Where the desk stands when the form opens.
enum class DeskStands { ours, paused, unlinked };

// The first fields say how the desk stands and what the operator does; the last two give the note
// expected for it and its colour.
struct DeskNoteCase {
    const char *name;
    DeskStands desk;
    bool existing;     // an existing desk song without a timecode on the desk, or a new song
    bool tickTimecode; // the operator ticks "Create a blank timecode on the desk now"
    QString typedName; // typed over the name, or left alone when empty
    QString note;
    bool amber;
};

class SongFormDeskNote : public SongFormTest, public ::testing::WithParamInterface<DeskNoteCase> {};

// The note under the desk fields says what Save does on the desk, and turns amber when the desk can't do it now.
TEST_P(SongFormDeskNote, saysWhatSaveDoesOnTheDesk)
{
    const DeskNoteCase &c = GetParam();
    SongPtr song;
    if (c.existing)
        song = deskSong(QStringLiteral("D1"), QStringLiteral("Intro"), 3);
    // The desk is put in its state before the form opens. A paused link is reached by linking
    // first and pausing after, so the desk is known and just not in use.
    switch (c.desk) {
    case DeskStands::ours: deskRunsOurShowfile(); break;
    case DeskStands::paused:
        deskRunsOurShowfile();
        link->pause();
        break;
    case DeskStands::unlinked:
        // The library knows one showfile, and the desk then says hello with another, SF9. The desk
        // answers, but its showfile is not linked to the library.
        library().deskIDs = {sf1};
        sync->handle(OscMessage(QStringLiteral("/bw/hello"),
                                {OscString{QStringLiteral("0.9.1")}, OscString{QString()}, OscString{"SF9"}}));
        break;
    }
    SongForm &f = form(song);
    f.show();
    pumpOnce();
    if (c.tickTimecode) {
        auto *tick = f.findChild<QCheckBox *>(QStringLiteral("form-make-timecode"));
        // Ticking makes sense just where the form offers it, so a case that asks for a tick on a
        // form without the box stops here.
        ASSERT_TRUE(tick->isVisible());
        tick->click();
    }
    if (!c.typedName.isEmpty()) {
        QLineEdit *name = field(QStringLiteral("form-name"));
        // Selecting first makes the typed name replace the old one: Intro becomes Outro, not
        // IntroOutro.
        name->selectAll();
        QTest::keyClicks(name, c.typedName);
    }
    auto *note = f.findChild<QLabel *>(QStringLiteral("form-desk-note"));
    ASSERT_TRUE(note->isVisible());
    EXPECT_EQ(note->text(), c.note);
    // Amber is for what the desk can't do now; the plain grey is for a note that just explains.
    EXPECT_EQ(note->palette().color(QPalette::WindowText), QColor(c.amber ? Palette::amber : Palette::greyText));
}

// A paused link and an unlinked showfile need different words, because the first can be resumed by
// the operator. A rename can wait and go to the desk later, but a timecode can't, so its note asks
// for the link to be resumed or the tick to be taken off.
INSTANTIATE_TEST_SUITE_P(
    Cases, SongFormDeskNote,
    ::testing::Values(
        DeskNoteCase{"aNewSongWithinReach",
                     DeskStands::ours,
                     false,
                     false,
                     {},
                     "The desk plugin makes the song macro, the page with the sequence on fader 1, and a blank phaser "
                     "and generator. Leave the number empty for the next free one.",
                     false},
        DeskNoteCase{"aTimecodeWhileTheLinkIsPaused",
                     DeskStands::paused,
                     true,
                     true,
                     {},
                     "The desk link is paused: resume it on the Console screen to create the timecode.",
                     true},
        DeskNoteCase{"aTimecodeTheDeskCantMakeNow",
                     DeskStands::unlinked,
                     true,
                     true,
                     {},
                     "The desk can't make the timecode now (its showfile isn't linked to a library yet). Untick it "
                     "to save.",
                     true},
        DeskNoteCase{"aRenameWhileTheLinkIsPaused", DeskStands::paused, true, false, "Outro",
                     "The desk link is paused. When it's back on, you choose whether the new name and BPM go to the "
                     "desk.",
                     true},
        DeskNoteCase{"aRenameTheDeskCanTake", DeskStands::ours, true, false, "Outro",
                     "Save renames the song's macro, page, sequence, phaser, generator and timecode on the desk. The "
                     "library updates when the desk confirms.",
                     false},
        DeskNoteCase{"aRenameTheDeskCantTakeNow", DeskStands::unlinked, true, false, "Outro",
                     "The desk can't take this now (its showfile isn't linked to a library yet), so it's kept in the "
                     "app and goes to the desk later.",
                     true}),
    [](const auto &info) { return info.param.name; });

TEST_F(SongFormTest, aTimecodeStartMustReadAtTheLibrarysFrameRate)
{
    library().timecodeFps = 25;
    const SongPtr song = appSong(QStringLiteral("Solo"));
    form(song);
    QLineEdit *start = field(QStringLiteral("form-start"));
    const QString problem =
        QStringLiteral("Timecode start is hours:minutes:seconds:frames at 25 fps, e.g. 06:10:00:00.");
    // At 25 frames a second the frames run from 0 to 24, so 06:10:00:25 is one too many, and
    // 24:00:00:00 is past the last hour. An empty start is fine.
    for (const auto &[typed, usable] : std::vector<std::pair<QString, bool>>{
             {"06:10:00:00", true}, {"6:10", false}, {"06:10:00:25", false}, {"24:00:00:00", false}, {"", true}}) {
        start->clear();
        QTest::keyClicks(start, typed);
        EXPECT_EQ(shownProblem() == problem, !usable) << typed.toStdString();
        EXPECT_EQ(save()->hasAction(), usable) << typed.toStdString();
    }
    // The last round above left the field empty, so this text stands alone in it.
    QTest::keyClicks(start, QStringLiteral("00:01:00:12"));
    QTest::mouseClick(save(), Qt::LeftButton);
    EXPECT_EQ(closed, 1);
    ASSERT_TRUE(song->timecodeStart);
    // One minute is 60 seconds, and 12 frames at 25 a second add 12 / 25 = 0.48.
    EXPECT_DOUBLE_EQ(*song->timecodeStart, 60.48);
}

TEST_F(SongFormTest, aNameAnotherSongHasIsRefusedWhateverItsCase)
{
    appSong(QStringLiteral("Harbour Lights"));
    const SongPtr song = appSong(QStringLiteral("Solo"));
    form(song);
    QLineEdit *name = field(QStringLiteral("form-name"));
    name->selectAll();
    QTest::keyClicks(name, QStringLiteral("harbour lights"));
    // The message quotes the name as the other song spells it, not as it was typed.
    EXPECT_EQ(shownProblem(), QStringLiteral("There's already a song called \u201CHarbour Lights\u201D."));
    EXPECT_FALSE(save()->hasAction());
    // Added at the end of what was typed, which makes the name a new one and lifts the problem.
    QTest::keyClicks(name, QStringLiteral(" II"));
    EXPECT_EQ(shownProblem(), QString());
    name->selectAll();
    QTest::keyClicks(name, QStringLiteral("Solo"));
    EXPECT_EQ(shownProblem(), QString()) << "its own name is no clash";
}

TEST_F(SongFormTest, anAppSongShowsNoDeskParts)
{
    SongPtr song = appSong(QStringLiteral("Solo"));
    form(song);
    // Both forms of the number are checked, the field to type in and the one to read, as a new
    // desk song and an existing one use different ones.
    EXPECT_FALSE(m_form->findChild<QWidget *>(QStringLiteral("form-number"))->isVisibleTo(m_form.get()));
    EXPECT_FALSE(m_form->findChild<QWidget *>(QStringLiteral("form-number-readonly"))->isVisibleTo(m_form.get()));
    EXPECT_FALSE(m_form->findChild<QWidget *>(QStringLiteral("form-make-timecode"))->isVisibleTo(m_form.get()));
    EXPECT_FALSE(m_form->findChild<QWidget *>(QStringLiteral("form-desk-note"))->isVisibleTo(m_form.get()));
}

namespace {

// The contrast between a widget's fill (a pixel just inside its left edge, halfway down) and the colour that stands
// out most from it inside its outline (its text).
double textContrast(QWidget *widget)
{
    // The widget is drawn into an image of its own, so nothing lying over it on the screen can
    // change the result.
    const QImage image = widget->grab().toImage();
    constexpr int outline = 3;
    // The outline is left out on each side, or its colour could count as the one that stands out
    // most and hide a faint text.
    return strongestContrast(image, image.rect().adjusted(outline, outline, -outline, -outline),
                             image.pixelColor(outline, image.height() / 2));
}

} // namespace

TEST_F(SongFormTest, theChosenPlaceReadsClearlyWhileTheDeskIsOutOfReach)
{
    SongForm &f = form();
    f.show();
    pumpOnce();
    auto *app = f.findChild<QPushButton *>(QStringLiteral("form-where-app"));
    // Chosen and disabled at the same time is the state in question, so both are made sure of
    // before the contrast is measured.
    ASSERT_TRUE(app->isChecked());
    ASSERT_FALSE(app->isEnabled());
    EXPECT_GE(textContrast(app), 4.5);
}

// The form opened over the page as the library opens it.
class SongFormOnPageTest : public LibraryUiTest {
protected:
    // Measured from the window's corner and not the form's, so a form that moves or grows as a
    // whole shows up as well. A widget that isn't found gives (-1, -1).
    QPoint placeOf(const QString &key) const
    {
        auto *w = window->findChild<QWidget *>(key);
        return w ? w->mapTo(window.get(), QPoint(0, 0)) : QPoint(-1, -1);
    }
    void settle()
    {
        // Laying out one widget can post events that move others, so a single turn may not be
        // enough for places to come to rest.
        for (int i = 0; i < 3; ++i)
            pumpOnce();
    }
};

TEST_F(SongFormOnPageTest, theFormKeepsItsPlaceAsAProblemComesAndGoes)
{
    useSampleLibrary();
    openScreen();
    SongForm::editSong(screen, library().songs[0], *edits, *store, *link);
    settle();
    // The length is kept in the app only: what is typed there changes nothing but the problem line.
    auto *length = window->findChild<QLineEdit *>(QStringLiteral("form-length"));
    ASSERT_NE(length, nullptr);
    auto *problem = window->findChild<QLabel *>(QStringLiteral("form-problem"));
    // Taken before anything is typed, so each round is held against the opening place and not
    // against the round before.
    const QPoint save = placeOf(QStringLiteral("form-save"));
    const QPoint notes = placeOf(QStringLiteral("form-notes"));
    for (const QString &typed :
         {QStringLiteral("3:99"), QStringLiteral("3:42"), QStringLiteral("1:2:3"), QStringLiteral("")}) {
        length->setText(typed);
        settle();
        EXPECT_EQ(placeOf(QStringLiteral("form-save")), save) << typed.toStdString();
        EXPECT_EQ(placeOf(QStringLiteral("form-notes")), notes) << typed.toStdString();
        // True for 3:99 and 1:2:3, the two texts that can't be read. The empty text has no colon
        // and so expects no problem: a length may be left out, even though parseLength gives no
        // value for it.
        EXPECT_EQ(problem->isVisible() && !problem->text().isEmpty(), typed.contains(u':') && typed != u"3:42")
            << typed.toStdString();
    }
}

// A rename of a desk song turns the desk note from one line ("Changes to the name and BPM …") to two ("Save renames
// …"): the form keeps its size, so the field being typed in stays under the pointer.
TEST_F(SongFormOnPageTest, theFormKeepsItsPlaceAsTheDeskNoteGrowsToTwoLines)
{
    useSampleLibrary();
    deskRunsOurShowfile();
    const SongPtr song = deskSong(QStringLiteral("D1"), QStringLiteral("Intro"), 3);
    openScreen();
    SongForm *form = SongForm::editSong(screen, song, *edits, *store, *link);
    settle();
    auto *note = form->findChild<QLabel *>(QStringLiteral("form-desk-note"));
    auto *name = form->findChild<QLineEdit *>(QStringLiteral("form-name"));
    ASSERT_TRUE(note && name);
    const int line = QFontMetrics(note->font()).lineSpacing();
    // The text's own height, whatever room the label keeps for it.
    const auto textHeight = [note] {
        // Wraps at the label's present width, with a height far beyond need so that it never
        // limits the result.
        return QFontMetrics(note->font())
            .boundingRect(QRect(0, 0, note->width(), 10'000), Qt::TextWordWrap, note->text())
            .height();
    };
    ASSERT_LT(textHeight(), 2 * line) << "one line to begin with";
    const QPoint title = placeOf(QStringLiteral("form-title"));
    const QPoint field = placeOf(QStringLiteral("form-name"));
    const QPoint save = placeOf(QStringLiteral("form-save"));
    QTest::mouseClick(name, Qt::LeftButton);
    // Wherever the click put the cursor, the name is now a different one, which is what makes the
    // note speak of a rename.
    QTest::keyClicks(name, QStringLiteral(" Two"));
    settle();
    ASSERT_TRUE(note->text().startsWith(QStringLiteral("Save renames"))) << note->text().toStdString();
    // If the note had not grown, the places below would match without proving anything.
    ASSERT_GE(textHeight(), 2 * line) << "two lines now";
    EXPECT_EQ(placeOf(QStringLiteral("form-title")), title);
    EXPECT_EQ(placeOf(QStringLiteral("form-name")), field);
    EXPECT_EQ(placeOf(QStringLiteral("form-save")), save);
    expectGoodLayout(form);
}

// Choosing where a new song goes changes what the form asks, never where it stands or where the keys go: the name
// being typed takes the next letters, and the pointer stays over what it was over.
TEST_F(SongFormOnPageTest, aNewSongKeepsItsPlaceAndTheKeysAsItsPlaceOnTheDeskChanges)
{
    useSampleLibrary();
    deskRunsOurShowfile();
    openScreen();
    SongForm *form = SongForm::newSong(screen, *edits, *store, *link);
    settle();
    auto *name = form->findChild<QLineEdit *>(QStringLiteral("form-name"));
    // The keys go to the name only once it has the focus, so the test waits for the form to hand
    // it over before typing.
    ASSERT_TRUE(pumpUntil([name] { return name->hasFocus(); }));
    QTest::keyClicks(name, QStringLiteral("Hi"));
    const QPoint title = placeOf(QStringLiteral("form-title"));
    const QPoint save = placeOf(QStringLiteral("form-save"));
    const int height = form->height();
    // Goes to the app, back to the desk and to the app again, so both directions are tried. It
    // ends on the app, which is why Save reads Add song further down.
    for (const char *key : {"form-where-app", "form-where-desk", "form-where-app"}) {
        SCOPED_TRACE(key);
        auto *choice = form->findChild<QPushButton *>(QString::fromLatin1(key));
        QTest::mouseClick(choice, Qt::LeftButton);
        settle();
        EXPECT_EQ(placeOf(QStringLiteral("form-title")), title);
        EXPECT_EQ(placeOf(QStringLiteral("form-save")), save);
        EXPECT_EQ(form->height(), height);
        EXPECT_TRUE(name->hasFocus()) << "focus on " << QApplication::focusWidget()->objectName().toStdString();
    }
    // A click beside the fields leaves the keys in the name too.
    auto *body = form->findChild<QWidget *>(QStringLiteral("song-form-body"));
    QTest::mouseClick(body, Qt::LeftButton, {}, QPoint(body->width() - 4, 4));
    // Sent to whichever widget has the focus, not to the name itself, so the mark turns up after
    // Hi only if the click left the focus there.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("!"));
    EXPECT_EQ(name->text(), QStringLiteral("Hi!"));
    EXPECT_EQ(form->findChild<DeskButton *>(QStringLiteral("form-save"))->label(), QStringLiteral("Add song"));
    expectGoodLayout(form);
}

TEST_F(SongFormOnPageTest, theTimecodeTickStandsBesideTheStartField)
{
    useSampleLibrary();
    const SongPtr noTimecode = deskSong(QStringLiteral("S-HL"), QStringLiteral("Harbour Lights"), 27);
    openScreen();
    // The empty pointer stands for a new song; the other is a desk song that has no timecode yet.
    // Both are expected to offer the tick.
    for (const SongPtr &song : {SongPtr(), noTimecode}) {
        SongForm *form = song ? SongForm::editSong(screen, song, *edits, *store, *link)
                              : SongForm::newSong(screen, *edits, *store, *link);
        settle();
        auto *start = form->findChild<QWidget *>(QStringLiteral("form-start"));
        auto *tick = form->findChild<QWidget *>(QStringLiteral("form-make-timecode"));
        ASSERT_TRUE(tick->isVisible());
        // Both rectangles are brought into the form's coordinates, since the two widgets may have
        // different parents.
        const QRect field(start->mapTo(form, QPoint(0, 0)), start->size());
        const QRect box(tick->mapTo(form, QPoint(0, 0)), tick->size());
        // Beside means wholly to the right of the field, with heights that overlap; the two need
        // not line up exactly.
        EXPECT_GT(box.left(), field.right());
        EXPECT_LT(box.top(), field.bottom());
        EXPECT_GT(box.bottom(), field.top());
        ASSERT_NE(form->onClose, nullptr);
        // Closes the form the way the form itself would, so that the next round opens on a clear
        // page. Calling an empty callback would throw, hence the check before it.
        form->onClose();
        settle();
    }
}

} // namespace
