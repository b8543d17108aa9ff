#pragma once

// The start-up benchmark's children: each writes one line "<peak resident bytes> <cpu µs>" once its window's first
// frame is painted (the first paint of any of its widgets, and the rest of that paint), and ends there, without tearing
// down, so an instruction count under callgrind holds the start alone.

#include <QApplication>
#include <QFile>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>

namespace startup {

// The process's own peak resident memory so far (VmHWM), from its status. Unlike ru_maxrss it starts afresh at
// execve, so it never holds the size of the process that started this one.
inline qint64 peakResidentBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}

// User and system time of the process so far: less disturbed than the wall time by other work on the machine.
inline qint64 cpuMicros()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return qint64(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1'000'000 + usage.ru_utime.tv_usec
        + usage.ru_stime.tv_usec;
}

class FirstPaint final : public QObject {
public:
    explicit FirstPaint(QWidget *window) : m_window(window) { qApp->installEventFilter(this); }

protected:
    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !m_seen && object->isWidgetType()
            && static_cast<QWidget *>(object)->window() == m_window) {
            m_seen = true;
            // After this paint has been done.
            QTimer::singleShot(0, [] {
                std::printf("%lld %lld\n", static_cast<long long>(peakResidentBytes()),
                            static_cast<long long>(cpuMicros()));
                std::fflush(stdout);
                std::_Exit(0);
            });
        }
        return false;
    }

private:
    QWidget *m_window;
    bool m_seen = false;
};

// As the program itself starts; both children do the same, so both pay for it.
inline void setNames()
{
    QApplication::setOrganizationName(QStringLiteral("orvane"));
    QApplication::setApplicationName(QStringLiteral("Bandwing"));
}

} // namespace startup
