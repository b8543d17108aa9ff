#include "osc/osc_listener.h"

#include "base/clock.h"
#include "base/memory.h"
#include "osc/datagram_socket.h"
#include "osc/osc_codec.h"

#include <QNetworkProxy>
#include <QUdpSocket>
#include <QVariant>

#include <chrono>
#include <exception>

#if defined(Q_OS_LINUX)
#include <sys/socket.h>
#endif

namespace {

// As large a receive buffer as the system grants, up to the size asked for. Linux caps what anyone may ask for
// unless the program may go past the cap; it is tried first, as it costs nothing when refused. Answers what the
// system granted.
int enlargeReceiveBuffer(QUdpSocket &socket, int bytes)
{
#if defined(Q_OS_LINUX)
    if (::setsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) != 0)
#endif
        socket.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, bytes);
    return socket.socketOption(QAbstractSocket::ReceiveBufferSizeSocketOption).toInt();
}

// A reading turn of the thread takes at most this many datagrams before it lets its own loop go on, so a flood
// that never pauses cannot keep the thread from stopping.
constexpr int readingTurnDatagrams = 256;
// On the reading thread: every datagram waiting on the socket into the queue, waking the event loop when the
// queue had nothing for it. One call of the system per datagram, into a buffer as large as any datagram, so the
// thread keeps up with a desk that sends at network speed. The buffer is made once and used again, and the queue
// keeps the datagrams in storage of its own: a flood takes nothing from this thread's heap.
void readInto(QUdpSocket &socket, QByteArray &buffer, DatagramQueue &queue, QObject *listener,
              const std::function<void()> &wake)
{
    QHostAddress sender;
    for (int read = 0; read < readingTurnDatagrams; ++read) {
        const qint64 size = socket.readDatagram(buffer.data(), buffer.size(), &sender);
        if (size < 0)
            break;
        if (queue.add(QByteArrayView(buffer.constData(), qsizetype(size)), sender) == DatagramQueue::Added::wake)
            QMetaObject::invokeMethod(listener, wake, Qt::QueuedConnection);
    }
}

} // namespace

OscListener::OscListener(quint16 port, std::optional<QString> bindAddress, MessageCallback onMessage,
                         ErrorCallback onError, StateCallback onState, DropCallback onDropped, ListenerLimits limits)
    : m_port(port), m_bindAddress(std::move(bindAddress)), m_onMessage(std::move(onMessage)),
      m_onError(std::move(onError)), m_onState(std::move(onState)), m_onDropped(std::move(onDropped)), m_limits(limits),
      m_queue(limits.queueBytes)
{
    m_reader.setObjectName(QStringLiteral("OSC listener"));
}

OscListener::~OscListener()
{
    stopReading();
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
    stopReading();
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
    auto socket = std::make_unique<QUdpSocket>();
    socket->setProxy(QNetworkProxy::NoProxy);
    // Not shared: a second program on the same port must fail here instead of splitting the desk's replies.
    const auto mode = QAbstractSocket::DontShareAddress;
    std::optional<QString> problem;
    if (!m_bindAddress) {
        problem = bindToAnyAddress(*socket, m_port, mode);
    } else {
        QHostAddress address;
        if (!address.setAddress(m_bindAddress->trimmed()))
            problem = QStringLiteral("%1 is not an IP address").arg(*m_bindAddress);
        else if (!socket->bind(address, m_port, mode))
            problem = socket->errorString();
    }
    if (problem) {
        socket.reset();
        if (m_onState)
            m_onState(ListenerState::failed, problem);
        return;
    }
    m_grantedReceiveBufferBytes = enlargeReceiveBuffer(*socket, m_limits.receiveBufferBytes);
    m_localPort = socket->localPort();

    // From here the socket belongs to the reading thread, which deletes it as it ends.
    QUdpSocket *reading = socket.release();
    DatagramQueue *queue = &m_queue;
    const std::function<void()> wake = [this] { handleQueued(); };
    connect(
        reading, &QUdpSocket::readyRead, reading,
        [reading, queue, this, wake, buffer = QByteArray(DatagramQueue::largestDatagram, Qt::Uninitialized)]() mutable {
            readInto(*reading, buffer, *queue, this, wake);
        });
    connect(&m_reader, &QThread::finished, reading, &QObject::deleteLater);
    reading->moveToThread(&m_reader);
    m_reader.start();

    if (m_onState)
        m_onState(ListenerState::listening, std::nullopt);
}

void OscListener::handleQueued()
{
    if (m_stopped)
        return;
    const std::weak_ptr<bool> alive = m_alive;
    // Copies, so a callback that destroys the listener does not destroy itself while it runs.
    const MessageCallback onMessage = m_onMessage;
    const ErrorCallback onError = m_onError;
    const DropCallback onDropped = m_onDropped;

    const auto start = std::chrono::steady_clock::now();
    std::vector<DatagramQueue::Datagram> batch = m_queue.take(readBatchDatagrams);
    size_t handled = 0;
    // A burst comes from one sender, whose address is written once for it.
    QHostAddress sender;
    QString address;
    while (handled < batch.size()) {
        if (handled > 0 && std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(readBatchMs))
            break;
        const DatagramQueue::Datagram &datagram = batch[handled++];
        if (handled == 1 || datagram.sender != sender) {
            sender = datagram.sender;
            address = addressText(sender);
        }
        deliver(datagram, address, onMessage, onError, alive);
        if (alive.expired() || m_stopped)
            return;
    }
    m_queue.finish(batch, handled);

    const DatagramQueue::TurnEnd end = m_queue.endTurn();
    if (end.more)
        Clock::post(this, [this] { handleQueued(); });
    // Handling a flood's messages took and freed memory on this thread; the allocator keeps it unless asked to give
    // it back.
    if (end.afterFlood)
        giveBackFreedMemory();
    if (end.dropped > 0 && onDropped)
        onDropped(end.dropped);
}

void OscListener::deliver(const DatagramQueue::Datagram &datagram, const QString &address,
                          const MessageCallback &onMessage, const ErrorCallback &onError,
                          const std::weak_ptr<bool> &alive)
{
    // Decoded whole first, so a datagram with one bad message delivers none. The arguments are checked now and made
    // only for whoever asks for them: a desk's song list is read straight from its bytes.
    const OscDecodeResult decoded = decodePacket(datagram.bytes, OscArgsRead::whenAsked);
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
    if (!problem.isEmpty() && onError && !m_stopped)
        onError(address, problem);
}

void OscListener::stopReading()
{
    // The thread's loop ends after the event it is handling; the socket goes with it.
    if (!m_reader.isRunning())
        return;
    m_reader.quit();
    m_reader.wait();
}
