/*
 * Turns the desk's inventory of a showfile, sent as tab-separated lines, into typed lists, and
 * words the names by which desk objects are called. Parsing is a single pass: a line's first field
 * picks the list, the second must read as an integer, and the later ones fill the item. A line
 * that does not fit is dropped on its own, while a missing V line throws away the whole result.
 */
#include "sync/showfile_scan.h"

#include "base/text.h"

#include <cmath>

QString label(ScanKind kind)
{
    switch (kind) {
    case ScanKind::sequence: return QStringLiteral("Sequence");
    case ScanKind::phaser: return QStringLiteral("Phaser");
    case ScanKind::generator: return QStringLiteral("Generator");
    case ScanKind::page: return QStringLiteral("Page");
    case ScanKind::timecode: return QStringLiteral("Timecode");
    case ScanKind::macro: return QStringLiteral("Macro");
    }
    return {};
}

QString address(ScanKind kind, qint64 number)
{
    // Phaser 7 becomes "Preset 22.7", while sequence 12 becomes "Sequence 12" through label.
    if (kind == ScanKind::phaser)
        return QStringLiteral("Preset 22.") + QString::number(number);
    return label(kind) + u' ' + QString::number(number);
}

namespace {

QStringList words(const QString &field)
{
    return field.split(u' ', Qt::SkipEmptyParts);
}

// The longest leading run of digits and dots, read as a real number and rounded half away from zero.
std::optional<qint64> bpmOf(const QString &field)
{
    // "120.5 BPM" stops at the space and gives 121. "-90" has no leading digit and "1.2.3" does
    // not convert, so both give none.
    const QString trimmed = field.trimmed();
    qsizetype end = 0;
    while (end < trimmed.size() && ((trimmed[end] >= u'0' && trimmed[end] <= u'9') || trimmed[end] == u'.'))
        ++end;
    if (end == 0)
        return std::nullopt;
    bool ok = false;
    const double value = trimmed.left(end).toDouble(&ok);
    // A run of digits too long for 64 bits is no tempo; rounding it would overflow.
    if (!ok || !std::isfinite(value) || value >= 9.0e18)
        return std::nullopt;
    return qint64(std::round(value));
}

} // namespace

std::optional<ShowScan> ShowScan::parse(const QString &text)
{
    ShowScan scan;
    bool complete = false;
    for (const QString &line : text.split(u'\n')) {
        if (line.isEmpty())
            continue;
        const QStringList fields = line.split(u'\t');
        const QString &kind = fields[0];
        // This line is tested before the field count because it may stand alone. Lines after it
        // are still read.
        if (kind == u"V") {
            complete = true;
            continue;
        }
        // Guards the reads of fields[1] and fields[2] below.
        if (fields.size() < 3)
            continue;
        const std::optional<qint64> number = parseStrictInt(fields[1]);
        if (!number)
            continue;

        QList<ScanItem> *items = nullptr;
        if (kind == u"T")
            items = &scan.timecodes;
        else if (kind == u"P")
            items = &scan.pages;
        else if (kind == u"Q")
            items = &scan.sequences;
        else if (kind == u"H")
            items = &scan.phasers;
        else if (kind == u"G")
            items = &scan.generators;
        // The five object kinds share one layout, and a missing fourth field means no words.
        if (items) {
            items->append({*number, fields[2], fields.size() >= 4 ? words(fields[3]) : QStringList()});
        } else if (kind == u"M") {
            ScanMacro macro;
            macro.number = *number;
            macro.name = fields[2];
            if (fields.size() >= 4)
                macro.songID = fields[3];
            if (fields.size() >= 5)
                macro.sequence = parseStrictInt(fields[4]);
            // Macro fields go by position, so an older field must be present, even if empty, for a
            // later one to count.
            macro.plugin = fields.size() >= 6 && fields[5] == u"p";
            if (fields.size() >= 7)
                macro.bpm = bpmOf(fields[6]);
            scan.macros.append(macro);
        } else if (kind == u"C" && fields.size() >= 5) {
            // The command may itself hold TABs: everything from the fifth field on is the command.
            scan.commands.append({*number, fields[2], fields.mid(4).join(u'\t')});
        }
    }
    if (!complete)
        return std::nullopt;
    return scan;
}
