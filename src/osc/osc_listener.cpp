#include "osc/osc_listener.h"

#include "base/clock.h"
#include "osc/datagram_socket.h"
#include "osc/osc_codec.h"

#include <QNetworkDatagram>
#include <QVariant>

#include <chrono>
#include <exception>

#ifdef Q_OS_LINUX
#include <sys/socket.h>
#endif

namespace {

// As large a receive buffer as the system grants, up to the size asked for. Linux caps what anyone may ask for
// unless the program may go past the cap; it is tried first, as it costs nothing when refused.
void enlargeReceiveBuffer(QUdpSocket &socket)
{
#ifdef Q_OS_LINUX
    const int bytes = OscListener::receiveBufferBytes;
    if (::setsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) == 0)
        return;
#endif
    socket.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, OscListener::receiveBufferBytes);
}

} // namespace

OscListener::OscListener(quint16 port, std::optional<QString> bindAddress, MessageCallback onMessage,
                         ErrorCallback onError, StateCallback onState)
    : m_port(port), m_bindAddress(std::move(bindAddress)), m_onMessage(std::move(onMessage)),
      m_onError(std::move(onError)), m_onState(std::move(onState))
{}

OscListener::~OscListener()
{
    dropSocket();
}

void OscListener::start()
{
    if (m_started || m_stopped)
        return;
    m_started = true;
    if (m_onState)
        m_onState(ListenerState::starting, std::nullopt);
    Clock::post(this, [this] { bindNow(); });
}

void OscListener::stop()
{
    m_stopped = true;
    dropSocket();
}

quint16 OscListener::localPort() const
{
    return m_socket ? m_socket->localPort() : 0;
}

QString OscListener::addressText(const QHostAddress &address)
{
    bool isIPv4 = false;
    const quint32 ipv4 = address.toIPv4Address(&isIPv4);
    return isIPv4 ? QHostAddress(ipv4).toString() : address.toString();
}

void OscListener::bindNow()
{
    if (m_stopped)
        return;
    auto *socket = new QUdpSocket(this);
    // Not shared: a second program on the same port must fail here instead of splitting the desk's replies.
    const auto mode = QAbstractSocket::DontShareAddress;
    bool bound = false;
    QString problem;
    if (!m_bindAddress) {
        bound = bindToAnyAddress(*socket, m_port, mode);
    } else {
        QHostAddress address;
        if (address.setAddress(m_bindAddress->trimmed()))
            bound = socket->bind(address, m_port, mode);
        else
            problem = QStringLiteral("%1 is not an IP address").arg(*m_bindAddress);
    }
    if (!bound) {
        if (problem.isEmpty())
            problem = socket->errorString();
        delete socket;
        if (m_onState)
            m_onState(ListenerState::failed, problem);
        return;
    }
    enlargeReceiveBuffer(*socket);
    m_socket = socket;
    connect(socket, &QUdpSocket::readyRead, this, &OscListener::readPending);
    if (m_onState)
        m_onState(ListenerState::listening, std::nullopt);
}

void OscListener::readPending()
{
    const std::weak_ptr<bool> alive = m_alive;
    // Copies, so a callback that destroys the listener does not destroy itself while it runs.
    const MessageCallback onMessage = m_onMessage;
    const ErrorCallback onError = m_onError;
    m_delivering = true;
    // What is left for the next turn is read then: each datagram read asks the socket to signal again while more
    // wait, so leaving them there is enough.
    const auto start = std::chrono::steady_clock::now();
    for (int read = 0; m_socket && m_socket->hasPendingDatagrams(); ++read) {
        if (read == readBatchDatagrams || std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(readBatchMs))
            break;
        const QNetworkDatagram datagram = m_socket->receiveDatagram();
        if (!datagram.isValid())
            break;
        const QString address = addressText(datagram.senderAddress());
        // Decoded whole first, so a datagram with one bad message delivers none.
        const OscDecodeResult decoded = decodePacket(datagram.data());
        QString problem;
        if (decoded.error) {
            problem = decoded.error->text();
        } else {
            for (const OscMessage &message : decoded.messages) {
                if (!onMessage)
                    break;
                try {
                    onMessage(OscReceived{message, address});
                } catch (const std::exception &error) {
                    problem = QString::fromLocal8Bit(error.what());
                }
                if (alive.expired())
                    return;
                if (m_stopped || !problem.isEmpty())
                    break;
            }
        }
        if (!problem.isEmpty() && onError && !m_stopped) {
            onError(address, problem);
            if (alive.expired())
                return;
        }
    }
    m_delivering = false;
}

void OscListener::dropSocket()
{
    QUdpSocket *socket = m_socket.data();
    m_socket.clear();
    if (!socket)
        return;
    socket->disconnect(this);
    socket->close();
    if (m_delivering) {
        // Called from a callback inside the socket's own read signal: free it once that signal is done.
        socket->setParent(nullptr);
        socket->deleteLater();
    } else {
        delete socket;
    }
}
