#pragma once

#include <QDateTime>
#include <QString>

enum class LogKind { sent, received, blocked, info, problem };

// One line of the activity log.
struct LogEntry {
    QDateTime time; // local
    LogKind kind = LogKind::info;
    QString text;
    // Counts up by one for every line the link appends and is never reused, not even after the log is cleared:
    // a full log keeps its size as lines come and go, so the newest line is told by this, not by the count.
    quint64 sequence = 0;

    friend bool operator==(const LogEntry &, const LogEntry &) = default;
};
