#pragma once

#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The kinds of desk object that finding and converting existing songs deal with, in the order the planner names
// them.
enum class ScanKind { sequence, phaser, generator, page, timecode, macro };

// "Sequence", "Phaser", …; also the kind's name in the conversion payload.
[[nodiscard]] QString label(ScanKind kind);
// How problem texts name an object: "Preset 22.<n>" for a phaser, "<label> <n>" for the rest.
[[nodiscard]] QString address(ScanKind kind, qint64 number);

// One object of the showfile, as a key of sets and maps.
struct ScanObject {
    ScanKind kind = ScanKind::sequence;
    qint64 number = 0;
    friend bool operator==(const ScanObject &, const ScanObject &) = default;
    friend size_t qHash(const ScanObject &object, size_t seed = 0)
    {
        return qHashMulti(seed, int(object.kind), object.number);
    }
};

// A timecode show, page, sequence, phaser or generator; words name the objects it refers to ("s12@201", "h4").
struct ScanItem {
    qint64 number = 0;
    QString name;
    QStringList words;
    friend bool operator==(const ScanItem &, const ScanItem &) = default;
};

struct ScanMacro {
    qint64 number = 0;
    QString name;
    // Not empty for a song macro the desk plugin already made: that song is managed already.
    QString songID;
    std::optional<qint64> sequence;
    // Marked "p" by the desk: never taken for an old song macro and never moved.
    bool plugin = false;
    std::optional<qint64> bpm;
    friend bool operator==(const ScanMacro &, const ScanMacro &) = default;
};

// One cue's command line; the cue is the cue number times 1000 as the desk writes it ("1500" for cue 1.5).
struct ScanCommand {
    qint64 sequence = 0;
    QString cue;
    QString command;
    friend bool operator==(const ScanCommand &, const ScanCommand &) = default;
};

// The desk's inventory of a showfile, every list in the order of its lines; nothing is sorted or de-duplicated.
struct ShowScan {
    QList<ScanItem> timecodes;
    QList<ScanItem> pages;
    QList<ScanItem> sequences;
    QList<ScanItem> phasers;
    QList<ScanItem> generators;
    QList<ScanMacro> macros;
    QList<ScanCommand> commands;

    // Lines it cannot read are skipped; none when the text has no "V" line, that is when it did not arrive whole.
    [[nodiscard]] static std::optional<ShowScan> parse(const QString &text);

    friend bool operator==(const ShowScan &, const ShowScan &) = default;
};

// The reading of one word of an object line: its first character, a number and an optional executor after "@".
struct WordToken {
    QString kind;
    qint64 no = 0;
    std::optional<qint64> executor;
    friend bool operator==(const WordToken &, const WordToken &) = default;
};
