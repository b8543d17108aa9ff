#pragma once

#include "console/log_entry.h"
#include "support/fake_desk.h"

#include <QList>
#include <QStringList>

#include <optional>

class ConsoleLink;

// The texts of the activity log's lines of that kind (of every kind when none), oldest first.
[[nodiscard]] QStringList loggedTexts(const QList<LogEntry> &log, std::optional<LogKind> kind = std::nullopt);

// The plugin calls the link sent, read back from the quoted command line of each sent line in its log.
[[nodiscard]] QList<PluginCall> sentPluginCalls(const ConsoleLink &link);
// The same, each as "<verb>,<arguments>" without its showfile address.
[[nodiscard]] QStringList sentPluginLines(const ConsoleLink &link);
