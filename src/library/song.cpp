/*
 * Builds songs and caches two forms of the name, each worked out again when the name's buffer
 * address or size differs from its source's.
 */
#include "library/song.h"

#include "library/desk_names.h"
#include "library/song_uid_draw.h"

Song::Song(QString name, QDateTime createdAt, int bpm, std::optional<QString> givenUid)
{
    this->appOnly = !givenUid.has_value();
    this->uid = givenUid ? std::move(*givenUid) : SongUidDraw({}, SongUidSource::system()).next();
    this->name = std::move(name);
    this->bpm = bpm;
    this->createdAt = std::move(createdAt);
}

std::shared_ptr<Song> Song::made(QString uid, QString name, QDateTime createdAt, int bpm)
{
    auto song = std::make_shared<Song>(std::move(name), std::move(createdAt), bpm, std::move(uid));
    // The constructor cleared this because it was given a uid.
    song->appOnly = true;
    return song;
}

const QString &Song::deskSafeName() const
{
    if (name.constData() != m_deskSafeNameOf.constData() || name.size() != m_deskSafeNameOf.size()
        || m_deskSafeNameOf.isNull()) {
        m_deskSafeName = ::deskSafeName(name);
        // Holding this copy keeps the old buffer allocated, so a new name cannot land at the same
        // address and pass for the old one.
        m_deskSafeNameOf = name;
    }
    return m_deskSafeName;
}

const QString &Song::lowerName() const
{
    // A null source, as before the first call, always forces the work.
    if (name.constData() != m_lowerNameOf.constData() || name.size() != m_lowerNameOf.size()
        || m_lowerNameOf.isNull()) {
        m_lowerName = name.toLower();
        m_lowerNameOf = name;
    }
    return m_lowerName;
}
