/*
 * Turns a song library into a copy that can be kept as JSON text, and reads such text back.
 * ShowfileLibrary::of() builds the items from the library and encode() writes them; decode() goes
 * the other way, through the fromJson() of songs, shows, entries and fields, and gives either a
 * whole library or one error. Each level reads its map through a MapReader and hands its first
 * problem up, and the loops over lists add the position. The constructor sorts by key and both
 * ways cut times to whole seconds, so that same() compares content and not order or milliseconds.
 */
#include "sync/showfile_library.h"

#include "base/json_fields.h"
#include "library/desk_ids.h"
#include "library/desk_names.h"
#include "library/show.h"
#include "library/song.h"
#include "library/timecode.h"
#include "library/whole_second.h"

#include <QDate>
#include <QHash>
#include <QHashFunctions>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Times in the copy count seconds from the start of 2001 in UTC, while QDateTime counts from 1970;
// this is the distance, 11323 days of 86400 s.
constexpr double secondsFrom1970To2001 = 978307200.0;

const QString newerVersion = QStringLiteral("The showfile library is from a newer version of the app.");

// A member of a map; a null member counts as missing.
const JsonValue *member(const JsonObject &object, const char *key)
{
    const JsonValue *value = object.find(QLatin1String(key));
    return value && !value->isNull() ? value : nullptr;
}

QString quoted(const char *key)
{
    return QStringLiteral("“%1”").arg(QLatin1String(key));
}

// A member's name in a problem text.
struct KeyName {
    const char *key;
    QString operator()() const { return quoted(key); }
};

// Reads the typed members of one map through the shared reader, naming a member by its key. The first value of
// the wrong kind is the map's problem; later reads answer their defaults, and the caller checks the problem once
// everything has been read. A copy's numbers are taken with their fraction dropped.
class MapReader final {
public:
    explicit MapReader(const JsonObject &object) : m_object(object) {}

    std::optional<QString> text(const char *key) { return m_fields.text(member(m_object, key), KeyName{key}); }
    std::optional<int> integer(const char *key) { return m_fields.wholeNumber(member(m_object, key), KeyName{key}); }
    std::optional<double> real(const char *key) { return m_fields.number(member(m_object, key), KeyName{key}); }
    std::optional<bool> truth(const char *key) { return m_fields.truth(member(m_object, key), KeyName{key}); }
    // This read goes past m_fields, so a value of the wrong kind is no problem of the map; time()
    // below likewise just answers none for one.
    bool flag(const char *key) const { return JsonFieldReader::flag(member(m_object, key)); }

    std::optional<QDateTime> time(const char *key) const
    {
        const JsonValue *value = member(m_object, key);
        return value ? ShowfileLibrary::dateFrom(*value) : std::nullopt;
    }

    const JsonObject *object(const char *key) { return m_fields.object(member(m_object, key), KeyName{key}); }

    // The maps of a list; none when the list is missing or is no list of maps.
    std::vector<const JsonObject *> objects(const char *key)
    {
        return m_fields.objects(member(m_object, key), KeyName{key}, [key](std::size_t) {
            return quoted(key) + QStringLiteral(" holds something that isn't an object");
        });
    }

    void require(const char *key)
    {
        // The typed reads treat a missing member as no problem, so a key that has to be there is
        // checked on its own.
        if (!member(m_object, key))
            note(QStringLiteral("%1 is missing").arg(quoted(key)));
    }

    void note(const QString &problem) { m_fields.note(problem); }

    [[nodiscard]] const QString &problem() const { return m_fields.problem(); }

    static constexpr JsonFieldReader::Reals reals = JsonFieldReader::Reals::fractionDropped;

private:
    const JsonObject &m_object;
    JsonFieldReader m_fields{reals, "isn't a number"};
};

template <typename T>
ShowfileItemRead<T> refused(const QString &problem)
{
    return ShowfileItemRead<T>{std::nullopt, problem};
}

// An absent value becomes null here and is then dropped by withoutNulls() when the copy is
// written.
JsonValue optionalValue(const std::optional<QString> &value)
{
    return value ? JsonValue(*value) : JsonValue();
}

JsonValue optionalValue(const std::optional<int> &value)
{
    return value ? JsonValue(*value) : JsonValue();
}

JsonValue optionalValue(const std::optional<double> &value)
{
    return value ? JsonValue(*value) : JsonValue();
}

