/*
 * Compares the app's library, the showfile's copy and the base both last agreed on, matching songs
 * and shows by key. merge works on plain values and touches no library: it sorts what it finds
 * into songs to add, field changes, shows to take, and differences that need the user's decision.
 * apply then writes the first three into a SongLibrary, and settle writes a single difference once
 * a side is chosen. Removing a song or a show happens only in settle. Apart from songs with a
 * local key, which get a new ID, keys stay valid between the merge and the later calls, and both
 * look items up again in case the library has changed.
 */
#include "sync/showfile_merge.h"

#include "base/text.h"
#include "library/show.h"
#include "library/song.h"
#include "library/song_library.h"
#include "library/timecode.h"
#include "library/whole_second.h"

#include <QSet>

#include <algorithm>

namespace {

// Shown in a difference row for a field without a value.
const QString dash = QStringLiteral("–");

// The order must match ShowfileFields::labels(), because fieldOf turns a label's index straight
// into a Field.
enum class Field { start, length, key, notes, click };

Field fieldOf(const QString &label)
{
    const QStringList &labels = ShowfileFields::labels();
    const qsizetype index = labels.indexOf(label);
    // An unknown label has index -1 and counts as the click, the same rule withField follows.
    return index >= 0 ? Field(index) : Field::click;
}

// A start or a length that is none equals only none, so a start of 0 seconds differs from no
// start. Times are compared exactly, without a tolerance.
bool sameField(Field field, const ShowfileFields &a, const ShowfileFields &b)
{
    switch (field) {
    case Field::start: return a.timecodeStart == b.timecodeStart;
    case Field::length: return a.durationSeconds == b.durationSeconds;
    case Field::key: return a.musicalKey == b.musicalKey;
    case Field::notes: return a.notes == b.notes;
    case Field::click: break;
    }
    // Compared through clickOn, since a click that is off may be stored as none on one side and as
    // false on the other. Comparing the optionals would report a change where there is none.
    return a.clickOn() == b.clickOn();
}

// Minutes and two-digit seconds: 125 gives "2:05" and -75 gives "-1:15". The value is widened to
// 64 bits first, so that negating the smallest int cannot overflow.
QString lengthText(int seconds)
{
    const qint64 whole = seconds;
    const qint64 size = whole < 0 ? -whole : whole;
    return (whole < 0 ? QStringLiteral("-") : QString()) + QString::number(size / 60) + u':'
        + QString::number(size % 60).rightJustified(2, u'0');
}

QString fieldText(Field field, const ShowfileFields &fields, int fps)
{
    switch (field) {
    case Field::start: return fields.timecodeStart ? Timecode::text(fps, *fields.timecodeStart) : dash;
    case Field::length: return fields.durationSeconds ? lengthText(*fields.durationSeconds) : dash;
    case Field::key: return fields.musicalKey.isEmpty() ? dash : fields.musicalKey;
    case Field::notes: return fields.notes.isEmpty() ? dash : fields.notes;
    case Field::click: break;
    }
    return fields.clickOn() ? QStringLiteral("Click") : QStringLiteral("No click");
}

// nameOf may be empty; the key itself is then shown.
QString nameFor(const ShowfileMerge::NameOf &nameOf, const QString &key)
{
    return nameOf ? nameOf(key) : key;
}

// The library's songs by uid; where two share a uid the first counts, as for SongLibrary::song.
QHash<QString, SongPtr> byKey(const SongLibrary &library)
{
    QHash<QString, SongPtr> index;
    index.reserve(qsizetype(library.songs.size()));
    for (const SongPtr &song : library.songs)
        if (!index.contains(song->uid))
            index.insert(song->uid, song);
    return index;
}

// The index points into the given vector, which must outlive it and stay unchanged. The first item
// with a key wins.
template <typename Item>
QHash<QString, const Item *> indexByKey(const std::vector<Item> &items)
{
    QHash<QString, const Item *> index;
    index.reserve(qsizetype(items.size()));
    for (const Item &item : items)
        if (!index.contains(item.key))
            index.insert(item.key, &item);
    return index;
}

// "6 songs: Opener, Blue, Rain, Home …": the songs that are played, the first four by name.
QString summary(const ShowfileShowItem &show, const ShowfileMerge::NameOf &nameOf)
{
    // Cut entries and entries without a song count neither in the number nor among the names. A
    // setlist of seven entries with one cut and one without a song starts with "5 songs", then
    // gives four names and " …".
    QStringList keys;
    for (const ShowfileEntryItem &entry : show.entries) {
        if (!entry.isCut && entry.song)
            keys.append(*entry.song);
    }
    QStringList names;
    for (qsizetype i = 0; i < keys.size() && i < 4; ++i)
        names.append(nameFor(nameOf, keys[i]));
    QString text = QString::number(keys.size()) + QStringLiteral(" songs");
    const QString joined = names.join(QStringLiteral(", "));
    if (!joined.isEmpty()) {
        text += QStringLiteral(": ") + joined;
        if (keys.size() > 4)
            text += QStringLiteral(" …");
    }
    return text;
}

// Builds a difference with a single row. The kind is part of the ID so that equal keys of
// different kinds stay apart, and settle later picks its branch by it.
ShowfileDifference difference(const QString &kind, const QString &key, const QString &name, ShowfileDifferenceRow row)
{
    ShowfileDifference d;
    d.id = kind + u':' + key;
    d.kind = kind;
    d.key = key;
    d.name = name;
    d.rows.push_back(std::move(row));
    return d;
}

// A key that stood for a song of another app on the desk is no uid: such a song gets a new ID.
bool isLocalKey(const QString &key)
{
    return key.startsWith(QLatin1String("local:"));
}

// The IDs of the songs one apply or settle adds, drawn from the first song that needs one.
struct AddedUids {
    const ShowfileMerge::SongUids &make;
    std::optional<SongUidDraw> draw;

