#include "library/library_file.h"

#include "base/json.h"
#include "base/json_fields.h"
#include "library/desk_ids.h"
#include "library/desk_names.h"
#include "library/song_uid_draw.h"
#include "library/timecode.h"
#include "library/whole_second.h"

#include <QHash>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

static const QString notLibraryFile = QStringLiteral("This isn't a Bandwing library file.");
static const QString newerVersion = QStringLiteral("This library file is from a newer version of the app.");
static const QString badSongIDs = QStringLiteral("This library file is damaged: some of its song IDs aren't right.");
static const QString badLibraryIDs =
    QStringLiteral("This library file is damaged: its library or showfile IDs aren't right.");

// ---- Writing -------------------------------------------------------------------------------------------------

// The file is written as it goes rather than built as a JSON value first: a large library holds tens of thousands
// of members. Each object's members are written in sorted order, the order the library file's form asks for.

namespace {

constexpr qint64 julianDayOf1970 = 2440588;
constexpr qint64 msecsPerHour = 3600 * 1000;
constexpr qint64 msecsPerDay = 24 * msecsPerHour;

qint64 floorDiv(qint64 a, qint64 b)
{
    return a >= 0 ? a / b : (a - b + 1) / b;
}

// The instants of local times, as QDateTime::toMSecsSinceEpoch gives them, without a call into the C library's
// time-zone code for each: a large library writes hundreds of thousands of times, and that call was a third of the
// writing. The offset from UTC is kept per day of local time (and summer-time flag) once the start and the end of
// the day are found to have that offset too, as no zone changes its offset twice in a day; a day the zone's rules
// change in is kept per hour in the same way, and an hour they change in is converted time by time.
class LocalInstants final {
public:
    qint64 msecs(const QDateTime &time)
    {
        if (time.timeSpec() != Qt::LocalTime || !time.isValid())
            return time.toMSecsSinceEpoch();
        const qint64 local = localMSecs(time.date(), time.time());
        const bool summer = time.isDaylightTime();
        // Most times of a show or a song fall on the day of the one before.
        const qint64 dayKey = floorDiv(local, msecsPerDay) * 2 + (summer ? 1 : 0);
        if (dayKey == m_lastDay && m_lastDayOffset)
            return local - *m_lastDayOffset;
        std::optional<qint64> utc; // the C library's answer, asked once at most
        const auto converted = [&] {
            if (!utc)
                utc = time.toMSecsSinceEpoch();
            return *utc;
        };
        const std::optional<qint64> dayOffset = evenOffset(m_days, msecsPerDay, summer, local, converted);
        m_lastDay = dayKey;
        m_lastDayOffset = dayOffset;
        if (dayOffset)
            return local - *dayOffset;
        if (const std::optional<qint64> hourOffset = evenOffset(m_hours, msecsPerHour, summer, local, converted))
            return local - *hourOffset;
        return converted();
    }

private:
    static qint64 localMSecs(QDate date, QTime clock)
    {
        return (date.toJulianDay() - julianDayOf1970) * msecsPerDay + clock.msecsSinceStartOfDay();
    }

    // None for a local time that does not exist (the hour skipped when summer time starts).
    static std::optional<qint64> offsetAt(qint64 local)
    {
        const QDate date = QDate::fromJulianDay(floorDiv(local, msecsPerDay) + julianDayOf1970);
        const QTime clock = QTime::fromMSecsSinceStartOfDay(int(local - floorDiv(local, msecsPerDay) * msecsPerDay));
        const QDateTime time(date, clock, Qt::LocalTime);
        if (!time.isValid() || time.date() != date || time.time() != clock)
            return std::nullopt;
        return local - time.toMSecsSinceEpoch();
    }

    // The offset of every time of the span (day or hour) holding the local time, with the time's summer-time
    // flag; none when the span's start or end has another. converted gives the time's instant.
    using Spans = QHash<qint64, std::optional<qint64>>;
    template <typename Converted>
    static std::optional<qint64> evenOffset(Spans &spans, qint64 length, bool summer, qint64 local,
                                            const Converted &converted)
    {
        const qint64 span = floorDiv(local, length);
        const qint64 key = span * 2 + (summer ? 1 : 0);
        auto found = spans.constFind(key);
        if (found == spans.cend()) {
            const qint64 offset = local - converted();
            const qint64 start = span * length;
            const bool even = offsetAt(start) == offset && offsetAt(start + length - 1) == offset;
            found = spans.insert(key, even ? std::optional<qint64>(offset) : std::nullopt);
        }
        return *found;
    }

    Spans m_days;
    Spans m_hours;
    qint64 m_lastDay = std::numeric_limits<qint64>::min();
    std::optional<qint64> m_lastDayOffset;
};

// The writer and what it keeps between the values it writes.
struct LibraryFileWriter {
    JsonTextWriter text;
    LocalInstants instants;
    ExportCuts *cuts = nullptr; // where the export form leaves the full form's members out

