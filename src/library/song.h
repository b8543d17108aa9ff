#pragma once

#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>

// The values of one song, apart from what Song works out of them. Undo and the song table keep copies of some of
// them; tests/library/ui/song_fields_test.cpp names every one, so a new value cannot be forgotten in either copy.
struct SongValues {
    QString uid;
    bool appOnly = true;
    QString name;
    int bpm = 0; // 0 means none
    std::optional<int> songNumber;
    std::optional<int> sequenceNumber;
    std::optional<int> macroNumber;
    bool onDesk = false;
    std::optional<QDateTime> lastSeenOnDesk;
    QString musicalKey;
    bool click = false;
    bool archived = false;
    std::optional<int> durationSeconds;
    std::optional<double> timecodeStart; // seconds
    bool timecodeOnDesk = false;
    bool timecodeStartUnsent = false;
    bool nameUnsent = false;
    bool bpmUnsent = false;
    // What the desk last reported: the baseline that tells whether the desk's value moved since.
    std::optional<QString> deskName;
    std::optional<int> deskBPM;
    std::optional<double> deskTimecodeStart; // snapped to a frame
    QString notes;
    QDateTime createdAt;

    friend bool operator==(const SongValues &, const SongValues &) = default;
};

// One song of a library. Screens, controllers, setlist entries and undo hold the same object, change it in
// place and report the change to the library store.
class Song final : public SongValues {
public:
    // With a uid (the desk's song ID) the song is not app-only. With none it is app-only and gets an ID drawn
    // against nothing: only for a song that meets no library's songs before it is given another. The program
    // makes its own songs with made(). The caller gives the creation time (from its clock), normally cut by
    // wholeSecond.
    Song(QString name, QDateTime createdAt, int bpm = 0, std::optional<QString> givenUid = std::nullopt);

    // A song made in the app, app-only, under an ID drawn for it against the libraries it may meet (SongUidDraw).
    [[nodiscard]] static std::shared_ptr<Song> made(QString uid, QString name, QDateTime createdAt, int bpm = 0);

    // The name in the desk's form (deskSafeName), worked out again only once the name has changed: every desk list
    // compares it for every song. Not for use from another thread.
    [[nodiscard]] const QString &deskSafeName() const;
    // The name in lower case, as the song table searches and sorts it, worked out again only once the name has
    // changed: every search keystroke looks at every song. Not for use from another thread.
    [[nodiscard]] const QString &lowerName() const;

private:
    // The name the form was worked out for. It shares the name's text, so the name still holds that same text
    // exactly while it shares it: any change to the name gives it a text of its own.
    mutable QString m_deskSafeNameOf;
    mutable QString m_deskSafeName;
    mutable QString m_lowerNameOf; // shares the name's text in the same way
    mutable QString m_lowerName;
};

using SongPtr = std::shared_ptr<Song>;
