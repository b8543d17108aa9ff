#pragma once

#include "osc/osc_message.h"

#include <QHostAddress>
#include <QString>
#include <QStringList>
#include <QUdpSocket>

// A UDP socket on loopback that stands in for the desk's OSC input and records what it gets: the address of
// every message, and the command line (the first argument, a string) of each message that carries one.
class DeskSocket final {
public:
    explicit DeskSocket(const QHostAddress &address = QHostAddress::LocalHost);

    [[nodiscard]] int port() const { return m_socket.localPort(); }

    // Waits (real time, with a limit) until n command lines have come that no earlier wait answered; answers all
    // of those, so a test that waits twice sees the second batch alone.
    QStringList waitForLines(int n);
    // Waits until a message to that address has come.
    bool waitForAddress(const QString &address);

    void send(const OscMessage &message, quint16 toPort, const QHostAddress &to = QHostAddress::LocalHost);

    // Everything that has come, in order.
    QStringList lines;
    QStringList addresses;

private:
    void read();

    QUdpSocket m_socket;
};