    // Notes that what was written since from is left out of the export form (with the separator before it, so
    // what stays reads as before).
    void leftOut(qsizetype from)
    {
        if (!cuts || from == text.size())
            return;
        if (!cuts->left.empty() && cuts->left.back().second == from)
            cuts->left.back().second = text.size();
        else
            cuts->left.emplace_back(from, text.size());
    }
};

} // namespace

// UTC, whole seconds, the fraction dropped rather than rounded.
static void putDate(LibraryFileWriter &out, const QDateTime &time)
{
    const qint64 seconds = floorDiv(out.instants.msecs(time), 1000);
    const qint64 days = floorDiv(seconds, 86400);
    const int inDay = int(seconds - days * 86400);
    int year = 0;
    int month = 0;
    int day = 0;
    QDate::fromJulianDay(days + julianDayOf1970).getDate(&year, &month, &day);
    if (year < 1 || year > 9999) {
        out.text.value(time.toUTC().toString(Qt::ISODate));
        return;
    }
    char text[] = "0000-00-00T00:00:00Z";
    const auto put = [&text](int at, int value, int digits) {
        for (int i = at + digits - 1; i >= at; --i, value /= 10)
            text[i] = char('0' + value % 10);
    };
    put(0, year, 4);
    put(5, month, 2);
    put(8, day, 2);
    put(11, inDay / 3600, 2);
    put(14, inDay / 60 % 60, 2);
    put(17, inDay % 60, 2);
    out.text.value(QLatin1String(text, 20));
}

static void putDate(LibraryFileWriter &out, const char *key, const QDateTime &time)
{
    out.text.key(QLatin1String(key));
    putDate(out, time);
}

template <typename T>
static void put(LibraryFileWriter &out, const char *key, const T &value)
{
    out.text.key(QLatin1String(key));
    out.text.value(value);
}

static void putFlag(LibraryFileWriter &out, const char *key, bool value)
{
    if (value)
        put(out, key, true);
}

template <typename T>
static void putOptional(LibraryFileWriter &out, const char *key, const std::optional<T> &value)
{
    if (value)
        put(out, key, *value);
}

static void putOptionalDate(LibraryFileWriter &out, const char *key, const std::optional<QDateTime> &value)
{
    if (value)
        putDate(out, key, *value);
}

static void putSong(LibraryFileWriter &out, const Song &song, bool forExport)
{
    const bool desk = !forExport;
    // The members only the full form has; never the first of a song (appOnly, archived or bpm is) nor the last
    // (uid is), so leaving one out with the separator before it leaves the song as the export form writes it.
    const auto deskOnly = [&out](const auto &write) {
        const qsizetype from = out.text.size();
        write();
        out.leftOut(from);
    };
    out.text.beginObject();
    putFlag(out, "appOnly", song.appOnly);
    putFlag(out, "archived", song.archived);
    put(out, "bpm", song.bpm);
    deskOnly([&] { putFlag(out, "bpmUnsent", desk && song.bpmUnsent); });
    putFlag(out, "click", song.click);
    putDate(out, "createdAt", song.createdAt);
    if (desk) {
        deskOnly([&] {
            putOptional(out, "deskBPM", song.deskBPM);
            putOptional(out, "deskName", song.deskName);
            putOptional(out, "deskTimecodeStart", song.deskTimecodeStart);
        });
    }
    putOptional(out, "durationSeconds", song.durationSeconds);
    if (desk)
        deskOnly([&] { putOptionalDate(out, "lastSeenOnDesk", song.lastSeenOnDesk); });
    putOptional(out, "macroNumber", song.macroNumber);
    put(out, "musicalKey", song.musicalKey);
    put(out, "name", song.name);
    deskOnly([&] { putFlag(out, "nameUnsent", desk && song.nameUnsent); });
    put(out, "notes", song.notes);
    deskOnly([&] { putFlag(out, "onDesk", desk && song.onDesk); });
    putOptional(out, "sequenceNumber", song.sequenceNumber);
    putOptional(out, "songNumber", song.songNumber);
    deskOnly([&] { putFlag(out, "timecodeOnDesk", desk && song.timecodeOnDesk); });
    putOptional(out, "timecodeStart", song.timecodeStart);
    deskOnly([&] { putFlag(out, "timecodeStartUnsent", desk && song.timecodeStartUnsent); });
    put(out, "uid", song.uid);
    out.text.endObject();
}

static void putEntry(LibraryFileWriter &out, const SetlistEntry &entry, const QHash<const Song *, int> &positions)
{
    out.text.beginObject();
    put(out, "isAudible", entry.isAudible);
    put(out, "isCut", entry.isCut);
    putOptionalDate(out, "playedAt", entry.playedAt);
    if (entry.song) {
        const auto found = positions.constFind(entry.song.get());
        if (found != positions.constEnd())
            put(out, "song", *found);
    }
    put(out, "startsEncore", entry.startsEncore);
    out.text.endObject();
}

