// Undo and redo of one song's edit through the library store at 2,000, 20,000 and 100,000 songs (and a show per
// ten songs), beside a QUndoStack whose command sets and resets the same song's name: the least an undo of one
// value can cost, whatever the library's size. Measured in turns (ABBA). An undo puts back what its step changed,
// so ours should cost about the same at every size: the last line gives ours at 100,000 over ours at 2,000 (aim
// ≤ 2).
#include "base/clock.h"
#include "library/library_store.h"

#include "interleaved.h"
#include "large_library.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QUndoStack>

#include <cstdio>
#include <memory>
#include <string>

namespace {

// Each reading a second later than the one before, so every edit is a step of its own; no timer ever runs, so
// the saves the edits ask for never come.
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

constexpr int pairsPerMeasure = 20;

struct Ours {
    QTemporaryDir dir;
    SteppingClock clock;
    std::unique_ptr<LibraryStore> store;
    SongPtr song;

    explicit Ours(int songs)
    {
        auto library =
            std::make_shared<SongLibrary>(largeLibrary({.songs = songs, .shows = songs / 10, .entriesPerShow = 20}));
        store = std::make_unique<LibraryStore>(dir.path(), std::vector<LibraryPtr>{library}, library, std::nullopt,
                                               clock, LibraryStore::ConsoleHooks{});
        song = library->songs[std::size_t(songs / 2)];
        song->name += QStringLiteral(" (live)");
        store->changedSongs({song});
    }

    double measure()
    {
        return interleaved::nanoseconds([this] {
                   for (int i = 0; i < pairsPerMeasure; ++i) {
                       store->undo();
                       store->redo();
                   }
               })
            / pairsPerMeasure;
    }
};

class Rename final : public QUndoCommand {
public:
    Rename(Song &song, QString name) : m_song(song), m_before(song.name), m_after(std::move(name)) {}
    void undo() override { m_song.name = m_before; }
    void redo() override { m_song.name = m_after; }

private:
    Song &m_song;
    QString m_before;
    QString m_after;
};

struct Peer {
    SongLibrary library;
    QUndoStack stack;

    explicit Peer(int songs) : library(largeLibrary({.songs = songs, .shows = songs / 10, .entriesPerShow = 20}))
    {
        Song &song = *library.songs[std::size_t(songs / 2)];
        stack.push(new Rename(song, song.name + QStringLiteral(" (live)")));
    }

    double measure()
    {
        return interleaved::nanoseconds([this] {
                   for (int i = 0; i < pairsPerMeasure; ++i) {
                       stack.undo();
                       stack.redo();
                   }
               })
            / pairsPerMeasure;
    }
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::printf("undo + redo of one song's edit: the store / a QUndoStack setting the name, median (spread) over "
                "interleaved rounds:\n");
    double ours2000 = 0;
    double ours100000 = 0;
    for (const int songs : {2000, 20000, 100000}) {
        Ours ours(songs);
        Peer peer(songs);
        interleaved::Rounds rounds;
        interleaved::compare(
            std::to_string(songs) + " songs", [&] { return ours.measure(); }, [&] { return peer.measure(); }, 15, 0,
            &rounds);
        const double median = interleaved::spreadOf(rounds.ours).median;
        std::printf("%-58s %9.1f µs\n", "  ours, one undo + redo", median / 1000);
        if (songs == 2000)
            ours2000 = median;
        if (songs == 100000)
            ours100000 = median;
    }
    std::printf("ours at 100,000 songs / ours at 2,000: %.2f  aim ≤ 2.00\n", ours100000 / ours2000);
    return 0;
}