JsonValue timeValue(const std::optional<QDateTime> &time)
{
    return optionalValue(ShowfileLibrary::dateValue(time));
}

// Every null member is left out, at every depth.
JsonValue withoutNulls(const JsonValue &value)
{
    if (value.isArray()) {
        // Null elements of a list stay, because taking one out would shift those after it.
        JsonValue::Array elements;
        elements.reserve(value.toArray().size());
        for (const JsonValue &element : value.toArray())
            elements.push_back(withoutNulls(element));
        return JsonValue(std::move(elements));
    }
    if (value.isObject()) {
        JsonObject object;
        for (const JsonObject::Member &m : value.toObject()) {
            // The test is on the member as it came: {"a":{"b":null}} becomes {"a":{}}, so a map
            // emptied this way stays.
            if (!m.second.isNull())
                object.insert(m.first, withoutNulls(m.second));
        }
        return JsonValue(std::move(object));
    }
    return value;
}

std::optional<QDateTime> cut(const std::optional<QDateTime> &time)
{
    return time ? std::optional<QDateTime>(wholeSecond(*time)) : std::nullopt;
}

qint64 floorDiv(qint64 a, qint64 b)
{
    // Rounds down where C++ division rounds toward zero, for b above 0: floorDiv(-1500, 1000) is
    // -2499 / 1000 = -2, and floorDiv(-1000, 1000) is -1999 / 1000 = -1.
    return a >= 0 ? a / b : (a - b + 1) / b;
}

} // namespace

// ---- Fields ---------------------------------------------------------------------------------------------------

const QStringList &ShowfileFields::labels()
{
    // withField() picks a field by its place in this list, so a change of order has to be made
    // there too.
    static const QStringList all{QStringLiteral("TC start"), QStringLiteral("Length"), QStringLiteral("Key"),
                                 QStringLiteral("Notes"), QStringLiteral("Click")};
    return all;
}

ShowfileFields ShowfileFields::of(const Song &song)
{
    // A click that is off is stored as none, so encode() leaves it out.
    return ShowfileFields{song.timecodeStart, song.durationSeconds, song.musicalKey, song.notes,
                          song.click ? std::optional<bool>(true) : std::nullopt};
}

void ShowfileFields::applyTo(Song &song) const
{
    // An equal start leaves the unsent mark as it was, so applying the same fields again doesn't
    // change it.
    if (song.timecodeStart != timecodeStart) {
        song.timecodeStart = timecodeStart;
        // A new start on a desk song is still to be sent; a start that was removed, or one on an
        // app-only song, is not. The song's appOnly has to be set before this runs.
        song.timecodeStartUnsent = !song.appOnly && timecodeStart.has_value();
    }
    song.durationSeconds = durationSeconds;
    song.musicalKey = musicalKey;
    song.notes = notes;
    song.click = clickOn();
}

// In the doubled optionals the outer one says whether to replace the field and the inner one is
// the new value, possibly none. An empty outer newLength keeps the length; one that holds an empty
// optional<int> clears it.
ShowfileFields ShowfileFields::copyWith(std::optional<std::optional<double>> newStart,
                                        std::optional<std::optional<int>> newLength, std::optional<QString> newKey,
                                        std::optional<QString> newNotes,
                                        std::optional<std::optional<bool>> newClick) const
{
    ShowfileFields copy = *this;
    if (newStart)
        copy.timecodeStart = *newStart;
    if (newLength)
        copy.durationSeconds = *newLength;
    if (newKey)
        copy.musicalKey = *newKey;
    if (newNotes)
        copy.notes = *newNotes;
    if (newClick)
        copy.click = *newClick;
    return copy;
}

ShowfileFields ShowfileFields::withField(const QString &label, const ShowfileFields &other) const
{
    // The field of other goes in as the outer optional's value, even when it is empty itself. With
    // the label "Length" and an other without a length, the copy loses its length and keeps the
    // rest.
    const QStringList &all = labels();
    if (label == all[0])
        return copyWith(other.timecodeStart);
    if (label == all[1])
        return copyWith(std::nullopt, other.durationSeconds);
    if (label == all[2])
        return copyWith(std::nullopt, std::nullopt, other.musicalKey);
    if (label == all[3])
        return copyWith(std::nullopt, std::nullopt, std::nullopt, other.notes);
    // A label that is none of the first four is taken as "Click".
    return copyWith(std::nullopt, std::nullopt, std::nullopt, std::nullopt, other.click);
}

