#pragma once

// The desk's end of a benchmark: a plain UDP socket on loopback whose datagrams carry the kernel's time of
// arrival, so a send is timed to the moment the datagram was there, not to when the sending code returned.

#include <QtGlobal>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>

// Real-time microseconds, the clock of the kernel's time stamps.
inline double realMicros()
{
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
}

class DeskSocket {
public:
    DeskSocket()
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int on = 1;
        socklen_t length = sizeof address;
        if (m_fd < 0 || ::setsockopt(m_fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) != 0
            || ::bind(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
            || ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            std::abort();
        m_port = ntohs(address.sin_port);
    }
    ~DeskSocket() { ::close(m_fd); }
    DeskSocket(const DeskSocket &) = delete;
    DeskSocket &operator=(const DeskSocket &) = delete;

    [[nodiscard]] quint16 port() const { return m_port; }

    // The next datagram's arrival (real-time microseconds), or none when none waits.
    [[nodiscard]] std::optional<double> take()
    {
        char data[2048];
        iovec part{data, sizeof data};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
        msghdr message{};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        if (::recvmsg(m_fd, &message, MSG_DONTWAIT) < 0)
            return std::nullopt;
        for (cmsghdr *c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
                timespec t{};
                std::memcpy(&t, CMSG_DATA(c), sizeof t);
                return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
            }
        }
        return realMicros();
    }

private:
    int m_fd = -1;
    quint16 m_port = 0;
};
