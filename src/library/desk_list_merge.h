#pragma once

#include "library/desk_difference.h"

#include <QString>

// The name of an open choice: the song's uid, "-" and the difference's label ("BW2K7QXZ-Name"). A choice the
// user has not settled is asked again by every later list until it is settled or the two values agree.
[[nodiscard]] inline QString openChoiceName(const DeskDifference &difference)
{
    return difference.uid + u'-' + difference.label;
}
