#pragma once

#include "library/song_uid_index.h"

#include <QSet>
#include <QString>
#include <QtGlobal>

#include <vector>

// Where new song IDs come from: the system's secure random source in the program; a test gives one that repeats
// on purpose.
class SongUidSource {
public:
    SongUidSource() = default;
    virtual ~SongUidSource() = default;
    SongUidSource(const SongUidSource &) = delete;
    SongUidSource &operator=(const SongUidSource &) = delete;

    // 32 uniformly random bits.
    [[nodiscard]] virtual quint32 bits() = 0;

    // The system's secure source, one for the whole run, made at first use.
    [[nodiscard]] static SongUidSource &system();
};

// Draws the IDs of songs made in the app: "BW" and six characters of an alphabet without I, O, 0 and 1, each from
// five random bits, that no song of the indexes given holds and that this draw gave no song before. A library
// refuses to load when two of its songs share an ID, so an ID is never taken on chance.
//
// Made for one task (a song made, a sheet applied, found songs converted): it reads the indexes as they stand, so
// it is dropped before their songs change otherwise than by songs given its IDs.
class SongUidDraw final {
public:
    SongUidDraw(std::vector<const SongUidIndex *> avoid, SongUidSource &source);

    [[nodiscard]] QString next();
    // Never gives this uid either (one promised to a song that isn't in a library yet).
    void avoid(const QString &uid);

    // The ID the low 30 bits spell.
    [[nodiscard]] static QString idOf(quint32 bits);

private:
    [[nodiscard]] bool taken(const QString &uid) const;

    std::vector<const SongUidIndex *> m_avoid;
    QSet<QString> m_given;
    SongUidSource *m_source;
};
