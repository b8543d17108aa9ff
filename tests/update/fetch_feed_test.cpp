/*
 * Runs fetchFeed against a real HTTPS server in the same process and checks which answers become
 * text and which become nullopt. A test sets server.response before it fetches, because the server
 * reads that one shared value when a request's head is complete. Client and server share the
 * test's event loop, so network traffic moves while pumpUntil, pumpFor or pumpOnce runs it. The
 * time limit hangs on ManualClock instead, which a test advances by hand. The callback counts into
 * answers and keeps the text in result, which tells no answer, a failed answer and a second answer
 * apart.
 */
#include "support/manual_clock.h"
#include "support/named_rows.h"
#include "support/test_helpers.h"
#include "update/new_version_check.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A certificate for 127.0.0.1 with its key (tests/data/tls, valid until 2049), trusted only by the requests that
// are given it.
struct TestCertificate {
    QSslCertificate certificate;
    QSslKey key;

    // Read on the first call, which comes from FeedServer's constructor and so before SetUp, and
    // then kept for the process. An unreadable certificate file does not fail here but gives a
    // null certificate, which SetUp reports.
    static const TestCertificate &get()
    {
        static const TestCertificate made{
            QSslCertificate(testData(QStringLiteral("tls/localhost-cert.pem")), QSsl::Pem),
            QSslKey(testData(QStringLiteral("tls/localhost-key.pem")), QSsl::Rsa, QSsl::Pem)};
        return made;
    }
};

// What the server answers to every request.
struct Response {
    // The first four members keep this order because FetchFeedStatus fills them by position.
    int status = 200;
    QByteArray reason = "OK";
    QByteArray body;
    // Whole lines without their line end, such as "Location: /x". read() adds the line ends and a
    // Content-Length that fits the body, so a case that needs another length, or none, goes
    // through raw.
    QList<QByteArray> headers;
    bool stall = false; // reads the request and answers nothing
    // When set, sent after the status line in place of the headers and the body, and then the server closes.
    std::optional<QByteArray> raw;
    bool endlessHead = false; // sends header lines and never ends the head
};

