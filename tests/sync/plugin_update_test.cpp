/*
 * Checks how the plugin reaches a desk: as a payload, as files on a USB stick, and through a whole
 * update over the network. The payload and stick tests use DeskPluginBundle alone; its results
 * come through a callback after the call has returned, so they pump events until it arrives. The
 * update tests start at edits->updateDeskPlugin(): the fake desk fetches the payload, and
 * sync->pluginUpdate() then stays at sending until a new version, a desk error or the time limit
 * settles it. Fetching is awaited with pumpUntil, while the watch that follows is driven by
 * advancing the test's clock.
 */
#include "library/desk_setup.h"
#include "support/named_rows.h"
#include "sync/desk_plugin_install.h"
#include "sync/song_edits_fixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

const QString notConfirmed = QStringLiteral("The desk didn't confirm the update. Check the desk, then try again "
                                            "or install from a USB stick.");

// Reads the file from the source tree, not from the program's resources, so a comparison shows
// whether the built-in copy still equals it. A file that cannot be opened is recorded as a failure
// here and gives empty bytes.
QByteArray sourceAsset(const QString &name)
{
    QFile file(QStringLiteral(BANDWING_TEST_DATA "/../../assets/plugin/") + name);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return file.readAll();
}

// A file that is missing and one that is empty both give empty bytes, so compare the result with
// content that isn't empty.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

PluginUpdate failed(const QString &text)
{
    return {PluginUpdatePhase::failed, text};
}

const PluginUpdate sending{PluginUpdatePhase::sending, QString()};

} // namespace

// --- The payload ------------------------------------------------------------------------------------------------

TEST(DeskPluginBundle, eachFileGoesWithItsLengthAndChecksum)
{
    // The version line comes first, then for each file its length, its checksum and its bytes.
    // Nothing separates the bytes of one file from the next: "abc" runs straight into the "0" of
    // the empty file, so a reader has to count by the length. The checksum is padded to eight
    // digits, and an empty file has one too.
    EXPECT_EQ(DeskPluginBundle::payloadOf("abc", ""),
              QByteArray("0.9.1\n"
                         "3\n0b885c8b\nabc"
                         "0\n00001505\n"));
    // The length is given because the first byte is zero, where a plain C string would end. The
    // zero, the byte above ASCII and the line feed must all pass unchanged and count as 3.
    const QByteArray binary("\x00\xff\n", 3);
    EXPECT_EQ(DeskPluginBundle::payloadOf("", binary),
              QByteArray("0.9.1\n0\n00001505\n3\n") + DeskSetup::checksumOf(binary).toLatin1() + '\n' + binary);
}

TEST(DeskPluginBundle, thePayloadCarriesTheShippedFilesByteForByteAfterTheCall)
{
    // The outer optional says whether the callback came, the inner one whether there was a
    // payload. One optional alone could not tell "not yet" from "none".
    std::optional<std::optional<QByteArray>> result;
    QObject context;
    DeskPluginBundle().otaPayload(&context, [&](std::optional<QByteArray> payload) { result = std::move(payload); });
    EXPECT_FALSE(result);
    ASSERT_TRUE(pumpUntil([&] { return result.has_value(); }));
    EXPECT_EQ(*result,
              DeskPluginBundle::payloadOf(sourceAsset(QStringLiteral("Bandwing_0.9.1.xml")),
                                          sourceAsset(QStringLiteral("Bandwing_0.9.1.lua"))));
}

TEST(DeskPluginBundle, aMissingFileGivesNoPayload)
{
    std::optional<std::optional<QByteArray>> result;
    QObject context;
    // One readable file is not enough: the missing second one turns the whole payload into
    // nullopt, so half a plugin is never handed over.
    DeskPluginBundle({DeskPluginBundle::assets().xml, QStringLiteral(":/plugin/missing.lua")})
        .otaPayload(&context, [&](std::optional<QByteArray> payload) { result = std::move(payload); });
    ASSERT_TRUE(pumpUntil([&] { return result.has_value(); }));
    EXPECT_EQ(*result, std::nullopt);
}

// --- The USB stick ----------------------------------------------------------------------------------------------

class PluginStickTest : public ::testing::Test {
protected:
    DeskPluginBundle::Installed install(const QString &folder, const DeskPluginBundle &bundle = DeskPluginBundle())
    {
        std::optional<DeskPluginBundle::Installed> result;
        bundle.installOnto(folder, &context, [&](DeskPluginBundle::Installed installed) { result = installed; });
        EXPECT_FALSE(result);
        EXPECT_TRUE(pumpUntil([&] { return result.has_value(); }));
        // If no callback came, the stand-by result carries a problem text, so a test that expects
        // an empty problem cannot pass by accident.
        return result.value_or(DeskPluginBundle::Installed{QString(), QStringLiteral("no result")});
    }

