/*
 * Turns the link's settings into JSON text and back, and derives the OSC address that command
 * lines go to. Reading runs from text through a JSON object to typed fields, and one bad field
 * gives no settings at all. Nothing is shared between calls; each returns a new value. The copy,
 * the JSON writer and reader, and the hash each name the fields one by one, so a new field must be
 * added to all of them.
 */
#include "console/console_settings.h"

#include <limits>

ConsoleSettings ConsoleSettings::copyWith(const Changes &changes) const
{
    ConsoleSettings copy = *this;
    // A change that holds an empty text still counts as given and replaces the host; only an unset
    // one keeps it.
    copy.host = changes.host.value_or(host);
    copy.port = changes.port.value_or(port);
    copy.prefix = changes.prefix.value_or(prefix);
    copy.listenPort = changes.listenPort.value_or(listenPort);
    copy.replyLine = changes.replyLine.value_or(replyLine);
    return copy;
}

JsonObject ConsoleSettings::toJson() const
{
    return JsonObject{
        {QStringLiteral("host"), host},           {QStringLiteral("port"), port},
        {QStringLiteral("prefix"), prefix},       {QStringLiteral("listenPort"), listenPort},
        {QStringLiteral("replyLine"), replyLine},
    };
}

namespace {

// A present, non-null member must be of its type; absent or null keeps the default.
bool readText(const JsonObject &json, const char *key, QString &into)
{
    const JsonValue *value = json.find(QString::fromLatin1(key));
    if (!value || value->isNull())
        return true;
    if (!value->isString())
        return false;
    into = value->toString();
    return true;
}

bool readInt(const JsonObject &json, const char *key, int &into)
{
    const JsonValue *value = json.find(QString::fromLatin1(key));
    if (!value || value->isNull())
        return true;
    // 8000.0 is a real, not an integer, and counts as the wrong type like 8000.5 does.
    if (!value->isInteger())
        return false;
    // Compared as 64 bits before narrowing, so 2147483648 fails the read instead of wrapping to a
    // negative int.
    const qint64 number = value->toInteger();
    if (number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max())
        return false;
    into = int(number);
    return true;
}

} // namespace

std::optional<ConsoleSettings> ConsoleSettings::fromJson(const JsonObject &json)
{
    // Starts from the defaults, which the readers leave alone for missing keys. A failure part-way
    // drops this local, so half-read settings never get out.
    ConsoleSettings settings;
    if (!readText(json, "host", settings.host) || !readInt(json, "port", settings.port)
        || !readText(json, "prefix", settings.prefix) || !readInt(json, "listenPort", settings.listenPort)
        || !readInt(json, "replyLine", settings.replyLine))
        return std::nullopt;
    return settings;
}

QString ConsoleSettings::toText() const
{
    return QString::fromUtf8(writeJson(toJson(), JsonFormat::Compact));
}

std::optional<ConsoleSettings> ConsoleSettings::fromText(const QString &text)
{
    const JsonReadResult read = readJson(text.toUtf8());
    // Valid JSON of another kind, such as an array, is turned away here before toObject.
    if (!read.value || !read.value->isObject())
        return std::nullopt;
    return fromJson(read.value->toObject());
}

QString ConsoleSettings::commandAddress() const
{
    // Plain code rather than an expression: the link builds this address as the application starts, and no
    // expression needs compiling before the first frame.
    const auto edge = [](QChar c) { return c == u'/' || c == u' '; };
    qsizetype begin = 0;
    qsizetype end = prefix.size();
    while (begin < end && edge(prefix.at(begin)))
        ++begin;
    // Stopping at begin keeps a prefix of only slashes and blanks from crossing over: "//" ends
    // with both at 2.
    while (end > begin && edge(prefix.at(end - 1)))
        --end;
    if (begin == end)
        return QStringLiteral("/cmd");
    // " /gma3/ " gives begin 2 and end 6, so "/gma3/cmd". Slashes inside stay: "a/b" becomes
    // "/a/b/cmd".
    return QLatin1Char('/') + QStringView(prefix).sliced(begin, end - begin).toString() + QStringLiteral("/cmd");
}

size_t qHash(const ConsoleSettings &settings, size_t seed) noexcept
{
    // Covers the same fields as the defaulted equality, so equal settings hash alike under one
    // seed.
    return qHashMulti(seed, settings.host, settings.port, settings.prefix, settings.listenPort, settings.replyLine);
}