// An HTTPS server on 127.0.0.1 with the test certificate.
class FeedServer final : public QObject {
public:
    FeedServer()
    {
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setLocalCertificate(TestCertificate::get().certificate);
        config.setPrivateKey(TestCertificate::get().key);
        config.setPeerVerifyMode(QSslSocket::VerifyNone); // the client shows no certificate
        m_server.setSslConfiguration(config);
        // One signal may stand for several waiting connections, so the loop takes them until none
        // is left.
        connect(&m_server, &QTcpServer::pendingConnectionAvailable, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                // Until now the socket belonged to m_server. As a child of this object it lives as
                // long as the FeedServer, so no later connection can get the same address and find
                // an old entry in m_buffers.
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
            }
        });
        // Port 0 lets the system choose a free port, which url() reads back, so test runs side by
        // side do not collide.
        m_listening = m_server.listen(QHostAddress::LocalHost, 0);
    }

    [[nodiscard]] bool listening() const { return m_listening; }
    [[nodiscard]] QUrl url(const QString &path = QStringLiteral("/bandwing/latest.json")) const
    {
        return QUrl(QStringLiteral("https://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path));
    }

    Response response;
    QList<QByteArray> requests; // each request's head

private:
    // Gathers what has arrived until the blank line that ends a head, since a head can come in
    // several pieces; until then the bytes stay in the socket's buffer. The choice of answer has
    // an order: stall comes before endlessHead, and endlessHead before raw.
    void read(QTcpSocket *socket)
    {
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        // Recorded before the stall check, because the stall tests wait for this entry to know
        // that the request has arrived. The text stops before the last header's line end, so a
        // search for "\r\nUser-Agent: Bandwing\r\n" matches when another header follows it.
        requests.append(buffer.left(end));
        buffer.remove(0, end + 4);
        if (response.stall)
            return;
        QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + response.reason + "\r\n";
        if (response.endlessHead) {
            socket->write(out);
            sendHeaderLines(socket);
            return;
        }
        if (response.raw) {
            socket->write(out + *response.raw);
            // Closes after the written bytes have gone out. For a body with neither a length nor
            // chunks, this close is what marks its end.
            socket->disconnectFromHost();
            return;
        }
        for (const QByteArray &header : response.headers)
            out += header + "\r\n";
        out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n\r\n" + response.body;
        socket->write(out);
    }

    // Writes more header lines each time the last ones have gone out, for as long as the client reads them.
    void sendHeaderLines(QTcpSocket *socket)
    {
        // The next batch waits until the last one has left the socket's buffer, so memory stays at
        // about one batch however slowly the client reads. The 64 MiB bound ends the loop should
        // the client never give up. Connecting comes before the first write, whose own
        // bytesWritten starts the chain.
        connect(socket, &QIODevice::bytesWritten, this, [this, socket] {
            if (socket->bytesToWrite() == 0 && headerBytesSent < 64 * 1024 * 1024)
                writeHeaderLines(socket);
        });
        writeHeaderLines(socket);
    }

    void writeHeaderLines(QTcpSocket *socket)
    {
        // A line is 11 + 1000 + 2 = 1,013 bytes and a batch of 64 is 64,832 bytes, so the bound in
        // sendHeaderLines is reached after 1,036 batches.
        const QByteArray lines = QByteArray("X-Padding: ").append(QByteArray(1000, 'p')).append("\r\n").repeated(64);
        headerBytesSent += socket->write(lines);
    }

    qint64 headerBytesSent = 0;
    QSslServer m_server;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    bool m_listening = false;
};

class FetchFeedTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (runsUnderWine())
            GTEST_SKIP() << "the test's HTTPS server needs Schannel's server side, which Wine's Schannel does not give "
                            "(GnuTLS: the requested data were not available); Windows' Schannel serves TLS";
        ASSERT_FALSE(TestCertificate::get().certificate.isNull()) << "the test certificate is not readable";
        ASSERT_TRUE(server.listening());
        trusted = TestCertificate::get().certificate.toPem();
    }

    // Starts a fetch that trusts the test certificate, or else the system's list alone; answers turns 1 with its
    // answer.
    void fetch(const QUrl &url, bool trustTheTestCertificate = true)
    {
        // The callback writes to the fixture, so it is tied to the fixture's context object and
        // not to one that could outlive it.
        fetchFeed(
            url, clock, &context,
            [this](std::optional<QString> text) {
                ++answers;
                result = std::move(text);
            },
            FeedFetchOptions{trustTheTestCertificate ? std::optional(trusted) : std::nullopt});
    }

    // Fetches and waits (real time, with a limit) for the answer.
    std::optional<QString> fetchAndWait(const QUrl &url)
    {
        // The manual clock stands still during the wait, so a nullopt comes from the server's
        // answer and not from the ten-second limit. answers is not set back, so a second call in
        // one test would return at once with the first result.
        fetch(url);
        EXPECT_TRUE(pumpUntil([this] { return answers > 0; }));
        return result;
    }

    // Members are destroyed from the last to the first, so context goes before server and clock. A
    // fetch still open at the end of a test loses its context while both still stand.
    ManualClock clock;
    FeedServer server;
    QByteArray trusted; // the test certificate, PEM
    QObject context;
    int answers = 0;
    std::optional<QString> result;
};

TEST_F(FetchFeedTest, readsTheBodyOfA200AndSaysOnlyWhoItIs)
{
    server.response.body = R"({"version":"1.0"})";
    fetch(server.url());
    EXPECT_EQ(answers, 0); // never inside the call
    ASSERT_TRUE(pumpUntil([this] { return answers > 0; }));
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(result, QStringLiteral(R"({"version":"1.0"})"));
    ASSERT_EQ(server.requests.size(), 1);
    const QList<QByteArray> head = server.requests[0].split('\n');
    // The split at '\n' leaves a '\r' at the end of the line, which trimmed() takes off.
    EXPECT_EQ(head[0].trimmed(), "GET /bandwing/latest.json HTTP/1.1");
    EXPECT_TRUE(server.requests[0].contains("\r\nUser-Agent: Bandwing\r\n")) << server.requests[0].constData();
    EXPECT_FALSE(server.requests[0].contains("Cookie"));
}

struct SizeCase {
    const char *name;
    qsizetype bytes;
    bool read;
};

