/*
 * Accepts an ID only when it isn't empty and each character is in a fixed ASCII set, so no space,
 * quote, dot or slash passes.
 */
#include "library/desk_ids.h"

namespace {

bool isAsciiAlnum(QChar c)
{
    // QChar::isLetterOrNumber() would also take letters such as é.
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z');
}

} // namespace

bool isValidSongID(const QString &id)
{
    if (id.isEmpty())
        return false;
    for (QChar c : id) {
        if (!isAsciiAlnum(c))
            return false;
    }
    return true;
}

bool isValidShowfileID(const QString &id)
{
    if (id.isEmpty())
        return false;
    for (QChar c : id) {
        if (!isAsciiAlnum(c) && c != u'_' && c != u'-')
            return false;
    }
    return true;
}