static void putShow(LibraryFileWriter &out, const Show &show, const QHash<const Song *, int> &positions)
{
    out.text.beginObject();
    putDate(out, "createdAt", show.createdAt);
    putOptionalDate(out, "curfew", show.curfew);
    putDate(out, "date", show.date);
    putOptionalDate(out, "doors", show.doors);
    out.text.key(QLatin1String("entries"));
    out.text.beginArray();
    for (const SetlistEntryPtr &entry : show.setlist)
        putEntry(out, *entry, positions);
    out.text.endArray();
    put(out, "name", show.name);
    putOptionalDate(out, "stageTime", show.stageTime);
    put(out, "venue", show.venue);
    out.text.endObject();
}

QByteArray LibraryFile::encode(const SongLibrary &library, const QDateTime &exportedAt, bool forExport,
                               ExportCuts *cuts)
{
    if (cuts)
        *cuts = {};
    // Entries name their song by its position in the file's song list; songs are matched as objects.
    const std::vector<SongPtr> sorted = library.sortedSongs();
    QHash<const Song *, int> positions;
    positions.reserve(qsizetype(sorted.size()));
    for (const SongPtr &song : sorted)
        positions.insert(song.get(), int(positions.size()));

    // About what a song and a show take in the file, so the text is rarely moved while it grows.
    LibraryFileWriter out{JsonTextWriter(JsonFormat::LibraryFile,
                                         qsizetype(sorted.size()) * 700 + qsizetype(library.shows.size()) * 4000),
                          {},
                          forExport ? nullptr : cuts};

    // By date as QDateTime orders them (an invalid date first), each date's instant worked out once.
    std::vector<std::pair<std::pair<bool, qint64>, const Show *>> shows;
    shows.reserve(library.shows.size());
    for (const ShowPtr &show : library.shows)
        shows.push_back({{show->date.isValid(), out.instants.msecs(show->date)}, show.get()});
    std::stable_sort(shows.begin(), shows.end(), [](const auto &a, const auto &b) { return a.first < b.first; });

    out.text.beginObject();
    put(out, "app", QLatin1String("Bandwing"));
    out.text.key(QLatin1String("deskIDs"));
    out.text.beginArray();
    for (const QString &id : library.deskIDs)
        out.text.value(id);
    out.text.endArray();
    if (library.storedDeskSetup())
        put(out, "deskSetup", JsonValue(library.storedDeskSetup()->toJson()));
    out.text.key(QLatin1String("exportedAt"));
    const qsizetype stampFrom = out.text.size();
    putDate(out, exportedAt);
    if (out.cuts)
        out.cuts->stamp = {stampFrom, out.text.size()};
    put(out, "format", 1);
    put(out, "libraryID", library.libraryID);
    put(out, "name", library.name);
    if (!forExport && !library.showfileRevision.isEmpty()) {
        // Between "name" and "shows", so it goes whole with the separator before it.
        const qsizetype from = out.text.size();
        out.text.key(QLatin1String("showfileBase"));
        if (library.showfileBase)
            out.text.value(*library.showfileBase);
        else
            out.text.value(nullptr);
        put(out, "showfileBaseID", library.showfileBaseID);
        put(out, "showfileRevision", library.showfileRevision);
        out.leftOut(from);
    }
    out.text.key(QLatin1String("shows"));
    out.text.beginArray();
    for (const auto &[date, show] : shows)
        putShow(out, *show, positions);
    out.text.endArray();
    if (!library.songNumbersText().isEmpty())
        put(out, "songNumbers", library.songNumbersText());
    out.text.key(QLatin1String("songs"));
    out.text.beginArray();
    for (const SongPtr &song : sorted)
        putSong(out, *song, forExport);
    out.text.endArray();
    put(out, "timecodeFPS", library.timecodeFps);
    out.text.endObject();
    return out.text.take();
}

QByteArray LibraryFile::stampText(const QDateTime &exportedAt)
{
    LibraryFileWriter out{JsonTextWriter(JsonFormat::LibraryFile, 32), {}};
    putDate(out, exportedAt);
    return out.text.take();
}

