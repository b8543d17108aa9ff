#include "runner/process_setup.h"

#include <QFileInfo>
#include <QtGlobal>

void prepareProcess()
{
#ifdef Q_OS_LINUX
    // Without TZ the C library looks at /etc/localtime again at every local-time conversion, and loading a large
    // library converts thousands of times. Naming that same file keeps the zone and drops the repeated checks.
    if (!qEnvironmentVariableIsSet("TZ") && QFileInfo::exists(QStringLiteral("/etc/localtime")))
        qputenv("TZ", ":/etc/localtime");
#endif
}
