// Show Mode with a 40-entry setlist in a library of 5,000 songs, against a bare page of two labels and a
// QListView over a QStringListModel doing the same visible work, in the same run: the refresh after a GO (the
// desk reports the next song started, the page rebuilds and is painted), and one keystroke of the song search
// (the page filters 5,000 names and is painted). Ends with each time per step and the ratios.
//
// Then the real GO button held on the page, LIVE against a loopback socket standing for the desk: from the moment
// the 400 ms hold is due until the start datagram stands at the desk (the kernel's time stamp), beside a send of
// the same bytes from a 400 ms timer of the same clock in the same loop, over the same page. In rounds of timer,
// GO, GO, timer, repeated; the first and last timer of each round against each other give the noise.
#include "base/clock.h"
#include "base/prefs_store.h"
#include "console/console_link.h"
#include "console/console_settings.h"
#include "desk/desk_sync.h"
#include "library/show.h"
#include "library/song.h"
#include "library/song_library.h"
#include "setlist/show_mode_session.h"
#include "setlist/show_runner.h"
#include "setlist/ui/go_button.h"
#include "setlist/ui/show_mode_screen.h"
#include "support/fake_platform.h"

#include "desk_socket.h"
#include "ratio_reporter.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QStringListModel>
#include <QUdpSocket>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

constexpr int songCount = 5000;
constexpr int setlistLength = 40;
const QSize windowSize(1200, 780);

std::vector<SongPtr> manySongs()
{
    const QDateTime start(QDate(2024, 1, 1), QTime(12, 0), Qt::LocalTime);
    std::vector<SongPtr> songs;
    songs.reserve(songCount);
    for (int i = 0; i < songCount; ++i) {
        auto song = std::make_shared<Song>(QStringLiteral("Song Nummer %1 – “Live”").arg(i), start.addSecs(i),
                                           80 + i % 100, QString::number(1000 + i));
        song->songNumber = i % 99 + 1;
        song->macroNumber = 101 + i % 99;
        song->onDesk = i % 7 != 0;
        song->musicalKey = QStringLiteral("A minor");
        song->durationSeconds = 200 + i % 90;
        song->notes = i % 5 == 0 ? QStringLiteral("Strobe on the last chorus.\nNo haze.") : QString();
        songs.push_back(song);
    }
    return songs;
}

// Paints what the window shows now, as the screen would on the next frame.
void paint(QWidget &window)
{
    QApplication::processEvents();
    benchmark::DoNotOptimize(window.grab());
}

// Show Mode over the real runner and link, no desk.
struct Stage {
    FakePlatform platform;
    PrefsStore prefs{platform.fakePrefs};
    QtClock clock;
    ConsoleLink link{prefs, clock, platform};
    DeskSync sync{link};
    std::shared_ptr<SongLibrary> library = std::make_shared<SongLibrary>(QStringLiteral("Große Band"));
    ShowPtr show;
    ShowModeSession showMode{sync, {}, {}};
    std::unique_ptr<ShowModeScreen> screen;
    int played = 0;

    Stage()
    {
        library->songs = manySongs();
        std::vector<SetlistEntryPtr> entries;
        for (int i = 0; i < setlistLength; ++i)
            entries.push_back(std::make_shared<SetlistEntry>(library->songs[std::size_t(i * 97 + 1)],
                                                             SetlistMarks{.isCut = i == 7, .startsEncore = i == 34}));
        show = std::make_shared<Show>(QStringLiteral("Harbour Festival"), clock.now(), clock.now(), QString(),
                                      std::move(entries));
        show->curfew = clock.now().addSecs(3600);
        library->shows.push_back(show);
        showMode.open(show);
        screen = std::make_unique<ShowModeScreen>(showMode, library, [] {});
        screen->resize(windowSize);
        screen->show();
        paint(*screen);
    }
    ~Stage() { screen.reset(); }

    // The desk reports the next song of the set started, as it does after a GO.
    void nextSongStarted()
    {
        const SetlistEntryPtr &entry = show->setlist[std::size_t(played % setlistLength)];
        ++played;
        if (entry->isCut)
            return nextSongStarted();
        showMode.runner()->deskStarted(entry->song->uid, clock.now());
    }
};

// Two labels for NOW and NEXT and a list of the 40 names, with the same texts.
struct Bare {
    std::vector<SongPtr> songs = manySongs();
    std::vector<SongPtr> setlist;
    std::vector<QString> lowered;
    QWidget window;
    QLabel *now = new QLabel;
    QLabel *next = new QLabel;
    QLineEdit *search = new QLineEdit;
    QStringListModel *model = new QStringListModel(&window);
    QListView *list = new QListView;
    int played = 0;

