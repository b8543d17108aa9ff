#include "library/sheet_reader.h"

#include <cstdint>
#include <cstdlib>

namespace {

void check(const QString &text)
{
    for (const int fps : {30, 25}) {
        const SheetRows read = SheetImport::rows(text, fps);
        if (read.error && !read.rows.empty())
            std::abort();
        for (const SheetRow &row : read.rows) {
            if (row.title.isEmpty() || row.title != row.title.trimmed() || row.notes != row.notes.trimmed())
                std::abort();
            if ((row.bpm && (*row.bpm < 1 || *row.bpm > 400)) || (row.length && *row.length < 1))
                std::abort();
            if (row.start && !(*row.start >= 0 && *row.start < 24 * 3600))
                std::abort();
        }
    }
    const std::optional<int> rate = SheetImport::statedRate(text);
    if (rate && *rate != 24 && *rate != 25 && *rate != 30 && *rate != 60)
        std::abort();
}

} // namespace

// Sheets come from other people's spreadsheets: any bytes must decode, split and read without a crash, and what is
// read keeps the rules of a song line. The bytes are also taken as UTF-16 code units as they stand, so lone
// surrogate halves reach the reader.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    check(SheetImport::decode(bytes));
    QString units;
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
        units += QChar(char16_t(uint8_t(bytes[i]) | (uint8_t(bytes[i + 1]) << 8)));
    check(units);
    return 0;
}
