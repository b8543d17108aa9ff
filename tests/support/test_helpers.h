#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <iosfwd>

// Runs the event loop until condition holds or limitMs of real time have passed; answers the condition.
// For tests over real sockets; everything else runs on ManualClock.
bool pumpUntil(const std::function<bool()> &condition, int limitMs = 5000);
// Runs whatever is queued on the event loop now (posted callbacks), once.
void pumpOnce();

// Reads a file under tests/data/.
QByteArray testData(const QString &relativePath);

// Readable failures: texts as UTF-8, bytes in hex.
void PrintTo(const QString &text, std::ostream *os);
void PrintTo(const QByteArray &bytes, std::ostream *os);
