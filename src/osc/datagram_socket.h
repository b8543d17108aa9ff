#pragma once

#include "base/net_address.h"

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
    [[nodiscard]] virtual Written write(const QByteArray &datagram, const NetAddress &to, quint16 port) = 0;
    virtual void close() = 0;
};

// The real socket: dual-stack, so the desk may be an IPv4 or an IPv6 address.
class UdpDatagramSocket final : public DatagramSocket {
public:
    UdpDatagramSocket() = default;
    Q_DISABLE_COPY_MOVE(UdpDatagramSocket)
    ~UdpDatagramSocket() override = default;

    [[nodiscard]] std::optional<QString> bind() override;
    [[nodiscard]] Written write(const QByteArray &datagram, const NetAddress &to, quint16 port) override;
    void close() override;

private:
    // Straight to the system with the address worked out once; false when that did not send the datagram.
    bool writeDirect(const QByteArray &datagram, const NetAddress &to, quint16 port);

    QUdpSocket m_socket;
#ifdef Q_OS_UNIX
    // The system's form of the last address written to, for the socket's family.
    NetAddress m_directTo;
    quint16 m_directPort = 0;
    alignas(8) unsigned char m_directAddress[28] = {}; // a sockaddr_in6 or sockaddr_in
    unsigned m_directAddressLength = 0;                // 0: none worked out
#endif
};

// The desk and this computer talk on their own network: a socket to the desk goes through no proxy. Left to look
// for one, the first bind or connection asks the system's proxy settings and waits for the answer.
void reachDirectly(QAbstractSocket &socket);

// Binds to every local address of both families, through no proxy; where the system has no IPv6, to every IPv4
// address.
[[nodiscard]] bool bindToAnyAddress(QUdpSocket &socket, quint16 port, QAbstractSocket::BindMode mode);

// The same address in Qt's form and back, for the sockets that are still Qt's.
[[nodiscard]] QHostAddress toQHostAddress(const NetAddress &address);
[[nodiscard]] NetAddress fromQHostAddress(const QHostAddress &address);
