#include "base/json.h"

#include <benchmark/benchmark.h>

namespace {

// A library of 2,000 songs with a few shows, shaped like the library file.
JsonValue songLibrary()
{
    JsonValue::Array songs;
    for (int i = 0; i < 2000; ++i) {
        JsonValue::Array cues;
        for (int cue = 0; cue < 8; ++cue)
            cues.push_back(JsonObject{
                {"name", QStringLiteral("Cue %1 – Strophe").arg(cue)}, {"time", 12.5 * cue + i}, {"on", cue % 2 == 0}});
        songs.push_back(JsonObject{
            {"name", QStringLiteral("Chanson n°%1 – Déjà vu 東京").arg(i)},
            {"artist", QStringLiteral("The Band")},
            {"deskIDs", JsonValue::Array{QStringLiteral("S%1").arg(i)}},
            {"length", 180.0 + i},
            {"tempo", 120},
            {"notes", QStringLiteral("Line one\nLine \"two\"")},
            {"timecodeStart", 3600.0 + i * 0.04},
            {"cues", cues},
        });
    }
    JsonValue::Array shows;
    for (int i = 0; i < 20; ++i) {
        JsonValue::Array entries;
        for (int entry = 0; entry < 25; ++entry)
            entries.push_back(JsonObject{{"song", i * 25 + entry}, {"isCut", false}, {"playedAt", nullptr}});
        shows.push_back(JsonObject{{"name", QStringLiteral("Show %1").arg(i)}, {"entries", entries}});
    }
    return JsonObject{{"format", 1}, {"libraryID", "lib-1"}, {"songs", songs}, {"shows", shows}, {"timecodeFPS", 30.0}};
}

void decodeLibraryFile(benchmark::State &state)
{
    const QByteArray text = writeJson(songLibrary(), JsonFormat::LibraryFile);
    for (auto _ : state) {
        JsonReadResult read = readJson(text);
        benchmark::DoNotOptimize(read);
        state.PauseTiming(); // freeing the value is no part of reading it
        read = {};
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(decodeLibraryFile)->Unit(benchmark::kMillisecond);

void encodeLibraryFile(benchmark::State &state)
{
    const JsonValue library = songLibrary();
    qsizetype size = 0;
    for (auto _ : state) {
        const QByteArray text = writeJson(library, JsonFormat::LibraryFile);
        size = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(encodeLibraryFile)->Unit(benchmark::kMillisecond);

void encodeCompactSorted(benchmark::State &state)
{
    const JsonValue library = songLibrary();
    for (auto _ : state)
        benchmark::DoNotOptimize(writeJson(library, JsonFormat::CompactSorted));
}
BENCHMARK(encodeCompactSorted)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
