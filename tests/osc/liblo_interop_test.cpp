// The codec and the transport against liblo, an OSC implementation written elsewhere: what we write, liblo
// reads with the same address and arguments, and what liblo writes, we read.
#include "osc/osc_codec.h"
#include "osc/osc_listener.h"
#include "osc/udp_osc_sender.h"
#include "support/test_helpers.h"

#include <lo/lo.h>
#include <lo/lo_lowlevel.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// liblo's view of one message, in our terms. Nil and infinitum carry no value, as in our decoder.
// liblo's argument pointers are not always aligned for lo_arg, so values are copied out byte-wise.
OscMessage fromLiblo(const char *path, const char *types, lo_arg **argv, int argc)
{
    // Can end up shorter than argc, because nil and infinitum append nothing, so positions here
    // need not match positions in types.
    QList<OscArg> args;
    for (int i = 0; i < argc; ++i) {
        const char *data = reinterpret_cast<const char *>(argv[i]);
        switch (types[i]) {
        case LO_INT32: {
            // liblo has already put the number into host byte order, so the copied bytes need no
            // swapping.
            int32_t value = 0;
            std::memcpy(&value, data, sizeof value);
            args.append(OscInt{value});
            break;
        }
        case LO_FLOAT: {
            float value = 0;
            std::memcpy(&value, data, sizeof value);
            // Widening a float to double is exact, so the result can be compared with == against a
            // value that asOnTheWire has rounded to single precision.
            args.append(OscFloat{double(value)});
            break;
        }
        case LO_STRING:
        // A symbol becomes ordinary text because our decoder reads it as text too. The data is a
        // zero-terminated string in place, so no length is needed.
        case LO_SYMBOL: args.append(OscString{QString::fromUtf8(data)}); break;
        case LO_TRUE: args.append(OscBool{true}); break;
        case LO_FALSE: args.append(OscBool{false}); break;
        case LO_BLOB: {
            // A blob argument is laid out like a lo_blob, its size followed by its bytes, so
            // liblo's own accessors can read it. QByteArray copies the bytes, and the message made
            // here can outlive liblo's.
            auto blob = reinterpret_cast<lo_blob>(argv[i]);
            args.append(OscBlob{
                QByteArray(static_cast<const char *>(lo_blob_dataptr(blob)), qsizetype(lo_blob_datasize(blob)))});
            break;
        }
        case LO_NIL:
        case LO_INFINITUM: break;
        // A type not handled above becomes a visible text instead of being skipped, so the
        // comparison fails and its output names the tag.
        default: args.append(OscString{QStringLiteral("<liblo type %1>").arg(QLatin1Char(types[i]))});
        }
    }
    return OscMessage(QString::fromUtf8(path), args);
}

// What the wire keeps of a message: integers as 32 bits, floats in single precision.
OscMessage asOnTheWire(const OscMessage &message)
{
    // Built anew, argument by argument, so that the order stays and the message passed in is left
    // alone.
    QList<OscArg> args;
    for (const OscArg &arg : message.args()) {
        // Going through unsigned types keeps the low 32 bits and then reads them as signed:
        // 4294967295 becomes -1 and 0x100000005 becomes 5. A float goes to single precision and
        // back, so 0.1 becomes 0.10000000149011612. Text, booleans and blobs are taken over as
        // they are.
        if (const auto *i = arg.as<OscInt>())
            args.append(OscInt{qint32(quint32(quint64(i->value)))});
        else if (const auto *f = arg.as<OscFloat>())
            args.append(OscFloat{double(float(f->value))});
        else
            args.append(arg);
    }
    return OscMessage(message.address(), args);
}

// liblo's handle type is itself a pointer, so the alias below strips that pointer off for
// unique_ptr, and get() then returns a plain lo_message again.
struct LibloMessageDeleter {
    void operator()(lo_message m) const { lo_message_free(m); }
};
using LibloMessage = std::unique_ptr<std::remove_pointer_t<lo_message>, LibloMessageDeleter>;

