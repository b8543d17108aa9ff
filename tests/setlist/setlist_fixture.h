#pragma once

#include "console/console_link.h"
#include "desk/desk_sync.h"
#include "library/library_store.h"
#include "library/show.h"
#include "library/song_library.h"
#include "osc/udp_osc_sender.h"
#include "setlist/show_mode_session.h"
#include "setlist/show_runner.h"
#include "setlist/show_sync.h"
#include "sync/song_edits.h"

#include "support/fake_desk.h"
#include "support/fake_platform.h"
#include "support/manual_clock.h"
#include "support/test_controllers.h"
#include "support/test_helpers.h"
#include "support/test_link.h"

#include <QUdpSocket>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

// The whole desk road of a show: the run's controllers, their console link aimed at a fake desk on loopback and
// their library store over a temporary folder, all on one manual clock, which the fake desk uses too, so a delayed
// answer and the link's watchdog run on the same time line. The desk's replies travel over real sockets.
class SetlistTest : public ::testing::Test, protected MadeControllers {
protected:
    static inline const QString sf1 = QStringLiteral("SF1");
    static inline const QString marker = QStringLiteral("MARKER");

    SetlistTest()
    {
        // The one network interface the link's network check finds; a test adds others.
        platform.interfaces = {networkInterface(QStringLiteral("eth0"))};
        t.setLinkSettings(TestLink::loopbackSettings(desk.port()));
    }

    ~SetlistTest() override { runner.reset(); }

    void SetUp() override { makeControllers(); }

    // Makes the run's controllers (anew), the store made by makeStore when given, and points the desk at their
    // link; the desk runs the showfile of the active library.
    void makeControllers(const AppControllers::MakeStore &makeStore = {})
    {
        runner.reset();
        t.make(makeStore);
        pointAt(t.app());
        const quint16 listening = t.waitUntilListening();
        ASSERT_NE(listening, 0);
        desk.answerTo(listening);
        if (library().deskIDs.isEmpty())
            library().deskIDs = {sf1};
        desk.script().hello.showfileLibraryID = library().deskIDs.front();
    }

    // An interface of this computer that is up, with an address.
    static InterfaceAddress networkInterface(const QString &name)
    {
        return {
            .interfaceName = name, .address = QHostAddress(QHostAddress::LocalHost), .isUp = true, .isLoopback = false};
    }

    [[nodiscard]] SongLibrary &library() const { return *store->active(); }

    // A song on the desk at that macro; it reaches the library with the next song list.
    void onDesk(const QString &uid, int macro)
    {
        FakeSong song;
        song.uid = uid;
        song.name = QStringLiteral("Song ") + uid;
        song.songNumber = int(desk.script().songs.size()) + 1;
        song.macroNumber = macro;
        desk.script().songs.append(song);
    }

    // Asks the desk for its list (with a hello) and waits until it has been merged.
    bool deskListArrives(bool hello = true)
    {
        const int before = sync->listsReceived();
        if (!sync->requestList({.hello = hello}))
            return false;
        return pumpUntil([&] { return sync->listsReceived() != before; });
    }

    [[nodiscard]] SongPtr song(const QString &uid) const { return library().song(uid); }

    // An app-only song of the library.
    SongPtr appSong(const QString &name)
    {
        auto s = std::make_shared<Song>(name, clock.now(), 120);
        library().songs.push_back(s);
        return s;
    }

    ShowPtr showOf(const std::vector<SetlistEntryPtr> &entries, const QString &name = QStringLiteral("Gig"))
    {
        return store->newShow(name, entries);
    }

    static SetlistEntryPtr entry(const SongPtr &song, bool cut = false, bool encore = false)
    {
        return std::make_shared<SetlistEntry>(song, SetlistMarks{.isCut = cut, .startsEncore = encore});
    }

    // What reached the desk from now until everything the link has queued is on the wire: a marker sent behind
    // them through the link's own sender goes last, and the commands before it are the answer. The showfile sync's
    // saves of the library copy are left out: it saves after each change of the linked library (a show made or
    // edited), among the show's commands, and tests/sync checks them.
    QStringList wire()
    {
        const qsizetype from = m_wireSeen;
        pumpOnce();
        pumpOnce();
        // The sender's one queue and socket keep the order, however late the commands leave on a busy machine.
        if (UdpOscSender *sender = link->sender())
            sender->send(OscMessage(link->settings().commandAddress(), {OscString{marker}}));
        EXPECT_TRUE(pumpUntil([&] { return desk.commands().mid(from).contains(marker); }));
        QStringList seen = desk.commands().mid(from);
        m_wireSeen = desk.commands().size();
        seen.removeAll(marker);
        seen.removeIf([](const QString &line) {
            const std::optional<PluginCall> call = PluginCall::parse(line);
            return call && call->verb == QStringLiteral("libsave");
        });
        return seen;
    }

    // The plugin calls among them, as "<verb>,<arguments>", showfile address left out.
    QStringList wireCalls()
    {
        QStringList calls;
        for (const QString &line : wire()) {
            if (const std::optional<PluginCall> call = PluginCall::parse(line))
                calls << (QStringList{call->verb} + call->args).join(u',');
        }
        return calls;
    }

    [[nodiscard]] QStringList logged(LogKind kind) const
    {
        QStringList out;
        for (const LogEntry &e : link->log()) {
            if (e.kind == kind)
                out << e.text;
        }
        return out;
    }

    [[nodiscard]] std::vector<DeskDifference> setlistDifferences() const
    {
        std::vector<DeskDifference> out;
        for (const DeskDifference &d : store->deskDifferences()) {
            if (d.kind == DeskDifferenceKind::setlist)
                out.push_back(d);
        }
        return out;
    }

public:
    TestControllers t;
    // This computer's network interfaces (platform.interfaces) are those the link's network check lists.
    FakePlatform &platform = t.platform;
    ManualClock &clock = t.clock;
    FakeDesk desk{clock};
    std::unique_ptr<ShowRunner> runner;

private:
    qsizetype m_wireSeen = 0;
};
