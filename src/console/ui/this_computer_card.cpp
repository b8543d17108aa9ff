#include "console/ui/this_computer_card.h"

#include "console/ui/local_addresses.h"
#include "theme/ui/fonts.h"
#include "theme/ui/palette.h"
#include "theme/ui/plain_label.h"

#include <QLabel>
#include <QVBoxLayout>

ThisComputerCard::ThisComputerCard(Platform &platform, Clock &clock, QWidget *parent)
    : ConsoleCard(parent), m_platform(platform)
{
    setObjectName(QStringLiteral("console-this-pc"));
    QLabel *caption =
        plainLabel(QStringLiteral("THIS PC'S IP ADDRESS"), uiFont(11, QFont::Bold), QColor(Palette::greyText), this);
    body()->addWidget(caption);

    // In the monospaced size of the fields under it, so the page draws one monospaced font: the caption and the
    // text colour set the address apart.
    m_addressText = plainLabel(addressesText(std::nullopt), mono(13).font, QColor(Palette::text), this);
    m_addressText->setObjectName(QStringLiteral("console-addresses"));
    m_addressText->setWordWrap(true);
    selectableByPointer(m_addressText);
    body()->addWidget(m_addressText);

    QLabel *how = plainLabel(QStringLiteral("To set up the desk, run the Bandwing plugin, choose Connect an app… and "
                                            "type this address (127.0.0.1 for onPC on this PC). The desk then shows "
                                            "what to put below."),
                             uiFont(12), QColor(Palette::greyText), this);
    how->setWordWrap(true);
    body()->addWidget(how);

    lookUp();
    m_timer = clock.repeating(lookupEveryMs, this, [this] { lookUp(); });
}

void ThisComputerCard::lookUp()
{
    // The answer is posted and guarded by the card, so one that comes after the card has gone is dropped.
    currentAddresses(m_platform, this, [this](QStringList addresses) {
        m_addresses = addresses;
        setLabelText(m_addressText, addressesText(m_addresses));
    });
}
