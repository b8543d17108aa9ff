/*
 * Plays several starts of the program inside one process: the guards work on folders below a
 * temporary directory made anew for each test. A test may first lay out what an earlier copy left
 * on disk; then claim() on a guard tells whether it is first, shut out by another, or unguarded. A
 * guard that was shut out can call askFirstToComeForward(), and pumping events lets the holder's
 * onComeForward run. The holder must stay in scope until then, since its destruction gives the
 * claim up.
 */
#include "runner/single_instance.h"
#include "support/manual_clock.h"
#include "support/test_helpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// On a folder the execute bit is the right to enter it. Qt may also report separate bits for the
// current user, so the tests mask with this before they compare.
constexpr QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
// A single one of these six bits left set makes the masked value true, so EXPECT_FALSE on it
// demands that group and others have no right at all.
constexpr QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
    | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;

class SingleInstanceTest : public ::testing::Test {
protected:
    // Builds the path only; a test that needs the folder to exist beforehand calls mkpath itself.
    // Different names, such as "run1" and "run2", give copies with separate runtime folders under
    // one root.
    [[nodiscard]] QString folder(const char *name = "guard") const
    {
        return QDir(m_root.path()).filePath(QString::fromLatin1(name));
    }
    // The application-support folder the copies share.
    [[nodiscard]] QString guarded() const { return QDir(m_root.path()).filePath(QStringLiteral("support")); }

    // Deleted with its contents when the fixture goes, which is after the guards local to a test
    // body are destroyed.
    QTemporaryDir m_root;
    ManualClock m_clock;
};

// Writes a lock file as a copy that crashed would leave it: every detail of this machine, but a process that
// no longer exists.
void leaveCrashedLock(const QString &path)
{
    // Declared outside the block because the lock file is deleted when the QLockFile there is
    // destroyed; only this copy of its text remains.
    QByteArray content;
    {
        // Qt writes the details itself, so they have the form that its own check for stale locks
        // expects.
        QLockFile real(path);
        ASSERT_TRUE(real.tryLock(0));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        content = file.readAll();
    }
    // Above any process number the system hands out.
    content = QByteArray("999999999") + content.mid(content.indexOf('\n'));
    // Made anew as a plain file that no process holds. The first line of Qt's lock file is the
    // process number, so "4321\napp\nhost\n" has become "999999999\napp\nhost\n".
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

} // namespace

TEST_F(SingleInstanceTest, firstClaimsAndSecondSeesItAndBringsItForward)
{
    SingleInstance first(folder(), guarded(), m_clock);
    int comeForward = 0;
    first.onComeForward = [&] { ++comeForward; };
    ASSERT_EQ(first.claim(), SingleInstance::Claim::first);
    EXPECT_TRUE(QFileInfo::exists(first.lockPath()));

    SingleInstance second(folder(), guarded(), m_clock);
    ASSERT_EQ(second.claim(), SingleInstance::Claim::anotherRunning);
    bool done = false;
    second.askFirstToComeForward([&] { done = true; });
    // The answer has to arrive through the event loop and not from within the call, so it cannot
    // be there before events are pumped.
    EXPECT_FALSE(done);

    // One flag is set on the asking side and the other on the holder's, in no fixed order, so the
    // wait is for both.
    EXPECT_TRUE(pumpUntil([&] { return done && comeForward == 1; }));
}

TEST_F(SingleInstanceTest, firstStillStartingWithoutSocketEndsTheAskingAnyway)
{
    ASSERT_TRUE(QDir().mkpath(folder()));
    // A bare lock under the guard's file name plays a copy that has claimed but does not listen
    // yet.
    QLockFile held(QDir(folder()).filePath(QStringLiteral("instance.lock")));
    ASSERT_TRUE(held.tryLock(0));

    SingleInstance second(folder(), guarded(), m_clock);
    ASSERT_EQ(second.claim(), SingleInstance::Claim::anotherRunning);
    bool done = false;
    second.askFirstToComeForward([&] { done = true; });
    EXPECT_FALSE(done);
    // Nobody is there to come forward, yet the callback must run, or a start that waits for it
    // before ending would hang.
    EXPECT_TRUE(pumpUntil([&] { return done; }));
}

