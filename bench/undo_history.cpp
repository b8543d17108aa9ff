// Recording one edit in the undo history of a large library (5,000 songs, 500 shows of 20 entries) next to one
// plain pass that reads every undoable value of the same library: the least a comparison of the whole library
// could cost. Also reports the memory that the kept steps take, per step.
#include "library/undo_history.h"
#include "base/clock.h"
#include "library/song_library.h"

#include "large_library.h"
#include "ratio_reporter.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <functional>

namespace {

constexpr int songCount = 5000;
constexpr int showCount = 500;

// Each reading a second later than the one before, so every edit is a step of its own.
class SteppingClock final : public Clock {
public:
    [[nodiscard]] QDateTime now() const override { return QDateTime::fromMSecsSinceEpoch(nowMicros() / 1000); }
    [[nodiscard]] qint64 nowMicros() const override { return m_micros += 1'000'000; }
    [[nodiscard]] qint64 monotonicMs() const override { return m_micros / 1000; }
    [[nodiscard]] TimerHandle singleShot(int, QObject *, std::function<void()>) override { return {}; }
    [[nodiscard]] TimerHandle repeating(int, QObject *, std::function<void()>) override { return {}; }

private:
    mutable qint64 m_micros = 1'700'000'000'000'000;
};

std::size_t heapInUse()
{
    return mallinfo2().uordblks;
}

void recordOneEdit(benchmark::State &state)
{
    SteppingClock clock;
    SongLibrary library = largeLibrary({.songs = songCount, .shows = showCount, .entriesPerShow = 20});
    UndoHistory history(clock);
    history.reset(library);
    const std::size_t before = heapInUse();
    std::int64_t edits = 0;
    for (auto _ : state) {
        Song &song = *library.songs[size_t(edits * 7919 % songCount)];
        song.name = edits % 2 ? song.name.chopped(1) : song.name + u'!';
        benchmark::DoNotOptimize(history.record(library));
        ++edits;
    }
    // The history keeps its newest 100 steps; their memory is what it holds beyond the library.
    const std::size_t steps = std::min<std::size_t>(std::size_t(edits), UndoHistory::maxSteps);
    state.counters["bytes_per_step"] = steps ? double(heapInUse() - before) / double(steps) : 0;
}

void readEveryUndoableValue(benchmark::State &state)
{
    const SongLibrary library = largeLibrary({.songs = songCount, .shows = showCount, .entriesPerShow = 20});
    for (auto _ : state) {
        std::size_t h = qHash(library.name) ^ size_t(library.timecodeFps);
        for (const SongPtr &s : library.songs) {
            h = h * 31 + qHash(s->uid) + qHash(s->name) + size_t(s->bpm) + size_t(s->songNumber.value_or(0))
                + size_t(s->sequenceNumber.value_or(0)) + size_t(s->macroNumber.value_or(0)) + s->onDesk
                + size_t(s->lastSeenOnDesk ? s->lastSeenOnDesk->isValid() : 0) + qHash(s->musicalKey) + s->click
                + size_t(s->durationSeconds.value_or(0)) + size_t(s->timecodeStart.value_or(0)) + s->timecodeOnDesk
                + s->timecodeStartUnsent + qHash(s->notes) + s->appOnly;
        }
        for (const ShowPtr &show : library.shows) {
            h = h * 31 + qHash(show->name) + qHash(show->venue) + size_t(show->date.isValid())
                + size_t(show->doors.has_value()) + size_t(show->stageTime.has_value())
                + size_t(show->curfew.has_value());
            for (const SetlistEntryPtr &e : show->setlist)
                h = h * 31 + size_t(e->song.get()) + e->isCut + e->startsEncore + e->isAudible
                    + size_t(e->playedAt.has_value());
        }
        benchmark::DoNotOptimize(h);
    }
}

} // namespace

int main(int argc, char **argv)
{
    benchmark::RegisterBenchmark("undo/recordOneEdit/5000songs", recordOneEdit)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("floor/readEveryUndoableValue/5000songs", readEveryUndoableValue)
        ->Unit(benchmark::kMicrosecond);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter({{"record one edit / one read of the library", "undo/recordOneEdit/5000songs",
                             "floor/readEveryUndoableValue/5000songs"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
