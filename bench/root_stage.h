#pragma once

// The whole program over a band's library of 5,000 songs and 50 shows: its start-up controllers over a support
// folder that holds the library, the root view on screen at 1200 × 780, an application that times every task of
// its event loop, and the loop run until idle.

#include "base/clock.h"
#include "base/prefs_store.h"
#include "console/console_settings.h"
#include "library/desk_song.h"
#include "library/library_file.h"
#include "library/library_store.h"
#include "shell/app_controllers.h"
#include "shell/ui/root_view.h"
#include "support/fake_platform.h"

#include "large_library.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <algorithm>
#include <ctime>
#include <memory>
#include <utility>

// CPU nanoseconds of the given clock (CLOCK_THREAD_CPUTIME_ID, CLOCK_PROCESS_CPUTIME_ID).
inline double cpuNs(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
}

// A benchmark's --profile run counts only what lies between two toggles when run under callgrind
// (--collect-atstart=no), so the start before it is left out.
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_TOGGLE_COLLECT
#endif

namespace stage {

constexpr int songCount = 5000;
constexpr int showCount = 50;
const QSize windowSize(1200, 780);

// Times every event the loop hands out (outermost only): the longest is the longest stall of the loop. Events of
// other threads (a socket's reading thread, say) pass through here too; they stall no screen and are not timed.
class TimedApplication final : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject *receiver, QEvent *event) override
    {
        if (QThread::currentThread() != m_mainThread)
            return QApplication::notify(receiver, event);
        if (m_depth++ > 0) {
            const bool done = QApplication::notify(receiver, event);
            --m_depth;
            return done;
        }
        QElapsedTimer timer;
        timer.start();
        const bool done = QApplication::notify(receiver, event);
        if (const qint64 ns = timer.nsecsElapsed(); ns > m_longestNs) {
            m_longestNs = ns;
            m_longestWhat = QStringLiteral("%1 to %2")
                                .arg(int(event->type()))
                                .arg(receiver ? QString::fromLatin1(receiver->metaObject()->className()) : QString());
        }
        --m_depth;
        return done;
    }

    // Runs one task outside the loop's events, timed as one.
    template <typename Task>
    void task(Task &&run)
    {
        QElapsedTimer timer;
        timer.start();
        ++m_depth;
        run();
        --m_depth;
        m_longestNs = std::max(m_longestNs, timer.nsecsElapsed());
    }

    qint64 takeLongestNs() { return std::exchange(m_longestNs, 0); }
    // What the longest was: the event's type and its receiver's class.
    [[nodiscard]] const QString &longestWhat() const { return m_longestWhat; }

private:
    QThread *const m_mainThread = QThread::currentThread();
    QString m_longestWhat;
    int m_depth = 0;
    qint64 m_longestNs = 0;
};

inline TimedApplication *timedApp()
{
    return static_cast<TimedApplication *>(QCoreApplication::instance());
}

// Until nothing is left to do: every posted event, timer due now and paint.
inline void untilIdle()
{
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    int quiet = 0;
    while (quiet < 2) {
        QCoreApplication::sendPostedEvents();
        quiet = dispatcher->processEvents(QEventLoop::AllEvents) ? 0 : quiet + 1;
    }
}

// Set when the benchmark runs in a real window (--window) rather than offscreen.
inline bool inRealWindow = false;

// Idle, and in a real window the display server has done what it was asked.
inline void untilShown()
{
    untilIdle();
    if (inRealWindow) {
        QGuiApplication::sync();
        untilIdle();
    }
}

// The desk's list of the library's songs; every other list has a tenth of them at another BPM, so each arrival
// changes something.
inline QList<DeskSong> deskList(const SongLibrary &library, bool changed)
{
    QList<DeskSong> list;
    int i = 0;
    for (const SongPtr &song : library.songs) {
        DeskSong desk = asDeskSong(*song);
        if (changed && i % 10 == 2)
            desk.bpm += 4;
        list.append(desk);
        ++i;
    }
    return list;
}

// The program's controllers over a support folder holding the large library, and the root view on screen.
struct Stage {
    FakePlatform platform;
    QtClock clock;
    std::unique_ptr<AppControllers> controllers;
    std::unique_ptr<RootView> root;
    SongLibrary written;

    explicit Stage(int shows = showCount, quint16 deskPort = 9, int songs = songCount)
        : written(largeLibrary({.songs = songs, .shows = shows, .entriesPerShow = 20}))
    {
        QDir support(platform.appSupportFolder());
        support.mkpath(QStringLiteral("libraries"));
        QFile file(support.filePath(QStringLiteral("libraries/%1.json").arg(written.libraryID)));
        if (file.open(QIODevice::WriteOnly))
            file.write(LibraryFile::encode(written, QDateTime(QDate(2024, 6, 1), QTime(20, 0))));
        file.close();
        ConsoleSettings settings;
        settings.host = QStringLiteral("127.0.0.1");
        settings.port = deskPort; // 9: discard
        settings.listenPort = 0;
        platform.fakePrefs.values.insert(PrefsStore::consoleSettings, settings.toText());
        platform.fakePrefs.values.insert(PrefsStore::newVersionsCheck, false);
        controllers = std::make_unique<AppControllers>(platform, clock, [](const QUrl &, QObject *, FeedAnswer) {});
        root = std::make_unique<RootView>(*controllers);
        root->resize(windowSize);
        root->show();
        untilIdle();
    }
    ~Stage()
    {
        root.reset();
        controllers.reset();
    }

    [[nodiscard]] bool onTheSongLibrary() const
    {
        return root->page() == RootView::Selection(RootView::Page::library)
            && controllers->store().active()->songs.size() == written.songs.size();
    }
};

} // namespace stage