JsonObject ShowfileFields::toJson() const
{
    JsonObject o;
    o.insert(QStringLiteral("click"), click ? JsonValue(*click) : JsonValue());
    o.insert(QStringLiteral("durationSeconds"), optionalValue(durationSeconds));
    o.insert(QStringLiteral("musicalKey"), musicalKey);
    o.insert(QStringLiteral("notes"), notes);
    o.insert(QStringLiteral("timecodeStart"), optionalValue(timecodeStart));
    return o;
}

ShowfileItemRead<ShowfileFields> ShowfileFields::fromJson(const JsonObject &object, int fps)
{
    // Missing texts become empty, while a missing start, length or click stays none. fps decides
    // which starts a timecode can show, so it has to be the rate of the same copy.
    MapReader read(object);
    ShowfileFields fields;
    fields.timecodeStart = read.real("timecodeStart");
    // A start no timecode can show would reach the desk as one; the app never writes such a copy.
    if (fields.timecodeStart && !Timecode::validStart(*fields.timecodeStart, fps)) {
        read.note(quoted("timecodeStart") + QStringLiteral(" is out of range"));
        fields.timecodeStart.reset();
    }
    fields.durationSeconds = read.integer("durationSeconds");
    fields.musicalKey = read.text("musicalKey").value_or(QString());
    fields.notes = read.text("notes").value_or(QString());
    fields.click = read.truth("click");
    if (!read.problem().isEmpty())
        return refused<ShowfileFields>(read.problem());
    return {std::move(fields), {}};
}

bool operator==(const ShowfileFields &a, const ShowfileFields &b)
{
    // Click is compared through clickOn(), not as stored, and qHash() below mixes in the same
    // value: fields that are equal have to hash alike.
    return a.timecodeStart == b.timecodeStart && a.durationSeconds == b.durationSeconds && a.musicalKey == b.musicalKey
        && a.notes == b.notes && a.clickOn() == b.clickOn();
}

size_t qHash(const ShowfileFields &fields, size_t seed)
{
    return qHashMulti(seed, fields.timecodeStart.has_value(), fields.timecodeStart.value_or(0.0),
                      fields.durationSeconds.has_value(), fields.durationSeconds.value_or(0), fields.musicalKey,
                      fields.notes, fields.clickOn());
}

// ---- Songs ----------------------------------------------------------------------------------------------------

JsonObject ShowfileSongItem::toJson() const
{
    JsonObject o;
    o.insert(QStringLiteral("bpm"), optionalValue(bpm));
    o.insert(QStringLiteral("fields"), fields.toJson());
    o.insert(QStringLiteral("key"), key);
    o.insert(QStringLiteral("name"), optionalValue(name));
    o.insert(QStringLiteral("songNumber"), optionalValue(songNumber));
    return o;
}

ShowfileItemRead<ShowfileSongItem> ShowfileSongItem::fromJson(const JsonObject &object, int fps)
{
    MapReader read(object);
    ShowfileSongItem item;
    read.require("key");
    item.key = read.text("key").value_or(QString());
    if (std::optional<QString> name = read.text("name"))
        item.name = enteredName(*name);
    item.bpm = read.integer("bpm");
    item.songNumber = read.integer("songNumber");
    read.require("fields");
    if (const JsonObject *fields = read.object("fields")) {
        ShowfileItemRead<ShowfileFields> fieldsRead = ShowfileFields::fromJson(*fields, fps);
        // A problem inside the nested map becomes this song's problem, and so refuses the whole
        // song.
        read.note(fieldsRead.problem);
        if (fieldsRead.item)
            item.fields = std::move(*fieldsRead.item);
    }
    if (!read.problem().isEmpty())
        return refused<ShowfileSongItem>(read.problem());
    return {std::move(item), {}};
}

bool operator==(const ShowfileSongItem &a, const ShowfileSongItem &b)
{
    return a.key == b.key && a.name == b.name && a.bpm == b.bpm && a.songNumber == b.songNumber && a.fields == b.fields;
}

size_t qHash(const ShowfileSongItem &item, size_t seed)
{
    // Has to follow operator== above: a member compared there can be left out here, but one
    // ignored there must not be mixed in.
    return qHashMulti(seed, item.key, item.name.has_value(), item.name.value_or(QString()), item.bpm.has_value(),
                      item.bpm.value_or(0), item.songNumber.has_value(), item.songNumber.value_or(0), item.fields);
}

