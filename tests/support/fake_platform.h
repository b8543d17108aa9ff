#pragma once

#include "base/platform.h"

#include <QMap>
#include <QTemporaryDir>

#include <deque>
#include <memory>

// Preferences held in memory. failWrites makes every write answer false (the value is still kept in memory, as
// a real store's in-memory copy would be).
class FakePrefs final : public PrefsBackend {
public:
    [[nodiscard]] std::optional<QVariant> value(const QString &key) const override;
    bool setValue(const QString &key, const QVariant &value) override;
    void remove(const QString &key) override;
    bool sync() override;

    QMap<QString, QVariant> values;
    bool failWrites = false;
    int syncs = 0;
};

// A platform for tests: a temporary application-support folder, preferences in memory, and file dialogs that
// answer from a script (none — the user cancelled — when the script is empty).
class FakePlatform final : public Platform {
public:
    FakePlatform();
    // Uses the given folder as the application-support folder instead of a fresh temporary one.
    explicit FakePlatform(QString appSupportFolder);
    ~FakePlatform() override;

    [[nodiscard]] QString appSupportFolder() const override { return m_folder; }
    [[nodiscard]] PrefsBackend &prefs() override { return fakePrefs; }
    [[nodiscard]] std::optional<QString> environment(const QString &name) const override;
    bool openUrl(const QUrl &url) override;
    bool openFolder(const QString &path) override;
    void chooseSaveLocation(const SaveDialogRequest &request, QObject *context, PathAnswer answer) override;
    void chooseFileToOpen(const OpenDialogRequest &request, QObject *context, PathAnswer answer) override;
    void chooseFolder(const FolderDialogRequest &request, QObject *context, PathAnswer answer) override;
    [[nodiscard]] QList<InterfaceAddress> networkInterfaces() const override { return interfaces; }

    FakePrefs fakePrefs;
    QMap<QString, QString> env;
    QList<InterfaceAddress> interfaces;
    // Answers of the next dialogs, in order; each answer is posted, never given before the call returns.
    std::deque<std::optional<QString>> dialogAnswers;
    QList<QString> dialogTitles;
    QList<QUrl> openedUrls;
    // What openUrl answers (the URL is noted either way).
    bool opensUrls = true;
    QList<QString> openedFolders;

private:
    void answerNext(const QString &title, QObject *context, PathAnswer answer);

    std::unique_ptr<QTemporaryDir> m_temp;
    QString m_folder;
};
