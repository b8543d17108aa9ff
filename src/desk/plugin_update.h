#pragma once

#include <QString>

enum class PluginUpdatePhase {
    sending, // the plugin is on its way; no text
    updated, // text: the version now installed
    failed,  // text: why
};

// Where the last update of the desk plugin stands, as the Console screen shows it.
struct PluginUpdate {
    PluginUpdatePhase phase = PluginUpdatePhase::sending;
    QString text;

    friend bool operator==(const PluginUpdate &, const PluginUpdate &) = default;
};
