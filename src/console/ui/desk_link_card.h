#pragma once

#include <QAbstractButton>

class ConsoleLink;
class QLabel;
class QVariantAnimation;

// The desk link switch: one click target over the whole card. Paused, it reads "DESK LINK PAUSED" in a red frame
// and a click resumes; on, a click pauses. The knob slides between the two ends of its track.
class DeskLinkCard final : public QAbstractButton {
    Q_OBJECT
    Q_DISABLE_COPY(DeskLinkCard)

public:
    explicit DeskLinkCard(ConsoleLink &link, QWidget *parent = nullptr);

    void refresh();
    // Where the knob stands: 0 at the left (paused), 1 at the right (on); it slides there over slideMs.
    [[nodiscard]] qreal knobPosition() const { return m_knob; }

    static constexpr int slideMs = 150;

protected:
    void paintEvent(QPaintEvent *event) override;
    void checkStateSet() override {}
    void nextCheckState() override {}

private:
    // The title, its colour and the text for the state m_paused holds.
    void showState();

    ConsoleLink &m_link;
    QLabel *m_title = nullptr;
    QLabel *m_text = nullptr;
    QWidget *m_switch = nullptr;
    bool m_paused = false;
    qreal m_knob = 1.0;
    QVariantAnimation *m_slide = nullptr; // made at the first change of state
};