    [[nodiscard]] QString plugins() const
    {
        // Callers pass the root of the stick; the bundle adds this path below it.
        return QDir(stick.path()).filePath(QStringLiteral("grandMA3/gma3_library/datapools/plugins"));
    }

    QTemporaryDir stick;
    QObject context;
};

TEST_F(PluginStickTest, theFilesGoIntoTheDesksPluginFolderMadeWithItsParents)
{
    ASSERT_TRUE(stick.isValid());
    const DeskPluginBundle::Installed installed = install(stick.path());
    EXPECT_EQ(installed.problem, QString());
    EXPECT_EQ(installed.folder, QDir::toNativeSeparators(plugins()));
    // entryList sorts by name, so the .lua file comes before the .xml file whatever the order of
    // copying. Comparing the whole list also shows that no other file is left in the folder.
    EXPECT_EQ(QDir(plugins()).entryList(QDir::Files), (QStringList{"Bandwing_0.9.1.lua", "Bandwing_0.9.1.xml"}));
    EXPECT_EQ(readFile(plugins() + "/Bandwing_0.9.1.xml"), sourceAsset(QStringLiteral("Bandwing_0.9.1.xml")));
    EXPECT_EQ(readFile(plugins() + "/Bandwing_0.9.1.lua"), sourceAsset(QStringLiteral("Bandwing_0.9.1.lua")));
}

