/*
 * Turns five typed texts into settings for the link, or tells the operator in a note why they
 * can't be used. The note, the buttons and the apply step all judge the texts through
 * typedSettings, so they agree on what is valid. Copying the link's settings into the fields
 * (fill) is kept apart from comparing the two (refresh). An edit only emits edited, so whoever
 * listens has to call refresh for the note and buttons to follow the typing. m_knownLine remembers
 * the link's reply line, which lets refresh tell a change in the link from one typed here.
 */
#include "console/ui/settings_form.h"

#include "base/text.h"
#include "console/console_link.h"
#include "console/ui/console_card.h"
#include "osc/udp_osc_sender.h"
#include "theme/ui/desk_button.h"
#include "theme/ui/fonts.h"
#include "theme/ui/palette.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <limits>

namespace {

// A whole number typed into a field: ASCII digits only (blanks around them allowed), no sign.
std::optional<qint64> typedNumber(const QString &text)
{
    // A blank text passes the loop below with nothing to test, and parseStrictInt decides on it.
    const QString trimmed = text.trimmed();
    for (const QChar c : trimmed) {
        // Compared with '0' to '9' because QChar::isDigit also accepts the digits of other
        // scripts. "-5" fails at its sign and "1 000" at the blank inside it.
        if (c < u'0' || c > u'9')
            return std::nullopt;
    }
    return parseStrictInt(trimmed);
}

std::optional<int> typedPort(const QString &text)
{
    const std::optional<qint64> n = typedNumber(text);
    // Tested while still 64 bits wide, so the cast below can't change the number: 65535 passes, 0
    // and 65536 give none.
    if (!n || *n < 1 || *n > 65535)
        return std::nullopt;
    return static_cast<int>(*n);
}

// A blank host is allowed (the link is then not set up); an address the system would read otherwise is not.
bool hostReadsAsTyped(const QString &host)
{
    return host.trimmed().isEmpty() || UdpOscSender::isUsableHost(host);
}

// A desk on this computer cannot take the port the app listens on: either the app cannot listen, or it sends its
// commands to itself and takes them for the desk's replies.
bool hearsItself(const QString &host, const QString &port, const QString &listenPort)
{
    const std::optional<int> deskPort = typedPort(port);
    // The numbers are compared, not the texts, so "8000 " clashes with "8000". deskPort must hold
    // a value first, because two empty optionals compare equal and two unreadable ports would
    // count as a clash.
    return ConsoleLink::isLoopback(host) && deskPort && deskPort == typedPort(listenPort);
}

} // namespace

// --- Field -----------------------------------------------------------------------------------------------------

Field::Field(const QString &label, const QString &key, QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    QLabel *caption = plainLabel(label.toUpper(), uiFont(11, QFont::Bold), QColor(Palette::greyText), this);
    caption->setObjectName(key + QStringLiteral("-label"));
    layout->addWidget(caption);

    m_edit = new QLineEdit(this);
    m_edit->setObjectName(key);
    mono(13).applyTo(m_edit);
    m_edit->setMinimumHeight(32);
    // The buddy links the caption to the edit, which also gives assistive tools a name for the
    // field.
    caption->setBuddy(m_edit);
    layout->addWidget(m_edit);
}

QString Field::text() const
{
    return m_edit->text();
}

void Field::setText(const QString &text)
{
    // QLineEdit::setText moves the cursor to the end and clears the selection and undo history
    // even for the same text, so an equal text is left alone.
    if (m_edit->text() != text)
        m_edit->setText(text);
}

// --- SettingsForm ----------------------------------------------------------------------------------------------

SettingsForm::SettingsForm(ConsoleLink &link, QWidget *parent) : QWidget(parent), m_link(link)
{
    auto *layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setHorizontalSpacing(12);
    layout->setVerticalSpacing(12);

    m_host = new Field(QStringLiteral("Desk IP address"), QStringLiteral("console-host"), this);
    m_port = new Field(QStringLiteral("Port"), QStringLiteral("console-port"), this);
    m_prefix = new Field(QStringLiteral("OSC prefix"), QStringLiteral("console-prefix"), this);
    m_listenPort = new Field(QStringLiteral("Listen port"), QStringLiteral("console-listen-port"), this);
    m_replyLine = new Field(QStringLiteral("Desk reply line"), QStringLiteral("console-reply-line"), this);
    layout->addWidget(m_host, 0, 0, 1, 2);
    layout->addWidget(m_port, 1, 0);
    layout->addWidget(m_prefix, 1, 1);
    layout->addWidget(m_listenPort, 2, 0);
    layout->addWidget(m_replyLine, 2, 1);
    layout->setColumnStretch(0, 1);
    layout->setColumnStretch(1, 1);

    m_note = plainLabel(QString(), uiFont(13), QColor(Palette::greyText), this);
    m_note->setObjectName(QStringLiteral("console-settings-note"));
    m_note->setWordWrap(true);
    layout->addWidget(m_note, 3, 0, 1, 2);

    // Both buttons sit in one widget so that refresh shows or hides them together.
    m_buttons = new QWidget(this);
    auto *buttons = new QHBoxLayout(m_buttons);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(8);
    m_revert = new DeskButton(
        QStringLiteral("Revert"), [this] { revert(); }, ButtonKind::neutral, 13, m_buttons);
    m_revert->setObjectName(QStringLiteral("console-revert"));
    m_apply = new DeskButton(
        QStringLiteral("Apply"), [this] { apply(); }, ButtonKind::primary, 13, m_buttons);
    m_apply->setObjectName(QStringLiteral("console-apply"));
    buttons->addStretch(1);
    buttons->addWidget(m_revert);
    buttons->addWidget(m_apply);
    layout->addWidget(m_buttons, 4, 0, 1, 2);

    // The page refreshes the form as soon as it is made, so the fields are only filled here.
    fill();
    // Connected after the first fill, which therefore emits nothing. A later revert does emit
    // edited, once for each field whose text changes, so a listener can run while the form is only
    // partly filled.
    for (Field *field : {m_host, m_port, m_prefix, m_listenPort, m_replyLine})
        connect(field->edit(), &QLineEdit::textChanged, this, [this] { emit edited(); });
}

