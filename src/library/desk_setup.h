#pragma once

#include "base/json.h"
#include "library/song_numbers.h"
#include "library/stored_views.h"

#include <QByteArray>
#include <QHashFunctions>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

struct DeskMacroLineRead;
struct DeskSetupRead;

// One command line of a desk macro. Every line object has its own identity, which editors key their per-line
// state by: a copy gets a new one, a move keeps it. The identity is never compared, written or sent.
class DeskMacroLine final {
public:
    DeskMacroLine();
    explicit DeskMacroLine(QString command, QString note = {}, bool on = true);
    DeskMacroLine(const DeskMacroLine &other);
    DeskMacroLine(DeskMacroLine &&other) noexcept = default;
    DeskMacroLine &operator=(const DeskMacroLine &other);
    DeskMacroLine &operator=(DeskMacroLine &&other) noexcept = default;
    ~DeskMacroLine() = default;

    [[nodiscard]] quint64 identity() const { return m_identity; }
    [[nodiscard]] DeskMacroLine copy() const { return *this; }

    // {"command", "note", "on"}.
    [[nodiscard]] JsonObject toJson() const;
    // A missing or null member takes its default (empty texts, on).
    [[nodiscard]] static DeskMacroLineRead fromJson(const JsonObject &object);

    friend bool operator==(const DeskMacroLine &a, const DeskMacroLine &b)
    {
        return a.command == b.command && a.note == b.note && a.on == b.on;
    }
    friend size_t qHash(const DeskMacroLine &line, size_t seed = 0)
    {
        return qHashMulti(seed, line.command, line.note, line.on);
    }

    // One grandMA3 command line; it may use $SongName, $SongUID, $SongID, $SongBPM and $SongPageID.
    QString command;
    QString note;
    bool on = true; // travels to the desk with the line

private:
    quint64 m_identity;
};

class DeskMacro final {
public:
    DeskMacro() = default;
    explicit DeskMacro(QString name, std::vector<DeskMacroLine> lines = {})
        : name(std::move(name)), lines(std::move(lines))
    {}

    // Every line of the copy has a new identity.
    [[nodiscard]] DeskMacro copy() const { return *this; }

    friend bool operator==(const DeskMacro &, const DeskMacro &) = default;
    friend size_t qHash(const DeskMacro &macro, size_t seed = 0)
    {
        return qHashRange(macro.lines.begin(), macro.lines.end(), qHash(macro.name, seed));
    }

    QString name;
    std::vector<DeskMacroLine> lines;
};

struct DeskMacroLineRead {
    std::optional<DeskMacroLine> line;
    QString problem; // a member of the wrong type; empty when line is set
};

// The macros a library keeps on the desk. Only "SongStart", "WindowScroll" and "Song Macro" go to the desk; the
// text form of those three is what the desk checksums, so it is exact to the byte.
class DeskSetup final {
public:
    // The three macros that go to the desk, in their normal order.
    static constexpr QLatin1StringView songStart{"SongStart"};
    static constexpr QLatin1StringView windowScroll{"WindowScroll"};
    static constexpr QLatin1StringView songMacro{"Song Macro"};

    DeskSetup() = default;
    explicit DeskSetup(std::vector<DeskMacro> macros) : macros(std::move(macros)) {}

    // Today's built-in setup, new objects on every call.
    [[nodiscard]] static DeskSetup builtIn();
    // The built-ins of earlier versions that are still recognised, as (version, setup).
    [[nodiscard]] static const std::vector<std::pair<QString, DeskSetup>> &earlierBuiltIns();

    // Every line of the copy has a new identity.
    [[nodiscard]] DeskSetup copy() const { return *this; }
    // The first macro of that name, or none.
    [[nodiscard]] const DeskMacro *macro(const QString &name) const;
    [[nodiscard]] DeskMacro *macro(const QString &name);
    // Replaces every macro of the macro's name by it, then orders SongStart, WindowScroll, Song Macro, the rest.
    // A macro moved in keeps its lines' identities.
    void set(DeskMacro macro);
    // Exactly the three fixed macros in order, each the first of its name here or else the built-in's.
    [[nodiscard]] DeskSetup normalized() const;
    // A copy whose SongStart page-range line is moved from the old layout to these numbers.
    [[nodiscard]] DeskSetup withSongNumbers(const SongNumbers &numbers,
                                            const SongNumbers &old = SongNumbers::standard()) const;