// The recursive form also frees the messages and nested bundles added to the bundle. Something
// that was added must therefore not be held by a LibloMessage or a second LibloBundle as well, or
// it would be freed twice.
struct LibloBundleDeleter {
    void operator()(lo_bundle b) const { lo_bundle_free_recursive(b); }
};
using LibloBundle = std::unique_ptr<std::remove_pointer_t<lo_bundle>, LibloBundleDeleter>;

// Takes over a buffer that liblo allocated with malloc: the bytes are copied first and the buffer
// is then released with free, not delete. The caller must not use data afterwards.
QByteArray takeBuffer(void *data, size_t size)
{
    QByteArray bytes(static_cast<const char *>(data), qsizetype(size));
    std::free(data);
    return bytes;
}

// The address is passed separately because a liblo message holds only types and arguments. With a
// null target liblo allocates the buffer itself and reports its length through size.
QByteArray serialised(lo_message m, const char *path)
{
    size_t size = 0;
    void *data = lo_message_serialise(m, path, nullptr, &size);
    return takeBuffer(data, size);
}

// No path here, unlike for a message: each message in the bundle was given its own when it was
// added.
QByteArray serialised(lo_bundle b)
{
    size_t size = 0;
    void *data = lo_bundle_serialise(b, nullptr, &size);
    return takeBuffer(data, size);
}

// Runs the steps in list order, which is the order of the arguments on the wire. They run before
// this returns, so a step may capture the caller's locals by reference.
LibloMessage libloMessage(std::initializer_list<std::function<void(lo_message)>> adds)
{
    LibloMessage m(lo_message_new());
    for (const auto &add : adds)
        add(m.get());
    return m;
}

// liblo copies the bytes, so the array may go away afterwards. The caller owns the result and must
// release it with lo_blob_free.
lo_blob libloBlob(const QByteArray &bytes)
{
    return lo_blob_new(int32_t(bytes.size()), bytes.constData());
}

// One list for both directions of our output: encoded and read by liblo, and sent over UDP to a
// liblo server. It is built on first use, and the reference stays good until the program ends.
const QList<OscMessage> &sampleMessages()
{
    // The values sit on the edges of the format: integers at and beyond the 32-bit limits, floats
    // that single precision must round, texts of 0, 3 and 4 bytes, blobs of 0, 1, 4 and 13. The
    // integer after the blobs would be read from the wrong place if a blob's padding were off. The
    // smallest int is written as a subtraction because 2147483648 does not fit an int before the
    // minus is applied.
    static const QList<OscMessage> samples = {
        OscMessage(QStringLiteral("/gma3/cmd"), {OscString{QStringLiteral("Go+ Sequence 101")}}),
        OscMessage(QStringLiteral("/gma3/cmd"), {OscString{QStringLiteral("Label Macro 101 \"Déjà vu – Café 🎸\"")}}),
        OscMessage(QStringLiteral("/bw/hello")),
        OscMessage(QStringLiteral("/bw/song"),
                   {OscString{QStringLiteral("BW7KQ2MX")}, OscString{QStringLiteral("Ça plane pour moi")}, OscInt{128},
                    OscInt{3}, OscInt{1003}, OscInt{103}, OscInt{90500}}),
        OscMessage(
            QStringLiteral("/x"),
            {OscInt{-2147483647 - 1}, OscInt{2147483647}, OscInt{-1}, OscInt{4294967295LL}, OscInt{0x100000005LL}}),
        OscMessage(QStringLiteral("/x"), {OscFloat{120.0}, OscFloat{0.1}, OscFloat{-3.75}, OscFloat{1e30}}),
        OscMessage(QStringLiteral("/x"),
                   {OscBool{true}, OscBool{false}, OscString{}, OscString{QStringLiteral("abc")},
                    OscString{QStringLiteral("abcd")}}),
        OscMessage(QStringLiteral("/blobs"),
                   {OscBlob{}, OscBlob{QByteArray("\x01", 1)}, OscBlob{QByteArray("\x00\x01\x02\x03", 4)},
                    OscBlob{QByteArray(13, '\xee')}, OscInt{7}}),
    };
    return samples;
}

} // namespace

