#pragma once

#include "theme/ui/coalesced_refresh.h"

#include <QWidget>

#include <optional>

class ConsoleLink;
class DeskButton;
class DeskLinkCard;
class DeskSync;
class NoAnswerCard;
class Platform;
class QBoxLayout;
class QFrame;
class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;
class SettingsForm;
class SongEdits;
class StatusCard;
class ThisComputerCard;
class TrafficLog;

// The Console page, where the operator connects the application to the desk and watches the link: the link's
// and the desk plugin's status, a checklist while the desk does not answer, this computer's addresses, the link
// settings, the desk link switch, a test and a command line, and the live log of all traffic. It keeps view state
// only; every action goes through the link, the desk sync and the song edits.
//
// Below 700 px of width the settings column stands above the log, else beside it.
class ConsoleScreen final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY(ConsoleScreen)

public:
    ConsoleScreen(ConsoleLink &link, DeskSync &sync, SongEdits &edits, Platform &platform, QWidget *parent = nullptr);
    ~ConsoleScreen() override;

    // The daily new-version setting, placed last in the settings column (taken over).
    void setNewVersionSetting(QWidget *setting);

    // At most one refresh per event-loop turn; while the page is hidden it waits until the page is shown.
    void scheduleRefresh();
    // Reads the controllers' state into the page, keeping focus, selection and what is typed.
    void refresh();

    [[nodiscard]] TrafficLog *trafficLog() const { return m_log; }

    static constexpr int narrowBelow = 700;
    static constexpr int columnWidth = 380;
    static constexpr int minimumWidth = 480;
    static constexpr int minimumHeight = 420;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildSettingsColumn(QWidget *columnWidget, SongEdits &edits, Platform &platform);
    [[nodiscard]] QWidget *buildTestSection(QWidget *columnWidget);
    [[nodiscard]] QWidget *buildScroll();
    void buildDivider();
    void arrange();
    void refreshTest();
    void sendTypedCommand();
    void sendTestCommand();

    ConsoleLink &m_link;
    DeskSync &m_sync;
    Platform &m_platform;

    QBoxLayout *m_split = nullptr;
    QScrollArea *m_scroll = nullptr;
    QFrame *m_divider = nullptr;
    QVBoxLayout *m_column = nullptr;
    StatusCard *m_status = nullptr;
    // Made the first time the desk needs checking: most starts never show it.
    NoAnswerCard *m_noAnswer = nullptr;
    ThisComputerCard *m_thisComputer = nullptr;
    SettingsForm *m_form = nullptr;
    DeskLinkCard *m_deskLink = nullptr;
    DeskButton *m_test = nullptr;
    QLabel *m_testNote = nullptr;
    QLineEdit *m_command = nullptr;
    DeskButton *m_send = nullptr;
    TrafficLog *m_log = nullptr;

    std::optional<bool> m_narrow;
    CoalescedRefresh m_refresh{this, [this] { refresh(); }};
};
