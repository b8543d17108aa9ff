/*
 * Works out which timecodes, pages and sequences of a scanned show belong together as one song,
 * and gives each song a main sequence and a number. Names are grouped by a normalized key, longer
 * names are merged into the shorter name they start with, and the users of every sequence are
 * recorded to tell what a song has to itself. The steps run in the fixed order of Planner::plan,
 * because each reads what earlier ones left in the members. The central state is m_roots, which
 * shrinks as songs are left out, have no main sequence or get no number. What remains goes to
 * placeSongs, which fills the rest of the plan.
 */
#include "sync/existing_songs_planner.h"

#include "base/text.h"

#include <QMap>
#include <QRegularExpression>

#include <algorithm>
#include <limits>

QString PlannedMove::text() const
{
    return label(kind) + u' ' + QString::number(from) + u'\u2192' + QString::number(to) + u' ' + name;
}

// Entries that stay where they are can be in this list too, so a count of real moves has to filter
// it with moves(), as moveCount does.
QList<PlannedMove> FoundSong::allMoves() const
{
    QList<PlannedMove> moves;
    if (timecode)
        moves.append(*timecode);
    if (page)
        moves.append(*page);
    moves += sequences;
    moves += phasers;
    moves += generators;
    return moves;
}

qsizetype FoundSong::moveCount() const
{
    const QList<PlannedMove> moves = allMoves();
    return std::count_if(moves.begin(), moves.end(), [](const PlannedMove &move) { return move.moves(); });
}

qsizetype ExistingSongPlan::moveCount() const
{
    // Everything in movedAside is counted without asking moves(), unlike the entries of the songs.
    qsizetype count = movedAside.size();
    for (const FoundSong &song : songs)
        count += song.moveCount();
    return count;
}

// Lower-cases the name and drops all but letters, marks and digits, so "Intro - Part 2" and "intro
// part 2" both give "intropart2". A name of punctuation alone gives an empty key, which callers
// have to expect.
QString ExistingSongPlan::key(const QString &name)
{
    static const QRegularExpression notAlphanumeric(QStringLiteral("[^\\p{L}\\p{M}\\p{N}]"),
                                                    QRegularExpression::UseUnicodePropertiesOption);
    // A lone surrogate half is no letter; replaced first, it goes with the other characters that are removed.
    return withLoneSurrogatesReplaced(name.toLower()).remove(notAlphanumeric);
}

bool ExistingSongPlan::isDefaultName(const QString &name)
{
    // The pattern covers the whole name: "Sequence 12" and "page3" match, "Sequence 12 b" doesn't.
    // A blank name counts as a default one as well.
    static const QRegularExpression defaultName(
        QStringLiteral("\\A(sequence|page|timecode|generator|macro|preset)\\s*[\\d.]+\\z"),
        QRegularExpression::CaseInsensitiveOption);
    const QString trimmed = name.trimmed();
    return trimmed.isEmpty() || defaultName.match(withLoneSurrogatesReplaced(trimmed)).hasMatch();
}

// Splits a word into its first character, a number and an optional executor: "s12@201" gives kind
// "s", number 12 and executor 201. Without a valid number there is no token, while an executor
// that doesn't parse is merely left unset.
std::optional<WordToken> ExistingSongPlan::token(const QString &word)
{
    if (word.isEmpty())
        return std::nullopt;
    const QStringList pieces = word.mid(1).split(u'@');
    const std::optional<qint64> no = parseStrictInt(pieces[0]);
    if (!no)
        return std::nullopt;
    WordToken token{word.left(1), *no, std::nullopt};
    if (pieces.size() >= 2)
        token.executor = parseStrictInt(pieces[1]);
    return token;
}

