/*
 * Edits the macros of a desk setup in a working copy and hands copies of it to the holder through
 * a callback. Adding, deleting, moving and switching lines go through edit(), which changes the
 * lines, rebuilds the rows and saves. Typing is written straight into the line and saved by a
 * posted call, without a rebuild. Rows are kept by line identity, so a rebuild leaves the fields
 * and the focus of the remaining lines alone. setInputs() takes in the holder's state and tells
 * the editor's own setup coming back from a new one.
 */
#include "sync/ui/desk_setup_editor.h"

#include "base/clock.h"
#include "library/ui/stored_views_control.h"
#include "theme/ui/body_text.h"
#include "theme/ui/desk_button.h"
#include "theme/ui/focus_ring.h"
#include "theme/ui/fonts.h"
#include "theme/ui/palette.h"
#include "theme/ui/panel.h"
#include "theme/ui/scroll_bar_room.h"
#include "theme/ui/segmented_buttons.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QFocusEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace {

// The header, the editable rows, the locked rows and noteWidth() share these widths and have to
// use the same ones, or the columns no longer line up.
constexpr int handleWidth = 16;
constexpr int numberWidth = 26;
constexpr int onWidth = 34;
constexpr int deleteWidth = 26;
constexpr int columnGap = 8;
constexpr int rowsRightMargin = 4;

// Each name starts with a dollar sign, which buildHelp() cuts off to make the button's object
// name.
const QString variables[] = {QStringLiteral("$SongName"), QStringLiteral("$SongUID"), QStringLiteral("$SongID"),
                             QStringLiteral("$SongBPM"), QStringLiteral("$SongPageID")};

// Passing a list that contains the name itself gives the marked form of the label.
QString chooserLabel(const QString &name, const QStringList &differing)
{
    return differing.contains(name) ? name + QStringLiteral("  ●") : name;
}

// The lines and the help show the panel or page under them, not a scroll area's own fill (which setWidget gives
// the content).
void clearScrollArea(QScrollArea *scroll)
{
    // Has to follow setWidget(): before it widget() is null, and setWidget() would turn the fill
    // on again.
    scroll->viewport()->setAutoFillBackground(false);
    scroll->widget()->setAutoFillBackground(false);
}

// A width below zero leaves the label free to stretch with its column.
QLabel *headerLabel(const QString &text, int width = -1)
{
    QLabel *label = plainLabel(text, uiFont(11, QFont::DemiBold), QColor(Palette::greyText));
    if (width >= 0)
        label->setFixedWidth(width);
    return label;
}

QLabel *numberLabel(int number)
{
    auto *label = new QLabel(QString::number(number));
    label->setTextFormat(Qt::PlainText);
    mono(12, QColor(Palette::greyText)).applyTo(label);
    label->setAlignment(Qt::AlignRight | Qt::AlignTop);
    label->setFixedWidth(numberWidth);
    label->setContentsMargins(0, 6, 0, 0);
    return label;
}

// A wrapping plain-text field that grows to show all its text; Enter is handed to onEnter instead of breaking the
// line.
class LineField final : public QTextEdit {
public:
    explicit LineField(const QString &text, std::function<void()> onEnter, QWidget *parent = nullptr)
        : QTextEdit(parent), m_onEnter(std::move(onEnter))
    {
        setAcceptRichText(false);
        // Tab moves on to the next field and is not typed as a character.
        setTabChangesFocus(true);
        setLineWrapMode(QTextEdit::WidgetWidth);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        document()->setDocumentMargin(1);
        setPlainText(text);
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The height follows from the width, because a narrower field wraps its text into more
        // lines.
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        // Listens to the document, which is an object of its own: blocking the field's signals, as
        // setTextQuietly() does, does not stop this one.
        connect(document(), &QTextDocument::contentsChanged, this, [this] {
            updateGeometry();
            setFixedHeight(heightForWidth(width()));
        });
    }

    // Sets the text without moving what is typed elsewhere; the cursor goes to the end, nothing selected.
    void setTextQuietly(const QString &text)
    {
        // With the field's signals blocked, textChanged does not reach the row, so a refresh is
        // not written back as typed text and schedules no save. The earlier blocking state is put
        // back afterwards.
        const bool blocked = blockSignals(true);
        setPlainText(text);
        moveCursor(QTextCursor::End);
        blockSignals(blocked);
        setFixedHeight(heightForWidth(width()));
    }

    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override
    {
        // Measures a clone, so that asking about another width does not lay out the document on
        // screen again.
        std::unique_ptr<QTextDocument> doc(document()->clone());
        doc->setDefaultFont(font());
        // Each side takes 7, so a width of 200 leaves 186 for the text. The floor of 20 keeps the
        // text width positive in a very narrow field.
        doc->setTextWidth(std::max(20, width - 2 * (6 + 1)));
        // Text 17.2 high is rounded up to 18, and 5 above and below make 28.
        return int(std::ceil(doc->size().height())) + 2 * (4 + 1);
    }
    // The height depends on the width, so the hint uses the present width, or 120 while the field
    // is narrower than that.
    [[nodiscard]] QSize sizeHint() const override { return {120, heightForWidth(std::max(width(), 120))}; }
    [[nodiscard]] QSize minimumSizeHint() const override { return {40, heightForWidth(std::max(width(), 40))}; }

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        // Both Enter keys end here even without a callback; passing the event on would break the
        // line.
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            if (m_onEnter)
                m_onEnter();
            return;
        }
        QTextEdit::keyPressEvent(event);
    }
    void resizeEvent(QResizeEvent *event) override
    {
        QTextEdit::resizeEvent(event);
        const int h = heightForWidth(width());
        // Setting the height causes another resize event. The comparison ends that chain, since
        // the second time the height already fits.
        if (h != height())
            setFixedHeight(h);
    }

private:
    std::function<void()> m_onEnter;
};

