#pragma once

#include "library/song_uid_draw.h"
#include "sync/showfile_library.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class SongLibrary;

// One line of a difference as the differences dialog shows it.
struct ShowfileDifferenceRow {
    QString label;
    QString appText;
    QString showfileText;

    friend bool operator==(const ShowfileDifferenceRow &, const ShowfileDifferenceRow &) = default;
};

// One disagreement between the app's library and the showfile's copy, for the user to settle.
struct ShowfileDifference {
    QString id;   // "song:", "local:" or "show:" followed by the key
    QString kind; // "song" (fields of a song in both), "local" (an app-only song deleted on one side), "show"
    QString key;  // the song's uid or the show's key
    QString name; // the song or show as the dialog names it
    std::vector<ShowfileDifferenceRow> rows;
    QStringList conflicts;                        // "song": the conflicting labels in table order
    std::optional<ShowfileFields> showfileFields; // "song": the showfile's fields as read
    std::optional<ShowfileShowItem> showfileShow; // "show": none when the showfile deleted it
    std::optional<ShowfileSongItem> showfileSong; // "local": none when the showfile deleted it
};

// What one merge takes into the library and what it leaves to the user.
struct ShowfileOutcome {
    std::vector<std::pair<QString, ShowfileFields>> changes; // new fields by song key, in the order found
    std::vector<ShowfileShowItem> showsToTake;
    std::vector<ShowfileSongItem> songsToAdd; // added as app-only songs
    std::vector<ShowfileDifference> differences;

    [[nodiscard]] int count() const { return int(changes.size() + showsToTake.size() + songsToAdd.size()); }
    [[nodiscard]] bool changesApp() const { return count() > 0; }
};

struct ShowfileFieldsMerge {
    ShowfileFields fields;
    QStringList conflicts; // labels in table order
};

// The three-way merge of the showfile's copy into the app's library: the app's copy, the copy both last agreed
// on (the base) and the showfile's. What only one side changed wins; what both changed, or what cannot be told
// without a base, is left to the user.
class ShowfileMerge final {
public:
    ShowfileMerge() = delete;

    using NameOf = std::function<QString(const QString &key)>;
    using DeskOwnsStart = std::function<bool(const QString &key)>;

    // reviewAll makes every differing field of a song in both a conflict. deskOwnsStart names the songs whose
    // timecode start belongs to the desk, which the showfile cannot change.
    [[nodiscard]] static ShowfileOutcome merge(const ShowfileLibrary &app, const std::optional<ShowfileLibrary> &base,
                                               bool reviewAll, const ShowfileLibrary &showfile, const NameOf &nameOf,
                                               const DeskOwnsStart &deskOwnsStart);
    [[nodiscard]] static ShowfileFieldsMerge mergeFields(const std::optional<ShowfileFields> &base,
                                                         const ShowfileFields &app, const ShowfileFields &showfile,
                                                         bool reviewAll);

    // The draw of IDs for songs the library gains from another app's songs on the desk (the store's); without
    // one they are drawn against the library alone.
    using SongUids = std::function<SongUidDraw()>;

    // now is when songs added to the library are made.
    static void apply(const ShowfileOutcome &outcome, SongLibrary &library, const QDateTime &now,
                      const SongUids &songUids = {});
    // Writes the show into the library, making it when the library has no show of its key. songsByUid, when
    // given, is the index of the library's songs.
    static void takeShow(const ShowfileShowItem &item, SongLibrary &library,
                         const QHash<QString, SongPtr> *songsByUid = nullptr);
    // With takeShowfile false the app's side stands and nothing changes.
    static void settle(const ShowfileDifference &difference, SongLibrary &library, bool takeShowfile,
                       const QDateTime &now, const SongUids &songUids = {});
};
