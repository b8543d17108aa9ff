#include "library/song_sort.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>

namespace {

constexpr LibrarySort::Value allValues[] = {LibrarySort::Value::number, LibrarySort::Value::name,
                                            LibrarySort::Value::bpm, LibrarySort::Value::start};

// A song's place in the sort: its key (a number, or the lower-cased name the song keeps) or none, its place in the
// given list, which settles ties, and whether it goes after the rest. Songs are sorted as these small entries, the
// songs themselves untouched until the end: a large library sorts a hundred thousand of them at a click on a
// heading.
struct Entry {
    double number = 0;
    QStringView text;
    std::uint32_t position = 0;
    bool present = false;
    bool last = false;
};

Entry entryOf(const Song &song, LibrarySort::Value sort, std::uint32_t position)
{
    Entry entry;
    entry.position = position;
    switch (sort) {
    case LibrarySort::Value::number:
        if (song.songNumber) {
            entry.number = double(*song.songNumber);
            entry.present = true;
        }
        break;
    case LibrarySort::Value::name:
        entry.text = song.lowerName();
        entry.present = true;
        break;
    case LibrarySort::Value::bpm:
        if (song.bpm >= 1) {
            entry.number = double(song.bpm);
            entry.present = true;
        }
        break;
    case LibrarySort::Value::start:
        // A NaN start has no place in an order; it sorts with the songs that have no start.
        if (song.timecodeStart && !std::isnan(*song.timecodeStart)) {
            entry.number = *song.timecodeStart;
            entry.present = true;
        }
        break;
    }
    return entry;
}

// The songs in the sort's order, those marked last after the others. Every entry has a place of its own, so the
// order is total and a plain sort keeps ties in the given order.
std::vector<SongPtr> inOrder(const std::vector<SongPtr> &songs, std::vector<Entry> &entries, bool byName,
                             bool descending)
{
    std::sort(entries.begin(), entries.end(), [byName, descending](const Entry &a, const Entry &b) {
        if (a.last != b.last)
            return b.last;
        if (!a.present || !b.present) {
            if (a.present != b.present)
                return a.present;
            return a.position < b.position;
        }
        int order = 0;
        if (byName)
            order = a.text.compare(b.text, Qt::CaseSensitive);
        else
            order = a.number < b.number ? -1 : (b.number < a.number ? 1 : 0);
        if (order == 0)
            return a.position < b.position;
        return descending ? order > 0 : order < 0;
    });
    std::vector<SongPtr> result;
    result.reserve(entries.size());
    for (const Entry &entry : entries)
        result.push_back(songs[entry.position]);
    return result;
}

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
        entries.push_back(entryOf(*songs[i], *sort, std::uint32_t(i)));
    return inOrder(songs, entries, *sort == Value::name, descending);
}

std::vector<SongPtr> LibrarySort::archivedLast(const std::vector<SongPtr> &songs)
{
    std::vector<SongPtr> result;
    result.reserve(songs.size());
    std::copy_if(songs.begin(), songs.end(), std::back_inserter(result), [](const SongPtr &s) { return !s->archived; });
    std::copy_if(songs.begin(), songs.end(), std::back_inserter(result), [](const SongPtr &s) { return s->archived; });
    return result;
}

std::vector<SongPtr> LibrarySort::sortedArchivedLast(const std::vector<SongPtr> &songs, std::optional<Value> sort,
                                                     bool descending)
{
    if (!sort)
        return archivedLast(songs);
    std::vector<Entry> entries;
    entries.reserve(songs.size());
    for (std::size_t i = 0; i < songs.size(); ++i) {
        entries.push_back(entryOf(*songs[i], *sort, std::uint32_t(i)));
        entries.back().last = songs[i]->archived;
    }
    return inOrder(songs, entries, *sort == Value::name, descending);
}

std::optional<LibrarySort::Value> LibrarySort::forHeading(const QString &heading)
{
    for (const Value value : allValues) {
        if (LibrarySort::heading(value) == heading)
            return value;
    }
    return std::nullopt;
}
