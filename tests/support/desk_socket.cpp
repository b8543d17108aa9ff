/*
 * Takes in UDP messages only while a wait runs: both waits pump the event loop and call read(),
 * which appends to two lists that nothing here clears.
 */
#include "support/desk_socket.h"

#include "osc/osc_codec.h"
#include "support/test_helpers.h"

#include <QByteArray>

DeskSocket::DeskSocket(const QHostAddress &address)
{
    m_socket.bind(address, 0);
}

QStringList DeskSocket::waitForLines(int n)
{
    // Lines recorded before this call don't count. With 3 recorded and n = 2 it waits for 5 and
    // returns those from index 3 on, or fewer if the limit passes first.
    const qsizetype answered = lines.size();
    pumpUntil([&] {
        read();
        return lines.size() - answered >= n;
    });
    return lines.mid(answered);
}

bool DeskSocket::waitForAddress(const QString &address)
{
    return pumpUntil([&] {
        read();
        return addresses.contains(address);
    });
}

void DeskSocket::send(const OscMessage &message, quint16 toPort, const QHostAddress &to)
{
    m_socket.writeDatagram(message.encoded(), to, toPort);
}

void DeskSocket::read()
{
    while (m_socket.hasPendingDatagrams()) {
        QByteArray datagram(int(m_socket.pendingDatagramSize()), Qt::Uninitialized);
        m_socket.readDatagram(datagram.data(), datagram.size());
        for (const OscMessage &message : decodePacket(datagram).messages) {
            addresses << message.address();
            if (!message.args().isEmpty() && message.args().first().as<OscString>())
                lines << message.args().first().as<OscString>()->value;
        }
    }
}
