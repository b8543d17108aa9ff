#pragma once

#include "base/json.h"

#include <QString>
#include <QUrl>

#include <optional>

// The maker's host for the new-version feed and the download page (the build setting BANDWING_WEB_HOST).
[[nodiscard]] QString updateHost();

// One reading of the new-version feed: the newest release and where to get it.
struct NewVersionFeed {
    QString version; // trimmed, one to four dot-separated numbers
    QUrl url;        // always safe: on the update host over HTTPS, or the download page

    // The download page, where every unsafe address leads instead.
    [[nodiscard]] static QUrl downloadPage();

    // None unless the text is a JSON object whose "version" is a string of one to four dot-separated numbers
    // (blanks around it allowed). The "url" may be anything: what is not safe becomes the download page.
    [[nodiscard]] static std::optional<NewVersionFeed> parse(const QByteArray &utf8);
    [[nodiscard]] static std::optional<NewVersionFeed> parse(const QString &text);

    // The address when it is an HTTPS address on exactly the update host, with no port and no user
    // information; the download page for anything else, of whatever type.
    [[nodiscard]] static QUrl safeUrl(const JsonValue &value);
    [[nodiscard]] static QUrl safeUrl(const std::optional<QString> &value);
};
