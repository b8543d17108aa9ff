#include "sync/existing_songs_placement.h"

#include "base/text.h"
#include "sync/existing_songs_planner.h"

#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

constexpr std::array<ScanKind, 6> allKinds{ScanKind::sequence, ScanKind::phaser,   ScanKind::generator,
                                           ScanKind::page,     ScanKind::timecode, ScanKind::macro};

// The showfile's numbers as the plan shapes them, so that no two objects of one kind end on one number.
class Layout final {
public:
    explicit Layout(const ShowScan &scan)
    {
        const auto occupy = [&](ScanKind kind, qint64 number, const QString &name) {
            const ScanObject object{kind, number};
            m_slots[int(kind)].insert(number, object);
            m_numbersOf[object].insert(number);
            m_names.insert(object, name);
        };
        const auto items = [&](ScanKind kind, const QList<ScanItem> &list) {
            for (const ScanItem &item : list)
                occupy(kind, item.number, item.name);
        };
        items(ScanKind::timecode, scan.timecodes);
        items(ScanKind::page, scan.pages);
        items(ScanKind::sequence, scan.sequences);
        items(ScanKind::phaser, scan.phasers);
        items(ScanKind::generator, scan.generators);
        for (const ScanMacro &macro : scan.macros)
            occupy(ScanKind::macro, macro.number, macro.name);
    }

    void put(const ScanObject &object, qint64 n)
    {
        QHash<qint64, ScanObject> &taken = m_slots[int(object.kind)];
        if (const auto before = taken.constFind(n); before != taken.constEnd() && *before != object)
            m_numbersOf[*before].remove(n);
        taken.insert(n, object);
        m_numbersOf[object].insert(n);
        m_placed.insert(object);
    }

    [[nodiscard]] std::optional<ScanObject> occupant(ScanKind kind, qint64 n) const
    {
        const QHash<qint64, ScanObject> &taken = m_slots[int(kind)];
        const auto found = taken.constFind(n);
        if (found == taken.constEnd())
            return std::nullopt;
        return *found;
    }

    [[nodiscard]] bool isPlaced(const ScanObject &object) const { return m_placed.contains(object); }

    void lift(const ScanObject &object)
    {
        const QSet<qint64> numbers = m_numbersOf.take(object);
        for (qint64 n : numbers)
            m_slots[int(object.kind)].remove(n);
    }

    [[nodiscard]] QString name(ScanKind kind, qint64 n) const { return m_names.value({kind, n}); }

private:
    std::array<QHash<qint64, ScanObject>, allKinds.size()> m_slots;
    QHash<ScanObject, QSet<qint64>> m_numbersOf;
    QSet<ScanObject> m_placed;
    QHash<ScanObject, QString> m_names;
};

QList<qint64> ascending(const QSet<qint64> &numbers)
{
    QList<qint64> list(numbers.begin(), numbers.end());
    std::sort(list.begin(), list.end());
    return list;
}

void byTo(QList<PlannedMove>::iterator begin, QList<PlannedMove>::iterator end)
{
    std::stable_sort(begin, end, [](const PlannedMove &a, const PlannedMove &b) { return a.to < b.to; });
}

bool inMacroArea(const SongPlacement &placement, qint64 n)
{
    return n >= placement.areaStart && n <= placement.numbers.last();
}

// The highest number an object in the way may move down to.
qint64 asideLimit(const SongPlacement &placement, ScanKind kind)
{
    switch (kind) {
    case ScanKind::macro: return placement.areaStart - 1;
    case ScanKind::page:
    case ScanKind::timecode: return qint64(placement.numbers.first()) - 2;
    case ScanKind::sequence:
    case ScanKind::phaser:
    case ScanKind::generator: break;
    }
    return qint64(placement.numbers.blockStart()) - 1;
}

} // namespace