// ---- Setlist entries ------------------------------------------------------------------------------------------

JsonObject ShowfileEntryItem::toJson() const
{
    JsonObject o;
    o.insert(QStringLiteral("isAudible"), isAudible);
    o.insert(QStringLiteral("isCut"), isCut);
    o.insert(QStringLiteral("playedAt"), timeValue(playedAt));
    o.insert(QStringLiteral("song"), optionalValue(song));
    o.insert(QStringLiteral("startsEncore"), startsEncore);
    return o;
}

ShowfileItemRead<ShowfileEntryItem> ShowfileEntryItem::fromJson(const JsonObject &object)
{
    MapReader read(object);
    ShowfileEntryItem item;
    // This is the only read here that can refuse the entry; the flags and the time note no
    // problem.
    item.song = read.text("song");
    item.isCut = read.flag("isCut");
    item.startsEncore = read.flag("startsEncore");
    item.playedAt = read.time("playedAt");
    item.isAudible = read.flag("isAudible");
    if (!read.problem().isEmpty())
        return refused<ShowfileEntryItem>(read.problem());
    return {std::move(item), {}};
}

bool operator==(const ShowfileEntryItem &a, const ShowfileEntryItem &b)
{
    return a.song == b.song && a.isCut == b.isCut && a.startsEncore == b.startsEncore && a.isAudible == b.isAudible
        && ShowfileLibrary::sameTime(a.playedAt, b.playedAt);
}

size_t qHash(const ShowfileEntryItem &item, size_t seed)
{
    // playedAt is left out. Entries that differ just there share a hash, and operator== tells them
    // apart.
    return qHashMulti(seed, item.song.has_value(), item.song.value_or(QString()), item.isCut, item.startsEncore,
                      item.isAudible);
}

// ---- Shows ----------------------------------------------------------------------------------------------------

JsonObject ShowfileShowItem::toJson() const
{
    JsonObject o;
    o.insert(QStringLiteral("curfew"), timeValue(curfew));
    o.insert(QStringLiteral("date"), timeValue(date));
    o.insert(QStringLiteral("doors"), timeValue(doors));
    JsonValue::Array entryList;
    entryList.reserve(entries.size());
    // Entries keep the setlist's order; unlike songs and shows they are not sorted by the library.
    for (const ShowfileEntryItem &entry : entries)
        entryList.emplace_back(entry.toJson());
    o.insert(QStringLiteral("entries"), std::move(entryList));
    o.insert(QStringLiteral("key"), key);
    o.insert(QStringLiteral("name"), name);
    o.insert(QStringLiteral("stageTime"), timeValue(stageTime));
    o.insert(QStringLiteral("venue"), venue);
    return o;
}

ShowfileItemRead<ShowfileShowItem> ShowfileShowItem::fromJson(const JsonObject &object, const QDateTime &now)
{
    MapReader read(object);
    ShowfileShowItem item;
    read.require("key");
    item.key = read.text("key").value_or(QString());
    item.name = read.text("name").value_or(QString());
    // A date that is missing or unreadable becomes now, so the show has a date either way; the
    // other times stay none.
    item.date = read.time("date").value_or(now.toLocalTime());
    item.venue = read.text("venue").value_or(QString());
    item.doors = read.time("doors");
    item.stageTime = read.time("stageTime");
    item.curfew = read.time("curfew");
    const std::vector<const JsonObject *> entries = read.objects("entries");
    item.entries.reserve(entries.size());
    // The first bad entry ends the loop. Its problem gets its place counted from 1, and decode()
    // adds the show's, so the text ends like "(entry 3) (show 2)".
    for (std::size_t i = 0; i < entries.size() && read.problem().isEmpty(); ++i) {
        ShowfileItemRead<ShowfileEntryItem> entry = ShowfileEntryItem::fromJson(*entries[i]);
        if (!entry.item)
            read.note(QStringLiteral("%1 (entry %2)").arg(entry.problem).arg(i + 1));
        else
            item.entries.push_back(std::move(*entry.item));
    }
    if (!read.problem().isEmpty())
        return refused<ShowfileShowItem>(read.problem());
    return {std::move(item), {}};
}

