/*
 * Song IDs are joined with line feeds into UTF-8 data under one format, and draggedSongUids splits
 * them the same way, keeping their order and any duplicates. songsDrag builds on songsMimeData and
 * returns the drag without starting it.
 */
#include "theme/ui/songs_drag.h"

#include "theme/ui/drag_label.h"

#include <QDrag>
#include <QMimeData>

QMimeData *songsMimeData(const QStringList &uids)
{
    auto *mime = new QMimeData;
    mime->setData(QString::fromLatin1(songsDragFormat), uids.join(u'\n').toUtf8());
    return mime;
}

std::vector<QString> draggedSongUids(const QMimeData *mime)
{
    std::vector<QString> uids;
    const QString format = QString::fromLatin1(songsDragFormat);
    if (!mime || !mime->hasFormat(format))
        return uids;
    // An empty list is written as empty data; skipping empty parts makes it read back as no IDs
    // instead of one empty ID.
    const QStringList lines = QString::fromUtf8(mime->data(format)).split(u'\n', Qt::SkipEmptyParts);
    for (const QString &uid : lines)
        uids.push_back(uid.trimmed());
    return uids;
}

QDrag *songsDrag(QObject *source, const std::vector<SongPtr> &songs, qreal devicePixelRatio)
{
    QStringList uids;
    for (const SongPtr &song : songs)
        uids << song->uid;
    auto *drag = new QDrag(source);
    drag->setMimeData(songsMimeData(uids));
    const QString text = DragLabel::textFor(int(songs.size()), songs.empty() ? QString() : songs.front()->name);
    drag->setPixmap(DragLabel::pixmap(text, devicePixelRatio));
    drag->setHotSpot(DragLabel::hotSpot());
    return drag;
}
