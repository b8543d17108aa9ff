#pragma once

#include "base/clock.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

class DeskSync;

// One automatic retry, a minute after an exchange with the desk failed on its own. A second failure of the same
// key gives up until the user syncs with the desk again (a new sync generation of the desk sync); a failure of
// another key replaces the armed retry. The owner calls dispose() when it goes.
class RetryOnce final {
public:
    static constexpr std::chrono::milliseconds delay{60'000};

    explicit RetryOnce(DeskSync &deskSync);
    ~RetryOnce();
    RetryOnce(const RetryOnce &) = delete;
    RetryOnce &operator=(const RetryOnce &) = delete;

    // True when a retry was armed; false when the key is given up for this generation.
    bool failed(const QString &key, std::function<void()> retry);
    // Forgets the armed retry; a key given up stays given up.
    void succeeded();
    // A retry is armed for this generation and due after now (a monotonic reading of the clock).
    [[nodiscard]] bool waiting(qint64 nowMs) const;
    [[nodiscard]] bool waiting() const;
    // The key was given up in this generation.
    [[nodiscard]] bool stopped(const QString &key) const;
    void dispose();

private:
    [[nodiscard]] int generation() const;

    DeskSync &m_deskSync;
    Clock &m_clock;
    QObject m_context; // the timer's context

    std::optional<QString> m_pendingKey; // stays set while its retry runs, so the retry's failure is recognised
    int m_armedGeneration = -1;
    std::optional<qint64> m_retryAtMs; // monotonic, so setting the wall clock moves no retry
    std::optional<QString> m_stoppedKey;
    int m_stoppedGeneration = -1;
    TimerHandle m_timer;
};