    QString next(SongLibrary &library)
    {
        // The draw is made only when a song first needs an ID and is then kept, so all songs added
        // in one run draw from the same one. Without a songUids function it is set up from the
        // library's own uid index.
        if (!draw) {
            if (make)
                draw.emplace(make());
            else
                draw.emplace(std::vector{&library.uidIndex()}, SongUidSource::system());
        }
        return draw->next();
    }
};

void addSong(const ShowfileSongItem &item, SongLibrary &library, QHash<QString, SongPtr> &index, const QDateTime &now,
             AddedUids &uids)
{
    const bool local = isLocalKey(item.key);
    // Two songs of one library never share a uid, even when the library gained this one since the merge.
    if (!local && index.contains(item.key))
        return;
    // A name the item lacks becomes empty text and a missing tempo becomes 0. An ID is drawn only
    // for a local key.
    auto song = Song::made(local ? uids.next(library) : item.key, item.name.value_or(QString()), wholeSecond(now),
                           item.bpm.value_or(0));
    song->songNumber = item.songNumber;
    item.fields.applyTo(*song);
    library.songs.push_back(song);
    // Keeping the index current stops a later item with the same key from being added again, and
    // lets the changes and setlists that follow find this song.
    if (!index.contains(song->uid))
        index.insert(song->uid, song);
}

// The creation time a show key stands for; 1970 for a key that is no whole number of seconds in the years a
// library file can hold.
QDateTime createdAtOfKey(const QString &key)
{
    static const qint64 earliest = QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC).toSecsSinceEpoch();
    static const qint64 latest = QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59), Qt::UTC).toSecsSinceEpoch();
    // Text that does not parse gives 0, as does a value outside the bounds. A key of "1700000000"
    // gives that very instant; local time only changes how it is expressed.
    qint64 seconds = parseStrictInt(key).value_or(0);
    if (seconds < earliest || seconds > latest)
        seconds = 0;
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::LocalTime);
}

} // namespace