class FetchFeedSize : public FetchFeedTest, public testing::WithParamInterface<SizeCase> {};

TEST_P(FetchFeedSize, aBodyOverTheCapIsNoFeed)
{
    // An 'a' is one byte in UTF-8 and one QChar in the text, so the size check below can compare
    // characters with bytes.
    server.response.body = QByteArray(GetParam().bytes, 'a');
    const std::optional<QString> text = fetchAndWait(server.url());
    ASSERT_EQ(text.has_value(), GetParam().read);
    if (text) {
        EXPECT_EQ(text->size(), GetParam().bytes);
    }
}

// The first two rows fix the edge: a body of feedByteLimit bytes is read, and one more byte makes
// it no feed.
INSTANTIATE_TEST_SUITE_P(FetchFeed, FetchFeedSize,
                         testing::Values(SizeCase{"exactlyTheCap", feedByteLimit, true},
                                         SizeCase{"oneByteOver", feedByteLimit + 1, false},
                                         SizeCase{"farOver", 4 * 1024 * 1024, false}),
                         [](const auto &info) { return std::string(info.param.name); });

struct StatusCase {
    const char *name;
    int status;
    QByteArray reason;
    QList<QByteArray> headers;
};

class FetchFeedStatus : public FetchFeedTest, public testing::WithParamInterface<StatusCase> {};

