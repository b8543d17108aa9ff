#include "library/desk_list_merge.h"

#include "base/text.h"
#include "library/desk_names.h"
#include "library/desk_song.h"
#include "library/song_library.h"
#include "library/timecode.h"
#include "library/whole_second.h"

#include <QHash>
#include <QSet>

namespace {

// What the merge does with one field on which the app and the desk disagree.
enum class Outcome { take, held, choose, send };

const QString nameLabel = QStringLiteral("Name");
const QString bpmLabel = QStringLiteral("BPM");
const QString startLabel = QStringLiteral("Timecode start");

struct MergeRun {
    std::optional<int> archiveMarker;
    bool paused = false;
    bool compareAll = false;
    const QSet<QString> &openChoices;
    int fps = 30;
    std::vector<DeskDifference> made;
    std::vector<SongPtr> fieldCandidates;
    QSet<const Song *> fieldCandidateSet;
    QSet<const Song *> withDifference;
    std::vector<SongPtr> startCandidates;
    bool changed = false;
    bool putChanged = false;
    // Whether the song being merged had a value changed.
    bool songChanged = false;

    // Set: a change worth reporting. Put: a change of a value the file keeps that is not reported.
    template <typename T, typename U>
    void set(T &field, const U &value)
    {
        if (field != value) {
            field = value;
            changed = true;
            songChanged = true;
        }
    }
    template <typename T, typename U>
    void put(T &field, const U &value)
    {
        if (field != value) {
            field = value;
            putChanged = true;
            songChanged = true;
        }
    }
    // A put of a text that takes the list's data when the characters are already the same, so the next list that
    // repeats the text (sharing it, as the desk sync reads it) is told the same without a look at them.
    void putText(std::optional<QString> &field, const QString &value)
    {
        if (field && sameText(*field, value)) {
            if (field->constData() != value.constData())
                *field = value;
            return;
        }
        field = value;
        putChanged = true;
        songChanged = true;
    }

    [[nodiscard]] Outcome decide(const Song &s, const QString &label, bool isNew, bool appUnsent,
                                 bool deskChanged) const
    {
        if (openChoices.contains(s.uid + u'-' + label))
            return Outcome::choose;
        if (paused && (appUnsent || deskChanged))
            return Outcome::held;
        if ((compareAll && !isNew) || (appUnsent && deskChanged))
            return Outcome::choose;
        if (appUnsent)
            return Outcome::send;
        return Outcome::take;
    }

    void addFieldCandidate(const SongPtr &s)
    {
        if (!fieldCandidateSet.contains(s.get())) {
            fieldCandidateSet.insert(s.get());
            fieldCandidates.push_back(s);
        }
    }

    DeskDifference difference(const Song &s, DeskDifferenceKind kind, const QString &label, QString appText,
                              QString deskText, bool appChanged, bool deskChanged, bool hadDeskValue)
    {
        withDifference.insert(&s);
        DeskDifference d;
        d.kind = kind;
        d.uid = s.uid;
        d.songName = s.name;
        d.label = label;
        d.appText = std::move(appText);
        d.deskText = std::move(deskText);
        d.appChanged = appChanged;
        d.deskChanged = deskChanged;
        d.hadDeskValue = hadDeskValue;
        return d;
    }

    void mergeName(const SongPtr &s, const DeskSong &desk, bool isNew)
    {
        // The same text has the same desk form, so a list that reports the app's own names needs no new text.
        const bool same = sameText(desk.name, s->name);
        if (same || s->deskSafeName() == deskSafeName(desk.name)) {
            if (same && s->name.constData() != desk.name.constData())
                s->name = desk.name; // the same characters, shared from now on
            put(s->nameUnsent, false);
            putText(s->deskName, desk.name);
            return;
        }
        const bool appUnsent = s->nameUnsent;
        const bool deskChanged = s->deskName && *s->deskName != desk.name;
        switch (decide(*s, nameLabel, isNew, appUnsent, deskChanged)) {
        case Outcome::take:
            set(s->name, appName(desk.name));
            putText(s->deskName, desk.name);
            break;
        case Outcome::send: addFieldCandidate(s); break;
        case Outcome::choose: {
            DeskDifference d = difference(*s, DeskDifferenceKind::name, nameLabel, s->name, appName(desk.name),
                                          appUnsent, deskChanged, s->deskName.has_value());
            d.deskName = desk.name;
            made.push_back(std::move(d));
            break;
        }
        case Outcome::held: break;
        }
    }

    void mergeBpm(const SongPtr &s, const DeskSong &desk, bool isNew)
    {
        if (s->bpm == desk.bpm) {
            put(s->bpmUnsent, false);
            put(s->deskBPM, desk.bpm);
            return;
        }
        const bool appUnsent = s->bpmUnsent;
        const bool deskChanged = s->deskBPM && *s->deskBPM != desk.bpm;
        switch (decide(*s, bpmLabel, isNew, appUnsent, deskChanged)) {
        case Outcome::take:
            set(s->bpm, desk.bpm);
            put(s->deskBPM, desk.bpm);
            break;
        case Outcome::send: addFieldCandidate(s); break;
        case Outcome::choose: {
            DeskDifference d = difference(*s, DeskDifferenceKind::bpm, bpmLabel, QString::number(s->bpm),
                                          QString::number(desk.bpm), appUnsent, deskChanged, s->deskBPM.has_value());
            d.deskBPM = desk.bpm;
            made.push_back(std::move(d));
            break;
        }
        case Outcome::held: break;
        }
    }

