// What the operator does to songs from the Song Library: the row menu and its choices, sending to the desk,
// duplicating, deleting, a sync from the desk, the frame rate, import and export.

#include "library/ui/library_screen.h"

#include "console/console_link.h"
#include "desk/desk_sync.h"
#include "library/library_store.h"
#include "library/song_library.h"
#include "library/ui/export_songs.h"
#include "library/ui/sheet_import_dialog.h"
#include "library/ui/song_form.h"
#include "library/ui/song_table.h"
#include "sync/song_edits.h"
#include "theme/ui/dialog_service.h"
#include "theme/ui/mac_menu.h"

#include <algorithm>
#include <optional>
#include <vector>

// Turns the operator's choices into calls on the song edits, the desk sync and the store, asking
// first where the desk or the library is about to lose or gain something. The row menu fixes its
// songs while it is built, menuChosen routes the choice, and the outcome ends in say or refresh.
// An answer may come after the page is gone, so the menu and dialog callbacks hold a QPointer and
// also ask stillShown before acting. Two flows span several calls: syncFromDesk arms syncAnswered
// through the desk sync's changed signal, and copyMade picks up the uid left in m_copyMade.
void LibraryScreen::menu(const SongPtr &song, QPoint globalPos, Qt::KeyboardModifiers modifiers)
{
    // A song outside the selection goes through the ordinary click first, with the same modifiers,
    // so the menu acts on what is then selected. A song already in the selection leaves it alone,
    // which lets one menu serve several songs.
    if (!m_selected.contains(song->uid))
        click(song->uid, modifiers);
    const std::vector<SongPtr> songs = chosen();
    if (songs.empty())
        return;
    const bool paused = m_link.paused();
    const QString suffix = paused ? QStringLiteral(" (desk link paused)") : QString();
    int onDesk = 0;
    std::vector<SongPtr> sendable;
    // Both flags can be set. With three songs of which one is archived, the menu offers "Archive 3
    // songs" and "Back in rotation", and either choice is run on all three.
    bool anyArchived = false;
    bool anyNotArchived = false;
    for (const SongPtr &s : songs) {
        if (SongEdits::onDesk(*s))
            ++onDesk;
        if (SongEdits::canSend(*s))
            sendable.push_back(s);
        (s->archived ? anyArchived : anyNotArchived) = true;
    }
    // A desk problem disables Delete only when at least one chosen song is on the desk. Songs held
    // just in the library can still be deleted while the desk can't be changed.
    const bool blocked = onDesk >= 1 && m_edits.deskProblem().has_value();
    const qsizetype n = qsizetype(songs.size());
    const qsizetype s = qsizetype(sendable.size());

    QList<MacMenuEntry> entries;
    // A single song that isn't on the desk keeps its send entry even when it can't be sent, merely
    // disabled. For several songs the entry appears only if some can be sent, and it counts those
    // alone: five chosen with two sendable reads "Send 2 to desk…". That entry is also disabled
    // while sendProgress reports a run.
    if (n == 1) {
        entries << MacMenuItem{QStringLiteral("edit"), QStringLiteral("Edit…")}
                << MacMenuItem{QStringLiteral("duplicate"), QStringLiteral("Duplicate")};
        if (!SongEdits::onDesk(*songs.front()))
            entries << MacMenuItem{QStringLiteral("send"), QStringLiteral("Send to desk…") + suffix, !paused && s >= 1};
    } else if (s >= 1) {
        entries << MacMenuItem{QStringLiteral("send"), QStringLiteral("Send %1 to desk…").arg(s) + suffix,
                               !paused && !m_edits.sendProgress()};
    }
    if (anyNotArchived) {
        entries << MacMenuItem{QStringLiteral("archive"),
                               n == 1 ? QStringLiteral("Archive") : QStringLiteral("Archive %1 songs").arg(n)};
    }
    if (anyArchived)
        entries << MacMenuItem{QStringLiteral("unarchive"), QStringLiteral("Back in rotation")};
    entries << MacMenuDivider{};
    const QString deleteSuffix = onDesk >= 1 ? suffix : QString();
    MacMenuItem deleteItem = n == 1
        ? namedMenuItem(QStringLiteral("delete"), QStringLiteral("Delete %1…") + deleteSuffix, songs.front()->name)
        : MacMenuItem{QStringLiteral("delete"), QStringLiteral("Delete %1 songs…").arg(n) + deleteSuffix};
    deleteItem.enabled = !blocked;
    deleteItem.destructive = true;
    entries << deleteItem;

    // The callback holds its own copies of both lists, so the choice applies to the songs the
    // entries were worded for, even if the selection has changed by the time it runs.
    QPointer<LibraryScreen> self(this);
    MacMenu::popup(globalPos, entries, this, [self, songs, sendable](std::optional<QVariant> value) {
        if (!value || !self || !self->stillShown())
            return;
        const QString choice = value->toString();
        // Sending gets the filtered list and the other choices get the full one, in step with the
        // counts in the labels: with five chosen and two sendable, send takes two and delete takes
        // five.
        self->menuChosen(choice, choice == QStringLiteral("send") ? sendable : songs);
    });
}

