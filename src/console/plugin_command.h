#pragma once

#include <QString>

#include <optional>
#include <utility>

// A command line that runs the desk plugin, or why it was not built. The plugin's argument travels inside
// double quotes on the desk's command line, so an argument holding one is never built: the quote would end the
// argument early and let the rest run as a command of its own.
struct PluginCommand {
    QString line;    // empty when refused
    QString problem; // empty when built; the activity log's line otherwise

    [[nodiscard]] bool isBuilt() const { return problem.isEmpty(); }

    // What a command line does, read from its text alone, as for a line the operator typed.

    // The desk plugin's list request, with or without a reply line.
    [[nodiscard]] static bool isReadOnly(const QString &command);
    // The song ID a "start," command fires, or none.
    [[nodiscard]] static std::optional<QString> startedSongID(const QString &command);
    // Whether a typed command line starts something on the desk (go, flash, macro, on, …).
    [[nodiscard]] static bool startsSomething(const QString &command);
};

class DeskSync;

// The plugin command that starts a song on the desk, with that song: a fire is watched for the desk's answer about
// its own song. Only the desk sync's start command makes one, so no fire goes out that any reply would answer.
class FiringCommand final {
public:
    [[nodiscard]] const PluginCommand &command() const { return m_command; }
    [[nodiscard]] const QString &songID() const { return m_songID; }
    [[nodiscard]] bool isBuilt() const { return m_command.isBuilt(); }

private:
    friend class DeskSync;
    FiringCommand(PluginCommand command, QString songID) : m_command(std::move(command)), m_songID(std::move(songID)) {}

    PluginCommand m_command;
    QString m_songID;
};
