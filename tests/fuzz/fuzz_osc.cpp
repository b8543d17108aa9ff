// Any datagram: decoding never crashes or reads outside it, and every message it yields encodes to bytes
// that decode back to the same bytes. Kept packed, its arguments read the same, by a cursor and once made.
#include "osc/osc_codec.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const OscDecodeResult result = decodePacket(QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size)));
    if (result.error && !result.messages.isEmpty())
        __builtin_trap();
    const OscDecodeResult packed =
        decodePacket(QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size)), OscArgsRead::whenAsked);
    if (packed.error != result.error || packed.messages.size() != result.messages.size())
        __builtin_trap();
    for (qsizetype i = 0; i < packed.messages.size(); ++i) {
        const OscMessage &kept = packed.messages[i];
        OscArgCursor cursor = kept.arguments();
        qsizetype read = 0;
        for (OscArgView view = cursor.next(); view.tag != 0; view = cursor.next()) {
            if (read >= result.messages[i].args().size())
                __builtin_trap();
            const OscArgView made = OscArgView::of(result.messages[i].args()[read++]);
            if (made.tag != view.tag)
                __builtin_trap();
            if (!view.isText())
                continue;
            // Told equal to the text it makes whenever the bytes are that text's UTF-8, and never to another text.
            const QString text = view.text();
            if (text != *made.string || view.textEquals(text + u'x')
                || (text.toUtf8() == view.bytes.toByteArray() && !view.textEquals(text)))
                __builtin_trap();
        }
        // By their bytes: a NaN argument is equal to nothing, not even to itself.
        if (read != kept.argCount() || kept.encoded() != result.messages[i].encoded())
            __builtin_trap();
    }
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