// Starts from the app's fields and writes the showfile's value over each field decided as take. A
// field in conflict keeps the app's value until it is settled. With a base length of 180, app 180
// and showfile 200 gives 200; app 190 and showfile 180 stays 190; app 190 and showfile 200 is a
// conflict.
ShowfileFieldsMerge ShowfileMerge::mergeFields(const std::optional<ShowfileFields> &base, const ShowfileFields &app,
                                               const ShowfileFields &showfile, bool reviewAll)
{
    static const ShowfileFields blank;
    enum class Decision { take, keep, conflict };
    const auto decide = [&](Field field) {
        // Makes every differing field a conflict, even one that only one side changed. Otherwise
        // the click can never conflict: it has two states, so when the sides differ one of them
        // must equal the base or the blank.
        if (reviewAll)
            return Decision::conflict;
        if (!base) {
            // Without a base, a value set on one side only is a value added there.
            if (sameField(field, app, blank))
                return Decision::take;
            return sameField(field, showfile, blank) ? Decision::keep : Decision::conflict;
        }
        if (sameField(field, app, *base))
            return Decision::take; // only the showfile changed it
        return sameField(field, showfile, *base) ? Decision::keep : Decision::conflict;
    };

    ShowfileFieldsMerge result{app, {}};
    for (const QString &label : ShowfileFields::labels()) {
        const Field field = fieldOf(label);
        // Equal sides need no decision, even with reviewAll or when both made the same change.
        // This also lets decide assume that the two sides differ.
        if (sameField(field, app, showfile))
            continue;
        switch (decide(field)) {
        case Decision::take: result.fields = result.fields.withField(label, showfile); break;
        case Decision::keep: break;
        case Decision::conflict: result.conflicts.append(label); break;
        }
    }
    return result;
}

