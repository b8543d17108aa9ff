#include "osc/datagram_socket.h"

bool bindToAnyAddress(QUdpSocket &socket, quint16 port, QAbstractSocket::BindMode mode)
{
    if (socket.bind(QHostAddress::Any, port, mode))
        return true;
    if (socket.error() == QAbstractSocket::AddressInUseError || socket.error() == QAbstractSocket::SocketAccessError)
        return false;
    return socket.bind(QHostAddress::AnyIPv4, port, mode);
}

std::optional<QString> UdpDatagramSocket::bind()
{
    if (bindToAnyAddress(m_socket, 0, QAbstractSocket::DefaultForPlatform))
        return std::nullopt;
    return m_socket.errorString();
}

DatagramSocket::Written UdpDatagramSocket::write(const QByteArray &datagram, const QHostAddress &to, quint16 port)
{
    const qint64 sent = m_socket.writeDatagram(datagram, to, port);
    if (sent > 0)
        return {Outcome::taken, {}};
    if (sent == 0 || m_socket.error() == QAbstractSocket::TemporaryError)
        return {Outcome::notReady, {}};
    return {Outcome::failed, m_socket.errorString()};
}

void UdpDatagramSocket::close()
{
    m_socket.close();
}
