#pragma once

#include "library/library_store.h"
#include "theme/ui/coalesced_refresh.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class Clock;
class ConsoleLink;
class DeskButton;
class DeskSync;
class Panel;
class Platform;
class QLabel;
class SetupPlans;

// The box at the top of the sidebar: it names the active library and opens the library menu (switch, make,
// rename, export, import, the library folder, delete), and under it a few lines tell how the desk's showfile
// stands to the libraries, with the buttons that link, switch or move it. It keeps nothing of its own: every
// change goes through the store and the setup plans, and it is drawn again whenever one of them, the desk sync
// or the console link changes.
class LibrarySwitcher final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY(LibrarySwitcher)

public:
    LibrarySwitcher(LibraryStore &store, DeskSync &deskSync, SetupPlans &setupPlans, ConsoleLink &link,
                    Platform &platform, Clock &clock, QWidget *parent = nullptr);

    // The library menu, just below the box.
    void menu();
    // Moves the desk's showfile link from its owner to the active library once the user confirms.
    void move(const LibraryPtr &owner);
    // Runs the link action for the desk's unlinked showfile once its setup plan is confirmed.
    void linkAfterPlan(std::function<void()> link);

    void scheduleRefresh() { m_refresh.schedule(); }
    void refresh();

    // The widest a status button may be: the sidebar's width less its margins and a scroll bar.
    static constexpr int buttonRoom = 196;

    // Room for one status line under the box whether one shows or not: the rows under the switcher stay where a
    // click aims as "Desk on this showfile" comes and goes.
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    [[nodiscard]] Panel *buildLibraryBox();
    void buildDeskLines();
    // Which of the status lines stand under the box.
    void deskStatus();
    // Fills in the status lines and names those to show.
    void decideDeskStatus(std::vector<QWidget *> &visible);
    [[nodiscard]] bool paused() const;
    // The desk's unlinked showfile: the waiting list's, else the one the answering plugin reports.
    [[nodiscard]] std::optional<QString> unlinkedShowfile() const;
    void newLibrary();
    void newLibraryForDesk();
    void deleteActive(const LibraryPtr &library);

    LibraryStore &m_store;
    DeskSync &m_deskSync;
    SetupPlans &m_setupPlans;
    ConsoleLink &m_link;
    Platform &m_platform;
    Clock &m_clock;

    Panel *m_box = nullptr;
    QLabel *m_name = nullptr;

    QLabel *m_unlinked = nullptr;
    QLabel *m_pausedHint = nullptr;
    DeskButton *m_linkDesk = nullptr;
    DeskButton *m_newForDesk = nullptr;
    QLabel *m_pressSync = nullptr;
    QWidget *m_onThis = nullptr;
    QWidget *m_other = nullptr;
    QLabel *m_otherText = nullptr;
    DeskButton *m_switch = nullptr;
    DeskButton *m_move = nullptr;
    QLabel *m_moveProblem = nullptr;

    CoalescedRefresh m_refresh{this, [this] { refresh(); }, CoalescedRefresh::WhileHidden::refresh};
};
