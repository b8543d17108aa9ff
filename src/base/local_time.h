#pragma once

// Makes local-time conversions look the time zone up once instead of at every conversion. While TZ is unset, the
// GNU C library reads the zone file's status again at every local-time conversion (one file-system call each, most
// of the cost of reading or writing a large library); naming that same file in TZ keeps the same rules, summer
// time included, and ends the lookups. A zone changed while the app runs is then taken at the next start. Does
// nothing where TZ is set or the C library is another. The production clock calls it when it is made.
void keepLocalTimeZone();
