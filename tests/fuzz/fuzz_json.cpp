// Reads arbitrary bytes as JSON; whatever reads must come back unchanged through each written form.
#include "../support/json_same_value.h"
#include "base/json.h"

#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const JsonReadResult read = readJson(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    check(read.value.has_value() == read.problem.isEmpty());
    if (!read.value)
        return 0;
    for (JsonFormat format : {JsonFormat::LibraryFile, JsonFormat::CompactSorted, JsonFormat::Compact}) {
        const QByteArray written = writeJson(*read.value, format);
        const JsonReadResult again = readJson(written);
        check(again.value.has_value());
        check(jsonSameValue(*again.value, *read.value));
        if (format == JsonFormat::Compact)
            check(*again.value == *read.value); // insertion order kept as well
        check(writeJson(*again.value, format) == written);
    }
    return 0;
}
