#pragma once

#include <QString>

// A command line that runs the desk plugin, or why it was not built. The plugin's argument travels inside
// double quotes on the desk's command line, so an argument holding one is never built: the quote would end the
// argument early and let the rest run as a command of its own.
struct PluginCommand {
    QString line;    // empty when refused
    QString problem; // empty when built; the activity log's line otherwise

    [[nodiscard]] bool isBuilt() const { return problem.isEmpty(); }
};