// Dispatches on the entry's string, and an unknown string does nothing. Edit and duplicate use the
// first song alone, which fits because the menu offers them for a single song.
void LibraryScreen::menuChosen(const QString &value, const std::vector<SongPtr> &songs)
{
    if (songs.empty())
        return;
    if (value == QStringLiteral("edit")) {
        SongForm::editSong(this, songs.front(), m_edits, m_store, m_link);
    } else if (value == QStringLiteral("duplicate")) {
        duplicate(songs.front());
    } else if (value == QStringLiteral("send")) {
        send(songs);
    } else if (value == QStringLiteral("archive") || value == QStringLiteral("unarchive")) {
        // One call serves both directions, with the flag true for archive and false for unarchive.
        // Text comes back only when there is something to tell the operator.
        if (std::optional<QString> text = m_edits.setArchived(songs, value == QStringLiteral("archive")))
            say(*text);
    } else if (value == QStringLiteral("delete")) {
        deleteSongs(songs);
    }
}

// --- Send, duplicate, delete ---------------------------------------------------------------------------------

void LibraryScreen::send(const std::vector<SongPtr> &songs)
{
    // Nothing is sent until the question is answered. The songs aren't tested with canSend here,
    // so the caller has to pass a list that is already filtered, as the row menu does.
    if (songs.empty())
        return;
    const bool one = songs.size() == 1;
    QString title;
    QString text;
    if (one) {
        const Song &song = *songs.front();
        title = QStringLiteral("Send %1 to the desk?").arg(song.name);
        const QString where = song.songNumber
            ? QStringLiteral("song %1 if it's free, otherwise the next free number").arg(*song.songNumber)
            : QStringLiteral("the next free song number");
        const QString after = song.appOnly
            ? QStringLiteral("It becomes a desk song under its own ID, so setlists and notes stay attached.")
            : QStringLiteral("It comes back under its old ID, so setlists and notes stay attached.");
        text = QStringLiteral("The desk plugin makes the page, macro, sequence, blank phaser and generator, as %1. %2")
                   .arg(where, after);
    } else {
        title = QStringLiteral("Send %1 songs to the desk?").arg(songs.size());
        int withStart = 0;
        // The two bounds are set together, so testing lowest later is enough before reading both.
        // The first number found seeds them through value_or: songs numbered 7, none and 3 give
        // 7–7, then no change, then 3–7. If no song has a number, both stay empty and the sentence
        // about numbers is left out.
        std::optional<int> lowest;
        std::optional<int> highest;
        for (const SongPtr &s : songs) {
            if (s->timecodeStart)
                ++withStart;
            if (s->songNumber) {
                lowest = std::min(lowest.value_or(*s->songNumber), *s->songNumber);
                highest = std::max(highest.value_or(*s->songNumber), *s->songNumber);
            }
        }
        text = QStringLiteral("The desk plugin makes each song's macro, page, sequence, phaser and generator. With "
                              "timecodes, each song also gets a timecode");
        // The sentence before this is still open, so the remark about TC starts can slot in; the
        // next append supplies its full stop in either case.
        if (withStart >= 1)
            text += QStringLiteral(" (starting at its TC start for the %1 that have one)").arg(withStart);
        text += QStringLiteral(". Leave them out if the timecodes come from Tallyframe. ");
        if (lowest)
            text += QStringLiteral("Song numbers from the library (%1–%2) where free, otherwise the next free one. ")
                        .arg(*lowest)
                        .arg(*highest);
        text += QStringLiteral("It sends about one a second, and pausing the desk link stops it.");
    }
    // The count carries its own leading space, so the labels read "Send without a timecode" for
    // one song and "Send 4 without timecodes" for four.
    const QString count = one ? QString() : QStringLiteral(" %1").arg(songs.size());
    // The answers: false sends without a timecode, true with one; none is Cancel.
    const std::vector<DialogAction> actions{
        {QStringLiteral("Cancel"), std::nullopt, ButtonKind::neutral, QStringLiteral("send-cancel")},
        {(one ? QStringLiteral("Send%1 without a timecode (Tallyframe)")
              : QStringLiteral("Send%1 without timecodes (Tallyframe)"))
             .arg(count),
         false, ButtonKind::neutral, QStringLiteral("send-plain")},
        {(one ? QStringLiteral("Send%1 with a timecode") : QStringLiteral("Send%1 with timecodes")).arg(count), true,
         ButtonKind::primary, QStringLiteral("send-timecode")},
    };
    QPointer<LibraryScreen> self(this);
    DialogService::of(this).ask(title, text, actions, this, [self, songs, one](std::optional<bool> answer) {
        // This tests whether there is an answer, not whether it is true. An answer of false is a
        // real choice, to send without a timecode, and must get past this check.
        if (!answer || !self || !self->stillShown())
            return;
        // A single send returns its problem straight away, so the result is shown here. Its
        // success text promises no more than that the request went out, since On desk waits for
        // the desk's confirmation. A send of several songs puts up no message from here.
        if (one) {
            const std::optional<QString> problem = self->m_edits.sendToDesk(songs.front(), *answer);
            self->say(problem.value_or(QStringLiteral("Sent %1 to the desk. It shows as On desk when the desk "
                                                      "confirms.")
                                           .arg(songs.front()->name)));
        } else {
            self->m_edits.sendAll(songs, *answer);
        }
    });
}

