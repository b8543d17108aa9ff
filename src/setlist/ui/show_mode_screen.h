#pragma once

#include "base/clock.h"
#include "library/song_library.h"
#include "theme/ui/coalesced_refresh.h"

#include <QDateTime>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class ClampedText;
class DeskButton;
class GoButton;
class LiveSwitch;
class QBoxLayout;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class ShowModeListModel;
class ShowModeListView;
class ShowModeSession;
class ShowRunner;

// The page a show is played from on stage: a top bar with the show's name, the time in the current song, the
// time of day, the time to curfew and the LIVE switch; the stage with NOW, NEXT and the held GO button; and a
// side panel with the setlist and a search of every song of the library for a song asked for on the night.
//
// While it stands the desk sync is in Show Mode and hands the desk's start reports to the runner; when it goes,
// LIVE is turned off and every slot it set is cleared, before the runner it was given goes.
class ShowModeScreen final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ShowModeScreen)

public:
    static constexpr int narrowWidth = 720;
    static constexpr int unlockMs = 1500;
    // How long the setlist leaves following the show to the operator after they scrolled it.
    static constexpr int operatorScrollQuietMs = 5000;
    static constexpr QSize minimumPageSize{600, 450};

    // Over the runner of the open Show Mode session, which outlives the page. library: the active library, whose
    // songs are searched; onDone ends the session and gives the Show page back.
    ShowModeScreen(ShowModeSession &session, std::shared_ptr<SongLibrary> library, std::function<void()> onDone,
                   QWidget *parent = nullptr);
    ~ShowModeScreen() override;

    // "<m>:<ss>" under an hour, "<h>:<mm>:<ss>" from one hour on; whole seconds, the fraction dropped.
    [[nodiscard]] static QString duration(std::chrono::milliseconds d);
    // The curfew's hour and minute on the day before, of or after now, whichever is nearest (the earlier on a tie).
    [[nodiscard]] static QDateTime tonight(const QDateTime &curfew, const QDateTime &now);
    // The time to curfew ("+…" once overdue) and whether it warns (under 10 minutes, or overdue).
    [[nodiscard]] static std::pair<QString, bool> curfewClock(const std::optional<QDateTime> &curfew,
                                                              const QDateTime &now);

    // Rebuilds the page from the runner and the link at once (the coalesced path is scheduleRefresh).
    void refresh();

    // Takes the notice (the differences banner in its Show Mode form) into the top bar, right of the show's name,
    // which gives way to it; nothing else in the bar or on the stage moves when it shows or hides.
    void setNotice(QWidget *notice);
    [[nodiscard]] QWidget *notice() const { return m_notice; }

    // The page takes what it is given: the stage gives way above GO, so it asks for no more than its floor.
    [[nodiscard]] QSize sizeHint() const override { return minimumPageSize; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void build();
    [[nodiscard]] QWidget *buildTopBar();
    [[nodiscard]] QWidget *buildStage();
    [[nodiscard]] QScrollArea *buildSongBlocks(QWidget *stage);
    [[nodiscard]] QWidget *buildSidePanel();
    void scheduleRefresh() { m_refresh.schedule(); }
    void placeTopBar(bool narrow);
    void refreshTopBar(const QDateTime &now);
    void refreshStage(qint64 nowMs);
    void refreshSidePanel();
    void fillSongBlock(QLabel *name, QLabel *facts, QLabel *notes, const SongPtr &song, const QString &none);
    void fitStage();
    void placeName();
    void followTheShow();
    void keysAfterAClick();
    void keysBackToTheSearch();
    void go();
    void tappedSetlist(int row);
    void tappedResult(int row);

    ShowRunner &m_runner;
    std::shared_ptr<SongLibrary> m_library;
    std::function<void()> m_onDone;
    Clock &m_clock;

    TimerHandle m_tick;
    TimerHandle m_unlockTimer;
    CoalescedRefresh m_refresh{this, [this] { refresh(); }, CoalescedRefresh::WhileHidden::refresh};
    bool m_narrow = false;

    // Top bar
    QGridLayout *m_topBar = nullptr;
    DeskButton *m_done = nullptr;
    QWidget *m_middle = nullptr; // the show's name, and the notice when there is one
    QLabel *m_name = nullptr;
    QPointer<QWidget> m_notice;
    QWidget *m_clocks = nullptr;
    QLabel *m_inSong = nullptr;
    QLabel *m_time = nullptr;
    QLabel *m_curfew = nullptr;
    LiveSwitch *m_live = nullptr;
    // Stage
    QScrollArea *m_blocks = nullptr;
    QLabel *m_nowLabel = nullptr;
    ClampedText *m_nowName = nullptr;
    QLabel *m_nowFacts = nullptr;
    ClampedText *m_nowNotes = nullptr;
    QHBoxLayout *m_nextRow = nullptr;
    QLabel *m_nextLabel = nullptr;
    ClampedText *m_nextName = nullptr;
    QLabel *m_nextFacts = nullptr;
    ClampedText *m_nextNotes = nullptr;
    DeskButton *m_backToSetlist = nullptr;
    GoButton *m_go = nullptr;
    QLabel *m_message = nullptr;
    ClampedText *m_refusal = nullptr;
    // What NOW and NEXT showed at the last build: new songs there are shown from their tops.
    SetlistEntryPtr m_shownCurrent;
    SongPtr m_shownNext;
    // Side panel
    QWidget *m_side = nullptr;
    QLineEdit *m_search = nullptr;
    QToolButton *m_clearSearch = nullptr;
    QStackedWidget *m_lists = nullptr;
    ShowModeListModel *m_setlistModel = nullptr;
    ShowModeListView *m_setlist = nullptr;
    ShowModeListModel *m_resultsModel = nullptr;
    ShowModeListView *m_results = nullptr;
    std::vector<SongPtr> m_resultSongs;        // the search results' songs, row by row
    std::vector<SetlistEntryPtr> m_rowEntries; // the setlist's entries, row by row
    // Where the setlist last followed the show; a change there scrolls it when the operator has not just scrolled.
    SetlistEntryPtr m_followedCurrent;
    SetlistEntryPtr m_followedNext;
    SongPtr m_followedPick;
    bool m_followPending = true;
    std::optional<qint64> m_operatorScrolledAt; // monotonic
};
