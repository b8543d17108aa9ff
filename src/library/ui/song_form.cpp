/*
 * Builds and runs the form that creates a song or edits an existing one. The build methods create
 * the widgets and fill them from the song, and refresh() then derives what shows, what is enabled
 * and whether Save may run. Typing, the place's choice, the timecode tick and changes of the link,
 * the desk sync or the store all lead back to refresh(), so state is recomputed as a whole and not
 * patched piecemeal. Field texts are parsed on demand by small readers, which problem(), save()
 * and the desk notes share. save() hands the values to SongEdits and closes the form only when no
 * problem comes back.
 */
#include "library/ui/song_form.h"

#include "base/clock.h"
#include "console/console_link.h"
#include "desk/desk_sync.h"
#include "library/desk_names.h"
#include "library/library_store.h"
#include "library/song_library.h"
#include "library/timecode.h"
#include "sync/song_edits.h"
#include "theme/ui/desk_button.h"
#include "theme/ui/dialog_service.h"
#include "theme/ui/fonts.h"
#include "theme/ui/palette.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QVBoxLayout>

#include <limits>

namespace {

// A whole number of ASCII digits only; none for anything else (empty included).
std::optional<qint64> digits(const QString &text)
{
    // Nine digits are at most 999999999, which fits an int as well as a qint64, so callers may
    // cast the result to int without loss. Longer input is refused even when its leading digits
    // are zeros.
    if (text.isEmpty() || text.size() > 9)
        return std::nullopt;
    // Compares with '0' and '9' instead of asking QChar::isDigit(), which would also accept the
    // decimal digits of other scripts.
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
    }
    return text.toLongLong();
}

QLabel *fieldLabel(const QString &text)
{
    return plainLabel(text.toUpper(), uiFont(11, QFont::DemiBold), QColor(Palette::greyText));
}

// The text starts empty and is set later. Wrapping makes the height depend on the width, which is
// why SongForm::sizeHint() asks for the height at the form's real width.
QLabel *smallNote(QWidget *parent = nullptr)
{
    QLabel *label = plainLabel(QString(), uiFont(12), QColor(Palette::greyText), parent);
    label->setWordWrap(true);
    return label;
}

void setColor(QLabel *label, QRgb color)
{
    // Works on a copy of the label's palette, so the other colour roles stay as they are.
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, QColor(color));
    label->setPalette(p);
}

// A field with its label above it.
QWidget *labelled(QLabel *label, QWidget *field)
{
    auto *box = new QWidget;
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    // buildStart() adds the same 4 pixels to the label's height to bring the timecode tick level
    // with its field, so the two values must change together.
    layout->setSpacing(4);
    layout->addWidget(label);
    layout->addWidget(field);
    return box;
}

// The object name is also how a field is found from outside: showForm() looks up "form-name" to
// focus it. The pattern only limits which characters can be typed. Whether the whole value makes
// sense is judged in problem(): "[0-9:]*" lets "1:75" through, and parseLength() refuses it.
QLineEdit *lineField(const QString &key, const QString &hint, const QString &allowed = {})
{
    auto *field = new QLineEdit;
    field->setObjectName(key);
    field->setPlaceholderText(hint);
    if (!allowed.isEmpty())
        field->setValidator(new QRegularExpressionValidator(QRegularExpression(allowed), field));
    return field;
}

// One segment of the two-way control: amber with black text when chosen, neutral fill otherwise.
QPushButton *segment(const QString &label, const QString &key)
{
    auto *button = new QPushButton(label);
    button->setObjectName(key);
    button->setCheckable(true);
    button->setAutoDefault(false);
    // Reachable with Tab but not focused by a click, so choosing a place with the mouse leaves the
    // cursor in the field being typed in.
    button->setFocusPolicy(Qt::TabFocus);
    button->setFont(uiFont(13, QFont::DemiBold));
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3; padding: "
                                         "6px 14px; }"
                                         "QPushButton:checked { background: %4; color: %5; }"
                                         "QPushButton:disabled { color: %6; }"
                                         // The chosen segment reads black on amber even when it cannot change.
                                         "QPushButton:checked:disabled { color: %5; }")
                              .arg(Palette::css(Palette::neutralFill), Palette::css(Palette::text),
                                   Palette::css(Palette::controlBorder), Palette::css(Palette::amber),
                                   Palette::css(Palette::black), Palette::css(Palette::greyText)));
    return button;
}

