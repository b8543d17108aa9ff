#include "library/desk_setup.h"

#include <cstdint>
#include <cstdlib>

// The desk sends its macros in the text form and a library file holds them as JSON; neither may crash, a parsed
// text must write back to the same text form, and stored views must survive being written again.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const QString text = QString::fromUtf8(bytes);

    const DeskSetup parsed = DeskSetup::parse(text);
    const QString written = parsed.text();
    if (DeskSetup::parse(written).text() != written || DeskSetup::checksumOf(written).size() != 8)
        std::abort();

    for (DeskMacro &macro : DeskSetup(parsed).macros) {
        const std::optional<StoredViews> views = DeskSetup::storedViews(macro.lines);
        if (!views)
            continue;
        DeskSetup::setStoredViews(views->ranges(), macro.lines);
        if (DeskSetup::storedViews(macro.lines) != views)
            std::abort();
    }

    if (const JsonReadResult json = readJson(bytes); json.value) {
        const DeskSetupRead read = DeskSetup::fromJson(*json.value);
        if (read.setup && DeskSetup::fromJson(read.setup->toJson()).setup->macros != read.setup->macros)
            std::abort();
    }
    return 0;
}
