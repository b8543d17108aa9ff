#pragma once

#include <QByteArray>
#include <QObject>
#include <QSocketNotifier>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

#include <sys/socket.h>

// A socket address as the system takes it (an IPv4 or IPv6 end, or a local socket's path).
struct SocketAddress {
    sockaddr_storage storage{};
    socklen_t length = 0;

    [[nodiscard]] const sockaddr *raw() const { return reinterpret_cast<const sockaddr *>(&storage); }
    [[nodiscard]] sockaddr *raw() { return reinterpret_cast<sockaddr *>(&storage); }
    [[nodiscard]] int family() const { return storage.ss_family; }
    // The port of an IPv4 or IPv6 end; 0 for anything else.
    [[nodiscard]] quint16 port() const;

    // The local (peer == false) or remote end of a socket; none when the system no longer tells it.
    [[nodiscard]] static std::optional<SocketAddress> of(int descriptor, bool peer);
};

// A listening stream socket on this computer: TCP on one address, or a local socket at a path. The few short
// connections the program takes need no more than this, and no network library.
class StreamListener final {
public:
    // Listening (the address may be taken again at once, as a server restarted on its port needs), or why not,
    // in the system's words.
    [[nodiscard]] static std::variant<std::unique_ptr<StreamListener>, QString> listenTcp(const SocketAddress &at);
    // Only this account may connect to it. A file left at the path is replaced.
    [[nodiscard]] static std::variant<std::unique_ptr<StreamListener>, QString> listenLocal(const QString &path);

    ~StreamListener();
    StreamListener(const StreamListener &) = delete;
    StreamListener &operator=(const StreamListener &) = delete;

    [[nodiscard]] int descriptor() const { return m_descriptor; }
    // The port the system gave a TCP listener.
    [[nodiscard]] quint16 port() const;

    // Accepts on context's event loop: each new connection's descriptor goes to fn, which owns it, until the
    // listener is closed.
    void acceptOnEventLoop(QObject *context, std::function<void(int descriptor)> fn);
    // Stops listening; nothing is accepted any more. A local socket's file is removed.
    void close();

private:
    explicit StreamListener(int descriptor) : m_descriptor(descriptor) {}
    void acceptWaiting();

    int m_descriptor = -1;
    QByteArray m_localPath; // a local socket's file
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::function<void(int)> m_accepted;
};

// One connected stream socket on the event loop: reads what arrives, writes what it is given in order, and can
// close once everything written is out. Every event comes from the event loop, never inside a call.
class StreamConnection final : public QObject {
public:
    struct Events {
        std::function<void(const QByteArray &)> received;
        std::function<void(qint64 count)> written; // bytes handed to the system
        // The connection is over: the peer closed or reset it, or everything written went out after
        // closeWhenWritten. What the peer sent before it closed has been received first.
        std::function<void()> ended;
        // Any other fault, in the system's words; the connection is closed.
        std::function<void(const QString &)> failed;
    };

    // Takes the connected descriptor (and closes it in the end).
    explicit StreamConnection(int descriptor, QObject *parent = nullptr);
    // Closes without an event.
    ~StreamConnection() override;
    Q_DISABLE_COPY_MOVE(StreamConnection)

    // Starts watching the connection; the events are told from now on.
    void start(Events events);
    [[nodiscard]] bool isOpen() const { return m_descriptor >= 0; }
    // The peer's end as it was when the connection was taken; none when the peer was gone by then.
    [[nodiscard]] const std::optional<SocketAddress> &peer() const { return m_peer; }

    void write(const QByteArray &bytes);
    // Closes once everything written is out; ended is told then.
    void closeWhenWritten();
    // Closes at once, nothing more read or written, no event.
    void abort();

private:
    void readWaiting();
    void writeWaiting();
    void over(bool failedWithErrno);

    int m_descriptor = -1;
    std::optional<SocketAddress> m_peer;
    Events m_events;
    std::unique_ptr<QSocketNotifier> m_reading;
    std::unique_ptr<QSocketNotifier> m_writing;
    QByteArray m_outgoing; // not yet handed to the system, from m_sent on
    qsizetype m_sent = 0;
    bool m_closeWhenWritten = false;
};

// A connection to the local socket at path, made at once (a local peer that listens takes it into its backlog);
// -1 when nothing listens there.
[[nodiscard]] int connectLocal(const QString &path);

// The system's words for a socket fault; for the faults of listening, the words the program has always shown.
[[nodiscard]] QString socketErrorText(int error);

// A socket of the system's that never blocks and that no program this one starts inherits; -1, with errno set, when
// the system refuses it.
[[nodiscard]] int openSocket(int domain, int type, int protocol);
