#pragma once

#include "library/desk_difference.h"
#include "library/desk_setup.h"
#include "library/desk_song.h"
#include "library/show.h"
#include "library/song.h"
#include "library/song_numbers.h"
#include "library/song_uid_index.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

// A desk song list to merge into a library, and the rules of this merge.
struct DeskListMerge {
    QList<DeskSong> songs;
    std::optional<int> archiveMarker; // the macro number of the desk's ARCHIVE marker
    QDateTime now;                    // when the list came
    bool firstList = false;           // the library's first list of this run: summed up even when nothing changed
    bool paused = false;              // the app's and the desk's differing values are both held
    bool compareAll = false;
    // The differences still open, by uid + "-Name", "-BPM" or "-Timecode start".
    QSet<QString> openChoices;
};

// What a merge found.
struct DeskListMerged {
    // The summary, or none when nothing worth reporting changed.
    std::optional<QString> summary;
    std::vector<DeskDifference> differences;
    std::vector<SongPtr> resendStarts;
    std::vector<SongPtr> resendFields;
    // Values the file keeps changed all the same (desk baselines, unsent flags, macro numbers, archive flags).
    bool keptChanged = false;
    // When no song came: the songs of which a value other than when the desk last listed them changed, each once.
    // None when songs came, as then the library's songs are another list.
    std::optional<std::vector<SongPtr>> valuesChanged;
};

// One band's library: its songs, its shows and what links it to a showfile on the desk. The library store owns
// every library; a library owns its songs and shows.
class SongLibrary final {
public:
    // With no libraryID the library gets a new random one (an upper-case version-4 UUID).
    explicit SongLibrary(QString name, QStringList deskIDs = {}, std::optional<QString> libraryID = std::nullopt,
                         std::vector<ShowPtr> shows = {}, std::vector<SongPtr> songs = {}, int timecodeFps = 30);

    // A copy that shares no song, show or setlist entry with this library, so it can be read on another thread
    // while this one changes. copies (when given) receives each song's copy by the song.
    [[nodiscard]] std::shared_ptr<SongLibrary> detachedCopy(QHash<const Song *, SongPtr> *copies = nullptr) const;
    // The show as a detached copy holds it: its entries are copies, each with the copy of its song (none for a
    // song that has none).
    [[nodiscard]] static ShowPtr detachedShow(const Show &show, const QHash<const Song *, SongPtr> &copies);

    // The first song whose uid is exactly the given text, or none.
    [[nodiscard]] SongPtr song(const QString &uid) const;
    // Where the first song of each uid stands, brought up to the songs as they are now: cheap when few of them
    // changed since it was last asked for, as the merge keeps it between lists.
    [[nodiscard]] const SongUidIndex &uidIndex();
    // A new list, by song number (none counts as 999), then by lower-cased name. The library file's order.
    [[nodiscard]] std::vector<SongPtr> sortedSongs() const;

    // Merges the desk's song list field by field (name, BPM, timecode start): the desk's value is taken, the
    // app's unsent value is kept to be sent again, both are held while paused, or the user is asked through a
    // difference. Numbers, presence on the desk and the archive flag follow the desk. Defined in
    // desk_list_merge.cpp.
    [[nodiscard]] DeskListMerged merge(const DeskListMerge &list);

    // The stored setup in its normal form, or the saved default when none is stored.
    [[nodiscard]] DeskSetup deskSetup() const;
    // Stores a deep copy, so later changes to the given setup do not reach the library.
    void setDeskSetup(const DeskSetup &setup);
    // The setup as stored (none: the saved default applies), for the library file and undo.
    [[nodiscard]] const std::optional<DeskSetup> &storedDeskSetup() const { return m_deskSetup; }
    void setStoredDeskSetup(const std::optional<DeskSetup> &setup);

    // The stored layout, or the standard one when the stored text is empty or not a valid layout.
    [[nodiscard]] SongNumbers songNumbers() const;
    // Stores empty text for the standard layout, else the layout's text form.
    void setSongNumbers(const SongNumbers &numbers);
    [[nodiscard]] const QString &songNumbersText() const { return m_songNumbers; }

    QString libraryID; // also the name of the library's own file
    QString name;
    QStringList deskIDs; // the desk showfile IDs linked to this library
    int timecodeFps = 30;
    std::vector<SongPtr> songs; // in the order they were added
    std::vector<ShowPtr> shows; // in the order they were added
    // The last agreed copy of the library kept in the showfile; an empty revision means none.
    QString showfileBaseID;
    QString showfileRevision;
    std::optional<QString> showfileBase;

private:
    std::optional<DeskSetup> m_deskSetup;
    QString m_songNumbers;
    SongUidIndex m_uidIndex; // kept between lists and draws of new IDs; a copied library starts without one
};