namespace {

// Numbers of a hostile scan may be near the ends of 64 bits; the order of a song only needs to stay in step.
qint64 plus(qint64 number, qint64 offset)
{
    // The sum stops at the largest value instead of overflowing. The offset must not be negative,
    // or the subtraction in the test could overflow itself.
    return number > std::numeric_limits<qint64>::max() - offset ? std::numeric_limits<qint64>::max() : number + offset;
}

QStringList sortedNames(QStringList names)
{
    std::sort(names.begin(), names.end());
    return names;
}

// The result points into the given list, so it is valid only while that list lives unchanged. With
// duplicate numbers the first item wins.
const ScanItem *firstWithNumber(const QList<ScanItem> &items, qint64 number)
{
    for (const ScanItem &item : items) {
        if (item.number == number)
            return &item;
    }
    return nullptr;
}

// Accepts null and returns an empty list for it, so the result of firstWithNumber can be passed
// straight in. Word order and duplicates are kept; chooseMains relies on the order.
QList<qint64> seqRefs(const ScanItem *item)
{
    QList<qint64> refs;
    if (!item)
        return refs;
    for (const QString &word : item->words) {
        const std::optional<WordToken> token = ExistingSongPlan::token(word);
        if (token && token->kind == u"s")
            refs.append(token->no);
    }
    return refs;
}

std::optional<qint64> least(const QList<qint64> &numbers)
{
    if (numbers.isEmpty())
        return std::nullopt;
    return *std::min_element(numbers.begin(), numbers.end());
}

// A group of scan items whose names share a key.
struct Group {
    QString key;
    // The spelling met first. It stays the song's name only for a group that has nothing but
    // pages; otherwise candidates() takes the name of a timecode or sequence.
    QString name;
    QList<qint64> timecodes;
    QList<qint64> pages;
    QList<qint64> sequences;
};

using Users = QHash<qint64, QSet<QString>>;

// Meant for one plan() call: the members fill up step by step and are not reset. The scan and the
// library are held by reference and must outlive it.
class Planner final {
public:
    Planner(const ShowScan &scan, const QList<LibrarySong> &library, QSet<QString> leftOut, QSet<QString> ownSongs,
            SongNumbers numbers)
        : m_scan(scan), m_library(library), m_libraryKeys(keysOf(library)), m_leftOut(std::move(leftOut)),
          m_ownSongs(std::move(ownSongs)), m_numbers(numbers)
    {}

    ExistingSongPlan plan();

private:
    [[nodiscard]] bool inRange(qint64 n) const { return n >= 1 && n <= m_numbers.count(); }
    // A user is either the key of a root or a label such as "page 9 Extras". Labels contain a
    // space and keys never do, so the two can't be confused.
    [[nodiscard]] bool isRoot(const QString &user) const { return m_roots.contains(user); }
    // The root a sequence, phaser or generator belongs to alone, or none.
    [[nodiscard]] std::optional<QString> soleRoot(const Users &users, qint64 number) const;

    void takeMadeSongs();
    QList<SongDraft> candidates();
    void findRoots(const QList<SongDraft> &candidates, ExistingSongPlan &plan);
    void noteUses();
    void findShared(ExistingSongPlan &plan);
    void chooseMains(ExistingSongPlan &plan);
    void numberSongs(ExistingSongPlan &plan);

    [[nodiscard]] static QSet<QString> keysOf(const QList<LibrarySong> &library);
    // The numbers the library's songs keep after converting: those of every song no found song becomes.
    [[nodiscard]] QSet<qint64> keptByLibrary() const;

    const ShowScan &m_scan;
    const QList<LibrarySong> &m_library;
    const QSet<QString> m_libraryKeys;
    // Keys, in the form ExistingSongPlan::key gives. Only the key of a root has an effect; its
    // merged variants go with it.
    const QSet<QString> m_leftOut;
    // Keys of names that stay songs of their own even though they start with another song's name.
    const QSet<QString> m_ownSongs;
    const SongNumbers m_numbers;

    // Song numbers of the songs the desk plugin made already, in the order found, and the keys of their names.
    QList<qint64> m_takenByDesk;
    QSet<QString> m_madeKeys;

