/*
 * Works out which numbers the objects of the found songs get in a showfile and writes the result
 * into an ExistingSongPlan; the scan it reads stays unchanged. placeSongs() runs one Placing,
 * whose steps share a Layout that records which object holds which number. The songs' objects are
 * lifted off their numbers, slots and main sequences are filled first, then the rest of each
 * block, and whatever stood in the way goes to low numbers. An object is identified throughout by
 * its kind and original number, even after it has a new one. From the finished moves
 * CommandFix::rewrite() derives new cue commands, which commandWarnings() puts into words.
 */
#include "sync/existing_songs_placement.h"

#include "base/text.h"
#include "sync/existing_songs_planner.h"

#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// Its size sets the length of the arrays that are indexed by int(kind), so a new kind needs an
// entry here. It also needs its own 1 in moveDisplacedAside(), where a missing initializer would
// start that kind at 0.
constexpr std::array<ScanKind, 6> allKinds{ScanKind::sequence, ScanKind::phaser,   ScanKind::generator,
                                           ScanKind::page,     ScanKind::timecode, ScanKind::macro};

// The showfile's numbers as the plan shapes them, so that no two objects of one kind end on one number.
class Layout final {
public:
    // At first each object holds just its own number. If the scan lists a number twice for one
    // kind, both entries are the same object and the later name stays.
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

    // Gives the object one more number without freeing those it holds; only lift() frees them. A
    // macro put from 205 to 3 without a lift therefore holds both, and neither is handed out
    // again. Another object found on n loses that number but keeps its others.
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

    // True from the first put() on; lift() does not undo it. It keeps placeOwnObjects() from
    // moving a main sequence again, or an object that has already kept its number.
    [[nodiscard]] bool isPlaced(const ScanObject &object) const { return m_placed.contains(object); }

    // Frees every number the object holds. An object that holds none yields an empty set, so
    // lifting it twice does no harm.
    void lift(const ScanObject &object)
    {
        const QSet<qint64> numbers = m_numbersOf.take(object);
        for (qint64 n : numbers)
            m_slots[int(object.kind)].remove(n);
    }

    // Takes the object's original number, not its new one, because names do not follow moves. An
    // unknown object has an empty name.
    [[nodiscard]] QString name(ScanKind kind, qint64 n) const { return m_names.value({kind, n}); }

private:
    std::array<QHash<qint64, ScanObject>, allKinds.size()> m_slots;
    QHash<ScanObject, QSet<qint64>> m_numbersOf;
    QSet<ScanObject> m_placed;
    QHash<ScanObject, QString> m_names;
};

// A QSet has no fixed order; sorting makes the same scan give the same plan each time.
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

// Both ends belong to the area.
bool inMacroArea(const SongPlacement &placement, qint64 n)
{
    return n >= placement.areaStart && n <= placement.numbers.last();
}