// A problem from duplicateOnDeskProblem doesn't stop the copy; it only skips the question about
// copying on the desk.
void LibraryScreen::duplicate(const SongPtr &song)
{
    const std::optional<QString> problem = m_edits.duplicateOnDeskProblem(*song);
    QPointer<LibraryScreen> self(this);
    // Shared by the direct path and the confirmed one. It tests self again because the confirmed
    // path runs it from the dialog's callback, and it captures the song by value so that it needs
    // nothing from this call's stack.
    const auto makeCopy = [self, song] {
        if (!self)
            return;
        if (std::optional<QString> text = self->m_edits.duplicate(song))
            self->say(*text);
    };
    if (problem) {
        makeCopy();
        return;
    }
    // The suggested number is used just for the wording, with "?" when there is none. It isn't
    // passed on to the edits' duplicate, which is given the song alone.
    const std::optional<int> number = m_edits.suggestedSongNumber();
    const QString text = QStringLiteral("This copies its sequences, phasers, generators, page and timecode into song "
                                        "%1's block.")
                             .arg(number ? QString::number(*number) : QStringLiteral("?"));
    DialogService::of(this).confirm(QStringLiteral("Duplicate %1 on the desk?").arg(song->name), text,
                                    QStringLiteral("Duplicate"), ButtonKind::primary, this, [self, makeCopy](bool yes) {
                                        if (yes && self && self->stillShown())
                                            makeCopy();
                                    });
}