    // deskStart: the desk's start snapped to a frame of this library's rate; none when the desk gave none or
    // gave one that no timecode start can be.
    void mergeStart(const SongPtr &s, const std::optional<double> &deskStart, bool isNew)
    {
        if (!deskStart)
            return;
        const double deskValue = *deskStart;
        if (!s->timecodeStart) {
            set(s->timecodeStart, deskValue);
            put(s->timecodeStartUnsent, false);
            put(s->deskTimecodeStart, deskValue);
            return;
        }
        if (Timecode::same(fps, *s->timecodeStart, deskValue)) {
            put(s->timecodeStartUnsent, false);
            put(s->deskTimecodeStart, deskValue);
            return;
        }
        const bool appUnsent = s->timecodeStartUnsent;
        const bool deskChanged = s->deskTimecodeStart && !Timecode::same(fps, *s->deskTimecodeStart, deskValue);
        switch (decide(*s, startLabel, isNew, appUnsent, deskChanged)) {
        case Outcome::take:
            set(s->timecodeStart, deskValue);
            put(s->timecodeStartUnsent, false);
            put(s->deskTimecodeStart, deskValue);
            break;
        case Outcome::send: startCandidates.push_back(s); break;
        case Outcome::choose: {
            DeskDifference d =
                difference(*s, DeskDifferenceKind::timecodeStart, startLabel, Timecode::text(fps, *s->timecodeStart),
                           Timecode::text(fps, deskValue), appUnsent, deskChanged, s->deskTimecodeStart.has_value());
            d.deskStart = deskValue;
            made.push_back(std::move(d));
            break;
        }
        case Outcome::held: break;
        }
    }
};

} // namespace

DeskListMerged SongLibrary::merge(const DeskListMerge &list)
{
    const QList<DeskSong> &deskSongs = list.songs;
    const std::optional<int> archiveMarker = list.archiveMarker;
    const QDateTime &now = list.now;
    MergeRun run{archiveMarker, list.paused, list.compareAll, list.openChoices, timecodeFps, {}, {}, {}, {}, {},
                 false,         false};
    DeskListMerged merged;

    // Each uid leads to the first song of that uid, as song() finds it, by its place in the songs; whether the list
    // names that uid is kept by place.
    m_uidIndex.follow(songs);
    std::vector<bool> listed(songs.size());
    const QDateTime created = wholeSecond(now);

    // A song macro copied by hand on the desk carries the same uid: the first entry of a uid is the song, and a
    // later one is passed over, or each list would move the song back and forth between the two. Only an entry
    // of the list marks its uid's first song as listed, so a song already listed is one an earlier entry merged.
    int newCount = 0;
    std::vector<SongPtr> valuesChanged;
    std::size_t likely = 0; // the place after the last song found
    for (const DeskSong &desk : deskSongs) {
        const std::optional<std::size_t> found = m_uidIndex.find(desk.uid, likely);
        if (found)
            likely = *found + 1;
        const bool isNew = !found;
        SongPtr s;
        if (isNew) {
            s = std::make_shared<Song>(appName(desk.name), created, 0, desk.uid);
            listed.push_back(true);
            songs.push_back(s);
            m_uidIndex.append(s);
            run.changed = true;
            ++newCount;
        } else {
            if (listed[*found])
                continue;
            listed[*found] = true;
            s = songs[*found];
            run.songChanged = false;
            run.set(s->appOnly, false);
        }

        run.mergeName(s, desk, isNew);
        run.mergeBpm(s, desk, isNew);
        const std::optional<double> deskStart =
            desk.timecodeStart ? Timecode::onFrame(*desk.timecodeStart, timecodeFps) : std::nullopt;
        run.mergeStart(s, deskStart, isNew);

        run.set(s->songNumber, std::optional<int>(desk.songNumber));
        run.set(s->sequenceNumber, std::optional<int>(desk.sequenceNumber));
        run.put(s->macroNumber, std::optional<int>(desk.macroNumber));
        if (archiveMarker)
            run.put(s->archived, *archiveMarker >= 1 && *archiveMarker < desk.macroNumber);
        run.set(s->timecodeOnDesk, deskStart.has_value());
        run.set(s->onDesk, true);
        s->lastSeenOnDesk = now;
        if (!isNew && run.songChanged)
            valuesChanged.push_back(s);
    }

    for (const SongPtr &s : run.fieldCandidates) {
        if (!run.withDifference.contains(s.get()))
            merged.resendFields.push_back(s);
    }
    merged.resendStarts = std::move(run.startCandidates);
    merged.differences = std::move(run.made);

    int goneCount = 0;
    for (std::size_t i = 0; i < songs.size(); ++i) {
        Song *s = songs[i].get();
        if (!s->appOnly && s->onDesk && !listed[m_uidIndex.firstOfPlace(i)]) {
            s->onDesk = false;
            run.changed = true;
            ++goneCount;
            valuesChanged.push_back(songs[i]);
        }
    }
    if (newCount == 0)
        merged.valuesChanged = std::move(valuesChanged);

    merged.keptChanged = run.putChanged;
    if (!run.changed && !list.firstList)
        return merged;
    QString summary = QStringLiteral("Song list from the desk: %1 songs").arg(deskSongs.size());
    if (newCount > 0)
        summary += QStringLiteral(", %1 new").arg(newCount);
    if (goneCount > 0)
        summary += QStringLiteral(", %1 no longer on the desk").arg(goneCount);
    summary += u'.';
    merged.summary = std::move(summary);
    return merged;
}