// Handles songs, then shows, each in two passes: over the showfile's items, then over the app's
// items that the showfile no longer has. reviewAll affects only the fields of songs present on
// both sides.
ShowfileOutcome ShowfileMerge::merge(const ShowfileLibrary &app, const std::optional<ShowfileLibrary> &base,
                                     bool reviewAll, const ShowfileLibrary &showfile, const NameOf &nameOf,
                                     const DeskOwnsStart &deskOwnsStart)
{
    ShowfileOutcome outcome;
    const int fps = app.timecodeFPS();
    // Named vectors keep the conditional expressions below from producing a temporary copy, which
    // would leave the pointers in the indexes dangling.
    static const std::vector<ShowfileSongItem> noSongs;
    static const std::vector<ShowfileShowItem> noShows;

    const auto baseSongs = indexByKey(base ? base->songs() : noSongs);
    const auto appSongs = indexByKey(app.songs());
    // A key the showfile repeats counts once, so no song is added twice.
    QSet<QString> showfileSongKeys;
    for (const ShowfileSongItem &theirs : showfile.songs()) {
        if (showfileSongKeys.contains(theirs.key))
            continue;
        showfileSongKeys.insert(theirs.key);
        const ShowfileSongItem *ours = appSongs.value(theirs.key);
        const ShowfileSongItem *agreed = baseSongs.value(theirs.key);
        if (!ours) {
            if (!theirs.name)
                continue; // a song on the desk that the app no longer has
            // A song that is in the base but not in the app was deleted in the app. If the
            // showfile's copy is unchanged the deletion stands without asking; if it has changed,
            // the user decides.
            if (!agreed)
                outcome.songsToAdd.push_back(theirs);
            else if (!(*agreed == theirs)) {
                ShowfileDifference d = difference(QStringLiteral("local"), theirs.key, *theirs.name,
                                                  {QStringLiteral("Song"), QStringLiteral("deleted in the app"),
                                                   QStringLiteral("changed in the showfile")});
                // Its presence tells settle to add the song back; a "local" difference without it
                // tells settle to delete.
                d.showfileSong = theirs;
                outcome.differences.push_back(std::move(d));
            }
            continue;
        }
        ShowfileFields offered = theirs.fields;
        // With the app's own start put in its place, the start compares as equal and ends up
        // neither in the changes nor in the conflicts.
        if (deskOwnsStart && deskOwnsStart(theirs.key))
            offered.timecodeStart = ours->fields.timecodeStart;
        const ShowfileFieldsMerge merged = mergeFields(
            agreed ? std::optional<ShowfileFields>(agreed->fields) : std::nullopt, ours->fields, offered, reviewAll);
        // Holds the complete merged fields, not just those that changed. A song can appear here
        // and among the differences at once: the decided fields go out with apply while the
        // conflicting ones wait.
        if (!(merged.fields == ours->fields))
            outcome.changes.emplace_back(theirs.key, merged.fields);
        if (!merged.conflicts.isEmpty()) {
            ShowfileDifference d;
            d.id = QStringLiteral("song:") + theirs.key;
            d.kind = QStringLiteral("song");
            d.key = theirs.key;
            // A song on the desk carries no name in the copy, so its name comes from nameOf.
            d.name = ours->name ? *ours->name : nameFor(nameOf, theirs.key);
            for (const QString &label : merged.conflicts) {
                const Field field = fieldOf(label);
                d.rows.push_back({label, fieldText(field, ours->fields, fps), fieldText(field, theirs.fields, fps)});
            }
            d.conflicts = merged.conflicts;
            // These are the showfile's unaltered fields. settle copies only the labels in
            // conflicts from them, so a start left to the desk is not taken over.
            d.showfileFields = theirs.fields;
            outcome.differences.push_back(std::move(d));
        }
    }

    // Finds songs the showfile has dropped since the base. Songs without a name are on the desk
    // and are passed over, and a song the base lacks is new in the app.
    for (const ShowfileSongItem &ours : app.songs()) {
        if (!ours.name || showfileSongKeys.contains(ours.key) || !baseSongs.contains(ours.key))
            continue;
        outcome.differences.push_back(difference(
            QStringLiteral("local"), ours.key, *ours.name,
            {QStringLiteral("Song"), QStringLiteral("in the app"), QStringLiteral("deleted in the showfile")}));
    }

    const auto baseShows = indexByKey(base ? base->shows() : noShows);
    const auto appShows = indexByKey(app.shows());
    QSet<QString> showfileShowKeys;
    for (const ShowfileShowItem &theirs : showfile.shows()) {
        if (showfileShowKeys.contains(theirs.key))
            continue;
        showfileShowKeys.insert(theirs.key);
        const ShowfileShowItem *ours = appShows.value(theirs.key);
        const ShowfileShowItem *agreed = baseShows.value(theirs.key);
        if (!ours) {
            // Same rule as for songs: unknown to the base means new, an unchanged copy leaves the
            // app's deletion in force, and a changed copy goes to the user.
            if (!agreed) {
                outcome.showsToTake.push_back(theirs);
            } else if (!(*agreed == theirs)) {
                ShowfileDifference d = difference(QStringLiteral("show"), theirs.key, theirs.name,
                                                  {QStringLiteral("Show"), QStringLiteral("deleted in the app"),
                                                   QStringLiteral("changed in the showfile")});
                d.showfileShow = theirs;
                outcome.differences.push_back(std::move(d));
            }
            continue;
        }
        // When the showfile still matches the base, the app's version stands with whatever was
        // changed in it.
        if (*ours == theirs || (agreed && theirs == *agreed))
            continue;
        // The showfile's version is taken unasked when the app has not changed the show since the
        // base. Without a base it is also taken when the app's setlist is empty, even if the name
        // or venue differs.
        if ((agreed && *ours == *agreed) || (!agreed && ours->entries.empty())) {
            outcome.showsToTake.push_back(theirs);
            continue;
        }
        // Whatever part of the show differs, the user sees and settles it as a whole.
        ShowfileDifference d = difference(QStringLiteral("show"), theirs.key, ours->name,
                                          {QStringLiteral("Setlist"), summary(*ours, nameOf), summary(theirs, nameOf)});
        d.showfileShow = theirs;
        outcome.differences.push_back(std::move(d));
    }

    for (const ShowfileShowItem &ours : app.shows()) {
        if (showfileShowKeys.contains(ours.key) || !baseShows.contains(ours.key))
            continue;
        // showfileShow stays unset, which makes settle remove the show if the showfile's side is
        // chosen.
        outcome.differences.push_back(difference(
            QStringLiteral("show"), ours.key, ours.name,
            {QStringLiteral("Show"), QStringLiteral("in the app"), QStringLiteral("deleted in the showfile")}));
    }
    return outcome;
}

// Songs must be added before the shows are taken, because takeShow drops entries whose song is not
// in the index. The differences are left untouched.
void ShowfileMerge::apply(const ShowfileOutcome &outcome, SongLibrary &library, const QDateTime &now,
                          const SongUids &songUids)
{
    QHash<QString, SongPtr> index = byKey(library);
    AddedUids uids{songUids, std::nullopt};
    for (const ShowfileSongItem &item : outcome.songsToAdd)
        addSong(item, library, index, now, uids);
    for (const auto &[key, fields] : outcome.changes) {
        // A song that has left the library since the merge is skipped.
        if (const SongPtr song = index.value(key))
            fields.applyTo(*song);
    }
    for (const ShowfileShowItem &show : outcome.showsToTake)
        takeShow(show, library, &index);
}

