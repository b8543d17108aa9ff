#pragma once

#include "base/clock.h"
#include "library/desk_difference.h"
#include "library/show.h"
#include "library/song.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <optional>
#include <vector>

class ConsoleLink;
class DeskSync;
class LibraryStore;
class SongEdits;
struct ListTaken;

// How the show sync asks for the desk's song list.
struct ListRefresh {
    bool hello = false; // say hello first, when the desk sync may
};

// A running order: song IDs in playing order, with at most one "ENCORE" standing before the encore's first song.
using Arrangement = QStringList;

// One show's arrangement, worked out again only when something it is made of changed since the last time: an
// entry, its song or that song's ID, a cut, the encore start, or whether a song is on the desk.
class KeptArrangement final {
public:
    [[nodiscard]] const Arrangement &of(const Show &show);

private:
    struct Part {
        const SetlistEntry *entry = nullptr;
        const Song *song = nullptr;
        QString uid;
        bool isCut = false;
        bool startsEncore = false;
        bool onDesk = false;
        friend bool operator==(const Part &, const Part &) = default;
    };
    std::vector<Part> m_parts;
    Arrangement m_arrangement;
    bool m_made = false;
};

// Keeps the desk's set for tonight in step with a show. The desk keeps tonight's set as the order of the song
// macros: the songs whose macro stands before the NOT TONIGHT divider play tonight, in macro order, and the
// first of them after the ENCORE divider starts the encore. The show sync sends "arrange" 600 ms after the last
// setlist edit when the desk can take it, holds an edit made while it cannot as pending, and after each desk
// song list clears the pending show, keeps it, or raises a running-order difference for the user to settle.
// It also notices when the set was changed on the desk, reads the desk's set into a show, and says why GO must
// not fire while the desk runs another library's showfile.
//
// One exists for the whole run. It installs the link's resume callback, which its destructor removes where it is
// still its own, and a list wait still running answers nothing. Its step after every desk song list is run by
// AppControllers::afterDeskList.
class ShowSync final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ShowSync)

public:
    static constexpr int followDelayMs = 600;
    static constexpr int listWaitStepMs = 100;
    static constexpr int listWaitSteps = 30;
    static inline const QString encoreMarker = QStringLiteral("ENCORE");

    ShowSync(DeskSync &deskSync, LibraryStore &store, SongEdits &edits, QObject *parent = nullptr);
    ~ShowSync() override;

    [[nodiscard]] DeskSync &deskSync() const { return m_deskSync; }
    [[nodiscard]] LibraryStore &store() const { return m_store; }
    [[nodiscard]] SongEdits &edits() const { return m_edits; }

    // --- The show on the Show page ---------------------------------------------------------------------------

    [[nodiscard]] const ShowPtr &openShow() const { return m_openShow; }
    // A show the desk matches becomes the followed show.
    void setOpenShow(const ShowPtr &show);

    // --- What the sync holds ---------------------------------------------------------------------------------

    // The show whose order the desk follows.
    [[nodiscard]] const ShowPtr &followed() const { return m_followed; }
    // The arrangement last sent, until a song list shows it.
    [[nodiscard]] const std::optional<Arrangement> &sent() const { return m_sent; }
    // The show's order is what went to the desk last, and no song list has come since: whether the desk took it
    // is not known yet.
    [[nodiscard]] bool awaitsDesk(const Show &show) const;
    // A show whose order changed while the desk could not take it, and the desk's arrangement at that moment
    // (or as a settled difference left it).
    [[nodiscard]] const ShowPtr &pending() const { return m_pending; }
    [[nodiscard]] const std::optional<Arrangement> &pendingBase() const { return m_pendingBase; }
    // Emptying the desk's set waits until the desk can take it.
    [[nodiscard]] bool clearTonightWaits() const { return m_clearTonightWaits; }
    // The desk's arrangement at the last song list.
    [[nodiscard]] const std::optional<Arrangement> &lastDesk() const { return m_lastDesk; }
    // The 600 ms follow delay is running, for timerShow.
    [[nodiscard]] bool followTimerRunning() const { return m_followTimer.isActive(); }
    [[nodiscard]] const ShowPtr &timerShow() const { return m_timerShow; }
    // The show's order goes to the desk when the follow delay ends.
    [[nodiscard]] bool followWaits(const Show &show) const;

    // --- Arrangements ----------------------------------------------------------------------------------------

    // The active library's songs on the desk before the NOT TONIGHT divider, in macro order; empty when the
    // desk reported no divider or runs another library's showfile.
    [[nodiscard]] std::vector<SongPtr> deskSongs() const;
    [[nodiscard]] Arrangement deskArrangement() const;
    // The IDs of the show's songs that go to the desk tonight (not cut, on the desk), each once, no marker.
    [[nodiscard]] static Arrangement tonightsOrder(const Show &show);
    // tonightsOrder with the marker before the first of them at or after the encore start.
    [[nodiscard]] static Arrangement arrangement(const Show &show);
    [[nodiscard]] bool deskMatches(const Show &show) const;

    // --- Why the desk won't follow or GO won't fire ----------------------------------------------------------

    [[nodiscard]] std::optional<QString> deskProblem() const;
    // Read as the desk reported its showfile, also while the plugin is silent.
    [[nodiscard]] std::optional<QString> goProblem() const;

    // --- Following a show ------------------------------------------------------------------------------------

    // Sends the show's order when the desk can take it and does not have it yet; true when it went out.
    bool follow(const ShowPtr &show);
    // Sends the show's order; a desk that cannot take it now gets nothing, and the reason is logged.
    bool arrangeDesk(const ShowPtr &show);
    [[nodiscard]] bool deskFollows(const ShowPtr &show) const;
    // After every setlist edit: the desk follows 600 ms after the last one, or the show waits as pending.
    void setlistChanged(const ShowPtr &show);
    // Before Show Mode opens: a follow still in its delay goes now.
    void sendPendingFollow();
    // The active library's last show was deleted: tonight's set is emptied now, or once the desk can take it.
    void noShowsLeft();
    // The step after every desk song list merged into the active library (AppControllers::afterDeskList): notes
    // the desk's order, and clears, keeps or raises a difference for the pending show.
    void followDeskChanges(const ListTaken &list);

    // --- Settling and the desk's order -----------------------------------------------------------------------

    // Settles a difference the user chose for; song field differences go on to the song edits.
    void settle(const DeskDifference &difference, bool useDesk);
    // Rebuilds the setlist in the desk's order, keeping the app's entries and their played times.
    static void followDesk(Show &show, const std::vector<SongPtr> &deskSongs, const SongPtr &encoreSong);
    // Only this entry starts the encore (none: no entry does).
    static void setEncoreStart(Show &show, const SetlistEntryPtr &entry);
    // The setlist becomes the desk's set, as an undoable edit, and the desk follows the show.
    void loadDeskOrder(const ShowPtr &show, const std::vector<SongPtr> &deskSongs);
    // Reads the desk's set and loads it into the show when it comes, whoever asked and whichever page is shown by
    // then, as long as the show is still one of the shows of the library that was active when it was asked for;
    // otherwise one log line says why not. done answers false when the desk's set couldn't be read for a show
    // that is still there; it is dropped when context goes first.
    void readDeskOrderInto(const ShowPtr &show, QObject *context, std::function<void(bool read)> done);

    // --- Reading the desk's list -----------------------------------------------------------------------------

    // Asks the desk for its song list and answers, later, whether a complete new list came within 3 s (its
    // after-list steps have run by then). The answer is dropped when context goes first.
    void refreshList(QObject *context, std::function<void(bool)> done, ListRefresh refresh = {});
    // The desk's set from a fresh song list, or none when it couldn't be read.
    void readDeskSet(QObject *context, std::function<void(std::optional<std::vector<SongPtr>>)> done);
    // A song-list request, except while Show Mode is open; true when it went out.
    bool checkNow();
    // "checked <n> min ago" and its kin, for the time of the last complete song list.
    [[nodiscard]] static QString checkedText(const std::optional<QDateTime> &last, const QDateTime &now);