TEST_F(SingleInstanceTest, lockOfCrashedCopyDoesNotBlockStarting)
{
    ASSERT_TRUE(QDir().mkpath(folder()));
    // Never claims; it only tells the paths, so the leftovers lie exactly where the next guard
    // looks.
    SingleInstance probe(folder(), guarded(), m_clock);
    leaveCrashedLock(probe.lockPath());
    // The crashed copy's socket file is left behind as well.
    QFile leftSocket(probe.serverName());
    // On Unix a file already at a socket's path keeps a server from binding there, so the next
    // copy must get past it.
    ASSERT_TRUE(leftSocket.open(QIODevice::WriteOnly));
    leftSocket.close();

    SingleInstance next(folder(), guarded(), m_clock);
    int comeForward = 0;
    next.onComeForward = [&] { ++comeForward; };
    ASSERT_EQ(next.claim(), SingleInstance::Claim::first);

    SingleInstance later(folder(), guarded(), m_clock);
    ASSERT_EQ(later.claim(), SingleInstance::Claim::anotherRunning);
    later.askFirstToComeForward([] {});
    // The claim alone shows only that the lock was won; being reached shows that the new copy also
    // listens despite the leftover file.
    EXPECT_TRUE(pumpUntil([&] { return comeForward == 1; }));
}

TEST_F(SingleInstanceTest, endingTheFirstLetsTheNextStartBeFirst)
{
    {
        SingleInstance first(folder(), guarded(), m_clock);
        ASSERT_EQ(first.claim(), SingleInstance::Claim::first);
    }
    SingleInstance next(folder(), guarded(), m_clock);
    EXPECT_EQ(next.claim(), SingleInstance::Claim::first);
}

TEST_F(SingleInstanceTest, folderIsMadeForTheOwnerOnly)
{
#ifdef Q_OS_WIN
    GTEST_SKIP() << "Windows has no POSIX file modes: who may enter the folder is its access list's to say";
#endif
    SingleInstance first(folder(), guarded(), m_clock);
    ASSERT_EQ(first.claim(), SingleInstance::Claim::first);
    const QFileDevice::Permissions made = QFileInfo(folder()).permissions();
    EXPECT_EQ(made & ownerOnly, ownerOnly);
    EXPECT_FALSE(made & others);
}

#if defined(Q_OS_UNIX)
// The socket is a file there: only this user may connect to it, and it goes with the copy.
TEST_F(SingleInstanceTest, theSocketIsTheOwnersAloneAndGoesWithTheFirst)
{
    // Kept outside the block, as the path is needed after the guard that knows it is gone.
    QString socket;
    {
        SingleInstance first(folder(), guarded(), m_clock);
        ASSERT_EQ(first.claim(), SingleInstance::Claim::first);
        socket = first.serverName();
        ASSERT_TRUE(QFileInfo::exists(socket));
        EXPECT_FALSE(QFileInfo(socket).permissions() & others);
    }
    EXPECT_FALSE(QFileInfo::exists(socket));
}
#endif

TEST_F(SingleInstanceTest, folderLeftOpenToOthersIsNarrowed)
{
#ifdef Q_OS_WIN
    GTEST_SKIP() << "Windows has no POSIX file modes: who may enter the folder is its access list's to say";
#endif
    ASSERT_TRUE(QDir().mkpath(folder()));
    // This is mode 0755. It is set explicitly because the mode mkpath gives depends on the umask
    // of the test run.
    ASSERT_TRUE(QFile::setPermissions(folder(),
                                      ownerOnly | QFileDevice::ReadGroup | QFileDevice::ExeGroup
                                          | QFileDevice::ReadOther | QFileDevice::ExeOther));
    SingleInstance first(folder(), guarded(), m_clock);
    ASSERT_EQ(first.claim(), SingleInstance::Claim::first);
    EXPECT_FALSE(QFileInfo(folder()).permissions() & others);
}

TEST_F(SingleInstanceTest, guardThatCannotMakeItsFolderLetsTheProgramRun)
{
    // A plain file as the parent makes creating the folder fail for every user, even root, whom a
    // read-only folder would not stop.
    const QString file = QDir(m_root.path()).filePath(QStringLiteral("a-file"));
    QFile blocker(file);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    SingleInstance underFile(QDir(file).filePath(QStringLiteral("guard")),
                             QDir(file).filePath(QStringLiteral("support")), m_clock);
    EXPECT_EQ(underFile.claim(), SingleInstance::Claim::unguarded);
    SingleInstance noFolder(QString(), QString(), m_clock);
    EXPECT_EQ(noFolder.claim(), SingleInstance::Claim::unguarded);
}

