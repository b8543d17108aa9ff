#include "sync/showfile_library.h"
#include "sync/showfile_merge.h"

#include <cstdint>
#include <cstdlib>

// The showfile's copy comes from the desk, and from whoever else edited that showfile: reading it must never
// crash, what was read must write back to text that reads as the same copy, and merging it into a library and
// settling every difference must never crash either.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const QDateTime now(QDate(2025, 1, 2), QTime(3, 4, 5, 678), Qt::UTC);

    const ShowfileLibraryRead read = ShowfileLibrary::decode(text, now);
    if (read.library.has_value() == read.error.has_value())
        std::abort();
    if (!read.library)
        return 0;
    const QString written = read.library->encode();
    const ShowfileLibraryRead again = ShowfileLibrary::decode(written, now);
    if (!again.library || !again.library->same(*read.library) || again.library->encode() != written)
        std::abort();

    // A small library with a song on the desk, an app-only song and a show, against the copy as read and as base.
    auto desk = std::make_shared<Song>(QStringLiteral("Desk"), now, 120, QStringLiteral("17"));
    desk->onDesk = true;
    desk->timecodeStart = 10;
    auto mine = std::make_shared<Song>(QStringLiteral("Mine"), now, 0, QStringLiteral("BW2222AA"));
    mine->appOnly = true;
    auto show = std::make_shared<Show>(QStringLiteral("Gig"), now, QDateTime::fromSecsSinceEpoch(1, Qt::UTC));
    show->setlist.push_back(std::make_shared<SetlistEntry>(desk));
    SongLibrary library(QStringLiteral("Fuzz"), {}, QStringLiteral("L"), {show}, {desk, mine});

    for (const bool withBase : {false, true}) {
        const ShowfileOutcome outcome = ShowfileMerge::merge(
            ShowfileLibrary::of(library), withBase ? read.library : std::nullopt, !withBase, *read.library,
            [](const QString &key) { return key; }, [](const QString &key) { return key == QLatin1String("17"); });
        ShowfileMerge::apply(outcome, library, now);
        for (const ShowfileDifference &difference : outcome.differences)
            ShowfileMerge::settle(difference, library, true, now);
    }
    if (!ShowfileLibrary::decode(ShowfileLibrary::of(library).encode(), now).library)
        std::abort();
    return 0;
}
