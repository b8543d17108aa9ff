// Any datagram: decoding never crashes or reads outside it, and every message it yields encodes to bytes
// that decode back to the same bytes.
#include "osc/osc_codec.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const OscDecodeResult result = decodePacket(QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size)));
    if (result.error && !result.messages.isEmpty())
        __builtin_trap();
    for (const OscMessage &message : result.messages) {
        if (!message.address().startsWith(u'/'))
            __builtin_trap();
        const QByteArray bytes = message.encoded();
        const OscDecodeResult again = decodePacket(bytes);
        if (again.error || again.messages.size() != 1 || again.messages.front().encoded() != bytes)
            __builtin_trap();
        (void)message.displayText();
    }
    return 0;
}
