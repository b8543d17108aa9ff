/*
 * Takes the Song Library page through its visible states and hands the window to checkScreen under
 * a picture name. A test first prepares the shared library, link or fake desk, then opens the
 * page, drives it by clicks, menus or direct calls, and takes its picture last. State set before
 * openScreen is there from the page's first drawing, while changes made afterwards are mostly
 * followed by pumpOnce so that waiting events are handled before the picture. The form and import
 * tests open their dialogs over the same page, so the page is in those pictures too.
 */
#include "support/library_ui_fixture.h"

#include "library/ui/sheet_import_dialog.h"
#include "library/ui/song_form.h"
#include "library/ui/song_table.h"
#include "support/menus.h"
#include "support/screens.h"

#include <QApplication>
#include <QClipboard>

namespace {

// Pictures of the Song Library, the song form and the sheet import dialog, checked for their layout.
class ScreensSongLibrary : public LibraryUiTest {
protected:
    void SetUp() override
    {
        // The theme is applied before the base fixture sets itself up, so nothing made there
        // starts out in another look.
        useAppTheme();
        LibraryUiTest::SetUp();
    }

    // Selects by name, adding to the selection through Ctrl-clicks. Songs that share a name are
    // both clicked, and a name that isn't shown is passed over without a failure, so a wrong name
    // shows up only in the picture.
    void selectRows(const QStringList &names)
    {
        for (const QString &name : names) {
            // The list is held by value and fetched again for the next name: the loop below must
            // not walk a list that its own clicks are replacing.
            const std::vector<SongPtr> shown = screen->shownSongs(); // a click refreshes the list
            for (const SongPtr &song : shown) {
                if (song->name == name)
                    screen->click(song->uid, Qt::ControlModifier);
            }
        }
    }
};

TEST_F(ScreensSongLibrary, empty)
{
    openScreen();
    checkScreen(window.get(), QStringLiteral("song-library-empty"));
}

TEST_F(ScreensSongLibrary, songs)
{
    useSampleLibrary();
    // One song made in the app and not yet sent, one whose start waits for the desk.
    library().songs[2]->timecodeStartUnsent = true;
    openScreen();
    selectRows({library().songs[3]->name, library().songs[4]->name});
    SongRowsView *rows = screen->table()->rows();
    // Leaves a name editor open in the picture. Row 1 is the second row as the table shows it,
    // which need not be library().songs[1].
    rows->edit(rows->songModel().index(1, SongTableModel::name));
    pumpOnce();
    checkScreen(window.get(), QStringLiteral("song-library-songs"));
}

TEST_F(ScreensSongLibrary, songsAtTheEnd)
{
    useSampleLibrary();
    openScreen();
    // The app-only songs, the archived one last; sorted by name, descending.
    screen->sortBy(LibrarySort::Value::name);
    // The same column is asked for a second time: the two calls together leave the descending
    // order that puts the wanted songs at the end.
    screen->sortBy(LibrarySort::Value::name);
    screen->table()->rows()->scrollToBottom();
    pumpOnce();
    checkScreen(window.get(), QStringLiteral("song-library-songs-end"));
}

TEST_F(ScreensSongLibrary, paused)
{
    useSampleLibrary();
    // Paused before the page opens, so the page is built with the link already down.
    link->pause();
    openScreen();
    checkScreen(window.get(), QStringLiteral("song-library-paused"));
}

TEST_F(ScreensSongLibrary, notAnswering)
{
    useSampleLibrary();
    desk.script().silent = true;
    // The error is given straight to the sync, since the silent desk sends nothing itself.
    sync->handle(OscMessage(QStringLiteral("/bw/error"), {OscString{QStringLiteral("Macro 226 is write-protected.")}}));
    openScreen();
    // Without a request under way there would be nothing for the desk to leave unanswered, so the
    // test stops here if none was started.
    ASSERT_TRUE(sync->requestList());
    // Moves the test's own clock instead of waiting; the pump after it lets the page act on the
    // time that has passed.
    t.clock.advance(10'000);
    pumpOnce();
    checkScreen(window.get(), QStringLiteral("song-library-not-answering"));
}

TEST_F(ScreensSongLibrary, manyLongDeskErrors)
{
    useSampleLibrary();
    // Mixes short and very long messages: when i is 4, 8 and so on up to 40 the sentence is
    // repeated 40 times, otherwise it stands once. That makes 10 long and 30 short errors, for
    // macros 201 to 240; number 204, for example, comes as 40 copies of a 30-character sentence,
    // 1200 characters in all.
    for (int i = 1; i <= 40; ++i) {
        sync->handle(OscMessage(
            QStringLiteral("/bw/error"),
            {OscString{QStringLiteral("Macro %1 is write-protected. ").arg(200 + i).repeated(i % 4 ? 1 : 40)}}));
    }
    openScreen();
    checkScreen(window.get(), QStringLiteral("song-library-many-errors"));
}

TEST_F(ScreensSongLibrary, narrow)
{
    useSampleLibrary();
    openScreen(730, 780);
    // The size given here must match the one the page was opened with.
    checkScreen(window.get(), QStringLiteral("song-library-narrow"), QSize(730, 780));
}

// A library and a song with very long names: the title shortens itself and the header's buttons stay on the page,
// at 1200 × 780 and at the page's minimum.
TEST_F(ScreensSongLibrary, longNames)
{
    useSampleLibrary();
    // Five copies of 35 characters, less the last space, make a name of 174 characters.
    library().name = QStringLiteral("The Midnight Ramblers Touring Crew ").repeated(5).trimmed();
    library().songs[0]->name = QStringLiteral("Neon Highway Extended Live Version ").repeated(5).trimmed();
    openScreen();
    checkScreen(window.get(), QStringLiteral("song-library-long-names"));
}

TEST_F(ScreensSongLibrary, deleteSongWithALongName)
{
    useSampleLibrary();
    library().songs[0]->name = QStringLiteral("Neon Highway Extended Live Version ").repeated(5).trimmed();
    openScreen();
    openRowMenu(library().songs[0]);
    // The label comes from namedMenuItem, not from the full name put together here, so the search
    // uses the text that helper makes for such a long name.
    chooseInOpenMenu(
        namedMenuItem(QStringLiteral("delete"), QStringLiteral("Delete %1…"), library().songs[0]->name).label);
    pumpOnce();
    ASSERT_NE(dialog(), nullptr);
    checkScreen(window.get(), QStringLiteral("song-library-delete-long-name"));
}

TEST_F(ScreensSongLibrary, newSongForm)
{
    useSampleLibrary();
    openScreen();
    SongForm::newSong(screen, *edits, *store, *link);
    pumpOnce();
    checkScreen(window.get(), QStringLiteral("song-form-new"));
}

TEST_F(ScreensSongLibrary, existingSongFormWithAProblem)
{
    useSampleLibrary();
    openScreen();
    SongForm *form = SongForm::editSong(screen, library().songs[0], *edits, *store, *link);
    pumpOnce();
    // The form opens on a song from the sample library; only this value, typed over its BPM,
    // brings up the problem.
    form->findChild<QLineEdit *>(QStringLiteral("form-bpm"))->setText(QStringLiteral("401"));
    checkScreen(window.get(), QStringLiteral("song-form-existing-problem"));
}

// Edit Song opened as an operator opens it: the row's menu, then "Edit…".
TEST_F(ScreensSongLibrary, editSongFormOfADeskSongWithAStart)
{
    useSampleLibrary();
    openScreen();
    openRowMenu(library().songs[0]);
    chooseInOpenMenu(QStringLiteral("Edit…"));
    ASSERT_NE(window->findChild<SongForm *>(), nullptr);
    checkScreen(window.get(), QStringLiteral("song-form-edit-desk-song"));
}

TEST_F(ScreensSongLibrary, editSongFormOfADeskSongWithoutATimecode)
{
    useSampleLibrary();
    // Heard from the desk with no timecode and no start: the form offers to make one.
    const SongPtr song = deskSong(QStringLiteral("S-HL"), QStringLiteral("Harbour Lights"), 27);
    openScreen();
    openRowMenu(song);
    chooseInOpenMenu(QStringLiteral("Edit…"));
    ASSERT_NE(window->findChild<SongForm *>(), nullptr);
    checkScreen(window.get(), QStringLiteral("song-form-edit-desk-song-no-timecode"));
}

TEST_F(ScreensSongLibrary, sheetImportPreview)
{
    useSampleLibrary();
    openScreen();
    // The lines cover different outcomes in one preview: number 1 with the title of a library
    // song, a new song without a number, a line marked FALSE, a numbered song without a start, and
    // a title that differs from the second line's only in its capitals. The library song's name
    // goes in unquoted, so it must not hold a comma.
    const QString sheet = QStringLiteral(",MA ID,Title,BPM,SMPTE start (25 fps),Length,Notes\n"
                                         "TRUE,1,%1,128,01:00:00:00,4:05,\n"
                                         "TRUE,,Brand New Song,96,01:30:00:00,3:30,Acoustic\n"
                                         "FALSE,2,Somebody Else,110,,,\n"
                                         "TRUE,40,Late Addition,120,,,\n"
                                         "TRUE,,Brand new song,100,,,\n")
                              .arg(library().songs[0]->name);
    previewSheet(screen, sheet, *edits, *store, t.clock, {});
    pumpOnce();
    checkScreen(window.get(), QStringLiteral("sheet-import-preview"));
}

TEST_F(ScreensSongLibrary, sheetImportRefused)
{
    useSampleLibrary();
    openScreen();
    // The only song's title is one character over the longest cell allowed, which is enough to
    // have the sheet refused.
    previewSheet(screen, QStringLiteral("Title\n") + QString(SheetImport::longestCell + 1, u'x'), *edits, *store,
                 t.clock, {});
    pumpOnce();
    checkScreen(window.get(), QStringLiteral("sheet-import-refused"));
}

} // namespace
