#include "shell/ui/empty_page.h"

#include <QPalette>

EmptyPage::EmptyPage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("empty-page"));
    QPalette colours = palette();
    colours.setColor(QPalette::Window, QColor(0x1E, 0x1E, 0x1E));
    setPalette(colours);
    setAutoFillBackground(true);
}
