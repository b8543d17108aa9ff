/*
 * Builds the desk's macro setup, turns it into JSON for the preferences and into tab-separated
 * text for comparison and checksums, and reads both forms back. A stored default passes through
 * the JSON reader, is reduced to the three fixed macros, and then has macros that still equal an
 * earlier built-in replaced by today's. The fixed name list sets the order for sorting, reducing
 * and writing, so changing it alters the text and with it the checksum. The line identity counter
 * is shared by all setups.
 */
#include "library/desk_setup.h"

#include "base/prefs_store.h"

#include <algorithm>
#include <atomic>

namespace {

quint64 newIdentity()
{
    static std::atomic<quint64> next{1};
    // Relaxed order is enough: the atomic add alone makes the numbers distinct across threads, and
    // no other data is published through the counter.
    return next.fetch_add(1, std::memory_order_relaxed);
}

const QStringList &fixedNames()
{
    static const QStringList names = {DeskSetup::songStart, DeskSetup::windowScroll, DeskSetup::songMacro};
    return names;
}

int rank(const QString &name)
{
    // The fixed names rank 0, 1 and 2 and any other name 99, so unknown macros tie and a stable
    // sort leaves them in their present order behind the three.
    const qsizetype index = fixedNames().indexOf(name);
    return index < 0 ? 99 : int(index);
}

DeskMacroLine line(const char *command, const char *note = "")
{
    return DeskMacroLine(QString::fromUtf8(command), QString::fromUtf8(note));
}

// Today's SongStart without its sixth line is the built-in of 0.4.168.
std::vector<DeskMacroLine> songStartLines(bool withTimecodeRewind)
{
    std::vector<DeskMacroLine> lines;
    lines.push_back(line(R"(Select Sequence $"SongName")"));
    lines.push_back(line(R"(Top Sequence $"SongName")"));
    lines.push_back(line(R"(Page $"SongName")"));
    lines.push_back(line(R"(FaderMaster Sequence $"SongName" At 100)"));
    lines.push_back(line("Off Timecode *"));
    // With the flag the list has 11 lines, without it 10. The other lines are shared with the
    // earlier built-in, so editing one here also changes what an old macro is compared with, and
    // stored copies of the old text would no longer be recognised.
    if (withTimecodeRewind)
        lines.push_back(line("<<< Timecode 1 Thru"));
    lines.push_back(line(R"(Select Timecode $"SongName")"));
    lines.push_back(line(R"(Go+ Timecode $"SongName")"));
    // The page range is written for the standard layout; withSongNumbers passes the command
    // through pageRange to fit another one.
    lines.push_back(line(R"(Off Page 101 Thru 199 - $"SongName"."*")"));
    lines.push_back(line(R"(Master 3."SongBPM" At BPM $SongBPM)"));
    lines.push_back(line(R"(Macro "WindowScroll")"));
    return lines;
}

// TAB, CR and LF would break the records, so each becomes one blank; nothing else is touched.
QString clean(QString text)
{
    for (QChar &c : text) {
        if (c == u'\t' || c == u'\r' || c == u'\n')
            c = u' ';
    }
    return text;
}

// A member that is absent or null takes the default; one of another type is the problem.
bool readText(const JsonObject &object, const QString &key, QString &out, QString &problem)
{
    const JsonValue *value = object.find(key);
    if (!value || value->isNull())
        return true;
    if (!value->isString()) {
        problem = QStringLiteral("desk setup: \"%1\" is not a text").arg(key);
        return false;
    }
    out = value->toString();
    return true;
}

const JsonValue::Array *readArray(const JsonObject &object, const QString &key, QString &problem)
{
    // An absent list is answered with a shared empty one, which keeps the null pointer free to
    // mean a wrong type. Otherwise the result points into the object and must not outlive it.
    static const JsonValue::Array empty;
    const JsonValue *value = object.find(key);
    if (!value || value->isNull())
        return &empty;
    if (!value->isArray()) {
        problem = QStringLiteral("desk setup: \"%1\" is not a list").arg(key);
        return nullptr;
    }
    return &value->toArray();
}

} // namespace

