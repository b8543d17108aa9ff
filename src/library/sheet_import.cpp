/*
 * Turns the rows of a sheet into a plan against the library, then carries that plan out. plan()
 * indexes the songs once and takes the rows in order through planRow(), which marks each as an
 * add, an update with its list of changes, or a conflict; the library is not altered at this
 * stage. apply() skips the items that are not chosen and writes the rest. Matched items hold the
 * library's own song pointers, so an update edits the song in place, while a matched song's start,
 * and its BPM when it is on the desk, go through the hooks in SheetEdits.
 */
#include "library/sheet_import.h"

#include "library/desk_names.h"
#include "library/song_library.h"
#include "library/timecode.h"

#include <QHash>

#include <cmath>

namespace {

// There is no hours part, so the minutes run past 59: 3725 seconds gives "62:05".
QString minutes(int seconds)
{
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

// The type held in value must be the one its kind calls for, since std::get throws on any other.
QString SheetChange::label(int fps) const
{
    switch (kind) {
    case SheetChangeKind::bpm: return QStringLiteral("BPM %1").arg(std::get<int>(value));
    case SheetChangeKind::timecodeStart: return QStringLiteral("TC ") + Timecode::text(fps, std::get<double>(value));
    case SheetChangeKind::length: return QStringLiteral("length ") + minutes(std::get<int>(value));
    case SheetChangeKind::notes: return QStringLiteral("notes");
    case SheetChangeKind::click: return std::get<bool>(value) ? QStringLiteral("click") : QStringLiteral("no click");
    }
    return {};
}

// Reduces a name to its lower-cased letters and numbers, so "Don't Stop (Live)" and "DONT STOP -
// LIVE" both give "dontstoplive". A name of punctuation alone gives an empty key, which is
// compared like any other.
QString SheetImport::matchKey(const QString &name)
{
    // Character by character rather than with a regular expression: a plan takes the key of every line and every
    // song, and this is most of its time.
    const QString lower = composed(name.toLower());
    QString key;
    key.reserve(lower.size());
    const qsizetype size = lower.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = lower[i];
        if (c.unicode() < 0x80) {
            if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z'))
                key += c;
            continue;
        }
        if (c.isHighSurrogate() && i + 1 < size && lower[i + 1].isLowSurrogate()) {
            if (QChar::isLetterOrNumber(QChar::surrogateToUcs4(c, lower[i + 1])))
                key.append(lower.constData() + i, 2);
            // Steps over the low half, kept or not; the next pass would otherwise take it for a
            // lone half and return the whole text.
            ++i;
        } else if (c.isSurrogate()) {
            // A lone surrogate half that lower-casing left: a regular expression matches nothing in such a text,
            // and the rule has always been one, so nothing is removed.
            return lower;
        } else if (c.isLetterOrNumber()) {
            key += c;
        }
    }
    return key;
}

// Keeps a reference to the song list, so the list must outlive the index and stay unchanged while
// it is used: the positions in both hashes point into songs and keys alike.
struct SheetImport::SongIndex {
    const std::vector<SongPtr> &songs;
    std::vector<QString> keys;                // matchKey of each song's name, in library order
    QHash<qint64, std::size_t> firstByNumber; // where the first song with each number is
    QHash<QString, std::size_t> firstByKey;   // where the first song with each key is