QByteArray LibraryFile::exportFormOf(const QByteArray &full, const ExportCuts &cuts, const QDateTime &exportedAt,
                                     QByteArray room)
{
    const QByteArray stamp = stampText(exportedAt);
    const qsizetype most = full.size() + stamp.size();
    // Memory written before costs no fresh pages: a large library's text is tens of megabytes.
    QByteArray out = room.isDetached() && room.capacity() >= most ? std::move(room) : QByteArray();
    out.resize(most);
    char *o = out.data();
    qsizetype at = 0;
    const auto copyUpTo = [&](qsizetype end) {
        end = std::clamp(end, at, full.size());
        std::memcpy(o, full.constData() + at, std::size_t(end - at));
        o += end - at;
        at = end;
    };
    bool stamped = false;
    const auto putStamp = [&] {
        copyUpTo(cuts.stamp.first);
        std::memcpy(o, stamp.constData(), std::size_t(stamp.size()));
        o += stamp.size();
        at = std::max(at, std::min(cuts.stamp.second, full.size()));
        stamped = true;
    };
    for (const auto &[from, to] : cuts.left) {
        if (!stamped && cuts.stamp.first <= from)
            putStamp();
        copyUpTo(from);
        at = std::max(at, std::min(to, full.size()));
    }
    if (!stamped)
        putStamp();
    copyUpTo(full.size());
    out.truncate(o - out.constData());
    return out;
}

// ---- Reading -------------------------------------------------------------------------------------------------

// Every key the reader looks at, in any object of the file.
enum class Key {
    appOnly,
    archived,
    bpm,
    bpmUnsent,
    click,
    createdAt,
    curfew,
    date,
    deskBPM,
    deskIDs,
    deskName,
    deskSetup,
    deskTimecodeStart,
    doors,
    durationSeconds,
    entries,
    format,
    isAudible,
    isCut,
    lastSeenOnDesk,
    libraryID,
    macroNumber,
    musicalKey,
    name,
    nameUnsent,
    notes,
    onDesk,
    playedAt,
    sequenceNumber,
    showfileBase,
    showfileBaseID,
    showfileRevision,
    shows,
    song,
    songNumber,
    songNumbers,
    songs,
    stageTime,
    startsEncore,
    timecodeFPS,
    timecodeOnDesk,
    timecodeStart,
    timecodeStartUnsent,
    uid,
    venue,
};
static constexpr const char *keyNames[] = {
    "appOnly",
    "archived",
    "bpm",
    "bpmUnsent",
    "click",
    "createdAt",
    "curfew",
    "date",
    "deskBPM",
    "deskIDs",
    "deskName",
    "deskSetup",
    "deskTimecodeStart",
    "doors",
    "durationSeconds",
    "entries",
    "format",
    "isAudible",
    "isCut",
    "lastSeenOnDesk",
    "libraryID",
    "macroNumber",
    "musicalKey",
    "name",
    "nameUnsent",
    "notes",
    "onDesk",
    "playedAt",
    "sequenceNumber",
    "showfileBase",
    "showfileBaseID",
    "showfileRevision",
    "shows",
    "song",
    "songNumber",
    "songNumbers",
    "songs",
    "stageTime",
    "startsEncore",
    "timecodeFPS",
    "timecodeOnDesk",
    "timecodeStart",
    "timecodeStartUnsent",
    "uid",
    "venue",
};
static constexpr int keyCount = int(std::size(keyNames));
static_assert(int(Key::venue) + 1 == keyCount);

// Which known key each member name is. The reader shares one QString among the members of one name, so a name
// already met is told by where its characters are; the cache lives as long as the document it was filled from.
class LibraryFileKeys final {
public:
    // The key's index, or -1.
    int known(const QString &name)
    {
        Seen &seen = m_seen[(reinterpret_cast<quintptr>(name.constData()) >> 4) % m_seen.size()];
        if (seen.characters != name.constData() || seen.size != name.size()) {
            seen.characters = name.constData();
            seen.size = name.size();
            seen.index = lookUp(name);
        }
        return seen.index;
    }

private:
    // Keys are grouped by length, so a name is compared with a few keys at most.
    static int lookUp(const QString &name)
    {
        static constexpr int longest = 24;
        static const std::array<std::vector<std::pair<QString, int>>, longest + 1> byLength = [] {
            std::array<std::vector<std::pair<QString, int>>, longest + 1> groups;
            for (int i = 0; i < keyCount; ++i) {
                const QString key = QString::fromLatin1(keyNames[i]);
                groups[std::size_t(key.size())].emplace_back(key, i);
            }
            return groups;
        }();
        if (name.size() > longest)
            return -1;
        for (const auto &[key, index] : byLength[std::size_t(name.size())]) {
            if (std::memcmp(key.constData(), name.constData(), std::size_t(name.size()) * sizeof(char16_t)) == 0)
                return index;
        }
        return -1;
    }

    struct Seen {
        const QChar *characters = nullptr;
        qsizetype size = -1;
        int index = -1;
    };
    std::array<Seen, 128> m_seen{};
};