TEST(LibloReadsOurs, everySampleWithTheSameAddressAndArguments)
{
    // bytes must stay alive and unchanged through each round, since path points into it.
    for (const OscMessage &message : sampleMessages()) {
        SCOPED_TRACE(message.displayText().toStdString());
        QByteArray bytes = message.encoded();
        const char *path = lo_get_path(bytes.data(), bytes.size());
        ASSERT_NE(path, nullptr);
        // Starts as a failure, so the check below passes only if liblo has set it to 0.
        int result = -1;
        const LibloMessage read(lo_message_deserialise(bytes.data(), size_t(bytes.size()), &result));
        ASSERT_EQ(result, 0);
        ASSERT_TRUE(read);
        const OscMessage seen = fromLiblo(path, lo_message_get_types(read.get()), lo_message_get_argv(read.get()),
                                          lo_message_get_argc(read.get()));
        // Compared with the wire form, not with the message itself: some samples hold integers
        // wider than 32 bits or doubles that do not survive encoding.
        EXPECT_EQ(seen, asOnTheWire(message));
        // liblo writes the same bytes for the same message.
        EXPECT_EQ(serialised(read.get(), path), bytes);
    }
}

// Nine arguments go in and seven come out: nil and infinitum disappear between the booleans and
// the symbol, and the symbol arrives as a string.
TEST(WeReadLiblos, messagesOfEveryKind)
{
    // The length is given because the bytes begin with a zero, at which a plain C string would
    // end: 2 bytes and the 7 of "payload" make 9.
    const QByteArray blobBytes("\x00\xffpayload", 9);
    const LibloMessage m = libloMessage({
        [](lo_message m) { lo_message_add_int32(m, -42); },
        [](lo_message m) { lo_message_add_float(m, 2.5f); },
        [](lo_message m) { lo_message_add_string(m, "Déjà vu"); },
        [&](lo_message m) {
            lo_blob blob = libloBlob(blobBytes);
            lo_message_add_blob(m, blob);
            // The message took its own copy of the blob, so this one is freed at once.
            lo_blob_free(blob);
        },
        [](lo_message m) { lo_message_add_true(m); },
        [](lo_message m) { lo_message_add_false(m); },
        [](lo_message m) { lo_message_add_nil(m); },
        [](lo_message m) { lo_message_add_infinitum(m); },
        [](lo_message m) { lo_message_add_symbol(m, "sym"); },
    });
    const OscDecodeResult result = decodePacket(serialised(m.get(), "/bw/test"));
    ASSERT_FALSE(result.error) << result.error->text().toStdString();
    EXPECT_EQ(result.messages,
              (QList<OscMessage>{
                  OscMessage(QStringLiteral("/bw/test"),
                             {OscInt{-42}, OscFloat{2.5}, OscString{QStringLiteral("Déjà vu")}, OscBlob{blobBytes},
                              OscBool{true}, OscBool{false}, OscString{QStringLiteral("sym")}})}));
}

// Here liblo writes a type tag string of only a comma, which must decode to a message with an
// empty argument list and not to an error.
TEST(WeReadLiblos, messageWithoutArguments)
{
    const LibloMessage m(lo_message_new());
    const OscDecodeResult result = decodePacket(serialised(m.get(), "/bw/updated"));
    ASSERT_FALSE(result.error);
    EXPECT_EQ(result.messages, (QList<OscMessage>{OscMessage(QStringLiteral("/bw/updated"))}));
}

// A double is well-formed for liblo, but the decoder has no kind for it. The error has to carry
// the tag, so that a user can tell which type was refused.
TEST(WeReadLiblos, typeWeDoNotReadIsNamed)
{
    const LibloMessage m = libloMessage({[](lo_message m) { lo_message_add_double(m, 1.5); }});
    const OscDecodeResult result = decodePacket(serialised(m.get(), "/x"));
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->text(), QStringLiteral("OSC decode error: unsupported type d"));
}

