#pragma once

#include "base/platform.h"
#include "base/qsettings_prefs.h"

#include <QSettings>
#include <QString>

#include <memory>
#include <optional>

// The real platform, through Qt. The application-support folder is Qt's per-user application data folder, which
// ends in the organisation and application names ("orvane/Bandwing"); the preferences file lives in it.
class QtPlatform final : public Platform {
public:
    QtPlatform();
    ~QtPlatform() override;

    // The application-support folder the real platform gives; it needs only the application's names set.
    [[nodiscard]] static QString standardSupportFolder();

    [[nodiscard]] QString appSupportFolder() const override;
    [[nodiscard]] PrefsBackend &prefs() override;
    [[nodiscard]] std::optional<QString> environment(const QString &name) const override;
    bool openUrl(const QUrl &url) override;
    bool openFolder(const QString &path) override;
    void chooseSaveLocation(const SaveDialogRequest &request, QObject *context, PathAnswer answer) override;
    void chooseFileToOpen(const OpenDialogRequest &request, QObject *context, PathAnswer answer) override;
    void chooseFolder(const FolderDialogRequest &request, QObject *context, PathAnswer answer) override;
    [[nodiscard]] QList<InterfaceAddress> networkInterfaces() const override;

    // Why the preferences cannot be kept (their file cannot be read or written), or none.
    [[nodiscard]] std::optional<QString> prefsProblem() const;

private:
    QSettings *m_settings = nullptr; // owned by m_prefs
    std::unique_ptr<QSettingsPrefs> m_prefs;
};
