#pragma once

#include <QString>
#include <QStringList>

#include <optional>

enum class DeskDifferenceKind { name, bpm, timecodeStart, setlist };

// One open disagreement between the app and the desk. A value: made whole, never changed, dropped when settled.
struct DeskDifference {
    DeskDifferenceKind kind = DeskDifferenceKind::name;
    QString uid;      // the song's uid; "set" for the running order
    QString songName; // the song's name in the app; for the running order the show's name
    QString label;    // "Name", "BPM", "Timecode start" or "Running order"
    QString appText;
    QString deskText;
    std::optional<QString> deskName;        // name kind only: exactly as the desk reported it
    std::optional<int> deskBPM;             // bpm kind only
    std::optional<double> deskStart;        // timecodeStart kind only: seconds, snapped to a frame
    std::optional<QStringList> deskSetlist; // setlist kind only: the desk's running order
    bool appChanged = false;                // the app held an unsent value of this field
    bool deskChanged = false;               // the desk's value moved since the app last saw it
    bool hadDeskValue = false;              // the app had seen a desk value of this field before

    friend bool operator==(const DeskDifference &, const DeskDifference &) = default;
};
