#pragma once

#include "base/platform.h"

#include <QSettings>

#include <memory>

// Preferences kept by QSettings, whose in-memory copy answers reads at once.
class QSettingsPrefs final : public PrefsBackend {
public:
    explicit QSettingsPrefs(std::unique_ptr<QSettings> settings);
    [[nodiscard]] std::optional<QVariant> value(const QString &key) const override;
    bool setValue(const QString &key, const QVariant &value) override;
    void remove(const QString &key) override;
    bool sync() override;

private:
    std::unique_ptr<QSettings> m_settings;
};
