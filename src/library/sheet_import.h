#pragma once

#include "library/sheet_reader.h"
#include "library/song.h"
#include "library/song_uid_draw.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <variant>
#include <vector>

// What importing one sheet line does to the library.
enum class SheetAction { add, update, conflict };

// The fields a sheet line can change on a song already in the library, in the order they are listed.
enum class SheetChangeKind { bpm, timecodeStart, length, notes, click };

// One field a sheet line changes on its song.
struct SheetChange {
    SheetChangeKind kind = SheetChangeKind::bpm;
    // A whole number for bpm and length (seconds), seconds for timecodeStart, text for notes, truth for click.
    std::variant<int, double, QString, bool> value;

    // "BPM 120", "TC 00:01:00:00", "length 4:05", "notes", "click" or "no click".
    [[nodiscard]] QString label(int fps) const;

    friend bool operator==(const SheetChange &, const SheetChange &) = default;
};

// One line of the sheet, matched with the library.
struct SheetItem {
    SheetRow row;
    SongPtr song; // the matched song; a conflict carries one only when its number names another song
    SheetAction action = SheetAction::add;
    std::vector<SheetChange> changes; // empty unless an update
    std::optional<QString> reason;    // why a conflict is one
    bool include = true;              // the user's choice

    // To be applied: included, and an add or an update that changes something. Never a conflict.
    [[nodiscard]] bool chosen() const
    {
        return include && (action == SheetAction::add || (action == SheetAction::update && !changes.empty()));
    }
};

// What an import did.
struct SheetOutcome {
    int added = 0;
    int updated = 0;
    QStringList notSent; // names of songs whose BPM the desk link did not take
};

// How an import reaches the desk and the store: the song edits carry a start or a BPM of a song on the desk (or
// hold it for the desk), and the store records the import as one change.
struct SheetEdits {
    std::function<void(const SongPtr &song, double start)> planTimecode;
    // A problem text when the BPM was not taken.
    std::function<std::optional<QString>(const SongPtr &song, const QString &bpm)> setBpm;
    std::function<void()> changed;
    // The draw of the added songs' IDs (the store's); without it they are drawn against the library alone.
    std::function<SongUidDraw()> songUids;
    // The creation time of added songs.
    QDateTime now;
};
