#pragma once

#include "library/desk_setup.h"
#include "library/show.h"
#include "library/song.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

class Clock;
class SongLibrary;

// The undoable content of one library, captured by value next to the very objects it came from, so a restore
// writes the values back into the same Song, Show and SetlistEntry objects that screens and setlists hold.
class LibrarySnapshot final {
public:
    explicit LibrarySnapshot(const SongLibrary &library);

    // The same objects in the same places with equal values.
    [[nodiscard]] bool same(const LibrarySnapshot &other) const;
    // Puts the captured values back into the library and into its captured objects.
    void restore(SongLibrary &library) const;

    struct SongValues {
        QString uid;
        bool appOnly = false;
        QString name;
        int bpm = 0;
        std::optional<int> songNumber;
        std::optional<int> sequenceNumber;
        std::optional<int> macroNumber;
        bool onDesk = false;
        std::optional<QDateTime> lastSeenOnDesk;
        QString musicalKey;
        bool click = false;
        std::optional<int> durationSeconds;
        std::optional<double> timecodeStart;
        bool timecodeOnDesk = false;
        bool timecodeStartUnsent = false;
        QString notes;
        friend bool operator==(const SongValues &, const SongValues &) = default;
    };
    struct ShowValues {
        QString name;
        QDateTime date;
        QString venue;
        std::optional<QDateTime> doors;
        std::optional<QDateTime> stageTime;
        std::optional<QDateTime> curfew;
        friend bool operator==(const ShowValues &, const ShowValues &) = default;
    };
    struct EntryValues {
        SongPtr song;
        bool isCut = false;
        bool startsEncore = false;
        std::optional<QDateTime> playedAt;
        bool isAudible = false;
        friend bool operator==(const EntryValues &, const EntryValues &) = default;
    };
    struct ShowCapture {
        ShowPtr show;
        ShowValues values;
        std::vector<std::pair<SetlistEntryPtr, EntryValues>> entries;
    };

private:
    QString m_name;
    int m_timecodeFps = 30;
    std::optional<DeskSetup> m_deskSetup;
    std::vector<std::pair<SongPtr, SongValues>> m_songs;
    std::vector<ShowCapture> m_shows;
};

// Undo and redo of the active library. Edits each less than 0.8 s after the one before make one step; at most
// 100 steps are kept. The history knows no library of its own: it is always given the one to act on.
class UndoHistory final {
public:
    explicit UndoHistory(const Clock &clock) : m_clock(clock) {}

    [[nodiscard]] bool canUndo() const { return !m_undo.empty(); }
    [[nodiscard]] bool canRedo() const { return !m_redo.empty(); }

    // Records the change just made to the library: true when it made a new step or joined the newest one,
    // false when nothing undoable changed.
    bool record(const SongLibrary &library);
    // Forgets every step; the library as it is becomes the baseline.
    void reset(const SongLibrary &library);
    // The library as it is becomes the baseline; the steps stay.
    void rebase(const SongLibrary &library);
    // True when a step was moved.
    bool undo(SongLibrary &library);
    bool redo(SongLibrary &library);

    static constexpr int maxSteps = 100;
    static constexpr qint64 groupingMicros = 800'000;

private:
    bool move(std::vector<LibrarySnapshot> &from, std::vector<LibrarySnapshot> &to, SongLibrary &library);

    const Clock &m_clock;
    std::vector<LibrarySnapshot> m_undo; // oldest first
    std::vector<LibrarySnapshot> m_redo; // the next redo last
    std::optional<LibrarySnapshot> m_current;
    std::optional<qint64> m_lastChangeMicros;
};
