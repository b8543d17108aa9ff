#pragma once

#include "osc/osc_message.h"

#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUdpSocket>

#include <functional>
#include <memory>
#include <optional>

// One decoded message and the IP address of the computer that sent it (dotted decimal for IPv4, no port).
struct OscReceived {
    OscMessage message;
    QString address;
};

enum class ListenerState { starting, listening, failed };

// Listens on a UDP port and hands every decoded message, with its sender's address, to its owner. A datagram
// that cannot be read is reported once through onError and delivers no message; the listener goes on.
class OscListener final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OscListener)

public:
    using MessageCallback = std::function<void(const OscReceived &)>;
    using ErrorCallback = std::function<void(const QString &address, const QString &error)>;
    using StateCallback = std::function<void(ListenerState state, const std::optional<QString> &message)>;

    // bindAddress is an IP address in text form, or none for every local address of both families.
    // Each callback may be left empty.
    OscListener(quint16 port, std::optional<QString> bindAddress, MessageCallback onMessage = {},
                ErrorCallback onError = {}, StateCallback onState = {});
    ~OscListener() override;

    // Reports starting now, then binds on the event loop and reports listening or failed with its reason.
    void start();
    // Immediate and final: closes the socket; nothing more is reported or delivered.
    void stop();

    // The port actually bound (the system's choice when made with port 0); 0 until listening.
    [[nodiscard]] quint16 localPort() const;

    // The sender's address as the link compares it: an IPv4 peer of a dual-stack socket in dotted form.
    [[nodiscard]] static QString addressText(const QHostAddress &address);

    // What the listener asks of the system for its receive buffer: a desk sends a song list of 5,000 songs, one
    // datagram each, faster than the app reads them, and whatever does not fit is lost.
    static constexpr int receiveBufferBytes = 8 * 1024 * 1024;
    // What one turn of the event loop reads at most before it lets the loop go on: a burst is read in turns, so
    // the screens keep being drawn and the timers keep firing while it lasts.
    static constexpr int readBatchDatagrams = 1000;
    static constexpr int readBatchMs = 10;

private:
    void bindNow();
    void readPending();
    void dropSocket();

    quint16 m_port;
    std::optional<QString> m_bindAddress;
    MessageCallback m_onMessage;
    ErrorCallback m_onError;
    StateCallback m_onState;

    QPointer<QUdpSocket> m_socket; // a child of this listener
    bool m_stopped = false;
    bool m_started = false;
    // While callbacks run from inside the socket's read signal, the socket must outlive the signal.
    bool m_delivering = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