// An existing show is updated in place, so its object and creation time stay the same. Its setlist
// is rebuilt from new entries.
void ShowfileMerge::takeShow(const ShowfileShowItem &item, SongLibrary &library,
                             const QHash<QString, SongPtr> *songsByUid)
{
    const auto found = std::find_if(library.shows.cbegin(), library.shows.cend(), [&item](const ShowPtr &show) {
        return ShowfileLibrary::keyOfShow(*show) == item.key;
    });
    ShowPtr show;
    if (found != library.shows.cend()) {
        show = *found;
    } else {
        show = std::make_shared<Show>(item.name, item.date, createdAtOfKey(item.key));
        library.shows.push_back(show);
    }
    show->name = item.name;
    show->date = item.date;
    show->venue = item.venue;
    show->doors = item.doors;
    show->stageTime = item.stageTime;
    show->curfew = item.curfew;

    // A caller taking several shows passes its index so it is not rebuilt for each one. Without
    // one, ownIndex is built here and must live as long as the reference below.
    const QHash<QString, SongPtr> ownIndex = songsByUid ? QHash<QString, SongPtr>() : byKey(library);
    const QHash<QString, SongPtr> &index = songsByUid ? *songsByUid : ownIndex;
    show->setlist.clear();
    show->setlist.reserve(item.entries.size());
    for (const ShowfileEntryItem &entry : item.entries) {
        SongPtr song;
        // An entry that names a song the library lacks is dropped, while an entry that never had a
        // song is kept with a null song.
        if (entry.song) {
            song = index.value(*entry.song);
            if (!song)
                continue;
        }
        show->setlist.push_back(std::make_shared<SetlistEntry>(std::move(song),
                                                               SetlistMarks{.isCut = entry.isCut,
                                                                            .startsEncore = entry.startsEncore,
                                                                            .isAudible = entry.isAudible,
                                                                            .playedAt = entry.playedAt}));
    }
}

// Choosing the app's side needs no work, since the library already holds it. For the showfile's
// side, the kind selects what is changed, and a show or local difference without a showfile copy
// means deletion.
void ShowfileMerge::settle(const ShowfileDifference &difference, SongLibrary &library, bool takeShowfile,
                           const QDateTime &now, const SongUids &songUids)
{
    if (!takeShowfile)
        return;
    if (difference.kind == QLatin1String("song")) {
        const SongPtr song = library.song(difference.key);
        if (!song)
            return;
        // Starts from the song's present fields, not those seen by the merge, so edits and applied
        // changes made since then survive. Only the labels in conflict are overwritten.
        ShowfileFields fields = ShowfileFields::of(*song);
        if (difference.showfileFields) {
            for (const QString &label : difference.conflicts)
                fields = fields.withField(label, *difference.showfileFields);
        }
        fields.applyTo(*song);
    } else if (difference.kind == QLatin1String("show")) {
        // The return keeps the show just taken from being erased by the removal below, which
        // matches the same key.
        if (difference.showfileShow) {
            takeShow(*difference.showfileShow, library);
            return;
        }
        std::erase_if(library.shows, [&difference](const ShowPtr &show) {
            return ShowfileLibrary::keyOfShow(*show) == difference.key;
        });
    } else if (difference.kind == QLatin1String("local")) {
        if (difference.showfileSong) {
            QHash<QString, SongPtr> index = byKey(library);
            AddedUids uids{songUids, std::nullopt};
            addSong(*difference.showfileSong, library, index, now, uids);
            return;
        }
        const SongPtr song = library.song(difference.key);
        if (!song)
            return;
        // The local pointer still holds the song after it leaves the list, so the setlist entries
        // can be compared with it below.
        library.songs.erase(std::find(library.songs.begin(), library.songs.end(), song));
        // Entries keep their places in the setlists, without the song.
        for (const ShowPtr &show : library.shows) {
            for (const SetlistEntryPtr &entry : show->setlist) {
                if (entry->song == song)
                    entry->song = nullptr;
            }
        }
    }
}