namespace {

// A liblo bundle of "/one", then a nested bundle of "/two" and "/three", then "/four".
LibloBundle nestedLibloBundle()
{
    // The outer and inner bundles get different time tags. The expected messages carry no time, so
    // the decoder has to hand them over whatever the tag says.
    lo_timetag later{1, 0};
    LibloBundle outer(lo_bundle_new(later));
    // From here on the handles are raw: each is added to outer, directly or through inner, and is
    // freed together with it.
    lo_bundle inner = lo_bundle_new(LO_TT_IMMEDIATE);
    lo_message one = lo_message_new();
    lo_message_add_int32(one, 1);
    lo_message two = lo_message_new();
    lo_message_add_string(two, "zwei");
    lo_message three = lo_message_new();
    lo_message_add_true(three);
    lo_message four = lo_message_new();
    lo_message_add_float(four, 4.0f);
    // The order of the calls on outer is the order on the wire, so inner has to go in between
    // "/one" and "/four".
    lo_bundle_add_message(outer.get(), "/one", one);
    lo_bundle_add_message(inner, "/two", two);
    lo_bundle_add_message(inner, "/three", three);
    lo_bundle_add_bundle(outer.get(), inner);
    lo_bundle_add_message(outer.get(), "/four", four);
    return outer;
}

// The same bundle flattened depth first, with no trace of the nesting. Both the decoder test and
// the UDP test compare against it, so it must change together with nestedLibloBundle.
const QList<OscMessage> nestedBundleMessages = {
    OscMessage(QStringLiteral("/one"), {OscInt{1}}),
    OscMessage(QStringLiteral("/two"), {OscString{QStringLiteral("zwei")}}),
    OscMessage(QStringLiteral("/three"), {OscBool{true}}),
    OscMessage(QStringLiteral("/four"), {OscFloat{4.0}}),
};

} // namespace

TEST(WeReadLiblos, nestedBundlesInOrder)
{
    const LibloBundle bundle = nestedLibloBundle();
    const OscDecodeResult result = decodePacket(serialised(bundle.get()));
    ASSERT_FALSE(result.error) << result.error->text().toStdString();
    EXPECT_EQ(result.messages, nestedBundleMessages);
}

// Over UDP on loopback

namespace {

// Collects what a running listener reports. The listener is declared last so that the members its
// callbacks write to exist before it and are destroyed after it. The callbacks hold this, so an
// object must stay where it was made.
struct Received {
    std::vector<OscReceived> messages;
    QStringList errors;
    bool listening = false;
    OscListener listener;

    Received()
        : listener(
            0, std::nullopt, [this](const OscReceived &r) { messages.push_back(r); },
            [this](const QString &address, const QString &error) { errors << address + u' ' + error; },
            [this](ListenerState state, const std::optional<QString> &) {
                // Follows every state report, so it turns false again if the listener leaves the
                // listening state.
                listening = state == ListenerState::listening;
            })
    {
        // Started only in the body, when all members are built. The test then has to pump events
        // until listening is true.
        listener.start();
    }
};

struct LibloAddressDeleter {
    void operator()(lo_address a) const { lo_address_free(a); }
};
using LibloAddress = std::unique_ptr<std::remove_pointer_t<lo_address>, LibloAddressDeleter>;

} // namespace