// A tick whose label wraps onto further lines (a QCheckBox's own text never does); a click on the label ticks it.
class TickLabel final : public QLabel {
public:
    TickLabel(const QString &text, QCheckBox *box) : m_box(box)
    {
        setTextFormat(Qt::PlainText);
        setText(text);
        setWordWrap(true);
        setFont(uiFont(12));
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // Acts on release and only inside the label, so a press that is dragged off it changes
        // nothing. Going through click() makes the box emit the same signals as a click on the box
        // itself, which refresh() depends on.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_box->isEnabled())
            m_box->click();
    }

private:
    // Not owned. The box and this label are put in the same holder by tickWithLabel(), which
    // becomes the parent of both.
    QCheckBox *m_box;
};

// The box needs its object name before this call, because the names of the holder and the label
// are derived from it: "form-make-timecode" gives "form-make-timecode-box" and
// "form-make-timecode-label".
QWidget *tickWithLabel(QCheckBox *box, const QString &label)
{
    auto *holder = new QWidget;
    holder->setObjectName(box->objectName() + QStringLiteral("-box"));
    // The box itself has no text, so a screen reader gets the label's words from here.
    box->setAccessibleName(label);
    auto *row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(box, 0, Qt::AlignTop);
    auto *text = new TickLabel(label, box);
    text->setObjectName(box->objectName() + QStringLiteral("-label"));
    row->addWidget(text, 1);
    // Hidden, it keeps its half of the row, so the start field stays as wide.
    QSizePolicy policy = holder->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    holder->setSizePolicy(policy);
    return holder;
}

