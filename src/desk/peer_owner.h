#pragma once

#include <QByteArray>
#include <QHostAddress>

#include <optional>

class QTcpSocket;

// Who is at the other end of a TCP connection that was accepted here. A desk on this computer reaches the
// transfer over loopback, where any other account of the computer could connect first; the system's socket table
// tells whose connection it is.
enum class PeerOwner {
    remote,    // not a socket of this computer (or the system cannot tell whose it is)
    thisUser,  // a socket of this computer owned by the account running the program
    otherUser, // a socket of this computer owned by another account, or a loopback one that cannot be found
};

[[nodiscard]] PeerOwner peerOwner(const QTcpSocket &socket);

// One line of a Linux socket table (/proc/net/tcp or tcp6).
struct SocketTableEntry {
    unsigned uid = 0;
    int state = 0; // the kernel's TCP state number; 6 is TIME_WAIT, whose owner the table no longer shows
};

// The entry of the table whose local end is (local, localPort) and whose remote end is (remote, remotePort);
// IPv4-mapped IPv6 addresses match their IPv4 form. None when no line matches or the text is not a socket table.
[[nodiscard]] std::optional<SocketTableEntry> findSocketEntry(const QByteArray &table, const QHostAddress &local,
                                                              quint16 localPort, const QHostAddress &remote,
                                                              quint16 remotePort);
