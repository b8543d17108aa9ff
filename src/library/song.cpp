#include "library/song.h"

#include <QRandomGenerator>

Song::Song(QString name, QDateTime createdAt, int bpm, std::optional<QString> givenUid)
    : uid(givenUid ? std::move(*givenUid) : newID()), appOnly(!givenUid.has_value()), name(std::move(name)), bpm(bpm),
      createdAt(std::move(createdAt))
{}

QString Song::newID()
{
    static constexpr char alphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    static_assert(sizeof(alphabet) - 1 == 32);
    QString id = QStringLiteral("BW");
    for (int i = 0; i < 6; ++i)
        id += QLatin1Char(alphabet[QRandomGenerator::system()->bounded(32)]);
    return id;
}
