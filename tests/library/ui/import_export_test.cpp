/*
 * Checks import and export from the library screen, from the chosen action to the finished file,
 * the preview or the message. A test first queues the answer the file dialog will give, then calls
 * importExport() with the action's name, and then pumps until the result shows, since the work may
 * go on after the call returns. A failed export is reported in a dialog, a failed import in the
 * screen's status note.
 */
#include "support/library_ui_fixture.h"

#include "library/ui/sheet_import_dialog.h"

#include <QDir>
#include <QFile>
#include <QLabel>

namespace {

class LibraryImportExportTest : public LibraryUiTest {
protected:
    [[nodiscard]] QString folder() const { return t.platform.appSupportFolder(); }
    // No note and an empty note read the same here, so a test can simply wait for text.
    [[nodiscard]] QString status() const { return screen->statusNote().value_or(QString()); }
};

TEST_F(LibraryImportExportTest, theCsvExportWritesTheShownSongsWhereTheUserChose)
{
    appSong(QStringLiteral("Alpha"), 1);
    appSong(QStringLiteral("Beta"), 2);
    openScreen();
    // The filter leaves only Beta on the screen, and the export has to follow what is shown.
    search->setText(QStringLiteral("bet"));
    const QString path = folder() + QStringLiteral("/out.csv");
    t.platform.dialogAnswers.push_back(path);
    screen->importExport(QStringLiteral("csv"));
    ASSERT_TRUE(pumpUntil([&path] { return QFile::exists(path); }));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // The file starts with the UTF-8 byte order mark, by which spreadsheet programs recognise the
    // encoding.
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF#,Song,BPM,Click,SMPTE start (30 fps),Notes\n"));
    // Beta keeps its own number 2 although it is the only row. The two empty fields at the end are
    // the start and the notes.
    EXPECT_TRUE(bytes.contains("2,Beta,120,No,,"));
    EXPECT_FALSE(bytes.contains("Alpha")) << "only the songs shown";
}

TEST_F(LibraryImportExportTest, aCancelledSaveDialogWritesNothingAndAFailedWriteSaysSo)
{
    appSong(QStringLiteral("Alpha"), 1);
    openScreen();
    // An empty answer stands for a cancelled dialog: no file and no error message may follow.
    t.platform.dialogAnswers.push_back(std::nullopt);
    screen->importExport(QStringLiteral("pdf"));
    pumpOnce();
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_EQ(QDir(folder()).entryList({QStringLiteral("*.pdf")}).size(), 0);

    // The folders in this path do not exist, so opening the file for writing fails.
    t.platform.dialogAnswers.push_back(folder() + QStringLiteral("/no/such/folder/out.csv"));
    screen->importExport(QStringLiteral("csv"));
    ASSERT_TRUE(pumpUntil([this] { return dialog() != nullptr; }));
    EXPECT_EQ(dialog()->title(), QStringLiteral("Couldn't do that"));
    EXPECT_TRUE(dialogText().startsWith(QStringLiteral("Couldn't save the file: ")));
}

// The PDF is written under a dialog that counts its pages and closes once the file is whole; Cancel stops it and
// leaves nothing behind.
TEST_F(LibraryImportExportTest, thePdfIsWrittenUnderADialogThatCountsItsPagesAndCancelLeavesNoFile)
{
#if defined(Q_OS_WIN)
    GTEST_SKIP() << "on Windows the PDF is written in one go on the UI thread, so a list has nothing left to cancel";
#endif
    // Thirty songs fill two pages, which is where the "of 2" below comes from.
    for (int i = 1; i <= 30; ++i)
        appSong(QStringLiteral("Song %1").arg(i), i);
    openScreen();
    const QString path = folder() + QStringLiteral("/out.pdf");
    t.platform.dialogAnswers.push_back(path);
    screen->importExport(QStringLiteral("pdf"));
    ASSERT_TRUE(pumpUntil([this] { return dialog() != nullptr; }));
    EXPECT_EQ(dialog()->title(), QStringLiteral("Exporting the PDF…"));
    auto *progress = dialog()->findChild<QLabel *>(QStringLiteral("export-progress"));
    ASSERT_NE(progress, nullptr);
    // Only the end is compared, as the number of pages already written depends on timing.
    EXPECT_TRUE(progress->text().endsWith(QStringLiteral(" of 2 written."))) << progress->text().toStdString();
    ASSERT_TRUE(pumpUntil([this] { return dialog() == nullptr; }));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().startsWith("%PDF"));

    // Makes the list long enough that the export is still running when Cancel is pressed.
    for (int i = 31; i <= 3000; ++i)
        appSong(QStringLiteral("Song %1").arg(i), i);
    // The songs were added after the screen was opened, so it has to list them before they can be
    // exported.
    screen->refresh();
    const QString cancelled = folder() + QStringLiteral("/cancelled.pdf");
    t.platform.dialogAnswers.push_back(cancelled);
    screen->importExport(QStringLiteral("pdf"));
    ASSERT_TRUE(pumpUntil([this] { return dialog() != nullptr; }));
    answer(QStringLiteral("export-cancel"));
    ASSERT_TRUE(pumpUntil([this] { return dialog() == nullptr; }));
    pumpFor(100); // the stopped list's last report
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_FALSE(QFile::exists(cancelled));
    // The wildcards on both sides and the hidden files also catch a temporary file named after the
    // target.
    EXPECT_EQ(QDir(folder()).entryList({QStringLiteral("*cancelled*")}, QDir::Files | QDir::Hidden), QStringList());
}

TEST_F(LibraryImportExportTest, aSheetFileIsReadDecodedAndPreviewed)
{
    openScreen();
    const QString path = folder() + QStringLiteral("/sheet.csv");
    {
        // The inner block closes the file, which writes its buffered bytes to disk before the
        // import reads it.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The byte E9 followed by a semicolon is not valid UTF-8, so the reader has to fall back
        // to the older encoding to get "é". The semicolon also has to be recognised as the
        // separator.
        file.write("Title;BPM\nCaf\xE9;100\n"); // Windows-1252
    }
    t.platform.dialogAnswers.push_back(path);
    screen->importExport(QStringLiteral("csv-in"));
    ASSERT_TRUE(pumpUntil([this] { return window->findChild<SheetImportDialog *>() != nullptr; }));
    auto *preview = window->findChild<SheetImportDialog *>();
    ASSERT_EQ(preview->rows().size(), 1U);
    EXPECT_EQ(preview->rows()[0].title, QStringLiteral("Café"));
    // value(0) gives an empty string if no dialog was opened, so the check fails without reading
    // past the end.
    EXPECT_EQ(t.platform.dialogTitles.value(0), QStringLiteral("Open a timecode sheet"));
}

TEST_F(LibraryImportExportTest, aSheetFileThatCannotBeReadSaysWhy)
{
    openScreen();
    t.platform.dialogAnswers.push_back(folder() + QStringLiteral("/missing.csv"));
    screen->importExport(QStringLiteral("csv-in"));
    ASSERT_TRUE(pumpUntil([this] { return !status().isEmpty(); }));
    // Only the beginning is fixed, as the reason after it comes from the failed read.
    EXPECT_TRUE(status().startsWith(QStringLiteral("Couldn't open that file: ")));
    EXPECT_EQ(window->findChild<SheetImportDialog *>(), nullptr);
}

} // namespace