void placeSongs(const SongPlacement &placement, ExistingSongPlan &plan)
{
    const ShowScan &scan = placement.scan;
    const SongNumbers &numbers = placement.numbers;
    Layout layout(scan);
    for (const SongDraft &root : placement.roots) {
        if (!root.timecodes.isEmpty())
            layout.lift({ScanKind::timecode, root.timecodes[0]});
        if (!root.pages.isEmpty())
            layout.lift({ScanKind::page, root.pages[0]});
        for (qint64 n : root.ownSequences)
            layout.lift({ScanKind::sequence, n});
        for (qint64 n : root.ownPhasers)
            layout.lift({ScanKind::phaser, n});
        for (qint64 n : root.ownGenerators)
            layout.lift({ScanKind::generator, n});
    }

    QList<const SongDraft *> bySongNumber;
    for (const SongDraft &root : placement.roots)
        bySongNumber.append(&root);
    std::sort(bySongNumber.begin(), bySongNumber.end(),
              [](const SongDraft *a, const SongDraft *b) { return a->number < b->number; });

    QList<ScanObject> displaced;
    const auto place = [&](ScanKind kind, qint64 from, qint64 to) {
        if (const std::optional<ScanObject> occupant = layout.occupant(kind, to)) {
            displaced.append(*occupant);
            layout.lift(*occupant);
        }
        layout.put({kind, from}, to);
        return PlannedMove{kind, from, to, layout.name(kind, from)};
    };

    QList<FoundSong> songs;
    for (const SongDraft *root : std::as_const(bySongNumber)) {
        FoundSong song;
        song.key = root->key;
        song.name = root->name;
        song.number = root->number;
        song.inLibrary = placement.libraryKeys.contains(root->key);
        for (qsizetype i = 1; i < root->timecodes.size(); ++i) {
            for (const ScanItem &item : scan.timecodes) {
                if (item.number == root->timecodes[i]) {
                    song.otherTimecodes.append(item);
                    break;
                }
            }
        }
        song.variants = root->mergedNames;
        std::sort(song.variants.begin(), song.variants.end());
        const qint64 slot = numbers.slot(root->number);
        if (!root->timecodes.isEmpty())
            song.timecode = place(ScanKind::timecode, root->timecodes[0], slot);
        if (!root->pages.isEmpty())
            song.page = place(ScanKind::page, root->pages[0], slot);
        song.sequences.append(place(ScanKind::sequence, *root->main, numbers.main(root->number)));
        songs.append(song);
    }

    // Other own objects keep their number when it is free inside the block, else take the block's lowest free one.
    // The block's first number is never given out.
    struct Own {
        ScanKind kind;
        QList<PlannedMove> FoundSong::*moves;
        QSet<qint64> SongDraft::*numbers;
    };
    const std::array<Own, 3> owns{Own{ScanKind::sequence, &FoundSong::sequences, &SongDraft::ownSequences},
                                  Own{ScanKind::phaser, &FoundSong::phasers, &SongDraft::ownPhasers},
                                  Own{ScanKind::generator, &FoundSong::generators, &SongDraft::ownGenerators}};
    for (const bool keep : {true, false}) {
        for (qsizetype s = 0; s < songs.size(); ++s) {
            FoundSong &song = songs[s];
            const SongDraft &root = *bySongNumber[s];
            const SongNumbers::Block block = numbers.block(root.number);
            for (const Own &own : owns) {
                for (qint64 n : ascending(root.*own.numbers)) {
                    const ScanObject object{own.kind, n};
                    if (layout.isPlaced(object))
                        continue;
                    if (keep) {
                        if (n > block.first && n <= block.last && !layout.occupant(own.kind, n)) {
                            layout.put(object, n);
                            (song.*own.moves).append({own.kind, n, n, layout.name(own.kind, n)});
                        }
                        continue;
                    }
                    std::optional<qint64> to;
                    for (qint64 candidate = block.first + 1; candidate <= block.last; ++candidate) {
                        if (!layout.occupant(own.kind, candidate)) {
                            to = candidate;
                            break;
                        }
                    }
                    if (!to) {
                        plan.problems.append(song.name + QStringLiteral("'s block is full: ") + address(own.kind, n)
                                             + QStringLiteral(" has nowhere to go."));
                        continue;
                    }
                    layout.put(object, *to);
                    (song.*own.moves).append({own.kind, n, *to, layout.name(own.kind, n)});
                }
            }
        }
    }
    for (FoundSong &song : songs) {
        byTo(song.sequences.begin() + 1, song.sequences.end());
        byTo(song.phasers.begin(), song.phasers.end());
        byTo(song.generators.begin(), song.generators.end());
    }

    // Old song macros: the macro that starts a song's main sequence, or, near the songs' own macros, one named
    // like the song.
    QHash<qint64, QString> songOfMain;
    for (const SongDraft &root : placement.roots) {
        if (!songOfMain.contains(*root.main))
            songOfMain.insert(*root.main, root.name);
    }
    QSet<qint64> oldMacroNumbers;
    for (const ScanMacro &macro : scan.macros) {
        if (!macro.songID.isEmpty() || macro.plugin)
            continue;
        std::optional<QString> bySequence;
        if (macro.sequence && songOfMain.contains(*macro.sequence))
            bySequence = songOfMain.value(*macro.sequence);
        std::optional<QString> byName;
        if (const auto root = placement.roots.constFind(ExistingSongPlan::key(macro.name));
            root != placement.roots.constEnd())
            byName = root->name;
        std::optional<QString> song;
        if (inMacroArea(placement, macro.number))
            song = bySequence ? bySequence : byName;
        else if (bySequence && bySequence == byName)
            song = bySequence;
        if (!song)
            continue;
        plan.oldSongMacros.append({macro.number, macro.name, *song});
        oldMacroNumbers.insert(macro.number);
    }
    // Stray macros stand where the songs' macros go; they are not lifted, so their old numbers stay taken.
    for (const ScanMacro &macro : scan.macros) {
        if (inMacroArea(placement, macro.number) && macro.songID.isEmpty() && !macro.plugin
            && !oldMacroNumbers.contains(macro.number))
            displaced.append({ScanKind::macro, macro.number});
    }

    // Whatever is in the way goes to the lowest free number below the songs' numbers. Nothing is freed meanwhile,
    // so the lowest free number of a kind only grows.
    std::array<qint64, allKinds.size()> lowestFree{1, 1, 1, 1, 1, 1};
    for (const ScanObject &object : std::as_const(displaced)) {
        const qint64 limit = asideLimit(placement, object.kind);
        qint64 &to = lowestFree[int(object.kind)];
        while (to <= limit && layout.occupant(object.kind, to))
            ++to;
        const QString name = layout.name(object.kind, object.number);
        if (to > limit) {
            plan.problems.append(address(object.kind, object.number) + u' ' + name
                                 + QStringLiteral(" is in the way and there's no free ") + label(object.kind).toLower()
                                 + QStringLiteral(" under ") + QString::number(limit + 1)
                                 + QStringLiteral(" to move it to."));
            continue;
        }
        layout.put(object, to);
        plan.movedAside.append({object.kind, object.number, to, name});
    }

    for (const OldSongMacro &macro : std::as_const(plan.oldSongMacros)) {
        for (FoundSong &song : songs) {
            if (song.name == macro.songName) {
                song.oldMacros.append(macro.number);
                break;
            }
        }
    }
    plan.songs = songs;

    QHash<ScanObject, qint64> moved;
    for (const FoundSong &song : std::as_const(plan.songs)) {
        for (const PlannedMove &move : song.allMoves()) {
            if (move.moves())
                moved.insert({move.kind, move.from}, move.to);
        }
    }
    for (const PlannedMove &move : std::as_const(plan.movedAside)) {
        if (move.moves())
            moved.insert({move.kind, move.from}, move.to);
    }
    for (const ScanCommand &command : scan.commands) {
        const QString rewritten = CommandFix::rewrite(command.command, moved);
        if (rewritten == command.command)
            continue;
        QString sequenceName;
        for (const ScanItem &item : scan.sequences) {
            if (item.number == command.sequence) {
                sequenceName = item.name;
                break;
            }
        }
        const qint64 newSequence = moved.value({ScanKind::sequence, command.sequence}, command.sequence);
        plan.commandFixes.append(
            {command.sequence, newSequence, sequenceName, command.cue, command.command, rewritten});
    }

    for (const ScanItem &item : scan.timecodes) {
        if (!placement.claimedTimecodes.contains(item.number))
            plan.otherTimecodes.append(item);
    }
}

