// What the song edits do about values the desk has not taken yet: the step after every desk song list, settling
// a difference the user decided, and the names and BPMs that undo and redo put back.

#include "console/console_link.h"
#include "desk/desk_sync.h"
#include "library/desk_list_merge.h"
#include "library/desk_names.h"
#include "library/library_store.h"
#include "library/song_library.h"
#include "sync/song_edits.h"

#include <algorithm>

namespace {

// A start goes out again after a song list at most once in this span, counting the sends of planTimecode.
constexpr qint64 startResendMs = 60'000;

} // namespace

void SongEdits::afterList(const std::vector<SongPtr> &resendStarts, const std::vector<SongPtr> &resendFields)
{
    applyCreatedDetails();
    pruneCreating();
    sendUnsentEdits(resendFields);
    sendUnsentStarts(resendStarts);
}

void SongEdits::sendUnsentEdits(const std::vector<SongPtr> &songs)
{
    if (deskProblem())
        return;
    for (const SongPtr &song : songs) {
        if (send(editLine(*song))) {
            song->nameUnsent = false;
            song->bpmUnsent = false;
        }
    }
}

void SongEdits::sendUnsentStarts(const std::vector<SongPtr> &songs)
{
    const qint64 now = link().clock().monotonicMs();
    if (deskProblem())
        return;
    for (const SongPtr &song : songs) {
        if (!song->timecodeStart)
            continue;
        const auto sent = m_startSentAt.constFind(song->uid);
        if (sent != m_startSentAt.constEnd() && now - *sent <= startResendMs)
            continue;
        m_startSentAt.insert(song->uid, now);
        (void)setTimecode(song->uid, song->durationSeconds, *song->timecodeStart);
    }
}

void SongEdits::settle(const DeskDifference &difference, bool takeDesk)
{
    const QString settled = openChoiceName(difference);
    std::vector<DeskDifference> remaining;
    for (const DeskDifference &d : m_store.deskDifferences()) {
        if (openChoiceName(d) != settled)
            remaining.push_back(d);
    }
    m_store.setDeskDifferences(std::move(remaining));

    const SongPtr song = library().song(difference.uid);
    if (!song)
        return;
    switch (difference.kind) {
    case DeskDifferenceKind::name:
        if (!difference.deskName)
            return;
        if (takeDesk)
            song->name = appName(*difference.deskName);
        song->nameUnsent = !takeDesk;
        song->deskName = difference.deskName;
        break;
    case DeskDifferenceKind::bpm:
        if (!difference.deskBPM)
            return;
        if (takeDesk)
            song->bpm = *difference.deskBPM;
        song->bpmUnsent = !takeDesk;
        song->deskBPM = difference.deskBPM;
        break;
    case DeskDifferenceKind::timecodeStart:
        if (takeDesk)
            song->timecodeStart = difference.deskStart;
        song->timecodeStartUnsent = !takeDesk;
        song->deskTimecodeStart = difference.deskStart;
        break;
    case DeskDifferenceKind::setlist: return; // the show sync settles the running order itself
    }
    m_store.changed();

    if (takeDesk)
        return;
    if (difference.kind == DeskDifferenceKind::timecodeStart) {
        sendUnsentStarts({song});
        return;
    }
    // A song with both a name and a BPM difference gets one command, once the last of them is settled.
    const std::vector<DeskDifference> &open = m_store.deskDifferences();
    const bool stillOpen =
        std::any_of(open.begin(), open.end(), [&](const DeskDifference &d) { return d.uid == song->uid; });
    if (!stillOpen)
        sendUnsentEdits({song});
}

void SongEdits::sendDeskFields(const std::vector<SongPtr> &songs)
{
    if (!deskProblem()) {
        for (const SongPtr &song : songs)
            (void)send(editLine(*song));
        return;
    }
    for (const SongPtr &song : songs)
        markWaiting(*song, song->deskName.value_or(deskSafeName(song->name)), song->deskBPM.value_or(song->bpm));
}
