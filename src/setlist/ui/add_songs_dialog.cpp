/*
 * Lets the user search a list of songs and tick several of them, keeping the order of the ticks.
 * The model holds the songs once, in the order given; a search only rebuilds the map from rows to
 * songs, so picks hidden by it still count. A click toggles the pick in the model first, and then
 * the Add button's label and action are set from the number of picks. Pressing Add copies the
 * picks out before the dialog finishes, and the caller's callback gets that copy.
 */
#include "setlist/ui/add_songs_dialog.h"

#include "base/clock.h"
#include "theme/ui/app_dialog.h"
#include "theme/ui/desk_button.h"
#include "theme/ui/dialog_service.h"
#include "theme/ui/fonts.h"
#include "theme/ui/palette.h"

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace {

// Shared by the delegate's row size and the list's size hints, so changing it keeps the list a
// whole number of rows high.
constexpr int rowHeight = 34;

// A row: the tick mark (empty and grey, or filled amber when picked), the name, and the pick number in amber.
class PickDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // The view uses one painter for its rows, so the pen, brush, font and render hint set here
        // must not leak into the next one.
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const QRect r = option.rect;
        if (option.state & QStyle::State_MouseOver)
            p->fillRect(r, Palette::withOpacity(Palette::white, 0.05));
        // 0 means not picked; it decides both the look of the mark and whether a number takes room
        // at the right.
        const int number = index.data(AddSongsModel::pickNumberRole).toInt();
        // For a row at 0,0 that is 34 high, center().y() is 16, so the mark spans 10.5 to 27.5
        // across and 7.5 to 24.5 down.
        const QRectF mark(r.left() + 10.5, r.center().y() - 8.5, 17, 17);
        if (number > 0) {
            p->setPen(Qt::NoPen);
            p->setBrush(QColor(Palette::amber));
            p->drawRoundedRect(mark, 4, 4);
            // In that same row the tick runs from (14.5, 16) down to (18, 20) and up to (24, 12).
            QPainterPath tick;
            tick.moveTo(mark.left() + 4, mark.center().y());
            tick.lineTo(mark.left() + 7.5, mark.bottom() - 4.5);
            tick.lineTo(mark.right() - 3.5, mark.top() + 4.5);
            p->setPen(QPen(QColor(Palette::black), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p->setBrush(Qt::NoBrush);
            p->drawPath(tick);
        } else {
            p->setPen(QPen(QColor(Palette::greyText), 1.2));
            p->setBrush(Qt::NoBrush);
            p->drawRoundedRect(mark, 4, 4);
        }
        // Right limit of whatever is still to be drawn. In a row 300 wide it starts at 289; a
        // number 8 wide moves it to 269, and the name, starting at 39, is elided to 230.
        int right = r.right() - 10;
        if (number > 0) {
            const QFont font = mono(12).font;
            p->setFont(font);
            p->setPen(QColor(Palette::amber));
            const QString text = QString::number(number);
            const int w = QFontMetrics(font).horizontalAdvance(text);
            p->drawText(QRect(right - w, r.top(), w, r.height()), Qt::AlignVCenter | Qt::AlignRight, text);
            right -= w + 12;
        }
        const QFont nameFont = uiFont(14);
        p->setFont(nameFont);
        p->setPen(QColor(Palette::text));
        const int left = int(mark.right()) + 12;
        const QString name = index.data(Qt::DisplayRole).toString();
        p->drawText(QRect(left, r.top(), right - left, r.height()), Qt::AlignVCenter | Qt::AlignLeft,
                    QFontMetrics(nameFont).elidedText(name, Qt::ElideRight, right - left));
        p->restore();
    }

    [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        return {200, rowHeight};
    }
};

// Six rows, so the dialog fits the smallest window; down to three when squeezed.
class PickList final : public QListView {
public:
    using QListView::QListView;
    [[nodiscard]] QSize sizeHint() const override { return {QListView::sizeHint().width(), rowHeight * 6 + 4}; }
    [[nodiscard]] QSize minimumSizeHint() const override { return {120, rowHeight * 3 + 4}; }
};

} // namespace

// Every song must be non-null, as its name is read here. The lowered names share their index with
// the songs and are made once, so a song renamed later shows its new name but is still found by
// the old one.
AddSongsModel::AddSongsModel(std::vector<SongPtr> songs, QObject *parent)
    : QAbstractListModel(parent), m_songs(std::move(songs))
{
    m_lowered.reserve(m_songs.size());
    m_shown.reserve(m_songs.size());
    for (std::size_t i = 0; i < m_songs.size(); ++i) {
        m_lowered.push_back(m_songs[i]->name.toLower());
        m_shown.push_back(int(i));
    }
}

int AddSongsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_shown.size());
}

QVariant AddSongsModel::data(const QModelIndex &index, int role) const
{
    // song() checks the range, so an invalid index, whose row is -1, gives an empty value.
    const SongPtr s = song(index.row());
    if (!s)
        return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return s->name;
    if (role == pickNumberRole)
        return pickNumber(s.get());
    return {};
}

void AddSongsModel::setSearch(const QString &text)
{
    const QString search = text.trimmed().toLower();
    // Compared after trimming and lowering, so typing a trailing space or changing case doesn't
    // reset the list.
    if (search == m_search)
        return;
    m_search = search;
    beginResetModel();
    m_shown.clear();
    for (std::size_t i = 0; i < m_songs.size(); ++i) {
        // Matches anywhere in the name. With Alpha, Beta and Gamma, "ta" leaves only index 1 in
        // the map, so row 0 is then Beta.
        if (search.isEmpty() || m_lowered[i].contains(search))
            m_shown.push_back(int(i));
    }
    endResetModel();
}