// The number of songs on the desk, k, decides both the text and the buttons. For three songs with
// two on the desk, the title says 3, the text says "the 2 songs on the desk", and both ways of
// deleting are offered. With k at 0 there is just Cancel and a plain Delete, which answers true
// like the full delete.
void LibraryScreen::deleteSongs(const std::vector<SongPtr> &songs)
{
    if (songs.empty())
        return;
    int k = 0;
    for (const SongPtr &s : songs) {
        if (SongEdits::onDesk(*s))
            ++k;
    }
    QString text;
    if (k >= 1) {
        text = QStringLiteral("The desk plugin deletes %1 from the show: macro, page, timecode, and every sequence, "
                              "phaser and generator in its block (Oops on the desk undoes it). \"Desk only\" keeps %2 "
                              "in the library as \"Not on desk\", to send again later. ")
                   .arg(k == 1 ? QStringLiteral("the song") : QStringLiteral("the %1 songs on the desk").arg(k),
                        k == 1 ? QStringLiteral("it") : QStringLiteral("them"));
    }
    text +=
        QStringLiteral("Setlists that use deleted songs keep a \"Deleted from the library\" line. Deleting from the "
                       "library can't be undone.");
    const QString title = songs.size() == 1 ? QStringLiteral("Delete %1?").arg(songs.front()->name)
                                            : QStringLiteral("Delete %1 songs?").arg(songs.size());
    // The answers: false deletes from the desk only, true from the desk and the library.
    std::vector<DialogAction> actions{
        {QStringLiteral("Cancel"), std::nullopt, ButtonKind::neutral, QStringLiteral("delete-cancel")}};
    if (k >= 1) {
        actions.push_back({QStringLiteral("Delete from the desk only"), false, ButtonKind::destructive,
                           QStringLiteral("delete-desk-only")});
    }
    actions.push_back({k >= 1 ? QStringLiteral("Delete from the desk and the library") : QStringLiteral("Delete"), true,
                       ButtonKind::destructive, QStringLiteral("confirm-delete")});
    QPointer<LibraryScreen> self(this);
    DialogService::of(this).ask(title, text, actions, this, [self, songs](std::optional<bool> answer) {
        if (!answer || !self || !self->stillShown())
            return;
        const std::optional<QString> problem = self->m_edits.deleteSongs(songs, *answer);
        // After a desk-only delete the songs stay in the library, so the selection is kept. A full
        // delete empties it. The ordered list and the set hold the same uids and have to be
        // cleared together.
        if (*answer) {
            self->m_selection.clear();
            self->m_selected.clear();
        }
        if (problem)
            self->say(*problem);
        else
            self->refresh();
    });
}

// --- Sync, frame rate, import and export ---------------------------------------------------------------------

void LibraryScreen::syncFromDesk()
{
    // A refused request leaves everything as it was: no time is noted and nothing waits for an
    // answer.
    if (!m_sync.requestList(ListRequest{true, false}))
        return;
    m_syncTime = m_clock.now();
    // Pressing sync again while an answer is awaited renews the noted time but adds no second
    // connection, so syncAnswered still runs once per change.
    if (!m_awaitingSync) {
        m_awaitingSync = true;
        connect(&m_sync, &Observable::changed, this, &LibraryScreen::syncAnswered, Qt::UniqueConnection);
    }
    refresh();
}

// The changed signal may come for other reasons than the list, so this returns and stays connected
// for as long as the list is pending.
void LibraryScreen::syncAnswered()
{
    if (!m_awaitingSync || m_sync.listPending())
        return;
    // The wait ends before the result is judged, so a list that turns out missing or too old
    // doesn't leave the screen listening.
    m_awaitingSync = false;
    disconnect(&m_sync, &Observable::changed, this, &LibraryScreen::syncAnswered);
    const std::optional<QDateTime> &at = m_sync.lastListAt();
    // The list counts only if it is no older than the request. For a sync noted at 10:00:07, a
    // last list from 10:00:05 shows no synced mark, while one from 10:00:07 or later does.
    if (!stillShown() || !at || !m_syncTime || *at < *m_syncTime)
        return;
    m_synced = true;
    // The mark is dropped after 1500 ms whether or not the page is still shown; only the redraw
    // depends on that.
    m_syncedTimer = m_clock.singleShot(1500, this, [this] {
        m_synced = false;
        if (stillShown())
            refresh();
    });
    refresh();
}

