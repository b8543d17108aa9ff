#include "library/song.h"

#include "library/desk_names.h"

#include <QRandomGenerator>

Song::Song(QString name, QDateTime createdAt, int bpm, std::optional<QString> givenUid)
{
    this->appOnly = !givenUid.has_value();
    this->uid = givenUid ? std::move(*givenUid) : newID();
    this->name = std::move(name);
    this->bpm = bpm;
    this->createdAt = std::move(createdAt);
}

QString Song::newID()
{
    static constexpr char alphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    static_assert(sizeof(alphabet) - 1 == 32);
    QString id = QStringLiteral("BW");
    for (int i = 0; i < 6; ++i)
        id += QLatin1Char(alphabet[QRandomGenerator::system()->bounded(32)]);
    return id;
}

const QString &Song::deskSafeName() const
{
    if (name.constData() != m_deskSafeNameOf.constData() || name.size() != m_deskSafeNameOf.size()
        || m_deskSafeNameOf.isNull()) {
        m_deskSafeName = ::deskSafeName(name);
        m_deskSafeNameOf = name;
    }
    return m_deskSafeName;
}
