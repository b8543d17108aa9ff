#include "base/memory.h"

#include <thread>

#ifdef __GLIBC__
#include <malloc.h>
#endif

void giveBackFreedMemory()
{
#ifdef __GLIBC__
    std::thread([] { (void)::malloc_trim(0); }).detach();
#endif
}
