/*
 * Turns a list of shared song objects into table rows and tells the view which cells need painting
 * again. Beside the songs it keeps one snapshot per row of what was last shown, at the same
 * position in a second list. New data comes in as a whole list or as a few changed songs; each row
 * is then compared with its snapshot, and a signal goes out for the columns that differ. The
 * context (frame rate, desk view, selection, current song) has to be stored before any comparison,
 * because the snapshots read it.
 */
#include "library/ui/song_table_model.h"

#include "library/timecode.h"

#include <algorithm>
#include <array>

// The first rule that fits wins, so the order matters: an app-only song reads "App only" even when
// the desk is not linked, and the song's own desk flags count in full only once the desk is known
// to run this showfile.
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
        // With no desk answering, the stored flag is still shown, but dimmed. An archived song
        // that is on the desk reads "On desk" here, since archiving is looked at further down.
        return {song.onDesk ? QStringLiteral("On desk") : QStringLiteral("Not on desk"), Look::dimmed,
                QStringLiteral("Last known: no desk is answering.")};
    // The one view that leaves the switch without an answer; the checks below rely on it.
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

// Takes the full list to show. The same song objects in the same order need a repaint of the
// changed cells at most; a different list is announced as a layout change, which lets the view
// keep its current cell and open editor.
void SongTableModel::setSongs(const std::vector<SongPtr> &songs, Context context)
{
    // Swapped before anything else, since both paths below build looks from m_context; the old one
    // is kept to find out what changed.
    const Context was = std::exchange(m_context, std::move(context));
    // Compares the pointers, not the contents: a song edited in place still counts as the same
    // row, and its edit is found through its look.
    const bool sameRows = songs.size() == m_songs.size()
        && std::equal(songs.begin(), songs.end(), m_songs.begin(),
                      [](const SongPtr &a, const SongPtr &b) { return a == b; });
    if (sameRows) {
        repaintChanged(was);
        return;
    }
    emit layoutAboutToBeChanged();
    // The few rows the view holds on to (its current cell, an open editor) move with their songs, the song objects
    // themselves; one whose song is no longer shown is let go. Only their songs are looked for among the new rows: a
    // search keystroke over a large library gives a new list of thousands.
    const QModelIndexList before = persistentIndexList();
    QHash<const Song *, int> held;
    for (const QModelIndex &old : before) {
        // -1 means not found yet. Several held cells of one row share a single entry.
        if (old.isValid() && old.row() < int(m_songs.size()))
            held.insert(m_songs[std::size_t(old.row())].get(), -1);
    }
    for (std::size_t i = 0; !held.isEmpty() && i < songs.size(); ++i) {
        const auto at = held.find(songs[i].get());
        // The first row holding the song wins, should the list name it twice.
        if (at != held.end() && *at < 0)
            *at = int(i);
    }
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex &old : before) {
        const int row = old.isValid() && old.row() < int(m_songs.size())
            ? held.value(m_songs[std::size_t(old.row())].get(), -1)
            : -1;
        // Pushed for every old index, invalid ones too, because Qt pairs the two lists by
        // position.
        after << (row < 0 ? QModelIndex() : createIndex(row, old.column()));
    }
    // Replaced only now: the loops above still need the old rows to tell which song each held
    // index stood for.
    m_songs = songs;
    m_looks.clear();
    m_looks.reserve(m_songs.size());
    for (const SongPtr &song : m_songs)
        m_looks.push_back(lookOf(*song));
    changePersistentIndexList(before, after);
    emit layoutChanged();
}

// Copies the values out, because the song object is shared and may be edited in place later; a
// reference would then show no difference. Selected and current come from m_context as it is at
// the time of the call.
SongTableModel::Look SongTableModel::lookOf(const Song &song) const
{
    return {song.uid,
            song.name,
            song.notes,
            song.bpm,
            song.songNumber,
            song.macroNumber,
            song.timecodeStart,
            song.timecodeStartUnsent,
            song.click,
            song.appOnly,
            song.onDesk,
            song.archived,
            m_context.selection.contains(song.uid),
            m_context.currentSong == song.uid};
}