// --- Lines ---

DeskMacroLine::DeskMacroLine() : m_identity(newIdentity())
{}

DeskMacroLine::DeskMacroLine(QString command, QString note, bool on)
    : command(std::move(command)), note(std::move(note)), on(on), m_identity(newIdentity())
{}

// A member-wise copy would duplicate the number, and two lines would then share one editor state.
DeskMacroLine::DeskMacroLine(const DeskMacroLine &other)
    : command(other.command), note(other.note), on(other.on), m_identity(newIdentity())
{}

DeskMacroLine &DeskMacroLine::operator=(const DeskMacroLine &other)
{
    if (this != &other) {
        command = other.command;
        note = other.note;
        on = other.on;
        // The target now holds another line's content, so state keyed by its old number must not
        // carry over. Assigning a line to itself skips this and keeps the number.
        m_identity = newIdentity();
    }
    return *this;
}

JsonObject DeskMacroLine::toJson() const
{
    return JsonObject{{QStringLiteral("command"), command}, {QStringLiteral("note"), note}, {QStringLiteral("on"), on}};
}

DeskMacroLineRead DeskMacroLine::fromJson(const JsonObject &object)
{
    DeskMacroLine result;
    QString problem;
    if (!readText(object, QStringLiteral("command"), result.command, problem)
        || !readText(object, QStringLiteral("note"), result.note, problem))
        return {std::nullopt, problem};
    const JsonValue *on = object.find(QStringLiteral("on"));
    if (on && !on->isNull()) {
        if (!on->isBool())
            return {std::nullopt, QStringLiteral("desk setup: \"on\" is not true or false")};
        result.on = on->toBool();
    }
    return {std::move(result), {}};
}

// --- The built-in setups ---

DeskSetup DeskSetup::builtIn()
{
    std::vector<DeskMacro> macros;
    macros.emplace_back(songStart, songStartLines(true));
    macros.emplace_back(
        windowScroll,
        std::vector<DeskMacroLine>{line(R"(Plugin "Bandwing" "scroll")",
                                        "Scrolls the song's sequence, phaser and generator pools on every screen")});
    // The three macros call one another by name: Song Macro runs SongStart, whose last line runs
    // WindowScroll. Renaming one means changing the command that calls it.
    macros.emplace_back(songMacro, std::vector<DeskMacroLine>{line(R"(Macro "SongStart")")});
    return DeskSetup(std::move(macros));
}

const std::vector<std::pair<QString, DeskSetup>> &DeskSetup::earlierBuiltIns()
{
    static const std::vector<std::pair<QString, DeskSetup>> setups = [] {
        std::vector<std::pair<QString, DeskSetup>> list;
        std::vector<DeskMacro> macros;
        // This setup holds SongStart alone, so a macro of another name finds no counterpart and is
        // not taken for an earlier built-in.
        macros.emplace_back(songStart, songStartLines(false));
        list.emplace_back(QStringLiteral("0.4.168"), DeskSetup(std::move(macros)));
        return list;
    }();
    return setups;
}

bool DeskSetup::sameLines(const DeskMacro &macro, const DeskMacro *other)
{
    // The sizes must agree before std::equal runs, because it takes no end for the second range
    // and would read past a shorter one.
    if (!other || other->lines.size() != macro.lines.size())
        return false;
    return std::equal(
        macro.lines.begin(), macro.lines.end(), other->lines.begin(),
        [](const DeskMacroLine &a, const DeskMacroLine &b) { return a.command == b.command && a.on == b.on; });
}

std::optional<QString> DeskSetup::earlierVersion(const DeskMacro &macro, const SongNumbers &numbers)
{
    for (const auto &[version, setup] : earlierBuiltIns()) {
        // The earlier setup is moved to the given layout first, since a macro kept in that layout
        // has its page range rewritten and would not match the standard text.
        const DeskSetup moved = setup.withSongNumbers(numbers);
        if (sameLines(macro, moved.macro(macro.name)))
            return version;
    }
    return std::nullopt;
}