TEST_P(FetchFeedStatus, anyStatusBut200IsNoFeedAndNoRedirectIsFollowed)
{
    // The body is a good feed, so it is the status that has to refuse it.
    server.response = Response{GetParam().status, GetParam().reason, R"({"version":"1.0"})", GetParam().headers};
    // In HTTP a 304 has no body, and bytes after its head would not belong to the answer.
    if (GetParam().status == 304)
        server.response.body.clear();
    EXPECT_EQ(fetchAndWait(server.url()), std::nullopt);
    // The 302 row points back at this server, so following it would show up here as a second
    // request.
    EXPECT_EQ(server.requests.size(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    FetchFeed, FetchFeedStatus,
    testing::Values(StatusCase{"notModified", 304, "Not Modified", {}}, StatusCase{"notFound", 404, "Not Found", {}},
                    StatusCase{"serverError", 500, "Internal Server Error", {}},
                    StatusCase{"redirect", 302, "Found", {"Location: /bandwing/other.json"}},
                    StatusCase{"permanentRedirect", 301, "Moved Permanently", {"Location: https://127.0.0.1:1/x"}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(FetchFeedTest, anAnswerHeadWithoutEndIsNoFeedLongBeforeTheTimeLimit)
{
    server.response.endlessHead = true;
    fetch(server.url());
    // The clock is never advanced here, so the answer has to come from a limit on the head's size
    // and not from the time limit.
    ASSERT_TRUE(pumpUntil([this] { return answers > 0; }));
    EXPECT_EQ(result, std::nullopt);
}

struct BodyFormCase {
    const char *name;
    QByteArray raw; // the headers and the body as the server sends them, after which it closes
    std::optional<QString> text;
};

class FetchFeedBodyForm : public FetchFeedTest, public testing::WithParamInterface<BodyFormCase> {};

TEST_P(FetchFeedBodyForm, readsEachFormOfBodyWithinTheCap)
{
    server.response.raw = GetParam().raw;
    EXPECT_EQ(fetchAndWait(server.url()), GetParam().text);
}

// The size line of a chunk one byte over the cap, in hexadecimal as chunked encoding wants it,
// with no data after it. It stands above the suite that uses it because objects at namespace scope
// are built in the order of the file.
const QByteArray overCapChunk = QByteArray::number(feedByteLimit + 1, 16) + "\r\n";

// In the chunked row, size 4 takes {"ve and size B, which is 11, takes the rest; ";x=1" is a chunk
// extension that must not reach the text, and size 0 ends the body. chunkedCutShort promises
// hexadecimal 10, so 16 bytes, and sends 3. shorterThanItsLength promises 10 and also sends 3.
// Both must fail and not pass on the part that came.
INSTANTIATE_TEST_SUITE_P(
    FetchFeed, FetchFeedBodyForm,
    testing::Values(BodyFormCase{"chunked",
                                 "Transfer-Encoding: chunked\r\n\r\n4\r\n{\"ve\r\nB;x=1\r\nrsion\":\"1\"}\r\n0\r\n\r\n",
                                 QStringLiteral(R"({"version":"1"})")},
                    BodyFormCase{"chunkOverTheCap", "Transfer-Encoding: chunked\r\n\r\n" + overCapChunk, std::nullopt},
                    BodyFormCase{"chunkedCutShort", "Transfer-Encoding: chunked\r\n\r\n10\r\nabc", std::nullopt},
                    BodyFormCase{"endedByClosing", "Content-Type: application/json\r\n\r\n{}", QStringLiteral("{}")},
                    BodyFormCase{"shorterThanItsLength", "Content-Length: 10\r\n\r\nabc", std::nullopt},
                    BodyFormCase{"lengthOverTheCap", "Content-Length: 99999999999\r\n\r\n", std::nullopt},
                    BodyFormCase{"lengthNotANumber", "Content-Length: lots\r\n\r\n{}", std::nullopt}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(FetchFeedTest, malformedUtf8BecomesReplacementCharacters)
{
    // The byte 0xff occurs in no valid UTF-8. The fetch still succeeds, and the text before the
    // bad byte stays as it was.
    server.response.body = "1.\xff";
    EXPECT_EQ(fetchAndWait(server.url()), QStringLiteral(u"1.\uFFFD"));
}

TEST_F(FetchFeedTest, anUntrustedCertificateIsNoFeed)
{
    server.response.body = R"({"version":"1.0"})";
    fetch(server.url(), false);
    ASSERT_TRUE(pumpUntil([this] { return answers > 0; }));
    EXPECT_EQ(result, std::nullopt);
    // The server had a good feed ready, so the certificate alone decides. The handshake fails
    // before the request goes out, and the server sees no head.
    EXPECT_TRUE(server.requests.isEmpty());
}

TEST_F(FetchFeedTest, aStalledServerIsNoFeedAfterTenSeconds)
{
    server.response.stall = true;
    fetch(server.url());
    ASSERT_TRUE(pumpUntil([this] { return !server.requests.isEmpty(); }));
    // One millisecond short of the limit; the advance(1) below makes it 10,000. The request has
    // arrived by now, so the fetch is waiting for an answer and no longer connecting.
    clock.advance(9'999);
    pumpOnce();
    EXPECT_EQ(answers, 0);
    clock.advance(1);
    // The limit answers from within advance(), without the event loop running in between.
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(result, std::nullopt);
    // Nothing more arrives once it has answered.
    clock.advance(20'000);
    pumpFor(50); // gives a second answer, should the fetch still be running, the time to come
    EXPECT_EQ(answers, 1);
}

TEST_F(FetchFeedTest, aServerThatNeverAnswersTheConnectionIsNoFeedAfterTenSeconds)
{
    // A listening socket that nobody accepts from: the TLS handshake never ends.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    // The system still completes the TCP connection for a listening socket, so the client gets as
    // far as sending its first TLS message. The time limit therefore has to cover the handshake
    // too.
    silent.pauseAccepting();
    fetch(QUrl(QStringLiteral("https://127.0.0.1:%1/x").arg(silent.serverPort())));
    pumpFor(50); // gives the stalled handshake the time to answer, which it must not
    EXPECT_EQ(answers, 0);
    // No request is ever sent here, so the ten seconds have to count from the fetchFeed call.
    clock.advance(10'000);
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(result, std::nullopt);
}

TEST_F(FetchFeedTest, noAnswerOnceTheContextIsGone)
{
    server.response.stall = true;
    auto gone = std::make_unique<QObject>();
    bool called = false;
    fetchFeed(
        server.url(), clock, gone.get(), [&called](std::optional<QString>) { called = true; },
        FeedFetchOptions{trusted});
    ASSERT_TRUE(pumpUntil([this] { return !server.requests.isEmpty(); }));
    // Deleted while the request is under way. The advance below then reaches the time limit, which
    // would have answered had the context still been there.
    gone.reset();
    clock.advance(10'000);
    pumpFor(50); // gives a reply to a caller that is gone the time to (wrongly) arrive
    EXPECT_FALSE(called);
}

} // namespace
