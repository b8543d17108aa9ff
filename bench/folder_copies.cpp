// The start of a program whose record of its own library-folder copies holds many library IDs (as earlier
// versions let it grow, one ID per library ever made), next to a peer that parses and writes the same record with
// nlohmann and then starts with a record of its one library. Reading the record, cutting it to the libraries
// that are here and writing it back should cost in proportion to its size: the ratio stays level from 5,000 to
// 60,000 IDs, and the start at 60,000 takes about twelve times the start at 5,000.
#include "base/clock.h"
#include "library/library_file.h"
#include "library/library_store.h"

#include "interleaved.h"
#include "large_library.h"

#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        std::fprintf(stderr, "couldn't write %s\n", qPrintable(path));
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A record of the library's own codes after `stale` IDs of libraries long gone, each with one code.
QByteArray grownRecord(const QByteArray &own, int stale)
{
    nlohmann::json record = nlohmann::json::parse(own.begin(), own.end());
    for (int i = 0; i < stale; ++i) {
        char id[64];
        std::snprintf(id, sizeof id, "%08X-0000-4000-8000-%012d", i, i);
        char code[65];
        std::snprintf(code, sizeof code, "%064x", i);
        record[id] = nlohmann::json::array({code});
    }
    const std::string text = record.dump();
    return QByteArray(text.data(), qsizetype(text.size()));
}

// One support folder with a library of 200 songs mirrored into a library folder.
class Start {
public:
    Start()
    {
        QDir(m_dir.path()).mkpath(QStringLiteral("libraries"));
        QDir(m_dir.path()).mkpath(QStringLiteral("mirror"));
        writeFile(QDir(m_dir.path()).filePath(QStringLiteral("library-folder")),
                  QDir(m_dir.path()).filePath(QStringLiteral("mirror")).toUtf8());
        const SongLibrary library = largeLibrary({.songs = 200, .shows = 10, .entriesPerShow = 20});
        writeFile(
            QDir(m_dir.path()).filePath(QStringLiteral("libraries/") + library.libraryID + QStringLiteral(".json")),
            LibraryFile::encode(library, m_clock.now()));
        run(); // mirrors the library and writes the record of its copy
        m_own = readFile(record());
    }

    [[nodiscard]] QString record() const { return QDir(m_dir.path()).filePath(QStringLiteral("folder copies.json")); }
    [[nodiscard]] const QByteArray &own() const { return m_own; }

    void run()
    {
        std::unique_ptr<LibraryStore> store = LibraryStore::load(m_dir.path(), m_clock, {});
        store->savePending();
        benchmark::DoNotOptimize(store.get());
    }

private:
    QTemporaryDir m_dir;
    QtClock m_clock;
    QByteArray m_own;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Start start;
    if (start.own().isEmpty()) {
        std::fprintf(stderr, "the start wrote no record of its folder copy\n");
        return 1;
    }

    std::printf("start with a grown record / nlohmann read+write of it and a start with a small record,\n"
                "median (spread) over interleaved rounds:\n");
    double ours5000 = 0;
    double ours60000 = 0;
    for (const int stale : {5000, 60000}) {
        const QByteArray grown = grownRecord(start.own(), stale);
        interleaved::Rounds rounds;
        interleaved::compare(
            std::to_string(stale) + " IDs in the record",
            [&] {
                writeFile(start.record(), grown);
                return interleaved::nanoseconds([&] { start.run(); });
            },
            [&] {
                writeFile(start.record(), start.own());
                return interleaved::nanoseconds([&] {
                    const nlohmann::json record = nlohmann::json::parse(grown.begin(), grown.end());
                    benchmark::DoNotOptimize(record.dump());
                    start.run();
                });
            },
            stale == 5000 ? 9 : 5, 0, &rounds);
        (stale == 5000 ? ours5000 : ours60000) = interleaved::spreadOf(rounds.ours).median;
    }
    // What the record's IDs add to a start with a record of the one library: 12 times as much at 60,000 as at
    // 5,000 for a cost in proportion to them, 144 for one that grows with their square.
    std::vector<double> plain;
    for (int i = 0; i < 9; ++i) {
        writeFile(start.record(), start.own());
        plain.push_back(interleaved::nanoseconds([&] { start.run(); }));
    }
    const double base = interleaved::spreadOf(plain).median;
    std::printf("start with a small record: %.1f ms; the IDs add %.2f ms at 5,000 and %.2f ms at 60,000: %.1f times "
                "as much (12 in proportion, 144 by the square)\n",
                base / 1e6, (ours5000 - base) / 1e6, (ours60000 - base) / 1e6, (ours60000 - base) / (ours5000 - base));
    return 0;
}