// Six dots to take a line by.
class HandleMark : public QWidget {
public:
    explicit HandleMark(QWidget *parent = nullptr) : QWidget(parent) { setFixedWidth(handleWidth); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(Palette::greyText));
        for (int row = 0; row < 3; ++row) {
            // The dots are centred at 5.5 and 10.5 across, even about the middle of the 16 wide
            // handle, and at 11.5, 16.5 and 21.5 down.
            for (int column = 0; column < 2; ++column)
                painter.drawEllipse(QPointF(5.5 + column * 5, 11.5 + row * 5), 1.4, 1.4);
        }
    }
};

// The padlock where a locked line's switch would be.
class LockMark final : public QWidget {
public:
    explicit LockMark(QWidget *parent = nullptr) : QWidget(parent)
    {
        setObjectName(QStringLiteral("locked-mark"));
        // As wide as the switch's column, so that the commands of locked and editable lines start
        // at the same place.
        setFixedSize(onWidth, 24);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor grey(Palette::greyText);
        // In the width of 34 the body starts at 12, which centres its 10.
        const QRectF body(width() / 2.0 - 5, 10, 10, 8);
        painter.setPen(QPen(grey, 1.5));
        painter.setBrush(Qt::NoBrush);
        QPainterPath shackle;
        shackle.moveTo(body.left() + 2, body.top());
        shackle.lineTo(body.left() + 2, body.top() - 3);
        // Starts at the left end and turns clockwise by half a circle, over the top to the right
        // leg.
        shackle.arcTo(QRectF(body.left() + 2, body.top() - 6, 6, 6), 180, -180);
        shackle.lineTo(body.right() - 2, body.top());
        painter.drawPath(shackle);
        painter.setPen(Qt::NoPen);
        painter.setBrush(grey);
        painter.drawRoundedRect(body, 1.5, 1.5);
    }
};

} // namespace

namespace desk_setup_editor_detail {

// One editable line: handle, number, switch, command, note and delete. It keeps the fields (their text, cursor
// and focus) for as long as its line is shown.
class LineRow final : public QWidget {
public:
    // The row keeps the line's identity and not a pointer to it, because adding, deleting or
    // moving lines shifts them in their vector.
    LineRow(DeskSetupEditor &editor, const DeskMacroLine &line) : m_editor(editor), m_identity(line.identity())
    {
        setObjectName(QStringLiteral("line-row"));
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 2, 0, 2);
        layout->setSpacing(columnGap);

        m_handle = new DragHandle(*this);
        layout->addWidget(m_handle, 0, Qt::AlignTop);
        m_number = numberLabel(0);
        layout->addWidget(m_number, 0, Qt::AlignTop);

        auto *onBox = new QWidget(this);
        onBox->setFixedWidth(onWidth);
        auto *onLayout = new QHBoxLayout(onBox);
        onLayout->setContentsMargins(0, 5, 0, 0);
        m_on = new QCheckBox(onBox);
        m_on->setObjectName(QStringLiteral("line-on"));
        m_on->setChecked(line.on);
        onLayout->addWidget(m_on, 0, Qt::AlignHCenter | Qt::AlignTop);
        layout->addWidget(onBox, 0, Qt::AlignTop);
        // The line is looked up by identity when the switch is used. edit() then rebuilds, which
        // also updates the dimming of the command.
        QObject::connect(m_on, &QCheckBox::toggled, this, [this](bool on) {
            const quint64 id = m_identity;
            m_editor.edit([id, on](std::vector<DeskMacroLine> &lines) {
                for (DeskMacroLine &l : lines) {
                    if (l.identity() == id)
                        l.on = on;
                }
            });
        });

        m_command = new LineField(
            line.command, [this] { m_editor.save(); }, this);
        m_command->setObjectName(QStringLiteral("line-command"));
        layout->addWidget(m_command, 1, Qt::AlignTop);
        m_note = new LineField(
            line.note, [this] { m_editor.save(); }, this);
        m_note->setObjectName(QStringLiteral("line-note"));
        m_note->setFont(uiFont(13));
        layout->addWidget(m_note, 0, Qt::AlignTop);
        for (LineField *field : {m_command, m_note})
            field->installEventFilter(this);
        // Typing goes to the editor without edit(), so the rows are not rebuilt at each key.
        QObject::connect(m_command, &QTextEdit::textChanged, this,
                         [this] { m_editor.commandTyped(m_identity, m_command->toPlainText()); });
        QObject::connect(m_note, &QTextEdit::textChanged, this,
                         [this] { m_editor.noteTyped(m_identity, m_note->toPlainText()); });

        auto *remove = new QToolButton(this);
        remove->setObjectName(QStringLiteral("line-delete"));
        remove->setText(QStringLiteral("✕"));
        remove->setToolTip(QStringLiteral("Delete this line"));
        remove->setAutoRaise(true);
        remove->setFixedSize(deleteWidth, 26);
        // A click leaves the focus in the field being edited, so deleting another line does not
        // interrupt the typing.
        remove->setFocusPolicy(Qt::NoFocus);
        layout->addWidget(remove, 0, Qt::AlignTop);
        // The row is removed during its own button's click. rebuildLines() uses deleteLater() for
        // it, so the button still exists when the signal returns.
        QObject::connect(remove, &QToolButton::clicked, this, [this] {
            const quint64 id = m_identity;
            m_editor.edit([id](std::vector<DeskMacroLine> &lines) {
                std::erase_if(lines, [id](const DeskMacroLine &l) { return l.identity() == id; });
            });
        });
        // The number and the width are provisional: rebuildLines() calls show() again with the
        // real ones as soon as the row is made.
        show(line, 0, DeskSetupEditor::narrowNoteWidth);
    }

