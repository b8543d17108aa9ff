/*
 * Each test builds one state of the Desk Setup page from the sample library and a fake desk, then
 * hands the window to checkScreen under a picture name. The usual path is to load the sample,
 * shape the desk's state or the stored setup, open the page, and then choose a macro or press a
 * button if the picture needs it. Desk state is set before the page opens, so the page is built on
 * it. Choosing and pressing come after, since they look up widgets inside the window.
 */
#include "desk_setup_ui_fixture.h"

#include "support/screens.h"
#include "sync/ui/desk_setup_dialogs.h"
#include "sync/ui/desk_setup_editor.h"
#include "theme/ui/segmented_buttons.h"

#include <QAbstractButton>
#include <QTextEdit>

namespace {

// Pictures of the Desk Setup page, its editor with each kind of line, and its dialogs, checked for their layout.
class ScreensDeskSetup : public DeskSetupUiTest {
protected:
    // The theme goes on before the base fixture runs, and so before openPage builds any widget.
    void SetUp() override
    {
        useAppTheme();
        DeskSetupUiTest::SetUp();
    }

    // The page alone in a window of the page's share of the main window at its minimum size.
    DeskSetupScreen &pageOn(QSize size = screenSize)
    {
        openPage(size.width(), size.height());
        // Qt enlarges a window that is smaller than its minimum size, so the smaller of the two
        // values is taken on each axis to keep the requested size.
        window->setMinimumSize(std::min(size.width(), minimumPage.width()),
                               std::min(size.height(), minimumPage.height()));
        return *page;
    }

    // Pass the dialog as `in` when its own chooser is meant; otherwise the search covers the whole
    // window, page included. Matching is by the start of the label, and each segment that matches
    // is clicked.
    void chooseMacro(const QString &name, QWidget *in = nullptr)
    {
        auto *chooser = (in ? in : window.get())->findChild<SegmentedButtons *>(QStringLiteral("desk-setup-macro"));
        for (QAbstractButton *segment : chooser->segmentButtons()) {
            if (segment->text().startsWith(name))
                QTest::mouseClick(segment, Qt::LeftButton);
        }
        pumpOnce();
    }

