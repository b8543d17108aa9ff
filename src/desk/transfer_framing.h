#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The byte framings of the desk's TCP transfers, apart from any socket so they can be read from tests and fuzzers.

// "<byte length>\n" followed by the payload: what the application serves, and how the desk frames the Desk Setup
// lines, the scan and the setup plan it sends.
[[nodiscard]] QByteArray lengthFramed(const QByteArray &payload);
// The payload of a length-framed transfer, or none when the first line is missing or does not give exactly the
// number of bytes that follow it.
[[nodiscard]] std::optional<QByteArray> readLengthFramed(const QByteArray &bytes);

// The showfile's library as the desk sends it: "<revision>\t<unused>\t<body length>\n" and the body.
struct ShowfileLibraryReply final {
    // Empty, or letters, digits, "_" and "-": it goes back into a command line.
    QString revision;
    // The body as UTF-8; empty when the showfile holds no library.
    QString text;

    // None when the header is not three fields, the length is not the body's, or the revision is unusable.
    [[nodiscard]] static std::optional<ShowfileLibraryReply> parse(const QByteArray &bytes);
};