    // Refresh from the line as it stands in the working copy.
    void show(const DeskMacroLine &line, int number, int noteWidth)
    {
        m_number->setText(QString::number(number));
        {
            // Without the blocker a changed switch would call edit() and start a second rebuild in
            // the middle of the one that is calling show().
            const QSignalBlocker blocker(m_on);
            m_on->setChecked(line.on);
        }
        // Text that already matches is left alone, since setting it would move the cursor to the
        // end while the user is typing.
        if (m_command->toPlainText() != line.command)
            m_command->setTextQuietly(line.command);
        if (m_note->toPlainText() != line.note)
            m_note->setTextQuietly(line.note);
        mono(13).applyTo(m_command);
        // The theme's style sheet gives text fields their colour, so a line switched off is dimmed there too.
        m_command->setStyleSheet(
            line.on ? QString() : QStringLiteral("QTextEdit { color: %1; }").arg(Palette::css(Palette::greyText)));
        m_note->setFixedWidth(noteWidth);
    }

    [[nodiscard]] quint64 identity() const { return m_identity; }
    [[nodiscard]] QTextEdit *command() const { return m_command; }
    [[nodiscard]] QTextEdit *note() const { return m_note; }
    [[nodiscard]] QCheckBox *on() const { return m_on; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Focus in the command makes this the line that insert() adds to. Focus in the note
        // changes nothing there, so the last command field stays the target.
        if (event->type() == QEvent::FocusIn && watched == m_command)
            m_editor.focusMoved(m_identity);
        if (event->type() == QEvent::FocusOut) {
            // Saved once the focus has settled outside both of the line's fields.
            Clock::post(this, [this] {
                QWidget *focus = QApplication::focusWidget();
                if (focus != m_command && focus != m_note)
                    m_editor.save();
            });
        }
        // The focus events are only watched, and the fields still handle them.
        return QWidget::eventFilter(watched, event);
    }

private:
    // The handle: a press and a drag move the line to where it is let go.
    class DragHandle final : public HandleMark {
    public:
        explicit DragHandle(LineRow &row) : HandleMark(&row), m_row(row)
        {
            setObjectName(QStringLiteral("line-handle"));
            setCursor(Qt::OpenHandCursor);
            setFixedHeight(32);
        }

    protected:
        void mousePressEvent(QMouseEvent *event) override
        {
            if (event->button() == Qt::LeftButton) {
                m_pressed = true;
                m_dragging = false;
                // Global positions are used throughout the drag, because dropPlace() compares them
                // with the rows' places on the screen.
                m_pressY = event->globalPosition().toPoint().y();
                setCursor(Qt::ClosedHandCursor);
            }
        }
        void mouseMoveEvent(QMouseEvent *event) override
        {
            // A movement of 3 pixels is still a click and 4 starts a drag. Once started, the drag
            // goes on even when the pointer comes back to where it began.
            if (m_pressed && std::abs(event->globalPosition().toPoint().y() - m_pressY) >= 4)
                m_dragging = true;
            if (m_dragging)
                m_row.m_editor.showLineDrag(m_row.m_identity, event->globalPosition().toPoint());
        }
        void mouseReleaseEvent(QMouseEvent *event) override
        {
            if (!m_pressed || event->button() != Qt::LeftButton)
                return;
            m_pressed = false;
            setCursor(Qt::OpenHandCursor);
            const int y = event->globalPosition().toPoint().y();
            // The label, the dimming and the drop line go away before moveLine() rebuilds the
            // rows.
            m_row.m_editor.endLineDrag();
            // The distance is measured once more, as the release may be further away than the last
            // move event told.
            if (m_dragging || std::abs(y - m_pressY) >= 4)
                m_row.m_editor.moveLine(m_row.m_identity, y);
            // The row can still be used after moveLine(): the line keeps its identity, and so its
            // row is kept.
            m_dragging = false;
        }

    private:
        LineRow &m_row;
        bool m_pressed = false;
        bool m_dragging = false;
        int m_pressY = 0;
    };

    DeskSetupEditor &m_editor;
    // The key of this row in the editor's m_rows.
    quint64 m_identity;
    DragHandle *m_handle = nullptr;
    QLabel *m_number = nullptr;
    QCheckBox *m_on = nullptr;
    LineField *m_command = nullptr;
    LineField *m_note = nullptr;
};

} // namespace desk_setup_editor_detail

// --- DeskSetupEditor --------------------------------------------------------------------------------------------

DeskSetupEditor::DeskSetupEditor(DeskSetup setup, OnChange onChange, ExtraHelp extraHelp, SongPtr example,
                                 QStringList differing, SongNumbers numbers, QWidget *parent)
    : QWidget(parent), m_given(setup), m_working(setup.copy()), m_onChange(std::move(onChange)),
      m_extraHelp(std::move(extraHelp)), m_example(std::move(example)), m_differing(std::move(differing)),
      m_numbers(numbers), m_selected(DeskSetup::songStart)
{
    setObjectName(QStringLiteral("desk-setup-editor"));
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(12);

    root->addWidget(buildChooser(), 0, Qt::AlignLeft);

    m_body = new QBoxLayout(QBoxLayout::LeftToRight);
    m_body->setSpacing(16);
    root->addLayout(m_body, 1);
    m_body->addWidget(buildTable(), 1);
    m_body->addWidget(buildHelp());

    // Fills the table and the help, so both have to be built by now.
    rebuild();
    // Sets the first arrangement; resizeEvent() chooses again at each new size.
    placeHelp();
}

// The three macros to choose from, each marked when it differs from the desk's.
QWidget *DeskSetupEditor::buildChooser()
{
    QList<SegmentedButtons::Segment> segments;
    // setInputs() sets the labels by index, so its list of names has to keep this order.
    for (const QString &name :
         {QString(DeskSetup::songStart), QString(DeskSetup::windowScroll), QString(DeskSetup::songMacro)})
        segments.append({name, chooserLabel(name, m_differing)});
    m_chooser =
        new SegmentedButtons(segments, m_selected, [this](const QVariant &value) { selectMacro(value.toString()); });
    for (int i = 0; i < segments.size(); ++i) {
        const QString name = segments[i].value.toString();
        // Gives the chooser both forms a label can take, plain and marked.
        m_chooser->setLabelsShown(i, {name, chooserLabel(name, {name})});
    }
    m_chooser->setObjectName(QStringLiteral("desk-setup-macro"));
    return m_chooser;
}

