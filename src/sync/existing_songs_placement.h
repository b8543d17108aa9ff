#pragma once

#include "library/song_numbers.h"
#include "sync/showfile_scan.h"

#include <QHash>
#include <QMap>
#include <QSet>
#include <QString>

#include <optional>

struct ExistingSongPlan;

// A cue command that names an object that moves, and the command it becomes.
struct CommandFix {
    qint64 sequence = 0;
    qint64 newSequence = 0;
    QString sequenceName;
    QString cue;
    QString oldCommand;
    QString newCommand;
    friend bool operator==(const CommandFix &, const CommandFix &) = default;

    // Every sequence, phaser, timecode and page number in the command whose object is in moves (kind and old
    // number) is replaced by its new number.
    [[nodiscard]] static QString rewrite(const QString &command, const QHash<ScanObject, qint64> &moves);
};

// A cue as the desk writes it, in thousandths, as the operator reads it: "1500" is "1.5", "2000" is "2". Text
// that is no number comes back as it is.
[[nodiscard]] QString cueText(const QString &cue);

// One song the planner found, as placement needs it: the numbers of its objects after merging its variants, its
// own objects, its main sequence and its song number.
struct SongDraft {
    QString key;
    QString name;
    QList<qint64> timecodes;
    QList<qint64> pages;
    QList<qint64> sequences;
    QStringList mergedNames;
    QSet<qint64> ownSequences;
    QSet<qint64> ownPhasers;
    QSet<qint64> ownGenerators;
    std::optional<qint64> main;
    qint64 number = 0;
};

struct SongPlacement {
    const ShowScan &scan;
    const QSet<QString> &libraryKeys;
    SongNumbers numbers;
    // By key; every one has its song number and main sequence.
    const QMap<QString, SongDraft> &roots;
    const QSet<qint64> &claimedTimecodes;
    qint64 areaStart = 1;
};

// Places every found song's objects in its slot and block, moves what is in the way aside, finds the old song
// macros and the cue commands to rewrite, and fills those parts of the plan.
void placeSongs(const SongPlacement &placement, ExistingSongPlan &plan);
