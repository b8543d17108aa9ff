/*
 * Pins the counts and marks of the library that sampleLibrary() builds, and checks that two calls
 * share no songs, so one test can change its copy without touching another's.
 */
#include "support/sample_library.h"

#include <algorithm>

#include <gtest/gtest.h>

namespace {

// Every screen's pictures rely on the sample library reading as described in its header.
TEST(SampleLibrary, readsWithItsSongsAndShows)
{
    const std::shared_ptr<SongLibrary> library = sampleLibrary();
    ASSERT_TRUE(library);
    EXPECT_EQ(library->songs.size(), 30u);
    EXPECT_EQ(library->shows.size(), 5u);
    EXPECT_EQ(std::count_if(library->songs.begin(), library->songs.end(), [](const SongPtr &s) { return s->appOnly; }),
              4);
    EXPECT_EQ(std::count_if(library->songs.begin(), library->songs.end(), [](const SongPtr &s) { return s->archived; }),
              1);
    const ShowPtr festival = library->shows.front();
    EXPECT_EQ(festival->name, QStringLiteral("Harbour Festival"));
    // Cut entries stay in the setlist with a mark, so they are counted here and not missing. The
    // cut count and the encore count below are independent of each other.
    EXPECT_EQ(std::count_if(festival->setlist.begin(), festival->setlist.end(),
                            [](const SetlistEntryPtr &e) { return e->isCut; }),
              1);
    EXPECT_EQ(std::count_if(festival->setlist.begin(), festival->setlist.end(),
                            [](const SetlistEntryPtr &e) { return e->startsEncore; }),
              1);
    for (const SetlistEntryPtr &entry : festival->setlist)
        EXPECT_TRUE(entry->song);
    EXPECT_EQ(library->timecodeFps, 25);
}

TEST(SampleLibrary, eachCallGivesAFreshCopy)
{
    const auto first = sampleLibrary();
    const auto second = sampleLibrary();
    ASSERT_TRUE(first && second);
    // The name is changed through the pointer, in the song itself. If both libraries held the same
    // song object, the second would read "Changed" as well.
    first->songs.front()->name = QStringLiteral("Changed");
    EXPECT_NE(second->songs.front()->name, QStringLiteral("Changed"));
}

} // namespace
