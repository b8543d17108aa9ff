#pragma once

#include "theme/ui/palette.h"

#include <QAbstractButton>
#include <QColor>
#include <QIcon>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>

class QPainter;
class QVariantAnimation;

// The kinds of push button of the whole program (fill / label):
//   neutral      neutral fill / text colour   Cancel, Close and most buttons
//   primary      amber / black                the confirming or main action (OK, Save, Done, Link, New Song …)
//   destructive  red / text colour            deleting or replacing (Delete show, Replace setlist …)
//   inverted     black / amber                the call to action on an amber banner
// A binding confirmation (one that commits the operator, not one that destroys) is primary: amber.
enum class ButtonKind { neutral, primary, destructive, inverted };

// The push button of the whole program: at least 36 px high, 6 px corners, its label bold, centred, on one line
// and never cut (the button is as wide as its label needs, or its widest label when it takes several in turn). The fill
// lightens under white at 8 % while hovered and 22 % while pressed, and the button shrinks to 0.96 while pressed. The
// action runs on a completed tap: press and release on the button; moving off before the release cancels the tap.
//
// A button without an action is disabled: drawn at 35 % opacity with the default cursor, showing no hover and no
// press, and a tap does nothing. The label is shown as given: "&" is no mnemonic and markup is text.
// The button has no tooltip of its own; a screen that explains a disabled button sets one on it. An icon set with
// setIcon stands before the label, the two centred together.
//
//   auto *save = new DeskButton(QStringLiteral("Save"), [this] { save(); }, ButtonKind::primary);
//   save->setObjectName(QStringLiteral("form-save"));
//   save->setAction({});                       // refresh: cannot act now, shown disabled
class DeskButton : public QAbstractButton {
    Q_OBJECT
    Q_DISABLE_COPY(DeskButton)

public:
    using Action = std::function<void()>;

    explicit DeskButton(const QString &label, Action action = {}, QColor fill = QColor(Palette::neutralFill),
                        QColor labelColor = QColor(Palette::text), int fontSize = 14, QWidget *parent = nullptr);
    DeskButton(const QString &label, Action action, ButtonKind kind, int fontSize = 14, QWidget *parent = nullptr);

    [[nodiscard]] QString label() const { return text(); }
    void setLabel(const QString &label);
    // The labels the button takes in turn ("Sync from desk", "Syncing…"): it is as wide as the widest of them and
    // the present one, so the buttons beside it stay where they are when the label changes.
    void setLabelsShown(const QStringList &labels);
    // None disables the button; an action enables it.
    void setAction(Action action);
    [[nodiscard]] bool hasAction() const { return static_cast<bool>(m_action); }
    void setKind(ButtonKind kind);
    void setColors(const QColor &fill, const QColor &labelColor);
    void setFontSize(int pixelSize);

    [[nodiscard]] QColor fill() const { return m_fill; }
    [[nodiscard]] QColor labelColor() const { return m_labelColor; }
    [[nodiscard]] int fontSize() const { return m_fontSize; }

    // The look's state: hovered follows the pointer, also when a menu, a dialog or another page came over the
    // button and went (the button may get no leave then); pressed is set by a press on an enabled button and cleared by
    // the release or by moving off.
    [[nodiscard]] bool isHovered() const { return m_hovered; }
    [[nodiscard]] bool isPressed() const { return isEnabled() && isDown(); }
    // The fill the button settles on in its present state (white blended over the fill colour).
    [[nodiscard]] QColor shownFill() const;
    // White at the given opacity blended over a colour.
    [[nodiscard]] static QColor blendWhite(const QColor &fill, qreal opacity);
    // Whether the look is still easing towards the present state.
    [[nodiscard]] bool isAnimating() const;
    [[nodiscard]] static QColor fillOf(ButtonKind kind);
    [[nodiscard]] static QColor labelColorOf(ButtonKind kind);

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

    static constexpr int minimumHeight = 36;
    static constexpr int horizontalPadding = 16;
    static constexpr int iconGap = 8;
    static constexpr qreal hoverOverlay = 0.08;
    static constexpr qreal pressOverlay = 0.22;
    static constexpr qreal pressedScale = 0.96;

    // The size of a button with this label in this font (the font of a button is bold).
    [[nodiscard]] static QSize sizeFor(const QFont &font, const QString &label);
    // Draws the button's look into the box: for views that paint their buttons rather than hold widgets.
    struct Look {
        QColor fill;
        QColor labelColor;
        qreal scale = 1.0;
        bool focusRing = false;
        bool enabled = true;
        QIcon icon;     // none: the label alone
        QSize iconSize; // the icon's box, drawn iconGap before the label, the two centred together
    };
    static void paintLook(QPainter &painter, const QRectF &box, const Look &look, const QFont &font,
                          const QString &label);

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void changeEvent(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void checkStateSet() override {}
    void nextCheckState() override {}

private:
    void lookChanged();
    void stopEasing();
    void applyFont();
    void setHovered(bool hovered);

    Action m_action;
    QStringList m_labelsShown;
    QColor m_fill;
    QColor m_labelColor;
    int m_fontSize = 14;
    bool m_hovered = false;
    bool m_keyboardFocus = false; // the amber focus ring shows only when the keyboard brought the focus
    // What is painted: eased towards shownFill() over 100 ms and towards the pressed scale over 80 ms.
    QColor m_paintedFill;
    qreal m_paintedScale = 1.0;
    QVariantAnimation *m_fillAnimation = nullptr; // both made at the first change of look
    QVariantAnimation *m_scaleAnimation = nullptr;
};
