#include "library/whole_second.h"

QDateTime wholeSecond(const QDateTime &time)
{
    if (!time.isValid())
        return time;
    // msec() of the time of day is 0..999 even before 1970, so this always cuts towards the earlier second.
    return time.addMSecs(-time.time().msec());
}
