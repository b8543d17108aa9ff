#pragma once

#include "osc/datagram_queue.h"
#include "osc/osc_message.h"

#include <QObject>
#include <QString>
#include <QThread>

#include <functional>
#include <memory>
#include <optional>

// One decoded message and the IP address of the computer that sent it (dotted decimal for IPv4, no port).
struct OscReceived {
    OscMessage message;
    QString address;
};

enum class ListenerState { starting, listening, failed };

// What a listener asks of the system and holds for its owner.
struct ListenerLimits {
    // The socket's receive buffer, asked of the system: what arrives while the reading thread is not scheduled
    // waits there. Linux grants twice what it is asked, up to its cap (425,984 bytes on a stock system for
    // anyone who may not go past the cap).
    int receiveBufferBytes = 8 * 1024 * 1024;
    // The datagrams read but not yet handled on the event loop hold at most this; past it, new ones are dropped.
    qint64 queueBytes = 64LL * 1024 * 1024;
};

// Listens on a UDP port and hands every decoded message, with its sender's address, to its owner. A datagram
// that cannot be read is reported once through onError and delivers no message; the listener goes on.
//
// The socket is read on a thread of its own, which takes each datagram as it comes into a queue bounded in bytes,
// so a busy event loop costs no datagram the system would have kept. Everything else happens on the event loop:
// the datagrams are decoded and handed on there, a slice per turn. Past the queue's bound datagrams are dropped,
// and onDropped tells how many once the queue has drained.
class OscListener final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OscListener)

public:
    using MessageCallback = std::function<void(const OscReceived &)>;
    using ErrorCallback = std::function<void(const QString &address, const QString &error)>;
    using StateCallback = std::function<void(ListenerState state, const std::optional<QString> &message)>;
    using DropCallback = std::function<void(quint64 count)>;

    // bindAddress is an IP address in text form, or none for every local address of both families.
    // Each callback may be left empty.
    OscListener(quint16 port, std::optional<QString> bindAddress, MessageCallback onMessage = {},
                ErrorCallback onError = {}, StateCallback onState = {}, DropCallback onDropped = {},
                ListenerLimits limits = {});
    // Stops: the reading thread ends and is joined before this returns.
    ~OscListener() override;

    // Reports starting now, then binds on the event loop and reports listening or failed with its reason.
    void start();
    // Immediate and final: ends the reading thread and closes the socket; nothing more is reported or delivered.
    void stop();

    // The port actually bound (the system's choice when made with port 0); 0 until listening.
    [[nodiscard]] quint16 localPort() const { return m_localPort; }
    // The receive buffer the system granted, as it reports it; 0 until listening.
    [[nodiscard]] int grantedReceiveBufferBytes() const { return m_grantedReceiveBufferBytes; }
    [[nodiscard]] const ListenerLimits &limits() const { return m_limits; }
    // What the queue between the reading thread and the event loop holds and has held.
    [[nodiscard]] DatagramQueue::Figures queueFigures() const { return m_queue.figures(); }

    // The sender's address as the link compares it: an IPv4 peer of a dual-stack socket in dotted form.
    [[nodiscard]] static QString addressText(const QHostAddress &address);

    // What one turn of the event loop handles at most before it lets the loop go on: a burst is handled in
    // turns, so the screens keep being drawn and the timers keep firing while it lasts.
    static constexpr int readBatchDatagrams = 1000;
    static constexpr int readBatchMs = 10;

private:
    void bindNow();
    void handleQueued();
    // address: the sender's, as addressText writes it.
    void deliver(const DatagramQueue::Datagram &datagram, const QString &address, const MessageCallback &onMessage,
                 const ErrorCallback &onError, const std::weak_ptr<bool> &alive);
    void stopReading();

    quint16 m_port;
    std::optional<QString> m_bindAddress;
    MessageCallback m_onMessage;
    ErrorCallback m_onError;
    StateCallback m_onState;
    DropCallback m_onDropped;
    const ListenerLimits m_limits;

    // Shared with the reading thread, which lives from the bind until stop and owns the socket (deleted on that
    // thread as it ends). Nothing else is touched there.
    DatagramQueue m_queue;
    QThread m_reader;

    quint16 m_localPort = 0;
    int m_grantedReceiveBufferBytes = 0;
    bool m_stopped = false;
    bool m_started = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
