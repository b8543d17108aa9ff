#include "osc/datagram_socket.h"

#include <QNetworkProxy>

std::optional<QString> bindToAnyAddress(QUdpSocket &socket, quint16 port, QAbstractSocket::BindMode mode)
{
    if (socket.bind(QHostAddress::Any, port, mode))
        return std::nullopt;
    // A port taken or forbidden is so in either family; anything else says the system has no IPv6.
    if (socket.error() == QAbstractSocket::AddressInUseError || socket.error() == QAbstractSocket::SocketAccessError)
        return socket.errorString();
    if (socket.bind(QHostAddress::AnyIPv4, port, mode))
        return std::nullopt;
    return socket.errorString();
}

QHostAddress plainAddress(const QHostAddress &address)
{
    bool isIPv4 = false;
    const quint32 ipv4 = address.toIPv4Address(&isIPv4);
    return isIPv4 ? QHostAddress(ipv4) : address;
}

UdpDatagramSocket::UdpDatagramSocket()
{
    m_socket.setProxy(QNetworkProxy::NoProxy);
}

std::optional<QString> UdpDatagramSocket::bind()
{
    return bindToAnyAddress(m_socket, 0, QAbstractSocket::DefaultForPlatform);
}

DatagramSocket::Written UdpDatagramSocket::write(const QByteArray &datagram, const QHostAddress &to, quint16 port)
{
    const qint64 sent = m_socket.writeDatagram(datagram, to, port);
    if (sent == datagram.size())
        return {Outcome::taken, {}};
    // A full buffer, or the system's moment's refusal: the same bytes go again later.
    if (sent >= 0 || m_socket.error() == QAbstractSocket::TemporaryError)
        return {Outcome::notReady, {}};
    return {Outcome::failed, m_socket.errorString()};
}

void UdpDatagramSocket::close()
{
    m_socket.close();
}