bool operator==(const ShowfileShowItem &a, const ShowfileShowItem &b)
{
    return a.key == b.key && a.name == b.name && a.venue == b.venue && ShowfileLibrary::sameTime(a.date, b.date)
        && ShowfileLibrary::sameTime(a.doors, b.doors) && ShowfileLibrary::sameTime(a.stageTime, b.stageTime)
        && ShowfileLibrary::sameTime(a.curfew, b.curfew) && a.entries == b.entries;
}

size_t qHash(const ShowfileShowItem &item, size_t seed)
{
    // Of the entries just their number goes in, and the times are left out: a coarser hash, still
    // equal for equal shows.
    return qHashMulti(seed, item.key, item.name, item.venue, item.entries.size());
}

// ---- The copy -------------------------------------------------------------------------------------------------

ShowfileLibrary::ShowfileLibrary(QString libraryID, std::vector<ShowfileSongItem> songs,
                                 std::vector<ShowfileShowItem> shows, int timecodeFPS, int format)
    : m_format(format), m_libraryID(std::move(libraryID)), m_timecodeFPS(timecodeFPS), m_songs(std::move(songs)),
      m_shows(std::move(shows))
{
    // QString's operator< compares UTF-16 code units, so "1000000000" sorts before "999999999".
    std::stable_sort(m_songs.begin(), m_songs.end(),
                     [](const ShowfileSongItem &a, const ShowfileSongItem &b) { return a.key < b.key; });
    // Songs above and shows here are held in key order whatever order they came in, so same() and
    // encode() don't depend on it. The order is that of text, not of numbers. Two shows can share
    // a key when their creation times round to the same second; the stable sort leaves those in
    // the order given.
    std::stable_sort(m_shows.begin(), m_shows.end(),
                     [](const ShowfileShowItem &a, const ShowfileShowItem &b) { return a.key < b.key; });
}

ShowfileLibrary ShowfileLibrary::of(const SongLibrary &library)
{
    std::vector<ShowfileSongItem> songs;
    songs.reserve(library.songs.size());
    for (const SongPtr &song : library.songs) {
        ShowfileSongItem item;
        item.key = song->uid;
        // Only app-only songs carry name, bpm and number; for the others these stay none and the
        // copy holds just key and fields.
        if (song->appOnly) {
            item.name = song->name;
            item.bpm = song->bpm;
            item.songNumber = song->songNumber;
        }
        item.fields = ShowfileFields::of(*song);
        songs.push_back(std::move(item));
    }

    std::vector<ShowfileShowItem> shows;
    shows.reserve(library.shows.size());
    for (const ShowPtr &show : library.shows) {
        ShowfileShowItem item;
        item.key = keyOfShow(*show);
        item.name = show->name;
        item.date = show->date;
        item.venue = show->venue;
        item.doors = show->doors;
        item.stageTime = show->stageTime;
        item.curfew = show->curfew;
        item.entries.reserve(show->setlist.size());
        for (const SetlistEntryPtr &entry : show->setlist) {
            item.entries.push_back(
                ShowfileEntryItem{entry->song ? std::optional<QString>(entry->song->uid) : std::nullopt, entry->isCut,
                                  entry->startsEncore, entry->playedAt, entry->isAudible});
        }
        shows.push_back(std::move(item));
    }
    // Cut to whole seconds, as decode() does with what it reads, so that milliseconds alone don't
    // make a library and its copy differ.
    return ShowfileLibrary(library.libraryID, std::move(songs), std::move(shows), library.timecodeFps)
        .wholeSecondTimes();
}

QString ShowfileLibrary::encode() const
{
    // The lists are in key order from the constructor, the writer sorts the keys of maps and null
    // members are dropped, so the text doesn't depend on the order in which things were added.
    JsonValue::Array showList;
    showList.reserve(m_shows.size());
    for (const ShowfileShowItem &show : m_shows)
        showList.emplace_back(show.toJson());
    JsonValue::Array songList;
    songList.reserve(m_songs.size());
    for (const ShowfileSongItem &song : m_songs)
        songList.emplace_back(song.toJson());

    JsonObject top;
    top.insert(QStringLiteral("format"), m_format);
    top.insert(QStringLiteral("libraryID"), m_libraryID);
    top.insert(QStringLiteral("shows"), std::move(showList));
    top.insert(QStringLiteral("songs"), std::move(songList));
    top.insert(QStringLiteral("timecodeFPS"), m_timecodeFPS);
    // The writer orders the keys of every map; lone surrogate halves come out escaped, so the text is valid UTF-8.
    return QString::fromUtf8(writeJson(withoutNulls(JsonValue(std::move(top))), JsonFormat::CompactSorted));
}

