// Encode and decode of the OSC codec next to liblo, for a command line, the desk's real song list message (20
// songs of seven arguments each), a 200-song list and a nested bundle. Before measuring, both sides' bytes are
// checked to be the same. Decoding is compared like for like: liblo's reading followed by turning its values
// into this program's messages, as the program needs them. Each ratio line has its own name.
#include "osc/osc_codec.h"

#include "ratio_reporter.h"

#include <lo/lo.h>
#include <lo/lo_lowlevel.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Both sides build their command from this one text. Its two accented letters take two bytes each
// in UTF-8, so the string's length in bytes is not its length in characters.
const QString commandLine = QStringLiteral("Plugin \"Bandwing\" \"rename,BW7KQ2MX,Déjà vu (Live)\"");

// The ID depends on the index alone, so both sides get the same one without sharing a list. Song 1
// picks the letters 7, 20, 1, 14, 27 and 8 and becomes BWHWBQ5J. As the index counts modulo 32,
// song 32 has the ID of song 0 again.
QString songId(int i)
{
    static const char alphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    QString id = QStringLiteral("BW");
    // The alphabet has 32 characters before its terminating zero; the modulus must stay equal to
    // that count to reach each of them and never the zero.
    for (int k = 0; k < 6; ++k)
        id += QLatin1Char(alphabet[(i * 7 + k * 13) % 32]);
    return id;
}

// Five base names in rotation, with the index appended: song 7 takes names[2] and becomes "Déjà vu
// 7". ASCII and multi-byte names of different lengths also vary the zero padding that OSC puts
// after a string.
QString songName(int i)
{
    static const QString names[] = {QStringLiteral("Ça plane pour moi"), QStringLiteral("Seven Nation Army"),
                                    QStringLiteral("Déjà vu"), QStringLiteral("Highway to Hell"),
                                    QStringLiteral("Smells Like Teen Spirit – Live")};
    return names[i % 5] + QStringLiteral(" %1").arg(i);
}

// A song list of the desk: per song its ID, name, BPM, song number, sequence, macro and timecode start in ms.
OscMessage songsMessage(int count)
{
    QList<OscArg> args;
    for (int i = 0; i < count; ++i) {
        // The order, types and formulas here must stay in step with libloSongs(), or the byte
        // comparison in main() fails. BPM runs from 90 to 169 and then starts over: song 85 has
        // 95.
        args << OscString{songId(i)} << OscString{songName(i)} << OscInt{90 + i % 80} << OscInt{i + 1}
             << OscInt{1000 + i} << OscInt{101 + i} << OscInt{i * 1000 + 500};
    }
    return OscMessage(QStringLiteral("/gma3/bw/songs"), args);
}

// Builds the arguments of songsMessage() through liblo's calls. The caller owns the message: it
// frees it or hands it to a bundle that is freed recursively.
lo_message libloSongs(int count)
{
    lo_message m = lo_message_new();
    for (int i = 0; i < count; ++i) {
        // liblo copies the text into the message, so the temporary UTF-8 array may go at the end
        // of the statement.
        lo_message_add_string(m, songId(i).toUtf8().constData());
        lo_message_add_string(m, songName(i).toUtf8().constData());
        lo_message_add_int32(m, 90 + i % 80);
        lo_message_add_int32(m, i + 1);
        lo_message_add_int32(m, 1000 + i);
        lo_message_add_int32(m, 101 + i);
        lo_message_add_int32(m, i * 1000 + 500);
    }
    return m;
}

lo_message libloCommand()
{
    lo_message m = lo_message_new();
    lo_message_add_string(m, commandLine.toUtf8().constData());
    return m;
}

// A lo_message holds only arguments, so the address comes in here and must equal the one our
// message was built with.
QByteArray serialised(lo_message message, const char *path)
{
    size_t size = 0;
    // Given no destination, liblo allocates the buffer itself and reports its length in size.
    // QByteArray takes a copy, so the buffer is then released with free().
    void *data = lo_message_serialise(message, path, nullptr, &size);
    QByteArray bytes(static_cast<const char *>(data), qsizetype(size));
    std::free(data);
    return bytes;
}

// A bundle holding the list's begin, a bundle of two song messages, and its end: 20 songs in all.
QByteArray nestedBundle()
{
    lo_bundle outer = lo_bundle_new(LO_TT_IMMEDIATE);
    lo_bundle inner = lo_bundle_new(LO_TT_IMMEDIATE);
    lo_message begin = lo_message_new();
    lo_message_add_int32(begin, 20);
    lo_message end = lo_message_new();
    lo_message_add_int32(end, 20);
    // Both messages are built from indexes 0 to 9, so the second repeats the songs of the first;
    // the 20 in begin and end is the sum of both.
    lo_message first = libloSongs(10);
    lo_message second = libloSongs(10);
    lo_bundle_add_message(inner, "/gma3/bw/songs", first);
    lo_bundle_add_message(inner, "/gma3/bw/songs", second);
    lo_bundle_add_message(outer, "/gma3/bw/list/begin", begin);
    // Elements are written in the order they are added, so the inner bundle must go in between
    // begin and end for the messages to be read in list order.
    lo_bundle_add_bundle(outer, inner);
    lo_bundle_add_message(outer, "/gma3/bw/list/end", end);
    size_t size = 0;
    void *data = lo_bundle_serialise(outer, nullptr, &size);
    QByteArray bytes(static_cast<const char *>(data), qsizetype(size));
    std::free(data);
    // The recursive free also releases the inner bundle and the four messages, so none of them may
    // be freed separately, and the bytes must have been taken before.
    lo_bundle_free_recursive(outer);
    return bytes;
}