    // The setup with each macro that an earlier built-in had replaced by today's built-in macro.
    [[nodiscard]] static DeskSetup withTodaysStandard(DeskSetup setup);
    // The version of the earlier built-in, moved to these numbers, whose macro of that name has these lines.
    [[nodiscard]] static std::optional<QString> earlierVersion(const DeskMacro &macro, const SongNumbers &numbers);

    // The default for new libraries, kept in appPrefs; the built-in when there is none or it cannot be read.
    [[nodiscard]] static DeskSetup savedDefault();
    // Stores the setup as the default (the empty text for the built-in). None when there is no appPrefs, else
    // whether the preference took it.
    static std::optional<bool> saveDefault(const DeskSetup &setup);

    // {"macros": [{"name", "lines": [{"command", "note", "on"}]}]}, every macro included.
    [[nodiscard]] JsonObject toJson() const;
    [[nodiscard]] static DeskSetupRead fromJson(const JsonValue &value);

    // The text form of the fixed macros present, in fixed order (all of them, or those named in only).
    [[nodiscard]] QString text() const;
    [[nodiscard]] QString text(const QStringList &only) const;
    [[nodiscard]] static QString macroText(const DeskMacro &macro);
    // Reads a text form back; records it does not know are skipped, so it never fails.
    [[nodiscard]] static DeskSetup parse(const QString &text);
    // DJB2 over the UTF-8 bytes, eight lower-case hexadecimal digits.
    [[nodiscard]] static QString checksumOf(const QString &text);
    // The same over the bytes as they are.
    [[nodiscard]] static QString checksumOf(const QByteArray &bytes);
    [[nodiscard]] QString checksum() const { return checksumOf(text()); }

    // The stored-views argument of a macro's scroll line, the fixed lines of song macros and the explanation of a
    // difference (stored_views.cpp).
    [[nodiscard]] static std::optional<StoredViews> storedViews(const std::vector<DeskMacroLine> &lines);
    static void setStoredViews(const std::optional<StoredViews::Ranges> &ranges, std::vector<DeskMacroLine> &lines);
    [[nodiscard]] static QString scrollArgument(const std::optional<StoredViews::Ranges> &ranges);
    struct SongMacroLines {
        QStringList head;
        QStringList tail;
    };
    [[nodiscard]] static SongMacroLines songMacroFixed(qint64 bpm, const QString &name, qint64 pageNumber,
                                                       qint64 mainSequence, const QString &songID);
    [[nodiscard]] static QString reason(const DeskMacro &app, const DeskMacro *desk, const SongNumbers &numbers);

    // Equal when their text forms are.
    friend bool operator==(const DeskSetup &a, const DeskSetup &b) { return a.text() == b.text(); }
    friend size_t qHash(const DeskSetup &setup, size_t seed = 0) { return qHash(setup.text(), seed); }

    std::vector<DeskMacro> macros;

private:
    // Same commands and on flags line for line; notes do not count.
    [[nodiscard]] static bool sameLines(const DeskMacro &macro, const DeskMacro *other);
    // The first line whose command is the plugin's scroll line, and where its argument stands in the command.
    struct ScrollMatch {
        size_t index = 0;
        qsizetype argumentStart = 0;
        qsizetype argumentLength = 0;
        QString argument;
    };
    [[nodiscard]] static std::optional<ScrollMatch> scrollArgument(const std::vector<DeskMacroLine> &lines);
};

struct DeskSetupRead {
    std::optional<DeskSetup> setup; // none with no problem: the value is not an object
    QString problem;                // a member of the wrong type
};
