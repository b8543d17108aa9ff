/*
 * Fills two dialogs, one for the default desk setup and one for the showfile's song numbers. Each
 * static open() makes the content widget, hands its buttons to an AppDialog and shows that through
 * the DialogService. In the first, each change from the editor goes to store(), which keeps it,
 * saves it and gives it back to the editor. In the second, rebuild() is the one refresh: typing,
 * the sync, the song edits and the link all lead to it, and it settles what is shown and whether
 * Save has an action. save() sends the typed numbers through the song edits and closes the dialog
 * when that succeeds.
 */
#include "sync/ui/desk_setup_dialogs.h"

#include "base/text.h"
#include "console/console_link.h"
#include "library/song_library.h"
#include "sync/desk_setup_sync.h"
#include "sync/song_edits.h"
#include "sync/ui/desk_setup_editor.h"
#include "theme/ui/app_dialog.h"
#include "theme/ui/body_text.h"
#include "theme/ui/desk_button.h"
#include "theme/ui/dialog_service.h"
#include "theme/ui/fonts.h"
#include "theme/ui/palette.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace {

// The dialog's height less the title, the paddings and the footer.
constexpr int defaultEditorAreaHeight = 470;
// What a window keeps around the dialog's content: its title, paddings, footer and a margin.
constexpr int windowRoom = 190;

// Changes one colour role in a copy of the widget's palette, so that its other colours stay as
// they are.
void setTextColor(QWidget *widget, QRgb color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, QColor(color));
    widget->setPalette(palette);
}

} // namespace

// --- DefaultDeskSetupDialog -------------------------------------------------------------------------------------

AppDialog *DefaultDeskSetupDialog::open(QWidget *over)
{
    auto *content = new DefaultDeskSetupDialog;
    auto *dialog = new AppDialog(QStringLiteral("Default desk setup for new libraries"), content,
                                 {content->doneButton(), content->resetButton()}, dialogWidth);
    dialog->setObjectName(QStringLiteral("default-desk-setup-dialog"));
    // The button's action holds the dialog through a QPointer, which turns null when the dialog is
    // deleted, so a late press does nothing.
    QPointer<AppDialog> shown = dialog;
    content->doneButton()->setAction([shown] {
        if (shown)
            shown->finish(true);
    });
    DialogService::of(over).show(dialog, over, [](std::optional<bool>) {});
    return dialog;
}

