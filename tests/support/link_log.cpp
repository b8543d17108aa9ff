/*
 * Turns a link's activity log into lists a test can compare. sentPluginLines formats what
 * sentPluginCalls finds, and PluginCall::parse decides which sent lines count as plugin calls.
 */
#include "support/link_log.h"

#include "console/console_link.h"

QStringList loggedTexts(const QList<LogEntry> &log, std::optional<LogKind> kind)
{
    QStringList out;
    for (const LogEntry &entry : log) {
        if (!kind || entry.kind == *kind)
            out << entry.text;
    }
    return out;
}

QList<PluginCall> sentPluginCalls(const ConsoleLink &link)
{
    QList<PluginCall> calls;
    for (const LogEntry &entry : link.log()) {
        if (entry.kind != LogKind::sent)
            continue;
        // "→ host:port  /address "<command line>""
        const qsizetype open = entry.text.indexOf(u'"');
        if (open < 0)
            continue;
        // Drops the opening quote and the entry's last character, the closing quote; quotes inside
        // the command line stay.
        if (std::optional<PluginCall> call = PluginCall::parse(entry.text.mid(open + 1).chopped(1)))
            calls << *call;
    }
    return calls;
}

QStringList sentPluginLines(const ConsoleLink &link)
{
    QStringList lines;
    // Verb "start" with argument "u1" gives "start,u1".
    for (const PluginCall &call : sentPluginCalls(link))
        lines << (QStringList{call.verb} + call.args).join(u',');
    return lines;
}
