// A desk list while the Song Library shows, from the request until idle: the whole program asks the desk for its
// list, and a desk on a thread of its own answers on loopback with the datagrams of the list (its beginning, one
// of 20 songs for every 20, its end), paced as a desk across a network sends them (one datagram every 12 µs and
// every 120 µs), so they arrive across many turns of the event loop. The program receives, decodes, logs, merges
// and paints them. Beside it, in turns (ABBA), a plain Qt program does what a reader of the list needs: it asks the
// same desk from its own socket, decodes the same datagrams with the same decoder, finds each song's row by ID in
// an index it keeps between lists and writes the fields that differ into a QStandardItemModel shown in a
// QTableView. Every other list has a tenth of the songs at another BPM, so each arrival changes something. The
// CPU time is the whole process's (our reading thread and whatever else runs for us) less the desk's thread, which
// sends alike for both. The longest single task of the event loop on the way is the stall, also told apart for a
// list that changes nothing and one that changes a tenth; the save a changed list leads to comes after idle and is
// timed on its own.
//
// At 5,000, 20,000 and 100,000 songs by default (--songs=N for one size, --pace-us=N for one pace). Offscreen by
// default; with --window in a real window: run it under Xvfb (xvfb-run -a -s "-screen 0 1600x1000x24" ...
// --window). With --profile, only ten of our lists at the first size and pace, for a profiler (--profile-peer: ten of
// the plain program's).
#include "console/console_link.h"
#include "desk/desk_sync.h"
#include "osc/osc_codec.h"
#include "osc/osc_listener.h"
#include "theme/ui/app_theme.h"

#include "interleaved.h"
#include "root_stage.h"

#include <QNetworkDatagram>
#include <QStandardItemModel>
#include <QTableView>
#include <QUdpSocket>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string_view>
#include <thread>

namespace {

using namespace stage;

constexpr int songsPerDatagram = 20;

// The two lists the desk answers with, in turns.
std::vector<QByteArray> listDatagrams(const SongLibrary &library, bool changed)
{
    std::vector<QByteArray> datagrams;
    const QList<DeskSong> songs = deskList(library, changed);
    datagrams.push_back(OscMessage(QStringLiteral("/gma3/bw/list/begin"), {OscInt{int(songs.size())}}).encoded());
    for (qsizetype first = 0; first < songs.size(); first += songsPerDatagram) {
        QList<OscArg> args;
        for (qsizetype i = first; i < std::min(songs.size(), first + songsPerDatagram); ++i) {
            const DeskSong &song = songs[i];
            args << OscString{song.uid} << OscString{song.name} << OscInt{song.bpm} << OscInt{song.songNumber}
                 << OscInt{song.sequenceNumber} << OscInt{song.macroNumber}
                 << OscInt{song.timecodeStart ? int(std::lround(*song.timecodeStart * 1000)) : -1};
        }
        datagrams.push_back(OscMessage(QStringLiteral("/gma3/bw/songs"), args).encoded());
    }
    datagrams.push_back(OscMessage(QStringLiteral("/gma3/bw/list/end"),
                                   {OscInt{int(songs.size())}, OscInt{0}, OscInt{0}, OscString{QStringLiteral("r1")},
                                    OscString{QStringLiteral("0badf00d")}, OscInt{101}, OscInt{5100}, OscInt{5200},
                                    OscInt{100}, OscInt{0}})
                            .encoded());
    return datagrams;
}

// The desk: a plain socket on loopback and a thread that answers every list request with the next list, sent
// to the port it was told.
class Desk {
public:
    explicit Desk(const SongLibrary &library)
        : m_lists{listDatagrams(library, true), listDatagrams(library, false)}, m_fd(::socket(AF_INET, SOCK_DGRAM, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
            || ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            std::abort();
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { answer(); });
        if (pthread_getcpuclockid(m_thread.native_handle(), &m_cpuClock) != 0)
            std::abort();
    }
    ~Desk()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_fd);
    }
    Desk(const Desk &) = delete;
    Desk &operator=(const Desk &) = delete;

    [[nodiscard]] quint16 port() const { return m_port; }
    // The time between two datagrams of a list, as the network between the desk and us spaces them.
    void pace(int micros) { m_paceMicros = micros; }
    // The CPU nanoseconds the desk's thread has used, the system's work for its sends included.
    [[nodiscard]] double cpuNs() const { return ::cpuNs(m_cpuClock); }
    void answerTo(quint16 port) { m_answerTo = port; }
    // From now on every list is the same one (changed: a tenth of the songs at another BPM), or again the two in
    // turns (none).
    void answerOnly(std::optional<bool> changed) { m_only = changed ? (*changed ? 0 : 1) : -1; }
    [[nodiscard]] static std::size_t datagramsPerList(const SongLibrary &library)
    {
        return listDatagrams(library, false).size();
    }

    // "/bw/hello" from the plugin: its version and the showfile it runs.
    void hello(const QString &showfileID) const
    {
        send(OscMessage(QStringLiteral("/gma3/bw/hello"),
                        {OscString{QStringLiteral("0.9.1")}, OscString{}, OscString{showfileID}, OscInt{2}})
                 .encoded());
    }

