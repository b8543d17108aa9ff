#pragma once

#include <QDateTime>
#include <QString>

enum class LogKind { sent, received, blocked, info, problem };

// One line of the activity log.
struct LogEntry {
    QDateTime time; // local
    LogKind kind = LogKind::info;
    QString text;

    friend bool operator==(const LogEntry &, const LogEntry &) = default;
};
