/*
 * A press runs openMenu through the base button's action, and the menu's answer returns in a
 * callback that passes a chosen value to m_onSelected.
 */
#include "theme/ui/desk_menu_button.h"

#include <QPointer>

DeskMenuButton::DeskMenuButton(const QString &label, Items items, OnSelected onSelected, QWidget *parent)
    : DeskButton(label + QStringLiteral(" ▾"), {}, ButtonKind::neutral, 14, parent), m_label(label),
      m_items(std::move(items)), m_onSelected(std::move(onSelected))
{
    setAction([this] { openMenu(); });
}

void DeskMenuButton::setMenuLabel(const QString &label)
{
    m_label = label;
    setLabel(label + QStringLiteral(" ▾"));
}

void DeskMenuButton::openMenu()
{
    const QList<MacMenuEntry> entries = m_items ? m_items() : QList<MacMenuEntry>{};
    const QPoint corner = mapToGlobal(QPoint(0, height() + 4));
    // If the button is deleted while the menu is open, this turns null and the choice is dropped.
    QPointer<DeskMenuButton> self(this);
    MacMenu::popup(corner, entries, this, [self](std::optional<QVariant> value) {
        if (!self || !value || !self->m_onSelected)
            return;
        // Copied, because the handler may replace m_onSelected or delete the button while it runs.
        const OnSelected onSelected = self->m_onSelected;
        onSelected(*value);
    });
}