// The highest number an object in the way may move down to.
qint64 asideLimit(const SongPlacement &placement, ScanKind kind)
{
    // With a first song number of 101, pages and timecodes may go up to 99, so 100 is left out as
    // well. With blocks starting at 1001, sequences, phasers and generators may go up to 1000.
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

// One placing of the found songs into the layout, step by step. Each step reads what the steps before it made.
class Placing final {
public:
    Placing(const SongPlacement &placement, ExistingSongPlan &plan)
        : m_placement(placement), m_scan(placement.scan), m_numbers(placement.numbers), m_plan(plan),
          m_layout(placement.scan)
    {}

    // The order of the steps carries meaning. Old song macros must be known before the strays are
    // picked, and objects are moved aside only after the songs have taken their numbers. The songs
    // are copied into the plan once their old macros are in, and before fixCommands(), which reads
    // the moves from the plan.
    void run()
    {
        liftSongsObjects();
        orderBySongNumber();
        placeSlotsAndMainSequences();
        placeOwnObjects();
        sortOwnMoves();
        findOldSongMacros();
        displaceStrayMacros();
        moveDisplacedAside();
        giveSongsTheirOldMacros();
        m_plan.songs = m_songs;
        fixCommands();
        listOtherTimecodes();
    }

private:
    // The songs' own objects leave their numbers first, so that they never stand in one another's way.
    void liftSongsObjects()
    {
        // Only a song's first timecode and first page are lifted, since only these get the slot.
        // Its further timecodes keep their numbers.
        for (const SongDraft &root : m_placement.roots) {
            if (!root.timecodes.isEmpty())
                m_layout.lift({ScanKind::timecode, root.timecodes[0]});
            if (!root.pages.isEmpty())
                m_layout.lift({ScanKind::page, root.pages[0]});
            for (qint64 n : root.ownSequences)
                m_layout.lift({ScanKind::sequence, n});
            for (qint64 n : root.ownPhasers)
                m_layout.lift({ScanKind::phaser, n});
            for (qint64 n : root.ownGenerators)
                m_layout.lift({ScanKind::generator, n});
        }
    }

    void orderBySongNumber()
    {
        // These point into placement.roots, which must stay unchanged for the whole run.
        for (const SongDraft &root : m_placement.roots)
            m_bySongNumber.append(&root);
        std::sort(m_bySongNumber.begin(), m_bySongNumber.end(),
                  [](const SongDraft *a, const SongDraft *b) { return a->number < b->number; });
    }

    // Puts the object on the number, moving whatever stood there out of the way later.
    PlannedMove place(ScanKind kind, qint64 from, qint64 to)
    {
        // An occupant is noted and lifted at once, but gets its new number only in
        // moveDisplacedAside(). If page 3 goes to slot 107 and a page 107 stands there, page 107
        // joins m_displaced and page 3 takes the number.
        if (const std::optional<ScanObject> occupant = m_layout.occupant(kind, to)) {
            m_displaced.append(*occupant);
            m_layout.lift(*occupant);
        }
        m_layout.put({kind, from}, to);
        return PlannedMove{kind, from, to, m_layout.name(kind, from)};
    }

    // Each song's timecode and page go to its slot, its main sequence to its block's first number.
    void placeSlotsAndMainSequences()
    {
        for (const SongDraft *root : std::as_const(m_bySongNumber)) {
            FoundSong song;
            song.key = root->key;
            song.name = root->name;
            song.number = root->number;
            song.inLibrary = m_placement.libraryKeys.contains(root->key);
            // Starts at 1 because the first timecode gets the slot. The others are only listed
            // with the song, and a number that the scan does not contain is skipped.
            for (qsizetype i = 1; i < root->timecodes.size(); ++i) {
                for (const ScanItem &item : m_scan.timecodes) {
                    if (item.number == root->timecodes[i]) {
                        song.otherTimecodes.append(item);
                        break;
                    }
                }
            }
            song.variants = root->mergedNames;
            std::sort(song.variants.begin(), song.variants.end());
            const qint64 slot = m_numbers.slot(root->number);
            if (!root->timecodes.isEmpty())
                song.timecode = place(ScanKind::timecode, root->timecodes[0], slot);
            if (!root->pages.isEmpty())
                song.page = place(ScanKind::page, root->pages[0], slot);
            // Every root must have its main sequence set. It is the first entry of song.sequences,
            // which sortOwnMoves() relies on.
            song.sequences.append(place(ScanKind::sequence, *root->main, m_numbers.main(root->number)));
            m_songs.append(song);
        }
    }

    // Other own objects keep their number when it is free inside the block, else take the block's lowest free one.
    // The block's first number is never given out.
    void placeOwnObjects()
    {
        // Ties each kind to the set its numbers come from and the list its moves go to, so that
        // one loop serves all three.
        struct Own {
            ScanKind kind;
            QList<PlannedMove> FoundSong::*moves;
            QSet<qint64> SongDraft::*numbers;
        };
        const std::array<Own, 3> owns{Own{ScanKind::sequence, &FoundSong::sequences, &SongDraft::ownSequences},
                                      Own{ScanKind::phaser, &FoundSong::phasers, &SongDraft::ownPhasers},
                                      Own{ScanKind::generator, &FoundSong::generators, &SongDraft::ownGenerators}};
        // Two passes over all songs: first the objects that can stay, then those that must move,
        // so that a moved object cannot take a number another would have kept. In a block from
        // 1001 to 1010 with own sequences 40 and 1005, 1005 stays first and 40 then gets 1002.
        for (const bool keep : {true, false}) {
            for (qsizetype s = 0; s < m_songs.size(); ++s) {
                FoundSong &song = m_songs[s];
                const SongDraft &root = *m_bySongNumber[s];
                const SongNumbers::Block block = m_numbers.block(root.number);
                for (const Own &own : owns) {
                    for (qint64 n : ascending(root.*own.numbers)) {
                        const ScanObject object{own.kind, n};
                        if (m_layout.isPlaced(object))
                            continue;
                        if (keep) {
                            // The strict comparison keeps the block's first number for the main
                            // sequence. An object of another owner inside the block is not
                            // displaced here; the song's objects go around it.
                            if (n > block.first && n <= block.last && !m_layout.occupant(own.kind, n)) {
                                // A kept object is recorded too, with equal from and to, so the
                                // song's list is complete.
                                m_layout.put(object, n);
                                (song.*own.moves).append({own.kind, n, n, m_layout.name(own.kind, n)});
                            }
                            continue;
                        }
                        moveIntoBlock(song, block, own.kind, n, song.*own.moves);
                    }
                }
            }
        }
    }

    void moveIntoBlock(const FoundSong &song, const SongNumbers::Block &block, ScanKind kind, qint64 n,
                       QList<PlannedMove> &moves)
    {
        std::optional<qint64> to;
        // Begins after the block's first number and takes the lowest number that nobody holds.
        for (qint64 candidate = block.first + 1; candidate <= block.last; ++candidate) {
            if (!m_layout.occupant(kind, candidate)) {
                to = candidate;
                break;
            }
        }
        // A full block is reported and no move is recorded; the run goes on with the remaining
        // objects.
        if (!to) {
            m_plan.problems.append(song.name + QStringLiteral("'s block is full: ") + address(kind, n)
                                   + QStringLiteral(" has nowhere to go."));
            return;
        }
        m_layout.put({kind, n}, *to);
        moves.append({kind, n, *to, m_layout.name(kind, n)});
    }

    // Kept objects were appended before moved ones, so 1005 may stand ahead of 1002 until it is
    // sorted here. The first sequence is the main one and is left in front;
    // placeSlotsAndMainSequences() gave each song one, so begin() + 1 is valid.
    void sortOwnMoves()
    {
        for (FoundSong &song : m_songs) {
            byTo(song.sequences.begin() + 1, song.sequences.end());
            byTo(song.phasers.begin(), song.phasers.end());
            byTo(song.generators.begin(), song.generators.end());
        }
    }

    // Old song macros: the macro that starts a song's main sequence, or, near the songs' own macros, one named
    // like the song.
    void findOldSongMacros()
    {
        QHash<qint64, QString> songOfMain;
        for (const SongDraft &root : m_placement.roots) {
            // If two songs share a main sequence, the first one met keeps it.
            if (!songOfMain.contains(*root.main))
                songOfMain.insert(*root.main, root.name);
        }
        for (const ScanMacro &macro : m_scan.macros) {
            if (!macro.songID.isEmpty() || macro.plugin)
                continue;
            std::optional<QString> bySequence;
            if (macro.sequence && songOfMain.contains(*macro.sequence))
                bySequence = songOfMain.value(*macro.sequence);
            std::optional<QString> byName;
            // The macro's name goes through the same key function by which the roots are looked
            // up, so the two are compared in the same form.
            if (const auto root = m_placement.roots.constFind(ExistingSongPlan::key(macro.name));
                root != m_placement.roots.constEnd())
                byName = root->name;
            std::optional<QString> song;
            // Inside the macro area one sign is enough, and the started sequence counts before the
            // name. Outside it both must point to the same song: a macro that starts song A's main
            // sequence but is named like song B is left alone there.
            if (inMacroArea(m_placement, macro.number))
                song = bySequence ? bySequence : byName;
            else if (bySequence && bySequence == byName)
                song = bySequence;
            if (!song)
                continue;
            m_plan.oldSongMacros.append({macro.number, macro.name, *song});
            m_oldMacroNumbers.insert(macro.number);
        }
    }

    // Stray macros stand where the songs' macros go; they are not lifted, so their old numbers stay taken.
    void displaceStrayMacros()
    {
        for (const ScanMacro &macro : m_scan.macros) {
            // Macros with a song ID, macros with a plugin and the old song macros just found stay
            // where they are, which is why findOldSongMacros() must run first.
            if (inMacroArea(m_placement, macro.number) && macro.songID.isEmpty() && !macro.plugin
                && !m_oldMacroNumbers.contains(macro.number))
                m_displaced.append({ScanKind::macro, macro.number});
        }
    }

    // Whatever is in the way goes to the lowest free number below the songs' numbers. Nothing is freed meanwhile,
    // so the lowest free number of a kind only grows.
    void moveDisplacedAside()
    {
        std::array<qint64, allKinds.size()> lowestFree{1, 1, 1, 1, 1, 1};
        for (const ScanObject &object : std::as_const(m_displaced)) {
            const qint64 limit = asideLimit(m_placement, object.kind);
            // A reference, so the search for the next object of this kind resumes here. With pages
            // 1 and 2 taken, the first displaced page gets 3; the next one starts at 3, finds it
            // taken and gets 4.
            qint64 &to = lowestFree[int(object.kind)];
            while (to <= limit && m_layout.occupant(object.kind, to))
                ++to;
            const QString name = m_layout.name(object.kind, object.number);
            // The counter stays above the limit, so each later object of this kind is reported as
            // well. With a limit of 99 the text says that nothing is free under 100.
            if (to > limit) {
                m_plan.problems.append(address(object.kind, object.number) + u' ' + name
                                       + QStringLiteral(" is in the way and there's no free ")
                                       + label(object.kind).toLower() + QStringLiteral(" under ")
                                       + QString::number(limit + 1) + QStringLiteral(" to move it to."));
                continue;
            }
            m_layout.put(object, to);
            m_plan.movedAside.append({object.kind, object.number, to, name});
        }
    }

    void giveSongsTheirOldMacros()
    {
        for (const OldSongMacro &macro : std::as_const(m_plan.oldSongMacros)) {
            // Matched by name; if two songs bear the same name, the first in song-number order
            // gets the macro.
            for (FoundSong &song : m_songs) {
                if (song.name == macro.songName) {
                    song.oldMacros.append(macro.number);
                    break;
                }
            }
        }
    }

    // Cue commands that name an object that moves are rewritten to its new number.
    void fixCommands()
    {
        // Keyed by the original numbers, since those are what the commands still contain. Objects
        // that keep their number are left out.
        QHash<ScanObject, qint64> moved;
        for (const FoundSong &song : std::as_const(m_plan.songs)) {
            for (const PlannedMove &move : song.allMoves()) {
                if (move.moves())
                    moved.insert({move.kind, move.from}, move.to);
            }
        }
        for (const PlannedMove &move : std::as_const(m_plan.movedAside)) {
            if (move.moves())
                moved.insert({move.kind, move.from}, move.to);
        }
        for (const ScanCommand &command : m_scan.commands) {
            const QString rewritten = CommandFix::rewrite(command.command, moved);
            if (rewritten == command.command)
                continue;
            QString sequenceName;
            for (const ScanItem &item : m_scan.sequences) {
                if (item.number == command.sequence) {
                    sequenceName = item.name;
                    break;
                }
            }
            // The sequence that holds the cue may itself move, so the fix carries its old and new
            // numbers; without a move both are the same.
            const qint64 newSequence = moved.value({ScanKind::sequence, command.sequence}, command.sequence);
            m_plan.commandFixes.append(
                {command.sequence, newSequence, sequenceName, command.cue, command.command, rewritten});
        }
    }

    void listOtherTimecodes()
    {
        for (const ScanItem &item : m_scan.timecodes) {
            if (!m_placement.claimedTimecodes.contains(item.number))
                m_plan.otherTimecodes.append(item);
        }
    }

    const SongPlacement &m_placement;
    const ShowScan &m_scan;
    const SongNumbers &m_numbers;
    ExistingSongPlan &m_plan;
    Layout m_layout;
    // Runs parallel to m_songs: placeOwnObjects() pairs the two by index, so neither may be
    // reordered alone.
    QList<const SongDraft *> m_bySongNumber;
    QList<FoundSong> m_songs; // in song-number order, one for each of m_bySongNumber
    QList<ScanObject> m_displaced;
    QSet<qint64> m_oldMacroNumbers;
};

} // namespace

