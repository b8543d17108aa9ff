#include "library/ui/library_screen.h"

#include "base/owned_callback.h"
#include "console/console_link.h"
#include "desk/desk_sync.h"
#include "library/library_store.h"
#include "library/song_library.h"
#include "library/song_list_export.h"
#include "library/ui/export_songs.h"
#include "library/ui/sheet_import_dialog.h"
#include "library/ui/song_form.h"
#include "library/ui/song_table.h"
#include "sync/song_edits.h"
#include "theme/ui/desk_button.h"
#include "theme/ui/desk_menu_button.h"
#include "theme/ui/dialog_service.h"
#include "theme/ui/eliding_label.h"
#include "theme/ui/fonts.h"
#include "theme/ui/header_wrap.h"
#include "theme/ui/mac_menu.h"
#include "theme/ui/palette.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int rateChoices[] = {24, 25, 30, 60};
// The least of the library's name the header keeps beside its buttons before they wrap under it.
constexpr int titleLeast = 120;

// The library's name: one line, cut with an ellipsis when the header is narrow, the whole name in its tooltip then.
class TitleLabel final : public ElidingLabel {
public:
    TitleLabel()
    {
        setFont(uiFont(22, QFont::Bold));
        setColor(QColor(Palette::text));
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        setMinimumWidthHint(80);
    }
    void setName(const QString &name)
    {
        // Every refresh of the page sets it; measuring the name again is for a new one.
        if (name == text())
            return;
        setText(name);
        updateToolTip();
    }
    [[nodiscard]] QSize sizeHint() const override { return {wholeWidth(), QLabel::sizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        ElidingLabel::resizeEvent(event);
        updateToolTip();
    }

private:
    [[nodiscard]] int wholeWidth() const { return fontMetrics().horizontalAdvance(text()) + 2; }
    void updateToolTip() { setToolTip(width() < wholeWidth() ? text() : QString()); }
};

bool isTextField(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        if (qobject_cast<const QLineEdit *>(w) || qobject_cast<const QTextEdit *>(w)
            || qobject_cast<const QPlainTextEdit *>(w) || qobject_cast<const QAbstractSpinBox *>(w))
            return true;
    }
    return false;
}

QString twoDigits(int n)
{
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

} // namespace

LibraryScreen::LibraryScreen(DeskSync &sync, LibraryStore &store, SongEdits &edits, ConsoleLink &link,
                             Platform &platform, Clock &clock, SongTableSort &sort, QLineEdit *search, QWidget *parent)
    : QWidget(parent), m_sync(sync), m_store(store), m_edits(edits), m_editsAlive(&edits), m_link(link),
      m_platform(platform), m_clock(clock), m_sort(sort), m_search(search)
{
    setObjectName(QStringLiteral("library-screen"));
    build();
    // The songs change only through the store and the song edits; the desk sync and the link change the lines
    // around them, which cost no rebuild of the table. The link's log, a line for each datagram of a list, is not
    // heard here at all.
    connect(&m_store, &Observable::changed, this, &LibraryScreen::storeChanged);
    connect(&m_edits, &Observable::changed, this, [this] {
        m_songsStale = true;
        scheduleRefresh();
    });
    for (Observable *source : {static_cast<Observable *>(&m_sync), static_cast<Observable *>(&m_link)})
        connect(source, &Observable::changed, this, &LibraryScreen::scheduleRefresh);
    // At once, not at the refresh: a desk error belongs to the library that was active when it came.
    connect(&m_sync, &Observable::changed, this, &LibraryScreen::noteDeskErrors);
    m_editsMessage = m_edits.latestMessage();
    m_editsMessageLibraryID = m_edits.latestMessageLibraryID();
    installOwned(m_edits.onLatestMessage, this, [this](const std::optional<QString> &text, const QString &libraryID) {
        m_editsMessage = text;
        m_editsMessageLibraryID = libraryID;
    });
    installOwned(m_edits.onCopyMade, this, [this](const QString &uid) { m_copyMade = uid; });
    // A copy made while the screen was hidden is selected at the next change shown.
    connect(&m_edits, &Observable::changed, this, &LibraryScreen::copyMade);
    if (m_search)
        connect(m_search, &QLineEdit::textChanged, this, &LibraryScreen::reorder);
    qApp->installEventFilter(this);
    refresh();
}