// Checks run from the outside in: the JSON, the format, then the members and lists, and last the
// song keys across the whole list. A failure returns an error in place of the library, so no
// partly read one comes back. now stands in for a show's missing date.
ShowfileLibraryRead ShowfileLibrary::decode(const QString &text, const QDateTime &now)
{
    const auto refuse = [](const QString &message) {
        return ShowfileLibraryRead{std::nullopt, LibraryFileError{message}};
    };
    const auto damaged = [&refuse](const QString &what) {
        return refuse(QStringLiteral("The showfile library is damaged: %1.").arg(what));
    };

    const JsonReadResult parsed = readJson(text.toUtf8());
    if (!parsed.value)
        return damaged(QStringLiteral("it isn't JSON"));
    if (!parsed.value->isObject())
        return damaged(QStringLiteral("it isn't a JSON object"));
    const JsonObject &top = parsed.value->toObject();
    // This reader gathers the problems of the top map and both lists; they are turned into an
    // error once, after the loops.
    MapReader read(top);

    // A copy without a format counts as format 1.
    int format = 1;
    if (const JsonValue *value = member(top, "format")) {
        if (!value->isNumber())
            return damaged(quoted("format") + QStringLiteral(" isn't a number"));
        // Asked before the fraction is dropped: 1.5 is newer, though it would be read as 1. It
        // also comes before the other members are read, so a newer layout isn't reported as
        // damage.
        if (value->toDouble() > 1)
            return refuse(newerVersion);
        const std::optional<int> number = JsonFieldReader::wholeNumber(*value, MapReader::reals);
        if (!number)
            return damaged(quoted("format") + QStringLiteral(" is out of range"));
        format = *number;
    }
    const QString libraryID = read.text("libraryID").value_or(QString());
    // A rate that is not above 0 is no rate; such a copy is read at the usual 30 frames per second.
    int timecodeFPS = read.integer("timecodeFPS").value_or(30);
    // The rate is settled before the songs, whose starts are checked against it.
    if (timecodeFPS <= 0)
        timecodeFPS = 30;

    std::vector<ShowfileSongItem> songs;
    const std::vector<const JsonObject *> songMaps = read.objects("songs");
    songs.reserve(songMaps.size());
    // No song is read once there is a problem, including one from the members above. A song that
    // is refused adds its place, counted from 1: the third one's problem ends in "(song 3)".
    for (std::size_t i = 0; i < songMaps.size() && read.problem().isEmpty(); ++i) {
        ShowfileItemRead<ShowfileSongItem> song = ShowfileSongItem::fromJson(*songMaps[i], timecodeFPS);
        if (!song.item)
            read.note(QStringLiteral("%1 (song %2)").arg(song.problem).arg(i + 1));
        else
            songs.push_back(std::move(*song.item));
    }

    std::vector<ShowfileShowItem> shows;
    const std::vector<const JsonObject *> showMaps = read.objects("shows");
    shows.reserve(showMaps.size());
    for (std::size_t i = 0; i < showMaps.size() && read.problem().isEmpty(); ++i) {
        ShowfileItemRead<ShowfileShowItem> show = ShowfileShowItem::fromJson(*showMaps[i], now);
        if (!show.item)
            read.note(QStringLiteral("%1 (show %2)").arg(show.problem).arg(i + 1));
        else
            shows.push_back(std::move(*show.item));
    }
    if (!read.problem().isEmpty())
        return damaged(read.problem());

    // A song key becomes the uid of a song added to the library and so reaches command lines for the desk: only
    // song IDs, and keys the merge replaces with a new ID, come in.
    for (std::size_t i = 0; i < songs.size(); ++i) {
        // The places named here and below are those in the text, since the songs are sorted later,
        // in the constructor.
        const QString &key = songs[i].key;
        if (!isValidSongID(key) && !key.startsWith(QLatin1String("local:")))
            return damaged(QStringLiteral("%1 isn't a song ID (song %2)").arg(quoted("key")).arg(i + 1));
    }
    // Entries name their song by its key: with two songs of one key, which one an entry meant can't be told.
    QHash<QString, std::size_t> firstOfKey;
    // Holds each key with the place where it came first. When songs 2 and 5 have the key
    // "local:a", the fifth finds 2 stored, and the message names song 2 and song 5.
    firstOfKey.reserve(qsizetype(songs.size()));
    for (std::size_t i = 0; i < songs.size(); ++i) {
        const auto at = firstOfKey.constFind(songs[i].key);
        if (at != firstOfKey.cend()) {
            return damaged(
                QStringLiteral("song %1 and song %2 share the key %3").arg(*at).arg(i + 1).arg(songs[i].key));
        }
        firstOfKey.insert(songs[i].key, i + 1);
    }

    return ShowfileLibraryRead{
        ShowfileLibrary(libraryID, std::move(songs), std::move(shows), timecodeFPS, format).wholeSecondTimes(),
        std::nullopt};
}