// The known members of one object, found in one pass over it. A null member counts as missing.
class LibraryFileMembers final {
public:
    LibraryFileMembers(const JsonObject &object, LibraryFileKeys &keys)
    {
        for (const JsonObject::Member &member : object) {
            const int key = keys.known(member.first);
            if (key >= 0 && !member.second.isNull())
                m_values[std::size_t(key)] = &member.second;
        }
    }

    [[nodiscard]] const JsonValue *operator[](Key key) const { return m_values[std::size_t(key)]; }

private:
    std::array<const JsonValue *, keyCount> m_values{};
};

// Where in the file a value stands, for the message about it: the top level, or the n-th song, show or entry.
struct LibraryFilePlace {
    const char *kind = nullptr;
    std::size_t number = 0;
    const LibraryFilePlace *within = nullptr;

    [[nodiscard]] QString text() const
    {
        QString place = QStringLiteral("%1 %2").arg(QLatin1String(kind)).arg(number);
        if (within)
            place += QStringLiteral(" of ") + within->text();
        return place;
    }
};

// A value's name in a problem text: "“bpm” of song 1", or "its “name”" at the top level.
struct LibraryFileName {
    Key key;
    const LibraryFilePlace *place;

    QString operator()() const
    {
        const QString name = QStringLiteral("“%1”").arg(QLatin1String(keyNames[std::size_t(key)]));
        return place ? name + QStringLiteral(" of ") + place->text() : QStringLiteral("its ") + name;
    }
};

// Reads typed values through the shared reader, naming a value by its key and place. A value of the wrong JSON
// type notes the first problem of the whole file and reads as its default; decode checks for a problem once
// everything has been read.
class LibraryFileReader final {
public:
    explicit LibraryFileReader(QDateTime now) : m_now(std::move(now)) {}

    QString text(const LibraryFileMembers &members, Key key, const LibraryFilePlace *place,
                 const QString &fallback = {})
    {
        return optionalText(members, key, place).value_or(fallback);
    }

    std::optional<QString> optionalText(const LibraryFileMembers &members, Key key, const LibraryFilePlace *place)
    {
        // A text of its own rather than the parsed document's: the document's texts lie among its values, and a
        // library holding them would keep most of the document's memory once the document is gone.
        std::optional<QString> text = m_fields.text(members[key], LibraryFileName{key, place});
        if (text && !text->isEmpty())
            return QString(text->constData(), text->size());
        return text;
    }

    std::optional<int> optionalInteger(const LibraryFileMembers &members, Key key, const LibraryFilePlace *place)
    {
        return m_fields.wholeNumber(members[key], LibraryFileName{key, place});
    }

    // Integers are taken as reals.
    std::optional<double> optionalReal(const LibraryFileMembers &members, Key key, const LibraryFilePlace *place)
    {
        return m_fields.number(members[key], LibraryFileName{key, place});
    }

    // Only JSON true is true; anything else, of any type, is false.
    static bool flag(const LibraryFileMembers &members, Key key) { return JsonFieldReader::flag(members[key]); }

    // The objects of a list; none when the list is missing, or when it or one of its elements is of another type.
    std::vector<const JsonObject *> objects(const LibraryFileMembers &members, Key key, const char *elementKind,
                                            const LibraryFilePlace *place)
    {
        return m_fields.objects(members[key], LibraryFileName{key, place}, [elementKind, place](std::size_t number) {
            return LibraryFilePlace{elementKind, number, place}.text() + QStringLiteral(" isn't an object");
        });
    }

    // A date text as an ISO 8601 reader takes it (a fraction, "Z", an offset, or no zone for local time), as local
    // time. Anything else counts as missing.
    std::optional<QDateTime> date(const LibraryFileMembers &members, Key key)
    {
        const JsonValue *value = members[key];
        if (!value || !value->isString())
            return std::nullopt;
        const QString text = value->toString();
        qint64 utcMSecs = 0;
        if (std::optional<qint64> written = writtenForm(text)) {
            utcMSecs = *written;
        } else {
            const QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
            // Only times the file can hold: a four-digit year in UTC.
            const int year = time.toUTC().date().year();
            if (!time.isValid() || year < 1 || year > 9999)
                return std::nullopt;
            utcMSecs = time.toMSecsSinceEpoch();
        }
        // Many times of a file are one instant (every song seen in the same desk list), and turning an instant
        // into local time can cost a call into the system, so the instants met last are kept converted. Most
        // others are each an instant of their own, and keeping them all would cost more than it saves.
        LocalTime &kept = m_localTimes[std::size_t(quint64(utcMSecs / 1000) % m_localTimes.size())];
        if (!kept.time.isValid() || kept.utcMSecs != utcMSecs)
            kept = {utcMSecs, QDateTime::fromMSecsSinceEpoch(utcMSecs, Qt::LocalTime)};
        return kept.time;
    }

    [[nodiscard]] LibraryFileMembers members(const JsonObject &object) { return LibraryFileMembers(object, m_keys); }

