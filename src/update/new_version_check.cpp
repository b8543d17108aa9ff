#include "update/new_version_check.h"

#include "base/prefs_store.h"
#include "desk/desk_sync.h"
#include "update/new_version_feed.h"
#include "update/tls_stream.h"

#include <algorithm>

// --- Fetching the feed -----------------------------------------------------------------------------------------

namespace {

// A real feed's answer head is a few hundred bytes; the head of anything that sends more is never read on.
constexpr qsizetype largestHead = 16 * 1024;

// One GET of the feed over its own TLS connection, so that every byte the server sends is counted: the head and
// the body each have their cap. It lives as a child of the caller's context, so it goes away with it, and finishes
// once: the body, a wrong status, an error, a cap or the time limit, whichever comes first.
class FeedFetch final : public QObject {
public:
    FeedFetch(QObject *context, FeedAnswer done) : QObject(context), m_done(std::move(done)) {}

    void start(const QUrl &address, Clock &clock, const FeedFetchOptions &options)
    {
        m_limit = clock.singleShot(options.limitMs, this, [this] { finish(std::nullopt); });
        if (!address.isValid() || address.scheme() != u"https" || address.host().isEmpty()) {
            Clock::post(this, [this] { finish(std::nullopt); });
            return;
        }
        TlsStream::Request request;
        request.host = address.host();
        request.port = quint16(address.port(443));
        request.trustedCertificates = options.trustedCertificates;
        const QByteArray get = requestFor(address);
        m_stream =
            openTlsStream(request,
                          {[this, get] { m_stream->write(get); }, [this](const QByteArray &bytes) { read(bytes); },
                           [this] { closed(); }, [this] { finish(std::nullopt); }});
    }

private:
    static QByteArray requestFor(const QUrl &address)
    {
        QByteArray host = address.host(QUrl::FullyEncoded).toUtf8();
        if (address.port() != -1)
            host += ':' + QByteArray::number(address.port());
        QByteArray path = address.path(QUrl::FullyEncoded).toUtf8();
        if (path.isEmpty())
            path = "/";
        if (address.hasQuery())
            path += '?' + address.query(QUrl::FullyEncoded).toUtf8();
        return "GET " + path + " HTTP/1.1\r\nHost: " + host
            + "\r\nUser-Agent: Bandwing\r\nAccept: */*\r\nConnection: close\r\n\r\n";
    }

    void read(const QByteArray &bytes)
    {
        if (m_finished)
            return;
        m_pending += bytes;
        if (!m_headRead && !readHead())
            return;
        readBody();
    }

    // The status line and the headers; false while the head is not complete yet (or the fetch is over).
    bool readHead()
    {
        const qsizetype end = m_pending.indexOf("\r\n\r\n");
        if (end < 0) {
            if (m_pending.size() > largestHead)
                finish(std::nullopt);
            return false;
        }
        if (end > largestHead) {
            finish(std::nullopt);
            return false;
        }
        const QList<QByteArray> lines = m_pending.left(end).split('\n');
        m_pending.remove(0, end + 4);
        m_headRead = true;
        // "HTTP/1.1 200 OK": any other status (a redirect too) is no feed, and its body is dropped unread.
        const QList<QByteArray> status = lines.value(0).trimmed().split(' ');
        if (status.size() < 2 || !status[0].startsWith("HTTP/1.") || status[1] != "200") {
            finish(std::nullopt);
            return false;
        }
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray &line = lines[i];
            const qsizetype colon = line.indexOf(':');
            if (colon < 0)
                continue;
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (name == "content-length") {
                bool ok = false;
                m_length = value.toLongLong(&ok);
                if (!ok || m_length < 0) {
                    finish(std::nullopt);
                    return false;
                }
            } else if (name == "transfer-encoding") {
                m_chunked = value.toLower().contains("chunked");
            }
        }
        if (!m_chunked && m_length > feedByteLimit) {
            finish(std::nullopt);
            return false;
        }
        return true;
    }

    void readBody()
    {
        if (m_chunked) {
            readChunks();
        } else {
            m_body += m_pending;
            m_pending.clear();
            if (m_body.size() > feedByteLimit) {
                finish(std::nullopt);
                return;
            }
            if (m_length >= 0 && m_body.size() >= m_length)
                finish(QString::fromUtf8(m_body.left(m_length)));
        }
    }

