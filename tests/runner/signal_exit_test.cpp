#include <QtGlobal>

// Signals as a Unix system sends them; Windows ends a session through Qt's own commit and quit.
#if defined(Q_OS_UNIX)

#include "library/library_store.h"
#include "runner/main_window.h"
#include "runner/quit_on_signals.h"
#include "shell/app_controllers.h"
#include "shell/ui/app_entry.h"
#include "sync/song_edits.h"

#include "support/named_rows.h"
#include "support/test_helpers.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

#include <signal.h>

namespace {

// Starting under the sanitizers is slow; this limit only stops a hung test.
constexpr int startLimitMs = 60000;

const QString libraryID = QStringLiteral("5B0D2C1E-6F43-4C59-9A1B-2E7D3C4F5A61");
// The song the child adds; set only in the child.
const char *const childSong = "BANDWING_SIGNAL_CHILD_SONG";

struct SignalCase {
    const char *name;
    int signal = SIGTERM;
    int afterMs = 0; // from the edit to the signal: all inside the 500 ms save delay and the 1 s folder copy delay
};

class SignalExitTest : public testing::TestWithParam<SignalCase> {};

} // namespace

// The program as main() makes it, in a process of its own: its window, its signals caught, one edit through the
// song edits as New Song makes it, then the event loop until a signal ends it. Run only by the test below.
TEST(SignalExit, DISABLED_child)
{
    const QString song = qEnvironmentVariable(childSong);
    if (song.isEmpty())
        GTEST_SKIP() << "started by signalEndsTheProgramAsItsQuitDoes";
    QApplication::setApplicationName(QStringLiteral("Bandwing"));
    QuitOnSignals quitOnSignals;
    ASSERT_TRUE(quitOnSignals.catching());
    AppEntry entry({});
    ASSERT_NE(entry.controllers(), nullptr);
    MainWindow window(
        [&entry](QObject *context, MainWindow::ExitAnswer answer) { entry.requestExit(context, std::move(answer)); });
    entry.fillWindow(window);
    window.show();
    ASSERT_EQ(entry.controllers()->store().active()->libraryID, libraryID);
    ASSERT_EQ(entry.controllers()->songEdits().createSong(120, std::nullopt, QString(), false, song, QString(),
                                                          std::nullopt, false, std::nullopt),
              std::nullopt);
    std::fputs("edited\n", stdout);
    std::fflush(stdout);
    EXPECT_EQ(QApplication::exec(), 0);
}

TEST_P(SignalExitTest, anEditJustBeforeTheSignalIsInTheLibraryFileAndItsFolderCopy)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QDir dir(home.path());
    const QString support = dir.filePath(QStringLiteral("data/orvane/Bandwing"));
    const QString mirror = dir.filePath(QStringLiteral("mirror"));
    ASSERT_TRUE(QDir().mkpath(support + QStringLiteral("/libraries")));
    ASSERT_TRUE(QDir().mkpath(mirror));
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("config"))));
    // A runtime folder must be the user's alone, or Qt will not use it.
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("runtime"))));
    ASSERT_TRUE(QFile::setPermissions(dir.filePath(QStringLiteral("runtime")),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    const QString libraryFile = support + QStringLiteral("/libraries/%1.json").arg(libraryID);
    const auto write = [](const QString &file, const QByteArray &bytes) {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
    };
    write(libraryFile,
          QStringLiteral(R"({"app": "Bandwing", "format": 1, "libraryID": "%1", "name": "Band",)"
                         R"( "songs": [{"uid": "S1", "name": "Intro", "bpm": 120}], "shows": []})")
              .arg(libraryID)
              .toUtf8());
    write(support + QStringLiteral("/library-folder"), mirror.toUtf8());

    const QString song = QStringLiteral("%1 %2 ms after").arg(QLatin1String(GetParam().name)).arg(GetParam().afterMs);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.insert(QStringLiteral("BANDWING_TEST_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.filePath(QStringLiteral("runtime")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    environment.insert(QString::fromLatin1(childSong), song);
    // The child runs its one test whatever shard of this suite started it.
    for (const char *sharding : {"GTEST_TOTAL_SHARDS", "GTEST_SHARD_INDEX", "GTEST_SHARD_STATUS_FILE", "GTEST_FILTER"})
        environment.remove(QString::fromLatin1(sharding));
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=SignalExit.DISABLED_child"),
                 QStringLiteral("--gtest_also_run_disabled_tests")});
    ASSERT_TRUE(child.waitForStarted(startLimitMs)) << child.errorString().toStdString();
    QByteArray output;
    ASSERT_TRUE(pumpUntil(
        [&] {
            output += child.readAllStandardOutput();
            return output.contains("edited\n") || child.state() == QProcess::NotRunning;
        },
        startLimitMs));
    ASSERT_TRUE(output.contains("edited\n")) << output.toStdString();

    pumpFor(GetParam().afterMs); // the moment of the signal, inside the save delays
    ASSERT_EQ(::kill(pid_t(child.processId()), GetParam().signal), 0);
    ASSERT_TRUE(pumpUntil([&] { return child.state() == QProcess::NotRunning; }, startLimitMs));
    output += child.readAllStandardOutput();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();

    const auto holds = [&song](const QString &file) {
        QFile in(file);
        return in.open(QIODevice::ReadOnly) && QString::fromUtf8(in.readAll()).contains(song);
    };
    EXPECT_TRUE(holds(libraryFile));
    EXPECT_TRUE(holds(mirror + QStringLiteral("/Band.bandwingbook")));
}

INSTANTIATE_TEST_SUITE_P(Runner, SignalExitTest,
                         testing::Values(SignalCase{"termAfter50Ms", SIGTERM, 50},
                                         SignalCase{"termAfter200Ms", SIGTERM, 200},
                                         SignalCase{"termAfter500Ms", SIGTERM, 500},
                                         SignalCase{"interruptAfter200Ms", SIGINT, 200},
                                         SignalCase{"hangUpAfter200Ms", SIGHUP, 200}),
                         [](const testing::TestParamInfo<SignalCase> &info) { return std::string(info.param.name); });

#endif
