#pragma once

#include "library/edited_part.h"
#include "library/song_library.h"

#include <QHash>
#include <QSet>

#include <memory>

// A copy of one library that its saves are written from on another thread, kept from one save to the next. After
// edits that said what they changed only that is copied again, so the save after an edit of one song costs that
// song, not the whole library.
class LibrarySaveCopy final {
public:
    // Anything of the library may have changed: the next copy is made whole.
    void changedWhole() { m_whole = true; }
    // Only the part changed.
    void changed(const EditedPart &part);

    // The library as it is now, sharing nothing with it. The copy answered last is brought up to date: nothing may
    // read it any more by then.
    [[nodiscard]] std::shared_ptr<const SongLibrary> take(const SongLibrary &library);
    // The copy answered last, or none.
    [[nodiscard]] std::shared_ptr<const SongLibrary> last() const { return m_copy; }

private:
    // Copies the edited part again; false when the copy can't follow the library that way.
    [[nodiscard]] bool follow(const SongLibrary &library);

    std::shared_ptr<SongLibrary> m_copy;
    const SongLibrary *m_of = nullptr;
    QHash<const Song *, SongPtr> m_songCopies; // by the library's song
    QSet<const Song *> m_songs;                // edited since the copy was taken
    QSet<const Show *> m_shows;
    bool m_whole = true;
};
