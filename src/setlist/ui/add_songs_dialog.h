#pragma once

#include "library/song.h"

#include <QAbstractListModel>
#include <QWidget>

#include <functional>
#include <vector>

class AppDialog;
class DeskButton;
class QLineEdit;
class QListView;

// The songs an Add songs dialog offers, those the search lets pass, and the picks in the order they were made.
class AddSongsModel final : public QAbstractListModel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AddSongsModel)

public:
    enum Role { pickNumberRole = Qt::UserRole + 1 };

    explicit AddSongsModel(std::vector<SongPtr> songs, QObject *parent = nullptr);

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;

    // Trimmed and lower-cased; empty lets every song pass, else a song passes when its name contains it.
    void setSearch(const QString &text);
    // Picks the song of the row, or unpicks it when it was picked (later picks move up one number).
    void toggle(int row);

    [[nodiscard]] SongPtr song(int row) const;
    [[nodiscard]] int songCount() const { return int(m_songs.size()); }
    [[nodiscard]] const std::vector<SongPtr> &picks() const { return m_picks; }
    // The pick number of a song, from 1; 0 when it is not picked.
    [[nodiscard]] int pickNumber(const Song *song) const;

private:
    std::vector<SongPtr> m_songs;
    std::vector<QString> m_lowered; // the names, lower-cased once
    std::vector<int> m_shown;       // indices into m_songs that pass the search
    std::vector<SongPtr> m_picks;
    QString m_search;
};

// The content of the Add songs dialog: "SEARCH" over a search field, the list of songs that pass it with their
// tick marks and pick numbers, and the note on the order; the footer holds "Cancel" and "Add <n>".
class AddSongsDialog final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AddSongsDialog)

public:
    // Shows the dialog over the anchor's window; done gets the picks in pick order when "Add <n>" closes it, and
    // is not called when it is cancelled or closed otherwise, or when context goes first.
    static AppDialog *open(QWidget *anchor, std::vector<SongPtr> songs, QObject *context,
                           std::function<void(const std::vector<SongPtr> &picks)> done);

    explicit AddSongsDialog(std::vector<SongPtr> songs, QWidget *parent = nullptr);

    [[nodiscard]] AddSongsModel &model() const { return *m_model; }
    [[nodiscard]] QLineEdit *search() const { return m_search; }
    [[nodiscard]] QListView *list() const { return m_list; }
    void setAddButton(DeskButton *add, std::function<void()> action);

private:
    void picksChanged();

    AddSongsModel *m_model = nullptr;
    QLineEdit *m_search = nullptr;
    QListView *m_list = nullptr;
    DeskButton *m_add = nullptr;
    std::function<void()> m_addAction;
};
