#pragma once

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>

#include <functional>
#include <optional>

// The per-user key-value preferences store. Reads come from its in-memory copy; writes change that copy at once
// and reach the disk later (sync() forces it).
class PrefsBackend {
public:
    virtual ~PrefsBackend() = default;
    [[nodiscard]] virtual std::optional<QVariant> value(const QString &key) const = 0;
    // True when the value was taken.
    virtual bool setValue(const QString &key, const QVariant &value) = 0;
    virtual void remove(const QString &key) = 0;
    // True when everything written so far is on disk.
    virtual bool sync() = 0;
};

struct FileFilter {
    QString label;          // "Bandwing library"
    QStringList extensions; // without the dot: {"bandwingbook"}
};

struct SaveDialogRequest {
    QString title;
    QString suggestedName; // a file name, or a full path
    QList<FileFilter> filters;
};

struct OpenDialogRequest {
    QString title;
    QList<FileFilter> filters;
};

struct FolderDialogRequest {
    QString title;
    QString confirmLabel; // the text of the button that picks the folder
    QString startFolder;
};

// One address of one of this computer's network interfaces.
struct InterfaceAddress {
    QString interfaceName;
    QHostAddress address;
    bool isUp = false;
    bool isLoopback = false;
};

// What the program asks of the computer it runs on. QtPlatform is the real one; tests use FakePlatform.
class Platform {
public:
    using PathAnswer = std::function<void(std::optional<QString>)>;

    virtual ~Platform() = default;

    // The per-user application-support folder (it may not exist yet).
    [[nodiscard]] virtual QString appSupportFolder() const = 0;
    [[nodiscard]] virtual PrefsBackend &prefs() = 0;
    // The value of an environment variable, none when it is not set.
    [[nodiscard]] virtual std::optional<QString> environment(const QString &name) const = 0;

    virtual bool openUrl(const QUrl &url) = 0;
    virtual bool openFolder(const QString &path) = 0;

    // The file dialogs answer later through the callback, with none when the user cancelled. The answer is
    // dropped when context is gone.
    virtual void chooseSaveLocation(const SaveDialogRequest &request, QObject *context, PathAnswer answer) = 0;
    virtual void chooseFileToOpen(const OpenDialogRequest &request, QObject *context, PathAnswer answer) = 0;
    virtual void chooseFolder(const FolderDialogRequest &request, QObject *context, PathAnswer answer) = 0;

    [[nodiscard]] virtual QList<InterfaceAddress> networkInterfaces() const = 0;
};
