#pragma once

#include <QFrame>
#include <QVariant>

#include <functional>
#include <optional>

// The card of an anchored pop-over: the builder's content in a box of the given width, surface fill, a 1 px
// control-border outline and 8 px corners. The content closes it with finish(), with or without a value.
class Flyout final : public QFrame {
    Q_OBJECT
    Q_DISABLE_COPY(Flyout)

public:
    explicit Flyout(int width, QWidget *parent = nullptr);

    // Closes the flyout with the value (none: dismissed). Once only.
    void finish(std::optional<QVariant> value = std::nullopt);

    void setContent(QWidget *content);
    [[nodiscard]] QWidget *content() const { return m_content; }
    [[nodiscard]] int cardWidth() const { return m_width; }
    [[nodiscard]] QSize sizeHint() const override;

signals:
    void finished(std::optional<QVariant> value);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *m_content = nullptr;
    int m_width;
    bool m_finished = false;
};

using FlyoutBuilder = std::function<QWidget *(Flyout &flyout)>;
using FlyoutAnswer = std::function<void(std::optional<QVariant> value)>;

// Opens a flyout under anchor: its top 4 px below the anchor's bottom edge, its left at the anchor's left, kept
// 8 px inside the window (flyoutLeft). The page behind stays visible and undimmed; a click outside the card or Esc
// closes it with none. answer gets the value once, when it closes; dropped when context is destroyed first.
//
//   showFlyout(dateButton, [this](Flyout &flyout) {
//       auto *picker = new DatePicker;
//       connect(picker, &DatePicker::picked, &flyout, [&flyout](QDate d) { flyout.finish(d); });
//       return picker;
//   }, 300, this, [this](std::optional<QVariant> value) { if (value) setDate(value->toDate()); });
Flyout *showFlyout(QWidget *anchor, const FlyoutBuilder &builder, int width, QObject *context, FlyoutAnswer answer);

// The card's left edge for an anchor at anchorX in an area areaWidth wide: anchorX clamped to the range from 8 to
// the larger of 8 and (areaWidth − width − 8).
[[nodiscard]] int flyoutLeft(int anchorX, int width, int areaWidth);
