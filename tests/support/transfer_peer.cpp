#include "support/transfer_peer.h"

TransferPeer::TransferPeer(const QHostAddress &from)
{
    // Linux routes all of 127/8 to the loopback interface, so a second local address plays another host.
    if (from != QHostAddress(QHostAddress::LocalHost) && !m_socket.bind(from, 0))
        qWarning("TransferPeer: can't bind %s", qPrintable(from.toString()));
    connect(&m_socket, &QTcpSocket::connected, this, [this] { m_wasConnected = true; });
    connect(&m_socket, &QIODevice::readyRead, this, &TransferPeer::readAll);
    connect(&m_socket, &QIODevice::bytesWritten, this, [this](qint64 count) { m_bytesSent += count; });
    connect(&m_socket, &QAbstractSocket::disconnected, this, [this] {
        readAll();
        m_ended = true;
    });
    connect(&m_socket, &QAbstractSocket::errorOccurred, this, [this] {
        if (m_socket.state() == QAbstractSocket::UnconnectedState)
            m_ended = true;
    });
}

void TransferPeer::connectTo(quint16 port)
{
    m_socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
}

void TransferPeer::send(const QByteArray &bytes)
{
    m_socket.write(bytes);
}

void TransferPeer::close()
{
    m_socket.disconnectFromHost();
}

void TransferPeer::abort()
{
    m_socket.abort();
    m_ended = true;
}

void TransferPeer::readAll()
{
    m_received += m_socket.readAll();
}