    [[nodiscard]] const QDateTime &now() const { return m_now; }
    // Now cut to the whole second, made once and only for a file that leaves a creation time out.
    [[nodiscard]] const QDateTime &nowWholeSecond()
    {
        if (!m_nowWholeSecond)
            m_nowWholeSecond = wholeSecond(m_now);
        return *m_nowWholeSecond;
    }

    void note(const QString &what) { m_fields.note(what); }

    // What is wrong with the file, or empty.
    [[nodiscard]] const QString &problem() const { return m_fields.problem(); }

private:
    // The form this app writes, 2024-05-01T19:30:00Z, read without the general parser: a large library holds
    // thousands of times.
    static std::optional<qint64> writtenForm(const QString &text)
    {
        if (text.size() != 20 || text[4] != u'-' || text[7] != u'-' || text[10] != u'T' || text[13] != u':'
            || text[16] != u':' || text[19] != u'Z')
            return std::nullopt;
        const auto number = [&text](qsizetype at, qsizetype digits) {
            int value = 0;
            for (qsizetype i = at; i < at + digits; ++i) {
                const char16_t c = text[i].unicode();
                if (c < u'0' || c > u'9')
                    return -1;
                value = value * 10 + (c - u'0');
            }
            return value;
        };
        const int year = number(0, 4);
        const QDate day(year, number(5, 2), number(8, 2));
        const int hour = number(11, 2);
        const int minute = number(14, 2);
        const int second = number(17, 2);
        if (year < 1 || !day.isValid() || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0
            || second > 59)
            return std::nullopt;
        return ((day.toJulianDay() - julianDayOf1970) * 86400 + hour * 3600 + minute * 60 + second) * 1000;
    }

    JsonFieldReader m_fields{JsonFieldReader::Reals::refused, "isn't a whole number"};
    LibraryFileKeys m_keys;
    QDateTime m_now;
    std::optional<QDateTime> m_nowWholeSecond;
    struct LocalTime {
        qint64 utcMSecs = 0;
        QDateTime time;
    };
    std::array<LocalTime, 64> m_localTimes;
};

// Frame rates that are not a finite number above 0 read as 30, so no timecode is ever computed at 0 fps.
static int readFrameRate(const LibraryFileMembers &top)
{
    constexpr int standard = 30;
    const JsonValue *value = top[Key::timecodeFPS];
    if (!value)
        return standard;
    if (value->isInteger()) {
        const qint64 fps = value->toInteger();
        return fps >= 1 && fps <= std::numeric_limits<int>::max() ? int(fps) : standard;
    }
    if (value->isReal()) {
        const double fps = std::round(value->toDouble());
        return std::isfinite(fps) && fps >= 1 && fps <= std::numeric_limits<int>::max() ? int(fps) : standard;
    }
    return standard;
}

// A song without a uid is read with an empty one (uidMissing is set), and is given its ID once every song of the
// file is read.
static SongPtr readSong(const JsonObject &object, std::size_t number, int fps, LibraryFileReader &read,
                        bool &uidMissing)
{
    const LibraryFileMembers o = read.members(object);
    const LibraryFilePlace place{"song", number};
    // Read in a fixed order, so the first problem of a file is always the same one.
    const std::optional<QString> uid = read.optionalText(o, Key::uid, &place);
    uidMissing = !uid;
    QString name = enteredName(read.text(o, Key::name, &place));
    const int bpm = read.optionalInteger(o, Key::bpm, &place).value_or(0);
    std::optional<QDateTime> createdAt = read.date(o, Key::createdAt);
    if (!createdAt)
        createdAt = read.nowWholeSecond();
    auto song = std::make_shared<Song>(std::move(name), std::move(*createdAt), bpm, uid.value_or(QString()));
    song->songNumber = read.optionalInteger(o, Key::songNumber, &place);
    song->sequenceNumber = read.optionalInteger(o, Key::sequenceNumber, &place);
    song->macroNumber = read.optionalInteger(o, Key::macroNumber, &place);
    song->musicalKey = read.text(o, Key::musicalKey, &place);
    song->durationSeconds = read.optionalInteger(o, Key::durationSeconds, &place);
    // A start no timecode can show counts as none, as it does wherever a start comes in.
    song->timecodeStart = Timecode::checkedStart(read.optionalReal(o, Key::timecodeStart, &place), fps);
    song->notes = read.text(o, Key::notes, &place);
    song->click = LibraryFileReader::flag(o, Key::click);
    // A song without a uid was made here and gets a new ID, so it can only be app-only.
    song->appOnly = !uid || LibraryFileReader::flag(o, Key::appOnly);
    song->archived = LibraryFileReader::flag(o, Key::archived);
    song->onDesk = LibraryFileReader::flag(o, Key::onDesk);
    song->timecodeOnDesk = LibraryFileReader::flag(o, Key::timecodeOnDesk);
    song->lastSeenOnDesk = read.date(o, Key::lastSeenOnDesk);
    song->nameUnsent = LibraryFileReader::flag(o, Key::nameUnsent);
    song->bpmUnsent = LibraryFileReader::flag(o, Key::bpmUnsent);
    song->timecodeStartUnsent = LibraryFileReader::flag(o, Key::timecodeStartUnsent);
    if (std::optional<QString> deskName = read.optionalText(o, Key::deskName, &place))
        song->deskName = enteredName(*deskName);
    song->deskBPM = read.optionalInteger(o, Key::deskBPM, &place);
    song->deskTimecodeStart = Timecode::checkedStart(read.optionalReal(o, Key::deskTimecodeStart, &place), fps);
    return song;
}

