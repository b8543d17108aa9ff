/*
 * Words a failed transfer as one sentence for either direction, and sorts bytes that could not be
 * read into empty, cutShort or unreadable. The sentences for timedOut and refused also read
 * limitSeconds, deskConnected and refusedFrom, so those must be filled in along with the kind.
 */
#include "desk/transfer_failure.h"

#include "base/text.h"

namespace {

QString capitalised(QString text)
{
    // Index 0 exists only in a text that isn't empty. "the setup plan" becomes "The setup plan"
    // where it opens the sentence.
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    return text;
}

QString refusedText(const QStringList &from)
{
    // Two entries A and B read "from A and from B".
    return QStringLiteral("the app refused a connection from %1").arg(from.join(QStringLiteral(" and from ")));
}

} // namespace

QString TransferFailure::fromDesk(const QString &what) const
{
    switch (kind) {
    case Kind::timedOut:
        return deskConnected
            ? QStringLiteral("The desk didn't finish sending %1 within %2 s.").arg(what).arg(limitSeconds)
            : QStringLiteral("The desk didn't send %1: it didn't connect within %2 s.").arg(what).arg(limitSeconds);
    case Kind::refused: return QStringLiteral("%1 didn't arrive: %2.").arg(capitalised(what), refusedText(refusedFrom));
    case Kind::cutShort:
        return QStringLiteral("%1 didn't arrive in full: the connection was cut short.").arg(capitalised(what));
    case Kind::empty: return QStringLiteral("The desk connected but sent nothing for %1.").arg(what);
    case Kind::tooLarge:
        return QStringLiteral("%1 didn't arrive: the desk sent more than 64 MiB.").arg(capitalised(what));
    case Kind::unreadable: return QStringLiteral("%1 from the desk couldn't be read.").arg(capitalised(what));
    }
    return {};
}

QString TransferFailure::toDesk(const QString &what) const
{
    switch (kind) {
    case Kind::timedOut:
        return deskConnected
            ? QStringLiteral("The desk didn't finish collecting %1 within %2 s.").arg(what).arg(limitSeconds)
            : QStringLiteral("The desk didn't collect %1: it didn't connect within %2 s.").arg(what).arg(limitSeconds);
    case Kind::refused:
        return QStringLiteral("%1 didn't reach the desk: %2.").arg(capitalised(what), refusedText(refusedFrom));
    // These kinds tell apart what was received; for a payload going out they all come to the same
    // sentence.
    case Kind::cutShort:
    case Kind::empty:
    case Kind::tooLarge:
    case Kind::unreadable:
        return QStringLiteral("%1 didn't reach the desk in full: the connection was cut short.").arg(capitalised(what));
    }
    return {};
}

TransferFailure TransferFailure::ofUnreadBytes(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return {Kind::empty};
    const qsizetype newline = bytes.indexOf('\n');
    if (newline >= 0) {
        const QString header = QString::fromUtf8(bytes.constData(), newline);
        // Without a tab lastIndexOf gives -1, so the slice starts at 0 and takes the whole line.
        const std::optional<qint64> stated = parseStrictInt(QStringView(header).sliced(header.lastIndexOf(u'\t') + 1));
        // "500", a line feed and 120 bytes: 500 > 124 - 3 - 1 = 120, so cut short. A stated length
        // of 120 or less falls through to unreadable.
        if (stated && *stated > bytes.size() - newline - 1)
            return {Kind::cutShort};
    }
    return {Kind::unreadable};
}