// Pads the seconds to two digits: 222 gives "3:42" and 65 gives "1:05". parseLength() reads both
// back to the same number. Hours are not split off, so 3600 gives "60:00".
QString minutesText(int seconds)
{
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

// A null song means a new one; a blank Song then stands in, so the build methods can read m_song
// without a check. Members are initialised in the order of their declaration, so m_isNew has to be
// declared before m_song, whose initialiser moves the argument away.
SongForm::SongForm(SongPtr song, SongEdits &edits, LibraryStore &store, ConsoleLink &link, QWidget *parent)
    : QFrame(parent), m_edits(edits), m_store(store), m_link(link), m_isNew(!song),
      m_song(song ? std::move(song) : std::make_shared<Song>(QString(), QDateTime(), 120))
{
    setObjectName(QStringLiteral("song-form"));
    // A new song starts on the desk unless the desk is out of reach. For an existing song this
    // stays false and plays no part, since isDesk() then goes by the song's own appOnly.
    m_onDesk = m_isNew && !m_edits.deskOutOfReach();
    build();
    refresh();
    // What the desk can take changes while the form is open (the link paused, the desk silent, its showfile
    // another): Save and the desk note follow it without a key typed.
    for (Observable *source : {static_cast<Observable *>(&m_link), static_cast<Observable *>(&m_edits.deskSync()),
                               static_cast<Observable *>(&m_store)})
        connect(source, &Observable::changed, this, [this] { m_refresh.schedule(); });
}

// --- Fields ------------------------------------------------------------------------------------------------------

QString SongForm::nameText() const
{
    return enteredName(m_name->text());
}

// For a new song the answer follows the user's choice and can change while the form is open; for
// an existing one it comes from the song.
bool SongForm::isDesk() const
{
    return m_isNew ? m_onDesk : !m_song->appOnly;
}

// Read from the active library at each call and never cached, so the label, the check of the start
// and its error text use one rate. There must be an active library while the form is open.
int SongForm::fps() const
{
    return m_store.active()->timecodeFps;
}

// Tells three cases apart. None means the text can't be saved, 0 means an app-only song without a
// BPM, and 1 to 400 is a BPM. An empty field is therefore an error for a desk song but fine for an
// app-only one, while a typed "0" is refused for both.
std::optional<int> SongForm::bpmValue() const
{
    const QString text = m_bpm->text().trimmed();
    if (text.isEmpty())
        return isDesk() ? std::nullopt : std::optional<int>(0);
    const std::optional<qint64> n = digits(text);
    if (!n || *n < 1 || *n > 400)
        return std::nullopt;
    return int(*n);
}

// The usable flag separates an empty field, which is fine and means the next free number, from a
// number that can't be taken. Both carry no number, so callers must look at the flag before
// reading that as "empty".
SongForm::NumberValue SongForm::numberValue() const
{
    const QString text = m_number->text().trimmed();
    if (text.isEmpty())
        return {true, std::nullopt};
    const std::optional<qint64> n = digits(text);
    if (!n || !m_store.active()->songNumbers().canUse(*n))
        return {false, std::nullopt};
    return {true, int(*n)};
}

// None for an empty field as well as for text that is no timecode at the current rate; problem()
// and save() look at the text first to tell the two apart.
std::optional<double> SongForm::startValue() const
{
    return Timecode::seconds(m_start->text().trimmed(), fps());
}

// One part is whole minutes and two are minutes and seconds: "5" gives 300 and "3:42" gives 3 * 60
// + 42 = 222. Empty text, an empty part as in "3:", a third part and seconds of 60 or more give
// none.
std::optional<int> SongForm::parseLength(const QString &text)
{
    const QStringList parts = text.split(u':');
    if (parts.size() > 2)
        return std::nullopt;
    std::vector<qint64> values;
    for (const QString &part : parts) {
        const std::optional<qint64> n = digits(part.trimmed());
        if (!n)
            return std::nullopt;
        values.push_back(*n);
    }
    if (values.size() == 2 && values[1] >= 60)
        return std::nullopt;
    // Computed in 64 bits so that the check below sees the true value: 999999999 minutes are
    // 59999999940 seconds, far past the int maximum of 2147483647.
    const qint64 seconds = values[0] * 60 + (values.size() == 2 ? values[1] : 0);
    // Nine digits of minutes are more seconds than a length holds.
    if (seconds > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(seconds);
}

// Covers only an existing song that is on the desk without a timecode there. It decides whether
// the note about the missing timecode shows, whether the tick is offered and whether the tick
// counts when saving.
bool SongForm::lacksDeskTimecode() const
{
    return !m_isNew && SongEdits::onDesk(*m_song) && !m_song->timecodeOnDesk;
}

bool SongForm::offersNewTimecode() const
{
    return m_isNew ? isDesk() : lacksDeskTimecode();
}

// Only the name and the BPM count, as these are what an edit sends to the desk. An unreadable BPM
// gives none, which differs from the stored number and so counts as changed.
bool SongForm::deskFieldsChanged() const
{
    if (m_isNew || m_song->appOnly)
        return false;
    return nameText().trimmed() != m_song->name || bpmValue() != std::optional<int>(m_song->bpm);
}

// Two things can't wait for the desk: making a new desk song, and making a missing timecode that
// is ticked. While the desk has a problem, either one blocks Save; the way out is to choose the
// app or to untick the box.
bool SongForm::needsDeskLink() const
{
    if (!m_edits.deskProblem())
        return false;
    return (m_isNew && m_onDesk) || (lacksDeskTimecode() && m_makeTimecode->isChecked());
}

// Unlike needsDeskLink(), this doesn't block Save. The new name or BPM is accepted now and only
// reaches the desk later, so it merely turns the note amber.
bool SongForm::keptForLater() const
{
    return deskFieldsChanged() && m_edits.deskProblem().has_value();
}

QString SongForm::deskNumber() const
{
    if (!m_song->songNumber)
        return QStringLiteral("–");
    const int n = *m_song->songNumber;
    // Pages run in step with song numbers, with song 1 on the first page: if first() were 101,
    // song 5 would be on page 101 + 5 - 1 = 105.
    QStringList parts{QString::number(n),
                      QStringLiteral("Page %1").arg(m_store.active()->songNumbers().first() + n - 1)};
    if (m_song->macroNumber)
        parts << QStringLiteral("Macro %1").arg(*m_song->macroNumber);
    if (m_song->sequenceNumber)
        parts << QStringLiteral("Seq %1").arg(*m_song->sequenceNumber);
    return parts.join(QStringLiteral("  ·  "));
}

QString SongForm::deskNote() const
{
    const std::optional<QString> problem = m_edits.deskProblem();
    if (m_isNew) {
        if (!problem) {
            return QStringLiteral("The desk plugin makes the song macro, the page with the sequence on fader 1, and "
                                  "a blank phaser and generator. Leave the number empty for the next free one.");
        }
        return *problem + QStringLiteral(" A desk song can't be made until then.");
    }
    const std::optional<QString> shortReason = m_edits.deskProblemShort();
    const bool paused = m_link.paused();
    // Comes before the check for changed fields because a ticked timecode blocks Save when the
    // desk can't make it, while a changed name or BPM is only kept. The note has to explain the
    // block first.
    if (lacksDeskTimecode() && m_makeTimecode->isChecked() && shortReason) {
        if (paused)
            return QStringLiteral("The desk link is paused: resume it on the Console screen to create the timecode.");
        return QStringLiteral("The desk can't make the timecode now (%1). Untick it to save.").arg(*shortReason);
    }
    if (!deskFieldsChanged())
        return QStringLiteral("Changes to the name and BPM are sent to the desk.");
    if (paused) {
        return QStringLiteral("The desk link is paused. When it's back on, you choose whether the new name and BPM go "
                              "to the desk.");
    }
    if (!shortReason) {
        return QStringLiteral("Save renames the song's macro, page, sequence, phaser, generator and timecode on the "
                              "desk. The library updates when the desk confirms.");
    }
    return QStringLiteral("The desk can't take this now (%1), so it's kept in the app and goes to the desk later.")
        .arg(*shortReason);
}

// Gives the first problem in the order of the fields, top to bottom, or none when the values can
// be saved. refresh() shows this text and withholds Save's action while there is one, so a new
// rule added here takes effect in both places.
std::optional<QString> SongForm::problem() const
{
    const QString name = nameText();
    // An empty name skips both checks and is not reported as a problem here.
    if (!name.isEmpty()) {
        if (std::optional<QString> p = SongEdits::nameProblem(name))
            return p;
        if (std::optional<QString> p = m_edits.nameTaken(name, m_isNew ? nullptr : m_song.get()))
            return p;
    }
    if (!bpmValue())
        return QStringLiteral("BPM must be a number from 1 to 400.");
    // Checked only while the number field is visible; a number left in the hidden field must not
    // hold up an app-only song with an error the user can't see.
    if (m_isNew && isDesk() && !numberValue().usable) {
        return QStringLiteral("Song number must be 1-%1, or empty for the next free one.")
            .arg(m_store.active()->songNumbers().count());
    }
    // An empty start or length is allowed and means none, so only text that was typed and can't be
    // read is reported.
    if (!m_start->text().trimmed().isEmpty() && !startValue()) {
        return QStringLiteral("Timecode start is hours:minutes:seconds:frames at %1 fps, e.g. 06:10:00:00.").arg(fps());
    }
    if (!m_length->text().trimmed().isEmpty() && !parseLength(m_length->text()))
        return QStringLiteral("Length is minutes:seconds, e.g. 3:42.");
    return std::nullopt;
}

// --- Saving ------------------------------------------------------------------------------------------------------

void SongForm::save()
{
    // Checked again although refresh() sets Save's action only when both hold: a change of the
    // desk or the store schedules its refresh, so the button can lag behind the real state for a
    // moment.
    if (problem() || needsDeskLink())
        return;
    const std::optional<int> bpm = bpmValue();
    const QString lengthText = m_length->text().trimmed();
    // Since problem() found nothing, none can only mean that the field was left empty, not that
    // its text was unreadable. The same goes for the start below.
    const std::optional<int> length = lengthText.isEmpty() ? std::nullopt : parseLength(lengthText);
    const std::optional<double> start = m_start->text().trimmed().isEmpty() ? std::nullopt : startValue();
    std::optional<QString> answer;
    if (m_isNew) {
        answer = m_edits.createSong(bpm.value_or(0), length, m_key->text(), m_makeTimecode->isChecked(), nameText(),
                                    m_notes->toPlainText(), numberValue().number, m_onDesk, start);
    } else {
        answer = m_edits.saveForm(m_song, bpm.value_or(0), length, m_key->text(),
                                  lacksDeskTimecode() && m_makeTimecode->isChecked(), nameText(),
                                  m_notes->toPlainText(), start);
    }
    // No answer means the edit was accepted. Otherwise the answer is the reason for the refusal:
    // the form stays open with everything typed, and the reason shows until one of the connected
    // text fields changes.
    if (!answer) {
        if (onClose)
            onClose();
        return;
    }
    m_saveProblem = answer;
    refresh();
}

// A refused save speaks about the values as they were then, so its message is dropped as soon as
// one of them changes.
void SongForm::typed()
{
    m_saveProblem.reset();
    refresh();
}

void SongForm::setOnDesk(bool onDesk)
{
    m_onDesk = onDesk;
    refresh();
}

// --- Building and refreshing -------------------------------------------------------------------------------------

void SongForm::build()
{
    setFixedWidth(formWidth);
    auto *outer = new QVBoxLayout(this);
    // The one-pixel margin leaves room for the border that paintEvent() draws; sizeHint() counts
    // it as 2 in the width and 2 in the height.
    outer->setContentsMargins(1, 1, 1, 1);
    outer->setSpacing(0);

    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("song-form-body"));
    auto *layout = new QVBoxLayout(body);
    layout->setContentsMargins(24, 22, 24, 16);
    layout->setSpacing(12);
    buildTitle(layout);
    buildWhere(layout);
    buildNameAndNumbers(layout);
    buildStart(layout);
    buildAppOnly(layout);
    buildProblem(layout);
    outer->addWidget(buildScroll(body), 1);
    outer->addWidget(buildFooter());

    // Connected last, after the fields have their first texts and the footer exists. An earlier
    // setText() would run refresh() while some of its widgets are still null. Key and notes are
    // left out because problem() has no rule for them.
    for (QLineEdit *field : {m_name, m_bpm, m_number, m_start, m_length})
        connect(field, &QLineEdit::textChanged, this, [this] { typed(); });
}

// The title, with the song's ID for an existing one.
void SongForm::buildTitle(QVBoxLayout *layout)
{
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(10);
    QLabel *title = plainLabel(m_isNew ? QStringLiteral("New Song") : QStringLiteral("Edit Song"),
                               uiFont(20, QFont::DemiBold), QColor(Palette::text));
    title->setObjectName(QStringLiteral("form-title"));
    titleRow->addWidget(title);
    if (!m_isNew) {
        // The colour is passed in here because the next line dereferences idStyle.color.
        const TextStyle idStyle = mono(12, QColor(Palette::greyText));
        QLabel *uid = plainLabel(m_song->uid, idStyle.font, *idStyle.color);
        uid->setObjectName(QStringLiteral("form-uid"));
        titleRow->addWidget(uid, 0, Qt::AlignBaseline);
    }
    titleRow->addStretch(1);
    layout->addLayout(titleRow);
}

// Where a new song goes: on the desk or in the app only for now.
void SongForm::buildWhere(QVBoxLayout *layout)
{
    m_where = new QWidget;
    m_where->setObjectName(QStringLiteral("form-where"));
    auto *whereRow = new QHBoxLayout(m_where);
    whereRow->setContentsMargins(0, 0, 0, 0);
    whereRow->setSpacing(0);
    m_whereDesk = segment(QStringLiteral("On the desk"), QStringLiteral("form-where-desk"));
    m_whereApp = segment(QStringLiteral("App only for now"), QStringLiteral("form-where-app"));
    auto *group = new QButtonGroup(m_where);
    group->setExclusive(true);
    group->addButton(m_whereDesk);
    group->addButton(m_whereApp);
    // Uses clicked, which only the user's action emits, so the setChecked() calls in refresh()
    // don't come back through setOnDesk().
    connect(m_whereDesk, &QPushButton::clicked, this, [this] { setOnDesk(true); });
    connect(m_whereApp, &QPushButton::clicked, this, [this] { setOnDesk(false); });
    whereRow->addWidget(m_whereDesk);
    whereRow->addWidget(m_whereApp);
    whereRow->addStretch(1);
    m_whereReason = smallNote();
    m_whereReason->setObjectName(QStringLiteral("form-where-reason"));
    layout->addWidget(m_where);
    layout->addWidget(m_whereReason);
    // Must follow addWidget(), which gives the row its parent: a widget shown without a parent
    // would open as a window of its own.
    m_where->setVisible(m_isNew);
    if (!m_isNew)
        m_whereReason->hide();
}

// The name, the BPM and the song number (read-only where it cannot be changed).
void SongForm::buildNameAndNumbers(QVBoxLayout *layout)
{
    m_name = lineField(QStringLiteral("form-name"), QString());
    m_name->setText(m_song->name);
    layout->addWidget(labelled(fieldLabel(QStringLiteral("Name")), m_name));

    static const QString digitsOnly = QStringLiteral("[0-9]*");
    m_bpm = lineField(QStringLiteral("form-bpm"), QString(), digitsOnly);
    // A BPM below 1 stands for none and shows as an empty field, the reverse of bpmValue(), which
    // reads an empty field of an app-only song as 0.
    m_bpm->setText(m_song->bpm >= 1 ? QString::number(m_song->bpm) : QString());
    m_number = lineField(QStringLiteral("form-number"), QStringLiteral("next free"), digitsOnly);
    if (m_isNew) {
        // Only a suggestion: the user can overwrite it, or clear it to get the next free number.
        // Without one the field stays empty and its hint says the same.
        if (const std::optional<int> suggested = m_edits.suggestedSongNumber())
            m_number->setText(QString::number(*suggested));
    }
    auto *numbersRow = new QHBoxLayout;
    numbersRow->setSpacing(12);
    numbersRow->addWidget(labelled(fieldLabel(QStringLiteral("BPM")), m_bpm), 1);
    // The editable and the read-only number are both built, and refresh() shows at most one: the
    // field for a new desk song, the read-only text for an existing desk song, neither for an
    // app-only song.
    m_numberBox = labelled(fieldLabel(QStringLiteral("Song number")), m_number);
    numbersRow->addWidget(m_numberBox, 1);
    const TextStyle readOnlyStyle = mono(13);
    m_readOnly = plainLabel(QString(), readOnlyStyle.font, QColor(Palette::bodyText));
    m_readOnly->setObjectName(QStringLiteral("form-number-readonly"));
    // As tall as the fields beside it, so the row lines up whichever form of the number shows.
    m_readOnly->setMinimumHeight(m_bpm->sizeHint().height());
    m_readOnly->setStyleSheet(QStringLiteral("QLabel { background: %1; border: 1px solid %2; border-radius: 4px; "
                                             "padding: 0 8px; }")
                                  .arg(Palette::css(Palette::deepBackground), Palette::css(Palette::panelBorder)));
    m_readOnlyBox = labelled(fieldLabel(QStringLiteral("Song number")), m_readOnly);
    numbersRow->addWidget(m_readOnlyBox, 1);
    layout->addLayout(numbersRow);
}

// The timecode start, the tick that makes a timecode, and the desk's notes about them.
void SongForm::buildStart(QVBoxLayout *layout)
{
    m_start = lineField(QStringLiteral("form-start"), QStringLiteral("hh:mm:ss:ff"), QStringLiteral("[0-9:]*"));
    if (m_song->timecodeStart)
        m_start->setText(Timecode::text(fps(), *m_song->timecodeStart));
    // Left empty here; refresh() writes the text, as it names the library's frame rate.
    m_startLabel = fieldLabel(QString());
    m_makeTimecode = new QCheckBox;
    m_makeTimecode->setObjectName(QStringLiteral("form-make-timecode"));
    m_makeTimecodeBox = tickWithLabel(m_makeTimecode,
                                      m_isNew ? QStringLiteral("Create a timecode (leave off if it "
                                                               "comes from Tallyframe)")
                                              : QStringLiteral("Create a blank timecode on the desk "
                                                               "now (leave off if it comes from "
                                                               "Tallyframe)"));
    // In line with the field, below its label.
    m_makeTimecodeBox->setContentsMargins(0, m_startLabel->sizeHint().height() + 4, 0, 0);
    auto *startRow = new QHBoxLayout;
    startRow->setSpacing(12);
    startRow->addWidget(labelled(m_startLabel, m_start), 1, Qt::AlignTop);
    startRow->addWidget(m_makeTimecodeBox, 1, Qt::AlignTop);
    layout->addLayout(startRow);
    // The tick decides whether the desk is needed, and with it the note, its colour and whether
    // Save may run.
    connect(m_makeTimecode, &QCheckBox::toggled, this, [this] { refresh(); });

    m_noDeskTimecode = smallNote();
    m_noDeskTimecode->setObjectName(QStringLiteral("form-no-desk-timecode"));
    m_noDeskTimecode->setText(QStringLiteral("No timecode on the desk yet. The start is kept here and goes onto the "
                                             "song's timecode when it appears on the desk, e.g. after a Tallyframe "
                                             "import."));
    layout->addWidget(m_noDeskTimecode);
    m_deskNote = smallNote();
    m_deskNote->setObjectName(QStringLiteral("form-desk-note"));
    // Room for two lines whichever note shows, so the form keeps its size and place as the note changes.
    m_deskNote->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_deskNote->setMinimumHeight(2 * QFontMetrics(m_deskNote->font()).lineSpacing());
    // A new song's note goes with "App only for now" and its room stays, so the form keeps its height and place
    // under the pointer as the choice changes.
    if (m_isNew) {
        QSizePolicy policy = m_deskNote->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        m_deskNote->setSizePolicy(policy);
    }
    layout->addWidget(m_deskNote);
}

// What only the app keeps: key, length and the operator's notes.
void SongForm::buildAppOnly(QVBoxLayout *layout)
{
    auto *divider = new QFrame;
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: %1;").arg(Palette::css(Palette::divider)));
    layout->addWidget(divider);
    layout->addWidget(
        plainLabel(QStringLiteral("IN THE APP ONLY"), uiFont(11, QFont::Bold), QColor(Palette::greyText)));

    m_key = lineField(QStringLiteral("form-key"), QStringLiteral("e.g. Db"));
    m_key->setText(m_song->musicalKey);
    // The field holds minutes and seconds as text, while the song keeps whole seconds;
    // minutesText() and parseLength() convert between the two.
    m_length = lineField(QStringLiteral("form-length"), QStringLiteral("3:42"), QStringLiteral("[0-9:]*"));
    if (m_song->durationSeconds)
        m_length->setText(minutesText(*m_song->durationSeconds));
    auto *appRow = new QHBoxLayout;
    appRow->setSpacing(12);
    appRow->addWidget(labelled(fieldLabel(QStringLiteral("Key")), m_key), 1);
    appRow->addWidget(labelled(fieldLabel(QStringLiteral("Length (m:ss)")), m_length), 1);
    layout->addLayout(appRow);

    m_notes = new QPlainTextEdit;
    m_notes->setObjectName(QStringLiteral("form-notes"));
    m_notes->setPlainText(m_song->notes);
    // Tab moves on to the next control instead of typing a tab into the notes.
    m_notes->setTabChangesFocus(true);
    // Exactly four lines of text plus the frame and the document's margin above and below. With a
    // line spacing of 16, a frame of 1 and a margin of 4 that is 64 + 2 + 8 = 74 pixels.
    m_notes->setFixedHeight(4 * QFontMetrics(m_notes->font()).lineSpacing() + 2 * m_notes->frameWidth()
                            + int(2 * m_notes->document()->documentMargin()));
    layout->addWidget(labelled(fieldLabel(QStringLiteral("Notes for the operator")), m_notes));
}

void SongForm::buildProblem(QVBoxLayout *layout)
{
    m_problem = plainLabel(QString(), uiFont(13), QColor(Palette::red));
    m_problem->setObjectName(QStringLiteral("form-problem"));
    m_problem->setWordWrap(true);
    m_problem->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Room for two lines whether a problem shows or not, so the form does not jump as one comes and goes.
    m_problem->setMinimumHeight(2 * QFontMetrics(m_problem->font()).lineSpacing());
    layout->addWidget(m_problem);
    // Takes up spare height, so the fields stay together at the top.
    layout->addStretch(1);
}

QScrollArea *SongForm::buildScroll(QWidget *body)
{
    m_scroll = new QScrollArea;
    m_scroll->setObjectName(QStringLiteral("song-form-scroll"));
    // A click between the fields (on a label, on the place's choice) leaves the keys where they were typed.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidget(body);
    // Has to come after setWidget(), which switches the widget's background fill on. With the body
    // and the viewport unfilled, the surface drawn in paintEvent() shows through.
    body->setAutoFillBackground(false);
    m_scroll->viewport()->setAutoFillBackground(false);

    return m_scroll;
}

// The buttons, right-aligned, on the footer bar.
QWidget *SongForm::buildFooter()
{
    auto *footer = new QWidget;
    footer->setObjectName(QStringLiteral("song-form-footer"));
    footer->setAutoFillBackground(true);
    QPalette fp = footer->palette();
    fp.setColor(QPalette::Window, QColor(Palette::deepBackground));
    footer->setPalette(fp);
    auto *buttons = new QHBoxLayout(footer);
    // sizeHint() adds 24 to the button's height for the 12 pixels above and below; change them
    // together.
    buttons->setContentsMargins(24, 12, 24, 12);
    buttons->setSpacing(8);
    buttons->addStretch(1);
    auto *cancel = new DeskButton(QStringLiteral("Cancel"), [this] {
        if (onClose)
            onClose();
    });
    cancel->setObjectName(QStringLiteral("form-cancel"));
    // Created without an action; refresh() gives it one once the form can be saved.
    m_save = new DeskButton(QStringLiteral("Save"), {}, ButtonKind::primary);
    m_save->setObjectName(QStringLiteral("form-save"));
    if (m_isNew)
        m_save->setLabelsShown({QStringLiteral("Create song"), QStringLiteral("Add song")});
    buttons->addWidget(cancel);
    buttons->addWidget(m_save);
    return footer;
}

// Recomputes everything shown from the song, the fields and the desk's state, so it may be called
// at any time after build() and any number of times. It leaves the text fields alone, so nothing
// typed is lost when the desk changes in the background.
void SongForm::refresh()
{
    const std::optional<QString> outOfReach = m_edits.deskOutOfReach();
    if (m_isNew) {
        // The exclusive group ignores unchecking its chosen button, so it takes both calls: when
        // the choice moves to the app, the second one checks m_whereApp and thereby releases
        // m_whereDesk.
        m_whereDesk->setChecked(m_onDesk);
        m_whereApp->setChecked(!m_onDesk);
        // Once "On the desk" was chosen, the switch to the app stays open even when the desk goes out of reach,
        // so what was typed can always be saved.
        const bool canChoose = !outOfReach || m_onDesk;
        m_whereDesk->setEnabled(!outOfReach);
        m_whereApp->setEnabled(canChoose);
        // If the desk drops out while "On the desk" is chosen, that segment is disabled but the
        // app segment still works. After the switch to the app, the whole row stays disabled until
        // the desk is back.
        m_where->setEnabled(canChoose);
        m_whereReason->setVisible(outOfReach.has_value());
        m_whereReason->setText(outOfReach.value_or(QString()));
    }

    m_numberBox->setVisible(m_isNew && isDesk());
    m_readOnlyBox->setVisible(!m_isNew && !m_song->appOnly);
    if (!m_isNew)
        m_readOnly->setText(deskNumber());
    m_startLabel->setText(QStringLiteral("Timecode start (%1 fps)").arg(fps()).toUpper());
    m_makeTimecodeBox->setVisible(offersNewTimecode());
    m_noDeskTimecode->setVisible(lacksDeskTimecode());

    m_deskNote->setVisible(isDesk());
    if (isDesk()) {
        m_deskNote->setText(deskNote());
        setColor(m_deskNote, needsDeskLink() || keptForLater() ? Palette::amber : Palette::greyText);
    }

    // A problem with the current values goes before the answer of the last save, since it is what
    // the user has to correct first.
    const std::optional<QString> shown = problem() ? problem() : m_saveProblem;
    m_problem->setText(shown.value_or(QString()));

    m_save->setLabel(!m_isNew       ? QStringLiteral("Save")
                         : m_onDesk ? QStringLiteral("Create song")
                                    : QStringLiteral("Add song"));
    // m_saveProblem is left out on purpose: a refused save may be tried again unchanged, for
    // instance once the desk has recovered.
    if (!problem() && !needsDeskLink())
        m_save->setAction([this] { save(); });
    else
        m_save->setAction({});
    // The notes, the number boxes and the error text may have changed the height, so the layout is
    // told to ask sizeHint() again.
    updateGeometry();
}

// The sum of the body's height at its real width, the footer and the two border pixels. The scroll
// area's own hint is bypassed, because it would not give the full height of the content.
QSize SongForm::sizeHint() const
{
    const QWidget *body = m_scroll->widget();
    const int footer = m_save->sizeHint().height() + 24;
    // The height at the form's own width: a wrapped line's guess at its size would make the form jump.
    const int bodyWidth = formWidth - 2;
    const int bodyHeight = body->hasHeightForWidth() ? body->heightForWidth(bodyWidth) : body->sizeHint().height();
    return {formWidth, bodyHeight + footer + 2};
}

void SongForm::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(Palette::controlBorder), 1));
    painter.setBrush(QColor(Palette::surface));
    // The half-pixel inset centres the one-pixel pen on whole pixels, which keeps the border crisp
    // and inside the widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

