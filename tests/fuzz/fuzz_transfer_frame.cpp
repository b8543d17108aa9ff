#include "desk/transfer_framing.h"

#include <cstdint>
#include <cstdlib>

// Whatever the desk sends over a transfer is read by these framings; none may crash or read past the bytes, and a
// payload framed by the application must always read back whole.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));

    if (const std::optional<QByteArray> payload = readLengthFramed(bytes)) {
        if (!bytes.endsWith(*payload) || payload->size() >= bytes.size())
            std::abort();
    }
    if (readLengthFramed(lengthFramed(bytes)) != bytes)
        std::abort();

    if (const std::optional<ShowfileLibraryReply> reply = ShowfileLibraryReply::parse(bytes)) {
        if (reply->revision.contains(u'\t') || reply->revision.contains(u'\n'))
            std::abort();
    }
    return 0;
}
