#include "console/ui/console_screen.h"

#include "console/console_link.h"
#include "console/ui/desk_link_card.h"
#include "console/ui/settings_form.h"
#include "console/ui/status_card.h"
#include "console/ui/this_computer_card.h"
#include "console/ui/traffic_log.h"
#include "desk/desk_sync.h"
#include "theme/ui/desk_button.h"
#include "theme/ui/fonts.h"
#include "theme/ui/palette.h"

#include <QBoxLayout>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>

namespace {

QLabel *caption(const QString &text, QWidget *parent)
{
    return plainLabel(text, uiFont(11, QFont::Bold), QColor(Palette::greyText), parent);
}

// Puts a part made after the rest of its column into the Tab order where it stands: after the controls of the part
// above it, with its own controls in the order they were made. A widget is made at the end of its window's Tab
// order, and only controls that take focus have a place in it.
void followInTabOrder(QWidget *above, QWidget *part)
{
    QList<QWidget *> controls;
    for (QWidget *next = part->nextInFocusChain(); part->isAncestorOf(next); next = next->nextInFocusChain()) {
        if (next->focusPolicy() != Qt::NoFocus)
            controls << next;
    }
    QWidget *last = above;
    while (above->isAncestorOf(last->nextInFocusChain()))
        last = last->nextInFocusChain();
    while (last->focusPolicy() == Qt::NoFocus && last->previousInFocusChain() != last)
        last = last->previousInFocusChain();
    for (QWidget *control : controls) {
        QWidget::setTabOrder(last, control);
        last = control;
    }
}

} // namespace

ConsoleScreen::ConsoleScreen(ConsoleLink &link, DeskSync &sync, SongEdits &edits, Platform &platform, QWidget *parent)
    : QWidget(parent), m_link(link), m_sync(sync), m_platform(platform)
{
    setObjectName(QStringLiteral("console-screen"));
    // Small enough for any window the application allows; the narrow arrangement fits it.
    setMinimumSize(minimumWidth, minimumHeight);
    setAutoFillBackground(true);
    QPalette page = palette();
    page.setColor(QPalette::Window, QColor(Palette::pageBackground));
    setPalette(page);

    // The column is in its scroll area before its rows are made, so no row is styled and sized twice.
    buildSettingsColumn(buildScroll(), edits, platform);
    buildDivider();
    m_log = new TrafficLog(link, this);

    m_split = new QBoxLayout(QBoxLayout::LeftToRight, this);
    m_split->setContentsMargins(0, 0, 0, 0);
    m_split->setSpacing(0);
    m_split->addWidget(m_scroll);
    m_split->addWidget(m_divider);
    m_split->addWidget(m_log);
    arrange();

    connect(&link, &Observable::changed, this, [this] { scheduleRefresh(); });
    connect(&link, &ConsoleLink::logChanged, this, [this] { scheduleRefresh(); });
    connect(&sync, &Observable::changed, this, [this] { scheduleRefresh(); });
    refresh();
}

// The settings column: the heading, the status and help cards, the settings, the desk link, and the test.
void ConsoleScreen::buildSettingsColumn(QWidget *columnWidget, SongEdits &edits, Platform &platform)
{
    ConsoleLink &link = m_link;
    DeskSync &sync = m_sync;
    m_column = new QVBoxLayout(columnWidget);
    m_column->setContentsMargins(20, 20, 20, 24);
    m_column->setSpacing(14);

    QLabel *heading =
        plainLabel(QStringLiteral("Console"), uiFont(22, QFont::Bold), QColor(Palette::text), columnWidget);
    heading->setObjectName(QStringLiteral("console-heading"));
    m_column->addWidget(heading);

    m_status = new StatusCard(link, sync, edits, columnWidget);
    m_status->onTick = [this] { scheduleRefresh(); };
    m_column->addWidget(m_status);
    m_thisComputer = new ThisComputerCard(platform, link.clock(), columnWidget);
    m_column->addWidget(m_thisComputer);

    m_form = new SettingsForm(link, columnWidget);
    connect(m_form, &SettingsForm::edited, this, [this] { scheduleRefresh(); });
    m_column->addWidget(m_form);

    m_deskLink = new DeskLinkCard(link, columnWidget);
    m_column->addWidget(m_deskLink);

    m_column->addWidget(buildTestSection(columnWidget));
    m_column->addStretch(1);
}

