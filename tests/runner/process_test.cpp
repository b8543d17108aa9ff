#include "support/test_helpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <utility>

namespace {

// Starting under the sanitizers is slow; these limits only stop a hung test.
constexpr int startLimitMs = 60000;

// Runs the real program on the offscreen platform in a home of its own, so nothing touches the real user.
class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
#ifdef Q_OS_WIN
        GTEST_SKIP() << "sets the folders of a Linux session (HOME, XDG_*), which Windows has none of; "
                        "windows_program_test starts the program there";
#endif
        ASSERT_TRUE(m_home.isValid());
        for (const char *folder : {"runtime", "runtime2", "data", "config"})
            ASSERT_TRUE(QDir(m_home.path()).mkdir(QString::fromLatin1(folder)));
        // A runtime folder must be the user's alone, or Qt will not use it.
        for (const char *folder : {"runtime", "runtime2"}) {
            ASSERT_TRUE(QFile::setPermissions(
                path(folder), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        }
    }

    void TearDown() override
    {
        for (auto &process : m_processes)
            end(*process);
    }

    [[nodiscard]] QString path(const char *relative) const
    {
        return QDir(m_home.path()).filePath(QString::fromLatin1(relative));
    }
    [[nodiscard]] QString lockPath() const
    {
        return path("runtime/orvane.Bandwing/instance.lock");
    }
    [[nodiscard]] QString socketPath() const
    {
        return path("runtime/orvane.Bandwing/instance.socket");
    }

    // runtime: the runtime folder under the home, or none for a start without one (as su, ssh or cron give it).
    QProcess &start(const QStringList &arguments = {}, const char *runtime = "runtime")
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("HOME"), m_home.path());
        if (runtime)
            environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), path(runtime));
        else
            environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), path("data"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), path("config"));

        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(environment);
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->setStandardOutputFile(QProcess::nullDevice());
        process->start(QStringLiteral(BANDWING_EXECUTABLE), arguments);
        EXPECT_TRUE(process->waitForStarted(startLimitMs)) << process->errorString().toStdString();
        m_processes.push_back(std::move(process));
        return *m_processes.back();
    }

    // Up means: this process holds the lock and its socket is there to knock on.
    [[nodiscard]] bool waitUntilUp(const QProcess &process) const
    {
        return pumpUntil(
            [&] {
                QFile lock(lockPath());
                if (!lock.open(QIODevice::ReadOnly))
                    return false;
                const QByteArray pid = lock.readLine().trimmed();
                return pid == QByteArray::number(process.processId()) && QFileInfo::exists(socketPath());
            },
            startLimitMs);
    }

    static void end(QProcess &process)
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate();
        if (!process.waitForFinished(startLimitMs)) {
            process.kill();
            process.waitForFinished(startLimitMs);
        }
    }

    QTemporaryDir m_home;
    std::vector<std::unique_ptr<QProcess>> m_processes;
};

} // namespace

TEST_F(ProgramTest, secondStartEndsWithZeroWhileTheFirstKeepsRunning)
{
    QProcess &first = start({QStringLiteral("--an-argument")});
    ASSERT_TRUE(waitUntilUp(first));

    QProcess &second = start({QStringLiteral("other"), QStringLiteral("arguments")});
    ASSERT_TRUE(second.waitForFinished(startLimitMs));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(first.state(), QProcess::Running);

    end(first);
    EXPECT_EQ(first.state(), QProcess::NotRunning);
}

TEST_F(ProgramTest, copyThatCrashedDoesNotKeepTheNextStartOut)
{
    QProcess &crashed = start();
    ASSERT_TRUE(waitUntilUp(crashed));
    crashed.kill();
    ASSERT_TRUE(crashed.waitForFinished(startLimitMs));
    ASSERT_TRUE(QFileInfo::exists(lockPath()));

    QProcess &next = start();
    ASSERT_TRUE(waitUntilUp(next));
    QProcess &later = start();
    ASSERT_TRUE(later.waitForFinished(startLimitMs));
    EXPECT_EQ(later.exitCode(), 0);
    EXPECT_EQ(next.state(), QProcess::Running);
}

// The libraries are the same whatever the runtime folder: a second copy of another runtime folder, or of none,
// ends as one of the same folder does.
TEST_F(ProgramTest, startsOfAnotherRuntimeFolderOrNoneEndWhileTheFirstRunsOnTheSameLibraries)
{
    QProcess &first = start();
    ASSERT_TRUE(waitUntilUp(first));

    for (const char *runtime : {"runtime2", static_cast<const char *>(nullptr)}) {
        SCOPED_TRACE(runtime ? runtime : "no runtime folder");
        QProcess &later = start({}, runtime);
        ASSERT_TRUE(later.waitForFinished(startLimitMs));
        EXPECT_EQ(later.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(later.exitCode(), 0);
        EXPECT_EQ(first.state(), QProcess::Running);
    }
}

// The library files are read while the window system starts: the start still loads every one of them, and so
// mirrors each into the library folder.
TEST_F(ProgramTest, theLibrariesOfTheSupportFolderLoadAtTheStart)
{
    const QString support = path("data/orvane/Bandwing");
    const QString mirror = path("mirror");
    ASSERT_TRUE(QDir().mkpath(support + QStringLiteral("/libraries")));
    ASSERT_TRUE(QDir().mkpath(mirror));
    const auto write = [](const QString &file, const QByteArray &bytes) {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
    };
    for (const auto &[id, name] : {std::pair{"5B0D2C1E-6F43-4C59-9A1B-2E7D3C4F5A61", "Band"},
                                   std::pair{"9C8B7A65-4D3E-4F21-8A0B-1C2D3E4F5A6B", "Acoustic"}}) {
        const QString text = QStringLiteral(R"({"app": "Bandwing", "format": 1, "libraryID": "%1", "name": "%2",)"
                                            R"( "songs": [{"uid": "S1", "name": "Intro", "bpm": 120}], "shows": []})")
                                 .arg(QLatin1String(id), QLatin1String(name));
        write(support + QStringLiteral("/libraries/%1.json").arg(QLatin1String(id)), text.toUtf8());
    }
    write(support + QStringLiteral("/library-folder"), mirror.toUtf8());

    QProcess &program = start();
    ASSERT_TRUE(waitUntilUp(program));
    EXPECT_TRUE(pumpUntil(
        [&] {
            return QFileInfo::exists(mirror + QStringLiteral("/Band.bandwingbook"))
                && QFileInfo::exists(mirror + QStringLiteral("/Acoustic.bandwingbook"));
        },
        startLimitMs))
        << QDir(mirror).entryList(QDir::Files).join(QLatin1Char(' ')).toStdString();
}
