/*
 * Builds a still page, a heading over the reason the program can't start, from the text handed to
 * the constructor.
 */
#include "shell/ui/start_problem_page.h"

#include "theme/ui/fonts.h"
#include "theme/ui/palette.h"

#include <QLabel>
#include <QVBoxLayout>

StartProblemPage::StartProblemPage(const QString &problem, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("start-problem"));
    // As a child widget it would not fill itself with its palette's Window colour; without this
    // the colour set below would not show.
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, QColor(Palette::pageBackground));
    setPalette(colours);

    auto *heading = new QLabel(QStringLiteral("Bandwing can't start"), this);
    heading->setFont(uiFont(20, QFont::DemiBold));
    // The reason may hold a folder's path: plain text.
    auto *text = new QLabel(problem, this);
    text->setObjectName(QStringLiteral("start-problem-text"));
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setFont(uiFont(14));
    // The reason can be selected with the mouse and copied.
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPalette body = text->palette();
    body.setColor(QPalette::WindowText, QColor(Palette::bodyText));
    text->setPalette(body);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(48, 48, 48, 48);
    layout->setSpacing(12);
    // This stretch and its equal at the end keep the two texts together at the middle of the
    // height.
    layout->addStretch();
    layout->addWidget(heading);
    layout->addWidget(text);
    layout->addStretch();
}
