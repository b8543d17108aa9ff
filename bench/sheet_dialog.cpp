// The sheet import dialog's stalls of the window for sheets at the reader's limits, the worst a sheet that is not
// refused can be: reading the file, opening the preview until it is painted, choosing another frame rate (the
// sheet is read again) and unticking a line, each measured until painted, beside a plain split of the same text
// into lines and cells (the least any reading of it must do) in rounds of ours, peer, peer, ours. Sheets beyond
// the limits are refused; their figures show what a refusal costs.
#include "library/ui/sheet_import_dialog.h"

#include "abba.h"
#include "base/clock.h"
#include "base/prefs_store.h"
#include "console/console_link.h"
#include "desk/desk_sync.h"
#include "large_library.h"
#include "library/library_store.h"
#include "library/saving_file.h"
#include "support/fake_platform.h"
#include "sync/library_store_wiring.h"
#include "sync/song_edits.h"

#include <QApplication>
#include <QFile>
#include <QStringList>
#include <QVBoxLayout>

#include <cstdio>
#include <functional>
#include <memory>

namespace {

// A band's sheet line by line, until the text holds size characters or lines lines.
QString bandSheet(qsizetype size, qsizetype lines)
{
    QString text = QStringLiteral("Song #,Title,BPM,Click,SMPTE start (25 fps),Length,Notes\n");
    // Starts at 1 because the heading already counts as a line, so the text never holds more than
    // the given number of lines.
    for (int i = 1; i < lines; ++i) {
        // The first arg fills both places marked %1, the number and the cue. For i = 61 the row
        // carries title number 61, 121 BPM and the start 01:01:10:00.
        const QString line = QStringLiteral("%1,\"Song Nummer %2 – “Live”\",%3,yes,01:%4:10:00,4:05,Intro on cue %1\n")
                                 .arg(i)
                                 .arg(i % 2000)
                                 .arg(60 + i % 140)
                                 .arg(i % 60, 2, 10, QLatin1Char('0'));
        // Checked before appending, so the text ends on a whole line and stays within size,
        // counted in UTF-16 units rather than bytes.
        if (text.size() + line.size() > size)
            break;
        text += line;
    }
    return text;
}

// Appends whole copies of line while the result still fits in size; head counts as the first line,
// and a negative lines sets no line limit. With a 6-character head, a 2-character line and size 11
// the text grows to 8, then 10, and stops. Without a line limit, line must not be empty, or the
// loop would not end.
QString repeatedUntil(QString head, const QString &line, qsizetype size, qsizetype lines = -1)
{
    qsizetype count = 1;
    while (head.size() + line.size() <= size && (lines < 0 || count < lines)) {
        head += line;
        ++count;
    }
    return head;
}

// The text is a function so that each sheet is built only when its turn comes, and main holds one
// of these large strings at a time.
struct Shape {
    const char *name;
    std::function<QString()> text;
};

const qsizetype size = SheetImport::largestSheet;
const qsizetype lines = SheetImport::mostLines;
const QString longCell(SheetImport::longestCell - 20, u'x');
// A row has one cell more than it has commas, so mostCells - 1 commas after the x give exactly
// mostCells cells.
const QString wideLine = QStringLiteral("x") + QString(SheetImport::mostCells - 1, u',') + QStringLiteral("\n");

// The padding counts follow from the fixed text beside them: "Title\na\n" is 8 characters, so size
// - 8 carriage returns fill the sheet to exactly size. In the blank-headed shape, 99 commas make
// 100 columns of which only the first has a name, and TRUE falls under a blank one.
const Shape shapes[] = {
    {"band sheet, the most lines", [] { return bandSheet(size, lines); }},
    {"one-letter lines, the most",
     [] { return repeatedUntil(QStringLiteral("Title\n"), QStringLiteral("a\n"), size, lines); }},
    {"CR-only lines up to the largest sheet", [] { return QStringLiteral("Title\na\n") + QString(size - 8, u'\r'); }},
    {"longest cells in every line",
     [] { return repeatedUntil(QStringLiteral("Title,Notes\n"), QStringLiteral("A,") + longCell + "\n", size); }},
    {"longest titles in every line",
     [] { return repeatedUntil(QStringLiteral("Title\n"), longCell + QString::number(0) + "\n", size); }},
    {"the most cells in every line",
     [] {
         return repeatedUntil(QStringLiteral("Title") + QString(SheetImport::mostCells - 1, u',') + "\n", wideLine,
                              size);
     }},
    {"blank-headed columns, the most lines",
     [] {
         return repeatedUntil(QStringLiteral("Title") + QString(99, u',') + "\n", QStringLiteral("A,TRUE\n"), size,
                              lines);
     }},
    {"refused: 300 MB", [] { return QStringLiteral("Title\n") + QString(150'000'000, u'a'); }},
    {"refused: a line more",
     [] { return repeatedUntil(QStringLiteral("Title\n"), QStringLiteral("a\n"), 10 * size, lines + 1); }},
};

// Paints what the window shows now, as the next frame would.
void paint(QWidget &window)
{
    // Pending layout and update events must run first, or the grab could render the state from
    // before the step. The grab itself paints synchronously, so its cost falls within the measured
    // time.
    QApplication::processEvents();
    (void)window.grab();
}

// Members are built in the order declared and each takes references to earlier ones, so platform,
// prefs, clock, link and sync must keep this order.
struct Screen {
    FakePlatform platform;
    PrefsStore prefs{platform.fakePrefs};
    QtClock clock;
    ConsoleLink link{prefs, clock, platform};
    DeskSync sync{link};
    std::unique_ptr<LibraryStore> store;
    std::unique_ptr<SongEdits> edits;
    QWidget window;
    SheetImportDialog *dialog = nullptr;

