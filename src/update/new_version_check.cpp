#include "update/new_version_check.h"

#include "base/prefs_store.h"
#include "desk/desk_sync.h"
#include "update/new_version_feed.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

// --- Fetching the feed -----------------------------------------------------------------------------------------

namespace {

// One GET of the feed. It lives as a child of the caller's context, so it goes away with it, and finishes once:
// the body, a wrong status, an error, the size cap or the time limit, whichever comes first.
class FeedFetch final : public QObject {
public:
    FeedFetch(QObject *context, FeedAnswer done) : QObject(context), m_done(std::move(done)) {}

    void start(const QUrl &address, Clock &clock, const FeedFetchOptions &options)
    {
        m_manager = new QNetworkAccessManager(this);
        QNetworkRequest request(address);
        request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Bandwing"));
        // A 3xx is an answer like any other status that is not 200.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        if (options.ssl)
            request.setSslConfiguration(*options.ssl);
        m_reply = m_manager->get(request);
        // Qt keeps no more than this waiting unread, so an endless body cannot fill the memory.
        m_reply->setReadBufferSize(feedByteLimit + 1);
        connect(m_reply, &QNetworkReply::readyRead, this, &FeedFetch::readBody);
        connect(m_reply, &QNetworkReply::finished, this, &FeedFetch::replyFinished);
        m_limit = clock.singleShot(options.limitMs, this, [this] { finish(std::nullopt); });
    }

private:
    [[nodiscard]] bool statusIsOk() const
    {
        return m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
    }

    void readBody()
    {
        if (m_finished)
            return;
        if (!statusIsOk()) {
            finish(std::nullopt); // the body of another status is dropped unread
            return;
        }
        m_body += m_reply->readAll();
        if (m_body.size() > feedByteLimit)
            finish(std::nullopt);
    }

    void replyFinished()
    {
        if (m_finished)
            return;
        if (m_reply->error() != QNetworkReply::NoError || !statusIsOk()) {
            finish(std::nullopt);
            return;
        }
        readBody();
        if (!m_finished)
            finish(QString::fromUtf8(m_body));
    }

    void finish(std::optional<QString> result)
    {
        if (m_finished)
            return;
        m_finished = true;
        m_limit.cancel();
        m_reply->disconnect(this);
        m_reply->abort();
        // Deleting the manager closes its connections, a kept-alive one too.
        deleteLater();
        // The reply's signals and the timer come from the event loop, so the answer never arrives inside
        // fetchFeed. The callback is moved out first: it may destroy the context, and this with it.
        FeedAnswer done = std::move(m_done);
        done(std::move(result));
    }

    FeedAnswer m_done;
    QNetworkAccessManager *m_manager = nullptr;
    QNetworkReply *m_reply = nullptr;
    TimerHandle m_limit;
    QByteArray m_body;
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
