#pragma once

#include <QAbstractButton>
#include <QString>

#include <functional>

// The pill-shaped button of the toolbars: an icon glyph and, when it opens a menu, a smaller "▾" after it. Its
// tooltip text says what it does. Without an action it is disabled and its icon is drawn dimmed.
//
//   auto *undo = new ToolbarButton(QStringLiteral("↶"), QStringLiteral("Undo (Ctrl+Z)"), false, [&] { ... });
//   undo->setObjectName(QStringLiteral("undo"));
class ToolbarButton final : public QAbstractButton {
    Q_OBJECT
    Q_DISABLE_COPY(ToolbarButton)

public:
    using Action = std::function<void()>;

    ToolbarButton(QString icon, const QString &tooltip, bool opensMenu, Action onTap = {}, QWidget *parent = nullptr);

    [[nodiscard]] const QString &icon() const { return m_icon; }
    [[nodiscard]] bool opensMenu() const { return m_opensMenu; }
    void setIcon(const QString &icon);
    // None disables the button.
    void setAction(Action onTap);
    [[nodiscard]] bool hasAction() const { return static_cast<bool>(m_action); }

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

    static constexpr int height = 32;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QString m_icon;
    bool m_opensMenu = false;
    Action m_action;
    bool m_hovered = false;
};
