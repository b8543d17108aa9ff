#pragma once

#include "osc/osc_codec.h"

#include <QByteArray>
#include <QList>

#include <cstddef>

// A byte literal without the terminating zero that C adds, so "\0" bytes are spelled out exactly.
template <std::size_t N>
QByteArray raw(const char (&bytes)[N])
{
    return QByteArray(bytes, N - 1);
}

// An OSC bundle with an immediate time tag around the encoded elements, each behind its big-endian size.
inline QByteArray bundleOf(const QList<QByteArray> &elements)
{
    QByteArray out = raw("#bundle\0\0\0\0\0\0\0\0\x01");
    for (const QByteArray &e : elements) {
        const auto size = quint32(e.size());
        out.append(char(size >> 24)).append(char(size >> 16)).append(char(size >> 8)).append(char(size));
        out.append(e);
    }
    return out;
}

// The message as the listener hands it on after reading its datagram: its arguments kept in their bytes until asked.
inline OscMessage asReceived(const OscMessage &message)
{
    const OscDecodeResult decoded = decodePacket(message.encoded(), OscArgsRead::whenAsked);
    return decoded.messages.size() == 1 ? decoded.messages.front() : OscMessage();
}