    Screen()
    {
        auto library = std::make_shared<SongLibrary>(largeLibrary({2000, 0, 0}));
        store = std::make_unique<LibraryStore>(platform.appSupportFolder() + QStringLiteral("/Libraries"),
                                               std::vector<LibraryPtr>{library}, library, std::nullopt, clock,
                                               consoleHooksOf(link));
        attachDeskSync(*store, sync);
        edits = std::make_unique<SongEdits>(sync, *store);
        window.resize(1200, 780);
        // A layout constructed with a widget installs itself there and belongs to it; open()
        // relies on window.layout() being set.
        new QVBoxLayout(&window);
        window.show();
    }
    ~Screen()
    {
        // The dialog was given references to edits and store, so it goes before them, and edits
        // goes before the store it was built on.
        delete dialog;
        edits.reset();
        store.reset();
    }
    void open(const QString &text)
    {
        // Deleting the former dialog also takes it out of the window's layout, so one dialog is
        // shown at a time. That teardown is part of the measured opening; on the first call the
        // pointer is null and the delete does nothing.
        delete dialog;
        dialog = new SheetImportDialog(text, *edits, *store, clock);
        window.layout()->addWidget(dialog);
        paint(window);
    }
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // Needs the QApplication above, since it holds a QWidget; being declared later, it is also
    // destroyed first.
    Screen screen;
    const QString file = screen.platform.appSupportFolder() + QStringLiteral("/sheet.csv");
    std::printf("sheet dialog steps / a plain split of the text into lines and cells:\n");
    for (const Shape &shape : shapes) {
        const QString text = shape.text();
        {
            // The inner block closes the file, and so flushes it, before the timed reads begin.
            QFile out(file);
            (void)out.open(QIODevice::WriteOnly);
            out.write(text.toUtf8());
        }
        std::printf("%s (%lld characters)\n", shape.name, static_cast<long long>(text.size()));
        qsizetype cells = 0;
        const auto plainSplit = [&] {
            // Splits into views, so no characters are copied. A line such as "A,TRUE" has one
            // comma and counts as two cells.
            for (const QStringView line : QStringView(text).split(u'\n'))
                cells += line.count(u',') + 1;
        };
        printAbba("read the file",
                  abba(
                      [&] {
                          QString problem;
                          const auto bytes = readWhole(file, &problem, SheetImport::largestSheet);
                          if (bytes)
                              cells += SheetImport::decode(*bytes).size();
                      },
                      plainSplit, 3));
        // The dialog from the last of these runs stays open, and the steps below act on it, so
        // this step has to come before them.
        printAbba("open the preview, painted", abba([&] { screen.open(text); }, plainSplit, 3));
        int fps = 24;
        printAbba("another frame rate, painted",
                  abba(
                      [&] {
                          // Flipped before the call, so the first run chooses 30, the next 24, and
                          // no run repeats the rate of the run before.
                          fps = fps == 24 ? 30 : 24;
                          screen.dialog->chooseFps(fps);
                          paint(screen.window);
                      },
                      plainSplit, 3));
        bool include = false;
        printAbba("untick a line, painted",
                  abba(
                      [&] {
                          // Runs alternate between ticking and unticking the first line, starting
                          // with true, so each passes a different state from the last.
                          include = !include;
                          screen.dialog->setIncluded(0, include);
                          paint(screen.window);
                      },
                      plainSplit, 3));
        if (screen.dialog->error())
            std::printf("  refused: %s\n", qPrintable(*screen.dialog->error()));
    }
    return 0;
}
