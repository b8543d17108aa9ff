#pragma once

#include "osc/osc_message.h"

#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>

// Why a datagram could not be read: "not an address", "missing type tags", "truncated" or
// "unsupported type " and the offending tag.
struct OscDecodeError {
    QString message;

    // "OSC decode error: " and the message, as the activity log shows it.
    [[nodiscard]] QString text() const { return QStringLiteral("OSC decode error: ") + message; }
    friend bool operator==(const OscDecodeError &, const OscDecodeError &) = default;
};

// The messages of one datagram in order (bundles of any depth come out flat), or the one error that ended
// decoding; a datagram with an error yields no messages at all.
struct OscDecodeResult {
    QList<OscMessage> messages;
    std::optional<OscDecodeError> error;
};

// The bytes of one message: address, type tags, then each argument's data, every string padded with zero
// bytes to a multiple of four counted in UTF-8 bytes.
[[nodiscard]] QByteArray encodeMessage(const OscMessage &message);

// Whether a decoded message's arguments are made at once, or kept in their checked bytes until asked for.
enum class OscArgsRead { now, whenAsked };

// Decodes one received datagram, a single message or a bundle. Every read is checked against the end of the
// datagram before it happens, whenever the arguments are made; bundle time tags are skipped unread.
[[nodiscard]] OscDecodeResult decodePacket(QByteArrayView datagram, OscArgsRead argsRead = OscArgsRead::now);
