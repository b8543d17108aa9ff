#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

// The desk plugin that the application carries: its two files, sent to the desk as one payload for an update
// over the network, or copied onto a USB stick in the folders from which the desk imports plugins.
class DeskPluginBundle final {
public:
    static constexpr char version[] = "0.9.1";

    // Where the two plugin files are read from.
    struct Files {
        QString xml;
        QString lua;
    };
    // The files built into the program.
    [[nodiscard]] static Files assets();

    explicit DeskPluginBundle(Files files = assets()) : m_files(std::move(files)) {}

    // The version line, then for the XML file and then the Lua file its byte length, its checksum and its bytes.
    [[nodiscard]] static QByteArray payloadOf(const QByteArray &xml, const QByteArray &lua);

    // The payload of the files; none when one cannot be read. fn runs once, posted, unless context is gone.
    void otaPayload(QObject *context, std::function<void(std::optional<QByteArray>)> fn) const;

    // The plugins folder's path, or why the copy stopped. Files written before a failure stay.
    struct Installed {
        QString folder;
        QString problem; // empty on success
    };
    // "<folder>/grandMA3/gma3_library/datapools/plugins", made with its missing parents, gets the XML file and then
    // the Lua file, each replacing a file already there and flushed to the device. Each step runs as its own task;
    // fn runs once, posted, unless context is gone.
    void installOnto(const QString &folder, QObject *context, std::function<void(Installed)> fn) const;

private:
    Files m_files;
};
