#pragma once

#include "base/clock.h"
#include "osc/datagram_socket.h"
#include "osc/host_lookup.h"
#include "osc/osc_message.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <array>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

// Sends OSC messages to the desk's host and port over UDP, through one queue with one drainer: packets leave
// in the order they were sent, each at most once. A socket that is not ready is tried again after each of
// retryDelays; a packet that never gets out, or that the socket or the host lookup refuses, is reported
// through its own error callback and the queue goes on.
class UdpOscSender final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UdpOscSender)

public:
    using ErrorCallback = std::function<void(const QString &error)>;
    // Looks a host name up and answers once through done, unless context is gone first.
    using HostLookup =
        std::function<void(const QString &name, QObject *context, std::function<void(HostAddresses)> done)>;

    static constexpr std::array<int, 4> retryDelays{10, 40, 80, 120};

    // Whether the trimmed text can name the desk: not blank, and not an IPv4 address written in a form that the
    // system reads as another address than the one shown (192.168.001.020 is 192.168.1.16 to it, 127.1 is
    // 127.0.0.1), which would send to a stranger and never recognise the desk's replies.
    [[nodiscard]] static bool isUsableHost(const QString &host);
    // A sender for the trimmed host and port, or none when the host is not usable or the port is outside
    // 1 to 65535. Its socket is bound at once; a socket and a lookup may be given in place of the real ones.
    [[nodiscard]] static std::unique_ptr<UdpOscSender> make(const QString &host, int port, Clock &clock,
                                                            std::unique_ptr<DatagramSocket> socket = nullptr,
                                                            HostLookup lookup = {});
    ~UdpOscSender() override;

    [[nodiscard]] const QString &host() const { return m_host; }
    [[nodiscard]] int port() const { return m_port; }

    // Sends the message at once when nothing waits ahead of it, else queues it; onError is called at most once,
    // later, if it is dropped. Ignored after close().
    void send(const OscMessage &message, ErrorCallback onError = {});
    // The same for a message already encoded, so a send that was made ready ahead costs only the socket's write.
    void sendEncoded(const QByteArray &datagram, ErrorCallback onError = {});
    // Drops the queue without calling any error callback and ends a running retry wait. Final.
    void close();

private:
    UdpOscSender(QString host, int port, Clock &clock, std::unique_ptr<DatagramSocket> socket, HostLookup lookup);

    struct Packet {
        QByteArray bytes;
        ErrorCallback onError;
        int tries = 0; // waits had so far, 0 to 4
        // Refused by the socket when it was tried at once; the drain reports it without trying again.
        std::optional<QString> problem = {};
    };

    void scheduleDrain();
    void drain();
    void waitToRetry(Packet &packet);
    void lookupDone(const HostAddresses &found);
    void failAll(const QString &problem);

    QString m_host;
    quint16 m_port;
    Clock &m_clock;
    std::unique_ptr<DatagramSocket> m_socket;
    HostLookup m_lookup;

    // The bind's outcome, kept for the sender's life: a sender whose socket could not bind stays failed.
    std::optional<QString> m_bindProblem;
    // Only a found address is kept; a failed lookup is tried again by the next drain.
    std::optional<QHostAddress> m_address;
    bool m_lookupRunning = false;

    std::deque<Packet> m_queue;
    bool m_draining = false; // one drain at a time; a send while draining is picked up by the running one
    bool m_closed = false;
    TimerHandle m_retryWait;
    // Lets a drain notice that an error callback destroyed the sender.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
