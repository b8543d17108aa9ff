#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>

#include "base/clock.h"
#include "desk/transfer_failure.h"

#include <functional>
#include <memory>
#include <optional>

class ConsoleLink;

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
        // Whether a connecting peer is the desk; anyone else is closed at once and the transfer keeps waiting. Asked
        // on the transfer's own thread, so it must hold what it needs.
        std::function<bool(const QHostAddress &)> isDesk;
        // The activity log's problem lines.
        std::function<void(const QString &)> noteProblem;
        // Where the server listens: the local address that faces the desk, so other hosts cannot even reach it.
        QHostAddress listenAddress = QHostAddress(QHostAddress::AnyIPv4);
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
    // Accepting that fails for want of descriptors or memory leaves the connection waiting in the system's queue:
    // listening pauses this long before it tries again, rather than being woken for it over and over.
    static constexpr int acceptRetryMs = 200;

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
    class Server;
    class Worker;
    struct Shared;

    LibraryTransfer(const DeskAccess &desk, Direction direction, int timeoutMs);
    [[nodiscard]] static std::unique_ptr<LibraryTransfer> open(const DeskAccess &desk, Direction direction,
                                                               QByteArray outgoing, int timeoutMs);

    // What the transfer's thread found is taken on the event loop.
    void settle();
    void timedOut();
    void acceptFailed();
    void finish(Result value);
    void fail(TransferFailure failure);
    void deliver();
    void noteProblem(const QString &text) const;

    DeskAccess m_desk;
    Direction m_direction;
    int m_timeoutMs = 0;
    quint16 m_port = 0;

    // Every socket of the transfer lives on a thread of its own, which accepts, asks whose a connection is the
    // moment it is made, and reads or writes the payload: a busy event loop neither loses a local desk's
    // connection nor keeps a payload that has arrived from being read. It shares only m_shared with the event loop.
    std::shared_ptr<Shared> m_shared;
    QThread m_thread;
    Worker *m_worker = nullptr; // on m_thread, deleted there as it ends
    TimerHandle m_timer;
    TimerHandle m_acceptRetry;

    bool m_finished = false;
    Result m_result;
    std::optional<TransferFailure> m_failure;
    QPointer<QObject> m_context;
    std::function<void(Result)> m_callback;
};
