#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QString>
#include <QUdpSocket>

#include <optional>

// The one step of the UDP sender that touches a socket, kept behind this interface so a test can make the
// socket refuse or stall.
class DatagramSocket {
public:
    enum class Outcome {
        taken,    // the datagram left
        notReady, // the socket took nothing this time; try again later
        failed,   // the socket refused it with an error
    };
    struct Written {
        Outcome outcome = Outcome::taken;
        QString problem; // set when failed
    };

    virtual ~DatagramSocket() = default;
    // Binds to any local address and a port the system chooses; a problem text when that fails.
    [[nodiscard]] virtual std::optional<QString> bind() = 0;
    [[nodiscard]] virtual Written write(const QByteArray &datagram, const QHostAddress &to, quint16 port) = 0;
    virtual void close() = 0;
};

// The real socket: dual-stack, so the desk may be an IPv4 or an IPv6 address. The desk and this computer talk on
// their own network, so nothing stands between the socket and the system (no proxy is asked).
class UdpDatagramSocket final : public DatagramSocket {
public:
    UdpDatagramSocket();
    Q_DISABLE_COPY_MOVE(UdpDatagramSocket)
    ~UdpDatagramSocket() override = default;

    [[nodiscard]] std::optional<QString> bind() override;
    [[nodiscard]] Written write(const QByteArray &datagram, const QHostAddress &to, quint16 port) override;
    void close() override;

private:
    QUdpSocket m_socket;
};

// Binds to every local address of both families; where the system has no IPv6, to every IPv4 address. A problem
// text when that fails.
[[nodiscard]] std::optional<QString> bindToAnyAddress(QUdpSocket &socket, quint16 port, QAbstractSocket::BindMode mode);

// The sender's address as the link compares it: an IPv4 peer of a dual-stack socket in dotted form, without the
// port or an IPv6 scope of none.
[[nodiscard]] QHostAddress plainAddress(const QHostAddress &address);