// An entry names its song by position in the file's song list. Without a position it is kept without a song;
// with an unusable one (not an integer, or outside the list) it is dropped.
static SetlistEntryPtr readEntry(const JsonObject &object, const std::vector<SongPtr> &songs, LibraryFileReader &read)
{
    const LibraryFileMembers o = read.members(object);
    SongPtr song;
    if (const JsonValue *position = o[Key::song]) {
        const std::optional<int> index = JsonFieldReader::wholeNumber(*position, JsonFieldReader::Reals::refused);
        if (!index || *index < 0 || std::size_t(*index) >= songs.size())
            return nullptr;
        song = songs[std::size_t(*index)];
    }
    return std::make_shared<SetlistEntry>(std::move(song),
                                          SetlistMarks{.isCut = LibraryFileReader::flag(o, Key::isCut),
                                                       .startsEncore = LibraryFileReader::flag(o, Key::startsEncore),
                                                       .isAudible = LibraryFileReader::flag(o, Key::isAudible),
                                                       .playedAt = read.date(o, Key::playedAt)});
}

static ShowPtr readShow(const JsonObject &object, std::size_t number, const std::vector<SongPtr> &songs,
                        LibraryFileReader &read)
{
    const LibraryFileMembers o = read.members(object);
    const LibraryFilePlace place{"show", number};
    QString name = read.text(o, Key::name, &place);
    QString venue = read.text(o, Key::venue, &place);
    std::optional<QDateTime> date = read.date(o, Key::date);
    std::optional<QDateTime> createdAt = read.date(o, Key::createdAt);
    auto show = std::make_shared<Show>(std::move(name), date ? std::move(*date) : read.now(),
                                       createdAt ? std::move(*createdAt) : read.nowWholeSecond(), std::move(venue));
    show->doors = read.date(o, Key::doors);
    show->stageTime = read.date(o, Key::stageTime);
    show->curfew = read.date(o, Key::curfew);
    const std::vector<const JsonObject *> entries = read.objects(o, Key::entries, "entry", &place);
    show->setlist.reserve(entries.size());
    for (const JsonObject *entry : entries) {
        if (SetlistEntryPtr kept = readEntry(*entry, songs, read))
            show->setlist.push_back(std::move(kept));
    }
    return show;
}

// The first two songs (numbered from 1 in file order) that share an ID, as a sentence; none when every ID is
// its own.
static std::optional<QString> repeatedSongID(const std::vector<SongPtr> &songs)
{
    QHash<QString, std::size_t> first;
    first.reserve(qsizetype(songs.size()));
    for (std::size_t i = 0; i < songs.size(); ++i) {
        const auto at = first.constFind(songs[i]->uid);
        if (at != first.cend()) {
            return QStringLiteral("This library file is damaged: song %1 and song %2 share the ID %3.")
                .arg(QString::number(*at), QString::number(i + 1), songs[i]->uid);
        }
        first.insert(songs[i]->uid, i + 1);
    }
    return std::nullopt;
}