    // "<size in hex>[;extensions]\r\n<bytes>\r\n" until a chunk of size 0.
    void readChunks()
    {
        while (!m_finished) {
            if (m_chunkLeft == 0) {
                const qsizetype lineEnd = m_pending.indexOf("\r\n");
                if (lineEnd < 0) {
                    if (m_pending.size() > 1024)
                        finish(std::nullopt);
                    return;
                }
                bool ok = false;
                const qint64 size = m_pending.left(lineEnd).split(';').value(0).trimmed().toLongLong(&ok, 16);
                m_pending.remove(0, lineEnd + 2);
                if (!ok || size < 0 || m_body.size() + size > feedByteLimit) {
                    finish(std::nullopt);
                    return;
                }
                if (size == 0) {
                    finish(QString::fromUtf8(m_body));
                    return;
                }
                m_chunkLeft = size + 2; // the bytes and their line end
            }
            const qint64 take = std::min<qint64>(m_chunkLeft, m_pending.size());
            if (take == 0)
                return;
            m_body += m_pending.left(take);
            m_pending.remove(0, take);
            m_chunkLeft -= take;
            if (m_chunkLeft == 0) {
                if (!m_body.endsWith("\r\n")) {
                    finish(std::nullopt);
                    return;
                }
                m_body.chop(2);
            }
        }
    }

    // The server ended the connection: a body sent without its length ends there; anything else was cut short.
    void closed()
    {
        if (m_finished)
            return;
        if (m_headRead && !m_chunked && m_length < 0)
            finish(QString::fromUtf8(m_body));
        else
            finish(std::nullopt);
    }

    void finish(std::optional<QString> result)
    {
        if (m_finished)
            return;
        m_finished = true;
        m_limit.cancel();
        if (m_stream)
            m_stream->abort();
        deleteLater();
        // The connection's events and the timer come from the event loop, so the answer never arrives inside
        // fetchFeed. The callback is moved out first: it may destroy the context, and this with it.
        FeedAnswer done = std::move(m_done);
        done(std::move(result));
    }

    FeedAnswer m_done;
    std::unique_ptr<TlsStream> m_stream;
    TimerHandle m_limit;
    QByteArray m_pending; // read, not yet taken into the head or the body
    QByteArray m_body;
    bool m_headRead = false;
    bool m_chunked = false;
    qint64 m_length = -1; // the body's length from its header, when given
    qint64 m_chunkLeft = 0;
    bool m_finished = false;
};

} // namespace

void fetchFeed(const QUrl &address, Clock &clock, QObject *context, FeedAnswer done, FeedFetchOptions options)
{
    Q_ASSERT(context);
    auto *fetch = new FeedFetch(context, std::move(done));
    fetch->start(address, clock, options);
}

// --- The check -------------------------------------------------------------------------------------------------

NewVersionCheck::NewVersionCheck(PrefsStore &prefs, DeskSync &deskSync, Clock &clock, Fetch fetch, QObject *parent)
    : Observable(parent), m_prefs(prefs), m_deskSync(deskSync), m_clock(clock), m_fetch(std::move(fetch)),
      m_lastSeenShowMode(deskSync.inShowMode())
{
    if (!m_fetch) {
        m_fetch = [&clock](const QUrl &address, QObject *context, FeedAnswer done) {
            fetchFeed(address, clock, context, std::move(done));
        };
    }
    connect(&m_deskSync, &DeskSync::changed, this, &NewVersionCheck::syncChanged);
}

NewVersionCheck::~NewVersionCheck() = default;

QUrl NewVersionCheck::feedAddress()
{
    return QUrl(QStringLiteral("https://%1/bandwing/latest.json").arg(updateHost()));
}

QString NewVersionCheck::currentVersion()
{
    // The build's version text carries its build number after a "+".
    return QStringLiteral(BANDWING_VERSION).section(QLatin1Char('+'), 0, 0);
}

void NewVersionCheck::start()
{
    m_timer = m_clock.repeating(tickMs, this, [this] { checkIfDue(); });
    checkIfDue();
}

