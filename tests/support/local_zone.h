#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <ctime>

// The zone of local time, set for a test and put back after it. A zone given by its offset has a name of three
// letters: Windows' C library takes the first three as the name and reads the offset from the fourth on.
class LocalZone {
public:
    explicit LocalZone(const char *zone) : m_had(qEnvironmentVariableIsSet("TZ")), m_before(qgetenv("TZ"))
    {
        qputenv("TZ", zone);
        ::tzset();
    }
    ~LocalZone()
    {
        if (m_had)
            qputenv("TZ", m_before);
        else
            qunsetenv("TZ");
        ::tzset();
    }
    Q_DISABLE_COPY_MOVE(LocalZone)

private:
    bool m_had;
    QByteArray m_before;
};
