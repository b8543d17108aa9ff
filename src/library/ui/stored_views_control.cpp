/*
 * Lets the user choose whether the pool windows of every view follow the starting song, or only
 * those of up to two typed ranges of view numbers. m_ranges holds the stored choice, and load and
 * refresh draw the widgets from it. Edits go the other way: the choice buttons, Return in a field
 * and leaving a field report through m_onChange what typed reads, while m_ranges stays as it was.
 * After construction only setRanges changes it, so the holder must hand the new ranges back before
 * the control shows them as stored.
 */
#include "library/ui/stored_views_control.h"

#include "base/text.h"
#include "theme/ui/body_text.h"
#include "theme/ui/flow_layout.h"
#include "theme/ui/fonts.h"
#include "theme/ui/palette.h"
#include "theme/ui/segmented_buttons.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

namespace {

const QString everyView = QStringLiteral("every");
const QString someViews = QStringLiteral("some");

// In the order of m_fields, so pair * 2 + end finds both a field and its name: "to" of the second
// pair is 1 * 2 + 1 = 3.
const QString fieldKeys[] = {QStringLiteral("stored-views-from-1"), QStringLiteral("stored-views-to-1"),
                             QStringLiteral("stored-views-from-2"), QStringLiteral("stored-views-to-2")};

QLabel *caption(const QString &text)
{
    return plainLabel(text, uiFont(13), QColor(Palette::greyText));
}

// The trimmed text as a whole number of digits (no "+"); none for anything else.
std::optional<qint64> wholeNumber(const QString &text)
{
    return parseStrictInt(text.trimmed());
}

} // namespace

// --- StoredViewsBox ---------------------------------------------------------------------------------------------

StoredViewsBox::StoredViewsBox(const QList<QWidget *> &controls, QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("stored-views-box"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 12, 14, 12);
    layout->setSpacing(8);
    for (QWidget *control : controls)
        layout->addWidget(control);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void StoredViewsBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(Palette::panelBorder), 1));
    painter.setBrush(QColor(Palette::surface));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
}

// --- StoredViewsControl -----------------------------------------------------------------------------------------