    explicit SongIndex(const std::vector<SongPtr> &all) : songs(all)
    {
        keys.reserve(songs.size());
        firstByNumber.reserve(qsizetype(songs.size()));
        firstByKey.reserve(qsizetype(songs.size()));
        for (std::size_t i = 0; i < songs.size(); ++i) {
            keys.push_back(matchKey(songs[i]->name));
            // QHash::insert replaces the value of a key it already has, so this test is what lets
            // the first of several songs with one number win.
            if (songs[i]->songNumber && !firstByNumber.contains(*songs[i]->songNumber))
                firstByNumber.insert(*songs[i]->songNumber, i);
            if (!firstByKey.contains(keys.back()))
                firstByKey.insert(keys.back(), i);
        }
    }
};

std::vector<SheetItem> SheetImport::plan(const std::vector<SheetRow> &rows, const std::vector<SongPtr> &songs,
                                         qint64 maxNumber, bool honourTicks)
{
    // Each row looks its song up rather than walking the library, so a plan grows with rows plus songs.
    const SongIndex index(songs);
    // Both sets are carried from row to row, which makes the order of the sheet matter: the
    // earlier of two clashing lines is kept and the later one becomes a conflict.
    QSet<qint64> numbersSeen;
    QSet<QString> keysSeen;
    std::vector<SheetItem> items;
    items.reserve(rows.size());
    for (const SheetRow &row : rows)
        items.push_back(planRow(row, index, honourTicks, numbersSeen, keysSeen, maxNumber));
    return items;
}

SheetItem SheetImport::planRow(const SheetRow &row, const SongIndex &songs, bool honourTicks, QSet<qint64> &numbersSeen,
                               QSet<QString> &keysSeen, qint64 maxNumber)
{
    SheetItem item;
    item.row = row;
    // An unticked line is still planned in full, so it can be included later without planning
    // again.
    item.include = !(honourTicks && row.tick == false);
    const auto conflict = [&item](const QString &reason, SongPtr song = nullptr) {
        item.action = SheetAction::conflict;
        item.reason = reason;
        item.include = false;
        item.song = std::move(song);
        return item;
    };

    const QString key = matchKey(row.title);
    if (row.number) {
        const qint64 n = *row.number;
        if (n < 1 || n > maxNumber)
            return conflict(QStringLiteral("Song numbers go from 1 to %1").arg(maxNumber));
        if (numbersSeen.contains(n))
            return conflict(QStringLiteral("Number %1 is used by an earlier line").arg(n));
        // The number is claimed before the name is checked, so a line refused below for its name
        // still blocks its number for later lines.
        numbersSeen.insert(n);
    }
    if (keysSeen.contains(key))
        return conflict(QStringLiteral("Same name as an earlier line"));
    // A line refused above for its number never gets here, so its name stays free for a later
    // line.
    keysSeen.insert(key);

    SongPtr song;
    if (row.number) {
        if (const auto found = songs.firstByNumber.constFind(*row.number); found != songs.firstByNumber.cend()) {
            song = songs.songs[*found];
            // A number alone is not enough to match: if song 7 is "Intro" and the line says 7
            // "Finale", the line is a conflict rather than a renaming.
            if (songs.keys[*found] != key) {
                return conflict(
                    QStringLiteral("Song %1 is \u201C%2\u201D in the library").arg(*row.number).arg(song->name), song);
            }
        }
    }
    // Reached without a song when the line has no number or no library song has it. The name then
    // decides, even if that song carries a different number; changes() does not list numbers, so
    // the song keeps its own.
    if (!song) {
        if (const auto found = songs.firstByKey.constFind(key); found != songs.firstByKey.cend())
            song = songs.songs[*found];
    }
    // The item still has its default action, add.
    if (!song)
        return item;
    item.action = SheetAction::update;
    item.song = song;
    item.changes = changes(row, *song);
    return item;
}

// Lists only the cells that were filled in and differ from the song, so a blank cell never clears
// a field. An empty list leaves the update unchosen, and apply() passes over it.
std::vector<SheetChange> SheetImport::changes(const SheetRow &row, const Song &song)
{
    std::vector<SheetChange> out;
    if (row.bpm && *row.bpm != song.bpm)
        out.push_back({SheetChangeKind::bpm, *row.bpm});
    // Starts are seconds in floating point, so differences up to a millisecond count as equal. A
    // single frame at 60 fps is about 0.0167 seconds and still shows as a change.
    if (row.start && (!song.timecodeStart || std::abs(*row.start - *song.timecodeStart) > 0.001))
        out.push_back({SheetChangeKind::timecodeStart, *row.start});
    if (row.length && row.length != song.durationSeconds)
        out.push_back({SheetChangeKind::length, *row.length});
    // Notes never overwrite notes.
    if (!row.notes.isEmpty() && song.notes.isEmpty())
        out.push_back({SheetChangeKind::notes, row.notes});
    if (row.click && *row.click != song.click)
        out.push_back({SheetChangeKind::click, *row.click});
    return out;
}

SheetOutcome SheetImport::apply(const std::vector<SheetItem> &items, SongLibrary &library, const SheetEdits &edits)
{
    SheetOutcome outcome;
    std::optional<SongUidDraw> uids; // drawn at the first song added, once for the whole sheet
    for (const SheetItem &item : items) {
        if (!item.chosen())
            continue;
        if (item.action == SheetAction::add) {
            if (!uids) {
                if (edits.songUids)
                    uids.emplace(edits.songUids());
                else
                    uids.emplace(std::vector{&library.uidIndex()}, SongUidSource::system());
            }
            auto song = Song::made(uids->next(), item.row.title, edits.now, item.row.bpm.value_or(0));
            // The cast relies on planRow() having held the number to 1 to maxNumber, so maxNumber
            // has to fit an int.
            if (item.row.number)
                song->songNumber = int(*item.row.number);
            song->timecodeStart = item.row.start;
            song->durationSeconds = item.row.length;
            song->notes = item.row.notes;
            song->click = item.row.click.value_or(false);
            library.songs.push_back(std::move(song));
            ++outcome.added;
            continue;
        }
        const SongPtr &song = item.song;
        const bool onDesk = !song->appOnly && song->onDesk;
        // The start and a desk song's BPM wait until the loop is done. changes() lists them ahead
        // of length, notes and click, and the hooks should see the song with those already
        // written.
        std::optional<double> heldStart;
        std::optional<int> heldBpm;
        for (const SheetChange &change : item.changes) {
            switch (change.kind) {
            case SheetChangeKind::click: song->click = std::get<bool>(change.value); break;
            case SheetChangeKind::notes: song->notes = std::get<QString>(change.value); break;
            case SheetChangeKind::length: song->durationSeconds = std::get<int>(change.value); break;
            case SheetChangeKind::timecodeStart: heldStart = std::get<double>(change.value); break;
            case SheetChangeKind::bpm:
                if (onDesk)
                    heldBpm = std::get<int>(change.value);
                else
                    song->bpm = std::get<int>(change.value);
                break;
            }
        }
        if (heldStart && edits.planTimecode)
            edits.planTimecode(song, *heldStart);
        if (heldBpm && edits.setBpm) {
            // A returned text means the BPM was not taken; the song is named in notSent and still
            // counted as updated.
            if (edits.setBpm(song, QString::number(*heldBpm)))
                outcome.notSent << song->name;
        }
        ++outcome.updated;
    }
    // Called once after the whole sheet, not per song, and also when no item was chosen.
    if (edits.changed)
        edits.changed();
    return outcome;
}
