/*
 * Each address is built from the update host on its first use and then kept, so the returned
 * references stay valid while the program runs.
 */
#include "update/web_addresses.h"

#include "update/new_version_feed.h"

#include <QString>

namespace {

QUrl onHost(const char *path)
{
    return QUrl(QStringLiteral("https://%1/%2").arg(updateHost(), QLatin1StringView(path)));
}

} // namespace

const QUrl &websiteAddress()
{
    static const QUrl address = onHost("bandwing/");
    return address;
}

const QUrl &noAnswerHelpAddress()
{
    static const QUrl address = onHost("bandwing/support.html#no-answer");
    return address;
}