// The test command with its note, and the command line with Send.
QWidget *ConsoleScreen::buildTestSection(QWidget *columnWidget)
{
    auto *test = new QWidget(columnWidget);
    test->setObjectName(QStringLiteral("console-test-section"));
    auto *testLayout = new QVBoxLayout(test);
    testLayout->setContentsMargins(0, 0, 0, 0);
    testLayout->setSpacing(6);
    m_test = new DeskButton(QStringLiteral("Send test command"), {}, ButtonKind::neutral, 13, test);
    m_test->setObjectName(QStringLiteral("console-test"));
    testLayout->addWidget(m_test, 0, Qt::AlignLeft);
    m_testNote = plainLabel(QString(), uiFont(12), QColor(Palette::greyText), test);
    m_testNote->setObjectName(QStringLiteral("console-test-note"));
    m_testNote->setWordWrap(true);
    testLayout->addWidget(m_testNote);
    testLayout->addSpacing(8);
    testLayout->addWidget(caption(QStringLiteral("COMMAND LINE"), test));
    auto *commandRow = new QHBoxLayout();
    commandRow->setSpacing(8);
    m_command = new QLineEdit(test);
    m_command->setObjectName(QStringLiteral("console-command"));
    m_command->setPlaceholderText(QStringLiteral("e.g. Clear"));
    mono(13).applyTo(m_command);
    m_command->setMinimumHeight(36);
    commandRow->addWidget(m_command, 1);
    m_send = new DeskButton(QStringLiteral("Send"), {}, ButtonKind::neutral, 13, test);
    m_send->setObjectName(QStringLiteral("console-send"));
    commandRow->addWidget(m_send);
    testLayout->addLayout(commandRow);

    connect(m_command, &QLineEdit::textChanged, this, [this] { scheduleRefresh(); });
    // Enter sends whatever the button would allow; the link refuses what it must and logs why.
    connect(m_command, &QLineEdit::returnPressed, this, [this] { sendTypedCommand(); });
    return test;
}

// The scroll area of the settings column, holding the column still empty.
QWidget *ConsoleScreen::buildScroll()
{
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("console-settings-scroll"));
    // Tab goes to the page's controls, and the page scrolls to the one that has the focus.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    auto *columnWidget = new QWidget();
    columnWidget->setObjectName(QStringLiteral("console-column"));
    m_scroll->setWidget(columnWidget);
    columnWidget->setAutoFillBackground(false);
    return columnWidget;
}

void ConsoleScreen::buildDivider()
{
    m_divider = new QFrame(this);
    m_divider->setObjectName(QStringLiteral("console-divider"));
    m_divider->setAutoFillBackground(true);
    QPalette line = m_divider->palette();
    line.setColor(QPalette::Window, QColor(Palette::divider));
    m_divider->setPalette(line);
}

ConsoleScreen::~ConsoleScreen() = default;

void ConsoleScreen::setNewVersionSetting(QWidget *setting)
{
    // Before the stretch that closes the column.
    m_column->insertWidget(m_column->count() - 1, setting);
}

void ConsoleScreen::scheduleRefresh()
{
    m_refresh.schedule();
}

void ConsoleScreen::refresh()
{
    const QDateTime now = m_link.clock().now();
    const bool deskHelp = m_link.needsDeskHelp(now);
    m_status->refresh(now, deskHelp);
    if (deskHelp && !m_noAnswer) {
        // Under the status card.
        m_noAnswer = new NoAnswerCard(m_sync, m_platform, m_status->parentWidget());
        m_column->insertWidget(m_column->indexOf(m_status) + 1, m_noAnswer);
        followInTabOrder(m_status, m_noAnswer);
    }
    if (m_noAnswer)
        m_noAnswer->setVisible(deskHelp);
    m_form->refresh();
    m_deskLink->refresh();
    refreshTest();
    m_log->refresh();
}

void ConsoleScreen::refreshTest()
{
    const bool paused = m_link.paused();
    if (paused == m_test->hasAction())
        m_test->setAction(paused ? DeskButton::Action() : DeskButton::Action([this] { sendTestCommand(); }));
    setLabelText(m_testNote,
                 paused ? QStringLiteral("The desk link is paused: nothing reaches the desk.")
                        : QStringLiteral("Asks the desk to run SendOSC %1 back to this app, and the "
                                         "Bandwing plugin for its song list.")
                              .arg(m_link.settings().replyLine));
    const bool canSend = !paused && !m_command->text().trimmed().isEmpty();
    if (canSend != m_send->hasAction())
        m_send->setAction(canSend ? DeskButton::Action([this] { sendTypedCommand(); }) : DeskButton::Action());
}

void ConsoleScreen::sendTestCommand()
{
    if (m_link.sendTestPing())
        m_sync.requestList();
}

void ConsoleScreen::sendTypedCommand()
{
    const QString line = m_command->text();
    // Only a line that would start something waits for LIVE, and only it counts as waiting for an answer.
    const bool starts = PluginCommand::startsSomething(line);
    if (m_link.sendCommand(line, CommandOptions{starts, starts}))
        m_command->clear();
}

void ConsoleScreen::arrange()
{
    const bool narrow = width() < narrowBelow;
    if (m_narrow == narrow)
        return;
    m_narrow = narrow;
    if (narrow) {
        // The column takes 3 parts of the height, the log 2.
        m_split->setDirection(QBoxLayout::TopToBottom);
        m_scroll->setMinimumWidth(0);
        m_scroll->setMaximumWidth(QWIDGETSIZE_MAX);
        m_divider->setMinimumSize(0, 1);
        m_divider->setMaximumSize(QWIDGETSIZE_MAX, 1);
        m_split->setStretchFactor(m_scroll, 3);
        m_split->setStretchFactor(m_log, 2);
    } else {
        m_split->setDirection(QBoxLayout::LeftToRight);
        m_scroll->setFixedWidth(columnWidth);
        m_divider->setMinimumSize(1, 0);
        m_divider->setMaximumSize(1, QWIDGETSIZE_MAX);
        m_split->setStretchFactor(m_scroll, 0);
        m_split->setStretchFactor(m_log, 1);
    }
}

void ConsoleScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    arrange();
}