TEST_F(PluginStickTest, aFileAlreadyThereIsReplaced)
{
    ASSERT_TRUE(QDir().mkpath(plugins()));
    QFile old(plugins() + "/Bandwing_0.9.1.lua");
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    // The filler would show up in the comparison below if the old file were kept, added to, or
    // overwritten without being cut to the new length.
    old.write(QByteArray(10'000, 'x'));
    old.close();

    EXPECT_EQ(install(stick.path()).problem, QString());
    EXPECT_EQ(readFile(plugins() + "/Bandwing_0.9.1.lua"), sourceAsset(QStringLiteral("Bandwing_0.9.1.lua")));
}

TEST_F(PluginStickTest, aFolderThatCannotBeMadeIsTheCallersError)
{
    // A plain file takes the name of the topmost folder, so the folders below it cannot be made.
    // Opening it for writing is enough to create it.
    QFile blocker(QDir(stick.path()).filePath(QStringLiteral("grandMA3")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const DeskPluginBundle::Installed installed = install(stick.path());
    EXPECT_NE(installed.problem, QString());
    EXPECT_TRUE(installed.problem.contains(QDir::toNativeSeparators(plugins()))) << installed.problem.toStdString();
}

TEST_F(PluginStickTest, aFailureStopsTheCopyAndKeepsWhatWasWritten)
{
    const DeskPluginBundle broken({DeskPluginBundle::assets().xml, QStringLiteral(":/plugin/missing.lua")});
    const DeskPluginBundle::Installed installed = install(stick.path(), broken);
    EXPECT_NE(installed.problem, QString());
    // The .xml file is copied first and stays when the .lua file then fails: a failed install does
    // not undo what it has done.
    EXPECT_TRUE(QFile::exists(plugins() + "/Bandwing_0.9.1.xml"));
    EXPECT_FALSE(QFile::exists(plugins() + "/Bandwing_0.9.1.lua"));
}

TEST_F(PluginStickTest, nothingIsReportedToAContextThatIsGone)
{
    bool called = false;
    {
        // The context dies before any event is pumped, so a callback still on its way has lost its
        // receiver. The flag lives outside this block because a late callback would write to it
        // after the context has gone.
        QObject gone;
        DeskPluginBundle().installOnto(stick.path(), &gone, [&](DeskPluginBundle::Installed) { called = true; });
    }
    pumpOnce();
    pumpOnce();
    EXPECT_FALSE(called);
}

// --- The update over the network ----------------------------------------------------------------------------------

class PluginUpdateTest : public SongEditsTest {
protected:
    // Starts the update of an older plugin and waits until the desk has fetched the payload.
    void startUpdate()
    {
        // The old version matters: the update is confirmed by a later hello that names the new
        // one.
        deskRunsOurShowfile(QStringLiteral("0.4.170"));
        edits->updateDeskPlugin();
        ASSERT_TRUE(pumpUntil([&] { return desk.fetched(QStringLiteral("updateplugin")).has_value(); }));
        ASSERT_EQ(sync->pluginUpdate(), sending);
    }

    // Hands the error straight to the desk sync, without the network, so it is in place before the
    // test next advances the clock.
    void deskError(const QString &text) { sync->handle(OscMessage(QStringLiteral("/bw/error"), {OscString{text}})); }
};

TEST_F(PluginUpdateTest, theDeskFetchesThePluginAndItsNewVersionConfirms)
{
    // Two showfiles are linked to the library, so the test can tell the running one from the rest
    // when it looks at the command's address.
    library().deskIDs = {sf1, QStringLiteral("SF2")};
    hello(sf1, QStringLiteral("0.4.170"));
    edits->updateDeskPlugin();
    EXPECT_EQ(sync->pluginUpdate(), std::nullopt); // the payload is built after the call
    ASSERT_TRUE(pumpUntil([&] { return desk.fetched(QStringLiteral("updateplugin")).has_value(); }));
    EXPECT_EQ(sync->pluginUpdate(), sending);
    EXPECT_EQ(desk.fetched(QStringLiteral("updateplugin")),
              DeskPluginBundle::payloadOf(sourceAsset(QStringLiteral("Bandwing_0.9.1.xml")),
                                          sourceAsset(QStringLiteral("Bandwing_0.9.1.lua"))));

    const QList<PluginCall> calls = sentCalls();
    ASSERT_FALSE(calls.isEmpty());
    EXPECT_EQ(calls.last().verb, QStringLiteral("updateplugin"));
    EXPECT_EQ(calls.last().showfileIDs, QStringList{sf1}); // the showfile that runs, not every linked one

    hello(sf1, QStringLiteral("0.9.1"));
    // The hello alone changes nothing yet: the watch notices the new version when its clock next
    // moves on, here by one second.
    EXPECT_EQ(sync->pluginUpdate(), sending);
    t.clock.advance(1000);
    EXPECT_EQ(sync->pluginUpdate(), (PluginUpdate{PluginUpdatePhase::updated, QStringLiteral("0.9.1")}));
}

TEST_F(PluginUpdateTest, aDeskErrorDuringTheWatchEndsTheUpdate)
{
    // This error comes before the update starts and must not be taken for its result. Nine seconds
    // later the update is still sending; the checksum error then ends it within the next second,
    // with the desk's own text.
    deskError(QStringLiteral("An old error"));
    startUpdate();
    t.clock.advance(9000);
    EXPECT_EQ(sync->pluginUpdate(), sending);
    deskError(QStringLiteral("Plugin file checksum mismatch"));
    t.clock.advance(1000);
    EXPECT_EQ(sync->pluginUpdate(), failed(QStringLiteral("Plugin file checksum mismatch")));
}

TEST_F(PluginUpdateTest, anErrorAfterTheErrorsWereDismissedStillCounts)
{
    deskError(QStringLiteral("One"));
    deskError(QStringLiteral("Two"));
    startUpdate();
    // Clearing takes the list from two errors to none, and the next error makes it one. A watch
    // that waited for more errors than the two at the start would miss it.
    sync->clearDeskErrors();
    t.clock.advance(1000);
    deskError(QStringLiteral("Install failed"));
    t.clock.advance(1000);
    EXPECT_EQ(sync->pluginUpdate(), failed(QStringLiteral("Install failed")));
}

TEST_F(PluginUpdateTest, anErrorWhenTheDeskErrorsAreAtTheirLimitStillCounts)
{
    // Fills the list to its limit, where one more error need not make it any longer. The new error
    // must be noticed all the same.
    for (int i = 0; i < ConsoleLink::logLimit; ++i)
        deskError(QStringLiteral("Old %1").arg(i));
    startUpdate();
    t.clock.advance(1000);
    EXPECT_EQ(sync->pluginUpdate(), sending);
    deskError(QStringLiteral("Install failed"));
    t.clock.advance(1000);
    EXPECT_EQ(sync->pluginUpdate(), failed(QStringLiteral("Install failed")));
}

TEST_F(PluginUpdateTest, noNewVersionWithinFiftySecondsFailsAndALateOneChangesNothing)
{
    startUpdate();
    // 49,000 ms is still inside the limit, and the next 1000 ms reach the 50 seconds exactly.
    t.clock.advance(49'000);
    EXPECT_EQ(sync->pluginUpdate(), sending);
    t.clock.advance(1000);
    EXPECT_EQ(sync->pluginUpdate(), failed(notConfirmed));

    // The failure is final: the watch has ended, so the awaited version no longer turns it into a
    // success.
    hello(sf1, QStringLiteral("0.9.1"));
    t.clock.advance(5000);
    EXPECT_EQ(sync->pluginUpdate(), failed(notConfirmed));
}

// The first one sets up two problems at once, to fix which of them is reported.
enum class Situation { showModeAndPaused, paused, noShowfileNamed, anotherLibrarysShowfile };

struct UpdateProblemCase {
    const char *name;
    Situation situation;
    QString problem;
};

class PluginUpdateProblemTest : public PluginUpdateTest, public ::testing::WithParamInterface<UpdateProblemCase> {
protected:
    void arrange(Situation situation)
    {
        switch (situation) {
        case Situation::showModeAndPaused:
            deskRunsOurShowfile(QStringLiteral("0.4.170"));
            link->pause();
            sync->setInShowMode(true);
            break;
        case Situation::paused:
            deskRunsOurShowfile(QStringLiteral("0.4.170"));
            link->pause();
            break;
        case Situation::noShowfileNamed: hello(QString(), QStringLiteral("0.4.170")); break;
        case Situation::anotherLibrarysShowfile: {
            const LibraryPtr ours = store->active();
            ours->name = QStringLiteral("Originals");
            const LibraryPtr other = store->create(QStringLiteral("Covers"));
            other->deskIDs = {QStringLiteral("SF2")};
            // Makes our library the active one again, whichever one create() left active. The desk
            // then names SF2, which belongs to the other library.
            store->select(ours);
            hello(QStringLiteral("SF2"), QStringLiteral("0.4.170"));
            break;
        }
        }
    }
};

TEST_P(PluginUpdateProblemTest, aProblemFailsTheUpdateAtOnceAndSendsNothing)
{
    arrange(GetParam().situation);
    EXPECT_EQ(edits->pluginUpdateProblem(), GetParam().problem);
    edits->updateDeskPlugin();
    // Checked before any event is pumped: a problem is reported within the call, unlike a payload,
    // which is built after it. Pumping afterwards gives a command sent by mistake the time to
    // show.
    EXPECT_EQ(sync->pluginUpdate(), failed(GetParam().problem));
    pumpOnce();
    EXPECT_EQ(sent(), QStringList{});
}

INSTANTIATE_TEST_SUITE_P(
    Problems, PluginUpdateProblemTest,
    ::testing::Values(UpdateProblemCase{"showModeFirst", Situation::showModeAndPaused,
                                        QStringLiteral("The showfile isn't changed while Show Mode is open.")},
                      UpdateProblemCase{"pausedLink", Situation::paused,
                                        QStringLiteral("The desk link is paused (Console screen).")},
                      UpdateProblemCase{"noShowfileNamed", Situation::noShowfileNamed,
                                        QStringLiteral("The desk hasn't said which showfile it's running yet. "
                                                       "Press Sync from desk.")},
                      UpdateProblemCase{"anotherLibrarysShowfile", Situation::anotherLibrarysShowfile,
                                        QStringLiteral("The desk is running Covers's showfile, not Originals's.")}),
    [](const ::testing::TestParamInfo<UpdateProblemCase> &info) { return std::string(info.param.name); });

TEST_F(PluginUpdateTest, aShowfileLinkedToNoLibraryIsUpdated)
{
    hello(QStringLiteral("SF9"), QStringLiteral("0.4.170"));
    // A showfile that no library claims is no obstacle; only one that belongs to another library
    // is refused.
    EXPECT_EQ(edits->pluginUpdateProblem(), std::nullopt);
    edits->updateDeskPlugin();
    ASSERT_TRUE(pumpUntil([&] { return desk.fetched(QStringLiteral("updateplugin")).has_value(); }));
    EXPECT_EQ(sentCalls().last().showfileIDs, QStringList{QStringLiteral("SF9")});
}

class UnreachablePluginUpdateTest : public NoAddressSongEditsTest {};

TEST_F(UnreachablePluginUpdateTest, aCommandTheLinkDoesNotTakeFailsTheUpdate)
{
    hello(sf1, QStringLiteral("0.4.170"));
    edits->updateDeskPlugin();
    // Before the failure there may be no state yet, or sending, so the wait passes over both. The
    // check for a value has to come before it is read.
    ASSERT_TRUE(pumpUntil([&] { return sync->pluginUpdate() && *sync->pluginUpdate() != sending; }));
    EXPECT_EQ(sync->pluginUpdate(), failed(QStringLiteral("Couldn't reach the desk to send the update.")));
}
