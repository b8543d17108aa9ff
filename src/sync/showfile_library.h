#pragma once

#include "base/json.h"
#include "library/library_file.h"
#include "library/song_library.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

class Show;
class Song;

// One item read from a map of the showfile library: the item, or the problem that kept it from being read.
template <typename T>
struct ShowfileItemRead {
    std::optional<T> item;
    QString problem; // empty exactly when item is set
};

// The details of one song that the app and the showfile merge.
struct ShowfileFields {
    std::optional<double> timecodeStart; // seconds
    std::optional<int> durationSeconds;
    QString musicalKey; // empty when none
    QString notes;      // empty when none
    // Made from a song: true, or none when the click is off. Read: false and none both mean off.
    std::optional<bool> click;

    // The mergeable fields in the order of rows and conflicts: "TC start", "Length", "Key", "Notes", "Click".
    [[nodiscard]] static const QStringList &labels();

    [[nodiscard]] static ShowfileFields of(const Song &song);
    // A start that differs is taken and, for a song on the desk that gets one, marked unsent so it goes out.
    void applyTo(Song &song) const;
    // Each field given replaces this one's. A start, a length or a click given as none clears it; key and notes
    // given as none keep their text.
    [[nodiscard]] ShowfileFields copyWith(std::optional<std::optional<double>> newStart = std::nullopt,
                                          std::optional<std::optional<int>> newLength = std::nullopt,
                                          std::optional<QString> newKey = std::nullopt,
                                          std::optional<QString> newNotes = std::nullopt,
                                          std::optional<std::optional<bool>> newClick = std::nullopt) const;
    // This copy with the field of the label taken from other; a label other than the first four means "Click".
    [[nodiscard]] ShowfileFields withField(const QString &label, const ShowfileFields &other) const;
    [[nodiscard]] bool clickOn() const { return click.value_or(false); }

    // Every key, none as null.
    [[nodiscard]] JsonObject toJson() const;
    // fps is the copy's frame rate, which the start is held to.
    [[nodiscard]] static ShowfileItemRead<ShowfileFields> fromJson(const JsonObject &object, int fps);

    friend bool operator==(const ShowfileFields &a, const ShowfileFields &b);
};

struct ShowfileSongItem {
    QString key; // the song's uid
    // Only for a song that is only in the app; a song on the desk carries none of the three.
    std::optional<QString> name;
    std::optional<int> bpm;
    std::optional<int> songNumber;
    ShowfileFields fields;

    [[nodiscard]] JsonObject toJson() const;
    [[nodiscard]] static ShowfileItemRead<ShowfileSongItem> fromJson(const JsonObject &object, int fps);

    friend bool operator==(const ShowfileSongItem &a, const ShowfileSongItem &b);
};

struct ShowfileEntryItem {
    std::optional<QString> song; // the song's key; none for an entry without a song
    bool isCut = false;
    bool startsEncore = false;
    std::optional<QDateTime> playedAt;
    bool isAudible = false;

    [[nodiscard]] JsonObject toJson() const;
    [[nodiscard]] static ShowfileItemRead<ShowfileEntryItem> fromJson(const JsonObject &object);

    friend bool operator==(const ShowfileEntryItem &a, const ShowfileEntryItem &b);
};

struct ShowfileShowItem {
    QString key; // ShowfileLibrary::keyOfShow
    QString name;
    QDateTime date;
    QString venue;
    std::optional<QDateTime> doors;
    std::optional<QDateTime> stageTime;
    std::optional<QDateTime> curfew;
    std::vector<ShowfileEntryItem> entries; // in setlist order

    [[nodiscard]] JsonObject toJson() const;
    // now stands in for a date the map lacks.
    [[nodiscard]] static ShowfileItemRead<ShowfileShowItem> fromJson(const JsonObject &object, const QDateTime &now);

    friend bool operator==(const ShowfileShowItem &a, const ShowfileShowItem &b);
};

[[nodiscard]] size_t qHash(const ShowfileFields &fields, size_t seed = 0);
[[nodiscard]] size_t qHash(const ShowfileSongItem &item, size_t seed = 0);
[[nodiscard]] size_t qHash(const ShowfileEntryItem &item, size_t seed = 0);
[[nodiscard]] size_t qHash(const ShowfileShowItem &item, size_t seed = 0);

struct ShowfileLibraryRead;

// The copy of a library kept inside the desk's showfile, as a plain value: songs and shows by key, with no desk
// state and no references into the library. The same text is the showfile's copy and the library's agreed base.
class ShowfileLibrary final {
public:
    // Both lists are sorted by key in UTF-16 code units.
    ShowfileLibrary(QString libraryID, std::vector<ShowfileSongItem> songs, std::vector<ShowfileShowItem> shows,
                    int timecodeFPS, int format = 1);

    [[nodiscard]] static ShowfileLibrary of(const SongLibrary &library);
    // One line of compact JSON, keys sorted, none left out.
    [[nodiscard]] QString encode() const;
    // Reads outside text. now stands in for a show date the text lacks.
    [[nodiscard]] static ShowfileLibraryRead decode(const QString &text, const QDateTime &now);

    // Same library ID, frame rate, songs and shows; the format is not compared.
    [[nodiscard]] bool same(const ShowfileLibrary &other) const;

    // The show's creation time in whole seconds since 1970, as decimal text.
    [[nodiscard]] static QString keyOfShow(const Show &show);
    // Seconds since 2001-01-01T00:00:00Z.
    [[nodiscard]] static std::optional<double> dateValue(const std::optional<QDateTime> &time);
    // Local time; none for a value that is no number or no time a library file can hold.
    [[nodiscard]] static std::optional<QDateTime> dateFrom(const JsonValue &value);
    // Two times are the same when both are none or both are equal to the millisecond.
    [[nodiscard]] static bool sameTime(const std::optional<QDateTime> &a, const std::optional<QDateTime> &b);

    [[nodiscard]] ShowfileLibrary wholeSecondTimes() const;

    [[nodiscard]] int format() const { return m_format; }
    [[nodiscard]] const QString &libraryID() const { return m_libraryID; }
    [[nodiscard]] int timecodeFPS() const { return m_timecodeFPS; }
    [[nodiscard]] const std::vector<ShowfileSongItem> &songs() const { return m_songs; }
    [[nodiscard]] const std::vector<ShowfileShowItem> &shows() const { return m_shows; }

private:
    int m_format = 1;
    QString m_libraryID;
    int m_timecodeFPS = 30;
    std::vector<ShowfileSongItem> m_songs;
    std::vector<ShowfileShowItem> m_shows;
};

struct ShowfileLibraryRead {
    std::optional<ShowfileLibrary> library; // none when the text was refused
    std::optional<LibraryFileError> error;  // set exactly when library is none
};