    // Returns void because ASSERT_TRUE leaves the function with a plain return.
    void differentOnDesk()
    {
        deskRunsOurShowfile();
        ASSERT_TRUE(deskHolds(changedIn({"SongStart", "Song Macro"})));
    }
};

TEST_F(ScreensDeskSetup, sameAsTheDesk)
{
    useSample();
    deskRunsOurShowfile();
    // Reporting the library's own checksum makes both sides equal without giving the desk any
    // macro lines.
    listWithChecksum(library().deskSetup().checksum());
    pageOn();
    checkScreen(window.get(), QStringLiteral("desk-setup-same"));
}

TEST_F(ScreensDeskSetup, differentWithTheSongMacro)
{
    useSample();
    differentOnDesk();
    pageOn();
    chooseMacro(QStringLiteral("Song Macro"));
    checkScreen(window.get(), QStringLiteral("desk-setup-different-song-macro"));
}

TEST_F(ScreensDeskSetup, checkingWithStoredViews)
{
    useSample();
    deskRunsOurShowfile();
    DeskSetup setup = library().deskSetup();
    // The macro is edited as a copy and set back into a local setup; the library sees the change
    // only through setDeskSetup.
    DeskMacro scroll = setup.macro(DeskSetup::windowScroll)->copy();
    // Two ranges, views 1 to 4 and view 9 alone, written before the extra line is appended.
    DeskSetup::setStoredViews(StoredViews::Ranges{{1, 4}, {9, 9}}, scroll.lines);
    scroll.lines.emplace_back(QStringLiteral("Off Sequence Thru"), QString(), false);
    setup.set(std::move(scroll));
    store->setDeskSetup(store->active(), setup);
    pageOn();
    chooseMacro(QStringLiteral("WindowScroll"));
    checkScreen(window.get(), QStringLiteral("desk-setup-checking-window-scroll"));
}

// The desk's lines were asked for and did not come: why stands where "Checking the desk…" would, at the narrowest.
TEST_F(ScreensDeskSetup, fetchFailedNarrow)
{
    useSample();
    deskRunsOurShowfile();
    // The fault must be in place before the differing checksum below sets off the fetch.
    desk.script().transferFault = FakeDesk::TransferFault::neverConnects;
    listWithChecksum(changedIn({QStringLiteral("SongStart")}).checksum());
    // Waits for the request to go out before moving the clock, so the whole timeout passes while
    // the fetch is pending, with no real waiting.
    ASSERT_TRUE(pumpUntil([&] { return !deskCalls(QStringLiteral("macros")).isEmpty(); }));
    t.clock.advance(DeskSetupSync::fetchTimeoutMs);
    ASSERT_TRUE(pumpUntil([&] { return setupSync->fetchProblem().has_value(); }));
    pageOn(minimumPage);
    checkScreen(window.get(), QStringLiteral("desk-setup-fetch-failed-narrow"), minimumPage);
}

TEST_F(ScreensDeskSetup, notOnDeskNarrow)
{
    useSample();
    pageOn(minimumPage);
    checkScreen(window.get(), QStringLiteral("desk-setup-not-on-desk-narrow"), minimumPage);
}

TEST_F(ScreensDeskSetup, pausedNarrowSongMacro)
{
    useSample();
    deskRunsOurShowfile();
    // Pausing follows the showfile setup, so the page opens on a link that is already paused.
    link->pause();
    pageOn(minimumPage);
    chooseMacro(QStringLiteral("Song Macro"));
    checkScreen(window.get(), QStringLiteral("desk-setup-paused-narrow-song-macro"), minimumPage);
}

TEST_F(ScreensDeskSetup, aLongMacroWithNotes)
{
    useSample();
    DeskSetup setup = library().deskSetup();
    DeskMacro start = setup.macro(DeskSetup::songStart)->copy();
    start.lines[0].note = QStringLiteral("Picks the song's main sequence");
    // The two literals join into one command line, long enough to wrap.
    start.lines.emplace_back(QStringLiteral("Go+ Sequence $SongID Cue 1 Fade 2 ; Master 2.1 At 100 Fade 3 ; "
                                            "Assign Sequence $SongID At Page $SongPageID.201"),
                             QStringLiteral("A long line that wraps over several rows"));
    setup.set(std::move(start));
    store->setDeskSetup(store->active(), setup);
    pageOn();
    checkScreen(window.get(), QStringLiteral("desk-setup-long-macro"));
}

TEST_F(ScreensDeskSetup, defaultSetupDialog)
{
    useSample();
    pageOn();
    press(QStringLiteral("desk-setup-default"));
    ASSERT_NE(dialog(), nullptr);
    // The search is limited to the dialog, so the page's chooser behind it is left alone.
    chooseMacro(QStringLiteral("Song Macro"), dialog());
    checkScreen(window.get(), QStringLiteral("desk-setup-default-dialog"));
}

TEST_F(ScreensDeskSetup, songNumbersDialog)
{
    useSample();
    deskRunsOurShowfile();
    library().songs.clear();
    pageOn();
    press(QStringLiteral("desk-setup-song-numbers"));
    ASSERT_NE(dialog(), nullptr);
    auto *field = dialog()->findChild<QLineEdit *>(QStringLiteral("song-numbers-last"));
    // Selecting everything first makes the typed 1001 replace the field's value instead of adding
    // to it.
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("1001"));
    pumpOnce();
    checkScreen(window.get(), QStringLiteral("desk-setup-song-numbers"));
}

TEST_F(ScreensDeskSetup, songNumbersDialogReadOnly)
{
    useSample();
    deskRunsOurShowfile();
    link->pause();
    pageOn();
    press(QStringLiteral("desk-setup-song-numbers"));
    ASSERT_NE(dialog(), nullptr);
    checkScreen(window.get(), QStringLiteral("desk-setup-song-numbers-read-only"));
}

} // namespace
