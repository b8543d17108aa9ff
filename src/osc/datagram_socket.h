#pragma once

#include "base/net_address.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <utility>

// A UDP socket of the system's, non-blocking, closed with its owner. The desk and this computer talk on their own
// network, so nothing stands between the socket and the system (no proxy is asked).
class UdpSocket final {
public:
    UdpSocket() = default;
    ~UdpSocket();
    UdpSocket(UdpSocket &&other) noexcept;
    UdpSocket &operator=(UdpSocket &&other) noexcept;
    UdpSocket(const UdpSocket &) = delete;
    UdpSocket &operator=(const UdpSocket &) = delete;

    // Opens the socket bound to address and port (port 0: one the system chooses). With no address, to every
    // local address of both families, or of IPv4 alone where the system has no IPv6. The address is not shared:
    // a second program on the same port fails here. A problem text when it fails.
    [[nodiscard]] std::optional<QString> bind(const std::optional<NetAddress> &address, quint16 port);
    // Opens a socket of the address's family connected to it. Nothing is sent; the system then tells the local
    // address it would send from (localEnd). A problem text when it fails.
    [[nodiscard]] std::optional<QString> connectTo(const NetAddress &address, quint16 port);

    [[nodiscard]] bool isOpen() const { return m_fd >= 0; }
    [[nodiscard]] int descriptor() const { return m_fd; }
    [[nodiscard]] NetAddress::Family family() const { return m_family; }
    // The local address and port, as the system reports them; none when closed.
    [[nodiscard]] std::optional<std::pair<NetAddress, quint16>> localEnd() const;
    void close();

private:
    // 0, or the system's error number.
    [[nodiscard]] int open(NetAddress::Family family);

    int m_fd = -1;
    NetAddress::Family m_family = NetAddress::Family::none;
};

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
    UdpSocket m_socket;
    // The system's form of the last address written to, for the socket's family: on the GO path the datagram goes
    // straight out with it.
    NetAddress m_directTo;
    quint16 m_directPort = 0;
    alignas(8) unsigned char m_directAddress[28] = {}; // a sockaddr_in6 or sockaddr_in
    unsigned m_directAddressLength = 0;                // 0: none worked out
};
