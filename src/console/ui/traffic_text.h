#pragma once

#include "console/log_entry.h"

#include <QDateTime>
#include <QString>

#include <optional>

// How one line of the traffic log reads. A song list reply collapses to a count of its songs and any other long
// line to its start, so the log stays readable; a click shows the whole text.
class TrafficText final {
public:
    static constexpr int collapseAbove = 200; // characters

    // The collapsed form, or none when the text shows unchanged (and a click on it does nothing).
    [[nodiscard]] static std::optional<QString> collapsed(const QString &text);
    // How many song IDs made by this application (quoted "BW" and six digits or capitals) the text holds.
    [[nodiscard]] static int songIDCount(const QString &text);
    // The entry's local time as hh:mm:ss on the 24-hour clock.
    [[nodiscard]] static QString timeText(const QDateTime &time);
};
