/*
 * A plain area filled with one colour, with its name centred in grey when it is given one.
 */
#include "shell/ui/empty_page.h"

#include "theme/ui/fonts.h"
#include "theme/ui/palette.h"

#include <QLabel>
#include <QPalette>
#include <QVBoxLayout>

EmptyPage::EmptyPage(const QString &name, const QString &objectName, QWidget *parent) : QWidget(parent)
{
    setObjectName(objectName);
    setColour(QColor(Palette::pageBackground));
    // Without this a child widget doesn't paint its Window colour, and setColour would show
    // nothing.
    setAutoFillBackground(true);
    // A page without a name gets neither label nor layout, and m_name stays null.
    if (name.isEmpty())
        return;
    m_name = new QLabel(name, this);
    m_name->setObjectName(QStringLiteral("empty-page-name"));
    m_name->setTextFormat(Qt::PlainText);
    m_name->setFont(uiFont(20, QFont::DemiBold));
    QPalette grey = m_name->palette();
    grey.setColor(QPalette::WindowText, QColor(Palette::greyText));
    m_name->setPalette(grey);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_name, 0, Qt::AlignCenter);
}

void EmptyPage::setColour(const QColor &colour)
{
    QPalette colours = palette();
    colours.setColor(QPalette::Window, colour);
    setPalette(colours);
}
