#pragma once

#include "library/song.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

// How a setlist entry is marked, each mark named where it is given: SetlistEntry(song, {.isCut = true}). Undo
// keeps a copy of them; tests/library/show_fields_test.cpp names every one, so a new mark cannot be forgotten there.
struct SetlistMarks {
    bool isCut = false; // cut for tonight
    bool startsEncore = false;
    bool isAudible = false; // picked on the night rather than played in order
    std::optional<QDateTime> playedAt;

    friend bool operator==(const SetlistMarks &, const SetlistMarks &) = default;
};

// One line of a show's setlist. It points to a Song of the same library, never to a copy.
class SetlistEntry final : public SetlistMarks {
public:
    explicit SetlistEntry(SongPtr song) : song(std::move(song)) {}
    SetlistEntry(SongPtr song, SetlistMarks marks) : SetlistMarks(std::move(marks)), song(std::move(song)) {}

    SongPtr song; // none only for an entry read from a file whose song was missing
};

using SetlistEntryPtr = std::shared_ptr<SetlistEntry>;

// The values of one show, apart from its setlist. Undo keeps a copy of them; tests/library/show_fields_test.cpp
// names every one, so a new value cannot be forgotten there.
struct ShowValues {
    QString name;
    QDateTime date; // local: the show's day and start time
    QString venue;
    std::optional<QDateTime> doors;
    std::optional<QDateTime> stageTime;
    std::optional<QDateTime> curfew;
    QDateTime createdAt; // whole second; the show's identity within its library

    friend bool operator==(const ShowValues &, const ShowValues &) = default;
};

// One show of a library, with its setlist in running order.
class Show final : public ShowValues {
public:
    // The caller gives the creation time (from its clock, cut by wholeSecond): it identifies the show within its
    // library, so the store picks a second no other show has.
    Show(QString name, QDateTime date, QDateTime createdAt, QString venue = {},
         std::vector<SetlistEntryPtr> setlist = {});

    // The name itself when no taken name equals it ignoring case; else the name with the first free counter
    // ("Gig" with "Gig" and "Gig 2" taken gives "Gig 3"). The result keeps the case of the name given.
    [[nodiscard]] static QString uniqueName(const QString &name, const QStringList &taken);

    // Moves the show to another day, keeping its start, stage time and curfew at their hour and minute. A stage
    // time or curfew on the day after the show stays on the day after. The doors time is left alone.
    void moveToDate(const QDate &newDate);

    std::vector<SetlistEntryPtr> setlist;
};

using ShowPtr = std::shared_ptr<Show>;
