/*
 * Brings the desk pages into a chosen state, shows them in a window and hands that window to
 * checkScreen under a picture name. Setup and showfile differences come from real reads over the
 * fake desk, while name and BPM differences are put straight into the store. The scan page is fed
 * with a scan text that the fake desk serves. Work that runs over the link is waited for with
 * pumpUntil, so that the picture shows its end and not a state in between.
 */
#include "desk_pages_fixture.h"

#include "support/screens.h"
#include "sync/ui/differences_banner.h"
#include "sync/ui/differences_dialog.h"
#include "sync/ui/differences_dialog_rows.h"
#include "sync/ui/existing_songs_screen.h"

namespace {

// Pictures of the differences banner and dialog and of the Scan for Existing Songs page, over the sample
// library, checked for their layout.
class ScreensDeskPages : public DeskPagesTest {
protected:
    static inline const QSize narrow{730, 548};

    void SetUp() override
    {
        useAppTheme();
        DeskPagesTest::SetUp();
        // This makes the controllers anew, so it has to come before a banner or page takes
        // references to them.
        useSample();
    }

    // The window holds a stand-in page under the banner, as the root view stacks them.
    void openBanner(QSize minimum = narrow)
    {
        auto *page = new QWidget;
        auto *column = new QVBoxLayout(page);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        // Differences held by the store are settled through the callback; for the other two kinds
        // the banner is given the syncs themselves.
        banner = new DeskDifferencesBanner(
            *store, [this](const DeskDifference &d, bool useDesk) { showSync->settle(d, useDesk); }, *showfileSync,
            *setupSync);
        column->addWidget(banner);
        auto *rest = new QWidget;
        rest->setObjectName(QStringLiteral("page"));
        // The stretch gives this widget the height that is left, so the banner takes no more than
        // it needs.
        column->addWidget(rest, 1);
        showInWindow(page);
        // The window was opened at 1200 by 780, and a minimum does not shrink it; it only sets how
        // small the window may become.
        window->setMinimumSize(minimum);
    }

    // Differences of all three kinds: the desk's list has another name and BPM for a song, the showfile's copy
    // other notes for the first song, and the desk other SongStart lines and no Song Macro.
    void everyKindDiffers()
    {
        // One macro with an added line and the last one removed make up the two setup differences
        // asserted below.
        DeskSetup deskSetup = changedIn({DeskSetup::songStart.toString()});
        deskSetup.macros.pop_back();
        const ShowfileLibrary copy = ShowfileLibrary::of(library());
        // The song is looked up by its key because the first song of the copy need not be the
        // first in the library's own list.
        const QString firstKey = copy.songs().at(0).key;
        // The library's notes and the desk's both depart from the agreed text, each in its own
        // way, so neither side can be taken as simply the newer one.
        library().song(firstKey)->notes = QStringLiteral("Count in on the hi-hat, four bars.");
        showfileNotesDiffer(QStringLiteral("Count in on the hi-hat."),
                            QStringLiteral("Count in on the hi-hat; long fade at the end."));
        // This comes after showfileNotesDiffer: with a library payload in place, deskHoldsSetup
        // leaves the agreed copy alone. The other way round it would first record the present
        // notes as agreed.
        deskHoldsSetup(deskSetup, QStringLiteral("R2"));
        ASSERT_EQ(showfileSync->differences().size(), 1u);
        ASSERT_EQ(setupSync->differences().size(), 2u);

        SongPtr song = library().songs.at(3);
        DeskDifference name;
        name.kind = DeskDifferenceKind::name;
        name.uid = song->uid;
        name.songName = song->name;
        name.label = QStringLiteral("Name");
        name.appText = song->name;
        name.deskText = song->name.toUpper() + QStringLiteral(" (NEW MIX)");
        name.deskName = name.deskText;
        name.appChanged = true;
        name.hadDeskValue = true;
        DeskDifference bpm;
        bpm.kind = DeskDifferenceKind::bpm;
        bpm.uid = song->uid;
        bpm.songName = song->name;
        bpm.label = QStringLiteral("BPM");
        bpm.appText = QString::number(song->bpm);
        bpm.deskText = QString::number(song->bpm + 4);
        // The text to show and the value to take over are separate fields and have to match: a
        // song at 120 gives "124" and 124.
        bpm.deskBPM = song->bpm + 4;
        // Put in once the list and the fetches that follow it are done, as deskHoldsSetup waits
        // for them.
        store->setDeskDifferences({name, bpm});
        pumpOnce();
    }

