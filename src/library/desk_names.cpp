#include "library/desk_names.h"

#include <algorithm>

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

QString trimWhiteSpace(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isWhiteSpace(text[begin]))
        ++begin;
    while (end > begin && isWhiteSpace(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

} // namespace

// Most names are plain: printable ASCII with nothing the desk cannot take and single blanks between words. Such a
// name is its own desk-safe form, and is answered without building a new text.
static bool isPlainDeskName(const QString &name)
{
    const qsizetype size = name.size();
    if (size == 0 || name.front() == u' ' || name.back() == u' ')
        return size == 0;
    bool blankBefore = false;
    for (const QChar c : name) {
        const char16_t unit = c.unicode();
        if (unit < 0x20 || unit > 0x7E)
            return false;
        switch (unit) {
        case u'"':
        case u',':
        case u';':
        case u'.':
        case u'&':
        case u'$':
        case u'*':
        case u'?':
        case u'\\':
        case u'^':
        case u'{':
        case u'|':
        case u'}':
        case u'~': return false;
        case u' ':
            if (blankBefore)
                return false;
            blankBefore = true;
            break;
        default: blankBefore = false;
        }
    }
    return true;
}

QString deskSafeName(const QString &name)
{
    if (isPlainDeskName(name))
        return name;
    const QString trimmed = trimWhiteSpace(name);
    QString result;
    result.reserve(trimmed.size());
    // Unit by unit, so a lone surrogate half passes through unchanged.
    for (const QChar c : trimmed) {
        switch (c.unicode()) {
        case u'"':
        case u'\u201C':
        case u'\u201D': result += QStringLiteral("''"); break;
        case u',':
        case u';':
        case u'\u201A': result += u'\u00B8'; break;
        case u'.': result += u'\u00B7'; break;
        case u'&': result += u'+'; break;
        case u'$':
        case u'*':
        case u'?':
        case u'\\':
        case u'^':
        case u'{':
        case u'|':
        case u'}':
        case u'~': break;
        default:
            // Controls that are white space are collapsed below; the others are dropped.
            if (!isControl(c) || isWhiteSpace(c))
                result += c;
        }
    }
    return collapseWhiteSpace(result);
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
    QString name = deskName;
    name.replace(u'\u00B8', u',');
    name.replace(u'\u201A', u',');
    name.replace(QStringLiteral("''"), QStringLiteral("\""));
    name.replace(u'\u201D', u'"');
    name.replace(u'\u00B7', u'.');
    return name;
}

QString nameKey(const QString &name)
{
    QString key = deskSafeName(name).toLower();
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
