#pragma once

#include "base/platform.h"

#include <QString>

#include <optional>

// The application's settings, kept as texts and truth values in the platform's preferences. Several stores may
// wrap the one backend; a value written through one is read at once through the others.
class PrefsStore final {
public:
    // The keys; each always holds one type, and is read with the getter of the type its writer used.
    static constexpr QLatin1StringView consoleSettings{"consoleSettings"};            // text: ConsoleSettings as JSON
    static constexpr QLatin1StringView deskLinkPaused{"deskLinkPaused"};              // truth value
    static constexpr QLatin1StringView defaultDeskSetup{"defaultDeskSetup"};          // text: JSON, empty = built-in
    static constexpr QLatin1StringView newVersionsCheck{"newVersions.check"};         // truth value
    static constexpr QLatin1StringView newVersionsLastCheck{"newVersions.lastCheck"}; // text: local ISO-8601 time
    static constexpr QLatin1StringView newVersionsLatest{"newVersions.latest"};       // text: newest version found
    static constexpr QLatin1StringView newVersionsLatestUrl{"newVersions.latestUrl"}; // text: its download page
    static constexpr QLatin1StringView newVersionsNotNow{"newVersions.notNow"};       // text: notice dismissed for

    explicit PrefsStore(PrefsBackend &backend) : m_backend(backend) {}

    // None when the key is absent; each caller picks its own default.
    [[nodiscard]] std::optional<QString> getString(const QString &key) const;
    [[nodiscard]] std::optional<bool> getBool(const QString &key) const;
    // The next read sees the value at once; the answer says whether the platform took it. Nobody needs to wait
    // for the disk.
    bool setString(const QString &key, const QString &value);
    bool setBool(const QString &key, bool value);

private:
    PrefsBackend &m_backend;
};

// The application-wide store through which the desk setup's saved default is read and written. None until
// start-up sets it; start-up (and a test) sets it back to none before the store goes away.
[[nodiscard]] PrefsStore *appPrefs();
void setAppPrefs(PrefsStore *prefs);
