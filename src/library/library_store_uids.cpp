// The store's draw of new song IDs, over every library it holds.

#include "library/library_store.h"

SongUidDraw LibraryStore::songUidDraw()
{
    std::vector<const SongUidIndex *> avoid;
    avoid.reserve(m_libraries.size());
    for (const LibraryPtr &library : m_libraries)
        avoid.push_back(&library->uidIndex());
    return SongUidDraw(std::move(avoid), *m_songUidSource);
}
