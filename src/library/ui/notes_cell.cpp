/*
 * Shows a song's notes as one elided line and edits them in a pop-over. A double-click hands the
 * cell's text to the static open(), which builds the editor inside a flyout and mirrors each edit
 * into a shared string. When the flyout closes, that string goes to the callback, and the cell
 * forwards it to its own onChanged. The cell does not store the returned text itself: its owner
 * has to call setNotes() for the new notes to appear.
 */
#include "library/ui/notes_cell.h"

#include "base/clock.h"
#include "library/ui/song_table_model.h"
#include "theme/ui/desk_button.h"
#include "theme/ui/flyout.h"
#include "theme/ui/fonts.h"
#include "theme/ui/palette.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QVBoxLayout>

#include <memory>

NotesDialog::NotesDialog(const QString &notes, QWidget *parent)
    : QWidget(parent), m_controller(new QPlainTextEdit(this))
{
    setObjectName(QStringLiteral("notes-dialog"));
    m_controller->setObjectName(QStringLiteral("notes-editor"));
    m_controller->setPlainText(notes);
    m_controller->setTabChangesFocus(true);
    const int line = QFontMetrics(m_controller->font()).lineSpacing();
    // The frame and the document margin count at top and bottom, hence twice. With a line spacing
    // of 17, a frame of 1 and a margin of 4 that is 10, so the editor may be 95 to 180 pixels
    // high.
    const int frame = 2 * (m_controller->frameWidth() + int(m_controller->document()->documentMargin()));
    m_controller->setMinimumHeight(5 * line + frame);
    m_controller->setMaximumHeight(10 * line + frame);
    m_controller->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    auto *hint = plainLabel(QStringLiteral("Saved when this closes"), uiFont(12), QColor(Palette::greyText));
    auto *done = new DeskButton(
        QStringLiteral("Done"),
        [this] {
            if (onDone)
                onDone();
        },
        ButtonKind::primary);
    done->setObjectName(QStringLiteral("notes-done"));

    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(hint, 1);
    row->addWidget(done);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(10);
    layout->addWidget(m_controller);
    layout->addLayout(row);
    setFixedWidth(width);
    m_controller->setFocus(Qt::OtherFocusReason);
}

QString NotesDialog::text() const
{
    return m_controller->toPlainText();
}

NotesCell::NotesCell(QWidget *parent) : QWidget(parent), m_font(uiFont(13)), m_color(Palette::bodyText)
{}

void NotesCell::setNotes(const QString &notes)
{
    if (m_notes == notes)
        return;
    m_notes = notes;
    update();
}

void NotesCell::setTextStyle(const QFont &font, const QColor &color)
{
    m_font = font;
    m_color = color;
    update();
}

void NotesCell::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setFont(m_font);
    painter.setPen(m_color);
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(m_font).elidedText(SongTableModel::oneLine(m_notes), Qt::ElideRight, width()));
}

void NotesCell::mouseDoubleClickEvent(QMouseEvent *event)
{
    event->accept();
    // The answer comes later, when the cell may be gone, so it goes through a QPointer.
    QPointer<NotesCell> self(this);
    open(this, rect(), m_notes, [self](const QString &text) {
        if (self && self->onChanged)
            self->onChanged(text);
    });
}

NotesDialog *NotesCell::open(QWidget *anchor, const QRect &rect, const QString &notes,
                             std::function<void(const QString &text)> onChanged)
{
    // The pop-over hangs under the cell's rectangle; a stand-in widget there is its anchor and its context, so a
    // table that goes away takes the answer with it.
    auto *spot = new QWidget(anchor);
    spot->setAttribute(Qt::WA_TransparentForMouseEvents);
    spot->setGeometry(rect);
    QPointer<QWidget> spotAlive(spot);
    // Filled in by the builder below through a reference, so showFlyout() has to run the builder
    // before it returns; the lines after it use the pointer.
    NotesDialog *dialog = nullptr;
    // The latest text, kept apart from the editor so a close by Esc or beside the card still has it.
    auto latest = std::make_shared<QString>(notes);
    showFlyout(
        spot,
        [&dialog, latest, notes](Flyout &flyout) {
            dialog = new NotesDialog(notes);
            NotesDialog *d = dialog;
            QObject::connect(d->editor(), &QPlainTextEdit::textChanged, d, [latest, d] { *latest = d->text(); });
            // The empty value is not looked at: the closing callback takes the text from latest,
            // whichever way the flyout ends.
            d->onDone = [&flyout] { flyout.finish(QVariant()); };
            return d;
        },
        NotesDialog::width, spot,
        [latest, spotAlive, onChanged = std::move(onChanged)](const std::optional<QVariant> &) {
            // deleteLater() and not delete, since the flyout may still be using the spot as its
            // anchor and context while this runs.
            if (spotAlive)
                spotAlive->deleteLater();
            if (onChanged)
                onChanged(*latest);
        });
    QPointer<QPlainTextEdit> editor(dialog->editor());
    // The constructor asks for focus before the editor is on screen, so it is asked for again in a
    // posted step, by when the dialog may already be closed.
    Clock::post(dialog, [editor] {
        if (editor)
            editor->setFocus(Qt::OtherFocusReason);
    });
    return dialog;
}