void NewVersionCheck::stop()
{
    m_timer.cancel();
}

bool NewVersionCheck::isDue() const
{
    if (m_prefs.getBool(PrefsStore::newVersionsCheck) == false || m_deskSync.inShowMode() || m_busy)
        return false;
    const std::optional<QDateTime> last = lastCheck();
    if (!last)
        return true;
    const QDateTime now = m_clock.now();
    return *last > now || last->msecsTo(now) >= dueAfterMs;
}

void NewVersionCheck::checkIfDue()
{
    if (!isDue())
        return;
    m_busy = true;
    // Stored before asking, so a server that cannot be reached is asked again only a day later.
    m_prefs.setString(PrefsStore::newVersionsLastCheck, m_clock.now().toString(Qt::ISODateWithMs));
    try {
        m_fetch(feedAddress(), this, [this](std::optional<QString> text) { fetched(text); });
    } catch (...) {
        m_busy = false;
    }
}

void NewVersionCheck::fetched(const std::optional<QString> &text)
{
    const std::optional<NewVersionFeed> feed = text ? NewVersionFeed::parse(*text) : std::nullopt;
    // The user may have switched the check off while it ran: then its result is dropped.
    if (feed && enabled()) {
        m_prefs.setString(PrefsStore::newVersionsLatest, feed->version);
        m_prefs.setString(PrefsStore::newVersionsLatestUrl, feed->url.toString());
    }
    m_busy = false;
    if (feed && enabled())
        notifyListeners();
}

std::optional<QDateTime> NewVersionCheck::lastCheck() const
{
    const std::optional<QString> text = m_prefs.getString(PrefsStore::newVersionsLastCheck);
    if (!text)
        return std::nullopt;
    // A text without a zone is local time.
    const QDateTime time = QDateTime::fromString(*text, Qt::ISODateWithMs);
    if (!time.isValid())
        return std::nullopt;
    return time;
}

bool NewVersionCheck::enabled() const
{
    return m_prefs.getBool(PrefsStore::newVersionsCheck).value_or(true);
}

void NewVersionCheck::setEnabled(bool on)
{
    if (on == enabled())
        return;
    m_prefs.setBool(PrefsStore::newVersionsCheck, on);
    notifyListeners();
    if (on)
        checkIfDue();
}

std::optional<QString> NewVersionCheck::latest() const
{
    return m_prefs.getString(PrefsStore::newVersionsLatest);
}

std::optional<QString> NewVersionCheck::newer() const
{
    const std::optional<QString> version = latest();
    if (!enabled() || !version || !DeskSync::isVersionOlder(currentVersion(), *version))
        return std::nullopt;
    return version;
}

std::optional<QString> NewVersionCheck::dismissed() const
{
    return m_prefs.getString(PrefsStore::newVersionsNotNow);
}

bool NewVersionCheck::showNotice() const
{
    const std::optional<QString> version = newer();
    if (!version || inShowMode())
        return false;
    const std::optional<QString> putOff = dismissed();
    return !putOff || DeskSync::isVersionOlder(*putOff, *version);
}

void NewVersionCheck::notNow()
{
    const std::optional<QString> version = newer();
    if (!version)
        return;
    m_prefs.setString(PrefsStore::newVersionsNotNow, *version);
    notifyListeners();
}

QUrl NewVersionCheck::latestUrl() const
{
    return NewVersionFeed::safeUrl(m_prefs.getString(PrefsStore::newVersionsLatestUrl));
}

std::optional<QString> NewVersionCheck::aboutLine() const
{
    if (!enabled() || !latest())
        return std::nullopt;
    const std::optional<QString> version = newer();
    return version ? QStringLiteral("%1 is out").arg(*version) : QStringLiteral("Up to date");
}

bool NewVersionCheck::inShowMode() const
{
    return m_deskSync.inShowMode();
}

void NewVersionCheck::syncChanged()
{
    const bool showMode = m_deskSync.inShowMode();
    if (showMode == m_lastSeenShowMode)
        return;
    m_lastSeenShowMode = showMode;
    notifyListeners();
    if (!showMode)
        checkIfDue();
}