// OSC writes its numbers with the highest byte first: 00 00 01 2C gives 300. Going through
// unsigned char keeps bytes above 127 from being sign-extended, and reading single bytes needs no
// alignment.
quint32 bigEndian32(const char *at)
{
    const auto *u = reinterpret_cast<const unsigned char *>(at);
    return (quint32(u[0]) << 24) | (quint32(u[1]) << 16) | (quint32(u[2]) << 8) | quint32(u[3]);
}

// liblo reads each message; its values become this program's messages. Bundles are walked element by element,
// as liblo itself has no reader for a bundle's bytes outside its server.
bool libloRead(const char *data, size_t size, QList<OscMessage> &out)
{
    // A bundle's header is 16 bytes: "#bundle" with its terminating zero, then an eight-byte time
    // tag, which is skipped here. The elements follow, each with its length in front.
    if (size >= 16 && std::memcmp(data, "#bundle", 8) == 0) {
        size_t at = 16;
        while (at + 4 <= size) {
            const size_t length = bigEndian32(data + at);
            at += 4;
            // Comparing with what is left, rather than adding length to at, cannot overflow; at is
            // never beyond size here. The recursion appends to the same list, so messages of
            // nested bundles come out flat and in order. On failure, messages already read stay in
            // out.
            if (length > size - at || !libloRead(data + at, length, out))
                return false;
            at += length;
        }
        // One to three bytes left over cannot hold a length, so they make the bundle invalid. A
        // bare 16-byte header is valid and adds no message.
        return at == size;
    }
    int result = 0;
    lo_message m = lo_message_deserialise(const_cast<char *>(data), size, &result);
    if (!m || result != 0)
        return false;
    const char *types = lo_message_get_types(m);
    lo_arg **argv = lo_message_get_argv(m);
    const int argc = lo_message_get_argc(m);
    QList<OscArg> args;
    // Room for the arguments is made once, so growing the list does not add to liblo's time.
    args.reserve(argc);
    for (int i = 0; i < argc; ++i) {
        // Only strings, 32-bit integers and floats are taken over; an argument of another type is
        // left out, so the resulting message has fewer arguments than the datagram.
        if (types[i] == LO_STRING)
            args.append(OscString{QString::fromUtf8(&argv[i]->s)});
        else if (types[i] == LO_INT32)
            args.append(OscInt{argv[i]->i});
        else if (types[i] == LO_FLOAT)
            args.append(OscFloat{argv[i]->f});
    }
    out.append(OscMessage(QString::fromUtf8(lo_get_path(const_cast<char *>(data), ssize_t(size))), std::move(args)));
    // The argument pointers lead into the message's own memory, so it may be freed only now that
    // the values have been copied out.
    lo_message_free(m);
    return true;
}

void ourEncode(benchmark::State &state, const OscMessage &message)
{
    qint64 bytes = 0;
    for (auto _ : state) {
        // The result is created and destroyed inside the timed loop, as the buffer in
        // libloEncode() is allocated and freed there.
        const QByteArray encoded = message.encoded();
        benchmark::DoNotOptimize(encoded.constData());
        bytes += encoded.size();
    }
    state.SetBytesProcessed(bytes);
}

// The message is only borrowed: the same one serves each iteration, and main() frees it after the
// runs.
void libloEncode(benchmark::State &state, lo_message message, const char *path)
{
    qint64 bytes = 0;
    for (auto _ : state) {
        size_t size = 0;
        void *data = lo_message_serialise(message, path, nullptr, &size);
        benchmark::DoNotOptimize(data);
        std::free(data);
        bytes += qint64(size);
    }
    state.SetBytesProcessed(bytes);
}

void ourDecode(benchmark::State &state, const QByteArray &datagram, qsizetype messages)
{
    for (auto _ : state) {
        const OscDecodeResult result = decodePacket(datagram);
        benchmark::DoNotOptimize(result.messages.constData());
        // A wrong message count is an error too. RatioReporter keeps no time for a run with an
        // error, so its ratio line then shows n/a.
        if (result.error || result.messages.size() != messages)
            state.SkipWithError("decode failed");
    }
    state.SetBytesProcessed(state.iterations() * datagram.size());
}

void libloDecode(benchmark::State &state, const QByteArray &datagram, qsizetype messages)
{
    for (auto _ : state) {
        // libloRead() appends, so each iteration needs an empty list; otherwise the count would be
        // wrong from the second one on.
        QList<OscMessage> read;
        if (!libloRead(datagram.constData(), size_t(datagram.size()), read) || read.size() != messages)
            state.SkipWithError("liblo could not read it");
        benchmark::DoNotOptimize(read.constData());
    }
    state.SetBytesProcessed(state.iterations() * datagram.size());
}

