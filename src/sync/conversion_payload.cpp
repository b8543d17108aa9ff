/*
 * Turns a plan for songs already in a show into text, one step to a line, with TABs between the
 * fields and a letter in front for the kind of step. conversion() writes the deletions first, then
 * the moves in the order worked out by ordered(), then names, command changes and songs. That
 * sequence matters: the moves count on the deleted macros' numbers being free, and the later lines
 * name objects by the numbers they have after moving.
 */
#include "sync/existing_songs_planner.h"

#include "library/desk_ids.h"

#include <QRegularExpression>

#include <array>

namespace {

// A name or a command inside one field: a TAB or a line break would split the line.
QString cleaned(QString text)
{
    // Each character becomes a space of its own, so a "\r\n" leaves two.
    static const QRegularExpression breaks(QStringLiteral("[\\t\\n\\r]"));
    return text.replace(breaks, QStringLiteral(" "));
}

QString line(std::initializer_list<QString> fields)
{
    QStringList list(fields);
    return list.join(u'\t');
}

} // namespace

// Gives nothing at all, rather than a shortened text, when a song in the map has an ID that isn't
// valid.
std::optional<QString> ExistingSongPlan::conversion(const ShowScan &scan, const QString &checksum,
                                                    const QHash<QString, ConversionSong> &songMap) const
{
    QStringList lines{line({QStringLiteral("X"), checksum})};

    QSet<qint64> deleted;
    for (const OldSongMacro &macro : oldSongMacros) {
        lines.append(line({QStringLiteral("D"), QString::number(macro.number)}));
        deleted.insert(macro.number);
    }

    // All songs' moves are ordered together with those moved aside, since one song's object may
    // sit on the number another needs.
    QList<PlannedMove> moves;
    for (const FoundSong &song : songs)
        moves += song.allMoves();
    moves += movedAside;
    for (const PlannedMove &move : ordered(moves, scan, deleted))
        lines.append(
            line({QStringLiteral("O"), label(move.kind), QString::number(move.from), QString::number(move.to)}));

    // Only a song's first sequence, its page and its timecode are named after it, and only where
    // the name differs. They are looked for under their new number, the moves being done by then.
    for (const FoundSong &song : songs) {
        const std::array<std::optional<PlannedMove>, 3> named{
            song.sequences.isEmpty() ? std::nullopt : std::optional(song.sequences.first()), song.page, song.timecode};
        for (const std::optional<PlannedMove> &move : named) {
            if (move && move->name != song.name)
                lines.append(
                    line({QStringLiteral("N"), label(move->kind), QString::number(move->to), cleaned(song.name)}));
        }
    }

    for (const CommandFix &fix : commandFixes) {
        lines.append(line(
            {QStringLiteral("C"), QString::number(fix.newSequence), fix.cue, fix.oldCommand, cleaned(fix.newCommand)}));
    }

    // A song missing from the map gets no line here, though its moves and names above stay in the
    // text.
    for (const FoundSong &song : songs) {
        const auto entry = songMap.constFind(song.key);
        if (entry == songMap.constEnd())
            continue;
        // The desk makes a song macro with this ID; an ID with other characters could change what the desk runs.
        if (!isValidSongID(entry->songID))
            return std::nullopt;
        // A missing sequence or page leaves its field empty instead of dropping it, so the fields
        // after it keep their places.
        const QString main = song.sequences.isEmpty() ? QString() : QString::number(song.sequences.first().to);
        const QString page = song.page ? QString::number(song.page->to) : QString();
        lines.append(line({QStringLiteral("S"), entry->songID, QString::number(song.number),
                           QString::number(entry->bpm), main, page, cleaned(song.name)}));
    }
    return lines.join(u'\n') + u'\n';
}

// Plays the moves through on a set of the numbers in use, one kind at a time, so that each lands
// on a number free by then. Where none can go, one is parked: for 3 to 5 and 5 to 3 the result is
// 3 to 9999, 5 to 3, 9999 to 5.
QList<PlannedMove> ExistingSongPlan::ordered(const QList<PlannedMove> &moves, const ShowScan &scan,
                                             const QSet<qint64> &deleted)
{
    const auto numbersOf = [](const QList<ScanItem> &items) {
        QSet<qint64> numbers;
        for (const ScanItem &item : items)
            numbers.insert(item.number);
        return numbers;
    };
    QSet<qint64> macros;
    for (const ScanMacro &macro : scan.macros) {
        if (!deleted.contains(macro.number))
            macros.insert(macro.number);
    }
    // Each kind has numbers of its own, so macro 5 doesn't block page 5. A move whose kind is not
    // in this table would not reach the result.
    const std::array<std::pair<ScanKind, QSet<qint64>>, 6> kinds{
        std::pair{ScanKind::macro, macros},
        std::pair{ScanKind::timecode, numbersOf(scan.timecodes)},
        std::pair{ScanKind::page, numbersOf(scan.pages)},
        std::pair{ScanKind::sequence, numbersOf(scan.sequences)},
        std::pair{ScanKind::phaser, numbersOf(scan.phasers)},
        std::pair{ScanKind::generator, numbersOf(scan.generators)}};

    QList<PlannedMove> result;
    for (const auto &[kind, numbersInUse] : kinds) {
        QSet<qint64> inUse = numbersInUse;
        QList<PlannedMove> pending;
        for (const PlannedMove &move : moves) {
            if (move.kind == kind && move.moves()) {
                pending.append(move);
                // An object the plan moves holds its number until it goes, even one only named by another's words.
                inUse.insert(move.from);
            }
        }
        // Parked objects are not parked again: a move blocked by an object that never moves would otherwise walk
        // down through every free number.
        QList<bool> wasParked(pending.size(), false);
        // Each round lands a move, parks one or ends the loop. With one parking at most for each,
        // a move adds no more than two steps to the result.
        while (!pending.isEmpty()) {
            // Landing a move frees its old number for the next round, so the chain 1 to 2, 2 to 3
            // comes out as 2 to 3, then 1 to 2.
            const auto free = std::find_if(pending.begin(), pending.end(),
                                           [&](const PlannedMove &move) { return !inUse.contains(move.to); });
            if (free != pending.end()) {
                inUse.remove(free->from);
                inUse.insert(free->to);
                result.append(*free);
                // The two lists run in parallel, so both lose the same index; this one goes first,
                // while the iterator into pending is still valid.
                wasParked.remove(free - pending.begin());
                pending.erase(free);
                continue;
            }
            const auto first = std::find(wasParked.begin(), wasParked.end(), false);
            if (first == wasParked.end())
                break;
            const qsizetype index = first - wasParked.begin();
            // Numbers that waiting moves are headed for are no parking places: an object parked
            // there would block the move in its turn.
            QSet<qint64> targets;
            for (const PlannedMove &move : std::as_const(pending))
                targets.insert(move.to);
            qint64 parking = 9999;
            while (parking >= 1 && (inUse.contains(parking) || targets.contains(parking)))
                --parking;
            if (parking < 1)
                break;
            // The move stays pending with the parking number as its start, so its second step
            // leads from there to its real target.
            PlannedMove &move = pending[index];
            result.append({kind, move.from, parking, move.name});
            inUse.remove(move.from);
            inUse.insert(parking);
            move.from = parking;
            wasParked[index] = true;
        }
    }
    return result;
}