private:
    void send(const QByteArray &datagram) const
    {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(m_answerTo);
        // A full socket buffer waits, as a desk's would.
        while (::sendto(m_fd, datagram.constData(), std::size_t(datagram.size()), 0,
                        reinterpret_cast<const sockaddr *>(&to), sizeof to)
               < 0)
            std::this_thread::yield();
    }

    void answer()
    {
        char data[65536];
        pollfd waiting{m_fd, POLLIN, 0};
        while (!m_stop) {
            if (::poll(&waiting, 1, 50) <= 0)
                continue;
            const ssize_t size = ::recv(m_fd, data, sizeof data, 0);
            if (size <= 0)
                continue;
            const OscDecodeResult decoded = decodePacket(QByteArrayView(data, size));
            bool asksForList = false;
            for (const OscMessage &message : decoded.messages) {
                for (const OscArg &arg : message.args()) {
                    if (const auto *text = arg.as<OscString>())
                        asksForList = asksForList || text->value.contains(QStringLiteral("\"list,"));
                }
            }
            if (!asksForList)
                continue;
            const auto start = std::chrono::steady_clock::now();
            const std::chrono::microseconds pace(m_paceMicros.load());
            int sent = 0;
            const int only = m_only;
            for (const QByteArray &datagram : m_lists[only >= 0 ? only : m_turn++ % 2]) {
                // Waits for the datagram's moment, spinning: a sleep would oversleep a pace of microseconds.
                while (std::chrono::steady_clock::now() < start + pace * sent)
                    ;
                send(datagram);
                ++sent;
            }
        }
    }

    std::vector<QByteArray> m_lists[2];
    int m_fd;
    quint16 m_port = 0;
    std::atomic<quint16> m_answerTo{9};
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_paceMicros{0};
    std::atomic<int> m_only{-1}; // the one list answered, or -1 for both in turns
    int m_turn = 0;              // the desk's thread alone
    std::thread m_thread;
    clockid_t m_cpuClock{};
};

