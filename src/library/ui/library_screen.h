#pragma once

#include "base/clock.h"
#include "library/song.h"
#include "library/song_sort.h"
#include "theme/ui/coalesced_refresh.h"

#include <QDateTime>
#include <QFont>
#include <QHash>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class ConsoleLink;
class DeskButton;
class DeskMenuButton;
class DeskSync;
class ElidingLabel;
class HeaderWrap;
class LibraryStore;
class Platform;
class QLabel;
class QLineEdit;
class QStackedWidget;
class SongEdits;
class SongTable;
class SongLibrary;

// The Song Library page: the active library's songs in the song table, with the header's actions (import and
// export, the frame rate, sending waiting songs, Sync from desk, New Song), the status line and the banners. It
// keeps view state only (selection, sort, its own message); every change goes through the controllers.
class LibraryScreen final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LibraryScreen)

public:
    // search is the toolbar's search field, owned by the root view (or a test); none filters nothing.
    LibraryScreen(DeskSync &sync, LibraryStore &store, SongEdits &edits, ConsoleLink &link, Platform &platform,
                  Clock &clock, SongTableSort &sort, QLineEdit *search, QWidget *parent = nullptr);
    ~LibraryScreen() override;

    // The toolbar's song search field ("song-search"): one line, "Search songs", a search icon, amber outline
    // while focused.
    [[nodiscard]] static QLineEdit *searchField(QWidget *parent = nullptr);

    std::function<void()> onOpenConsole;
    std::function<void()> onOpenScan;
    // The whole-library dialogs; their entries are disabled while unset.
    std::function<void()> onImportLibrary;
    std::function<void()> onExportLibrary;

    // --- View state --------------------------------------------------------------------------------------------

    [[nodiscard]] const std::vector<SongPtr> &shownSongs() const { return m_shown; }
    // The selection in the order the uids were added.
    [[nodiscard]] const QStringList &selection() const { return m_selection; }
    // The shown songs that are selected, in shown order.
    [[nodiscard]] std::vector<SongPtr> chosen() const;
    [[nodiscard]] std::optional<QString> statusNote() const;
    [[nodiscard]] std::vector<SongPtr> waitingForDesk() const;
    [[nodiscard]] bool deskNotAnswering() const;
    [[nodiscard]] bool synced() const { return m_synced; }
    [[nodiscard]] SongTable *table() const { return m_table; }

    // How many of the newest desk errors the error banner shows, one line each.
    static constexpr int shownDeskErrors = 3;

    // --- Operations --------------------------------------------------------------------------------------------

    void say(const QString &text);
    void sortBy(LibrarySort::Value column);
    void click(const QString &uid, Qt::KeyboardModifiers modifiers);
    void released(const QString &uid);
    void menu(const SongPtr &song, QPoint globalPos, Qt::KeyboardModifiers modifiers);
    [[nodiscard]] bool key(QKeyEvent *event);
    void send(const std::vector<SongPtr> &songs);
    void duplicate(const SongPtr &song);
    void deleteSongs(const std::vector<SongPtr> &songs);
    void syncFromDesk();
    void frameRateChosen(int fps);
    void importExport(const QString &value);
    void copyChosen();
    // Runs a row-menu choice on the chosen songs as the menu does when it closes.
    void menuChosen(const QString &value, const std::vector<SongPtr> &chosenSongs);

    // At most one refresh per event-loop turn, deferred while hidden.
    void scheduleRefresh() { m_refresh.schedule(); }
    void refresh();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void build();
    [[nodiscard]] QWidget *buildHeader();
    [[nodiscard]] QWidget *buildPausedBanner();
    [[nodiscard]] QWidget *buildDeskBanner();
    [[nodiscard]] QWidget *buildErrorBanner();
    [[nodiscard]] QWidget *buildBody();
    void connectTable();
    // The refresh after changes: the table only when its songs or its context may have changed.
    void refreshChanged();
    // The refresh after a new search or sort: the same songs, shown otherwise.
    void reorder();
    // sameLibrary: nothing of the library changed since the shown songs were last worked out.
    void computeShown(bool sameLibrary = false);
    // moved: set when the order or a song's archived mark changed since the last call.
    [[nodiscard]] const std::vector<SongPtr> &librarySorted(const SongLibrary &library, bool &moved);
    // A change the store heard of: which songs it changed, when it says.
    void storeChanged();
    // Whether the edited songs stand where they stood when the shown songs were last worked out: none of what
    // places them (number, name, archived, the sort column's value) changed.
    [[nodiscard]] bool placedAsBefore(const std::vector<SongPtr> &edited);
    // Whether the song waits to be sent to the desk (waitingForDesk).
    [[nodiscard]] bool waitsForDesk(const Song &song, bool thisShowfile) const;
    void syncAnswered();
    void copyMade();
    [[nodiscard]] bool stillShown() const;
    [[nodiscard]] bool copyPasteKeys(QKeyEvent *event);
    [[nodiscard]] QString summary() const;
    // What of the desk's state is the active library's: the song it started, and the errors that came while
    // this library was the active one.
    [[nodiscard]] std::optional<QString> currentSongHere() const;
    void noteDeskErrors();
    [[nodiscard]] QStringList deskErrorsHere() const;

    DeskSync &m_sync;
    LibraryStore &m_store;
    SongEdits &m_edits;
    QPointer<SongEdits> m_editsAlive; // the screen's callbacks are taken back only while the edits stand
    ConsoleLink &m_link;
    Platform &m_platform;
    Clock &m_clock;
    SongTableSort &m_sort;
    QPointer<QLineEdit> m_search;

    QStringList m_selection;
    QSet<QString> m_selected;
    std::vector<SongPtr> m_shown;
    bool m_shownInLibraryOrder = false; // m_shown is the library's order, archived songs last, and nothing else
    // The library's own order and what it was sorted by, and what else placed each song when the shown songs
    // were last worked out.
    struct OrderKey {
        SongPtr song;
        std::optional<int> number;
        QString name;
        int bpm = 0;
        std::optional<double> start;
        bool archived = false;
    };
    std::vector<OrderKey> m_orderKeys;
    // The place of each song in m_orderKeys, made when an edit first asks and dropped when they are made again.
    std::optional<QHash<const Song *, std::size_t>> m_orderPlaces;
    std::vector<SongPtr> m_librarySorted;
    // The songs whose values alone changed since the table was last given its songs, when the store said which.
    std::vector<SongPtr> m_editedSongs;
    QSet<const Song *> m_waiting; // the songs of waitingForDesk
    std::optional<QString> m_anchor;
    std::optional<QString> m_pendingPress;
    std::optional<QString> m_nameEdit;
    std::optional<QString> m_message;
    QString m_messageLibraryID; // the library the message is about
    // The library each desk error came in, by its place among all the errors the desk sync passed on.
    QMap<qint64, QString> m_errorLibrary;
    qint64 m_errorsNoted = 0;
    // The song edits' last message, shown until this screen says something else.
    std::optional<QString> m_editsMessage;
    QString m_editsMessageLibraryID;
    // A copy just made, selected once the screen is shown.
    std::optional<QString> m_copyMade;
    bool m_synced = false;
    std::optional<QDateTime> m_syncTime;
    bool m_awaitingSync = false;
    TimerHandle m_syncedTimer;
    // The table is built again only when what it shows may have changed: the store or the song edits spoke,
    // the screen refreshed itself, or the desk started another song.
    bool m_songsStale = true;
    bool m_shownStale = false; // the search or the sort changed since the shown songs were worked out
    std::optional<QString> m_presentedCurrentSong;
    // What the send button's kept room was last measured for.
    struct SendRoom {
        qsizetype count = -1;
        QFont font;
    };
    SendRoom m_sendRoom;
    CoalescedRefresh m_refresh{this, [this] { refreshChanged(); }};

    HeaderWrap *m_header = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_summary = nullptr;
    DeskMenuButton *m_importExport = nullptr;
    DeskMenuButton *m_frameRate = nullptr;
    DeskButton *m_send = nullptr;
    DeskButton *m_syncButton = nullptr;
    DeskButton *m_newSong = nullptr;
    QLabel *m_status = nullptr;
    QWidget *m_pausedBanner = nullptr;
    QWidget *m_deskBanner = nullptr;
    QLabel *m_deskBannerText = nullptr;
    QWidget *m_errorBanner = nullptr;
    QList<ElidingLabel *> m_errorLines;
    ElidingLabel *m_errorsNotShown = nullptr;
    QStackedWidget *m_body = nullptr;
    QLabel *m_empty = nullptr;
    SongTable *m_table = nullptr;
};