    Bare()
    {
        for (int i = 0; i < setlistLength; ++i)
            setlist.push_back(songs[std::size_t(i * 97 + 1)]);
        for (const SongPtr &s : songs)
            lowered.push_back(s->name.toLower());
        window.resize(windowSize);
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(now);
        layout->addWidget(next);
        layout->addWidget(search);
        layout->addWidget(list);
        list->setModel(model);
        showSetlist();
        window.show();
        paint(window);
    }

    void showSetlist()
    {
        QStringList names;
        for (const SongPtr &s : setlist)
            names << s->name;
        model->setStringList(names);
    }

    void nextSongStarted()
    {
        const int at = played++ % setlistLength;
        now->setText(setlist[std::size_t(at)]->name);
        next->setText(setlist[std::size_t((at + 1) % setlistLength)]->name);
        showSetlist();
    }

    void filter(const QString &text)
    {
        const QString query = text.trimmed().toLower();
        QStringList names;
        for (std::size_t i = 0; i < songs.size(); ++i) {
            if (lowered[i].contains(query))
                names << songs[i]->name;
        }
        names.sort(Qt::CaseInsensitive);
        model->setStringList(names);
    }
};

void goRefreshShowMode(benchmark::State &state)
{
    Stage stage;
    for (auto _ : state) {
        stage.nextSongStarted();
        stage.screen->refresh();
        paint(*stage.screen);
    }
}

void goRefreshBare(benchmark::State &state)
{
    Bare bare;
    for (auto _ : state) {
        bare.nextSongStarted();
        paint(bare.window);
    }
}

void searchKeyShowMode(benchmark::State &state)
{
    Stage stage;
    auto *search = stage.screen->findChild<QLineEdit *>(QStringLiteral("show-mode-search"));
    if (!search) {
        state.SkipWithError("no search field");
        return;
    }
    bool typed = false;
    for (auto _ : state) {
        search->setText(typed ? QStringLiteral("nummer 1") : QStringLiteral("nummer 12"));
        paint(*stage.screen);
        typed = !typed;
    }
}

void searchKeyBare(benchmark::State &state)
{
    Bare bare;
    bool typed = false;
    for (auto _ : state) {
        bare.search->setText(typed ? QStringLiteral("nummer 1") : QStringLiteral("nummer 12"));
        bare.filter(bare.search->text());
        paint(bare.window);
        typed = !typed;
    }
}

// --- The GO button, held ------------------------------------------------------------------------------------------

constexpr int holdRounds = 8;
constexpr int holdRepetitions = 3;

// Show Mode LIVE against the desk socket; a fresh runner and page for every GO, so no lock is in the way.
struct HoldStage {
    DeskSocket desk;
    FakePlatform platform;
    PrefsStore prefs{platform.fakePrefs};
    QtClock clock;
    std::unique_ptr<ConsoleLink> link;
    std::unique_ptr<DeskSync> sync;
    std::shared_ptr<SongLibrary> library = std::make_shared<SongLibrary>(QStringLiteral("Große Band"));
    ShowPtr show;
    std::unique_ptr<ShowModeSession> showMode;
    std::unique_ptr<ShowModeScreen> screen;
    QUdpSocket bare;
    QByteArray bareBytes;

    HoldStage()
    {
        ConsoleSettings settings;
        settings.host = QStringLiteral("127.0.0.1");
        settings.port = desk.port();
        settings.listenPort = 0;
        prefs.setString(PrefsStore::consoleSettings, settings.toText());
        ConsoleLink::Collaborators collaborators;
        collaborators.interfaceLister = [](QObject *context, auto done) {
            Clock::post(context, [done = std::move(done)] { done(QSet<QString>{QStringLiteral("eth0")}); });
        };
        link = std::make_unique<ConsoleLink>(prefs, clock, platform, std::move(collaborators));
        sync = std::make_unique<DeskSync>(*link);
        showMode = std::make_unique<ShowModeSession>(*sync, nullptr, nullptr);
        library->songs = manySongs();
        std::vector<SetlistEntryPtr> entries;
        for (int i = 0; i < setlistLength; ++i)
            entries.push_back(std::make_shared<SetlistEntry>(library->songs[std::size_t(i * 97 + 1)],
                                                             SetlistMarks{.startsEncore = i == 34}));
        show = std::make_shared<Show>(QStringLiteral("Harbour Festival"), clock.now(), clock.now(), QString(),
                                      std::move(entries));
        library->shows.push_back(show);
        if (!bare.bind(QHostAddress(QHostAddress::LocalHost), 0))
            std::abort();
        bareBytes = OscMessage(link->settings().commandAddress(),
                               {OscString{ShowRunner::fireCommand(show->setlist[0]->song)->command().line}})
                        .encoded();
        reset();
    }
    ~HoldStage() { screen.reset(); }

