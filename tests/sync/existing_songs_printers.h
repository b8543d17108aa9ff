/*
 * Turns scan and plan values into the short text that gtest puts into failure messages, in place
 * of its fallback dump of raw bytes. The functions write to the stream and check nothing, so they
 * affect what a failure says and not whether a test passes. They are inline so that several test
 * files can include them without duplicate definitions.
 */
#pragma once

#include "support/test_helpers.h"
#include "sync/existing_songs_planner.h"

#include <ostream>

// Readable failures for the values of a scan and a plan. gtest finds these beside the types, outside any namespace.

inline void PrintTo(const ScanItem &item, std::ostream *os)
{
    *os << "{" << item.number << " " << item.name.toStdString() << " [" << item.words.join(u' ').toStdString() << "]}";
}

// An unset optional prints as "none", which keeps it apart from a real 0 in a failure message.
inline void PrintTo(const ScanMacro &macro, std::ostream *os)
{
    *os << "{" << macro.number << " " << macro.name.toStdString() << " id=" << macro.songID.toStdString()
        << " seq=" << (macro.sequence ? std::to_string(*macro.sequence) : "none") << " plugin=" << macro.plugin
        << " bpm=" << (macro.bpm ? std::to_string(*macro.bpm) : "none") << "}";
}

inline void PrintTo(const WordToken &token, std::ostream *os)
{
    *os << "{" << token.kind.toStdString() << " " << token.no << " @"
        << (token.executor ? std::to_string(*token.executor) : "none") << "}";
}

inline void PrintTo(const PlannedMove &move, std::ostream *os)
{
    *os << move.text().toStdString();
}

// The names are printed but not the keys, so two variants that differ in a key alone look the same
// here.
inline void PrintTo(const SongVariant &variant, std::ostream *os)
{
    *os << "{" << variant.name.toStdString() << " under " << variant.parentName.toStdString() << "}";
}

inline void PrintTo(const SharedObject &object, std::ostream *os)
{
    *os << "{" << address(object.kind, object.number).toStdString() << " " << object.name.toStdString() << ": "
        << object.users.join(QStringLiteral(", ")).toStdString() << "}";
}

inline void PrintTo(const OldSongMacro &macro, std::ostream *os)
{
    *os << "{Macro " << macro.number << " " << macro.name.toStdString() << " (" << macro.songName.toStdString() << ")}";
}

inline void PrintTo(const CommandFix &fix, std::ostream *os)
{
    *os << "{" << fix.sequence << "→" << fix.newSequence << " " << fix.sequenceName.toStdString() << " cue "
        << fix.cue.toStdString() << ": " << fix.oldCommand.toStdString() << " => " << fix.newCommand.toStdString()
        << "}";
}
