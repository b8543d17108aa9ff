#pragma once

#include "library/show.h"
#include "theme/ui/coalesced_refresh.h"

#include <QPointer>
#include <QSize>
#include <QWidget>

#include <functional>
#include <memory>

class CheckedText;
class DeskButton;
class DeskLinkSwitch;
class DeskMenuButton;
class DeskSync;
class LibraryStore;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QVBoxLayout;
class SetlistEditor;
class ShowModeScreen;
class ShowModeSession;
class ShowRunner;
class ShowSync;
class TimeField;

// A failed read of the desk's running order, reported in one place: a problem line in the activity log and a
// dialog. newShow: the read was for a new show (none was made), else for this setlist (it wasn't changed).
void showDeskOrderProblem(QWidget *context, ShowSync &showSync, bool newShow = false);

// The page of one show: its name, date, venue, stage time and curfew, a summary of its setlist, the desk link
// switch, the setlist, and the ways to load the desk's order and to open Show Mode, which takes the page's place
// until its Done.
class ShowScreen final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ShowScreen)

public:
    // The page's share of the smallest window (beside the sidebar, under the toolbar and the differences banner):
    // its details and setlist bar on one row each, and a few rows of the setlist.
    static constexpr QSize minimumPageSize{729, 471};

    ShowScreen(ShowPtr show, LibraryStore &store, DeskSync &deskSync, ShowSync &showSync, ShowModeSession &session,
               std::function<void()> onNewShowFromDesk = {}, QWidget *parent = nullptr);
    ~ShowScreen() override;

    [[nodiscard]] const ShowPtr &show() const { return m_show; }
    // The runner of this page's Show Mode while it is open.
    [[nodiscard]] ShowRunner *runner() const { return m_runner; }
    [[nodiscard]] QString summary() const;
    [[nodiscard]] SetlistEditor *setlistEditor() const { return m_setlist; }
    // Whether the bar shows the desk status of the running order: tonight's order is not empty, nothing keeps the
    // desk from following, and the desk answers with a known plugin.
    [[nodiscard]] bool showsDeskStatus() const;

    void refresh();

private:
    void build();
    [[nodiscard]] QHBoxLayout *buildNameRow();
    [[nodiscard]] QWidget *buildDetails();
    [[nodiscard]] QWidget *buildSetlistBar();
    void buildDeskStatus(QWidget *parent);
    [[nodiscard]] int widestDeskStatus() const;
    void buildSetlist(QVBoxLayout *page);
    void scheduleRefresh() { m_refresh.schedule(); }
    void followStore();
    void loadDeskOrder();
    void confirmSend();
    void pickDate();
    void openShowMode();
    void openShowModeNow();
    void closeShowMode();
    void setTime(std::optional<QDateTime> &field, const std::optional<std::pair<int, int>> &value);

    ShowPtr m_show;
    LibraryStore &m_store;
    DeskSync &m_deskSync;
    ShowSync &m_showSync;
    ShowModeSession &m_session;
    std::function<void()> m_onNewShowFromDesk;

    bool m_asking = false;
    CoalescedRefresh m_refresh{this, [this] { refresh(); }, CoalescedRefresh::WhileHidden::refresh};
    // Show Mode's page goes before the session closes, so nothing shows a runner that is gone.
    ShowRunner *m_runner = nullptr;
    QPointer<ShowModeScreen> m_showMode;

    QWidget *m_editing = nullptr;
    QLabel *m_strip = nullptr;
    QLineEdit *m_name = nullptr;
    DeskLinkSwitch *m_deskLink = nullptr;
    DeskButton *m_date = nullptr;
    QLineEdit *m_venue = nullptr;
    TimeField *m_stage = nullptr;
    TimeField *m_curfew = nullptr;
    QLabel *m_summary = nullptr;
    DeskButton *m_load = nullptr;
    DeskButton *m_add = nullptr;
    QWidget *m_deskSlot = nullptr;
    QWidget *m_deskStatus = nullptr;
    QLabel *m_matchIcon = nullptr;
    QLabel *m_statusText = nullptr;
    DeskMenuButton *m_deskOrder = nullptr;
    CheckedText *m_checked = nullptr;
    DeskButton *m_checkNow = nullptr;
    DeskButton *m_openShowMode = nullptr;
    SetlistEditor *m_setlist = nullptr;
    QLabel *m_empty = nullptr;
};
