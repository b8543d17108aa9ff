#pragma once

#include "base/clock.h"
#include "base/observable.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class DeskSync;
class PrefsStore;

// The feed's text, or none: every failure looks the same to the caller.
using FeedAnswer = std::function<void(std::optional<QString>)>;

struct FeedFetchOptions {
    // Certificates (PEM) trusted in place of the system's; none takes the system's trusted certificates.
    // Certificate checks are never turned off.
    std::optional<QByteArray> trustedCertificates;
    int limitMs = 10'000; // the whole exchange, body included
};

// The largest feed read; a longer body is no feed.
inline constexpr qint64 feedByteLimit = 65'536;

// GETs the address over HTTPS with the user agent "Bandwing" and answers, after this returns, the body as UTF-8
// text (malformed bytes become replacement characters) when the status is 200 and the body fits in
// feedByteLimit; none on any other status (redirects are not followed), an answer head longer than a feed's
// server sends, an error, a refused certificate or the time limit on the clock. The connection is closed in every case.
// The answer is dropped when context is gone.
void fetchFeed(const QUrl &address, Clock &clock, QObject *context, FeedAnswer done, FeedFetchOptions options = {});

// The daily look at the maker's feed for a newer release. Everything it knows lives in the preferences, so it
// survives restarts; the screens only read it. No check runs while Show Mode is open, and leaving Show Mode runs
// one when it is due.
class NewVersionCheck final : public Observable {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NewVersionCheck)

public:
    // Asks for the feed at the address and answers through done, after it returns; done is dropped when context
    // is gone.
    using Fetch = std::function<void(const QUrl &address, QObject *context, FeedAnswer done)>;

    static constexpr int tickMs = 3'600'000;
    static constexpr qint64 dueAfterMs = 86'400'000;

    // An empty fetch takes fetchFeed on the clock.
    NewVersionCheck(PrefsStore &prefs, DeskSync &deskSync, Clock &clock, Fetch fetch = {}, QObject *parent = nullptr);
    ~NewVersionCheck() override;

    [[nodiscard]] static QUrl feedAddress();
    // The running release, "0.9.1".
    [[nodiscard]] static QString currentVersion();

    // Checks now when due, and then every hour.
    void start();
    void stop();
    [[nodiscard]] bool started() const { return m_timer.isActive(); }

    // Runs one check when isDue; an answer that is not a feed changes nothing but the time of the last check.
    void checkIfDue();
    [[nodiscard]] bool isDue() const;
    [[nodiscard]] bool busy() const { return m_busy; }

    // When the last check began; none when never, or when what is stored is no time.
    [[nodiscard]] std::optional<QDateTime> lastCheck() const;
    [[nodiscard]] bool enabled() const;
    // Stores a changed setting, notifies, and checks when switched on and due.
    void setEnabled(bool on);

    [[nodiscard]] std::optional<QString> latest() const;
    // The latest version when the check is on and it is newer than the running one.
    [[nodiscard]] std::optional<QString> newer() const;
    [[nodiscard]] std::optional<QString> dismissed() const;
    // A newer version the user has not put off with "Not now", outside Show Mode.
    [[nodiscard]] bool showNotice() const;
    void notNow();
    // Made safe again as it is read: never anything but an HTTPS address on the update host.
    [[nodiscard]] QUrl latestUrl() const;
    // "Up to date" or "<newer> is out"; none when the check is off or nothing was ever fetched.
    [[nodiscard]] std::optional<QString> aboutLine() const;
    [[nodiscard]] bool inShowMode() const;

private:
    void syncChanged();
    void fetched(const std::optional<QString> &text);

    PrefsStore &m_prefs;
    DeskSync &m_deskSync;
    Clock &m_clock;
    Fetch m_fetch;
    TimerHandle m_timer;
    // From the start of a check to its end on every path, so no second check overlaps it.
    bool m_busy = false;
    bool m_lastSeenShowMode = false;
};
