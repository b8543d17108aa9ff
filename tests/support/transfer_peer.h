#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QTcpSocket>

// The desk's side of one TCP transfer: connects to the application's port on 127.0.0.1 (from 127.0.0.2 to play a
// stranger), sends or fetches bytes, and records how the connection ended. Runs on the real event loop.
class TransferPeer final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TransferPeer)

public:
    explicit TransferPeer(const QHostAddress &from = QHostAddress(QHostAddress::LocalHost));

    void connectTo(quint16 port);
    // As the desk sends a payload: connects, sends and closes before this returns, so the application finds a
    // peer that is already gone (its owner no longer shown) when it accepts. A payload larger than the system
    // takes at once is finished on the event loop, as a desk blocked in its write would be.
    void sendAndClose(quint16 port, const QByteArray &bytes);
    // Queued until the connection is up; write order is kept.
    void send(const QByteArray &bytes);
    // Closes once everything sent is written, as the desk does to end a payload.
    void close();
    // Closes at once, in both directions.
    void abort();
    // Closes at once when the first bytes come, however quickly the system would hand over the rest.
    void abortOnFirstBytes();

    [[nodiscard]] bool isConnected() const { return m_socket.state() == QAbstractSocket::ConnectedState; }
    // The connection is over: closed by either side, reset or refused.
    [[nodiscard]] bool hasEnded() const { return m_ended; }
    [[nodiscard]] bool wasEverConnected() const { return m_wasConnected; }
    [[nodiscard]] QByteArray received() const { return m_received; }
    // Bytes handed to the system so far.
    [[nodiscard]] qint64 bytesSent() const { return m_bytesSent; }
    [[nodiscard]] qint64 bytesWaiting() const { return m_socket.bytesToWrite(); }

private:
    void readAll();

    QHostAddress m_from;
    QTcpSocket m_socket;
    QByteArray m_received;
    qint64 m_bytesSent = 0;
    bool m_wasConnected = false;
    bool m_ended = false;
    bool m_abortOnFirstBytes = false;
};
