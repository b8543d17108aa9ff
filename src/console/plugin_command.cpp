/*
 * Judges a desk command line from its text alone: whether it only asks the plugin for its list,
 * which song it starts, and whether it would start anything at all. The three checks share no
 * state and need no order between them. The last one is the broadest: it looks for a start command
 * in the whole line, then drops the quoted parts and tests what is left word by word.
 */
#include "console/plugin_command.h"

#include <QList>
#include <QRegularExpression>
#include <QStringList>

namespace {

bool isLetterOrNumber(char32_t c)
{
    return QChar::isLetterOrNumber(c);
}

} // namespace

bool PluginCommand::isReadOnly(const QString &command)
{
    // Anchored at both ends, so a list request with a further command behind it does not count as
    // read-only. The reply line needs at least one digit: "list,12" matches, "list," does not.
    static const QRegularExpression list(QStringLiteral("^Plugin \"Bandwing\" \"list(,\\d+)?\"$"));
    return list.match(command).hasMatch();
}

std::optional<QString> PluginCommand::startedSongID(const QString &command)
{
    // The ID ends at the first character that is no ASCII letter or digit and keeps the case it
    // was typed in: "Start , aB12" gives "aB12".
    static const QRegularExpression start(QStringLiteral("start\\s*,\\s*([A-Za-z0-9]+)"),
                                          QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = start.match(command);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1);
}

bool PluginCommand::startsSomething(const QString &command)
{
    const QString line = command.toLower();
    static const QRegularExpression start(QStringLiteral("start\\s*,"));
    // Tested before the quoted parts go, because the plugin's argument stands inside quotes and
    // would be dropped with them.
    if (start.match(line).hasMatch())
        return true;

    // Quoted parts are labels and names, not commands: drop them, each quote mark becoming a blank. An
    // apostrophe inside a word ("don't") is an ordinary character.
    const QList<uint> points = line.toUcs4();
    const qsizetype n = points.size();
    QList<uint> kept;
    kept.reserve(n);
    std::optional<uint> opener;
    for (qsizetype i = 0; i < n; ++i) {
        const uint c = points[i];
        if (!opener) {
            const bool afterWord = i > 0 && isLetterOrNumber(points[i - 1]);
            if (c == '"' || (c == '\'' && !afterWord)) {
                opener = c;
                // The blank keeps the words on either side apart: a"x"go leaves "a" and "go", not
                // "ago".
                kept.append(' ');
            } else {
                kept.append(c);
            }
            continue;
        }
        // An apostrophe followed by a letter or number does not close the quote, so 'don't go'
        // ends at its last mark and "go" stays hidden.
        const bool beforeWord = i + 1 < n && isLetterOrNumber(points[i + 1]);
        if ((*opener == '"' && c == '"') || (*opener == '\'' && c == '\'' && !beforeWord)) {
            opener.reset();
            kept.append(' ');
        }
    }
    // The arrows are looked for before the split into words, which treats them as separators and
    // would lose them.
    const QString rest = QString::fromUcs4(reinterpret_cast<const char32_t *>(kept.constData()), kept.size());
    if (rest.contains(u">>>") || rest.contains(u"<<<"))
        return true;

    static const QRegularExpression macro(QStringLiteral("^ma(c|cr|cro)?\\d*$"));
    static const QStringList exact = {QStringLiteral("flash"), QStringLiteral("on"),   QStringLiteral("toggle"),
                                      QStringLiteral("top"),   QStringLiteral("temp"), QStringLiteral("swop")};
    const auto startsThings = [&](const QString &word) {
        return word.startsWith(u"go") || word.startsWith(u"defgo") || macro.match(word).hasMatch()
            || exact.contains(word);
    };
    QList<uint> word;
    // Runs one step past the end, so a word that closes the line, as in "page 1 go", is tested
    // too.
    for (qsizetype i = 0; i <= kept.size(); ++i) {
        if (i < kept.size() && isLetterOrNumber(kept[i])) {
            word.append(kept[i]);
            continue;
        }
        if (!word.isEmpty()) {
            if (startsThings(QString::fromUcs4(reinterpret_cast<const char32_t *>(word.constData()), word.size())))
                return true;
            word.clear();
        }
    }
    return false;
}
