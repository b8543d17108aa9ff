#pragma once

#include "library/song.h"
#include "sync/song_edits.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QSet>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

// Where a song stands with the desk, as the song table's status column shows it.
struct SongStatus {
    enum class Look {
        greyPill,  // "App only"
        amberPill, // "Not on desk"
        grey,      // plain grey text
        dimmed,    // grey at 70 %: the last known state while no desk answers
        greenDot,  // "On desk"
    };
    QString text;
    Look look = Look::grey;
    QString tooltip;

    // First match wins: app only, the desk view, not on the desk, archived, on the desk.
    [[nodiscard]] static SongStatus of(const Song &song, DeskView view);
};

// The shown songs of the Song Library as table rows. A refresh with the same songs in the same order repaints only
// the cells whose look changed; a changed order moves the rows with their songs, so an open cell editor stays with
// its song.
class SongTableModel final : public QAbstractTableModel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SongTableModel)

public:
    enum Column { number, name, bpm, click, start, notes, fires, status, columns };
    // The key of the control a cell holds, for finding it: "click-<uid>" for the Click checkbox.
    enum Role { keyRole = Qt::UserRole + 1 };

    // What every row is drawn against, read once per refresh.
    struct Context {
        int fps = 30;
        DeskView deskView = DeskView::noDesk;
        std::optional<QString> currentSong; // the desk's current song
        QSet<QString> selection;
    };

    explicit SongTableModel(QObject *parent = nullptr);

    void setSongs(const std::vector<SongPtr> &songs, Context context);
    // The same songs in the same order, of which only these changed: their rows alone are looked at, unless the
    // context changed too.
    void songsChanged(const std::vector<SongPtr> &changed, Context context);

    [[nodiscard]] const std::vector<SongPtr> &songs() const { return m_songs; }
    [[nodiscard]] const Context &context() const { return m_context; }
    [[nodiscard]] const SongPtr &song(int row) const { return m_songs[std::size_t(row)]; }
    // The row of the uid, or -1.
    [[nodiscard]] int rowOf(const QString &uid) const;
    [[nodiscard]] bool isSelected(int row) const { return m_context.selection.contains(song(row)->uid); }
    [[nodiscard]] SongStatus statusOf(int row) const { return SongStatus::of(*song(row), m_context.deskView); }

    // The text a cell shows ("–" for a missing number, empty for BPM below 1 or no start).
    [[nodiscard]] QString cellText(int row, int column) const;
    // "Macro <n>" for a song on the desk with a macro number, else "–".
    [[nodiscard]] static QString firesText(const Song &song);
    // Notes on one line, each line feed shown as " · ".
    [[nodiscard]] static QString oneLine(const QString &notes);

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] int columnCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    [[nodiscard]] Qt::ItemFlags flags(const QModelIndex &index) const override;

    // The column headings, in order.
    [[nodiscard]] static QString heading(int column);

private:
    // What a row was last drawn from, field by field, so a refresh can tell which of its cells now look otherwise.
    struct Look {
        QString uid;
        QString name;
        QString notes;
        int bpm = 0;
        std::optional<int> songNumber;
        std::optional<int> macroNumber;
        std::optional<double> start;
        bool startUnsent = false;
        bool click = false;
        bool appOnly = false;
        bool onDesk = false;
        bool archived = false;
        bool selected = false;
        bool current = false;
    };
    [[nodiscard]] Look lookOf(const Song &song) const;
    // What of the context changed since the last refresh.
    struct Changed {
        bool fps = false;
        bool deskView = false;
        bool selection = false;
        bool current = false;
    };
    // The first and last column whose look differs from the song's now, or none.
    [[nodiscard]] std::optional<std::pair<int, int>> changedColumns(const Look &was, const Song &song,
                                                                    const Changed &context) const;
    void repaintChanged(const Context &before);
    // Repaints the row's changed cells; false when nothing of it changed.
    bool repaintRow(int row, const Changed &context);

    std::vector<SongPtr> m_songs;
    std::vector<Look> m_looks; // by row
    Context m_context;
};
