#include "library/desk_names.h"

#include <algorithm>
#include <array>

namespace {

// The white-space class of Unicode regular expressions: tab, line feed, vertical tab, form feed, carriage return,
// next line, the Mongolian vowel separator and every separator (blanks, the no-break space, the other Unicode
// spaces, line and paragraph separators). Written out because a regular expression refuses to match a text
// holding a lone surrogate half, which a name may hold. Every such character is a single UTF-16 unit.
bool isWhiteSpace(QChar c)
{
    const char16_t unit = c.unicode();
    if ((unit >= 0x09 && unit <= 0x0D) || unit == 0x85 || unit == 0x180E)
        return true;
    switch (c.category()) {
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph: return true;
    default: return false;
    }
}

// C0 controls, DEL and C1 controls: none of them belongs in a name, and a NUL cuts a command line short.
bool isControl(QChar c)
{
    const char16_t unit = c.unicode();
    return unit < 0x20 || (unit >= 0x7F && unit <= 0x9F);
}

// Every run of white space becomes one blank, and none is left at either end.
QString collapseWhiteSpace(const QString &text)
{
    QString result;
    result.reserve(text.size());
    bool pendingBlank = false;
    for (const QChar c : text) {
        if (isWhiteSpace(c)) {
            pendingBlank = !result.isEmpty();
            continue;
        }
        if (pendingBlank)
            result += u' ';
        pendingBlank = false;
        result += c;
    }
    return result;
}

// What the desk's form does with one code unit: keeps it, drops it, or writes something else in its place.
enum class Mend { keep, drop, twoApostrophes, cedilla, middleDot, plus };

constexpr Mend mendOf(char16_t unit)
{
    switch (unit) {
    case u'"':
    case u'\u201C':
    case u'\u201D': return Mend::twoApostrophes;
    case u',':
    case u';':
    case u'\u201A': return Mend::cedilla;
    case u'.': return Mend::middleDot;
    case u'&': return Mend::plus;
    case u'$':
    case u'*':
    case u'?':
    case u'\\':
    case u'^':
    case u'{':
    case u'|':
    case u'}':
    case u'~': return Mend::drop;
    default: return Mend::keep;
    }
}

// The printable ASCII characters the desk's form keeps as they are.
constexpr std::array<bool, 128> asciiKept = [] {
    std::array<bool, 128> kept{};
    for (char16_t unit = 0x21; unit < 0x7F; ++unit)
        kept[unit] = mendOf(unit) == Mend::keep;
    return kept;
}();

// Most names are already in the desk's form: nothing to replace or drop, and single blanks between words. Such
// a name, dashes, apostrophes and letters of any script included, is answered without building a new text.
// Control characters are left to the full pass, which blanks those that are white space and drops the others.
bool isOwnDeskSafeName(const QString &name)
{
    bool blankBefore = true; // a blank at the start is one to drop
    for (const QChar c : name) {
        const char16_t unit = c.unicode();
        if (unit < 0x80) {
            if (asciiKept[unit]) {
                blankBefore = false;
            } else if (unit == u' ' && !blankBefore) {
                blankBefore = true;
            } else {
                return false;
            }
        } else if (mendOf(unit) != Mend::keep || unit <= 0x9F || isWhiteSpace(c)) {
            return false;
        } else {
            blankBefore = false;
        }
    }
    return !blankBefore || name.isEmpty();
}

} // namespace

QString deskSafeName(const QString &name)
{
    if (isOwnDeskSafeName(name))
        return name;
    // One pass: each character replaced or dropped, each run of white space one blank between words. A quote mark
    // becomes two characters, so twice the length is room enough.
    QString result(name.size() * 2, Qt::Uninitialized);
    QChar *out = result.data();
    qsizetype size = 0;
    bool pendingBlank = false;
    const auto put = [&](QChar c) {
        if (pendingBlank)
            out[size++] = u' ';
        pendingBlank = false;
        out[size++] = c;
    };
    // Unit by unit, so a lone surrogate half passes through unchanged.
    for (const QChar c : name) {
        switch (mendOf(c.unicode())) {
        case Mend::twoApostrophes:
            put(u'\'');
            out[size++] = u'\'';
            break;
        case Mend::cedilla: put(u'\u00B8'); break;
        case Mend::middleDot: put(u'\u00B7'); break;
        case Mend::plus: put(u'+'); break;
        case Mend::drop: break;
        case Mend::keep:
            if (isWhiteSpace(c))
                pendingBlank = size > 0;
            else if (!isControl(c))
                put(c);
            break;
        }
    }
    result.truncate(size);
    return result;
}

QString enteredName(const QString &name)
{
    if (std::none_of(name.cbegin(), name.cend(), isControl))
        return name;
    QString result;
    result.reserve(name.size());
    for (const QChar c : name) {
        if (!isControl(c))
            result += c;
        else if (isWhiteSpace(c))
            result += u' ';
    }
    return result;
}

QString appName(const QString &deskName)
{
    // Most names hold none of the characters to undo: then the name is the desk's own text, not a copy of it.
    if (std::none_of(deskName.cbegin(), deskName.cend(), [](QChar c) {
            const char16_t u = c.unicode();
            return u == u'\u00B8' || u == u'\u201A' || u == u'\'' || u == u'\u201D' || u == u'\u00B7';
        }))
        return deskName;
    QString name = deskName;
    name.replace(u'\u00B8', u',');
    name.replace(u'\u201A', u',');
    name.replace(QStringLiteral("''"), QStringLiteral("\""));
    name.replace(u'\u201D', u'"');
    name.replace(u'\u00B7', u'.');
    return name;
}

QString composed(const QString &text)
{
    // Below U+0300 every character is composed already and none combines with the one before.
    if (std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x300; }))
        return text;
    return text.normalized(QString::NormalizationForm_C);
}

QString nameKey(const QString &name)
{
    QString key = composed(deskSafeName(name).toLower());
    key.remove(QStringLiteral("''"));
    key.remove(u'\u00B8');
    key.remove(u'\u00B7');
    key.remove(u'+');
    return collapseWhiteSpace(key);
}

bool sameName(const QString &a, const QString &b)
{
    return deskSafeName(a) == deskSafeName(b);
}
