#pragma once

#include <QString>

// A song name as it comes into the app (the desk's list, a sheet, a library file, a showfile copy, the song form):
// control characters are dropped, those that are white space (tabs, line breaks) becoming a blank, so that none
// can reach a command line. Nothing else is changed.
[[nodiscard]] QString enteredName(const QString &name);
// The form a song name takes on the desk: characters the desk's command line would misread are replaced or
// dropped, control characters among them, and white space is collapsed.
[[nodiscard]] QString deskSafeName(const QString &name);
// A name the desk reports, in the app's form (the replacements that can be undone are undone).
[[nodiscard]] QString appName(const QString &deskName);
// The text in Unicode's composed form (NFC), so that a letter written with a combining mark ("e" and U+0301) and
// the same letter written as one character ("é") make the same key.
[[nodiscard]] QString composed(const QString &text);
// A loose key: names that differ only in case, blanks, quotes, commas, full stops, "+" or in how their accents are
// written share it.
[[nodiscard]] QString nameKey(const QString &name);
// The two names stand the same on the desk (case counts).
[[nodiscard]] bool sameName(const QString &a, const QString &b);