LibraryScreen::~LibraryScreen()
{
    qApp->removeEventFilter(this);
    if (m_editsAlive) {
        clearOwned(m_edits.onLatestMessage, this);
        clearOwned(m_edits.onCopyMade, this);
    }
}

QLineEdit *LibraryScreen::searchField(QWidget *parent)
{
    auto *field = new QLineEdit(parent);
    field->setObjectName(QStringLiteral("song-search"));
    field->setPlaceholderText(QStringLiteral("Search songs"));
    field->setClearButtonEnabled(true);
    QPixmap icon(16, 16);
    icon.fill(Qt::transparent);
    {
        QPainter p(&icon);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(Palette::greyText), 1.6));
        p.drawEllipse(QPointF(7, 7), 4.5, 4.5);
        p.drawLine(QPointF(10.5, 10.5), QPointF(14, 14));
    }
    field->addAction(QIcon(icon), QLineEdit::LeadingPosition);
    field->setMinimumWidth(220);
    return field;
}

// --- Building ------------------------------------------------------------------------------------------------

void LibraryScreen::build()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 12);
    layout->setSpacing(10);
    layout->addWidget(buildHeader());
    layout->addWidget(buildBody(), 1);
    // The banners stand under the table: as the desk stops answering, sends errors or comes back, the header and the
    // rows stay where the pointer found them, and only the table's last rows give way.
    layout->addWidget(buildPausedBanner());
    layout->addWidget(buildDeskBanner());
    layout->addWidget(buildErrorBanner());
    connectTable();
}

