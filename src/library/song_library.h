#pragma once

#include "library/desk_setup.h"
#include "library/show.h"
#include "library/song.h"
#include "library/song_numbers.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// One band's library: its songs, its shows and what links it to a showfile on the desk. The library store owns
// every library; a library owns its songs and shows.
class SongLibrary final {
public:
    // With no libraryID the library gets a new random one (an upper-case version-4 UUID).
    explicit SongLibrary(QString name, QStringList deskIDs = {}, std::optional<QString> libraryID = std::nullopt,
                         std::vector<ShowPtr> shows = {}, std::vector<SongPtr> songs = {}, int timecodeFps = 30);

    // The first song whose uid is exactly the given text, or none.
    [[nodiscard]] SongPtr song(const QString &uid) const;
    // A new list, by song number (none counts as 999), then by lower-cased name. The library file's order.
    [[nodiscard]] std::vector<SongPtr> sortedSongs() const;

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
