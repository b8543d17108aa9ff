#pragma once

#include <QString>

// The form a song name takes on the desk: characters the desk's command line would misread are replaced or
// dropped, and white space is collapsed.
[[nodiscard]] QString deskSafeName(const QString &name);
// A name the desk reports, in the app's form (the replacements that can be undone are undone).
[[nodiscard]] QString appName(const QString &deskName);
// A loose key: names that differ only in case, blanks, quotes, commas, full stops or "+" share it.
[[nodiscard]] QString nameKey(const QString &name);
// The two names stand the same on the desk (case counts).
[[nodiscard]] bool sameName(const QString &a, const QString &b);
