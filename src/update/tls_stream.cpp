#include "update/tls_stream.h"

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>

namespace {

class QtTlsStream final : public TlsStream {
public:
    QtTlsStream(const Request &request, Events events) : m_events(std::move(events))
    {
        if (request.trustedCertificates) {
            // Only the trusted list changes: the peer and its name are verified as with the system's list.
            QSslConfiguration config = QSslConfiguration::defaultConfiguration();
            config.setCaCertificates(QSslCertificate::fromData(*request.trustedCertificates, QSsl::Pem));
            m_socket.setSslConfiguration(config);
        }
        m_socket.setPeerVerifyMode(QSslSocket::VerifyPeer);
        m_socket.setReadBufferSize(request.readBufferSize);
        QObject::connect(&m_socket, &QSslSocket::encrypted, &m_socket, [this] { m_events.encrypted(); });
        QObject::connect(&m_socket, &QIODevice::readyRead, &m_socket,
                         [this] { m_events.received(m_socket.readAll()); });
        QObject::connect(&m_socket, &QAbstractSocket::disconnected, &m_socket, [this] { ended(); });
        QObject::connect(&m_socket, &QAbstractSocket::errorOccurred, &m_socket,
                         [this](QAbstractSocket::SocketError error) {
                             if (error == QAbstractSocket::RemoteHostClosedError)
                                 ended();
                             else
                                 m_events.failed();
                         });
        m_socket.connectToHostEncrypted(request.host, request.port);
    }

    // A socket that goes while connected still tells its end; nobody is listening any more.
    ~QtTlsStream() override { m_socket.disconnect(); }

    void write(const QByteArray &bytes) override { m_socket.write(bytes); }

    void abort() override
    {
        m_socket.disconnect();
        m_socket.abort();
    }

private:
    // What the server sent before it closed is still in the socket's buffer.
    void ended()
    {
        if (m_socket.bytesAvailable() > 0)
            m_events.received(m_socket.readAll());
        m_events.closed();
    }

    Events m_events;
    QSslSocket m_socket;
};

} // namespace

std::unique_ptr<TlsStream> openTlsStream(const TlsStream::Request &request, TlsStream::Events events)
{
    return std::make_unique<QtTlsStream>(request, std::move(events));
}
