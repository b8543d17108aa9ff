#pragma once

#include <QAbstractButton>

class ConsoleLink;

// Show Mode's LIVE/SAFE switch: "LIVE" on red while GO fires the desk, "SAFE" on dark grey otherwise. A click
// while LIVE goes SAFE; otherwise it asks the link to go LIVE, which refuses on its own terms (with its log line)
// when the desk's address is unusable or the desk link is paused.
class LiveSwitch final : public QAbstractButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LiveSwitch)

public:
    explicit LiveSwitch(ConsoleLink &link, QWidget *parent = nullptr);

    // Reads the link again: face, tooltip and whether it can be clicked.
    void refresh();

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void toggle();

    ConsoleLink &m_link;
};
