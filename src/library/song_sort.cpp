#include "library/song_sort.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr LibrarySort::Value allValues[] = {LibrarySort::Value::number, LibrarySort::Value::name,
                                            LibrarySort::Value::bpm, LibrarySort::Value::start};

// A song's key: a number or a lower-cased name, or none.
struct Key {
    bool present = false;
    double number = 0;
    QString text;
};

Key keyOf(const Song &song, LibrarySort::Value sort)
{
    switch (sort) {
    case LibrarySort::Value::number:
        if (song.songNumber)
            return {true, double(*song.songNumber), {}};
        return {};
    case LibrarySort::Value::name: return {true, 0, song.name.toLower()};
    case LibrarySort::Value::bpm:
        if (song.bpm >= 1)
            return {true, double(song.bpm), {}};
        return {};
    case LibrarySort::Value::start:
        // A NaN start has no place in an order; it sorts with the songs that have no start.
        if (song.timecodeStart && !std::isnan(*song.timecodeStart))
            return {true, *song.timecodeStart, {}};
        return {};
    }
    return {};
}

struct Entry {
    SongPtr song;
    std::size_t position = 0;
    Key key;
};

} // namespace

QString LibrarySort::heading(Value value)
{
    switch (value) {
    case Value::number: return QStringLiteral("#");
    case Value::name: return QStringLiteral("Song");
    case Value::bpm: return QStringLiteral("BPM");
    case Value::start: return QStringLiteral("SMPTE start");
    }
    return {};
}

std::vector<SongPtr> LibrarySort::sorted(const std::vector<SongPtr> &songs, std::optional<Value> sort, bool descending)
{
    if (!sort)
        return songs;
    std::vector<Entry> entries;
    entries.reserve(songs.size());
    for (std::size_t i = 0; i < songs.size(); ++i)
        entries.push_back({songs[i], i, keyOf(*songs[i], *sort)});

    const bool byName = *sort == Value::name;
    std::sort(entries.begin(), entries.end(), [&](const Entry &a, const Entry &b) {
        if (!a.key.present || !b.key.present) {
            if (a.key.present != b.key.present)
                return a.key.present;
            return a.position < b.position;
        }
        int order = 0;
        if (byName)
            order = QString::compare(a.key.text, b.key.text, Qt::CaseSensitive);
        else
            order = a.key.number < b.key.number ? -1 : (b.key.number < a.key.number ? 1 : 0);
        if (order == 0)
            return a.position < b.position;
        return descending ? order > 0 : order < 0;
    });

    std::vector<SongPtr> result;
    result.reserve(entries.size());
    for (Entry &entry : entries)
        result.push_back(std::move(entry.song));
    return result;
}

std::vector<SongPtr> LibrarySort::archivedLast(const std::vector<SongPtr> &songs)
{
    std::vector<SongPtr> result;
    result.reserve(songs.size());
    std::copy_if(songs.begin(), songs.end(), std::back_inserter(result), [](const SongPtr &s) { return !s->archived; });
    std::copy_if(songs.begin(), songs.end(), std::back_inserter(result), [](const SongPtr &s) { return s->archived; });
    return result;
}

std::optional<LibrarySort::Value> LibrarySort::forHeading(const QString &heading)
{
    for (const Value value : allValues) {
        if (LibrarySort::heading(value) == heading)
            return value;
    }
    return std::nullopt;
}