signals:
    // The follow delay started or ended, so what the Show page says of the desk's order may have changed.
    void followWaitChanged(QPrivateSignal);

private:
    // How many arranges sent before the latest a late list may still show.
    static constexpr std::size_t maxSentEarlier = 8;

    // One refreshList waiting for a new list.
    struct ListWait {
        int listsBefore = 0;
        int steps = 0;
        QPointer<QObject> context;
        std::function<void(bool)> done;
        TimerHandle timer;
    };

    [[nodiscard]] SongPtr deskEncoreStart(const std::vector<SongPtr> &songs) const;
    [[nodiscard]] static bool same(const Arrangement &a, const Arrangement &b);
    [[nodiscard]] QString setText(const Arrangement &arrangement) const;
    [[nodiscard]] bool isActiveShow(const ShowPtr &show) const;
    [[nodiscard]] bool sendArrange(const QStringList &items);
    void clearTonight();
    void makePending(const ShowPtr &show);
    void removeSetlistDifferences();
    void resumed();
    void listWaitStep(quint64 key);

    DeskSync &m_deskSync;
    LibraryStore &m_store;
    SongEdits &m_edits;
    QPointer<ConsoleLink> m_link;

    ShowPtr m_openShow;
    ShowPtr m_followed; // set when the desk matches the show; cleared when the set was changed on the desk
    std::optional<Arrangement> m_sent;
    int m_sentAtList = 0; // the desk's list count when m_sent went out
    // Arrangements sent before m_sent that no list has shown yet, oldest first: a list the desk made between two
    // arranges can arrive after the second, and shows the app's own order all the same.
    std::vector<Arrangement> m_sentEarlier;
    ShowPtr m_pending;
    std::optional<Arrangement> m_pendingBase;
    bool m_clearTonightWaits = false;
    std::optional<Arrangement> m_lastDesk; // not moved by lists merged while paused, once it is set
    TimerHandle m_followTimer;
    ShowPtr m_timerShow;

    std::map<quint64, ListWait> m_listWaits;
    quint64 m_nextWait = 1;
};
