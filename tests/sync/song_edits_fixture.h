#pragma once

#include "console/console_link.h"
#include "desk/desk_sync.h"
#include "library/desk_names.h"
#include "library/library_store.h"
#include "library/song_library.h"
#include "osc/osc_message.h"
#include "sync/showfile_library.h"
#include "sync/song_edits.h"

#include "support/fake_desk.h"
#include "support/link_log.h"
#include "support/test_controllers.h"
#include "support/test_helpers.h"
#include "support/test_link.h"

#include <gtest/gtest.h>

#include <memory>

// The song edits over the run's controllers, their console link aimed at a fake desk on loopback and their
// library store loaded from a temporary folder. The desk's replies are handed to the desk sync directly unless a
// test wants the desk's side; what the link sent is read back from its activity log.
class SongEditsTest : public ::testing::Test, protected MadeControllers {
protected:
    static inline const QString sf1 = QStringLiteral("SF1");

    explicit SongEditsTest(bool usableAddress = true)
    {
        ConsoleSettings settings = TestLink::loopbackSettings(desk.port());
        if (!usableAddress)
            settings.host.clear();
        t.setLinkSettings(settings);
    }

    void SetUp() override
    {
        t.make();
        pointAt(t.app());
        const quint16 listening = t.waitUntilListening();
        ASSERT_NE(listening, 0);
        desk.answerTo(listening);
    }

    [[nodiscard]] SongLibrary &library() const { return *store->active(); }

    // The plugin answers and runs the active library's showfile.
    void deskRunsOurShowfile(const QString &version = QStringLiteral("0.9.1"))
    {
        library().deskIDs = {sf1};
        hello(sf1, version);
    }

    // The library and the showfile agreed on its copy now (or on text) at this revision, as after the showfile
    // sync read or saved it: a list that reports that revision has nothing to read.
    void agreedOn(const QString &revision, const std::optional<QString> &text = std::nullopt)
    {
        library().showfileBaseID = sf1;
        library().showfileRevision = revision;
        library().showfileBase = text.value_or(ShowfileLibrary::of(library()).encode());
    }

    void hello(const QString &showfileID, const QString &version = QStringLiteral("0.9.1"))
    {
        sync->handle(
            OscMessage(QStringLiteral("/bw/hello"), {OscString{version}, OscString{QString()}, OscString{showfileID}}));
    }

    // One complete song list handed to the desk sync, as if it had come from the desk, its end carrying the
    // showfile's revision.
    void deskList(const QList<DeskSong> &songs, const QString &revision = QStringLiteral("r1"))
    {
        sync->handle(OscMessage(QStringLiteral("/bw/list/begin"), {OscInt{int(songs.size())}}));
        for (const DeskSong &s : songs) {
            sync->handle(OscMessage(QStringLiteral("/bw/song"),
                                    {OscString{s.uid}, OscString{s.name}, OscInt{s.bpm}, OscInt{s.songNumber},
                                     OscInt{s.sequenceNumber}, OscInt{s.macroNumber},
                                     OscInt{s.timecodeStart ? int(*s.timecodeStart * 1000) : -1}}));
        }
        sync->handle(OscMessage(QStringLiteral("/bw/list/end"),
                                {OscInt{int(songs.size())}, OscInt{0}, OscInt{0}, OscString{revision},
                                 OscString{QString()}, OscInt{101}, OscInt{199}, OscInt{100}, OscInt{100}, OscInt{0}}));
    }

    // A song the desk has, as the desk last showed it.
    SongPtr deskSong(const QString &uid, const QString &name, int bpm = 120)
    {
        auto s = std::make_shared<Song>(name, t.clock.now(), bpm, uid);
        s->onDesk = true;
        s->deskName = deskSafeName(name);
        s->deskBPM = bpm;
        library().songs.push_back(s);
        return s;
    }

    SongPtr appSong(const QString &name, int bpm = 120)
    {
        auto s = std::make_shared<Song>(name, t.clock.now(), bpm);
        library().songs.push_back(s);
        return s;
    }

    // The plugin calls the link sent, each as "<verb>,<arguments>" without its showfile address.
    [[nodiscard]] QStringList sent() const { return sentPluginLines(*link); }
    [[nodiscard]] QList<PluginCall> sentCalls() const { return sentPluginCalls(*link); }

    [[nodiscard]] QStringList logged(LogKind kind) const { return loggedTexts(link->log(), kind); }

    ManualClock deskClock;
    FakeDesk desk{deskClock};
    TestControllers t;
};

// The same, with a console address that gives no sender: the link refuses every command.
class NoAddressSongEditsTest : public SongEditsTest {
protected:
    NoAddressSongEditsTest() : SongEditsTest(false) {}
};