    void review()
    {
        banner->review();
        pumpOnce();
        // Checked here because the tests go on to use the dialog; a failure ends this helper but
        // not the test that called it.
        ASSERT_NE(dialog(), nullptr);
    }

    ExistingSongsScreen &openScan()
    {
        scan = new ExistingSongsScreen(*existing, *store, *sync);
        showInWindow(scan);
        window->setMinimumSize(narrow);
        return *scan;
    }

    // Twenty songs made by hand, several with a variant or two, some sharing a sequence, an old song macro each
    // for a few, cue commands that name what moves and timecodes of no song.
    [[nodiscard]] static QString twentySongs()
    {
        const QStringList names{"Opener",         "Midnight Train", "Glass Houses", "Neon Rain", "Slow Burn",
                                "Harbour Lights", "Paper Moon",     "Wildfire",     "Static",    "Long Way Home",
                                "Blue Hour",      "Firefly",        "Undertow",     "Satellite", "Ghost Town",
                                "Silver Lining",  "Daybreak",       "The River",    "Afterglow", "Encore"};
        QString text = QStringLiteral("V\t1\n");
        // Counts up for every song and every variant. The third song gets 12 and its variant 13,
        // so the fourth song starts at 14. With twenty songs and six variants the last sequence is
        // 35.
        int sequence = 10;
        for (int i = 0; i < names.size(); ++i) {
            const QString name = names[i];
            const int tc = i + 1;
            text += QStringLiteral("T\t%1\t%2\ts%3\n").arg(tc).arg(name).arg(sequence);
            // Every song's entry also names sequence 9, which makes it the one they all share.
            text += QStringLiteral("P\t%1\t%2\ts%3@201 s9@202\n").arg(tc).arg(name).arg(sequence);
            text += QStringLiteral("Q\t%1\t%2\th%3 g%3\n").arg(sequence).arg(name).arg(tc);
            text += QStringLiteral("H\t%1\t%2 wave\n").arg(tc).arg(name);
            text += QStringLiteral("G\t%1\t%2 noise\n").arg(tc).arg(name);
            ++sequence;
            // True for i = 2, 8 and 14, which puts these variants at timecodes 42, 48 and 54,
            // clear of the songs' own 1 to 20.
            if (i % 6 == 2) {
                const QString variant = name + QStringLiteral(" (Acoustic)");
                text += QStringLiteral("T\t%1\t%2\ts%3\n").arg(40 + i).arg(variant).arg(sequence);
                text += QStringLiteral("Q\t%1\t%2\n").arg(sequence).arg(variant);
                ++sequence;
            }
            // True for i = 4, 11 and 18, giving timecodes 64, 71 and 78. The long suffix gives the
            // layout a name that is hard to fit.
            if (i % 7 == 4) {
                const QString variant = name + QStringLiteral(" - Extended Live Version With Strings");
                text += QStringLiteral("T\t%1\t%2\ts%3\n").arg(60 + i).arg(variant).arg(sequence);
                text += QStringLiteral("Q\t%1\t%2\n").arg(sequence).arg(variant);
                ++sequence;
            }
            // The counter has already moved on, so one less is the song's own sequence: for i = 0
            // it stands at 11 and the line names 10. None of these songs (i = 0, 5, 10 and 15) has
            // a variant that would come in between.
            if (i % 5 == 0)
                text += QStringLiteral("M\t%1\t%2\t\t%3\t\t%4\n").arg(120 + i).arg(name).arg(sequence - 1).arg(100 + i);
        }
        // Sequences 9 and 101 lie outside the songs' 10 to 35, so they belong to no single song.
        text += QStringLiteral("Q\t9\tStrobes\n");
        text += QStringLiteral("Q\t101\tHouse lights\n");
        text += QStringLiteral("T\t90\tRehearsal\ts101\n");
        // Sequence 10 starts the second song's sequence, and 12 switches off that of its own
        // variant, 13.
        text += QStringLiteral("C\t10\t1500\ts10\tGo Sequence 11\n");
        text += QStringLiteral("C\t12\t2000\ts12\tOff Sequence 13\n");
        return text;
    }