DeskSetup DeskSetup::withTodaysStandard(DeskSetup setup)
{
    const DeskSetup today = builtIn();
    for (DeskMacro &macro : setup.macros) {
        // One changed command or one line switched off fails the match, so such a macro stays as
        // the user left it. Today's own SongStart, 11 lines against 10, fails on the count.
        if (!earlierVersion(macro, SongNumbers::standard()))
            continue;
        if (const DeskMacro *current = today.macro(macro.name))
            macro = current->copy();
    }
    return setup;
}

// --- Operations ---

const DeskMacro *DeskSetup::macro(const QString &name) const
{
    const auto it = std::find_if(macros.begin(), macros.end(), [&](const DeskMacro &m) { return m.name == name; });
    return it == macros.end() ? nullptr : &*it;
}

DeskMacro *DeskSetup::macro(const QString &name)
{
    // Casting const away is allowed because this overload runs on a non-const setup. The pointer
    // holds until the macros vector is changed.
    return const_cast<DeskMacro *>(std::as_const(*this).macro(name));
}

void DeskSetup::set(DeskMacro macro)
{
    // The macro was taken by value, so its name stays valid while the old entries are erased.
    std::erase_if(macros, [&](const DeskMacro &m) { return m.name == macro.name; });
    macros.push_back(std::move(macro));
    std::stable_sort(macros.begin(), macros.end(),
                     [](const DeskMacro &a, const DeskMacro &b) { return rank(a.name) < rank(b.name); });
}

DeskSetup DeskSetup::normalized() const
{
    const DeskSetup standard = builtIn();
    std::vector<DeskMacro> result;
    for (const QString &name : fixedNames()) {
        const DeskMacro *own = macro(name);
        // The built-in holds all three fixed names, so this lookup cannot give null. Macros of
        // other names and later duplicates are left behind.
        result.push_back(own ? own->copy() : *standard.macro(name));
    }
    return DeskSetup(std::move(result));
}

DeskSetup DeskSetup::withSongNumbers(const SongNumbers &numbers, const SongNumbers &old) const
{
    DeskSetup result = copy();
    if (DeskMacro *start = result.macro(songStart)) {
        for (DeskMacroLine &line : start->lines)
            line.command = numbers.pageRange(line.command, old);
    }
    return result;
}

// --- The saved default ---

DeskSetup DeskSetup::savedDefault()
{
    const PrefsStore *prefs = appPrefs();
    if (!prefs)
        return builtIn();
    const std::optional<QString> stored = prefs->getString(PrefsStore::defaultDeskSetup);
    // The empty text is how saveDefault records the built-in.
    if (!stored || stored->isEmpty())
        return builtIn();
    const JsonReadResult json = readJson(stored->toUtf8());
    if (!json.value)
        return builtIn();
    const DeskSetupRead read = fromJson(*json.value);
    if (!read.setup)
        return builtIn();
    // Reducing comes first, so a macro missing from the stored default is filled in from the
    // built-in before the comparison with earlier ones.
    return withTodaysStandard(read.setup->normalized());
}

std::optional<bool> DeskSetup::saveDefault(const DeskSetup &setup)
{
    PrefsStore *prefs = appPrefs();
    if (!prefs)
        return std::nullopt;
    // Equality goes by the text form: notes and on flags count, macros outside the fixed three do
    // not. Storing no lines lets the default follow the built-in when that changes.
    if (setup == builtIn())
        return prefs->setString(PrefsStore::defaultDeskSetup, QString());
    return prefs->setString(PrefsStore::defaultDeskSetup,
                            QString::fromUtf8(writeJson(setup.toJson(), JsonFormat::Compact)));
}

// --- JSON form ---

JsonObject DeskSetup::toJson() const
{
    JsonValue::Array macroValues;
    for (const DeskMacro &m : macros) {
        JsonValue::Array lineValues;
        for (const DeskMacroLine &l : m.lines)
            lineValues.emplace_back(l.toJson());
        macroValues.emplace_back(
            JsonObject{{QStringLiteral("name"), m.name}, {QStringLiteral("lines"), std::move(lineValues)}});
    }
    return JsonObject{{QStringLiteral("macros"), std::move(macroValues)}};
}

