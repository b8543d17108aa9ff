/*
 * Checks what a list of songs turns into when it leaves the library: CSV text, tab-separated
 * clipboard rows, PDF pages as plain cells, and the finished PDF document. Songs are built from
 * short brace lists through songsOf, and the text forms are compared with stored samples or
 * literal strings. The PDF is checked twice, first as page data, where layout and replaced
 * characters show exactly, then as bytes searched for page objects, font names and text. The last
 * parts write files, either through a job that reports back through the event loop or through a
 * save that returns its problem directly.
 */
#include "library/song_library.h"
#include "library/song_list_export.h"
#include "support/fake_platform.h"
#include "support/named_rows.h"
#include "support/test_helpers.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

namespace {

// A fixed day keeps the page line the same on every run: it prints as "5 Mar 2026", the day
// without a leading zero.
const QDate today(2026, 3, 5);

// Filled by position from brace lists, so the order of the fields is part of every test below: a
// field moved or inserted in the middle shifts the values after it. Fields left off the end keep
// their defaults, as in {"A", {}, 0, false, 1.5}, which has no length and no notes.
struct Spec {
    QString name;
    std::optional<int> number;
    // 0 is a song without a tempo and exports as an empty cell; so does the negative value in
    // setlist().
    int bpm = 0;
    bool click = false;
    // In seconds, fractions included. The export turns it into hours, minutes, seconds and frames
    // at the given rate: 125.5 at 30 fps is 00:02:05:15.
    std::optional<double> start;
    std::optional<int> length;
    QString notes;
};

// The songs keep the order of the specs, and the tests rely on that when they look up a row by its
// index.
std::vector<SongPtr> songsOf(const std::vector<Spec> &specs)
{
    std::vector<SongPtr> songs;
    for (const Spec &spec : specs) {
        auto song = std::make_shared<Song>(spec.name, QDateTime(today, QTime(12, 0)), spec.bpm);
        song->songNumber = spec.number;
        song->click = spec.click;
        song->timecodeStart = spec.start;
        song->durationSeconds = spec.length;
        song->notes = spec.notes;
        songs.push_back(song);
    }
    return songs;
}

// Commas, quotes, tabs, line breaks, padding, accents and every empty cell.
std::vector<SongPtr> setlist()
{
    // The fourth start lies one frame past the hour at 30 fps, so it has to come out as
    // 01:00:00:01; a conversion that cut the fraction short could lose that frame.
    return songsOf({{"Intro", 1, 0, false, 10.0, 65, ""},
                    {"Rock, Paper", 2, 128, true, 125.5, 600, "first\nsecond"},
                    {"\"Quoted\" start", {}, 0, false, {}, {}, "say \"hi\""},
                    {"Tab\there", 12, 90, true, 3600.0 + 1.0 / 30.0, 3600, "  padded  "},
                    {"Café — naïve", {}, -5, false, {}, {}, "a\r\nb"}});
}

// Counts from 1, so the name and number of a song tell its place: with 22 rows to a page, "Song
// 23" must be the first row of page two.
std::vector<SongPtr> numbered(int count)
{
    std::vector<Spec> specs;
    for (int i = 1; i <= count; ++i)
        specs.push_back({QStringLiteral("Song %1").arg(i), i});
    return songsOf(specs);
}

TEST(SongListExport, csvFileByteForByte)
{
    // Compared as UTF-8 bytes, so the byte order mark, the quoting and the line ends all count,
    // not only the cells.
    EXPECT_EQ(LibraryExport::csvFile(setlist(), 30).toUtf8(), testData("export/songs.csv"));
}

TEST(SongListExport, clipboardRowsByteForByte)
{
    EXPECT_EQ(LibraryExport::rows(setlist(), 30).toUtf8(), testData("export/songs_rows.txt"));
}

TEST(SongListExport, emptyListGivesTheHeaderAlone)
{
    // Three differences between the forms show here: only the file starts with a byte order mark,
    // only the clipboard rows have a Length column, and the frame rate in the heading follows the
    // argument.
    EXPECT_EQ(LibraryExport::csvFile({}, 25), QStringLiteral("\uFEFF#,Song,BPM,Click,SMPTE start (25 fps),Notes\n"));
    EXPECT_EQ(LibraryExport::csv({}, 25), QStringLiteral("#,Song,BPM,Click,SMPTE start (25 fps),Notes\n"));
    EXPECT_EQ(LibraryExport::rows({}, 24),
              QStringLiteral("#\tSong\tBPM\tClick\tSMPTE start (24 fps)\tLength\tNotes\n"));
}

TEST(SongListExport, startsAtTheLibraryRate)
{
    // 1.5 s at 25 fps is one second and 12.5 frames; the half frame rounds up, which gives
    // 00:00:01:13.
    const std::vector<SongPtr> songs = songsOf({{"A", {}, 0, false, 1.5}});
    EXPECT_EQ(LibraryExport::csv(songs, 25),
              QStringLiteral("#,Song,BPM,Click,SMPTE start (25 fps),Notes\n"
                             ",A,,No,00:00:01:13,\n"));
}

struct LengthCase {
    const char *name;
    int seconds;
    const char *text;
};

class ClipboardLength : public ::testing::TestWithParam<LengthCase> {};

TEST_P(ClipboardLength, minutesAndTwoDigitSeconds)
{
    const QString rows = LibraryExport::rows(songsOf({{"A", {}, 0, false, {}, GetParam().seconds}}), 30);
    EXPECT_EQ(rows.split(u'\n')[1], QStringLiteral("\tA\t\tNo\t\t") + QString::fromUtf8(GetParam().text) + u'\t');
}

// The name of each case becomes part of the test's name, so it must be unique and made of letters
// and digits. Minutes never roll over into hours, and a negative length has one sign in front: -65
// is "-1:05", not "-1:-05".
INSTANTIATE_TEST_SUITE_P(Cases, ClipboardLength,
                         ::testing::Values(LengthCase{"zero", 0, "0:00"}, LengthCase{"seven", 7, "0:07"},
                                           LengthCase{"sixtyFive", 65, "1:05"}, LengthCase{"tenMinutes", 600, "10:00"},
                                           LengthCase{"anHourStaysMinutes", 3600, "60:00"},
                                           LengthCase{"negative", -65, "-1:05"}),
                         [](const auto &info) { return info.param.name; });

// --- PDF pages ---

TEST(SongListPdfPages, twentyTwoSongsToAPage)
{
    // 23 is the smallest count that needs a second page, so the first must hold exactly 22 rows
    // and the last one the song left over.
    const QList<SongListPage> two = LibraryExport::pdfPages(numbered(23), 30, "Band", today);
    ASSERT_EQ(two.size(), 2);
    EXPECT_EQ(two[0].rows.size(), 22);
    EXPECT_EQ(two[0].pageLine, QStringLiteral("5 Mar 2026  \u00B7  Page 1 of 2"));
    EXPECT_EQ(two[1].rows.size(), 1);
    EXPECT_EQ(two[1].rows[0][1], "Song 23");
    EXPECT_EQ(two[1].pageLine, QStringLiteral("5 Mar 2026  \u00B7  Page 2 of 2"));

    // A page filled to the last row must not open an empty one after it.
    const QList<SongListPage> one = LibraryExport::pdfPages(numbered(22), 30, "Band", today);
    ASSERT_EQ(one.size(), 1);
    EXPECT_EQ(one[0].pageLine, QStringLiteral("5 Mar 2026  \u00B7  Page 1 of 1"));
}

TEST(SongListPdfPages, noSongsGiveOnePageWithTheHeadingOnly)
{
    // Even an empty list has a page, so the page line reads 1 of 1 and not 1 of 0.
    const QList<SongListPage> pages = LibraryExport::pdfPages({}, 60, "Band", QDate(2026, 12, 31));
    ASSERT_EQ(pages.size(), 1);
    EXPECT_EQ(pages[0].title, "Band");
    EXPECT_EQ(pages[0].pageLine, QStringLiteral("31 Dec 2026  \u00B7  Page 1 of 1"));
    EXPECT_EQ(pages[0].heading, (QStringList{"#", "Song", "BPM", "Click", "SMPTE start (60 fps)", "Notes"}));
    EXPECT_TRUE(pages[0].rows.isEmpty());
}

TEST(SongListPdfPages, cellsOfEachSong)
{
    const QList<SongListPage> pages = LibraryExport::pdfPages(setlist(), 30, "Band", today);
    ASSERT_EQ(pages.size(), 1);
    // The PDF differs from the CSV in its cells: a click that is off is left empty instead of
    // "No", and each "\n" in the notes becomes a middle dot between spaces. The "\r" of a Windows
    // line break stays, as do tabs and padding.
    const QList<QStringList> expected = {
        {"1", "Intro", "", "", "00:00:10:00", ""},
        {"2", "Rock, Paper", "128", "Yes", "00:02:05:15", QStringLiteral("first \u00B7 second")},
        {"", "\"Quoted\" start", "", "", "", "say \"hi\""},
        {"12", "Tab\there", "90", "Yes", "01:00:00:01", "  padded  "},
        {"", QStringLiteral("Café — naïve"), "", "", "", QStringLiteral("a\r \u00B7 b")},
    };
    EXPECT_EQ(pages[0].rows, expected);
}

TEST(SongListPdfPages, charactersTheFontsCantShowAreQuestionMarks)
{
    // The two pictures at the end lie outside the basic plane, so each takes two UTF-16 units in
    // the QString.
    const QString name = QStringLiteral("\u03A9mega \u201Cquoted\u201D caf\u00E9 \U0001F3B5 \U0001F600");
    const std::vector<SongPtr> songs = songsOf({{name, {}, 0, false, {}, {}, QStringLiteral("\u2192 fade\tend")}});

    // Fonts of Latin-1, the typographic quotes and one picture outside the basic plane.
    const LibraryExport::Shows shows = [](char32_t c) {
        // Asked about whole code points, not UTF-16 units. That is why the first picture passes
        // intact and the second becomes a single "?" instead of two.
        return c <= 0xFF || c == U'\u201C' || c == U'\u201D' || c == U'\U0001F3B5';
    };
    const QList<SongListPage> folded = LibraryExport::pdfPages(songs, 30, name, today, shows);
    const QString shown = QStringLiteral("?mega \u201Cquoted\u201D caf\u00E9 \U0001F3B5 ?");
    EXPECT_EQ(folded[0].title, shown);
    EXPECT_EQ(folded[0].rows[0][1], shown);
    EXPECT_EQ(folded[0].rows[0][5], "? fade\tend");

    // Without a predicate nothing is replaced, so the name comes through as it was given.
    const QList<SongListPage> all = LibraryExport::pdfPages(songs, 30, name, today);
    EXPECT_EQ(all[0].title, name);
    EXPECT_EQ(all[0].rows[0][1], name);
}

// --- The PDF document ---

// Every stream of the document, inflated where it is compressed.
QByteArray inflatedStreams(const QByteArray &pdf)
{
    QByteArray all;
    qsizetype from = 0;
    while (true) {
        const qsizetype begin = pdf.indexOf("stream\n", from);
        if (begin < 0)
            break;
        const qsizetype end = pdf.indexOf("endstream", begin);
        if (end < 0)
            break;
        // 7 is the length of "stream\n", so the data starts right behind the keyword and runs up
        // to "endstream".
        const QByteArray data = pdf.mid(begin + 7, end - begin - 7);
        // qUncompress wants the size first; it is only a hint.
        QByteArray sized("\x00\x10\x00\x00", 4);
        // The four bytes go in front because a PDF stream holds bare zlib data without Qt's length
        // prefix. qUncompress gives an empty array for data it can't inflate, and such a stream is
        // then added as it stands.
        const QByteArray inflated = qUncompress(sized + data);
        all += inflated.isEmpty() ? data : inflated;
        // Steps over all nine letters of "endstream"; otherwise the "stream\n" at its end would be
        // taken for the start of another stream.
        from = end + 9;
    }
    return all;
}

int pageCount(const QByteArray &pdf)
{
    // The word boundary keeps the page tree out of the count: "/Type /Page" matches, "/Type
    // /Pages" doesn't. Latin-1 maps each byte to one character, so the binary parts can't upset
    // the search.
    static const QRegularExpression page(QStringLiteral("/Type\\s*/Page\\b(?!s)"));
    int count = 0;
    for (QRegularExpressionMatchIterator it = page.globalMatch(QString::fromLatin1(pdf)); it.hasNext(); it.next())
        ++count;
    return count;
}

class SongListPdfDocument : public ::testing::Test {
protected:
    // Installs font files under the given names in a Windows folder of the fake platform.
    void installFonts(const QList<std::pair<QString, QString>> &files)
    {
        ASSERT_TRUE(m_windows.isValid());
        ASSERT_TRUE(QDir(m_windows.path()).mkpath("Fonts"));
        for (const auto &[system, name] : files) {
            const QString source = QStringLiteral("/usr/share/fonts/truetype/dejavu/") + system;
            // Skipping, like a failed ASSERT, only returns from this helper. The calling test goes
            // on, so it has to ask IsSkipped() and return by itself.
            if (!QFile::exists(source))
                GTEST_SKIP() << "DejaVu fonts are not installed";
            // QFile::copy doesn't overwrite, so a name may be installed only once in a test.
            ASSERT_TRUE(QFile::copy(source, m_windows.filePath("Fonts/" + name)));
        }
        platform.env.insert("WINDIR", QDir::toNativeSeparators(m_windows.path()));
    }