std::optional<ConsoleSettings> SettingsForm::typedSettings(const QString &host, const QString &port,
                                                           const QString &prefix, const QString &listenPort,
                                                           const QString &replyLine)
{
    const std::optional<int> deskPort = typedPort(port);
    const std::optional<int> ownPort = typedPort(listenPort);
    const std::optional<qint64> line = typedNumber(replyLine);
    // The upper bound keeps the cast to int exact: 2147483648 gives none. Each optional is tested
    // before its value is read, so the order of these conditions matters.
    if (!hostReadsAsTyped(host) || hearsItself(host, port, listenPort) || !deskPort || !ownPort || !line || *line < 1
        || *line > std::numeric_limits<int>::max())
        return std::nullopt;
    return ConsoleSettings{host.trimmed(), *deskPort, prefix, *ownPort, static_cast<int>(*line)};
}

std::optional<ConsoleSettings> SettingsForm::typed() const
{
    return typedSettings(m_host->text(), m_port->text(), m_prefix->text(), m_listenPort->text(), m_replyLine->text());
}

void SettingsForm::revert()
{
    // With the fields equal to the link's settings, refresh hides the note and buttons, unless
    // those settings themselves fail the checks.
    fill();
    refresh();
}

void SettingsForm::fill()
{
    const ConsoleSettings &settings = m_link.settings();
    // Set before the fields, since setText can emit edited and a refresh run from there must not
    // take this line for a change in the link.
    m_knownLine = settings.replyLine;
    m_host->setText(settings.host);
    m_port->setText(QString::number(settings.port));
    m_prefix->setText(settings.prefix);
    m_listenPort->setText(QString::number(settings.listenPort));
    m_replyLine->setText(QString::number(settings.replyLine));
}

void SettingsForm::refresh()
{
    const ConsoleSettings &current = m_link.settings();
    // Compared with the line last seen in the link, not with the field. If the link stays at 1, a
    // typed 3 is kept; if the link goes from 1 to 2, the field becomes 2 whatever was typed.
    if (current.replyLine != m_knownLine) {
        m_knownLine = current.replyLine;
        m_replyLine->setText(QString::number(current.replyLine));
    }

    const std::optional<ConsoleSettings> typedNow = typed();
    if (!typedNow) {
        QString why = QStringLiteral("Ports must be 1–65535 and the reply line a number.");
        // When several things are wrong, the host is named first, then the port clash, and the
        // number rule only when neither applies.
        if (!hostReadsAsTyped(m_host->text()))
            why = QStringLiteral("Write the desk's IP address as four numbers without leading zeros, like "
                                 "192.168.1.20.");
        else if (hearsItself(m_host->text(), m_port->text(), m_listenPort->text()))
            why = QStringLiteral("On this computer the desk's port and the listen port must differ.");
        setLabelText(m_note, why);
        setTextColor(m_note, QColor(Palette::amber));
        m_note->show();
        m_buttons->hide();
        return;
    }
    // The typed host is already trimmed, so blanks around it are no change; blanks in the prefix
    // are.
    if (*typedNow == current) {
        m_note->hide();
        m_buttons->hide();
        return;
    }
    // Only a new address or prefix makes a new sender, and that is what ends LIVE.
    const bool endsLive = m_link.live()
        && (typedNow->host != current.host || typedNow->port != current.port || typedNow->prefix != current.prefix);
    // While LIVE is on, changing only the listen port or reply line still gives the plain note.
    setLabelText(m_note, endsLive ? QStringLiteral("Applying turns LIVE off.") : QStringLiteral("Unsaved changes."));
    setTextColor(m_note, QColor(endsLive ? Palette::amber : Palette::greyText));
    m_note->show();
    m_buttons->show();
}

void SettingsForm::apply()
{
    // The texts are read and checked again at the click. The refresh after it compares them with
    // what the link now holds.
    if (const std::optional<ConsoleSettings> settings = typed())
        m_link.update(*settings);
    refresh();
}