DeskSetupRead DeskSetup::fromJson(const JsonValue &value)
{
    if (!value.isObject())
        return {};
    QString problem;
    const JsonValue::Array *macroValues = readArray(value.toObject(), QStringLiteral("macros"), problem);
    if (!macroValues)
        return {std::nullopt, problem};
    // The first member of a wrong type abandons the read, so a partly filled setup is never
    // returned. Names are not checked: unknown and repeated ones are kept until normalized drops
    // them.
    DeskSetup setup;
    for (const JsonValue &macroValue : *macroValues) {
        if (!macroValue.isObject())
            return {std::nullopt, QStringLiteral("desk setup: a macro is not an object")};
        const JsonObject &object = macroValue.toObject();
        DeskMacro macro;
        if (!readText(object, QStringLiteral("name"), macro.name, problem))
            return {std::nullopt, problem};
        const JsonValue::Array *lineValues = readArray(object, QStringLiteral("lines"), problem);
        if (!lineValues)
            return {std::nullopt, problem};
        for (const JsonValue &lineValue : *lineValues) {
            if (!lineValue.isObject())
                return {std::nullopt, QStringLiteral("desk setup: a macro line is not an object")};
            DeskMacroLineRead line = DeskMacroLine::fromJson(lineValue.toObject());
            if (!line.line)
                return {std::nullopt, line.problem};
            macro.lines.push_back(std::move(*line.line));
        }
        setup.macros.push_back(std::move(macro));
    }
    return {std::move(setup), {}};
}

// --- Text form ---

QString DeskSetup::text() const
{
    return text(fixedNames());
}

QString DeskSetup::text(const QStringList &only) const
{
    QString result;
    // Walking the fixed names rather than the caller's list keeps the order the same however that
    // list is sorted, and a name repeated in it is written once.
    for (const QString &name : fixedNames()) {
        if (!only.contains(name))
            continue;
        if (const DeskMacro *m = macro(name))
            result += macroText(*m);
    }
    return result;
}

QString DeskSetup::macroText(const DeskMacro &macro)
{
    QString result = QStringLiteral("M\t");
    result += macro.name;
    result += u'\n';
    for (const DeskMacroLine &line : macro.lines) {
        // An empty note still takes up its field, so the command always starts at the fourth. With
        // | for a tab, the built-in Song Macro line reads L|1||Macro "SongStart".
        result += line.on ? QStringLiteral("L\t1\t") : QStringLiteral("L\t0\t");
        result += clean(line.note);
        result += u'\t';
        result += clean(line.command);
        result += u'\n';
    }
    return result;
}

DeskSetup DeskSetup::parse(const QString &text)
{
    DeskSetup setup;
    const QStringList records = text.split(u'\n');
    for (const QString &record : records) {
        if (record.isEmpty())
            continue;
        const QStringList fields = record.split(u'\t');
        if (fields[0] == u"M" && fields.size() >= 2) {
            setup.macros.emplace_back(fields.mid(1).join(u'\t'));
        } else if (fields[0] == u"L" && fields.size() >= 4 && !setup.macros.empty()) {
            // The command is the last field, so tabs inside it are joined back. A line before the
            // first macro has no owner and is skipped, and any flag other than 1 reads as off.
            setup.macros.back().lines.emplace_back(fields.mid(3).join(u'\t'), fields[2], fields[1] == u"1");
        }
    }
    return setup;
}

QString DeskSetup::checksumOf(const QString &text)
{
    return checksumOf(text.toUtf8());
}

QString DeskSetup::checksumOf(const QByteArray &bytes)
{
    quint32 hash = 5381;
    // The sum wraps at 32 bits. The cast matters where char is signed: a byte from 0x80 up would
    // otherwise be added as a negative number.
    for (const char byte : bytes)
        hash = hash * 33 + quint8(byte);
    // Padding keeps the length fixed: the single byte "a" gives 5381 * 33 + 97 = 177670, written
    // 0002b606, and no bytes at all give 00001505.
    return QString::number(hash, 16).rightJustified(8, u'0');
}