TEST_F(SingleInstanceTest, symlinkInPlaceOfTheFolderIsNotFollowed)
{
    const QString elsewhere = QDir(m_root.path()).filePath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    ASSERT_TRUE(QFile::link(elsewhere, folder()));
    // With no second folder given, the runtime folder is the only place for a lock, so refusing
    // the link shows as unguarded.
    SingleInstance first(folder(), QString(), m_clock);
    EXPECT_EQ(first.claim(), SingleInstance::Claim::unguarded);
    EXPECT_TRUE(QDir(elsewhere).isEmpty());
    // The lock beside the libraries still keeps a second copy out.
    SingleInstance guardedFirst(folder(), guarded(), m_clock);
    EXPECT_EQ(guardedFirst.claim(), SingleInstance::Claim::first);
    SingleInstance second(folder("run2"), guarded(), m_clock);
    EXPECT_EQ(second.claim(), SingleInstance::Claim::anotherRunning);
    EXPECT_TRUE(QDir(elsewhere).isEmpty());
}

// Copies started by su, sudo -u, ssh or cron get another runtime folder, or none, but work on the same libraries:
// the lock beside them keeps each out, and the first copy is still reached where its socket is.
TEST_F(SingleInstanceTest, startsOfAnotherRuntimeFolderOrNoneOnTheSameLibrariesEndAndBringTheFirstForward)
{
    SingleInstance first(folder("run1"), guarded(), m_clock);
    int comeForward = 0;
    first.onComeForward = [&] { ++comeForward; };
    ASSERT_EQ(first.claim(), SingleInstance::Claim::first);

    // Counts the starts so far: comeForward must be 1 after the first round and 2 after the
    // second, so one call cannot satisfy both.
    int asked = 0;
    for (const QString &runtime : {folder("run2"), QString()}) {
        SCOPED_TRACE(runtime.toStdString());
        ++asked;
        SingleInstance later(runtime, guarded(), m_clock);
        ASSERT_EQ(later.claim(), SingleInstance::Claim::anotherRunning);
        bool done = false;
        later.askFirstToComeForward([&] { done = true; });
        EXPECT_TRUE(pumpUntil([&] { return done && comeForward == asked; }));
    }
    // A start that was shut out leaves no lock in its own runtime folder.
    EXPECT_FALSE(QFileInfo::exists(QDir(folder("run2")).filePath(QStringLiteral("instance.lock"))));
}

TEST_F(SingleInstanceTest, theLibrariesAreFreeAgainOnceTheFirstEndsOrCrashed)
{
    {
        SingleInstance first(folder("run1"), guarded(), m_clock);
        ASSERT_EQ(first.claim(), SingleInstance::Claim::first);
    }
    // Another runtime folder than the first's, so only the lock beside the libraries connects the
    // two.
    SingleInstance next(folder("run2"), guarded(), m_clock);
    ASSERT_EQ(next.claim(), SingleInstance::Claim::first);
}

TEST_F(SingleInstanceTest, aCrashedCopysLockAndNoteBesideTheLibrariesKeepNoStartOut)
{
    ASSERT_TRUE(QDir().mkpath(guarded()));
    SingleInstance probe(folder("run1"), guarded(), m_clock);
    leaveCrashedLock(probe.guardedLockPath());
    QFile note(probe.socketNotePath());
    ASSERT_TRUE(note.open(QIODevice::WriteOnly));
    // The note names a socket that does not exist, as one does after its copy has crashed.
    note.write(QDir(m_root.path()).filePath(QStringLiteral("gone.socket")).toUtf8());
    note.close();

    SingleInstance next(folder("run2"), guarded(), m_clock);
    int comeForward = 0;
    next.onComeForward = [&] { ++comeForward; };
    ASSERT_EQ(next.claim(), SingleInstance::Claim::first);
    // A third runtime folder, so the holder's socket is not in this copy's own folder and the
    // stale note must not lead it astray.
    SingleInstance later(folder("run3"), guarded(), m_clock);
    ASSERT_EQ(later.claim(), SingleInstance::Claim::anotherRunning);
    later.askFirstToComeForward([] {});
    EXPECT_TRUE(pumpUntil([&] { return comeForward == 1; }));
}