// The library's name with the summary under it, and the header's buttons. With every button shown the row is
// wider than the page at the default window size, so the name gives way before the buttons wrap: a button that
// comes and goes (the send button after an import) then leaves the table where it is.
QWidget *LibraryScreen::buildHeader()
{
    m_title = new TitleLabel;
    m_title->setObjectName(QStringLiteral("library-name"));
    m_summary = plainLabel(QString(), uiFont(13), QColor(Palette::greyText));
    m_summary->setObjectName(QStringLiteral("library-summary"));
    // The status ("Sheet: 34 added, 6 updated.") stands on the summary's line, in the room it leaves, so the table
    // stays put as a status comes and goes; a long one is cut and shows whole in its tooltip.
    auto *status = new ElidingLabel;
    status->setObjectName(QStringLiteral("library-status"));
    status->setFont(uiFont(12));
    status->setColor(QColor(Palette::bodyText));
    m_status = status;
    auto *summaryLine = new QWidget;
    summaryLine->setObjectName(QStringLiteral("library-summary-line"));
    auto *summaryRow = new QHBoxLayout(summaryLine);
    summaryRow->setContentsMargins(0, 0, 0, 0);
    summaryRow->setSpacing(16);
    summaryRow->addWidget(m_summary);
    summaryRow->addWidget(m_status, 1);

    m_importExport = new DeskMenuButton(
        QStringLiteral("Import / Export"),
        [this] {
            return QList<MacMenuEntry>{
                MacMenuHeader{QStringLiteral("Import from a timecode sheet")},
                MacMenuItem{QStringLiteral("paste"), QStringLiteral("Paste from Google Sheets (Ctrl+V)")},
                MacMenuItem{QStringLiteral("csv-in"), QStringLiteral("Open a CSV file…")},
                MacMenuDivider{},
                MacMenuHeader{QStringLiteral("Export the songs shown")},
                MacMenuItem{QStringLiteral("csv"), QStringLiteral("Spreadsheet (CSV)…")},
                MacMenuItem{QStringLiteral("pdf"), QStringLiteral("PDF…")},
                MacMenuDivider{},
                MacMenuHeader{QStringLiteral("The whole library")},
                MacMenuItem{QStringLiteral("import"), QStringLiteral("Import a library…"), bool(onImportLibrary)},
                MacMenuItem{QStringLiteral("export"), QStringLiteral("Export this library…"), bool(onExportLibrary)},
                MacMenuDivider{},
                MacMenuHeader{QStringLiteral("The desk")},
                MacMenuItem{QStringLiteral("scan"), QStringLiteral("Scan for Existing Songs…")},
            };
        },
        [this](const QVariant &value) { importExport(value.toString()); });
    m_importExport->setObjectName(QStringLiteral("library-import-export"));
    m_importExport->setToolTip(QStringLiteral("Import songs, BPM, numbers and SMPTE starts from a timecode sheet, "
                                              "export the songs as a CSV or PDF, or save or load the whole library"));

    m_frameRate = new DeskMenuButton(
        QString(),
        [this] {
            QList<MacMenuEntry> entries;
            const int current = m_store.active()->timecodeFps;
            for (const int rate : rateChoices)
                entries << MacMenuItem{rate, QStringLiteral("%1 fps").arg(rate), true, rate == current};
            return entries;
        },
        [this](const QVariant &value) { frameRateChosen(value.toInt()); });
    m_frameRate->setObjectName(QStringLiteral("library-fps"));

    m_send = new DeskButton(QString(), {}, ButtonKind::neutral);
    m_send->setObjectName(QStringLiteral("library-send"));
    m_syncButton = new DeskButton(QStringLiteral("Sync from desk"), [this] { syncFromDesk(); });
    m_syncButton->setObjectName(QStringLiteral("library-sync"));
    m_syncButton->setLabelsShown(
        {QStringLiteral("Sync from desk"), QStringLiteral("Syncing…"), QStringLiteral("✓ Synced")});
    m_newSong = new DeskButton(
        QStringLiteral("New Song"), [this] { SongForm::newSong(this, m_edits, m_store, m_link); }, ButtonKind::primary);
    m_newSong->setObjectName(QStringLiteral("library-new-song"));

    // The send button comes and goes with the desk and its label changes as songs go out: at the free (left) end of
    // the right-aligned buttons it moves none of the others, so a click aimed at Import / Export never sends.
    auto *header = new HeaderWrap(m_title, summaryLine, {m_send, m_importExport, m_frameRate, m_syncButton, m_newSong});
    header->setObjectName(QStringLiteral("library-header"));
    header->setTitleShrinksTo(titleLeast);
    // Where the send button would wrap the header, it stands on two rows with or without it, New Song in the
    // title's row: the header keeps its rows as the button comes and goes, and New Song its place.
    header->setLastStaysBesideTitle(true);
    m_header = header;
    return header;
}