    // The desk answers the last GO; a fresh runner on the first entry and its page, LIVE and painted.
    void reset()
    {
        link->handle(OscReceived{OscMessage(QStringLiteral("/bw/fired"), {OscString{show->setlist[0]->song->uid}}),
                                 QStringLiteral("127.0.0.1")});
        screen.reset();
        for (const SetlistEntryPtr &entry : show->setlist)
            entry->playedAt.reset();
        showMode->open(show);
        screen = std::make_unique<ShowModeScreen>(*showMode, library, [] {});
        screen->resize(windowSize);
        screen->show();
        link->goLive();
        paint(*screen);
    }

    // Runs the loop until the desk has a datagram; answers how long after due it arrived, in microseconds.
    double untilArrival(double due)
    {
        for (;;) {
            if (const std::optional<double> at = desk.take())
                return *at - due;
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        }
    }

    double holdGo()
    {
        GoButton *go = screen->findChild<GoButton *>(QStringLiteral("go"));
        if (!go || go->blocker())
            std::abort();
        const QPointF middle = QRectF(go->rect()).center();
        QMouseEvent press(QEvent::MouseButtonPress, middle, go->mapToGlobal(middle), Qt::LeftButton, Qt::LeftButton,
                          {});
        const double due = realMicros() + GoButton::holdMs * 1000.0;
        QApplication::sendEvent(go, &press);
        const double late = untilArrival(due);
        QMouseEvent release(QEvent::MouseButtonRelease, middle, go->mapToGlobal(middle), Qt::LeftButton, Qt::NoButton,
                            {});
        QApplication::sendEvent(go, &release);
        reset();
        return late;
    }

    double timerSend()
    {
        QObject context;
        const double due = realMicros() + GoButton::holdMs * 1000.0;
        const TimerHandle timer = clock.singleShot(GoButton::holdMs, &context, [this] {
            bare.writeDatagram(bareBytes, QHostAddress(QHostAddress::LocalHost), desk.port());
        });
        const double late = untilArrival(due);
        reset();
        return late;
    }
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void printSpread(const char *name, std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    std::printf("  %-46s %6.2f   (%.2f – %.2f)\n", name, values[values.size() / 2], values.front(), values.back());
}

void heldGoButton()
{
    HoldStage stage;
    std::vector<double> ratios, noise, allGo, allTimer;
    for (int repetition = 0; repetition < holdRepetitions; ++repetition) {
        std::vector<double> go, firstTimer, lastTimer;
        for (int round = 0; round < holdRounds; ++round) {
            firstTimer.push_back(stage.timerSend());
            go.push_back(stage.holdGo());
            go.push_back(stage.holdGo());
            lastTimer.push_back(stage.timerSend());
        }
        std::vector<double> timers = firstTimer;
        timers.insert(timers.end(), lastTimer.begin(), lastTimer.end());
        ratios.push_back(median(go) / median(timers));
        noise.push_back(median(lastTimer) / median(firstTimer));
        allGo.insert(allGo.end(), go.begin(), go.end());
        allTimer.insert(allTimer.end(), timers.begin(), timers.end());
    }
    std::printf("\nthe GO button held, %d repetitions of %d rounds (timer, GO, GO, timer)\n", holdRepetitions,
                holdRounds);
    std::printf("  microseconds from due to the datagram, median: GO %.1f, timer %.1f\n", median(allGo),
                median(allTimer));
    printSpread("GO button / timer, p50", ratios);
    printSpread("timer / timer (noise), p50", noise);
}

BENCHMARK(goRefreshShowMode)->Unit(benchmark::kMillisecond);
BENCHMARK(goRefreshBare)->Unit(benchmark::kMillisecond);
BENCHMARK(searchKeyShowMode)->Unit(benchmark::kMillisecond);
BENCHMARK(searchKeyBare)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter({{"refresh after a GO, 40 entries, 5,000 songs", "goRefreshShowMode", "goRefreshBare"},
                            {"one search keystroke over 5,000 songs", "searchKeyShowMode", "searchKeyBare"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    heldGoButton();
    return 0;
}
