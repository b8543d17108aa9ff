#pragma once

#include <QtGlobal>

#include <cstddef>
#include <optional>

#if defined(__SANITIZE_ADDRESS__)
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#elif defined(__GLIBC__)
#include <malloc.h>
#endif

// The bytes the program's allocations hold now, as its allocator counts them; none where the allocator can't tell.
// Unlike the resident memory it counts neither freed memory the allocator keeps nor, under AddressSanitizer, the
// freed blocks it holds back, so a test can see what a piece of code keeps.
inline std::optional<qint64> heapInUse()
{
#if defined(__SANITIZE_ADDRESS__)
    return qint64(__sanitizer_get_current_allocated_bytes());
#elif defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 33))
    const struct mallinfo2 info = ::mallinfo2();
    return qint64(info.uordblks + info.hblkhd);
#else
    return std::nullopt;
#endif
}
