#include "osc/udp_osc_sender.h"

#include <QPointer>

bool UdpOscSender::isUsableHost(const QString &host)
{
    const QString trimmed = host.trimmed();
    if (trimmed.isEmpty())
        return false;
    QHostAddress address;
    if (address.setAddress(trimmed) && address.protocol() == QAbstractSocket::IPv4Protocol)
        return address.toString() == trimmed;
    return true;
}

std::unique_ptr<UdpOscSender> UdpOscSender::make(const QString &host, int port, Clock &clock,
                                                 std::unique_ptr<DatagramSocket> socket, HostLookup lookup)
{
    const QString trimmed = host.trimmed();
    if (!isUsableHost(trimmed) || port < 1 || port > 65535)
        return nullptr;
    if (!socket)
        socket = std::make_unique<UdpDatagramSocket>();
    if (!lookup)
        lookup = &lookUpHost;
    return std::unique_ptr<UdpOscSender>(new UdpOscSender(trimmed, port, clock, std::move(socket), std::move(lookup)));
}

UdpOscSender::UdpOscSender(QString host, int port, Clock &clock, std::unique_ptr<DatagramSocket> socket,
                           HostLookup lookup)
    : m_host(std::move(host)), m_port(quint16(port)), m_clock(clock), m_socket(std::move(socket)),
      m_lookup(std::move(lookup))
{
    if (const std::optional<QString> problem = m_socket->bind())
        m_bindProblem = QStringLiteral("can't open a UDP socket: ") + *problem;
    QHostAddress literal;
    if (literal.setAddress(m_host))
        m_address = literal;
}

UdpOscSender::~UdpOscSender()
{
    close();
}

void UdpOscSender::send(const OscMessage &message, ErrorCallback onError)
{
    if (m_closed)
        return;
    sendEncoded(message.encoded(), std::move(onError));
}

void UdpOscSender::sendEncoded(const QByteArray &datagram, ErrorCallback onError)
{
    if (m_closed)
        return;
    // With nothing ahead of it, the socket bound and the address known, the datagram goes now: a trip through the
    // event loop would cost the GO path as much again as the datagram itself. Only what cannot leave at once is
    // queued, and its error still waits for the drain after the current task.
    if (!m_draining && m_queue.empty() && !m_bindProblem && m_address) {
        const DatagramSocket::Written written = m_socket->write(datagram, *m_address, m_port);
        if (written.outcome == DatagramSocket::Outcome::taken)
            return;
        m_queue.push_back(Packet{datagram, std::move(onError)});
        if (written.outcome == DatagramSocket::Outcome::notReady) {
            m_draining = true;
            waitToRetry(m_queue.front());
            return;
        }
        m_queue.back().problem = written.problem;
    } else {
        m_queue.push_back(Packet{datagram, std::move(onError)});
    }
    scheduleDrain();
}

void UdpOscSender::close()
{
    if (m_closed)
        return;
    m_closed = true;
    m_retryWait.cancel();
    m_queue.clear();
    m_draining = false;
    if (!m_bindProblem)
        m_socket->close();
}

void UdpOscSender::scheduleDrain()
{
    if (m_draining)
        return;
    m_draining = true;
    // Never within send(): no error callback runs before the call that queued its packet returns.
    Clock::post(this, [this] { drain(); });
}

void UdpOscSender::drain()
{
    if (m_closed)
        return;
    if (m_bindProblem) {
        failAll(*m_bindProblem);
        return;
    }
    if (!m_address) {
        if (!m_lookupRunning) {
            m_lookupRunning = true;
            m_lookup(m_host, this, [this](const HostAddresses &found) { lookupDone(found); });
        }
        return;
    }

    const std::weak_ptr<bool> alive = m_alive;
    while (!m_closed && !m_queue.empty()) {
        Packet &packet = m_queue.front();
        const DatagramSocket::Written written = packet.problem
            ? DatagramSocket::Written{DatagramSocket::Outcome::failed, *packet.problem}
            : m_socket->write(packet.bytes, *m_address, m_port);
        if (written.outcome == DatagramSocket::Outcome::taken) {
            m_queue.pop_front();
            continue;
        }
        if (written.outcome == DatagramSocket::Outcome::notReady && packet.tries < int(retryDelays.size())) {
            waitToRetry(packet);
            return;
        }
        const QString problem = written.outcome == DatagramSocket::Outcome::failed
            ? written.problem
            : QStringLiteral("the packet was not sent");
        const ErrorCallback onError = std::move(packet.onError);
        m_queue.pop_front();
        if (onError) {
            onError(problem);
            if (alive.expired())
                return;
        }
    }
    m_draining = false;
}

void UdpOscSender::waitToRetry(Packet &packet)
{
    // Every packet behind this one waits with it, so the order holds.
    const int delay = retryDelays[size_t(packet.tries)];
    ++packet.tries;
    m_retryWait = m_clock.singleShot(delay, this, [this] { drain(); });
}

void UdpOscSender::lookupDone(const HostAddresses &found)
{
    m_lookupRunning = false;
    if (m_closed)
        return;
    // The first IPv4 address where there is one, as the desk usually listens there; else the first.
    std::optional<QHostAddress> chosen;
    for (const QHostAddress &address : found.addresses) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol) {
            chosen = address;
            break;
        }
    }
    if (!chosen && !found.addresses.isEmpty())
        chosen = found.addresses.front();
    if (!chosen) {
        const QString reason = found.problem.isEmpty() ? QStringLiteral("no address") : found.problem;
        failAll(QStringLiteral("can't find the host %1 (%2)").arg(m_host, reason));
        return;
    }
    m_address = chosen;
    drain();
}

void UdpOscSender::failAll(const QString &problem)
{
    std::deque<Packet> failed;
    failed.swap(m_queue);
    m_draining = false;
    const std::weak_ptr<bool> alive = m_alive;
    for (Packet &packet : failed) {
        if (packet.onError) {
            packet.onError(problem);
            if (alive.expired())
                return;
        }
    }
    // A packet sent from one of those callbacks has started a drain of its own, and with it a fresh lookup.
}