// The table: header, the rows (with the stored views under them) in a scrolling area, the bottom bar.
QWidget *DeskSetupEditor::buildTable()
{
    m_tableColumn = new QWidget(this);
    m_tableColumn->setObjectName(QStringLiteral("desk-setup-lines"));
    auto *column = new QVBoxLayout(m_tableColumn);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    // The header has to come first, because buildRowsScroll() passes m_tableHeader to
    // ScrollBarRoom.
    column->addWidget(buildTableHeader());
    column->addWidget(buildRowsScroll(), 1);
    column->addWidget(buildTableBar());
    return m_tableColumn;
}

QWidget *DeskSetupEditor::buildTableHeader()
{
    auto *header = new QWidget(m_tableColumn);
    m_tableHeader = header;
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(columnGap);
    // A spacer takes no spacing beside it, so the column gap is in its width.
    headerRow->addSpacing(handleWidth + columnGap);
    QLabel *hash = headerLabel(QStringLiteral("#"), numberWidth);
    hash->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    headerRow->addWidget(hash);
    QLabel *on = headerLabel(QStringLiteral("ON"), onWidth);
    on->setAlignment(Qt::AlignCenter);
    headerRow->addWidget(on);
    QLabel *commandHeader = headerLabel(QStringLiteral("COMMAND"));
    commandHeader->setContentsMargins(7, 0, 0, 0); // over the text in the fields, not their frames
    headerRow->addWidget(commandHeader, 1);
    m_noteHeader = headerLabel(QStringLiteral("NOTE"), narrowNoteWidth);
    m_noteHeader->setContentsMargins(7, 0, 0, 0);
    headerRow->addWidget(m_noteHeader);
    // The delete column, one gap and the rows' right margin make 26 + 8 + 4 = 38, so the note
    // heading ends where the note fields do.
    headerRow->addSpacing(deleteWidth + columnGap + rowsRightMargin);
    return header;
}

// The lines, then the stored views or the hint that asks for the line that makes them.
QScrollArea *DeskSetupEditor::buildRowsScroll()
{
    m_scroll = new QScrollArea(m_tableColumn);
    m_scroll->setObjectName(QStringLiteral("desk-setup-scroll"));
    // Lets eventFilter() fit the note column whenever the table's width changes.
    m_scroll->installEventFilter(this);
    // Tab goes to the lines' fields, and the list scrolls to the one that has the focus.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("desk-setup-rows"));
    ScrollBarRoom::keep(m_tableHeader, m_scroll->verticalScrollBar());
    auto *contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, rowsRightMargin, 0);
    contentLayout->setSpacing(8);
    auto *rows = new QWidget(content);
    // Only the macro's lines go into this inner layout. rebuildLines() empties it completely,
    // which must not touch the stored views below.
    m_rowsLayout = new QVBoxLayout(rows);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(2);
    contentLayout->addWidget(rows);

    m_storedViews = new StoredViewsControl(std::nullopt, [this](const std::optional<StoredViews::Ranges> &ranges) {
        // The ranges can be captured by reference because edit() runs the change before it
        // returns.
        edit([&ranges](std::vector<DeskMacroLine> &lines) { DeskSetup::setStoredViews(ranges, lines); });
    });
    // The control's box and the hint's box are both made once; rebuildStoredViews() shows one of
    // them or neither.
    m_storedViewsBox = new StoredViewsBox({m_storedViews}, content);
    auto *hintText = new BodyText(QStringLiteral("Add the line Plugin \"Bandwing\" \"scroll\" to choose which views' "
                                                 "pools follow the song."));
    hintText->setObjectName(QStringLiteral("stored-views-hint"));
    hintText->setFont(uiFont(12));
    m_storedViewsHint = new StoredViewsBox(
        {plainLabel(QStringLiteral("POOLS FOLLOW THE SONG"), uiFont(11, QFont::DemiBold), QColor(Palette::greyText)),
         hintText},
        content);
    m_storedViewsHint->setObjectName(QStringLiteral("stored-views-missing"));
    contentLayout->addWidget(m_storedViewsBox);
    contentLayout->addWidget(m_storedViewsHint);
    contentLayout->addStretch(1);
    m_scroll->setWidget(content);
    clearScrollArea(m_scroll);
    return m_scroll;
}

// Add line, and how to move one.
QWidget *DeskSetupEditor::buildTableBar()
{
    auto *bar = new QWidget(m_tableColumn);
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(0, 4, 0, 0);
    barRow->setSpacing(12);
    auto *add = new DeskButton(QStringLiteral("Add line"), [this] {
        quint64 added = 0;
        // edit() has made the new line's row by the time it returns, and the identity taken inside
        // the change is the key to find it.
        edit([&added](std::vector<DeskMacroLine> &lines) {
            lines.emplace_back();
            added = lines.back().identity();
        });
        // The focus is set by a posted call, and the row is looked up again then, since the line
        // may have been deleted in between.
        Clock::post(this, [this, added] {
            if (LineRow *row = m_rows.value(added))
                row->command()->setFocus(Qt::OtherFocusReason);
        });
    });
    add->setObjectName(QStringLiteral("desk-setup-add-line"));
    barRow->addWidget(add);
    barRow->addWidget(
        plainLabel(QStringLiteral("Drag a line by its handle to move it."), uiFont(12), QColor(Palette::greyText)));
    barRow->addStretch(1);
    return bar;
}

