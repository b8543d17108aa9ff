#pragma once

#include "library/desk_setup.h"
#include "library/edited_part.h"
#include "library/show.h"
#include "library/song.h"

#include <QDateTime>
#include <QHash>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

class Clock;
class SongLibrary;

// The undoable values of one library, kept next to the very objects they came from, so undo writes them back
// into the same Song, Show and SetlistEntry objects that screens and setlists hold.
struct UndoValues {
    struct Song {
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
        friend bool operator==(const Song &, const Song &) = default;
    };
    using Show = ShowValues;
    struct Entry {
        SongPtr song;
        SetlistMarks marks;
        friend bool operator==(const Entry &, const Entry &) = default;
    };
    using Setlist = std::vector<std::pair<SetlistEntryPtr, Entry>>;
};

// A list of objects as it was before a step: the objects at [at, at + count) of the list after the step stood
// where the old objects are now. Lists mostly change at one place (a song added at the end, one deleted), so
// this holds only that place.
template <typename Ptr>
struct ListChange {
    std::size_t at = 0;
    std::size_t count = 0;
    std::vector<Ptr> old;
};

// One undo or redo step: the values before the step of what it changed, and nothing else, so a step costs memory
// in proportion to the change and not to the library.
struct UndoStep {
    std::optional<QString> name;
    std::optional<int> timecodeFps;
    std::optional<std::optional<DeskSetup>> deskSetup;
    std::optional<ListChange<SongPtr>> songList;
    std::vector<std::pair<SongPtr, UndoValues::Song>> songs;
    std::optional<ListChange<ShowPtr>> showList;
    std::vector<std::pair<ShowPtr, UndoValues::Show>> shows;
    std::vector<std::pair<ShowPtr, UndoValues::Setlist>> setlists;

    [[nodiscard]] bool empty() const
    {
        return !name && !timecodeFps && !deskSetup && !songList && songs.empty() && !showList && shows.empty()
            && setlists.empty();
    }
};

// The library as the history last saw it, in the library's own order, to find what an edit changed.
class LibraryBaseline final {
public:
    explicit LibraryBaseline(const SongLibrary &library);

    // What changed since the baseline, as the values before; the baseline then holds the library as it is. Given
    // the part an edit changed, only that part is looked at, so an edit costs what it changed; the whole library
    // is looked at when the part does not fit the baseline (a song it does not hold, lists of another length).
    [[nodiscard]] UndoStep takeChanges(const SongLibrary &library, const EditedPart *part = nullptr);
    // Takes the library as it is now, as a new baseline of it would.
    void retake(const SongLibrary &library);
    // Takes the show as it is now; false when the baseline does not hold it.
    bool retakeShow(const ShowPtr &show);
    // Takes the part's songs and shows as they are now, when nothing else changed since the baseline; false when
    // the baseline does not hold one of them where the library does, and then part of it may have been taken.
    bool retakePart(const SongLibrary &library, const EditedPart &part);

private:
    struct ShowCapture {
        ShowPtr show;
        UndoValues::Show values;
        UndoValues::Setlist setlist;
    };

    // Only the part, when it fits the baseline: none when it does not, and then nothing was taken.
    [[nodiscard]] std::optional<UndoStep> takePart(const SongLibrary &library, const EditedPart &part);
    // Where the song stands in the baseline, or none.
    [[nodiscard]] std::optional<std::size_t> placeOf(const Song *song);
    // The song's or show's values before, into the step, when they changed; the capture then holds them as now.
    static void takeSong(std::pair<SongPtr, UndoValues::Song> &kept, const Song &now, UndoStep &step);
    static void takeShow(ShowCapture &kept, const Show &now, UndoStep &step);

    QString m_name;
    int m_timecodeFps = 30;
    std::optional<DeskSetup> m_deskSetup;
    std::vector<std::pair<SongPtr, UndoValues::Song>> m_songs;
    // The place of every song of m_songs, made when an edit first asks and dropped when the songs move.
    std::optional<QHash<const Song *, std::size_t>> m_places;
    std::vector<ShowCapture> m_shows;
};

// Undo and redo of the active library. Edits each less than 0.8 s after the one before make one step; at most
// 100 steps are kept. The history knows no library of its own: it is always given the one to act on.
class UndoHistory final {
public:
    explicit UndoHistory(const Clock &clock) : m_clock(clock) {}

    [[nodiscard]] bool canUndo() const { return !m_undo.empty(); }
    [[nodiscard]] bool canRedo() const { return !m_redo.empty(); }

    // Records the change just made to the library (only the part, when the edit names what it changed): true
    // when it made a new step or joined the newest one, false when nothing undoable changed.
    bool record(const SongLibrary &library, const EditedPart *part = nullptr);
    // Forgets every step; the library as it is becomes the baseline.
    void reset(const SongLibrary &library);
    // The library as it is becomes the baseline; the steps stay.
    void rebase(const SongLibrary &library);
    // As reset, when only that show changed since the baseline: only the show is taken again.
    void showChanged(const SongLibrary &library, const ShowPtr &show);
    // True when a step was moved. When the step put back only values of songs and shows (setlists included) and
    // no song or show came or went, part (when given) receives them; otherwise it is left empty.
    bool undo(SongLibrary &library, std::optional<EditedPart> *part = nullptr);
    bool redo(SongLibrary &library, std::optional<EditedPart> *part = nullptr);
    // The step the next undo (back) or redo puts back, or none.
    [[nodiscard]] const UndoStep *next(bool back) const;

    static constexpr int maxSteps = 100;
    static constexpr qint64 groupingMicros = 800'000;

private:
    bool move(std::vector<UndoStep> &from, std::vector<UndoStep> &to, SongLibrary &library,
              std::optional<EditedPart> *part);

    const Clock &m_clock;
    std::vector<UndoStep> m_undo; // oldest first
    std::vector<UndoStep> m_redo; // the next redo last
    std::optional<LibraryBaseline> m_current;
    std::optional<qint64> m_lastChangeMicros;
};