bool ShowfileLibrary::same(const ShowfileLibrary &other) const
{
    // The format is left out: copies that differ in it alone hold the same content.
    return m_libraryID == other.m_libraryID && m_timecodeFPS == other.m_timecodeFPS && m_songs == other.m_songs
        && m_shows == other.m_shows;
}

QString ShowfileLibrary::keyOfShow(const Show &show)
{
    // Integer division truncates toward zero, so the half is added on the side of the sign: 1499
    // ms gives 1, 1500 gives 2 and -1500 gives -2. Shows created within the same rounded second
    // get the same key.
    const qint64 ms = show.createdAt.toMSecsSinceEpoch();
    // To the nearest second, halves away from zero.
    const qint64 seconds = ms >= 0 ? (ms + 500) / 1000 : -((-ms + 500) / 1000);
    return QString::number(seconds);
}

std::optional<double> ShowfileLibrary::dateValue(const std::optional<QDateTime> &time)
{
    if (!time)
        return std::nullopt;
    // 978307201500 ms since 1970 becomes 1.5, a second and a half into 2001; times before 2001
    // come out negative.
    const double micros = double(time->toMSecsSinceEpoch()) * 1000.0;
    return micros / 1000000.0 - secondsFrom1970To2001;
}

std::optional<QDateTime> ShowfileLibrary::dateFrom(const JsonValue &value)
{
    if (!value.isNumber())
        return std::nullopt;
    // Halves away from zero, as std::round does.
    const double micros = std::round((value.toDouble() + secondsFrom1970To2001) * 1000000.0);
    // Only the years a library file can hold (1 to 9999 in UTC), so every time read here can be kept.
    static const double earliest = double(QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch()) * 1000;
    // The start of year 10000 is itself out of range, hence the < below.
    static const double latest = double(QDateTime(QDate(10000, 1, 1), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch()) * 1000;
    // Written as a negation so that NaN, for which both comparisons are false, is turned away too.
    // It has to come before the cast, as converting a double outside qint64's range is undefined.
    if (!(micros >= earliest && micros < latest))
        return std::nullopt;
    // Rounding down keeps times before 1970 on the earlier millisecond: -500 microseconds become
    // -1 ms, not 0.
    return QDateTime::fromMSecsSinceEpoch(floorDiv(qint64(micros), 1000), Qt::LocalTime);
}

bool ShowfileLibrary::sameTime(const std::optional<QDateTime> &a, const std::optional<QDateTime> &b)
{
    // Two missing times are the same; a missing one and a set one are not.
    if (!a || !b)
        return !a && !b;
    // QDateTime holds milliseconds, so equal to the millisecond is equal instants.
    return a->toMSecsSinceEpoch() == b->toMSecsSinceEpoch();
}

ShowfileLibrary ShowfileLibrary::wholeSecondTimes() const
{
    std::vector<ShowfileShowItem> shows = m_shows;
    for (ShowfileShowItem &show : shows) {
        show.date = wholeSecond(show.date);
        show.doors = cut(show.doors);
        show.stageTime = cut(show.stageTime);
        show.curfew = cut(show.curfew);
        for (ShowfileEntryItem &entry : show.entries)
            entry.playedAt = cut(entry.playedAt);
    }
    // The format is passed on, since the constructor would otherwise take its default and the
    // format read from the text would be lost.
    return ShowfileLibrary(m_libraryID, m_songs, std::move(shows), m_timecodeFPS, m_format);
}