// The help panel: what the macro does, the extra help the page gives, and the song variables to insert.
QWidget *DeskSetupEditor::buildHelp()
{
    auto *helpColumn = new QWidget;
    auto *help = new QVBoxLayout(helpColumn);
    help->setContentsMargins(0, 0, 0, 0);
    help->setSpacing(8);
    m_description = new BodyText(QString(), 1.35, helpColumn);
    m_description->setObjectName(QStringLiteral("desk-setup-description"));
    m_description->setFont(uiFont(13));
    help->addWidget(m_description);
    m_extraLayout = new QVBoxLayout;
    m_extraLayout->setContentsMargins(0, 0, 0, 0);
    help->addLayout(m_extraLayout);
    help->addSpacing(6);
    help->addWidget(
        plainLabel(QStringLiteral("SONG VARIABLES"), uiFont(11, QFont::DemiBold), QColor(Palette::greyText)));
    auto *note = new BodyText(QStringLiteral("Click one to add it to the line you're editing."), 1.35, helpColumn);
    note->setFont(uiFont(12));
    help->addWidget(note);
    for (const QString &variable : variables) {
        auto *button = new DeskButton(
            variable, [this, variable] { insert(variable); }, ButtonKind::neutral, 13);
        // For $SongBPM the object name becomes insert-SongBPM.
        button->setObjectName(QStringLiteral("insert-") + variable.mid(1));
        // Keeps the focus in the line's field, so that clicking a variable does not count as
        // leaving the line.
        button->setFocusPolicy(Qt::NoFocus);
        help->addWidget(button, 0, Qt::AlignLeft);
    }
    help->addStretch(1);
    auto *helpScroll = new QScrollArea;
    helpScroll->setWidgetResizable(true);
    helpScroll->setFrameShape(QFrame::NoFrame);
    helpScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    helpScroll->setWidget(helpColumn);
    // Text only, its buttons leave the focus in the line: a Tab stop of its own, so the arrows scroll it.
    FocusFrame::attach(helpScroll);
    clearScrollArea(helpScroll);
    // setWidget() has made the viewport the parent of the help column, and eventFilter() relies on
    // that to set the column's width.
    helpScroll->viewport()->installEventFilter(this);
    m_helpColumn = helpColumn;
    auto *panel = new Panel(helpScroll, 10, this);
    panel->setObjectName(QStringLiteral("desk-setup-help"));
    m_help = panel;
    return m_help;
}

DeskSetupEditor::~DeskSetupEditor() = default;

void DeskSetupEditor::setInputs(const DeskSetup &setup, SongPtr example, const QStringList &differing,
                                const SongNumbers &numbers)
{
    // The holder giving back what was handed over is no change, even when more has been typed since.
    const bool handedBack = m_handed && setup == *m_handed;
    // The typing is replaced only by a setup unlike the one last handed over, the one the holder
    // gave before and the working copy. If it matches one of these, the fields stay and
    // rebuildLines() refreshes around them.
    const bool replaceWorking = !handedBack && !(setup == m_given) && !(setup == m_working);
    if (handedBack || replaceWorking)
        m_handed.reset();
    // Stored after the comparisons above, which need the earlier value.
    m_given = setup;
    m_example = std::move(example);
    // The example song and the numbers affect only the locked lines, and both paths at the end
    // rebuild those.
    m_numbers = numbers;
    if (differing != m_differing) {
        m_differing = differing;
        const QString names[] = {DeskSetup::songStart, DeskSetup::windowScroll, DeskSetup::songMacro};
        for (int i = 0; i < 3; ++i)
            m_chooser->setLabel(i, chooserLabel(names[i], m_differing));
    }
    if (replaceWorking)
        replace(setup);
    else
        rebuildLines();
}

void DeskSetupEditor::selectMacro(const QString &name)
{
    if (name == m_selected)
        return;
    // Typing that still waits for its posted save is handed over before the macro changes.
    save();
    m_selected = name;
    // insert() looks for its line in the selected macro, and the remembered one belongs to the
    // macro being left.
    m_remembered.reset();
    m_chooser->setSelected(name);
    dropRows();
    rebuild();
}

void DeskSetupEditor::save()
{
    // Clearing the flag makes a posted save that is still waiting do nothing.
    m_saveScheduled = false;
    // There is nothing to hand over when the holder already has this setup, or when the same one
    // was handed over and has not come back yet.
    if (m_working == m_given || (m_handed && m_working == *m_handed))
        return;
    // Set before the callback, because the holder may call setInputs() from inside it, as
    // DefaultDeskSetupDialog::store() does. The setup coming back is recognised by this value.
    m_handed = m_working.copy();
    if (m_onChange)
        m_onChange(m_working.copy());
}

void DeskSetupEditor::saveSoon()
{
    // Several keys typed before the posted call runs share one save.
    if (m_saveScheduled)
        return;
    m_saveScheduled = true;
    Clock::post(this, [this] {
        if (m_saveScheduled)
            save();
    });
}

void DeskSetupEditor::insert(const QString &variable)
{
    // No command field has had the focus since the macro was chosen, so there is no line to add
    // to.
    if (!m_remembered)
        return;
    DeskMacroLine *target = line(*m_remembered);
    LineRow *row = m_rows.value(*m_remembered);
    if (!target || !row)
        return;
    // The variable goes to the end of the command, wherever the cursor is. An empty command
    // becomes $SongBPM; "Go" and "Go " both become "Go $SongBPM".
    const QString command = target->command;
    QString next;
    if (command.isEmpty())
        next = variable;
    else if (command.endsWith(u' '))
        next = command + variable;
    else
        next = command + u' ' + variable;
    row->command()->setPlainText(next); // written into the working copy as typed text is
    row->command()->moveCursor(QTextCursor::End);
    save();
}

void DeskSetupEditor::replace(const DeskSetup &setup)
{
    // The old rows are not reused, so every field starts over from the new setup.
    dropRows();
    m_remembered.reset();
    m_handed.reset();
    m_working = setup.copy();
    rebuild();
}