// The body: the empty-library text or the table.
QWidget *LibraryScreen::buildBody()
{
    m_body = new QStackedWidget;
    m_empty = plainLabel(QString(), uiFont(14), QColor(Palette::greyText));
    m_empty->setObjectName(QStringLiteral("library-empty"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setWordWrap(true);
    m_body->addWidget(m_empty);
    m_table = new SongTable(m_edits);
    m_body->addWidget(m_table);
    // The table scrolls: it takes what the header and banners leave, however little.
    m_body->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
    return m_body;
}

// The table calls back into the page for its sorting, selection, menus, keys, messages and drags.
void LibraryScreen::connectTable()
{
    m_table->sortBy = [this](LibrarySort::Value value) { sortBy(value); };
    SongRowsView::Callbacks &callbacks = m_table->rows()->callbacks;
    callbacks.press = [this](const QString &uid, Qt::KeyboardModifiers modifiers) { click(uid, modifiers); };
    callbacks.release = [this](const QString &uid) { released(uid); };
    callbacks.dragStart = [this] { m_pendingPress.reset(); };
    callbacks.menu = [this](const SongPtr &song, QPoint pos, Qt::KeyboardModifiers modifiers) {
        menu(song, pos, modifiers);
    };
    callbacks.key = [this](QKeyEvent *event) { return key(event); };
    callbacks.say = [this](const QString &text) { say(text); };
    callbacks.dragSongs = [this](const SongPtr &song) {
        if (!m_selected.contains(song->uid))
            return std::vector<SongPtr>{song};
        // In the order the uids were added to the selection.
        std::vector<SongPtr> songs;
        QHash<QString, SongPtr> shown;
        for (const SongPtr &s : m_shown)
            shown.insert(s->uid, s);
        for (const QString &uid : m_selection) {
            if (const SongPtr s = shown.value(uid))
                songs.push_back(s);
        }
        return songs;
    };
}

// --- Refreshing ----------------------------------------------------------------------------------------------

void LibraryScreen::computeShown(bool sameLibrary)
{
    const SongLibrary &library = *m_store.active();
    const QString query = m_search ? m_search->text().trimmed().toLower() : QString();
    bool moved = false;
    // A new search or sort over the songs as they were: their order needs no second look.
    const std::vector<SongPtr> &sorted = sameLibrary ? m_librarySorted : librarySorted(library, moved);
    if (query.isEmpty() && !m_sort.column) {
        // The common case, with no copy of the whole list on the way: each costs a count up and down per song. A
        // desk list that changed only values leaves every song where it stood, and the shown songs as they were.
        if (moved || !m_shownInLibraryOrder)
            m_shown = LibrarySort::archivedLast(sorted);
        m_shownInLibraryOrder = true;
    } else {
        m_shownInLibraryOrder = false;
        std::vector<SongPtr> matched;
        if (!query.isEmpty()) {
            for (const SongPtr &song : sorted) {
                if (song->lowerName().contains(query))
                    matched.push_back(song);
            }
        }
        const std::vector<SongPtr> &songs = query.isEmpty() ? sorted : matched;
        m_shown = LibrarySort::sortedArchivedLast(songs, m_sort.column, m_sort.descending);
    }

    // Uids the search merely hides stay selected.
    if (sameLibrary)
        return;
    QStringList kept;
    for (const QString &uid : std::as_const(m_selection)) {
        if (library.song(uid))
            kept << uid;
    }
    if (kept.size() != m_selection.size()) {
        m_selection = kept;
        m_selected = QSet<QString>(kept.begin(), kept.end());
    }
}

const std::vector<SongPtr> &LibraryScreen::librarySorted(const SongLibrary &library, bool &moved)
{
    // Most refreshes follow an edit that moves no song: the library's order is kept while every song keeps its
    // place, number and name, which is far cheaper to check than to sort again.
    const std::vector<SongPtr> &songs = library.songs;
    bool same = songs.size() == m_orderKeys.size();
    for (std::size_t i = 0; same && i < songs.size(); ++i) {
        OrderKey &key = m_orderKeys[i];
        const Song &song = *songs[i];
        same = songs[i] == key.song && song.songNumber == key.number && song.name == key.name;
        key.bpm = song.bpm;
        key.start = song.timecodeStart;
        moved = moved || key.archived != song.archived;
        key.archived = song.archived;
    }
    if (!same) {
        moved = true;
        m_orderKeys.clear();
        m_orderKeys.reserve(songs.size());
        for (const SongPtr &song : songs)
            m_orderKeys.push_back({song, song->songNumber, song->name, song->bpm, song->timecodeStart, song->archived});
        m_orderPlaces.reset();
        m_librarySorted = library.sortedSongs();
    }
    return m_librarySorted;
}

void LibraryScreen::storeChanged()
{
    // A change that names its songs (an edit, a desk list) costs a look at them alone; the page then gives the
    // table those rows to repaint. Past an eighth of the songs, a row at a time costs as much as a look at all.
    const std::size_t mostEdited = std::max<std::size_t>(64, m_store.active()->songs.size() / 8);
    const std::vector<SongPtr> *edited = m_store.onlySongsChanged();
    if (!edited || m_editedSongs.size() + edited->size() > mostEdited) {
        m_songsStale = true;
        m_editedSongs.clear();
    } else if (!m_songsStale) {
        m_editedSongs.insert(m_editedSongs.end(), edited->begin(), edited->end());
    }
    scheduleRefresh();
}

bool LibraryScreen::placedAsBefore(const std::vector<SongPtr> &edited)
{
    if (!m_orderPlaces) {
        m_orderPlaces.emplace();
        m_orderPlaces->reserve(qsizetype(m_orderKeys.size()));
        for (std::size_t i = 0; i < m_orderKeys.size(); ++i)
            m_orderPlaces->insert(m_orderKeys[i].song.get(), i);
    }
    const std::optional<LibrarySort::Value> column = m_sort.column;
    for (const SongPtr &song : edited) {
        const auto at = m_orderPlaces->constFind(song.get());
        if (at == m_orderPlaces->constEnd() || m_orderKeys[*at].song != song)
            return false;
        const OrderKey &key = m_orderKeys[*at];
        // The name places a song in the library's order and in or out of the search.
        if (song->songNumber != key.number || song->name != key.name || song->archived != key.archived
            || (column == LibrarySort::Value::bpm && song->bpm != key.bpm)
            || (column == LibrarySort::Value::start && song->timecodeStart != key.start))
            return false;
    }
    for (const SongPtr &song : edited) {
        OrderKey &key = m_orderKeys[m_orderPlaces->value(song.get())];
        key.bpm = song->bpm;
        key.start = song->timecodeStart;
    }
    return true;
}

QString LibraryScreen::summary() const
{
    const qsizetype n = qsizetype(m_store.active()->songs.size());
    QString desk = QStringLiteral("not synced yet");
    if (const std::optional<QDateTime> at = m_store.listedAt(*m_store.active())) {
        const QTime time = at->toLocalTime().time();
        desk = QStringLiteral("desk list %1:%2").arg(twoDigits(time.hour()), twoDigits(time.minute()));
    }
    return QStringLiteral("Song Library · %1 songs · %2").arg(n).arg(desk);
}

bool LibraryScreen::deskNotAnswering() const
{
    if (m_link.status() == LinkStatus::notConfigured)
        return true;
    if (m_sync.noAnswerSince() || !m_sync.pluginVersion())
        return m_sync.silent();
    return false;
}

std::optional<QString> LibraryScreen::statusNote() const
{
    if (const auto &progress = m_edits.sendProgress())
        return QStringLiteral("Sending to the desk: %1 of %2…").arg(progress->first).arg(progress->second);
    const QString &here = m_store.active()->libraryID;
    if (m_editsMessage && m_editsMessageLibraryID == here)
        return m_editsMessage;
    return m_messageLibraryID == here ? m_message : std::nullopt;
}

std::optional<QString> LibraryScreen::currentSongHere() const
{
    // The desk's current song is a song of the showfile it runs: another library, or a copy that shares the
    // songs' IDs, has no current song.
    if (m_store.deskLibrary(m_sync.storedShowfileLibraryID()) != m_store.active())
        return std::nullopt;
    return m_sync.currentSong();
}

void LibraryScreen::noteDeskErrors()
{
    const qint64 passedOn = m_sync.deskErrorsPassedOn();
    const QString &here = m_store.active()->libraryID;
    for (qint64 seq = std::max(m_errorsNoted, passedOn - qint64(m_sync.deskErrors().size())) + 1; seq <= passedOn;
         ++seq)
        m_errorLibrary.insert(seq, here);
    m_errorsNoted = passedOn;
    // The errors the desk sync no longer keeps are forgotten here too.
    const qint64 oldest = passedOn - qint64(m_sync.deskErrors().size());
    while (!m_errorLibrary.isEmpty() && m_errorLibrary.firstKey() <= oldest)
        m_errorLibrary.erase(m_errorLibrary.begin());
}

QStringList LibraryScreen::deskErrorsHere() const
{
    const QStringList &errors = m_sync.deskErrors();
    const QString &here = m_store.active()->libraryID;
    const qint64 first = m_sync.deskErrorsPassedOn() - qint64(errors.size()) + 1;
    QStringList shown;
    for (qsizetype i = 0; i < errors.size(); ++i) {
        if (m_errorLibrary.value(first + i, here) == here)
            shown << errors[i];
    }
    return shown;
}

bool LibraryScreen::waitsForDesk(const Song &song, bool thisShowfile) const
{
    return !SongEdits::onDesk(song) && !SongEdits::nameProblem(song.name) && (song.appOnly || thisShowfile);
}

std::vector<SongPtr> LibraryScreen::waitingForDesk() const
{
    std::vector<SongPtr> waiting;
    const bool thisShowfile = m_edits.deskView() == DeskView::thisShowfile;
    for (const SongPtr &song : m_store.active()->songs) {
        if (waitsForDesk(*song, thisShowfile))
            waiting.push_back(song);
    }
    return waiting;
}

std::vector<SongPtr> LibraryScreen::chosen() const
{
    std::vector<SongPtr> out;
    for (const SongPtr &song : m_shown) {
        if (m_selected.contains(song->uid))
            out.push_back(song);
    }
    return out;
}

void LibraryScreen::refresh()
{
    m_songsStale = true;
    refreshChanged();
}

void LibraryScreen::refreshChanged()
{
    const SongLibrary &library = *m_store.active();
    noteDeskErrors();
    const std::vector<SongPtr> edited = std::exchange(m_editedSongs, {});
    bool songs = std::exchange(m_songsStale, false) || m_presentedCurrentSong != currentSongHere();
    const bool reordered = std::exchange(m_shownStale, false);
    const bool rowsOnly = !songs && !reordered && !edited.empty() && placedAsBefore(edited);
    songs = songs || (!edited.empty() && !rowsOnly);
    const bool thisShowfile = m_edits.deskView() == DeskView::thisShowfile;
    if (songs) {
        computeShown();
        m_waiting.clear();
        for (const SongPtr &song : waitingForDesk())
            m_waiting.insert(song.get());
    } else if (rowsOnly) {
        for (const SongPtr &song : edited) {
            if (waitsForDesk(*song, thisShowfile))
                m_waiting.insert(song.get());
            else
                m_waiting.remove(song.get());
        }
    } else if (reordered) {
        // Which songs wait for the desk is the library's, whatever the search and the sort show.
        computeShown(true);
    }
    const qsizetype waitingCount = m_waiting.size();

    static_cast<TitleLabel *>(m_title)->setName(library.name);
    m_summary->setText(summary());
    m_frameRate->setMenuLabel(QStringLiteral("%1 fps").arg(library.timecodeFps));

    const auto sendLabel = [](qsizetype k) {
        return k == 1 ? QStringLiteral("Send 1 song to desk…") : QStringLiteral("Send %1 songs to desk…").arg(k);
    };
    // The room the send button takes when every song waits, measured again only for another count or font.
    const qsizetype most = std::max<qsizetype>(2, qsizetype(library.songs.size()));
    if (most != m_sendRoom.count || m_send->font() != m_sendRoom.font) {
        m_sendRoom = {most, m_send->font()};
        m_header->setRoomKeptFor(m_send, DeskButton::sizeFor(m_send->font(), sendLabel(most)).width());
    }
    m_send->setVisible(waitingCount > 0);
    const auto sendingLabel = [](qsizetype done, qsizetype all) {
        return QStringLiteral("Sending %1 of %2…").arg(done).arg(all);
    };
    if (const auto &progress = m_edits.sendProgress()) {
        m_send->setLabelsShown({sendLabel(progress->second), sendingLabel(progress->second, progress->second)});
        m_send->setLabel(sendingLabel(progress->first, progress->second));
        m_send->setAction({});
    } else if (waitingCount > 0) {
        const qsizetype k = waitingCount;
        m_send->setLabelsShown({sendLabel(k), sendingLabel(k, k)});
        m_send->setLabel(sendLabel(k));
        if (m_edits.deskProblem())
            m_send->setAction({});
        else
            m_send->setAction([this] { send(waitingForDesk()); });
    }

    if (m_sync.listPending()) {
        m_syncButton->setLabel(QStringLiteral("Syncing…"));
        m_syncButton->setAction({});
    } else {
        m_syncButton->setLabel(m_synced ? QStringLiteral("✓ Synced") : QStringLiteral("Sync from desk"));
        m_syncButton->setAction([this] { syncFromDesk(); });
    }

    const std::optional<QString> note = statusNote();
    m_status->setVisible(note.has_value());
    m_status->setText(note.value_or(QString()));
    m_status->setToolTip(note.value_or(QString()));

    const bool paused = m_link.paused();
    m_pausedBanner->setVisible(paused);
    const bool deskBanner = !paused && deskNotAnswering();
    m_deskBanner->setVisible(deskBanner);
    if (deskBanner) {
        m_deskBannerText->setText(
            m_link.status() == LinkStatus::notConfigured
                ? QStringLiteral("The desk isn't set up yet. Songs and shows are kept in the app.")
                : QStringLiteral("The desk isn't answering. Songs and shows are kept in the app, "
                                 "and nothing reaches the desk until it answers."));
    }
    const QStringList errors = deskErrorsHere();
    m_errorBanner->setVisible(!errors.isEmpty());
    const qsizetype earlier = std::max<qsizetype>(0, errors.size() - shownDeskErrors);
    for (qsizetype i = 0; i < m_errorLines.size(); ++i) {
        const qsizetype at = earlier + i;
        ElidingLabel *line = m_errorLines[i];
        line->setVisible(at < errors.size());
        line->setText(at < errors.size() ? QString(errors[at]).replace(u'\n', u' ') : QString());
    }
    m_errorsNotShown->setVisible(earlier > 0);
    m_errorsNotShown->setText(earlier == 1 ? QStringLiteral("and 1 earlier error")
                                           : QStringLiteral("and %1 earlier errors").arg(earlier));

    if (library.songs.empty()) {
        m_empty->setText(m_sync.silent() ? QStringLiteral("The desk didn't answer. Check the Console screen.")
                                         : QStringLiteral("No songs yet. Sync from desk to read the showfile, or add "
                                                          "a New Song."));
        m_body->setCurrentWidget(m_empty);
    } else {
        m_body->setCurrentWidget(m_table);
    }
    if (!songs && !rowsOnly && !reordered)
        return;
    m_presentedCurrentSong = currentSongHere();
    SongTableModel::Context context;
    context.fps = library.timecodeFps;
    context.deskView = m_edits.deskView();
    context.currentSong = m_presentedCurrentSong;
    context.selection = m_selected;
    if (rowsOnly)
        m_table->repaintSongs(edited, std::move(context));
    else
        m_table->present({m_shown, m_sort.column, m_sort.descending, std::move(context)});
}

bool LibraryScreen::stillShown() const
{
    return isVisible();
}

// --- Messages and sort ---------------------------------------------------------------------------------------

void LibraryScreen::say(const QString &text)
{
    m_editsMessage.reset();
    m_message = text;
    m_messageLibraryID = m_store.active()->libraryID;
    refresh();
}

void LibraryScreen::sortBy(LibrarySort::Value column)
{
    m_sort.descending = m_sort.column == column ? !m_sort.descending : false;
    m_sort.column = column;
    reorder();
}

void LibraryScreen::reorder()
{
    m_shownStale = true;
    refreshChanged();
}

// --- Selection -----------------------------------------------------------------------------------------------

void LibraryScreen::click(const QString &uid, Qt::KeyboardModifiers modifiers)
{
    const bool ctrl = modifiers & Qt::ControlModifier;
    const bool shift = modifiers & Qt::ShiftModifier;
    if (!ctrl && !shift && m_selection.size() >= 2 && m_selected.contains(uid)) {
        m_pendingPress = uid;
        m_anchor = uid;
        m_table->rows()->setFocus(Qt::MouseFocusReason);
        return;
    }
    const auto positionOf = [this](const QString &u) -> qsizetype {
        for (std::size_t i = 0; i < m_shown.size(); ++i) {
            if (m_shown[i]->uid == u)
                return qsizetype(i);
        }
        return -1;
    };
    const qsizetype anchorAt = shift && m_anchor ? positionOf(*m_anchor) : -1;
    const qsizetype at = anchorAt >= 0 ? positionOf(uid) : -1;
    if (shift && anchorAt >= 0 && at >= 0) {
        if (!ctrl) {
            m_selection.clear();
            m_selected.clear();
        }
        for (qsizetype i = std::min(anchorAt, at); i <= std::max(anchorAt, at); ++i) {
            const QString &u = m_shown[std::size_t(i)]->uid;
            if (!m_selected.contains(u)) {
                m_selection << u;
                m_selected.insert(u);
            }
        }
    } else {
        if (ctrl) {
            if (m_selected.contains(uid)) {
                m_selection.removeAll(uid);
                m_selected.remove(uid);
            } else {
                m_selection << uid;
                m_selected.insert(uid);
            }
        } else {
            m_selection = {uid};
            m_selected = {uid};
        }
        m_anchor = uid;
    }
    refresh();
    m_table->rows()->setFocus(Qt::MouseFocusReason);
}

void LibraryScreen::released(const QString &uid)
{
    if (m_pendingPress != uid)
        return;
    m_pendingPress.reset();
    m_selection = {uid};
    m_selected = {uid};
    refresh();
}

bool LibraryScreen::key(QKeyEvent *event)
{
    if (event->type() != QEvent::KeyPress || m_edits.sendProgress())
        return false;
    if (event->key() == Qt::Key_A && (event->modifiers() & Qt::ControlModifier)) {
        for (const SongPtr &song : m_shown) {
            if (!m_selected.contains(song->uid)) {
                m_selection << song->uid;
                m_selected.insert(song->uid);
            }
        }
        refresh();
        return true;
    }
    if (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) {
        const bool deskCanTake = !m_edits.deskProblem();
        std::vector<SongPtr> songs;
        for (const SongPtr &song : chosen()) {
            if (!SongEdits::onDesk(*song) || deskCanTake)
                songs.push_back(song);
        }
        if (!songs.empty())
            deleteSongs(songs);
        return true;
    }
    return false;
}

bool LibraryScreen::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
        if (copyPasteKeys(static_cast<QKeyEvent *>(event)))
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

bool LibraryScreen::copyPasteKeys(QKeyEvent *event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (modifiers != Qt::ControlModifier || (event->key() != Qt::Key_C && event->key() != Qt::Key_V))
        return false;
    if (!isVisible() || !window()->isActiveWindow() || DialogService::isOpenOver(this) || m_edits.sendProgress()
        || QApplication::activePopupWidget() || QApplication::activeModalWidget())
        return false;
    if (isTextField(QApplication::focusWidget()))
        return false;
    if (event->key() == Qt::Key_C)
        copyChosen();
    else
        importExport(QStringLiteral("paste"));
    return true;
}

void LibraryScreen::copyChosen()
{
    const std::vector<SongPtr> songs = chosen();
    if (songs.empty()) {
        say(QStringLiteral("Select the songs to copy first."));
        return;
    }
    QApplication::clipboard()->setText(LibraryExport::rows(songs, m_store.active()->timecodeFps));
    say(songs.size() == 1 ? QStringLiteral("Copied 1 song.") : QStringLiteral("Copied %1 songs.").arg(songs.size()));
}

// --- Row menu ------------------------------------------------------------------------------------------------