QString CommandFix::rewrite(const QString &command, const QHash<ScanObject, qint64> &moves)
{
    const auto pattern = [](const char *text) {
        return QRegularExpression(QString::fromLatin1(text), QRegularExpression::CaseInsensitiveOption);
    };
    static const std::array<std::pair<ScanKind, QRegularExpression>, 4> patterns{
        std::pair{ScanKind::sequence, pattern(R"(\bseq[a-z]*\s+(\d+))")},
        std::pair{ScanKind::phaser, pattern(R"(\bpreset\s+22\.(\d+))")},
        std::pair{ScanKind::timecode, pattern(R"(\btimecode\s+(\d+))")},
        std::pair{ScanKind::page, pattern(R"(\bpage\s+(\d+))")}};
    QString text = command;
    for (const auto &[kind, expression] : patterns) {
        // Matched on a copy without lone surrogate halves (same positions), replaced in the text itself.
        QList<QRegularExpressionMatch> matches;
        QRegularExpressionMatchIterator it = expression.globalMatch(withLoneSurrogatesReplaced(text));
        while (it.hasNext())
            matches.append(it.next());
        for (auto match = matches.crbegin(); match != matches.crend(); ++match) {
            // A run of digits too long for 64 bits names no object and is passed over.
            const std::optional<qint64> n = parseStrictInt(match->capturedView(1));
            if (!n)
                continue;
            const auto to = moves.constFind({kind, *n});
            if (to != moves.constEnd())
                text.replace(match->capturedStart(1), match->capturedLength(1), QString::number(*to));
        }
    }
    return text;
}

QString cueText(const QString &cue)
{
    bool ok = false;
    const double value = cue.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return cue;
    const double cueNumber = value / 1000 + 0.0; // no "-0"
    return QString::number(cueNumber, 'f', QLocale::FloatingPointShortest);
}

QStringList ExistingSongPlan::commandWarnings() const
{
    QStringList warnings;
    for (const CommandFix &fix : commandFixes) {
        warnings.append(QStringLiteral("Sequence ") + QString::number(fix.sequence) + u' ' + fix.sequenceName
                        + QStringLiteral(", cue ") + cueText(fix.cue) + QStringLiteral(": \u201c") + fix.oldCommand
                        + QStringLiteral("\u201d becomes \u201c") + fix.newCommand + QStringLiteral("\u201d."));
    }
    return warnings;
}
