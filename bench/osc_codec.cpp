// Encode and decode throughput of the OSC codec next to liblo's serialise and deserialise, for a typical
// command message and for a 200-song list message; ends with the ratio of our time to liblo's.
#include "osc/osc_codec.h"

#include <lo/lo.h>
#include <lo/lo_lowlevel.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace {

const QString commandLine = QStringLiteral("Plugin \"Bandwing\" \"rename,BW7KQ2MX,Déjà vu (Live)\"");

OscMessage commandMessage()
{
    return OscMessage(QStringLiteral("/gma3/cmd"), {OscString{commandLine}});
}

// 200 songs of seven arguments each: ID, name, BPM, song number, sequence, macro, timecode start in ms.
QString songId(int i)
{
    static const char alphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    QString id = QStringLiteral("BW");
    for (int k = 0; k < 6; ++k)
        id += QLatin1Char(alphabet[(i * 7 + k * 13) % 32]);
    return id;
}

QString songName(int i)
{
    static const QString names[] = {QStringLiteral("Ça plane pour moi"), QStringLiteral("Seven Nation Army"),
                                    QStringLiteral("Déjà vu"), QStringLiteral("Highway to Hell"),
                                    QStringLiteral("Smells Like Teen Spirit – Live")};
    return names[i % 5] + QStringLiteral(" %1").arg(i);
}

OscMessage songsMessage()
{
    QList<OscArg> args;
    for (int i = 0; i < 200; ++i) {
        args << OscString{songId(i)} << OscString{songName(i)} << OscInt{90 + i % 80} << OscInt{i + 1}
             << OscInt{1000 + i} << OscInt{101 + i} << OscInt{i * 1000 + 500};
    }
    return OscMessage(QStringLiteral("/gma3/bw/songs"), args);
}

lo_message libloCommand()
{
    lo_message m = lo_message_new();
    lo_message_add_string(m, commandLine.toUtf8().constData());
    return m;
}

lo_message libloSongs()
{
    lo_message m = lo_message_new();
    for (int i = 0; i < 200; ++i) {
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

void ourEncode(benchmark::State &state, const OscMessage &message)
{
    qint64 bytes = 0;
    for (auto _ : state) {
        const QByteArray encoded = message.encoded();
        benchmark::DoNotOptimize(encoded.constData());
        bytes += encoded.size();
    }
    state.SetBytesProcessed(bytes);
}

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

void ourDecode(benchmark::State &state, const QByteArray &datagram)
{
    for (auto _ : state) {
        const OscDecodeResult result = decodePacket(datagram);
        benchmark::DoNotOptimize(result.messages.constData());
        if (result.error || result.messages.size() != 1)
            state.SkipWithError("decode failed");
    }
    state.SetBytesProcessed(state.iterations() * datagram.size());
}

void libloDecode(benchmark::State &state, QByteArray datagram)
{
    for (auto _ : state) {
        const char *path = lo_get_path(datagram.data(), datagram.size());
        benchmark::DoNotOptimize(path);
        int result = 0;
        lo_message m = lo_message_deserialise(datagram.data(), size_t(datagram.size()), &result);
        benchmark::DoNotOptimize(m);
        if (!m || result != 0)
            state.SkipWithError("liblo could not read it");
        else
            lo_message_free(m);
    }
    state.SetBytesProcessed(state.iterations() * datagram.size());
}

// liblo's deserialise leaves its texts as bytes in its own buffer; this program needs them as QStrings. For
// comparison only: liblo's reading followed by the conversion of its texts and a list of the values.
void libloDecodeToQt(benchmark::State &state, QByteArray datagram)
{
    for (auto _ : state) {
        const QString address = QString::fromUtf8(lo_get_path(datagram.data(), datagram.size()));
        int result = 0;
        lo_message m = lo_message_deserialise(datagram.data(), size_t(datagram.size()), &result);
        if (!m || result != 0) {
            state.SkipWithError("liblo could not read it");
            continue;
        }
        const char *types = lo_message_get_types(m);
        lo_arg **argv = lo_message_get_argv(m);
        const int argc = lo_message_get_argc(m);
        QList<OscArg> args;
        args.reserve(argc);
        for (int i = 0; i < argc; ++i) {
            const char *data = reinterpret_cast<const char *>(argv[i]);
            if (types[i] == LO_STRING) {
                args.append(OscString{QString::fromUtf8(data)});
            } else if (types[i] == LO_INT32) {
                int32_t value = 0;
                std::memcpy(&value, data, sizeof value);
                args.append(OscInt{value});
            }
        }
        const OscMessage message(address, std::move(args));
        benchmark::DoNotOptimize(&message);
        lo_message_free(m);
    }
    state.SetBytesProcessed(state.iterations() * datagram.size());
}

// Keeps each run's time per iteration so the ratios can be printed after the usual table.
class RatioReporter final : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        // With repetitions, the median stands for the benchmark.
        for (const Run &run : runs) {
            const bool aggregate = run.run_type == Run::RT_Aggregate;
            if (!run.error_occurred && (!aggregate || run.aggregate_name == "median"))
                m_nsPerIteration[run.run_name.function_name] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void printRatios() const
    {
        std::printf("\nour time / liblo's time (below 1 means ours is faster):\n");
        for (const char *what : {"encode/command", "decode/command", "encode/songs200", "decode/songs200"}) {
            const auto ours = m_nsPerIteration.find(std::string("ours/") + what);
            const auto liblo = m_nsPerIteration.find(std::string("liblo/") + what);
            if (ours != m_nsPerIteration.end() && liblo != m_nsPerIteration.end())
                std::printf("  %-16s %.2f\n", what, ours->second / liblo->second);
        }
        const auto ours = m_nsPerIteration.find("ours/decode/songs200");
        const auto toQt = m_nsPerIteration.find("liblo+QString/decode/songs200");
        if (ours != m_nsPerIteration.end() && toQt != m_nsPerIteration.end())
            std::printf("  %-16s %.2f (against liblo with its texts made QStrings)\n", "decode/songs200",
                        ours->second / toQt->second);
    }

private:
    std::map<std::string, double> m_nsPerIteration;
};

} // namespace

int main(int argc, char **argv)
{
    const OscMessage command = commandMessage();
    const OscMessage songs = songsMessage();
    lo_message loCommand = libloCommand();
    lo_message loSongs = libloSongs();
    const QByteArray commandBytes = command.encoded();
    const QByteArray songsBytes = songs.encoded();

    benchmark::RegisterBenchmark("ours/encode/command", ourEncode, command);
    benchmark::RegisterBenchmark("liblo/encode/command", libloEncode, loCommand, "/gma3/cmd");
    benchmark::RegisterBenchmark("ours/decode/command", ourDecode, commandBytes);
    benchmark::RegisterBenchmark("liblo/decode/command", libloDecode, commandBytes);
    benchmark::RegisterBenchmark("ours/encode/songs200", ourEncode, songs);
    benchmark::RegisterBenchmark("liblo/encode/songs200", libloEncode, loSongs, "/gma3/bw/songs");
    benchmark::RegisterBenchmark("ours/decode/songs200", ourDecode, songsBytes);
    benchmark::RegisterBenchmark("liblo/decode/songs200", libloDecode, songsBytes);
    benchmark::RegisterBenchmark("liblo+QString/decode/songs200", libloDecodeToQt, songsBytes);

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    lo_message_free(loCommand);
    lo_message_free(loSongs);
    return 0;
}