// Requires an active library, since the pointer is dereferenced unchecked. Choosing the rate
// already set ends here, without a store change or a question.
void LibraryScreen::frameRateChosen(int fps)
{
    SongLibrary &library = *m_store.active();
    if (library.timecodeFps == fps)
        return;
    library.timecodeFps = fps;
    // The library takes the new rate and the store hears of it before the desk is considered, so
    // "Not now" or a closed dialog declines just the desk's part.
    m_store.changed();
    const qsizetype n = qsizetype(m_edits.timecodesOnDesk().size());
    if (n == 0)
        return;
    if (!m_link.paused() && !m_edits.deskProblem()) {
        QPointer<LibraryScreen> self(this);
        DialogService::of(this).ask(
            QStringLiteral("Change the desk's timecodes to %1 fps too?").arg(fps),
            QStringLiteral("The library now reads timecodes at %1 fps. The ones already on the desk stay at their old "
                           "frame rate unless you change them.")
                .arg(fps),
            {{QStringLiteral("Not now"), false, ButtonKind::neutral, QStringLiteral("fps-not-now")},
             {QStringLiteral("Change %1 timecodes").arg(n), true, ButtonKind::primary, QStringLiteral("fps-change")}},
            this, [self](std::optional<bool> answer) {
                // Comparing the optional with true rejects both "Not now" and a missing answer in
                // one test.
                if (answer == true && self && self->stillShown())
                    (void)self->m_edits.sendFrameRate();
            });
        return;
    }
    say(QStringLiteral("The %1 timecodes on the desk keep their old frame rate: the desk can't be changed right now.")
            .arg(n));
}

void LibraryScreen::importExport(const QString &value)
{
    QPointer<LibraryScreen> self(this);
    // Shared by the paste and file imports, which report back through it. An empty answer leaves
    // the status message untouched.
    const SheetAnswer answer = [self](std::optional<QString> text) {
        if (text && self && self->stillShown())
            self->say(*text);
    };
    if (value == QStringLiteral("paste")) {
        pasteSheet(this, m_edits, m_store, m_clock, answer);
    } else if (value == QStringLiteral("csv-in")) {
        openSheetFile(this, m_edits, m_store, m_platform, m_clock, answer);
    } else if (value == QStringLiteral("csv") || value == QStringLiteral("pdf")) {
        // Exports the songs as the page shows them, in that order, rather than going back to the
        // library for its full list. The flag picks PDF over CSV.
        exportSongs(this, m_shown, *m_store.active(), value == QStringLiteral("pdf"), m_platform, m_clock);
    } else if (value == QStringLiteral("import")) {
        // These hooks may be unset, and calling an empty std::function throws, so each is tested
        // before its call.
        if (onImportLibrary)
            onImportLibrary();
    } else if (value == QStringLiteral("export")) {
        if (onExportLibrary)
            onExportLibrary();
    } else if (value == QStringLiteral("scan")) {
        if (onOpenScan)
            onOpenScan();
    }
}

// --- A new copy ----------------------------------------------------------------------------------------------

void LibraryScreen::copyMade()
{
    // If the page isn't shown, m_copyMade is left in place so that a later call can still select
    // the copy. The local keeps the uid after the member is reset.
    const std::optional<QString> uid = m_copyMade;
    if (!uid || !stillShown())
        return;
    m_copyMade.reset();
    m_selection = {*uid};
    m_selected = {*uid};
    m_anchor = uid;
    m_nameEdit = uid;
    // The refresh comes before the name edit is posted, so the table has had its chance to take in
    // the new song before editName looks for it.
    refresh();
    QPointer<LibraryScreen> self(this);
    const QString copy = *uid;
    Clock::post(this, [self, copy] {
        // If another copy was made in the meantime, m_nameEdit holds the newer uid and this older
        // step gives way. After copies A and B, the step for A stops here and the one for B opens
        // the name editor.
        if (!self || self->m_nameEdit != copy)
            return;
        // Cleared before the page is checked, so a request that finds the page no longer shown is
        // dropped and doesn't linger.
        self->m_nameEdit.reset();
        if (self->stillShown())
            self->m_table->rows()->editName(copy);
    });
}
