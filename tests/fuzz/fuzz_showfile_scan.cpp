#include "sync/existing_songs_planner.h"
#include "sync/showfile_scan.h"

#include <cstdint>
#include <cstdlib>

// A scan comes from the desk as text; reading it, planning from it and writing the conversion must never crash,
// and the plan must keep its promises: the same inputs give the same plan, and no two objects of one kind are
// sent to one number.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const std::optional<ShowScan> scan = ShowScan::parse(QString::fromUtf8(bytes));
    if (!scan)
        return 0;

    // A small layout as well as the standard one, so that full blocks and missing song numbers are reached.
    for (const SongNumbers &numbers : {SongNumbers::standard(), SongNumbers(3, 5, 10, 3)}) {
        const QSet<QString> leftOut{QStringLiteral("b")};
        const QList<LibrarySong> library{{QStringLiteral("a"), std::nullopt}, {QStringLiteral("intro"), 3}};
        const ExistingSongPlan plan = ExistingSongPlan::make(*scan, leftOut, library, numbers, {});
        if (!(ExistingSongPlan::make(*scan, leftOut, library, numbers, {}) == plan))
            std::abort();

        QHash<ScanObject, qint64> targets;
        for (const FoundSong &song : plan.songs) {
            for (const PlannedMove &move : song.allMoves()) {
                const ScanObject target{move.kind, move.to};
                if (targets.contains(target))
                    std::abort();
                targets.insert(target, move.from);
            }
        }
        for (const PlannedMove &move : plan.movedAside) {
            if (targets.contains({move.kind, move.to}))
                std::abort();
            targets.insert({move.kind, move.to}, move.from);
        }
        (void)plan.commandWarnings();

        QHash<QString, ConversionSong> songMap;
        for (const FoundSong &song : plan.songs)
            songMap.insert(song.key, {120, QStringLiteral("abc123")});
        const std::optional<QString> payload = plan.conversion(*scan, QStringLiteral("00000000"), songMap);
        if (!payload || !payload->endsWith(u'\n'))
            std::abort();
    }
    return 0;
}