// Both sides must have written the same bytes and read the same messages, or the figures compare nothing.
bool sameOnBothSides(const char *what, const QByteArray &ours, const QByteArray &theirs)
{
    // With equal bytes, each side then reads with its own decoder, and the messages must match in
    // content and order.
    if (ours == theirs) {
        QList<OscMessage> read;
        const OscDecodeResult decoded = decodePacket(ours);
        if (libloRead(theirs.constData(), size_t(theirs.size()), read) && !decoded.error && decoded.messages == read)
            return true;
        std::fprintf(stderr, "%s: the two sides read different messages\n", what);
        return false;
    }
    std::fprintf(stderr, "%s: the two sides wrote different bytes (%lld and %lld)\n", what,
                 static_cast<long long>(ours.size()), static_cast<long long>(theirs.size()));
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    const OscMessage command(QStringLiteral("/gma3/cmd"), {OscString{commandLine}});
    const OscMessage songs20 = songsMessage(20);
    const OscMessage songs200 = songsMessage(200);
    lo_message loCommand = libloCommand();
    lo_message loSongs20 = libloSongs(20);
    lo_message loSongs200 = libloSongs(200);
    const QByteArray commandBytes = command.encoded();
    const QByteArray songs20Bytes = songs20.encoded();
    const QByteArray songs200Bytes = songs200.encoded();
    const QByteArray bundleBytes = nestedBundle();

    // The first failing check has printed its reason and ends the chain. The bundle's bytes come
    // from liblo alone, so for it only the two readings are really compared.
    const bool same = sameOnBothSides("command", commandBytes, serialised(loCommand, "/gma3/cmd"))
        && sameOnBothSides("songs20", songs20Bytes, serialised(loSongs20, "/gma3/bw/songs"))
        && sameOnBothSides("songs200", songs200Bytes, serialised(loSongs200, "/gma3/bw/songs"))
        && sameOnBothSides("nested bundle", bundleBytes, bundleBytes);
    if (!same)
        return 1;

    // The names must match those given to the reporter below letter for letter, or the pair is
    // reported as not run.
    benchmark::RegisterBenchmark("ours/encode/command", ourEncode, command);
    benchmark::RegisterBenchmark("liblo/encode/command", libloEncode, loCommand, "/gma3/cmd");
    benchmark::RegisterBenchmark("ours/encode/songs20", ourEncode, songs20);
    benchmark::RegisterBenchmark("liblo/encode/songs20", libloEncode, loSongs20, "/gma3/bw/songs");
    benchmark::RegisterBenchmark("ours/encode/songs200", ourEncode, songs200);
    benchmark::RegisterBenchmark("liblo/encode/songs200", libloEncode, loSongs200, "/gma3/bw/songs");
    benchmark::RegisterBenchmark("ours/decode/command", ourDecode, commandBytes, 1);
    benchmark::RegisterBenchmark("liblo+values/decode/command", libloDecode, commandBytes, 1);
    benchmark::RegisterBenchmark("ours/decode/songs20", ourDecode, songs20Bytes, 1);
    benchmark::RegisterBenchmark("liblo+values/decode/songs20", libloDecode, songs20Bytes, 1);
    benchmark::RegisterBenchmark("ours/decode/songs200", ourDecode, songs200Bytes, 1);
    benchmark::RegisterBenchmark("liblo+values/decode/songs200", libloDecode, songs200Bytes, 1);
    // Four messages are expected: begin, two song messages and end. The bundles themselves do not
    // count.
    benchmark::RegisterBenchmark("ours/decode/nestedBundle", ourDecode, bundleBytes, 4);
    benchmark::RegisterBenchmark("liblo+values/decode/nestedBundle", libloDecode, bundleBytes, 4);

    // Takes the library's own options out of the arguments, so it has to come before the run.
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter({
        {"encode command / liblo", "ours/encode/command", "liblo/encode/command"},
        {"encode desk list of 20 songs / liblo", "ours/encode/songs20", "liblo/encode/songs20"},
        {"encode list of 200 songs / liblo", "ours/encode/songs200", "liblo/encode/songs200"},
        {"decode command / liblo+values", "ours/decode/command", "liblo+values/decode/command"},
        {"decode desk list of 20 songs / liblo+values", "ours/decode/songs20", "liblo+values/decode/songs20"},
        {"decode list of 200 songs / liblo+values", "ours/decode/songs200", "liblo+values/decode/songs200"},
        {"decode nested bundle / liblo+values", "ours/decode/nestedBundle", "liblo+values/decode/nestedBundle"},
    });
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The ratios come from times collected during the run. A benchmark left out by a filter gives
    // n/a.
    reporter.printRatios();
    benchmark::Shutdown();
    // The registered benchmarks hold these pointers, so the messages must live until all runs are
    // over.
    lo_message_free(loCommand);
    lo_message_free(loSongs20);
    lo_message_free(loSongs200);
    return 0;
}
