#pragma once

#include "shell/ui/text_link.h"

#include <functional>

// The block at the very bottom of the sidebar: the product mark and "Bandwing", and under it the maker's mark. A
// click anywhere on it runs onTap (the sidebar opens the about box).
class SidebarFoot final : public ClickArea {
    Q_OBJECT
    Q_DISABLE_COPY(SidebarFoot)

public:
    explicit SidebarFoot(std::function<void()> onTap, QWidget *parent = nullptr);
};
