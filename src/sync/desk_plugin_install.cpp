/*
 * Hands out the plugin's two files, either packed into one block of bytes or written into the
 * plugins folder of a stick. Both ways work in tasks posted through Clock and answer through a
 * callback. An installation is a chain: make the folder, write the XML, write the Lua, each step
 * posting the next. The tasks share one Install, and the first problem is reported through its
 * finish() and ends the chain.
 */
#include "sync/desk_plugin_install.h"

#include "base/clock.h"
#include "library/desk_setup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>

#include <memory>

namespace {

// The version is part of the name, for the bundled file as for the copy, so a copy of another
// version is not replaced but stays beside the new one.
QString fileName(const char *extension)
{
    return QStringLiteral("Bandwing_%1.%2")
        .arg(QString::fromLatin1(DeskPluginBundle::version), QString::fromLatin1(extension));
}

// An empty file gives empty bytes; only one that can't be opened gives nothing.
std::optional<QByteArray> load(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

// The size in bytes and the checksum, a line each. The size is what tells a reader where the file
// ends, as no mark follows its bytes: 1200 bytes start with "1200".
QByteArray fileHeader(const QByteArray &bytes)
{
    return QByteArray::number(bytes.size()) + '\n' + DeskSetup::checksumOf(bytes).toLatin1() + '\n';
}

// One copy onto a stick, step by step, each step a task of its own so a slow stick never holds the screen for
// the whole copy at once.
struct Install {
    DeskPluginBundle::Files files;
    QString folder; // the plugins folder
    QPointer<QObject> context;
    std::function<void(DeskPluginBundle::Installed)> fn;

    // Called once, at the end of the chain; an empty problem means both files are in place. Once
    // the context is destroyed the pointer is null and nothing is reported.
    void finish(const QString &problem) const
    {
        if (context)
            fn({QDir::toNativeSeparators(folder), problem});
    }
};

// Runs next only after the file is committed. The task's hold on install keeps it alive between
// the steps.
void writeFile(const std::shared_ptr<Install> &install, const QString &source, const char *extension,
               std::function<void()> next)
{
    Clock::post(install->context, [install, source, extension, next = std::move(next)] {
        const QString name = fileName(extension);
        const std::optional<QByteArray> bytes = load(source);
        if (!bytes) {
            install->finish(QStringLiteral("The plugin file %1 isn't bundled in this build.").arg(name));
            return;
        }
        const QString target = QDir(install->folder).filePath(name);
        // Written beside the old file and put in its place once it is on the device.
        QSaveFile file(target);
        // A short write counts as a failure too. Without a commit QSaveFile drops what it wrote,
        // and an older file of that name stays as it was.
        if (!file.open(QIODevice::WriteOnly) || file.write(*bytes) != bytes->size() || !file.commit()) {
            install->finish(
                QStringLiteral("Couldn't write %1: %2").arg(QDir::toNativeSeparators(target), file.errorString()));
            return;
        }
        next();
    });
}

} // namespace

DeskPluginBundle::Files DeskPluginBundle::assets()
{
    return {QStringLiteral(":/plugin/") + fileName("xml"), QStringLiteral(":/plugin/") + fileName("lua")};
}

QByteArray DeskPluginBundle::payloadOf(const QByteArray &xml, const QByteArray &lua)
{
    return QByteArray(version) + '\n' + fileHeader(xml) + xml + fileHeader(lua) + lua;
}

void DeskPluginBundle::otaPayload(QObject *context, std::function<void(std::optional<QByteArray>)> fn) const
{
    // The task takes its own copy of the paths and doesn't touch the bundle when it runs.
    Clock::post(context, [files = m_files, fn = std::move(fn)] {
        const std::optional<QByteArray> xml = load(files.xml);
        // Both files or nothing: the Lua isn't even read when the XML is missing.
        const std::optional<QByteArray> lua = xml ? load(files.lua) : std::nullopt;
        if (!xml || !lua) {
            fn(std::nullopt);
            return;
        }
        fn(payloadOf(*xml, *lua));
    });
}

void DeskPluginBundle::installOnto(const QString &folder, QObject *context, std::function<void(Installed)> fn) const
{
    auto install = std::make_shared<Install>(
        Install{m_files, QDir(folder).filePath(QStringLiteral("grandMA3/gma3_library/datapools/plugins")), context,
                std::move(fn)});
    Clock::post(context, [install] {
        // mkpath also succeeds when the folder is already there, so installing again takes the
        // same way.
        if (!QDir().mkpath(install->folder) || !QFileInfo(install->folder).isDir()) {
            install->finish(
                QStringLiteral("Couldn't make the folder %1.").arg(QDir::toNativeSeparators(install->folder)));
            return;
        }
        writeFile(install, install->files.xml, "xml", [install] {
            writeFile(install, install->files.lua, "lua", [install] { install->finish(QString()); });
        });
    });
}
