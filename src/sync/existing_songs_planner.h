#pragma once

#include "library/song_numbers.h"
#include "sync/existing_songs_placement.h"
#include "sync/showfile_scan.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// One object and the number it goes to; equal numbers mean it stays.
struct PlannedMove {
    ScanKind kind = ScanKind::sequence;
    qint64 from = 0;
    qint64 to = 0;
    QString name;

    [[nodiscard]] bool moves() const { return from != to; }
    // "Sequence 5→101 Intro".
    [[nodiscard]] QString text() const;
    friend bool operator==(const PlannedMove &, const PlannedMove &) = default;
};

// A song made by hand on the desk, the number it gets and where its objects go.
struct FoundSong {
    QString key;
    QString name;
    qint64 number = 0;
    // A library song not on this desk yet has the same key: converting uses it instead of adding one.
    bool inLibrary = false;
    std::optional<PlannedMove> timecode;
    std::optional<PlannedMove> page;
    // The main sequence first.
    QList<PlannedMove> sequences;
    QList<PlannedMove> phasers;
    QList<PlannedMove> generators;
    // Its further timecode shows, which keep their numbers.
    QList<ScanItem> otherTimecodes;
    QStringList variants;
    // Its old song macros, deleted when converting.
    QList<qint64> oldMacros;

    // Timecode, page, then sequences, phasers and generators.
    [[nodiscard]] QList<PlannedMove> allMoves() const;
    // How many of them change number.
    [[nodiscard]] qsizetype moveCount() const;
    friend bool operator==(const FoundSong &, const FoundSong &) = default;
};

// A name that is another candidate's name followed by more words ("Encore (Acoustic)" under "Encore").
struct SongVariant {
    QString key;
    QString name;
    QString parentKey;
    QString parentName;
    friend bool operator==(const SongVariant &, const SongVariant &) = default;
};

// A sequence, phaser or generator that a found song shares with others; it keeps its number.
struct SharedObject {
    ScanKind kind = ScanKind::sequence;
    qint64 number = 0;
    QString name;
    QStringList users;
    friend bool operator==(const SharedObject &, const SharedObject &) = default;
};

// A macro that used to start a found song; the new song macro replaces it.
struct OldSongMacro {
    qint64 number = 0;
    QString name;
    QString songName;
    friend bool operator==(const OldSongMacro &, const OldSongMacro &) = default;
};

// The library song a found song becomes, as the conversion sends it.
struct ConversionSong {
    qint64 bpm = 120;
    QString songID;
};

// A song of the target library that is not on this desk yet. Converting makes the found song of the same name
// key out of it; any other keeps its song number, which no found song may then take.
struct LibrarySong {
    QString name;
    std::optional<int> number;
    friend bool operator==(const LibrarySong &, const LibrarySong &) = default;
};

// What the songs made by hand in a showfile would become: their numbers, the moves of their objects and what
// stands in the way. Made afresh from the same inputs each time, always the same, down to the order of every list.
struct ExistingSongPlan {
    QList<FoundSong> songs;
    QList<SongVariant> variants;
    QList<SharedObject> shared;
    QList<PlannedMove> movedAside;
    QList<CommandFix> commandFixes;
    // While any stands, the plan is not converted.
    QStringList problems;
    QList<ScanItem> otherTimecodes;
    QStringList leftOut;
    QStringList notSongs;
    QList<OldSongMacro> oldSongMacros;

    // leftOut and ownSongs are keys the operator chose; library holds the target library's songs that are not on
    // this desk, in the library's order.
    [[nodiscard]] static ExistingSongPlan make(const ShowScan &scan, const QSet<QString> &leftOut,
                                               const QList<LibrarySong> &library, const SongNumbers &numbers,
                                               const QSet<QString> &ownSongs);

    // Names compare by this: lower case, only letters, marks and numbers.
    [[nodiscard]] static QString key(const QString &name);
    // "Sequence 4", "page 12", blanks only: names the desk gives by itself, which never identify a song.
    [[nodiscard]] static bool isDefaultName(const QString &name);
    [[nodiscard]] static std::optional<WordToken> token(const QString &word);

    // Moves that change a number, over all songs, and the moves out of the way.
    [[nodiscard]] qsizetype moveCount() const;
    // One sentence per command fix.
    [[nodiscard]] QStringList commandWarnings() const;

    // The text the desk carries the conversion out from. songMap gives, by found song key, the library song each
    // becomes. None when a song ID there is not one the desk may be given.
    [[nodiscard]] std::optional<QString> conversion(const ShowScan &scan, const QString &checksum,
                                                    const QHash<QString, ConversionSong> &songMap) const;
    // The moves in an order that never moves an object onto a number still in use; a cycle goes through a free
    // high number. The old song macros that are deleted first free their numbers.
    [[nodiscard]] static QList<PlannedMove> ordered(const QList<PlannedMove> &moves, const ShowScan &scan,
                                                    const QSet<qint64> &deleted);

    friend bool operator==(const ExistingSongPlan &, const ExistingSongPlan &) = default;
};