TEST(LibloSendsToOurListener, messageAndNestedBundle)
{
    Received received;
    ASSERT_TRUE(pumpUntil([&] { return received.listening; }));
    // Read only after the listener reports that it is listening. Asking for the port it got means
    // no fixed port has to be free on the machine.
    const QByteArray port = QByteArray::number(received.listener.localPort());
    const LibloAddress to(lo_address_new("127.0.0.1", port.constData()));

    const LibloMessage hello = libloMessage({
        [](lo_message m) { lo_message_add_string(m, "0.9.1"); },
        [](lo_message m) { lo_message_add_string(m, "BW7KQ2MX"); },
        [](lo_message m) { lo_message_add_string(m, ""); },
        [](lo_message m) { lo_message_add_int32(m, 2); },
    });
    // liblo returns the number of bytes sent, or -1 on failure, so anything above 0 means the
    // datagram went out.
    ASSERT_GT(lo_send_message(to.get(), "/gma3/bw/hello", hello.get()), 0);
    const LibloBundle bundle = nestedLibloBundle();
    ASSERT_GT(lo_send_bundle(to.get(), bundle.get()), 0);

    // One hello and the four messages of the bundle: each message in a bundle is reported
    // separately. The checks below take hello to be the first, and so rely on the two datagrams
    // arriving in the order they were sent.
    ASSERT_TRUE(pumpUntil([&] { return received.messages.size() == 5; }));
    EXPECT_TRUE(received.errors.isEmpty()) << received.errors.join(u'\n').toStdString();
    EXPECT_EQ(received.messages.front().message,
              OscMessage(
                  QStringLiteral("/gma3/bw/hello"),
                  {OscString{QStringLiteral("0.9.1")}, OscString{QStringLiteral("BW7KQ2MX")}, OscString{}, OscInt{2}}));
    QList<OscMessage> rest;
    // Starts at 1 to leave out hello. The reported address is the sender's IP without its port.
    for (size_t i = 1; i < received.messages.size(); ++i) {
        rest << received.messages[i].message;
        EXPECT_EQ(received.messages[i].address, QStringLiteral("127.0.0.1"));
    }
    EXPECT_EQ(rest, nestedBundleMessages);
}

namespace {

struct LibloServerDeleter {
    void operator()(lo_server s) const { lo_server_free(s); }
};
using LibloServer = std::unique_ptr<std::remove_pointer_t<lo_server>, LibloServerDeleter>;

// Called by liblo for each message received; userData is the list given to lo_server_add_method.
// The path and arguments belong to liblo and last only for the call, so fromLiblo copies them.
// Returning 0 tells liblo that the message is dealt with.
int recordMessage(const char *path, const char *types, lo_arg **argv, int argc, lo_message, void *userData)
{
    static_cast<QList<OscMessage> *>(userData)->append(fromLiblo(path, types, argv, argc));
    return 0;
}

} // namespace

TEST(OurSenderToLiblo, libloServerReceivesEachMessageAsSent)
{
    // Without a port liblo picks a free one, so the server has to exist before the sender, which
    // asks for that port.
    LibloServer server(lo_server_new_with_proto(nullptr, LO_UDP, nullptr));
    ASSERT_TRUE(server);
    QList<OscMessage> heard;
    // Null for both path and types matches every message, whatever its address and arguments.
    lo_server_add_method(server.get(), nullptr, nullptr, recordMessage, &heard);

    QtClock clock;
    const auto sender = UdpOscSender::make(QStringLiteral("127.0.0.1"), lo_server_get_port(server.get()), clock);
    ASSERT_TRUE(sender);
    QStringList errors;
    for (const OscMessage &message : sampleMessages())
        sender->send(message, [&](const QString &e) { errors << e; });

    const qsizetype expected = sampleMessages().size();
    // The server has no thread of its own here and must be polled. Each pass takes everything that
    // is waiting, and recordMessage runs inside the receiving call, so heard needs no lock. An
    // error from the sender ends the wait early instead of letting it run out.
    ASSERT_TRUE(pumpUntil([&] {
        while (lo_server_recv_noblock(server.get(), 0) > 0) {
        }
        return heard.size() == expected || !errors.isEmpty();
    }));
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
    QList<OscMessage> wire;
    for (const OscMessage &message : sampleMessages())
        wire << asOnTheWire(message);
    // Comparing whole lists also checks that no message was lost, doubled or reordered.
    EXPECT_EQ(heard, wire);
}
