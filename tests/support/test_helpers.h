#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHostAddress>
#include <QString>

#include <functional>
#include <initializer_list>
#include <iosfwd>
#include <optional>

// A limit for waiting on something that must happen, which no busy machine reaches: a wait ends as soon as its
// condition holds, so only a test that fails ever waits this long.
constexpr int mustHappenMs = 120'000;

// Runs the event loop until condition holds or limitMs of real time have passed; answers the condition.
// For tests over real sockets; everything else runs on ManualClock.
bool pumpUntil(const std::function<bool()> &condition, int limitMs = mustHappenMs);
// Runs whatever is queued on the event loop now (posted callbacks), once.
void pumpOnce();
// Runs the event loop for ms of real time, whatever happens: the one fixed wait the tests allow, to give
// something that must not happen (a late datagram, a stray timer, a second answer) the chance to show before
// the test says it did not. Each call says what it waits for; anything on the manual clock needs no such wait.
void pumpFor(int ms);

// A time in UTC, to the millisecond.
QDateTime utc(int year, int month, int day, int hour, int minute, int second = 0, int ms = 0);

// A text of exactly these UTF-16 code units, lone surrogate halves included.
QString units(std::initializer_list<char16_t> codeUnits);

// Reads a file under tests/data/.
QByteArray testData(const QString &relativePath);

// Readable failures: texts as UTF-8, bytes in hex.
void PrintTo(const QString &text, std::ostream *os);
void PrintTo(const QByteArray &bytes, std::ostream *os);
void PrintTo(const QHostAddress &address, std::ostream *os);

// The address the text names; a test failure (and the null address) when it names none.
QHostAddress ip(const char *text);

// What this system lacks that a test needs, for the test's skip to name; none where it has it.
// A datagram sent from a socket bound to 127.0.0.2 arrives from 127.0.0.2, as on Linux and Windows, which treat all
// of 127.0.0.0/8 as this computer's.
std::optional<QString> secondLoopbackAddressMissing();
// Wine runs this Windows program (what differs there is Wine's, not Windows').
bool runsUnderWine();
