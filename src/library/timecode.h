#pragma once

#include <QString>

#include <optional>

// SMPTE timecode text at a whole frame rate, and the start as desk plugin arguments carry it. The text never
// depends on the locale.
class Timecode final {
public:
    Timecode() = delete;

    // HH:MM:SS:FF, two digits each at least; hours above 99 take the digits they need. The start is rounded to the
    // nearest frame, halves away from zero.
    [[nodiscard]] static QString text(int fps, double seconds);
    // Seconds of H:M:S or H:M:S:F text (blanks around the parts allowed), none when it is no timecode at this rate.
    [[nodiscard]] static std::optional<double> seconds(const QString &text, int fps);
    // The two starts lie less than half a frame apart.
    [[nodiscard]] static bool same(int fps, double a, double b);
    // Six decimals after a ".", as "90.500000".
    [[nodiscard]] static QString argument(double seconds);

    // A start is a time of day on the desk's timecode: from 0 up to the day's last frame at the rate, as the text
    // above shows it (a start that would show as 24:00:00:00 is none). Every start the app takes in (the desk's
    // list, a showfile copy, a library file, a sheet, the song form) is held to this one rule, so whatever start
    // the app writes it also reads back.
    [[nodiscard]] static bool validStart(double seconds, int fps);
    // The start when it keeps the rule, else none.
    [[nodiscard]] static std::optional<double> checkedStart(std::optional<double> seconds, int fps);
    // The start snapped to a frame of the rate (halves away from zero), none when it breaks the rule.
    [[nodiscard]] static std::optional<double> onFrame(double seconds, int fps);
};