namespace {

// A look keeps the song's own texts, so an unchanged text is the very same one and needs no comparing.
bool sameText(const QString &a, const QString &b)
{
    // The sizes are compared as well, since two strings can start at the same data and differ in
    // length. A text at another address falls back to a full comparison, so one rewritten with
    // equal content counts as unchanged.
    return (a.constData() == b.constData() && a.size() == b.size()) || a == b;
}

} // namespace

// Gives the first and last changed column, both included, or nothing when the row looks as before.
// Unchanged columns between the two are repainted too.
std::optional<std::pair<int, int>> SongTableModel::changedColumns(const Look &was, const Song &song,
                                                                  const Changed &context) const
{
    const bool sameUid = sameText(was.uid, song.uid);
    // Only a new selection or current song, or another uid, can change whether the row is selected or current.
    const bool selected = sameUid && !context.selection ? was.selected : m_context.selection.contains(song.uid);
    const bool current = sameUid && !context.current ? was.current : m_context.currentSong == song.uid;
    // The row's fill and opacity, and the uid behind its tooltips and keys, are every cell's.
    if (!sameUid || was.selected != selected || was.archived != song.archived)
        return std::pair{0, columns - 1};
    std::array<bool, columns> changed{};
    changed[number] = was.songNumber != song.songNumber;
    changed[name] = !sameText(was.name, song.name) || was.current != current;
    changed[bpm] = was.bpm != song.bpm;
    changed[click] = was.click != song.click;
    changed[start] = context.fps || was.start != song.timecodeStart || was.startUnsent != song.timecodeStartUnsent;
    changed[notes] = !sameText(was.notes, song.notes);
    changed[fires] = was.appOnly != song.appOnly || was.onDesk != song.onDesk || was.macroNumber != song.macroNumber;
    // Archived also alters the status text, but a change of it has already returned the whole row
    // above.
    changed[status] = context.deskView || was.appOnly != song.appOnly || was.onDesk != song.onDesk;
    const auto first = std::find(changed.begin(), changed.end(), true);
    if (first == changed.end())
        return std::nullopt;
    const auto last = std::find(changed.rbegin(), changed.rend(), true);
    // A reverse iterator is one step off: with the last change in column 5, rend() - last is 6,
    // hence the - 1.
    return std::pair{int(first - changed.begin()), int(changed.rend() - last) - 1};
}

void SongTableModel::songsChanged(const std::vector<SongPtr> &changed, Context context)
{
    const bool sameContext = context.fps == m_context.fps && context.deskView == m_context.deskView
        && context.currentSong == m_context.currentSong && context.selection == m_context.selection;
    if (!sameContext) {
        // The exchange is done before the call begins, so repaintChanged sees the new context as
        // m_context and the old one as its argument. It checks every row, so the changed songs
        // need no separate pass.
        repaintChanged(std::exchange(m_context, std::move(context)));
        return;
    }
    // A song the table does not show has nothing to repaint. A few songs are looked for row by row; more, through
    // the rows of all of them at once.
    constexpr std::size_t fewSongs = 8;
    if (changed.size() <= fewSongs) {
        for (const SongPtr &song : changed) {
            const auto at = std::find(m_songs.begin(), m_songs.end(), song);
            if (at != m_songs.end())
                repaintRow(int(at - m_songs.begin()), {});
        }
        return;
    }
    // Raw pointers serve as keys here because m_songs keeps the songs alive throughout.
    QHash<const Song *, int> rows;
    rows.reserve(qsizetype(m_songs.size()));
    for (std::size_t i = 0; i < m_songs.size(); ++i)
        rows.insert(m_songs[i].get(), int(i));
    for (const SongPtr &song : changed) {
        if (const int row = rows.value(song.get(), -1); row >= 0)
            repaintRow(row, {});
    }
}