SongPtr AddSongsModel::song(int row) const
{
    // Checked while still signed: a negative row cast to size_t would become a huge index.
    if (row < 0 || row >= int(m_shown.size()))
        return nullptr;
    return m_songs[std::size_t(m_shown[std::size_t(row)])];
}

// The place in the tick order, counted from 1, or 0 when the song isn't picked. Songs are told
// apart by pointer, so two with the same name stay separate.
int AddSongsModel::pickNumber(const Song *s) const
{
    for (std::size_t i = 0; i < m_picks.size(); ++i) {
        if (m_picks[i].get() == s)
            return int(i) + 1;
    }
    return 0;
}

void AddSongsModel::toggle(int row)
{
    const SongPtr s = song(row);
    if (!s)
        return;
    // With A, B and C picked, unticking A makes B number 1 and C number 2; ticking A again puts it
    // last, as number 3.
    const auto it = std::find(m_picks.begin(), m_picks.end(), s);
    if (it == m_picks.end())
        m_picks.push_back(s);
    else
        m_picks.erase(it);
    // Later picks renumber, so every shown row may change.
    if (!m_shown.empty())
        emit dataChanged(index(0), index(int(m_shown.size()) - 1), {pickNumberRole});
}

AddSongsDialog::AddSongsDialog(std::vector<SongPtr> songs, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("add-songs"));
    m_model = new AddSongsModel(std::move(songs), this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(plainLabel(QStringLiteral("SEARCH"), uiFont(11, QFont::Bold), QColor(Palette::greyText), this));
    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("add-songs-search"));
    m_search->setMinimumHeight(34);
    m_search->setClearButtonEnabled(true);
    layout->addWidget(m_search);
    m_list = new PickList(this);
    m_list->setObjectName(QStringLiteral("add-songs-list"));
    m_list->setModel(m_model);
    // A view doesn't take ownership of its delegate, so the list is made its parent.
    m_list->setItemDelegate(new PickDelegate(m_list));
    // Holds because the delegate's size hint is the same for every index.
    m_list->setUniformItemSizes(true);
    // What is ticked lives in the model's picks, not in the view's selection.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setMouseTracking(true);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Ticking is by the pointer alone: the keys stay in the search, so the next name can be typed at once.
    m_list->setFocusPolicy(Qt::NoFocus);
    layout->addSpacing(4);
    layout->addWidget(m_list);
    connect(m_search, &QLineEdit::textChanged, m_model, &AddSongsModel::setSearch);
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex &index) {
        m_model->toggle(index.row());
        picksChanged();
    });
}

// Until this is called, ticking changes the picks but no button. The closing picksChanged() gives
// the button its state for the picks made so far.
void AddSongsDialog::setAddButton(DeskButton *add, std::function<void()> action)
{
    m_add = add;
    m_addAction = std::move(action);
    // As wide as "Add <every song>" from the start, so it stands still under the pointer while songs are ticked.
    m_add->setLabelsShown({QStringLiteral("Add"), QStringLiteral("Add %1").arg(m_model->songCount())});
    picksChanged();
}

void AddSongsDialog::picksChanged()
{
    if (!m_add)
        return;
    const int n = int(m_model->picks().size());
    m_add->setLabel(n > 0 ? QStringLiteral("Add %1").arg(n) : QStringLiteral("Add"));
    // The action is taken away while nothing is ticked and given back with the first pick.
    m_add->setAction(n > 0 ? m_addAction : DeskButton::Action{});
}

AppDialog *AddSongsDialog::open(QWidget *anchor, std::vector<SongPtr> songs, QObject *context,
                                std::function<void(const std::vector<SongPtr> &)> done)
{
    auto *content = new AddSongsDialog(std::move(songs));
    // Both buttons start without an action: their actions need the dialog, and the dialog needs
    // the buttons to be built.
    auto *cancel = new DeskButton(QStringLiteral("Cancel"), {}, ButtonKind::neutral);
    cancel->setObjectName(QStringLiteral("dialog-cancel"));
    auto *add = new DeskButton(QStringLiteral("Add"), {}, ButtonKind::primary);
    add->setObjectName(QStringLiteral("add-songs-add"));
    // Given cancelling first and shown reversed: "Add <n>", then "Cancel" at the right edge.
    auto *dialog = new AppDialog(QStringLiteral("Add songs"), content, {cancel, add}, AppDialog::wideWidth);
    auto *note = plainLabel(QStringLiteral("Added in the order you tick them."), uiFont(13), QColor(Palette::greyText));
    note->setObjectName(QStringLiteral("add-songs-note"));
    dialog->setFooterNote(note);
    // Shared by the Add action, which fills it, and the answer callback, which reads it after this
    // function has returned, without going back to the content widget.
    auto picks = std::make_shared<std::vector<SongPtr>>();
    cancel->setAction([dialog] { dialog->finish(false); });
    content->setAddButton(add, [dialog, content, picks] {
        *picks = content->model().picks();
        dialog->finish(true);
    });
    // Cancelling answers false and no answer is an empty optional; neither calls done, nor does an
    // empty pick list.
    DialogService::of(anchor).show(dialog, context, [picks, done = std::move(done)](std::optional<bool> answer) {
        if (answer == true && !picks->empty() && done)
            done(*picks);
    });
    QLineEdit *search = content->search();
    search->setFocus();
    Clock::post(search, [search] { search->setFocus(); });
    return dialog;
}
