#pragma once

#include "library/desk_difference.h"
#include "library/desk_setup.h"
#include "library/show.h"
#include "library/song.h"
#include "library/song_numbers.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

struct DeskSong;

// One band's library: its songs, its shows and what links it to a showfile on the desk. The library store owns
// every library; a library owns its songs and shows.
class SongLibrary final {
public:
    // With no libraryID the library gets a new random one (an upper-case version-4 UUID).
    explicit SongLibrary(QString name, QStringList deskIDs = {}, std::optional<QString> libraryID = std::nullopt,
                         std::vector<ShowPtr> shows = {}, std::vector<SongPtr> songs = {}, int timecodeFps = 30);

    // A copy that shares no song, show or setlist entry with this library, so it can be read on another thread
    // while this one changes.
    [[nodiscard]] std::shared_ptr<const SongLibrary> detachedCopy() const;

    // The first song whose uid is exactly the given text, or none.
    [[nodiscard]] SongPtr song(const QString &uid) const;
    // A new list, by song number (none counts as 999), then by lower-cased name. The library file's order.
    [[nodiscard]] std::vector<SongPtr> sortedSongs() const;

    // Merges the desk's song list field by field (name, BPM, timecode start): the desk's value is taken, the
    // app's unsent value is kept to be sent again, both are held while paused, or the user is asked through a
    // difference. Numbers, presence on the desk and the archive flag follow the desk. The merge appends to
    // differences, resendStarts and resendFields; openChoices names the differences still open
    // (uid + "-Name", "-BPM" or "-Timecode start"). now is when the list came. Answers the summary, or none when
    // nothing worth reporting changed; keptChanged (when given) tells whether values the file keeps changed all
    // the same (desk baselines, unsent flags, macro numbers, archive flags). Defined in desk_list_merge.cpp.
    [[nodiscard]] std::optional<QString> merge(const QList<DeskSong> &deskSongs, std::optional<int> archiveMarker,
                                               std::vector<DeskDifference> &differences, bool firstList, bool paused,
                                               bool compareAll, std::vector<SongPtr> &resendStarts,
                                               std::vector<SongPtr> &resendFields, const QSet<QString> &openChoices,
                                               const QDateTime &now, bool *keptChanged = nullptr);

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
};