LibraryFileRead LibraryFile::decode(const QByteArray &text, const QDateTime &now, SongUidSource &uidSource)
{
    const auto refuse = [](const QString &message) { return LibraryFileRead{nullptr, LibraryFileError{message}}; };

    const JsonReadResult parsed = readJson(text);
    if (!parsed.value || !parsed.value->isObject())
        return refuse(notLibraryFile);
    LibraryFileReader read(now);
    const LibraryFileMembers top = read.members(parsed.value->toObject());

    if (const JsonValue *format = top[Key::format]) {
        if (!format->isInteger())
            return refuse(QStringLiteral("This library file is damaged: its “format” isn't a whole number."));
        if (format->toInteger() > 1)
            return refuse(newerVersion);
    }

    const std::vector<const JsonObject *> songObjects = read.objects(top, Key::songs, "song", nullptr);
    std::vector<SongPtr> songs;
    songs.reserve(songObjects.size());
    const int fps = readFrameRate(top);
    std::vector<SongPtr> withoutUid;
    for (const JsonObject *song : songObjects) {
        bool uidMissing = false;
        songs.push_back(readSong(*song, songs.size() + 1, fps, read, uidMissing));
        if (uidMissing)
            withoutUid.push_back(songs.back());
    }
    // Songs without a uid were made here and get new IDs, none that another song of the file holds: the file
    // would be refused below for an ID drawn twice.
    if (!withoutUid.empty()) {
        SongUidIndex index;
        index.follow(songs);
        SongUidDraw uids({&index}, uidSource);
        for (const SongPtr &song : withoutUid)
            song->uid = uids.next();
    }

    const std::vector<const JsonObject *> showObjects = read.objects(top, Key::shows, "show", nullptr);
    std::vector<ShowPtr> shows;
    shows.reserve(showObjects.size());
    for (const JsonObject *show : showObjects)
        shows.push_back(readShow(*show, shows.size() + 1, songs, read));

    QStringList deskIDs;
    if (const JsonValue *ids = top[Key::deskIDs]) {
        if (!ids->isArray()) {
            read.note(QStringLiteral("its “deskIDs” isn't a list"));
        } else {
            for (const JsonValue &id : ids->toArray()) {
                if (!id.isString()) {
                    read.note(QStringLiteral("its “deskIDs” hold something that isn't text"));
                    break;
                }
                deskIDs.append(id.toString());
            }
        }
    }

    const std::optional<QString> libraryID = read.optionalText(top, Key::libraryID, nullptr);
    const QString name = enteredName(read.text(top, Key::name, nullptr, QStringLiteral("Song Library")));
    const QString showfileBaseID = read.text(top, Key::showfileBaseID, nullptr);
    const QString showfileRevision = read.text(top, Key::showfileRevision, nullptr);
    const std::optional<QString> showfileBase = read.optionalText(top, Key::showfileBase, nullptr);
    const QString songNumbers = read.text(top, Key::songNumbers, nullptr);
    std::optional<DeskSetup> deskSetup;
    if (const JsonValue *setup = top[Key::deskSetup]; setup && setup->isObject()) {
        DeskSetupRead setupRead = DeskSetup::fromJson(*setup);
        if (!setupRead.problem.isEmpty())
            read.note(setupRead.problem);
        else
            deskSetup = std::move(setupRead.setup);
    }
    if (!read.problem().isEmpty())
        return refuse(QStringLiteral("This library file is damaged: %1.").arg(read.problem()));

    // IDs end up in file names and in command lines for the desk, so a file cannot bring in any other characters.
    if (!std::all_of(songs.cbegin(), songs.cend(), [](const SongPtr &song) { return isValidSongID(song->uid); }))
        return refuse(badSongIDs);
    // A song is its ID: the selection, the desk's list and the showfile's entries all name a song by it, so two
    // songs of one ID would be edited, sent and deleted as one. Which of them an ID meant can't be told, so the
    // file is refused whole, as an import refuses it, and left as it is to be mended.
    if (const std::optional<QString> repeated = repeatedSongID(songs))
        return refuse(*repeated);
    if ((libraryID && !isValidShowfileID(*libraryID))
        || !std::all_of(deskIDs.cbegin(), deskIDs.cend(), isValidShowfileID)
        || (!showfileBaseID.isEmpty() && !isValidShowfileID(showfileBaseID))
        || (!showfileRevision.isEmpty() && !isValidShowfileID(showfileRevision)))
        return refuse(badLibraryIDs);

    auto library =
        std::make_shared<SongLibrary>(name, std::move(deskIDs), libraryID, std::move(shows), std::move(songs), fps);
    library->showfileBaseID = showfileBaseID;
    library->showfileRevision = showfileRevision;
    library->showfileBase = showfileBase;
    if (deskSetup)
        library->setStoredDeskSetup(deskSetup);
    if (const std::optional<SongNumbers> numbers = SongNumbers::parse(songNumbers))
        library->setSongNumbers(*numbers);
    return LibraryFileRead{std::move(library), std::nullopt};
}

// ---- Size ----------------------------------------------------------------------------------------------------

std::optional<QString> LibraryFile::sizeProblem(qint64 bytes, qint64 limit)
{
    if (bytes <= limit)
        return std::nullopt;
    constexpr qint64 mebibyte = 1024 * 1024;
    const QString size =
        limit % mebibyte == 0 ? QStringLiteral("%1 MiB").arg(limit / mebibyte) : QStringLiteral("%1 bytes").arg(limit);
    return QStringLiteral("it would be larger than %1, more than the app can read back").arg(size);
}

std::optional<QString> LibraryFile::write(const QString &path, const QByteArray &text, qint64 limit)
{
    if (std::optional<QString> problem = sizeProblem(text.size(), limit))
        return problem;
    return writeBySaving(path, text);
}