// The saved default is read in the initialiser list because the body builds the editor from
// m_setup.
DefaultDeskSetupDialog::DefaultDeskSetupDialog(QWidget *parent) : QWidget(parent), m_setup(DeskSetup::savedDefault())
{
    setObjectName(QStringLiteral("default-desk-setup"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    // One line, so that the dialog's height is this widget's own and not its text's.
    QLabel *line = plainLabel(QStringLiteral("New libraries start from this. It doesn't change this library or the "
                                             "desk."),
                              uiFont(14), QColor(Palette::bodyText));
    layout->addWidget(line);
    // The empty arguments mean no extra help, no example song and no macros marked as differing
    // from the desk. The song macro's locked lines therefore show the editor's sample values.
    m_editor = new DeskSetupEditor(
        m_setup, [this](const DeskSetup &setup) { store(setup); }, {}, {}, {}, SongNumbers::standard(), this);
    layout->addWidget(m_editor, 1);

    // Both buttons are made without a parent here; open() passes them to the dialog.
    m_reset = new DeskButton(QStringLiteral("Reset to the built-in version"), [this] { resetToBuiltIn(); });
    m_reset->setObjectName(QStringLiteral("default-setup-reset"));
    m_done = new DeskButton(QStringLiteral("Done"), {}, ButtonKind::primary);
    m_done->setObjectName(QStringLiteral("default-setup-done"));
}

QSize DefaultDeskSetupDialog::sizeHint() const
{
    // The dialog keeps to its height while the window has room, and gives way in a small window.
    const int room = window() ? window()->height() - windowRoom : defaultEditorAreaHeight;
    // With windowRoom at 190, a window 600 high gives 410, and one 900 high gives 710, which is
    // cut to 470. The minimum height has to stay at or below 470, since std::clamp needs its lower
    // bound not to exceed the upper.
    return {QWidget::sizeHint().width(), std::clamp(room, minimumSizeHint().height(), defaultEditorAreaHeight)};
}

void DefaultDeskSetupDialog::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The height follows the window it is shown in.
    if (m_watchedWindow != window()) {
        if (m_watchedWindow)
            m_watchedWindow->removeEventFilter(this);
        // window() is the top-level widget above this one, and it changes when the dialog is
        // placed in another window. The filter is moved along with it, so that one window at a
        // time is watched.
        m_watchedWindow = window();
        m_watchedWindow->installEventFilter(this);
    }
    // Makes the layout ask for sizeHint() again, which now measures against the right window.
    updateGeometry();
}

bool DefaultDeskSetupDialog::eventFilter(QObject *watched, QEvent *event)
{
    // The resize is only noticed here; the event still goes on to the window.
    if (watched == m_watchedWindow && event->type() == QEvent::Resize)
        updateGeometry();
    return QWidget::eventFilter(watched, event);
}

void DefaultDeskSetupDialog::resetToBuiltIn()
{
    // Goes through store() so that the built-in setup is saved as well as shown.
    store(DeskSetup::builtIn());
}

void DefaultDeskSetupDialog::store(const DeskSetup &setup)
{
    m_setup = setup;
    (void)DeskSetup::saveDefault(m_setup);
    // Serves both callers. A change that came from the editor equals what it last handed over, so
    // setInputs() keeps the fields and the cursor; a setup it does not know yet, such as the
    // built-in one after a reset, replaces the working copy.
    m_editor->setInputs(m_setup, {}, {}, SongNumbers::standard());
}

// --- SongNumbersDialog ------------------------------------------------------------------------------------------

AppDialog *SongNumbersDialog::open(QWidget *over, LibraryPtr library, DeskSetupSync &sync, ConsoleLink *link)
{
    auto *content = new SongNumbersDialog(std::move(library), sync, link);
    auto *dialog = new AppDialog(QStringLiteral("Song numbers"), content, content->actions(), AppDialog::wideWidth);
    dialog->setObjectName(QStringLiteral("song-numbers-dialog"));
    // The content has to exist before the dialog that takes it, so the constructor's own rebuild()
    // runs while m_dialog is still null. That is why the uses of m_dialog test it first.
    content->setDialog(dialog);
    DialogService::of(over).show(dialog, over, [](std::optional<bool>) {});
    return dialog;
}

// The sync is kept as a reference and has to outlive this widget.
SongNumbersDialog::SongNumbersDialog(LibraryPtr library, DeskSetupSync &sync, ConsoleLink *link, QWidget *parent)
    : QWidget(parent), m_library(std::move(library)), m_sync(sync)
{
    setObjectName(QStringLiteral("song-numbers"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    m_intro = new BodyText(QString());
    TextStyle{uiFont(14), QColor(Palette::bodyText)}.applyTo(m_intro);
    m_intro->setObjectName(QStringLiteral("song-numbers-intro"));
    layout->addWidget(m_intro);

    layout->addLayout(buildRows());
    m_message = new BodyText(QString());
    m_message->setObjectName(QStringLiteral("song-numbers-message"));
    m_message->setFont(uiFont(13));
    layout->addWidget(m_message);
    m_problem = new BodyText(QString());
    m_problem->setObjectName(QStringLiteral("song-numbers-problem"));
    m_problem->setFont(uiFont(13));
    setTextColor(m_problem, Palette::amber);
    layout->addWidget(m_problem);

    // The buttons, like the rows and texts above, have to exist before rebuild() runs, because it
    // sets all of them without testing for null.
    buildButtons();

    // The reason the numbers cannot be chosen follows the desk while the dialog is open.
    connect(&m_sync, &Observable::changed, this, &SongNumbersDialog::rebuild);
    connect(&m_sync.songEdits(), &Observable::changed, this, &SongNumbersDialog::rebuild);
    // The link is optional, and its state is not read here: its signal only leads to problem()
    // being asked again.
    if (link)
        connect(link, &Observable::changed, this, &SongNumbersDialog::rebuild);
    // The fields are filled without a rebuild because one follows on the next line.
    fill(current(), false);
    rebuild();
}

// Each row: its label, and under it the two fields side by side.
QVBoxLayout *SongNumbersDialog::buildRows()
{
    const QString rowLabels[] = {QStringLiteral("Macros, pages and timecodes"),
                                 QStringLiteral("Sequences, phasers and generators")};
    const QString captions[] = {QStringLiteral("From"), QStringLiteral("To"), QStringLiteral("From"),
                                QStringLiteral("Per song")};
    const QString keys[] = {QStringLiteral("song-numbers-first"), QStringLiteral("song-numbers-last"),
                            QStringLiteral("song-numbers-block-start"), QStringLiteral("song-numbers-block-size")};
    auto *rows = new QVBoxLayout;
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(6);
    for (int row = 0; row < 2; ++row) {
        if (row > 0)
            rows->addSpacing(6);
        rows->addWidget(plainLabel(rowLabels[row], uiFont(14, QFont::DemiBold), QColor(Palette::text)));
        auto *fieldsRow = new QHBoxLayout;
        fieldsRow->setContentsMargins(0, 0, 0, 0);
        fieldsRow->setSpacing(24);
        for (int column = 0; column < 2; ++column) {
            // Row 1, column 0 gives index 2, the block start. The captions, the keys, the cell
            // arrays and the Field enum share this order.
            const int index = row * 2 + column;
            fieldsRow->addWidget(buildNumberCell(index, captions[index], keys[index]));
        }
        fieldsRow->addStretch(1);
        rows->addLayout(fieldsRow);
    }
    return rows;
}

// One number: a field with its caption where it can be chosen, and its value where it cannot.
QWidget *SongNumbersDialog::buildNumberCell(int index, const QString &caption, const QString &key)
{
    // Each cell holds both forms of its number from the start, and rebuild() shows one of them.
    // Switching between them therefore makes no new widgets.
    auto *cell = new QWidget;
    auto *cellLayout = new QVBoxLayout(cell);
    cellLayout->setContentsMargins(0, 0, 0, 0);
    cellLayout->setSpacing(0);

    auto *editable = new QWidget(cell);
    auto *editLayout = new QHBoxLayout(editable);
    editLayout->setContentsMargins(0, 0, 0, 0);
    editLayout->setSpacing(8);
    editLayout->addWidget(plainLabel(caption, uiFont(13), QColor(Palette::greyText)));
    auto *field = new QLineEdit(editable);
    field->setObjectName(key);
    field->setFixedWidth(76);
    mono(14).applyTo(field);
    field->setInputMethodHints(Qt::ImhDigitsOnly);
    // textEdited comes from the user's typing and not from setText(), so the fill() inside
    // rebuild() does not set off another rebuild.
    connect(field, &QLineEdit::textEdited, this, [this] { rebuild(); });
    editLayout->addWidget(field);
    m_fields.at(size_t(index)) = field;
    m_editable.at(size_t(index)) = editable;
    cellLayout->addWidget(editable);

    auto *readOnly = new QWidget(cell);
    auto *readLayout = new QVBoxLayout(readOnly);
    readLayout->setContentsMargins(0, 0, 0, 0);
    readLayout->setSpacing(2);
    readLayout->addWidget(plainLabel(caption, uiFont(11), QColor(Palette::greyText)));
    QLabel *value = plainLabel(QString(), mono(14).font, QColor(Palette::text));
    value->setObjectName(key + QStringLiteral("-value"));
    readLayout->addWidget(value);
    m_values.at(size_t(index)) = value;
    m_readOnly.at(size_t(index)) = readOnly;
    cellLayout->addWidget(readOnly);
    return cell;
}

// Cancel, Standard, Save and Done; the dialog shows those its state asks for.
void SongNumbersDialog::buildButtons()
{
    m_cancel = new DeskButton(QStringLiteral("Cancel"), [this] {
        if (m_dialog)
            m_dialog->finish(false);
    });
    m_cancel->setObjectName(QStringLiteral("song-numbers-cancel"));
    // Puts the standard numbers into the fields; nothing goes to the desk until Save.
    m_standard = new DeskButton(QStringLiteral("Standard"), [this] { fill(SongNumbers::standard()); });
    m_standard->setObjectName(QStringLiteral("song-numbers-standard"));
    // Starts without an action; rebuild() gives it one while the typed numbers can be saved.
    m_save = new DeskButton(QStringLiteral("Save"), {}, ButtonKind::primary);
    m_save->setObjectName(QStringLiteral("song-numbers-save"));
    m_done = new DeskButton(
        QStringLiteral("Done"),
        [this] {
            if (m_dialog)
                m_dialog->finish(true);
        },
        ButtonKind::primary);
    m_done->setObjectName(QStringLiteral("song-numbers-done"));
}

std::optional<SongNumbers> SongNumbersDialog::typed() const
{
    // One field that fails the parse makes the whole result empty, so callers get four numbers or
    // none.
    std::array<int, 4> numbers{};
    for (size_t i = 0; i < 4; ++i) {
        // Digits only: no "+", and nothing beyond what an int holds.
        const std::optional<qint64> n = parseStrictInt(m_fields.at(i)->text().trimmed());
        if (!n || *n < std::numeric_limits<int>::min() || *n > std::numeric_limits<int>::max())
            return std::nullopt;
        // The cast loses nothing: a number such as 3000000000 has been turned away above.
        numbers.at(i) = int(*n);
    }
    return SongNumbers(numbers[0], numbers[1], numbers[2], numbers[3]);
}

void SongNumbersDialog::fill(const SongNumbers &numbers, bool rebuildNow)
{
    // The same order as the Field enum, which is also how typed() reads the fields back.
    const int values[] = {numbers.first(), numbers.last(), numbers.blockStart(), numbers.blockSize()};
    for (size_t i = 0; i < 4; ++i)
        m_fields.at(i)->setText(QString::number(values[i]));
    // setText() does not emit textEdited, so the refresh is called by hand. rebuild() itself fills
    // with false, or the two would keep calling each other.
    if (rebuildNow)
        rebuild();
}

std::optional<QString> SongNumbersDialog::check(const std::optional<SongNumbers> &numbers)
{
    // The first failing limit decides the message, and the later tests rely on this one having
    // found a value. The limits are those of SongEdits::setSongNumbers(), which refuses a set of
    // numbers without giving a reason, so the two need to stay in step.
    if (!numbers)
        return QStringLiteral("Every number must be a whole number.");
    if (numbers->first() < 2)
        return QStringLiteral("The songs start at 2 or higher: the START OF SET marker goes just before them.");
    if (numbers->last() < numbers->first())
        return QStringLiteral("The last number must be the same as the first or higher.");
    if (numbers->last() > 1000)
        return QStringLiteral("Timecodes stop at 1000, so the songs' range must end at 1000 or lower.");
    if (numbers->blockSize() < 2)
        return QStringLiteral("Each song's block needs at least 2 numbers.");
    // Only the first song's block is measured: a start of 9990 with 10 numbers ends at 9999 and
    // passes, with 11 it ends at 10000 and fails.
    if (numbers->blockStart() < 1 || qint64(numbers->blockStart()) + numbers->blockSize() - 1 > 9999)
        return QStringLiteral("The first block must fit between 1 and 9999.");
    return std::nullopt;
}

SongNumbers SongNumbersDialog::current() const
{
    // Without a library there are no numbers to read, so the standard ones count as the current
    // ones.
    return m_library ? m_library->songNumbers() : SongNumbers::standard();
}

std::optional<QString> SongNumbersDialog::problem() const
{
    return m_sync.songEdits().songNumbersProblem();
}

QList<QWidget *> SongNumbersDialog::actions() const
{
    return {m_cancel, m_standard, m_save, m_done};
}

void SongNumbersDialog::rebuild()
{
    const std::optional<QString> stands = problem();
    const SongNumbers now = current();
    // Once the desk cannot take a choice, half-typed numbers are dropped, so that the read-only
    // values show what the library holds.
    if (stands && typed() != std::optional<SongNumbers>(now))
        fill(now, false);
    // Read after the possible fill() above, so that it matches what the fields now contain.
    const std::optional<SongNumbers> numbers = typed();

    QString intro = QStringLiteral("Where this showfile's songs go. Song 1 takes the first number, song 2 the next.");
    if (!stands)
        intro += QStringLiteral(" They can't change once the showfile has songs.");
    m_intro->setText(intro);

    for (size_t i = 0; i < 4; ++i) {
        m_editable.at(i)->setVisible(!stands);
        m_readOnly.at(i)->setVisible(stands.has_value());
        // The read-only label takes its text from the field even while hidden, so it is right as
        // soon as it is shown.
        m_values.at(i)->setText(m_fields.at(i)->text());
    }

    if (stands) {
        m_message->setText(now.summary());
        setTextColor(m_message, Palette::greyText);
        m_problem->setText(*stands);
        m_problem->setVisible(true);
    } else {
        // check() gives a reason for missing numbers, so numbers is dereferenced below only when
        // it has a value.
        const std::optional<QString> failed = check(numbers);
        m_message->setText(failed ? *failed : numbers->summary());
        setTextColor(m_message, failed ? Palette::red : Palette::greyText);
        m_problem->setVisible(false);
    }

    m_cancel->setVisible(!stands);
    m_standard->setVisible(!stands);
    m_save->setVisible(!stands);
    m_done->setVisible(stands.has_value());
    // Numbers equal to the current ones are valid but change nothing, so they leave Save without
    // an action.
    const bool canSave = !stands && numbers && !check(numbers) && *numbers != now;
    if (canSave)
        m_save->setAction([this] { save(); });
    else
        m_save->setAction({});
    // Showing and hiding buttons changes the room the footer needs.
    if (m_dialog && m_dialog->footer())
        m_dialog->footer()->updateGeometry();
}

void SongNumbersDialog::save()
{
    const std::optional<SongNumbers> numbers = typed();
    if (!numbers)
        return;
    // setSongNumbers() checks the numbers and the desk's state again. When it refuses or the send
    // fails, the dialog stays open with the typed numbers in it.
    if (m_sync.songEdits().setSongNumbers(*numbers) && m_dialog)
        m_dialog->finish(true);
}