StoredViewsControl::StoredViewsControl(std::optional<Ranges> ranges, OnChange onChange, QWidget *parent)
    : QWidget(parent), m_ranges(std::move(ranges)), m_onChange(std::move(onChange))
{
    setObjectName(QStringLiteral("stored-views"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);

    auto *top = new QWidget(this);
    auto *topFlow = new FlowLayout(top, Qt::AlignLeft, 14, 8);
    topFlow->setContentsMargins(0, 0, 0, 0);
    QLabel *heading =
        plainLabel(QStringLiteral("POOLS FOLLOW THE SONG"), uiFont(11, QFont::DemiBold), QColor(Palette::greyText));
    heading->setObjectName(QStringLiteral("stored-views-heading"));
    topFlow->addWidget(heading);
    // The first selection is read from m_ranges, because the ranges parameter was already moved
    // from in the initializer list.
    m_choice = new SegmentedButtons(
        {{everyView, QStringLiteral("In every view")}, {someViews, QStringLiteral("Only in some views")}},
        m_ranges ? someViews : everyView, [this](const QVariant &value) {
            if (!m_onChange)
                return;
            // Every view is reported as none, some views as whatever the fields hold. With blank
            // fields that is an empty list, which still means "some views", with no view named
            // yet.
            if (value.toString() == everyView)
                m_onChange(std::nullopt);
            else
                m_onChange(typed());
        });
    m_choice->setObjectName(QStringLiteral("stored-views-choice"));
    topFlow->addWidget(m_choice);
    // The height of a flow row depends on its width, so the policy must say so for the layout
    // around it to ask for the height that fits.
    QSizePolicy flowPolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    flowPolicy.setHeightForWidth(true);
    top->setSizePolicy(flowPolicy);
    layout->addWidget(top);

    m_fieldRow = new QWidget(this);
    auto *fieldFlow = new FlowLayout(m_fieldRow, Qt::AlignLeft, 14, 8);
    fieldFlow->setContentsMargins(0, 0, 0, 0);
    for (int pair = 0; pair < 2; ++pair) {
        auto *group = new QWidget(m_fieldRow);
        auto *row = new QHBoxLayout(group);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        row->addWidget(caption(pair == 0 ? QStringLiteral("Views") : QStringLiteral("and")));
        for (int end = 0; end < 2; ++end) {
            const int index = pair * 2 + end;
            auto *field = new QLineEdit(group);
            field->setObjectName(fieldKeys[index]);
            field->setFixedWidth(fieldWidth);
            mono(13).applyTo(field);
            field->setInputMethodHints(Qt::ImhDigitsOnly);
            // Leaving a field finishes the entry just as Return does; eventFilter sees the focus
            // go.
            field->installEventFilter(this);
            connect(field, &QLineEdit::returnPressed, this, &StoredViewsControl::commit);
            m_fields.at(size_t(index)) = field;
            row->addWidget(field);
            if (end == 0)
                row->addWidget(caption(QStringLiteral("to")));
        }
        fieldFlow->addWidget(group);
    }
    m_fieldRow->setSizePolicy(flowPolicy);
    layout->addWidget(m_fieldRow);

    m_explanation = new BodyText(QString(), 1.35, this);
    m_explanation->setObjectName(QStringLiteral("stored-views-explanation"));
    m_explanation->setFont(uiFont(12));
    QPalette palette = m_explanation->palette();
    palette.setColor(QPalette::WindowText, QColor(Palette::greyText));
    m_explanation->setPalette(palette);
    layout->addWidget(m_explanation);

    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // These come last because load writes into all four fields and refresh into the choice, the
    // field row and the explanation.
    load();
    refresh();
}

void StoredViewsControl::setRanges(const std::optional<Ranges> &ranges)
{
    // Compared before m_ranges is overwritten. Loading replaces the text of all fields, so doing
    // it for equal ranges would wipe out a number still being typed.
    const bool changed = !same(ranges, m_ranges);
    m_ranges = ranges;
    if (changed)
        load();
    refresh();
}

// Reads each pair leniently: 20 to 10 becomes 10 to 20, and a lone 7 in either field becomes 7 to
// 7. Text that is no whole number counts as blank, and a pair with nothing usable is left out, so
// the second pair can come first in the result.
StoredViewsControl::Ranges StoredViewsControl::typed() const
{
    Ranges pairs;
    for (int pair = 0; pair < 2; ++pair) {
        const std::optional<qint64> from = wholeNumber(m_fields.at(size_t(pair * 2))->text());
        const std::optional<qint64> to = wholeNumber(m_fields.at(size_t(pair * 2 + 1))->text());
        if (!from && !to)
            continue;
        // A number below 1 drops its whole pair: 0 to 5 gives nothing, not 5 to 5.
        if ((from && *from <= 0) || (to && *to <= 0))
            continue;
        if (from && to)
            pairs.append({std::min(*from, *to), std::max(*from, *to)});
        else
            pairs.append({from ? *from : *to, from ? *from : *to});
    }
    return pairs;
}

// Does nothing while every view is chosen, as the fields are hidden then and hold no choice.
void StoredViewsControl::commit()
{
    if (!m_ranges)
        return;
    const Ranges now = typed();
    // The same ranges may be typed untidily, such as 20 to 10 for a stored 10 to 20. Loading
    // rewrites the fields and spares the holder a change that changes nothing.
    if (same(now, m_ranges))
        load();
    else if (m_onChange)
        m_onChange(now);
}

// None and an empty list are different: none stands for every view, an empty list for some views
// with no numbers filled in yet.
bool StoredViewsControl::same(const std::optional<Ranges> &a, const std::optional<Ranges> &b)
{
    if (!a || !b)
        return !a && !b;
    return *a == *b;
}

QString StoredViewsControl::explanation(const std::optional<Ranges> &ranges)
{
    QString text = QStringLiteral("When a song starts, sequence, phaser and generator pools jump to that song's "
                                  "numbers (song 3 shows 301 onwards). Only pool windows stored scrolled to 100 or "
                                  "higher move.");
    if (!ranges)
        return text;
    if (ranges->isEmpty())
        return text + QStringLiteral(" Fill in which views to change. Until then, none are changed.");
    return text + QStringLiteral(" Views outside these numbers are left alone.");
}

bool StoredViewsControl::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusOut) {
        for (QLineEdit *field : m_fields) {
            if (watched == field) {
                // The filter runs before the field handles the event itself. The event is then
                // passed on as usual, so the field still gets its focus change.
                commit();
                break;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void StoredViewsControl::load()
{
    for (int pair = 0; pair < 2; ++pair) {
        QString from;
        QString to;
        if (m_ranges && pair < m_ranges->size()) {
            const StoredViews::Range &range = m_ranges->at(pair);
            from = QString::number(range.first);
            // A range of one view leaves "to" blank: 7 to 7 shows as 7 alone, which typed reads
            // back as 7 to 7.
            if (range.second != range.first)
                to = QString::number(range.second);
        }
        for (int end = 0; end < 2; ++end) {
            QLineEdit *field = m_fields.at(size_t(pair * 2 + end));
            field->setText(end == 0 ? from : to);
            field->deselect();
            field->setCursorPosition(0);
        }
    }
}

void StoredViewsControl::refresh()
{
    m_choice->setSelected(m_ranges ? someViews : everyView);
    m_fieldRow->setVisible(m_ranges.has_value());
    m_explanation->setText(explanation(m_ranges));
}
