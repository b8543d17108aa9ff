#pragma once

#include <QString>

#include <optional>

// A command line that runs the desk plugin, or why it was not built. The plugin's argument travels inside
// double quotes on the desk's command line, so an argument holding one is never built: the quote would end the
// argument early and let the rest run as a command of its own.
struct PluginCommand {
    QString line;    // empty when refused
    QString problem; // empty when built; the activity log's line otherwise
    // The song the command starts on the desk, whose answer a firing send waits for; none for any other command.
    std::optional<QString> firedSongID;

    [[nodiscard]] bool isBuilt() const { return problem.isEmpty(); }

    // What a command line does, read from its text alone, as for a line the operator typed.

    // The desk plugin's list request, with or without a reply line.
    [[nodiscard]] static bool isReadOnly(const QString &command);
    // The song ID a "start," command fires, or none.
    [[nodiscard]] static std::optional<QString> startedSongID(const QString &command);
    // Whether a typed command line starts something on the desk (go, flash, macro, on, …).
    [[nodiscard]] static bool startsSomething(const QString &command);
};
