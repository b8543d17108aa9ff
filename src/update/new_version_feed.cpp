#include "update/new_version_feed.h"

#include <QRegularExpression>

QString updateHost()
{
    return QStringLiteral(BANDWING_WEB_HOST);
}

QUrl NewVersionFeed::downloadPage()
{
    return QUrl(QStringLiteral("https://%1/bandwing/download.html").arg(updateHost()));
}

std::optional<NewVersionFeed> NewVersionFeed::parse(const QString &text)
{
    return parse(text.toUtf8());
}

std::optional<NewVersionFeed> NewVersionFeed::parse(const QByteArray &utf8)
{
    // Each number of a release fits in nine digits; a longer one is no version this program could compare.
    static const QRegularExpression versionPattern(QStringLiteral("^\\d{1,9}(\\.\\d{1,9}){0,3}$"));

    const JsonReadResult read = readJson(utf8);
    if (!read.value || !read.value->isObject())
        return std::nullopt;
    const JsonValue *version = read.value->find(QStringLiteral("version"));
    if (!version || !version->isString())
        return std::nullopt;
    // Without Unicode properties \d takes ASCII digits only.
    const QString trimmed = version->toString().trimmed();
    if (!versionPattern.match(trimmed).hasMatch())
        return std::nullopt;
    const JsonValue *url = read.value->find(QStringLiteral("url"));
    return NewVersionFeed{trimmed, safeUrl(url ? *url : JsonValue())};
}

QUrl NewVersionFeed::safeUrl(const JsonValue &value)
{
    if (!value.isString())
        return downloadPage();
    return safeUrl(std::optional<QString>(value.toString()));
}

QUrl NewVersionFeed::safeUrl(const std::optional<QString> &value)
{
    // The prefix test alone already refuses a port, user information and any other host; the parsed address
    // must then agree, so no trick of the parser can lead somewhere else.
    const QString prefix = QStringLiteral("https://%1/").arg(updateHost());
    if (!value || !value->startsWith(prefix))
        return downloadPage();
    const QUrl url(*value, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != u"https" || url.host() != updateHost() || !url.userInfo().isEmpty()
        || url.port() != -1)
        return downloadPage();
    return url;
}
