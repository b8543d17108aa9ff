#include "library/library_file.h"

#include <cstdint>
#include <cstdlib>

// Library files come from disks and other people: reading one must never crash, and whatever was read must be
// written so that it reads back to the same text, in both forms.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const QDateTime now(QDate(2025, 1, 2), QTime(3, 4, 5, 678), Qt::UTC);

    const LibraryFileRead read = LibraryFile::decode(bytes, now);
    if (bool(read.library) == read.error.has_value())
        std::abort();
    if (!read.library)
        return 0;
    for (const bool forExport : {false, true}) {
        const QByteArray written = LibraryFile::encode(*read.library, now, forExport);
        const LibraryFileRead again = LibraryFile::decode(written, now);
        if (!again.library || LibraryFile::encode(*again.library, now, forExport) != written)
            std::abort();
    }
    return 0;
}
