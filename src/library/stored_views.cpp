/*
 * Finds the scroll line in a macro, reads the views it names, rewrites them, and puts into words
 * how the app's and the desk's copy of a macro differ. One pattern locates the line; its argument
 * is parsed into ranges or replaced in place by text built from ranges, so reading and writing
 * share one notation. The reason is chosen by comparing both copies with the standard lines and
 * with earlier versions of them, then extended when the copies name different views. The fixed
 * lines of a song's macro are made here too.
 */
#include "library/stored_views.h"

#include "base/text.h"
#include "library/desk_setup.h"

#include <QRegularExpression>

namespace {

// The desk plugin's scroll line: plugin "Bandwing" "scroll…", either quote, any letter case, anything after.
const QRegularExpression &scrollLine()
{
    // Group 3 is the whole argument between its quotes, the part setStoredViews replaces. The back
    // references make each word close with the same quote that opened it.
    static const QRegularExpression pattern(QStringLiteral(R"(^\s*plugin\s+(["'])bandwing\1\s+(["'])(scroll[^"']*)\2)"),
                                            QRegularExpression::CaseInsensitiveOption
                                                | QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

std::optional<qint64> wholeNumber(QStringView bit)
{
    return parseStrictInt(bit.trimmed());
}

QString rangeText(const StoredViews::Range &range, QChar dash)
{
    // A range of one view is written as one number: 4 to 4 gives "4", while 5 to 8 gives both
    // numbers with the dash between.
    if (range.first == range.second)
        return QString::number(range.first);
    return QString::number(range.first) + dash + QString::number(range.second);
}

} // namespace

QString StoredViews::description() const
{
    // A missing list and an empty one mean opposite things, so they are told apart before any
    // range is read.
    if (!m_ranges)
        return QStringLiteral("every view");
    if (m_ranges->isEmpty())
        return QStringLiteral("no views");
    QStringList items;
    for (const Range &range : *m_ranges)
        items << rangeText(range, u'\u2013');
    if (items.size() == 1)
        return (m_ranges->front().first == m_ranges->front().second ? QStringLiteral("view ")
                                                                    : QStringLiteral("views "))
            + items.front();
    // The last item comes off first so that "and" can stand before it: 1, 3 and 5–8 are joined as
    // "1, 3" and then " and 5–8".
    const QString last = items.takeLast();
    return QStringLiteral("views ") + items.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
}

std::optional<DeskSetup::ScrollMatch> DeskSetup::scrollArgument(const std::vector<DeskMacroLine> &lines)
{
    // The first line that matches wins; a later scroll line is neither read nor rewritten.
    for (size_t i = 0; i < lines.size(); ++i) {
        const QString &command = lines[i].command;
        const QRegularExpressionMatch match = scrollLine().match(withLoneSurrogatesReplaced(command));
        if (match.hasMatch()) {
            // The offsets are found in the copy with surrogates replaced but applied to the
            // original command, so that replacement has to keep the text's length.
            const qsizetype start = match.capturedStart(3);
            const qsizetype length = match.capturedLength(3);
            return ScrollMatch{i, start, length, command.mid(start, length)};
        }
    }
    return std::nullopt;
}

std::optional<StoredViews> DeskSetup::storedViews(const std::vector<DeskMacroLine> &lines)
{
    const std::optional<ScrollMatch> found = scrollArgument(lines);
    // No scroll line at all gives none, which is not the same as a StoredViews without ranges.
    if (!found)
        return std::nullopt;
    QStringList pieces = found->argument.split(u',');
    pieces.removeFirst(); // "scroll" and anything glued to it
    for (QString &piece : pieces)
        piece = piece.trimmed();
    // Both "scroll" and "scroll," mean every view.
    if (pieces.isEmpty() || (pieces.size() == 1 && pieces.front().isEmpty()))
        return StoredViews();

    StoredViews::Ranges ranges;
    for (const QString &piece : std::as_const(pieces)) {
        const QStringList bits = piece.split(u'-');
        // A piece that can't be read is skipped rather than failing the whole argument. "1-2-3"
        // splits into three bits and is dropped; "scroll,none" has no readable piece, which leaves
        // the list empty and so means no views.
        if (bits.size() > 2)
            continue;
        const std::optional<qint64> low = wholeNumber(bits[0]);
        if (!low)
            continue;
        const std::optional<qint64> second = bits.size() == 2 ? wholeNumber(bits[1]) : std::nullopt;
        // With an unreadable second number, as in "5-x", the range is view 5 alone. "8-5" is
        // turned round to 5 to 8, which keeps low not above high.
        const qint64 high = second.value_or(*low);
        ranges.append(high < *low ? StoredViews::Range{high, *low} : StoredViews::Range{*low, high});
    }
    return StoredViews(std::move(ranges));
}

void DeskSetup::setStoredViews(const std::optional<StoredViews::Ranges> &ranges, std::vector<DeskMacroLine> &lines)
{
    const std::optional<ScrollMatch> found = scrollArgument(lines);
    if (!found)
        return;
    QString &command = lines[found->index].command;
    // Only the text between the quotes changes; the spacing, the quotes and whatever follows them
    // stay as written.
    command.replace(found->argumentStart, found->argumentLength, scrollArgument(ranges));
}

QString DeskSetup::scrollArgument(const std::optional<StoredViews::Ranges> &ranges)
{
    if (!ranges)
        return QStringLiteral("scroll");
    // An empty list needs a word of its own, because a bare "scroll" is read back as every view.
    if (ranges->isEmpty())
        return QStringLiteral("scroll,none");
    QStringList items;
    for (const StoredViews::Range &range : *ranges)
        items << rangeText(range, u'-');
    return QStringLiteral("scroll,") + items.join(u',');
}

DeskSetup::SongMacroLines DeskSetup::songMacroFixed(qint64 bpm, const QString &name, qint64 pageNumber,
                                                    qint64 mainSequence, const QString &songID)
{
    const auto variable = [](const char *variableName, const QString &value) {
        return QStringLiteral("SetGlobalVariable ") + QLatin1StringView(variableName) + QStringLiteral(" \"") + value
            + u'"';
    };
    SongMacroLines lines;
    // SongID takes the main sequence's number; the songID argument goes into SongUID.
    lines.head = {variable("SongUID", songID), variable("SongName", name),
                  variable("SongID", QString::number(mainSequence)), variable("SongBPM", QString::number(bpm)),
                  variable("SongPageID", QString::number(pageNumber))};
    lines.tail = {QStringLiteral("Plugin 'Bandwing' 'started'")};
    return lines;
}

QString DeskSetup::reason(const DeskMacro &app, const DeskMacro *desk, const SongNumbers &numbers)
{
    if (!desk)
        return QStringLiteral("The desk doesn't have this yet.");
    const DeskSetup standard = builtIn().withSongNumbers(numbers);
    // Without a standard macro of this name neither side counts as standard, so the last of the
    // sentences below is chosen.
    const DeskMacro *standardMacro = standard.macro(app.name);
    // Where only notes tell the two apart, a side has the standard lines only with the standard's notes too: a
    // library never edited keeps them, whatever the desk did to its notes.
    const bool onlyNotes = sameLines(app, desk);
    const auto standardLines = [&](const DeskMacro &macro) {
        return standardMacro && (onlyNotes ? macro.lines == standardMacro->lines : sameLines(macro, standardMacro));
    };
    const bool appStandard = standardLines(app);
    const bool deskStandard = standardLines(*desk);
    const std::optional<QString> deskEarlier = earlierVersion(*desk, numbers);
    const std::optional<QString> appEarlier = earlierVersion(app, numbers);

    QString sentence;
    // Earlier versions are tested before the plain cases. Otherwise a desk still holding older
    // standard lines would be reported as changed on the desk.
    if (appStandard && deskEarlier) {
        sentence = QStringLiteral("From an app update: the standard lines changed after version ") + *deskEarlier
            + QStringLiteral(". Choose App to put the new ones on the desk.");
    } else if (deskStandard && appEarlier) {
        sentence = QStringLiteral("From an update: the desk has the newer standard lines. Choose Desk to take them.");
    } else if (deskStandard) {
        sentence = QStringLiteral("The desk has the standard lines. This library's were changed in Desk Setup.");
    } else if (appStandard) {
        sentence = QStringLiteral("This library has the standard lines. The desk's were changed on the desk.");
    } else {
        sentence = QStringLiteral("Neither is the standard version: both were changed.");
    }

    const std::optional<StoredViews> appViews = storedViews(app.lines);
    const std::optional<StoredViews> deskViews = storedViews(desk->lines);
    if (!appViews || !deskViews)
        return sentence;
    const QString appDescription = appViews->description();
    const QString deskDescription = deskViews->description();
    // The texts are compared, so the same views written in another order count as different.
    if (appDescription == deskDescription)
        return sentence;
    return sentence + QStringLiteral(" Pools follow the song in: ") + appDescription + QStringLiteral(" in the app, ")
        + deskDescription + QStringLiteral(" on the desk.");
}