// The songs in the plan are replaced, while problems, old macros, moves aside, command fixes and
// other timecodes are appended. A plan that is passed in again would therefore gather them twice.
void placeSongs(const SongPlacement &placement, ExistingSongPlan &plan)
{
    Placing(placement, plan).run();
}

QString CommandFix::rewrite(const QString &command, const QHash<ScanObject, qint64> &moves)
{
    const auto pattern = [](const char *text) {
        return QRegularExpression(QString::fromLatin1(text), QRegularExpression::CaseInsensitiveOption);
    };
    // Compiled once and kept for later calls. Phasers are recognised only as "preset 22.n";
    // generators and macros have no pattern, so commands that name them stay as they are.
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
        // All matches are collected before the first replacement, so each number is translated
        // once. With pages 3 and 4 swapped, "Page 3 Page 4" becomes "Page 4 Page 3".
        while (it.hasNext())
            matches.append(it.next());
        // Goes from the last match to the first, because a replacement of another length shifts
        // everything after it. In "Page 3 Page 4" the 4 at position 12 is replaced first, and the
        // 3 is still found at position 5.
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

// Cue numbers come in thousandths: "1500" becomes "1.5" and "2000" becomes "2". Text that is not a
// finite number is returned unchanged.
QString cueText(const QString &cue)
{
    bool ok = false;
    const double value = cue.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return cue;
    const double cueNumber = value / 1000 + 0.0; // no "-0"
    // The shortest form writes only as many decimals as the value needs, and 'f' rules out an
    // exponent.
    return QString::number(cueNumber, 'f', QLocale::FloatingPointShortest);
}

QStringList ExistingSongPlan::commandWarnings() const
{
    QStringList warnings;
    // Each line names the sequence by its old number, under which it still stands in the scanned
    // showfile.
    for (const CommandFix &fix : commandFixes) {
        warnings.append(QStringLiteral("Sequence ") + QString::number(fix.sequence) + u' ' + fix.sequenceName
                        + QStringLiteral(", cue ") + cueText(fix.cue) + QStringLiteral(": \u201c") + fix.oldCommand
                        + QStringLiteral("\u201d becomes \u201c") + fix.newCommand + QStringLiteral("\u201d."));
    }
    return warnings;
}