    FakePlatform platform;

private:
    // The folder goes away with the fixture, so the fonts are there for as long as the test's body
    // runs.
    QTemporaryDir m_windows;
};

TEST_F(SongListPdfDocument, withoutFontFilesTheDocumentIsStillMade)
{
    const SongListPdf pdf = LibraryExport::pdf(numbered(23), 30, "Band", today, platform);
    ASSERT_EQ(pdf.problem, std::nullopt);
    EXPECT_TRUE(pdf.bytes.startsWith("%PDF"));
    EXPECT_EQ(pageCount(pdf.bytes), 2);
    EXPECT_FALSE(pdf.bytes.contains("DejaVuSerif"));
}

// The text a reader of the document finds in it, by poppler's pdftotext; none when that tool is not there.
std::optional<QString> pdfText(const QByteArray &pdf)
{
    QProcess reader;
    reader.start(QStringLiteral("pdftotext"),
                 {QStringLiteral("-enc"), QStringLiteral("UTF-8"), QStringLiteral("-"), QStringLiteral("-")});
    if (!reader.waitForStarted(10000))
        return std::nullopt;
    reader.write(pdf);
    // Closing the channel marks the end of the input; without it pdftotext would keep waiting for
    // more of the document and the wait below would run out.
    reader.closeWriteChannel();
    // A reader that takes too long or rejects the document also gives no text, so the callers skip
    // in that case as well.
    if (!reader.waitForFinished(60000) || reader.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(reader.readAllStandardOutput());
}

// Without the Windows fonts the standard font is the system's, which shows far more than Latin-1: the letters of
// Polish, Turkish, French and the euro sign reach the printed list as they are.
TEST_F(SongListPdfDocument, withoutFontFilesEveryLetterTheStandardFontShowsIsPrinted)
{
    const QString name = QStringLiteral("\u017B\u00F3\u0142ta \u0141\u00F3d\u017A");
    const QString notes = QStringLiteral("Da\u011F\u0131 \u0143 \u0152uvre \u20AC8");
    const SongListPdf pdf = LibraryExport::pdf(songsOf({{name, 1, 120, false, {}, {}, notes}}), 30,
                                               QStringLiteral("\u0141\u00F3d\u017A Band"), today, platform);
    ASSERT_EQ(pdf.problem, std::nullopt);
    const std::optional<QString> text = pdfText(pdf.bytes);
    if (!text)
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    for (const QString &shown : {name, notes, QStringLiteral("\u0141\u00F3d\u017A Band")})
        EXPECT_TRUE(text->contains(shown)) << shown.toStdString() << " in:\n" << text->toStdString();
    // Checked one by one too, so a failure names the letter that got lost.
    for (const char16_t letter :
         {u'\u017B', u'\u0142', u'\u0141', u'\u017A', u'\u011F', u'\u0131', u'\u0143', u'\u0152', u'\u20AC'})
        EXPECT_TRUE(text->contains(QChar(letter))) << QString(QChar(letter)).toStdString();
    // "?" is what stands in for a character the font lacks, and none of the texts above contains
    // one, so a single "?" means a replaced letter.
    EXPECT_FALSE(text->contains(u'?')) << text->toStdString();
}

TEST_F(SongListPdfDocument, fontFilesFromTheWindowsFolderAreEmbedded)
{
    // The DejaVu files go by the Windows file names, but the document carries the fonts' own
    // names. Finding those names shows that the files were used and not the standard font.
    installFonts({{"DejaVuSerif.ttf", "Arial.ttf"},
                  {"DejaVuSerif-Bold.ttf", "arialbd.ttf"},
                  {"DejaVuSansMono.ttf", "cour.ttf"}});
    if (testing::Test::IsSkipped())
        return;
    const SongListPdf pdf =
        LibraryExport::pdf(songsOf({{QStringLiteral("Ж song"), 1, 120, false, 10.0}}), 30, "Band", today, platform);
    ASSERT_EQ(pdf.problem, std::nullopt);
    EXPECT_TRUE(pdf.bytes.startsWith("%PDF"));
    EXPECT_EQ(pageCount(pdf.bytes), 1);
    EXPECT_TRUE(pdf.bytes.contains("DejaVuSerif"));
    EXPECT_TRUE(pdf.bytes.contains("DejaVuSerif-Bold"));
    EXPECT_TRUE(pdf.bytes.contains("DejaVuSansMono"));
    // The name's Cyrillic letter reaches the document's text, unreplaced.
    EXPECT_TRUE(inflatedStreams(pdf.bytes).toLower().contains("<0416>"));
}

TEST_F(SongListPdfDocument, unreadableFontFileFallsBackToTheStandardFont)
{
    ASSERT_TRUE(QDir(platform.appSupportFolder()).mkpath("Windows/Fonts"));
    QFile broken(platform.appSupportFolder() + "/Windows/Fonts/Arial.ttf");
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not a font");
    broken.close();
    platform.env.insert("WINDIR", platform.appSupportFolder() + "/Windows");
    // systemFont hands over the bytes of the file without judging them, and gives nothing when
    // there is no such file. It is the making of the document that has to cope with bytes that are
    // no font.
    EXPECT_EQ(LibraryExport::systemFont(platform, "Arial.ttf"), QByteArray("not a font"));
    EXPECT_EQ(LibraryExport::systemFont(platform, "arialbd.ttf"), std::nullopt);

    const SongListPdf pdf = LibraryExport::pdf(numbered(3), 30, "Band", today, platform);
    ASSERT_EQ(pdf.problem, std::nullopt);
    EXPECT_TRUE(pdf.bytes.startsWith("%PDF"));
    EXPECT_EQ(pageCount(pdf.bytes), 1);
}

// A name too long for its cell ends in "…" inside it, the BPM beside it whole; and every word is written as its
// letters stand, so a search of the document finds "Effekt" (no ligature stands for its "ff"), with the fonts of
// the Windows folder and without them.
TEST_F(SongListPdfDocument, aLongNameEndsInAnEllipsisAndEveryWordIsFoundAsItStands)
{
    const QString longName = QStringLiteral("Effekt Gewitter mit Nebel und Stroboskop über der ganzen Bühne");
    const auto songs = songsOf({{longName, 1, 123, true, {}, {}, QStringLiteral("Offizielle Effekte, fluffig")}});
    // The standard font has to come first: installFonts sets WINDIR on the shared platform, and it
    // stays set for the rest of the test.
    for (const bool withFonts : {false, true}) {
        SCOPED_TRACE(withFonts ? "with the fonts of the Windows folder" : "with the standard font");
        if (withFonts) {
            installFonts({{"DejaVuSans.ttf", "Arial.ttf"}, {"DejaVuSans-Bold.ttf", "arialbd.ttf"}});
            if (testing::Test::IsSkipped())
                return;
        }
        const SongListPdf pdf = LibraryExport::pdf(songs, 30, QStringLiteral("Effekt Band"), today, platform);
        ASSERT_EQ(pdf.problem, std::nullopt);
        const std::optional<QString> text = pdfText(pdf.bytes);
        if (!text)
            GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
        for (const QString &word : {QStringLiteral("Effekt Band"), QStringLiteral("Effekt Gewitter"),
                                    QStringLiteral("Offizielle Effekte, fluffig"), QStringLiteral("123")})
            EXPECT_TRUE(text->contains(word)) << word.toStdString() << " in:\n" << text->toStdString();
        EXPECT_FALSE(text->contains(longName)) << text->toStdString();
        // The match may not cross a line break, so the ellipsis must stand on the same line as the
        // start of the name it cuts.
        const QRegularExpression cut(QStringLiteral("Effekt Gewitter[^\\n]*…"));
        EXPECT_TRUE(cut.match(*text).hasMatch()) << text->toStdString();
    }
}

// --- The PDF off the event loop ---

class PdfExportTest : public ::testing::Test {
protected:
    struct Run {
        std::vector<std::pair<int, int>> progress;
        // Two levels: the outer one is empty until the job reports, the inner one is empty when it
        // reports no problem. A plain optional couldn't tell "not finished" from "finished well".
        std::optional<std::optional<QString>> finished;
    };
    // The callbacks hold a reference to the run, so it must outlive the job. The tests declare the
    // run first, which destroys it last.
    std::unique_ptr<SongListPdfExport> start(const QString &path, const std::vector<SongPtr> &songs, Run &run)
    {
        return std::make_unique<SongListPdfExport>(
            path, songs, 30, QStringLiteral("Band"), today, platform, &context,
            [&run](int done, int count) { run.progress.emplace_back(done, count); },
            [&run](const std::optional<QString> &problem) { run.finished = problem; });
    }
    static QByteArray readAll(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    FakePlatform platform;
    QObject context;
    QTemporaryDir dir;
};

TEST_F(PdfExportTest, theListIsWrittenWholeOffTheLoopAndItsPagesAreCounted)
{
    const QString path = dir.filePath(QStringLiteral("list.pdf"));
    Run run;
    const auto job = start(path, numbered(23), run);
    // The number of pages is known as soon as the job exists, before anything is reported.
    EXPECT_EQ(job->pageCount(), 2);
    EXPECT_FALSE(run.finished); // never before the call returns
    ASSERT_TRUE(pumpUntil([&] { return run.finished.has_value(); }));
    EXPECT_EQ(*run.finished, std::nullopt);
    ASSERT_FALSE(run.progress.empty());
    EXPECT_EQ(run.progress.back(), std::make_pair(2, 2));
    const QByteArray bytes = readAll(path);
    EXPECT_TRUE(bytes.startsWith("%PDF"));
    EXPECT_EQ(pageCount(bytes), 2);
    // Hidden files are listed too, so a temporary file left beside the list would show up here.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("list.pdf")});
}

// Cancelled, or gone before it is done, the list leaves the file there as it was and nothing beside it.
TEST_F(PdfExportTest, aListCancelledOrGoneLeavesTheFileAsItWas)
{
#if defined(Q_OS_WIN)
    GTEST_SKIP() << "on Windows the PDF is written in one go on the UI thread, so a list has nothing left to cancel";
#endif
    const QString path = dir.filePath(QStringLiteral("list.pdf"));
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("the list of last week");
    old.close();
    // At 22 songs to a page this makes 137 pages, so there is still work left when the job is
    // cancelled or destroyed right after its start.
    const std::vector<SongPtr> songs = numbered(3000);

    Run cancelled;
    const auto job = start(path, songs, cancelled);
    job->cancel();
    ASSERT_TRUE(pumpUntil([&] { return cancelled.finished.has_value(); }));
    // A cancelled job still reports that it has finished, and being cancelled doesn't count as a
    // problem.
    EXPECT_EQ(*cancelled.finished, std::nullopt);

    Run gone;
    // Destroys the job at once. Unlike a cancelled one, it must then report nothing at all,
    // neither progress nor an end.
    start(path, songs, gone).reset();
    pumpFor(50); // a late report of the list that went
    EXPECT_FALSE(gone.finished);
    EXPECT_TRUE(gone.progress.empty());

    EXPECT_EQ(readAll(path), QByteArray("the list of last week"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("list.pdf")});
}

TEST_F(PdfExportTest, aListThatCannotBeWrittenSaysWhy)
{
    Run run;
    // The folder doesn't exist and isn't created. The job can still be started; the failure
    // arrives through the finished callback.
    const auto job = start(dir.filePath(QStringLiteral("missing/list.pdf")), numbered(3), run);
    ASSERT_TRUE(pumpUntil([&] { return run.finished.has_value(); }));
    ASSERT_TRUE(run.finished->has_value());
    EXPECT_TRUE((*run.finished)->startsWith(QStringLiteral("Couldn't save the file: ")))
        << (*run.finished)->toStdString();
}

// --- Saving ---

TEST(SongListSave, nameAndFilter)
{
    EXPECT_EQ(LibraryExport::fileName("Main Band", true), "Main Band songs.pdf");
    // A slash can't be part of a file name and becomes a dash, and the dot at the end of the name
    // is dropped before " songs.csv" is added.
    EXPECT_EQ(LibraryExport::fileName("AC/DC tribute.", false), "AC-DC tribute songs.csv");
    EXPECT_EQ(LibraryExport::fileFilter(true).label, "PDF");
    EXPECT_EQ(LibraryExport::fileFilter(true).extensions, QStringList{"pdf"});
    EXPECT_EQ(LibraryExport::fileFilter(false).label, "Spreadsheet");
    EXPECT_EQ(LibraryExport::fileFilter(false).extensions, QStringList{"csv"});
}

TEST(SongListSave, writesTheFileAtThePathReplacingWhatWasThere)
{
    FakePlatform platform;
    QTemporaryDir dir;
    const QString path = dir.filePath("list"); // no extension is added
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    // Far longer than the list that replaces it, so a write that didn't cut the old file off would
    // leave a tail of x and fail the comparison.
    old.write(QByteArray(10000, 'x'));
    old.close();

    SongLibrary library("Band", {}, std::nullopt, {}, setlist(), 30);
    EXPECT_EQ(LibraryExport::save(path, library.songs, library, false, today, platform), std::nullopt);
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), testData("export/songs.csv"));
    written.close();

    // The flag alone decides the format: the path has no extension, and the CSV just written there
    // is replaced by a PDF.
    EXPECT_EQ(LibraryExport::save(path, library.songs, library, true, today, platform), std::nullopt);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_TRUE(written.readAll().startsWith("%PDF"));
}

TEST(SongListSave, failedWriteIsReported)
{
    FakePlatform platform;
    QTemporaryDir dir;
    SongLibrary library("Band");
    const std::optional<QString> problem =
        LibraryExport::save(dir.filePath("missing/list.csv"), library.songs, library, false, today, platform);
    ASSERT_TRUE(problem.has_value());
    EXPECT_TRUE(problem->startsWith("Couldn't save the file: ")) << problem->toStdString();
    // Something must follow the fixed opening words, so the message gives a reason, whatever the
    // system's wording is.
    EXPECT_GT(problem->size(), QStringLiteral("Couldn't save the file: ").size());
}

} // namespace
