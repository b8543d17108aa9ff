// Any run of datagrams from the desk's host, through the console link into the desk sync: nothing crashes or
// reads outside its bytes, every song handed on carries an ID the desk may be sent back, and a list is only
// handed on when its counts agree. The input is a sequence of datagrams, each led by its length in two bytes.
#include "base/clock.h"
#include "base/platform.h"
#include "base/prefs_store.h"
#include "console/console_link.h"
#include "desk/desk_sync.h"
#include "library/desk_ids.h"
#include "osc/osc_codec.h"
#include "support/fake_platform.h"

#include <QCoreApplication>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

struct Desk {
    Desk()
    {
        ConsoleSettings settings;
        settings.port = 9;
        settings.listenPort = 0;
        prefs.setString(PrefsStore::consoleSettings, settings.toText());
        link = std::make_unique<ConsoleLink>(prefs, clock, platform);
        sync = std::make_unique<DeskSync>(*link);
        sync->onSongList = [](const DeskSongList &list) {
            for (const DeskSong &song : list.songs) {
                if (!isValidSongID(song.uid))
                    __builtin_trap();
            }
            if (list.showfileID && !isValidShowfileID(*list.showfileID))
                __builtin_trap();
        };
        sync->onSongStarted = [](const QString &uid, const QDateTime &) {
            if (!isValidSongID(uid))
                __builtin_trap();
        };
        sync->onLibrarySaved = [](const QString &revision) {
            if (!revision.isEmpty() && !isValidShowfileID(revision))
                __builtin_trap();
        };
        sync->onBackAfterSilence = [] {};
        sync->onSetupChecksum = [](const std::optional<QString> &) {};
        sync->onDeskError = [](const QString &) {};
        sync->onConversionFinished = [](int, int, int, const QString &) {};
    }

    FakePlatform platform{QString()}; // no folder: nothing of the computer is needed here
    PrefsStore prefs{platform.prefs()};
    QtClock clock;
    std::unique_ptr<ConsoleLink> link;
    std::unique_ptr<DeskSync> sync;
};

Desk *desk = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    static Desk one;
    desk = &one;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString from = QStringLiteral("127.0.0.1");
    size_t at = 0;
    while (at + 2 <= size) {
        const size_t length = std::min<size_t>(size - at - 2, size_t(data[at]) << 8 | data[at + 1]);
        const QByteArrayView datagram(reinterpret_cast<const char *>(data + at + 2), qsizetype(length));
        at += 2 + length;
        for (const OscMessage &message : decodePacket(datagram, OscArgsRead::whenAsked).messages)
            desk->link->handle(OscReceived{message, from});
        if (desk->sync->songCount() != desk->sync->songs().size())
            __builtin_trap();
    }
    return 0;
}
