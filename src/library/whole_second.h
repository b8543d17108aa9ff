#pragma once

#include <QDateTime>

// The same instant with its fraction of a second dropped, keeping whether it is UTC or local. Creation times of
// songs and shows, and played times, are whole seconds.
[[nodiscard]] QDateTime wholeSecond(const QDateTime &time);
