#pragma once

#include "base/clock.h"
#include "console/ui/console_card.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

class ConsoleLink;
class DeskButton;
class DeskSync;
class Platform;
class QLabel;
class SongEdits;
class StatusDot;

// How the link and the desk plugin are doing: a coloured dot, a title and a second line by the link's status,
// then the plugin's lines with "Check now" or the plugin update. Its 1 s tick keeps the times counting up.
class StatusCard final : public ConsoleCard {
    Q_OBJECT
    Q_DISABLE_COPY(StatusCard)

public:
    StatusCard(ConsoleLink &link, DeskSync &sync, SongEdits &edits, QWidget *parent = nullptr);

    // deskHelpShown: the no-answer card is shown, which speaks for the silent plugin itself.
    void refresh(const QDateTime &now, bool deskHelpShown);
    // Run by the tick, every second for as long as the card exists.
    std::function<void()> onTick;

    // The plugin's lines when it is silent: shown from this many whole seconds after the last send.
    static constexpr qint64 silentAfterSeconds = 4;

private:
    void refreshPlugin(const QDateTime &now, bool deskHelpShown);
    void askToUpdate();

    ConsoleLink &m_link;
    DeskSync &m_sync;
    SongEdits &m_edits;
    StatusDot *m_dot = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_line = nullptr;
    QLabel *m_plugin = nullptr;
    DeskButton *m_checkNow = nullptr;
    QLabel *m_updateText = nullptr;
    DeskButton *m_update = nullptr;
    TimerHandle m_tick;
};

// The checklist for a desk that does not answer, with "Check now" and the help page.
class NoAnswerCard final : public ConsoleCard {
    Q_OBJECT
    Q_DISABLE_COPY(NoAnswerCard)

public:
    NoAnswerCard(DeskSync &sync, Platform &platform, QWidget *parent = nullptr);
};