DeskSetupEditor::FixedValues DeskSetupEditor::fixedValues(const Song *example, const SongNumbers &numbers)
{
    FixedValues values;
    // Without an example song the locked lines show sample values, with the numbers a first song
    // would get.
    if (!example) {
        values.uid = QStringLiteral("BW7KQ2MX");
        values.name = QStringLiteral("Song name");
        values.songID = numbers.main(1);
        values.bpm = 120;
        values.pageID = numbers.first();
        return values;
    }
    // A song without a number is shown as number 1.
    const qint64 n = example->songNumber.value_or(1);
    values.uid = example->uid;
    values.name = example->name;
    // The song's own sequence number wins over the one worked out from its song number.
    values.songID = example->sequenceNumber ? qint64(*example->sequenceNumber) : numbers.main(n);
    values.bpm = example->bpm;
    // Song 1 takes the first number itself: with a first number of 2, song 3 gets 2 + 3 - 1 = 4.
    values.pageID = numbers.first() + n - 1;
    return values;
}

DeskSetup::SongMacroLines DeskSetupEditor::fixed() const
{
    // Only the song macro has locked lines; for the others the head and the tail are empty.
    if (m_selected != DeskSetup::songMacro)
        return {};
    const FixedValues v = fixedValues(m_example.get(), m_numbers);
    // The arguments stand in another order than the values were set in above, with the page before
    // the song ID, so they are easy to swap by mistake.
    return DeskSetup::songMacroFixed(v.bpm, v.name, v.pageID, v.songID, v.uid);
}

int DeskSetupEditor::noteWidth() const
{
    const std::vector<DeskMacroLine> &shown = lines();
    const bool anyNote =
        std::any_of(shown.begin(), shown.end(), [](const DeskMacroLine &l) { return !l.note.isEmpty(); });
    if (!anyNote)
        return narrowNoteWidth;
    // The commands come first: where the table is narrow the note column gives way, down to its width without
    // notes, before the commands have less than their least width.
    const int rowWidth =
        m_scroll ? m_scroll->width() - m_scroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent) - rowsRightMargin : 0;
    // Six columns have five gaps between them. The four of fixed width and the gaps take 16 + 26 +
    // 34 + 26 + 40 = 142.
    const int fixedWidth = handleWidth + numberWidth + onWidth + deleteWidth + 5 * columnGap;
    // Commands get their least width first, and the note column takes what is left, within its two
    // limits. Without a scroll area the row width counts as 0, which gives the narrow one.
    return std::clamp(rowWidth - fixedWidth - commandLeastWidth, int(narrowNoteWidth), int(wideNoteWidth));
}

void DeskSetupEditor::applyNoteWidth(int width)
{
    // Remembered so that eventFilter() acts only when the width really changes.
    m_appliedNoteWidth = width;
    m_noteHeader->setFixedWidth(width);
    for (LineRow *row : std::as_const(m_rows))
        row->note()->setFixedWidth(width);
    for (QWidget *locked : std::as_const(m_locked)) {
        // A locked row has no note and no delete button. Its text at the right covers both columns
        // and the gap between them.
        if (auto *filled = locked->findChild<QLabel *>(QStringLiteral("locked-filled-in")))
            filled->setFixedWidth(width + columnGap + deleteWidth);
    }
}

QString DeskSetupEditor::description(const QString &macroName)
{
    if (macroName == DeskSetup::songStart)
        return QStringLiteral("Runs every time a song starts, after the song's macro has set its variables. This is "
                              "where the show's own work goes.");
    if (macroName == DeskSetup::windowScroll)
        return QStringLiteral("Scrolls the pools to the song that's starting. SongStart calls it.");
    if (macroName == DeskSetup::songMacro)
        return QStringLiteral("Every song's macro looks like this. The grey lines are filled in for each song; edit "
                              "the lines between them.");
    return {};
}

QList<QWidget *> DeskSetupEditor::lineRows() const
{
    QList<QWidget *> rows;
    // Goes by the macro's lines because m_rows is a hash and has no order of its own.
    for (const DeskMacroLine &l : lines()) {
        if (LineRow *row = m_rows.value(l.identity()))
            rows.append(row);
    }
    return rows;
}

QList<QWidget *> DeskSetupEditor::lockedRows() const
{
    return m_locked;
}

QSize DeskSetupEditor::sizeHint() const
{
    // Asks for no more than the minimum height; any further height comes from the layout around
    // the editor.
    return {QWidget::sizeHint().width(), minimumSizeHint().height()};
}

bool DeskSetupEditor::eventFilter(QObject *watched, QEvent *event)
{
    // The help's text wraps within what the scroll bar leaves of the panel.
    if (event->type() == QEvent::Resize && m_helpColumn && watched == m_helpColumn->parentWidget())
        m_helpColumn->setFixedWidth(static_cast<QWidget *>(watched)->width());
    // The note column follows the table's width.
    if (event->type() == QEvent::Resize && watched == m_scroll && noteWidth() != m_appliedNoteWidth)
        applyNoteWidth(noteWidth());
    return QWidget::eventFilter(watched, event);
}

void DeskSetupEditor::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The arrangement depends on the width, and the height of the help below the table on the
    // height.
    placeHelp();
}

const std::vector<DeskMacroLine> &DeskSetupEditor::lines() const
{
    // The result is a reference, so the empty list needs to outlive the call.
    static const std::vector<DeskMacroLine> none;
    const DeskMacro *macro = m_working.macro(m_selected);
    return macro ? macro->lines : none;
}

DeskMacroLine *DeskSetupEditor::line(quint64 identity)
{
    // The pointer this returns leads into the macro's vector and holds only until lines are added,
    // removed or moved. It is null when the line is gone, and the callers test for that.
    DeskMacro *macro = m_working.macro(m_selected);
    if (!macro)
        return nullptr;
    for (DeskMacroLine &l : macro->lines) {
        if (l.identity() == identity)
            return &l;
    }
    return nullptr;
}

