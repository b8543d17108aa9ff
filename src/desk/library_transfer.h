#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include "base/clock.h"
#include "base/net_address.h"
#include "desk/peer_owner.h"
#include "desk/transfer_failure.h"

#include <functional>
#include <memory>
#include <optional>

class ConsoleLink;
class StreamConnection;
class StreamListener;

// One short TCP exchange with the desk: the application listens on a port the system picks, names it in the
// plugin command, and the desk connects to take or send one payload. The transfer finishes exactly once — by its
// connection, its time limit, the size cap or a cancel — and then closes its server.
class LibraryTransfer final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LibraryTransfer)

public:
    // How a transfer reaches the desk and tells it from anyone else, as the console link knows it.
    struct DeskAccess {
        Clock *clock = nullptr;
        // Whether a connecting peer is the desk; anyone else is closed at once and the transfer keeps waiting.
        std::function<bool(const NetAddress &)> isDesk;
        // The activity log's problem lines.
        std::function<void(const QString &)> noteProblem;
        // Where the server listens: the local address that faces the desk, so other hosts cannot even reach it.
        NetAddress listenAddress = NetAddress::anyIPv4();
        // Told when the desk connects: its answer to the transfer's command has begun.
        std::function<void()> deskConnected;
    };
    // The link's clock, its rule for the desk's host, its activity log, the local address facing the desk, and
    // the link told when the desk connects.
    [[nodiscard]] static DeskAccess deskAccessOf(ConsoleLink &link);

    // The received bytes (receive), empty bytes (serve, serveRaw), or none: failed, timed out or cancelled.
    using Result = std::optional<QByteArray>;

    static constexpr int serveTimeoutMs = 10'000;
    static constexpr int serveRawTimeoutMs = 35'000;
    // More than this from the desk ends the transfer as failed.
    static constexpr qint64 maxReceivedBytes = 64LL * 1024 * 1024;

    // Each gives none when no server socket can be opened. The time limit runs from now.
    // receive: the result is every byte the desk sends until it closes its connection. A connection of this
    // computer that closes having sent nothing does not end it: the desk may still connect after it, and only at
    // the time limit is the result the empty bytes.
    [[nodiscard]] static std::unique_ptr<LibraryTransfer> receive(const DeskAccess &desk, int timeoutMs);
    // serve: the desk gets "<byte length>\n" and the bytes.
    [[nodiscard]] static std::unique_ptr<LibraryTransfer> serve(const DeskAccess &desk, const QByteArray &bytes,
                                                                int timeoutMs = serveTimeoutMs);
    // serveRaw: the desk gets the bytes alone.
    [[nodiscard]] static std::unique_ptr<LibraryTransfer> serveRaw(const DeskAccess &desk, const QByteArray &bytes);

    ~LibraryTransfer() override;

    // The port the caller puts into its command.
    [[nodiscard]] quint16 port() const;
    [[nodiscard]] bool isFinished() const { return m_finished; }
    // Why the transfer gave none: set when it finished by its time limit, a broken connection or the size cap;
    // none while it runs, after it gave bytes, and after a cancel.
    [[nodiscard]] const std::optional<TransferFailure> &failure() const { return m_failure; }

    // Awaits the result: fn runs once, posted to the event loop after the transfer finishes (at once if it has
    // already), and not at all if context is gone by then or the transfer is destroyed unfinished.
    void result(QObject *context, std::function<void(Result)> fn);

    // Finishes with none; nothing happens to a finished transfer.
    void cancel();

private:
    enum class Direction { fromDesk, toDesk };
    class Acceptor;

    LibraryTransfer(const DeskAccess &desk, Direction direction, QByteArray outgoing, int timeoutMs);
    [[nodiscard]] static std::unique_ptr<LibraryTransfer> open(const DeskAccess &desk, Direction direction,
                                                               QByteArray outgoing, int timeoutMs);

    void takeAccepted(int descriptor, PeerOwner owner);
    void refusedOtherUser();
    void setAsideEmpty();
    void startReceiving(StreamConnection *connection, bool fromThisComputer);
    void startServing(StreamConnection *connection);
    void received(const QByteArray &bytes);
    void finish(Result value);
    void fail(TransferFailure::Kind kind);
    void noteRefused(const QString &problem, const QString &who);
    void deliver();
    void noteProblem(const QString &text) const;

    DeskAccess m_desk;
    Direction m_direction;
    QByteArray m_outgoing;     // the whole framed payload, for the serving directions
    qint64 m_bytesWritten = 0; // of m_outgoing, as the socket handed them to the system
    QByteArray m_received;

    std::unique_ptr<StreamListener> m_listener;
    std::unique_ptr<Acceptor> m_acceptor;     // where connections are accepted off the event loop
    StreamConnection *m_connection = nullptr; // the desk's first connection, child of this
    TimerHandle m_timer;
    int m_timeoutMs = 0;
    QStringList m_refusedFrom; // who was refused while the transfer waited, each once
    bool m_emptyHere = false;  // a connection of this computer (not another account's) closed having sent nothing

    bool m_finished = false;
    Result m_result;
    std::optional<TransferFailure> m_failure;
    QPointer<QObject> m_context;
    std::function<void(Result)> m_callback;
};