    // By key. The sorted map makes every pass over the songs run in the same order each time.
    QMap<QString, SongDraft> m_roots;
    QMap<QString, SongDraft> m_leftOutRoots;
    // Timecodes that belong to a found or left out song, including unnamed ones that noteUses
    // assigns later.
    QSet<qint64> m_claimedTimecodes;
    QSet<qint64> m_claimedPages;
    // For each sequence number, everything that uses it. One user that is a root means the song
    // owns the sequence; two or more mean it is shared.
    Users m_sequenceUsers;
    Users m_phaserUsers;
    Users m_generatorUsers;
};

std::optional<QString> Planner::soleRoot(const Users &users, qint64 number) const
{
    const auto found = users.constFind(number);
    if (found == users.constEnd() || found->size() != 1 || !isRoot(*found->constBegin()))
        return std::nullopt;
    return *found->constBegin();
}

// Must run before candidates(), which skips the names collected here.
void Planner::takeMadeSongs()
{
    for (const ScanMacro &macro : m_scan.macros) {
        if (macro.songID.isEmpty())
            continue;
        if (macro.sequence) {
            const qint64 n = m_numbers.numberInBlock(*macro.sequence);
            if (inRange(n) && !m_takenByDesk.contains(n))
                m_takenByDesk.append(n);
        }
        // The name is noted even when the macro has no sequence or its number is out of range, so
        // such a song isn't found a second time.
        m_madeKeys.insert(ExistingSongPlan::key(macro.name));
    }
}

// Groups timecodes, pages and sequences by key. A name is a candidate when it occurs on at least
// two kinds of object, or on one kind if the library has a song of that key. Two sequences of the
// same name are still one kind.
QList<SongDraft> Planner::candidates()
{
    QList<Group> groups;
    QHash<QString, qsizetype> groupOfKey;
    const auto note = [&](const QList<ScanItem> &items, QList<qint64> Group::*list) {
        for (const ScanItem &item : items) {
            if (ExistingSongPlan::isDefaultName(item.name))
                continue;
            const QString key = ExistingSongPlan::key(item.name);
            // Without the test for an empty key, all names made of punctuation alone would end up
            // in one group.
            if (key.isEmpty() || m_madeKeys.contains(key))
                continue;
            auto found = groupOfKey.constFind(key);
            if (found == groupOfKey.constEnd()) {
                // The size before the append is the index of the new group. An index stays valid
                // when the list grows, where a pointer might not.
                found = groupOfKey.insert(key, groups.size());
                groups.append({key, item.name, {}, {}, {}});
            }
            (groups[*found].*list).append(item.number);
        }
    };
    note(m_scan.timecodes, &Group::timecodes);
    note(m_scan.pages, &Group::pages);
    note(m_scan.sequences, &Group::sequences);

    QList<SongDraft> result;
    for (Group &group : groups) {
        const int kinds =
            int(!group.timecodes.isEmpty()) + int(!group.pages.isEmpty()) + int(!group.sequences.isEmpty());
        if (kinds < 2 && !(kinds == 1 && m_libraryKeys.contains(group.key)))
            continue;
        // Sorted so that the first entry is the lowest; the choice of name below and chooseMains
        // both use entry 0.
        std::sort(group.timecodes.begin(), group.timecodes.end());
        std::sort(group.pages.begin(), group.pages.end());
        std::sort(group.sequences.begin(), group.sequences.end());
        SongDraft draft;
        draft.key = group.key;
        draft.name = group.name;
        if (const ScanItem *item =
                group.timecodes.isEmpty() ? nullptr : firstWithNumber(m_scan.timecodes, group.timecodes[0]))
            draft.name = item->name;
        else if (const ScanItem *item =
                     group.sequences.isEmpty() ? nullptr : firstWithNumber(m_scan.sequences, group.sequences[0]))
            draft.name = item->name;
        draft.timecodes = group.timecodes;
        draft.pages = group.pages;
        draft.sequences = group.sequences;
        result.append(draft);
    }
    return result;
}

// With "Intro", "Intro Part" and "Intro Part 2", the parent of the third is "Intro Part", whose
// parent is "Intro", so all three become one song with the root "Intro".
void Planner::findRoots(const QList<SongDraft> &candidates, ExistingSongPlan &plan)
{
    // Parents by prefix: the longest other name that this one starts with, followed by a separator.
    QHash<QString, QString> parentOf;
    // These pointers go into the caller's list and are used only during this call; m_roots
    // receives copies.
    QMap<QString, const SongDraft *> byKey;
    QStringList lowerNames;
    for (const SongDraft &candidate : candidates) {
        byKey.insert(candidate.key, &candidate);
        lowerNames.append(candidate.name.toLower());
    }
    for (qsizetype c = 0; c < candidates.size(); ++c) {
        const QString &lower = lowerNames[c];
        qsizetype parent = -1;
        for (qsizetype d = 0; d < candidates.size(); ++d) {
            const QString &prefix = lowerNames[d];
            // A parent has to be strictly shorter. That keeps the index of the next character
            // within the name and rules out circles of parents.
            if (d == c || prefix.size() >= lower.size() || !lower.startsWith(prefix))
                continue;
            const QChar next = lower[prefix.size()];
            // The separator keeps "Intro2" from becoming a variant of "Intro", while "Intro 2" and
            // "Intro-2" are variants.
            if (next != u' ' && next != u'-' && next != u'(' && next != u'_')
                continue;
            if (parent < 0 || prefix.size() > lowerNames[parent].size())
                parent = d;
        }
        if (parent >= 0)
            parentOf.insert(candidates[c].key, candidates[parent].key);
    }

    // Lists each name with its direct parent, not its root, and includes names that m_ownSongs
    // keeps apart.
    for (auto it = byKey.constBegin(); it != byKey.constEnd(); ++it) {
        const auto parent = parentOf.constFind(it.key());
        if (parent != parentOf.constEnd())
            plan.variants.append({it.key(), (*it)->name, *parent, byKey.value(*parent)->name});
    }

    const auto rootOf = [&](const QString &key) {
        QString current = key;
        QSet<QString> seen;
        while (true) {
            seen.insert(current);
            const auto parent = parentOf.constFind(current);
            // The walk stops at a name in m_ownSongs, so names below it merge into it: with
            // "intropart" in the set, "Intro Part 2" goes to "Intro Part" and not on to "Intro".
            if (parent == parentOf.constEnd() || m_ownSongs.contains(current) || seen.contains(*parent))
                return current;
            current = *parent;
        }
    };
    for (auto it = byKey.constBegin(); it != byKey.constEnd(); ++it) {
        if (rootOf(it.key()) == it.key())
            m_roots.insert(it.key(), **it);
    }
    // A second pass, because every root must be in the map before variants are added; operator[]
    // would otherwise create a draft without key and name. It also puts the root's own numbers
    // ahead of those of its variants.
    for (auto it = byKey.constBegin(); it != byKey.constEnd(); ++it) {
        const QString root = rootOf(it.key());
        if (root == it.key())
            continue;
        SongDraft &into = m_roots[root];
        into.mergedNames.append((*it)->name);
        into.timecodes += (*it)->timecodes;
        into.pages += (*it)->pages;
        into.sequences += (*it)->sequences;
    }

    QStringList leftOutNames;
    for (auto it = m_roots.begin(); it != m_roots.end();) {
        if (m_leftOut.contains(it.key())) {
            leftOutNames.append(it->name);
            // A left out song is kept apart rather than forgotten, so that it still counts as a
            // user and its sequences don't pass to another song.
            m_leftOutRoots.insert(it.key(), *it);
            it = m_roots.erase(it);
        } else {
            ++it;
        }
    }
    plan.leftOut = sortedNames(leftOutNames);
}

// Records users in stages: named songs first, then unnamed timecodes that fit one song, then the
// remaining pages, timecodes and desk songs as outsiders. Ownership is read only after that, since
// any later user could turn an owned sequence into a shared one.
void Planner::noteUses()
{
    const auto use = [&](const SongDraft &song, const QString &user) {
        for (qint64 number : song.timecodes) {
            m_claimedTimecodes.insert(number);
            for (qint64 sequence : seqRefs(firstWithNumber(m_scan.timecodes, number)))
                m_sequenceUsers[sequence].insert(user);
        }
        for (qint64 number : song.pages) {
            m_claimedPages.insert(number);
            for (qint64 sequence : seqRefs(firstWithNumber(m_scan.pages, number)))
                m_sequenceUsers[sequence].insert(user);
        }
        for (qint64 sequence : song.sequences)
            m_sequenceUsers[sequence].insert(user);
    };
    for (const SongDraft &root : std::as_const(m_roots))
        use(root, root.key);
    for (const SongDraft &root : std::as_const(m_leftOutRoots))
        use(root, QStringLiteral("left out: ") + root.name);

    // A timecode show that no song names, whose sequences only one song uses, is that song's.
    for (const ScanItem &item : m_scan.timecodes) {
        if (m_claimedTimecodes.contains(item.number))
            continue;
        const QList<qint64> refs = seqRefs(&item);
        QSet<QString> users;
        for (qint64 sequence : refs)
            users.unite(m_sequenceUsers.value(sequence));
        // One known sequence is enough: if a timecode uses 5, which belongs to one song, and 6,
        // which nobody uses yet, the song gets the timecode and becomes a user of 6 too. Timecodes
        // later in the scan already see that.
        if (users.size() != 1 || !isRoot(*users.constBegin()))
            continue;
        const QString root = *users.constBegin();
        m_roots[root].timecodes.append(item.number);
        m_claimedTimecodes.insert(item.number);
        for (qint64 sequence : refs)
            m_sequenceUsers[sequence].insert(root);
    }

    for (const ScanItem &item : m_scan.pages) {
        if (m_claimedPages.contains(item.number))
            continue;
        // An unclaimed page counts as an outsider. If sequence 5 is used by a song and by page 9,
        // it has two users and the song doesn't own it.
        const QString user = QStringLiteral("page ") + QString::number(item.number) + u' ' + item.name;
        for (qint64 sequence : seqRefs(&item))
            m_sequenceUsers[sequence].insert(user);
    }
    // This has to come after the assignment above; an outsider's label on its sequences would have
    // kept a timecode from finding its single song.
    for (const ScanItem &item : m_scan.timecodes) {
        if (m_claimedTimecodes.contains(item.number))
            continue;
        const QString user = QStringLiteral("timecode ") + QString::number(item.number) + u' ' + item.name;
        for (qint64 sequence : seqRefs(&item))
            m_sequenceUsers[sequence].insert(user);
    }
    for (qint64 n : std::as_const(m_takenByDesk)) {
        const QString user = QStringLiteral("song ") + QString::number(n) + QStringLiteral(" on the desk");
        // Sequences in the block of a song the desk already made get that song as a user, so a
        // found song can't own them alone.
        for (const ScanItem &item : m_scan.sequences) {
            if (m_numbers.numberInBlock(item.number) == n)
                m_sequenceUsers[item.number].insert(user);
        }
    }

    for (auto it = m_sequenceUsers.constBegin(); it != m_sequenceUsers.constEnd(); ++it) {
        if (const std::optional<QString> root = soleRoot(m_sequenceUsers, it.key()))
            m_roots[*root].ownSequences.insert(it.key());
    }

    // Phasers and generators belong to whoever their sequence belongs to.
    for (const ScanItem &item : m_scan.sequences) {
        const std::optional<QString> root = soleRoot(m_sequenceUsers, item.number);
        // A phaser used by two sequences of one song has that song as its single user. A sequence
        // that isn't owned adds its own label instead, which keeps its phasers and generators out
        // of every song's own sets.
        const QString user =
            root ? *root : QStringLiteral("sequence ") + QString::number(item.number) + u' ' + item.name;
        for (const QString &word : item.words) {
            const std::optional<WordToken> token = ExistingSongPlan::token(word);
            if (!token)
                continue;
            if (token->kind == u"h")
                m_phaserUsers[token->no].insert(user);
            else if (token->kind == u"g")
                m_generatorUsers[token->no].insert(user);
        }
    }
    for (auto it = m_phaserUsers.constBegin(); it != m_phaserUsers.constEnd(); ++it) {
        if (const std::optional<QString> root = soleRoot(m_phaserUsers, it.key()))
            m_roots[*root].ownPhasers.insert(it.key());
    }
    for (auto it = m_generatorUsers.constBegin(); it != m_generatorUsers.constEnd(); ++it) {
        if (const std::optional<QString> root = soleRoot(m_generatorUsers, it.key()))
            m_roots[*root].ownGenerators.insert(it.key());
    }
}

// Reports objects with at least two users, one of them a found song. It runs before chooseMains,
// because a root erased there would no longer be recognized and its key would show up in place of
// its name.
void Planner::findShared(ExistingSongPlan &plan)
{
    const auto bySong = [&](ScanKind kind, const Users &users, const QList<ScanItem> &items) {
        for (auto it = users.constBegin(); it != users.constEnd(); ++it) {
            if (it->size() < 2 || std::none_of(it->begin(), it->end(), [&](const QString &u) { return isRoot(u); }))
                continue;
            QStringList names;
            for (const QString &user : *it)
                names.append(isRoot(user) ? m_roots.value(user).name : user);
            // A word can name an object that isn't in the scan; it is reported with an empty name.
            const ScanItem *item = firstWithNumber(items, it.key());
            plan.shared.append({kind, it.key(), item ? item->name : QString(), sortedNames(names)});
        }
    };
    bySong(ScanKind::sequence, m_sequenceUsers, m_scan.sequences);
    bySong(ScanKind::phaser, m_phaserUsers, m_scan.phasers);
    bySong(ScanKind::generator, m_generatorUsers, m_scan.generators);
    // The hashes have no defined order, so the list is sorted by label and number to come out the
    // same each time.
    std::sort(plan.shared.begin(), plan.shared.end(), [](const SharedObject &a, const SharedObject &b) {
        const QString labelA = label(a.kind);
        const QString labelB = label(b.kind);
        return labelA != labelB ? labelA < labelB : a.number < b.number;
    });
}

// Tries four sources in turn, accepting only sequences the song owns: the lowest that bears its
// name, the one on executor 201 of its first page, the first in its first timecode, and finally
// the lowest of all. If sequences 8 and 12 bear the name and 8 is shared, the main is 12.
void Planner::chooseMains(ExistingSongPlan &plan)
{
    QStringList notSongs;
    for (auto it = m_roots.begin(); it != m_roots.end();) {
        SongDraft &root = *it;
        std::optional<qint64> main;
        // Variants were appended behind the root's own numbers, so the list isn't sorted as a
        // whole and each entry is compared.
        for (qint64 sequence : root.sequences) {
            if (root.ownSequences.contains(sequence) && (!main || sequence < *main))
                main = sequence;
        }
        if (!main && !root.pages.isEmpty()) {
            if (const ScanItem *page = firstWithNumber(m_scan.pages, root.pages[0])) {
                for (const QString &word : page->words) {
                    const std::optional<WordToken> token = ExistingSongPlan::token(word);
                    if (token && token->kind == u"s" && token->executor == 201
                        && root.ownSequences.contains(token->no)) {
                        main = token->no;
                        break;
                    }
                }
            }
        }
        if (!main && !root.timecodes.isEmpty()) {
            for (qint64 sequence : seqRefs(firstWithNumber(m_scan.timecodes, root.timecodes[0]))) {
                if (root.ownSequences.contains(sequence)) {
                    main = sequence;
                    break;
                }
            }
        }
        if (!main && !root.ownSequences.isEmpty())
            main = *std::min_element(root.ownSequences.begin(), root.ownSequences.end());
        // This is reached only when the song owns no sequence at all. It must leave the map, since
        // numberSongs and placeSongs need a main sequence for every root; its timecodes stay
        // claimed.
        if (!main) {
            notSongs.append(root.name);
            it = m_roots.erase(it);
            continue;
        }
        root.main = main;
        ++it;
    }
    plan.notSongs = sortedNames(notSongs);
}

QSet<QString> Planner::keysOf(const QList<LibrarySong> &library)
{
    QSet<QString> keys;
    for (const LibrarySong &song : library)
        keys.insert(ExistingSongPlan::key(song.name));
    return keys;
}

// Needs m_roots as chooseMains left it. If the library has "Intro" twice, with numbers 4 and 7,
// and the song is found, the first entry is converted and 4 is free, while 7 stays taken.
QSet<qint64> Planner::keptByLibrary() const
{
    // Converting makes each found song out of the first library song of its key; the others stay as they are.
    QSet<QString> becomeFound;
    QSet<qint64> kept;
    for (const LibrarySong &song : m_library) {
        const QString key = ExistingSongPlan::key(song.name);
        if (m_roots.contains(key) && !becomeFound.contains(key)) {
            becomeFound.insert(key);
            continue;
        }
        if (song.number && inRange(*song.number))
            kept.insert(*song.number);
    }
    return kept;
}

void Planner::numberSongs(ExistingSongPlan &plan)
{
    // A number the desk's songs or the library's other songs hold would end with two songs of one library on it.
    QSet<qint64> taken(m_takenByDesk.begin(), m_takenByDesk.end());
    taken.unite(keptByLibrary());
    // Songs with a timecode come first, then those with pages, then those with sequences alone:
    // timecode 7 sorts as 7, page 3 as 1000003 and sequence 40 as 2000040.
    const auto order = [](const SongDraft &song) -> qint64 {
        if (const std::optional<qint64> timecode = least(song.timecodes))
            return *timecode;
        if (const std::optional<qint64> page = least(song.pages))
            return plus(*page, 1000000);
        if (const std::optional<qint64> sequence = least(song.sequences))
            return plus(*sequence, 2000000);
        return 2000000;
    };
    // Pointers into m_roots, so nothing may be added to or removed from the map until the last
    // loop over them is done.
    QList<SongDraft *> ordered;
    for (SongDraft &root : m_roots)
        ordered.append(&root);
    std::stable_sort(ordered.begin(), ordered.end(), [&](const SongDraft *a, const SongDraft *b) {
        const qint64 orderA = order(*a);
        const qint64 orderB = order(*b);
        return orderA != orderB ? orderA < orderB : a->name < b->name;
    });

    // Songs whose main sequence already sits at the right place for a number keep it. This pass
    // finishes before any free number is given out, so an earlier song without a number can't take
    // it: if the second song holds 1, the first gets 2.
    for (SongDraft *root : std::as_const(ordered)) {
        const qint64 n = m_numbers.numberInBlock(*root->main);
        if (inRange(n) && *root->main == m_numbers.main(n) && !taken.contains(n)) {
            root->number = n;
            taken.insert(n);
        }
    }
    QStringList dropped;
    // Never has to go back, because numbers are only ever added to taken.
    qint64 lowestFree = 1;
    for (SongDraft *root : std::as_const(ordered)) {
        // Zero means no number yet; valid ones start at 1.
        if (root->number != 0)
            continue;
        while (lowestFree <= m_numbers.count() && taken.contains(lowestFree))
            ++lowestFree;
        if (lowestFree > m_numbers.count()) {
            plan.problems.append(QStringLiteral("There's no free song number for ") + root->name + u'.');
            dropped.append(root->key);
            continue;
        }
        root->number = lowestFree;
        taken.insert(lowestFree);
    }
    // Removed only now, because the loop above still used pointers into the map. Each dropped song
    // has its own entry in the problems.
    for (const QString &key : std::as_const(dropped))
        m_roots.remove(key);
}

ExistingSongPlan Planner::plan()
{
    ExistingSongPlan plan;
    takeMadeSongs();
    // The drafts live only until findRoots returns, which is long enough because it copies what it
    // keeps.
    findRoots(candidates(), plan);
    noteUses();
    findShared(plan);
    chooseMains(plan);
    numberSongs(plan);

    // Kept at 1 or above: a first number of 101 gives 90, and a first number of 5 gives 1.
    const qint64 areaStart = std::max<qint64>(1, qint64(m_numbers.first()) - 11);
    placeSongs({m_scan, m_libraryKeys, m_numbers, m_roots, m_claimedTimecodes, areaStart}, plan);
    return plan;
}

} // namespace

// Both sets hold keys and have the same type, so mixing up leftOut and ownSongs would still
// compile. The constructor takes its arguments in a different order.
ExistingSongPlan ExistingSongPlan::make(const ShowScan &scan, const QSet<QString> &leftOut,
                                        const QList<LibrarySong> &library, const SongNumbers &numbers,
                                        const QSet<QString> &ownSongs)
{
    return Planner(scan, library, leftOut, ownSongs, numbers).plan();
}
