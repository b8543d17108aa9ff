#pragma once

#include "base/clock.h"
#include "console/ui/console_card.h"

#include <QStringList>

#include <optional>

class Platform;
class QLabel;

// This computer's addresses, for the operator to type into the desk: looked up when the card is made and every
// 5 s for as long as it exists.
class ThisComputerCard final : public ConsoleCard {
    Q_OBJECT
    Q_DISABLE_COPY(ThisComputerCard)

public:
    ThisComputerCard(Platform &platform, Clock &clock, QWidget *parent = nullptr);

    // None until the first lookup has answered.
    [[nodiscard]] const std::optional<QStringList> &addresses() const { return m_addresses; }

    static constexpr int lookupEveryMs = 5000;

private:
    void lookUp();

    Platform &m_platform;
    QLabel *m_addressText = nullptr;
    std::optional<QStringList> m_addresses;
    TimerHandle m_timer;
};
