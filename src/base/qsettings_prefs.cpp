/*
 * Passes preference calls on to the QSettings object it owns.
 */
#include "base/qsettings_prefs.h"

QSettingsPrefs::QSettingsPrefs(std::unique_ptr<QSettings> settings) : m_settings(std::move(settings))
{}

std::optional<QVariant> QSettingsPrefs::value(const QString &key) const
{
    // An absent key must come out as none: an invalid QVariant would be read as an empty text or
    // false, hiding the caller's own default.
    if (!m_settings->contains(key))
        return std::nullopt;
    return m_settings->value(key);
}

bool QSettingsPrefs::setValue(const QString &key, const QVariant &value)
{
    m_settings->setValue(key, value);
    return m_settings->isWritable();
}

void QSettingsPrefs::remove(const QString &key)
{
    m_settings->remove(key);
}

bool QSettingsPrefs::sync()
{
    m_settings->sync();
    return m_settings->status() == QSettings::NoError;
}
