#pragma once

#include <QByteArray>
#include <QHostAddress>

#include <optional>

// Who is at the other end of a TCP connection that was accepted here. A desk on this computer reaches the
// transfer over loopback, where any other account of the computer could connect first; the system tells whose
// connection it is (asked for the one socket, or else through its socket table) while the peer still holds it.
enum class PeerOwner {
    remote,    // not a socket of this computer (or the system cannot tell whose it is)
    thisUser,  // a socket of this computer owned by the account running the program
    otherUser, // a socket of this computer owned by another account
    unknown,   // a socket of this computer whose owner the table no longer shows: closed by its process (an
               // orphaned or TIME_WAIT entry), or not there at all. Its owner 0 is no one's, root's included; the
               // transfer leaves it to the desk's host rule, as a desk here sends and closes at once.
};

// Looked up on the descriptor the moment the connection is accepted, before anything else runs: a peer that
// closes its socket takes its owner out of the table.
[[nodiscard]] PeerOwner peerOwner(qintptr descriptor);

// One line of a Linux socket table (/proc/net/tcp or tcp6).
struct SocketTableEntry {
    unsigned uid = 0;
    int state = 0;     // the kernel's TCP state number; 6 is TIME_WAIT
    quint64 inode = 0; // 0 once the socket's process has closed it: the line then shows no owner (uid 0)
};

// The entry of the table whose local end is (local, localPort) and whose remote end is (remote, remotePort),
// one still held by a process first; IPv4-mapped IPv6 addresses match their IPv4 form. None when no line matches
// or the text is not a socket table.
[[nodiscard]] std::optional<SocketTableEntry> findSocketEntry(const QByteArray &table, const QHostAddress &local,
                                                              quint16 localPort, const QHostAddress &remote,
                                                              quint16 remotePort);

// Whose the peer's entry (none: not found) says the connection is, for a program run by runningUid.
[[nodiscard]] PeerOwner ownerOf(const std::optional<SocketTableEntry> &entry, bool loopback, unsigned runningUid);
