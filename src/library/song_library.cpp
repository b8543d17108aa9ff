/*
 * Builds and copies one band's library and answers lookups, the file order and the stored desk
 * settings. Shows refer to songs by shared pointer, so a detached copy is made in two passes: the
 * songs first, with a map from each old song to its copy, then the shows, whose entries are
 * pointed at the copies through that map. The desk setup and the song numbers are stored as "none"
 * or empty text while the default applies, and the getters fill in the default when asked.
 */
#include "library/song_library.h"

#include <QHash>
#include <QRandomGenerator>

#include <algorithm>
#include <cstring>

// A random version-4 UUID in upper case, from the system's secure random source.
static QString uuid()
{
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    quint8 bytes[16];
    std::memcpy(bytes, words, sizeof bytes);
    // The upper half of byte 6 becomes the version, 4: 0xAB turns into 0x4B. The top two bits of
    // byte 8 become the variant, binary 10: 0xF7 turns into 0xB7.
    bytes[6] = quint8((bytes[6] & 0x0F) | 0x40);
    bytes[8] = quint8((bytes[8] & 0x3F) | 0x80);
    const QByteArray hex = QByteArray(reinterpret_cast<const char *>(bytes), 16).toHex().toUpper();
    return QString::fromLatin1(hex.mid(0, 8) + '-' + hex.mid(8, 4) + '-' + hex.mid(12, 4) + '-' + hex.mid(16, 4) + '-'
                               + hex.mid(20, 12));
}

// A new ID is drawn only when none is passed; an empty text counts as given and is kept.
SongLibrary::SongLibrary(QString name, QStringList deskIDs, std::optional<QString> libraryID,
                         std::vector<ShowPtr> shows, std::vector<SongPtr> songs, int timecodeFps)
    : libraryID(libraryID ? std::move(*libraryID) : uuid()), name(std::move(name)), deskIDs(std::move(deskIDs)),
      timecodeFps(timecodeFps), songs(std::move(songs)), shows(std::move(shows))
{}

std::shared_ptr<SongLibrary> SongLibrary::detachedCopy(QHash<const Song *, SongPtr> *copies) const
{
    // This first copy still shares its songs and shows with the original; the loops below replace
    // each pointer with one to a copy.
    auto copy = std::make_shared<SongLibrary>(*this);
    QHash<const Song *, SongPtr> own;
    QHash<const Song *, SongPtr> &copied = copies ? *copies : own;
    // Entries from an earlier use must go, or an old address could lead to a song of another copy.
    copied.clear();
    copied.reserve(qsizetype(songs.size()));
    for (SongPtr &song : copy->songs) {
        SongPtr made = std::make_shared<Song>(*song);
        copied.insert(song.get(), made);
        song = std::move(made);
    }
    for (ShowPtr &show : copy->shows)
        show = detachedShow(*show, copied);
    return copy;
}

ShowPtr SongLibrary::detachedShow(const Show &show, const QHash<const Song *, SongPtr> &copies)
{
    auto copy = std::make_shared<Show>(show);
    for (SetlistEntryPtr &entry : copy->setlist) {
        entry = std::make_shared<SetlistEntry>(*entry);
        // An entry whose song is not one of the library's keeps none, as the file would have it.
        if (entry->song)
            entry->song = copies.value(entry->song.get());
    }
    return copy;
}

SongPtr SongLibrary::song(const QString &uid) const
{
    // Walks the list on each call; for many lookups uidIndex() spares the repeated walk.
    for (const SongPtr &s : songs) {
        if (s->uid == uid)
            return s;
    }
    return nullptr;
}

const SongUidIndex &SongLibrary::uidIndex()
{
    m_uidIndex.follow(songs);
    return m_uidIndex;
}

std::vector<SongPtr> SongLibrary::sortedSongs() const
{
    struct Keyed {
        int number;
        SongPtr song;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(songs.size());
    // A song without a number ties with one numbered 999, and the two are then ordered by name.
    for (const SongPtr &s : songs)
        keyed.push_back({s->songNumber.value_or(999), s});
    // Stable, so songs with equal keys keep the library's order and the file stays the same from save to save.
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed &a, const Keyed &b) { return a.number < b.number; });
    std::vector<SongPtr> sorted;
    sorted.reserve(keyed.size());
    // Songs of one number go by their name in lower case; lowering names costs, so only those are lowered.
    std::vector<std::pair<QString, SongPtr>> named;
    // Takes one run of equal numbers at a time. With 5 "b", none "Zed" and 5 "A", the run of 5
    // gives "A", "b", and "Zed" follows alone without being lowered.
    for (auto run = keyed.begin(); run != keyed.end();) {
        auto runEnd = run + 1;
        while (runEnd != keyed.end() && runEnd->number == run->number)
            ++runEnd;
        if (runEnd - run == 1) {
            sorted.push_back(std::move(run->song));
        } else {
            named.clear();
            for (auto it = run; it != runEnd; ++it)
                named.emplace_back(it->song->name.toLower(), std::move(it->song));
            std::stable_sort(named.begin(), named.end(),
                             [](const auto &a, const auto &b) { return a.first < b.first; });
            for (auto &[lowered, song] : named)
                sorted.push_back(std::move(song));
        }
        run = runEnd;
    }
    return sorted;
}

DeskSetup SongLibrary::deskSetup() const
{
    return m_deskSetup ? m_deskSetup->normalized() : DeskSetup::savedDefault();
}

void SongLibrary::setDeskSetup(const DeskSetup &setup)
{
    m_deskSetup = setup.copy();
}

void SongLibrary::setStoredDeskSetup(const std::optional<DeskSetup> &setup)
{
    // None has to clear the setup, so that undo can bring back a library that had none stored.
    if (setup)
        m_deskSetup = setup->copy();
    else
        m_deskSetup.reset();
}

SongNumbers SongLibrary::songNumbers() const
{
    return SongNumbers::parse(m_songNumbers).value_or(SongNumbers::standard());
}

void SongLibrary::setSongNumbers(const SongNumbers &numbers)
{
    // The empty text reads back as the standard layout, because songNumbers() falls back to it
    // when parsing gives nothing.
    m_songNumbers = numbers.isStandard() ? QString() : numbers.text();
}
