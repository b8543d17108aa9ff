#include "base/local_time.h"

#include <mutex>

#include <cstdlib>
#include <ctime>

void keepLocalTimeZone()
{
#if defined(__GLIBC__)
    static std::once_flag once;
    std::call_once(once, [] {
        // The leading colon names a zone file, exactly the one the C library falls back on without TZ.
        if (std::getenv("TZ") == nullptr && ::setenv("TZ", ":/etc/localtime", 0) == 0)
            ::tzset();
    });
#endif
}
