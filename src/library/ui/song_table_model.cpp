#include "library/ui/song_table_model.h"

#include "library/timecode.h"

SongStatus SongStatus::of(const Song &song, DeskView view)
{
    if (song.appOnly)
        return {QStringLiteral("App only"), Look::greyPill, {}};
    switch (view) {
    case DeskView::notLinked:
        return {QStringLiteral("Not linked"), Look::grey,
                QStringLiteral("The desk's showfile isn't linked to this library. Link it in the library box at the "
                               "top of the sidebar.")};
    case DeskView::otherShowfile:
        return {QStringLiteral("Other showfile"), Look::grey,
                QStringLiteral("The desk is running another library's showfile.")};
    case DeskView::noDesk:
        return {song.onDesk ? QStringLiteral("On desk") : QStringLiteral("Not on desk"), Look::dimmed,
                QStringLiteral("Last known: no desk is answering.")};
    case DeskView::thisShowfile: break;
    }
    if (!song.onDesk)
        return {QStringLiteral("Not on desk"), Look::amberPill, {}};
    if (song.archived) {
        return {QStringLiteral("Archived"), Look::grey,
                QStringLiteral("Out of rotation: its macro is at the far end of the song macros on the desk, after "
                               "ARCHIVE.")};
    }
    return {QStringLiteral("On desk"), Look::greenDot, {}};
}

SongTableModel::SongTableModel(QObject *parent) : QAbstractTableModel(parent)
{}

void SongTableModel::setSongs(std::vector<SongPtr> songs, Context context)
{
    m_context = std::move(context);
    const bool sameRows = songs.size() == m_songs.size()
        && std::equal(songs.begin(), songs.end(), m_songs.begin(),
                      [](const SongPtr &a, const SongPtr &b) { return a == b; });
    if (sameRows) {
        if (!m_songs.empty())
            emit dataChanged(index(0, 0), index(rowCount() - 1, columns - 1));
        return;
    }
    emit layoutAboutToBeChanged();
    const QModelIndexList before = persistentIndexList();
    QHash<QString, int> rows;
    rows.reserve(qsizetype(songs.size()));
    for (std::size_t i = 0; i < songs.size(); ++i)
        rows.insert(songs[i]->uid, int(i));
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex &old : before) {
        const int row = old.isValid() && old.row() < int(m_songs.size())
            ? rows.value(m_songs[std::size_t(old.row())]->uid, -1)
            : -1;
        after << (row < 0 ? QModelIndex() : createIndex(row, old.column()));
    }
    m_songs = std::move(songs);
    m_rows = std::move(rows);
    changePersistentIndexList(before, after);
    emit layoutChanged();
}

int SongTableModel::rowOf(const QString &uid) const
{
    return m_rows.value(uid, -1);
}

QString SongTableModel::firesText(const Song &song)
{
    if (SongEdits::onDesk(song) && song.macroNumber)
        return QStringLiteral("Macro %1").arg(*song.macroNumber);
    return QStringLiteral("–");
}

QString SongTableModel::oneLine(const QString &notes)
{
    QString text = notes;
    return text.replace(u'\n', QStringLiteral(" · "));
}

QString SongTableModel::cellText(int row, int column) const
{
    const Song &s = *song(row);
    switch (column) {
    case number: return s.songNumber ? QString::number(*s.songNumber) : QStringLiteral("–");
    case name: return s.name;
    case bpm: return s.bpm >= 1 ? QString::number(s.bpm) : QString();
    case click: return s.click ? QStringLiteral("Yes") : QStringLiteral("No");
    case start: return s.timecodeStart ? Timecode::text(m_context.fps, *s.timecodeStart) : QString();
    case notes: return oneLine(s.notes);
    case fires: return firesText(s);
    case status: return SongStatus::of(s, m_context.deskView).text;
    default: return {};
    }
}

int SongTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_songs.size());
}

int SongTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : columns;
}

QVariant SongTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole: return cellText(index.row(), index.column());
    case Qt::ToolTipRole:
        if (index.column() == status)
            return statusOf(index.row()).tooltip;
        if (index.column() == fires && !song(index.row())->appOnly)
            return QStringLiteral("Found on the desk by its song ID, %1").arg(song(index.row())->uid);
        return {};
    case keyRole:
        if (index.column() == click)
            return QStringLiteral("click-") + song(index.row())->uid;
        return {};
    default: return {};
    }
}

QVariant SongTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return heading(section);
    return {};
}

Qt::ItemFlags SongTableModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsDragEnabled;
    if (index.column() == name || index.column() == bpm || index.column() == start)
        f |= Qt::ItemIsEditable;
    return f;
}

QString SongTableModel::heading(int column)
{
    switch (column) {
    case number: return QStringLiteral("#");
    case name: return QStringLiteral("Song");
    case bpm: return QStringLiteral("BPM");
    case click: return QStringLiteral("Click");
    case start: return QStringLiteral("SMPTE start");
    case notes: return QStringLiteral("Notes");
    case fires: return QStringLiteral("Fires");
    case status: return QStringLiteral("Status");
    default: return {};
    }
}