    void scanNow(const QString &text)
    {
        // The reply has to be in place before the scan is asked for, since the fake desk answers
        // from its script.
        desk.script().payloads.insert(QStringLiteral("scanshow"), lengthFramed(text.toUtf8()));
        ASSERT_TRUE(existing->requestScan());
        ASSERT_TRUE(pumpUntil([&] { return !existing->scanning(); }));
        pumpOnce();
        pumpOnce();
    }

    // The window's widget tree owns both once they are laid out in it, so these pointers are good
    // only as long as that window.
    DeskDifferencesBanner *banner = nullptr;
    ExistingSongsScreen *scan = nullptr;
};

TEST_F(ScreensDeskPages, differencesBanner)
{
    everyKindDiffers();
    openBanner();
    checkScreen(window.get(), QStringLiteral("differences-banner"));
}

TEST_F(ScreensDeskPages, differencesDialogOne)
{
    everyKindDiffers();
    // Five differences go down to one: the name and BPM are emptied here, the notes are settled
    // and SongStart is taken from the desk. The macro missing on the desk is left.
    store->setDeskDifferences({});
    showfileSync->settle(showfileSync->differences().at(0), true);
    setupSync->takeDeskMacro(DeskSetup::songStart.toString());
    pumpOnce();
    ASSERT_EQ(setupSync->differences().size(), 1u);
    openBanner();
    review();
    checkScreen(window.get(), QStringLiteral("differences-dialog-one"));
}

TEST_F(ScreensDeskPages, differencesDialogEveryKind)
{
    everyKindDiffers();
    // This comes to 730 by 548, the same as the default minimum.
    openBanner(QSize(960 - 230, 600 - 52));
    review();
    checkScreen(window.get(), QStringLiteral("differences-dialog-several"));
}

TEST_F(ScreensDeskPages, differencesDialogEmptied)
{
    everyKindDiffers();
    openBanner();
    review();
    // The lists emptied by themselves while it was open: it stays, with nothing in it.
    store->setDeskDifferences({});
    showfileSync->settle(showfileSync->differences().at(0), true);
    // The desk now reports the library's own lines.
    listWith(QStringLiteral("R2"), librarySetup().checksum());
    // Emptied once more after the list, so that nothing its handling may have added gets into the
    // picture.
    store->setDeskDifferences({});
    pumpOnce();
    ASSERT_TRUE(setupSync->differences().empty());
    ASSERT_TRUE(showfileSync->differences().empty());
    // The emptied lists alone must not close the dialog, or there would be nothing to picture.
    ASSERT_NE(dialog(), nullptr);
    checkScreen(window.get(), QStringLiteral("differences-dialog-empty"));
}

// On the desk the scroll line's note was changed: the row shows the two notes, the lines reading the same.
TEST_F(ScreensDeskPages, differencesDialogNotes)
{
    DeskSetup deskSetup = librarySetup();
    DeskMacro scroll = deskSetup.macro(DeskSetup::windowScroll.toString())->copy();
    scroll.lines.at(0).note = QStringLiteral("Pools on the main screen only");
    deskSetup.set(std::move(scroll));
    // No library payload is set here, so the library and the showfile count as agreed and only the
    // setup differs.
    deskHoldsSetup(deskSetup, QStringLiteral("R2"));
    ASSERT_EQ(setupSync->differences().size(), 1u);
    openBanner();
    review();
    checkScreen(window.get(), QStringLiteral("differences-dialog-notes"));
}

// A SongStart macro of forty lines, one of them changed on the desk far down: both values show that line, marked,
// under "…" for the lines above it.
TEST_F(ScreensDeskPages, differencesDialogLongMacro)
{
    DeskSetup setup = librarySetup();
    DeskMacro songStart = setup.macro(DeskSetup::songStart.toString())->copy();
    songStart.lines.clear();
    for (int i = 1; i <= 40; ++i)
        songStart.lines.emplace_back(QStringLiteral("Go+ Sequence %1").arg(i));
    // The library gets a copy because songStart is still needed: it is changed below and then
    // moved into the desk's setup.
    setup.set(songStart.copy());
    // Stored before deskHoldsSetup, which records the library as it stands as the agreed copy.
    library().setDeskSetup(setup);
    // Index 34 is the thirty-fifth line, so "Go+ Sequence 35" becomes "Go+ Sequence 350 Cue 2"
    // with thirty-four equal lines above it.
    songStart.lines.at(34).command = QStringLiteral("Go+ Sequence 350 Cue 2");
    DeskSetup deskSetup = setup;
    deskSetup.set(std::move(songStart));
    deskHoldsSetup(deskSetup, QStringLiteral("R2"));
    ASSERT_EQ(setupSync->differences().size(), 1u);
    openBanner();
    review();
    checkScreen(window.get(), QStringLiteral("differences-dialog-long-macro"));
}

// A thousand songs named otherwise on the desk, and a SongStart line on the desk that is one long command: the
// table's end shows the macro with its value cut after its last allowed line.
TEST_F(ScreensDeskPages, differencesDialogThousandRows)
{
    DeskSetup deskSetup = librarySetup();
    DeskMacro songStart = deskSetup.macro(DeskSetup::songStart.toString())->copy();
    // The piece is 32 characters long, so this is a single command of 6400 characters that has to
    // wrap.
    songStart.lines.emplace_back(QStringLiteral("Go+ Sequence 12 At 100 Fade 2 ; ").repeated(200));
    deskSetup.set(std::move(songStart));
    deskHoldsSetup(deskSetup, QStringLiteral("R2"));
    ASSERT_EQ(setupSync->differences().size(), 1u);
    std::vector<DeskDifference> many;
    for (int i = 0; i < 1000; ++i) {
        DeskDifference name;
        name.kind = DeskDifferenceKind::name;
        name.uid = QStringLiteral("U%1").arg(i);
        name.songName = QStringLiteral("Song number %1").arg(i + 1);
        name.label = QStringLiteral("Name");
        name.appText = name.songName;
        name.deskText = name.songName.toUpper();
        name.deskName = name.deskText;
        name.appChanged = true;
        name.hadDeskValue = true;
        many.push_back(name);
    }
    store->setDeskDifferences(many);
    openBanner();
    review();
    auto *open = dialog()->findChild<DeskDifferencesDialog *>();
    // A thousand names and the one macro.
    ASSERT_EQ(open->shownRowCount(), 1001);
    // The macro is at the end of the table, out of view until it is scrolled there.
    open->table()->scrollToBottom();
    pumpOnce();
    checkScreen(window.get(), QStringLiteral("differences-dialog-thousand"));
}

TEST_F(ScreensDeskPages, scanBefore)
{
    openScan();
    checkScreen(window.get(), QStringLiteral("scan-before"));
}

TEST_F(ScreensDeskPages, scanPaused)
{
    // Paused before the page is made, so the page has to show the pause from its first layout.
    link->pause();
    openScan();
    checkScreen(window.get(), QStringLiteral("scan-paused"));
}

TEST_F(ScreensDeskPages, scanTwentySongs)
{
    openScan();
    scanNow(twentySongs());
    // Fatal, since the songs at places 2 and 4 are used next.
    ASSERT_GE(scan->plan()->songs.size(), 20);
    scan->toggleExpanded(scan->plan()->songs.at(2).key);
    scan->toggleExpanded(scan->plan()->songs.at(4).key);
    pumpOnce();
    pumpOnce();
    checkScreen(window.get(), QStringLiteral("scan-plan"));
}

TEST_F(ScreensDeskPages, scanPlanWithChoices)
{
    openScan();
    scanNow(QString::fromUtf8(testData(QStringLiteral("scan/showfile.scan"))));
    // Songs are named by the key made from their title, so these choices do not depend on the
    // order of the plan.
    scan->setOwnSong(ExistingSongPlan::key(QStringLiteral("Ballad (Acoustic)")), true);
    scan->toggleExpanded(ExistingSongPlan::key(QStringLiteral("Ballad")));
    scan->setLeftOut(ExistingSongPlan::key(QStringLiteral("Opener")), true);
    pumpOnce();
    pumpOnce();
    checkScreen(window.get(), QStringLiteral("scan-plan-choices"));
}

// A re-scan that a stranger's connection kept from coming: the held scan stays, the failure under the button.
TEST_F(ScreensDeskPages, scanFailed)
{
    openScan();
    scanNow(twentySongs());
    // Set only after a first scan has come through, so there is a held scan for the page to keep.
    desk.script().transferFault = FakeDesk::TransferFault::fromStranger;
    ASSERT_TRUE(existing->requestScan());
    // The clock moves only after the stranger's connection has been logged as a problem; moved
    // sooner, the scan could time out before that had happened.
    ASSERT_TRUE(pumpUntil([&] { return !loggedTexts(link->log(), LogKind::problem).isEmpty(); }));
    // The test clock is moved by the whole timeout, so nobody waits for it in real time.
    t.clock.advance(ExistingSongsSync::timeoutMs);
    ASSERT_TRUE(pumpUntil([&] { return !existing->scanning(); }));
    pumpOnce();
    pumpOnce();
    checkScreen(window.get(), QStringLiteral("scan-failed"));
}

// The showfile's copy did not come and one thing differs: the banner says both, Review beside them.
TEST_F(ScreensDeskPages, differencesBannerReadFailed)
{
    deskRunsOurShowfile();
    library().showfileBaseID = sf1;
    library().showfileRevision = QStringLiteral("R1");
    library().showfileBase = ShowfileLibrary::of(library()).encode();
    openBanner();
    // The header promises 900 bytes but only nine follow, so the copy cannot be read in full.
    desk.script().payloads.insert(QStringLiteral("library"), QByteArray("R2\t\t900\n{\"songs\":"));
    // Revision R2 differs from the agreed R1, which makes the showfile's copy worth fetching,
    // while the library's own checksum keeps the setup out of it. The banner is already open and
    // has to pick up the failure by itself.
    listWith(QStringLiteral("R2"), librarySetup().checksum());
    ASSERT_TRUE(pumpUntil([&] { return showfileSync->readProblem().has_value(); }));
    SongPtr song = library().songs.at(3);
    DeskDifference name;
    name.uid = song->uid;
    name.songName = song->name;
    name.label = QStringLiteral("Name");
    name.appText = song->name;
    name.deskText = song->name.toUpper();
    store->setDeskDifferences({name});
    pumpOnce();
    checkScreen(window.get(), QStringLiteral("differences-banner-read-failed"));
}

TEST_F(ScreensDeskPages, scanConverted)
{
    openScan();
    scanNow(twentySongs());
    ASSERT_TRUE(existing->convert(*scan->plan()));
    // The desk must have fetched the conversion before its answer is played in by hand; an answer
    // ahead of the request would not be the order a desk works in.
    ASSERT_TRUE(pumpUntil([&] { return desk.fetched(QStringLiteral("convert")).has_value(); }));
    sync->handle(OscMessage(QStringLiteral("/bw/converted"),
                            {OscInt{20}, OscInt{57}, OscInt{4}, OscString{QStringLiteral("done")}}));
    pumpOnce();
    pumpOnce();
    checkScreen(window.get(), QStringLiteral("scan-converted"));
}

} // namespace

namespace {

TEST_F(ScreensDeskPages, differencesDialogNarrow)
{
    everyKindDiffers();
    openBanner();
    review();
    // The same differences as in the wide picture, checked at the narrow size, where the rows have
    // the least room.
    checkScreen(window.get(), QStringLiteral("differences-dialog-narrow"), narrow);
}

TEST_F(ScreensDeskPages, scanPlanNarrow)
{
    openScan();
    scanNow(twentySongs());
    // One song is opened, so that its details have to fit the narrow width as well.
    scan->toggleExpanded(scan->plan()->songs.at(4).key);
    pumpOnce();
    pumpOnce();
    checkScreen(window.get(), QStringLiteral("scan-plan-narrow"), narrow);
}

} // namespace