void DeskSetupEditor::edit(const std::function<void(std::vector<DeskMacroLine> &lines)> &change)
{
    // Starts as an empty macro, so that a setup without the selected one gains it with the first
    // edit.
    DeskMacro macro(m_selected);
    if (DeskMacro *present = m_working.macro(m_selected))
        macro = std::move(*present); // moved, so every line keeps its identity and its fields
    // Until set() puts the macro back, the working copy holds only what the move left of it. The
    // change must therefore work on the lines it is given and not read the editor's.
    change(macro.lines);
    m_working.set(std::move(macro));
    rebuildLines();
    rebuildStoredViews();
    // Comes last, since the holder may answer with setInputs() and rebuild the rows once more.
    save();
}

DeskSetupEditor::LineRow *DeskSetupEditor::fieldsFor(const DeskMacroLine &l)
{
    // A new identity gets a null entry here, and through the reference the new row is stored in
    // it.
    LineRow *&row = m_rows[l.identity()];
    if (!row)
        row = new LineRow(*this, l);
    return row;
}

void DeskSetupEditor::dropRows()
{
    // This can run inside a signal of one of these rows, by way of save() and setInputs(), so they
    // are deleted later. They are hidden now because until then they would stay visible.
    for (LineRow *row : std::as_const(m_rows))
        row->deleteLater();
    for (LineRow *row : std::as_const(m_rows))
        row->hide();
    m_rows.clear();
}

void DeskSetupEditor::rebuild()
{
    rebuildLines();
    rebuildHelp();
    rebuildStoredViews();
}

void DeskSetupEditor::rebuildLines()
{
    // Deleting a layout item leaves its widget alone, so the rows survive and are added again
    // below in the new order.
    while (QLayoutItem *item = m_rowsLayout->takeAt(0))
        delete item;
    // Locked rows hold nothing the user can change, so they are made anew each time.
    for (QWidget *locked : std::as_const(m_locked))
        locked->deleteLater();
    m_locked.clear();

    const int width = noteWidth();
    m_noteHeader->setFixedWidth(width);
    m_appliedNoteWidth = width;
    const DeskSetup::SongMacroLines locked = fixed();
    // Counts on through the head, the macro's own lines and the tail: with 3 locked lines before 2
    // editable ones, the tail starts at 6.
    int number = 1;
    const auto addLocked = [&](const QString &command) {
        auto *row = new QWidget;
        row->setObjectName(QStringLiteral("locked-row"));
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 2, 0, 2);
        layout->setSpacing(columnGap);
        layout->addSpacing(handleWidth + columnGap);
        layout->addWidget(numberLabel(number++), 0, Qt::AlignTop);
        layout->addWidget(new LockMark, 0, Qt::AlignTop);
        QLabel *text = plainLabel(command, mono(13).font, QColor(Palette::greyText));
        text->setObjectName(QStringLiteral("locked-command"));
        text->setWordWrap(true);
        text->setContentsMargins(7, 5, 7, 5);
        text->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        layout->addWidget(text, 1, Qt::AlignTop);
        QLabel *filled = plainLabel(QStringLiteral("Filled in"), uiFont(12), QColor(Palette::greyText));
        filled->setObjectName(QStringLiteral("locked-filled-in"));
        filled->setToolTip(QStringLiteral("Filled in for each song"));
        filled->setFixedWidth(width + columnGap + deleteWidth);
        filled->setContentsMargins(7, 5, 0, 5);
        layout->addWidget(filled, 0, Qt::AlignTop);
        m_rowsLayout->addWidget(row);
        m_locked.append(row);
    };
    for (const QString &command : locked.head)
        addLocked(command);

    QSet<quint64> shown;
    for (const DeskMacroLine &l : lines()) {
        LineRow *row = fieldsFor(l);
        row->show(l, number++, width);
        m_rowsLayout->addWidget(row);
        // The show() above fills the row in and is not QWidget::show(), so the visibility is set
        // here.
        row->setVisible(true);
        shown.insert(l.identity());
    }
    // Rows whose line is gone are taken out. erase() returns the next entry, so the iterator moves
    // on only in the other branch.
    for (auto it = m_rows.begin(); it != m_rows.end();) {
        if (shown.contains(it.key())) {
            ++it;
            continue;
        }
        // Forgotten along with its line, so that insert() has no target until another command gets
        // the focus.
        if (m_remembered == it.key())
            m_remembered.reset();
        it.value()->hide();
        // Deleted later because the row may be the one whose delete button was clicked.
        it.value()->deleteLater();
        it = m_rows.erase(it);
    }

    // Tab takes the lines' fields in the lines' order, right after the macro chooser: made after the rest of the
    // editor, they would otherwise come after the help.
    const QList<QAbstractButton *> segments = m_chooser->findChildren<QAbstractButton *>();
    QWidget *before = segments.isEmpty() ? nullptr : segments.last();
    for (QWidget *shownRow : lineRows()) {
        auto *row = static_cast<LineRow *>(shownRow);
        for (QWidget *field : {static_cast<QWidget *>(row->on()), static_cast<QWidget *>(row->command()),
                               static_cast<QWidget *>(row->note())}) {
            // Each call links one pair, which makes the chain chooser, switch, command, note, then
            // the next line's switch.
            if (before)
                QWidget::setTabOrder(before, field);
            before = field;
        }
    }

    for (const QString &command : locked.tail)
        addLocked(command);
}

void DeskSetupEditor::rebuildHelp()
{
    m_description->setText(description(m_selected));
    // The previous macro's extra help goes before the new one is asked for.
    if (m_extra)
        delete m_extra.data();
    if (m_extraHelp) {
        // The callback may return null for a macro it has nothing to say about, and the place then
        // stays empty.
        if (QWidget *extra = m_extraHelp(m_selected)) {
            m_extra = extra;
            m_extraLayout->addWidget(extra);
        }
    }
}