// Needs a row within the list. Returns false, with no signal, when nothing visible changed.
bool SongTableModel::repaintRow(int row, const Changed &context)
{
    const Song &song = *m_songs[std::size_t(row)];
    const auto changed = changedColumns(m_looks[std::size_t(row)], song, context);
    if (!changed)
        return false;
    // Renewed before the signal, so the next comparison starts from what the view is now told to
    // paint.
    m_looks[std::size_t(row)] = lookOf(song);
    emit dataChanged(index(row, changed->first), index(row, changed->second));
    return true;
}

// Expects m_context to be the new context already. If rows 2, 3 and 4 changed in columns 1, 4 and
// 1 to 5, one signal covers rows 2 to 4, columns 1 to 5; an unchanged row ends the run.
void SongTableModel::repaintChanged(const Context &before)
{
    const Changed context{before.fps != m_context.fps, before.deskView != m_context.deskView,
                          before.selection != m_context.selection, before.currentSong != m_context.currentSong};
    // Neighbouring changed rows go out as one range, so a change of every row is one signal, as a plain reset.
    int runStart = -1;
    int runEnd = -1;
    // An empty range: any real column is below the first value and above the second, so the first
    // min and max take over that row's columns.
    std::pair<int, int> runColumns{columns, -1};
    const auto flush = [&] {
        if (runStart >= 0)
            emit dataChanged(index(runStart, runColumns.first), index(runEnd, runColumns.second));
        runStart = -1;
        runColumns = {columns, -1};
    };
    for (std::size_t row = 0; row < m_songs.size(); ++row) {
        const Song &song = *m_songs[row];
        const auto changed = changedColumns(m_looks[row], song, context);
        if (!changed) {
            flush();
            continue;
        }
        m_looks[row] = lookOf(song);
        if (runStart < 0)
            runStart = int(row);
        runEnd = int(row);
        runColumns = {std::min(runColumns.first, changed->first), std::max(runColumns.second, changed->second)};
    }
    // Sends the run that reaches the last row, which no unchanged row has ended.
    flush();
}

int SongTableModel::rowOf(const QString &uid) const
{
    // Asked once per action of the user (a drag, a copy to edit), so no index is kept that every new search or
    // sort would have to make again.
    const auto at =
        std::find_if(m_songs.begin(), m_songs.end(), [&uid](const SongPtr &song) { return song->uid == uid; });
    return at == m_songs.end() ? -1 : int(at - m_songs.begin());
}

// A macro is named only for a song that counts as on the desk and has a number; otherwise the cell
// shows a dash.
QString SongTableModel::firesText(const Song &song)
{
    if (SongEdits::onDesk(song) && song.macroNumber)
        return QStringLiteral("Macro %1").arg(*song.macroNumber);
    return QStringLiteral("–");
}

// Works on a copy, so the song's notes keep their line breaks: "a", newline, "b" is shown as "a ·
// b".
QString SongTableModel::oneLine(const QString &notes)
{
    QString text = notes;
    return text.replace(u'\n', QStringLiteral(" · "));
}

// The row must exist; data() checks that before calling. A missing song number gives a dash, while
// a BPM below 1 or a missing start leaves the cell empty.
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
    // A valid parent is a cell, and cells in a flat table have no children.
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
    // An editor opens with the same text the cell shows.
    case Qt::EditRole: return cellText(index.row(), index.column());
    case Qt::ToolTipRole:
        if (index.column() == status)
            return statusOf(index.row()).tooltip;
        if (index.column() == fires && !song(index.row())->appOnly)
            return QStringLiteral("Found on the desk by its song ID, %1").arg(song(index.row())->uid);
        return {};
    case keyRole:
        // The key by which the view can find a row's click box; cells of other columns have none.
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
    // Click and notes lack the flag, so Qt opens no in-place editor for them.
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