// --- Showing -----------------------------------------------------------------------------------------------------

namespace {

SongForm *showForm(QWidget *screen, SongPtr song, SongEdits &edits, LibraryStore &store, ConsoleLink &link,
                   std::function<void()> done)
{
    auto *form = new SongForm(std::move(song), edits, store, link);
    DialogService &service = DialogService::of(screen);
    // Save and Cancel both end here with an empty result, so a caller can't tell them apart
    // through the dialog. The service is captured by reference and has to outlive the form.
    form->onClose = [&service, form] { service.close(form, QVariant()); };
    service.open(
        form, true,
        [form](QSize window, QSize card) {
            // Wants the full content height but keeps 24 pixels free above and below; what doesn't
            // fit scrolls. In a window 800 high, 700 of content stays 700 and starts at 50. In one
            // 600 high it is cut to 552 and starts at 24.
            const int height = std::min(std::max(card.height(), form->sizeHint().height()), window.height() - 48);
            return QRect((window.width() - SongForm::formWidth) / 2, std::max(24, (window.height() - height) / 2),
                         SongForm::formWidth, height);
        },
        screen,
        [done = std::move(done)](const std::optional<QVariant> &) {
            // Runs however the dialog closed, whatever its result; an empty callback is allowed.
            if (done)
                done();
        });
    // Guarded by QPointer because the form can be gone before the posted call runs; the pointer is
    // then null and nothing is focused.
    QPointer<QLineEdit> name(form->findChild<QLineEdit *>(QStringLiteral("form-name")));
    Clock::post(form, [name] {
        if (name)
            name->setFocus(Qt::OtherFocusReason);
    });
    return form;
}

} // namespace

SongForm *SongForm::newSong(QWidget *screen, SongEdits &edits, LibraryStore &store, ConsoleLink &link,
                            std::function<void()> done)
{
    return showForm(screen, nullptr, edits, store, link, std::move(done));
}

// The song must not be null: the form takes a null song as a request for a new one and would open
// as "New Song".
SongForm *SongForm::editSong(QWidget *screen, const SongPtr &song, SongEdits &edits, LibraryStore &store,
                             ConsoleLink &link, std::function<void()> done)
{
    return showForm(screen, song, edits, store, link, std::move(done));
}