void DeskSetupEditor::rebuildStoredViews()
{
    const bool windowScroll = m_selected == DeskSetup::windowScroll;
    // The views are read from the lines themselves, so editing or deleting the line that makes
    // them changes what is shown. Other macros show neither the control nor the hint.
    const std::optional<StoredViews> views = windowScroll ? DeskSetup::storedViews(lines()) : std::nullopt;
    m_storedViewsBox->setVisible(windowScroll && views.has_value());
    m_storedViewsHint->setVisible(windowScroll && !views.has_value());
    if (views)
        m_storedViews->setRanges(views->ranges());
}

void DeskSetupEditor::placeHelp()
{
    // Each branch lifts the limits the other one set. A fixed width left over from the
    // side-by-side form would keep the help narrow under the table, and a fixed height would keep
    // it short beside it.
    if (width() >= sideBySideWidth) {
        m_body->setDirection(QBoxLayout::LeftToRight);
        m_help->setFixedWidth(helpWidth);
        m_help->setMinimumHeight(0);
        m_help->setMaximumHeight(QWIDGETSIZE_MAX);
    } else {
        m_body->setDirection(QBoxLayout::TopToBottom);
        m_help->setMinimumWidth(0);
        m_help->setMaximumWidth(QWIDGETSIZE_MAX);
        // An editor 400 high gives the help 120, unless helpHeightBelow is less.
        m_help->setFixedHeight(std::min(helpHeightBelow, int(height() * 0.3)));
    }
}

void DeskSetupEditor::commandTyped(quint64 identity, const QString &text)
{
    // A line that is no longer in the selected macro is passed over, and nothing is saved.
    if (DeskMacroLine *l = line(identity)) {
        l->command = text;
        saveSoon();
    }
}

void DeskSetupEditor::noteTyped(quint64 identity, const QString &text)
{
    if (DeskMacroLine *l = line(identity)) {
        l->note = text;
        saveSoon();
    }
}

void DeskSetupEditor::focusMoved(quint64 identity)
{
    m_remembered = identity;
}

std::pair<int, int> DeskSetupEditor::dropPlace(quint64 identity, int globalY) const
{
    const std::vector<DeskMacroLine> &shown = lines();
    // Stays -1 when the line is not in the selected macro.
    int from = -1;
    int to = 0;
    for (size_t i = 0; i < shown.size(); ++i) {
        const quint64 id = shown[i].identity();
        if (id == identity) {
            from = int(i);
            // The moving line is left out of the count, so the second number is a place in the
            // list as it is without that line.
            continue;
        }
        LineRow *row = m_rows.value(id);
        if (!row)
            continue;
        const int middle = row->mapToGlobal(QPoint(0, row->height() / 2)).y();
        // Each other line whose middle lies above the pointer pushes the place down by one. With
        // A, B, C and D, dropping A between C and D counts B and C and gives 2.
        if (middle < globalY)
            ++to;
    }
    return {from, to};
}

void DeskSetupEditor::showLineDrag(quint64 identity, const QPoint &globalPos)
{
    LineRow *moving = m_rows.value(identity);
    QWidget *rows = m_rowsLayout->parentWidget();
    if (!moving || !rows)
        return;
    // The moving line, under the pointer as a label, and dimmed where it stands.
    if (!m_lineDrag.label()) {
        // Done at the first move of a drag only; later moves just shift the label. A blank command
        // is shown as "Line".
        const QString command = moving->command()->toPlainText().trimmed();
        m_lineDrag.showLabel(window(), command.isEmpty() ? QStringLiteral("Line") : command,
                             QStringLiteral("desk-setup-drag-label"));
        m_lineDrag.dim({moving});
    }
    m_lineDrag.moveLabel(globalPos);

    // The drop line: in the gap where the line would go.
    if (!m_dropLine) {
        // Made at the first drag and then kept, hidden between drags.
        m_dropLine = new QFrame(rows);
        m_dropLine->setObjectName(QStringLiteral("desk-setup-drop-line"));
        m_dropLine->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_dropLine->setAutoFillBackground(true);
        QPalette amber = m_dropLine->palette();
        amber.setColor(QPalette::Window, QColor(Palette::amber));
        m_dropLine->setPalette(amber);
    }
    const auto [from, to] = dropPlace(identity, globalPos.y());
    // Stays 0 when the line would go first, which puts the mark at the very top.
    int y = 0;
    int placed = 0;
    for (const DeskMacroLine &line : lines()) {
        LineRow *row = m_rows.value(line.identity());
        if (!row || row == moving)
            continue;
        // Stops once as many other lines have been passed as stand before the gap, leaving y just
        // below the last of them.
        if (placed == to)
            break;
        // With a spacing of 2, a row whose bottom is 29 gives 31. The mark is drawn from 30 and is
        // 2 high, which fills the gap before the next row at 32.
        y = row->geometry().bottom() + m_rowsLayout->spacing() / 2 + 1;
        ++placed;
    }
    m_dropLine->setGeometry(handleWidth, std::max(0, y - 1), rows->width() - handleWidth, 2);
    m_dropLine->setVisible(from >= 0);
    // Rows added after the mark was made would otherwise lie over it.
    m_dropLine->raise();
}

void DeskSetupEditor::endLineDrag()
{
    m_lineDrag.end();
    // A press without a drag may come here before the mark was ever made.
    if (m_dropLine)
        m_dropLine->hide();
}

void DeskSetupEditor::moveLine(quint64 identity, int globalY)
{
    const auto [from, to] = dropPlace(identity, globalY);
    // An unknown line is not moved. Equal numbers mean that the line would go back to its own
    // place, so there is nothing to edit or save.
    if (from < 0 || from == to)
        return;
    edit([from = from, to = to](std::vector<DeskMacroLine> &lines) {
        // Moved out and back in, so that the line keeps its identity and with it its row.
        DeskMacroLine moving = std::move(lines[size_t(from)]);
        // Erased before the insertion because the new place is counted without the moving line: A
        // taken from A, B, C, D and inserted at 2 gives B, C, A, D.
        lines.erase(lines.begin() + from);
        lines.insert(lines.begin() + to, std::move(moving));
    });
}