// Runs the loop until the condition holds or the limit passes; false when it passed.
template <typename Condition>
bool loopUntil(Condition &&done, int limitMs = 20000)
{
    QElapsedTimer since;
    since.start();
    while (!done()) {
        if (since.elapsed() > limitMs)
            return false;
        QAbstractEventDispatcher::instance()->processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// The plain program: the songs in a standard item model shown in a table, merged by ID from the datagrams its
// socket reads. It keeps what a reader of the list needs between lists: the row of each ID and the values each row
// shows, so a song of a list costs a lookup and a comparison of the fields a list changes, and only a changed field
// is written to the model.
class Peer {
public:
    Peer(const SongLibrary &library, Desk &desk) : m_desk(desk), m_model(int(library.songs.size()), columns)
    {
        int row = 0;
        m_rows.reserve(qsizetype(library.songs.size()));
        m_values.reserve(library.songs.size());
        for (const SongPtr &song : library.songs) {
            const Values values{song->name,
                                {song->bpm, song->songNumber.value_or(0), song->sequenceNumber.value_or(0),
                                 song->macroNumber.value_or(0),
                                 qint64(std::lround(song->timecodeStart.value_or(-0.001) * 1000))}};
            m_model.setItem(row, 0, new QStandardItem(song->uid));
            m_model.setItem(row, 1, new QStandardItem(values.name));
            for (int c = 0; c < numberColumns; ++c)
                m_model.setItem(row, 2 + c, new QStandardItem(QString::number(values.numbers[c])));
            m_values.push_back(values);
            m_rows.insert(song->uid, row++);
        }
        m_view.setModel(&m_model);
        m_view.resize(windowSize);
        m_view.show();
        m_socket.bind(QHostAddress(QHostAddress::LocalHost), 0);
        // The receive buffer our listener gets, asked for the way it asks, so neither side loses datagrams the
        // other keeps.
        int bytes = ListenerLimits{}.receiveBufferBytes;
        if (::setsockopt(int(m_socket.socketDescriptor()), SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) != 0)
            m_socket.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, bytes);
        QObject::connect(&m_socket, &QUdpSocket::readyRead, &m_view, [this] { read(); });
        untilShown();
    }

    [[nodiscard]] int grantedReceiveBufferBytes()
    {
        return m_socket.socketOption(QAbstractSocket::ReceiveBufferSizeSocketOption).toInt();
    }

    // One list from the request until idle; false unless every datagram of it came.
    bool list(std::size_t datagrams)
    {
        m_ended = false;
        m_read = 0;
        m_desk.answerTo(m_socket.localPort());
        const QByteArray request =
            OscMessage(QStringLiteral("/gma3/cmd"), {OscString{QStringLiteral("Plugin \"Bandwing\" \"list,2\"")}})
                .encoded();
        m_socket.writeDatagram(request, QHostAddress(QHostAddress::LocalHost), m_desk.port());
        const bool came = loopUntil([this] { return m_ended; });
        untilShown();
        return came && m_read == datagrams;
    }

private:
    static constexpr int numberColumns = 5; // BPM, song, sequence and macro number, timecode start in ms
    static constexpr int columns = 2 + numberColumns;

    struct Values {
        QString name;
        qint64 numbers[numberColumns];
    };

    void read()
    {
        while (m_socket.hasPendingDatagrams()) {
            const QNetworkDatagram datagram = m_socket.receiveDatagram();
            ++m_read;
            for (const OscMessage &message : decodePacket(datagram.data()).messages) {
                if (message.address().endsWith(QStringLiteral("/bw/list/end")))
                    m_ended = true;
                else if (message.address().endsWith(QStringLiteral("/bw/songs")))
                    merge(message.args());
            }
        }
    }

    void merge(const QList<OscArg> &args)
    {
        for (qsizetype at = 0; at + columns <= args.size(); at += columns) {
            const auto *uid = args[at].as<OscString>();
            const auto found = uid ? m_rows.constFind(uid->value) : m_rows.cend();
            if (found == m_rows.cend())
                continue;
            const int row = *found;
            Values &values = m_values[std::size_t(row)];
            if (const auto *name = args[at + 1].as<OscString>(); name && name->value != values.name) {
                values.name = name->value;
                m_model.item(row, 1)->setText(values.name);
            }
            for (int c = 0; c < numberColumns; ++c) {
                const auto *number = args[at + 2 + c].as<OscInt>();
                if (number && number->value != values.numbers[c]) {
                    values.numbers[c] = number->value;
                    m_model.item(row, 2 + c)->setText(QString::number(number->value));
                }
            }
        }
    }

    Desk &m_desk;
    QStandardItemModel m_model;
    QHash<QString, int> m_rows;
    std::vector<Values> m_values; // by row
    QTableView m_view;
    QUdpSocket m_socket;
    bool m_ended = false;
    std::size_t m_read = 0;
};

// The whole figures of each size, kept to compare the sizes at the end.
struct SizeFigures {
    int songs = 0;
    int paceMicros = 0;
    double oursMs = 0;
    double peerMs = 0;
};

SizeFigures run(int songs, int paceMicros, bool profile, bool profilePeer)
{
    const SongLibrary library = largeLibrary({.songs = songs, .shows = showCount, .entriesPerShow = 20});
    Desk desk(library);
    Stage stage(showCount, desk.port(), songs);
    ConsoleLink &link = stage.controllers->link();
    DeskSync &sync = stage.controllers->deskSync();
    if (!stage.onTheSongLibrary() || !link.listener()
        || !loopUntil([&] { return link.listener()->localPort() != 0; })) {
        std::printf("the root view did not open on the library, or the link does not listen\n");
        return {};
    }
    desk.answerTo(link.listener()->localPort());
    const QString showfileID = stage.written.deskIDs.value(0);
    // Said again until heard: a slow start (under a profiler) may not listen yet.
    bool heard = false;
    for (int i = 0; i < 30 && !heard; ++i) {
        desk.hello(showfileID);
        heard = loopUntil([&] { return sync.showfileLibraryID() == showfileID; }, 1000);
    }
    if (!heard) {
        std::printf("the desk's hello did not come through\n");
        return {};
    }
    untilShown();
    Peer peer(library, desk);
    desk.pace(paceMicros);

    int failures = 0;
    QString longestWhat;
    double longestMs = 0;
    std::vector<double> ourStalls;
    std::vector<double> peerStalls;
    // The CPU time of every thread of the process but the desk's.
    const auto cpuNotTheDesk = [&desk] { return cpuNs(CLOCK_PROCESS_CPUTIME_ID) - desk.cpuNs(); };
    // The wall time or the CPU time of one list.
    const auto timed = [&](std::vector<double> &stalls, bool cpu, auto &&list) -> interleaved::Measure {
        return [&, cpu, list] {
            timedApp()->takeLongestNs();
            const double cpuBefore = cpu ? cpuNotTheDesk() : 0;
            const double ns = interleaved::nanoseconds(list);
            stalls.push_back(double(timedApp()->takeLongestNs()) / 1e6);
            if (&stalls == &ourStalls && stalls.back() > longestMs) {
                longestMs = stalls.back();
                longestWhat = timedApp()->longestWhat();
            }
            return cpu ? cpuNotTheDesk() - cpuBefore : ns;
        };
    };
    const auto ours = [&] {
        desk.answerTo(link.listener()->localPort());
        const int before = sync.listsReceived();
        timedApp()->task([&] {
            if (!sync.requestList())
                ++failures;
        });
        if (!loopUntil([&] { return sync.listsReceived() > before; }))
            ++failures;
        untilShown();
    };
    const std::size_t datagrams = Desk::datagramsPerList(library);
    const auto plain = [&] {
        if (!peer.list(datagrams))
            ++failures;
    };
    if (profile || profilePeer) {
        CALLGRIND_TOGGLE_COLLECT;
        for (int i = 0; i < 10; ++i) {
            if (profile)
                ours();
            else
                plain();
        }
        CALLGRIND_TOGGLE_COLLECT;
        return {};
    }
    std::printf("a desk list of %d songs in %zu datagrams, one every %d µs, %s, from the request until idle "
                "(receive buffers: ours %d, the peer's %d bytes):\n",
                songs, datagrams, paceMicros, inRealWindow ? "in a real window" : "offscreen",
                link.listener()->grantedReceiveBufferBytes(), peer.grantedReceiveBufferBytes());
    interleaved::Rounds wall;
    interleaved::compare("wall: ours / the plain table program", timed(ourStalls, false, ours),
                         timed(peerStalls, false, plain), 7, 1.3, &wall);
    interleaved::compare("CPU: ours / the plain table program", timed(ourStalls, true, ours),
                         timed(peerStalls, true, plain), 7, 1.3);
    const interleaved::Spread ourStall = interleaved::spreadOf(ourStalls);
    const interleaved::Spread peerStall = interleaved::spreadOf(peerStalls);
    std::printf("%-58s %6.2f ms (%.2f–%.2f)  aim ≤ 16 ms\n", "longest task on the way: ours", ourStall.median,
                ourStall.low, ourStall.high);
    std::printf("%-58s %6.2f ms (%.2f–%.2f)\n", "  the plain table program", peerStall.median, peerStall.low,
                peerStall.high);
    std::printf("  our longest: %.2f ms, event %s\n", longestMs, qPrintable(longestWhat));

    // The longest task while a list is merged, ours alone, by what the list changes: the same list again (the
    // first of them brings the library to it), and a tenth of the songs at another BPM each time.
    for (const bool changed : {false, true}) {
        desk.answerOnly(changed);
        ours();
        std::vector<double> stalls;
        for (int i = 0; i < 7; ++i) {
            if (changed)
                desk.answerOnly(i % 2 == 1); // back and forth, so each list changes the library again
            timedApp()->takeLongestNs();
            ours();
            stalls.push_back(double(timedApp()->takeLongestNs()) / 1e6);
        }
        const interleaved::Spread stall = interleaved::spreadOf(stalls);
        std::printf("%-58s %6.2f ms (%.2f–%.2f)  aim ≤ 50 ms\n",
                    changed ? "longest task, a list that changes a tenth: ours"
                            : "longest task, the same list again: ours",
                    stall.median, stall.low, stall.high);
    }
    desk.answerOnly(std::nullopt);

    // The library the lists changed is saved once they stop coming; its writing runs off the loop.
    timedApp()->takeLongestNs();
    const double cpuBefore = cpuNotTheDesk();
    loopUntil([] { return false; }, 2000);
    std::printf("%-58s %6.2f ms, CPU %.2f ms\n", "the save after the last list: longest task",
                double(timedApp()->takeLongestNs()) / 1e6, (cpuNotTheDesk() - cpuBefore) / 1e6);
    std::printf("  event %s\n", qPrintable(timedApp()->longestWhat()));
    if (failures > 0)
        std::printf("  %d lists did not come whole\n", failures);
    return {songs, paceMicros, interleaved::spreadOf(wall.ours).median / 1e6,
            interleaved::spreadOf(wall.peer).median / 1e6};
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<int> sizes{5000, 20000, 100000};
    std::vector<int> paces{12, 120};
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg(argv[i]);
        inRealWindow = inRealWindow || arg == "--window";
        if (arg.starts_with("--songs="))
            sizes = {std::atoi(argv[i] + 8)};
        if (arg.starts_with("--pace-us="))
            paces = {std::atoi(argv[i] + 10)};
    }
    if (!inRealWindow)
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TimedApplication application(argc, argv);
    applyAppTheme(application);
    const bool profile = application.arguments().contains(QStringLiteral("--profile"));
    const bool profilePeer = application.arguments().contains(QStringLiteral("--profile-peer"));
    std::vector<SizeFigures> figures;
    for (const int pace : paces) {
        for (const int songs : sizes) {
            figures.push_back(run(songs, pace, profile, profilePeer));
            if (profile || profilePeer)
                return 0;
        }
    }
    // Growing with the list and no faster: the larger list over the smaller, for each side.
    for (const SizeFigures &large : figures) {
        for (const SizeFigures &small : figures) {
            if (small.paceMicros != large.paceMicros || small.songs >= large.songs || small.oursMs <= 0)
                continue;
            std::printf("%d over %d songs, one datagram every %d µs: ours %.2f×, the plain table program %.2f× "
                        "(aim ≤ %.1f×)\n",
                        large.songs, small.songs, large.paceMicros, large.oursMs / small.oursMs,
                        large.peerMs / small.peerMs, 1.125 * large.songs / small.songs);
        }
    }
    return 0;
}
