#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// One TLS connection to a web server, as the new-version check uses it: Qt's TLS socket, every byte of the answer
// handed on as it comes, so the check counts them all.
class TlsStream {
public:
    // What the connection tells, each on the event loop and never inside the call that opened it.
    struct Events {
        std::function<void()> encrypted;                  // the handshake is done and the certificate accepted
        std::function<void(const QByteArray &)> received; // bytes of the answer, in order
        std::function<void()> closed;                     // the server ended the connection
        std::function<void()> failed;                     // anything else: a refused certificate, no connection
    };

    struct Request {
        QString host;
        quint16 port = 443;
        // Certificates (PEM) trusted in place of the system's; none takes the system's trusted certificates.
        // The server's certificate and its name are checked either way.
        std::optional<QByteArray> trustedCertificates;
        // The most kept waiting unread.
        qint64 readBufferSize = 64 * 1024;
    };

    TlsStream() = default;
    TlsStream(const TlsStream &) = delete;
    TlsStream &operator=(const TlsStream &) = delete;
    // Closes at once if still open; no event comes after it.
    virtual ~TlsStream() = default;

    virtual void write(const QByteArray &bytes) = 0;
    // Closes at once; no event comes after it.
    virtual void abort() = 0;
};

// Starts connecting.
[[nodiscard]] std::unique_ptr<TlsStream> openTlsStream(const TlsStream::Request &request, TlsStream::Events events);
