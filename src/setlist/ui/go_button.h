#pragma once

#include "base/clock.h"

#include <QPoint>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

// Show Mode's GO: a large button that fires only after being held for 400 ms, while the pointer is still down.
// A release before then, a move of more than 40 px from where the press began, or GO becoming blocked cancels the
// hold, and the fill runs back over 150 ms. A blocked button shows its reason and ignores presses.
//
// The hold runs on the clock seam, so a test can hold it for exactly 399 or 400 ms.
class GoButton final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(GoButton)

public:
    static constexpr int holdMs = 400;
    static constexpr int backMs = 150;
    static constexpr int cancelDistance = 40;
    static constexpr int faceHeight = 180;
    static constexpr int maxCaptionLines = 2;

    GoButton(Clock &clock, std::function<void()> onFire, QWidget *parent = nullptr);

    // None enables GO. A blocker arriving during a hold cancels it. `givesWay` is the piece of the reason (the song's
    // name) that is cut short when the reason needs more than two lines, so its point stays on the face.
    void setBlocker(const std::optional<QString> &blocker, const QString &givesWay = {});
    [[nodiscard]] const std::optional<QString> &blocker() const { return m_blocker; }

    // How far the hold has filled the face, 0 to 1.
    [[nodiscard]] qreal hold() const;
    [[nodiscard]] bool isHolding() const { return m_pressedAt.has_value(); }
    // The text under "GO": the blocker, or "Hold to fire".
    [[nodiscard]] QString caption() const;
    // The caption as the face shows it: at most two lines, the song's name in it cut short when it is too long.
    [[nodiscard]] QStringList captionLines() const;

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void cancel();
    void completed();
    void startRepaints();

    Clock &m_clock;
    std::function<void()> m_onFire;
    std::optional<QString> m_blocker;
    QString m_givesWay;

    std::optional<QPoint> m_pressedAt; // where the press began, while one is recorded
    // The fill: rising from m_from at m_since while pressed, falling back from it after a cancel.
    qreal m_from = 0;
    qint64 m_since = 0;
    bool m_rising = false;
    TimerHandle m_holdTimer;
    TimerHandle m_repaint;
};
