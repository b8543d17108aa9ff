#pragma once

#include "theme/ui/desk_button.h"
#include "theme/ui/mac_menu.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <functional>

// A neutral DeskButton labelled "<label> ▾" that opens a MacMenu 4 px below its bottom-left corner. The entries
// are built anew at every press, so they show the state of that moment; choosing an entry calls onSelected with
// its value; a menu closed without a choice calls nothing.
//
//   auto *sort = new DeskMenuButton(QStringLiteral("Sort"),
//       [this] { return QList<MacMenuEntry>{MacMenuItem{1, QStringLiteral("By number"), true, m_sort == 1}}; },
//       [this](const QVariant &value) { setSort(value.toInt()); });
class DeskMenuButton final : public DeskButton {
    Q_OBJECT
    Q_DISABLE_COPY(DeskMenuButton)

public:
    using Items = std::function<QList<MacMenuEntry>()>;
    using OnSelected = std::function<void(const QVariant &value)>;

    DeskMenuButton(const QString &label, Items items, OnSelected onSelected, QWidget *parent = nullptr);

    void setMenuLabel(const QString &label);
    [[nodiscard]] QString menuLabel() const { return m_label; }
    void setItems(Items items) { m_items = std::move(items); }
    void setOnSelected(OnSelected onSelected) { m_onSelected = std::move(onSelected); }

    // Opens the menu as a press does.
    void openMenu();

private:
    QString m_label;
    Items m_items;
    OnSelected m_onSelected;
};
