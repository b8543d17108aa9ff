#include "base/prefs_store.h"

namespace {

PrefsStore *g_appPrefs = nullptr;

} // namespace

std::optional<QString> PrefsStore::getString(const QString &key) const
{
    const std::optional<QVariant> value = m_backend.value(key);
    if (!value)
        return std::nullopt;
    return value->toString();
}

std::optional<bool> PrefsStore::getBool(const QString &key) const
{
    // A settings file gives a stored truth value back as the text "true" or "false"; QVariant reads both forms.
    const std::optional<QVariant> value = m_backend.value(key);
    if (!value)
        return std::nullopt;
    return value->toBool();
}

bool PrefsStore::setString(const QString &key, const QString &value)
{
    return m_backend.setValue(key, value);
}

bool PrefsStore::setBool(const QString &key, bool value)
{
    return m_backend.setValue(key, value);
}

PrefsStore *appPrefs()
{
    return g_appPrefs;
}

void setAppPrefs(PrefsStore *prefs)
{
    g_appPrefs = prefs;
}
